// Run finders and unique line finders: the break rule on single rows and
// columns, merging of touching runs and the ratio filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::MonoPage;

namespace {

std::vector<TRect> RectsOf(const TBlobList& list, int32_t from = 0) {
  std::vector<TRect> out;
  for (int32_t i = from; i < list.Count(); ++i) out.push_back(list.GetItem(i)->Rect);
  return out;
}

// A 1-bit image one row high (or one column wide) whose black spans are given.
struct Span {
  int32_t from, to;
};

std::unique_ptr<TDIB> Strip(int32_t length, const std::vector<Span>& spans, bool vertical) {
  std::vector<TRect> blacks;
  for (const Span& s : spans) blacks.push_back(vertical ? TRect{0, s.from, 0, s.to} : TRect{s.from, 0, s.to, 0});
  return vertical ? MonoPage(1, length, blacks) : MonoPage(length, 1, blacks);
}

// ---- The break rule ------------------------------------------------------

struct RunCase {
  const char* name;
  int32_t length, minLen, maxBreaks;
  std::vector<Span> blacks;
  std::vector<Span> runs;
};

class RunFinderTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunFinderTest, RowsColumnsAndGrayRowsAgree) {
  const RunCase& c = GetParam();
  std::vector<TRect> wantH, wantV;
  for (const Span& r : c.runs) {
    wantH.push_back({r.from, 0, r.to, 0});
    wantV.push_back({0, r.from, 0, r.to});
  }
  TBlobList h, v, g;
  EXPECT_EQ(Strip(c.length, c.blacks, false)->FindHLines(c.minLen, c.maxBreaks, h), int32_t(c.runs.size()));
  EXPECT_EQ(RectsOf(h), wantH);
  EXPECT_EQ(Strip(c.length, c.blacks, true)->FindVLines(c.minLen, c.maxBreaks, v), int32_t(c.runs.size()));
  EXPECT_EQ(RectsOf(v), wantV);
  // The same row in gray: dark levels 10..20 are the line pixels.
  auto gray = fixtures::Image(pf8bit, c.length, 1, [&](int32_t x, int32_t) {
    for (const Span& s : c.blacks)
      if (x >= s.from && x <= s.to) return 10 + x % 11;
    return 200;
  });
  EXPECT_EQ(gray->FindGrayHLines(c.minLen, c.maxBreaks, g, 10, 20), int32_t(c.runs.size()));
  EXPECT_EQ(RectsOf(g), wantH);
  // Other fields stay 0.
  for (int32_t i = 0; i < h.Count(); ++i) {
    EXPECT_EQ(h.GetItem(i)->Wheight, 0);
    EXPECT_EQ(h.GetItem(i)->Tag, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    LineFinding, RunFinderTest,
    ::testing::Values(
        // The black pixel after the break joins the run; pixel 12 is skipped.
        RunCase{"PixelAfterBreakJoins", 30, 1, 0, {{0, 9}, {11, 20}}, {{0, 11}, {13, 20}}},
        RunCase{"OneBreakTolerated", 30, 1, 1, {{0, 9}, {11, 20}}, {{0, 20}}},
        // Extent 102 at the break: 102 div 64 = 1 break tolerated.
        RunCase{"LongRunEarnsABreak", 320, 1, 0, {{0, 99}, {101, 299}}, {{0, 299}}},
        // Extent 62 at the break: none tolerated, the scan restarts at 63.
        RunCase{"ShortRunEarnsNone", 300, 1, 0, {{0, 59}, {61, 299}}, {{0, 61}, {63, 299}}},
        RunCase{"RunReachesLastPixel", 50, 1, 0, {{40, 49}}, {{40, 49}}},
        RunCase{"WholeLine", 50, 50, 0, {{0, 49}}, {{0, 49}}},
        RunCase{"SinglePixel", 5, 1, 0, {{2, 2}}, {{2, 2}}},
        // Breaks are counted per pixel: a gap of three costs three.
        RunCase{"GapOfThreeTooLong", 30, 1, 2, {{0, 9}, {13, 20}}, {{0, 13}, {15, 20}}},
        RunCase{"GapOfThreeBridged", 30, 1, 3, {{0, 9}, {13, 20}}, {{0, 20}}},
        // A run below MinLen is dropped, and the scan still skips past it.
        RunCase{"ShortRunDropped", 40, 8, 0, {{0, 4}, {6, 6}, {10, 30}}, {{10, 30}}},
        // Run 0..3 is too short; pixel 4 after it is not examined as a start.
        RunCase{"ShortRunSkipsItsNeighbour", 40, 5, 0, {{0, 1}, {3, 20}}, {{5, 20}}},
        RunCase{"Empty", 20, 1, 5, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunFinders, AppendToTheListAndCountItsItems) {
  auto d = MonoPage(40, 3, {{0, 1, 39, 1}});
  TBlobList list;
  list.Add(1, 2, 3, 4);
  EXPECT_EQ(d->FindHLines(10, 0, list), 2);
  EXPECT_EQ(RectsOf(list), (std::vector<TRect>{{1, 2, 3, 4}, {0, 1, 39, 1}}));
}

TEST(RunFinders, EitherPalettePolarity) {
  auto d = fixtures::Mono({"..######..", "..........", "....#....."}, true);
  ASSERT_EQ(d->GetBlackValue(), 1);
  TBlobList h, v;
  d->FindHLines(3, 0, h);
  EXPECT_EQ(RectsOf(h), (std::vector<TRect>{{2, 0, 7, 0}}));
  d->FindVLines(1, 1, v);  // column 4: black, break, black
  EXPECT_EQ(RectsOf(v), (std::vector<TRect>{{2, 0, 2, 0}, {3, 0, 3, 0}, {4, 0, 4, 2}, {5, 0, 5, 0}, {6, 0, 6, 0},
                                            {7, 0, 7, 0}}));
}

TEST(RunFinders, ColumnsAcrossByteBoundariesAndPadding) {
  // Width 13: the last byte holds 5 pixels and 3 padding bits.
  auto d = MonoPage(13, 20, {{7, 0, 8, 19}, {12, 3, 12, 15}});
  TBlobList v;
  d->FindVLines(5, 0, v);
  EXPECT_EQ(RectsOf(v), (std::vector<TRect>{{7, 0, 7, 19}, {8, 0, 8, 19}, {12, 3, 12, 15}}));
}

TEST(RunFinders, GrayRangeIncludesBothEndsAndServesFourBit) {
  auto g8 = fixtures::Image(pf8bit, 10, 1, [](int32_t x, int32_t) { return x < 5 ? 64 + x : 0; });
  TBlobList a;
  g8->FindGrayHLines(1, 0, a, 64, 68);
  EXPECT_EQ(RectsOf(a), (std::vector<TRect>{{0, 0, 4, 0}}));
  TBlobList b;
  g8->FindGrayHLines(1, 0, b, 65, 67);
  EXPECT_EQ(RectsOf(b), (std::vector<TRect>{{1, 0, 3, 0}}));
  auto g4 = fixtures::Image(pf4bit, 12, 1, [](int32_t x, int32_t) { return x >= 3 && x <= 9 ? 2 : 15; });
  TBlobList c;
  EXPECT_EQ(g4->FindGrayHLines(1, 0, c, 0, 3), 1);
  EXPECT_EQ(RectsOf(c), (std::vector<TRect>{{3, 0, 9, 0}}));
}

TEST(RunFinders, RefuseOtherDepths) {
  const std::string one = "This operation requires 1 bit per pixel bitmap !";
  const std::string four = "This operation requires 4 bit per pixel bitmap !";
  auto g8 = fixtures::Image(pf8bit, 4, 4, [](int32_t, int32_t) { return 0; });
  auto rgb = fixtures::Image(pf24bit, 4, 4, [](int32_t, int32_t) { return 0; });
  auto mono = MonoPage(4, 4);
  TBlobList l;
  EXPECT_EQ(MessageOf([&] { g8->FindHLines(1, 0, l); }), one);
  EXPECT_EQ(MessageOf([&] { g8->FindVLines(1, 0, l); }), one);
  EXPECT_EQ(MessageOf([&] { g8->FindUniqueHLines(1, 0, 1.0, l); }), one);
  EXPECT_EQ(MessageOf([&] { g8->FindUniqueVLines(1, 0, 1.0, l); }), one);
  EXPECT_EQ(MessageOf([&] { mono->FindGrayHLines(1, 0, l, 0, 1); }), four);
  EXPECT_EQ(MessageOf([&] { rgb->FindGrayHLines(1, 0, l, 0, 1); }), four);
  EXPECT_EQ(MessageOf([&] { rgb->FindUniqueGrayHLines(1, 0, l); }), four);
  EXPECT_EQ(l.Count(), 0);
}

// ---- Unique lines ----------------------------------------------------------

TEST(UniqueLines, TouchingRunsMergeAndSeparatedOnesStay) {
  TBlobList three, two;
  EXPECT_EQ(MonoPage(60, 20, {{5, 10, 44, 12}})->FindUniqueHLines(10, 0, 1.0, three), 1);
  EXPECT_EQ(RectsOf(three), (std::vector<TRect>{{5, 10, 44, 12}}));
  EXPECT_EQ(MonoPage(60, 20, {{5, 10, 44, 10}, {5, 12, 44, 12}})->FindUniqueHLines(10, 0, 1.0, two), 2);
  EXPECT_EQ(RectsOf(two), (std::vector<TRect>{{5, 10, 44, 10}, {5, 12, 44, 12}}));
  // Shifted runs on adjacent rows still touch: one rectangle over both.
  TBlobList stepped;
  MonoPage(60, 20, {{0, 5, 29, 5}, {20, 6, 59, 6}})->FindUniqueHLines(10, 0, 1.0, stepped);
  EXPECT_EQ(RectsOf(stepped), (std::vector<TRect>{{0, 5, 59, 6}}));
}

TEST(UniqueLines, RatioFilterInFloatingPoint) {
  struct Case {
    int32_t width;
    double minRatio;
    bool kept;
  };
  // 4 rows high: 30 / 4 = 7.5, 40 / 4 = 10, 39 / 4 = 9.75 (9 in integers).
  for (const Case& c : {Case{30, 10, false}, Case{40, 10, true}, Case{39, 9.5, true}, Case{39, 9.8, false}}) {
    SCOPED_TRACE(c.width);
    TBlobList l;
    MonoPage(60, 10, {{2, 3, 2 + c.width - 1, 6}})->FindUniqueHLines(5, 0, c.minRatio, l);
    EXPECT_EQ(l.Count(), c.kept ? 1 : 0);
    TBlobList v;
    MonoPage(10, 60, {{3, 2, 6, 2 + c.width - 1}})->FindUniqueVLines(5, 0, c.minRatio, v);
    EXPECT_EQ(v.Count(), c.kept ? 1 : 0);
  }
}

TEST(UniqueLines, MergeIntoTheCallersItemsAndFilterThemToo) {
  auto d = MonoPage(60, 20, {{0, 10, 39, 10}});
  TBlobList l;
  l.AddRect({100, 0, 101, 0}, 7, 1, 1, 0, 0);  // 2 x 1: deleted by the filter
  l.AddRect({0, 9, 9, 9}, 0, 0, 0, 0, 0);      // touches the run from above
  EXPECT_EQ(d->FindUniqueHLines(10, 0, 3.0, l), 1);
  EXPECT_EQ(RectsOf(l), (std::vector<TRect>{{0, 9, 39, 10}}));
}

TEST(UniqueLines, FirstTouchingItemTakesTheRunAndGrownItemsStaySeparate) {
  auto d = MonoPage(60, 20, {{0, 6, 49, 6}});
  TBlobList l;
  l.AddRect({0, 5, 49, 5}, 0, 0, 0, 0, 0);
  l.AddRect({0, 7, 49, 7}, 0, 0, 0, 0, 0);
  d->FindUniqueHLines(10, 0, 1.0, l);
  // The run joins item 0 only; items 0 and 1 now touch and stay two.
  EXPECT_EQ(RectsOf(l), (std::vector<TRect>{{0, 5, 49, 6}, {0, 7, 49, 7}}));
}

TEST(UniqueLines, VerticalRunsMergeSideways) {
  TBlobList l;
  auto d = MonoPage(20, 60, {{4, 5, 6, 54}, {10, 5, 10, 54}});
  EXPECT_EQ(d->FindUniqueVLines(20, 0, 4.0, l), 2);
  EXPECT_EQ(RectsOf(l), (std::vector<TRect>{{4, 5, 6, 54}, {10, 5, 10, 54}}));
  // Items are given only rectangles.
  EXPECT_EQ(l.GetItem(0)->Wheight, 0);
  EXPECT_EQ(l.GetItem(0)->XCentroid, 0);
}

TEST(UniqueLines, GrayFinderTakesDarkLevelsAndKeepsThickItems) {
  // Rows 2..4 dark (128 and below) over columns 0..5, row 8 at 129.
  auto g = fixtures::Image(pf8bit, 20, 12, [](int32_t x, int32_t y) {
    if (y >= 2 && y <= 4 && x <= 5) return 128 - y;
    if (y == 8) return 129;
    return 255;
  });
  TBlobList l;
  EXPECT_EQ(g->FindUniqueGrayHLines(3, 0, l), 1);
  EXPECT_EQ(RectsOf(l), (std::vector<TRect>{{0, 2, 5, 4}}));  // 6 x 3: no ratio filter
}

TEST(UniqueLines, GrayFinderReadsFourBitLevelsThroughThePalette) {
  // New's ramp (index i is gray 16 x i): paper at index 15 (240), a dark line
  // at index 2 (32) on rows 2..3, index 8 (128, the last dark level) on row
  // 6 and index 9 (144) on row 9. The indices themselves are all below 129.
  auto g4 = fixtures::Image(pf4bit, 30, 12, [](int32_t x, int32_t y) {
    if (x < 5 || x > 24) return 15;
    return y == 2 || y == 3 ? 2 : y == 6 ? 8 : y == 9 ? 9 : 15;
  });
  ASSERT_EQ(g4->GetPaletteEntry(15).rgbBlue, 240);
  TBlobList l;
  EXPECT_EQ(g4->FindUniqueGrayHLines(10, 0, l), 2);
  EXPECT_EQ(RectsOf(l), (std::vector<TRect>{{5, 2, 24, 3}, {5, 6, 24, 6}}));
  // The run finder itself keeps comparing indices.
  TBlobList raw;
  EXPECT_EQ(g4->FindGrayHLines(10, 0, raw, 0, 128), 12);

  // An inverted palette (index i is gray 255 - 17 x i): indices 8 and up are
  // dark, index 2 is not. The rows of paper and of indices 8 and 9 are lines;
  // rows 2 and 3 keep only 5 dark columns at each side.
  for (int32_t i = 0; i < 16; ++i) {
    const uint8_t v = uint8_t(255 - 17 * i);
    g4->SetPaletteEntry(i, RGBQUAD{v, v, v, 0});
  }
  TBlobList inverted;
  EXPECT_EQ(g4->FindUniqueGrayHLines(10, 0, inverted), 2);
  EXPECT_EQ(RectsOf(inverted), (std::vector<TRect>{{0, 0, 29, 1}, {0, 4, 29, 11}}));

  // A colour entry counts by its weighed gray: pure blue (29) is dark, pure
  // yellow (225) is not.
  auto c4 = fixtures::Image(pf4bit, 30, 4, [](int32_t, int32_t y) { return y == 1 ? 3 : 4; });
  c4->SetPaletteEntry(3, RGBQUAD{255, 0, 0, 0});
  c4->SetPaletteEntry(4, RGBQUAD{0, 255, 255, 0});
  TBlobList colour;
  EXPECT_EQ(c4->FindUniqueGrayHLines(10, 0, colour), 1);
  EXPECT_EQ(RectsOf(colour), (std::vector<TRect>{{0, 1, 29, 1}}));
}

TEST(RectsTouch, HorzGrowsColumnsVertGrowsRows) {
  auto item = [](TRect r) {
    auto b = std::make_unique<TBlobItem>();
    b->Rect = r;
    return b;
  };
  auto a = item({10, 10, 12, 20});
  EXPECT_TRUE(RectsTouchHorz(*a, *item({13, 20, 15, 30})));
  EXPECT_TRUE(RectsTouchHorz(*a, *item({5, 0, 9, 10})));
  EXPECT_FALSE(RectsTouchHorz(*a, *item({14, 10, 15, 20})));
  EXPECT_FALSE(RectsTouchHorz(*a, *item({13, 21, 15, 30})));  // diagonal
  EXPECT_FALSE(RectsTouchVert(*a, *item({13, 10, 15, 20})));
  EXPECT_TRUE(RectsTouchVert(*a, *item({12, 21, 15, 30})));
  auto extreme = item({2147483647, 0, 2147483647, 0});
  EXPECT_THROW(RectsTouchHorz(*extreme, *a), EIntOverflow);
}

}  // namespace
