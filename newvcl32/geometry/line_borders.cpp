// Line borders and border changes: where a dark line, or a sudden change of
// the amount of black, runs along an edge of the page.
//
//   FindLineBorderLeft, FindLineBorderRight        a dark line along a side,
//   FindLineBorderTop, FindLineBorderBottom        fitted through 1 cm bands
//   FindBorderChangeLeft, FindBorderChangeTop      the first sharp change of
//   FindBorderChangeRight, FindBorderChangeBottom  black in the middle third
//   FindBorderChange                               the four at once
//
// All of them read black profiles (CreateYHistBlack / CreateXHistBlack), so
// they serve pf1bit, pf8bit and pf24bit images; any other image, and an image
// without pixels, answers the side's no-border value without reading.
//
// Notes
//  1. The strip depth comes from a resolution and a size in inches. A strip
//     deeper than the image is cut at the opposite edge, so that no profile
//     is asked for columns or rows outside the image; a negative size gives
//     an empty strip.
//  2. The line-border bands advance by half a centimetre; below 4 dpi that
//     rounds to nothing, and they advance one pixel instead.
#include <algorithm>

#include "DIBUnit.h"
#include "support/LinearRegression.h"

namespace newvcl32 {

namespace {

bool HasBlackProfiles(const TDIB& dib) {
  const TPixelFormat pf = dib.PixelFormat();
  return (pf == pf1bit || pf == pf8bit || pf == pf24bit) && dib.Width() > 0 && dib.Height() > 0;
}

// Round(resolution x inches): pixels examined from the edge inwards.
int64_t StripDepth(int32_t Resolution, double Inches) {
  return std::max<int64_t>(Round(Extended(Resolution) * Inches), 0);
}

// ---- Line borders ------------------------------------------------------------

enum class Side { Left, Top, Right, Bottom };

// Walks the bands of one side and fits the line through the first dark
// position of each band. The result is the fitted distance from the edge at
// X = 0 (Round(B)), or 0 when the line was found in too few bands.
int64_t FitLineBorder(const TDIB& dib, Side side, double MaxBorderSize, int32_t MinLinePercentage) {
  const bool columns = side == Side::Left || side == Side::Right;
  const bool fromEnd = side == Side::Right || side == Side::Bottom;
  const int64_t w = dib.Width(), h = dib.Height();
  const int64_t along = columns ? h : w;   // the bands run along this axis
  const int64_t across = columns ? w : h;  // the strip's depth is on this one
  const int64_t f = StripDepth(columns ? dib.XResolution() : dib.YResolution(), MaxBorderSize);
  const int64_t depth = std::min(f, across - 1);
  const int64_t bandLength = Round(Extended(dib.YResolution()) / 2.54L);
  const int64_t lineThreshold = Round(Extended(bandLength) * 0.8L);
  const int64_t step = std::max<int64_t>(bandLength / 2, 1);

  TLinearRegression fit;
  int64_t bands = 0;
  int64_t firstX = 0;
  bool distinctX = false;
  for (int64_t g = f; g < along; g += step) {
    const int64_t G = std::min(g + bandLength - 1, along - 1);
    const int32_t g32 = int32_t(g), G32 = int32_t(G);
    const int32_t inner = int32_t(fromEnd ? across - depth - 1 : 0);
    const int32_t outer = int32_t(fromEnd ? across - 1 : depth);
    const PIntArray P = columns ? dib.CreateYHistBlack(Rect(inner, g32, outer, G32), true)
                                : dib.CreateXHistBlack(Rect(g32, inner, G32, outer), true);
    // The edge line itself (entry depth for the far sides) is not examined.
    int64_t found = -1;
    if (fromEnd) {
      for (int64_t k = depth - 1; k >= 0 && found < 0; --k)
        if (P[size_t(k)] > lineThreshold) found = depth - k;
    } else {
      for (int64_t k = 0; k < depth && found < 0; ++k)
        if (P[size_t(k)] > lineThreshold) found = k;
    }
    if (found >= 0) {
      // X runs from the corner where the result is read: the bottom row for
      // the side lines, column 0 (top) or the last column (bottom).
      const int64_t middle = (g + G) / 2;
      const int64_t X = (columns || fromEnd) ? (along - 1) - middle : middle;
      if (fit.Count() == 0) firstX = X;
      else if (X != firstX) distinctX = true;
      fit.NextValue(double(X), double(found));
    }
    ++bands;
  }

  double A = 0, B = 0;
  // Two bands sharing one X happen only below a few dpi; they fit no line.
  if (fit.Count() > 1 && distinctX &&
      Extended(fit.Count()) * 100 / Extended(bands) > MinLinePercentage)
    fit.GetLineCoefficients(A, B);
  return Round(B);
}

// ---- Border changes ------------------------------------------------------------

// The first entry, walking P from `first` to `last`, whose black count
// differs from the running reference by more than MinDeltaPercent percent of
// it (a drop when DarkToLight, a rise otherwise); -1 when there is none.
int64_t FirstChange(const int32_t* P, int64_t first, int64_t last, double MinDeltaPercent, bool DarkToLight) {
  const int64_t s = DarkToLight ? 1 : -1;
  const int64_t dir = first <= last ? 1 : -1;
  int64_t C = P[first];
  for (int64_t i = first;; i += dir) {
    if (s * (C - P[i]) > Round(Extended(C) * MinDeltaPercent / 100)) return i;
    C = (C + P[i]) / 2;
    if (i == last) return -1;
  }
}

}  // namespace

// FindLineBorderLeft / Right / Top / Bottom
//   The position of a dark straight line running along one side within
//   MaxBorderSize inches of it: the column where the left (right) line meets
//   the bottom row, the row where the top line meets column 0 and the bottom
//   line the last column. The line must be found in more than
//   MinLinePercentage percent of the bands; otherwise left and top answer 0,
//   right Width - 1 and bottom Height - 1.
int32_t TDIB::FindLineBorderLeft(double MaxBorderSize, int32_t MinLinePercentage) const {
  if (!HasBlackProfiles(*this)) return 0;
  return CheckedCast<int32_t>(FitLineBorder(*this, Side::Left, MaxBorderSize, MinLinePercentage));
}

int32_t TDIB::FindLineBorderRight(double MaxBorderSize, int32_t MinLinePercentage) const {
  const int64_t w = Width();
  if (!HasBlackProfiles(*this)) return CheckedCast<int32_t>(w - 1);
  return CheckedCast<int32_t>(w - FitLineBorder(*this, Side::Right, MaxBorderSize, MinLinePercentage) - 1);
}

int32_t TDIB::FindLineBorderTop(double MaxBorderSize, int32_t MinLinePercentage) const {
  if (!HasBlackProfiles(*this)) return 0;
  return CheckedCast<int32_t>(FitLineBorder(*this, Side::Top, MaxBorderSize, MinLinePercentage));
}

int32_t TDIB::FindLineBorderBottom(double MaxBorderSize, int32_t MinLinePercentage) const {
  const int64_t h = Height();
  if (!HasBlackProfiles(*this)) return CheckedCast<int32_t>(h - 1);
  return CheckedCast<int32_t>(h - FitLineBorder(*this, Side::Bottom, MaxBorderSize, MinLinePercentage) - 1);
}

// FindBorderChangeLeft / Top / Right / Bottom
//   In the middle third of one side, the first column (row) counted from the
//   edge where the black count changes by more than MinDeltaPercent percent
//   of a running reference that halves towards each new value: a drop when
//   DarkToLight, a rise otherwise. Left and top answer 0 without a change,
//   right Width - 1 and bottom Height - 1. MaxBorderSize (inches) bounds the
//   walk; the left and top walks include the column (row) at that depth, the
//   right and bottom walks leave out the edge column (row) itself.
int32_t TDIB::FindBorderChangeLeft(double MinDeltaPercent, double MaxBorderSize, bool DarkToLight) const {
  if (!HasBlackProfiles(*this)) return 0;
  const int64_t w = Width(), h = Height();
  const int64_t D = std::min(StripDepth(XResolution(), MaxBorderSize), w - 1);
  const int32_t third = int32_t(h / 3);
  const PIntArray P = CreateYHistBlack(Rect(0, third, int32_t(D), third * 2), true);
  return int32_t(std::max<int64_t>(FirstChange(P.get(), 0, D, MinDeltaPercent, DarkToLight), 0));
}

int32_t TDIB::FindBorderChangeTop(double MinDeltaPercent, double MaxBorderSize, bool DarkToLight) const {
  if (!HasBlackProfiles(*this)) return 0;
  const int64_t w = Width(), h = Height();
  const int64_t D = std::min(StripDepth(YResolution(), MaxBorderSize), h - 1);
  const int32_t third = int32_t(w / 3);
  const PIntArray P = CreateXHistBlack(Rect(third, 0, third * 2, int32_t(D)), true);
  return int32_t(std::max<int64_t>(FirstChange(P.get(), 0, D, MinDeltaPercent, DarkToLight), 0));
}

int32_t TDIB::FindBorderChangeRight(double MinDeltaPercent, double MaxBorderSize, bool DarkToLight) const {
  const int64_t w = Width(), h = Height();
  if (!HasBlackProfiles(*this)) return CheckedCast<int32_t>(w - 1);
  const int64_t D = std::min(StripDepth(XResolution(), MaxBorderSize), w - 1);
  // Without a column before the edge there is nothing to walk (and no
  // reference to start from).
  if (D < 1) return int32_t(w - 1);
  const int32_t third = int32_t(h / 3);
  const PIntArray P = CreateYHistBlack(Rect(int32_t(w - D - 1), third, int32_t(w - 1), third * 2), true);
  const int64_t i = FirstChange(P.get(), D - 1, 0, MinDeltaPercent, DarkToLight);
  return int32_t(i < 0 ? w - 1 : w - D - 1 + i);
}

int32_t TDIB::FindBorderChangeBottom(double MinDeltaPercent, double MaxBorderSize, bool DarkToLight) const {
  const int64_t w = Width(), h = Height();
  if (!HasBlackProfiles(*this)) return CheckedCast<int32_t>(h - 1);
  const int64_t D = std::min(StripDepth(YResolution(), MaxBorderSize), h - 1);
  if (D < 1) return int32_t(h - 1);
  const int32_t third = int32_t(w / 3);
  const PIntArray P = CreateXHistBlack(Rect(third, int32_t(h - D - 1), third * 2, int32_t(h - 1)), true);
  const int64_t i = FirstChange(P.get(), D - 1, 0, MinDeltaPercent, DarkToLight);
  return int32_t(i < 0 ? h - 1 : h - D - 1 + i);
}

// FindBorderChange
//   (Left, Top, Right, Bottom) from the four side finders, in that order.
TRect TDIB::FindBorderChange(double MinAllowedDelta, double MaxBorderSize, bool DarkToLight) const {
  TRect r;
  r.Left = FindBorderChangeLeft(MinAllowedDelta, MaxBorderSize, DarkToLight);
  r.Top = FindBorderChangeTop(MinAllowedDelta, MaxBorderSize, DarkToLight);
  r.Right = FindBorderChangeRight(MinAllowedDelta, MaxBorderSize, DarkToLight);
  r.Bottom = FindBorderChangeBottom(MinAllowedDelta, MaxBorderSize, DarkToLight);
  return r;
}

}  // namespace newvcl32
