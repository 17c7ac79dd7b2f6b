// Dithering and gray-level reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {


// The ordered-dither matrix, B[x mod 8][y mod 8].
constexpr int kB[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                          {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                          {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                          {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Division and not a shift, because they differ for negative errors: -125 * 7 / 16 is -54, while
// an arithmetic right shift by 4 would give -55.
int Share(int e, int weight, int divisor) { return e * weight / divisor; }  // toward zero
// Applied after each single addition, not once to the sum, so the order in which a pixel receives
// its shares can change the result.
int Limit(int v) { return std::min(std::max(v, 0), 255); }

// Plain readings of the two diffusions over a table of levels (LoVal 0,
// HiVal 255), Lo and Hi the smallest and largest level present.
Levels NaiveFloydSteinberg(Levels px) {
  const int h = int(px.size()), w = int(px[0].size());
  // Starting with the limits reversed lets the first pixel set both.
  int lo = 255, hi = 0;
  for (const auto& r : px)
    for (int v : r) lo = std::min(lo, v), hi = std::max(hi, v);
  const int T = (lo + hi) / 2;
  // Returns a reference, so shares are written into the table itself and later pixels are judged
  // with the errors they have received.
  const auto at = [&](int x, int y) -> int& { return px[size_t(y)][size_t(x)]; };
  for (int y = 0; y <= h - 2; ++y) {
    // Only inner columns pass errors on, since the shares go to x - 1 and x + 1. The last row is
    // left out of the outer loop because it has no row below.
    for (int x = 1; x <= w - 2; ++x) {
      const int p = at(x, y);
      // The error is measured against the extreme levels of the image, not against 0 and 255. With
      // Lo 50, a pixel of 110 that turns dark passes on 60.
      const int e = p > T ? p - hi : p - lo;
      at(x, y) = p > T ? 255 : 0;
      at(x + 1, y) = Limit(at(x + 1, y) + Share(e, 7, 16));
      at(x - 1, y + 1) = Limit(at(x - 1, y + 1) + Share(e, 3, 16));
      at(x, y + 1) = Limit(at(x, y + 1) + Share(e, 5, 16));
      at(x + 1, y + 1) = Limit(at(x + 1, y + 1) + Share(e, 1, 16));
    }
    // The edge columns are decided after the inner ones, because the last column still receives
    // 7/16 from its left neighbour. Deciding it earlier would add that share to a finished 0 or
    // 255.
    at(0, y) = at(0, y) > T ? 255 : 0;
    at(w - 1, y) = at(w - 1, y) > T ? 255 : 0;
  }
  for (int x = 0; x < w; ++x) at(x, h - 1) = at(x, h - 1) > T ? 255 : 0;
  return px;
}

Levels NaiveDiffusion2(Levels px) {
  const int h = int(px.size()), w = int(px[0].size());
  int lo = 255, hi = 0;
  for (const auto& r : px)
    for (int v : r) lo = std::min(lo, v), hi = std::max(hi, v);
  const int T = (lo + hi) / 2;
  // (dx, dy, weight over 32): right, below-left, below, below-right, left,
  // above-left, above, above-right.
  const int kShares[8][3] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}, {-1, 0, 7}, {-1, -1, 3}, {0, -1, 5}, {1, -1, 1}};
  int64_t best = 2147483647;
  for (int pass = 0; pass < 6; ++pass) {
    // Decisions are taken from this copy while shares go into px, so a pixel never sees errors
    // from the same pass. The copy also serves to undo the pass.
    const Levels start = px;
    int64_t total = 0;
    for (int y = 1; y <= h - 2; ++y)
      for (int x = 1; x <= w - 2; ++x) {
        const int p = start[size_t(y)][size_t(x)];
        const int e = p > T ? p - hi : p - lo;
        total += e;
        for (const auto& s : kShares) {
          int& q = px[size_t(y + s[1])][size_t(x + s[0])];
          q = Limit(q + Share(e, s[2], 32));
        }
      }
    // Passes continue only while the signed total strictly falls. It is not a sum of absolute
    // values, so it can go far below zero.
    if (total < best) {
      best = total;
      continue;
    }
    // The pass that failed to lower the total is dropped, and the levels from before it are the
    // ones binarised.
    if (pass > 0) px = start;
    break;
  }
  // No pixel is made 0 or 255 before this point. T is still the threshold of the original image,
  // although the passes have moved the levels.
  for (auto& r : px)
    for (int& v : r) v = v > T ? 255 : 0;
  return px;
}

}  // namespace

TEST(DitherBayer, UniformLevelsLightTheirShareOfEachCell) {
  for (int level : {0, 3, 4, 100, 128, 200, 255}) {
    auto d = Image(19, 17, pf8bit, [&](int, int) { return level; });
    d->DitherBayer(false, 0, 255);
    int lit = 0;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 19; ++x) {
        // Dividing by 4 brings the level to the matrix range of 0 to 63. Level 3 becomes 0 and
        // lights nothing, while level 4 becomes 1 and lights only the position holding 0.
        const int expected = kB[x % 8][y % 8] < level / 4 ? 255 : 0;
        ASSERT_EQ(d->GetPixelValue(x, y), expected) << level << " at " << x << "," << y;
        // The image is 19 by 17 to test incomplete cells at the edges, but only the four whole
        // cells have a known share. Level 100 lights 25 positions in each, 100 in total.
        if (x < 16 && y < 16 && expected) ++lit;
      }
    EXPECT_EQ(lit, 4 * (level / 4)) << level;  // four whole cells
  }
  // Level 255: only the position of value 63 (x mod 8 = 7, y mod 8 = 0) stays dark.
  auto white = Image(8, 8, pf8bit, [](int, int) { return 255; });
  white->DitherBayer(false, 0, 255);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(white->GetPixelValue(x, y), x == 7 && y == 0 ? 0 : 255);
}

TEST(DitherBayer, LoHiValuesAndOneBit) {
  auto d = Image(16, 3, pf8bit, [](int x, int) { return x * 16; });
  // Copied before the first call, because dithering overwrites the image.
  auto one = d->Duplicate();
  d->DitherBayer(false, 7, 9);
  one->DitherBayer(true, 0, 255);
  ASSERT_EQ(one->PixelFormat(), pf1bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) {
      // The level is x * 16, and a quarter of that is x * 4. LoVal and HiVal don't enter the
      // decision, only the value written.
      const bool hi = kB[x % 8][y % 8] < x * 4;
      EXPECT_EQ(d->GetPixelValue(x, y), hi ? 9 : 7);
      EXPECT_EQ(one->GetPixelValue(x, y), hi ? 1 : 0);
    }
}

TEST(DitherBayer, OtherFormatsRaiseAndStayUnchanged) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf24bit}) {
    auto d = Image(5, 4, f, [](int x, int) { return x & 1; });
    // A snapshot of the image data, to show that the refused call wrote nothing before raising.
    const auto before = Block(*d);
    try {
      d->DitherBayer(false, 0, 255);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "This operation requires 8 bit per pixel bitmap !");
    }
    EXPECT_EQ(Block(*d), before);
  }
  TDIB flat;
  flat.New(4, 0, pf8bit, 300, 300);
  EXPECT_THROW(flat.DitherBayer(false, 0, 255), EIntOverflow);
}

TEST(DitherErrorDiffusion, FloydSteinbergCases) {
  // In the cases with two rows and three columns only pixel (1, 0) passes on an error, so the
  // results can be followed by hand. In "inner levels" the pixel below gets 5/16 of 60 = 18 and
  // reaches 118, still under 125.
  struct Case {
    const char* name;
    Levels in;
    uint8_t lo, hi;
    Levels out;
  } cases[] = {
      // Only levels 0 and 255: every error is 0, nothing is shared.
      {"two levels", {{0, 255, 0, 255}, {255, 255, 0, 0}, {0, 0, 255, 255}}, 3, 200,
       {{3, 200, 3, 200}, {200, 200, 3, 3}, {3, 3, 200, 200}}},
      // 120 leaves 7/16 x 120 = 52 to its right and 5/16 = 37 below: both cross T = 127.
      {"positive error", {{0, 120, 100}, {0, 110, 255}}, 0, 255, {{0, 0, 255}, {0, 255, 255}}},
      // 130 passes -125 on: 7/16 of it is -54 (toward zero), so 182 stays above 127.
      {"negative error", {{0, 130, 182}, {0, 0, 255}}, 0, 255, {{0, 255, 255}, {0, 0, 255}}},
      // Lo 50, Hi 200, T 125: 110 becomes Lo with error 60: 26 to the right, 11 below left.
      {"inner levels", {{50, 110, 100}, {120, 100, 200}}, 0, 255, {{0, 0, 255}, {255, 0, 255}}},
  };
  for (const auto& c : cases) {
    auto d = Gray(c.in);
    d->DitherErrorDiffusion(false, c.lo, c.hi);
    EXPECT_EQ(d->PixelFormat(), pf8bit) << c.name;
    EXPECT_EQ(PixelRows(*d), c.out) << c.name;
  }
}

TEST(DitherErrorDiffusion, EveryPixelIsDecidedAndOneBitWorks) {
  auto d = Image(37, 23, pf8bit, [](int x, int y) { return (x * 7 + y * 11) % 256; });
  auto one = d->Duplicate();
  d->DitherErrorDiffusion(false, 10, 20);
  for (const auto& row : PixelRows(*d))
    for (int v : row) ASSERT_TRUE(v == 10 || v == 20) << v;
  one->DitherErrorDiffusion(true, 0, 255);
  ASSERT_EQ(one->PixelFormat(), pf1bit);
  // The one bit image must take the same decisions as the eight bit one, with 1 where that holds
  // HiVal 20.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) EXPECT_EQ(one->GetPixelValue(x, y), d->GetPixelValue(x, y) == 20 ? 1 : 0);
}

TEST(DitherErrorDiffusion, PagesOfMixedTones) {
  // Smooth tones, sharp strokes and levels that drift past the limits.
  const auto tone = [](int x, int y) {
    // Dark strokes of levels 20 to 44 cut through a ramp that rises to the right and downwards
    // until it is capped at 255.
    if ((x / 4 + y / 3) % 6 == 0) return 20 + (x * 3 + y) % 25;
    return std::min(255, 60 + x * 5 + y * 3 + (x * y) % 11);
  };
  // With two columns there is no inner pixel, so both methods only apply the threshold. With two
  // rows the first method still diffuses one row, while the second needs a row above and below and
  // shares nothing.
  for (const auto& [w, h] : {std::pair{23, 17}, std::pair{2, 9}, std::pair{40, 2}}) {
    auto a = Image(w, h, pf8bit, tone), b = Image(w, h, pf8bit, tone);
    // The levels must be read before the calls, which work in place.
    const Levels px = PixelRows(*a);
    a->DitherErrorDiffusion(false, 0, 255);
    b->DitherErrorDiffusion2(false, 0, 255);
    EXPECT_EQ(PixelRows(*a), NaiveFloydSteinberg(px)) << w << "x" << h;
    EXPECT_EQ(PixelRows(*b), NaiveDiffusion2(px)) << w << "x" << h;
  }
}

TEST(DitherErrorDiffusion, OneColumnIsDecidedOnce) {
  // Lo = Hi = T = 50: each pixel takes LoVal 200, which must not be compared again.
  auto d = Image(1, 3, pf8bit, [](int, int) { return 50; });
  // Column 0 is also the last column here. A second comparison would find 200 > 50 and write HiVal
  // 0.
  d->DitherErrorDiffusion(false, 200, 0);
  EXPECT_EQ(PixelRows(*d), (Levels{{200}, {200}, {200}}));
}

TEST(DitherErrorDiffusion, ColourImagesBecomeEightBitFirst) {
  // Black and white become levels 0 and 255, which are also Lo and Hi. All errors are zero, so the
  // result shows the conversion alone.
  auto d = Image(4, 2, pf24bit, [](int x, int) { return x < 2 ? 0 : 0xFFFFFF; });
  d->DitherErrorDiffusion(false, 0, 255);
  ASSERT_EQ(d->PixelFormat(), pf8bit);
  EXPECT_EQ(PixelRows(*d), (Levels{{0, 0, 255, 255}, {0, 0, 255, 255}}));
}

TEST(DitherErrorDiffusion, TooSmallImagesRaiseBeforeAnyChange) {
  // Both methods have the same signature, so one loop can call them through a member pointer.
  for (auto op : {&TDIB::DitherErrorDiffusion, &TDIB::DitherErrorDiffusion2}) {
    auto row = Image(6, 1, pf24bit, [](int x, int) { return x * 40; });
    const auto before = Block(*row);
    EXPECT_THROW(((*row).*op)(false, 0, 255), EIntOverflow);
    // Still 24 bit: the size is checked before the conversion to eight bits, not after it.
    EXPECT_EQ(row->PixelFormat(), pf24bit);
    EXPECT_EQ(Block(*row), before);
    TDIB narrow;
    narrow.New(0, 3, pf8bit, 300, 300);
    EXPECT_THROW((narrow.*op)(false, 0, 255), EIntOverflow);
  }
}

TEST(DitherErrorDiffusion2, PassesAndUndo) {
  // In "six passes" the inner pixels 100 and 130 start with errors 100 and -125, a total of -25.
  // They give each other 700 / 32 = 21 and -875 / 32 = -27, so the second pass sees 73 and 151,
  // and its total is 73 - 104 = -31.
  struct Case {
    const char* name;
    Levels in, out;
  } cases[] = {
      // One inner pixel: the second pass totals the same 100 and is undone.
      // (1, 0) gets 5/32 x 100 = 15 once: 125, still dark; twice it would be 140.
      {"one inner pixel", {{0, 110, 125}, {124, 100, 255}, {0, 126, 130}},
       {{0, 0, 255}, {255, 0, 255}, {0, 255, 255}}},
      // The totals -25, -31, -38, -46, -56, -68 keep falling: all six passes stay.
      {"six passes", {{0, 90, 140, 40}, {60, 100, 130, 255}, {10, 120, 70, 200}},
       {{0, 0, 0, 0}, {0, 0, 255, 255}, {0, 0, 0, 255}}},
      // The row above takes 3 to the left and 1 to the right, as the row
      // below: 100 / 32 gives 9 above-left (120 -> 129, light) and 3
      // above-right (120 -> 123, dark).
      {"above weights", {{120, 110, 120}, {124, 100, 255}, {0, 126, 130}},
       {{255, 0, 0}, {255, 0, 255}, {0, 255, 255}}},
      // Two rows: nothing is shared, the image is binarised at T = 127.
      {"two rows", {{0, 127, 128, 90}, {255, 126, 200, 10}}, {{0, 0, 255, 0}, {255, 0, 255, 0}}},
  };
  for (const auto& c : cases) {
    auto d = Gray(c.in);
    d->DitherErrorDiffusion2(false, 0, 255);
    EXPECT_EQ(PixelRows(*d), c.out) << c.name;
  }
  auto one = Gray(cases[0].in);
  one->DitherErrorDiffusion2(true, 0, 255);
  ASSERT_EQ(one->PixelFormat(), pf1bit);
  EXPECT_EQ(PixelRows(*one), (Levels{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}));
}

TEST(ReduceGrayLevels, StairTables) {
  struct Case {
    int levels;
    // Outputs are spaced 255 / (levels - 1) apart: for 3 levels the middle one is 127.5, rounded
    // to 128. The input steps are 85 wide there, and the left over level 255 joins the last step.
    std::vector<std::pair<int, int>> ranges;  // (last input level, output)
  } cases[] = {
      {2, {{127, 0}, {255, 255}}},
      {3, {{84, 0}, {169, 128}, {255, 255}}},
      {4, {{63, 0}, {127, 85}, {191, 170}, {255, 255}}},
  };
  for (const auto& c : cases) {
    auto d = Image(256, 2, pf8bit, [](int x, int) { return x; });
    d->ReduceGrayLevels(c.levels);
    // Kept across the ranges, so each one starts where the previous ended and all 256 levels are
    // checked once.
    int level = 0;
    for (const auto& [last, out] : c.ranges)
      for (; level <= last; ++level) ASSERT_EQ(d->GetPixelValue(level, 1), out) << c.levels << " level " << level;
  }
  // From 256 levels upwards there is nothing to merge, and the image must come back unchanged.
  for (int levels : {256, 300, 100000}) {
    auto d = Image(256, 1, pf8bit, [](int x, int) { return x; });
    d->ReduceGrayLevels(levels);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(d->GetPixelValue(x, 0), x) << levels;
  }
}

TEST(ReduceGrayLevels, EveryByteOfEveryFormat) {
  // The colour bytes are reduced separately, with no conversion to gray: 0x40 and 0x7F fall to 0,
  // while 0xBF rises to 0xFF.
  auto c = Image(2, 1, pf24bit, [](int x, int) { return x ? 0x40BF7F : 0x00FF10; });
  c->ReduceGrayLevels(2);
  EXPECT_EQ(c->GetPixelValue(0, 0), 0x00FF00);
  EXPECT_EQ(c->GetPixelValue(1, 0), 0x00FF00);
}

TEST(ReduceGrayLevels, Failures) {
  auto d = Image(4, 2, pf8bit, [](int x, int) { return x * 60; });
  const auto before = Block(*d);
  EXPECT_THROW(d->ReduceGrayLevels(0), EZeroDivide);
  // One level has no spacing, since 255 / (levels - 1) would divide by zero. A negative number is
  // reported as a range error instead.
  EXPECT_THROW(d->ReduceGrayLevels(1), EZeroDivide);
  EXPECT_THROW(d->ReduceGrayLevels(-4), ERangeError);
  // Checked after all three failures, so none of them may have altered a pixel.
  EXPECT_EQ(Block(*d), before);
  TDIB flat;
  flat.New(4, 0, pf8bit, 300, 300);
  EXPECT_THROW(flat.ReduceGrayLevels(4), EIntOverflow);
}
