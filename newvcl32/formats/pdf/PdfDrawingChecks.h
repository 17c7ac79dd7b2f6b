// The checks before poppler draws a page (formats/pdf/drawing_checks.cpp).
//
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

struct TPageChecks {
  // Called once for each image the page reaches; raises to refuse it.
  std::function<void(QPDFObjectHandle Image)> Image;
};
// Before rendering page PageNumber (from 1): every image it draws or
// reaches, the content it runs as poppler runs it (its own, forms, tiling
// pattern cells, Type3 glyph procedures, soft masks' groups, annotation
// appearances), the graphics states it saves and the streams it uses,
// within the bounds of formats/pdf/PdfLimits.h; EPdfLimit names the first
// exceeded.
void CheckPageDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, const TPageChecks& Checks);
// What the worker checks before poppler draws page PageNumber: the above,
// with every JBIG2 image decoded as extraction decodes it. Code is 0 when
// the page passes, otherwise the refusal's code and Text its text.
void CheckBeforeDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, int32_t& Code, std::string& Text);

}  // namespace pdflimits
}  // namespace newvcl32
