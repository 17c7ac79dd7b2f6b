// Pixel-format conversion.
//
//   TDIB::SetPixelFormat              the converting setter: chains the steps below
//   TDIB::TrueColor32ToTrueColor      32 -> 24
//   TDIB::TrueColorToGray256          24 -> 8, gray by mode and channel flags
//   TDIB::TrueColorToTwoByte          24 -> 16 (5-5-5)
//   TDIB::TwoByteToGray256            16 -> 8, weighed gray of the 5-5-5 colour
//   TDIB::Gray256ToTwoByte            8 -> 16
//   TDIB::Gray256ToTrueColor          8 -> 24
//   TDIB::Gray16ToTrueColor           4 -> 24
//   TDIB::Gray256ToMono               8 -> 1, index 128 and above is 1
//   TDIB::Gray16ToMono                4 -> 1, any index but 0 is 1
//   TDIB::Gray256ToGray16             8 -> 4, the top four bits
//   TDIB::MonoToGray256, MonoToGray16 1 -> 8, 1 -> 4
//   TDIB::Gray16ToGray256             4 -> 8
//   TDIB::ReplacePixels               the block rebuild every step ends with
//
// Notes
//  1. Each step computes the target rows from the untouched source rows and
//     rebuilds the block in the target's layout, then re-parses it: the
//     pixel, palette and row addresses change. Where the target fits in the
//     image's own block and no target row reaches an unread source row (the
//     narrowing steps of a picture of some size) the rows are converted in
//     the block itself, which is then cut to the target's size; otherwise
//     into a buffer, and the block is reallocated around it.
//  2. Steps from palette images take the colour of each index from the
//     palette, so a white-first 1-bit image (min-is-white TIFF) converts to
//     the same picture as a black-first one. For the palettes New writes the
//     result is the plain index rule (1 -> 255, 4-bit index x 16).
//  3. The target palettes: ramp i at 8 bits, ramp 17 x i at 4 bits, black
//     then white at 1 bit, none above.
//  4. The weighed gray of 24-bit rows goes through the widest row kernel the
//     processor has, chosen once per image; WeighedGrayKernels.h lists them
//     and lets a test force each one.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "DIBUnit.h"
#include "container/Messages.h"
#include "container/WeighedGrayKernels.h"

namespace newvcl32 {

// ---- The weighed gray's kernels and their testing hook -----------------

namespace weighedgray {

const char* KernelName(TKernel Kernel) {
  switch (Kernel) {
    case TKernel::Plain: return "Plain";
    case TKernel::Ssse3: return "SSSE3";
    case TKernel::Avx512Vbmi: return "AVX512VBMI";
  }
  return "?";
}

std::vector<TKernel> SupportedKernels() {
  std::vector<TKernel> kernels{TKernel::Plain};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) kernels.push_back(TKernel::Ssse3);
  if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) kernels.push_back(TKernel::Avx512Vbmi);
#endif
  return kernels;
}

}  // namespace weighedgray

namespace {

void RequireImage(const TDIB& dib) {
  if (dib.Empty()) throw Exception(kEmptyDIB);
}

// A released image keeps its last format but has no palette or rows left.
void RequireSource(const TDIB& dib, TPixelFormat format, int bits) {
  if (dib.PixelFormat() != format) RaiseBitDepth(bits);
  RequireImage(dib);
}

std::vector<RGBQUAD> PaletteFor(TPixelFormat target) {
  switch (target) {
    case pf1bit: return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    case pf4bit: {
      std::vector<RGBQUAD> p(16);
      for (int i = 0; i < 16; ++i) p[size_t(i)] = RGBQUAD{uint8_t(17 * i), uint8_t(17 * i), uint8_t(17 * i), 0};
      return p;
    }
    case pf8bit: {
      std::vector<RGBQUAD> p(256);
      for (int i = 0; i < 256; ++i) p[size_t(i)] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
      return p;
    }
    default: return {};
  }
}

uint16_t StoredBits(TPixelFormat pf) {
  switch (pf) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 16;
  }
}

uint8_t AverageOfEntry(const RGBQUAD& e) { return uint8_t((e.rgbBlue + e.rgbGreen + e.rgbRed) / 3); }

// Nearest index of the 17-step ramp; 17 is odd, so there are no ties.
uint8_t NearestRamp17(uint8_t gray) { return uint8_t((gray + 8) / 17); }

// The target rows of rowFn(sourceRow, targetRow, width), rebuilt inside the
// image's own block when they fit in it: storage rows are converted in order
// (bottom row first), and a target row never reaches past the start of the
// next source row, since the target layout satisfies that for the first and
// the last row and the offsets of both layouts grow linearly. A target row
// that overlaps its own source row goes through a row buffer. The block's
// one reallocation comes before any byte changes (a failure leaves the image
// as it was, as on the copying path); the block is cut to size afterwards.
// Returns false, having touched nothing, where the layout does not allow it.
template <class RowFn>
bool ConvertInPlace(TDIB& dib, HGLOBAL block, TPixelFormat target, uint32_t stride, uint32_t used, uint32_t total,
                    RowFn& rowFn) {
  const uint32_t width = dib.Width(), height = dib.Height();
  if (block == 0 || dib.DibInfoPointer() == nullptr || total > GlobalSize(block)) return false;
  const uint64_t srcStart = uint64_t(dib.Bits() - dib.DibInfoPointer()), srcStride = dib.BytesPerLine();
  const uint64_t dstStart = total - uint64_t(height) * stride;
  auto dstEnd = [&](uint64_t k) { return dstStart + (k + 1) * stride; };  // of storage row k
  auto srcAt = [&](uint64_t k) { return srcStart + k * srcStride; };
  if (height > 0 && (dstEnd(0) > srcAt(1) || dstEnd(height - 1) > srcAt(height))) return false;

  const std::vector<RGBQUAD> palette = PaletteFor(target);
  BITMAPINFOHEADER header = *dib.Header();
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biBitCount = StoredBits(target);
  header.biSizeImage = CheckedMul<uint32_t>(height, stride);
  header.biClrUsed = header.biClrImportant = uint32_t(palette.size());

  dib.FullUnlock();
  try {
    GlobalReAlloc(block, GlobalSize(block), GMEM_MOVEABLE | GMEM_ZEROINIT);
  } catch (...) {
    dib.Lock();
    throw;
  }
  uint8_t* base = dib.Lock();
  // Sub-byte pixels are set bit by bit into a cleared row; wider ones fill
  // the used bytes, and the padding after them is cleared.
  const bool clearRow = StoredBits(target) < 8;
  std::vector<uint8_t> spare;
  for (uint64_t k = 0; k < height; ++k) {
    const uint8_t* src = base + srcAt(k);
    uint8_t* dst = base + dstEnd(k) - stride;
    const bool direct = dstEnd(k) <= srcAt(k);
    if (!direct) spare.assign(stride, 0);
    uint8_t* out = direct ? dst : spare.data();
    if (clearRow) std::memset(out, 0, stride);
    else std::memset(out + used, 0, stride - used);
    rowFn(src, out, width);
    if (!direct) std::memcpy(dst, out, stride);
  }
  dib.FullUnlock();
  GlobalShrink(block, total);
  base = dib.Lock();
  std::memcpy(base, &header, sizeof header);
  if (!palette.empty()) std::memcpy(base + sizeof header, palette.data(), palette.size() * sizeof(RGBQUAD));
  dib.ParseHeader(0);
  dib.BuildLineTable();
  return true;
}

// Runs rowFn(sourceRow, targetRow, width) for every picture row, in the
// image's block (block: the image's own, 0 for a view of other memory) or
// else into a buffer of the target layout and then rebuilds the block
// around it. Either way the target's padding bytes are 0.
template <class RowFn>
void ConvertRows(TDIB& dib, HGLOBAL block, TPixelFormat target, RowFn&& rowFn) {
  RequireImage(dib);
  uint32_t stride = 0, used = 0, total = 0;
  CalcDIBLayout(dib.Width(), int32_t(dib.Height()), target, stride, used, total);
  if (ConvertInPlace(dib, block, target, stride, used, total, rowFn)) return;
  const uint32_t width = dib.Width(), height = dib.Height();
  std::vector<uint8_t> rows(size_t(height) * stride);  // zeroed: padding stays 0
  for (uint32_t y = 0; y < height; ++y)
    rowFn(static_cast<const uint8_t*>(dib.ScanLine(int32_t(y))), rows.data() + size_t(height - 1 - y) * stride, width);
  dib.ReplacePixels(target, PaletteFor(target), rows);
}

// A 1-bit target row from a per-pixel predicate, eight pixels per byte.
template <class IsOne>
void PackBits(uint8_t* dst, uint32_t width, IsOne isOne) {
  for (uint32_t x = 0; x < width; x += 8) {
    uint8_t b = 0;
    uint32_t n = width - x < 8 ? width - x : 8;
    for (uint32_t k = 0; k < n; ++k)
      if (isOne(x + k)) b |= uint8_t(0x80u >> k);
    dst[x >> 3] = b;
  }
}

// A 1-bit target row whose bit is the top bit of each source byte: bytes of
// 128 and above are 1. Sixteen bytes at a time, each eight put in reverse
// order first, so that the gathered sign bits come out first pixel highest
// in each target byte.
void PackTopBits(const uint8_t* src, uint8_t* dst, uint32_t width) {
  uint32_t x = 0;
#if defined(__SSSE3__)
  const __m128i reversed = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), reversed);
    const uint32_t m = uint32_t(_mm_movemask_epi8(v));
    dst[x >> 3] = uint8_t(m);
    dst[(x >> 3) + 1] = uint8_t(m >> 8);
  }
#endif
  PackBits(dst + (x >> 3), width - x, [src, x](uint32_t k) { return src[x + k] >= 128; });
}

// The weighed gray of 24-bit pixels, WeighedGrayRed[r] + WeighedGrayGreen[g]
// + WeighedGrayBlue[b], sixteen pixels at a time where the processor has
// byte shuffles. Each table entry is i x weight rounded: (w x i + 50) div 100
// for w = 30, 59, 11, less one at the few levels where the extended product
// of an exact half fell below it (red 15, 35, 55, 75, 115, 135, 155, 215, 235,
// 255; green 50, 150; blue 150). Returns how many pixels it wrote.
#if defined(__x86_64__)
// q less one in the lanes where v is one of Levels.
template <int16_t... Levels>
inline __m128i LowerAt(__m128i q, __m128i v) {
  ((q = _mm_add_epi16(q, _mm_cmpeq_epi16(v, _mm_set1_epi16(Levels)))), ...);
  return q;
}

__attribute__((target("ssse3"))) uint32_t WeighedGrayRowSsse3(const uint8_t* src, uint8_t* dst, uint32_t width) {
  // Masks gathering byte 3i + c of 48 bytes from their k-th 16.
  auto mask = [](int c, int k) {
    alignas(16) int8_t m[16];
    for (int i = 0; i < 16; ++i) {
      const int at = 3 * i + c - 16 * k;
      m[i] = int8_t(at >= 0 && at < 16 ? at : -128);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
  };
  const __m128i take[3][3] = {{mask(0, 0), mask(0, 1), mask(0, 2)},
                              {mask(1, 0), mask(1, 1), mask(1, 2)},
                              {mask(2, 0), mask(2, 1), mask(2, 2)}};
  const __m128i zero = _mm_setzero_si128(), fifty = _mm_set1_epi16(50), by100 = _mm_set1_epi16(5243);
  // (w x v + 50) div 100 in 16-bit lanes: v x w + 50 stays below 43699, where
  // the product by 5243 shifted by 19 is the quotient.
  auto gray8 = [&](__m128i b, __m128i g, __m128i r) {
    auto level = [&](__m128i v, int16_t w) {
      return _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(w)), fifty), by100), 3);
    };
    const __m128i red = LowerAt<15, 35, 55, 75, 115, 135, 155, 215, 235, 255>(level(r, 30), r);
    const __m128i green = LowerAt<50, 150>(level(g, 59), g);
    const __m128i blue = LowerAt<150>(level(b, 11), b);
    return _mm_add_epi16(_mm_add_epi16(red, green), blue);
  };
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8_t* p = src + 3 * size_t(x);
    const __m128i a[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
    __m128i ch[3];
    for (int c = 0; c < 3; ++c)
      ch[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a[0], take[c][0]), _mm_shuffle_epi8(a[1], take[c][1])),
                           _mm_shuffle_epi8(a[2], take[c][2]));
    const __m128i lo = gray8(_mm_unpacklo_epi8(ch[0], zero), _mm_unpacklo_epi8(ch[1], zero), _mm_unpacklo_epi8(ch[2], zero));
    const __m128i hi = gray8(_mm_unpackhi_epi8(ch[0], zero), _mm_unpackhi_epi8(ch[1], zero), _mm_unpackhi_epi8(ch[2], zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
  }
  return x;
}

// The same sums by the tables themselves, sixty-four pixels at a time, where
// the processor permutes bytes across 512-bit registers: two two-register
// permutes gather a channel out of 192 bytes, and a 256-entry table is two
// 128-entry permutes chosen by the level's top bit. The bytes are the
// tables' own, so the result is theirs; the three entries of a pixel sum to
// at most 254, so the byte additions do not wrap.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint32_t WeighedGrayRowVbmi(const uint8_t* src, uint8_t* dst,
                                                                                    uint32_t width) {
  // take[c]: the index of byte 3i + c in the first 128 bytes, or in the
  // third 64 (index & 63) in the lanes of later[c], where 3i + c >= 128.
  // (Plain loops: a lambda would not inherit this function's target.)
  alignas(64) uint8_t index[3][64];
  __mmask64 later[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 64; ++i) {
      index[c][i] = uint8_t((3 * i + c) & 127);
      if (3 * i + c >= 128) later[c] |= __mmask64(1) << i;
    }
  const std::array<uint8_t, 256>* const byChannel[3] = {&WeighedGrayBlue, &WeighedGrayGreen, &WeighedGrayRed};
  __m512i take[3], tables[3][4];
  for (int c = 0; c < 3; ++c) {
    take[c] = _mm512_load_si512(index[c]);
    for (int part = 0; part < 4; ++part) tables[c][part] = _mm512_loadu_si512(byChannel[c]->data() + 64 * part);
  }
  uint32_t x = 0;
  for (; x + 64 <= width; x += 64) {
    const uint8_t* p = src + 3 * size_t(x);
    const __m512i a0 = _mm512_loadu_si512(p), a1 = _mm512_loadu_si512(p + 64), a2 = _mm512_loadu_si512(p + 128);
    __m512i sum = _mm512_setzero_si512();
    for (int c = 0; c < 3; ++c) {
      __m512i v = _mm512_permutex2var_epi8(a0, take[c], a1);
      v = _mm512_mask_permutexvar_epi8(v, later[c], take[c], a2);  // index & 63 = 3i + c - 128 there
      const __m512i low = _mm512_permutex2var_epi8(tables[c][0], v, tables[c][1]);
      const __m512i high = _mm512_permutex2var_epi8(tables[c][2], v, tables[c][3]);
      sum = _mm512_add_epi8(sum, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
    }
    _mm512_storeu_si512(dst + x, sum);
  }
  return x;
}

#endif

// The row kernel of a conversion: the widest this processor has, unless a
// test forces another (WeighedGrayKernels.h). Null for the plain look-ups.
using TGrayRowKernel = uint32_t (*)(const uint8_t*, uint8_t*, uint32_t);
TGrayRowKernel WeighedGrayRowKernel() {
  switch (weighedgray::KernelInUse()) {
#if defined(__x86_64__)
    case weighedgray::TKernel::Avx512Vbmi: return &WeighedGrayRowVbmi;
    case weighedgray::TKernel::Ssse3: return &WeighedGrayRowSsse3;
#endif
    default: return nullptr;
  }
}

// A per-index table of the colours of a palette image, as 24-bit bytes
// blue, green, red.
template <int Bits>
void PaletteToTrueColorRow(const RGBQUAD* pal, const uint8_t* src, uint8_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    const RGBQUAD& e = pal[PixelRow<Bits>::Get(src, x)];
    dst[3 * x] = e.rgbBlue;
    dst[3 * x + 1] = e.rgbGreen;
    dst[3 * x + 2] = e.rgbRed;
  }
}

}  // namespace

// ---- Block rebuild -----------------------------------------------------

void TDIB::ReplacePixels(TPixelFormat Target, const std::vector<RGBQUAD>& NewPalette,
                         const std::vector<uint8_t>& NewRows) {
  uint32_t stride = 0, used = 0, total = 0;
  CalcDIBLayout(Width(), int32_t(Height()), Target, stride, used, total);
  BITMAPINFOHEADER header = *FInfoHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biBitCount = StoredBits(Target);
  header.biSizeImage = CheckedMul<uint32_t>(Height(), stride);
  header.biClrUsed = header.biClrImportant = uint32_t(NewPalette.size());

  FullUnlock();
  try {
    // A view of caller memory has no block to grow: this raises and the
    // image stays as it was.
    GlobalReAlloc(FHandle, total, GMEM_MOVEABLE | GMEM_ZEROINIT);
  } catch (...) {
    if (FHandle) Lock();
    throw;
  }
  Lock();
  uint8_t* p = FPointer;
  std::memcpy(p, &header, sizeof header);
  p += sizeof header;
  if (!NewPalette.empty()) std::memcpy(p, NewPalette.data(), NewPalette.size() * sizeof(RGBQUAD));
  p += NewPalette.size() * sizeof(RGBQUAD);
  if (!NewRows.empty()) std::memcpy(p, NewRows.data(), NewRows.size());
  ParseHeader(0);
  BuildLineTable();
}

// ---- The setter --------------------------------------------------------

void TDIB::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  if (Value == pfDevice || Value == pf15bit || Value == pf32bit || Value == pfCustom)
    throw Exception("Function not available :-(");
  RequireImage(*this);
  const TPixelFormat start = FPixelFormat;
  switch (Value) {
    case pf1bit:
      if (FPixelFormat == pf32bit) TrueColor32ToTrueColor();
      if (FPixelFormat == pf24bit) TrueColorToGray256(gcWeighed, true, true, true);
      if (FPixelFormat == pf8bit) Gray256ToMono();
      if (FPixelFormat == pf4bit) Gray16ToMono();
      break;
    case pf4bit:
      if (FPixelFormat == pf32bit) TrueColor32ToTrueColor();
      if (FPixelFormat == pf24bit) TrueColorToGray256(gcWeighed, true, true, true);
      if (FPixelFormat == pf8bit) Gray256ToGray16();
      if (FPixelFormat == pf1bit) MonoToGray16();
      break;
    case pf8bit:
      if (FPixelFormat == pf32bit) TrueColor32ToTrueColor();
      if (FPixelFormat == pf24bit) TrueColorToGray256(gcWeighed, true, true, true);
      if (FPixelFormat == pf16bit) TwoByteToGray256();
      if (FPixelFormat == pf1bit) MonoToGray256();
      if (FPixelFormat == pf4bit) Gray16ToGray256();
      FixGrayPalette();  // a 15-bit image ends here with the 8-bit message
      break;
    case pf16bit:
      if (start == pf24bit) TrueColorToTwoByte();
      if (FPixelFormat == pf1bit) MonoToGray256();
      if (FPixelFormat == pf4bit) Gray16ToGray256();
      if (FPixelFormat == pf8bit) Gray256ToTwoByte();
      break;
    case pf24bit:
      if (FPixelFormat == pf32bit) TrueColor32ToTrueColor();
      if (FPixelFormat == pf1bit) MonoToGray256();
      if (FPixelFormat == pf4bit) Gray16ToTrueColor();
      if (FPixelFormat == pf8bit) Gray256ToTrueColor();
      break;
    default: break;
  }
}

// ---- From 32 and 24 bits -----------------------------------------------

// The word holds red in its low byte; 24-bit pixels are stored blue, green, red.
void TDIB::TrueColor32ToTrueColor() {
  RequireSource(*this, pf32bit, 32);
  ConvertRows(*this, FHandle, pf24bit, [](const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
      dst[3 * x] = src[4 * x + 2];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x];
    }
  });
}

// The first rule that applies picks the gray, so a single channel flag beats
// a component mode that comes later (gcBlueComponent with only RedChannel
// gives red).
void TDIB::TrueColorToGray256(TGrayConversionMode Mode, bool RedChannel, bool GreenChannel, bool BlueChannel) {
  RequireSource(*this, pf24bit, 24);
  const int selected = int(RedChannel) + int(GreenChannel) + int(BlueChannel);
  const bool onlyRed = RedChannel && selected == 1;
  const bool onlyGreen = GreenChannel && selected == 1;
  const bool onlyBlue = BlueChannel && selected == 1;
  const bool sumMode = Mode == gcWeighed || Mode == gcAverage;

  auto run = [this](auto gray) {
    ConvertRows(*this, FHandle, pf8bit, [&gray](const uint8_t* src, uint8_t* dst, uint32_t width) {
      for (uint32_t x = 0; x < width; ++x) dst[x] = gray(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
    });
  };
  if (Mode == gcWeighed && selected == 3) {
    const TGrayRowKernel kernel = WeighedGrayRowKernel();
    ConvertRows(*this, FHandle, pf8bit, [kernel](const uint8_t* src, uint8_t* dst, uint32_t width) {
      uint32_t x = 0;
      if (kernel) x = kernel(src, dst, width);
      for (; x < width; ++x)
        dst[x] = uint8_t(WeighedGrayRed[src[3 * x + 2]] + WeighedGrayGreen[src[3 * x + 1]] + WeighedGrayBlue[src[3 * x]]);
    });
  } else if (Mode == gcAverage && selected == 3) {
    run([](uint8_t r, uint8_t g, uint8_t b) { return uint8_t(RoundThirdOf(uint32_t(r) + g + b)); });
  } else if (Mode == gcMax || Mode == gcMin || Mode == gcLuminance || Mode == gcLuminanceSaturated) {
    run([Mode](uint8_t r, uint8_t g, uint8_t b) { return GrayOfColor(r, g, b, Mode); });
  } else if (Mode == gcRedComponent || onlyRed) {
    run([](uint8_t r, uint8_t, uint8_t) { return r; });
  } else if (Mode == gcGreenComponent || onlyGreen) {
    run([](uint8_t, uint8_t g, uint8_t) { return g; });
  } else if (Mode == gcBlueComponent || onlyBlue) {
    run([](uint8_t, uint8_t, uint8_t b) { return b; });
  } else if (sumMode && selected == 2) {
    const uint8_t mr = RedChannel ? 0xFF : 0, mg = GreenChannel ? 0xFF : 0, mb = BlueChannel ? 0xFF : 0;
    if (Mode == gcWeighed)
      run([=](uint8_t r, uint8_t g, uint8_t b) {
        return uint8_t(WeighedGrayRed[r & mr] + WeighedGrayGreen[g & mg] + WeighedGrayBlue[b & mb]);
      });
    else
      run([=](uint8_t r, uint8_t g, uint8_t b) { return uint8_t(RoundHalfOf(uint32_t(r & mr) + (g & mg) + (b & mb))); });
  } else {
    throw Exception("Unable to convert RGB to Gray without one channel selected !");
  }
}

void TDIB::TrueColorToTwoByte() {
  RequireSource(*this, pf24bit, 24);
  ConvertRows(*this, FHandle, pf16bit, [](const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x)
      PixelRow<16>::Set(dst, x, RGBToColor555(src[3 * x + 2], src[3 * x + 1], src[3 * x]));
  });
}

// ---- From 16 bits ------------------------------------------------------

// The word is a 5-5-5 colour, so its gray is the weighed gray of the widened
// components (white 32767 gives 254, like white at 24 bits).
void TDIB::TwoByteToGray256() {
  RequireSource(*this, pf16bit, 16);
  ConvertRows(*this, FHandle, pf8bit, [](const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
      RGBQUAD c = Color555ToRGB(PixelRow<16>::Get(src, x));
      dst[x] = uint8_t(WeighedGrayRed[c.rgbRed] + WeighedGrayGreen[c.rgbGreen] + WeighedGrayBlue[c.rgbBlue]);
    }
  });
}

// ---- From 8 bits -------------------------------------------------------

void TDIB::Gray256ToTwoByte() {
  RequireSource(*this, pf8bit, 8);
  uint16_t words[256];
  for (int i = 0; i < 256; ++i) words[i] = RGBToColor555(FPalette[i].rgbRed, FPalette[i].rgbGreen, FPalette[i].rgbBlue);
  ConvertRows(*this, FHandle, pf16bit, [&words](const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) PixelRow<16>::Set(dst, x, words[src[x]]);
  });
}

void TDIB::Gray256ToTrueColor() {
  RequireSource(*this, pf8bit, 8);
  std::vector<RGBQUAD> pal(FPalette, FPalette + 256);
  ConvertRows(*this, FHandle, pf24bit, [&pal](const uint8_t* src, uint8_t* dst, uint32_t width) {
    PaletteToTrueColorRow<8>(pal.data(), src, dst, width);
  });
}

// The palette is not consulted: an index of 128 or more is 1.
void TDIB::Gray256ToMono() {
  RequireSource(*this, pf8bit, 8);
  ConvertRows(*this, FHandle, pf1bit, [](const uint8_t* src, uint8_t* dst, uint32_t width) {
    PackTopBits(src, dst, width);
  });
}

void TDIB::Gray256ToGray16() {
  RequireSource(*this, pf8bit, 8);
  ConvertRows(*this, FHandle, pf4bit, [](const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) PixelRow<4>::Set(dst, x, src[x] >> 4);
  });
}

// ---- From 4 bits -------------------------------------------------------

void TDIB::Gray16ToTrueColor() {
  RequireSource(*this, pf4bit, 4);
  std::vector<RGBQUAD> pal(FPalette, FPalette + 16);
  ConvertRows(*this, FHandle, pf24bit, [&pal](const uint8_t* src, uint8_t* dst, uint32_t width) {
    PaletteToTrueColorRow<4>(pal.data(), src, dst, width);
  });
}

void TDIB::Gray16ToMono() {
  RequireSource(*this, pf4bit, 4);
  ConvertRows(*this, FHandle, pf1bit, [](const uint8_t* src, uint8_t* dst, uint32_t width) {
    PackBits(dst, width, [src](uint32_t x) { return PixelRow<4>::Get(src, x) != 0; });
  });
}

void TDIB::Gray16ToGray256() {
  RequireSource(*this, pf4bit, 4);
  uint8_t gray[16];
  for (int i = 0; i < 16; ++i) gray[i] = AverageOfEntry(FPalette[i]);
  ConvertRows(*this, FHandle, pf8bit, [&gray](const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) dst[x] = gray[PixelRow<4>::Get(src, x)];
  });
}

// ---- From 1 bit --------------------------------------------------------

void TDIB::MonoToGray256() {
  RequireSource(*this, pf1bit, 1);
  const uint8_t gray[2] = {AverageOfEntry(FPalette[0]), AverageOfEntry(FPalette[1])};
  ConvertRows(*this, FHandle, pf8bit, [&gray](const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) dst[x] = gray[PixelRow<1>::Get(src, x)];
  });
}

void TDIB::MonoToGray16() {
  RequireSource(*this, pf1bit, 1);
  const uint8_t index[2] = {NearestRamp17(AverageOfEntry(FPalette[0])), NearestRamp17(AverageOfEntry(FPalette[1]))};
  ConvertRows(*this, FHandle, pf4bit, [&index](const uint8_t* src, uint8_t* dst, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) PixelRow<4>::Set(dst, x, index[PixelRow<1>::Get(src, x)]);
  });
}

}  // namespace newvcl32
