// Location of the codeline of a cheque (its machine-readable line) inside a
// region of interest, from black-pixel profiles.
//
//   FindCodeline    the band of CharHeight rows holding the most ink
//   FindCodeline2   the same, also rewarding white rows just above and below
//   FindCodelines   Rows equally spaced bands, appended to a list
//   FindCodelineEx  the band of FindCodeline narrowed to the block of
//                   CodelineWidth columns with the most ink after a clear gap
//
// Notes
//  1. Windows start at profile entries 0 .. (ROI.Bottom - ROI.Top) -
//     CharHeight, so the last row of the ROI lies in no window. A band is
//     (ROI.Left, ROI.Top + i, ROI.Right, ROI.Top + i + CharHeight).
//  2. Every choice takes the first candidate whose score is strictly above
//     the best so far, starting from 0: ties go to the earlier candidate and
//     empty candidates never win. Nothing chosen gives the ROI.
//  3. Window sums come from prefix sums of the profile; a sum past 32 bits
//     raises EIntOverflow as the running sum would.
//  4. A CharHeight or CodelineWidth below 1 has no window. A format without a
//     black profile (4, 15, 16, 32 bits) has no ink: the result is the ROI.
//  5. FindCodeline2 writes its row profile only to a file the caller names.
#include <algorithm>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

// Prefix sums of a profile of n entries: Sum(a, b) is the sum of entries
// a .. b - 1. Empty when the image has no black profile.
class TPrefix {
public:
  TPrefix(const int32_t* p, int64_t n) {
    if (!p) return;
    FSums.resize(size_t(n) + 1, 0);
    for (int64_t i = 0; i < n; ++i) FSums[size_t(i) + 1] = FSums[size_t(i)] + p[i];
  }
  bool Empty() const { return FSums.empty(); }
  int64_t Size() const { return int64_t(FSums.size()) - 1; }
  int64_t Entry(int64_t i) const { return FSums[size_t(i) + 1] - FSums[size_t(i)]; }
  int32_t Sum(int64_t a, int64_t b) const { return CheckedCast<int32_t>(FSums[size_t(b)] - FSums[size_t(a)]); }

private:
  std::vector<int64_t> FSums;
};

int32_t RowsOf(const TRect& r) { return CheckedAdd(CheckedSub(r.Bottom, r.Top), 1); }

TRect Band(const TRect& roi, int32_t i, int32_t height) {
  const int32_t top = CheckedAdd(roi.Top, i);
  return TRect{roi.Left, top, roi.Right, CheckedAdd(top, height)};
}

}  // namespace

TRect TDIB::FindCodeline(TRect ROI, int32_t CharHeight, bool Thresholded) const {
  PIntArray hist = CreateXHistBlack(ROI, Thresholded);
  const int32_t n = RowsOf(ROI);
  const TPrefix p(hist.get(), n);
  FreeHist(hist);
  if (p.Empty() || CharHeight < 1) return ROI;
  int32_t best = 0, chosen = -1;
  for (int32_t i = 0; i + CharHeight <= n - 1; ++i) {
    const int32_t s = p.Sum(i, i + CharHeight);
    if (s > best) {
      best = s;
      chosen = i;
    }
  }
  return chosen < 0 ? ROI : Band(ROI, chosen, CharHeight);
}

TRect TDIB::FindCodeline2(TRect ROI, int32_t CharHeight, bool Thresholded, const std::string& HistFileName) const {
  PIntArray hist = CreateXHistBlack(ROI, Thresholded);
  const int32_t n = RowsOf(ROI);
  if (hist && !HistFileName.empty()) SaveHist(hist.get(), n, HistFileName);
  const TPrefix p(hist.get(), n);
  FreeHist(hist);
  if (p.Empty() || CharHeight < 1) return ROI;
  const int32_t m = std::max<int32_t>(1, int32_t(Round(Extended(CharHeight) / 8)));
  const int32_t width = CheckedCast<int32_t>(Width());
  // White pixels of the row at entry e: all of the image's width outside the
  // ROI's rows, else the width less the row's ink inside the ROI.
  auto white = [&](int64_t e) {
    return e < 0 || e >= n ? width : CheckedSub(width, int32_t(p.Entry(e)));
  };
  int32_t best = 0, chosen = -1;
  for (int32_t i = 0; i + CharHeight <= n - 1; ++i) {
    int32_t s = p.Sum(i, i + CharHeight);
    for (int32_t k = 0; k < m; ++k) {
      s = CheckedAdd(s, white(int64_t(i) - 1 - k));
      s = CheckedAdd(s, white(int64_t(i) + CharHeight + k));
    }
    if (s > best) {
      best = s;
      chosen = i;
    }
  }
  return chosen < 0 ? ROI : Band(ROI, chosen, CharHeight);
}

void TDIB::FindCodelines(TRect ROI, int32_t CharHeight, int32_t MinInterline, int32_t Rows, bool Thresholded,
                         TBlobList& Lines) const {
  if (Rows == 1) throw Exception("FindCodelines cannot find just one line!");
  PIntArray hist = CreateXHistBlack(ROI, Thresholded);
  const int32_t n = RowsOf(ROI);
  const TPrefix p(hist.get(), n);
  FreeHist(hist);
  int32_t best = 0, bestStart = -1, bestInterline = 0;
  if (!p.Empty() && CharHeight >= 1 && Rows > 1) {
    const int32_t e = CheckedMul(CharHeight, Rows);
    const int32_t h = CheckedCast<int32_t>(Round(Extended(CheckedSub(n, e)) / Extended(Rows - 1)));
    // Interlines below -CharHeight would put later lines above the first
    // one, outside the profile.
    for (int32_t I = std::max(MinInterline, -CharHeight); I < h; ++I) {
      const int32_t pitch = CheckedAdd(CharHeight, I);
      const int32_t starts = CheckedSub(CheckedSub(n, e), CheckedMul(Rows - 1, I));
      for (int32_t s = 0; s < starts; ++s) {
        int32_t score = 0;
        for (int32_t k = 0; k < Rows; ++k) {
          const int64_t top = int64_t(pitch) * k + s;
          score = CheckedAdd(score, p.Sum(top, top + CharHeight));
        }
        if (score > best) {
          best = score;
          bestStart = s;
          bestInterline = I;
        }
      }
    }
  }
  if (bestStart < 0) {
    Lines.Add(ROI.Left, ROI.Top, ROI.Right, ROI.Bottom);
    return;
  }
  for (int32_t k = 0; k < Rows; ++k) {
    const int32_t y =
        CheckedAdd(CheckedAdd(ROI.Top, bestStart), CheckedMul(CheckedAdd(CharHeight, bestInterline), k));
    Lines.Add(ROI.Left, y, ROI.Right, CheckedAdd(y, CharHeight));
  }
}

TRect TDIB::FindCodelineEx(TRect ROI, int32_t CodelineHeight, int32_t CodelineWidth, bool Thresholded) const {
  const TRect r = FindCodeline(ROI, CodelineHeight, Thresholded);
  PIntArray hist = CreateYHistBlack(r, Thresholded);
  const int32_t n = CheckedAdd(CheckedSub(r.Right, r.Left), 1);
  const TPrefix q(hist.get(), n);
  FreeHist(hist);
  if (q.Empty() || CodelineWidth < 1) return r;
  const int32_t g = CodelineHeight / 2;
  int32_t best = 0, chosen = -1;
  // The last start leaves the band's last column outside every block, so the
  // result never reaches past the band.
  for (int32_t c = 0; c + CodelineWidth < n; ++c) {
    const int32_t gap = g > 0 && c >= g ? q.Sum(c - g, c) : 0;
    if (gap >= 2) continue;
    const int32_t d = q.Sum(c, c + CodelineWidth);
    if (d > best) {
      best = d;
      chosen = c;
    }
  }
  if (chosen < 0) return r;
  const int32_t left = CheckedAdd(r.Left, chosen);
  return TRect{left, r.Top, CheckedAdd(left, CodelineWidth), r.Bottom};
}

}  // namespace newvcl32
