// Text lines of a one-bit page.
//
//   SplitParagraphInLines   a paragraph cut at the rows few characters cover
//   FindTextLines           line pieces of overlapping strips, joined across the page
//
// Notes
//  1. SplitParagraphInLines raises the level of a band that is too high or
//     too low until the band changes. The band stays the same for every level
//     below the smallest sum inside it, so the level jumps there at once; the
//     bands found are those of a rise one step at a time.
//  2. FindTextLines keeps the working rectangle's rows from one strip to the
//     next; a piece joined to a line clears them, and a piece whose rows are
//     both 0 is never listed.
#include <algorithm>
#include <memory>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

using namespace vcl;

namespace {

// Pixels of Size points at Dpi: the product checked, the division real.
int32_t PointsToPixels(int32_t Size, int32_t Dpi) {
  return CheckedCast<int32_t>(Round(Extended(CheckedMul(Size, Dpi)) / 72));
}

}  // namespace

// ---- Lines of a paragraph ----------------------------------------------------------

void TDIB::SplitParagraphInLines(TRect Area, const TBlobList* Characters, TBlobList& Lines,
                                 int32_t AltezzaMediaCaratteriInPixel, int32_t AltezzaMaxCaratteri) const {
  std::unique_ptr<TBlobList> own;
  if (!Characters) {
    own = std::make_unique<TBlobList>();
    SegmentBlob(ctFull, 0, 0, 5, own.get(), -1);
    Characters = own.get();
  }
  int32_t avg = AltezzaMediaCaratteriInPixel;
  if (avg < 1) avg = CalcAverageCharSize(Area, Characters);
  const int32_t maxH = PointsToPixels(AltezzaMaxCaratteri, YResolution());
  if (maxH < avg) avg = maxH;

  // Each character adds its width to the rows it covers; dots and specks
  // (a tenth of a character high or less) and tall marks add nothing.
  const int64_t N = int64_t(Area.Bottom) - Area.Top + 1;
  if (N <= 0) return;
  std::vector<int64_t> P(size_t(N), 0);
  const int64_t minH = Round(Extended(avg) / 10);
  for (int32_t i = 0; i < Characters->Count(); ++i) {
    const TRect& r = Characters->GetItem(i)->Rect;
    if (!RectInRect(r, Area)) continue;
    const int64_t h = int64_t(r.Bottom) - r.Top + 1;
    if (!(h < maxH && h > minH)) continue;
    const int64_t w = int64_t(r.Right) - r.Left + 1;
    for (int64_t y = r.Top; y <= r.Bottom; ++y) P[size_t(y - Area.Top)] += w;
  }

  const Extended lowest = Extended(avg) / 3;
  for (int64_t q = 0; q <= N - 1; ++q) {
    int64_t t = 0;
    for (;;) {
      if (P[size_t(q)] <= t) break;  // the row is given up
      int64_t j = q;
      while (P[size_t(j)] > t && j < N - 1) ++j;
      const int64_t g = j - q + 1;
      if (g > maxH || Extended(g) <= lowest) {
        // Too high or too low: raise the level to the next one that changes the band.
        int64_t m = P[size_t(q)];
        for (int64_t k = q + 1; k < j; ++k) m = std::min(m, P[size_t(k)]);
        t = std::max(t + 1, m);
        continue;
      }
      Lines.AddRect(TRect{Area.Left, int32_t(Area.Top + q), Area.Right, int32_t(Area.Top + j)}, 0, 0, 0, 0, 0);
      q = j;
      break;
    }
  }
}

// ---- Lines of a page --------------------------------------------------------------

void TDIB::FindTextLines(TBlobList& Lines, int32_t MinGap, int32_t MinCharSize, int32_t MaxCharSize) const {
  if (Height() == 0) throw EIntOverflow();
  if (MinGap <= 0) MinGap = XResolution() / 6;
  if (MinGap <= 0) MinGap = 30;
  const int32_t dpiY = YResolution();
  const int32_t minH = CheckedMul(MinCharSize, dpiY) / 72, maxH = CheckedMul(MaxCharSize, dpiY) / 72;
  const int32_t W = CheckedCast<int32_t>(Width()), H = CheckedCast<int32_t>(Height());

  TRect R{};
  int32_t x0 = 0, x1 = CheckedSub(MinGap, 1);
  while (x0 < W && x1 < W) {
    PIntArray P = CreateXHistBlack(TRect{x0, 0, x1, H - 1}, true);
    if (!P) throw Exception("Unsupported bit depth...");
    const int32_t level = CheckedAdd(FindHistMinValue(P.get(), H), 1);
    R.Left = x0;
    R.Right = x1;
    bool inside = false;
    for (int32_t i = 0; i < H; ++i) {
      if (inside && P[size_t(i)] <= level) {
        R.Bottom = i - 1;
        const int32_t d = R.Bottom - R.Top + 1;
        if (minH <= d && d <= maxH) {
          for (int32_t k = 0; k < Lines.Count(); ++k) {
            TBlobItem& U = *Lines.GetItem(k);
            const int32_t hU = CheckedAdd(CheckedSub(U.Rect.Bottom, U.Rect.Top), 1);
            if (RectsIntersect(U.Rect, R) && RectsOverlapVert(U.Rect, R) &&
                std::abs(int64_t(hU) - d) < std::min<int64_t>(hU, d)) {
              UnionRect(U.Rect, U.Rect, R);
              R = TRect{x0, 0, x1, 0};
              break;
            }
          }
        }
        if (R.Top != 0 || R.Bottom != 0) Lines.AddRect(R, 0, 0, 0, 0, 0);
        inside = false;
      } else if (!inside && P[size_t(i)] > level) {
        R.Top = i;
        inside = true;
      }
    }
    x0 = CheckedAdd(x0, MinGap / 2 + 1);
    x1 = CheckedSub(CheckedAdd(x0, MinGap), 1);
    if (x1 >= W) x1 = W - 1;
  }

  for (int32_t k = 0; k < Lines.Count(); ++k) {
    TBlobItem& item = *Lines.GetItem(k);
    item.Rect = FindBoundBox(item.Rect, 0, 0);
  }
}

}  // namespace newvcl32
