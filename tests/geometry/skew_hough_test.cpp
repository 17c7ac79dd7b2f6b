// DetectSkewNew and DetectSkewLines: the Hough vote over lower ink edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/skew_fixtures.h"

using namespace newvcl32;
using namespace skewtest;

namespace {

const TRect kWhole{0, 0, 0, 0};

}  // namespace

TEST(DetectSkewNew, BlankPageHasNoSkew) {
  for (TPixelFormat pf : {pf1bit, pf8bit, pf24bit}) {
    auto d = Page(300, 200, pf);
    EXPECT_EQ(d->DetectSkewNew(15, kWhole, 0.1), 0.0) << int(pf);
    EXPECT_EQ(d->DetectSkewNew(5, kWhole, 0.01), 0.0) << int(pf);
  }
  // An all-black page has no lower edge inside the area either.
  auto b = Page(300, 200, pf1bit);
  ASSERT_EQ(b->GetBlackValue(), 0);
  b->FillAll(0);
  EXPECT_EQ(b->DetectSkewNew(15, kWhole, 0.1), 0.0);
}

TEST(DetectSkewNew, AFewVotesKeepTheUnfilledEntries) {
  // MaxAngle 1 in steps of 0.2: ten angles, -1.0 .. 0.8. One voting pixel
  // fills ten entries; the other ten stay at cell 0 (angle -1) and still
  // count: -(-1.0 + 10 x -1) / 20.
  auto d = Page(40, 40, pf1bit);
  d->SetPixelValue(20, 20, 0);
  EXPECT_NEAR(d->DetectSkewNew(1, kWhole, 0.2), 0.55, 1e-12);
}

TEST(DetectSkewLines, BlankPageLeavesEveryEntryAtCellZero) {
  auto d = Page(300, 200, pf1bit);
  // Every entry stayed at cell 0: angle -MaxAngle, distance -W'.
  for (const THoughLine& l : d->DetectSkewLines(15, kWhole, 0.1)) {
    EXPECT_EQ(l.Count, 0);
    EXPECT_EQ(l.Index, 0);
    EXPECT_DOUBLE_EQ(l.Alpha, -15.0);
    EXPECT_DOUBLE_EQ(l.D, -299.0);
  }
}

TEST(DetectSkewNew, FormatsWithoutInkAnswerZero) {
  for (TPixelFormat pf : {pf4bit, pf16bit, pf32bit}) {
    auto d = Page(120, 80, pf);
    d->FillAll(0);  // all black, still no votes
    EXPECT_EQ(d->DetectSkewNew(15, kWhole, 0.1), 0.0) << int(pf);
  }
}

TEST(DetectSkewNew, BarAngleAndSign) {
  struct Case {
    double angle;
    TPixelFormat pf;
  } cases[] = {{2, pf1bit}, {-2, pf1bit}, {0, pf1bit}, {5, pf1bit}, {-7.5, pf1bit},
               {2, pf8bit}, {-2, pf8bit}, {3, pf24bit}, {-3, pf24bit}};
  for (const Case& c : cases) {
    auto d = Page(600, 300, c.pf);
    Bar(*d, 40, 560, 300, 150, c.angle, 3, d->GetBlackValue());
    const double a = d->DetectSkewNew(15, kWhole, 0.1);
    EXPECT_NEAR(a, c.angle, c.angle == 0 ? 0.1 : 0.2) << c.angle << " pf " << int(c.pf);
  }
}

TEST(DetectSkewNew, EitherMonoPaletteFindsTheSameSkew) {
  auto d = Page(400, 200, pf1bit);
  Bar(*d, 20, 380, 200, 100, 4, 2, d->GetBlackValue());
  const double a = d->DetectSkewNew(15, kWhole, 0.1);
  d->FixMonoPalette();  // white first: the black value becomes 1
  ASSERT_EQ(d->GetBlackValue(), 1);
  EXPECT_DOUBLE_EQ(d->DetectSkewNew(15, kWhole, 0.1), a);
}

TEST(DetectSkewNew, GrayPaletteWithBlackAt255InvertsTheInkTest) {
  auto d = Page(400, 200, pf8bit);
  for (int32_t i = 0; i < 256; ++i) d->SetPaletteEntry(i, RGBQUAD{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0});
  ASSERT_EQ(d->GetBlackValue(), 255);
  d->FillAll(0);  // index 0 is white now
  Bar(*d, 20, 380, 200, 100, 3, 3, 255);
  EXPECT_NEAR(d->DetectSkewNew(15, kWhole, 0.1), 3, 0.2);
}

TEST(DetectSkewNew, DegenerateAreasMeanTheWholeImage) {
  auto d = Page(300, 200, pf1bit);
  Bar(*d, 10, 290, 150, 60, 2, 2, 0);
  Bar(*d, 10, 290, 150, 140, -4, 2, 0);
  const double whole = d->DetectSkewNew(15, kWhole, 0.1);
  for (TRect r : {Rect(500, 500, 900, 900), Rect(0, 50, 299, 50), Rect(30, 0, 30, 199), Rect(-10, -10, -1, -1),
                  Rect(200, 150, 100, 50)})
    EXPECT_DOUBLE_EQ(d->DetectSkewNew(15, r, 0.1), whole) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
}

TEST(DetectSkewNew, AreaLimitsTheVote) {
  auto d = Page(300, 200, pf1bit);
  Bar(*d, 10, 290, 150, 50, 2, 2, 0);
  Bar(*d, 10, 290, 150, 150, -4, 2, 0);
  EXPECT_NEAR(d->DetectSkewNew(15, Rect(0, 0, 299, 99), 0.1), 2, 0.2);
  EXPECT_NEAR(d->DetectSkewNew(15, Rect(0, 100, 299, 199), 0.1), -4, 0.2);
  // An area reaching past the image is clipped to it.
  EXPECT_DOUBLE_EQ(d->DetectSkewNew(15, Rect(-50, 100, 999, 999), 0.1), d->DetectSkewNew(15, Rect(0, 100, 299, 199), 0.1));
}

TEST(DetectSkewNew, AreaLastRowAndColumnAreNeverRead) {
  // Ink only in the area's last row: it is read as nobody's lower neighbour
  // and never visited, so nothing votes.
  auto d = Page(100, 50, pf1bit);
  d->DrawHorzLine1Bit(0, 49, 99, 0);
  EXPECT_EQ(d->DetectSkewNew(15, kWhole, 0.1), 0.0);
  EXPECT_EQ(d->DetectSkewLines(15, kWhole, 0.1).front().Count, 0);
  // The same ink in the row above votes (its lower neighbour is white).
  auto e = Page(100, 50, pf1bit);
  e->DrawHorzLine1Bit(0, 47, 99, 0);
  EXPECT_GT(e->DetectSkewLines(15, kWhole, 0.1).front().Count, 0);
}

TEST(DetectSkewNew, AccuracyStepIsClamped) {
  auto d = Page(200, 120, pf1bit);
  Bar(*d, 10, 190, 100, 60, 1.5, 2, 0);
  const double tenth = d->DetectSkewNew(5, kWhole, 0.1);
  EXPECT_DOUBLE_EQ(d->DetectSkewNew(5, kWhole, 0), tenth);
  EXPECT_DOUBLE_EQ(d->DetectSkewNew(5, kWhole, -1), tenth);
  EXPECT_DOUBLE_EQ(d->DetectSkewNew(5, kWhole, 0.005), d->DetectSkewNew(5, kWhole, 0.01));
}

TEST(DetectSkewNew, TrialAnglesStopOneStepShortOfMaxAngle) {
  // MaxAngle 1 in steps of 0.1: 20 angles, -1.0 .. 0.9. One voting pixel
  // gives each angle one vote, so the list holds every angle once.
  auto d = Page(40, 40, pf1bit);
  d->SetPixelValue(20, 20, 0);
  const TLineArray lines = d->DetectSkewLines(1, kWhole, 0.1);
  ASSERT_EQ(lines.size(), 20u);
  std::vector<int32_t> tenths;
  for (const THoughLine& l : lines) {
    EXPECT_EQ(l.Count, 1);
    tenths.push_back(int32_t(std::lround(l.Alpha * 10)));
  }
  std::sort(tenths.begin(), tenths.end());
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(tenths[size_t(i)], i - 10);
  // Equal votes keep the lower cell numbers first.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i - 1].Index, lines[i].Index);
  EXPECT_NEAR(d->DetectSkewNew(1, kWhole, 0.1), 0.05, 1e-12);
}

TEST(DetectSkewLines, SortedByVotesAndCompleted) {
  auto d = Page(300, 200, pf1bit);
  Bar(*d, 10, 290, 150, 100, -2, 2, 0);
  const TLineArray lines = d->DetectSkewLines(15, kWhole, 0.1);
  ASSERT_EQ(lines.size(), 20u);
  const int32_t nA = 300, wPrime = 299;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(lines[i - 1].Count, lines[i].Count);
      if (lines[i - 1].Count == lines[i].Count) {
        EXPECT_LT(lines[i - 1].Index, lines[i].Index);
      }
    }
    EXPECT_DOUBLE_EQ(lines[i].D, double(lines[i].Index / nA - wPrime));
    EXPECT_NEAR(lines[i].Alpha, (lines[i].Index % nA) * 0.1 - 15, 1e-9);
  }
  // The bar falls 2 degrees to the right: the cells vote for +2 degrees.
  EXPECT_NEAR(lines[0].Alpha, 2.0, 0.15);
  EXPECT_GT(lines[0].Count, 200);  // most of the 281 lower-edge pixels
}

TEST(DetectSkewNew, Failures) {
  auto d = Page(50, 40, pf1bit);
  EXPECT_THROW(d->DetectSkewNew(0, kWhole, 0.1), EDivByZero);
  EXPECT_THROW(d->DetectSkewNew(2, kWhole, 8), EDivByZero);  // Round(4 / 8) = 0 angles
  TDIB rows, cols, none;
  rows.New(10, 0, pf1bit, 300, 300);
  cols.New(0, 10, pf1bit, 300, 300);
  EXPECT_THROW(rows.DetectSkewNew(15, kWhole, 0.1), EIntOverflow);
  EXPECT_THROW(cols.DetectSkewNew(15, kWhole, 0.1), EIntOverflow);
  // 3000 angles over a 3000 x 3000 area need 2 x 5998 x 3000 cells: fine;
  // over a 400000-pixel-wide band they leave the 32-bit range.
  TDIB wide;
  wide.New(400000, 2, pf1bit, 300, 300);
  EXPECT_THROW(wide.DetectSkewNew(15, kWhole, 0.01), EIntOverflow);
}

TEST(DetectSkewNew, MaxAngleIsKeptWithinNinetyDegrees) {
  auto d = Page(120, 80, pf1bit);
  Bar(*d, 10, 110, 60, 40, 1, 2, 0);
  // Above 90 the band is the one of 90 degrees: no vote leaves the accumulator.
  EXPECT_DOUBLE_EQ(d->DetectSkewNew(120, kWhole, 1), d->DetectSkewNew(90, kWhole, 1));
  EXPECT_THROW(d->DetectSkewNew(-5, kWhole, 0.1), EDivByZero);
}
