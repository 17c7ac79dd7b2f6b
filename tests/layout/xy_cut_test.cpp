#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MonoPage;

namespace {

// Items of the given heights (and widths), side by side from the left.
struct Box {
  int32_t w, h;
};

void AddBoxes(TBlobList& list, const std::vector<Box>& boxes) {
  int32_t x = 10;
  for (const Box& b : boxes) {
    list.AddRect(Rect(x, 10, x + b.w - 1, 10 + b.h - 1), 0, 0, 0, 0, 0);
    x += b.w + 5;
  }
}

}  // namespace

// ---- CalcAverageCharSize ---------------------------------------------------

struct CharSizeCase {
  const char* name;
  int32_t dpi;
  std::vector<Box> boxes;
  int32_t expected;
};

class CalcAverageCharSizeTest : public ::testing::TestWithParam<CharSizeCase> {};

TEST_P(CalcAverageCharSizeTest, ModeOfThePointSizes) {
  const CharSizeCase& c = GetParam();
  auto page = MonoPage(100, 100);
  page->SetYResolution(c.dpi);
  TBlobList blobs;
  AddBoxes(blobs, c.boxes);
  EXPECT_EQ(page->CalcAverageCharSize(Rect(0, 0, 100000, 100000), &blobs), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CalcAverageCharSize, CalcAverageCharSizeTest,
    ::testing::Values(
        // No blob: the 10-point default, 42 pixels at 300 dpi.
        CharSizeCase{"NoBlobTenPoints", 300, {}, 42}, CharSizeCase{"NoBlobAt72Dpi", 72, {}, 10},
        // 24 px is 5.76 points (6 after rounding), 22 px 5.28 (5); 302 px
        // is 72.48 points (72), 304 px 72.96 (73).
        CharSizeCase{"BelowSixPointsSkipped", 300, {{10, 22}, {10, 20}}, 42},
        CharSizeCase{"AboveSeventyTwoPointsSkipped", 300, {{10, 304}, {10, 400}}, 42},
        CharSizeCase{"SixPointsCounts", 300, {{10, 24}}, 25},
        CharSizeCase{"SeventyTwoPointsCounts", 300, {{10, 302}}, 300},
        // Four times wider than high (or more) is no character.
        CharSizeCase{"WideBlobsSkipped", 300, {{200, 50}, {201, 50}}, 42},
        CharSizeCase{"JustNarrowEnough", 300, {{199, 50}}, 50},
        // One size: mode and previous become equal, the result is that size.
        CharSizeCase{"OneSize", 300, {{30, 50}, {30, 50}, {30, 50}}, 50},
        CharSizeCase{"SingleBlob", 300, {{30, 50}}, 50},
        // 50 px is 12 points, 83 px 20 points (83.33 px back): the 20-point
        // mode overtakes the 12-point one and they are averaged.
        CharSizeCase{"ModeAveragedWithTheSizeItOvertook", 300, {{30, 50}, {30, 83}, {30, 83}}, 66},
        // A tie does not overtake: 12 points stays the mode, never averaged.
        CharSizeCase{"TieKeepsTheFirstMode", 300, {{30, 50}, {30, 83}}, 50},
        // Later growth of the mode replaces previous by the mode itself.
        CharSizeCase{"GrowingModeForgetsTheSizeBefore", 300, {{30, 50}, {30, 83}, {30, 83}, {30, 83}}, 83}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CalcAverageCharSize, OnlyBlobsInsideTheRectCount) {
  auto page = MonoPage(100, 100);
  TBlobList blobs;
  blobs.AddRect(Rect(10, 10, 39, 59), 0, 0, 0, 0, 0);   // 50 px high, inside
  blobs.AddRect(Rect(50, 10, 79, 92), 0, 0, 0, 0, 0);   // 83 px, one row beyond
  blobs.AddRect(Rect(50, 10, 79, 92), 0, 0, 0, 0, 0);
  EXPECT_EQ(page->CalcAverageCharSize(Rect(0, 0, 99, 91), &blobs), 50);
  EXPECT_EQ(page->CalcAverageCharSize(Rect(0, 0, 99, 92), &blobs), 66);
  EXPECT_EQ(page->CalcAverageCharSize(Rect(0, 0, 9, 9), &blobs), 42);
}

TEST(CalcAverageCharSize, WithoutBlobsSegmentsTheImageItself) {
  // Two 50-pixel strokes and specks of 2 pixels (below the 3-pixel minimum).
  auto page = MonoPage(200, 100, {Rect(10, 10, 14, 59), Rect(30, 10, 34, 59), Rect(60, 5, 61, 5)});
  EXPECT_EQ(page->CalcAverageCharSize(Rect(0, 0, 199, 99), nullptr), 50);
  // Without any ink: the default.
  EXPECT_EQ(MonoPage(200, 100)->CalcAverageCharSize(Rect(0, 0, 199, 99), nullptr), 42);
}

TEST(CalcAverageCharSize, NoResolutionFailsOnceABlobIsMeasured) {
  auto page = MonoPage(100, 100);
  page->SetYResolution(0);
  TBlobList blobs;
  EXPECT_EQ(page->CalcAverageCharSize(Rect(0, 0, 99, 99), &blobs), 0);
  AddBoxes(blobs, {{10, 20}});
  EXPECT_THROW(page->CalcAverageCharSize(Rect(0, 0, 99, 99), &blobs), vcl::EZeroDivide);
}
