/*
 * Checks two measures of TDIB: how evenly two gray images differ, and where the ink of an image is
 * centred. The expected numbers are worked out by hand from small generated images. Refused input
 * is told apart by its message, and an image without pixels by the exception type.
 */
#include <gtest/gtest.h>

#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::Gray;
using fixtures::MessageOf;
using fixtures::Noise;

TEST(GraySimilarity, ConstantDifferencesScoreOneHundred) {
  auto img = Gray(12, 9, [](int32_t x, int32_t y) { return 20 + Noise(x, y) / 2; });
  EXPECT_DOUBLE_EQ(img->GraySimilarity(*img), 100.0);
  // Each pixel differs by exactly 20, so no difference strays from the mean and a mere shift in
  // brightness costs nothing.
  auto darker = Gray(12, 9, [](int32_t x, int32_t y) { return Noise(x, y) / 2; });
  EXPECT_DOUBLE_EQ(img->GraySimilarity(*darker), 100.0);
}

TEST(GraySimilarity, UnevenDifferencesScoreLess) {
  // D = 128, 118: S = 246, M = 123, V = 25 + 25, Q = max(123^2, 5^2) x 2.
  auto img = Gray(2, 1, [](int32_t, int32_t) { return 0; });
  auto tpl = Gray(2, 1, [](int32_t x, int32_t) { return x * 10; });
  EXPECT_DOUBLE_EQ(img->GraySimilarity(*tpl), double(100.0L - 50.0L / 30258.0L * 100.0L));
}

TEST(GraySimilarity, ATemplateMustBe8BitAndAtLeastTheImagesSize) {
  auto img = Gray(4, 3, [](int32_t x, int32_t) { return x; });
  // Both ramps hold x, so the 4 x 3 pixels they share are equal; the template's extra columns and
  // rows must not lower the score.
  auto larger = Gray(6, 5, [](int32_t x, int32_t) { return x; });
  EXPECT_DOUBLE_EQ(img->GraySimilarity(*larger), 100.0);
  auto narrow = Gray(3, 3, [](int32_t, int32_t) { return 0; });
  EXPECT_EQ(MessageOf([&] { img->GraySimilarity(*narrow); }), "The template is smaller than the image !");
  TDIB rgb;
  rgb.New(4, 3, pf24bit, 0, 0);
  EXPECT_EQ(MessageOf([&] { img->GraySimilarity(rgb); }), "This operation requires 8 bit per pixel bitmap !");
  // Any template is large enough for 0 x 0, so the size rule passes and the missing pixels end in
  // a division by zero.
  TDIB empty;
  empty.New(0, 0, pf8bit, 0, 0);
  EXPECT_THROW(empty.GraySimilarity(*img), EDivByZero);
}

TEST(Centroid, WeighsInkByFormat) {
  EXPECT_EQ(fixtures::MonoPage(10, 5, {TRect{7, 3, 7, 3}})->CalcCentroid(), Point(7, 3));
  EXPECT_EQ(fixtures::MonoPage(10, 5)->CalcCentroid(), Point(5, 2));       // no ink: the middle
  EXPECT_EQ(fixtures::MonoPage(10, 5, {TRect{0, 0, 1, 0}})->CalcCentroid(), Point(0, 0));  // 0.5 truncates
  EXPECT_EQ(fixtures::Mono({"..", ".#"}, true)->CalcCentroid(), Point(1, 1));

  auto halves = Gray(10, 4, [](int32_t x, int32_t) { return x < 5 ? 0 : 255; });
  const TPoint c = halves->CalcCentroid();
  EXPECT_LT(c.X, 5);
  // A gray pixel weighs 256 - v, so white still counts 1: (2560 + 35) / 1285 truncates to 2.
  EXPECT_EQ(c.X, (256 * (0 + 1 + 2 + 3 + 4) + 1 * (5 + 6 + 7 + 8 + 9)) / (256 * 5 + 5));

  auto rgb = fixtures::Image(pf24bit, 3, 1, [](int32_t x, int32_t) { return x == 2 ? 0 : 0xFFFFFF; });
  EXPECT_EQ(rgb->CalcCentroid(), Point(1, 0));  // weights 1, 1, 256: (1 + 512) / 258 = 1
  TDIB four;
  four.New(6, 4, pf4bit, 0, 0);
  EXPECT_EQ(four.CalcCentroid(), Point(3, 2));
}
