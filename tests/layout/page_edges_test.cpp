#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using fixtures::Gray;
using fixtures::Image;
using vcl::TPoint;

namespace {

using enum TLineOrient;

TEdgeLine Line(TLineOrient o, double a, double b, int32_t count = 0) { return TEdgeLine(o, count, a, b); }

// x of a near-vertical line at row y, y of a near-horizontal one at column x.
double XAt(const TEdgeLine& l, double y) { return l.Orient == lVert ? l.b : (y - l.b) / l.a; }
double YAt(const TEdgeLine& l, double x) { return l.Orient == lHorz ? l.b : l.a * x + l.b; }

TEST(EdgeLine, AssignCopiesEveryField) {
  TEdgeLine l;
  l.Assign(Line(lObl, 0.5, -3, 17));
  EXPECT_EQ(l.a, 0.5);
  EXPECT_EQ(l.b, -3);
  EXPECT_EQ(l.Count, 17);
  EXPECT_EQ(l.Orient, lObl);
}

struct IntersectCase {
  TEdgeLine s, l;
  bool ok;
  int32_t x, y;
};

TEST(EdgeLine, Intersect) {
  const std::vector<IntersectCase> cases = {
      {Line(lVert, 0, 10), Line(lHorz, 0, 20), true, 10, 20},
      {Line(lHorz, 0, 20), Line(lVert, 0, 10), true, 10, 20},
      {Line(lVert, 0, 1), Line(lVert, 0, 5), false, 0, 0},
      {Line(lHorz, 0, 1), Line(lHorz, 0, 5), false, 0, 0},
      {Line(lObl, 0.5, 1), Line(lObl, 0.5, 7), false, 0, 0},     // parallel
      {Line(lObl, 0, 4), Line(lHorz, 0, 9), false, 0, 0},        // divides by zero
      {Line(lHorz, 0, 9), Line(lObl, 0, 4), false, 0, 0},
      {Line(lVert, 0, 4), Line(lObl, 2, 1), true, 4, 9},
      {Line(lObl, 2, 1), Line(lVert, 0, 4), true, 4, 9},
      {Line(lHorz, 0, 9), Line(lObl, 2, 1), true, 4, 9},
      {Line(lObl, 2, 1), Line(lHorz, 0, 9), true, 4, 9},
      {Line(lObl, 1, 0), Line(lObl, -1, 10), true, 5, 5},
      // x = 2.5 rounds half to even (2), then y comes from the rounded x.
      {Line(lObl, 1, 0), Line(lObl, -1, 5), true, 2, 2},
      {Line(lVert, 0, 3e12), Line(lHorz, 0, 1), false, 0, 0},    // outside the 32-bit range
  };
  for (const auto& c : cases) {
    TPoint p{-7, -7};
    EXPECT_EQ(c.s.Intersect(c.l, p), c.ok);
    if (c.ok) {
      EXPECT_EQ(p.X, c.x);
      EXPECT_EQ(p.Y, c.y);
    } else {
      EXPECT_EQ(p.X, -7);
    }
  }
}

TEST(EdgeLine, IntersectTopAndBottomRows) {
  auto img = Image(40, 30, vcl::pf8bit, 0);
  TPoint p{};
  const TEdgeLine l = Line(lObl, 2, -10);  // x = (y + 10) / 2
  ASSERT_TRUE(l.IntersectTopRow(*img, p));
  EXPECT_EQ(p.X, 5);
  EXPECT_EQ(p.Y, 0);
  ASSERT_TRUE(l.IntersectBottomRow(*img, p));
  EXPECT_EQ(p.X, 20);  // (29 + 10) / 2 = 19.5 -> 20
  EXPECT_EQ(p.Y, 29);
  EXPECT_FALSE(Line(lHorz, 0, 3).IntersectTopRow(*img, p));
  TDIB empty;
  EXPECT_THROW(l.IntersectBottomRow(empty, p), vcl::EIntOverflow);
}

TEST(EdgeLine, KeepStrongestDropsTheFirstWeakest) {
  TEdgeLineList list;
  for (int32_t c : {7, 3, 9, 3, 5}) AddEdgeLine(list, lVert, c, 0, double(c));
  KeepStrongestEdgeLines(list, 4);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1]->b, 9);  // the first 3 went
  EXPECT_EQ(list[2]->b, 3);
  KeepStrongestEdgeLines(list, 3);
  std::vector<int32_t> counts;
  for (const auto& l : list) counts.push_back(l->Count);
  EXPECT_EQ(counts, (std::vector<int32_t>{7, 9, 5}));
  KeepStrongestEdgeLines(list, 5);
  EXPECT_EQ(list.size(), 3u);
  ClearEdgeLines(list);
  EXPECT_TRUE(list.empty());
}

TEST(EdgeLine, AnglesInWholeDegrees) {
  EXPECT_EQ(EdgeLinesAngle(Line(lVert, 0, 1), Line(lVert, 0, 9)), 0);
  EXPECT_EQ(EdgeLinesAngle(Line(lHorz, 0, 1), Line(lHorz, 0, 9)), 0);
  EXPECT_EQ(std::fabs(EdgeLinesAngle(Line(lVert, 0, 1), Line(lHorz, 0, 9))), 90);
  const TEdgeLine t5 = ReadEdgeLine(5, 50, 101, 1), t175 = ReadEdgeLine(175, 50, 101, 1);
  EXPECT_EQ(std::fabs(EdgeLinesAngle(t5, t175)), 10);
  EXPECT_EQ(std::fabs(EdgeLinesAngle(Line(lVert, 0, 0), t5)), 5);
  EXPECT_EQ(EdgeLinesAngle(Line(lHorz, 0, 0), Line(lObl, 1, 0)), -45);
  // Perpendicular slopes: 90 degrees, not a division failure.
  EXPECT_EQ(std::fabs(EdgeLinesAngle(Line(lObl, 2, 0), Line(lObl, -0.5, 0))), 90);
}

TEST(EdgeLine, ReadingAnAccumulatorCell) {
  // Row r of an accumulator of R rows holds distance r - R div 2 - 1.
  const TEdgeLine v = ReadEdgeLine(0, 60, 101, 33);
  EXPECT_EQ(v.Orient, lVert);
  EXPECT_EQ(v.b, 9);
  EXPECT_EQ(v.Count, 33);
  const TEdgeLine h = ReadEdgeLine(90, 40, 101, 1);
  EXPECT_EQ(h.Orient, lHorz);
  EXPECT_EQ(h.b, -11);
  const TEdgeLine o = ReadEdgeLine(45, 61, 101, 1);  // x cos 45 + y sin 45 = 10
  EXPECT_EQ(o.Orient, lObl);
  EXPECT_NEAR(o.a, -1, 1e-12);
  EXPECT_NEAR(o.b, 10 * std::sqrt(2.0), 1e-9);
}

// A bright page (220) on a dark ground (30).
std::unique_ptr<TDIB> Page(int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b) {
  return Gray(w, h, [=](int32_t x, int32_t y) { return x >= l && x <= r && y >= t && y <= b ? 220 : 30; });
}

TEST(PageEdges, FindsTheFourEdgesOfAPage) {
  auto img = Page(200, 150, 40, 30, 165, 120);
  TEdgeLine L, R, T, B;
  img->FindLeftRightEdges(L, R, 15, 40, 10);
  img->FindTopBottomEdges(T, B, 15, 40, 10);
  EXPECT_NEAR(XAt(L, 75), 40, 2);
  EXPECT_NEAR(XAt(R, 75), 165, 2);
  EXPECT_NEAR(YAt(T, 100), 30, 2);
  EXPECT_NEAR(YAt(B, 100), 120, 2);
  EXPECT_GT(L.Count, 40);
  EXPECT_GT(B.Count, 40);
  EXPECT_EQ(img->GetPixelValue(40, 30), 220);  // receiver unchanged
}

TEST(PageEdges, FindsATiltedPage) {
  auto img = Page(240, 200, 50, 45, 190, 155);
  img->RotateAffine(4, 120, 100, 30);
  TEdgeLine L, R, T, B;
  // With a low threshold the outermost vertical pair (fewer votes, larger
  // area) bounds the page; with a threshold above its votes only the tilted
  // edges qualify.
  img->FindLeftRightEdges(L, R, 15, 40, 10);
  EXPECT_EQ(L.Orient, lVert);
  EXPECT_NEAR(L.b, 46, 2);
  EXPECT_NEAR(R.b, 194, 2);
  img->FindLeftRightEdges(L, R, 15, 80, 10);
  img->FindTopBottomEdges(T, B, 15, 100, 10);
  for (const TEdgeLine* l : {&L, &R, &T, &B}) EXPECT_EQ(l->Orient, lObl);
  EXPECT_LE(std::fabs(EdgeLinesAngle(L, R)), 1);
  EXPECT_LE(std::fabs(EdgeLinesAngle(T, B)), 1);
  // The turned page's left edge passes near the turned corner positions.
  EXPECT_NEAR(XAt(L, 100), 50, 4);
  EXPECT_NEAR(XAt(R, 100), 190, 4);
  EXPECT_NEAR(YAt(T, 120), 45, 4);
  EXPECT_NEAR(YAt(B, 120), 155, 4);
}

TEST(PageEdges, SkewToleranceIsTenDegreesOnOneSide) {
  // Turned counter-clockwise the side edges read from theta 168 (allowed up
  // to MaxSkew); turned clockwise from theta 12 (beyond the fixed 10).
  const TEdgeLine vertical = Line(lVert, 0, 0);
  for (double turn : {12.0, -12.0}) {
    SCOPED_TRACE(turn);
    auto img = Page(240, 200, 50, 45, 190, 155);
    img->RotateAffine(turn, 120, 100, 30);
    TEdgeLine L, R;
    img->FindLeftRightEdges(L, R, 15, 80, 10);
    if (turn > 0) {
      EXPECT_NEAR(std::fabs(EdgeLinesAngle(vertical, L)), 12, 1);
      EXPECT_NEAR(std::fabs(EdgeLinesAngle(vertical, R)), 12, 1);
    } else {
      EXPECT_LE(std::fabs(EdgeLinesAngle(vertical, L)), 10);
      EXPECT_LE(std::fabs(EdgeLinesAngle(vertical, R)), 10);
    }
  }
}

TEST(PageEdges, FallsBackToTheImageBorders) {
  // Nothing votes above the threshold: both sides take the image borders.
  auto flat = Image(60, 40, vcl::pf8bit, 128);
  TEdgeLine L, R, T, B;
  flat->FindLeftRightEdges(L, R, 15, 1000, 3);
  EXPECT_EQ(L.Orient, lVert);
  EXPECT_EQ(L.b, 0);
  EXPECT_EQ(L.Count, 40);
  EXPECT_EQ(R.b, 59);
  EXPECT_EQ(R.Count, 40);
  flat->FindTopBottomEdges(T, B, 15, 1000, 3);
  EXPECT_EQ(T.Orient, lHorz);
  EXPECT_EQ(T.b, 0);
  EXPECT_EQ(B.b, 39);
  EXPECT_EQ(B.Count, 60);
  // A width of 10 puts the border middle (4) outside the central fifth:
  // the initial borders, with no votes, stay.
  auto narrow = Image(10, 40, vcl::pf8bit, 128);
  narrow->FindLeftRightEdges(L, R, 15, 1000, 3);
  EXPECT_EQ(L.Count, 0);
  EXPECT_EQ(R.b, 9);
  EXPECT_EQ(R.Count, 0);
}

TEST(PageEdges, LeftEdgeOfACentredPageOnly) {
  // An edge crossing the middle column is never a candidate; a page whose
  // right side is missing pairs its left edge with the right border.
  auto img = Page(200, 150, 30, 0, 199, 149);
  TEdgeLine L, R;
  img->FindLeftRightEdges(L, R, 15, 40, 10);
  EXPECT_NEAR(XAt(L, 75), 30, 2);
  EXPECT_EQ(R.Orient, lVert);
  EXPECT_EQ(R.b, 199);
  EXPECT_EQ(R.Count, 150);
  // Further right the pair's middle leaves the central fifth: no pair, and
  // the initial borders (no votes) stay.
  auto off = Page(200, 150, 70, 0, 199, 149);
  off->FindLeftRightEdges(L, R, 15, 40, 10);
  EXPECT_EQ(L.b, 0);
  EXPECT_EQ(L.Count, 0);
  EXPECT_EQ(R.Count, 0);
}

// Photographs of cheques on a background, worked on at 1/8 of their size.
TEST(PageEdges, PhotographedCheques) {
  for (const char* file : {"cheques/tml_photo_dark_surround.jpg", "cheques/tml_test_check_a_1.jpg"}) {
    SCOPED_TRACE(file);
    TDIB photo;
    photo.LoadFromFile(TestDataPath(file));
    const int32_t w = int32_t(photo.Width()) / 8, h = int32_t(photo.Height()) / 8;
    photo.Scale(w, h, true);
    TEdgeLine L, R, T, B;
    photo.FindLeftRightEdges(L, R, 15, 100, 10);
    photo.FindTopBottomEdges(T, B, 15, 100, 10);
    // The cheque fills most of the frame: its edges lie near the borders,
    // found from votes (not the fallback), nearly parallel in pairs.
    for (const TEdgeLine* l : {&L, &R, &T, &B}) EXPECT_GT(l->Count, 0);
    EXPECT_LT(XAt(L, h / 2.0), w / 10.0);
    EXPECT_GT(XAt(R, h / 2.0), w * 0.9);
    EXPECT_LT(YAt(T, w / 2.0), h / 10.0);
    EXPECT_GT(YAt(B, w / 2.0), h * 0.9);
    EXPECT_LE(std::fabs(EdgeLinesAngle(L, R)), 10);
    EXPECT_LE(std::fabs(EdgeLinesAngle(T, B)), 10);
  }
}

}  // namespace
