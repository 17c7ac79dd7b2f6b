// The XY-cut layout tree and the typical character height it scales by.
//
//   CalcAverageCharSize   the most frequent character height, in pixels
//
// Notes
//  1. Character heights are counted in typographic points so that one table
//     of 6..72 serves every resolution; the result goes back to pixels.
//  2. The mode is averaged with the size it last overtook: on a page of two
//     body sizes the result lies between them rather than on the one that
//     happened to win by a few characters.
#include <array>
#include <memory>

#include "DIBUnit.h"

namespace newvcl32 {

using namespace vcl;

// ---- Character height ------------------------------------------------------

int32_t TDIB::CalcAverageCharSize(TRect TheRect, const TBlobList* TheBlobs) const {
  std::unique_ptr<TBlobList> own;
  if (!TheBlobs) {
    own = std::make_unique<TBlobList>();
    SegmentBlob(ctFull, 0, 0, 3, own.get(), -1);
    TheBlobs = own.get();
  }
  const double dpp = double(Extended(YResolution()) / 72);  // pixels per point
  std::array<int32_t, 73> count{};
  int32_t mode = -1, previous = -1, best = 0;
  for (int32_t i = 0; i < TheBlobs->Count(); ++i) {
    const TRect& r = TheBlobs->GetItem(i)->Rect;
    if (!RectInRect(r, TheRect)) continue;
    const int64_t w = int64_t(r.Right) - r.Left + 1, h = int64_t(r.Bottom) - r.Top + 1;
    if (w >= 4 * h) continue;
    const int64_t pt = Round(FDiv<Extended>(Extended(h), Extended(dpp)));
    if (pt < 6 || pt > 72) continue;
    if (++count[size_t(pt)] > best) {
      best = count[size_t(pt)];
      previous = mode;
      mode = int32_t(pt);
    }
  }
  if (mode == -1) return CheckedCast<int32_t>(Round(Extended(dpp) * 10));
  const int64_t size = Round(Extended(dpp) * mode);
  if (previous == -1) return CheckedCast<int32_t>(size);
  return CheckedCast<int32_t>((size + Round(Extended(dpp) * previous)) / 2);
}

}  // namespace newvcl32
