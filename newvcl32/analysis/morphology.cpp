// Neighbour readers and the small two-level morphology of TDIB.
//
//   GetWest, GetEast, GetNorth, GetSouth   a neighbour's value, white outside
//   Erode, Dilate                          one 4-neighbour step into a new 1-bit image
//   ErodeAscent, DilateAscent              3 x 3 step in place on the inner pixels
//   Smooth                                 flips pixels with few like 4-neighbours
//   ReduceDark                             block reduction in which black wins
//
// Notes
//  1. On 1-bit images every operation works on whole words of 64 pixels
//     (analysis/BitRows.h): a neighbour is a shifted word, a decision a
//     handful of logic operations, so a page costs a few passes over its
//     bits. Erode and Dilate of other depths, and of 1-bit palettes whose
//     white and black are the same index, take a per-pixel kernel bound to
//     the depth once per image.
//  2. Every decision reads the image as it was before the operation: the
//     word masks are taken in full before anything is written.
//  3. Smooth counts the outside as white on all four sides, the left one
//     included, so the first column is judged like the last.
#include <bit>
#include <memory>

#include "DIBUnit.h"
#include "analysis/BitCounting.h"
#include "analysis/BitRows.h"

namespace newvcl32 {

using bitrows::FromHigher;
using bitrows::FromLower;
using bitrows::MaskImage;

namespace {

constexpr const char* kNeeds1Bit = "This operation requires 1 bit per pixel bitmap !";

void RequireRowsAndColumns(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();  // Width - 1, Height - 1 of nothing
}

std::unique_ptr<TDIB> NewMonoLike(const TDIB& src) {
  auto result = std::make_unique<TDIB>();
  result->New(int32_t(src.Width()), int32_t(src.Height()), pf1bit, src.XResolution(), src.YResolution());
  return result;
}

enum class Step { Erode, Dilate };

// The per-pixel form of Erode and Dilate for any depth: the outside reads as
// white, and the result is written through the 1-bit writer.
template <class P>
void StepPixels(const TDIB& src, TDIB& dst, Step step, uint32_t white, uint32_t black) {
  const uint32_t w = src.Width(), h = src.Height();
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* up = y > 0 ? src.ScanLine(int32_t(y - 1)) : nullptr;
    const uint8_t* cur = src.ScanLine(int32_t(y));
    const uint8_t* down = y + 1 < h ? src.ScanLine(int32_t(y + 1)) : nullptr;
    uint8_t* out = dst.ScanLine(int32_t(y));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t a = P::Get(cur, x);
      uint32_t v = a;
      const bool active = step == Step::Erode ? a != white : a != black;
      if (active) {
        const uint32_t nb[4] = {x > 0 ? P::Get(cur, x - 1) : white, x + 1 < w ? P::Get(cur, x + 1) : white,
                                up ? P::Get(up, x) : white, down ? P::Get(down, x) : white};
        for (uint32_t n : nb) {
          if (step == Step::Erode && n != black) { v = white; break; }
          if (step == Step::Dilate && n == black) { v = black; break; }
        }
      }
      PixelRow<1>::Set(out, x, v);
    }
  }
}

// Erode or Dilate of a 1-bit image with two distinct values, on the mask of
// its black pixels (outside = not black).
void StepWords(const TDIB& src, TDIB& dst, Step step, uint32_t black) {
  const MaskImage m = MaskImage::Of(src, black, false);
  MaskImage r(m.Width(), m.Height(), false);
  const uint32_t words = m.Words(), h = m.Height();
  const std::vector<uint64_t> none(words, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint64_t* up = y > 0 ? m.Row(y - 1) : none.data();
    const uint64_t* cur = m.Row(y);
    const uint64_t* down = y + 1 < h ? m.Row(y + 1) : none.data();
    uint64_t* out = r.Row(y);
    if (step == Step::Erode) {
      for (uint32_t i = 0; i < words; ++i)
        out[i] = cur[i] & up[i] & down[i] & FromHigher(cur, i, words, 0) & FromLower(cur, i, 0);
    } else {
      for (uint32_t i = 0; i < words; ++i)
        out[i] = cur[i] | up[i] | down[i] | FromHigher(cur, i, words, 0) | FromLower(cur, i, 0);
    }
  }
  r.WriteRaw(dst, black == 0);
}

std::unique_ptr<TDIB> OneStep(const TDIB& src, Step step) {
  RequireRowsAndColumns(src);
  const uint32_t white = uint32_t(src.GetWhiteValue()), black = uint32_t(src.GetBlackValue());
  auto result = NewMonoLike(src);
  if (src.BitCount() == 1 && white != black) {
    StepWords(src, *result, step, black);
  } else {
    DispatchBitCount(src.BitCount(), [&](auto px) { StepPixels<decltype(px)>(src, *result, step, white, black); });
  }
  return result;
}

// Inner pixels with any of their 8 neighbours unlike themselves take `target`.
void AscentStep(TDIB& dib, uint32_t target) {
  if (dib.PixelFormat() != pf1bit) return;
  const uint32_t w = dib.Width(), h = dib.Height();
  if (h < 2 || (h >= 3 && w < 2)) throw EIntOverflow();  // the inner loops end at Width - 2, Height - 2
  if (h < 3 || w < 3) return;

  const MaskImage m = MaskImage::Raw(dib, false);
  MaskImage r = m;
  const uint32_t words = m.Words();
  // Columns 1 .. Width - 2.
  std::vector<uint64_t> inner(words, ~uint64_t(0));
  inner[0] &= ~(uint64_t(1) << 63);
  inner[(w - 1) >> 6] &= ~(uint64_t(1) << (63 - ((w - 1) & 63)));
  inner[words - 1] &= ~m.Tail();
  const uint64_t to = target ? ~uint64_t(0) : 0;
  for (uint32_t y = 1; y + 1 < h; ++y) {
    const uint64_t* up = m.Row(y - 1);
    const uint64_t* cur = m.Row(y);
    const uint64_t* down = m.Row(y + 1);
    uint64_t* out = r.Row(y);
    for (uint32_t i = 0; i < words; ++i) {
      const uint64_t c = cur[i];
      const uint64_t unlike = (up[i] ^ c) | (down[i] ^ c) | (FromHigher(cur, i, words, 0) ^ c) | (FromLower(cur, i, 0) ^ c) |
                              (FromHigher(up, i, words, 0) ^ c) | (FromLower(up, i, 0) ^ c) |
                              (FromHigher(down, i, words, 0) ^ c) | (FromLower(down, i, 0) ^ c);
      const uint64_t change = unlike & inner[i];
      out[i] = (c & ~change) | (to & change);
    }
  }
  r.WriteRaw(dib, false);
}

// Pixels (bits) whose count of set bits among e0..e3 is below `limit`, 1 <= limit <= 4.
inline uint64_t FewerThan(int32_t limit, uint64_t e0, uint64_t e1, uint64_t e2, uint64_t e3) {
  switch (limit) {
    case 1: return ~(e0 | e1 | e2 | e3);
    case 2: return ~((e0 & e1) | (e0 & e2) | (e0 & e3) | (e1 & e2) | (e1 & e3) | (e2 & e3));
    case 3: return ~((e0 & e1 & e2) | (e0 & e1 & e3) | (e0 & e2 & e3) | (e1 & e2 & e3));
    default: return ~(e0 & e1 & e2 & e3);
  }
}

}  // namespace

// ---- Neighbour readers -------------------------------------------------------

int32_t TDIB::GetWest(int32_t X, int32_t Y) const { return X <= 0 ? GetWhiteValue() : GetPixelValue(X - 1, Y); }

int32_t TDIB::GetEast(int32_t X, int32_t Y) const {
  if (Width() == 0) throw EIntOverflow();
  return int64_t(X) >= int64_t(Width()) - 1 ? GetWhiteValue() : GetPixelValue(X + 1, Y);
}

int32_t TDIB::GetNorth(int32_t X, int32_t Y) const { return Y <= 0 ? GetWhiteValue() : GetPixelValue(X, Y - 1); }

int32_t TDIB::GetSouth(int32_t X, int32_t Y) const {
  if (Height() == 0) throw EIntOverflow();
  return int64_t(Y) >= int64_t(Height()) - 1 ? GetWhiteValue() : GetPixelValue(X, Y + 1);
}

// ---- Erosion and dilation ----------------------------------------------------

std::unique_ptr<TDIB> TDIB::Erode() const { return OneStep(*this, Step::Erode); }

std::unique_ptr<TDIB> TDIB::Dilate() const { return OneStep(*this, Step::Dilate); }

void TDIB::ErodeAscent() { AscentStep(*this, uint32_t(GetWhiteValue())); }

void TDIB::DilateAscent() { AscentStep(*this, uint32_t(GetBlackValue())); }

// ---- Smoothing ---------------------------------------------------------------

int32_t TDIB::Smooth(int32_t MinStrongConnections, bool OnlyBlack) {
  if (PixelFormat() != pf1bit || MinStrongConnections <= 0 || Width() == 0 || Height() == 0) return 0;
  const uint64_t white = GetWhiteValue() ? ~uint64_t(0) : 0;
  const uint64_t black = GetBlackValue() ? ~uint64_t(0) : 0;
  const MaskImage m = MaskImage::Raw(*this, white != 0);
  MaskImage r = m;
  const uint32_t words = m.Words(), h = m.Height();
  const std::vector<uint64_t> outside(words, white);
  int64_t changed = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint64_t* up = y > 0 ? m.Row(y - 1) : outside.data();
    const uint64_t* cur = m.Row(y);
    const uint64_t* down = y + 1 < h ? m.Row(y + 1) : outside.data();
    uint64_t* out = r.Row(y);
    for (uint32_t i = 0; i < words; ++i) {
      const uint64_t c = cur[i];
      uint64_t flip = MinStrongConnections >= 5
                          ? ~uint64_t(0)
                          : FewerThan(MinStrongConnections, ~(up[i] ^ c), ~(down[i] ^ c),
                                      ~(FromHigher(cur, i, words, white) ^ c), ~(FromLower(cur, i, white) ^ c));
      if (OnlyBlack) flip &= ~(c ^ black);
      if (i + 1 == words) flip &= ~m.Tail();
      out[i] = c ^ flip;
      changed += std::popcount(flip);
    }
  }
  r.WriteRaw(*this, false);
  return CheckedCast<int32_t>(changed);
}

// ---- Reduction -----------------------------------------------------------------

std::unique_ptr<TDIB> TDIB::ReduceDark(int32_t BlockWidth, int32_t BlockHeight) const {
  const int32_t w = IntDiv(CheckedCast<int32_t>(Width()), BlockWidth);
  const int32_t h = IntDiv(CheckedCast<int32_t>(Height()), BlockHeight);
  if (BlockWidth < 0 || BlockHeight < 0) throw ERangeError();
  if (PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  auto result = std::make_unique<TDIB>();
  result->New(w, h, pf1bit, IntDiv(XResolution(), BlockWidth), IntDiv(YResolution(), BlockHeight));
  result->BlankAll();
  const uint32_t resultBlack = uint32_t(result->GetBlackValue());
  const bool blackIsOne = GetBlackValue() != 0;
  for (int32_t Y = 0; Y < h; ++Y) {
    uint8_t* out = result->ScanLine(Y);
    for (int32_t X = 0; X < w; ++X) {
      const uint32_t x0 = uint32_t(X) * uint32_t(BlockWidth);
      for (int32_t j = 0; j < BlockHeight; ++j) {
        const uint64_t ones = bitcount::PopCountRun(ScanLine(Y * BlockHeight + j), x0, uint32_t(BlockWidth));
        if (blackIsOne ? ones > 0 : ones < uint64_t(BlockWidth)) {
          PixelRow<1>::Set(out, uint32_t(X), resultBlack);
          break;
        }
      }
    }
  }
  return result;
}

}  // namespace newvcl32
