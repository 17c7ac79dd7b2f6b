// Folded corners, fold or tear zones along the edges, and the piggy-back
// pattern of one scanned side of a cheque.
//
//   Check21          the whole measure, in pixels, converted to 1/100 inch last
//   (internal)
//   BorderRuns       the black run from every border pixel inwards
//   FindCorner       square test, line fit and triangle test of one corner
//   CornerAllowance  the black depth the corner folds explain along one edge
//   EdgeThreshold    a third of the mean positive excess along one edge
//   ForEachRun       the runs of excess above that threshold
//   RefineDepth      narrows a side zone to its mostly black band
//   SameBlock        the piggy-back comparison of two end blocks
//
// Notes
//  1. Missing paper shows as black touching the border: a folded-over corner
//     leaves a black triangle, a fold or tear along an edge a notch reaching in
//     from it. Each run profile entry ends on the first paper pixel, so a line
//     fitted through those pixels is the fold line of a corner.
//  2. Every rectangle count below is four reads of one integral image, so the
//     corner search and the depth refinement cost one count per size tried.
//  3. The top, bottom and right zones span the depth plus one row or column
//     (the first paper pixel), the left zone the depth alone. Callers compare
//     these sizes with their thresholds, so the difference is kept.
//  4. A fitted line may cross an image edge far beyond 32-bit coordinates; such
//     an intercept lies outside the image and gives no corner, as any other
//     intercept outside it does.
//  5. The end-block share is taken over the run's rectangle clipped to the
//     image: a run as deep as the whole image would otherwise ask for a row
//     beyond it, and the count would refuse the rectangle.
#include <algorithm>
#include <vector>

#include "ChequeMeasures.h"

namespace iqa {

using namespace vcl;
using newvcl32::rsm_Every;
using newvcl32::TABCLine;
using newvcl32::TRansacLineFitting;

namespace {

constexpr Extended kSquareBlack = 0.99L;    // share of black that keeps a corner square growing
constexpr Extended kTriangleBlack = 0.45L;  // share of black that makes the fold box a corner fold
constexpr Extended kEndBlockPercent = 90;   // percent of black that makes an edge end a block
constexpr Extended kBandBlack = 0.5L;       // a side band below this share of black is cut off
constexpr Extended kRefineKeep = 0.9L;      // refined depths at least this share of the run's stay
constexpr Extended kPiggyBackTolerance = 0.1L;

struct TRunProfiles {
  std::vector<int32_t> Top, Bottom, Left, Right;
};

TRunProfiles BorderRuns(const TDIB& image) {
  const int32_t w = int32_t(image.Width()), h = int32_t(image.Height());
  TRunProfiles runs{std::vector<int32_t>(size_t(w), 0), std::vector<int32_t>(size_t(w), 0),
                    std::vector<int32_t>(size_t(h), 0), std::vector<int32_t>(size_t(h), 0)};
  for (int32_t x = 0; x < w; ++x) {
    runs.Top[size_t(x)] = image.CountBlackPixelsLine(x, 0, 0, 1);
    runs.Bottom[size_t(x)] = image.CountBlackPixelsLine(x, h - 1, 0, -1);
  }
  for (int32_t y = 0; y < h; ++y) {
    runs.Left[size_t(y)] = image.CountBlackPixelsLine(0, y, 1, 0);
    runs.Right[size_t(y)] = image.CountBlackPixelsLine(w - 1, y, -1, 0);
  }
  return runs;
}

TRect Spanned(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return TRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

int64_t PixelsOf(const TRect& r) { return (int64_t(r.Right) - r.Left + 1) * (int64_t(r.Bottom) - r.Top + 1); }

// One image corner; u counts columns and v rows from it inwards.
struct TCorner {
  bool Right;
  bool Bottom;
  int32_t FirstSize;  // the square test's first size
};

// The size (legs along the horizontal and the vertical edge, both ends
// included) of the fold at one corner, (0, 0) when there is none.
TPoint FindCorner(const TDIB& integral, const TRunProfiles& runs, const TCorner& corner) {
  const int32_t w = int32_t(integral.Width()), h = int32_t(integral.Height());
  const auto X = [&](int32_t u) { return corner.Right ? w - 1 - u : u; };
  const auto Y = [&](int32_t v) { return corner.Bottom ? h - 1 - v : v; };

  const int32_t last = std::min(w, h) - 1;
  int32_t s = corner.FirstSize;
  while (s < last) {
    const TRect square = Spanned(X(0), Y(0), X(s), Y(s));
    if (integral.CountPixelsAsIntegralImage(square) < kSquareBlack * Extended(PixelsOf(square))) break;
    ++s;
  }
  if (s < 1) return TPoint{0, 0};

  const std::vector<int32_t>& across = corner.Bottom ? runs.Bottom : runs.Top;  // by column
  const std::vector<int32_t>& down = corner.Right ? runs.Right : runs.Left;     // by row
  TRansacLineFitting fit;
  fit.SelectionMethod = rsm_Every;
  for (int32_t k = s; k >= 1; --k) {
    const int32_t depth = across[size_t(X(k))];
    if (depth >= 1) fit.AddPoint(X(k), Y(depth));
    const int32_t width = down[size_t(Y(k))];
    if (width >= 1) fit.AddPoint(X(width), Y(k));
  }
  if (fit.Points.size() >= 2) fit.Execute();
  const TABCLine& line = fit.BestLine;
  if (!line.IsOblique()) return TPoint{0, 0};

  int32_t x0 = 0, y0 = 0;
  try {
    x0 = line.GetX(Y(0));
    y0 = line.GetY(X(0));
  } catch (const EIntOverflow&) {
    return TPoint{0, 0};
  }
  if (x0 < 0 || x0 > w - 1 || y0 < 0 || y0 > h - 1) return TPoint{0, 0};
  const TRect box = Spanned(X(0), Y(0), x0, y0);
  if (!(integral.CountPixelsAsIntegralImage(box) > kTriangleBlack * Extended(PixelsOf(box)))) return TPoint{0, 0};
  return TPoint{box.Right - box.Left + 1, box.Bottom - box.Top + 1};
}

// The black depth expected at each of the n positions of an edge from the
// folds of its two corners: a ramp from the fold's full depth at the image
// corner down to the fold line. `along` is a fold's leg on this edge,
// `depth` its leg on the other edge.
std::vector<int32_t> CornerAllowance(int32_t n, int32_t firstAlong, int32_t firstDepth, int32_t lastAlong,
                                     int32_t lastDepth) {
  std::vector<int32_t> allowance(size_t(n), 0);
  for (int32_t p = 0; p < n; ++p) {
    const int32_t fromLast = (n - 1) - p;
    if (p < firstAlong && firstDepth > 0) {
      const Extended ratio = Extended(firstDepth) / Extended(firstAlong);
      allowance[size_t(p)] = CheckedCast<int32_t>(Round(ratio * Extended(firstAlong - p)));
    } else if (p > (n - 1) - lastAlong && lastDepth > 0) {
      const Extended ratio = Extended(lastDepth) / Extended(lastAlong);
      allowance[size_t(p)] = CheckedCast<int32_t>(Round(ratio * Extended(lastAlong - fromLast)));
    }
  }
  return allowance;
}

int32_t Excess(const std::vector<int32_t>& profile, const std::vector<int32_t>& allowance, size_t p) {
  return CheckedSub(profile[p], allowance[p]);
}

// A third of the mean positive excess, at least 1; 0 when no position
// exceeds its allowance.
int32_t EdgeThreshold(const std::vector<int32_t>& profile, const std::vector<int32_t>& allowance) {
  int64_t sum = 0;
  int64_t count = 0;
  for (size_t p = 0; p < profile.size(); ++p) {
    const int32_t excess = Excess(profile, allowance, p);
    if (excess > 0) {
      sum = CheckedAdd<int64_t>(sum, excess);
      ++count;
    }
  }
  if (count == 0) return 0;
  return std::max<int32_t>(1, CheckedCast<int32_t>(Round(Extended(sum) / Extended(count) / 3)));
}

struct TRun {
  int32_t Start = 0;
  int32_t Length = 0;
  int32_t Depth = 0;  // the largest raw profile value inside, not the largest excess
};

// Calls visit(run) for every closed run of positions whose excess is above
// threshold, from the first position to the last.
template <class Visit>
void ForEachRun(const std::vector<int32_t>& profile, const std::vector<int32_t>& allowance, int32_t threshold,
                Visit&& visit) {
  const size_t n = profile.size();
  TRun run;
  bool open = false;
  for (size_t p = 0; p < n; ++p) {
    if (Excess(profile, allowance, p) > threshold) {
      if (!open) run = TRun{int32_t(p), 0, 0};
      open = true;
      ++run.Length;
      run.Depth = std::max(run.Depth, profile[p]);
      if (p + 1 < n) continue;
    } else if (!open) {
      continue;
    }
    visit(run);
    open = false;
  }
}

// The narrowest depth d of a left or right zone such that every band from
// the zone's depth down to d columns is less than half black; the deeper
// runs inside it are then single spikes, not part of the fold.
int32_t RefineDepth(const TDIB& integral, bool rightEdge, const TRun& run) {
  const int32_t w = int32_t(integral.Width());
  const int32_t e = run.Start + run.Length - 1;
  int32_t d = run.Depth;
  for (int32_t band = run.Depth; band >= 1; --band) {
    const TRect r = rightEdge ? TRect{w - 1 - band, run.Start, w - 1, e} : TRect{0, run.Start, band - 1, e};
    if (!(integral.CountPixelsAsIntegralImage(r) < kBandBlack * Extended(band) * Extended(run.Length))) break;
    d = band;
  }
  return d;
}

struct TEndBlock {
  int32_t Length = 0;
  int32_t Depth = 0;
};

bool Close(int32_t a, int32_t b) {
  const Extended difference = Extended(a) > Extended(b) ? Extended(a) - Extended(b) : Extended(b) - Extended(a);
  return difference < kPiggyBackTolerance * Extended(a) && difference < kPiggyBackTolerance * Extended(b);
}

bool SameBlock(const TEndBlock& a, const TEndBlock& b) {
  if (a.Length <= 0 || a.Depth <= 0 || b.Length <= 0 || b.Depth <= 0) return false;
  return Close(a.Length, b.Length) && Close(a.Depth, b.Depth);
}

int32_t ToHundredths(int32_t pixels, int32_t dpi) {
  return CheckedCast<int32_t>(Round(FDiv<Extended>(Extended(CheckedMul(pixels, 100)), Extended(dpi))));
}

void ConvertZones(TBlobList& list, int32_t dpiX, int32_t dpiY) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    TRect& r = list.GetItem(i)->Rect;
    const TRect converted{ToHundredths(r.Left, dpiX), ToHundredths(r.Top, dpiY), ToHundredths(r.Right, dpiX),
                          ToHundredths(r.Bottom, dpiY)};
    r = converted;
  }
}

enum TEdge { eTop, eBottom, eLeft, eRight };

}  // namespace

int32_t Check21(const TDIB& Image, TPoint& TopLeftAngle, TPoint& TopRightAngle, TPoint& BottomRightAngle,
                TPoint& BottomLeftAngle, TBlobList& TopEdgeTearFold, TBlobList& RightEdgeTearFold,
                TBlobList& BottomEdgeTearFold, TBlobList& LeftEdgeTearFold, bool& PiggyBack) {
  const std::unique_ptr<TDIB> integral = Image.GetIntegralImage();
  const int32_t w = int32_t(Image.Width()), h = int32_t(Image.Height());
  PiggyBack = false;
  TopLeftAngle = TopRightAngle = BottomRightAngle = BottomLeftAngle = TPoint{0, 0};
  TEndBlock topLeft, topRight, bottomLeft, bottomRight;
  const TRunProfiles runs = BorderRuns(Image);

  // A corner square needs two rows and two columns.
  if (std::min(w, h) >= 2) {
    TopLeftAngle = FindCorner(*integral, runs, TCorner{false, false, 1});
    TopRightAngle = FindCorner(*integral, runs, TCorner{true, false, 0});
    BottomRightAngle = FindCorner(*integral, runs, TCorner{true, true, 1});
    BottomLeftAngle = FindCorner(*integral, runs, TCorner{false, true, 1});
  }
  const TPoint tl = TopLeftAngle, tr = TopRightAngle, br = BottomRightAngle, bl = BottomLeftAngle;

  int32_t zones = 0;
  for (const TEdge edge : {eTop, eBottom, eLeft, eRight}) {
    const bool horizontal = edge == eTop || edge == eBottom;
    const std::vector<int32_t>& profile =
        edge == eTop ? runs.Top : edge == eBottom ? runs.Bottom : edge == eLeft ? runs.Left : runs.Right;
    const int32_t n = horizontal ? w : h;
    const std::vector<int32_t> allowance = edge == eTop      ? CornerAllowance(n, tl.X, tl.Y, tr.X, tr.Y)
                                           : edge == eBottom ? CornerAllowance(n, bl.X, bl.Y, br.X, br.Y)
                                           : edge == eLeft   ? CornerAllowance(n, tl.Y, tl.X, bl.Y, bl.X)
                                                             : CornerAllowance(n, tr.Y, tr.X, br.Y, br.X);
    const int32_t threshold = EdgeThreshold(profile, allowance);
    if (threshold == 0) continue;
    TBlobList& list = edge == eTop      ? TopEdgeTearFold
                      : edge == eBottom ? BottomEdgeTearFold
                      : edge == eLeft   ? LeftEdgeTearFold
                                        : RightEdgeTearFold;
    ForEachRun(profile, allowance, threshold, [&](const TRun& run) {
      if (run.Length < 2 || !(int64_t(run.Depth) > 2 * int64_t(threshold))) return;
      const int32_t s = run.Start, e = run.Start + run.Length - 1, D = run.Depth;
      if (s >= 1 && e <= n - 2) {
        switch (edge) {
          case eTop: list.Add(s, 0, e, D); break;
          case eBottom: list.Add(s, h - 1 - D, e, h - 1); break;
          case eRight: list.Add(w - 1 - D, s, w - 1, e); break;
          case eLeft: list.Add(0, s, D - 1, e); break;
        }
        ++zones;
        if (!horizontal) {
          const int32_t d = RefineDepth(*integral, edge == eRight, run);
          if (Extended(d) < kRefineKeep * Extended(D))
            list.GetItem(list.Count() - 1)->Rect = edge == eRight ? TRect{w - 1 - d, s, w - 1, e} : TRect{0, s, d - 1, e};
        }
        return;
      }
      if (!horizontal) return;
      const TRect block = edge == eTop ? TRect{s, 0, e, std::min(D, h - 1)} : TRect{s, std::max(h - 1 - D, 0), e, h - 1};
      if (!(Extended(Image.CountBlackPixelsPercentage(block)) > kEndBlockPercent)) return;
      const TEndBlock found{run.Length, D};
      if (s == 0) (edge == eTop ? topLeft : bottomLeft) = found;
      if (e == n - 1) (edge == eTop ? topRight : bottomRight) = found;
    });
  }

  PiggyBack = SameBlock(topLeft, bottomRight) || SameBlock(topRight, bottomLeft);

  const int32_t dpiX = Image.XResolution(), dpiY = Image.YResolution();
  for (TPoint* corner : {&TopLeftAngle, &TopRightAngle, &BottomRightAngle, &BottomLeftAngle}) {
    corner->X = ToHundredths(corner->X, dpiX);
    corner->Y = ToHundredths(corner->Y, dpiY);
  }
  ConvertZones(TopEdgeTearFold, dpiX, dpiY);
  ConvertZones(RightEdgeTearFold, dpiX, dpiY);
  ConvertZones(BottomEdgeTearFold, dpiX, dpiY);
  ConvertZones(LeftEdgeTearFold, dpiX, dpiY);
  return zones;
}

}  // namespace iqa
