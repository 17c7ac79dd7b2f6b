#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MonoPage;

namespace {

TRect R(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }

std::vector<TRect> Rects(const TBlobList& l) {
  std::vector<TRect> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l.GetItem(i)->Rect);
  return v;
}

TEST(FindCodeline, WindowsStopOneRowShortOfTheRoiBottom) {
  // ROI of 100 rows, CharHeight 20: windows start at entries 0 .. 79, so a
  // black row at entry 99 is in none of them.
  auto d = MonoPage(30, 120, {R(0, 109, 29, 109)});
  const TRect roi = R(2, 10, 25, 109);
  EXPECT_EQ(d->FindCodeline(roi, 20, true), roi);
  // Ten black rows at entries 50 .. 59: every window from 40 to 50 holds all
  // of them, the first of those wins; the band is CharHeight rows below its top.
  auto e = MonoPage(30, 120, {R(0, 60, 29, 69)});
  EXPECT_EQ(e->FindCodeline(roi, 20, true), R(2, 50, 25, 70));
}

TEST(FindCodeline, TiesGoToTheUpperWindow) {
  auto d = MonoPage(20, 80, {R(0, 10, 19, 14), R(0, 60, 19, 64)});
  EXPECT_EQ(d->FindCodeline(R(0, 0, 19, 79), 5, true), R(0, 10, 19, 15));
}

TEST(FindCodeline, BlankRoiOrWindowLargerThanRoiGivesTheRoi) {
  auto d = MonoPage(20, 40);
  EXPECT_EQ(d->FindCodeline(R(1, 2, 18, 30), 5, true), R(1, 2, 18, 30));
  auto e = MonoPage(20, 40, {R(0, 5, 19, 8)});
  EXPECT_EQ(e->FindCodeline(R(0, 0, 19, 9), 10, true), R(0, 0, 19, 9));
  EXPECT_EQ(e->FindCodeline(R(0, 0, 19, 9), 0, true), R(0, 0, 19, 9));
  EXPECT_EQ(e->FindCodeline(R(0, 0, 19, 9), -4, true), R(0, 0, 19, 9));
}

TEST(FindCodeline, GrayImagesCountDarkLevelsWhenThresholded) {
  auto d = fixtures::Gray(10, 30, [](int32_t, int32_t y) { return y >= 12 && y <= 15 ? 40 : 220; });
  EXPECT_EQ(d->FindCodeline(R(0, 0, 9, 29), 4, true), R(0, 12, 9, 16));
}

class FindCodeline2Test : public ::testing::Test {
protected:
  // Width 10. Rows 1 .. 6 full of ink; rows 12 .. 15 hold 9 black pixels
  // each between empty rows.
  std::unique_ptr<TDIB> d = MonoPage(10, 20, {R(0, 1, 9, 6), R(0, 12, 8, 15)});
};

TEST_F(FindCodeline2Test, WhiteRowsAroundTheWindowWinOverMoreInk) {
  EXPECT_EQ(d->FindCodeline(R(0, 0, 9, 19), 4, true), R(0, 1, 9, 5));
  // 36 + 10 + 10 beats 40 plus the white rows around rows 1 .. 6.
  EXPECT_EQ(d->FindCodeline2(R(0, 0, 9, 19), 4, true), R(0, 12, 9, 16));
}

TEST_F(FindCodeline2Test, RowsOutsideTheRoiCountAsWhite) {
  // ROI rows 0 .. 19 of a page whose rows 20 .. 29 are black: with
  // CharHeight 12 two rows are examined on each side, and entry 20 lies
  // past the ROI, so it counts as the image's full width.
  auto e = MonoPage(10, 30, {R(0, 7, 9, 18), R(0, 20, 9, 29)});
  EXPECT_EQ(e->FindCodeline2(R(0, 0, 9, 19), 12, true), R(0, 7, 9, 19));
  EXPECT_EQ(e->FindCodeline2(R(0, 0, 9, 5), 12, true), R(0, 0, 9, 5));
}

TEST_F(FindCodeline2Test, WritesTheRowProfileOnlyToAFileTheCallerNames) {
  const auto dir = std::filesystem::temp_directory_path() / "codeline_test_dump";
  std::filesystem::create_directories(dir);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  EXPECT_EQ(d->FindCodeline2(R(0, 10, 9, 16), 4, true), R(0, 12, 9, 16));
  EXPECT_TRUE(std::filesystem::is_empty(dir));  // no stray file by default
  std::filesystem::current_path(cwd);

  const auto file = dir / "rows.txt";
  d->FindCodeline2(R(0, 10, 9, 16), 4, true, file.string());
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\r')));
  EXPECT_EQ(lines, (std::vector<std::string>{"0", "0", "9", "9", "9", "9", "0"}));
  std::filesystem::remove_all(dir);

  EXPECT_ANY_THROW(d->FindCodeline2(R(0, 0, 9, 19), 4, true, (dir / "missing" / "rows.txt").string()));
}

TEST(FindCodelines, OneLineIsRefused) {
  auto d = MonoPage(20, 40, {R(0, 5, 19, 8)});
  TBlobList lines;
  fixtures::ExpectMessage([&] { d->FindCodelines(R(0, 0, 19, 39), 4, 0, 1, true, lines); },
                          "FindCodelines cannot find just one line!");
  EXPECT_EQ(lines.Count(), 0);
}

TEST(FindCodelines, EquallySpacedLinesAreAppended) {
  // Lines at rows 10 .. 14 and 40 .. 44 of a 100-row ROI: interline 25.
  auto d = MonoPage(20, 100, {R(0, 10, 19, 14), R(0, 40, 19, 44)});
  TBlobList lines;
  lines.Add(1, 2, 3, 4);
  d->FindCodelines(R(0, 0, 19, 99), 5, 0, 2, true, lines);
  EXPECT_EQ(Rects(lines), (std::vector<TRect>{R(1, 2, 3, 4), R(0, 10, 19, 15), R(0, 40, 19, 45)}));
}

TEST(FindCodelines, NoCombinationOrNoInkAppendsTheRoiOnce) {
  // n = 100, CharHeight 20, Rows 2, MinInterline 70: h = 60, no interline.
  auto d = MonoPage(20, 100, {R(0, 10, 19, 14)});
  TBlobList lines;
  d->FindCodelines(R(0, 0, 19, 99), 20, 70, 2, true, lines);
  EXPECT_EQ(Rects(lines), (std::vector<TRect>{R(0, 0, 19, 99)}));
  auto blank = MonoPage(20, 100);
  blank->FindCodelines(R(0, 0, 19, 99), 5, 0, 3, true, lines);
  EXPECT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.GetItem(1)->Rect, R(0, 0, 19, 99));
}

TEST(FindCodelines, NegativeInterlinesStayInsideTheProfile) {
  auto d = MonoPage(10, 30, {R(0, 3, 9, 6)});
  TBlobList lines;
  d->FindCodelines(R(0, 0, 9, 29), 4, -1000, 3, true, lines);
  // Interlines start at -CharHeight: three lines on the same rows.
  EXPECT_EQ(Rects(lines), (std::vector<TRect>{R(0, 3, 9, 7), R(0, 3, 9, 7), R(0, 3, 9, 7)}));
}

TEST(FindCodelineEx, DenseBlockAfterAClearGap) {
  // Band rows 10 .. 13. Columns 9 .. 12 are the densest block but follow ink
  // (no clear gap of CodelineHeight div 2 = 2 columns); columns 20 .. 23 are
  // as dense and follow a gap holding a single black pixel.
  auto d = MonoPage(40, 30, {R(5, 10, 8, 12), R(9, 10, 12, 13), R(19, 12, 19, 12), R(20, 10, 23, 13)});
  EXPECT_EQ(d->FindCodeline(R(0, 0, 39, 29), 4, true), R(0, 10, 39, 14));
  EXPECT_EQ(d->FindCodelineEx(R(0, 0, 39, 29), 4, 4, true), R(20, 10, 24, 14));
  // Two black pixels in its gap disqualify it: the block one column to the
  // left (starting on the stray pixel, after a clean gap) is taken instead.
  d->SetPixelValue(18, 11, d->GetBlackValue());
  EXPECT_EQ(d->FindCodelineEx(R(0, 0, 39, 29), 4, 4, true), R(19, 10, 23, 14));
}

TEST(FindCodelineEx, ABlockAtTheLeftEdgeNeedsNoGap) {
  auto d = MonoPage(40, 30, {R(1, 10, 4, 13), R(20, 11, 23, 13)});
  EXPECT_EQ(d->FindCodelineEx(R(0, 0, 39, 29), 4, 4, true), R(1, 10, 5, 14));
  // No block at all (width larger than the band, or no ink): the band.
  EXPECT_EQ(d->FindCodelineEx(R(0, 0, 39, 29), 4, 50, true), R(0, 10, 39, 14));
  EXPECT_EQ(d->FindCodelineEx(R(0, 0, 39, 29), 4, 0, true), R(0, 10, 39, 14));
}

TEST(FindCodelineEx, BlocksEndBeforeTheBandsLastColumn) {
  // Band columns 0 .. 59: blocks of 4 start at 0 .. 55, so the last column is
  // in none of them and the block ending on it is one column short.
  auto d = MonoPage(60, 30, {R(56, 10, 59, 13)});
  EXPECT_EQ(d->FindCodelineEx(R(0, 0, 59, 29), 4, 4, true), R(55, 10, 59, 14));
  // Ink in the last column only: no block holds any, the band stays.
  auto e = MonoPage(60, 30, {R(59, 10, 59, 13)});
  EXPECT_EQ(e->FindCodelineEx(R(0, 0, 59, 29), 4, 4, true), R(0, 10, 59, 14));
  // A block as wide as the band has no start at all.
  EXPECT_EQ(d->FindCodelineEx(R(0, 0, 59, 29), 4, 60, true), R(0, 10, 59, 14));
}

// The codeline of a real cheque scan (200 dpi, 1-bit), searched in its
// bottom band inside the printed frame: the band of 24 rows holds the E-13B
// characters (rows 476 .. 499) and not the signature line above them, and a
// block of 700 columns takes nearly all of its ink.
TEST(FindCodeline, FindsTheCodelineOfARealCheque) {
  TDIB d;
  d.LoadFromFile(TestDataPath("cheques/moov_check_front_g4_200dpi.tif"));
  ASSERT_EQ(d.PixelFormat(), pf1bit);
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  ASSERT_EQ(w, 1200);
  ASSERT_EQ(h, 550);
  const TRect roi = R(40, h - 100, w - 40, h - 45);
  const TRect band = d.FindCodeline(roi, 24, true);
  EXPECT_EQ(band, R(40, 475, 1160, 499));
  EXPECT_EQ(d.FindCodeline2(roi, 24, true), band);

  const TRect block = d.FindCodelineEx(roi, 24, 700, true);
  EXPECT_EQ(block.Top, band.Top);
  EXPECT_EQ(block.Bottom, band.Bottom);
  EXPECT_EQ(block.Right - block.Left, 700);
  auto ink = [&](const TRect& r) {
    PIntArray p = d.CreateYHistBlack(r, true);
    int32_t n = 0;
    for (int32_t i = 0; i <= r.Right - r.Left; ++i) n += p[size_t(i)];
    return n;
  };
  EXPECT_GT(ink(block), 2000);
  // All but a few specks of the band's ink.
  EXPECT_GE(ink(TRect{block.Left, band.Top, block.Right - 1, band.Bottom}) * 100, ink(band) * 99);
}

}  // namespace
