// Blob clustering and covered-box removal.
//
//   TDIB::ClusterizeBlob                             blobs grouped by size and ink in their box halves
//   TBlobList::RemoveBigRectsBuiltBySmallRects       boxes that the other boxes cover are deleted
//
// Notes
//  1. A cluster keeps the measures of its first blob: a blob joins the first
//     cluster, in creation order, whose every measure c satisfies
//     c - d < v < c + d with d = Round(c * DeltaPerc). A measure of 0 has
//     d = 0 and so never matches.
//  2. Coverage is judged on a 1-bit canvas of the tested box, painted with the
//     other boxes and tested with IsBlack(99, 0, 0): at least
//     Round(area * 0.99) of its pixels must be covered.
#include <algorithm>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// Right - Left + 1, overflow-checked.
int32_t Side(int32_t first, int32_t last) { return CheckedAdd(CheckedSub(last, first), int32_t(1)); }

TClusterInfo MeasureBlob(const TDIB& dib, const TRect& box) {
  TClusterInfo info{Side(box.Left, box.Right), Side(box.Top, box.Bottom), 0, 0, 0, 0, 1};
  const std::unique_ptr<TDIB> sub = dib.GetSubImage(box, false);
  const int32_t w = int32_t(sub->Width()), h = int32_t(sub->Height());
  for (int32_t y = 0; y < h; ++y) {
    int32_t& half = y <= h / 2 ? info.PT : info.PB;
    half = CheckedAdd(half, sub->CountHOnePixel1Bit(y));
  }
  for (int32_t x = 0; x < w; ++x) {
    int32_t& half = x <= w / 2 ? info.PL : info.PR;
    half = CheckedAdd(half, sub->CountVOnePixel1Bit(x));
  }
  return info;
}

// c - d < v < c + d, with d taken in extended precision and halves to even.
bool Near(int32_t c, int32_t v, float deltaPerc) {
  const int64_t d = Round(Extended(c) * Extended(deltaPerc));
  return CheckedSub(int64_t(c), d) < v && v < CheckedAdd(int64_t(c), d);
}

bool Matches(const TClusterInfo& c, const TClusterInfo& v, float deltaPerc) {
  return Near(c.W, v.W, deltaPerc) && Near(c.H, v.H, deltaPerc) && Near(c.PT, v.PT, deltaPerc) &&
         Near(c.PB, v.PB, deltaPerc) && Near(c.PL, v.PL, deltaPerc) && Near(c.PR, v.PR, deltaPerc);
}

}  // namespace

// ClusterizeBlob
//   Reads the items' Rect only. The image must be 1-bit (the pixel counters
//   raise at the first item otherwise). DeltaPerc is a fraction: 0.1 lets each
//   measure differ by about a tenth of the cluster's.
//   Returns ClusterCount records the caller owns; nullptr for an empty list.
PClusterArray TDIB::ClusterizeBlob(const TBlobList& BlobList, float DeltaPerc, int32_t& ClusterCount) const {
  std::vector<TClusterInfo> clusters;
  clusters.reserve(size_t(BlobList.Count()));
  for (int32_t i = 0; i < BlobList.Count(); ++i) {
    const TClusterInfo blob = MeasureBlob(*this, BlobList.GetItem(i)->Rect);
    const auto match =
        std::find_if(clusters.begin(), clusters.end(), [&](const TClusterInfo& c) { return Matches(c, blob, DeltaPerc); });
    if (match != clusters.end()) match->Count = CheckedAdd(match->Count, int32_t(1));
    else clusters.push_back(blob);
  }
  ClusterCount = int32_t(clusters.size());
  if (clusters.empty()) return nullptr;
  PClusterArray result = std::make_unique<TClusterArray>(clusters.size());
  std::copy(clusters.begin(), clusters.end(), result.get());
  return result;
}

namespace {

// Whether the other items of the list cover item i's box.
bool Covered(const TBlobList& list, int32_t i) {
  const TRect box = list.GetItem(i)->Rect;
  // A reversed box has no pixels to cover, and no canvas can be made of it.
  if (box.Right < box.Left || box.Bottom < box.Top) return false;
  const int32_t w = Side(box.Left, box.Right), h = Side(box.Top, box.Bottom);

  std::vector<TRect> paint;
  for (int32_t j = 0; j < list.Count(); ++j) {
    if (j == i) continue;
    const TRect& r = list.GetItem(j)->Rect;
    if (!RectsIntersect(r, box)) continue;
    // 64-bit offsets: a far box must clamp, not wrap.
    const auto clampX = [&](int32_t v) { return int32_t(std::clamp<int64_t>(int64_t(v) - box.Left, 0, w - 1)); };
    const auto clampY = [&](int32_t v) { return int32_t(std::clamp<int64_t>(int64_t(v) - box.Top, 0, h - 1)); };
    paint.push_back(TRect{clampX(r.Left), clampY(r.Top), clampX(r.Right), clampY(r.Bottom)});
  }
  // A canvas left white never passes the test: no need to make one.
  if (paint.empty()) return false;

  TDIB canvas;
  canvas.New(w, h, pf1bit, 0, 0);
  canvas.BlankAll();
  const uint32_t black = uint32_t(canvas.GetBlackValue());
  for (const TRect& r : paint) canvas.FillRect(r, black);
  return canvas.IsBlack(99.0f, 0, 0);
}

}  // namespace

// RemoveBigRectsBuiltBySmallRects
//   An item deleted earlier in a pass no longer covers the ones below it, so
//   of two equal boxes the later one goes. Passes repeat until one deletes
//   nothing.
void TBlobList::RemoveBigRectsBuiltBySmallRects() {
  bool deleted = true;
  while (deleted) {
    deleted = false;
    for (int32_t i = Count() - 1; i >= 0; --i) {
      if (!Covered(*this, i)) continue;
      Delete(i);
      deleted = true;
    }
  }
}

}  // namespace newvcl32
