// Automatic colour equalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

using Plane = std::vector<std::vector<int>>;  // [y][x]

// Copies the values out as [y][x], so a test can keep the plane from before AutoColorEqualization,
// which works in place.
Plane Pixels(const TDIB& d) {
  Plane v(d.Height(), std::vector<int>(d.Width()));
  for (int y = 0; y < int(d.Height()); ++y)
    for (int x = 0; x < int(d.Width()); ++x) v[size_t(y)][size_t(x)] = d.GetPixelValue(x, y);
  return v;
}

// The plain reading of the operation: for each pixel the compared pixels in
// the stated order, T += R / d and N += S / d, L = T / N; then the rescale.
Plane Reference(const Plane& p, int method, double slope, int half) {
  const int h = int(p.size()), w = int(p[0].size());
  // Each difference is rounded to a whole number before it is weighted by distance, so a slope of
  // 3.7 turns a difference of 1 into 4, not 3.7.
  const auto R = [&](int a, int b) { return int32_t(Round(Extended(slope) * (a - b))); };
  // S is R for the largest possible difference, 255, so T / N stays within -1 and 1. Slope 1 gives
  // 255.
  const int32_t S = int32_t(Round(255 * Extended(slope)));
  std::vector<std::vector<double>> L(size_t(h), std::vector<double>(size_t(w), 0.0));
  // The start lies below every possible L. The largest is taken with its sign, not as a magnitude.
  double largest = -2147483647;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int a = p[size_t(y)][size_t(x)];
      double T = 0, N = 0;
      // The callers must leave out the pixel itself: its distance is 0 and both sums divide by it.
      const auto add = [&](int xx, int yy) {
        const double d = std::sqrt(double((x - xx) * (x - xx) + (y - yy) * (y - yy)));
        T += R(a, p[size_t(yy)][size_t(xx)]) / d;
        N += S / d;
      };
      if (method == 0 || method == 1) {
        // The longer side as radius reaches the whole plane from any pixel once clipped; method 1
        // keeps a square of 2 * half + 1, cut at the edges.
        const int r = method == 0 ? std::max(w, h) : half;
        for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx)
          for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
            if (xx != x || yy != y) add(xx, yy);
      } else {
        // Any other method number compares along the row, the column and the two diagonals only.
        for (int xx = 0; xx < w; ++xx)
          if (xx != x) add(xx, y);
        for (int yy = 0; yy < h; ++yy)
          if (yy != y) add(x, yy);
        // Each diagonal arm is added from the edge inwards, since the order of floating-point
        // additions can change the last bits. At (4, 3) this arm takes (1, 0), (2, 1), (3, 2).
        for (int k = std::min(x, y); k >= 1; --k) add(x - k, y - k);
        for (int k = std::min(w - 1 - x, h - 1 - y); k >= 1; --k) add(x + k, y + k);
        for (int k = std::min(w - 1 - x, y); k >= 1; --k) add(x + k, y - k);
        for (int k = std::min(h - 1 - y, x); k >= 1; --k) add(x - k, y + k);
      }
      L[size_t(y)][size_t(x)] = T / N;
      largest = std::max(largest, T / N);
    }
  Plane out = p;
  // L = 0 lands on Round(127.5) = 128, and from half the largest L upwards the result is already
  // 255; the largest itself would give 382 before the clamp.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[size_t(y)][size_t(x)] =
          int(std::clamp<int64_t>(Round(Extended(255) / largest * L[size_t(y)][size_t(x)] + 127.5L), 0, 255));
  return out;
}

// A repeatable pattern of levels 0 to 255; (2, 3) gives 74 + 273 + 66 = 413, which wraps to 157.
int Level(int x, int y) { return (x * 37 + y * 91 + (x * y) % 13 * 11) % 256; }

}  // namespace

// Methods 2 and 7 must agree with the same row, column and diagonal reading. Half size 3 is
// expected at width 9, though a tenth of 9 rounds to 1.
TEST(AutoColorEqualization, OneBrightPixelOnDarkGround) {
  for (int method : {0, 1, 2, 7}) {
    auto d = Image(9, 7, pf8bit, [](int x, int y) { return x == 4 && y == 3 ? 220 : 20; });
    const Plane expected = Reference(Pixels(*d), method, 1.0, 3);
    d->AutoColorEqualization(method, 1.0);
    EXPECT_EQ(Pixels(*d), expected) << method;
    EXPECT_EQ(d->GetPixelValue(4, 3), 255) << method;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x)
        if (x != 4 || y != 3) {
          // A dark pixel gets 127.5 less 255 times the bright pixel's share of its summed weights,
          // so 90 allows a share of about 0.15.
          EXPECT_GE(d->GetPixelValue(x, y), 90) << method;
          EXPECT_LE(d->GetPixelValue(x, y), 128) << method;  // L = 0 (the bright pixel out of sight) gives Round(127.5)
        }
  }
}

TEST(AutoColorEqualization, EveryMethodOnAPattern) {
  struct Case {
    int method;
    double slope;
  } cases[] = {{0, 1.0}, {0, 3.7}, {1, 2.0}, {2, 1.0}, {-1, 10.0}};
  for (const auto& c : cases) {
    auto d = Image(13, 11, pf8bit, Level);
    const Plane expected = Reference(Pixels(*d), c.method, c.slope, 3);
    d->AutoColorEqualization(c.method, c.slope);
    EXPECT_EQ(Pixels(*d), expected) << c.method << " " << c.slope;
  }
}

TEST(AutoColorEqualization, WindowHalfSizeFollowsTheWidth) {
  // Round(34 / 10) = 3; Round(3.5) = 4, the even neighbour.
  for (const auto& [w, half] : {std::pair{34, 3}, std::pair{35, 4}}) {
    auto d = Image(w, 12, pf8bit, Level);
    const Plane before = Pixels(*d);
    d->AutoColorEqualization(1, 1.5);
    EXPECT_EQ(Pixels(*d), Reference(before, 1, 1.5, half)) << w;
    // The other half size must give a different plane, or the check above could not tell 3 from 4.
    EXPECT_NE(Pixels(*d), Reference(before, 1, 1.5, half == 3 ? 4 : 3)) << w;
  }
}

TEST(AutoColorEqualization, ColourChannelsOnTheirOwn) {
  auto red = Image(8, 6, pf8bit, Level);
  auto green = Image(8, 6, pf8bit, [](int x, int y) { return x == 2 && y == 2 ? 250 : 30 + x; });
  auto blue = Image(8, 6, pf8bit, [](int x, int y) { return 255 - Level(y, x); });
  // The packed value holds red in the low byte, green in the next and blue above them.
  auto c = Image(8, 6, pf24bit, [&](int x, int y) {
    return red->GetPixelValue(x, y) + 256 * green->GetPixelValue(x, y) + 65536 * blue->GetPixelValue(x, y);
  });
  c->AutoColorEqualization(2, 1.0);
  // Each gray plane is rescaled by its own largest L, so a match shows that the channels do not
  // share one.
  for (TDIB* p : {red.get(), green.get(), blue.get()}) p->AutoColorEqualization(2, 1.0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(c->GetPixelValue(x, y),
                red->GetPixelValue(x, y) + 256 * green->GetPixelValue(x, y) + 65536 * blue->GetPixelValue(x, y));
}

TEST(AutoColorEqualization, Failures) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf16bit}) {
    auto d = Image(4, 4, f, [](int x, int) { return x & 1; });
    try {
      d->AutoColorEqualization(1, 1.0);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "This operation require different bit per pixel bitmap !");
    }
  }
  // A slope below 1/510 makes S = 0: every N is 0.
  auto d = Image(5, 5, pf8bit, Level);
  // 255 * 0.001 = 0.255 rounds to 0, and R, never larger than S, is 0 as well.
  EXPECT_THROW(d->AutoColorEqualization(2, 0.001), EMathError);
  EXPECT_THROW(d->AutoColorEqualization(0, 0.0015), EMathError);
  // A uniform plane: every L and the largest are 0.
  auto flat = Image(5, 5, pf8bit, [](int, int) { return 80; });
  // N is positive here, so the quotients pass and the failure comes from 255 / 0 in the rescale.
  EXPECT_THROW(flat->AutoColorEqualization(1, 1.0), EZeroDivide);
  // A single pixel has nothing to compare with: 0 / 0.
  auto dot = Image(1, 1, pf8bit, [](int, int) { return 80; });
  EXPECT_THROW(dot->AutoColorEqualization(0, 1.0), EInvalidOp);
}
