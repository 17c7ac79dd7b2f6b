// Resizing, scaling and resampling of TDIB, in place.
//
//   TDIB::Resize     new canvas size; the top-left picture stays, new area gets a fill byte
//   TDIB::Scale      the picture mapped onto a new size: nearest neighbour or box average
//   TDIB::Resample   Scale to the size a new resolution (dpi) gives, then store it
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// The stride and block size of this image's format at a new size; the block
// keeps the image's own header and palette bytes.
struct Layout {
  uint32_t Stride;
  uint32_t BlockSize;
};

Layout LayoutFor(const BITMAPINFOHEADER& hdr, int32_t colors, int32_t width, int32_t height) {
  uint64_t stride = ((uint64_t(uint32_t(width)) * hdr.biBitCount + 31) / 32) * 4;
  uint64_t size = uint64_t(hdr.biSize) + 4 * uint64_t(colors) + stride * uint64_t(uint32_t(height));
  if (stride > 0xFFFFFFFFu || size > GlobalMaxBlockSize)
    throw Exception(Format("Image size %d x %d does not fit in memory", width, height));
  return {uint32_t(stride), uint32_t(size)};
}

// Gives the image the block size and header of the layout next at NewWidth x
// NewHeight, keeping the block's first bytes: the rows must already lie where
// the new layout puts them. When the block cannot be reallocated the image is
// left empty. handle is the image's own handle, which the block may change.
void Relayout(TDIB& d, HGLOBAL& handle, int32_t NewWidth, int32_t NewHeight, const Layout& next) {
  d.FullUnlock();
  HGLOBAL h;
  try {
    h = GlobalReAlloc(handle, next.BlockSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
  } catch (...) {
    d.Deallocate();
    throw;
  }
  if (h != handle) {
    const bool owned = d.FreeMemory();
    handle = h;
    if (!owned) {
      d.Deallocate();
      throw Exception("Ops, DIB handle changed but FreeMemory = False !");
    }
  }
  d.Lock();
  auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(d.DibInfoPointer());
  hdr->biWidth = NewWidth;
  hdr->biHeight = NewHeight;
  hdr->biSizeImage = uint32_t(NewHeight) * next.Stride;
  d.ParseHeader(0);
  d.BuildLineTable();
}

}  // namespace

// Resize
//   NewWidth, NewHeight >= 0; any format. Pixel (x, y) keeps its value for x
//   below both widths and y below both heights.
// Notes
//   1. Only bytes beyond the old stride and the new bottom rows receive
//      FillByte; new columns inside the old stride keep the old padding bytes,
//      which callers that widen within one 32-bit group can observe.
//   2. When the block cannot be reallocated the image is left empty: its rows
//      were already rearranged, so no consistent picture remains to keep.
void TDIB::Resize(int32_t NewWidth, int32_t NewHeight, uint8_t FillByte) {
  if (NewWidth < 0 || NewHeight < 0) throw EIntOverflow();
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  if (NewWidth == W && NewHeight == H) return;
  if (Empty()) throw Exception("Resize of an image without a block");

  const size_t S = FBytesPerLine;
  const Layout next = LayoutFor(*FInfoHeader, FColors, NewWidth, NewHeight);
  const size_t S2 = next.Stride;
  const size_t kept = size_t(std::min(H, NewHeight));

  // The kept rows are the top ones, the last of the bottom-up block: each
  // goes to its place in the new layout in one move, nearest the start first,
  // as no row lands beyond where it came from.
  const size_t dropped = size_t(std::max(H - NewHeight, 0));
  if (S2 < S) {
    if (H == 0) throw EIntOverflow();
    for (size_t r = 0; r < kept; ++r) std::memmove(FBits + r * S2, FBits + (dropped + r) * S, S2);
  } else if (dropped > 0) {
    std::memmove(FBits, FBits + dropped * S, kept * S);
  }

  Relayout(*this, FHandle, NewWidth, NewHeight, next);

  if (S2 > S) {
    for (size_t r = kept; r-- > 0;) {
      std::memmove(FBits + r * S2, FBits + r * S, S);
      std::memset(FBits + r * S2 + S, FillByte, S2 - S);
    }
  }
  if (NewHeight > H) {
    const size_t added = size_t(NewHeight - H);
    std::memmove(FBits + added * S2, FBits, size_t(H) * S2);
    std::memset(FBits, FillByte, added * S2);
  }
}

namespace {

// Source column (or row) of target index i at ratio r: Round(i x r), the
// product taken in extended precision.
inline int32_t NearestIndex(int32_t i, double r) { return int32_t(Round(Extended(i) * Extended(r))); }

// Largest box (in pixels) whose mean BoxMean may take from an integer sum.
constexpr int64_t kBoxLimit = int64_t(1) << 20;

// Means of boxes two old pixels wide (2x, 2x + 1) and count rows high,
// count a power of two up to 128 so that each sum fits 16 bits, for x <
// pairs: Bytes = 1 for 8 bits, 3 for 24 bits, each byte of a pixel averaged
// apart. first is the box's top row, the next row lies step bytes on.
// Half sums round to even as in BoxMean: add half the box less one, plus one
// when the quotient is odd.
// Count is uint32_t, or a constant for the common box of two rows, whose loop
// the compiler then unrolls.
template <int Bytes, class Count>
[[gnu::noinline]] void PairMeans(const uint8_t* first, ptrdiff_t step, Count count, int32_t pairs, uint8_t* dst) {
  const uint32_t n = 2 * uint32_t(count), shift = uint32_t(__builtin_ctz(n));
  int32_t x = 0;
#if defined(__SSSE3__)
  const __m128i halfLess = _mm_set1_epi16(int16_t(n / 2 - 1)), one = _mm_set1_epi16(1);
  const __m128i by = _mm_cvtsi32_si128(int(shift));
  auto mean = [&](__m128i q) {
    const __m128i odd = _mm_and_si128(_mm_srl_epi16(q, by), one);
    return _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(q, halfLess), odd), by);
  };
  if constexpr (Bytes == 1) {
    const __m128i ones = _mm_set1_epi8(1);
    for (; x + 16 <= pairs; x += 16) {
      __m128i q0 = _mm_setzero_si128(), q1 = _mm_setzero_si128();
      const uint8_t* src = first + 2 * ptrdiff_t(x);
      for (uint32_t j = 0; j < uint32_t(count); ++j, src += step) {  // pair sums: each byte times one, added
        q0 = _mm_add_epi16(q0, _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), ones));
        q1 = _mm_add_epi16(q1, _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), ones));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(mean(q0), mean(q1)));
    }
  } else {
    // Three pixels at a time: the bytes from 6x and from 6x + 3 added give
    // the sums of pixels x, x + 1, x + 2 at bytes 0-2, 6-8 and 12-14, which a
    // shuffle gathers. The loads reach 6x + 19, the store 3x + 16: both stay
    // within the pairs.
    const __m128i zero = _mm_setzero_si128();
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
    for (; x + 6 <= pairs; x += 3) {
      __m128i q0 = zero, q1 = zero;
      const uint8_t* src = first + 6 * ptrdiff_t(x);
      for (uint32_t j = 0; j < uint32_t(count); ++j, src += step) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3));
        q0 = _mm_add_epi16(q0, _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
        q1 = _mm_add_epi16(q1, _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
      }
      const __m128i means = _mm_shuffle_epi8(_mm_packus_epi16(mean(q0), mean(q1)), gather);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), means);
    }
  }
#endif
  for (; x < pairs; ++x)
    for (int c = 0; c < Bytes; ++c) {
      uint32_t q = 0;
      const uint8_t* src = first + 2 * Bytes * ptrdiff_t(x) + c;
      for (uint32_t j = 0; j < uint32_t(count); ++j, src += step) q += uint32_t(src[0]) + src[Bytes];
      dst[Bytes * x + c] = uint8_t((q + n / 2 - 1 + ((q >> shift) & 1)) >> shift);
    }
}

// PairMeans for 1-bit rows, count a power of two up to 64, eight new pixels
// (a whole byte, from two old bytes) at a time for the new bytes below
// bytes. A table gives the four pair counts of an old byte, a byte each,
// leftmost pair lowest, so that count rows add up without carries.
[[gnu::noinline]] void BitPairMeans(const uint8_t* first, ptrdiff_t step, uint32_t count, int32_t bytes, uint8_t* dst) {
  static const auto pairCounts = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b)
      for (uint32_t k = 0; k < 4; ++k) t[b] |= uint32_t(__builtin_popcount((b >> (6 - 2 * k)) & 3)) << (8 * k);
    return t;
  }();
  const uint32_t n = 2 * count, shift = uint32_t(__builtin_ctz(n));
  // The four means at once: no lane passes 2 x 64 + 64, so none carries into
  // the next; each mean is 0 or 1, the lane's bit shift, and the product
  // gathers them into bits 27 to 24, leftmost highest.
  const uint32_t halfLess = (n / 2 - 1) * 0x01010101u;
  auto meanBits = [&](uint32_t lanes) {
    const uint32_t odd = (lanes >> shift) & 0x01010101u;
    const uint32_t means = ((lanes + halfLess + odd) >> shift) & 0x01010101u;
    return (means * 0x08040201u) >> 24;
  };
  for (int32_t i = 0; i < bytes; ++i) {
    uint32_t left = 0, right = 0;
    const uint8_t* src = first + 2 * ptrdiff_t(i);
    for (uint32_t j = 0; j < count; ++j, src += step) {
      left += pairCounts[src[0]];
      right += pairCounts[src[1]];
    }
    dst[i] = uint8_t(meanBits(left) << 4 | meanBits(right));
  }
}

// The rounded mean of a box of n samples (bytes or pixel values below 256)
// whose integer sum is q, equal to what the floating chain gives: the chain
// adds v / n for each sample, every addition rounded to double, then rounds
// the sum half to even.
//   Why the integer sum decides: every partial sum lies in [0, 256), so each
//   addition is off by at most half a double ulp of 256, 2^-45, and each
//   extended quotient by far less; over n additions the chain ends within
//   n x 2^-44 of q / n. When q / n is not a half, it lies at least 1 / (2n)
//   from every half, and n x 2^-44 < 1 / (2n) for n <= 2^20, so the chain
//   rounds to the same integer as q / n itself.
//   When q / n is a half: for n a power of two every quotient v / n and every
//   partial sum is exact (at most 8 + 20 significant bits), so the chain gives
//   the half exactly and rounds it to even, as shifts do; for any other n the
//   chain's rounding errors decide, and Chain() (the floating chain itself)
//   answers.
//   inverse is 1 / n in double: q x inverse is within 2^-43 of q / n, so the
//   quotient it truncates to is off by at most one, and the remainder mends it.
template <class Chain>
inline uint32_t BoxMean(uint32_t q, uint32_t n, double inverse, Chain chain) {
  if ((n & (n - 1)) == 0) {  // as in PairMeans, without a branch the data decide
    if (n == 1) return q;
    const uint32_t shift = uint32_t(__builtin_ctz(n));
    return (q + n / 2 - 1 + ((q >> shift) & 1)) >> shift;
  }
  int64_t k = int64_t(double(q) * inverse);
  int64_t r = int64_t(q) - k * int64_t(n);
  if (r < 0) --k, r += n;
  else if (r >= int64_t(n)) ++k, r -= n;
  if (2 * r == int64_t(n)) return chain();
  return uint32_t(k + (2 * r > int64_t(n)));  // no branch on what the data decide
}

}  // namespace

// Scale
//   NewWidth, NewHeight > 0 unless the old size is also 0; any format.
//   Interpolate False: nearest neighbour, source index Round(i x ratio).
//   Interpolate True: each new pixel is the average of the old box it covers;
//   palette indices and 16/32-bit words are averaged as numbers, 24-bit
//   pixels channel by channel.
// Notes
//   1. The ratios are formed before anything changes, so a size of 0 raises
//      the floating-point division error on an untouched image.
//   2. Enlarging by nearest neighbour can ask for the column W or row H (for
//      example Round(1.5) = 2 at W = 2): that index is clamped to the last
//      column or row, which holds a real pixel rather than canvas filler.
void TDIB::Scale(int32_t NewWidth, int32_t NewHeight, bool Interpolate) {
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  if (NewWidth == W && NewHeight == H) return;
  const double rW = FDiv(double(W), double(NewWidth));
  const double rH = FDiv(double(H), double(NewHeight));
  if (NewWidth < 0 || NewHeight < 0) throw EIntOverflow();

  if (!Interpolate) {
    DispatchBitCount(BitCount(), [&](auto px) {
      if (NewWidth < W) {
        std::vector<int32_t> src(static_cast<size_t>(NewWidth));
        for (int32_t x = 0; x < NewWidth; ++x) src[size_t(x)] = NearestIndex(x, rW);
        for (int32_t y = 0; y < H; ++y) {
          uint8_t* row = ScanLine(y);
          for (int32_t x = 0; x < NewWidth; ++x) px.Set(row, uint32_t(x), px.Get(row, uint32_t(src[size_t(x)])));
        }
      }
    });
    if (NewHeight < H) {
      for (int32_t y = 0; y < NewHeight; ++y) {
        int32_t sy = NearestIndex(y, rH);
        if (sy != y) std::memcpy(ScanLine(y), ScanLine(sy), FBytesPerLine);
      }
    }
    Resize(NewWidth, NewHeight, 0);
    DispatchBitCount(BitCount(), [&](auto px) {
      if (NewWidth > W && W > 0) {
        std::vector<int32_t> src(static_cast<size_t>(NewWidth));
        for (int32_t x = 0; x < NewWidth; ++x) src[size_t(x)] = std::min(NearestIndex(x, rW), W - 1);
        for (int32_t y = 0; y < NewHeight; ++y) {
          uint8_t* row = ScanLine(y);
          for (int32_t x = NewWidth - 1; x >= 0; --x) px.Set(row, uint32_t(x), px.Get(row, uint32_t(src[size_t(x)])));
        }
      }
    });
    if (NewHeight > H && H > 0) {
      for (int32_t y = NewHeight - 1; y >= 0; --y) {
        int32_t sy = std::min(NearestIndex(y, rH), H - 1);
        if (sy != y) std::memcpy(ScanLine(y), ScanLine(sy), FBytesPerLine);
      }
    }
    return;
  }

  // Box average. Shrinking an image that owns its block builds the new rows
  // in the block itself, where the new layout puts them (see the end);
  // otherwise (enlarging, or memory the image does not own) the block is
  // resized first and the old rows are read from a snapshot of the same
  // layout as the block.
  const size_t oldStride = FBytesPerLine;
  const bool inPlace = NewWidth <= W && NewHeight <= H && FHandle != 0 && FFreeMemory;
  std::vector<uint8_t> old;
  if (!inPlace) old.assign(FBits, FBits + size_t(H) * oldStride);
  const uint8_t* oldBits = inPlace ? FBits : old.data();
  auto oldRow = [&](int32_t y) { return oldBits + size_t(H - 1 - y) * oldStride; };
  if (!inPlace) Resize(NewWidth, NewHeight, 0);

  const double oX = NewWidth > W ? 0.5 : -1;
  const double oY = NewHeight > H ? 0.5 : -1;
  struct Span { int32_t Lo, Hi; };
  auto spans = [](int32_t count, int32_t old, double r, double o) {
    std::vector<Span> s(static_cast<size_t>(count));
    // Both ends are Trunc of a finite value between -1 and old + 1 (r is
    // positive, and at least 1 where o is -1): there converting to an integer
    // truncates just as Trunc does, without switching the rounding mode twice.
    for (int32_t i = 0; i < count; ++i) {
      int32_t lo = int32_t(int64_t(Extended(i) * Extended(r)));
      int32_t hi = int32_t(int64_t(Extended(i + 1) * Extended(r) + Extended(o)));
      if (hi >= old) hi = old - 1;
      s[size_t(i)] = {lo, hi};
    }
    return s;
  };
  const std::vector<Span> xs = spans(NewWidth, W, rW, oX);
  const std::vector<Span> ys = spans(NewHeight, H, rH, oY);
  const bool rgb = BitCount() == 24;

  int32_t widest = 0, tallest = 0;
  for (const Span& s : xs) widest = std::max(widest, s.Hi - s.Lo + 1);
  for (const Span& s : ys) tallest = std::max(tallest, s.Hi - s.Lo + 1);
  const bool integerSums = (BitCount() <= 8 || rgb) && int64_t(widest) * tallest <= kBoxLimit;

  // Byte values divided by the box size, kept for the last two sizes (the
  // boxes of a row's last column and of the last row differ from the rest):
  // the same quotients as dividing each time, without a division per pixel.
  struct Quotients {
    Extended Of = -1;
    Extended Value[256];
  };
  Quotients quotients[2];
  int older = 0;
  auto quotientsOf = [&](Extended n) -> const Extended* {
    for (const Quotients& q : quotients)
      if (q.Of == n) return q.Value;
    Quotients& q = quotients[older];
    older ^= 1;
    for (int i = 0; i < 256; ++i) q.Value[i] = Extended(i) / n;
    q.Of = n;
    return q.Value;
  };

  // The mean of one box is a chain of floating additions, column by column,
  // each rounded to double, then rounded half to even. For samples of at most
  // 8 bits the integer sum of the box decides it (see BoxMean); floatMean is
  // the chain itself, for the boxes where the integer sum cannot, and for 16
  // and 32 bits.
  auto floatMean = [&](auto px, Span sx, Span sy, Extended n, int shift) {
    constexpr bool bytes = decltype(px)::Bits <= 8;
    const Extended* over = bytes || rgb ? quotientsOf(n) : nullptr;
    double sum = 0;
    for (int32_t i = sx.Lo; i <= sx.Hi; ++i)
      for (int32_t j = sy.Lo; j <= sy.Hi; ++j) {
        const uint32_t v = px.Get(oldRow(j), uint32_t(i));
        sum = double(sum + (over ? over[(v >> shift) & 255] : Extended(v) / n));
      }
    return uint32_t(Round(sum));
  };

  // Leading new columns whose box is the old columns 2x and 2x + 1.
  int32_t pairs = 0;
  while (pairs < NewWidth && xs[size_t(pairs)].Lo == 2 * pairs && xs[size_t(pairs)].Hi == 2 * pairs + 1) ++pairs;

  // New row y into dst; every new pixel depends on the old rows only.
  std::vector<uint32_t> column(integerSums ? size_t(W) * (rgb ? 3 : 1) : 0);
  std::vector<double> inverse(static_cast<size_t>(NewWidth));
  int32_t inverseOf = -1;
  auto boxRow = [&](auto px, int32_t y, uint8_t* dst) {
    constexpr int Bits = decltype(px)::Bits;
    const Span sy = ys[size_t(y)];
    if (sy.Hi < sy.Lo) {
      for (int32_t x = 0; x < NewWidth; ++x) px.Set(dst, uint32_t(x), 0);
      return;
    }
    if constexpr (Bits <= 8 || Bits == 24) {
      if (integerSums) {
        // Samples: bytes for 8 and 24 bits (a 24-bit channel is one byte of
        // the pixel, kept in place), pixel values below 8 bits.
        constexpr int32_t perPixel = Bits == 24 ? 3 : 1;
        const uint32_t ny = uint32_t(sy.Hi - sy.Lo + 1);
        int32_t x = 0;
        if ((Bits == 8 || Bits == 24) && (ny & (ny - 1)) == 0 && ny <= 128) {
          if (ny == 2)
            PairMeans<perPixel>(oldRow(sy.Lo), -ptrdiff_t(oldStride), std::integral_constant<uint32_t, 2>(), pairs, dst);
          else
            PairMeans<perPixel>(oldRow(sy.Lo), -ptrdiff_t(oldStride), ny, pairs, dst);
          x = pairs;
        }
        if (Bits == 1 && (ny & (ny - 1)) == 0 && ny <= 64) {
          BitPairMeans(oldRow(sy.Lo), -ptrdiff_t(oldStride), ny, pairs / 8, dst);
          x = pairs / 8 * 8;
        }
        // Column sums of the box's rows, from the first column still needed.
        const size_t from = x < NewWidth ? size_t(std::max(xs[size_t(x)].Lo, 0)) * perPixel : column.size();
        std::fill(column.begin() + ptrdiff_t(from), column.end(), 0u);
        for (int32_t j = sy.Lo; j <= sy.Hi; ++j) {
          const uint8_t* src = oldRow(j);
          if constexpr (Bits >= 8) {
            for (size_t b = from; b < column.size(); ++b) column[b] += src[b];
          } else {  // whole bytes at once, first bit (or nibble) leftmost
            constexpr int32_t perByte = 8 / Bits;
            constexpr uint32_t mask = (1u << Bits) - 1;
            int32_t i = int32_t(from);
            for (; i < W && i % perByte != 0; ++i) column[size_t(i)] += px.Get(src, uint32_t(i));
            for (; i + perByte <= W; i += perByte) {
              const uint32_t b = src[i / perByte];
              for (int32_t k = 0; k < perByte; ++k) column[size_t(i + k)] += (b >> (8 - Bits * (k + 1))) & mask;
            }
            for (; i < W; ++i) column[size_t(i)] += px.Get(src, uint32_t(i));
          }
        }
        if (int32_t(ny) != inverseOf) {
          for (int32_t i = 0; i < NewWidth; ++i) {
            const Span sx = xs[size_t(i)];
            inverse[size_t(i)] = sx.Hi < sx.Lo ? 0 : 1.0 / double(uint32_t(sx.Hi - sx.Lo + 1) * ny);
          }
          inverseOf = int32_t(ny);
        }
        for (; x < NewWidth; ++x) {
          const Span sx = xs[size_t(x)];
          if (sx.Hi < sx.Lo) {
            px.Set(dst, uint32_t(x), 0);
            continue;
          }
          const uint32_t n = uint32_t(sx.Hi - sx.Lo + 1) * ny;
          uint32_t value = 0;
          for (int32_t c = 0; c < perPixel; ++c) {
            uint32_t q = 0;
            for (int32_t i = sx.Lo; i <= sx.Hi; ++i) q += column[size_t(i) * perPixel + size_t(c)];
            const int shift = Bits == 24 ? 16 - 8 * c : 0;  // stored byte c holds value bits 16 - 8c
            value |= BoxMean(q, n, inverse[size_t(x)], [&] { return floatMean(px, sx, sy, Extended(n), shift); })
                     << shift;
          }
          px.Set(dst, uint32_t(x), value);
        }
        return;
      }
    }
    for (int32_t x = 0; x < NewWidth; ++x) {
      const Span sx = xs[size_t(x)];
      if (sx.Hi < sx.Lo) {
        px.Set(dst, uint32_t(x), 0);
        continue;
      }
      const Extended n = Extended(sx.Hi - sx.Lo + 1) * Extended(sy.Hi - sy.Lo + 1);
      const uint32_t value = rgb ? (floatMean(px, sx, sy, n, 16) << 16) | (floatMean(px, sx, sy, n, 8) << 8) |
                                       floatMean(px, sx, sy, n, 0)
                                 : floatMean(px, sx, sy, n, 0);
      px.Set(dst, uint32_t(x), value);
    }
  };

  if (!inPlace) {
    DispatchBitCount(BitCount(), [&](auto px) {
      for (int32_t y = 0; y < NewHeight; ++y) boxRow(px, y, ScanLine(y));
    });
    return;
  }

  // In place: the new rows go straight to where the new layout puts them, at
  // the start of the block, the new bottom row first, so that the block keeps
  // only its first bytes when it shrinks. A new row keeps its old row's bytes
  // beyond its pixels (the padding, and the spare bits of a last byte), as
  // resizing around the old row would.
  //   Writing new row y is safe once it is built when no row built later
  //   reads the bytes it covers; building it in its place is safe when no
  //   byte it reads lies there either. Old rows of a shrinking image lie
  //   further into the block than the new ones, so both hold but where the
  //   first new rows overlap the last old ones; should the first fail
  //   anywhere, the old rows are read from a snapshot.
  const Layout next = LayoutFor(*FInfoHeader, FColors, NewWidth, NewHeight);
  const size_t newStride = next.Stride;
  const size_t spareFrom = size_t(uint32_t(NewWidth)) * uint32_t(BitCount()) / 8;
  std::vector<size_t> lowestRead(static_cast<size_t>(NewHeight));  // by new rows 0..y, from FBits
  size_t lowest = SIZE_MAX;
  for (int32_t y = 0; y < NewHeight; ++y) {
    const Span sy = ys[size_t(y)];
    if (sy.Lo <= sy.Hi) lowest = std::min(lowest, size_t(H - 1 - sy.Hi) * oldStride);
    if (spareFrom < newStride) lowest = std::min(lowest, size_t(H - 1 - y) * oldStride + spareFrom);
    lowestRead[size_t(y)] = lowest;
  }
  auto written = [&](int32_t y) { return size_t(NewHeight - y) * newStride; };  // bytes once row y is
  bool safe = true;
  for (int32_t y = 1; y < NewHeight; ++y) safe = safe && written(y) <= lowestRead[size_t(y - 1)];
  if (!safe) {
    old.assign(FBits, FBits + size_t(H) * oldStride);
    oldBits = old.data();
  }
  std::vector<uint8_t> row(newStride);
  DispatchBitCount(BitCount(), [&](auto px) {
    for (int32_t y = NewHeight; y-- > 0;) {
      uint8_t* to = FBits + size_t(NewHeight - 1 - y) * newStride;
      uint8_t* dst = !safe || written(y) <= lowestRead[size_t(y)] ? to : row.data();
      std::memmove(dst + spareFrom, oldRow(y) + spareFrom, newStride - spareFrom);
      boxRow(px, y, dst);
      if (dst != to) std::memcpy(to, dst, newStride);
    }
  });
  Relayout(*this, FHandle, NewWidth, NewHeight, next);
}

// Resample
//   NewXResolution, NewYResolution in dpi; the image needs a resolution.
//   The new size is Round(size x new dpi / old dpi), the product in 64 bits.
void TDIB::Resample(int32_t NewXResolution, int32_t NewYResolution, bool Interpolate) {
  const int32_t dpiX = XResolution(), dpiY = YResolution();
  const int64_t hy = int64_t(Height()) * NewYResolution;
  const int64_t wx = int64_t(Width()) * NewXResolution;
  const int32_t newHeight = CheckedCast<int32_t>(Round(FDiv(Extended(hy), Extended(dpiY))));
  const int32_t newWidth = CheckedCast<int32_t>(Round(FDiv(Extended(wx), Extended(dpiX))));
  Scale(newWidth, newHeight, Interpolate);
  SetXResolution(NewXResolution);
  SetYResolution(NewYResolution);
}

}  // namespace newvcl32
