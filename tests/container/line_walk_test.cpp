// Segment walks, runs, black-run counting, the black finders and ShiftLine.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

// The pixels holding v, row by row.
Points Holding(const TDIB& d, int32_t v) {
  Points p;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x)
      if (d.GetPixelValue(x, y) == v) p.push_back({x, y});
  return p;
}

void Collect(int32_t x, int32_t y, void* data) { static_cast<Points*>(data)->push_back({x, y}); }

Points Walked(const TDIB& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Points p;
  d.ExecProcForPixelInLine(x1, y1, x2, y2, Collect, &p);
  return p;
}

}  // namespace

TEST(DrawLine, SlantedSegmentVisitsBothEnds) {
  auto d = Image(5, 3, pf8bit);
  d->DrawLine(0, 0, 3, 1, 9);
  EXPECT_EQ(Holding(*d, 9), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
}

TEST(DrawLine, StepsAreHeldInSinglePrecision) {
  // From (40, 36) towards (0, 0): step -0.9 in single precision is just above
  // -0.9, so the fifth point rounds to row 32 (a double step gives row 31).
  auto d = Image(41, 37, pf8bit);
  d->DrawLine(0, 0, 40, 36, 1);
  EXPECT_EQ(d->GetPixelValue(35, 32), 1);
  EXPECT_EQ(d->GetPixelValue(35, 31), 0);
}

TEST(DrawLine, EqualEndsDrawOnePixelAndAxisRunsAreExact) {
  auto d = Image(6, 6, pf1bit);
  d->DrawLine(2, 3, 2, 3, 1);
  EXPECT_EQ(Holding(*d, 1), (Points{{2, 3}}));
  d->DrawLine(4, 1, 1, 1, 1);
  d->DrawLine(5, 5, 5, 2, 1);
  EXPECT_EQ(Holding(*d, 1), (Points{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {2, 3}, {5, 3}, {5, 4}, {5, 5}}));
}

TEST(DrawLine, PixelsOutsideTheImageAreSkipped) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    auto d = Image(4, 4, pf);
    d->DrawLine(-5, -5, 10, 10, 1);
    d->DrawLine(-100, 2, 100, 2, 1);
    d->DrawLine(1, -100, 1, 100, 1);
    d->DrawLine(50, 50, 60, 60, 1);
    EXPECT_EQ(Holding(*d, 1).size(), 4u + 4u + 4u - 3u) << int(pf);
  }
}

TEST(ExecProcForPixelInLine, LeavesOutTheFirstPointOfSlantedSegments) {
  auto d = Image(6, 6, pf8bit);
  EXPECT_EQ(Walked(*d, 0, 0, 3, 1), (Points{{3, 1}, {2, 1}, {1, 0}}));
  EXPECT_EQ(Walked(*d, 0, 5, 3, 5), (Points{{0, 5}, {1, 5}, {2, 5}, {3, 5}}));
  EXPECT_EQ(Walked(*d, 2, 4, 2, 1), (Points{{2, 1}, {2, 2}, {2, 3}, {2, 4}}));
  EXPECT_EQ(Walked(*d, -3, 0, 0, 0).size(), 4u);  // points outside are reported too
}

TEST(FindPixelInLine, AppendsTheWalkedPointsInOrder) {
  auto d = Image(6, 6, pf8bit);
  TPointList list;
  list.Add(7, 7, true);
  d->FindPixelInLine(0, 0, 3, 1, list);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.getAsTPoint(1), Point(3, 1));
  EXPECT_EQ(list.getAsTPoint(3), Point(1, 0));
  EXPECT_FALSE(list.GetPoint(3)->E);
}

TEST(SegmentWalk, OverflowingDifferenceRaises) {
  auto d = Image(4, 4, pf8bit);
  EXPECT_THROW(d->DrawLine(INT_MIN, 0, 5, 3, 1), EIntOverflow);
  EXPECT_THROW(Walked(*d, INT_MAX, 0, -5, 3), EIntOverflow);
}

TEST(InvertLine, MirrorsIndicesAndRaisesTowardsTheUpperLeft) {
  auto d = Image(5, 3, pf8bit, 10);
  d->InvertLine(3, 1, 0, 0);
  EXPECT_EQ(Holding(*d, 245), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  EXPECT_THROW(d->InvertLine(0, 0, 3, 1), EIntOverflow);
  d->InvertLine(0, 2, 100, 2);  // clipped
  EXPECT_EQ(Holding(*d, 245).size(), 9u);
}

TEST(InvertLine, MirrorsIndicesInEveryPaletteDepth) {
  // v becomes |Colors - 1 - v|: 1 - v, 15 - v and 255 - v.
  struct Case {
    TPixelFormat Format;
    uint32_t Before, After;
  };
  for (const Case& c : {Case{pf1bit, 0, 1}, Case{pf1bit, 1, 0}, Case{pf4bit, 3, 12}, Case{pf8bit, 200, 55}}) {
    SCOPED_TRACE(int(c.Format) * 1000 + int(c.Before));
    auto d = Image(12, 5, c.Format, c.Before);
    d->InvertLine(9, 4, 1, 0);  // slanted, towards the lower right
    d->InvertLine(2, 0, 2, 4);  // vertical
    const Points inverted = Holding(*d, int32_t(c.After));
    EXPECT_EQ(inverted.size(), 9u + 5u - 2u);  // (2, 0) lies on both and is inverted back
    EXPECT_EQ(d->GetPixelValue(2, 0), int32_t(c.Before));
    EXPECT_EQ(d->GetPixelValue(9, 4), int32_t(c.After));
    EXPECT_EQ(d->GetPixelValue(2, 3), int32_t(c.After));
  }
}

TEST(CountBlackPixelsLine, WalksColumnsAndDiagonalsOfOneBitImages) {
  auto d = Image(9, 9, pf1bit, 0);  // palette black first: 0 is black, 1 white
  for (int32_t y = 0; y < 9; ++y) d->SetPixelValue(4, y, y == 6 ? 1 : 0);
  for (int32_t x = 0; x < 9; ++x) d->SetPixelValue(x, 8 - x, x == 3 ? 1 : 0);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x)
      if (x != 4 && x != 8 - y) d->SetPixelValue(x, y, 1);
  EXPECT_EQ(d->CountBlackPixelsLine(4, 0, 0, 1), 6);
  EXPECT_EQ(d->CountBlackPixelsLine(4, 8, 0, -1), 2);
  EXPECT_EQ(d->CountBlackPixelsLine(8, 0, -1, 1), 5);
  EXPECT_EQ(d->CountBlackPixelsLine(0, 8, 1, -1), 3);
}

TEST(CountBlackPixelsLine, CountsTheRunUpToTheEdge) {
  auto d = Image(6, 3, pf8bit, 255);
  for (int32_t x = 2; x < 6; ++x) d->SetPixelValue(x, 1, 0);
  d->SetPixelValue(4, 1, 255);
  EXPECT_EQ(d->CountBlackPixelsLine(2, 1, 1, 0), 2);
  EXPECT_EQ(d->CountBlackPixelsLine(5, 1, 1, 0), 1);
  EXPECT_EQ(d->CountBlackPixelsLine(3, 1, -1, 0), 2);
  EXPECT_EQ(d->CountBlackPixelsLine(0, 0, 1, 1), 0);
  EXPECT_EQ(d->CountBlackPixelsLine(-1, 1, 1, 0), 0);
  EXPECT_EQ(d->CountBlackPixelsLine(6, 1, -1, 0), 0);
}

TEST(CountBlackPixelsLine, ZeroStepRaisesAtOnce) {
  auto d = Image(3, 3, pf1bit, 0);
  EXPECT_EQ(MessageOf([&] { d->CountBlackPixelsLine(1, 1, 0, 0); }),
            "CountBlackPixelsLine needs a step other than (0, 0)");
}

TEST(CountBlackPixelsLine, FollowsTheBlackValueOfEitherPolarity) {
  auto d = Image(4, 1, pf1bit, 0);  // black first: black is 0
  EXPECT_EQ(d->CountBlackPixelsLine(0, 0, 1, 0), 4);
  d->Palette()[0] = RGBQUAD{255, 255, 255, 0};
  d->Palette()[1] = RGBQUAD{0, 0, 0, 0};
  EXPECT_EQ(d->CountBlackPixelsLine(0, 0, 1, 0), 0);
}

TEST(FindBlack, PixelFindersLookForBlackRowFindersForNotWhite) {
  auto d = Image(8, 6, pf8bit, 255);
  d->SetPixelValue(3, 1, 128);  // gray: a row finder's hit only
  d->SetPixelValue(2, 4, 0);
  d->SetPixelValue(6, 4, 0);
  EXPECT_EQ(d->FindBlackLeftPixel(1), -1);
  EXPECT_EQ(d->FindBlackLeftPixel(4), 2);
  EXPECT_EQ(d->FindBlackRightPixel(4), 6);
  EXPECT_EQ(d->FindBlackRightPixel(0), -1);
  EXPECT_EQ(d->FindBlackTopLine(), 1);
  EXPECT_EQ(d->FindBlackBottomLine(), 4);
  auto white = Image(3, 3, pf8bit, 255);
  EXPECT_EQ(white->FindBlackTopLine(), -1);
  EXPECT_EQ(white->FindBlackBottomLine(), -1);
  TDIB empty;
  empty.New(0, 3, pf8bit, 300, 300);
  EXPECT_THROW(empty.FindBlackLeftPixel(0), EIntOverflow);
  EXPECT_THROW(empty.FindBlackTopLine(), EIntOverflow);
}

TEST(Runs, OneBitRunsSetAndClearBits) {
  auto d = Image(40, 3, pf1bit, 0);
  d->DrawHorzLine1Bit(3, 1, 29, 1);
  for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(d->GetPixelValue(x, 1), x >= 3 && x <= 29 ? 1 : 0) << x;
  d->DrawHorzLine1Bit(5, 1, 20, 0);
  EXPECT_EQ(Holding(*d, 1).size(), 2u + 9u);
  d->DrawHorzLine1Bit(9, 1, 8, 1);  // reversed: nothing
  d->DrawHorzLine1Bit(-10, 0, 100, 1);  // clipped
  EXPECT_EQ(d->ScanLine(0)[4], 0xFF);
  EXPECT_EQ(d->ScanLine(0)[5], 0x00);  // padding stays
  d->DrawVertLine1Bit(0, -4, 9, 1);
  EXPECT_EQ(d->GetPixelValue(0, 2), 1);
}

TEST(Runs, EightBitRunWritesTheLowByte) {
  auto d = Image(10, 2, pf8bit, 0);
  d->DrawHorzLine8Bit(2, 1, 4, 0x1FF);
  EXPECT_EQ(Holding(*d, 255), (Points{{2, 1}, {3, 1}, {4, 1}}));
  d->DrawHorzLine8Bit(8, 0, 50, 7);  // clipped to the row
  EXPECT_EQ(Holding(*d, 7), (Points{{8, 0}, {9, 0}}));
  EXPECT_EQ(d->ScanLine(0)[10], 0);
}

TEST(ShiftLine, OneBitRowsShiftByBits) {
  auto d = Image(16, 1, pf1bit, 1);
  d->ScanLine(0)[0] = 0xA5;
  d->ShiftLine(0, 3, 0);
  EXPECT_EQ(d->ScanLine(0)[0], 0xA5 >> 3);
  EXPECT_EQ(d->ScanLine(0)[1], uint8_t((0xA5 << 5) | (0xFF >> 3)));
}

TEST(ShiftLine, FourBitRowsShiftByNibbles) {
  auto d = Image(4, 1, pf4bit);
  d->ScanLine(0)[0] = 0x12;
  d->ScanLine(0)[1] = 0x34;
  d->ShiftLine(0, 1, 0xF);
  EXPECT_EQ(d->ScanLine(0)[0], 0xF1);
  EXPECT_EQ(d->ScanLine(0)[1], 0x23);
  EXPECT_EQ(d->ScanLine(0)[2], 0x40);
}

TEST(ShiftLine, LeftShiftPullsInThePaddingFirst) {
  auto d = Image(6, 1, pf8bit, 5);
  d->ScanLine(0)[6] = 66;
  d->ScanLine(0)[7] = 77;
  d->ShiftLine(0, -3, 9);
  EXPECT_EQ(d->GetPixelValue(2, 0), 5);
  EXPECT_EQ(d->GetPixelValue(3, 0), 66);
  EXPECT_EQ(d->GetPixelValue(4, 0), 77);
  EXPECT_EQ(d->GetPixelValue(5, 0), 9);
}

TEST(ShiftLine, WholeWidthFillsTheRow) {
  auto d = Image(8, 2, pf8bit, 5);
  d->ShiftLine(1, -8, 200);
  EXPECT_EQ(Holding(*d, 200).size(), 8u);
  d->ShiftLine(0, 1000, 3);
  EXPECT_EQ(Holding(*d, 3).size(), 8u);
  auto rgb = Image(3, 1, pf24bit, 0x010203);
  rgb->ShiftLine(0, 1, 0x0A0B0C);
  EXPECT_EQ(rgb->GetPixelValue(0, 0), 0x0C0C0C);
  EXPECT_EQ(rgb->GetPixelValue(1, 0), 0x010203);
}

TEST(ShiftLine, RowsOutsideTheImageAreLeftAlone) {
  auto d = Image(8, 2, pf8bit, 5);
  d->ShiftLine(-1, 3, 0);
  d->ShiftLine(2, 3, 0);
  EXPECT_EQ(Holding(*d, 5).size(), 16u);
}

TEST(ShiftLine, FifteenBitsAreNotSupported) {
  auto d = Image(4, 1, pf15bit);
  EXPECT_EQ(MessageOf([&] { d->ShiftLine(0, 0, 0); }), "Bit depht not supported for ShiftLine !");
}
