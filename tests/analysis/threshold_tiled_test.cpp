// Tiled binarisation (MultiThreshold).
#include <gtest/gtest.h>

#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// A deterministic jumble of levels.
int Noise(int x, int y) { return (x * 73 + y * 151 + (x * y) % 37) % 256; }

TEST(MultiThreshold, InteriorPixelTakesTheRoundedMeanOfFourTiles) {
  // 100 x 100, 2 x 2 tiles 0..49 and 50..99, centres 24 and 74. Each tile
  // holds level 10 and one higher level, so its min-max threshold is set by
  // that level: 22, 30, 40 and 46, whose mean 34.5 rounds to 34 (even).
  const int high[2][2] = {{35, 50}, {70, 82}};  // [tile row][tile column]
  auto d = Image(100, 100, pf8bit, [&](int x, int y) { return (x + y) % 2 ? 10 : high[y / 50][x / 50]; });
  d->SetPixelValue(49, 49, 35);  // inside tile (0, 0), which already holds 35
  d->MultiThreshold(tmMinMax, 2, 2, 0, 0, 255, false, 0, 255);
  EXPECT_EQ(d->GetPixelValue(49, 49), 255);  // 35 > 34
  EXPECT_EQ(d->GetPixelValue(0, 0), 255);    // 35 > 22, corner of tile (0, 0)
  EXPECT_EQ(d->GetPixelValue(99, 99), 255);  // 82 > 46
  EXPECT_EQ(d->GetPixelValue(98, 99), 0);    // level 10

  // The same image with the pixel at 34 stays dark: the threshold is not below 34.
  auto e = Image(100, 100, pf8bit, [&](int x, int y) { return (x + y) % 2 ? 10 : high[y / 50][x / 50]; });
  e->SetPixelValue(49, 49, 34);
  e->SetPixelValue(48, 48, 35);  // keeps tile (0, 0) at 22
  e->MultiThreshold(tmMinMax, 2, 2, 0, 0, 255, false, 0, 255);
  EXPECT_EQ(e->GetPixelValue(49, 49), 0);
}

TEST(MultiThreshold, EqualLimitsThresholdEverywhereAtThatLevel) {
  for (auto [cols, rows] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{5, 7}}) {
    auto tiled = Image(37, 29, pf8bit, Noise);
    auto plain = Image(37, 29, pf8bit, Noise);
    tiled->MultiThreshold(tmOtsu, cols, rows, 10, 77, 77, false, 0, 255);
    plain->Threshold(77, false, 0, 255);
    EXPECT_EQ(PixelList(*tiled), PixelList(*plain)) << cols << " x " << rows;
  }
}

TEST(MultiThreshold, InteriorEdgesAreDecidedOnce) {
  // Every tile holds levels 0 and 200, so every tile threshold is 100 and the
  // tiled result must equal a plain threshold. With LoVal 255 and HiVal 0 a
  // second comparison of the interior's last column and row (already
  // binarised by the right and bottom bands) would turn them over.
  for (auto [cols, rows] : {std::pair{2, 2}, std::pair{3, 4}, std::pair{4, 3}}) {
    auto level = [](int x, int y) { return (x + 2 * y) % 3 == 0 ? 0 : (x * y) % 5 == 1 ? 200 : 60 + (x * 7 + y) % 90; };
    auto tiled = Image(60, 48, pf8bit, level);
    auto plain = Image(60, 48, pf8bit, level);
    tiled->MultiThreshold(tmMinMax, cols, rows, 0, 0, 255, false, 255, 0);
    plain->Threshold(100, false, 255, 0);
    EXPECT_EQ(PixelList(*tiled), PixelList(*plain)) << cols << " x " << rows;
  }
}

TEST(MultiThreshold, BandWeightsAreNotClamped) {
  // 100 columns in 3 tiles: TW = 33.33..., tiles 0..32, 33..66, 67..99 with
  // centres 16, 49 and 83. For x = 50, 50 / HW falls just below 3 in
  // floating point, so the tile index stays 0 and w = 34 / 33 > 1: the top
  // band's threshold is Round(76 + 66 / 33) = 78, not the 76 of tile 1.
  auto d = Image(100, 20, pf8bit, [](int x, int y) {
    if ((x + y) % 2) return 0;
    return x < 33 ? 20 : x < 67 ? 152 : 90;
  });
  for (int y = 0; y < 3; ++y) {
    d->SetPixelValue(50, y, 77 + y);  // 77 and 78 are not above 78, 79 is
  }
  d->MultiThreshold(tmMinMax, 3, 1, 0, 0, 255, false, 0, 255);
  EXPECT_EQ(d->GetPixelValue(50, 0), 0);
  EXPECT_EQ(d->GetPixelValue(50, 1), 0);
  EXPECT_EQ(d->GetPixelValue(50, 2), 255);
}

TEST(MultiThreshold, OneTileIsAGlobalThreshold) {
  for (int w : {40, 41}) {  // an even width makes the corners share a column
    auto tiled = Image(w, 30, pf8bit, Noise);
    auto plain = Image(w, 30, pf8bit, Noise);
    tiled->MultiThreshold(tmOtsu, 1, 1, 10, 0, 255, true, 0, 255);
    plain->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
    EXPECT_EQ(tiled->PixelFormat(), pf1bit);
    EXPECT_EQ(PixelList(*tiled), PixelList(*plain)) << w;
  }
}

TEST(MultiThreshold, SharedColumnsKeepTheirFirstResult) {
  // One tile column of even width: the corners share column 9. With LoVal
  // 255 and HiVal 0 a second comparison would turn the shared column's
  // results over; it must match a plain threshold instead.
  auto tiled = Image(20, 12, pf8bit, Noise);
  auto plain = Image(20, 12, pf8bit, Noise);
  tiled->MultiThreshold(tmMinMax, 1, 1, 0, 0, 255, false, 255, 0);
  const uint8_t t = plain->CalcAutoThreshold(tmMinMax, 0, 255);
  plain->Threshold(t, false, 255, 0);
  EXPECT_EQ(PixelList(*tiled), PixelList(*plain));
}

TEST(MultiThreshold, EngineCallOnAChequeSizedImage) {
  // "Standard Threshold": t = Round(800 / 4) = 200, 8 x 4 tiles of 212.5 x 200.
  auto d = Image(1700, 800, pf8bit, [](int x, int y) { return (x / 3 + y / 5) % 9 == 0 ? 30 + x % 20 : 180 + (x + y) % 70; });
  auto copy = Image(1700, 800, pf8bit, [](int x, int y) { return (x / 3 + y / 5) % 9 == 0 ? 30 + x % 20 : 180 + (x + y) % 70; });
  d->MultiThreshold(tmOtsuSafe, 1700 / 200, 800 / 200, 10.0, 0, 255, true, 0, 255);
  ASSERT_EQ(d->PixelFormat(), pf1bit);
  // Tile thresholds lie in 64..191 and the interpolation stays between them.
  int64_t wrong = 0;
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1700; ++x) {
      const int v = copy->GetPixelValue(x, y);
      if ((v < 64 && d->GetPixelValue(x, y) != 0) || (v > 191 && d->GetPixelValue(x, y) != 1)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(MultiThreshold, Failures) {
  auto d = Image(10, 10, pf8bit, Noise);
  EXPECT_THROW(d->MultiThreshold(tmOtsu, 0, 2, 10, 0, 255, false, 0, 255), EZeroDivide);
  EXPECT_THROW(d->MultiThreshold(tmOtsu, 2, 0, 10, 0, 255, false, 0, 255), EZeroDivide);
  EXPECT_THROW(d->MultiThreshold(tmOtsu, -1, 2, 10, 0, 255, false, 0, 255), ERangeError);
  EXPECT_THROW(d->MultiThreshold(tmOtsu, 65536, 65536, 10, 0, 255, false, 0, 255), EIntOverflow);
  // More tiles than columns: two tile centres coincide and a weight is 0 / 0.
  EXPECT_THROW(d->MultiThreshold(tmOtsu, 20, 1, 0, 0, 255, false, 0, 255), EMathError);
  // Errors of the method on a tile pass through (no complete 2 x 2 block).
  auto thin = Image(1, 10, pf8bit, Noise);
  EXPECT_THROW(thin->MultiThreshold(tmUniErr, 1, 2, 0, 0, 255, false, 0, 255), EInvalidOp);
  TDIB flat;
  flat.New(10, 0, pf8bit, 300, 300);
  EXPECT_THROW(flat.MultiThreshold(tmOtsu, 2, 2, 10, 0, 255, false, 0, 255), EIntOverflow);

  auto mono = Image(10, 10, pf1bit, [](int x, int) { return x & 1; });
  mono->MultiThreshold(tmOtsu, 0, 0, 10, 0, 255, true, 0, 255);  // left alone, no error
  EXPECT_EQ(mono->PixelFormat(), pf1bit);
  EXPECT_EQ(mono->GetPixelValue(1, 0), 1);
}

}  // namespace
