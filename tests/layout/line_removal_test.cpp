// Line removal: whole rectangles of unique lines, the detector's runs, any
// depth for vertical lines, and a real scanned form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::MonoPage;

namespace {

const std::string kOneBit = "This operation requires 1 bit per pixel bitmap !";

int32_t BlackIn(const TDIB& d, const TRect& r) {
  int32_t n = 0;
  for (int32_t y = r.Top; y <= r.Bottom; ++y)
    for (int32_t x = r.Left; x <= r.Right; ++x) n += d.GetPixelValue(x, y) == d.GetBlackValue();
  return n;
}

// A 2-row line stepping down by one row halfway (rows 30..31, then 31..32,
// bounding rows 30..32), and a short stroke hanging from its first half
// (columns 50..52, rows 32..40): inside the line's bounding rectangle but in
// none of its runs.
std::unique_ptr<TDIB> SteppedLinePage() {
  return MonoPage(300, 60, {{10, 30, 149, 31}, {150, 31, 289, 32}, {50, 32, 52, 40}});
}

TEST(RemoveLinesOld, WholeRectangleTakesTheCharacterPart) {
  auto d = SteppedLinePage();
  EXPECT_EQ(d->RemoveHLinesOld(100, 5, 10.0, false, false), 1);
  EXPECT_EQ(BlackIn(*d, {50, 32, 52, 32}), 0);
  EXPECT_EQ(BlackIn(*d, d->ImageRect()), 3 * 8);  // rows 33..40 of the stroke
}

TEST(RemoveHLines, OnlyTheRunsGo) {
  auto d = SteppedLinePage();
  EXPECT_EQ(d->RemoveHLines(100, 5, 10.0, false, false), 1);
  EXPECT_EQ(BlackIn(*d, {50, 32, 52, 40}), 3 * 9);  // the stroke, whole
  EXPECT_EQ(BlackIn(*d, d->ImageRect()), 3 * 9);
}

TEST(RemoveHLines, ReconnectsCrossingStrokesOnly) {
  // A 2-row line (rows 30..31); column 100 crosses it, column 200 ends on it.
  auto d = MonoPage(300, 60, {{10, 30, 289, 31}, {100, 20, 100, 41}, {200, 20, 200, 29}});
  EXPECT_EQ(d->RemoveHLines(100, 5, 10.0, false, true), 1);
  EXPECT_EQ(BlackIn(*d, {100, 20, 100, 41}), 22);
  EXPECT_EQ(BlackIn(*d, {200, 20, 200, 29}), 10);
  EXPECT_EQ(BlackIn(*d, d->ImageRect()), 32);
  auto cut = MonoPage(300, 60, {{10, 30, 289, 31}, {100, 20, 100, 41}});
  cut->RemoveHLines(100, 5, 10.0, false, false);
  EXPECT_EQ(BlackIn(*cut, {100, 30, 100, 31}), 0);
}

TEST(RemoveHLines, CleansTheOnePixelFringe) {
  // Bumps above the line: one pixel at column 60, two pixels at column 70.
  auto d = MonoPage(300, 60, {{10, 30, 289, 31}, {60, 29, 61, 29}, {70, 28, 71, 29}});
  EXPECT_EQ(d->RemoveHLines(100, 5, 10.0, true, false), 1);
  EXPECT_EQ(BlackIn(*d, d->ImageRect()), 4);
  EXPECT_EQ(BlackIn(*d, {70, 28, 71, 29}), 4);
}

TEST(RemoveHLines, OneBitOnlyAndNothingChanged) {
  auto g = fixtures::Image(pf8bit, 300, 20, [](int32_t, int32_t y) { return y == 10 ? 0 : 255; });
  EXPECT_EQ(MessageOf([&] { g->RemoveHLines(100, 5, 10.0, true, true); }), kOneBit);
  EXPECT_EQ(MessageOf([&] { g->RemoveHLinesOld(100, 5, 10.0, true, true); }), kOneBit);
  EXPECT_EQ(MessageOf([&] { g->RemoveVLinesOld(100, 5, 10.0, true, true); }), kOneBit);
  EXPECT_EQ(MessageOf([&] { g->RemoveLines(100, 5, 10.0, 100, 5, 10.0, true, true); }), kOneBit);
  EXPECT_EQ(g->GetPixelValue(50, 10), 0);
}

TEST(RemoveVLines, OneBitColumnsRunByRun) {
  auto d = MonoPage(60, 300, {{30, 10, 31, 149}, {31, 150, 32, 289}, {32, 50, 40, 52}});
  EXPECT_EQ(d->RemoveVLines(100, 5, 10.0, false, false), 1);
  EXPECT_EQ(BlackIn(*d, d->ImageRect()), 9 * 3);
}

TEST(RemoveVLines, GrayImageKeepsItsDepthAndGetsTheBackground) {
  // Background 200 with a little texture, a dark line in columns 50..51.
  auto g = fixtures::Image(pf8bit, 120, 300, [](int32_t x, int32_t y) {
    if (x >= 50 && x <= 51 && y >= 20 && y <= 279) return 20;
    return (x + y) % 7 == 0 ? 190 : 200;
  });
  const int32_t background = g->GetBackGroundColor();
  ASSERT_EQ(background, 200);
  EXPECT_EQ(g->RemoveVLines(100, 5, 10.0, false, false), 1);
  EXPECT_EQ(g->PixelFormat(), pf8bit);
  for (int32_t y = 20; y <= 279; ++y) {
    EXPECT_EQ(g->GetPixelValue(50, y), background) << y;
    EXPECT_EQ(g->GetPixelValue(51, y), background) << y;
  }
  EXPECT_EQ(g->GetPixelValue(52, 100), (52 + 100) % 7 == 0 ? 190 : 200);
}

TEST(RemoveVLines, ColourImageKeepsItsDepth) {
  const int32_t dark = 0x101010, light = 0xF0F0F0;
  auto c = fixtures::Image(pf24bit, 120, 300, [&](int32_t x, int32_t y) {
    return x >= 50 && x <= 52 && y >= 20 && y <= 279 ? dark : light;
  });
  EXPECT_EQ(c->RemoveVLines(100, 5, 10.0, false, false), 1);
  EXPECT_EQ(c->PixelFormat(), pf24bit);
  EXPECT_EQ(c->GetPixelValue(51, 150), c->GetBackGroundColor());
  EXPECT_EQ(c->GetPixelValue(51, 150), light);
}

// ---- Whole-rectangle removers --------------------------------------------

TEST(RemoveLinesOld, ColumnTwinCleansAndReconnects) {
  // A 2-column line (columns 30..31), a stroke crossing it on row 100 and a
  // one-pixel bump at (29, 200).
  auto d = MonoPage(60, 300, {{30, 10, 31, 289}, {20, 100, 41, 100}, {29, 200, 29, 200}});
  EXPECT_EQ(d->RemoveVLinesOld(100, 5, 10.0, true, true), 1);
  EXPECT_EQ(BlackIn(*d, {20, 100, 41, 100}), 22);
  EXPECT_EQ(BlackIn(*d, d->ImageRect()), 22);
}

TEST(RemoveLines, BothKindsFoundBeforeErasing) {
  // A cross: horizontal rows 50..51, vertical columns 80..81, and a stroke
  // crossing the horizontal line at column 40.
  auto d = MonoPage(200, 150, {{10, 50, 189, 51}, {80, 5, 81, 144}, {40, 40, 40, 60}});
  EXPECT_EQ(d->RemoveLines(100, 5, 10.0, 100, 5, 10.0, false, true), 2);
  EXPECT_EQ(BlackIn(*d, {40, 40, 40, 60}), 21);
  EXPECT_EQ(BlackIn(*d, d->ImageRect()), 21);
  // Erased one kind after the other, the second finder would see the
  // vertical line cut in two halves.
  auto twoSteps = MonoPage(200, 150, {{10, 50, 189, 51}, {80, 5, 81, 144}});
  twoSteps->RemoveHLinesOld(100, 5, 10.0, false, false);
  TBlobList v;
  twoSteps->FindUniqueVLines(100, 0, 10.0, v);
  EXPECT_EQ(v.Count(), 0);
}

// ---- A scanned form --------------------------------------------------------

// 127.tif: a scanned A4 form at 300 dpi. A tick in the box before
// "CRITICAL YR" crosses the box's bottom line (rows 1047..1049, columns
// 713..808): its arm lies above the line and one row of it below.
TEST(RemoveHLinesOnAScannedForm, RulingsGoCrossingStrokesStay) {
  TDIB d;
  d.LoadFromFile(TestDataPath("tiff/127.tif"));
  ASSERT_EQ(d.PixelFormat(), pf1bit);
  ASSERT_EQ(d.XResolution(), 300);
  const TRect boxLine{713, 1047, 808, 1049}, tickAbove{735, 990, 800, 1045}, tickBelow{735, 1050, 800, 1050};
  const TRect ruling{1282, 715, 2314, 718};  // a table row line crossed by five column lines
  const int32_t aboveBefore = BlackIn(d, tickAbove), belowBefore = BlackIn(d, tickBelow);
  const int32_t rulingBefore = BlackIn(d, ruling);
  ASSERT_GT(BlackIn(d, boxLine), 250);
  ASSERT_GT(aboveBefore, 250);
  ASSERT_GT(belowBefore, 0);
  ASSERT_GT(rulingBefore, 2500);

  EXPECT_GT(d.RemoveHLines(80, 5, 10.0, false, false), 20);
  EXPECT_EQ(BlackIn(d, boxLine), 0);
  EXPECT_EQ(BlackIn(d, tickAbove), aboveBefore);
  EXPECT_EQ(BlackIn(d, tickBelow), belowBefore);
  EXPECT_LT(BlackIn(d, ruling), rulingBefore / 10);
}

}  // namespace
