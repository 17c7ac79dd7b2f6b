// Geometric re-mapping: affine, quadratic and least-squares polynomial
// warps under each interpolation, and rotation about a pixel.
#include <gtest/gtest.h>

#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::ExpectMessage;
using fixtures::Gray;
using fixtures::Image;
using fixtures::Levels;

namespace {

constexpr auto kNear = TInterpolation::ipNearest;
constexpr auto kBilinear = TInterpolation::ipBilinear;
constexpr auto kCubic = TInterpolation::ipCubic;

// Pixel value x + 20 y: every pixel tells where it came from.
std::unique_ptr<TDIB> Coded(int32_t w = 12, int32_t h = 8) {
  return Gray(w, h, [](int32_t x, int32_t y) { return x + 20 * y; });
}

TEST(Affine, IdentityCopiesAndLeavesReceiver) {
  auto src = Coded();
  for (auto mode : {kNear, kBilinear}) {
    auto r = src->Affine(0, 1, 0, 0, 0, 1, mode, 255);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(r->GetPixelValue(x, y), x + 20 * y);
  }
  EXPECT_EQ(src->GetPixelValue(3, 2), 43);
  ExpectMessage([&] { src->Affine(0, 1, 0, 0, 0, 1, TInterpolation(7), 0); }, "Invalid interpolation type");
}

TEST(Affine, NearestRoundsPositionsJustOutsideIntoTheFirstPixel) {
  auto src = Coded();
  // sx = x - 1.2: result column 0 shows column Trunc(-0.7) = 0; sy = y - 0.4.
  auto r = src->Affine(-1.2, 1, 0, -0.4, 0, 1, kNear, 255);
  EXPECT_EQ(r->GetPixelValue(0, 0), 0);
  EXPECT_EQ(r->GetPixelValue(1, 0), 0);   // -0.2 -> 0
  EXPECT_EQ(r->GetPixelValue(2, 0), 1);   // 0.8 -> 1
  // sx = x - 1.6: column 0 reads Trunc(-1.1), outside.
  auto o = src->Affine(-1.6, 1, 0, 0, 0, 1, kNear, 255);
  EXPECT_EQ(o->GetPixelValue(0, 3), 255);
  EXPECT_EQ(o->GetPixelValue(1, 3), 60);
  // Far outside or not a number: background, no overflow.
  auto far = src->Affine(1e300, 1, 0, 0, 0, 1, kNear, 7);
  EXPECT_EQ(far->GetPixelValue(5, 5), 7);
}

TEST(Affine, BilinearBlendsAndExtrapolatesBetweenMinusOneAndZero) {
  auto src = Coded();
  auto r = src->Affine(0.25, 1, 0, 0.5, 0, 1, kBilinear, 255);
  // (x + 0.25) + 20 (y + 0.5), rounded: at (2, 1) 2.25 + 30 = 32.25 -> 32.
  EXPECT_EQ(r->GetPixelValue(2, 1), 32);
  // Last usable column is W - 2: sx = 10.25 -> column 10 inside, x = 11 -> 11.25 out.
  EXPECT_EQ(r->GetPixelValue(10, 0), 20);
  EXPECT_EQ(r->GetPixelValue(11, 0), 255);
  // sx = -0.5 truncates to 0 with fraction -0.5: 20 y + (-0.5) -> extrapolated.
  auto e = src->Affine(-0.5, 1, 0, 0, 0, 1, kBilinear, 255);
  EXPECT_EQ(e->GetPixelValue(0, 2), 40);  // 39.5 -> Trunc(40.0) = 40
  EXPECT_EQ(e->GetPixelValue(0, 0), 0);
}

TEST(Affine, ExtrapolatedValuesStayInsideTheByteRange) {
  // Columns 0 and 1 hold 0 and 200 (row 0) or 255 and 0 (row 1); sx = -0.9
  // extrapolates to -180 and 484.5, which would wrap to 77 and 229 when
  // stored as a byte.
  auto src = Gray(Levels{{0, 200, 200, 200}, {255, 0, 0, 0}, {255, 0, 0, 0}});
  auto r = src->Affine(-0.9, 1, 0, 0, 0, 1, kBilinear, 9);
  EXPECT_EQ(r->GetPixelValue(0, 0), 0);
  EXPECT_EQ(r->GetPixelValue(0, 1), 255);
  // A 1-bit image keeps to 0 and 1.
  auto mono = Image(4, 3, vcl::TPixelFormat::pf1bit, [](int32_t x, int32_t) { return x == 0 ? 1 : 0; });
  auto m = mono->Affine(-0.9, 1, 0, 0, 0, 1, kBilinear, 0);
  EXPECT_EQ(m->GetPixelValue(0, 0), 1);
}

TEST(Affine, CubicStaysInRangeAndNeedsAMarginOfPixels) {
  // A sharp edge makes the kernel overshoot: at sx = 4.5 it gives -31.875
  // (columns 3..6 hold 0, 0, 0, 255) and at 6.5 it gives 286.875 (0, 255,
  // 255, 255), neither of which a byte holds.
  auto src = Gray(12, 8, [](int32_t x, int32_t) { return x < 6 ? 0 : 255; });
  auto r = src->Affine(0.5, 1, 0, 0, 0, 1, kCubic, 77);
  const int32_t across[] = {0, 0, 0, 0, 128, 255, 255, 255};  // columns 1..8
  for (int32_t x = 1; x <= 8; ++x) EXPECT_EQ(r->GetPixelValue(x, 3), across[x - 1]) << x;
  EXPECT_EQ(r->GetPixelValue(5, 3), 128);  // halfway across the step: 127.5 -> 128
  EXPECT_EQ(r->GetPixelValue(0, 3), 77);   // column 0 truncates to 0
  EXPECT_EQ(r->GetPixelValue(9, 3), 255);  // 9.5 -> column 9 = W - 3, last usable
  EXPECT_EQ(r->GetPixelValue(10, 3), 77);  // column W - 2
  EXPECT_EQ(r->GetPixelValue(4, 0), 77);   // row 0
  EXPECT_EQ(r->GetPixelValue(4, 6), 77);   // row H - 2
  // On a smooth ramp cubic reproduces linear data.
  auto ramp = Coded();
  auto c = ramp->Affine(0.5, 1, 0, 0, 0, 1, kCubic, 0);
  EXPECT_EQ(c->GetPixelValue(3, 2), 44);  // 43.5 -> Trunc(44.0)
}

TEST(Quadratic, NearestOnlyAndEvaluatedOnePixelUpLeft) {
  auto src = Coded();
  double xa[6] = {0, 1, 0, 0, 0, 0}, ya[6] = {0, 0, 1, 0, 0, 0};
  auto r = src->Quadratic(xa, ya, kNear, 255);
  EXPECT_EQ(r->GetPixelValue(0, 0), 0);  // source (-1, -1) rounds to (0, 0)
  EXPECT_EQ(r->GetPixelValue(5, 4), 4 + 60);
  xa[0] = -1;  // now column 0 reads -2: background
  auto o = src->Quadratic(xa, ya, kNear, 255);
  EXPECT_EQ(o->GetPixelValue(0, 3), 255);
  EXPECT_EQ(o->GetPixelValue(1, 3), 40);
  ExpectMessage([&] { src->Quadratic(xa, ya, kBilinear, 0); }, "bad interpolation quadratic");
}

TEST(Warp, ChecksInOrder) {
  auto src = Coded();
  std::vector<double> pts(4 * 8, 0);
  ExpectMessage([&] { src->Warp(pts.data(), 8, 7, kNear, 0); }, "Too many coefficient polynomials!");
  ExpectMessage([&] { src->Warp(pts.data(), 8, 0, kNear, 0); }, "Polynomials must have at least one coefficient!");
  ExpectMessage([&] { src->Warp(pts.data(), 2, 3, kNear, 0); }, "control points must be >= polynomials coefficient!");
}

TEST(Warp, ThreePointsShiftTenColumnsLeft) {
  auto src = Gray(30, 6, [](int32_t x, int32_t y) { return x + 40 * y; });
  double pts[] = {0, 0, 10, 0, 1, 0, 11, 0, 0, 1, 10, 1};
  auto r = src->Warp(pts, 3, 3, kNear, 255);
  for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(r->GetPixelValue(x, 2), x + 10 + 80);
  for (int32_t x = 20; x < 30; ++x) EXPECT_EQ(r->GetPixelValue(x, 2), 255);
  auto b = src->Warp(pts, 3, 3, kBilinear, 255);
  EXPECT_EQ(b->GetPixelValue(4, 1), 54);
}

TEST(Warp, OneCoefficientMapsEverythingToTheMeanPoint) {
  auto src = Coded();
  double pts[] = {0, 0, 2, 1, 5, 5, 4, 3};
  auto r = src->Warp(pts, 2, 1, kNear, 255);
  EXPECT_EQ(r->GetPixelValue(0, 0), 3 + 40);
  EXPECT_EQ(r->GetPixelValue(11, 7), 3 + 40);
}

TEST(Warp, SixCoefficientsOnAnIdentityGridShiftOneRightAndDown) {
  auto src = Coded();
  std::vector<double> pts;
  for (int gy = 0; gy < 3; ++gy)
    for (int gx = 0; gx < 3; ++gx)
      for (double v : {gx * 5.0, gy * 3.0, gx * 5.0, gy * 3.0}) pts.push_back(v);
  auto r = src->Warp(pts.data(), 9, 6, kNear, 255);
  EXPECT_EQ(r->GetPixelValue(0, 0), 0);
  EXPECT_EQ(r->GetPixelValue(1, 0), 0);
  EXPECT_EQ(r->GetPixelValue(0, 1), 0);
  EXPECT_EQ(r->GetPixelValue(5, 4), 4 + 60);
  ExpectMessage([&] { src->Warp(pts.data(), 9, 4, kBilinear, 0); }, "bad interpolation quadratic");
}

TEST(RotateAffine, ZeroKeepsAndNinetyTurns) {
  auto img = Coded(9, 9);
  img->RotateAffine(0, 4, 4, 255);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(img->GetPixelValue(x, y), x + 20 * y);
  img->RotateAffine(90, 4, 4, 255);
  EXPECT_EQ(img->GetPixelValue(5, 4), 4 + 20 * 5);  // (XC + 1, YC) shows (XC, YC + 1)
  EXPECT_EQ(img->GetPixelValue(4, 4), 84);
  EXPECT_EQ(img->PixelFormat(), vcl::TPixelFormat::pf8bit);
  // A rectangle turned a quarter loses its corners and gains background.
  auto wide = Coded(12, 4);
  wide->RotateAffine(90, 6, 2, 200);
  EXPECT_EQ(wide->GetPixelValue(0, 0), 200);
}

TEST(Affine, OtherDepthsPassRawValues) {
  auto mono = Image(10, 10, vcl::TPixelFormat::pf1bit, [](int32_t x, int32_t) { return x % 2; });
  auto r = mono->Affine(1, 1, 0, 0, 0, 1, kNear, 0);
  EXPECT_EQ(r->GetPixelValue(0, 0), 1);
  EXPECT_EQ(r->GetPixelValue(9, 0), 0);
  auto rgb = Image(6, 6, vcl::TPixelFormat::pf24bit, 0x123456);
  auto c = rgb->Affine(0, 1, 0, 0, 0, 1, kBilinear, 0);
  EXPECT_EQ(c->GetPixelValue(2, 2), 0x123456);
}

}  // namespace
