/*
 * Runs PolyFilter(W, H, E) on small images and compares whole pixel rows with values worked out by
 * hand or with the input. W and H are the window's width and height, E the degree of the
 * polynomial fitted inside it. The filter works in place, so a test that needs the input
 * afterwards reads its PixelRows before the call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Gray;
using fixtures::Image;
using fixtures::Levels;
using fixtures::PixelRows;

namespace {

std::unique_ptr<TDIB> Noise(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  return Gray(w, h, [&](int32_t, int32_t) { return int(rng() & 0xFF); });
}

// Every row the same.
Levels Repeat(const std::vector<int>& row, int times) { return Levels(size_t(times), row); }

TEST(PolyFilter, DegreeZeroIsTheWindowMean) {
  // With W = 3 the first row starts with the mean of 0, 0, 10, which is 3.33 and gives 3, and ends
  // with that of 30, 100, 100, which is 76.67 and gives 77. For W = 2 the samples are x-1 and x.
  struct Case {
    std::vector<int> row;
    int32_t W;
    std::vector<int> expected;
  } cases[] = {
      {{0, 10, 20, 30, 100}, 3, {3, 10, 20, 50, 77}},  // edges repeated
      {{1, 2}, 2, {1, 2}},                              // 1.5 rounds to even
      {{2, 3}, 2, {2, 2}},                              // 2.5 rounds to even
      {{10, 20, 30, 40}, 4, {12, 18, 25, 32}},          // centre 3: samples x-2 .. x+1
  };
  for (const auto& c : cases) {
    auto d = Gray({c.row});
    d->PolyFilter(c.W, 1, 0);
    EXPECT_EQ(PixelRows(*d), Levels{c.expected}) << c.W;
  }
}

TEST(PolyFilter, RowsThenColumns) {
  // The row pass makes the middle row 30, 30, 30; the column pass then averages one 30 with two
  // zeros at each pixel.
  auto d = Gray(Levels{{0, 0, 0}, {0, 90, 0}, {0, 0, 0}});
  d->PolyFilter(3, 3, 0);
  EXPECT_EQ(PixelRows(*d), Levels(3, std::vector<int>(3, 10)));
}

// A polynomial with as many coefficients as the window has samples passes through all of them, so
// the fit returns the pixel itself. Higher degrees, such as E = 7 with W = 5, must behave the
// same.
TEST(PolyFilter, IdentityCases) {
  struct Case {
    int32_t W, H, E;
  } cases[] = {{1, 1, 0}, {3, 3, 2}, {2, 2, 1}, {5, 1, 7}, {3, 3, 5}};
  for (const auto& c : cases) {
    auto d = Noise(23, 17, 7);
    const Levels before = PixelRows(*d);
    d->PolyFilter(c.W, c.H, c.E);
    EXPECT_EQ(PixelRows(*d), before) << c.W << " " << c.H << " " << c.E;
  }
}

TEST(PolyFilter, ConstantImageStays) {
  struct Case {
    int32_t W, H, E;
  } cases[] = {{3, 5, 0}, {5, 5, 1}, {7, 3, 2}, {9, 9, 3}, {4, 6, 2}, {15, 15, 4}, {15, 11, 8}};
  for (const auto& c : cases) {
    auto d = Image(20, 20, vcl::pf8bit, 137);
    d->PolyFilter(c.W, c.H, c.E);
    EXPECT_EQ(PixelRows(*d), Levels(20, std::vector<int>(20, 137))) << c.W << " " << c.H << " " << c.E;
  }
}

TEST(PolyFilter, LinearRampKeepsItsInterior) {
  std::vector<int> ramp;
  for (int x = 0; x < 14; ++x) ramp.push_back(10 * x + 5);
  for (const int32_t W : {3, 5, 7})
    for (const int32_t E : {1, 2}) {
      auto d = Gray(Repeat(ramp, 4));
      d->PolyFilter(W, 3, E);
      // The outer W / 2 pixels are skipped because their windows hold repeated edge pixels, which
      // break the straight line.
      const Levels after = PixelRows(*d);
      for (const auto& row : after)
        for (int x = W / 2; x < 14 - W / 2; ++x) EXPECT_EQ(row[size_t(x)], ramp[size_t(x)]) << W << " " << E;
    }
}

TEST(PolyFilter, OvershootIsClamped) {
  // Five-point quadratic weights (-3, 12, 17, 12, -3) / 35 across a step:
  // -21.9 becomes 0, 276.9 becomes 255.
  auto d = Gray(Repeat({0, 0, 0, 0, 255, 255, 255, 255}, 3));
  // 66 is 255 x 9 / 35 and 189 is 255 x 26 / 35, rounded. The rows are equal, so the column pass
  // leaves them as they are.
  d->PolyFilter(5, 5, 2);
  EXPECT_EQ(PixelRows(*d), Repeat({0, 0, 0, 66, 189, 255, 255, 255}, 3));
}

TEST(PolyFilter, RepeatedCallsAgree) {
  auto a = Noise(31, 19, 3), b = Noise(31, 19, 3);
  a->PolyFilter(7, 5, 3);
  b->PolyFilter(7, 5, 3);
  EXPECT_EQ(PixelRows(*a), PixelRows(*b));
  // Guards against a filter that agrees with itself by doing nothing.
  EXPECT_NE(PixelRows(*a), PixelRows(*Noise(31, 19, 3)));
}

TEST(PolyFilter, SingleColumnAndRow) {
  auto column = Gray(Levels{{10}, {40}, {70}, {0}});
  column->PolyFilter(5, 1, 0);  // every row sample is the one pixel
  EXPECT_EQ(PixelRows(*column), (Levels{{10}, {40}, {70}, {0}}));
  column->PolyFilter(5, 3, 0);
  EXPECT_EQ(PixelRows(*column), (Levels{{20}, {40}, {37}, {23}}));
}

TEST(PolyFilter, OtherDepthsUseThePixelValues) {
  // A mean of 1/3 rounds to 0 and one of 2/3 to 1, so the lone 1 and the lone 0 both vanish.
  auto d = Image(4, 2, vcl::pf1bit, [](int32_t x, int32_t y) { return y == 0 ? (x == 1 ? 1 : 0) : (x == 2 ? 0 : 1); });
  d->PolyFilter(3, 1, 0);
  EXPECT_EQ(PixelRows(*d), (Levels{{0, 0, 0, 0}, {1, 1, 1, 1}}));
}

TEST(PolyFilter, Errors) {
  TDIB empty;
  EXPECT_THROW(empty.PolyFilter(3, 3, 1), vcl::EIntOverflow);
  auto d = Noise(5, 5, 1);
  const Levels before = PixelRows(*d);
  EXPECT_THROW(d->PolyFilter(3, 3, std::numeric_limits<int32_t>::max()), vcl::EIntOverflow);
  EXPECT_THROW(d->PolyFilter(0, 3, 1), vcl::ERangeError);
  EXPECT_THROW(d->PolyFilter(3, -1, 1), vcl::ERangeError);
  EXPECT_THROW(d->PolyFilter(3, 3, -1), vcl::ERangeError);
  // One comparison covers the four calls above: each must throw before it writes a pixel.
  EXPECT_EQ(PixelRows(*d), before);
}

}  // namespace
