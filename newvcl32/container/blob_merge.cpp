// Merging and filtering of blob lists. None of these reads image pixels.
//
//   MergeOverlapped, MergeEnclosed, MergeIdentical          pair scans
//   MergeSameVertical, MergeSameHorizontal, MergeSameHorizontalMaxH
//   Resize3SidesTouching                                    cuts rectangles sharing three sides
//   RemoveByRectEnclosed, RemoveByRectExcluded, RemoveByMaxSize, RemoveByWheightPercent
//
// The pair scans repeat passes until one changes nothing. In a pass an outer
// index I runs up over the items present at its start and an inner index J
// runs down from the current end; each operation has its own inner range and
// its own rule for what follows a change.
#include <algorithm>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

constexpr int32_t NoLimit = 2147483647;

int32_t CheckedAbs(int32_t v) { return v < 0 ? CheckedNeg<int32_t>(v) : v; }
int32_t AbsDiff(int32_t a, int32_t b) { return CheckedAbs(CheckedSub<int32_t>(a, b)); }
int32_t RectHeight(const TRect& r) { return CheckedAdd<int32_t>(CheckedSub<int32_t>(r.Bottom, r.Top), 1); }

// 0 means no limit; a negative limit takes the taller item of the pair.
int32_t PairLimit(int32_t Max, const TRect& a, const TRect& b) {
  if (Max == 0) return NoLimit;
  if (Max < 0) return std::max(RectHeight(a), RectHeight(b));
  return Max;
}

}  // namespace

// ---- Pair scans ------------------------------------------------------------

// With MinPercentage 0 any shared pixel qualifies and the inner scan covers
// every other item; otherwise only later items, and each union ends the pass.
// Only the rectangles are united: item I keeps its Tag, Wheight, centroid and
// points, and item J's are dropped. A negative MinPercentage unites all.
void TBlobList::MergeOverlapped(double MinPercentage) {
  bool changed;
  do {
    changed = false;
    const int32_t n = Count();
    for (int32_t I = 0; I < n && !changed; ++I) {
      if (MinPercentage == 0) {
        for (int32_t J = Count() - 1; J >= 0; --J) {
          if (J == I || !RectsIntersect(At(I).Rect, At(J).Rect)) continue;
          RectsUnion(At(I).Rect, At(J).Rect, At(I).Rect);
          Delete(J);
          changed = true;
          if (J < I) break;  // item I has moved down
        }
      } else {
        for (int32_t J = Count() - 1; J > I; --J) {
          if (!(RectsOverlapPercent(At(I).Rect, At(J).Rect) >= MinPercentage)) continue;
          RectsUnion(At(I).Rect, At(J).Rect, At(I).Rect);
          Delete(J);
          changed = true;
          break;
        }
      }
    }
  } while (changed);
}

// Of two equal rectangles the one with the lower index stays.
void TBlobList::MergeEnclosed() {
  bool changed;
  do {
    changed = false;
    const int32_t n = Count();
    for (int32_t I = 0; I < n && !changed; ++I) {
      for (int32_t J = Count() - 1; J >= 0; --J) {
        if (J == I || !RectInRect(At(J).Rect, At(I).Rect)) continue;
        Delete(J);
        changed = true;
        if (J < I) break;
      }
    }
  } while (changed);
}

void TBlobList::MergeIdentical() {
  bool changed;
  do {
    changed = false;
    const int32_t n = Count();
    for (int32_t I = 0; I < n; ++I) {
      for (int32_t J = Count() - 1; J > I; --J) {
        if (!RectsEqual(At(I).Rect, At(J).Rect)) continue;
        Delete(J);
        changed = true;
      }
    }
  } while (changed);
}

// Items sharing a column whose facing edges lie less than MaxDist apart;
// 0 means any distance, a negative MaxDist lets no pair qualify.
void TBlobList::MergeSameVertical(int32_t MaxDist) {
  const int32_t D = MaxDist == 0 ? NoLimit : MaxDist;
  bool changed;
  do {
    changed = false;
    const int32_t n = Count();
    for (int32_t I = 0; I < n; ++I) {
      for (int32_t J = Count() - 1; J > I; --J) {
        const TRect &a = At(I).Rect, &b = At(J).Rect;
        if (!(SameColumnBand(a, b) && (AbsDiff(a.Top, b.Bottom) < D || AbsDiff(a.Bottom, b.Top) < D))) continue;
        At(I).Merge(At(J));
        Delete(J);
        changed = true;
      }
    }
  } while (changed);
}

// Items sharing a row whose facing edges lie less than MaxDist apart (strict);
// 0 means any distance, a negative MaxDist the taller height of the pair.
void TBlobList::MergeSameHorizontal(int32_t MaxDist) {
  bool changed;
  do {
    changed = false;
    const int32_t n = Count();
    for (int32_t I = 0; I < n && !changed; ++I) {
      for (int32_t J = Count() - 1; J > I; --J) {
        const TRect &a = At(I).Rect, &b = At(J).Rect;
        const int32_t D = PairLimit(MaxDist, a, b);
        if (!(SameRowBand(a, b) && (AbsDiff(a.Left, b.Right) < D || AbsDiff(a.Right, b.Left) < D))) continue;
        At(I).Merge(At(J));
        Delete(J);
        changed = true;
      }
    }
  } while (changed);
}

// As MergeSameHorizontal, but the distances may equal the limit, and the
// merged band (max Bottom - min Top, without the + 1) must not exceed the
// height limit. Both limits read 0 and negative values alike.
void TBlobList::MergeSameHorizontalMaxH(int32_t MaxDist, int32_t MaxH) {
  bool changed;
  do {
    changed = false;
    const int32_t n = Count();
    for (int32_t I = 0; I < n && !changed; ++I) {
      for (int32_t J = Count() - 1; J > I; --J) {
        const TRect &a = At(I).Rect, &b = At(J).Rect;
        const int32_t D = PairLimit(MaxDist, a, b);
        const int32_t H = PairLimit(MaxH, a, b);
        if (!(SameRowBand(a, b) && (AbsDiff(a.Left, b.Right) <= D || AbsDiff(a.Right, b.Left) <= D) &&
              CheckedSub<int32_t>(std::max(a.Bottom, b.Bottom), std::min(a.Top, b.Top)) <= H))
          continue;
        At(I).Merge(At(J));
        Delete(J);
        changed = true;
      }
    }
  } while (changed);
}

// ---- Resize3SidesTouching --------------------------------------------------

namespace {

// One pair of a pass; returns the number of changes counted. A write counts
// even when it leaves the value as it was.
int32_t CutPair(TRect& A, TRect& B, int32_t HT, int32_t VT) {
  if (AbsDiff(A.Left, B.Left) <= HT && AbsDiff(A.Right, B.Right) <= HT) {
    A.Left = B.Left = std::min(A.Left, B.Left);
    A.Right = B.Right = std::max(A.Right, B.Right);
    if (AbsDiff(A.Top, B.Top) <= VT) {
      if (B.Bottom < A.Bottom) { A.Top = B.Bottom; return 1; }
      if (A.Bottom < B.Bottom) { B.Top = A.Bottom; return 1; }
    } else if (AbsDiff(A.Bottom, B.Bottom) <= VT) {
      if (A.Top < B.Top) { A.Bottom = B.Top; return 1; }
      if (B.Top < A.Top) { B.Bottom = A.Top; return 1; }
    } else {
      if (B.Top < A.Top && A.Bottom < B.Bottom) { A = TRect{}; return 1; }
      if (A.Top < B.Top && B.Bottom < A.Bottom) { B = TRect{}; return 1; }
    }
    return 0;
  }
  if (AbsDiff(A.Top, B.Top) <= VT && AbsDiff(A.Bottom, B.Bottom) <= VT) {
    if (AbsDiff(A.Left, B.Left) <= HT) {
      if (B.Right < A.Right) A.Left = B.Right;
      else if (A.Right < B.Right) B.Left = A.Right;
      else return 0;
      A.Top = B.Top = std::min(A.Top, B.Top);
      A.Bottom = B.Bottom = std::max(A.Bottom, B.Bottom);
      return 1;
    }
    if (AbsDiff(A.Right, B.Right) <= HT) {
      if (A.Left < B.Left) { A.Right = B.Left; return 1; }
      if (B.Left < A.Left) { B.Right = A.Left; return 1; }
      return 0;
    }
    if (B.Left < A.Left && A.Right < B.Right) { A = TRect{}; return 1; }
    if (A.Left < B.Left && B.Right < A.Right) { B = TRect{}; return 1; }
  }
  return 0;
}

}  // namespace

// Passes repeat while one counts a change. A pass depends only on the
// rectangles it starts from, and some lists come back to a state they had
// (a later pair undoes an earlier cut, or a pass only rewrites equal values),
// which would repeat forever: the passes stop when the rectangles after a
// pass equal those of an earlier checkpoint (Brent's cycle search, which
// catches a pass that leaves everything as it was at once). Lists that
// settle get exactly the count of changes they always had; a list caught in
// a cycle returns the changes counted up to the moment it is detected.
// Every value a pass writes is one the list already held (or 0), so the
// states are finitely many and the search always ends; the pass ceiling
// only caps the time a pathologically long cycle could take. Lists that
// settle do so within a handful of passes.
int32_t TBlobList::Resize3SidesTouching(int32_t HTollerance, int32_t VTollerance) {
  constexpr int32_t MaxPasses = 1 << 16;
  auto snapshot = [this] {
    std::vector<TRect> s;
    s.reserve(FItems.size());
    for (const auto& item : FItems) s.push_back(item->Rect);
    return s;
  };
  int32_t result = 0;
  std::vector<TRect> checkpoint;
  int32_t power = 1, sinceCheckpoint = 0;
  for (int32_t pass = 1;; ++pass) {
    std::vector<TRect> before = snapshot();
    bool changed = false;
    const int32_t n = Count();
    for (int32_t I = 0; I < n; ++I) {
      for (int32_t J = 0; J < n; ++J) {
        if (J == I) continue;
        if (int32_t c = CutPair(At(I).Rect, At(J).Rect, HTollerance, VTollerance)) {
          result = CheckedAdd<int32_t>(result, c);
          changed = true;
        }
      }
    }
    for (int32_t i = Count() - 1; i >= 0; --i) {
      const TRect& r = At(i).Rect;
      if (IsZeroRect(r) || AbsDiff(r.Top, r.Bottom) <= VTollerance || AbsDiff(r.Right, r.Left) <= HTollerance)
        Delete(i);
    }
    if (!changed) return result;
    std::vector<TRect> after = snapshot();
    if (after == before || after == checkpoint || pass == MaxPasses) return result;
    if (++sinceCheckpoint == power) {
      checkpoint = std::move(after);
      power *= 2;
      sinceCheckpoint = 0;
    }
  }
}

// ---- Removals --------------------------------------------------------------

void TBlobList::RemoveByRectEnclosed(const TRect& ARect) {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (RectInRect(At(i).Rect, ARect)) Delete(i);
}

// Also removes items that are not well formed.
void TBlobList::RemoveByRectExcluded(const TRect& ARect) {
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (!RectInRect(At(i).Rect, ARect)) Delete(i);
}

void TBlobList::RemoveByMaxSize(int32_t MaxW, int32_t MaxH) {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TRect& r = At(i).Rect;
    if (CheckedAdd<int32_t>(AbsDiff(r.Right, r.Left), 1) > MaxW ||
        CheckedAdd<int32_t>(AbsDiff(r.Bottom, r.Top), 1) > MaxH)
      Delete(i);
  }
}

// The fill ratio P = Wheight * 100 / area, both products in 32 bits, the
// quotient rounded to double. An item of zero area raises the floating
// division error (invalid operation when its Wheight is 0 too).
void TBlobList::RemoveByWheightPercent(double MinToBeRemoved, double MaxToBeRemoved) {
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TBlobItem& item = At(i);
    const TRect& r = item.Rect;
    const int32_t w = CheckedAdd<int32_t>(CheckedSub<int32_t>(r.Right, r.Left), 1);
    const int32_t h = CheckedAdd<int32_t>(CheckedSub<int32_t>(r.Bottom, r.Top), 1);
    const int32_t area = CheckedMul<int32_t>(w, h);
    const int32_t weight = CheckedMul<int32_t>(item.Wheight, 100);
    const double P = double(FDiv<Extended>(Extended(weight), Extended(area)));
    if (MinToBeRemoved <= P && P <= MaxToBeRemoved) Delete(i);
  }
}

}  // namespace newvcl32
