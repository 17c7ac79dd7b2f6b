#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MonoPage;

namespace {

std::vector<TRect> Rects(const TBlobList& l) {
  std::vector<TRect> r;
  for (int32_t i = 0; i < l.Count(); ++i) r.push_back(l.GetItem(i)->Rect);
  return r;
}

std::unique_ptr<TBlobList> List(const std::vector<TRect>& rects) {
  auto l = std::make_unique<TBlobList>();
  for (const TRect& r : rects) l->AddRect(r, 0, 0, 0, 0, 0);
  return l;
}

// The band scan as written: the level rises one step at a time.
std::vector<TRect> ReferenceSplit(const TRect& Area, const std::vector<TRect>& chars, int32_t avg, int32_t maxH) {
  const int32_t N = Area.Bottom - Area.Top + 1;
  std::vector<int64_t> P(size_t(N), 0);
  for (const TRect& r : chars) {
    const int32_t h = r.Bottom - r.Top + 1;
    if (!RectInRect(r, Area) || !(h < maxH && h > vcl::Round(vcl::Extended(avg) / 10))) continue;
    for (int32_t y = r.Top; y <= r.Bottom; ++y) P[size_t(y - Area.Top)] += r.Right - r.Left + 1;
  }
  std::vector<TRect> lines;
  for (int32_t q = 0; q <= N - 1; ++q) {
    for (int64_t t = 0; P[size_t(q)] > t; ++t) {
      int32_t j = q;
      while (P[size_t(j)] > t && j < N - 1) ++j;
      const int32_t g = j - q + 1;
      if (g > maxH || double(g) <= double(avg) / 3) continue;
      lines.push_back(Rect(Area.Left, Area.Top + q, Area.Right, Area.Top + j));
      q = j;
      break;
    }
  }
  return lines;
}

}  // namespace

// ---- SplitParagraphInLines -----------------------------------------------------

// 300 dpi: AltezzaMaxCaratteri 12 points is 50 pixels.
TEST(SplitParagraphInLines, TwoLinesEachEndingOneRowBelowItsInk) {
  auto page = MonoPage(400, 200);
  auto chars = List({Rect(10, 20, 19, 49), Rect(30, 25, 39, 49), Rect(10, 80, 19, 109), Rect(50, 80, 59, 115)});
  TBlobList lines;
  page->SplitParagraphInLines(Rect(5, 10, 300, 150), chars.get(), lines, 30, 12);
  EXPECT_EQ(Rects(lines), (std::vector<TRect>{Rect(5, 20, 300, 50), Rect(5, 80, 300, 116)}));
}

TEST(SplitParagraphInLines, TouchingLinesSplitWhereFewestCharactersOverlap) {
  auto page = MonoPage(400, 200);
  // Two lines of four characters; a descender of the first and an ascender
  // of the second fill rows 40..49 between them: one band of 61 rows, more
  // than the 50 allowed.
  auto chars = List({Rect(10, 10, 19, 39), Rect(30, 10, 39, 49), Rect(50, 10, 59, 39), Rect(70, 10, 79, 39),
                          Rect(10, 50, 19, 69), Rect(30, 50, 39, 69), Rect(50, 40, 59, 69), Rect(70, 50, 79, 69)});
  TBlobList lines;
  page->SplitParagraphInLines(Rect(0, 0, 399, 199), chars.get(), lines, 30, 12);
  // Level 20 cuts where only those two overlap: the first line ends on row
  // 40, the first row not above the level; the second starts below it.
  EXPECT_EQ(Rects(lines), (std::vector<TRect>{Rect(0, 10, 399, 40), Rect(0, 41, 399, 70)}));
  EXPECT_EQ(Rects(lines), ReferenceSplit(Rect(0, 0, 399, 199), Rects(*chars), 30, 50));
}

TEST(SplitParagraphInLines, DotsAndTallMarksAddNothing) {
  auto page = MonoPage(400, 200);
  // Round(30 / 10) = 3: components 3 rows high or less are dots; 50 rows or
  // more is no character; outside the area nothing counts.
  auto chars = List({Rect(10, 20, 12, 22), Rect(20, 20, 22, 22), Rect(30, 20, 32, 22), Rect(100, 60, 110, 109),
                          Rect(350, 20, 359, 49)});
  TBlobList lines;
  page->SplitParagraphInLines(Rect(0, 0, 300, 199), chars.get(), lines, 30, 12);
  EXPECT_EQ(lines.Count(), 0);
}

TEST(SplitParagraphInLines, LowBandsAreGivenUp) {
  auto page = MonoPage(400, 200);
  // A band of 8 rows is no more than 30 / 3 high: given up row by row.
  auto chars = List({Rect(10, 20, 19, 27), Rect(10, 60, 19, 89)});
  TBlobList lines;
  page->SplitParagraphInLines(Rect(0, 0, 399, 199), chars.get(), lines, 30, 12);
  EXPECT_EQ(Rects(lines), (std::vector<TRect>{Rect(0, 60, 399, 90)}));
}

TEST(SplitParagraphInLines, SegmentsAndMeasuresTheImageItself) {
  // Characters of 50 pixels (12 points); a 4-pixel speck is below the
  // 5-pixel minimum. The average height comes from CalcAverageCharSize.
  auto page = MonoPage(400, 300, {Rect(10, 20, 19, 69), Rect(30, 20, 39, 69), Rect(10, 120, 19, 169),
                                  Rect(200, 250, 201, 251)});
  TBlobList lines;
  lines.AddRect(Rect(1, 1, 1, 1), 0, 0, 0, 0, 0);
  page->SplitParagraphInLines(Rect(0, 0, 399, 299), nullptr, lines, 0, 14);
  EXPECT_EQ(Rects(lines), (std::vector<TRect>{Rect(1, 1, 1, 1), Rect(0, 20, 399, 70), Rect(0, 120, 399, 170)}));
  page->SetYResolution(0);
  EXPECT_THROW(page->SplitParagraphInLines(Rect(0, 0, 399, 299), nullptr, lines, 0, 14), vcl::EZeroDivide);
}

TEST(SplitParagraphInLines, AgreesWithTheStepByStepLevel) {
  // Random characters in a crowded paragraph: the level that jumps to the
  // next sum finds the same bands as the one that rises by one.
  auto page = MonoPage(600, 600);
  uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 134775813u + 1u) >> 16; };
  size_t found = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<TRect> chars;
    for (int i = 0; i < 60; ++i) {
      const int32_t x = int32_t(next() % 500), y = int32_t(next() % 450), w = 3 + int32_t(next() % 20),
                    h = 2 + int32_t(next() % 70);
      chars.push_back(Rect(x, y, x + w, y + h));
    }
    auto list = List(chars);
    TBlobList lines;
    const int32_t avg = 10 + round;
    page->SplitParagraphInLines(Rect(0, 0, 599, 599), list.get(), lines, avg, 12);
    EXPECT_EQ(Rects(lines), ReferenceSplit(Rect(0, 0, 599, 599), chars, avg, 50)) << round;
    found += size_t(lines.Count());
  }
  EXPECT_GT(found, 100u);
}

// ---- FindTextLines ----------------------------------------------------------------

TEST(FindTextLines, StripsOfASixthOfAnInch) {
  // A bar 10 rows high, outside 12..24 points (50..100 pixels): every strip
  // lists its own piece, which the final tightening leaves as the strip.
  auto page = MonoPage(130, 40, {Rect(0, 10, 129, 19)});
  TBlobList lines;
  page->FindTextLines(lines, 0, 12, 24);
  // 50 wide stepping by 26; the last strip is cut at the page's edge.
  EXPECT_EQ(Rects(lines), (std::vector<TRect>{Rect(0, 10, 49, 19), Rect(26, 10, 75, 19), Rect(52, 10, 101, 19),
                                              Rect(78, 10, 127, 19), Rect(104, 10, 129, 19)}));
  // At 5 dpi a sixth of an inch is no pixel: 30 wide stepping by 16.
  auto low = MonoPage(60, 40, {Rect(0, 10, 59, 19)});
  low->SetXResolution(5);
  TBlobList lowLines;
  low->FindTextLines(lowLines, 0, 12, 24);
  EXPECT_EQ(Rects(lowLines), (std::vector<TRect>{Rect(0, 10, 29, 19), Rect(16, 10, 45, 19), Rect(32, 10, 59, 19),
                                                 Rect(48, 10, 59, 19)}));
}

TEST(FindTextLines, PiecesOfALineJoinTheFirstPieceFound) {
  // A line of 60-pixel characters (14.4 points) across the page, and a title
  // of 150 pixels (36 points), beyond MaxCharSize 24: its pieces stay apart.
  std::vector<TRect> ink;
  for (int32_t x = 10; x < 380; x += 20) ink.push_back(Rect(x, 40, x + 11, 99));
  ink.push_back(Rect(10, 150, 79, 299));
  auto page = MonoPage(400, 320, ink);
  TBlobList lines;
  page->FindTextLines(lines, 0, 6, 24);
  const auto r = Rects(lines);
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0], Rect(10, 40, 381, 99));
  // The title's two strips: each its own item.
  EXPECT_EQ(std::count(r.begin(), r.end(), Rect(10, 150, 49, 299)), 1);
  EXPECT_EQ(std::count(r.begin(), r.end(), Rect(26, 150, 75, 299)), 1);
}

TEST(FindTextLines, InkReachingTheLastRowIsDropped) {
  auto page = MonoPage(60, 100, {Rect(5, 20, 40, 79), Rect(5, 90, 40, 99)});
  TBlobList lines;
  page->FindTextLines(lines, 60, 6, 24);
  EXPECT_EQ(Rects(lines), (std::vector<TRect>{Rect(5, 20, 40, 79)}));
}

TEST(FindTextLines, NarrowPagesOnlyTighten) {
  auto page = MonoPage(40, 100, {Rect(5, 20, 30, 79)});
  auto lines = List({Rect(0, 0, 39, 99), Rect(0, 0, 39, 10)});
  page->FindTextLines(*lines, 0, 6, 24);  // strips of 50 pixels
  EXPECT_EQ(Rects(*lines), (std::vector<TRect>{Rect(5, 20, 30, 79), TRect{}}));
  TDIB empty;
  EXPECT_THROW(empty.FindTextLines(*lines, 0, 6, 24), vcl::EIntOverflow);
}

// A scanned business letter at 200 dpi: 28 lines of text (the letterhead,
// reference and date, address, salutation, three paragraphs, closing, name,
// title and the two footer lines), besides the logo and the signature.
TEST(FindTextLines, ScannedLetter) {
  TDIB page;
  page.LoadFromFile(TestDataPath("tiff/CCITT_1.TIF"));
  TBlobList lines;
  page.FindTextLines(lines, 0, 4, 24);
  // Pieces of a line that did not join it (dots, commas, a capital's top)
  // are small or share the line's rows: count the bands of rows that hold a
  // line 60 pixels wide or more, 12 to 66 rows high.
  std::vector<TRect> wide;
  for (const TRect& r : Rects(lines))
    if (r.Right - r.Left + 1 >= 60 && r.Bottom - r.Top + 1 >= 12 && r.Bottom - r.Top + 1 <= 66) wide.push_back(r);
  std::sort(wide.begin(), wide.end(), [](const TRect& a, const TRect& b) { return a.Top < b.Top; });
  int32_t bands = 0, bottom = -1;
  for (const TRect& r : wide) {
    if (r.Top > bottom) ++bands;
    bottom = std::max(bottom, r.Bottom);
  }
  EXPECT_EQ(bands, 28);
  // The longest line of the body is one item.
  int32_t holding = 0;
  for (const TRect& r : wide) holding += RectInRect(Rect(260, 1130, 1260, 1150), r);
  EXPECT_EQ(holding, 1);
}
