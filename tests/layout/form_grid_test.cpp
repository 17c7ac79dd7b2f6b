#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MonoPage;
using fixtures::Rows;

namespace {

TRect R(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }

std::vector<TRect> Rects(const TBlobList& l) {
  std::vector<TRect> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l.GetItem(i)->Rect);
  return v;
}

// A 60 x 40 form with 2 rows of 3 boxes: insides 10 wide and 8 high, 4
// pixels apart both ways, the first inside at (5, 6); every box has its own
// one-pixel black outline.
struct Form {
  static constexpr int32_t kW = 10, kH = 8, kGap = 4, kX0 = 5, kY0 = 6;
  std::unique_ptr<TDIB> page = MonoPage(60, 40);
  std::vector<TRect> boxes;
  Form() {
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t l = kX0 + (kW + kGap) * c, t = kY0 + (kH + kGap) * i;
        boxes.push_back(R(l, t, l + kW - 1, t + kH - 1));
        page->DrawRect(R(l - 1, t - 1, l + kW, t + kH), 0);
      }
  }
  // The search with sizes around the true ones.
  std::unique_ptr<TDIB> Find(TBlobList* found, int32_t spp = 1) const {
    return page->IpotizzaCaselle(8, 12, 6, 10, 3, 5, 3, 5, 3, 2, found, spp);
  }
};

TEST(IpotizzaCaselle, FindsTheGridAndKeepsOnlyTheBoxContents) {
  Form f;
  // Content in two boxes, and a mark outside every box.
  f.page->FillRect(R(8, 8, 10, 11), 0);
  f.page->FillRect(R(38, 20, 40, 22), 0);
  f.page->FillRect(R(50, 35, 52, 37), 0);
  TBlobList found;
  found.Add(0, 0, 1, 1);
  auto out = f.Find(&found);
  std::vector<TRect> expected{R(0, 0, 1, 1)};
  expected.insert(expected.end(), f.boxes.begin(), f.boxes.end());
  EXPECT_EQ(Rects(found), expected);

  auto want = MonoPage(60, 40, {R(8, 8, 10, 11), R(38, 20, 40, 22)});
  EXPECT_EQ(Rows(*out, 0), Rows(*want, 0));
  EXPECT_EQ(Rows(*f.page, 0)[5].substr(4, 12), "############");  // the page is unchanged
}

TEST(IpotizzaCaselle, WithoutAListTheImageIsTheSame) {
  Form f;
  f.page->FillRect(R(22, 9, 25, 11), 0);
  TBlobList found;
  auto a = f.Find(&found);
  auto b = f.Find(nullptr);
  EXPECT_EQ(found.Count(), 6);
  EXPECT_TRUE(fixtures::SamePixels(*a, *b));
}

TEST(IpotizzaCaselle, SubPixelStepsFindTheSameGrid) {
  Form f;
  TBlobList found;
  f.Find(&found, 2);
  EXPECT_EQ(Rects(found), f.boxes);
}

TEST(IpotizzaCaselle, BlankPageOrTooSmallPageFindsNothing) {
  auto blank = MonoPage(60, 40);
  TBlobList found;
  auto out = blank->IpotizzaCaselle(8, 12, 6, 10, 3, 5, 3, 5, 3, 2, &found, 1);
  EXPECT_EQ(found.Count(), 0);
  EXPECT_TRUE(fixtures::SamePixels(*out, *blank));
  // The narrowest grid of 5 columns, 5 x (3 + 8) = 55 pixels, is too wide
  // for a 50-pixel page, even one with boxes on it.
  auto small = MonoPage(50, 40);
  for (const TRect& b : Form().boxes) small->DrawRect(R(b.Left - 1, b.Top - 1, b.Right + 1, b.Bottom + 1), 0);
  auto none = small->IpotizzaCaselle(8, 12, 6, 10, 3, 5, 3, 5, 5, 2, &found, 1);
  EXPECT_EQ(found.Count(), 0);
  EXPECT_TRUE(fixtures::SamePixels(*none, *small));
}

TEST(IpotizzaCaselle, EmptyRangesAndBadCountsFindNothing) {
  Form f;
  TBlobList found;
  for (auto run : std::vector<std::function<std::unique_ptr<TDIB>()>>{
           [&] { return f.page->IpotizzaCaselle(12, 8, 6, 10, 3, 5, 3, 5, 3, 2, &found, 1); },  // min above max
           [&] { return f.page->IpotizzaCaselle(8, 12, 6, 10, 3, 5, 3, 5, 3, 2, &found, -1); },
           [&] { return f.page->IpotizzaCaselle(8, 12, 6, 10, 3, 5, 3, 5, 0, 2, &found, 1); },
           [&] { return f.page->IpotizzaCaselle(8, 12, 6, 10, 3, 5, 3, 5, -3, -2, &found, 1); },
       }) {
    auto out = run();
    EXPECT_TRUE(fixtures::SamePixels(*out, *f.page));
  }
  EXPECT_EQ(found.Count(), 0);
}

TEST(IpotizzaCaselle, ZeroSubPixelsRaises) {
  Form f;
  EXPECT_THROW(f.page->IpotizzaCaselle(0, 12, 0, 10, 3, 5, 3, 5, 3, 2, nullptr, 0), EInvalidOp);
}

TEST(IpotizzaCaselle, OverflowingProductsRaise) {
  Form f;
  EXPECT_THROW(f.page->IpotizzaCaselle(8, 12, 6, 10, 3, 5, 3, 5, 70000, 70000, nullptr, 1), EIntOverflow);
  EXPECT_THROW(f.page->IpotizzaCaselle(8, 12, 6, 10, 3, 5, 3, 5, 3, 2, nullptr, 1 << 30), EIntOverflow);
}

TEST(IpotizzaCaselle, BorderRemainsAreWhitenedInkGrowingInwardStays) {
  // Boxes 20 high: the bands are rnd(2.0) = 2 rows deep.
  auto page = MonoPage(60, 60);
  std::vector<TRect> boxes;
  for (int32_t c = 0; c < 2; ++c) {
    const int32_t l = 5 + 16 * c, t = 6;
    boxes.push_back(R(l, t, l + 11, t + 19));
    page->DrawRect(R(l - 1, t - 1, l + 12, t + 20), 0);
  }
  // Box 0: a remain of its top line (3, then 1 pixels, then an empty row)
  // and a stroke in the middle. Box 1: ink growing from its top row inward.
  page->FillRect(R(7, 6, 9, 6), 0);
  page->SetPixelValue(8, 7, 0);
  page->FillRect(R(10, 12, 11, 18), 0);
  page->SetPixelValue(26, 6, 0);
  page->FillRect(R(25, 7, 27, 7), 0);
  page->FillRect(R(24, 8, 28, 10), 0);
  TBlobList found;
  auto out = page->IpotizzaCaselle(12, 12, 20, 20, 4, 4, 4, 4, 2, 1, &found, 1);
  ASSERT_EQ(Rects(found), boxes);
  auto want = MonoPage(60, 60, {R(10, 12, 11, 18), R(26, 6, 26, 6), R(25, 7, 27, 7), R(24, 8, 28, 10)});
  EXPECT_EQ(Rows(*out, 0), Rows(*want, 0));
}

TEST(IpotizzaCaselle, StrayPixelsOnABoxEdgeAreWhitenedInSmallBoxes) {
  // Boxes 5 x 5: no band clean-up (rnd(0.5) = 0), only single pixels on the
  // edges with white inside them go.
  auto page = MonoPage(40, 20);
  std::vector<TRect> boxes;
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t l = 4 + 8 * c, t = 5;
    boxes.push_back(R(l, t, l + 4, t + 4));
    page->DrawRect(R(l - 1, t - 1, l + 5, t + 5), 0);
  }
  page->SetPixelValue(6, 5, 0);    // top row of box 0, white below: goes
  page->SetPixelValue(14, 5, 0);   // top row of box 1 over ink: stays
  page->SetPixelValue(14, 6, 0);
  page->SetPixelValue(20, 7, 0);   // first column of box 2, white beside: goes
  TBlobList found;
  auto out = page->IpotizzaCaselle(5, 5, 5, 5, 3, 3, 3, 3, 3, 1, &found, 1);
  ASSERT_EQ(Rects(found), boxes);
  auto want = MonoPage(40, 20, {R(14, 5, 14, 6)});
  EXPECT_EQ(Rows(*out, 0), Rows(*want, 0));
}

}  // namespace
