// JBIG2 images of a PDF decoded by jbig2dec within a memory budget, as
// 1-bit BMP files.
//
//   TBudgetAllocator     jbig2dec's memory, counted against kMaxJbig2Bytes
//   WriteJbig2AsBmp      JBIG2 data and its global segments as a BMP
//   WriteJbig2Image      a JBIG2 image of the document as a BMP
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/pdf/PdfImages.h"

// jbig2.h defines inline away when no header before it has defined it: it
// comes after the C++ headers.
#include <jbig2.h>

namespace newvcl32 {
namespace pdfimages {

namespace {

// jbig2dec's memory, counted against kMaxJbig2Bytes.
struct TBudgetAllocator {
  Jbig2Allocator Base;
  size_t Used = 0;
};
constexpr size_t kAllocHeader = 16;

void* BudgetAlloc(Jbig2Allocator* a, size_t size) {
  auto* self = reinterpret_cast<TBudgetAllocator*>(a);
  if (size > kMaxJbig2Bytes - self->Used) return nullptr;
  auto* p = static_cast<uint8_t*>(std::malloc(size + kAllocHeader));
  if (!p) return nullptr;
  std::memcpy(p, &size, sizeof size);
  self->Used += size;
  return p + kAllocHeader;
}
void BudgetFree(Jbig2Allocator* a, void* q) {
  if (!q) return;
  auto* self = reinterpret_cast<TBudgetAllocator*>(a);
  uint8_t* p = static_cast<uint8_t*>(q) - kAllocHeader;
  size_t size;
  std::memcpy(&size, p, sizeof size);
  self->Used -= size;
  std::free(p);
}
void* BudgetRealloc(Jbig2Allocator* a, void* q, size_t size) {
  if (!q) return BudgetAlloc(a, size);
  auto* self = reinterpret_cast<TBudgetAllocator*>(a);
  uint8_t* p = static_cast<uint8_t*>(q) - kAllocHeader;
  size_t old;
  std::memcpy(&old, p, sizeof old);
  if (size > old && size - old > kMaxJbig2Bytes - self->Used) return nullptr;
  auto* n = static_cast<uint8_t*>(std::realloc(p, size + kAllocHeader));
  if (!n) return nullptr;
  std::memcpy(n, &size, sizeof size);
  self->Used = self->Used - old + size;
  return n + kAllocHeader;
}

void Jbig2Error(void* data, const char* msg, Jbig2Severity severity, uint32_t) {
  if (severity == JBIG2_SEVERITY_FATAL && msg) *static_cast<std::string*>(data) = msg;
}

// Decodes embedded JBIG2 data (and its global segments) into a 1-bit BMP
// whose palette entry 0 is black.
void WriteJbig2AsBmp(TStream& Stream, const std::string& Data, const std::string& Globals) {
  TBudgetAllocator allocator;
  allocator.Base = {BudgetAlloc, BudgetFree, BudgetRealloc};
  std::string fatal;
  Jbig2GlobalCtx* globalCtx = nullptr;
  Jbig2Ctx* ctx = nullptr;
  Jbig2Image* page = nullptr;
  auto cleanUp = [&]() {
    if (page) jbig2_release_page(ctx, page);
    if (ctx) jbig2_ctx_free(ctx);
    if (globalCtx) jbig2_global_ctx_free(globalCtx);
  };
  try {
    if (!Globals.empty()) {
      Jbig2Ctx* g = jbig2_ctx_new(&allocator.Base, JBIG2_OPTIONS_EMBEDDED, nullptr, Jbig2Error, &fatal);
      if (!g) throw EPdfImageError("JBIG2 decoder could not start");
      if (jbig2_data_in(g, reinterpret_cast<const unsigned char*>(Globals.data()), Globals.size()) < 0) {
        jbig2_ctx_free(g);
        throw EPdfImageError("Damaged JBIG2 global data" + (fatal.empty() ? std::string() : ": " + fatal));
      }
      globalCtx = jbig2_make_global_ctx(g);
    }
    ctx = jbig2_ctx_new(&allocator.Base, JBIG2_OPTIONS_EMBEDDED, globalCtx, Jbig2Error, &fatal);
    if (!ctx) throw EPdfImageError("JBIG2 decoder could not start");
    if (jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(Data.data()), Data.size()) < 0 ||
        jbig2_complete_page(ctx) < 0)
      throw EPdfImageError("Damaged JBIG2 data" + (fatal.empty() ? std::string() : ": " + fatal));
    page = jbig2_page_out(ctx);
    if (!page || page->width == 0 || page->height == 0 || page->width > kMaxImageSide ||
        page->height > kMaxImageSide)
      throw EPdfImageError("Damaged JBIG2 data: no page");
    if (uint64_t(page->width) * page->height > kMaxImagePixels)
      throw EPdfImageError("Image data too large: a JBIG2 page of " + std::to_string(page->width) + " x " +
                           std::to_string(page->height) + " pixels");
    // The decoder's 1 is black; the BMP's palette puts black at 0.
    const size_t rowBytes = (size_t(page->width) + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * page->height);
    for (uint32_t y = 0; y < page->height; ++y)
      for (size_t x = 0; x < rowBytes; ++x) rows[y * rowBytes + x] = uint8_t(~page->data[y * page->stride + x]);
    WriteBmp(Stream, int32_t(page->width), int32_t(page->height), 1, {0x000000, 0xFFFFFF}, rows.data(), rowBytes, 0);
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

}  // namespace

void WriteJbig2Image(QPDF& Document, QPDFObjectHandle Image, const TFilterChain& Chain, uint64_t Pixels,
                     TStream& Stream) {
  const std::string data = DataBeforeLastFilter(Document, Image, Chain, EncodedLimit(Pixels));
  std::string globals;
  QPDFObjectHandle parms = Chain.LastParms();
  if (parms.isDictionary() && parms.getKey("/JBIG2Globals").isStream())
    DecodeGeneric(parms.getKey("/JBIG2Globals"), globals, EncodedLimit(Pixels), true);
  WriteJbig2AsBmp(Stream, data, globals);
}

}  // namespace pdfimages
}  // namespace newvcl32
