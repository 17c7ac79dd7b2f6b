// The PDF component's reading half: loading, pages, embedded images,
// rendering and document information.
//
//   PdfErrorText
//   TPdfComponent   construction, LoadFromStream/LoadFromFile, page access,
//                   FindImages and image selection, SaveImageToStream,
//                   ReverseImage, image resolution and placement,
//                   RenderPageToStream, RenderPageToBlock (checked and
//                   drawn by the worker),
//                   GetInformation, GetDocumentMetadata,
//                   SaveImageToBlock (raw samples straight into a packed
//                   bitmap's memory block)
//   pdflimits::CheckBeforeDrawing   the worker's checks before drawing
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include <jbig2.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "formats/Jpeg2000.h"
#include "formats/PdfComponentImpl.h"
#include "platform/Exceptions.h"
#include "platform/GlobalMemory.h"

namespace newvcl32 {

namespace {

using pdflimits::EPdfLimit;
using pdflimits::kMaxImageBytes;
using pdflimits::kMaxImagePixels;

// Decoded image data beyond these sizes is refused instead of allocated.
constexpr size_t kMaxEncodedImageBytes = size_t(256) << 20;  // JPEG, JPEG 2000, CCITT, JBIG2 data
constexpr size_t kMinEncodedImageBytes = size_t(1) << 20;    // what any image's coded data may take
constexpr size_t kMaxJbig2Bytes = size_t(64) << 20;           // the JBIG2 decoder's memory
constexpr int64_t kMaxImageSide = 1 << 20;

// Coded data (JPEG, JPEG 2000, CCITT, JBIG2 and its global segments) of an
// image of Pixels pixels: at most twice its pixels at 32 bits, within
// kMinEncodedImageBytes and kMaxEncodedImageBytes.
size_t EncodedLimit(uint64_t Pixels) {
  return size_t(std::min<uint64_t>(kMaxEncodedImageBytes, std::max<uint64_t>(kMinEncodedImageBytes, Pixels * 8)));
}

// A failure of the component's own checks; its text becomes LastRenderError.
struct EPdfImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Collects a pipeline's output up to Limit bytes; beyond it, Overflow is set
// and the decoding is stopped.
class TLimitedPipeline : public Pipeline {
public:
  TLimitedPipeline(std::string& Out, size_t Limit) : Pipeline("limited", nullptr), FOut(Out), FLimit(Limit) {}
  void write(unsigned char const* data, size_t len) override {
    const size_t room = FLimit - FOut.size();
    FOut.append(reinterpret_cast<const char*>(data), std::min(len, room));
    if (len > room) {
      Overflow = true;
      throw std::length_error("decoded data beyond its limit");
    }
  }
  void finish() override {}
  bool Overflow = false;

private:
  std::string& FOut;
  size_t FLimit;
};

// Decodes Stream's data through its generic filters (Flate, LZW, ASCII,
// run length) into Pipe, whose predictor rows may take MaxRow bytes. A pipe
// that has all it wants stops the data with std::length_error and answers
// Enough; otherwise a filter qpdf cannot undo and damaged data are errors.
void PipeGeneric(QPDFObjectHandle Stream, Pipeline& Pipe, uint64_t MaxRow, const std::function<bool()>& Enough) {
  // qpdf allocates a predictor's rows before it reads any data.
  pdflimits::CheckPredictors(Stream.getDict(), MaxRow);
  bool filtered = false;
  bool ok = false;
  try {
    ok = Stream.pipeStreamData(&Pipe, &filtered, 0, qpdf_dl_generalized, true, false);
  } catch (const std::length_error&) {
  }
  if (Enough()) return;
  if (!filtered) throw EPdfImageError("Unsupported image filter");
  if (!ok) throw EPdfImageError("Damaged image data");
}

// Decodes Stream's data through its generic filters into Out, at most Limit
// bytes. With Complete false a stream longer than Limit gives its first
// Limit bytes; otherwise it is an error.
void DecodeGeneric(QPDFObjectHandle Stream, std::string& Out, size_t Limit, bool Complete) {
  Out.clear();
  TLimitedPipeline pipe(Out, Limit);
  PipeGeneric(Stream, pipe, pdflimits::kMaxPredictorRow, [&] { return pipe.Overflow; });
  if (pipe.Overflow && Complete) throw EPdfImageError("Image data too large");
}

std::string FilterName(QPDFObjectHandle Name) {
  if (!Name.isName()) return std::string();
  const std::string n = Name.getName();
  static const std::map<std::string, std::string> kShort = {
      {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"},
      {"/Fl", "/FlateDecode"},     {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"},
      {"/DCT", "/DCTDecode"}};
  auto found = kShort.find(n);
  return found == kShort.end() ? n : found->second;
}

struct TFilterChain {
  std::vector<std::string> Names;
  std::vector<QPDFObjectHandle> Filters, Parms;
  std::string Last() const { return Names.empty() ? std::string() : Names.back(); }
  QPDFObjectHandle LastParms() const { return Parms.empty() ? QPDFObjectHandle::newNull() : Parms.back(); }
};

TFilterChain ReadFilters(QPDFObjectHandle Dict) {
  TFilterChain chain;
  QPDFObjectHandle filter = Dict.getKey("/Filter");
  QPDFObjectHandle parms = Dict.getKey("/DecodeParms");
  if (filter.isName()) {
    chain.Filters.push_back(filter);
    chain.Parms.push_back(parms.isArray() ? (parms.getArrayNItems() > 0 ? parms.getArrayItem(0) : QPDFObjectHandle::newNull()) : parms);
  } else if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems(); ++i) {
      chain.Filters.push_back(filter.getArrayItem(i));
      chain.Parms.push_back(parms.isArray() && i < parms.getArrayNItems() ? parms.getArrayItem(i)
                                                                          : QPDFObjectHandle::newNull());
    }
  }
  for (auto& f : chain.Filters) chain.Names.push_back(FilterName(f));
  return chain;
}

// The image's data with every filter but the last applied (the last one is
// a picture coding the component hands on or decodes itself).
std::string DataBeforeLastFilter(QPDF& Document, QPDFObjectHandle Image, const TFilterChain& Chain,
                                 size_t Limit = kMaxEncodedImageBytes) {
  std::string out;
  if (Chain.Filters.size() <= 1) {
    std::shared_ptr<Buffer> raw = Image.getRawStreamData();
    if (raw->getSize() > Limit) throw EPdfImageError("Image data too large");
    out.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    return out;
  }
  std::shared_ptr<Buffer> raw = Image.getRawStreamData();
  QPDFObjectHandle scratch = QPDFObjectHandle::newStream(&Document);
  QPDFObjectHandle filters = QPDFObjectHandle::newArray();
  QPDFObjectHandle parms = QPDFObjectHandle::newArray();
  for (size_t i = 0; i + 1 < Chain.Filters.size(); ++i) {
    filters.appendItem(Chain.Filters[i]);
    parms.appendItem(Chain.Parms[i]);
  }
  scratch.replaceStreamData(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), filters,
                            parms);
  DecodeGeneric(scratch, out, Limit, true);
  return out;
}

int64_t IntKey(QPDFObjectHandle Dict, const char* Key, int64_t Default) {
  QPDFObjectHandle v = Dict.getKey(Key);
  if (v.isInteger()) return v.getIntValue();
  if (v.isReal()) return int64_t(v.getNumericValue());
  return Default;
}

bool BoolKey(QPDFObjectHandle Dict, const char* Key, bool Default) {
  QPDFObjectHandle v = Dict.getKey(Key);
  return v.isBool() ? v.getBoolValue() : Default;
}

// ---- Writing image files --------------------------------------------------

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A BMP file of Bits (1, 8 or 24) bits per pixel; Rows holds the rows top
// down, RowBytes each, in the BMP's byte order (blue first for 24 bits).
void WriteBmp(TStream& Stream, int32_t Width, int32_t Height, int32_t Bits, const std::vector<uint32_t>& Palette,
              const uint8_t* Rows, size_t RowBytes, int32_t PelsPerMeter) {
  const size_t stride = ((size_t(Width) * size_t(Bits) + 31) / 32) * 4;
  const size_t offset = 14 + 40 + Palette.size() * 4;
  const uint64_t fileSize = uint64_t(offset) + uint64_t(stride) * uint64_t(Height);
  std::vector<uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  Put32(head, fileSize > 0xFFFFFFFFu ? 0 : uint32_t(fileSize));
  Put32(head, 0);
  Put32(head, uint32_t(offset));
  Put32(head, 40);
  Put32(head, uint32_t(Width));
  Put32(head, uint32_t(Height));
  Put16(head, 1);
  Put16(head, uint32_t(Bits));
  Put32(head, 0);
  Put32(head, uint32_t(stride * size_t(Height)));
  Put32(head, uint32_t(PelsPerMeter));
  Put32(head, uint32_t(PelsPerMeter));
  Put32(head, uint32_t(Palette.size()));
  Put32(head, 0);
  for (uint32_t entry : Palette) Put32(head, entry);  // blue, green, red, 0
  Stream.WriteBuffer(head.data(), int64_t(head.size()));
  std::vector<uint8_t> row(stride, 0);
  for (int32_t y = Height - 1; y >= 0; --y) {
    std::memcpy(row.data(), Rows + size_t(y) * RowBytes, std::min(RowBytes, stride));
    Stream.WriteBuffer(row.data(), int64_t(stride));
  }
}

std::vector<uint32_t> GrayPalette(int32_t Entries) {
  std::vector<uint32_t> p(size_t(Entries), 0);
  for (int32_t i = 0; i < Entries; ++i) {
    const uint32_t g = uint32_t(i * 255 / (Entries - 1));
    p[size_t(i)] = g | (g << 8) | (g << 16);
  }
  return p;
}

// A TIFF around CCITT data: the decoder of the TIFF reader does the work.
// It shows black runs black; BlackIs1 (black runs drawn white in the
// document) is left to ReverseImage.
void WriteCcittTiff(TStream& Stream, const std::string& Data, uint32_t Columns, uint32_t Rows, int64_t K) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  Put32(b, 8);
  struct Entry {
    uint16_t Tag, Type;
    uint32_t Value;
  };
  const uint32_t dataOffset = 8 + 2 + 10 * 12 + 4;
  const Entry entries[10] = {
      {256, 4, Columns},
      {257, 4, Rows},
      {258, 3, 1},
      {259, 3, uint32_t(K < 0 ? 4 : 3)},
      {262, 3, 0},
      {273, 4, dataOffset},
      {277, 3, 1},
      {278, 4, Rows},
      {279, 4, uint32_t(Data.size())},
      {uint16_t(K < 0 ? 293 : 292), 4, uint32_t(K > 0 ? 1 : 0)},
  };
  Put16(b, 10);
  for (const Entry& e : entries) {
    Put16(b, e.Tag);
    Put16(b, e.Type);
    Put32(b, 1);
    if (e.Type == 3) {
      Put16(b, e.Value);
      Put16(b, 0);
    } else {
      Put32(b, e.Value);
    }
  }
  Put32(b, 0);
  Stream.WriteBuffer(b.data(), int64_t(b.size()));
  Stream.WriteBuffer(Data.data(), int64_t(Data.size()));
}

// ---- JBIG2 ----------------------------------------------------------------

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

// A JBIG2 image of the document, its data and global segments read within
// what an image of its size needs, as a 1-bit BMP.
void WriteJbig2Image(QPDF& Document, QPDFObjectHandle Image, const TFilterChain& Chain, uint64_t Pixels,
                     TStream& Stream) {
  const std::string data = DataBeforeLastFilter(Document, Image, Chain, EncodedLimit(Pixels));
  std::string globals;
  QPDFObjectHandle parms = Chain.LastParms();
  if (parms.isDictionary() && parms.getKey("/JBIG2Globals").isStream())
    DecodeGeneric(parms.getKey("/JBIG2Globals"), globals, EncodedLimit(Pixels), true);
  WriteJbig2AsBmp(Stream, data, globals);
}

// ---- Raw pixels -----------------------------------------------------------

enum TSpaceKind { skGray, skRGB, skCMYK, skIndexed };
struct TColourSpace {
  TSpaceKind Kind = skGray;
  int32_t Components = 1;
  std::vector<uint32_t> Palette;  // indexed: BMP palette entries
};

TColourSpace ResolveSpace(QPDFObjectHandle Space, int Depth = 0) {
  TColourSpace cs;
  std::string family;
  if (Space.isName()) {
    family = Space.getName();
  } else if (Space.isArray() && Space.getArrayNItems() > 0 && Space.getArrayItem(0).isName()) {
    family = Space.getArrayItem(0).getName();
  }
  if (family == "/DeviceGray" || family == "/CalGray" || family == "/G") return cs;
  if (family == "/DeviceRGB" || family == "/CalRGB" || family == "/RGB") {
    cs.Kind = skRGB;
    cs.Components = 3;
    return cs;
  }
  if (family == "/DeviceCMYK" || family == "/CMYK") {
    cs.Kind = skCMYK;
    cs.Components = 4;
    return cs;
  }
  if (family == "/ICCBased" && Space.getArrayNItems() > 1 && Space.getArrayItem(1).isStream()) {
    const int64_t n = IntKey(Space.getArrayItem(1).getDict(), "/N", 0);
    if (n == 1) return cs;
    if (n == 3) return ResolveSpace(QPDFObjectHandle::newName("/DeviceRGB"), Depth);
    if (n == 4) return ResolveSpace(QPDFObjectHandle::newName("/DeviceCMYK"), Depth);
  }
  if ((family == "/Indexed" || family == "/I") && Depth == 0 && Space.getArrayNItems() >= 4) {
    const TColourSpace base = ResolveSpace(Space.getArrayItem(1), 1);
    const int64_t hival = Space.getArrayItem(2).isInteger() ? Space.getArrayItem(2).getIntValue() : -1;
    if (hival < 0 || hival > 255) throw EPdfImageError("Damaged indexed colour space");
    QPDFObjectHandle lookup = Space.getArrayItem(3);
    std::string table;
    if (lookup.isString()) {
      table = lookup.getStringValue();
    } else if (lookup.isStream()) {
      DecodeGeneric(lookup, table, size_t(hival + 1) * size_t(base.Components), false);
    } else {
      throw EPdfImageError("Damaged indexed colour space");
    }
    table.resize(size_t(hival + 1) * size_t(base.Components), '\0');
    cs.Kind = skIndexed;
    cs.Components = 1;
    cs.Palette.assign(256, 0);
    for (int64_t i = 0; i <= hival; ++i) {
      const auto* e = reinterpret_cast<const uint8_t*>(table.data()) + size_t(i) * size_t(base.Components);
      uint32_t r, g, b;
      if (base.Kind == skGray) {
        r = g = b = e[0];
      } else if (base.Kind == skRGB) {
        r = e[0], g = e[1], b = e[2];
      } else {
        r = 255 - std::min(255u, uint32_t(e[0]) + e[3]);
        g = 255 - std::min(255u, uint32_t(e[1]) + e[3]);
        b = 255 - std::min(255u, uint32_t(e[2]) + e[3]);
      }
      cs.Palette[size_t(i)] = b | (g << 8) | (r << 16);
    }
    return cs;
  }
  throw EPdfImageError("Unsupported colour space " + (family.empty() ? std::string("(none)") : family));
}

uint32_t Sample(const uint8_t* Row, size_t Index, int32_t Bpc) {
  switch (Bpc) {
    case 1: return (Row[Index >> 3] >> (7 - (Index & 7))) & 1;
    case 2: return (Row[Index >> 2] >> (6 - 2 * (Index & 3))) & 3;
    case 4: return (Row[Index >> 1] >> (4 - 4 * (Index & 1))) & 15;
    case 8: return Row[Index];
    default: return Row[Index * 2];  // 16 bits: the high byte
  }
}

// Raw samples (after the generic filters) as a packed DIB: 1-bit gray and
// 1-bit indexed stay 1-bit, other gray and indexed images become 8-bit,
// colour becomes 24-bit. The plan is made, and its size checked, before
// anything of the image's size is allocated.
struct TRawPlan {
  int32_t Width = 0, Height = 0, Bpc = 0, OutBits = 0;
  TColourSpace Space;
  size_t InRowBytes = 0, Stride = 0;
  std::vector<uint32_t> Palette;
  size_t HeaderBytes() const { return 40 + 4 * Palette.size(); }
  size_t DibBytes() const { return HeaderBytes() + Stride * size_t(Height); }
};

TRawPlan PlanRaw(QPDFObjectHandle Dict, int64_t Width, int64_t Height) {
  TRawPlan plan;
  const bool mask = BoolKey(Dict, "/ImageMask", false);
  const int64_t bpc = mask ? 1 : IntKey(Dict, "/BitsPerComponent", 0);
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) throw EPdfImageError("Unsupported bits per component");
  plan.Space = mask ? TColourSpace() : ResolveSpace(Dict.getKey("/ColorSpace"));
  plan.Width = int32_t(Width);
  plan.Height = int32_t(Height);
  plan.Bpc = int32_t(bpc);
  const bool gray = plan.Space.Kind == skGray || plan.Space.Kind == skIndexed;
  plan.OutBits = bpc == 1 && gray ? 1 : gray ? 8 : 24;
  plan.InRowBytes = size_t((uint64_t(Width) * uint64_t(plan.Space.Components) * uint64_t(bpc) + 7) / 8);
  plan.Stride = ((size_t(Width) * size_t(plan.OutBits) + 31) / 32) * 4;
  const uint64_t pixels = uint64_t(Width) * uint64_t(Height);
  const uint64_t bytes = 40 + 4 * 256 + uint64_t(plan.Stride) * uint64_t(Height);
  if (pixels > kMaxImagePixels || bytes > kMaxImageBytes)
    throw EPdfImageError("Image data too large: " + std::to_string(Width) + " x " + std::to_string(Height) +
                         " pixels at " + std::to_string(plan.OutBits) + " bits, more than the " +
                         std::to_string(kMaxImagePixels) + " pixels or " + std::to_string(kMaxImageBytes >> 20) +
                         " MiB allowed");
  if (plan.OutBits == 1)
    plan.Palette = plan.Space.Kind == skIndexed ? std::vector<uint32_t>{plan.Space.Palette[0], plan.Space.Palette[1]}
                                                : std::vector<uint32_t>{0x000000, 0xFFFFFF};
  else if (plan.OutBits == 8)
    plan.Palette = plan.Space.Kind == skIndexed ? plan.Space.Palette : GrayPalette(256);
  return plan;
}

// The 40-byte header and the palette of the plan's DIB at Out.
void WriteDibHeader(const TRawPlan& Plan, uint8_t* Out) {
  std::vector<uint8_t> head;
  Put32(head, 40);
  Put32(head, uint32_t(Plan.Width));
  Put32(head, uint32_t(Plan.Height));
  Put16(head, 1);
  Put16(head, uint32_t(Plan.OutBits));
  Put32(head, 0);
  Put32(head, uint32_t(Plan.Stride * size_t(Plan.Height)));
  Put32(head, 0);
  Put32(head, 0);
  Put32(head, uint32_t(Plan.Palette.size()));
  Put32(head, 0);
  for (uint32_t entry : Plan.Palette) Put32(head, entry);  // blue, green, red, 0
  std::memcpy(Out, head.data(), head.size());
}

// One row of samples into one DIB row (its padding zero).
void ConvertRow(const TRawPlan& Plan, const uint8_t* Src, uint8_t* Dst) {
  const int32_t bpc = Plan.Bpc;
  const uint32_t maxValue = bpc == 16 ? 255 : (1u << bpc) - 1;
  auto scale = [&](uint32_t v) { return bpc >= 8 ? v : v * 255 / maxValue; };
  std::memset(Dst, 0, Plan.Stride);
  if (Plan.OutBits == 1) {
    std::memcpy(Dst, Src, std::min(Plan.InRowBytes, Plan.Stride));
    return;
  }
  const TColourSpace& space = Plan.Space;
  for (int32_t x = 0; x < Plan.Width; ++x) {
    const size_t s = size_t(x) * size_t(space.Components);
    switch (space.Kind) {
      case skGray: Dst[x] = uint8_t(scale(Sample(Src, s, bpc))); break;
      case skIndexed: Dst[x] = uint8_t(Sample(Src, s, bpc)); break;
      case skRGB:
        Dst[3 * x + 2] = uint8_t(scale(Sample(Src, s, bpc)));
        Dst[3 * x + 1] = uint8_t(scale(Sample(Src, s + 1, bpc)));
        Dst[3 * x] = uint8_t(scale(Sample(Src, s + 2, bpc)));
        break;
      case skCMYK: {
        const uint32_t k = scale(Sample(Src, s + 3, bpc));
        Dst[3 * x + 2] = uint8_t(255 - std::min(255u, scale(Sample(Src, s, bpc)) + k));
        Dst[3 * x + 1] = uint8_t(255 - std::min(255u, scale(Sample(Src, s + 1, bpc)) + k));
        Dst[3 * x] = uint8_t(255 - std::min(255u, scale(Sample(Src, s + 2, bpc)) + k));
        break;
      }
    }
  }
}

// Decoded samples go row by row into the DIB's rows (bottom-up from Rows);
// data beyond the last row stops the decoding, short data reads as zero
// samples, as viewers show it. Only one row of samples is held.
class TRowPipeline : public Pipeline {
public:
  TRowPipeline(const TRawPlan& Plan, uint8_t* Rows)
      : Pipeline("rows", nullptr), FPlan(Plan), FRows(Rows), FRow(Plan.InRowBytes, 0) {}
  void write(unsigned char const* data, size_t len) override {
    while (len > 0) {
      if (FY >= FPlan.Height) {
        Full = true;
        throw std::length_error("decoded data beyond the image");
      }
      const size_t k = std::min(len, FRow.size() - FFilled);
      std::memcpy(FRow.data() + FFilled, data, k);
      FFilled += k;
      data += k;
      len -= k;
      if (FFilled == FRow.size()) PutRow();
    }
  }
  void finish() override {}
  // Rows the data did not reach, from zero samples.
  void Complete() {
    if (FFilled > 0) std::fill(FRow.begin() + std::ptrdiff_t(FFilled), FRow.end(), uint8_t(0));
    if (FFilled > 0) PutRow();
    std::fill(FRow.begin(), FRow.end(), uint8_t(0));
    while (FY < FPlan.Height) PutRow();
  }
  bool Full = false;

private:
  void PutRow() {
    ConvertRow(FPlan, FRow.data(), FRows + size_t(FPlan.Height - 1 - FY) * FPlan.Stride);
    ++FY;
    FFilled = 0;
  }
  const TRawPlan& FPlan;
  uint8_t* FRows;
  std::vector<uint8_t> FRow;
  size_t FFilled = 0;
  int32_t FY = 0;
};

void DecodeRawRows(QPDFObjectHandle Image, const TRawPlan& Plan, uint8_t* Rows) {
  TRowPipeline pipe(Plan, Rows);
  PipeGeneric(Image, pipe, std::max<uint64_t>(pdflimits::kMaxPredictorRow, Plan.InRowBytes), [&] { return pipe.Full; });
  pipe.Complete();
}

// The dots per inch a JPEG's JFIF header states; 0 when it has none.
void JfifResolution(const std::string& Data, int32_t& X, int32_t& Y) {
  X = Y = 0;
  const auto* d = reinterpret_cast<const uint8_t*>(Data.data());
  if (Data.size() < 18 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF || d[3] != 0xE0 ||
      std::memcmp(d + 6, "JFIF", 5) != 0)
    return;
  const int32_t units = d[13];
  const int32_t x = (d[14] << 8) | d[15], y = (d[16] << 8) | d[17];
  if (units == 1) {
    X = x, Y = y;
  } else if (units == 2) {
    X = int32_t(std::lround(x * 2.54)), Y = int32_t(std::lround(y * 2.54));
  }
}

// Content-stream walker that finds the first drawing of one image.
class TPlacementFinder : public QPDFObjectHandle::ParserCallbacks {
public:
  explicit TPlacementFinder(std::set<std::string> Names) : FNames(std::move(Names)) {}
  void handleObject(QPDFObjectHandle Object) override {
    if (!Object.isOperator()) {
      if (FOperands.size() < 16) FOperands.push_back(Object);
      return;
    }
    const std::string op = Object.getOperatorValue();
    if (op == "q") {
      if (FStack.size() < 4096) FStack.push_back(FMatrix);
    } else if (op == "Q") {
      if (!FStack.empty()) {
        FMatrix = FStack.back();
        FStack.pop_back();
      }
    } else if (op == "cm" && FOperands.size() >= 6) {
      double m[6];
      bool numbers = true;
      for (size_t i = 0; i < 6; ++i) {
        QPDFObjectHandle v = FOperands[FOperands.size() - 6 + i];
        numbers = numbers && v.isNumber();
        m[i] = numbers ? v.getNumericValue() : 0;
      }
      if (numbers) {
        const Matrix& c = FMatrix;
        FMatrix = {m[0] * c.a + m[1] * c.c, m[0] * c.b + m[1] * c.d, m[2] * c.a + m[3] * c.c,
                   m[2] * c.b + m[3] * c.d};
      }
    } else if (op == "Do" && !Found && !FOperands.empty() && FOperands.back().isName() &&
               FNames.count(FOperands.back().getName())) {
      Found = true;
      Width = std::hypot(FMatrix.a, FMatrix.b);
      Height = std::hypot(FMatrix.c, FMatrix.d);
    }
    FOperands.clear();
  }
  void handleEOF() override {}

  bool Found = false;
  double Width = 0, Height = 0;

private:
  struct Matrix {
    double a = 1, b = 0, c = 0, d = 1;
  };
  std::set<std::string> FNames;
  std::vector<QPDFObjectHandle> FOperands;
  std::vector<Matrix> FStack;
  Matrix FMatrix;
};

// The image XObjects a page's own resources name (stencil masks included),
// by name.
std::map<std::string, QPDFObjectHandle> PageImages(QPDFObjectHandle Page) {
  std::map<std::string, QPDFObjectHandle> images;
  QPDFObjectHandle resources = QPDFPageObjectHelper(Page).getAttribute("/Resources", false);
  if (!resources.isDictionary()) return images;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return images;
  for (const std::string& name : xobjects.getKeys()) {
    QPDFObjectHandle x = xobjects.getKey(name);
    if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Image")) images[name] = x;
  }
  return images;
}

// ---- Images a page draws ---------------------------------------------------

// Bounds of the walk through a document's content streams, against hostile
// files; what lies beyond them is not looked at.
constexpr size_t kMaxContentBytes = size_t(16) << 20;      // one decoded content stream
constexpr size_t kMaxAllContentBytes = size_t(64) << 20;   // all of one document's
constexpr int32_t kMaxFormDepth = 32;                       // forms drawn inside forms
constexpr size_t kMaxFormsWalked = 4096;                    // forms entered in one document
constexpr size_t kMaxInlineImages = 10000;                  // inline images kept for one document

// One image a page draws: an image XObject, or an inline image turned into
// an image stream of its own.
struct TDrawnImage {
  QPDFObjectHandle Image;
  bool Inline = false;
};

// The walk's state over one document: what has been walked, and the bytes
// still allowed.
struct TImageWalk {
  QPDF* Document = nullptr;
  std::set<QPDFObjGen> FormsWalked;
  std::set<std::pair<QPDFObjGen, size_t>> InlineSeen;  // content stream, offset
  size_t ContentBytesLeft = kMaxAllContentBytes;
  size_t InlineImagesLeft = kMaxInlineImages;
  std::vector<TDrawnImage>* Out = nullptr;  // the images of the page being walked
};

void WalkContentStream(TImageWalk& Walk, QPDFObjectHandle Content, QPDFObjectHandle Resources, int32_t Depth);

// Parses decoded content Data with Callbacks. The decoded copy lives in a
// document of its own, which goes with it; Data is freed before the parse.
void ParseDecodedContent(std::string& Data, QPDFObjectHandle::ParserCallbacks* Callbacks) {
  QPDF scratch;
  scratch.setSuppressWarnings(true);
  scratch.emptyPDF();
  QPDFObjectHandle copy = QPDFObjectHandle::newStream(&scratch, Data);
  Data.clear();
  Data.shrink_to_fit();
  QPDFObjectHandle::parseContentStream(copy, Callbacks);
}

// The full name of an inline image's colour space value, a named one looked
// up in the resources.
QPDFObjectHandle InlineColourSpace(QPDFObjectHandle Space, QPDFObjectHandle Resources, bool Base = false) {
  if (Space.isName()) {
    static const std::map<std::string, std::string> kShort = {
        {"/G", "/DeviceGray"}, {"/RGB", "/DeviceRGB"}, {"/CMYK", "/DeviceCMYK"}, {"/I", "/Indexed"}};
    const std::string n = Space.getName();
    auto found = kShort.find(n);
    if (found != kShort.end()) return QPDFObjectHandle::newName(found->second);
    if (n == "/DeviceGray" || n == "/DeviceRGB" || n == "/DeviceCMYK" || n == "/Indexed") return Space;
    QPDFObjectHandle named = Resources.isDictionary() ? Resources.getKey("/ColorSpace") : QPDFObjectHandle();
    if (named.isDictionary() && named.hasKey(n)) return named.getKey(n);
    return Space;
  }
  if (!Base && Space.isArray() && Space.getArrayNItems() >= 2) {
    // [/I base hival lookup]: its family and base may be short or named too.
    QPDFObjectHandle items = QPDFObjectHandle::newArray();
    for (int i = 0; i < Space.getArrayNItems(); ++i) {
      QPDFObjectHandle item = Space.getArrayItem(i);
      items.appendItem(i <= 1 ? InlineColourSpace(item, Resources, i == 1) : item);
    }
    return items;
  }
  return Space;
}

// An inline image's dictionary written out as an image XObject's.
QPDFObjectHandle InlineImageDictionary(std::vector<QPDFObjectHandle>& Entries, QPDFObjectHandle Resources) {
  static const std::map<std::string, std::string> kKeys = {
      {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"}, {"/D", "/Decode"}, {"/DP", "/DecodeParms"},
      {"/F", "/Filter"},             {"/H", "/Height"},      {"/IM", "/ImageMask"}, {"/I", "/Interpolate"},
      {"/W", "/Width"}};
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  for (size_t i = 0; i + 1 < Entries.size(); i += 2) {
    if (!Entries[i].isName()) break;
    std::string key = Entries[i].getName();
    auto found = kKeys.find(key);
    if (found != kKeys.end()) key = found->second;
    if (key == "/Length" || key == "/L") continue;
    QPDFObjectHandle value = Entries[i + 1];
    if (key == "/Filter") {
      if (value.isName()) {
        value = QPDFObjectHandle::newName(FilterName(value));
      } else if (value.isArray()) {
        QPDFObjectHandle names = QPDFObjectHandle::newArray();
        for (int j = 0; j < value.getArrayNItems(); ++j) {
          QPDFObjectHandle f = value.getArrayItem(j);
          names.appendItem(f.isName() ? QPDFObjectHandle::newName(FilterName(f)) : f);
        }
        value = names;
      }
    } else if (key == "/ColorSpace") {
      value = InlineColourSpace(value, Resources);
    }
    dict.replaceKey(key, value);
  }
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  return dict;
}

// Content-stream walker that lists the images drawn, in drawing order:
// image XObjects at their Do, forms entered at theirs, inline images where
// they stand.
class TImageDrawings : public QPDFObjectHandle::ParserCallbacks {
public:
  TImageDrawings(TImageWalk& Walk, QPDFObjectHandle Resources, int32_t Depth)
      : FWalk(Walk), FResources(Resources), FDepth(Depth) {}
  // The content stream being parsed (inline images are told apart by it).
  QPDFObjGen Stream;

  void handleObject(QPDFObjectHandle Object, size_t Offset, size_t) override {
    if (Object.isInlineImage()) {
      if (FInImage) AddInline(Object.getInlineImageValue(), Offset);
      FInImage = false;
      FOperands.clear();
      return;
    }
    if (!Object.isOperator()) {
      if (FInDictionary) {
        if (FOperands.size() < 64) FOperands.push_back(Object);
      } else {
        if (FOperands.size() >= 8) FOperands.erase(FOperands.begin());
        FOperands.push_back(Object);
      }
      return;
    }
    const std::string op = Object.getOperatorValue();
    if (op == "BI") {
      FInDictionary = true;
      FOperands.clear();
      return;
    }
    if (op == "ID") {
      FInImage = FInDictionary;  // image data without BI before it is no image
      FInDictionary = false;
      FEntries = std::move(FOperands);
      FOperands.clear();
      return;
    }
    FInDictionary = FInImage = false;
    if (op == "Do" && !FOperands.empty() && FOperands.back().isName()) Draw(FOperands.back().getName());
    FOperands.clear();
  }
  void handleEOF() override {}

private:
  void Draw(const std::string& Name) {
    if (!FResources.isDictionary()) return;
    QPDFObjectHandle xobjects = FResources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle x = xobjects.getKey(Name);
    if (!x.isStream()) return;
    QPDFObjectHandle dict = x.getDict();
    if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
      FWalk.Out->push_back({x, false});
    } else if (dict.getKey("/Subtype").isNameAndEquals("/Form")) {
      // Each form once: a form drawn again (or drawing itself) adds nothing.
      if (FDepth >= kMaxFormDepth || FWalk.FormsWalked.size() >= kMaxFormsWalked ||
          !FWalk.FormsWalked.insert(x.getObjGen()).second)
        return;
      // A form without resources of its own uses those it is drawn with.
      QPDFObjectHandle resources = dict.getKey("/Resources");
      WalkContentStream(FWalk, x, resources.isDictionary() ? resources : FResources, FDepth + 1);
    }
  }

  void AddInline(const std::string& Data, size_t Offset) {
    if (FWalk.InlineImagesLeft == 0 || !FWalk.InlineSeen.insert({Stream, Offset}).second) return;
    --FWalk.InlineImagesLeft;
    QPDFObjectHandle image = QPDFObjectHandle::newStream(FWalk.Document, Data);
    image.replaceDict(InlineImageDictionary(FEntries, FResources));
    FWalk.Out->push_back({image, true});
  }

  TImageWalk& FWalk;
  QPDFObjectHandle FResources;
  int32_t FDepth;
  std::vector<QPDFObjectHandle> FOperands, FEntries;
  bool FInDictionary = false, FInImage = false;
};

// Decodes Content (at most what the walk still allows) and lists the images
// it draws. Damaged data ends the stream's walk where it fails.
void WalkContentStream(TImageWalk& Walk, QPDFObjectHandle Content, QPDFObjectHandle Resources, int32_t Depth) {
  if (!Content.isStream() || Walk.ContentBytesLeft == 0) return;
  std::string data;
  {
    TLimitedPipeline pipe(data, std::min(kMaxContentBytes, Walk.ContentBytesLeft));
    bool filtered = true;
    try {
      Content.pipeStreamData(&pipe, &filtered, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception&) {
      // What was decoded before the failure or the limit is walked.
    }
    if (!filtered) data.clear();  // coded by a filter that cannot be undone: not content
  }
  Walk.ContentBytesLeft -= data.size();
  if (data.empty()) return;
  TImageDrawings drawings(Walk, Resources, Depth);
  drawings.Stream = Content.getObjGen();
  try {
    ParseDecodedContent(data, &drawings);
  } catch (const std::exception&) {
    // A content stream that cannot be parsed further draws nothing more.
  }
}

// The images page Page draws, in drawing order (an image drawn twice listed
// twice).
std::vector<TDrawnImage> DrawnImages(TImageWalk& Walk, QPDFObjectHandle Page) {
  std::vector<TDrawnImage> drawn;
  Walk.Out = &drawn;
  try {
    QPDFPageObjectHelper page(Page);
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    for (QPDFObjectHandle content : page.getPageContents()) WalkContentStream(Walk, content, resources, 0);
  } catch (const std::exception&) {
    // A page whose contents cannot be read draws no images we can give.
  }
  Walk.Out = nullptr;
  return drawn;
}

}  // namespace

std::string PdfErrorText(int32_t Code) {
  static const std::map<int32_t, const char*> kTexts = {
      {101, "The Strength parameter passed to the Encrypt function was invalid"},
      {102, "The Permissions parameter passed to the Encrypt function was invalid. Use the EncodePermissions "
            "function to construct a value for this parameter"},
      {103, "The Encrypt function was used on a document that was already encrypted"},
      {104, "The Encrypt function failed for an unknown reason"},
      {201, "The SetInformation function failed because the document is encrypted"},
      {202, "The Key parameter passed to the SetInformation function was out of range"},
      {301, "An invalid combination of barcode and option was sent to the DrawBarcode function"},
      {302, "Non-numeric characters were sent to DrawBarcode using EAN-13"},
      {303, "The EAN-13 barcode has an invalid checksum character"},
      {401, "Could not open input file"},
      {402, "Output file already exists and could not be deleted"},
      {403, "Could not open output file"},
      {404, "Invalid password"},
      {405, "Document is not encrypted"},
      {406, "Document is already encrypted"},
      {407, "Invalid encryption strength"},
      {408, "Invalid permissions"},
      {409, "Invalid file structure, file is damaged"},
      {410, "One of the input files is encrypted"},
      {411, "File not found"},
      {412, "Invalid page range list"},
      {501, "The specified FileHandle was invalid"},
      // The codes this library's component adds.
      {601, "The page could not be rendered"},
      {602, "The page rendering would be too large"},
      {603, "The image data could not be read or written"},
      {604, "The page, image or bookmark is not selected or does not exist"},
  };
  auto found = kTexts.find(Code);
  return found == kTexts.end() ? "Unexpected error" : found->second;
}

TPdfComponent::TPdfComponent() : FImpl(std::make_unique<TImpl>()) {
  FImpl->Document = std::make_unique<QPDF>();
  FImpl->Document->emptyPDF();
  QPDFObjectHandle page = FImpl->Document->makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
  QPDFPageDocumentHelper(*FImpl->Document).addPage(QPDFPageObjectHelper(page), false);
  FImpl->Pages = FImpl->Document->getAllPages();
  FImpl->SelectedPage = 1;
}

TPdfComponent::~TPdfComponent() = default;

int32_t TPdfComponent::Fail(int32_t Code, const std::string& Text) {
  FLastErrorCode = Code;
  FLastRenderError = Text;
  return 0;
}

int32_t TPdfComponent::Succeed() {
  FLastErrorCode = 0;
  return 1;
}

int32_t TPdfComponent::LoadFromStream(TStream& Stream, const std::string& Password) {
  std::string data;
  try {
    const int64_t size = Stream.Size() - Stream.Position();
    // Poppler takes a document's length as an int: a larger file would reach
    // it with a negative one.
    if (size > int64_t(pdfrender::kMaxDocumentBytes))
      return Fail(pdfErrDamaged, "The file has " + std::to_string(size) + " bytes, more than the " +
                                     std::to_string(pdfrender::kMaxDocumentBytes) + " bytes a PDF may have");
    if (size > 0) {
      data.resize(size_t(size));
      Stream.ReadBuffer(data.data(), size);
    }
  } catch (const std::exception&) {
    return Fail(pdfErrOpenInput);
  }
  auto impl = std::make_unique<TImpl>();
  impl->Data = std::move(data);
  impl->Password = Password;
  // The worker opens the document first, within a memory cap and a
  // deadline; the same bytes opened the same way here then do no more work
  // than it was seen to do. Its refusal is the caller's.
  pdfrender::TOutcome opened = pdfrender::OpenInWorker(impl->Data, impl->Shared, Password);
  if (opened.Code != 0) return Fail(opened.Code, opened.Text);
  try {
    impl->Document = std::make_unique<QPDF>();
    impl->Document->setSuppressWarnings(true);
    impl->Document->processMemoryFile("PDF data", impl->Data.data(), impl->Data.size(), Password.c_str());
    pdflimits::CheckDocumentBounds(*impl->Document, impl->Data.size());
    impl->Pages = impl->Document->getAllPages();
  } catch (const EPdfLimit& e) {
    return Fail(pdfErrDamaged, e.what());
  } catch (const QPDFExc& e) {
    return Fail(e.getErrorCode() == qpdf_e_password ? pdfErrPassword : pdfErrDamaged);
  } catch (const std::exception&) {
    return Fail(pdfErrDamaged);
  }
  impl->SelectedPage = impl->Pages.empty() ? 0 : 1;
  FImpl = std::move(impl);
  return Succeed();
}

int32_t TPdfComponent::LoadFromFile(const std::string& FileName, const std::string& Password) {
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception&) {
    return Fail(pdfErrOpenInput);
  }
  return LoadFromStream(*file, Password);
}

int32_t TPdfComponent::PageCount() { return int32_t(FImpl->Pages.size()); }

int32_t TPdfComponent::SelectPage(int32_t PageNumber) {
  if (PageNumber < 1 || PageNumber > PageCount()) return Fail(pdfErrNoSelection);
  FImpl->SelectedPage = PageNumber;
  return Succeed();
}

int32_t TPdfComponent::PageRotation() {
  if (FImpl->SelectedPage < 1) return 0;
  try {
    QPDFObjectHandle r =
        QPDFPageObjectHelper(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]).getAttribute("/Rotate", false);
    // As the renderer reads it: an integer multiple of 90, any other value
    // (a real number, one beyond 32 bits, 45) no rotation at all.
    if (!r.isInteger()) return 0;
    const int64_t turn = r.getIntValue();
    if (turn < INT32_MIN || turn > INT32_MAX || turn % 90 != 0) return 0;
    return int32_t(((turn % 360) + 360) % 360);
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return 0;
  }
}

double TPdfComponent::PageWidth() {
  if (FImpl->SelectedPage < 1) return 0;
  try {
    QPDFObjectHandle::Rectangle box =
        QPDFPageObjectHelper(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]).getCropBox(false).getArrayAsRectangle();
    const double w = std::fabs(box.urx - box.llx), h = std::fabs(box.ury - box.lly);
    return PageRotation() % 180 == 90 ? h : w;
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return 0;
  }
}

double TPdfComponent::PageHeight() {
  if (FImpl->SelectedPage < 1) return 0;
  try {
    QPDFObjectHandle::Rectangle box =
        QPDFPageObjectHelper(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]).getCropBox(false).getArrayAsRectangle();
    const double w = std::fabs(box.urx - box.llx), h = std::fabs(box.ury - box.lly);
    return PageRotation() % 180 == 90 ? w : h;
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return 0;
  }
}

int32_t TPdfComponent::FindImages() {
  FImpl->Images.clear();
  FImpl->SelectedImage = 0;
  // The images each page draws, in drawing order, through forms too.
  TImageWalk walk;
  walk.Document = FImpl->Document.get();
  std::vector<std::vector<TDrawnImage>> drawn(FImpl->Pages.size());
  std::set<QPDFObjGen> drawnAnywhere;
  for (size_t i = 0; i < FImpl->Pages.size(); ++i) {
    drawn[i] = DrawnImages(walk, FImpl->Pages[i]);
    for (const TDrawnImage& d : drawn[i])
      if (!d.Inline) drawnAnywhere.insert(d.Image.getObjGen());
  }
  // Page by page: the images it draws first, then those its own resources
  // name that no page draws; each image on the first page that uses it.
  std::set<QPDFObjGen> seen;
  for (size_t i = 0; i < FImpl->Pages.size(); ++i) {
    for (const TDrawnImage& d : drawn[i])
      if (d.Inline || seen.insert(d.Image.getObjGen()).second) FImpl->Images.push_back({d.Image, int32_t(i + 1)});
    try {
      for (auto& named : PageImages(FImpl->Pages[i])) {
        QPDFObjectHandle image = named.second;
        const QPDFObjGen id = image.getObjGen();
        if (drawnAnywhere.count(id) || (id.isIndirect() && !seen.insert(id).second)) continue;
        FImpl->Images.push_back({image, int32_t(i + 1)});
      }
    } catch (const std::exception&) {
      // A page whose resources cannot be read holds no images we can give.
    }
  }
  return ImageCount();
}

int32_t TPdfComponent::ImageCount() const { return int32_t(FImpl->Images.size()); }

int32_t TPdfComponent::GetImageID(int32_t ImageIndex) const {
  return ImageIndex >= 1 && ImageIndex <= ImageCount() ? ImageIndex : 0;
}

int32_t TPdfComponent::SelectImage(int32_t ImageID) {
  if (ImageID < 1 || ImageID > ImageCount()) return Fail(pdfErrNoSelection);
  FImpl->SelectedImage = ImageID;
  return Succeed();
}

int32_t TPdfComponent::ImagePage() const {
  return FImpl->SelectedImage < 1 ? 0 : FImpl->Images[size_t(FImpl->SelectedImage - 1)].PageNumber;
}

int32_t TPdfComponent::SaveImageToStream(TStream& Stream) {
  if (FImpl->SelectedImage < 1) return Fail(pdfErrNoSelection, "No image selected");
  QPDFObjectHandle image = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image;
  try {
    QPDFObjectHandle dict = image.getDict();
    const int64_t width = IntKey(dict, "/Width", 0), height = IntKey(dict, "/Height", 0);
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
      throw EPdfImageError("Invalid image size");
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const TFilterChain chain = ReadFilters(dict);
    const std::string last = chain.Last();
    if (last == "/DCTDecode" || last == "/JPXDecode") {
      const std::string data = DataBeforeLastFilter(*FImpl->Document, image, chain, EncodedLimit(pixels));
      Stream.WriteBuffer(data.data(), int64_t(data.size()));
    } else if (last == "/CCITTFaxDecode") {
      const std::string data = DataBeforeLastFilter(*FImpl->Document, image, chain, EncodedLimit(pixels));
      QPDFObjectHandle parms = chain.LastParms();
      if (!parms.isDictionary()) parms = QPDFObjectHandle::newDictionary();
      const int64_t columns = IntKey(parms, "/Columns", 1728);
      int64_t rows = IntKey(parms, "/Rows", 0);
      if (rows <= 0) rows = height;
      if (columns < 1 || columns > kMaxImageSide || rows > kMaxImageSide) throw EPdfImageError("Invalid CCITT size");
      if (uint64_t(columns) * uint64_t(rows) > kMaxImagePixels)
        throw EPdfImageError("Image data too large: CCITT data of " + std::to_string(columns) + " x " +
                             std::to_string(rows) + " pixels, more than the " + std::to_string(kMaxImagePixels) +
                             " pixels allowed");
      WriteCcittTiff(Stream, data, uint32_t(columns), uint32_t(rows), IntKey(parms, "/K", 0));
    } else if (last == "/JBIG2Decode") {
      WriteJbig2Image(*FImpl->Document, image, chain, pixels, Stream);
    } else {
      const TRawPlan plan = PlanRaw(dict, width, height);
      std::vector<uint8_t> file(14 + plan.DibBytes());
      const uint64_t fileSize = file.size();
      uint8_t* f = file.data();
      f[0] = 'B';
      f[1] = 'M';
      const uint32_t size32 = fileSize > 0xFFFFFFFFu ? 0 : uint32_t(fileSize), offset = uint32_t(14 + plan.HeaderBytes());
      std::memcpy(f + 2, &size32, 4);
      std::memset(f + 6, 0, 4);
      std::memcpy(f + 10, &offset, 4);
      WriteDibHeader(plan, f + 14);
      DecodeRawRows(image, plan, f + 14 + plan.HeaderBytes());
      Stream.WriteBuffer(f, int64_t(file.size()));
    }
  } catch (const EPdfImageError& e) {
    return Fail(pdfErrImage, e.what());
  } catch (const EPdfLimit& e) {
    return Fail(pdfErrImage, e.what());
  } catch (const std::bad_alloc&) {
    return Fail(pdfErrImage, "Not enough memory for the image");
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
  return Succeed();
}

int32_t TPdfComponent::SaveImageToBlock(HGLOBAL& Block) {
  Block = 0;
  if (FImpl->SelectedImage < 1) return Fail(pdfErrNoSelection, "No image selected");
  QPDFObjectHandle image = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image;
  HGLOBAL block = 0;
  try {
    QPDFObjectHandle dict = image.getDict();
    const int64_t width = IntKey(dict, "/Width", 0), height = IntKey(dict, "/Height", 0);
    const std::string last = ReadFilters(dict).Last();
    const bool raw = width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
                     last != "/DCTDecode" && last != "/JPXDecode" && last != "/CCITTFaxDecode" &&
                     last != "/JBIG2Decode";
    if (!raw) return Succeed();  // coded pictures go through their own readers
    const TRawPlan plan = PlanRaw(dict, width, height);
    block = GlobalAllocForOverwrite(plan.DibBytes());
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    try {
      WriteDibHeader(plan, p);
      DecodeRawRows(image, plan, p + plan.HeaderBytes());
    } catch (...) {
      GlobalUnlock(block);
      throw;
    }
    GlobalUnlock(block);
    Block = block;
  } catch (const EPdfImageError& e) {
    if (block) GlobalFree(block);
    return Fail(pdfErrImage, e.what());
  } catch (const EPdfLimit& e) {
    if (block) GlobalFree(block);
    return Fail(pdfErrImage, e.what());
  } catch (const std::bad_alloc&) {
    if (block) GlobalFree(block);
    return Fail(pdfErrImage, "Not enough memory for the image");
  } catch (const std::exception& e) {
    if (block) GlobalFree(block);
    return Fail(pdfErrDamaged, e.what());
  }
  return Succeed();
}

int32_t TPdfComponent::ReverseImage(int32_t Reset) {
  (void)Reset;
  if (FImpl->SelectedImage < 1) return 0;
  try {
    QPDFObjectHandle dict = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image.getDict();
    bool reversed = false;
    QPDFObjectHandle decode = dict.getKey("/Decode");
    if (decode.isArray() && decode.getArrayNItems() >= 2) {
      QPDFObjectHandle d0 = decode.getArrayItem(0), d1 = decode.getArrayItem(1);
      reversed = d0.isNumber() && d1.isNumber() && d0.getNumericValue() > d1.getNumericValue();
    }
    const TFilterChain chain = ReadFilters(dict);
    if (chain.Last() == "/CCITTFaxDecode" && chain.LastParms().isDictionary() &&
        BoolKey(chain.LastParms(), "/BlackIs1", false))
      reversed = !reversed;
    return reversed ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

namespace {
void ImageResolution(QPDF& Document, QPDFObjectHandle Image, int32_t& X, int32_t& Y) {
  X = Y = 0;
  const TFilterChain chain = ReadFilters(Image.getDict());
  if (chain.Last() == "/DCTDecode") {
    JfifResolution(DataBeforeLastFilter(Document, Image, chain), X, Y);
  } else if (chain.Last() == "/JPXDecode") {
    const std::string data = DataBeforeLastFilter(Document, Image, chain);
    TMemoryStream s;
    s.WriteBuffer(data.data(), int64_t(data.size()));
    s.SetPosition(0);
    ReadJP2Resolution(s, X, Y);
  }
}
}  // namespace

int32_t TPdfComponent::ImageHorizontalResolution() {
  if (FImpl->SelectedImage < 1) return 0;
  int32_t x = 0, y = 0;
  try {
    ImageResolution(*FImpl->Document, FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image, x, y);
  } catch (const std::exception&) {
  }
  return x;
}

int32_t TPdfComponent::ImageVerticalResolution() {
  if (FImpl->SelectedImage < 1) return 0;
  int32_t x = 0, y = 0;
  try {
    ImageResolution(*FImpl->Document, FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image, x, y);
  } catch (const std::exception&) {
  }
  return y;
}

int32_t TPdfComponent::ImagePlacement(double& DrawnWidth, double& DrawnHeight) {
  DrawnWidth = DrawnHeight = 0;
  if (FImpl->SelectedImage < 1 || FImpl->SelectedPage < 1) return Fail(pdfErrNoSelection);
  try {
    QPDFPageObjectHelper page(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]);
    const QPDFObjGen id = FImpl->Images[size_t(FImpl->SelectedImage - 1)].Image.getObjGen();
    std::set<std::string> names;
    for (auto& named : PageImages(FImpl->Pages[size_t(FImpl->SelectedPage - 1)]))
      if (named.second.getObjGen() == id) names.insert(named.first);
    if (names.empty()) return Fail(pdfErrNoSelection);
    TPlacementFinder finder(names);
    // The content within the image walk's bounds, one part after the other
    // (the drawing state runs on from part to part). A part cut at its bound
    // ends the search: a drawing before the cut is the first one all the
    // same, after it the state is unknown.
    size_t left = kMaxAllContentBytes;
    for (QPDFObjectHandle part : page.getPageContents()) {
      pdflimits::TBudget budget{0, std::min(kMaxContentBytes, left)};
      std::string data;
      const bool whole = pdflimits::DecodeCounted(part, budget, &data);
      left -= size_t(budget.Used);
      try {
        ParseDecodedContent(data, &finder);
      } catch (const std::exception&) {
        if (whole) throw;
      }
      if (!whole) {
        if (finder.Found) break;
        return Fail(pdfErrDamaged, "Page " + std::to_string(FImpl->SelectedPage) + " has content of more than " +
                                       std::to_string(budget.Limit >> 20) + " MiB before the image is drawn");
      }
    }
    if (!finder.Found || finder.Width <= 0 || finder.Height <= 0) return Fail(pdfErrNoSelection);
    DrawnWidth = finder.Width;
    DrawnHeight = finder.Height;
  } catch (const std::exception& e) {
    return Fail(pdfErrDamaged, e.what());
  }
  return Succeed();
}

int32_t TPdfComponent::RenderPageToStream(double DPI, int32_t PageNumber, int32_t Options, TStream& Stream) {
  (void)Options;
  return RenderPage(DPI, PageNumber, [&](int Fd, uint64_t Bytes) {
    void* map = ::mmap(nullptr, size_t(Bytes), PROT_READ, MAP_SHARED, Fd, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    try {
      Stream.WriteBuffer(map, int64_t(Bytes));
    } catch (...) {
      ::munmap(map, size_t(Bytes));
      throw;
    }
    ::munmap(map, size_t(Bytes));
  });
}

int32_t TPdfComponent::RenderPageToBlock(double DPI, int32_t PageNumber, HGLOBAL& Block) {
  Block = 0;
  HGLOBAL block = 0;
  const int32_t result = RenderPage(DPI, PageNumber, [&](int Fd, uint64_t Bytes) {
    // The BMP file without its 14-byte file header is the packed bitmap.
    const size_t size = size_t(Bytes - 14);
    block = GlobalAllocForOverwrite(size);
    auto* p = static_cast<char*>(GlobalLock(block));
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(Fd, p + done, size - done, off_t(14 + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    GlobalUnlock(block);
    if (done < size) {
      GlobalFree(block);
      block = 0;
      throw std::runtime_error("The rendered page could not be read");
    }
  });
  if (result == 1) Block = block;
  else if (block != 0) GlobalFree(block);
  return result;
}

int32_t TPdfComponent::RenderPage(double DPI, int32_t PageNumber, const std::function<void(int, uint64_t)>& Take) {
  if (!(DPI > 0) || !std::isfinite(DPI)) return Fail(pdfErrRender, "Invalid rendering resolution");
  if (FImpl->Data.empty()) return Fail(pdfErrRender, "No document loaded");
  // The worker checks what the page draws and poppler draws it, both within
  // the drawing's deadline and memory cap; it hands over the BMP file.
  try {
    const pdfrender::TOutcome rendered =
        pdfrender::RenderInWorker(FImpl->Data, FImpl->Shared, FImpl->Password, PageNumber, DPI, Take);
    if (rendered.Code != 0) return Fail(rendered.Code, rendered.Text);
  } catch (const std::bad_alloc&) {
    return Fail(pdfErrRender, "Not enough memory to render the page");
  } catch (const std::exception& e) {
    return Fail(pdfErrRender, e.what());
  }
  return Succeed();
}

namespace pdflimits {

void CheckBeforeDrawing(QPDF& Document, QPDFObjectHandle Page, int32_t PageNumber, int32_t& Code, std::string& Text) {
  Code = 0;
  Text.clear();
  try {
    try {
      TPageChecks checks;
      checks.Image = [&](QPDFObjectHandle Image) {
        const TFilterChain chain = ReadFilters(Image.getDict());
        if (chain.Last() != "/JBIG2Decode") return;
        const uint64_t pixels = uint64_t(std::max<int64_t>(IntKey(Image.getDict(), "/Width", 0), 0)) *
                                uint64_t(std::max<int64_t>(IntKey(Image.getDict(), "/Height", 0), 0));
        TMemoryStream decoded;
        WriteJbig2Image(Document, Image, chain, pixels, decoded);
      };
      CheckPageDrawing(Document, Page, PageNumber, checks);
    } catch (const EPdfLimit& e) {
      Code = pdfErrRenderTooLarge;
      Text = e.what();
    } catch (const EPdfImageError& e) {
      Code = pdfErrRender;
      Text = "Page " + std::to_string(PageNumber) + " draws an image that cannot be decoded: " + e.what();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // What qpdf cannot read, poppler reads its own way or not at all.
    }
  } catch (const std::bad_alloc&) {
    Code = pdfErrRender;
    Text = "Not enough memory to render the page";
  }
}

}  // namespace pdflimits

std::string TPdfComponent::GetInformation(int32_t Key) {
  static const char* const kKeys[7] = {"", "/Author", "/Title", "/Subject", "/Keywords", "/Creator", "/Producer"};
  if (Key < 1 || Key > 6) return std::string();
  try {
    QPDFObjectHandle info = FImpl->Document->getTrailer().getKey("/Info");
    if (!info.isDictionary()) return std::string();
    QPDFObjectHandle value = info.getKey(kKeys[Key]);
    return value.isString() ? value.getUTF8Value() : std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string TPdfComponent::GetDocumentMetadata() {
  try {
    QPDFObjectHandle metadata = FImpl->Document->getRoot().getKey("/Metadata");
    if (!metadata.isStream()) return std::string();
    std::string text;
    DecodeGeneric(metadata, text, pdflimits::kMaxMetadataBytes, true);
    return text;
  } catch (const EPdfImageError&) {
    Fail(pdfErrDamaged, "Metadata decodes to more than " + std::to_string(pdflimits::kMaxMetadataBytes >> 20) +
                            " MiB");
    return std::string();
  } catch (const std::exception& e) {
    Fail(pdfErrDamaged, e.what());
    return std::string();
  }
}

}  // namespace newvcl32
