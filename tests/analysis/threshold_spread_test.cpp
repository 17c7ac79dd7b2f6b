// Error-spreading binarisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// The error map the plain way: 128 scans of the image, one per level pair,
// each erring pixel adding E / S / d to the unvisited pixels of its window.
std::vector<double> NaiveErrorMap(const std::vector<int>& px, int w, int h, int hw, int hh, const int (&E)[256],
                                  bool markAll) {
  double S = 0;
  for (int dx = -hw; dx <= hw; ++dx)
    for (int dy = -hh; dy <= hh; ++dy)
      if (dx || dy) S += 1 / std::sqrt(double(dx * dx + dy * dy));
  std::vector<double> err(px.size(), 0);
  std::vector<bool> visited(px.size(), false);
  for (int lv = 0; lv < 128; ++lv)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int p = px[size_t(y * w + x)];
        if (p != lv && p != 255 - lv) continue;
        if (markAll || E[p] != 0) visited[size_t(y * w + x)] = true;
        if (E[p] == 0) continue;
        const double e = E[p] / S;
        for (int xx = std::max(0, x - hw); xx <= std::min(w - 1, x + hw); ++xx)
          for (int yy = std::max(0, y - hh); yy <= std::min(h - 1, y + hh); ++yy) {
            const double d = std::sqrt(double((xx - x) * (xx - x) + (yy - y) * (yy - y)));
            if (!visited[size_t(yy * w + xx)] && d != 0) err[size_t(yy * w + xx)] += e / d;
          }
      }
  return err;
}

int Level(int x, int y) { return (x * 97 + y * 61 + (x * y) % 29) % 256; }

TEST(SpreadWeightSum, Windows) {
  EXPECT_NEAR(SpreadWeightSum(5), 13.8203, 5e-5);
  EXPECT_NEAR(SpreadWeightSum(3), 6.8284, 5e-5);
  EXPECT_EQ(SpreadWeightSum(1), 0);
  EXPECT_EQ(SpreadWeightSum(0), 0);
  EXPECT_DOUBLE_EQ(SpreadWeightSumWH(5, 1), 3.0);  // 2 x (1 + 1/2)
  EXPECT_DOUBLE_EQ(SpreadWeightSumWH(4, 4), SpreadWeightSum(5));  // half sizes 2
  // A wide window: offsets up to 50000, whose squares pass 32 bits.
  double harmonic = 0;
  for (int k = 1; k <= 50000; ++k) harmonic += 1.0 / k;
  EXPECT_NEAR(SpreadWeightSumWH(100001, 1), 2 * harmonic, 1e-9);
}

TEST(SpreadThresholdError, WideWindowReachesAcrossTheImage) {
  // Half width 50000 (S = 22.794...): the one dark pixel, at distance 100
  // from T like the bright ones, errs by 100 and reaches the whole row with
  // 100 / (S x d): 4.39, 2.19, 1.46, 1.10, 0.88.
  auto d = Image(6, 1, pf8bit, [](int x, int) { return x == 0 ? 0 : 200; });
  EXPECT_EQ(d->SpreadThresholdError(100, 100001, 1, false, false), 4 + 2 + 1 + 1 + 1);
  const int expected[6] = {0, 204, 202, 201, 201, 201};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(d->GetPixelValue(x, 0), expected[x]) << x;
}

TEST(SpreadThresholdError, BlackAndWhitePage) {
  // 100 black pixels (x < 10) and 100 white ones, T = 128, both options:
  // LowM 0, LowSD = Round(sqrt(100^2 / 100)) = 10, HighM 255 and a large
  // HighSD, so only the black pixels err, each spreading 10 in parts
  // 10 / (S x d) to the pixels of its window it has not visited yet.
  auto d = Image(20, 10, pf8bit, [](int x, int) { return x < 10 ? 0 : 255; });
  const std::vector<int> before = PixelList(*d);
  int E[256] = {};
  for (int i = 0; i < 128; ++i) E[i] = 10;
  const std::vector<double> err = NaiveErrorMap(before, 20, 10, 2, 2, E, false);

  const int64_t total = d->SpreadThresholdError(128, 5, 5, true, true);
  int64_t expectedTotal = 0;
  const std::vector<int> after = PixelList(*d);
  for (size_t i = 0; i < err.size(); ++i) {
    const int64_t c = std::llrint(err[i]);
    expectedTotal += c;
    ASSERT_EQ(after[i], std::clamp<int64_t>(before[i] + c, 0, 255)) << i;
  }
  EXPECT_EQ(total, expectedTotal);
  EXPECT_EQ(after[0], 0);            // (0, 0) is visited first and receives nothing
  EXPECT_EQ(after[1], 1);            // (1, 0): 10 / S from (0, 0) = 0.72
  EXPECT_EQ(std::llrint(err[5 * 20 + 10]), 4);  // white (10, 5) next to the edge; clamped at 255
  EXPECT_EQ(after[5 * 20 + 10], 255);
}

TEST(SpreadThresholdError, MatchesThePlainLevelOrder) {
  // Levels everywhere: checks the visiting order, both error models and the
  // deviation of the bin counts (empty bins included).
  const int w = 23, h = 17;
  for (bool useMean : {true, false})
    for (bool withVariance : {true, false}) {
      auto d = Image(w, h, pf8bit, Level);
      const std::vector<int> before = PixelList(*d);
      const uint8_t T = 140;
      int64_t hist[256] = {};
      for (int p : before) ++hist[p];
      int64_t ds = 0, dc = 0, bs = 0, bc = 0;
      for (int i = 0; i < 256; ++i) {
        const int64_t v = useMean ? i : std::abs(i - T);
        (i < T ? ds : bs) += v * hist[i];
        (i < T ? dc : bc) += hist[i];
      }
      const int64_t lowM = std::llrint(double(ds) / double(dc)), highM = std::llrint(double(bs) / double(bc));
      int64_t lowSD = 0, highSD = 0;
      if (withVariance) {
        int64_t lq = 0, hq = 0;
        for (int i = 0; i < 256; ++i) (i < T ? lq : hq) += (hist[i] - (i < T ? lowM : highM)) * (hist[i] - (i < T ? lowM : highM));
        lowSD = std::llrint(std::sqrt(double(lq) / double(dc)));
        highSD = std::llrint(std::sqrt(double(hq) / double(bc)));
      }
      int E[256];
      for (int i = 0; i < 256; ++i)
        E[i] = int(i < T ? std::max<int64_t>(lowM + lowSD, 0)
                         : std::min<int64_t>(useMean ? i - (highM - highSD) : (i - 255) + highM + highSD, 0));
      const std::vector<double> err = NaiveErrorMap(before, w, h, 3, 1, E, false);

      const int64_t total = d->SpreadThresholdError(T, 7, 3, useMean, withVariance);
      const std::vector<int> after = PixelList(*d);
      int64_t expectedTotal = 0;
      for (size_t i = 0; i < err.size(); ++i) {
        const int64_t c = std::llrint(err[i]);
        expectedTotal += c;
        ASSERT_EQ(after[i], std::clamp<int64_t>(before[i] + c, 0, 255)) << useMean << withVariance << " " << i;
      }
      EXPECT_EQ(total, expectedTotal);
    }
}

TEST(SpreadThresholdError, UniformImagesHaveNoErrorToSpread) {
  // A blank white, a blank black and a uniform gray side, with the threshold
  // at, above and below the level (one class always empty), and with every
  // option: nothing changes, the result is 0, and the plain threshold then
  // decides alone.
  for (int level : {255, 0, 90})
    for (int T : {level, 200, 10, 128})
      for (bool useMean : {false, true})
        for (bool withVariance : {false, true}) {
          auto d = Image(30, 20, pf8bit, [level](int, int) { return level; });
          EXPECT_EQ(d->SpreadThresholdError(uint8_t(T), 5, 5, useMean, withVariance), 0) << level << " " << T;
          ASSERT_EQ(d->PixelFormat(), pf8bit);
          EXPECT_EQ(PixelList(*d), std::vector<int>(600, level)) << level << " " << T;
          auto plain = Image(30, 20, pf8bit, [level](int, int) { return level; });
          d->Threshold(uint8_t(T), true, 0, 255);
          plain->Threshold(uint8_t(T), true, 0, 255);
          EXPECT_EQ(PixelList(*d), PixelList(*plain));
        }
  // Two levels on the same side of the threshold: the other class is empty.
  auto sameSide = Image(16, 9, pf8bit, [](int x, int) { return x < 8 ? 150 : 220; });
  const std::vector<int> before = PixelList(*sameSide);
  EXPECT_EQ(sameSide->SpreadThresholdError(100, 5, 5, true, true), 0);
  EXPECT_EQ(PixelList(*sameSide), before);
  // A uniform colour side is turned to gray first, as any other.
  auto colour = Image(10, 6, pf24bit, [](int, int) { return 0x808080u; });
  EXPECT_EQ(colour->SpreadThresholdError(128, 5, 5, true, true), 0);
  EXPECT_EQ(colour->PixelFormat(), pf8bit);
}

TEST(SpreadThresholdError, FailuresAndOneBitImages) {
  auto two = Image(8, 8, pf8bit, [](int x, int) { return x < 4 ? 10 : 240; });
  EXPECT_THROW(two->SpreadThresholdError(128, 1, 1, true, false), EZeroDivide);
  TDIB flat;
  flat.New(5, 0, pf8bit, 300, 300);
  EXPECT_THROW(flat.SpreadThresholdError(128, 5, 5, true, true), EIntOverflow);

  auto mono = Image(8, 8, pf1bit, [](int x, int) { return x & 1; });
  EXPECT_EQ(mono->SpreadThresholdError(128, 5, 5, true, true), 0);
  EXPECT_EQ(mono->PixelFormat(), pf1bit);
  EXPECT_EQ(mono->GetPixelValue(1, 0), 1);
}

TEST(SpreadThresholdError, EngineAccurateThreshold) {
  // The engine's default road on a colour side: to 8-bit gray, histogram,
  // least-squares level, error spreading, threshold to 1 bit.
  auto side = Image(170, 80, pf24bit, [](int x, int y) {
    const bool ink = y % 20 < 4 && x % 10 < 6;
    const uint32_t g = ink ? 20 + uint32_t(x % 30) : 200 + uint32_t((x + y) % 40);
    return g * 0x010101u;
  });
  side->SetPixelFormat(pf8bit);
  const THistoValues h = side->CalcHisto(0, 0, 0, 0, gcWeighed);
  const auto T = uint8_t(LeastSquaresThreshold(h));
  EXPECT_GE(T, 20);  // between the darkest ink and the paper
  EXPECT_LT(T, 200);
  side->SpreadThresholdError(T, 5, 5, true, true);
  side->Threshold(T, true, 0, 255);
  ASSERT_EQ(side->PixelFormat(), pf1bit);
  EXPECT_EQ(side->GetPixelValue(2, 1), side->GetBlackValue());    // ink
  EXPECT_EQ(side->GetPixelValue(8, 10), side->GetWhiteValue());   // paper
  EXPECT_EQ(side->GetPixelValue(169, 79), side->GetWhiteValue());
}

TEST(ThresholdSpreadingError, WindowOfOneIsAPlainThreshold) {
  for (bool convert : {false, true}) {
    auto spread = Image(31, 19, pf8bit, Level);
    auto plain = Image(31, 19, pf8bit, Level);
    spread->ThresholdSpreadingError(100, 1, convert, 0, 255);
    plain->Threshold(100, convert, 0, 255);
    EXPECT_EQ(spread->PixelFormat(), convert ? pf1bit : pf8bit);
    EXPECT_EQ(PixelList(*spread), PixelList(*plain));
  }
}

TEST(ThresholdSpreadingError, OneBitImagesAndEmptyClasses) {
  auto mono = Image(9, 4, pf1bit, [](int x, int y) { return (x + y) & 1; });
  mono->ThresholdSpreadingError(128, 5, true, 0, 255);
  EXPECT_EQ(mono->PixelFormat(), pf1bit);
  EXPECT_EQ(mono->GetPixelValue(1, 0), 1);
  EXPECT_EQ(mono->GetPixelValue(1, 1), 0);
  // A uniform image leaves one class empty: no error, the plain threshold.
  struct Case {
    int level, value, window;
    bool convert;
  } cases[] = {{90, 90, 3, true}, {90, 10, 1, true}, {255, 128, 5, false}, {0, 128, 5, true}, {0, 0, 3, false}};
  for (const Case& c : cases) {
    auto uniform = Image(12, 7, pf8bit, [&c](int, int) { return c.level; });
    auto plain = Image(12, 7, pf8bit, [&c](int, int) { return c.level; });
    uniform->ThresholdSpreadingError(uint8_t(c.value), c.window, c.convert, 0, 255);
    plain->Threshold(uint8_t(c.value), c.convert, 0, 255);
    EXPECT_EQ(uniform->PixelFormat(), plain->PixelFormat()) << c.level << " " << c.value;
    EXPECT_EQ(PixelList(*uniform), PixelList(*plain)) << c.level << " " << c.value;
  }
}

TEST(ThresholdSpreadingError, MatchesThePlainLevelOrder) {
  const int w = 21, h = 13;
  const uint8_t V = 120;
  auto d = Image(w, h, pf8bit, Level);
  const std::vector<int> before = PixelList(*d);
  int64_t ds = 0, dc = 0, bs = 0, bc = 0;
  for (int p : before) {
    (p < V ? ds : bs) += std::abs(p - V);
    (p < V ? dc : bc) += 1;
  }
  const int64_t lowM = std::llrint(double(ds) / double(dc)), highM = std::llrint(double(bs) / double(bc));
  int E[256];
  for (int p = 0; p < 256; ++p) E[p] = int(p < V ? std::max<int64_t>(p - lowM, 0) : std::min<int64_t>(p - 255 + highM, 0));
  const std::vector<double> err = NaiveErrorMap(before, w, h, 1, 1, E, true);

  d->ThresholdSpreadingError(V, 3, false, 7, 9);
  const std::vector<int> after = PixelList(*d);
  int changed = 0;
  for (size_t i = 0; i < err.size(); ++i) {
    const bool high = before[i] + std::llrint(err[i]) > V;
    ASSERT_EQ(after[i], high ? 9 : 7) << i;
    changed += high != (before[i] > V);
  }
  EXPECT_GT(changed, 0);  // the spreading mattered somewhere
}

}  // namespace
