// The PDF worker's own code under the fuzzer, in this process: the target
// that goes through the library (pdf_target.cpp) sees only the calling
// side, the worker being a process of its own. Here the document is opened
// with the worker's counts, every question the component asks is answered,
// the first page is checked, copied and drawn by poppler at a low
// resolution, and a page is appended and the document written, as the
// worker does each of them.
//
//   operator new/delete   allocations counted against a cap, as the
//                         worker's program counts them
//   TCap, Guarded         a step's memory cap; a refusal of it (or of a
//                         count) is an answer, anything else a finding
//   kOpenCapBytes, kContentBytes  the allowances lowered
//   Ask                   one question answered, its memory file closed
//   DrawFirstPage         the checks before drawing, the page's copy, poppler
//   LLVMFuzzerTestOneInput
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <poppler-document.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <qpdf/QPDF.hh>

#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfQueries.h"
#include "formats/pdf/worker/PdfAsRead.h"
#include "formats/pdf/worker/PdfDocument.h"
#include "formats/pdf/worker/PdfDrawingChecks.h"
#include "formats/pdf/worker/PdfLimitChecks.h"
#include "formats/pdf/worker/PdfWorkerProgram.h"
#include "platform/Streams.h"

using namespace newvcl32;
using newvcl32::pdfrender::HeapCap;
using newvcl32::pdfrender::HeapHeld;

namespace {

// Whether the cap refused a block since the step began.
bool gRefused = false;

void* Allocate(size_t Size) {
  const uint64_t cap = HeapCap().load(std::memory_order_relaxed);
  if (cap != 0 && HeapHeld().load(std::memory_order_relaxed) + Size > cap) {
    gRefused = true;
    return nullptr;
  }
  void* p = std::malloc(Size ? Size : 1);
  if (p) HeapHeld().fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}

void Release(void* p) {
  if (!p) return;
  HeapHeld().fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

// The worker holds what qpdf reads while it opens a document (a stream the
// opening reads beyond the counted sections) by the cap of its requests on
// its heap; the same cap here, so that what the worker refuses for memory
// is refused here too, not a finding.
void* operator new(size_t Size) {
  if (void* p = Allocate(Size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t Size) {
  if (void* p = Allocate(Size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

// A step's cap on the heap, Bytes beyond what it holds when the step
// begins, as the worker sets one for each request.
class TCap {
public:
  explicit TCap(uint64_t Bytes) {
    gRefused = false;
    HeapCap() = HeapHeld().load() + Bytes;
  }
  ~TCap() { HeapCap() = 0; }
};

// Low enough that a page of any sane size draws quickly.
constexpr double kDrawDpi = 18;
// The opening's memory and the content a page's drawing walks, lowered as
// the worker's tests lower them: a bomb reaches the same refusal as at the
// real allowances a tenth of the way in, and no seed needs more. The
// opening's steps both take the lowered cap, as a worker whose cap a test
// lowered opens within it whole.
constexpr uint64_t kOpenCapBytes = uint64_t(64) << 20;
static_assert(kOpenCapBytes <= pdflimits::kOpenMemoryBytes, "the allowance lowered, not raised");
constexpr uint64_t kContentBytes = uint64_t(1) << 20;
// The largest page drawn, in points a side (200 inches).
constexpr double kMaxSide = 14400;

// Step within a cap of CapBytes: true when it was done. Refusals, damage
// and the cap's refusal are the answers to malformed data; an allocation
// that fails otherwise is a finding.
template <class F>
bool Guarded(uint64_t CapBytes, F&& Step) {
  TCap cap(CapBytes);
  try {
    Step();
    return !gRefused;
  } catch (const std::bad_alloc&) {
    if (!gRefused) throw;
  } catch (const std::exception&) {
  }
  return false;
}

void Ask(TPdfDocument& Reader, uint32_t Query, int32_t Page, int32_t Image) {
  pdfquery::TReply reply;
  Guarded(pdflimits::kReadImageMemoryBytes, [&] { pdfquery::Answer(Reader, Query, Page, Image, reply); });
  if (reply.Fd >= 0) ::close(reply.Fd);
}

void DrawFirstPage(QPDF& Document, QPDFObjectHandle Page) {
  int32_t code = 0;
  std::string text;
  pdflimits::CheckBeforeDrawing(Document, Page, 1, code, text);
  if (code != 0) return;
  const std::string copy = pdfasread::WrittenForPage(Document, Page);
  std::unique_ptr<poppler::document> drawn(poppler::document::load_from_raw_data(copy.data(), int(copy.size())));
  if (!drawn || drawn->is_locked() || drawn->pages() < 1) return;
  std::unique_ptr<poppler::page> page(drawn->create_page(0));
  if (!page) return;
  const poppler::rectf box = page->page_rect(poppler::crop_box);
  if (!(box.width() > 0 && box.height() > 0 && box.width() <= kMaxSide && box.height() <= kMaxSide)) return;
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_bgr24);
  poppler::image picture = renderer.render_page(page.get(), kDrawDpi, kDrawDpi);
  (void)picture;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pdflimits::DrawingContentBytes() = kContentBytes;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QPDF document;
  document.setSuppressWarnings(true);
  std::vector<QPDFObjectHandle> pages;
  // As the worker opens it: qpdf's reading of the structure, then the
  // document's bounds and its pages, each within the opening's cap.
  if (!Guarded(kOpenCapBytes, [&] {
        pdflimits::OpenCounted(document, pdflimits::MemorySource(reinterpret_cast<const char*>(data), size), "");
      }))
    return 0;
  if (!Guarded(kOpenCapBytes, [&] {
        pdflimits::CheckDocumentBounds(document, size);
        pages = document.getAllPages();
      }))
    return 0;
  std::unique_ptr<TPdfDocument> reader = pdfquery::NewReader(document, pages);
  using namespace pdfquery;
  Ask(*reader, qPage, 1, 0);
  Ask(*reader, qFindImages, 0, 0);
  for (uint32_t query : {qImageFile, qImageBlock, qImageFacts}) Ask(*reader, query, 1, 1);
  Ask(*reader, qPlacement, 1, 1);
  Ask(*reader, qInformation, 0, 0);
  Ask(*reader, qAsRead, 0, 0);
  Ask(*reader, qOutlines, 0, 0);
  if (!pages.empty()) Guarded(pdflimits::kRenderMemoryBytes, [&] { DrawFirstPage(document, pages[0]); });
  // A page appended, the document written whole.
  Guarded(pdflimits::kWriteMemoryBytes, [&] {
    if (reader->NewPage() < 1) return;
    vcl::TMemoryStream written;
    reader->SaveToStream(written);
  });
  return 0;
}
