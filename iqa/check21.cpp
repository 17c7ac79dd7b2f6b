// Folded corners, fold or tear zones along the edges, and the piggy-back
// pattern of one scanned side of a cheque.
//
//   Check21          the whole measure, in pixels, converted to 1/100 inch last
//   (internal)
//   TBlackCounts     black pixels of rectangles and border runs, from the rows
//                    of a 1-bit image or from its integral image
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
//  2. Every rectangle count is the one four reads of the image's integral
//     image give. A 1-bit image (the engine's) is counted from its rows
//     instead: the table would cost a word per pixel for a few dozen counts.
//     The corner square then grows by one row and one column per size, and
//     a side zone's bands come from one count per column, so neither pays
//     for the whole rectangle at every size it tries. Other depths, and
//     images of 2^30 pixels or more, keep the table and its four reads.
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
#include <bit>
#include <memory>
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

// Black pixels of the image's rectangles, as CountPixelsAsIntegralImage
// reads them from GetIntegralImage's table: terms left of column 0 or above
// row 0 are 0, Right and Bottom (and Left - 1, Top - 1) are clamped into
// the image. Below 2^30 pixels no sum of two terms leaves 32 bits, so the
// checked arithmetic of the four reads never raises and the count is the
// plain integer one.
class TBlackCounts {
public:
  explicit TBlackCounts(const TDIB& image)
      : Image(image), W(int32_t(image.Width())), H(int32_t(image.Height())),
        BlackBit(uint8_t(image.GetBlackValue())) {
    if (W == 0 || H == 0) throw EIntOverflow();  // as the integral image refuses them
    Rows = image.PixelFormat() == pf1bit && image.GetBlackValue() <= 1 && uint64_t(W) * uint64_t(H) < (1ull << 30);
    if (!Rows) Integral = image.GetIntegralImage();
  }

  // True when the counts come from the rows: cheap for thin rectangles,
  // dear for tall ones, so callers grow sums instead of recounting.
  bool FromRows() const { return Rows; }

  int32_t Count(const TRect& r) const {
    if (!Rows) return Integral->CountPixelsAsIntegralImage(r);
    // Inside these bounds the four terms are the rectangle's part inside
    // the image; outside them the terms are read one by one.
    if (int64_t(r.Left) <= int64_t(r.Right) + 1 && int64_t(r.Top) <= int64_t(r.Bottom) + 1 && r.Left <= W &&
        r.Top <= H)
      return Inside(r.Left, r.Top, r.Right, r.Bottom);
    const int32_t left1 = CheckedSub(r.Left, 1), top1 = CheckedSub(r.Top, 1);
    const auto at = [&](int32_t x, int32_t y) { return x < 0 || y < 0 ? 0 : Inside(0, 0, x, y); };
    int32_t n = at(r.Right, r.Bottom);
    n = CheckedAdd(n, at(left1, top1));
    n = CheckedSub(n, at(left1, r.Bottom));
    n = CheckedSub(n, at(r.Right, top1));
    return n;
  }

  // Black pixels of each column x0 .. x1 over rows y0 .. y1, all inside the
  // image (rows only).
  std::vector<int32_t> ColumnCounts(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const {
    std::vector<int32_t> counts(size_t(x1 - x0 + 1), 0);
    for (int32_t y = y0; y <= y1; ++y) {
      const uint8_t* row = Image.ScanLine(y);
      for (int32_t x = x0; x <= x1; ++x) counts[size_t(x - x0)] += IsBlack(row, x);
    }
    return counts;
  }

  // The black run from every border pixel inwards, as CountBlackPixelsLine
  // walks it (rows only).
  TRunProfiles BorderRuns() const {
    TRunProfiles runs{std::vector<int32_t>(size_t(W), 0), std::vector<int32_t>(size_t(W), 0),
                      std::vector<int32_t>(size_t(H), 0), std::vector<int32_t>(size_t(H), 0)};
    for (int32_t y = 0; y < H; ++y) {
      const uint8_t* row = Image.ScanLine(y);
      int32_t x = 0;
      while (x < W && IsBlack(row, x)) x = (x & 7) == 0 && x + 8 <= W && Byte(row, x) == 0xFF ? x + 8 : x + 1;
      runs.Left[size_t(y)] = x;
      x = W - 1;
      while (x >= 0 && IsBlack(row, x)) x = (x & 7) == 7 && Byte(row, x) == 0xFF ? x - 8 : x - 1;
      runs.Right[size_t(y)] = W - 1 - x;
    }
    ColumnRuns(runs.Top, 0, 1);
    ColumnRuns(runs.Bottom, H - 1, -1);
    return runs;
  }

private:
  const TDIB& Image;
  const int32_t W, H;
  const uint8_t BlackBit;
  bool Rows = false;
  std::unique_ptr<TDIB> Integral;

  // The byte holding pixel x with black pixels as set bits.
  uint8_t Byte(const uint8_t* row, int32_t x) const { return BlackBit ? row[x >> 3] : uint8_t(~row[x >> 3]); }
  int32_t IsBlack(const uint8_t* row, int32_t x) const { return (Byte(row, x) >> (7 - (x & 7))) & 1; }

  // Black pixels of a rectangle inside the image, row by row.
  int32_t Inside(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, W - 1);
    bottom = std::min(bottom, H - 1);
    if (left > right || top > bottom) return 0;
    int32_t n = 0;
    for (int32_t y = top; y <= bottom; ++y) n += Image.CountHPixelSegment1Bit(left, y, right - left + 1, BlackBit);
    return n;
  }

  // The black run of every column from row `first` in steps of `step`: the
  // columns still black so far are kept as masks of the bytes that still
  // hold any, a row at a time, until none is left.
  void ColumnRuns(std::vector<int32_t>& runs, int32_t first, int32_t step) const {
    const uint32_t bytes = (uint32_t(W) + 7) / 8;
    std::vector<uint32_t> active(bytes);  // byte index, mask of its columns still black
    std::vector<uint8_t> alive(bytes, 0xFF);
    if (bytes == 0) return;
    alive[bytes - 1] = uint8_t(0xFF00u >> (((W - 1) & 7) + 1));  // no columns past the last
    for (uint32_t i = 0; i < bytes; ++i) active[i] = i;
    size_t n = bytes;
    for (int32_t y = first; n > 0 && y >= 0 && y < H; y += step) {
      const uint8_t* row = Image.ScanLine(y);
      size_t kept = 0;
      for (size_t k = 0; k < n; ++k) {
        const uint32_t i = active[k];
        const uint8_t a = alive[i] &= BlackBit ? row[i] : uint8_t(~row[i]);
        if (a == 0) continue;
        for (uint32_t bits = a; bits != 0; bits &= bits - 1) ++runs[size_t(i) * 8 + 7 - size_t(std::countr_zero(bits))];
        active[kept++] = i;
      }
      n = kept;
    }
  }
};

TRunProfiles BorderRuns(const TDIB& image, const TBlackCounts& counts) {
  if (counts.FromRows()) return counts.BorderRuns();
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
TPoint FindCorner(const TBlackCounts& counts, int32_t w, int32_t h, const TRunProfiles& runs, const TCorner& corner) {
  const auto X = [&](int32_t u) { return corner.Right ? w - 1 - u : u; };
  const auto Y = [&](int32_t v) { return corner.Bottom ? h - 1 - v : v; };

  const int32_t last = std::min(w, h) - 1;
  int32_t s = corner.FirstSize;
  int32_t black = -1;  // the last square's count
  while (s < last) {
    const TRect square = Spanned(X(0), Y(0), X(s), Y(s));
    if (black < 0 || !counts.FromRows())
      black = counts.Count(square);
    else  // the square one smaller, plus its new row and column
      black += counts.Count(Spanned(X(0), Y(s), X(s), Y(s))) + counts.Count(Spanned(X(s), Y(0), X(s), Y(s - 1)));
    if (black < kSquareBlack * Extended(PixelsOf(square))) break;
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
  if (!(counts.Count(box) > kTriangleBlack * Extended(PixelsOf(box)))) return TPoint{0, 0};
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
// The zone's rows lie inside the image and its depth is a run inside a
// row, so from the rows each band is the next narrower one plus a column
// (the right bands reach one column further in, and at full width their
// first column -1 counts nothing).
int32_t RefineDepth(const TBlackCounts& counts, int32_t w, bool rightEdge, const TRun& run) {
  const int32_t e = run.Start + run.Length - 1;
  std::vector<int32_t> columns;  // from the rows: black pixels of the k + 1 columns nearest the edge
  if (counts.FromRows()) {
    const int32_t deepest = rightEdge ? std::max(w - 1 - run.Depth, 0) : run.Depth - 1;
    columns = rightEdge ? counts.ColumnCounts(deepest, w - 1, run.Start, e)
                        : counts.ColumnCounts(0, deepest, run.Start, e);
    if (rightEdge) std::reverse(columns.begin(), columns.end());
    for (size_t i = 1; i < columns.size(); ++i) columns[i] += columns[i - 1];
  }
  int32_t d = run.Depth;
  for (int32_t band = run.Depth; band >= 1; --band) {
    const TRect r = rightEdge ? TRect{w - 1 - band, run.Start, w - 1, e} : TRect{0, run.Start, band - 1, e};
    const size_t last = std::min(size_t(rightEdge ? band : band - 1), columns.size() - 1);
    const int32_t black = counts.FromRows() ? columns[last] : counts.Count(r);
    if (!(black < kBandBlack * Extended(band) * Extended(run.Length))) break;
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
  const TBlackCounts counts(Image);
  const int32_t w = int32_t(Image.Width()), h = int32_t(Image.Height());
  PiggyBack = false;
  TopLeftAngle = TopRightAngle = BottomRightAngle = BottomLeftAngle = TPoint{0, 0};
  TEndBlock topLeft, topRight, bottomLeft, bottomRight;
  const TRunProfiles runs = BorderRuns(Image, counts);

  // A corner square needs two rows and two columns.
  if (std::min(w, h) >= 2) {
    TopLeftAngle = FindCorner(counts, w, h, runs, TCorner{false, false, 1});
    TopRightAngle = FindCorner(counts, w, h, runs, TCorner{true, false, 0});
    BottomRightAngle = FindCorner(counts, w, h, runs, TCorner{true, true, 1});
    BottomLeftAngle = FindCorner(counts, w, h, runs, TCorner{false, true, 1});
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
          const int32_t d = RefineDepth(counts, w, edge == eRight, run);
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
