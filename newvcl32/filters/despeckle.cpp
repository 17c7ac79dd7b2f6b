// Speck removal by connected components, and speck making for test material.
//
//   Despeckle             erases the boxes of black components up to WMax x HMax
//   AutoDespeckle         erases the lightest components weight by weight
//   DespeckleUsingZones   erases small components where they crowd a square zone
//   DespeckleSmart        erases specks standing alone or, on request, runs of
//                         dots inside a text line
//   AddSpeckle            sprinkles random black specks (shared generator)
//   PaintBlobRects        fills the boxes of a range of list items
//
// Notes
//  1. Erasing paints with the image's own white value: bounding boxes
//     (FillRect) except in AutoDespeckle, which paints only the component's
//     pixels (DrawBlob).
//  2. Sizes below 1 default from the resolution: Despeckle half a millimetre
//     (2 pixels without a resolution), AutoDespeckle a twenty-fifth of an inch
//     (a 250th of the width without one; at least 3), DespeckleSmart a
//     millimetre (4 pixels) and a line gap of half a centimetre (20 pixels).
//  3. DespeckleSmart counts an erasure per painting: a component that touches
//     the boxes of several text lines can be erased, and counted, more than
//     once. A run of dots that reaches the end of its line is kept.
//  4. AddSpeckle draws the speck's first pixel inside the outermost lines;
//     a neighbour that falls outside the image (only possible on an image 2
//     pixels wide or high) is skipped.
#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "platform/Random.h"

namespace newvcl32 {

namespace {

// Round(dpi / divisor), or Fallback when that is 0.
int32_t DefaultSize(int32_t dpi, Extended divisor, int32_t fallback) {
  const int32_t v = CheckedCast<int32_t>(Round(Extended(dpi) / divisor));
  return v == 0 ? fallback : v;
}

bool IsSmall(const TRect& r, int32_t maxW, int32_t maxH) {
  return int64_t(r.Right) - r.Left <= maxW && int64_t(r.Bottom) - r.Top <= maxH;
}

TRect Widened(const TRect& r, int32_t dx, int32_t dy) {
  return Rect(WrapSub32(r.Left, dx), WrapSub32(r.Top, dy), WrapAdd32(r.Right, dx), WrapAdd32(r.Bottom, dy));
}

// The text lines of DespeckleSmart with an index of row bands, so that
// finding the first line a component reaches looks only at the lines that
// share its rows. Rectangles are normalised and inside the image.
class TextLines {
public:
  explicit TextLines(int32_t height) : FBands(size_t(height / kBand) + 1) {}
  const std::vector<TRect>& Lines() const { return FLines; }

  // The first line, in order of creation, sharing a pixel with Reach; -1 if none.
  int32_t FirstReached(const TRect& Reach) const {
    int32_t best = -1;
    for (int32_t b = Band(Reach.Top); b <= Band(Reach.Bottom); ++b)
      for (int32_t i : FBands[size_t(b)])
        if ((best < 0 || i < best) && RectsIntersect(FLines[size_t(i)], Reach)) best = i;
    return best;
  }

  void Add(const TRect& R) {
    const int32_t i = int32_t(FLines.size());
    FLines.push_back(R);
    FCovered.push_back({Band(R.Top), Band(R.Bottom)});
    for (int32_t b = Band(R.Top); b <= Band(R.Bottom); ++b) FBands[size_t(b)].push_back(i);
  }

  void Grow(int32_t i, const TRect& R) {
    TRect& line = FLines[size_t(i)];
    line = RectsUnion(line, R);
    auto& [top, bottom] = FCovered[size_t(i)];
    for (int32_t b = Band(line.Top); b < top; ++b) FBands[size_t(b)].push_back(i);
    for (int32_t b = bottom + 1; b <= Band(line.Bottom); ++b) FBands[size_t(b)].push_back(i);
    top = std::min(top, Band(line.Top));
    bottom = std::max(bottom, Band(line.Bottom));
  }

private:
  static constexpr int32_t kBand = 64;
  int32_t Band(int32_t y) const { return std::clamp(y / kBand, 0, int32_t(FBands.size()) - 1); }
  std::vector<TRect> FLines;
  std::vector<std::pair<int32_t, int32_t>> FCovered;
  std::vector<std::vector<int32_t>> FBands;
};

}  // namespace

int32_t TDIB::PaintBlobRects(const TBlobList& List, int32_t First, int32_t Last, int32_t Color) {
  for (int32_t i = First; i <= Last; ++i) FillRect(List.GetItem(i)->Rect, uint32_t(Color));
  return std::max(Last - First + 1, 0);
}

// ---- Despeckle ---------------------------------------------------------------------

int32_t TDIB::Despeckle(int32_t WMax, int32_t HMax) {
  std::unique_ptr<TDIB> mono;
  const TDIB* work = this;
  if (FPixelFormat != pf1bit) {
    mono = Duplicate();
    mono->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
    work = mono.get();
  }
  if (WMax < 1) WMax = DefaultSize(XResolution(), 2.54L * 20, 2);
  if (HMax < 1) HMax = DefaultSize(YResolution(), 2.54L * 20, 2);
  TBlobList specks;
  work->SegmentBlob2(0, 0, 0, WMax, HMax, INT32_MAX, &specks, TRect{0, 0, 0, 0});
  return PaintBlobRects(specks, 0, specks.Count() - 1, GetWhiteValue());
}

// ---- AutoDespeckle -----------------------------------------------------------------

// The size distribution of specks falls with the weight until the weights
// of real marks begin; the search stops where it rises again.
int32_t TDIB::AutoDespeckle() {
  RequireBitCount(*this, 1);
  int32_t W = XResolution() > 0 ? CheckedCast<int32_t>(Round(Extended(XResolution()) / 25))
                                : CheckedCast<int32_t>(Round(Extended(Width()) / 250));
  int32_t H = YResolution() > 0 ? CheckedCast<int32_t>(Round(Extended(YResolution()) / 25)) : W;
  W = std::max(W, 3);
  H = std::max(H, 3);
  const int32_t maxWeight = CheckedMul(W, H);
  TBlobList specks;
  SegmentBlob2(0, 0, 0, W, H, maxWeight, &specks, TRect{0, 0, 0, 0});

  std::vector<std::vector<const TBlobItem*>> byWeight(size_t(maxWeight) + 2);
  for (int32_t i = 0; i < specks.Count(); ++i) {
    const TBlobItem* b = specks.GetItem(i);
    byWeight[size_t(std::clamp(b->Wheight, 0, maxWeight + 1))].push_back(b);
  }
  const uint32_t white = uint32_t(GetWhiteValue());
  int32_t erased = 0;
  auto eraseWeight = [&](size_t w) {
    for (const TBlobItem* b : byWeight[w]) DrawBlob(*b, white);
    erased += int32_t(byWeight[w].size());
  };
  eraseWeight(1);
  for (size_t w = 2; w <= size_t(maxWeight); ++w) {
    const size_t c = byWeight[w].size();
    if (c == 0 || (w >= 3 && c > byWeight[w - 1].size())) break;
    eraseWeight(w);
  }
  return erased;
}

// ---- DespeckleUsingZones -----------------------------------------------------------

// Zones are ZoneSize + 1 pixels square, neighbours sharing their border
// line; a component crossing a zone border belongs to no zone and stays.
int32_t TDIB::DespeckleUsingZones(int32_t WMax, int32_t HMax, int32_t MinPoints, int32_t ZoneSize) {
  TBlobList found;
  SegmentBlob2(0, 0, 0, WMax, HMax, INT32_MAX, &found, TRect{0, 0, 0, 0});
  const int32_t zoneRows = IntDiv(int32_t(Height()), ZoneSize), zoneCols = IntDiv(int32_t(Width()), ZoneSize);
  found.SortByY();
  std::vector<TRect> left;
  left.reserve(size_t(found.Count()));
  for (int32_t i = 0; i < found.Count(); ++i) left.push_back(found.GetItem(i)->Rect);

  const uint32_t white = uint32_t(GetWhiteValue());
  std::vector<TRect> zone;
  int32_t erased = 0;
  for (int64_t r = 0; r <= zoneRows; ++r) {
    const int64_t y0 = r * ZoneSize, y1 = y0 + ZoneSize;
    for (int64_t c = 0; c <= zoneCols; ++c) {
      const int64_t x0 = c * ZoneSize, x1 = x0 + ZoneSize;
      zone.clear();
      size_t kept = 0, i = 0;
      for (; i < left.size(); ++i) {
        const TRect& b = left[i];
        if (b.Top > y1) break;
        if (b.Left >= x0 && b.Top >= y0 && b.Right <= x1 && b.Bottom <= y1) zone.push_back(b);
        else left[kept++] = b;
      }
      // Close the gap the zone's components left, keeping the order by Top.
      if (kept != i) left.erase(std::move(left.begin() + ptrdiff_t(i), left.end(), left.begin() + ptrdiff_t(kept)), left.end());
      if (int64_t(zone.size()) >= MinPoints) {
        for (const TRect& b : zone) FillRect(b, white);
        erased = CheckedAdd(erased, int32_t(zone.size()));
      }
    }
  }
  return erased;
}

// ---- DespeckleSmart ----------------------------------------------------------------

int32_t TDIB::DespeckleSmart(int32_t MaxNoiseWidth, int32_t MaxNoiseHeight, bool RemoveInLinePoints) {
  RequireBitCount(*this, 1);
  const int32_t gap = [&] {
    const int32_t g = CheckedCast<int32_t>(Round(Extended(XResolution()) / 2.54L)) / 2;
    return g == 0 ? 20 : g;
  }();
  if (MaxNoiseWidth < 1) MaxNoiseWidth = DefaultSize(XResolution(), 2.54L * 10, 4);
  if (MaxNoiseHeight < 1) MaxNoiseHeight = DefaultSize(YResolution(), 2.54L * 10, 4);
  const int32_t white = GetWhiteValue();

  TBlobList all;
  SegmentBlobFullConnected(0, 0, 0, &all, GetBlackValue());
  all.SortByXY();

  // Text lines: each component joins the first line its box, widened by half
  // a gap to each side, reaches; otherwise it starts a line of its own.
  TextLines lines(static_cast<int32_t>(Height()));
  for (int32_t i = 0; i < all.Count(); ++i) {
    const TRect& r = all.GetItem(i)->Rect;
    const int32_t line = lines.FirstReached(Widened(r, gap / 2, 0));
    if (line >= 0) lines.Grow(line, r);
    else lines.Add(r);
  }

  // By Top; a component starting more than the tallest component's height
  // above a line cannot reach it, so the scan for a line starts after those.
  all.SortByY();
  std::vector<int32_t> tops;
  int32_t tallest = 0;
  for (int32_t i = 0; i < all.Count(); ++i) {
    const TRect& r = all.GetItem(i)->Rect;
    tops.push_back(r.Top);
    tallest = std::max(tallest, r.Bottom - r.Top);
  }
  int32_t erased = 0;
  for (const TRect& line : lines.Lines()) {
    const int32_t mid = int32_t((int64_t(line.Top) + line.Bottom) / 2);
    TBlobList items;
    const int32_t first = int32_t(std::lower_bound(tops.begin(), tops.end(), int64_t(line.Top) - tallest) - tops.begin());
    for (int32_t i = first; i < all.Count(); ++i) {
      const TRect& r = all.GetItem(i)->Rect;
      if (RectsIntersect(r, line)) items.AddRect(r, 0, 0, 0, 0, 0);
      if (r.Top > line.Bottom) break;
    }
    items.SortByXY();

    bool anyLarge = false;
    for (int32_t k = 0; k < items.Count(); ++k) anyLarge |= !IsSmall(items.GetItem(k)->Rect, MaxNoiseWidth, MaxNoiseHeight);
    if (!anyLarge) {
      erased = CheckedAdd(erased, PaintBlobRects(items, 0, items.Count() - 1, white));
      continue;
    }

    // Small items join the first item they touch when stretched up and
    // down: the dot of an i joins its stem.
    const int32_t stretch = (gap / 2) / 2;
    for (int32_t k = 0; k < items.Count();) {
      TBlobItem& item = *items.GetItem(k);
      if (!IsSmall(item.Rect, MaxNoiseWidth, MaxNoiseHeight)) {
        item.Tag = 0;
        ++k;
        continue;
      }
      item.Tag = item.Rect.Top < mid ? 1 : 2;
      const TRect reach = Widened(item.Rect, 0, stretch);
      int32_t j = 0;
      while (j < items.Count() && (j == k || !RectsIntersect(items.GetItem(j)->Rect, reach))) ++j;
      if (j < items.Count()) {
        TBlobItem& into = *items.GetItem(j);
        into.Rect = RectsUnion(into.Rect, item.Rect);
        items.Delete(k);
      } else {
        ++k;
      }
    }

    if (!RemoveInLinePoints) continue;
    // Runs of dots along the line: above the middle the first two of a run
    // stay, below it the first three; a run is judged when another item ends it.
    items.SortByX();
    int32_t U = 0, D = 0;
    auto endDown = [&](int32_t k) {
      if (D > 3) erased = CheckedAdd(erased, PaintBlobRects(items, k - D + 3, k - 1, white));
    };
    auto endUp = [&](int32_t k) {
      if (U > 2) erased = CheckedAdd(erased, PaintBlobRects(items, k - U + 2, k - 1, white));
    };
    for (int32_t k = 0; k < items.Count(); ++k) {
      switch (items.GetItem(k)->Tag) {
        case 1:
          ++U;
          endDown(k);
          D = 0;
          break;
        case 2:
          ++D;
          endUp(k);
          U = 0;
          break;
        default:
          endDown(k);
          endUp(k);
          D = 0;
          U = 0;
          break;
      }
    }
  }
  return erased;
}

// ---- AddSpeckle --------------------------------------------------------------------

void TDIB::AddSpeckle(int32_t Points, int32_t Connections, bool NoStrong) {
  if (Points <= 0) return;
  const int32_t spanX = CheckedCast<int32_t>(CheckedSub<uint32_t>(Width(), 2));
  const int32_t spanY = CheckedCast<int32_t>(CheckedSub<uint32_t>(Height(), 2));
  const int32_t black = GetBlackValue();
  // Neighbours by draw: 0 none, 1 to 4 the diagonals, 5 to 8 the direct ones.
  static constexpr int32_t kDx[9] = {0, -1, -1, 1, 1, -1, 0, 1, 0};
  static constexpr int32_t kDy[9] = {0, -1, 1, -1, 1, 0, 1, 0, -1};
  for (int32_t p = 0; p < Points; ++p) {
    const int32_t x = 1 + Random(spanX);
    const int32_t y = 1 + Random(spanY);
    SetPixelValue(x, y, black);
    for (int32_t c = 0; c < Connections; ++c) {
      const int32_t r = Random(NoStrong ? 5 : 9);
      if (r != 0) SetPixelValueSafe(x + kDx[r], y + kDy[r], black);
    }
  }
}

}  // namespace newvcl32
