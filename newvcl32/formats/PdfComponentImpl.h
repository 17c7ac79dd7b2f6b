// The inside of TPdfComponent, for the files that define its operations:
// the qpdf document, the bytes it was read from and the selections; the
// bounds on hostile documents (pdflimits) and the rendering of a page in a
// child process (pdfrender).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "formats/PdfComponent.h"

namespace newvcl32 {

struct TPdfComponent::TImpl {
  // The bytes of a loaded document; qpdf and poppler read them in place, so
  // they live as long as the document.
  std::string Data;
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
// Cross-reference streams: qpdf keeps an entry (about 150 bytes) for each
// object they list; a real file spends more than kFileBytesPerXRefEntry
// bytes on each object, so they list at most that many objects per byte of
// the file, within these bounds.
constexpr uint64_t kFileBytesPerXRefEntry = 2;
constexpr uint64_t kMinXRefEntries = uint64_t(1) << 19;
constexpr uint64_t kMaxXRefEntries = uint64_t(1) << 24;
// Reading the raw file for its cross-reference and object streams:
// kMinScanBytes and kScanRatio times the file's size at most.
constexpr uint64_t kMinScanBytes = uint64_t(64) << 20;
constexpr uint64_t kScanRatio = 16;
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
// Before qpdf reads Data: the cross-reference streams it would decode whole
// (each time a section names it) and the object streams (qpdf decodes one
// to reach an encryption dictionary), found in the raw bytes.
void CheckFileStreams(const std::string& Data);

struct TPageChecks {
  // Called once for each image the page reaches; raises to refuse it.
  std::function<void(QPDFObjectHandle Image)> Image;
};
// Before rendering page PageNumber (from 1): every image it draws or reaches,
// the content it runs and the streams it uses, within the bounds above.
void CheckPageDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, const TPageChecks& Checks);

}  // namespace pdflimits
}  // namespace newvcl32

// ---- Rendering in a child process (formats/pdf_component_render.cpp) ------
namespace newvcl32 {
namespace pdfrender {

// Poppler draws a page in a forked child that is killed after kRenderSeconds
// and may take kRenderMemoryBytes of address space beyond this process's
// (the largest page, 134,217,728 pixels, takes 512 MiB as poppler draws it
// and 384 MiB as it is handed over; each transparency group or soft mask
// another page). No memory limit is set under a sanitizer.
constexpr double kRenderSeconds = 60;
constexpr uint64_t kRenderMemoryBytes = uint64_t(4) << 30;

struct TRenderBounds {
  double Seconds;
  uint64_t MemoryBytes;  // 0: no limit
};
TRenderBounds RenderBounds();
// Sets the bounds of the renderings that follow (tests use short ones);
// returns the bounds before.
TRenderBounds SetRenderBounds(const TRenderBounds& Bounds);
// Whether the memory bound can be set in this build.
bool RenderMemoryLimited();
// In the child: whether its address space came so near its limit that a
// block of Block bytes may have been refused. Poppler goes on without some
// blocks it cannot get (the page's pixels among them) and may hand over a
// picture that is not the page.
bool CameNearMemoryLimit(uint64_t Block);

// What the child sends back, once: a picture in 24-bit rows of Stride bytes,
// top row first, or a failure's code and text.
class TRenderReply {
public:
  virtual void Picture(int32_t Width, int32_t Height, size_t Stride, const void* Data) = 0;
  virtual void Failure(int32_t Code, const std::string& Text) = 0;

protected:
  ~TRenderReply() = default;
};

struct TRendered {
  int32_t Code = 0;  // 0: the picture; otherwise the failure's code
  std::string Text;
  int32_t Width = 0, Height = 0;
  size_t Stride = 0;
  std::string Pixels;
};

// Runs Render in a child process within the bounds in force and returns
// what it replied; a child that is late, crashes or runs out of memory gives
// a failure naming page PageNumber (602 when late, 601 otherwise).
TRendered RenderInChild(int32_t PageNumber, const std::function<void(TRenderReply&)>& Render);

}  // namespace pdfrender
}  // namespace newvcl32
