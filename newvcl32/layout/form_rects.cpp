// The boxes of a form: rectangles whose sides are ruling lines.
//
//   TopEndSquare, BottomEndSquare, LeftEndSquare, RightEndSquare
//                           the square end pieces of a line rectangle
//   FindRects               closed boxes, corners matched by end squares
//   EraseRectBox            the four sides of a box filled, cleaned, reconnected
//   RemoveRects             erases the boxes FindRects finds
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

}  // namespace newvcl32
