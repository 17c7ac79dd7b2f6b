// Resampling by averaging raw pixel values (gray levels, palette indices or
// packed 24-bit words alike).
//
//   MultiplyResolution   doubles both sides, in-between pixels as neighbour means
//   ScaleAndCenterTo     a rectangle drawn into another image by block means,
//                        one factor for both axes, centred on white
#include <algorithm>
#include <cstdint>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

// The frame of white added before the doubling gives the last pixels of each
// row and column a neighbour to average with, which pulls the outermost
// in-between pixels toward white. Halves round to even.
//
// The factor is always 2: Multiplier is kept for callers and not read.
void TDIB::MultiplyResolution(int32_t Multiplier) {
  (void)Multiplier;
  if (Width() == 0 || Height() == 0) throw EIntOverflow();
  AddBorder(1, GetWhiteValue());
  Scale(int32_t(2 * Width()), int32_t(2 * Height()), false);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  DispatchBitCount(BitCount(), [&](auto px) {
    auto at = [&](int32_t x, int32_t y) -> int64_t { return int64_t(px.Get(ScanLine(y), uint32_t(x))); };
    auto put = [&](int32_t x, int32_t y, int64_t sum) { px.Set(ScanLine(y), uint32_t(x), uint32_t(Round(Extended(sum) / 4))); };
    // Cell centres from the four diagonal input pixels.
    for (int32_t y = 1; y < h - 2; y += 2)
      for (int32_t x = 1; x < w - 2; x += 2)
        put(x, y, at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1));
    // Edge midpoints from two input pixels and two centres; both passes read
    // only input pixels and centres, never each other's results.
    for (int32_t y = 1; y < h - 2; ++y)
      for (int32_t x = (y & 1) ? 2 : 1; x < w - 2; x += 2)
        put(x, y, at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1));
  });
  Crop(Rect(2, 2, w - 3, h - 3));
}

// Each target pixel takes the rounded mean of the source block that falls on
// it; where the factor is below 1 the block can be empty and the pixel
// repeats the source pixel at its start. A block that reaches past the
// rectangle's last column or row (the rounding of the used target size can
// ask for one more source pixel than there is) counts only the pixels inside.
// An empty rectangle or one reaching outside the image is refused before
// Target changes.
void TDIB::ScaleAndCenterTo(const TRect& SourceRect, TDIB& Target) const {
  if (SourceRect.Right < SourceRect.Left || SourceRect.Bottom < SourceRect.Top) throw Exception(kInvalidRect);
  RequireRectInImage(*this, SourceRect);
  Target.BlankAll();
  const int32_t a = SourceRect.Right - SourceRect.Left + 1, b = SourceRect.Bottom - SourceRect.Top + 1;
  const int32_t tw = int32_t(Target.Width()), th = int32_t(Target.Height());
  const double f = std::max(FDiv<double>(a, tw), FDiv<double>(b, th));
  const int32_t n = int32_t(Round(Extended(a) / f)), r = int32_t(Round(Extended(b) / f));
  const int32_t ox = (tw - n) / 2, oy = (th - r) / 2;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x0 = int32_t(Trunc(f * i)), x1 = std::min(int32_t(Trunc(f * (i + 1))), a);
    for (int32_t j = 0; j < r; ++j) {
      const int32_t y0 = int32_t(Trunc(f * j)), y1 = std::min(int32_t(Trunc(f * (j + 1))), b);
      int32_t value;
      if (x1 > x0 && y1 > y0) {
        int32_t sum = 0;
        for (int32_t y = y0; y < y1; ++y)
          for (int32_t x = x0; x < x1; ++x) sum = CheckedAdd(sum, GetPixelValue(SourceRect.Left + x, SourceRect.Top + y));
        value = int32_t(Round(Extended(sum) / ((x1 - x0) * (y1 - y0))));
      } else {
        value = GetPixelValue(SourceRect.Left + x0, SourceRect.Top + y0);
      }
      Target.SetPixelValue(ox + i, oy + j, value);
    }
  }
}

}  // namespace newvcl32
