// The checks before poppler draws a page (formats/pdf/worker/drawing_checks.cpp).
//
//   TDrawingAllowances, DrawingAllowances   what drawing a page may cost
//   DrawingContentBytes  the content a page's drawing runs at most
//   TPageChecks, CheckPageDrawing   what a page draws, before it is drawn
//   CheckBeforeDrawing   the worker's checks before poppler draws a page
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace newvcl32 {
namespace pdflimits {

// What drawing a page costs poppler, counted before it draws, each count
// against its allowance (formats/pdf/PdfLimits.h, "The cost of drawing"):
// pixels painted at the requested resolution (fills, strokes, images,
// shadings), function evaluations of function-based shadings (pixels x the
// function's operations), tiling pattern cells, Type 3 glyph procedures
// run and forms drawn (soft masks and appearances too). Tests lower them.
struct TDrawingAllowances {
  double Pixels, ShadingEvaluations, TilingCells, GlyphRuns, FormRuns;
};
TDrawingAllowances& DrawingAllowances();
// The content the checks walk for one page (kMaxContentBytes; the worker
// sets it for each rendering, lower where a test asked for less).
uint64_t& DrawingContentBytes();

struct TPageChecks {
  // Called once for each image the page reaches; raises to refuse it.
  std::function<void(QPDFObjectHandle Image)> Image;
};
// Before rendering page PageNumber (from 1): every image it draws or
// reaches, the content it runs as poppler runs it (its own, forms, tiling
// pattern cells, Type3 glyph procedures, soft masks' groups, annotation
// appearances), the graphics states it saves, the streams it uses and the
// memory the decoders of the images it draws need, within the bounds of
// formats/pdf/PdfLimits.h; EPdfLimit names the first exceeded. Returns the
// largest of those decoders' needs.
// The costs of drawing are counted at Dpi.
uint64_t CheckPageDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, const TPageChecks& Checks,
                          double Dpi = 72);
// What the worker checks before poppler draws page PageNumber: the above,
// with every JBIG2 image decoded as extraction decodes it. Code is 0 when
// the page passes, otherwise the refusal's code and Text its text.
// ImageMemory, when given, receives what the decoder of the page's most
// demanding image drawn needs (formats/pdf/PdfLimits.h, DrawingMemory).
void CheckBeforeDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, int32_t& Code, std::string& Text,
                        uint64_t* ImageMemory = nullptr, double Dpi = 72);

}  // namespace pdflimits
}  // namespace newvcl32
