/*
 * Checks DespeckleCrimmins, which moves gray levels one step at a time toward their neighbours, by
 * two routes. Small images have their expected levels written out by hand, while noise images are
 * compared byte for byte with a slow reference that runs the same pass table pixel by pixel. The
 * remaining tests fix the limits: border pixels, iteration counts of zero or less, formats other
 * than 8 bit, and images without rows or columns.
 */
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Block;
using fixtures::ExpectMessage;
using fixtures::Gray;
using fixtures::Image;

namespace {

std::vector<int32_t> Row(const TDIB& d, int32_t y) {
  std::vector<int32_t> v;
  for (int32_t x = 0; x < int32_t(d.Width()); ++x) v.push_back(d.GetPixelValue(x, y));
  return v;
}

// The filter pixel by pixel from its pass table, for comparison.
void ReferenceCrimmins(TDIB& img, int32_t iterations) {
  const int32_t w = int32_t(img.Width()), h = int32_t(img.Height());
  // Two buffers let each pass read only levels from before it, so the scan order cannot affect the
  // result.
  std::vector<int32_t> a(size_t(w * h)), b(a.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) a[size_t(y * w + x)] = img.GetPixelValue(x, y);
  // Offset from a pixel to A; C lies opposite. For {-1, 0}, A is the left neighbour and C the
  // right. Reversing a sign would swap their roles and so the pass order.
  const int32_t dirs[4][2] = {{-1, 0}, {0, -1}, {1, -1}, {1, 1}};
  auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < w && y < h; };
  for (int32_t it = 0; it < iterations; ++it)
    for (auto& d : dirs)
      for (int32_t pass = 1; pass <= 8; ++pass) {
        // Odd passes go from a to b and even ones back, so after eight passes the result is in a
        // again.
        const std::vector<int32_t>& src = pass % 2 ? a : b;
        std::vector<int32_t>& dst = pass % 2 ? b : a;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const int32_t p = src[size_t(y * w + x)];
            int32_t v = p;
            const bool hasA = inside(x + d[0], y + d[1]), hasC = inside(x - d[0], y - d[1]);
            const int32_t A = hasA ? src[size_t((y + d[1]) * w + x + d[0])] : 0;
            const int32_t C = hasC ? src[size_t((y - d[1]) * w + x - d[0])] : 0;
            // Passes 1 to 4 raise and 5 to 8 lower. A step needs a neighbour beyond p on that
            // side, so levels stay within 0..255 without clamping.
            switch (pass) {
              case 1: if (hasA && A >= p + 2) v = p + 1; break;
              case 2: if (hasA && hasC && A > p && C >= p) v = p + 1; break;
              case 3: if (hasA && hasC && A >= p && C > p) v = p + 1; break;
              case 4: if (hasC && C >= p + 2) v = p + 1; break;
              case 5: if (hasA && A <= p - 2) v = p - 1; break;
              case 6: if (hasA && hasC && A < p && C <= p) v = p - 1; break;
              case 7: if (hasA && hasC && A <= p && C < p) v = p - 1; break;
              case 8: if (hasC && C <= p - 2) v = p - 1; break;
            }
            dst[size_t(y * w + x)] = v;
          }
      }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img.SetPixelValue(x, y, a[size_t(y * w + x)]);
}

}  // namespace

TEST(DespeckleCrimmins, SingleSpeckFadesTowardItsField) {
  struct Case {
    int32_t field, speck, centre, at11, at33;
  };
  // The dark speck gains 4 levels in each of 4 directions, hence 16. The last diagonal leaves the
  // corners uneven: (1,1) drops only in pass 5, (3,3) in both 7 and 8.
  for (const Case& c : {Case{255, 0, 16, 254, 253}, Case{0, 255, 239, 1, 1}}) {
    auto d = Gray(5, 5, [&](int32_t x, int32_t y) { return x == 2 && y == 2 ? c.speck : c.field; });
    d->DespeckleCrimmins(1);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        int32_t want = c.field;
        if (x == 2 && y == 2) want = c.centre;
        if (x == 1 && y == 1) want = c.at11;
        if (x == 3 && y == 3) want = c.at33;
        EXPECT_EQ(d->GetPixelValue(x, y), want) << "field " << c.field << " at " << x << "," << y;
      }
  }
}

TEST(DespeckleCrimmins, StepEdgeAfterOneIteration) {
  auto d = Gray(8, 6, [](int32_t x, int32_t) { return x < 4 ? 10 : 200; });
  d->DespeckleCrimmins(1);
  EXPECT_EQ(Row(*d, 0), (std::vector<int32_t>{10, 10, 11, 12, 198, 199, 200, 200}));
  // The horizontal passes treat all rows alike and the vertical ones then find constant columns.
  // Rows 0 and 5 differ because they lack diagonal neighbours.
  for (int32_t y = 1; y <= 4; ++y) EXPECT_EQ(Row(*d, y), (std::vector<int32_t>{10, 10, 11, 12, 197, 199, 199, 200})) << y;
  EXPECT_EQ(Row(*d, 5), (std::vector<int32_t>{10, 10, 10, 12, 198, 199, 200, 200}));
}

TEST(DespeckleCrimmins, EdgePixelsTakePartOnlyWhereTheirNeighboursExist) {
  // One row: only the horizontal passes can act. The first column has no left
  // neighbour, so only passes 4 and 8 (right neighbour) move it: one level;
  // the last column likewise only through passes 1 and 5.
  auto first = Gray(3, 1, [](int32_t x, int32_t) { return x == 0 ? 0 : 255; });
  first->DespeckleCrimmins(1);
  EXPECT_EQ(first->GetPixelValue(0, 0), 1);
  auto last = Gray(3, 1, [](int32_t x, int32_t) { return x == 2 ? 0 : 255; });
  last->DespeckleCrimmins(1);
  EXPECT_EQ(last->GetPixelValue(2, 0), 1);
  auto lightFirst = Gray(3, 1, [](int32_t x, int32_t) { return x == 0 ? 255 : 0; });
  lightFirst->DespeckleCrimmins(1);
  EXPECT_EQ(lightFirst->GetPixelValue(0, 0), 254);
}

TEST(DespeckleCrimmins, MatchesThePassTableOnNoise) {
  std::mt19937 rng(7);
  for (auto [w, h, iterations] : {std::tuple{1, 1, 2}, {2, 3, 1}, {7, 5, 3}, {13, 11, 2}, {33, 4, 1}}) {
    // The levels 128 to 132 lie close enough to exercise the equal, one-apart and two-apart
    // conditions; the fixed seed keeps failures repeatable.
    auto d = Gray(w, h, [&](int32_t, int32_t) { return rng() % 4 == 0 ? rng() % 256 : 128 + rng() % 5; });
    auto want = d->Duplicate();
    ReferenceCrimmins(*want, iterations);
    d->DespeckleCrimmins(iterations);
    EXPECT_EQ(Block(*d), Block(*want)) << w << " x " << h;
  }
}

TEST(DespeckleCrimmins, NoIterationsLeaveTheImageAlone) {
  for (int32_t n : {0, -1, -100}) {
    // Uneven on purpose: a single stray pass would already change it.
    auto d = Gray(6, 4, [](int32_t x, int32_t y) { return (x * 37 + y * 91) % 256; });
    const auto before = Block(*d);
    d->DespeckleCrimmins(n);
    EXPECT_EQ(Block(*d), before) << n;
  }
}

TEST(DespeckleCrimmins, RefusesOtherFormatsUnchanged) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf24bit, pf32bit}) {
    auto d = Image(4, 4, pf, [](int32_t x, int32_t y) { return (x + y) % 2; });
    const auto before = Block(*d);
    ExpectMessage([&] { d->DespeckleCrimmins(1); }, "This operation requires 8 bit per pixel bitmap !");
    EXPECT_EQ(Block(*d), before);
  }
}

TEST(DespeckleCrimmins, ImagesWithoutRowsOrColumnsRaiseAtTheFirstPass) {
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}}) {
    TDIB d;
    d.New(w, h, pf8bit, 300, 300);
    // With no pass to run, even an empty image is accepted.
    EXPECT_NO_THROW(d.DespeckleCrimmins(0));
    EXPECT_THROW(d.DespeckleCrimmins(1), EIntOverflow);
  }
}
