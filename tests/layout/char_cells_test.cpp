// Character cells: boxes divided by separators, combs, dashed baselines
// with ticks and rows of separate boxes, found and erased around the
// characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;

namespace {

constexpr int32_t kMaxInt = 2147483647;

// A white 1-bit page at 300 dpi that reaches the protected cell test and
// remembers the pixels drawn as handwriting.
class Page : public TDIB {
public:
  using TDIB::HasCellSeparators;

  Page(int32_t w, int32_t h) {
    New(w, h, pf1bit, 300, 300);
    FillRect(TRect{0, 0, w - 1, h - 1}, uint32_t(GetWhiteValue()));
  }
  void Black(const TRect& r) { FillRect(r, uint32_t(GetBlackValue())); }
  // A pen stroke of the given radius through the points (handwriting).
  void Stroke(const std::vector<TPoint>& pts, double radius = 1.2) {
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      const double x0 = pts[i].X, y0 = pts[i].Y, x1 = pts[i + 1].X, y1 = pts[i + 1].Y;
      const int32_t steps = int32_t(std::ceil(std::hypot(x1 - x0, y1 - y0) * 2)) + 1;
      for (int32_t s = 0; s <= steps; ++s) {
        const double cx = x0 + (x1 - x0) * s / steps, cy = y0 + (y1 - y0) * s / steps;
        for (int32_t y = int32_t(std::floor(cy - radius)); y <= int32_t(std::ceil(cy + radius)); ++y)
          for (int32_t x = int32_t(std::floor(cx - radius)); x <= int32_t(std::ceil(cx + radius)); ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
              SetPixelValue(x, y, uint32_t(GetBlackValue()));
              Ink.insert({x, y});
            }
      }
    }
  }
  bool IsBlack(int32_t x, int32_t y) const { return int32_t(GetPixelValue(x, y)) == GetBlackValue(); }
  int32_t BlackIn(const TRect& r) const {
    int32_t n = 0;
    for (int32_t y = r.Top; y <= r.Bottom; ++y)
      for (int32_t x = r.Left; x <= r.Right; ++x) n += IsBlack(x, y);
    return n;
  }
  // Handwriting pixels still black, and black pixels that are not handwriting.
  int32_t InkKept() const {
    int32_t n = 0;
    for (const auto& p : Ink) n += IsBlack(p.first, p.second);
    return n;
  }
  int32_t OtherBlack() const {
    int32_t n = 0;
    for (int32_t y = 0; y < int32_t(Height()); ++y)
      for (int32_t x = 0; x < int32_t(Width()); ++x) n += IsBlack(x, y) && !Ink.count({x, y});
    return n;
  }
  std::set<std::pair<int32_t, int32_t>> Ink;
};

// A small jitter in -4..4 for (a, b, seed), stable across runs.
int32_t Jitter(int32_t a, int32_t b, int32_t seed) {
  uint32_t v = uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u ^ uint32_t(seed + 1) * 83492791u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return int32_t(v % 9) - 4;
}

// A digit-like scrawl inside (x0, y0)-(x1, y1), shaped by seed.
void Scrawl(Page& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t seed) {
  const int32_t w = x1 - x0, h = y1 - y0;
  auto at = [&](int32_t fx, int32_t fy) {  // fractions in percent, jittered
    const int32_t jx = Jitter(fx, fy, seed), jy = Jitter(fy, fx, seed);
    return TPoint{x0 + std::clamp(w * fx / 100 + jx, 0, w), y0 + std::clamp(h * fy / 100 + jy, 0, h)};
  };
  switch (seed % 4) {
    case 0: p.Stroke({at(20, 10), at(80, 10), at(80, 50), at(20, 50), at(20, 90), at(80, 90)}); break;  // a 2
    case 1: p.Stroke({at(50, 0), at(50, 100)}); p.Stroke({at(30, 20), at(50, 0)}); break;              // a 1
    case 2: p.Stroke({at(50, 0), at(10, 40), at(30, 100), at(80, 90), at(90, 40), at(50, 0)}); break;  // a 0
    default: p.Stroke({at(10, 0), at(90, 0), at(40, 100)}); p.Stroke({at(30, 55), at(75, 55)}); break;  // a 7
  }
}

// ---- Small measures and the boundary test ---------------------------------------

TEST(CharCellMeasures, CenterAndWidth) {
  EXPECT_EQ(RectCenterX({10, 0, 13, 5}), 11);
  EXPECT_EQ(RectCenterX({10, 0, 10, 5}), 10);
  EXPECT_EQ(RectCenterX({0, 0, -3, 0}), -1);  // truncated toward zero
  EXPECT_TRUE(RectIsWide({0, 0, 40, 39}));
  EXPECT_FALSE(RectIsWide({0, 0, 40, 40}));   // a square is not wide
  EXPECT_THROW(RectCenterX({-kMaxInt, 0, kMaxInt, 0}), EIntOverflow);
  EXPECT_THROW(RectIsWide({0, -kMaxInt, 0, kMaxInt}), EIntOverflow);
}

TEST(CharCellMeasures, BoundaryOffset) {
  struct Case {
    int32_t a, b, c, cells;
    bool cellsFound;
    double u;
  } cases[] = {
      {10, 510, 160, 10, true, 0.0},    // on a boundary
      {10, 510, 164, 10, true, 0.08},   // 8 % past it
      {10, 510, 181, 10, true, 0.42},   // inside a cell
      {0, 1000, 995, 10, true, 0.95},   // just before the last one
      {0, 105, 52, 10, true, 5.0 - 52.0 / 10.5},  // w 10.5 rounds to 10: q = 5
      {0, 6, 3, 10, true, 2.0},         // w 0.6 rounds to 1: q = 3, 3 / 0.6 = 5
      {0, 100, 50, 0, false, 0},        // no cells
      {0, 100, 50, -3, false, 0},
  };
  for (const Case& k : cases) {
    Extended u = -1;
    const bool found = CellBoundaryOffset(k.a, k.b, k.c, k.cells, u);
    EXPECT_EQ(found, k.cellsFound) << k.a << " " << k.b << " " << k.c << " " << k.cells;
    if (found) EXPECT_NEAR(double(u), std::fabs(k.u), 1e-9) << k.c;
    else EXPECT_EQ(u, -1);
  }
  // A cell width that rounds to 0 (0.5 to even, 0.4) divides by zero.
  for (int32_t b : {5, 4, 0}) {
    Extended u = -1;
    EXPECT_THROW(CellBoundaryOffset(0, b, 3, 10, u), EDivByZero) << b;
    EXPECT_EQ(u, -1);
  }
}

// ---- Boxes with separators ---------------------------------------------------------

// A box of 10 cells 50 pixels wide from column 10 to 511, rows 10 to 59,
// lines 2 pixels thick; optionally a character's vertical stroke from the
// top to the bottom side at column stroke.
void TenCellBox(Page& p, int32_t stroke = -1) {
  p.Black({10, 10, 511, 11});
  p.Black({10, 58, 511, 59});
  p.Black({10, 10, 11, 59});
  p.Black({510, 10, 511, 59});
  for (int32_t k = 1; k < 10; ++k) p.Black({10 + 50 * k, 10, 11 + 50 * k, 59});
  if (stroke >= 0) p.Black({stroke, 10, stroke + 1, 59});
}

TEST(FindCharRects, BoxAndItsInnerSeparators) {
  Page p(540, 80);
  TenCellBox(p);
  TRectBoxList boxes;
  TBlobList seps;
  seps.AddRectWithTag({1, 2, 3, 4}, 7);  // the caller's items stay
  EXPECT_EQ(p.FindCharRects(100, 2, 30, 2, boxes, seps), 1);
  ASSERT_EQ(seps.Count(), 10);
  EXPECT_EQ(seps.GetItem(0)->Tag, 7);
  for (int32_t k = 1; k < 10; ++k) {
    EXPECT_EQ(seps.GetItem(k)->Rect, (TRect{10 + 50 * k, 10, 11 + 50 * k, 59}));
    EXPECT_EQ(seps.GetItem(k)->Tag, 0);
  }
}

TEST(FindCharRects, OtherFormatsRefused) {
  auto d = fixtures::Gray(20, 20, [](int32_t, int32_t) { return 255; });
  TRectBoxList boxes;
  TBlobList seps;
  EXPECT_EQ(fixtures::MessageOf([&] { d->FindCharRects(5, 0, 5, 0, boxes, seps); }),
            "This operation requires 1 bit per pixel bitmap !");
  EXPECT_EQ(fixtures::MessageOf([&] { d->RemoveCharRects(5, 0, 5, 0, 10, false); }),
            "This operation requires 1 bit per pixel bitmap !");
  EXPECT_EQ(fixtures::MessageOf([&] { d->RemoveCharSeparators(5, 0, 5, 0, 10); }),
            "This operation requires 1 bit per pixel bitmap !");
  EXPECT_EQ(fixtures::MessageOf([&] { d->RemoveDistCharSeparators(5, 0, 5, 0, 10, 0); }),
            "This operation requires 1 bit per pixel bitmap !");
  EXPECT_EQ(fixtures::MessageOf([&] { d->RemoveDistCharRects(5, 5, false, nullptr); }),
            "This operation requires 1 bit per pixel bitmap !");
}

TEST(RemoveCharRects, BoundarySeparatorsGoAStrokeInsideACellStays) {
  // The stroke at 40 % of the fourth cell (u = 0.4) is found as a separator.
  Page p(540, 80);
  TenCellBox(p, 10 + 50 * 3 + 20);
  TRectBoxList boxes;
  TBlobList seps;
  p.FindCharRects(100, 2, 30, 2, boxes, seps);
  ASSERT_EQ(seps.Count(), 10);
  p.RemoveCharRects(100, 2, 30, 2, 10, false);
  EXPECT_EQ(p.BlackIn({180, 12, 181, 57}), 2 * 46);   // the stroke between the lines
  EXPECT_EQ(p.BlackIn({0, 0, 539, 79}), 2 * 46);       // nothing else
}

TEST(RemoveCharRects, StrokesCrossingASeparatorAreReconnected) {
  for (bool reconnect : {false, true}) {
    Page p(540, 80);
    TenCellBox(p);
    p.Black({40, 30, 80, 32});  // crosses the separator at columns 60 and 61
    p.RemoveCharRects(100, 2, 30, 2, 10, reconnect);
    EXPECT_EQ(p.BlackIn({60, 30, 61, 32}), reconnect ? 6 : 0);
    EXPECT_EQ(p.BlackIn({40, 30, 59, 32}) + p.BlackIn({62, 30, 80, 32}), 3 * 39);
    EXPECT_EQ(p.BlackIn({60, 12, 61, 29}), 0);
  }
}

TEST(RemoveCharRects, WithoutCellCountEverySeparatorGoes) {
  Page p(540, 80);
  TenCellBox(p, 10 + 50 * 3 + 20);
  p.RemoveCharRects(100, 2, 30, 2, 0, false);
  EXPECT_EQ(p.BlackIn({0, 0, 539, 79}), 0);
}

TEST(RemoveCharRects, CellsNarrowerThanHalfAPixelDivideByZero) {
  // 500 columns between the sides' centres into 1001 or 1004 cells: the cell
  // width rounds to 0. The box is erased first; the first separator's test
  // raises, and every separator stays.
  for (int32_t cells : {1001, 1004}) {
    SCOPED_TRACE(cells);
    Page p(540, 80);
    TenCellBox(p);
    EXPECT_THROW(p.RemoveCharRects(100, 2, 30, 2, cells, false), EDivByZero);
    EXPECT_EQ(p.BlackIn({12, 12, 509, 57}), 9 * 2 * 46);
    EXPECT_EQ(p.BlackIn({0, 0, 539, 79}), 9 * 2 * 46);
  }
  // 999 cells: a width of 0.5005 rounds to 1, and the test places them.
  Page p(540, 80);
  TenCellBox(p);
  EXPECT_NO_THROW(p.RemoveCharRects(100, 2, 30, 2, 999, false));
}

// ---- Combs and dashed baselines --------------------------------------------------

TEST(FindCharSeparators, TicksStandingOnTheBaseline) {
  Page p(560, 80);
  p.Black({10, 58, 510, 59});
  for (int32_t k = 0; k < 10; ++k) p.Black({10 + 50 * k, 30, 11 + 50 * k, 59});
  p.Black({509, 30, 510, 59});
  p.Black({300, 10, 301, 50});  // a stroke above the line: no tick
  TBlobList lines, ticks;
  EXPECT_EQ(p.FindCharSeparators(100, 2, 20, 2, lines, ticks), 1);
  EXPECT_EQ(lines.GetItem(0)->Rect, (TRect{10, 58, 510, 59}));
  ASSERT_EQ(ticks.Count(), 11);
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(ticks.GetItem(i)->Tag, 0);
}

// The u = 0.08 separator: one field per remover, all with the row from
// column 10 to 510 in 10 cells of 50 and a stroke centred on column 164.
TEST(CellRemovers, SeparatorEightPercentPastABoundary) {
  // RemoveCharRects: references at the centres of the box's sides (10, 510).
  {
    Page p(540, 80);
    p.Black({9, 10, 511, 11});
    p.Black({9, 58, 511, 59});
    p.Black({9, 10, 11, 59});
    p.Black({509, 10, 511, 59});
    p.Black({164, 10, 165, 59});
    p.RemoveCharRects(100, 2, 30, 2, 10, false);
    EXPECT_EQ(p.BlackIn({164, 12, 165, 57}), 2 * 46) << "RemoveCharRects";
  }
  // RemoveCharSeparators: the baseline's ends.
  {
    Page p(540, 80);
    p.Black({10, 58, 510, 59});
    p.Black({10, 30, 11, 59});
    p.Black({164, 30, 165, 59});
    p.RemoveCharSeparators(100, 2, 20, 2, 10);
    EXPECT_EQ(p.BlackIn({164, 30, 165, 56}), 2 * 27) << "RemoveCharSeparators";
    EXPECT_EQ(p.BlackIn({10, 30, 11, 59}), 0);  // on a boundary
  }
  // RemoveDistCharSeparators: ticks just above the baseline.
  {
    Page p(540, 80);
    p.Black({10, 58, 510, 59});
    p.Black({10, 30, 11, 55});
    p.Black({164, 30, 165, 55});
    p.RemoveDistCharSeparators(100, 0, 20, 0, 10, 5);
    EXPECT_EQ(p.BlackIn({0, 0, 539, 79}), 0) << "RemoveDistCharSeparators";
  }
}

TEST(CellRemovers, BaselinesWithoutErasedTicks) {
  Page bare(300, 60);
  bare.Black({10, 40, 250, 41});
  bare.RemoveCharSeparators(100, 2, 20, 2, 10);
  EXPECT_EQ(bare.BlackIn({0, 0, 299, 59}), 0);

  // Ticks well inside cells of 24: none erased, so the baseline stays.
  Page p(300, 60);
  p.Black({10, 40, 250, 41});
  p.Black({22, 10, 23, 37});
  p.Black({70, 10, 71, 37});
  const int32_t before = p.BlackIn({0, 0, 299, 59});
  p.RemoveDistCharSeparators(100, 0, 20, 0, 10, 4);
  EXPECT_EQ(p.BlackIn({0, 0, 299, 59}), before);
  // Without a cell count both ticks go, and the baseline after them.
  p.RemoveDistCharSeparators(100, 0, 20, 0, 0, 4);
  EXPECT_EQ(p.BlackIn({0, 0, 299, 59}), 0);
}

TEST(CellRemovers, RowNarrowerThanHalfAPixelPerCellDividesByZero) {
  // A baseline of 39 columns into 100 cells, ticks at both ends standing
  // on it (comb) or just above it (dashed baseline).
  auto comb = [](int32_t tickBottom) {
    auto p = std::make_unique<Page>(200, 60);
    p->Black({10, 40, 49, 41});
    p->Black({10, 10, 11, tickBottom});
    p->Black({48, 10, 49, tickBottom});
    return p;
  };
  // Dashed-baseline remover: the first tick's test raises before anything
  // is erased.
  auto dist = comb(37);
  const int32_t before = dist->BlackIn({0, 0, 199, 59});
  EXPECT_THROW(dist->RemoveDistCharSeparators(20, 0, 20, 0, 100, 4), EDivByZero);
  EXPECT_EQ(dist->BlackIn({0, 0, 199, 59}), before);
  // Comb remover: the baseline goes first, then the first tick's test raises.
  auto plain = comb(41);
  EXPECT_THROW(plain->RemoveCharSeparators(20, 0, 20, 0, 100), EDivByZero);
  EXPECT_EQ(plain->BlackIn({10, 40, 49, 41}), 0);
  EXPECT_EQ(plain->BlackIn({0, 0, 199, 59}), 2 * 2 * 30);  // the ticks above it
}

TEST(FindDiscCharSeparators, DashesJoinAcrossGapsBelowHalfADash) {
  struct Case {
    int32_t gap, thickness, lines;
  } cases[] = {
      {7, 3, 1},  // d = 19 div 2 = 9 reaches two columns into the next dash
      {8, 3, 4},  // one column of overlap: empty for the platform
      {7, 1, 4},  // one row thin: never joined
      {2, 1, 4},
  };
  for (const Case& k : cases) {
    Page p(200, 40);
    for (int32_t i = 0; i < 4; ++i) p.Black({10 + i * (20 + k.gap), 20, 29 + i * (20 + k.gap), 19 + k.thickness});
    TBlobList lines, ticks;
    EXPECT_EQ(p.FindDiscCharSeparators(15, 0, 20, 0, lines, ticks, 0), k.lines) << k.gap << " " << k.thickness;
    if (k.lines == 1) {
      EXPECT_EQ(lines.GetItem(0)->Rect, (TRect{10, 20, 29 + 3 * (20 + k.gap), 19 + k.thickness}));
    }
    EXPECT_EQ(ticks.Count(), 0);
  }
}

TEST(FindDiscCharSeparators, TickWindow) {
  struct Case {
    int32_t lineThickness, tickBottom, maxDist;
    bool found;
  } cases[] = {
      {3, 57, 4, true},   // ends 3 rows above the top row 60
      {3, 57, 3, false},
      {1, 60, 1, true},   // its last row is the baseline's top row
      {1, 60, 50, true},
      {1, 64, 5, false},  // reaches on below the line
      {3, 60, 5, false},  // runs on through the thick line: ends at 62
  };
  for (const Case& k : cases) {
    Page p(240, 80);
    p.Black({10, 60, 200, 59 + k.lineThickness});
    p.Black({100, 30, 101, k.tickBottom});
    TBlobList lines, ticks;
    EXPECT_EQ(p.FindDiscCharSeparators(100, 0, 20, 0, lines, ticks, k.maxDist), 1);
    EXPECT_EQ(ticks.Count(), k.found ? 1 : 0) << k.lineThickness << " " << k.tickBottom << " " << k.maxDist;
  }
}

TEST(FindDiscCharSeparators, TicksBeyondTheLineEndMoveTheReference) {
  // A baseline from 18 to 510 and, with d = 8, a tick centred on column 10
  // just beyond its left end: the row runs from 10 to 510 in cells of 50,
  // so the tick centred on 60 lies on a boundary (from 18 it would lie at
  // 0.85 of a cell of 49.2 and stay).
  Page p(540, 80);
  p.Black({18, 60, 510, 61});
  p.Black({9, 30, 11, 57});
  p.Black({59, 30, 61, 57});
  TBlobList lines, ticks;
  p.FindDiscCharSeparators(100, 0, 20, 0, lines, ticks, 8);
  EXPECT_EQ(ticks.Count(), 2);
  p.RemoveDistCharSeparators(100, 0, 20, 0, 10, 8);
  EXPECT_EQ(p.BlackIn({0, 0, 539, 79}), 0);
}

// ---- Separate boxes --------------------------------------------------------------

TEST(HasCellSeparators, CountsAndCellWidth) {
  Page p(300, 60);
  p.Black({0, 0, 299, 59});
  const TRect r{0, 0, 299, 59};
  EXPECT_TRUE(p.HasCellSeparators(r, 1, 0.8));
  EXPECT_FALSE(p.HasCellSeparators(r, 0, 0.8));    // no cells
  EXPECT_FALSE(p.HasCellSeparators(r, -2, 0.8));
  EXPECT_FALSE(p.HasCellSeparators(r, 301, 0.8));  // cells narrower than a pixel
  EXPECT_TRUE(p.HasCellSeparators(r, 300, 0.8));   // a black page: strokes everywhere
}

// A box of Cells cells 40 wide and 50 high with 1-pixel outer sides and
// 3-pixel separators centred on every 40th column.
void CellBox(Page& p, int32_t cells) {
  const int32_t w = 40 * cells;
  p.Black({20, 20, 19 + w, 20});
  p.Black({20, 69, 19 + w, 69});
  p.Black({20, 20, 20, 69});
  p.Black({19 + w, 20, 19 + w, 69});
  for (int32_t k = 1; k < cells; ++k) p.Black({19 + 40 * k, 20, 21 + 40 * k, 69});
}

TEST(HasCellSeparators, MoreThanNineTenthsOfTheBoundaries) {
  // The 240-pixel box: boundaries at multiples of 48 miss the separators,
  // those at multiples of 40 all meet them (5 of 5).
  Page six(40 * 6 + 40, 90);
  CellBox(six, 6);
  const TRect r6{20, 20, 259, 69};
  EXPECT_FALSE(six.HasCellSeparators(r6, 5, 0.8));
  EXPECT_TRUE(six.HasCellSeparators(r6, 6, 0.8));
  // Three cells: 2 of 2 boundaries. A limit of Round(2 x 0.9) = 2 could not
  // be passed by 2; more than nine tenths of 2 is.
  Page three(40 * 3 + 40, 90);
  CellBox(three, 3);
  EXPECT_TRUE(three.HasCellSeparators({20, 20, 139, 69}, 3, 0.8));
  EXPECT_FALSE(three.HasCellSeparators({20, 20, 139, 69}, 2, 0.8));
  // Eleven cells with one separator missing: 9 of 10 is not more than 9.
  Page eleven(40 * 11 + 40, 90);
  CellBox(eleven, 11);
  eleven.FillRect({19 + 40 * 5, 21, 21 + 40 * 5, 68}, uint32_t(eleven.GetWhiteValue()));
  EXPECT_FALSE(eleven.HasCellSeparators({20, 20, 459, 69}, 11, 0.8));
}

TEST(RemoveDistCharRects, CellCountSearch) {
  struct Case {
    int32_t cells, expected;
  } cases[] = {{6, 6}, {3, 3}, {1, 1}};
  for (const Case& k : cases) {
    Page p(40 * k.cells + 40, 90);
    CellBox(p, k.cells);
    for (int32_t c = 0; c < k.cells; ++c) Scrawl(p, 30 + 40 * c, 28, 50 + 40 * c, 60, c);
    TBlobList chars;
    p.RemoveDistCharRects(20, 20, false, &chars);
    EXPECT_EQ(chars.Count(), k.expected) << k.cells;
    EXPECT_EQ(p.InkKept(), int32_t(p.Ink.size())) << k.cells;
  }
}

TEST(RemoveDistCharRects, FiveSeparateSquareBoxes) {
  Page p(360, 100);
  for (int32_t i = 0; i < 5; ++i) {
    const int32_t x = 10 + 68 * i;
    p.Black({x, 20, x + 59, 21});
    p.Black({x, 78, x + 59, 79});
    p.Black({x, 20, x + 1, 79});
    p.Black({x + 58, 20, x + 59, 79});
    Scrawl(p, x + 14, 30, x + 45, 69, i);
  }
  TBlobList chars;
  p.RemoveDistCharRects(20, 20, false, &chars);
  ASSERT_EQ(chars.Count(), 5);
  EXPECT_EQ(p.OtherBlack(), 0);
  EXPECT_EQ(p.InkKept(), int32_t(p.Ink.size()));
  for (int32_t i = 0; i < 5; ++i) {
    const TRect f = chars.GetItem(i)->Rect;
    EXPECT_GE(f.Left, 10 + 68 * i + 1);
    EXPECT_LE(f.Right, 10 + 68 * i + 58);
  }
}

// Frames no thicker than the hole tolerance (3 pixels at 300 dpi) and one
// thicker: the frame goes, the character keeps every pixel.
TEST(RemoveDistCharRects, ThinFramesAreErasedAroundTheCharacter) {
  for (int32_t t : {1, 2, 3, 5}) {
    Page p(100, 100);
    p.Black({10, 10, 79, 9 + t});
    p.Black({10, 80 - t, 79, 79});
    p.Black({10, 10, 9 + t, 79});
    p.Black({80 - t, 10, 79, 79});
    Scrawl(p, 28, 28, 60, 62, 2);
    TBlobList chars;
    p.RemoveDistCharRects(20, 20, false, &chars);
    EXPECT_EQ(chars.Count(), 1) << t;
    EXPECT_EQ(p.OtherBlack(), 0) << t;
    EXPECT_EQ(p.InkKept(), int32_t(p.Ink.size())) << t;
    if (chars.Count() == 1) {
      const TRect f = chars.GetItem(0)->Rect;
      EXPECT_LT(f.Left, 28 - 2) << t;
      EXPECT_GT(f.Right, 60 + 2) << t;
    }
  }
}

TEST(RemoveDistCharRects, LowBlobsAreLeftAlone) {
  Page p(100, 60);
  p.Black({10, 10, 79, 11});
  p.Black({10, 30, 79, 35});
  const int32_t before = p.BlackIn({0, 0, 99, 59});
  p.RemoveDistCharRects(20, 20, true, nullptr);
  EXPECT_EQ(p.BlackIn({0, 0, 99, 59}), before);
}

// ---- A comb field of 10 cells at 300 dpi ----------------------------------------------

// Cells 59.2 pixels wide (5 mm) and 84 high (7 mm) from column 20, lines 2
// pixels thick, separators at the rounded cell boundaries; a handwritten
// character in every cell, 4 pixels or more from every line.
struct Field {
  static constexpr int32_t Left = 20, Top = 20, Right = 611, Bottom = 103;
  static int32_t Boundary(int32_t k) { return int32_t(std::lround(Left + k * 59.2)); }
};

void BoxedField(Page& p) {
  p.Black({Field::Left, Field::Top, Field::Right, Field::Top + 1});
  p.Black({Field::Left, Field::Bottom - 1, Field::Right, Field::Bottom});
  p.Black({Field::Left, Field::Top, Field::Left + 1, Field::Bottom});
  p.Black({Field::Right - 1, Field::Top, Field::Right, Field::Bottom});
  for (int32_t k = 1; k < 10; ++k) p.Black({Field::Boundary(k) - 1, Field::Top, Field::Boundary(k), Field::Bottom});
  for (int32_t k = 0; k < 10; ++k) Scrawl(p, Field::Boundary(k) + 10, 32, Field::Boundary(k + 1) - 12, 91, k);
}

TEST(CombField, BoxedCellsFoundAndErased) {
  Page p(640, 130);
  BoxedField(p);
  const int32_t ink = int32_t(p.Ink.size());
  ASSERT_GT(ink, 10 * 100);
  TRectBoxList boxes;
  TBlobList seps;
  EXPECT_EQ(p.FindCharRects(200, 2, 60, 2, boxes, seps), 1);
  EXPECT_EQ(seps.Count(), 9);
  p.RemoveCharRects(200, 2, 60, 2, 10, false);
  EXPECT_EQ(p.OtherBlack(), 0);
  EXPECT_EQ(p.InkKept(), ink);
}

TEST(CombField, SeparateCellsFoundAndErased) {
  Page p(640, 130);
  BoxedField(p);
  const int32_t ink = int32_t(p.Ink.size());
  TBlobList chars;
  p.RemoveDistCharRects(55, 40, false, &chars);
  ASSERT_EQ(chars.Count(), 10);
  for (int32_t k = 0; k < 10; ++k) {
    const TRect f = chars.GetItem(k)->Rect;
    EXPECT_GE(f.Left, Field::Boundary(k)) << k;
    EXPECT_LE(f.Right, Field::Boundary(k + 1)) << k;
  }
  EXPECT_EQ(p.OtherBlack(), 0);
  EXPECT_EQ(p.InkKept(), ink);
}

TEST(CombField, TicksOnABaselineFoundAndErased) {
  Page p(640, 130);
  p.Black({Field::Left, Field::Bottom - 1, Field::Right, Field::Bottom});
  for (int32_t k = 0; k <= 10; ++k)
    p.Black({std::max(Field::Boundary(k) - 1, Field::Left), 72, std::min(Field::Boundary(k), Field::Right),
             Field::Bottom});
  for (int32_t k = 0; k < 10; ++k) Scrawl(p, Field::Boundary(k) + 10, 24, Field::Boundary(k + 1) - 12, 95, k);
  const int32_t ink = int32_t(p.Ink.size());
  TBlobList lines, ticks;
  EXPECT_EQ(p.FindCharSeparators(200, 2, 25, 2, lines, ticks), 1);
  EXPECT_EQ(ticks.Count(), 11);
  p.RemoveCharSeparators(200, 2, 25, 2, 10);
  EXPECT_EQ(p.OtherBlack(), 0);
  EXPECT_EQ(p.InkKept(), ink);
}

}  // namespace
