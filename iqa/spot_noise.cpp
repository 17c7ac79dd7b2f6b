// Spot noise: small isolated black specks per square inch.
//
//   CalcNoise    specks of at most WMax x HMax pixels seeded in the scan area
//
// Notes
//  1. The scan area is (q, q, W - q, H - q) with q a quarter inch, so its right
//     and bottom margins are one pixel narrower than the left and top ones.
//     Below 2 dpi q rounds to 0 and W - q, H - q would lie past the image:
//     they are clipped to the last column and row.
//  2. A speck is measured over its whole component, also where it reaches into
//     the margin; it counts once whatever the number of its pixels inside.
//  3. The count is scaled by the whole image's area, not the scan area's.
//     count x dpiX x dpiY is formed in 64 bits: at 300 dpi a 32-bit product
//     would overflow from about 24,000 specks, and the noisiest sides are
//     exactly the ones that must read as noisy.
//  4. A resolution below 0 in the header is no resolution (0 dpi): it gives
//     no margin and the result 0, and never a scan area outside the image.
#include <algorithm>
#include <limits>

#include "ChequeMeasures.h"
#include "container/Messages.h"

namespace iqa {

using namespace vcl;
using newvcl32::kNeeds1Bit;

namespace {

// Half a millimetre at dpi, in pixels; 2 where that rounds to nothing.
int32_t DefaultSpeckSize(int32_t dpi) {
  const int32_t size = int32_t(Round(Extended(dpi) / 2.54L / 20));
  return size == 0 ? 2 : size;
}

int32_t QuarterInch(int32_t dpi) { return int32_t(Round(Extended(dpi) * 0.25L)); }

}  // namespace

int32_t CalcNoise(const TDIB& Image, int32_t WMax, int32_t HMax) {
  if (Image.PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  const int32_t dpiX = std::max(Image.XResolution(), 0), dpiY = std::max(Image.YResolution(), 0);
  if (WMax < 1) WMax = DefaultSpeckSize(dpiX);
  if (HMax < 1) HMax = DefaultSpeckSize(dpiY);

  const int32_t w = int32_t(Image.Width()), h = int32_t(Image.Height());
  // Nothing to scan and no area to scale by.
  if (w == 0 || h == 0) return 0;
  const int32_t qx = QuarterInch(dpiX), qy = QuarterInch(dpiY);
  const TRect area{qx, qy, std::min(w - qx, w - 1), std::min(h - qy, h - 1)};

  int32_t count = 0;
  // An image under half an inch in either direction leaves no scan area.
  if (area.Left <= area.Right && area.Top <= area.Bottom) {
    TBlobList specks;
    Image.SegmentBlob2(0, 0, 0, WMax, HMax, std::numeric_limits<int32_t>::max(), &specks, area);
    count = specks.Count();
  }
  const int64_t perDots = CheckedMul(CheckedMul<int64_t>(count, dpiX), int64_t(dpiY));
  const uint32_t pixels = CheckedMul(uint32_t(w), uint32_t(h));
  return int32_t(Round(Extended(perDots) / Extended(pixels)));
}

}  // namespace iqa
