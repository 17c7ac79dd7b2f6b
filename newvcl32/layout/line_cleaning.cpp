// Repairs after a line is erased: the fringe the line leaves beside it and
// the strokes it cut through.
//
//   CleanBelowHLine, CleanAboveHLine, CleanRightOfVLine, CleanLeftOfVLine
//                           a one-pixel black fringe beside a line becomes white
//   ReconnectAcrossHLine, ReconnectAcrossVLine
//                           strokes that continue on both sides are bridged
//   EraseHLineRect, EraseVLineRect   fill, clean and reconnect one line rectangle
//
// Notes
//  1. A cleaner takes only a fringe exactly one pixel thick: a two-pixel
//     fringe is more likely a stroke that runs along the line than the
//     line's own ragged edge. A reconnector bridges only where the stroke is
//     two pixels deep on both sides, so a stroke that merely ends on the line
//     stays cut.
//  2. Pixels are compared with the image's own black value and written with
//     its own white and black values, so any depth is served.
//  3. Positions outside the image are skipped, so rectangles given by callers
//     (boxes kept from another page, lines at the very edge) never reach
//     outside the rows.
#include <algorithm>

#include "DIBUnit.h"

namespace newvcl32 {

// ---- Fringe cleaners and reconnectors ------------------------------------

void TDIB::CleanBelowHLine(int32_t X1, int32_t Y, int32_t X2) {
  const int64_t y1 = int64_t(Y) + 1, y2 = int64_t(Y) + 2;
  if (y2 >= int64_t(Height()) || y1 < 0) return;
  const int32_t black = GetBlackValue(), white = GetWhiteValue();
  const int64_t last = std::min<int64_t>(X2, int64_t(Width()) - 1);
  for (int64_t x = std::max<int64_t>(X1, 0); x <= last; ++x)
    if (GetPixelValue(int32_t(x), int32_t(y1)) == black && GetPixelValue(int32_t(x), int32_t(y2)) != black)
      SetPixelValue(int32_t(x), int32_t(y1), white);
}

void TDIB::CleanAboveHLine(int32_t X1, int32_t Y, int32_t X2) {
  const int64_t y1 = int64_t(Y) - 1, y2 = int64_t(Y) - 2;
  if (y2 < 0 || y1 >= int64_t(Height())) return;
  const int32_t black = GetBlackValue(), white = GetWhiteValue();
  const int64_t last = std::min<int64_t>(X2, int64_t(Width()) - 1);
  for (int64_t x = std::max<int64_t>(X1, 0); x <= last; ++x)
    if (GetPixelValue(int32_t(x), int32_t(y1)) == black && GetPixelValue(int32_t(x), int32_t(y2)) != black)
      SetPixelValue(int32_t(x), int32_t(y1), white);
}

void TDIB::CleanRightOfVLine(int32_t X, int32_t Y1, int32_t Y2) {
  const int64_t x1 = int64_t(X) + 1, x2 = int64_t(X) + 2;
  if (x2 >= int64_t(Width()) || x1 < 0) return;
  const int32_t black = GetBlackValue(), white = GetWhiteValue();
  const int64_t last = std::min<int64_t>(Y2, int64_t(Height()) - 1);
  for (int64_t y = std::max<int64_t>(Y1, 0); y <= last; ++y)
    if (GetPixelValue(int32_t(x1), int32_t(y)) == black && GetPixelValue(int32_t(x2), int32_t(y)) != black)
      SetPixelValue(int32_t(x1), int32_t(y), white);
}

void TDIB::CleanLeftOfVLine(int32_t X, int32_t Y1, int32_t Y2) {
  const int64_t x1 = int64_t(X) - 1, x2 = int64_t(X) - 2;
  if (x2 < 0 || x1 >= int64_t(Width())) return;
  const int32_t black = GetBlackValue(), white = GetWhiteValue();
  const int64_t last = std::min<int64_t>(Y2, int64_t(Height()) - 1);
  for (int64_t y = std::max<int64_t>(Y1, 0); y <= last; ++y)
    if (GetPixelValue(int32_t(x1), int32_t(y)) == black && GetPixelValue(int32_t(x2), int32_t(y)) != black)
      SetPixelValue(int32_t(x1), int32_t(y), white);
}

void TDIB::ReconnectAcrossHLine(const TRect& R) {
  if (int64_t(R.Bottom) + 2 >= int64_t(Height()) || int64_t(R.Top) - 2 < 0) return;
  const int32_t black = GetBlackValue();
  const int64_t last = std::min<int64_t>(R.Right, int64_t(Width()) - 1);
  for (int64_t x64 = std::max<int64_t>(R.Left, 0); x64 <= last; ++x64) {
    const int32_t x = int32_t(x64);
    if (GetPixelValue(x, R.Top - 1) == black && GetPixelValue(x, R.Top - 2) == black &&
        GetPixelValue(x, R.Bottom + 1) == black && GetPixelValue(x, R.Bottom + 2) == black)
      for (int32_t y = R.Top; y <= R.Bottom; ++y) SetPixelValue(x, y, black);
  }
}

void TDIB::ReconnectAcrossVLine(const TRect& R) {
  if (int64_t(R.Right) + 2 >= int64_t(Width()) || int64_t(R.Left) - 2 < 0) return;
  const int32_t black = GetBlackValue();
  const int64_t last = std::min<int64_t>(R.Bottom, int64_t(Height()) - 1);
  for (int64_t y64 = std::max<int64_t>(R.Top, 0); y64 <= last; ++y64) {
    const int32_t y = int32_t(y64);
    if (GetPixelValue(R.Left - 1, y) == black && GetPixelValue(R.Right + 1, y) == black &&
        GetPixelValue(R.Left - 2, y) == black && GetPixelValue(R.Right + 2, y) == black)
      for (int32_t x = R.Left; x <= R.Right; ++x) SetPixelValue(x, y, black);
  }
}

void TDIB::EraseHLineRect(const TRect& R, bool CleanBorder, bool ReconnectChars) {
  FillRect(R, uint32_t(GetWhiteValue()));
  if (CleanBorder) {
    CleanAboveHLine(R.Left, R.Top, R.Right);
    CleanBelowHLine(R.Left, R.Bottom, R.Right);
  }
  if (ReconnectChars) ReconnectAcrossHLine(R);
}

void TDIB::EraseVLineRect(const TRect& R, bool CleanBorder, bool ReconnectChars) {
  FillRect(R, uint32_t(GetWhiteValue()));
  if (CleanBorder) {
    CleanLeftOfVLine(R.Left, R.Top, R.Bottom);
    CleanRightOfVLine(R.Right, R.Top, R.Bottom);
  }
  if (ReconnectChars) ReconnectAcrossVLine(R);
}

}  // namespace newvcl32
