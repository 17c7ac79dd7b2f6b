#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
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

// ---- XYCut -----------------------------------------------------------------------

namespace {

// Characters of 10 points at 300 dpi (16 x 42 pixels, so c = 42; hollow, so
// that no run is long enough to start a rule), 14 pixels apart, in lines 12
// rows apart: no gap of a paragraph or a column. Each line is shifted a little
// so that the strokes of the lines do not line up into rules.
std::vector<TRect> TextBlock(int32_t left, int32_t top, int32_t columns, int32_t lines) {
  std::vector<TRect> chars;
  for (int32_t l = 0; l < lines; ++l)
    for (int32_t i = 0; i < columns; ++i) {
      const int32_t x = left + (l * 11) % 14 + i * 30;
      chars.push_back(Rect(x, top + l * 54, x + 15, top + l * 54 + 41));
    }
  return chars;
}

// A 300-dpi page with the characters drawn hollow and the rules solid.
std::unique_ptr<TDIB> Page(int32_t w, int32_t h, const std::vector<TRect>& chars, const std::vector<TRect>& rules = {}) {
  auto page = MonoPage(w, h, rules);
  const int32_t black = page->GetBlackValue();
  for (const TRect& r : chars)
    for (int32_t y = r.Top; y <= r.Bottom; ++y)
      for (int32_t x = r.Left; x <= r.Right; ++x)
        if (x < r.Left + 2 || x > r.Right - 2 || y < r.Top + 2 || y > r.Bottom - 2) page->SetPixelValue(x, y, black);
  return page;
}

std::vector<TRect> Join(std::vector<TRect> a, const std::vector<TRect>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<TRect> Leaves(TDIB& page, TBlobList* h = nullptr, TBlobList* v = nullptr, bool deleteLines = false,
                          bool deskewed = true) {
  TBlobList leaves;
  page.XYCut(leaves, h, v, deskewed, deleteLines, 1.5, 1.5);
  std::vector<TRect> r;
  for (int32_t i = 0; i < leaves.Count(); ++i) r.push_back(leaves.GetItem(i)->Rect);
  return r;
}

}  // namespace

TEST(XYCut, OneBlockIsOneLeaf) {
  auto page = Page(1000, 1000, TextBlock(100, 150, 25, 8));
  // The ink box: 25 characters 30 pixels apart on lines shifted by up to 13, 8 lines.
  EXPECT_EQ(Leaves(*page), std::vector<TRect>{Rect(100, 150, 100 + 13 + 24 * 30 + 15, 150 + 7 * 54 + 41)});
  EXPECT_EQ(Leaves(*page), std::vector<TRect>{page->FindBoundBox(page->ImageRect(), 6, 6)});
}

TEST(XYCut, ParagraphsTopFirstColumnsLeftFirst) {
  // Two blocks beside each other 150 columns apart (more than 1.5 c).
  auto sideBySide = Page(1000, 1000, Join(TextBlock(50, 100, 12, 6), TextBlock(550, 100, 12, 6)));
  EXPECT_EQ(Leaves(*sideBySide), (std::vector<TRect>{Rect(50, 100, 408, 411), Rect(550, 100, 908, 411)}));
  // Stacked 100 rows apart, then a column pair below.
  auto page = Page(1000, 1400, Join(Join(TextBlock(50, 100, 28, 3), TextBlock(50, 500, 12, 6)),
                                     TextBlock(550, 500, 12, 6)));
  EXPECT_EQ(Leaves(*page), (std::vector<TRect>{Rect(50, 100, 886, 249), Rect(50, 500, 408, 811),
                                               Rect(550, 500, 908, 811)}));
}

TEST(XYCut, SparsePagesAreCutAtTheirWhiteBands) {
  // Hollow characters in short lines average fewer than 8 ink pixels a row
  // (a column): an eighth of the mean is 0, and only the all-white windows
  // can make the gap.
  for (int32_t perLine : {3, 5}) {
    SCOPED_TRACE(perLine);
    const int32_t right = 50 + 11 + (perLine - 1) * 30 + 15;  // lines shifted by up to 11
    // Two blocks of three lines, 1,200 blank rows apart.
    auto stacked = Page(400, 1700, Join(TextBlock(50, 100, perLine, 3), TextBlock(50, 1450, perLine, 3)));
    EXPECT_LT(stacked->CountBlackPixels(Rect(0, 100, 399, 1599)), 8 * 1500);  // the ink box's rows
    EXPECT_EQ(Leaves(*stacked), (std::vector<TRect>{Rect(50, 100, right, 249), Rect(50, 1450, right, 1599)}));
    // Two blocks of five lines side by side, 1,200 blank columns apart.
    const int32_t left2 = right + 1201, right2 = left2 + right - 50;
    auto beside = Page(1700, 500, Join(TextBlock(50, 100, perLine, 5), TextBlock(left2, 100, perLine, 5)));
    EXPECT_LT(beside->CountBlackPixels(Rect(50, 0, right2, 499)), 8 * (right2 - 49));
    EXPECT_EQ(Leaves(*beside), (std::vector<TRect>{Rect(50, 100, right, 357), Rect(left2, 100, right2, 357)}));
  }
}

struct RuleCase {
  const char* name;
  TRect rule;
  size_t leaves;
};

class XYCutRuleTest : public ::testing::TestWithParam<RuleCase> {};

// Two blocks 60 rows apart (less than 1.5 c) or 60 columns apart: only a
// rule between them can cut.
TEST_P(XYCutRuleTest, RulesThatCut) {
  const RuleCase& c = GetParam();
  const bool vertical = c.rule.Right - c.rule.Left < c.rule.Bottom - c.rule.Top;
  auto blocks = vertical ? Join(TextBlock(50, 100, 12, 9), TextBlock(440, 100, 15, 9))
                         : Join(TextBlock(50, 100, 30, 4), TextBlock(50, 358, 30, 4));
  auto page = Page(1000, 1000, blocks, {c.rule});
  TBlobList h, v;
  EXPECT_EQ(Leaves(*page, &h, &v).size(), c.leaves);
  EXPECT_EQ(h.Count() + v.Count(), 1);  // the rule is found every time
}

INSTANTIATE_TEST_SUITE_P(
    XYCut, XYCutRuleTest,
    ::testing::Values(
        // Across the node's middle column, at least a quarter of its width long.
        RuleCase{"HorizontalRuleCuts", Rect(60, 320, 800, 322), 2},
        // 220 of 889 columns: shorter than a quarter.
        RuleCase{"ShortRuleDoesNot", Rect(300, 320, 519, 322), 1},
        // Long enough, but left of the middle column (494).
        RuleCase{"RuleBesideTheMiddleDoesNot", Rect(60, 320, 480, 322), 1},
        // A vertical rule cuts without reaching the node's middle row.
        RuleCase{"VerticalRuleCutsBesideTheMiddle", Rect(415, 100, 417, 300), 2},
        // A vertical rule below the node, out of its rows, does not.
        RuleCase{"VerticalRuleOutsideTheNodeDoesNot", Rect(415, 700, 417, 900), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XYCut, LinesAreReportedBeforeTheyAreWeighed) {
  // A free rule, and a rule with dotted rows touching it above and below:
  // more ink beside it than its length, so it is no rule.
  auto page = Page(1000, 1000, Join(TextBlock(50, 100, 30, 3), TextBlock(50, 700, 30, 3)));
  const int32_t black = page->GetBlackValue();
  for (int32_t x = 100; x <= 700; ++x) {
    page->SetPixelValue(x, 400, black);
    page->SetPixelValue(x, 550, black);
    if (x % 3 != 2) {
      page->SetPixelValue(x, 549, black);
      page->SetPixelValue(x, 551, black);
    }
  }
  TBlobList h, v;
  auto leaves = Leaves(*page, &h, &v, true);
  ASSERT_EQ(h.Count(), 2);
  EXPECT_EQ(v.Count(), 0);
  // Only the free rule is erased from the image itself.
  EXPECT_EQ(page->CountBlackPixels(Rect(100, 400, 700, 400)), 0);
  EXPECT_EQ(page->CountBlackPixels(Rect(100, 550, 700, 550)), 601);
}

TEST(XYCut, TheImageIsLeftAloneWithoutDeleteLines) {
  auto page = Page(600, 600, TextBlock(50, 100, 15, 3), {Rect(50, 300, 500, 302)});
  auto before = page->Duplicate();
  Leaves(*page);
  EXPECT_TRUE(fixtures::SamePixels(*page, *before));
}

TEST(XYCut, AStraightPageStaysAlmostTheSameWhenDeskewed) {
  auto page = Page(1000, 1000, Join(TextBlock(50, 100, 12, 6), TextBlock(550, 100, 12, 6)));
  const auto straight = Leaves(*page), deskewed = Leaves(*page, nullptr, nullptr, false, false);
  ASSERT_EQ(deskewed.size(), straight.size());
  for (size_t i = 0; i < straight.size(); ++i) {
    EXPECT_NEAR(deskewed[i].Left, straight[i].Left, 3);
    EXPECT_NEAR(deskewed[i].Top, straight[i].Top, 3);
    EXPECT_NEAR(deskewed[i].Right, straight[i].Right, 3);
    EXPECT_NEAR(deskewed[i].Bottom, straight[i].Bottom, 3);
  }
}

TEST(XYCut, Failures) {
  TDIB empty;
  TBlobList leaves;
  leaves.AddRect(Rect(1, 1, 2, 2), 0, 0, 0, 0, 0);
  EXPECT_THROW(empty.XYCut(leaves, nullptr, nullptr, true, false, 1.5, 1.5), vcl::EIntOverflow);
  EXPECT_EQ(leaves.Count(), 0);
  auto noResolution = Page(300, 300, TextBlock(10, 10, 3, 2));
  noResolution->SetXResolution(0);
  noResolution->SetYResolution(0);
  EXPECT_THROW(noResolution->XYCut(leaves, nullptr, nullptr, true, false, 1.5, 1.5), vcl::EZeroDivide);
}

TEST(XYCut, ManyParagraphsMakeADeepTree) {
  // One-line paragraphs, each cut off the top of the rest: the tree is as
  // deep as the page has paragraphs.
  const int32_t n = 200;
  std::vector<TRect> chars;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < 4; ++k) chars.push_back(Rect(10 + k * 30, 10 + i * 170, 25 + k * 30, 51 + i * 170));
  auto page = MonoPage(160, 10 + n * 170, chars);
  auto leaves = Leaves(*page);
  ASSERT_EQ(leaves.size(), size_t(n));
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(leaves[size_t(i)], Rect(10, 10 + i * 170, 115, 51 + i * 170)) << i;
}

TEST(XYCutNode, PathsAndARelease) {
  TXYCutNode root;
  root.Path = "0";
  TXYCutNode& top = root.AddChild(Rect(0, 0, 9, 4));
  TXYCutNode& bottom = root.AddChild(Rect(0, 5, 9, 9));
  EXPECT_EQ(top.Path, "00");
  EXPECT_EQ(bottom.Path, "01");
  EXPECT_EQ(bottom.AddChild(Rect(0, 5, 4, 9)).Path, "010");
  EXPECT_EQ(root.ChildCount(), 2);
  // A chain 300000 nodes deep is released without recursion.
  auto deep = std::make_unique<TXYCutNode>();
  TXYCutNode* n = deep.get();
  for (int i = 0; i < 300000; ++i) {
    n->Children.push_back(std::make_unique<TXYCutNode>());
    n = n->Children.back().get();
  }
  deep.reset();
}

// A scanned business letter at 200 dpi: its paragraphs in reading order.
TEST(XYCut, ScannedLetterInReadingOrder) {
  TDIB page;
  page.LoadFromFile(TestDataPath("tiff/CCITT_1.TIF"));
  TBlobList leaves;
  page.XYCut(leaves, nullptr, nullptr, true, false, 3.0, 1.5);
  // Logo, letterhead (3 lines), reference and date, address, salutation, four
  // paragraphs, closing, signature, name and title, footer.
  ASSERT_EQ(leaves.Count(), 15);
  for (int32_t i = 1; i < leaves.Count(); ++i)
    EXPECT_LT(leaves.GetItem(i - 1)->Rect.Bottom, leaves.GetItem(i)->Rect.Top) << i;
  // Each paragraph of the body is a leaf of its own.
  const std::vector<TRect> body{Rect(250, 520, 1440, 535), Rect(250, 660, 575, 800), Rect(250, 960, 1260, 1010),
                                Rect(250, 1070, 1410, 1210), Rect(250, 1270, 1440, 1420)};
  for (const TRect& r : body) {
    int32_t holding = 0;
    for (int32_t i = 0; i < leaves.Count(); ++i) holding += RectInRect(r, leaves.GetItem(i)->Rect);
    EXPECT_EQ(holding, 1) << r.Left << "," << r.Top;
  }
}
