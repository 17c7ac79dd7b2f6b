// Check21 on real pages against its straightforward version, which counts
// every rectangle from the integral image and every border run with
// CountBlackPixelsLine: corner sizes, zones and piggy-back must be the same.
// The pages are the cheques as decoded and binarised, the 1-bit TIFF pages,
// each also deskewed and cropped as the engine hands it over, with both
// palette orders, inverted, and with folds and notches painted on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RealPages.h"
#include "cheque_fixtures.h"
#include "iqa/ChequeMeasures.h"

namespace reference {

using namespace vcl;
using newvcl32::TBlobList;
using newvcl32::TDIB;
using vcl::TPoint;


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


}  // namespace reference

using namespace newvcl32;

namespace {

struct Result {
  TPoint TL, TR, BR, BL;
  std::vector<TRect> Zones[4];
  bool PiggyBack = false;
  int32_t Count = 0;
  std::string Error;  // the message of what was raised
};

template <class F>
Result Measure(const TDIB& image, F check) {
  Result r;
  TBlobList lists[4];
  try {
    r.Count = check(image, r.TL, r.TR, r.BR, r.BL, lists[0], lists[1], lists[2], lists[3], r.PiggyBack);
  } catch (const std::exception& e) {
    r.Error = e.what();
  }
  for (int e = 0; e < 4; ++e)
    for (int32_t i = 0; i < lists[e].Count(); ++i) r.Zones[e].push_back(lists[e].GetItem(i)->Rect);
  return r;
}

void ExpectSame(const TDIB& image, const std::string& what, int32_t* zonesSeen = nullptr) {
  const Result want = Measure(image, reference::Check21);
  const Result got = Measure(image, iqa::Check21);
  EXPECT_EQ(got.TL, want.TL) << what;
  EXPECT_EQ(got.TR, want.TR) << what;
  EXPECT_EQ(got.BR, want.BR) << what;
  EXPECT_EQ(got.BL, want.BL) << what;
  for (int e = 0; e < 4; ++e) EXPECT_EQ(got.Zones[e], want.Zones[e]) << what << " edge " << e;
  EXPECT_EQ(got.PiggyBack, want.PiggyBack) << what;
  EXPECT_EQ(got.Count, want.Count) << what;
  EXPECT_EQ(got.Error, want.Error) << what;
  EXPECT_EQ(want.Error, "") << what;
  if (zonesSeen) *zonesSeen += want.Count;
}

std::vector<realpages::Page> Pages() {
  std::vector<realpages::Page> pages;
  for (const realpages::Page& page : realpages::OneBitPages()) {
    if (page.Dib->XResolution() > 0 && page.Dib->YResolution() > 0) {
      pages.push_back(page);
      continue;
    }
    std::shared_ptr<TDIB> d = page.Dib->Duplicate();
    d->SetXResolution(300);
    d->SetYResolution(300);
    pages.push_back({page.Name, d});
  }
  for (const char* f : {"tiff/G4.TIF", "tiff/fax2d.tif", "tiff/tiger-minisblack-01_g4.tif",
                        "tiff/tm_58-plexustiff-binary-ccitt-group4.tif", "tiff/bitonal.tif", "tiff/palette1bpp.tif",
                        "cheques/x9item_check10_F.tif", "cheques/x9item_check1_R.tif"}) {
    auto d = std::make_shared<TDIB>();
    d->LoadFromFile(TestDataPath(f));
    if (d->PixelFormat() != pf1bit) continue;
    if (d->XResolution() <= 0 || d->YResolution() <= 0) {  // the engine fills a missing resolution in
      d->SetXResolution(200);
      d->SetYResolution(200);
    }
    pages.push_back({f, d});
  }
  return pages;
}

// The page as the engine hands it to Check21: deskewed, black filling the
// corners the turn uncovers, then cropped to the document.
std::unique_ptr<TDIB> Prepared(const TDIB& page) {
  std::unique_ptr<TDIB> c = page.Duplicate();
  const double angle = c->DetectSkewNew(15, TRect{0, 0, 0, 0}, 0.1);
  c->CorrectSkew(angle, angle, c->GetBlackValue(), false, true);
  const TRect document{c->FindBlackBorderLeft(1.0, 0), c->FindBlackBorderTop(1.0, 0), c->FindBlackBorderRight(1.0, 0),
                       c->FindBlackBorderBottom(1.0, 0)};
  c->Crop(document);
  return c;
}

// Black over the triangle u / a + v / b < 1 at one corner (u columns and v
// rows inwards), a row at a time.
void Fold(TDIB& d, bool right, bool bottom, int32_t a, int32_t b) {
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  for (int32_t v = 0; v < std::min(b, h); ++v) {
    const int32_t n = std::min(w, int32_t((int64_t(a) * (b - v) + b - 1) / b));  // columns u < a (b - v) / b
    if (n <= 0) continue;
    const int32_t y = bottom ? h - 1 - v : v;
    cheque::Black(d, right ? w - n : 0, y, right ? w - 1 : n - 1, y);
  }
}

// Folded corners of several sizes and notches along every edge, one of
// them a wide block with a deep spike for the depth refinement.
void PaintFolds(TDIB& d, int32_t k) {
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  const int32_t a = std::max(2, std::min(w, h) / (6 + k)), b = std::max(2, std::min(w, h) / (9 - k));
  Fold(d, false, false, a, b);
  Fold(d, true, true, b, a);
  Fold(d, true, false, 3 + k, 3 + k);
  const int32_t bw = std::max(1, w / 40), bh = std::max(1, h / 30);
  cheque::Black(d, w / 3, 0, w / 3 + 2 * bw, bh + k);
  cheque::Black(d, w / 2, h - 1 - 2 * bh, w / 2 + 3 * bw, h - 1);
  cheque::Black(d, 0, h / 3, bw * (2 + k), h / 3 + 4 * bh);
  cheque::Black(d, 0, h / 3 + bh, bw * (6 + k), h / 3 + bh + 1);  // a spike inside the left zone
  cheque::Black(d, w - 1 - bw * (2 + k), h / 2, w - 1, h / 2 + 5 * bh);
  cheque::Black(d, w - 1 - bw * 8, h / 2 + 2 * bh, w - 1, h / 2 + 2 * bh);
  // Blocks at both ends of the top and bottom edges: a piggy-back pattern.
  cheque::Black(d, 0, 0, w / 5, h / 6);
  cheque::Black(d, w - 1 - w / 5 - k, h - 1 - h / 6, w - 1, h - 1);
}

}  // namespace

TEST(Check21RealPages, SameAsTheIntegralImageCounts) {
  int32_t zones = 0;
  for (const realpages::Page& page : Pages()) {
    const TDIB& d = *page.Dib;
    ExpectSame(d, page.Name);
    const std::unique_ptr<TDIB> prepared = Prepared(d);
    ExpectSame(*prepared, page.Name + " prepared", &zones);
    for (int32_t k : {0, 2}) {
      std::unique_ptr<TDIB> folded = prepared->Duplicate();
      PaintFolds(*folded, k);
      ExpectSame(*folded, page.Name + " folded " + std::to_string(k), &zones);
    }
  }
  EXPECT_GT(zones, 20);  // the zone and refinement paths were taken
}

// The same pixels under the other palette order (black is index 0), and
// the page turned into its negative: mostly black, long runs everywhere
// and corner squares that grow far.
TEST(Check21RealPages, SameWithEitherPaletteOrderAndInverted) {
  for (const realpages::Page& page : Pages()) {
    std::unique_ptr<TDIB> swapped = page.Dib->Duplicate();
    swapped->InvertPaletteAnPixels();
    ASSERT_NE(swapped->GetBlackValue(), page.Dib->GetBlackValue()) << page.Name;
    ExpectSame(*swapped, page.Name + " swapped");
    // Squares as large as a negative's cost the line fit dearly on big pages.
    if (uint64_t(page.Dib->Width()) * page.Dib->Height() < 1000000) {
      std::unique_ptr<TDIB> negative = page.Dib->Duplicate();
      negative->Invert();
      ExpectSame(*negative, page.Name + " negative");
    }
    PaintFolds(*swapped, 1);
    ExpectSame(*swapped, page.Name + " swapped folded");
  }
}

// Narrow and short images: tails of a byte, a single row or column, and
// all-black and all-white pages; and an 8-bit page, counted from the table.
TEST(Check21RealPages, SameOnSmallAndUniformImages) {
  const TDIB& page = *realpages::OneBitPages().front().Dib;
  for (int32_t w : {1, 2, 7, 8, 9, 17, 64, 65})
    for (int32_t h : {1, 2, 3, 40}) {
      auto d = std::make_unique<TDIB>();
      d->New(w, h, pf1bit, 200, 200);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) d->SetPixelValue(x, y, page.GetPixelValue(x * 13 % 1200, y * 7 % 550));
      ExpectSame(*d, "cut " + std::to_string(w) + " x " + std::to_string(h));
      d->FillAll(0);
      ExpectSame(*d, "zeros " + std::to_string(w) + " x " + std::to_string(h));
      d->FillAll(255);
      ExpectSame(*d, "ones " + std::to_string(w) + " x " + std::to_string(h));
    }
  std::unique_ptr<TDIB> gray = Prepared(page);
  PaintFolds(*gray, 2);
  gray->SetPixelFormat(pf8bit);
  ExpectSame(*gray, "8 bit");
}
