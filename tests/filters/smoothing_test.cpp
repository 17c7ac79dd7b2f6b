/*
 * Compares the smoothing filters with slow, direct calculations on images of seeded noise. BoxMean
 * supplies the expected level for the mean filter and, subtracted from the source, for the
 * high-pass and sharpening filters; ReferenceBlur does the same for the Gaussian blur. The filters
 * overwrite their image, so tests keep the source and filter a duplicate. The Gaussian high-pass
 * and sharpening are checked against the library's own blur and so rely on the blur tests. Other
 * cases fix which depths are skipped, which are refused, and what raises.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ImageFixtures.h"
#include "filters/GaussianWeights.h"

using namespace newvcl32;
using fixtures::Block;
using fixtures::ExpectMessage;
using fixtures::Gray;
using fixtures::Image;

namespace {

std::unique_ptr<TDIB> Noise(int32_t w, int32_t h, TPixelFormat pf, uint32_t seed) {
  std::mt19937 rng(seed);
  auto d = Image(w, h, pf, 0);
  // Random bytes go straight into the scan lines, which works at any depth. The loop stops at the
  // used bytes, so padding at the end of a line keeps what Image gave it.
  for (int32_t y = 0; y < h; ++y)
    for (uint32_t k = 0; k < d->UsedBytesPerLine(); ++k) d->ScanLine(y)[k] = uint8_t(rng());
  return d;
}

// Round(sum / count), halves to even, of the clipped window of half-sizes
// max((W + 1) div 2, 1), byte position `channel` of C-byte pixels.
int32_t BoxMean(const TDIB& d, int32_t x, int32_t y, int32_t W, int32_t H, int C, int channel) {
  // A size of 0 or 1 gives a half-size of 1 and so three pixels; 3 gives 2 and five pixels; 6
  // gives 3 and seven.
  const int32_t hw = std::max((W + 1) / 2, 1), hh = std::max((H + 1) / 2, 1);
  int64_t sum = 0, count = 0;
  for (int32_t j = std::max(y - hh, 0); j <= std::min(y + hh, int32_t(d.Height()) - 1); ++j)
    for (int32_t i = std::max(x - hw, 0); i <= std::min(x + hw, int32_t(d.Width()) - 1); ++i) {
      sum += d.ScanLine(j)[size_t(i) * C + channel];
      ++count;
    }
  // Dividing by the pixels actually visited keeps borders from darkening: with half-sizes of 1 a
  // corner divides by 4, not by 9.
  return int32_t(Round(Extended(sum) / count));
}

// The blur written out directly: every tap clamps its index to the line.
void ReferenceBlur(TDIB& d, int32_t Radius, int C) {
  const TGaussianWeights g = MakeGaussianWeights(Radius);
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  auto blurLine = [&](std::vector<uint8_t>& line, int32_t n) {
    // Results collect in a second buffer, because later pixels still need the unblurred values of
    // earlier ones.
    std::vector<uint8_t> out(line.size());
    for (int32_t j = 0; j < n; ++j)
      for (int c = 0; c < C; ++c) {
        // The sum is narrowed to float after each tap although the product is formed in double.
        // Keeping it in double, or adding the taps in another order, could move a sum across a
        // whole number and change the byte.
        float acc = 0;
        for (int k = -g.Size; k <= g.Size; ++k)
          acc = float(double(acc) + double(line[size_t(std::clamp(j - k, 0, n - 1)) * C + c]) * double(g.Weight(k)));
        // The cast cuts the fraction off, so 99.99 becomes 99; no rounding takes place.
        out[size_t(j) * C + c] = acc > 255 ? 255 : acc < 0 ? 0 : uint8_t(acc);
      }
    line = out;
  };
  for (int32_t y = 0; y < h; ++y) {
    std::vector<uint8_t> line(d.ScanLine(y), d.ScanLine(y) + size_t(w) * C);
    blurLine(line, w);
    std::copy(line.begin(), line.end(), d.ScanLine(y));
  }
  // The columns read what the row pass stored, already cut to whole bytes. Swapping the passes or
  // carrying fractions between them could give other results.
  for (int32_t x = 0; x < w; ++x) {
    std::vector<uint8_t> col(size_t(h) * C);
    for (int32_t y = 0; y < h; ++y)
      for (int c = 0; c < C; ++c) col[size_t(y) * C + c] = d.ScanLine(y)[size_t(x) * C + c];
    blurLine(col, h);
    for (int32_t y = 0; y < h; ++y)
      for (int c = 0; c < C; ++c) d.ScanLine(y)[size_t(x) * C + c] = col[size_t(y) * C + c];
  }
}

// Gathers the used bytes of each line and leaves padding out, so two images compare equal when
// their pixel data does.
std::vector<uint8_t> Bytes(const TDIB& d) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) v.insert(v.end(), d.ScanLine(y), d.ScanLine(y) + d.UsedBytesPerLine());
  return v;
}

}  // namespace

// ---- Box mean and high-pass ---------------------------------------------------

TEST(MeanFilter, IsTheClippedBoxMeanPerByte) {
  struct Case {
    TPixelFormat pf;
    int C;
    int32_t W, H;
  };
  // The third case has a width of 0, which must act like the smallest window and not divide by
  // nothing.
  for (const Case& c : std::vector<Case>{{pf8bit, 1, 1, 1}, {pf8bit, 1, 3, 6}, {pf8bit, 1, 0, 4}, {pf24bit, 3, 2, 3}}) {
    auto src = Noise(13, 9, c.pf, 3);
    auto dib = src->Duplicate();
    dib->MeanFilter(c.W, c.H);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 13; ++x)
        for (int ch = 0; ch < c.C; ++ch)
          ASSERT_EQ(dib->ScanLine(y)[size_t(x) * c.C + ch], BoxMean(*src, x, y, c.W, c.H, c.C, ch))
              << c.W << "x" << c.H << " at " << x << "," << y;
  }
}

TEST(MeanFilter, SizesOneAndTwoBothMeanThreePixels) {
  auto a = Noise(11, 7, pf8bit, 5);
  auto b = a->Duplicate();
  // Both sizes lead to the same half-size: (1 + 1) / 2 and (2 + 1) / 2 are 1 in whole numbers.
  a->MeanFilter(1, 1);
  b->MeanFilter(2, 2);
  EXPECT_EQ(Bytes(*a), Bytes(*b));
}

TEST(MeanFilter, OtherFormatsAreLeftUnchanged) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf16bit, pf32bit}) {
    auto dib = Noise(10, 6, pf, 9);
    const auto before = Block(*dib);
    dib->MeanFilter(3, 3);
    dib->HighPass(3, 3, 127);
    dib->GaussianBlur(2);
    dib->Sharpen(3, 3);
    dib->GaussianHighPass(2, 127);
    dib->GaussianSharpen(2);
    EXPECT_EQ(Block(*dib), before) << int(pf);
  }
  // 24-bit images are a split case: MeanFilter and the Gaussian filters work on them, while
  // HighPass and Sharpen leave them as they are without raising.
  auto colour = Noise(10, 6, pf24bit, 9);
  const auto before = Block(*colour);
  colour->HighPass(3, 3, 127);
  colour->Sharpen(3, 3);
  EXPECT_EQ(Block(*colour), before);
}

TEST(MeanFilter, TheFormsNamedForADepthRefuseOthers) {
  auto colour = Noise(6, 4, pf24bit, 2);
  auto gray = Noise(6, 4, pf8bit, 2);
  const auto before = Block(*colour);
  // Unlike the general forms, which pass over a depth they do not handle, these raise, and they
  // must do so before touching a pixel.
  ExpectMessage([&] { colour->MeanFilter8Bit(3, 3); }, "This operation requires 8 bit per pixel bitmap !");
  ExpectMessage([&] { colour->HighPass8Bit(3, 3, 127); }, "This operation requires 8 bit per pixel bitmap !");
  ExpectMessage([&] { gray->MeanFilter24Bit(3, 3); }, "This operation requires 24 bit per pixel bitmap !");
  EXPECT_EQ(Block(*colour), before);
}

TEST(HighPass, SubtractsTheMeanAndAddsTheNormalizer) {
  auto src = Noise(12, 8, pf8bit, 11);
  // 0 drives pixels darker than their mean down to the lower clamp. With 300 a pixel reaches 255
  // unless it lies more than 45 below its mean.
  for (int32_t normalizer : {0, 127, 300}) {
    auto dib = src->Duplicate();
    dib->HighPass(3, 2, normalizer);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 12; ++x)
        ASSERT_EQ(dib->GetPixelValue(x, y),
                  std::clamp(src->GetPixelValue(x, y) - BoxMean(*src, x, y, 3, 2, 1, 0) + normalizer, 0, 255));
  }
}

TEST(Sharpen, AddsHalfTheHighPass) {
  auto src = Noise(12, 8, pf8bit, 13);
  auto dib = src->Duplicate();
  dib->Sharpen(4, 4);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const int32_t p = src->GetPixelValue(x, y);
      // The high-pass value is clamped before it is halved, which limits the change to -63 up to
      // 64. The division drops the fraction toward zero: a pixel of 100 with a mean of 131 gives
      // hp = 96, then (96 - 127) / 2 = -15, and ends at 85.
      const int32_t hp = std::clamp(p - BoxMean(*src, x, y, 4, 4, 1, 0) + 127, 0, 255);
      ASSERT_EQ(dib->GetPixelValue(x, y), std::clamp(p + (hp - 127) / 2, 0, 255)) << x << "," << y;
    }
}

TEST(SmoothingFilters, ImagesWithoutRowsRaiseIntegerOverflow) {
  TDIB empty;
  EXPECT_THROW(empty.MeanFilter(3, 3), EIntOverflow);
  EXPECT_THROW(empty.GaussianBlur(2), EIntOverflow);
  // A width alone is not enough: five columns without a row must raise as well.
  auto noRows = Image(5, 0, pf24bit, 0);
  EXPECT_THROW(noRows->GaussianBlur(1), EIntOverflow);
}

// ---- Gaussian ---------------------------------------------------------------------

TEST(GaussianWeights, TruncationKeepsTheStatedSizes) {
  // Pairs of radius and Size, where Size counts the taps on one side: radius 3 uses 2 * 8 + 1 = 17
  // weights. Size stops at 99, and a negative radius counts as positive.
  const std::vector<std::pair<int32_t, int32_t>> sizes = {{1, 2},   {2, 5},   {3, 8},   {4, 11},  {5, 14},
                                                          {10, 30}, {20, 61}, {48, 99}, {60, 99}, {-3, 8}};
  for (const auto& [radius, size] : sizes) {
    const TGaussianWeights g = MakeGaussianWeights(radius);
    EXPECT_EQ(g.Size, size) << radius;
    double sum = 0;
    for (int k = -g.Size; k <= g.Size; ++k) {
      sum += g.Weight(k);
      EXPECT_EQ(g.Weight(k), g.Weight(-k));
    }
    // Holds for the capped sizes too, so cutting the curve short must not dim the image.
    EXPECT_NEAR(sum, 1.0, 1e-6) << radius;
  }
}

TEST(GaussianBlur, RadiusZeroRaisesBeforeAnyChange) {
  auto dib = Noise(6, 5, pf8bit, 1);
  const auto before = Block(*dib);
  EXPECT_THROW(dib->GaussianBlur(0), EZeroDivide);
  EXPECT_THROW(dib->GaussianHighPass(0, 127), EZeroDivide);
  EXPECT_THROW(dib->GaussianSharpen(0), EZeroDivide);
  EXPECT_EQ(Block(*dib), before);
  // A 1-bit image is left alone at a usable radius, yet zero raises here too: the radius must be
  // dealt with before the depth is looked at.
  auto mono = Noise(6, 5, pf1bit, 1);
  EXPECT_THROW(mono->GaussianBlur(0), EZeroDivide);
  EXPECT_THROW(mono->GaussianSharpen(0), EZeroDivide);
}

TEST(GaussianBlur, RowsThenColumnsWithEndPixelsRepeated) {
  struct Case {
    TPixelFormat pf;
    int C;
    int32_t w, h, radius;
  };
  // The last three cases have lines shorter than the kernel. In an image one pixel wide, all taps
  // of the row pass land on the same pixel.
  for (const Case& c : std::vector<Case>{{pf8bit, 1, 40, 30, 1},
                                         {pf8bit, 1, 17, 23, 3},
                                         {pf24bit, 3, 25, 19, 2},
                                         {pf8bit, 1, 1, 12, 2},
                                         {pf8bit, 1, 12, 1, 4},
                                         {pf24bit, 3, 1, 1, 5}}) {
    auto dib = Noise(c.w, c.h, c.pf, 21);
    auto expected = dib->Duplicate();
    ReferenceBlur(*expected, c.radius, c.C);
    dib->GaussianBlur(c.radius);
    EXPECT_EQ(Bytes(*dib), Bytes(*expected)) << c.w << "x" << c.h << " radius " << c.radius;
  }
}

TEST(GaussianBlur, NegativeRadiusActsAsItsAbsoluteValue) {
  auto a = Noise(20, 15, pf8bit, 4);
  auto b = a->Duplicate();
  a->GaussianBlur(3);
  b->GaussianBlur(-3);
  EXPECT_EQ(Bytes(*a), Bytes(*b));
}

// The single-precision sum of a level times weights adding up to 1 can fall
// just below the level and is truncated: each pass may lose one level.
TEST(GaussianBlur, UniformAreasStayUniformAndMayComeOutDarker) {
  int darker = 0;
  for (int32_t v = 0; v < 256; ++v) {
    auto dib = Image(30, 20, pf8bit, v);
    dib->GaussianBlur(4);
    const int32_t out = dib->GetPixelValue(0, 0);
    // Two passes, each losing at most one level, allow v - 2 at the lowest.
    ASSERT_TRUE(out <= v && out >= v - 2) << v << " became " << out;
    darker += out < v;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(dib->GetPixelValue(x, y), out);
  }
  EXPECT_GT(darker, 0);
  // Level 0 cannot get darker, as its weighted sum is exactly 0, so the count stays below 256.
  EXPECT_LT(darker, 256);
}

TEST(GaussianHighPass, SubtractsTheBlurredImage) {
  auto src = Noise(20, 16, pf24bit, 8);
  auto blurred = src->Duplicate();
  blurred->GaussianBlur(2);
  auto dib = src->Duplicate();
  dib->GaussianHighPass(2, 100);
  const auto s = Bytes(*src), b = Bytes(*blurred), out = Bytes(*dib);
  // The bytes are promoted to int before the subtraction, so a negative difference reaches the
  // clamp instead of wrapping around.
  for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(out[i], std::clamp(s[i] - b[i] + 100, 0, 255)) << i;

  auto sharp = src->Duplicate();
  sharp->GaussianSharpen(2);
  const auto sh = Bytes(*sharp);
  for (size_t i = 0; i < s.size(); ++i) {
    // Sharpening takes its high-pass around 127, whatever normalizer the other filter was given,
    // and adds half the distance from it.
    const int32_t h = std::clamp(s[i] - b[i] + 127, 0, 255);
    ASSERT_EQ(sh[i], std::clamp(s[i] + (h - 127) / 2, 0, 255)) << i;
  }
}

// ---- Demean ---------------------------------------------------------------------

TEST(Demean, NineTimesThePixelLessItsNeighbours) {
  auto src = Gray(7, 6, [](int32_t x, int32_t y) { return 100 + 3 * x - 5 * y + ((x * y) % 4) * 20; });
  auto dib = src->Duplicate();
  dib->Demean(5, 5);
  // Coordinates beyond the border repeat the edge pixel. A corner thus meets itself three times
  // among its neighbours, which leaves 9 - 3 = 6 times its own level.
  auto at = [&](int32_t x, int32_t y) { return src->GetPixelValue(std::clamp(x, 0, 6), std::clamp(y, 0, 5)); };
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      // The weights add up to 9 - 8 = 1, so flat areas keep their level: at 100 the sum is 900 -
      // 800.
      int32_t s = 9 * at(x, y);
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
          if (dx || dy) s -= at(x + dx, y + dy);
      ASSERT_EQ(dib->GetPixelValue(x, y), std::clamp(s, 0, 255)) << x << "," << y;
    }
  auto other = src->Duplicate();
  // Sizes 1 and 5 must agree: the arguments do not change the 3 x 3 neighbourhood used.
  other->Demean(1, 1);
  EXPECT_EQ(Bytes(*other), Bytes(*dib));
}

TEST(Demean, NeedsAnEightBitImage) {
  auto dib = Image(4, 4, pf24bit, 0);
  ExpectMessage([&] { dib->Demean(3, 3); }, "This operation requires 8 bit per pixel bitmap !");
}
