#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Gray;
using fixtures::Image;
using fixtures::Levels;
using fixtures::PixelList;
using fixtures::Rgb;

namespace {

constexpr int32_t kRed = 255;  // red 255, green 0, blue 0

// Expected 24-bit values of a gray image after the segmentation: every pixel
// marked 'R' in `drawn` is pure red, every other keeps its gray level.
std::vector<int32_t> Expected(const Levels& rows, const std::vector<std::string>& drawn) {
  std::vector<int32_t> v;
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const uint32_t g = uint32_t(rows[y][x]);
      v.push_back(drawn[y][x] == 'R' ? kRed : int32_t(Rgb(g, g, g)));
    }
  return v;
}

TEST(Watershed, GrayImages) {
  struct Case {
    const char* name;
    Levels rows;
    std::vector<std::string> drawn;
  } cases[] = {
      {"uniform: one basin, no line", {{77, 77, 77, 77}, {77, 77, 77, 77}, {77, 77, 77, 77}}, {"....", "....", "...."}},
      {"two minima meet at the peak", {{10, 50, 10}}, {".R."}},
      // the plateau between the minima is split at its geodesic middle
      {"plateau split in the middle", {{10, 50, 50, 50, 10}}, {"..R.."}},
      // of a two-pixel plateau, the pixel the second basin reaches last is the line
      {"even plateau", {{10, 50, 50, 10}}, {"..R."}},
      {"one-pixel ridge between two dark regions",
       {{20, 20, 20, 200, 20, 20, 20},
        {20, 20, 20, 200, 20, 20, 20},
        {20, 20, 20, 200, 20, 20, 20},
        {20, 20, 20, 200, 20, 20, 20}},
       {"...R...", "...R...", "...R...", "...R..."}},
      // a single minimum floods every higher level: no line anywhere
      {"one minimum under a ramp", {{0, 10, 20, 30}, {10, 20, 30, 40}, {20, 30, 40, 50}}, {"....", "....", "...."}},
      {"single pixel", {{5}}, {"."}},
  };
  for (const auto& c : cases) {
    auto d = Gray(c.rows);
    d->Watershed();
    EXPECT_EQ(d->PixelFormat(), vcl::pf24bit) << c.name;
    EXPECT_EQ(PixelList(*d), Expected(c.rows, c.drawn)) << c.name;
  }
}

TEST(Watershed, TwoPitsInAColumnAreSeparatedByARow) {
  // Two pits in one column, everything else one level higher: the pixels
  // half-way between them become the line, across the whole width.
  Levels rows(7, std::vector<int>(5, 100));
  rows[1][2] = 0;
  rows[5][2] = 0;
  auto d = Gray(rows);
  d->Watershed();
  EXPECT_EQ(fixtures::Rows(*d, kRed), (std::vector<std::string>{".....", ".....", ".....", "#####", ".....",
                                                                 ".....", "....."}));
}

TEST(Watershed, InnerWatershedPixelsKeepTheirColour) {
  // The 50 between the two pits is a line pixel; the 60 plateau below it is
  // reached only from that line, so all of it becomes line too. Its middle
  // pixel sees line pixels only and is not drawn.
  const Levels rows{{10, 10, 50, 10, 10}, {10, 10, 50, 10, 10}, {99, 99, 50, 99, 99}, {99, 60, 60, 60, 99},
                    {99, 60, 60, 60, 99},  {99, 60, 60, 60, 99}, {99, 99, 99, 99, 99}};
  auto d = Gray(rows);
  d->Watershed();
  // Below the plateau's top row the higher ring is flooded from the line
  // as well (a line neighbour comes first in the east-first order), so
  // from row 4 down nothing touches a basin and nothing is drawn. Row 2
  // shows the same order: left of the line the 99 meets the line first,
  // right of it the basin.
  EXPECT_EQ(fixtures::Rows(*d, kRed),
            (std::vector<std::string>{"..#..", "..#..", ".##..", "#####", ".....", ".....", "....."}));
  EXPECT_EQ(d->GetPixelValue(2, 4), int32_t(Rgb(60, 60, 60)));
}

TEST(Watershed, ColourImageFloodsTheRedChannel) {
  auto d = Image(3, 1, vcl::pf24bit, [](int32_t x, int32_t) {
    const uint32_t colours[] = {Rgb(10, 200, 0), Rgb(50, 0, 9), Rgb(10, 0, 200)};
    return int32_t(colours[x]);
  });
  d->Watershed();
  EXPECT_EQ(PixelList(*d), (std::vector<int32_t>{int32_t(Rgb(10, 200, 0)), kRed, int32_t(Rgb(10, 0, 200))}));

  // a ridge in green and blue only is no ridge
  auto flat = Image(3, 1, vcl::pf24bit, [](int32_t x, int32_t) { return int32_t(Rgb(30, x == 1 ? 250 : 0, 250)); });
  const auto before = PixelList(*flat);
  flat->Watershed();
  EXPECT_EQ(PixelList(*flat), before);
}

TEST(Watershed, EmptyImageRaisesBeforeAnyChange) {
  TDIB empty;
  EXPECT_THROW(empty.Watershed(), vcl::EIntOverflow);
  EXPECT_EQ(empty.Width(), 0u);
}

TEST(Watershed, UndrawnPixelsKeepTheirColour) {
  std::mt19937 rng(3);
  Levels rows(40, std::vector<int>(50));
  for (auto& r : rows)
    for (int& v : r) v = int(rng() % 6) * 40;
  auto d = Gray(rows);
  d->Watershed();
  const auto out = PixelList(*d);
  size_t red = 0;
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const int32_t v = out[y * rows[y].size() + x];
      const uint32_t g = uint32_t(rows[y][x]);
      if (v == kRed) ++red;
      else EXPECT_EQ(v, int32_t(Rgb(g, g, g)));
    }
  EXPECT_GT(red, 0u);
  EXPECT_LT(red, out.size());
}

TEST(Watershed, LargePlateausNeedNoDeepStack) {
  // one basin grows across a page-sized plateau by geodesic distance, and a
  // second plateau minimum is flooded as one basin: breadth first, no recursion
  const int32_t w = 1500, h = 1200;
  auto d = Image(w, h, vcl::pf8bit, [](int32_t x, int32_t y) { return x == 0 && y == 0 ? 0 : 90; });
  d->Watershed();
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);
  EXPECT_EQ(d->GetPixelValue(w - 1, h - 1), int32_t(Rgb(90, 90, 90)));
  for (int32_t y = 0; y < h; y += 97)
    for (int32_t x = 0; x < w; x += 89) ASSERT_NE(d->GetPixelValue(x, y), kRed);

  auto flat = Image(w, h, vcl::pf8bit, 4);
  flat->Watershed();
  for (int32_t y = 0; y < h; y += 97)
    for (int32_t x = 0; x < w; x += 89) ASSERT_EQ(flat->GetPixelValue(x, y), int32_t(Rgb(4, 4, 4)));
}

}  // namespace
