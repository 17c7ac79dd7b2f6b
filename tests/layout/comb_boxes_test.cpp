#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::ExpectMessage;
using fixtures::MonoPage;
using fixtures::PixelList;
using fixtures::Rows;

namespace {

// A comb of `boxes` boxes: separators `sep` pixels wide every `pitch`
// columns from column 10, rows 5..54, and ruling lines `line` pixels thick
// from rows 5 and 60 - 5 - line, on a white 1-bit page of width w.
struct Comb {
  int32_t boxes = 8, pitch = 40, sep = 2, line = 2, w = 340, h = 60, dpi = 300;
  int32_t Left() const { return 10; }
  int32_t Right() const { return Left() + boxes * pitch + sep - 1; }
  int32_t BottomLine() const { return h - 5 - line; }
  std::unique_ptr<TDIB> Make() const {
    std::vector<TRect> blacks{{Left(), 5, Right(), 5 + line - 1}, {Left(), BottomLine(), Right(), h - 6}};
    for (int32_t k = 0; k <= boxes; ++k)
      blacks.push_back({Left() + k * pitch, 5, Left() + k * pitch + sep - 1, h - 6});
    auto d = MonoPage(w, h, blacks);
    d->SetXResolution(dpi);
    d->SetYResolution(dpi);
    return d;
  }
};

int32_t BlackCount(const TDIB& d) {
  int32_t n = 0;
  for (int32_t v : PixelList(d)) n += v == d.GetBlackValue();
  return n;
}

TEST(RemoveCharBoxesNew, GivenCountErasesNineSeparatorsAndReportsEightBoxes) {
  Comb comb;
  auto d = comb.Make();
  TBlobList boxes;
  boxes.Add(1, 2, 3, 4);  // appended to, never cleared
  d->RemoveCharBoxesNew(8, 2, 2, &boxes);
  EXPECT_EQ(BlackCount(*d), 0);
  ASSERT_EQ(boxes.Count(), 9);
  for (int32_t k = 0; k < 8; ++k) {
    const TRect r = boxes.Item(k + 1)->Rect;
    // One pitch wide, from the row after the top line's first row to the row
    // before the bottom line's first row.
    EXPECT_EQ(r, (TRect{10 + 40 * k, 6, 10 + 40 * k + 39, comb.BottomLine() - 1})) << k;
  }
}

TEST(RemoveCharBoxesNew, EstimatedCountFollowsTheSeparatorPitch) {
  // At 100 dpi the search runs over pitches 10..48 with a tolerance of 1.
  Comb comb;
  comb.dpi = 100;
  auto d = comb.Make();
  TBlobList boxes;
  d->RemoveCharBoxesNew(0, 2, 2, &boxes);
  EXPECT_EQ(BlackCount(*d), 0);
  ASSERT_EQ(boxes.Count(), 8);
  // Pitches 40 and 41 both land on every separator with equal peaks; the
  // later trial wins the tie, and each step re-centres on a separator column.
  for (int32_t k = 0; k < 8; ++k) {
    const TRect r = boxes.Item(k)->Rect;
    EXPECT_GE(r.Left, 10 + 40 * k) << k;
    EXPECT_LE(r.Left, 11 + 40 * k) << k;
    EXPECT_EQ(r.Right - r.Left + 1, 41) << k;
  }
}

TEST(RemoveCharBoxesNew, MarginWiderThanAPitchAddsABox) {
  Comb comb;
  comb.dpi = 100;
  comb.w = 340 + 41;
  auto d = comb.Make();
  TBlobList boxes;
  d->RemoveCharBoxesNew(0, 2, 2, &boxes);
  EXPECT_EQ(boxes.Count(), 9);
  EXPECT_EQ(BlackCount(*d), 0);
}

TEST(RemoveCharBoxesNew, NoBoxWhenTheFieldStartsWithinAPitchOfTheRightEdge) {
  auto d = MonoPage(340, 60, {{330, 5, 339, 6}, {330, 53, 339, 54}, {335, 5, 336, 54}});
  d->SetXResolution(100);
  const auto before = PixelList(*d);
  TBlobList boxes;
  ExpectMessage([&] { d->RemoveCharBoxesNew(0, 2, 2, &boxes); }, "No boxes found !");
  EXPECT_EQ(PixelList(*d), before);
  EXPECT_EQ(boxes.Count(), 0);
}

TEST(RemoveCharBoxesNew, BlankBandIsRejectedUnchanged) {
  // Lines only: no separator column to start from.
  auto withCount = MonoPage(100, 60, {{0, 5, 99, 6}, {0, 53, 99, 54}});
  const auto before = PixelList(*withCount);
  ExpectMessage([&] { withCount->RemoveCharBoxesNew(4, 2, 2, nullptr); }, "No boxes found !");
  EXPECT_EQ(PixelList(*withCount), before);
  // Estimated count: no peak at all to average.
  auto estimated = MonoPage(100, 60, {{0, 5, 99, 6}, {0, 53, 99, 54}});
  EXPECT_THROW(estimated->RemoveCharBoxesNew(0, 2, 2, nullptr), vcl::EInvalidOp);
  EXPECT_EQ(PixelList(*estimated), before);
}

TEST(RemoveCharBoxesNew, ThicknessesComeFromTheMostFrequentRuns) {
  // 2-pixel separators and 3-pixel lines: ht 2 keeps the separators' core
  // one pixel either side, vt 3 one pixel above and below the line's first
  // row; a 2 would leave the line's third row.
  Comb comb;
  comb.line = 3;
  auto estimated = comb.Make();
  estimated->RemoveCharBoxesNew(8, 0, 0, nullptr);
  auto given = comb.Make();
  given->RemoveCharBoxesNew(8, 2, 3, nullptr);
  EXPECT_EQ(PixelList(*estimated), PixelList(*given));
  EXPECT_EQ(BlackCount(*estimated), 0);
  auto thin = comb.Make();
  thin->RemoveCharBoxesNew(8, 2, 2, nullptr);
  EXPECT_GT(BlackCount(*thin), 0);
}

TEST(RemoveCharBoxesNew, TiedRunLengthsTakeTheShorter) {
  // Eight separators alternately 2 and 3 pixels wide: every row between the
  // lines holds four runs of each length. ht 2 erases S-1..S+1 and leaves the
  // third column of the wide ones; ht 3 would erase them whole.
  std::vector<TRect> blacks{{10, 5, 292, 6}, {10, 53, 292, 54}};
  for (int32_t k = 0; k < 8; ++k) blacks.push_back({10 + 40 * k, 5, 10 + 40 * k + 1 + k % 2, 54});
  auto estimated = MonoPage(340, 60, blacks);
  estimated->RemoveCharBoxesNew(7, 0, 2, nullptr);
  auto two = MonoPage(340, 60, blacks);
  two->RemoveCharBoxesNew(7, 2, 2, nullptr);
  auto three = MonoPage(340, 60, blacks);
  three->RemoveCharBoxesNew(7, 3, 2, nullptr);
  EXPECT_EQ(PixelList(*estimated), PixelList(*two));
  EXPECT_EQ(BlackCount(*three), 0);
  EXPECT_EQ(BlackCount(*two), 4 * 45);  // the third column of four separators, rows 7..51
}

TEST(RemoveCharBoxesNew, StrokesCrossingASeparatorSurviveSpecksGo) {
  // ht 6 on 1-pixel separators: core S-3..S+3; a black stretch beside it
  // that ends in white within S-5 (S+5) goes with it.
  Comb comb;
  comb.sep = 1;
  auto d = comb.Make();
  const int32_t s = comb.Left() + comb.pitch * 2;
  const int32_t y = 30;
  for (int32_t x = s - 12; x <= s + 17; ++x) d->SetPixelValue(x, y, 0);  // a crossing stroke
  for (int32_t x = s - 4; x <= s + 4; ++x) d->SetPixelValue(x, y + 10, 0);  // a speck on both sides
  d->RemoveCharBoxesNew(8, 6, 2, nullptr);
  const auto rows = Rows(*d, d->GetBlackValue());
  EXPECT_EQ(rows[size_t(y)].substr(size_t(s - 12), 9), std::string(9, '#'));  // s-12..s-4
  EXPECT_EQ(rows[size_t(y)].substr(size_t(s - 3), 7), std::string(7, '.'));   // core
  EXPECT_EQ(rows[size_t(y)].substr(size_t(s + 4), 14), std::string(14, '#'));
  EXPECT_EQ(rows[size_t(y + 10)].substr(size_t(s - 6), 13), std::string(13, '.'));
}

TEST(RemoveCharBoxesNew, EmptyImageOverflows) {
  TDIB d;
  EXPECT_THROW(d.RemoveCharBoxesNew(1, 1, 1, nullptr), vcl::EIntOverflow);
}

}  // namespace

namespace {

TEST(RemoveCharBoxesNew, LowResolutionSearchStillAdvances) {
  // At 10 dpi 2.5 mm is one pixel, within the peak tolerance: such a pitch
  // could step back onto the same separator forever and is not tried.
  Comb comb;
  comb.dpi = 10;
  auto d = comb.Make();
  TBlobList boxes;
  d->RemoveCharBoxesNew(0, 2, 2, &boxes);
  EXPECT_EQ(boxes.Count(), 8);
  EXPECT_EQ(BlackCount(*d), 0);
}

TEST(RemoveCharBoxesNew, GrayFieldIsErasedLikeAOneBitOne) {
  Comb comb;
  auto mono = comb.Make();
  auto gray =
      fixtures::Gray(comb.w, comb.h, [&](int32_t x, int32_t y) { return mono->GetPixelValue(x, y) ? 255 : 0; });
  TBlobList monoBoxes, grayBoxes;
  mono->RemoveCharBoxesNew(8, 2, 2, &monoBoxes);
  gray->RemoveCharBoxesNew(8, 2, 2, &grayBoxes);
  ASSERT_EQ(grayBoxes.Count(), monoBoxes.Count());
  for (int32_t k = 0; k < grayBoxes.Count(); ++k) EXPECT_EQ(grayBoxes.Item(k)->Rect, monoBoxes.Item(k)->Rect);
  EXPECT_EQ(BlackCount(*gray), 0);
}

TEST(RemoveCharBoxesNew, OtherDepthsAreRefused) {
  auto d = fixtures::Blank(20, 20, vcl::pf4bit);
  ExpectMessage([&] { d->RemoveCharBoxesNew(1, 1, 1, nullptr); },
                "This operation require different bit per pixel bitmap !");
}

}  // namespace

namespace {

TEST(RemoveCharBoxesNew, GivenCountFinerThanAPixelIsRejectedUnchanged) {
  // 321 columns from the first separator to the last cannot hold 1000 boxes.
  Comb comb;
  auto d = comb.Make();
  const auto before = PixelList(*d);
  TBlobList boxes;
  ExpectMessage([&] { d->RemoveCharBoxesNew(1000, 2, 2, &boxes); }, "No boxes found !");
  EXPECT_EQ(PixelList(*d), before);
  EXPECT_EQ(boxes.Count(), 0);
}

}  // namespace
