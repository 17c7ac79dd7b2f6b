// Skew of a page from the edge of the black border (overscan) that
// surrounds it, by fitting a line through the border's reach in each row or
// column of a strip along one side.
//
//   FindSkewBlackBorderLeft, FindSkewBlackBorderRight    angle of a side edge
//   FindSkewBlackBorderTop, FindSkewBlackBorderBottom    angle of the top or
//                                                        bottom edge, with the
//                                                        fitted line
//
// Angles are in degrees, positive when the page is turned counter-clockwise
// as shown (the top or bottom edge rises to the right, a side edge moves to
// the right going down). The image is only read: the strip is a copy.
//
// Notes
//  1. The strip's width (or height) is what a skew of MaxAngle needs; the
//     result is not limited to MaxAngle. MaxAngle 0 gives a strip without
//     width, and 0 at once.
//  2. Each step works on the strip copy: two levels (Otsu limited to the
//     middle levels), optionally black specks closed, the ends trimmed of a
//     border crossing the strip, then one point per line: the length of the
//     black run from the strip's outer edge.
//  3. The line is fitted by RANSAC taking every point once as the first of a
//     pair, so the result does not depend on a random sequence.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "DIBUnit.h"
#include "support/RansacLine.h"

namespace newvcl32 {

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288L;

enum class Side { Left, Top, Right, Bottom };

// ---- Black-border walks ----------------------------------------------------------
// The strips are measured from the black border found with at most 0.5
// percent light pixels a line and no holes.

int32_t BlackBorder(const TDIB& dib, Side side) {
  switch (side) {
    case Side::Left: return dib.FindBlackBorderLeft(0.5, 0);
    case Side::Top: return dib.FindBlackBorderTop(0.5, 0);
    case Side::Right: return dib.FindBlackBorderRight(0.5, 0);
    case Side::Bottom: return dib.FindBlackBorderBottom(0.5, 0);
  }
  return 0;
}

// ---- Closing light specks ------------------------------------------------------

// Fills the boxes of the light components of at most one square millimetre
// that do not touch the strip's outer edge: specks inside the black border
// would otherwise cut the runs short.
void CloseLightSpecks(TDIB& S, Side side, const TDIB& page) {
  S.Thick(2);
  TBlobList specks;
  S.SegmentBlobStrongConnected(0, 0, 0, &specks, S.GetWhiteValue());
  const int64_t limit =
      Round((Extended(page.XResolution()) / 25.4L) * (Extended(page.YResolution()) / 25.4L));
  const int64_t w = S.Width(), h = S.Height();
  for (int32_t i = 0; i < specks.Count(); ++i) {
    const TBlobItem& b = *specks.GetItem(i);
    const bool inside = side == Side::Left    ? b.Rect.Left != 0
                        : side == Side::Right ? b.Rect.Right < w - 1
                        : side == Side::Top   ? b.Rect.Top > 0
                                              : b.Rect.Bottom < h - 1;
    if (b.Points.Count() <= limit && inside) S.FillRect(b.Rect, uint32_t(S.GetBlackValue()));
  }
}

// ---- The measure ------------------------------------------------------------------

struct TFittedEdge {
  double angle = 0;
  bool qualifies = false;
  double m = 0, n = 0;
};

// -ArcTan(m) in degrees for the fitted line y = m x + n; 0 when the slope
// cannot be had.
double SlopeAngle(const TABCLine& line, double& m, double& n) {
  try {
    line.GetSlopeAndIntercept(m, n);
    return double(-std::atan(Extended(m)) * 180 / kPi);
  } catch (const Exception&) {
    return 0;
  }
}

double SkewFromBorder(const TDIB& dib, Side side, double MaxAngle, bool HasWhiteNoise, double* FoundSlope,
                      double* FoundIntercept, double MinPointsPercentage) {
  const int64_t W = dib.Width(), H = dib.Height();
  if (W == 0 || H == 0) throw EIntOverflow();
  const Extended s = std::sin(Extended(MaxAngle) * kPi / 180);

  // Strip along the side, placed at the border, inside the image.
  int64_t left = 0, top = 0, right = 0, bottom = 0, dxShift = 0, dyShift = 0;
  switch (side) {
    case Side::Left: {
      const int64_t L = BlackBorder(dib, side);
      const int64_t dx = Round(s * H), dy = Round(s * (W - L));
      left = 0, top = dy, right = dx, bottom = H - 1 - dy;
      dxShift = std::max<int64_t>(std::min(L, W / 2) - 1, 0);
      break;
    }
    case Side::Right: {
      const int64_t Rb = BlackBorder(dib, side);
      // The border's width, not the page's, sizes the ends here.
      const int64_t dx = Round(s * H), dy = Round(s * (W - Rb));
      left = W - 1 - dx, top = dy, right = W - 1, bottom = H - 1 - dy;
      dxShift = -((W - 1) - std::max(std::min(Rb + 1, W - 1), W / 2));
      break;
    }
    case Side::Top: {
      const int64_t T = BlackBorder(dib, side);
      const int64_t dx = Round(s * (H - T)), dy = Round(s * W);
      left = dx, top = 0, right = W - 1 - dx, bottom = dy - 1;
      dyShift = std::max<int64_t>(std::min(T, H / 2) - 1, 0);
      break;
    }
    case Side::Bottom: {
      const int64_t B = BlackBorder(dib, side);
      const int64_t dx = Round(s * H), dy = Round(s * W);
      left = dx, top = H - 1 - dy, right = W - 1 - dx, bottom = H - 1;
      dyShift = -((H - 1) - std::max(std::min(B + 1, H - 1), H / 2));
      break;
    }
  }
  // Clip in 64 bits; a strip wholly outside (or reversed) leaves nothing.
  left = std::max<int64_t>(left + dxShift, 0), right = std::min<int64_t>(right + dxShift, W - 1);
  top = std::max<int64_t>(top + dyShift, 0), bottom = std::min<int64_t>(bottom + dyShift, H - 1);
  if (right <= left || bottom <= top) return 0;

  std::unique_ptr<TDIB> S =
      dib.GetSubImage(Rect(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)), false);
  if (S->PixelFormat() != pf1bit) {
    if (S->PixelFormat() != pf8bit) {
      S->SetPixelFormat(pf24bit);
      S->TrueColorToGray256(gcLuminanceSaturated, true, true, true);
    }
    S->AutoThreshold(tmOtsuSafe, 0, 255, true, 0, 255);
  }
  if (HasWhiteNoise) CloseLightSpecks(*S, side, dib);

  // Trim the ends: a border that crosses the strip, but at most a third.
  {
    const int32_t w = int32_t(S->Width()), h = int32_t(S->Height());
    if (side == Side::Left || side == Side::Right)
      S->Crop(Rect(0, std::min(BlackBorder(*S, Side::Top), h / 3), w - 1,
                   std::max(BlackBorder(*S, Side::Bottom), (2 * h) / 3)));
    else
      S->Crop(Rect(std::min(BlackBorder(*S, Side::Left), w / 3), 0,
                   std::max(BlackBorder(*S, Side::Right), (2 * w) / 3), h - 1));
  }

  const int32_t w = int32_t(S->Width()), h = int32_t(S->Height());
  TRansacLineFitting fit;
  fit.SelectionMethod = rsm_Every;
  switch (side) {
    case Side::Left:
      for (int32_t y = 0; y < h; ++y) fit.AddPoint(S->CountBlackPixelsLine(0, y, 1, 0), y);
      break;
    case Side::Right:
      for (int32_t y = 0; y < h; ++y) fit.AddPoint(w - 1 - S->CountBlackPixelsLine(w - 1, y, -1, 0), y);
      break;
    case Side::Top:
      for (int32_t x = 0; x < w; ++x) fit.AddPoint(x, S->CountBlackPixelsLine(x, 0, 0, 1));
      break;
    case Side::Bottom:
      for (int32_t x = 0; x < w; ++x) fit.AddPoint(x, h - 1 - S->CountBlackPixelsLine(x, h - 1, 0, -1));
      break;
  }
  fit.Execute();

  const TABCLine& line = fit.BestLine;
  double m = 0, n = 0;
  if (side == Side::Left || side == Side::Right) {
    if (!line.IsOblique()) return 0;
    // The fitted line is steep in x, y; its angle from the vertical.
    const double r = SlopeAngle(line, m, n);
    const double sign = r > 0 ? 1 : r < 0 ? -1 : 0;
    return -sign * (90 - std::fabs(r));
  }
  const bool enough = fit.Inliers > Round(Extended(w) * MinPointsPercentage / 100);
  double r = 0;
  if (enough && line.IsOblique()) r = SlopeAngle(line, m, n);
  else m = n = 0;
  if (FoundSlope) *FoundSlope = m;
  if (FoundIntercept) *FoundIntercept = n;
  return r;
}

}  // namespace

// FindSkewBlackBorderLeft / Right (MaxAngle, HasWhiteNoise)
//   The angle of the edge between the left (right) black border and the
//   page, from the vertical; 0 when the fitted edge is vertical or the strip
//   is empty. HasWhiteNoise closes light specks inside the border first.
//   pf1bit images are used as they are; others are made two-level on a copy.
//   An image without rows or columns raises the integer-overflow error.
double TDIB::FindSkewBlackBorderLeft(double MaxAngle, bool HasWhiteNoise) const {
  return SkewFromBorder(*this, Side::Left, MaxAngle, HasWhiteNoise, nullptr, nullptr, 0);
}

double TDIB::FindSkewBlackBorderRight(double MaxAngle, bool HasWhiteNoise) const {
  return SkewFromBorder(*this, Side::Right, MaxAngle, HasWhiteNoise, nullptr, nullptr, 0);
}

// FindSkewBlackBorderTop / Bottom (MaxAngle, HasWhiteNoise, FoundSlope,
//                                  FoundIntercept, MinPointsPercentage)
//   The angle of the top (bottom) edge, reported only when the fitted line
//   holds more than MinPointsPercentage percent of the strip's columns as
//   inliers and is oblique. FoundSlope and FoundIntercept (either may be
//   nullptr) receive the line y = m x + n in the trimmed strip's coordinates,
//   or 0 and 0 when no angle is reported; an empty strip writes nothing.
double TDIB::FindSkewBlackBorderTop(double MaxAngle, bool HasWhiteNoise, double* FoundSlope, double* FoundIntercept,
                                    double MinPointsPercentage) const {
  return SkewFromBorder(*this, Side::Top, MaxAngle, HasWhiteNoise, FoundSlope, FoundIntercept, MinPointsPercentage);
}

double TDIB::FindSkewBlackBorderBottom(double MaxAngle, bool HasWhiteNoise, double* FoundSlope,
                                       double* FoundIntercept, double MinPointsPercentage) const {
  return SkewFromBorder(*this, Side::Bottom, MaxAngle, HasWhiteNoise, FoundSlope, FoundIntercept,
                        MinPointsPercentage);
}

}  // namespace newvcl32
