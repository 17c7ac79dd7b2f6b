// The boxes of a form: rectangles whose sides are ruling lines.
//
//   TopEndSquare, BottomEndSquare, LeftEndSquare, RightEndSquare
//                           the square end pieces of a line rectangle
//   FindRects               closed boxes, corners matched by end squares
//   EraseRectBox            the four sides of a box filled, cleaned, reconnected
//   RemoveRects             erases the boxes FindRects finds
//   FindFormRectsAndLines   every rectangle two crossing line pairs enclose
//
// Notes
//  1. A corner matches where the end squares of a horizontal and a vertical
//     line share a pixel; a square is as long as its line is thick, so a
//     1-pixel line must meet the other line at its very end pixel.
//  2. FindRects takes the lines of a found box out of play: a line used by
//     one box serves no other, so a line shared by two stacked boxes serves
//     only the upper one. The lines are marked as used rather than blanked
//     to (0, 0, 0, 0), since a blanked line's end squares would still cover
//     the image's top-left pixel, meet each other there and make a box of
//     four empty sides.
//  3. FindFormRectsAndLines tries every pair of horizontal lines with every
//     pair of vertical lines that cross both (fourth power in the number of
//     lines, affordable for the few dozen lines of a form) and keeps a box
//     only when no box of the list already covers the same area, so ordered
//     pairs and repeated calls add each box once.
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

// ---- End squares ----------------------------------------------------------

TRect TopEndSquare(const TRect& R) {
  return Rect(R.Left, R.Top, R.Right, CheckedAdd<int32_t>(R.Top, CheckedSub<int32_t>(R.Right, R.Left)));
}

TRect BottomEndSquare(const TRect& R) {
  return Rect(R.Left, CheckedSub<int32_t>(R.Bottom, CheckedSub<int32_t>(R.Right, R.Left)), R.Right, R.Bottom);
}

TRect LeftEndSquare(const TRect& R) {
  return Rect(R.Left, R.Top, CheckedAdd<int32_t>(R.Left, CheckedSub<int32_t>(R.Bottom, R.Top)), R.Bottom);
}

TRect RightEndSquare(const TRect& R) {
  return Rect(CheckedSub<int32_t>(R.Right, CheckedSub<int32_t>(R.Bottom, R.Top)), R.Top, R.Right, R.Bottom);
}

// ---- Closed boxes ----------------------------------------------------------

namespace {

// The first vertical line not yet used whose end square (Top: the top one)
// meets Square; -1 when none.
int32_t FirstVerticalAt(const TBlobList& V, const std::vector<bool>& used, const TRect& Square, bool Top) {
  for (int32_t j = 0; j < V.Count(); ++j) {
    const TRect& r = V.GetItem(j)->Rect;
    if (!used[size_t(j)] && RectsIntersect(Top ? TopEndSquare(r) : BottomEndSquare(r), Square)) return j;
  }
  return -1;
}

}  // namespace

int32_t TDIB::FindRects(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                        TRectBoxList& RectBoxList) const {
  TBlobList H, V;
  FindUniqueHLines(MinHLen, MaxHBreaks, 4.0, H);
  FindUniqueVLines(MinVLen, MaxVBreaks, 4.0, V);
  std::vector<bool> usedH(size_t(H.Count()), false), usedV(size_t(V.Count()), false);
  for (int32_t i = 0; i < H.Count(); ++i) {
    if (usedH[size_t(i)]) continue;
    const TRect top = H.GetItem(i)->Rect;
    const int32_t j = FirstVerticalAt(V, usedV, LeftEndSquare(top), true);
    const int32_t k = FirstVerticalAt(V, usedV, RightEndSquare(top), true);
    if (j < 0 || k < 0) continue;
    const TRect left = V.GetItem(j)->Rect, right = V.GetItem(k)->Rect;
    const TRect leftFoot = BottomEndSquare(left), rightFoot = BottomEndSquare(right);
    int32_t l = -1;
    for (int32_t c = 0; c < H.Count() && l < 0; ++c) {
      const TRect& r = H.GetItem(c)->Rect;
      if (!usedH[size_t(c)] && RectsIntersect(LeftEndSquare(r), leftFoot) && RectsIntersect(RightEndSquare(r), rightFoot))
        l = c;
    }
    if (l < 0) continue;
    RectBoxList.Add(left, top, right, H.GetItem(l)->Rect);
    usedV[size_t(j)] = usedV[size_t(k)] = usedH[size_t(l)] = usedH[size_t(i)] = true;
  }
  return RectBoxList.Count();
}

void TDIB::EraseRectBox(const TRectBoxItem& Box, bool ReconnectChars) {
  EraseHLineRect(Box.Top, true, false);
  EraseHLineRect(Box.Bottom, true, false);
  EraseVLineRect(Box.Left, true, false);
  EraseVLineRect(Box.Right, true, false);
  if (ReconnectChars) {
    ReconnectAcrossHLine(Box.Top);
    ReconnectAcrossHLine(Box.Bottom);
    ReconnectAcrossVLine(Box.Left);
    ReconnectAcrossVLine(Box.Right);
  }
}

void TDIB::RemoveRects(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                       bool ReconnectChars) {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  TRectBoxList boxes;
  FindRects(MinHLen, MaxHBreaks, MinVLen, MaxVBreaks, boxes);
  for (int32_t i = 0; i < boxes.Count(); ++i) EraseRectBox(*boxes.GetRectBox(i), ReconnectChars);
}

// ---- Rectangles of crossing lines ----------------------------------------------

namespace {

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The column ranges of two horizontal lines overlap.
bool ColumnsOverlap(const TRect& A, const TRect& B) {
  return InRange(B.Left, A.Left, A.Right) || InRange(B.Right, A.Left, A.Right) || InRange(A.Left, B.Left, B.Right) ||
         InRange(A.Right, B.Left, B.Right);
}

bool HasArea(const TRectBoxList& boxes, const TRect& A) {
  for (int32_t b = 0; b < boxes.Count(); ++b)
    if (RectsEqual(boxes.GetRectBox(b)->Area, A)) return true;
  return false;
}

}  // namespace

int32_t TDIB::FindFormRectsAndLines(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                                    TRectBoxList& RectBoxList, TBlobList& HorzLines, TBlobList& VertLines) const {
  FindUniqueHLines(MinHLen, MaxHBreaks, 4.0, HorzLines);
  FindUniqueVLines(MinVLen, MaxVBreaks, 4.0, VertLines);
  const int32_t nh = HorzLines.Count(), nv = VertLines.Count();
  for (int32_t i = 0; i < nh; ++i) {
    const TRect& hi = HorzLines.GetItem(i)->Rect;
    for (int32_t i2 = 0; i2 < nh; ++i2) {
      const TRect& hi2 = HorzLines.GetItem(i2)->Rect;
      if (i2 == i || !ColumnsOverlap(hi, hi2)) continue;
      for (int32_t j = 0; j < nv; ++j) {
        const TRect& vj = VertLines.GetItem(j)->Rect;
        if (!RectsIntersect(vj, hi) || !RectsIntersect(vj, hi2)) continue;
        for (int32_t j2 = 0; j2 < nv; ++j2) {
          const TRect& vj2 = VertLines.GetItem(j2)->Rect;
          if (j2 == j || !RectsIntersect(vj2, hi) || !RectsIntersect(vj2, hi2)) continue;
          TRect T = hi.Top < hi2.Top ? hi : hi2;
          TRect B = hi.Top < hi2.Top ? hi2 : hi;
          TRect L = vj.Left < vj2.Left ? vj : vj2;
          TRect R = vj.Left < vj2.Left ? vj2 : vj;
          T.Left = B.Left = L.Left;
          T.Right = B.Right = R.Right;
          L.Top = R.Top = T.Top;
          L.Bottom = R.Bottom = B.Bottom;
          const TRect A = RectsUnion(RectsUnion(RectsUnion(T, L), B), R);
          if (!HasArea(RectBoxList, A)) RectBoxList.Add(L, T, R, B);
        }
      }
    }
  }
  return RectBoxList.Count();
}

}  // namespace newvcl32
