/*
 * Checks two filters that rewrite 8 bit images in place, on inputs small enough to work out by
 * hand. A forward Haar level turns horizontal pairs into their average and 127 plus half their
 * difference, gathers the averages in front of the differences, then does the same with vertical
 * pairs. The next level works on the top left block of averages, so levels are undone in reverse
 * order. MyFilter mixes a pixel with its differences to the right and lower neighbours. Both
 * refuse other depths with a message and leave the pixels as they were.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Gray;
using fixtures::Image;
using fixtures::Levels;
using fixtures::PixelRows;

namespace {

// For {{100, 60}, {40, 20}} the rows step gives {80, 147} and {30, 137}, as 127 + (100 - 60) / 2 =
// 147. The columns step then turns 80 and 30 into 55 and 152, and 147 and 137 into 142 and 132.
TEST(HaarWavelet, ForwardLevelOnSmallImages) {
  struct Case {
    Levels in, out;
  } cases[] = {
      // one row: the rows step only, there is no row pair
      {{{10, 20, 30, 30}}, {{15, 30, 122, 127}}},
      {{{100, 60}, {40, 20}}, {{55, 142}, {152, 132}}},
      // odd width and height: the last column keeps its value through the
      // rows step, the last row what the rows step left
      {{{100, 60, 7}, {40, 20, 8}, {1, 2, 3}}, {{55, 142, 7}, {152, 132, 127}, {1, 127, 3}}},
      // negative odd differences round toward zero: 127 + (-1) / 2 = 127, 127 + (-255) / 2 = 0
      {{{0, 1, 0, 255}}, {{0, 127, 127, 0}}},
  };
  for (const auto& c : cases) {
    auto d = Gray(c.in);
    d->HaarWavelet(0);
    EXPECT_EQ(PixelRows(*d), c.out);
  }
}

TEST(HaarWavelet, InverseRestoresEvenPairsAndDropsOddLowBits) {
  auto d = Gray(Levels{{55, 142}, {152, 132}});
  d->HaarWaveletInverse(0);
  EXPECT_EQ(PixelRows(*d), (Levels{{100, 60}, {40, 20}}));

  // 101 and 60 sum to 161 and differ by 41, so both halvings drop a bit: they are stored as 80 and
  // 147 and come back as 100 and 60.
  auto odd = Gray(Levels{{101, 60}, {40, 20}});
  odd->HaarWavelet(0);
  odd->HaarWaveletInverse(0);
  const Levels back = PixelRows(*odd);
  EXPECT_NE(back, (Levels{{101, 60}, {40, 20}}));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_LE(std::abs(back[y][x] - (Levels{{101, 60}, {40, 20}})[y][x]), 2);
}

TEST(HaarWavelet, RoundTripOfEvenPairsOverSeveralLevels) {
  // Every pixel even and every level's pair sums even keeps each step exact:
  // values that are multiples of 8 stay exact through two levels.
  std::mt19937 rng(7);
  // Levels run from 0 to 120, so 127 plus half a difference stays within 67 and 187 and clamping
  // plays no part in the result.
  auto d = Gray(16, 12, [&](int32_t, int32_t) { return int(rng() % 16) * 8; });
  const Levels original = PixelRows(*d);
  // Level 0 leaves its averages in the top left 8 x 6 block and level 1 transforms that block
  // again. Undoing level 0 first would combine averages that are still in transformed form.
  d->HaarWavelet(0);
  d->HaarWavelet(1);
  d->HaarWaveletInverse(1);
  d->HaarWaveletInverse(0);
  Levels back = PixelRows(*d);
  int worst = 0;
  for (size_t y = 0; y < back.size(); ++y)
    for (size_t x = 0; x < back[y].size(); ++x) worst = std::max(worst, std::abs(back[y][x] - original[y][x]));
  EXPECT_LE(worst, 8);
}

TEST(HaarWavelet, LevelWorksOnTopLeftBlockOnly) {
  auto d = Gray(8, 8, [](int32_t x, int32_t y) { return x * 20 + y * 3; });
  const Levels before = PixelRows(*d);
  d->HaarWavelet(1);
  const Levels after = PixelRows(*d);
  bool blockChanged = false;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // At level 1 the block is 8 / 2 = 4 pixels each way. One changed pixel inside is enough,
      // since a pixel may happen to keep its value.
      if (x < 4 && y < 4) blockChanged |= after[y][x] != before[y][x];
      else EXPECT_EQ(after[y][x], before[y][x]) << x << "," << y;
    }
  EXPECT_TRUE(blockChanged);
  d->HaarWaveletInverse(1);
  EXPECT_EQ(PixelRows(*d)[7], before[7]);
}

TEST(HaarWavelet, UniformImageHasAveragesAndFlatDifferences) {
  auto d = Image(6, 4, vcl::pf8bit, 90);
  d->HaarWavelet(0);
  EXPECT_EQ(PixelRows(*d), (Levels{{90, 90, 90, 127, 127, 127},
                                   {90, 90, 90, 127, 127, 127},
                                   {127, 127, 127, 127, 127, 127},
                                   {127, 127, 127, 127, 127, 127}}));
}

TEST(HaarWavelet, InverseClampsToByteRange) {
  // The stored difference is 254 - 127 = 127, so the pair is 250 + 127 = 377, clamped to 255, and
  // 250 - 127 = 123. Below, 0 - 127 = -127 gives -125, clamped to 0, and 129.
  auto d = Gray(Levels{{250, 254}});
  d->HaarWaveletInverse(0);
  EXPECT_EQ(PixelRows(*d), (Levels{{255, 123}}));
  auto low = Gray(Levels{{2, 0}});
  low->HaarWaveletInverse(0);
  EXPECT_EQ(PixelRows(*low), (Levels{{0, 129}}));
}

TEST(HaarWavelet, OtherDepthsRaiseAndStayUnchanged) {
  for (auto pf : {vcl::pf1bit, vcl::pf4bit, vcl::pf24bit}) {
    auto d = Image(4, 4, pf, [](int32_t x, int32_t) { return x & 1; });
    const auto before = PixelRows(*d);
    fixtures::ExpectMessage([&] { d->HaarWavelet(0); }, "This operation requires 8 bit per pixel bitmap !");
    fixtures::ExpectMessage([&] { d->HaarWaveletInverse(0); }, "This operation requires 8 bit per pixel bitmap !");
    EXPECT_EQ(PixelRows(*d), before);
  }
}

TEST(MyFilter, UniformImage) {
  auto d = Image(4, 3, vcl::pf8bit, 60);
  d->MyFilter();
  // (60 + 128) shr 1 = 94 in the last column, 60 at the bottom right
  EXPECT_EQ(PixelRows(*d), (Levels{{128, 128, 128, 94}, {128, 128, 128, 94}, {128, 128, 128, 60}}));
}

TEST(MyFilter, GradientsAndLowBytes) {
  // The vertical difference uses original levels: (0,0) subtracts the 255 below it, not the 117
  // that ends up there. Sums wrap to their low byte here, unlike the clamping of the Haar inverse.
  auto d = Gray(Levels{{0, 200}, {255, 10}});
  d->MyFilter();
  // (0,0): horizontal 0 - 200 + 128 = -72 -> 184; then (184 + 0 - 255 + 128) shr 1 = 28
  // (1,0): 200 kept, then (200 + 200 - 10 + 128) shr 1 = 259 -> low byte 3
  // bottom row: 255 - 10 + 128 = 373 -> 117, and 10 kept
  EXPECT_EQ(PixelRows(*d), (Levels{{28, 3}, {117, 10}}));
}

TEST(MyFilter, TooSmallOrPackedImagesRaiseBeforeAnyChange) {
  // A single column has no right neighbour and a single row no lower one; either raises while all
  // pixels still hold 9.
  for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}}) {
    auto d = Image(w, h, vcl::pf8bit, 9);
    EXPECT_THROW(d->MyFilter(), vcl::EIntOverflow);
    EXPECT_EQ(fixtures::PixelList(*d), std::vector<int32_t>(size_t(w * h), 9));
  }
  auto mono = Image(16, 4, vcl::pf1bit, 1);
  fixtures::ExpectMessage([&] { mono->MyFilter(); }, "This operation requires 8 bit per pixel bitmap !");
  EXPECT_EQ(fixtures::PixelList(*mono), std::vector<int32_t>(64, 1));
}

}  // namespace
