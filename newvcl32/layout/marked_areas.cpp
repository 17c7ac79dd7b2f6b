// Marked areas of a page: repainting a colour, areas painted with a marker,
// and areas of inverted print.
//
//   ChangeColorInRects      pixels close to one colour take another (24-bit)
//   FindHighLightedRects    the areas of a highlight colour (24-bit)
//   FindInvertedTextRects   light print on black, found on a grid of
//                           tenth-inch cells (1-bit)
//
// Notes
//  1. ChangeColorInRects clips its rectangle to the image; a rectangle with
//     Right < Left or Bottom < Top changes nothing.
//  2. FindInvertedTextRects reads rows as bit rows, so it serves 1-bit images
//     only and refuses others with the 1-bit message. A cell is dense when
//     more than a third of its pixels are black; a run of dense cells grows
//     downwards while three quarters of its width stays dense below, and the
//     candidate (with a cell of margin before and two after) is trimmed to
//     its content by the white-border finder. A candidate too small keeps its
//     cells, so a later column can start a smaller one inside it.
//  3. The candidate is clipped with the platform's half-open intersection: a
//     result one column or one row thin becomes (0, 0, 0, 0).
#include <algorithm>
#include <cstdlib>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

bool Near(uint8_t v, uint8_t ref, int32_t Tolerance) { return std::abs(int32_t(v) - int32_t(ref)) <= Tolerance; }

// Stored blue, green, red.
bool NearColour(const uint8_t* p, const RGBQUAD& c, int32_t Tolerance) {
  return Near(p[2], c.rgbRed, Tolerance) && Near(p[1], c.rgbGreen, Tolerance) && Near(p[0], c.rgbBlue, Tolerance);
}

}  // namespace

void TDIB::ChangeColorInRects(const TRect& Rect, RGBQUAD StartColor, int32_t Tolerance, RGBQUAD EndColor) {
  if (FPixelFormat != pf24bit) throw Exception(kNeeds24Bit);
  const int64_t x0 = std::max<int64_t>(Rect.Left, 0), x1 = std::min<int64_t>(Rect.Right, int64_t(Width()) - 1);
  const int64_t y0 = std::max<int64_t>(Rect.Top, 0), y1 = std::min<int64_t>(Rect.Bottom, int64_t(Height()) - 1);
  for (int64_t y = y0; y <= y1; ++y) {
    uint8_t* row = ScanLine(int32_t(y));
    for (int64_t x = x0; x <= x1; ++x) {
      uint8_t* p = row + size_t(x) * 3;
      if (!NearColour(p, StartColor, Tolerance)) continue;
      p[0] = EndColor.rgbBlue;
      p[1] = EndColor.rgbGreen;
      p[2] = EndColor.rgbRed;
    }
  }
}

void TDIB::FindHighLightedRects(RGBQUAD HighLightColor, int32_t Tolerance, TBlobList& RectBoxList) const {
  if (FPixelFormat != pf24bit) throw Exception(kNeeds24Bit);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  TDIB mask;
  mask.New(w, h, pf1bit, XResolution(), YResolution());
  mask.BlankAll();
  const int32_t black = mask.GetBlackValue();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = ScanLine(y);
    for (int32_t x = 0; x < w; ++x)
      if (NearColour(row + size_t(x) * 3, HighLightColor, Tolerance)) mask.SetPixelValue(x, y, black);
  }
  mask.SegmentBlobStrongConnected(1, 1, 1, &RectBoxList, black);
  RectBoxList.MergeOverlapped(0);
}

void TDIB::FindInvertedTextRects(int32_t MinW, int32_t MinH, TBlobList& RectBoxList) const {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const int32_t dpiX = XResolution(), dpiY = YResolution();
  const int32_t cw = dpiX / 10, ch = dpiY / 10;
  const int32_t gw = IntDiv(w, cw), gh = IntDiv(h, ch);
  if (gw <= 0 || gh <= 0) throw EIntOverflow();  // no whole cell: an empty grid
  const int32_t cellArea = CheckedMul(cw, ch);
  const int32_t limit = cellArea / 3;
  const bool blackIsZero = GetBlackValue() == 0;

  // One bit per cell, set where the cell is dense.
  TDIB grid;
  grid.New(gw, gh, pf1bit, dpiX, dpiY);
  grid.FillAll(0);
  for (int32_t cy = 0; cy < gh; ++cy)
    for (int32_t cx = 0; cx < gw; ++cx) {
      int32_t ones = 0;
      for (int32_t y = cy * ch; y < cy * ch + ch; ++y) ones += CountHPixelSegment1Bit(cx * cw, y, cw, 1);
      const int32_t blacks = blackIsZero ? cellArea - ones : ones;
      if (blacks > limit) grid.SetPixelValue(cx, cy, 1);
    }

  const TRect page = Rect(0, 0, w - 1, h - 1);
  for (int32_t y0 = 0; y0 < gh; ++y0)
    for (int32_t x0 = 0; x0 < gw; ++x0) {
      if (grid.GetPixelValue(x0, y0) != 1) continue;
      int32_t x1 = x0;
      while (x1 + 1 < gw && grid.GetPixelValue(x1 + 1, y0) == 1) ++x1;
      const int32_t width = x1 - x0 + 1;
      const int32_t need = int32_t(Round(0.75L * width));
      int32_t y1 = y0;
      while (y1 + 1 < gh && grid.CountHPixelSegment1Bit(x0, y1 + 1, width, 1) >= need) ++y1;

      const TRect candidate = Rect(CheckedMul(x0 - 1, cw), CheckedMul(y0 - 1, ch), CheckedMul(x1 + 2, cw),
                                   CheckedMul(y1 + 2, ch));
      TRect clipped;
      IntersectRect(clipped, candidate, page);
      const TRect found = GetSubImage(clipped, false)->FindWhiteBorder(50.0, 0);
      const TRect R = Rect(CheckedAdd(clipped.Left, found.Left), CheckedAdd(clipped.Top, found.Top),
                           CheckedAdd(clipped.Left, found.Right), CheckedAdd(clipped.Top, found.Bottom));
      if (CheckedSub(R.Right, R.Left) + 1 >= MinW && CheckedSub(R.Bottom, R.Top) + 1 >= MinH) {
        grid.FillRect(Rect(x0, y0, x1, y1), 0);
        RectBoxList.AddRect(R, 0, 0, 0, 0, 0);
      }
    }
}

}  // namespace newvcl32
