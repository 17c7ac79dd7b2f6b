// The inside of TPdfComponent, for the files that define its operations:
// the qpdf document, the bytes it was read from and the selections; the
// bounds on hostile documents (pdflimits); the worker process that opens
// documents and draws pages within a cap (pdfrender, formats/PdfWorker.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "formats/PdfComponent.h"
#include "formats/PdfWorker.h"

namespace newvcl32 {

struct TPdfComponent::TImpl {
  // The bytes of a loaded document; qpdf and poppler read them in place, so
  // they live as long as the document.
  std::string Data;
  std::string Password;  // the one it was opened with
  // Data as the worker receives it, made on the first request.
  pdfrender::TSharedBytes Shared;
  std::unique_ptr<QPDF> Document;
  std::vector<QPDFObjectHandle> Pages;
  int32_t SelectedPage = 0;  // from 1; 0 for none

  struct TFoundImage {
    QPDFObjectHandle Image;
    int32_t PageNumber;  // the first page that uses it, from 1
  };
  std::vector<TFoundImage> Images;  // image ID = index + 1
  int32_t SelectedImage = 0;        // its ID; 0 for none

  std::vector<QPDFObjectHandle> Outlines;     // bookmark ID = index + 1
  std::map<QPDFObjGen, int32_t> OutlineIDs;  // of the indirect ones
};

}  // namespace newvcl32

// ---- Bounds on hostile documents (formats/pdf_component_limits.cpp) -------
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace newvcl32 {
namespace pdflimits {

// One image, extracted or drawn: pixels (the size of the largest page
// rendering) and the bytes of its decoded picture.
constexpr uint64_t kMaxImagePixels = uint64_t(PdfMaxRenderPixels);
constexpr uint64_t kMaxImageBytes = uint64_t(512) << 20;
// One page: the pixels of all its image drawings, the content bytes it runs
// (a form's each time it is drawn, nested at most kMaxFormDepth deep) and
// the other streams it reaches (fonts, patterns, appearances), decoded once.
constexpr uint64_t kMaxPagePixelsDrawn = uint64_t(1) << 28;
constexpr uint64_t kMaxPageContentBytes = uint64_t(128) << 20;
constexpr uint64_t kMaxPageDecodedBytes = uint64_t(256) << 20;
constexpr int kMaxFormDepth = 64;
// A predictor's row (Columns x Colors x BitsPerComponent): qpdf allocates
// two of them before reading any data; an image's own row is allowed too.
constexpr uint64_t kMaxPredictorRow = uint64_t(1) << 20;
// Object streams together decode to at most kObjectStreamRatio times the
// file's size, within these bounds.
constexpr uint64_t kMinObjectStreamBytes = uint64_t(32) << 20;
constexpr uint64_t kMaxObjectStreamBytes = uint64_t(512) << 20;
constexpr uint64_t kObjectStreamRatio = 8;
// The page tree: entries in all its nodes, pages named again, depth.
constexpr uint64_t kMaxPageReferences = uint64_t(1) << 22;
constexpr uint64_t kMaxRepeatedPages = 10000;
constexpr int kMaxPageTreeDepth = 512;
// Metadata and JBIG2 global segments, decoded whole.
constexpr uint64_t kMaxMetadataBytes = uint64_t(16) << 20;

struct EPdfLimit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TBudget {
  uint64_t Used = 0;
  uint64_t Limit = 0;
};

// Decodes Stream's data through its generic filters, adding its size to
// Budget (and its bytes to Keep when given); false once the budget is spent,
// the decoding stopped there. Damaged data counts as far as it decodes.
bool DecodeCounted(QPDFObjectHandle Stream, TBudget& Budget, std::string* Keep);
// Raises EPdfLimit when a predictor of the stream dictionary's filters has
// rows longer than MaxRow bytes (or no rows at all).
void CheckPredictors(QPDFObjectHandle Dict, uint64_t MaxRow);
// At load, before qpdf walks the document: object streams and page tree.
void CheckDocumentBounds(QPDF& Document, uint64_t FileSize);

struct TPageChecks {
  // Called once for each image the page reaches; raises to refuse it.
  std::function<void(QPDFObjectHandle Image)> Image;
};
// Before rendering page PageNumber (from 1): every image it draws or reaches,
// the content it runs and the streams it uses, within the bounds above.
void CheckPageDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, const TPageChecks& Checks);
// What the worker checks before poppler draws page PageNumber: the above,
// with every JBIG2 image decoded as extraction decodes it. Code is 0 when
// the page passes, otherwise the refusal's code and Text its text.
void CheckBeforeDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, int32_t& Code, std::string& Text);

}  // namespace pdflimits
}  // namespace newvcl32
