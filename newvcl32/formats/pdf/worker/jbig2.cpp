// JBIG2 images of a PDF decoded by jbig2dec within a memory budget and a
// budget of work, as 1-bit BMP files.
//
//   TBudgetAllocator     jbig2dec's memory, counted against kMaxJbig2Bytes
//   TPatterns, TPaintedArea, CountSegments  the area a stream's regions
//                        (halftone cells and pattern dictionaries too)
//                        paint, and its pages', read from the segment data
//   CheckPaintedArea     the regions' area against kJbig2RegionAreaRatio
//   WriteJbig2AsBmp      JBIG2 data and its global segments as a BMP
//   WriteJbig2Image      a JBIG2 image of the document as a BMP
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "formats/pdf/worker/PdfImages.h"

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

// ---- The work a stream asks for --------------------------------------------
//
// jbig2dec decodes every region segment whole, whatever part of it lands on
// the page, and a region of a page's size may take two bytes: the work of
// decoding is the area of the regions, which is read from the segment
// headers before anything is decoded and held to a multiple of the pages'
// area.

// Sums that stop at the largest count rather than wrap: a region or page
// of any stated size cannot bring the total back under the bound. A page
// counts no more than the decoder's memory could hold of it.
// A halftone region decodes a gray value for each cell of its grid, a bit
// plane at a time, and paints a pattern at every cell: its work is its grid
// times its pattern, whatever region it paints into. A pattern dictionary
// decodes its patterns side by side, as one region.
struct TPatterns {
  uint64_t Width = 0, Height = 0, Count = 0;
};
struct TPaintedArea {
  uint64_t Regions = 0;
  uint64_t Pages = 0;
  std::map<uint32_t, TPatterns> Dictionaries;  // by segment number
  static uint64_t Sum(uint64_t A, uint64_t B) { return B > UINT64_MAX - A ? UINT64_MAX : A + B; }
  static uint64_t Product(uint64_t A, uint64_t B) { return A != 0 && B > UINT64_MAX / A ? UINT64_MAX : A * B; }
  void AddRegion(uint64_t Width, uint64_t Height) { Regions = Sum(Regions, Width * Height); }
  void AddPatterns(uint32_t Number, uint64_t Width, uint64_t Height, uint64_t Count) {
    Dictionaries[Number] = {Width, Height, Count};
    Regions = Sum(Regions, Product(Product(Width, Count), Height));
  }
  void AddHalftone(const std::vector<uint32_t>& Referred, uint64_t GridWidth, uint64_t GridHeight) {
    TPatterns patterns;
    for (uint32_t number : Referred) {
      auto found = Dictionaries.find(number);
      if (found == Dictionaries.end()) continue;
      patterns.Width = std::max(patterns.Width, found->second.Width);
      patterns.Height = std::max(patterns.Height, found->second.Height);
      patterns.Count = Sum(patterns.Count, found->second.Count);
    }
    uint64_t planes = 1;
    while (planes < 64 && (uint64_t(1) << planes) < patterns.Count) ++planes;
    const uint64_t cells = Product(GridWidth, GridHeight);
    Regions = Sum(Regions, Product(cells, Sum(planes, Product(patterns.Width, patterns.Height))));
  }
  void AddPage(uint64_t Width, uint64_t Height) {
    // Width below 2^32: a height beyond what any page holds is cut before the product.
    const uint64_t most = 8 * kMaxJbig2Bytes;
    Pages = Sum(Pages, Width == 0 ? 0 : std::min(most, std::min(Height, most) * Width));
  }
};

uint32_t Get32(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
         uint8_t(d[at + 3]);
}

bool IsRegionSegment(uint32_t Type) {
  switch (Type) {
    case 4: case 6: case 7:      // text
    case 20: case 22: case 23:   // halftone
    case 36: case 38: case 39:   // generic
    case 40: case 42: case 43:   // generic refinement
      return true;
    default:
      return false;
  }
}

// Where the data of an immediate generic region of unknown length ends: after
// the end sequence its coding uses (FF AC, or 00 00 for MMR) and the row count
// that follows it; npos when it does not end.
size_t UnknownLengthEnd(const std::string& d, size_t dataStart) {
  constexpr size_t kRegionInfo = 17;
  if (dataStart + kRegionInfo + 1 > d.size()) return std::string::npos;
  const bool mmr = (uint8_t(d[dataStart + kRegionInfo]) & 1) != 0;
  const char first = mmr ? '\x00' : '\xFF', second = mmr ? '\x00' : '\xAC';
  for (size_t i = dataStart + kRegionInfo + 1; i + 1 < d.size(); ++i)
    if (d[i] == first && d[i + 1] == second) return i + 2 + 4 <= d.size() ? i + 2 + 4 : std::string::npos;
  return std::string::npos;
}

// Adds the region and page areas of embedded (sequential, header before
// data) segments. Reading stops where a header does not fit, as decoding
// does, or at an end-of-file segment.
void CountSegments(const std::string& d, TPaintedArea& Area) {
  uint64_t stripedWidth = 0, stripedRows = 0;  // a page of unknown height
  size_t at = 0;
  for (;;) {
    if (at + 6 > d.size()) break;
    const uint32_t number = Get32(d, at);
    const uint8_t flags = uint8_t(d[at + 4]);
    const uint32_t type = flags & 0x3F;
    size_t p = at + 5;
    uint32_t referred = uint8_t(d[p]) >> 5;
    if (referred == 7) {
      if (p + 4 > d.size()) break;
      referred = Get32(d, p) & 0x1FFFFFFF;
      p += 4 + (uint64_t(referred) + 8) / 8;
    } else if (referred > 4) {
      break;
    } else {
      p += 1;
    }
    const size_t numberBytes = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    // The segments a halftone region takes its patterns from.
    std::vector<uint32_t> referredTo;
    if (type == 20 || type == 22 || type == 23)
      for (uint64_t i = 0; i < referred && p + (i + 1) * numberBytes <= d.size() && i < 64; ++i) {
        uint32_t n = 0;
        for (size_t b = 0; b < numberBytes; ++b) n = n << 8 | uint8_t(d[p + i * numberBytes + b]);
        referredTo.push_back(n);
      }
    p += uint64_t(referred) * numberBytes;
    p += (flags & 0x40) ? 4 : 1;
    if (p + 4 > d.size() || p < at) break;
    const uint32_t length = Get32(d, p);
    const size_t dataStart = p + 4;
    size_t dataEnd;
    if (length == 0xFFFFFFFF) {
      dataEnd = (type == 38 || type == 39) ? UnknownLengthEnd(d, dataStart) : std::string::npos;
    } else {
      dataEnd = dataStart + size_t(length);
    }
    if (IsRegionSegment(type) && dataStart + 8 <= d.size())
      Area.AddRegion(Get32(d, dataStart), Get32(d, dataStart + 4));
    // A pattern dictionary: flags, the patterns' width and height, the
    // largest gray value.
    if (type == 16 && dataStart + 7 <= d.size())
      Area.AddPatterns(number, uint8_t(d[dataStart + 1]), uint8_t(d[dataStart + 2]),
                       uint64_t(Get32(d, dataStart + 3)) + 1);
    // A halftone region: its region information (17 bytes), flags, then the
    // grid's width and height.
    if ((type == 20 || type == 22 || type == 23) && dataStart + 26 <= d.size())
      Area.AddHalftone(referredTo, Get32(d, dataStart + 18), Get32(d, dataStart + 22));
    if (type == 48 && dataStart + 8 <= d.size()) {
      const uint32_t height = Get32(d, dataStart + 4);
      if (height == 0xFFFFFFFF) {
        Area.AddPage(stripedWidth, stripedRows);
        stripedWidth = Get32(d, dataStart);
        stripedRows = 0;
      } else {
        Area.AddPage(Get32(d, dataStart), height);
      }
    }
    if (type == 50 && dataStart + 4 <= d.size())
      stripedRows = std::max<uint64_t>(stripedRows, uint64_t(Get32(d, dataStart)) + 1);
    if (type == 51 || dataEnd == std::string::npos || dataEnd > d.size()) break;
    at = dataEnd;
  }
  Area.AddPage(stripedWidth, stripedRows);
}

void CheckPaintedArea(const std::string& Data, const std::string& Globals) {
  TPaintedArea area;
  CountSegments(Globals, area);
  CountSegments(Data, area);
  const uint64_t allowed =
      std::max(pdflimits::kMinJbig2RegionArea,
               area.Pages > UINT64_MAX / pdflimits::kJbig2RegionAreaRatio ? UINT64_MAX
                                                                           : pdflimits::kJbig2RegionAreaRatio * area.Pages);
  if (area.Regions > allowed)
    throw pdflimits::EPdfLimit("JBIG2 data too costly: its regions cover " + std::to_string(area.Regions) +
                         " pixels, more than " + std::to_string(pdflimits::kJbig2RegionAreaRatio) +
                         " times its page");
}

// Decodes embedded JBIG2 data (and its global segments) into a 1-bit BMP
// whose palette entry 0 is black.
void WriteJbig2AsBmp(TStream& Stream, const std::string& Data, const std::string& Globals) {
  CheckPaintedArea(Data, Globals);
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
