// Local deviation thresholds (AdvancedThresholdStdDev, AdvancedThresholdVariance).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "ImageFixtures.h"
#include "blob_fixtures.h"

using namespace newvcl32;
using namespace fixtures;
using fixtures::Gray;
using fixtures::Image;
using fixtures::MessageOf;
using fixtures::Noise;

namespace {

const char* const kBadArea = "Bad AreaW or AreaH value";

int32_t Page(int32_t x, int32_t y) {
  const int32_t base = (x / 6 + y / 4) % 3 == 0 ? 70 : 200;
  return std::clamp(base + (Noise(x, y, 5) % 51) - 25, 0, 255);
}

using Method = void (TDIB::*)(int32_t, int32_t, int32_t, int32_t, bool, uint8_t, uint8_t);
const Method kStdDev = &TDIB::AdvancedThresholdStdDev;
const Method kVariance = &TDIB::AdvancedThresholdVariance;

// The window rows (columns) of position i of a line of n for a window of s:
// odd s shrinks symmetrically at the ends; even s = 2b is symmetric within b
// of either end and takes b - 1 before and b after i in between.
std::pair<int32_t, int32_t> Span(int32_t i, int32_t n, int32_t s) {
  if (s % 2) {
    const int32_t r = std::min({s / 2, i, n - 1 - i});
    return {i - r, i + r};
  }
  const int32_t b = s / 2;
  if (i < b) return {0, 2 * i};
  if (i > n - 1 - b) return {2 * i - (n - 1), n - 1};
  return {i - b + 1, i + b};
}

// Direct sums over every window and the decision in extended precision.
std::vector<int32_t> Reference(const TDIB& src, int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                               bool variance) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  Contrast = std::min(Contrast, 255);
  const Extended k = Contrast < 0     ? -0.2L
                     : Contrast <= 160 ? -(255 - Contrast) * (40.0L / 255) / 100
                                       : -(255 - Contrast) * (100.0L / 255) / 100;
  Brightness = std::min(Brightness, 255);
  const int32_t c = Brightness < 0 ? OtsuThreshold(src.CalcHisto(0, 0, 0, 0, gcWeighed), 0) : 255 - Brightness;
  const int64_t l = Round(Extended(AreaW * AreaH) / 25);
  const int64_t k256 = Trunc(k * 256);
  const int32_t hw = AreaH > h ? std::max(h - 1, 1) : AreaH;
  int32_t ww = AreaW >= w ? w - 1 : AreaW;
  if (ww % 2 == 0) ++ww;
  std::vector<int32_t> r;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const auto [y0, y1] = Span(y, h, hw);
      const auto [x0, x1] = Span(x, w, ww);
      int64_t S = 0, SS = 0, N = 0;
      for (int32_t j = y0; j <= y1; ++j)
        for (int32_t i = x0; i <= x1; ++i) {
          const int64_t v = src.GetPixelValue(i, j);
          S += v, SS += v * v, ++N;
        }
      const int64_t mean = S / N, var = (SS - S * mean) / N;
      const int64_t sd = IntSqrtTable[size_t(var)];
      const int32_t p = src.GetPixelValue(x, y);
      const Extended D = p - Extended(sd * k256) / 256 - mean;
      int32_t decision;
      if (variance) {
        const int64_t v = Trunc(D + 128);
        decision = v < 128 - l ? 0 : v > 128 + l ? 255 : p < c ? 0 : 255;
      } else {
        const int64_t t = Trunc(D);
        decision = t > l ? 255 : t < -l ? 0 : p < c ? 0 : 255;
      }
      r.push_back(decision);
    }
  return r;
}

}  // namespace

TEST(DeviationThreshold, MatchesDirectWindowSums) {
  struct Case {
    int32_t w, h, AreaW, AreaH, contrast, brightness;
  } cases[] = {
      {31, 23, 3, 3, -1, -1},  {31, 23, 15, 15, 0, 127},  {31, 23, 10, 10, 160, 100}, {31, 23, 9, 4, 161, 200},
      {31, 23, 0, 1, 255, 50}, {31, 23, 40, 30, 90, -1},  {31, 23, 31, 23, -2, 300},  {30, 22, 30, 22, 200, 127},
      {30, 22, 29, 21, 20, 0}, {1, 9, 5, 5, -1, 127},     {12, 1, 3, 3, 50, 127},     {2, 2, 7, 2, -1, -1},
  };
  for (const Case& c : cases)
    for (const bool variance : {false, true}) {
      auto d = Gray(c.w, c.h, Page);
      const auto expect = Reference(*d, c.AreaW, c.AreaH, c.contrast, c.brightness, variance);
      (d.get()->*(variance ? kVariance : kStdDev))(c.AreaW, c.AreaH, c.contrast, c.brightness, false, 0, 255);
      EXPECT_EQ(PixelList(*d), expect) << c.w << "x" << c.h << " area " << c.AreaW << "x" << c.AreaH << " contrast "
                                    << c.contrast << (variance ? " variance" : " stddev");
    }
}

TEST(DeviationThreshold, RoundingOfASmallNegativeDistance) {
  // The centre (100) of a 3 x 3 window summing to 909: mean 101, variance 3,
  // sd 1; Contrast -1 gives k = -0.2, k256 = -51, so D = -1 + 51 / 256 = -0.80.
  // With AreaW = AreaH = 3 the band is Round(9 / 25) = 0: StdDev truncates D
  // to 0 and leaves the pixel to the global level, Variance rounds it down to
  // -1 and makes it dark.
  const int32_t levels[3][3] = {{98, 98, 100}, {102, 100, 102}, {103, 103, 103}};
  for (auto [brightness, stddevExpect] : {std::pair{155, 255}, std::pair{154, 0}}) {  // c = 100, 101
    auto s = Gray(3, 3, [&](int32_t x, int32_t y) { return levels[y][x]; });
    auto v = Gray(3, 3, [&](int32_t x, int32_t y) { return levels[y][x]; });
    s->AdvancedThresholdStdDev(3, 3, -1, brightness, false, 0, 255);
    v->AdvancedThresholdVariance(3, 3, -1, brightness, false, 0, 255);
    EXPECT_EQ(s->GetPixelValue(1, 1), stddevExpect) << brightness;
    EXPECT_EQ(v->GetPixelValue(1, 1), 0) << brightness;
  }
}

TEST(DeviationThreshold, FifteenByFifteenWindowsHaveABandOfNine) {
  // The centre p of a 15 x 15 page of 100 with k = 0 (Contrast 255): D = p - mean.
  // Band Round(225 / 25) = 9: D of 10 or -10 is decided locally, 9 and -9 by c.
  struct Case {
    int32_t p, brightness, expect;
  } cases[] = {
      {110, 100, 255},  // mean 100, D = 10: light although p < c = 155
      {109, 100, 0},    // D = 9: by c
      {90, 255, 255},   // mean Trunc(22490 / 225) = 99, D = -9: by c = 0
      {89, 255, 0},     // D = -10: dark although p >= c
  };
  for (Method m : {kStdDev, kVariance})
    for (const Case& c : cases) {
      auto d = Gray(15, 15, [&](int32_t x, int32_t y) { return x == 7 && y == 7 ? c.p : 100; });
      (d.get()->*m)(15, 15, 255, c.brightness, false, 0, 255);
      EXPECT_EQ(d->GetPixelValue(7, 7), c.expect) << c.p << (m == kVariance ? " variance" : " stddev");
    }
}

TEST(DeviationThreshold, ContrastSetsTheFactor) {
  // -1 and -2 both give k = -0.2; 160 and 161 lie on either side of the jump.
  for (Method m : {kStdDev, kVariance}) {
    auto a = Gray(25, 18, Page);
    auto b = Gray(25, 18, Page);
    (a.get()->*m)(7, 7, -1, 127, false, 0, 255);
    (b.get()->*m)(7, 7, -2, 127, false, 0, 255);
    EXPECT_EQ(PixelList(*a), PixelList(*b));
    auto at160 = Gray(25, 18, Page);
    auto at161 = Gray(25, 18, Page);
    (at160.get()->*m)(7, 7, 160, 127, false, 0, 255);
    (at161.get()->*m)(7, 7, 161, 127, false, 0, 255);
    EXPECT_NE(PixelList(*at160), PixelList(*at161));
    auto capped = Gray(25, 18, Page);
    auto at255 = Gray(25, 18, Page);
    (capped.get()->*m)(7, 7, 999, 127, false, 0, 255);
    (at255.get()->*m)(7, 7, 255, 127, false, 0, 255);
    EXPECT_EQ(PixelList(*capped), PixelList(*at255));
  }
}

TEST(DeviationThreshold, UniformImageIsDecidedByTheGlobalLevel) {
  for (Method m : {kStdDev, kVariance})
    for (auto [brightness, expect] : {std::pair{155, 255}, std::pair{154, 0}, std::pair{300, 255}}) {
      auto d = Gray(9, 6, [](int32_t, int32_t) { return 100; });
      (d.get()->*m)(15, 15, 0, brightness, false, 0, 255);
      EXPECT_EQ(PixelList(*d), std::vector<int32_t>(54, expect)) << brightness;
    }
}

TEST(DeviationThreshold, EvenSizesAndOuterRows) {
  // AreaW 10 uses 11 columns; with AreaH 10 both give the band Round(100 / 25)
  // = Round(110 / 25) = 4, so the results agree.
  for (Method m : {kStdDev, kVariance}) {
    auto even = Gray(29, 21, Page);
    auto odd = Gray(29, 21, Page);
    (even.get()->*m)(10, 10, 40, 127, false, 0, 255);
    (odd.get()->*m)(11, 10, 40, 127, false, 0, 255);
    EXPECT_EQ(PixelList(*even), PixelList(*odd));
  }
  // AreaH 10 in the interior: rows y - 4 to y + 5. On a uniform page
  // (decided by c alone) a changed row 20 reaches the windows of rows 15 to
  // 24 only; with k = 0 it makes row 15 dark where it raised the mean.
  auto before = Gray(24, 40, [](int32_t, int32_t) { return 100; });
  auto after = Gray(24, 40, [](int32_t x, int32_t y) { return y == 20 ? 255 * (x % 2) : 100; });
  before->AdvancedThresholdStdDev(1, 10, 255, 155, false, 0, 255);
  after->AdvancedThresholdStdDev(1, 10, 255, 155, false, 0, 255);
  int32_t changedAt15 = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      if (y == 15) changedAt15 += before->GetPixelValue(x, y) != after->GetPixelValue(x, y);
      if (y < 15 || y > 24) {
        EXPECT_EQ(before->GetPixelValue(x, y), after->GetPixelValue(x, y)) << x << "," << y;
      }
    }
  EXPECT_EQ(changedAt15, 12);  // the odd columns

  // The first and last rows are judged by their own row alone.
  auto a = Gray(20, 12, Page);
  auto b = Gray(20, 12, [](int32_t x, int32_t y) { return y == 0 || y == 11 ? Page(x, y) : Noise(x, y, 9); });
  a->AdvancedThresholdStdDev(5, 5, 30, 127, false, 0, 255);
  b->AdvancedThresholdStdDev(5, 5, 30, 127, false, 0, 255);
  for (int32_t x = 0; x < 20; ++x) {
    EXPECT_EQ(a->GetPixelValue(x, 0), b->GetPixelValue(x, 0)) << x;
    EXPECT_EQ(a->GetPixelValue(x, 11), b->GetPixelValue(x, 11)) << x;
  }
}

TEST(DeviationThreshold, OneRowImageKeepsAOneRowWindow) {
  // A window taller than a one-row image shrinks to that row, not to nothing.
  for (Method m : {kStdDev, kVariance}) {
    auto tall = Gray(16, 1, Page);
    auto flat = Gray(16, 1, Page);
    (tall.get()->*m)(1, 3, 100, 127, false, 0, 255);  // band Round(3 / 25) = 0
    (flat.get()->*m)(1, 1, 100, 127, false, 0, 255);  // band Round(1 / 25) = 0
    EXPECT_EQ(PixelList(*tall), PixelList(*flat));
  }
}

TEST(DeviationThreshold, LevelsConversionAndOneBit) {
  auto colour = Image(pf24bit, 18, 12, [](int32_t x, int32_t y) { return Page(x, y) * 0x010101; });
  auto gray = colour->Duplicate();
  gray->SetPixelFormat(pf8bit);
  gray->ConvertToGrayScale();
  const auto expect = Reference(*gray, 5, 5, 60, 127, false);
  colour->AdvancedThresholdStdDev(5, 5, 60, 127, true, 0, 255);
  ASSERT_EQ(colour->PixelFormat(), pf1bit);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 18; ++x)
      EXPECT_EQ(colour->GetPixelValue(x, y) == colour->GetBlackValue(), expect[size_t(y) * 18 + x] == 0);

  auto levels = Gray(18, 12, Page);
  levels->AdvancedThresholdVariance(5, 5, 60, 127, false, 40, 190);
  const auto decisions = Reference(*Gray(18, 12, Page), 5, 5, 60, 127, true);
  for (size_t i = 0; i < decisions.size(); ++i) EXPECT_EQ(PixelList(*levels)[i], decisions[i] ? 190 : 40) << i;
}

TEST(DeviationThreshold, OverflowLeavesTheConvertedImageUnchanged) {
  // 200 x 200 windows of white: more than 33025 pixels of 65025 overflow SS.
  auto colour = Image(pf24bit, 200, 200, [](int32_t, int32_t) { return 0xFFFFFF; });
  auto gray = colour->Duplicate();
  gray->SetPixelFormat(pf8bit);
  gray->ConvertToGrayScale();
  EXPECT_THROW(colour->AdvancedThresholdStdDev(200, 200, 0, 127, true, 0, 255), EIntOverflow);
  EXPECT_EQ(colour->PixelFormat(), pf8bit);
  EXPECT_EQ(PixelList(*colour), PixelList(*gray));
}

TEST(DeviationThreshold, RejectsEmptyWindowsAndImages) {
  for (Method m : {kStdDev, kVariance}) {
    for (auto [W, H] : {std::pair{-1, 3}, std::pair{3, 0}, std::pair{3, -2}}) {
      auto d = Gray(8, 8, Page);
      EXPECT_EQ(MessageOf([&, W = W, H = H] { (d.get()->*m)(W, H, 0, 127, false, 0, 255); }), kBadArea) << W << " " << H;
      EXPECT_EQ(PixelList(*d), PixelList(*Gray(8, 8, Page)));
    }
    TDIB empty;
    empty.New(0, 5, pf8bit, 300, 300);
    EXPECT_THROW((empty.*m)(3, 3, 0, 127, false, 0, 255), EIntOverflow);
  }
}
