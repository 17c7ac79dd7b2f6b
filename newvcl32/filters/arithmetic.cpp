// Image arithmetic: the image combined in place with a second image or a
// constant, one stored byte at a time.
//
//   AddOr, AddXor, AddAnd          bitwise logic (packed 1- and 4-bit bytes as they are)
//   AddDiv, AddMul, AddDiv2        scaled quotient and product
//   AddSub, AddSum, AddAvg         offset difference, sum and half-sum
//   AddMix                         weighted mix through two byte tables
//   UnsharpMasking                 A x image - B x operand
//   AddMax, AddMin                 byte-wise, or pixel-wise across layouts
//   AddConst, MulConst             constant offset and gain
//
// Notes
//  1. Only the used bytes of a row are read and written: the padding after
//     them belongs to no pixel, and a 24-bit pixel's channels are samples of
//     their own.
//  2. Each byte is replaced as soon as it is computed, with no second buffer,
//     so an image may be its own operand. The formulas use the library's
//     checked integers: a Normalizer, A, B or C near the integer limits
//     raises EIntOverflow at the first byte it overflows on, leaving the
//     bytes before it replaced.
//  3. The operand checks run before any byte changes; an image without rows
//     or row bytes raises EIntOverflow after them, as the row loops would.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

constexpr const char* kSameDepth = "This operation requires same bit per pixel bitmap !";

inline uint8_t Clamp255(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }
// Above 255: 255; anything else keeps its low byte (negative results too).
inline uint8_t CapHigh(int64_t v) { return v > 255 ? uint8_t(255) : uint8_t(v & 0xFF); }

void RequireRowBytes(const TDIB& dib) {
  if (dib.Height() == 0 || dib.UsedBytesPerLine() == 0) throw EIntOverflow();
}

// Same format, then same row bytes, then same height: widths meet only
// through the byte count of a row.
void RequireSameLayout(const TDIB& dib, const TDIB& operand) {
  if (dib.PixelFormat() != operand.PixelFormat()) throw Exception(kSameDepth);
  if (dib.UsedBytesPerLine() != operand.UsedBytesPerLine()) throw Exception(kSameSize);
  if (dib.Height() != operand.Height()) throw Exception(kSameSize);
  RequireRowBytes(dib);
}

// new own byte = op(own byte, operand byte), rows from the top, bytes from
// the left. The operand's row is read through its own row table, so an
// operand that is the image itself reads what is already replaced.
template <class Op>
void CombineBytes(TDIB& dib, const TDIB& operand, Op op) {
  const uint32_t n = dib.UsedBytesPerLine(), h = dib.Height();
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = dib.ScanLine(int32_t(y));
    const uint8_t* arg = operand.ScanLine(int32_t(y));
    for (uint32_t k = 0; k < n; ++k) row[k] = op(int32_t(row[k]), int32_t(arg[k]));
  }
}

template <class Op>
void MapBytes(TDIB& dib, Op op) {
  const uint32_t n = dib.UsedBytesPerLine(), h = dib.Height();
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = dib.ScanLine(int32_t(y));
    for (uint32_t k = 0; k < n; ++k) row[k] = op(int32_t(row[k]));
  }
}

// Pixel by pixel across two layouts of one size: where better(w, v), the
// operand's value w is written unconverted. Each depth is bound once.
template <class Better>
void CombinePixels(TDIB& dib, const TDIB& operand, Better better) {
  const uint32_t w = dib.Width(), h = dib.Height();
  DispatchBitCount(dib.BitCount(), [&](auto own) {
    DispatchBitCount(operand.BitCount(), [&](auto arg) {
      for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = dib.ScanLine(int32_t(y));
        const uint8_t* arow = operand.ScanLine(int32_t(y));
        for (uint32_t x = 0; x < w; ++x) {
          const int32_t v = int32_t(own.Get(row, x)), a = int32_t(arg.Get(arow, x));
          if (better(a, v)) own.Set(row, x, uint32_t(a));
        }
      }
    });
  });
}

template <class Better>
void Extreme(TDIB& dib, const TDIB& operand, Better better) {
  if (dib.Height() != operand.Height() || dib.Width() != operand.Width()) throw Exception(kSameSize);
  RequireRowBytes(dib);
  if (dib.PixelFormat() == operand.PixelFormat() && dib.UsedBytesPerLine() == operand.UsedBytesPerLine())
    CombineBytes(dib, operand, [&](int32_t s, int32_t a) { return uint8_t(better(a, s) ? a : s); });
  else
    CombinePixels(dib, operand, better);
}

// Low byte of Round(i x Percentage / 100) for every level i.
std::array<uint8_t, 256> PercentTable(int32_t Percentage) {
  std::array<uint8_t, 256> t{};
  for (int32_t i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(Round(Extended(CheckedMul(i, Percentage)) / 100.0L) & 0xFF);
  return t;
}

}  // namespace

// ---- Logic ------------------------------------------------------------------

void TDIB::AddOr(const TDIB& ADIB) {
  RequireSameLayout(*this, ADIB);
  CombineBytes(*this, ADIB, [](int32_t s, int32_t a) { return uint8_t(s | a); });
}

void TDIB::AddXor(const TDIB& ADIB) {
  RequireSameLayout(*this, ADIB);
  CombineBytes(*this, ADIB, [](int32_t s, int32_t a) { return uint8_t(s ^ a); });
}

void TDIB::AddAnd(const TDIB& ADIB) {
  RequireSameLayout(*this, ADIB);
  CombineBytes(*this, ADIB, [](int32_t s, int32_t a) { return uint8_t(s & a); });
}

// ---- Quotients and products -------------------------------------------------

// The extended-precision quotient costs far more than a byte; on whole
// pages every (s, a) pair is worked out once into a table first.
void TDIB::AddDiv(const TDIB& ADIB, int32_t Normalizer) {
  RequireSameLayout(*this, ADIB);
  auto quotient = [Normalizer](int32_t s, int32_t a) -> uint8_t {
    if (s == 0) return 0;
    if (a == 0) return 255;
    return CapHigh(Round(Extended(s) / a * Normalizer));
  };
  if (uint64_t(UsedBytesPerLine()) * Height() < (uint64_t(1) << 18)) {
    CombineBytes(*this, ADIB, quotient);
    return;
  }
  std::vector<uint8_t> table(size_t(256) * 256);
  for (int32_t s = 0; s < 256; ++s)
    for (int32_t a = 0; a < 256; ++a) table[size_t(s) * 256 + size_t(a)] = quotient(s, a);
  CombineBytes(*this, ADIB, [&table](int32_t s, int32_t a) { return table[size_t(s) * 256 + size_t(a)]; });
}

// Normalizer 0 raises at the first byte: EInvalidOp for 0 / 0, EZeroDivide
// for any other product.
void TDIB::AddMul(const TDIB& ADIB, int32_t Normalizer) {
  RequireSameLayout(*this, ADIB);
  CombineBytes(*this, ADIB, [Normalizer](int32_t s, int32_t a) {
    return CapHigh(Round(FDiv<Extended>(Extended(s * a), Extended(Normalizer))));
  });
}

// ADIB2 is read at the same row and byte as the image, so it must have the
// same height and at least as many row bytes; its format does not matter.
void TDIB::AddDiv2(const TDIB& ADIB, const TDIB& ADIB2) {
  RequireSameLayout(*this, ADIB);
  if (ADIB2.Height() != Height() || ADIB2.UsedBytesPerLine() < UsedBytesPerLine()) throw Exception(kSameSize);
  const uint32_t n = UsedBytesPerLine(), h = Height();
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = ScanLine(int32_t(y));
    const uint8_t* arow = ADIB.ScanLine(int32_t(y));
    const uint8_t* brow = ADIB2.ScanLine(int32_t(y));
    for (uint32_t k = 0; k < n; ++k) {
      const int32_t s = row[k], a = arow[k], b = brow[k];
      const int32_t d = a == 0 ? 1 : a;
      row[k] = Clamp255(Round(Extended(s) / d * 255) - b);
    }
  }
}

// ---- Offset difference, sum and half-sum ------------------------------------

void TDIB::AddSub(const TDIB& ADIB, int32_t Normalizer) {
  RequireSameLayout(*this, ADIB);
  CombineBytes(*this, ADIB, [Normalizer](int32_t s, int32_t a) { return Clamp255(CheckedAdd(s - a, Normalizer)); });
}

void TDIB::AddSum(const TDIB& ADIB, int32_t Normalizer) {
  RequireSameLayout(*this, ADIB);
  CombineBytes(*this, ADIB, [Normalizer](int32_t s, int32_t a) { return Clamp255(CheckedSub(s + a, Normalizer)); });
}

// The halving truncates toward zero: (-127) div 2 = -63.
void TDIB::AddAvg(const TDIB& ADIB, int32_t Normalizer) {
  RequireSameLayout(*this, ADIB);
  CombineBytes(*this, ADIB,
               [Normalizer](int32_t s, int32_t a) { return Clamp255(CheckedAdd(s, CheckedAdd(a, Normalizer) / 2)); });
}

// The tables are built before the operand is looked at.
void TDIB::AddMix(const TDIB& ADIB, int32_t DestPercentage, int32_t SourcePercentage) {
  const std::array<uint8_t, 256> dest = PercentTable(DestPercentage), source = PercentTable(SourcePercentage);
  RequireSameLayout(*this, ADIB);
  CombineBytes(*this, ADIB, [&](int32_t s, int32_t a) {
    return uint8_t(std::min(int32_t(dest[size_t(s)]) + int32_t(source[size_t(a)]), 255));
  });
}

// With ADIB a blurred copy of the image this is the unsharp mask.
void TDIB::UnsharpMasking(const TDIB& ADIB, int32_t A, int32_t B) {
  RequireSameLayout(*this, ADIB);
  CombineBytes(*this, ADIB,
               [A, B](int32_t s, int32_t a) { return Clamp255(CheckedSub(CheckedMul(A, s), CheckedMul(B, a))); });
}

// ---- Extremes ---------------------------------------------------------------

void TDIB::AddMax(const TDIB& ADIB) {
  Extreme(*this, ADIB, [](int32_t w, int32_t v) { return w > v; });
}

void TDIB::AddMin(const TDIB& ADIB) {
  Extreme(*this, ADIB, [](int32_t w, int32_t v) { return w < v; });
}

// ---- Constants --------------------------------------------------------------

void TDIB::AddConst(int32_t C) {
  RequireRowBytes(*this);
  MapBytes(*this, [C](int32_t s) { return Clamp255(CheckedAdd(s, C)); });
}

void TDIB::MulConst(double C) {
  RequireRowBytes(*this);
  MapBytes(*this, [C](int32_t s) { return Clamp255(Round(Extended(C) * s)); });
}

}  // namespace newvcl32
