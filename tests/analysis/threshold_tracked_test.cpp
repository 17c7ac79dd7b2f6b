// Tracked, activity-gated and iterative local thresholds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {


// A busy gray pattern: strokes, a gradient and noise-like texture.
int Level(int x, int y) {
  int v = 150 + (x * 5 + y * 3) % 60 + (x * y) % 17;
  if ((x / 3 + y / 4) % 5 == 0) v = 40 + (x * 11 + y * 7) % 50;
  return std::min(v, 255);
}

int Otsu(const TDIB& d) { return OtsuThreshold(d.CalcHisto(0, 0, 0, 0, gcWeighed), 0); }

// Expected result of deciding each pixel by `dark(x, y, p)` (LoVal 0, HiVal 255).
template <class F>
Levels Decide(const Levels& px, F dark) {
  Levels out = px;
  for (size_t y = 0; y < px.size(); ++y)
    for (size_t x = 0; x < px[y].size(); ++x) out[y][x] = dark(int(x), int(y), px[y][x]) ? 0 : 255;
  return out;
}

// ---- Plain readings of the tracked and iterated levels ----------------------

// The tracking passes as stated: every step rescans its whole band.
std::vector<int> NaiveTrack(const Levels& px, bool rows, int half, bool forward) {
  const int h = int(px.size()), w = int(px[0].size());
  const int n = rows ? h : w;
  std::vector<int> out(static_cast<size_t>(n));
  int64_t bs = 0, bc = 0, ds = 0, dc = 0;
  int T = 128;
  for (int s = 0; s < n; ++s) {
    const int i = forward ? s : n - 1 - s;
    for (int k = i - half; k <= i + half; ++k) {
      if (k < 0 || k >= n) continue;
      for (int j = 0; j < (rows ? w : h); ++j) {
        const int v = rows ? px[size_t(k)][size_t(j)] : px[size_t(j)][size_t(k)];
        if (v > T) {
          bs += v;
          ++bc;
        } else {
          ds += v;
          ++dc;
        }
      }
    }
    if (bc > 0 && dc > 0) T = int(Round((Extended(bs) / bc + Extended(ds) / dc) / 2));
    out[size_t(i)] = T;
  }
  return out;
}

Levels NaiveBackAndFore(const Levels& px, int areaW, int areaH, int brightness) {
  const int h = int(px.size()), w = int(px[0].size());
  const std::vector<int> down = NaiveTrack(px, true, areaH, true), up = NaiveTrack(px, true, areaH, false);
  const std::vector<int> right = NaiveTrack(px, false, areaW, true), left = NaiveTrack(px, false, areaW, false);
  return Decide(px, [&](int x, int y, int p) {
    const Extended s = Extended(right[size_t(x)] * y) / h + Extended(left[size_t(x)] * (h - y)) / h +
                       Extended(down[size_t(y)] * x) / w + Extended(up[size_t(y)] * (w - x)) / w;
    return Round(s / 2) + 128 - brightness > p;
  });
}

// The iterated two-means level as stated: every iteration rescans the window.
Levels NaiveFBC(const Levels& px, int areaW, int areaH, int T0, int L0, int H0) {
  const int h = int(px.size()), w = int(px[0].size());
  const int hw = std::max(areaW >> 1, 1), hh = std::max(areaH >> 1, 1);
  return Decide(px, [&](int x, int y, int p) {
    int t = T0;
    std::array<bool, 256> seen{};
    for (;;) {
      int64_t ls = 0, lc = 0, hs = 0, hc = 0;
      for (int yy = std::max(0, y - hh); yy <= std::min(h - 1, y + hh); ++yy)
        for (int xx = std::max(0, x - hw); xx <= std::min(w - 1, x + hw); ++xx) {
          const int v = px[size_t(yy)][size_t(xx)];
          if (v < t) {
            ls += v;
            ++lc;
          } else {
            hs += v;
            ++hc;
          }
        }
      const int64_t hm = hc ? Round(Extended(hs) / hc) : H0, lm = lc ? Round(Extended(ls) / lc) : L0;
      const int n = int((hm + lm) / 2);
      const bool done = n == t || seen[size_t(n)];
      t = n;
      seen[size_t(n)] = true;
      if (done) break;
    }
    return p < t;
  });
}

}  // namespace

// ---- Blended thresholds ---------------------------------------------------------

// Two masses at Low and Low + 1 and, in the last row, every level once:
// the ramp shows where the image is cut.
std::unique_ptr<TDIB> MassesAndRamp(int Low) {
  return Image(256, 40, pf8bit, [=](int x, int y) { return y < 39 ? Low + (x + y) % 2 : x; });
}

TEST(BackTrackThreshold, FixedLevels) {
  struct Case {
    int minT, maxT, t0;
  } cases[] = {
      {40, 121, 80},    // Round(80.5): the even neighbour
      {0, 250, 125},    //
      {145, 20, 82},    // Round(82.5)
      {250, 255, 252},  // Round(252.5)
      {-5, 300, 148},   // values other than -1 are taken as they are
  };
  for (const auto& c : cases) {
    auto d = MassesAndRamp(100);
    auto m = d->Duplicate();
    d->BackTrackThresholdAverage(5, 5, c.minT, c.maxT, 0.0, false, 0, 255);
    m->BackTrackThresholdMinMax(5, 5, c.minT, c.maxT, 0.0, false, 0, 255);
    for (int x = 0; x < 256; ++x) {
      ASSERT_EQ(d->GetPixelValue(x, 39), x > c.t0 ? 255 : 0) << c.minT << "," << c.maxT << " at " << x;
      ASSERT_EQ(m->GetPixelValue(x, 39), x > c.t0 ? 255 : 0) << c.minT << "," << c.maxT << " at " << x;
    }
  }
}

TEST(BackTrackThreshold, AutomaticDefaults) {
  // Levels 100 and 101 only: Otsu's level is 100, the defaults 0 and 200
  // and t0 = 100, so 100 is dark and 101 light.
  auto two = Image(8, 8, pf8bit, [](int x, int y) { return 100 + (x + y) % 2; });
  ASSERT_EQ(Otsu(*two), 100);
  two->BackTrackThresholdAverage(3, 3, -1, -1, 0.0, false, 0, 255);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(two->GetPixelValue(x, y), (x + y) % 2 ? 255 : 0);
  // d = min(A, 255 - A): below the middle the defaults are 0 and 2A, above
  // it 2A - 255 and 255; a -1 on one side only replaces that side.
  for (int low : {20, 230}) {
    const int A = Otsu(*MassesAndRamp(low));
    ASSERT_EQ(A <= 127, low < 128) << A;
    const int lo = A <= 127 ? 0 : 2 * A - 255, hi = A <= 127 ? 2 * A : 255;
    struct Case {
      int minT, maxT, t0;
    } cases[] = {{-1, -1, A}, {-1, 180, int(Round((lo + 180) / 2.0L))}, {60, -1, int(Round((60 + hi) / 2.0L))}};
    for (const auto& c : cases) {
      auto d = MassesAndRamp(low);
      d->BackTrackThresholdAverage(5, 5, c.minT, c.maxT, 0.0, false, 0, 255);
      for (int x = 0; x < 256; ++x)
        ASSERT_EQ(d->GetPixelValue(x, 39), x > c.t0 ? 255 : 0) << low << ": " << c.minT << "," << c.maxT << " at " << x;
    }
  }
}

TEST(BackTrackThreshold, ContributeBlendsTheWindowStatistic) {
  auto src = Image(23, 17, pf8bit, Level);
  const Levels px = PixelRows(*src);
  const auto mean = src->GetMedArea(7, 5);
  const auto mid = src->GetMinMaxArea(7, 5);
  const int t0 = 100;  // thresholds 60 and 140
  struct Case {
    double contribute, effective;
  } cases[] = {{0.0, 0.0}, {1.0, 1.0}, {0.3, 0.3}, {0.75, 0.75}, {2.5, 1.0}, {-4.0, 0.0},
               {std::numeric_limits<double>::quiet_NaN(), 0.0}};
  for (const auto& c : cases) {
    const auto level = [&](int m) { return Round(Extended(m) * c.effective + (1 - Extended(c.effective)) * t0); };
    auto a = src->Duplicate(), b = src->Duplicate();
    a->BackTrackThresholdAverage(7, 5, 60, 140, c.contribute, false, 0, 255);
    b->BackTrackThresholdMinMax(7, 5, 60, 140, c.contribute, false, 0, 255);
    EXPECT_EQ(PixelRows(*a), Decide(px, [&](int x, int y, int p) { return !(p > level(mean->GetPixelValue(x, y))); }))
        << c.contribute;
    EXPECT_EQ(PixelRows(*b), Decide(px, [&](int x, int y, int p) { return !(p > level(mid->GetPixelValue(x, y))); }))
        << c.contribute;
  }
}

TEST(BackTrackThreshold, LevelsOneBitAndOtherFormats) {
  auto src = Image(19, 13, pf8bit, Level);
  auto ref = src->Duplicate();
  ref->BackTrackThresholdAverage(5, 5, -1, -1, 0.5, false, 0, 255);
  // LoVal above HiVal: the closing Threshold swaps every pixel to the other level.
  auto swapped = src->Duplicate();
  swapped->BackTrackThresholdAverage(5, 5, -1, -1, 0.5, false, 255, 0);
  EXPECT_EQ(PixelRows(*swapped), PixelRows(*ref));
  auto levels = src->Duplicate();
  levels->BackTrackThresholdAverage(5, 5, -1, -1, 0.5, false, 30, 90);
  auto one = src->Duplicate();
  one->BackTrackThresholdMinMax(5, 5, -1, -1, 0.5, true, 0, 255);
  auto oneRef = src->Duplicate();
  oneRef->BackTrackThresholdMinMax(5, 5, -1, -1, 0.5, false, 0, 255);
  ASSERT_EQ(one->PixelFormat(), pf1bit);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 19; ++x) {
      EXPECT_EQ(levels->GetPixelValue(x, y), ref->GetPixelValue(x, y) ? 90 : 30);
      EXPECT_EQ(one->GetPixelValue(x, y), oneRef->GetPixelValue(x, y) ? 1 : 0);
    }
  // A 24-bit gray image is made 8-bit gray first.
  auto colour = Image(19, 13, pf24bit, [](int x, int y) { return Level(x, y) * 0x010101; });
  auto gray = colour->Duplicate();
  gray->SetPixelFormat(pf8bit);
  gray->ConvertToGrayScale();
  colour->BackTrackThresholdAverage(5, 5, -1, -1, 0.5, false, 0, 255);
  gray->BackTrackThresholdAverage(5, 5, -1, -1, 0.5, false, 0, 255);
  EXPECT_EQ(colour->PixelFormat(), pf8bit);
  EXPECT_EQ(PixelRows(*colour), PixelRows(*gray));
}

// ---- Tracked levels -----------------------------------------------------------------

TEST(BackAndForeTrackThreshold, HandTrackedLevels) {
  // One row 10, 20, 200, 250 with bands of one line. Levels: both ways 120.
  // Columns rightward 128, 128, 108 (Round(107.5)), 120; leftward 120, 122,
  // 128, 128. With one row the column term is the leftward level: at x = 1
  // t = (122 + 120) / 2 = 121, so the 20 there is dark while 121 - 100 > 20.
  const Levels px = {{10, 20, 200, 250}};
  auto d = Gray(px), e = Gray(px);
  d->BackAndForeTrackThreshold(0, 0, 228, false, 0, 255);  // o = -100
  e->BackAndForeTrackThreshold(0, 0, 229, false, 0, 255);  // o = -101
  EXPECT_EQ(PixelRows(*d), (Levels{{0, 0, 255, 255}}));
  EXPECT_EQ(PixelRows(*e), (Levels{{0, 255, 255, 255}}));
  EXPECT_EQ(NaiveBackAndFore(px, 0, 0, 228), PixelRows(*d));
}

TEST(BackAndForeTrackThreshold, NegativeHalfSizesKeep128) {
  // No band in either direction: every level is 128, so with Brightness 128
  // a pixel is dark exactly below 128.
  auto d = Image(256, 3, pf8bit, [](int x, int) { return x; });
  d->BackAndForeTrackThreshold(-1, -3, 128, false, 0, 255);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(d->GetPixelValue(x, 2), x < 128 ? 0 : 255) << x;
  // Levels without a band, columns with one: the column levels still count.
  auto p = Image(21, 15, pf8bit, Level);
  const Levels px = PixelRows(*p);
  p->BackAndForeTrackThreshold(2, -1, 128, false, 0, 255);
  EXPECT_EQ(PixelRows(*p), NaiveBackAndFore(px, 2, -1, 128));
}

TEST(BackAndForeTrackThreshold, BandsOfEverySize) {
  auto src = Image(29, 23, pf8bit, Level);
  const Levels px = PixelRows(*src);
  const int A = Otsu(*src);
  struct Case {
    int areaW, areaH, brightness;
  } cases[] = {{0, 0, 128}, {1, 2, 128}, {3, 3, 100}, {5, 1, 160}, {40, 40, 128}, {1000000, 7, 128}, {2, 2, -1}};
  for (const auto& c : cases) {
    auto d = src->Duplicate();
    d->BackAndForeTrackThreshold(c.areaW, c.areaH, c.brightness, false, 0, 255);
    EXPECT_EQ(PixelRows(*d), NaiveBackAndFore(px, c.areaW, c.areaH, c.brightness < 0 ? A : c.brightness))
        << c.areaW << "," << c.areaH << "," << c.brightness;
  }
}

TEST(BackAndForeTrackThreshold, LevelsAndOneBit) {
  auto src = Image(17, 11, pf8bit, Level);
  const Levels ref = NaiveBackAndFore(PixelRows(*src), 2, 3, 128);
  auto levels = src->Duplicate(), one = src->Duplicate();
  levels->BackAndForeTrackThreshold(2, 3, 128, false, 40, 7);  // LoVal above HiVal: no swap here
  one->BackAndForeTrackThreshold(2, 3, 128, true, 0, 255);
  ASSERT_EQ(one->PixelFormat(), pf1bit);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 17; ++x) {
      EXPECT_EQ(levels->GetPixelValue(x, y), ref[size_t(y)][size_t(x)] ? 7 : 40);
      EXPECT_EQ(one->GetPixelValue(x, y), ref[size_t(y)][size_t(x)] ? 1 : 0);
    }
}

// ---- Activity-gated thresholds ----------------------------------------------------------

TEST(ATPThresholds, FlatImagesFollowTheGlobalLevel) {
  // No gradient: G = 0 is below any positive limit, so B alone decides.
  for (auto op : {&TDIB::ATPMinMax, &TDIB::ATPAverage}) {
    for (int level : {94, 95, 96}) {
      auto d = Image(12, 9, pf8bit, [&](int, int) { return level; });
      EXPECT_EQ(((*d).*op)(3, 3, 10, 160, false, 0, 255), 95);  // B = 255 - 160
      for (const auto& row : PixelRows(*d))
        for (int v : row) ASSERT_EQ(v, level > 95 ? 255 : 0) << level;
    }
  }
  // Brightness is capped at 255 (B = 0); a negative one takes Otsu's level.
  auto d = Image(12, 9, pf8bit, [](int x, int) { return x < 6 ? 40 : 90; });
  EXPECT_EQ(d->Duplicate()->ATPAverage(3, 3, 300, 1000, false, 0, 255), 0);
  EXPECT_EQ(d->Duplicate()->ATPAverage(3, 3, 300, -1, false, 0, 255), 40);
}

TEST(ATPThresholds, ContrastZeroDecidesEveryPixelLocally) {
  auto src = Image(27, 21, pf8bit, Level);
  const Levels px = PixelRows(*src);
  const auto mid = src->GetMinMaxArea(5 + 2, 3 + 2);
  const auto mean = src->GetMedArea(5 + 2, 3 + 2);
  auto a = src->Duplicate(), b = src->Duplicate();
  EXPECT_EQ(a->ATPMinMax(5, 3, 0, 128, false, 0, 255), 127);
  EXPECT_EQ(b->ATPAverage(5, 3, 0, 128, false, 0, 255), 127);
  EXPECT_EQ(PixelRows(*a), Decide(px, [&](int x, int y, int p) { return p < mid->GetPixelValue(x, y); }));
  EXPECT_EQ(PixelRows(*b), Decide(px, [&](int x, int y, int p) { return p < mean->GetPixelValue(x, y); }));
}

// The activity image as the operations form it: the Sobel magnitude's window mean.
std::unique_ptr<TDIB> Activity(const TDIB& src, int areaW, int areaH) {
  TDIB mag;
  mag.New(int32_t(src.Width()), int32_t(src.Height()), pf8bit, 0, 0);
  src.Sobel(&mag, nullptr, nullptr);
  return mag.GetMedArea(areaW, areaH);
}

TEST(ATPThresholds, ActivityGatesTheLocalDecision) {
  // A light page (200) with a dark stroke (60) on its left half and a flat
  // right half; B = 30 would make everything light.
  auto src = Image(40, 20, pf8bit, [](int x, int y) { return x < 20 && y >= 8 && y <= 10 ? 60 : 200; });
  const Levels px = PixelRows(*src);
  const auto G = Activity(*src, 3, 3);
  const auto mean = src->GetMedArea(5, 5);
  const auto mid = src->GetMinMaxArea(5, 5);
  for (int C : {1, 40, 200}) {
    auto a = src->Duplicate(), m = src->Duplicate(), t = src->Duplicate();
    EXPECT_EQ(a->ATPAverage(3, 3, C, 225, false, 0, 255), 30);
    m->ATPMinMax(3, 3, C, 225, false, 0, 255);
    t->ATPTracked(3, 3, C, 225, false, 0, 255);
    const auto active = [&](int x, int y) { return G->GetPixelValue(x, y) >= C; };
    EXPECT_EQ(PixelRows(*a), Decide(px, [&](int x, int y, int p) {
                return active(x, y) ? p < mean->GetPixelValue(x, y) : p <= 30;
              })) << C;
    EXPECT_EQ(PixelRows(*m), Decide(px, [&](int x, int y, int p) {
                return active(x, y) ? p < mid->GetPixelValue(x, y) : p <= 30;
              })) << C;
    // Tracked: quiet pixels by Round(0.5 x mean + 0.5 x 47), 47 = (0 + 94) shr 1.
    EXPECT_EQ(PixelRows(*t), Decide(px, [&](int x, int y, int p) {
                const int m5 = mean->GetPixelValue(x, y);
                return active(x, y) ? p < m5 : !(p > Round(0.5L * m5 + 0.5L * 47));
              })) << C;
  }
  // Every stroke pixel is next to an edge: decided dark at the lowest limit.
  auto a = src->Duplicate();
  a->ATPAverage(3, 3, 1, 225, false, 0, 255);
  EXPECT_EQ(a->GetPixelValue(10, 9), 0);
  EXPECT_EQ(a->GetPixelValue(30, 9), 255);
}

TEST(ATPThresholds, TrackedQuietPixelsAtBrightness128) {
  // B = 127, MinT 63, MaxT 191, t = 127: a flat 128 is dark (Round(127.5) =
  // 128 is not below it), 129 is light; a plain threshold at 127 would make
  // both light.
  for (const auto& [level, out] : {std::pair{126, 0}, std::pair{128, 0}, std::pair{129, 255}}) {
    auto d = Image(9, 9, pf8bit, [level = level](int, int) { return level; });
    EXPECT_EQ(d->ATPTracked(3, 3, 5, 128, false, 0, 255), 127);
    for (const auto& row : PixelRows(*d))
      for (int v : row) ASSERT_EQ(v, out) << level;
  }
}

TEST(ATPThresholds, AutomaticLimits) {
  auto src = Image(40, 20, pf8bit, [](int x, int y) { return (x < 20 && y >= 8 && y <= 10) ? 60 : 180 + (x * y) % 30; });
  // -2: the limit is Otsu's level of the activity image.
  const int C = Otsu(*Activity(*src, 3, 3));
  for (auto op : {&TDIB::ATPMinMax, &TDIB::ATPAverage, &TDIB::ATPTracked}) {
    auto a = src->Duplicate(), b = src->Duplicate();
    ((*a).*op)(3, 3, -2, 128, false, 0, 255);
    ((*b).*op)(3, 3, C, 128, false, 0, 255);
    EXPECT_EQ(PixelRows(*a), PixelRows(*b));
  }
  // Other negative values binarise the activity image; for the tracked form
  // with the blended threshold (automatic levels, Contribute 0.5).
  auto G = Activity(*src, 3, 3);
  G->BackTrackThresholdAverage(3, 3, -1, -1, 0.5, false, 0, 255);
  const auto mean = src->GetMedArea(5, 5);
  const Levels px = PixelRows(*src);
  auto t = src->Duplicate();
  t->ATPTracked(3, 3, -1, 128, false, 0, 255);
  EXPECT_EQ(PixelRows(*t), Decide(px, [&](int x, int y, int p) {
              const int m5 = mean->GetPixelValue(x, y);
              return G->GetPixelValue(x, y) == 255 ? p < m5 : !(p > Round(0.5L * m5 + 0.5L * 127));
            }));
  // The window-mean and window-range rules keep the stroke dark and the page light.
  for (auto op : {&TDIB::ATPMinMax, &TDIB::ATPAverage}) {
    auto d = src->Duplicate();
    ((*d).*op)(3, 3, -1, 225, false, 0, 255);
    EXPECT_EQ(d->GetPixelValue(10, 9), 0);
    EXPECT_EQ(d->GetPixelValue(30, 15), 255);
    for (const auto& row : PixelRows(*d))
      for (int v : row) ASSERT_TRUE(v == 0 || v == 255);
  }
  // The window-range rule takes windows inside the image only.
  for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{41, 3}, std::pair{3, 21}}) {
    auto d = src->Duplicate();
    try {
      d->ATPMinMax(w, h, -1, 128, false, 0, 255);
      FAIL() << "no exception for " << w << "," << h;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Bad AreaW or AreaH value");
    }
  }
  EXPECT_NO_THROW(src->Duplicate()->ATPMinMax(40, 20, -1, 128, false, 0, 255));
}

TEST(ATPThresholds, OneBitAndOtherFormats) {
  auto src = Image(25, 14, pf8bit, Level);
  auto ref = src->Duplicate(), one = src->Duplicate();
  ref->ATPTracked(3, 3, 20, -1, false, 0, 255);
  one->ATPTracked(3, 3, 20, -1, true, 0, 255);
  ASSERT_EQ(one->PixelFormat(), pf1bit);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 25; ++x) EXPECT_EQ(one->GetPixelValue(x, y), ref->GetPixelValue(x, y) ? 1 : 0);
  auto colour = Image(25, 14, pf24bit, [](int x, int y) { return Level(x, y) * 0x010101; });
  auto gray = colour->Duplicate();
  gray->SetPixelFormat(pf8bit);
  gray->ConvertToGrayScale();
  EXPECT_EQ(colour->ATPMinMax(3, 3, 20, 100, false, 0, 255), 155);
  gray->ATPMinMax(3, 3, 20, 100, false, 0, 255);
  EXPECT_EQ(PixelRows(*colour), PixelRows(*gray));
}

// ---- Iterated two-means level ------------------------------------------------------------

TEST(ThresholdFBC, HandIteratedLevels) {
  // T0: the histogram 0, 100, 110, 255, 255 starts at 127, then (70 + 255)
  // div 2 = 162 twice: T0 = 162, L0 = 70, H0 = 255.
  const Levels px = {{0, 100, 110, 255, 255}};
  uint8_t L0 = 0, H0 = 0;
  auto d = Gray(px);
  ASSERT_EQ(FBCThreshold(d->CalcHisto(0, 0, 0, 0, gcWeighed), &L0, &H0), 162);
  ASSERT_EQ(L0, 70);
  ASSERT_EQ(H0, 255);
  // x = 1 sees 0, 100, 110: no high class, so H0 stands in: (70 + 255) div 2 = 162 at once.
  // x = 2 sees 100, 110, 255: (105 + 255) div 2 = 180, then the same again.
  EXPECT_EQ(d->ThresholdFBC(3, 1, false, 0, 255), 162);
  EXPECT_EQ(PixelRows(*d), (Levels{{0, 0, 0, 255, 255}}));
}

TEST(ThresholdFBC, WindowsOfEverySize) {
  auto src = Image(31, 19, pf8bit, [](int x, int y) { return (x * 23 + y * 41 + (x * x * y) % 37) % 256; });
  const Levels px = PixelRows(*src);
  uint8_t L0 = 0, H0 = 0;
  const int T0 = FBCThreshold(src->CalcHisto(0, 0, 0, 0, gcWeighed), &L0, &H0);
  struct Case {
    int w, h;
  } cases[] = {{0, 0}, {3, 3}, {4, 5}, {7, 2}, {12, 9}, {100, 100}, {2147483647, 3}};
  for (const auto& c : cases) {
    auto d = src->Duplicate();
    EXPECT_EQ(d->ThresholdFBC(c.w, c.h, false, 0, 255), T0);
    EXPECT_EQ(PixelRows(*d), NaiveFBC(px, c.w, c.h, T0, L0, H0)) << c.w << "," << c.h;
  }
  // Sizes 0 to 3 give 3-pixel windows, 4 and 5 give 5.
  auto w0 = src->Duplicate(), w3 = src->Duplicate(), w4 = src->Duplicate(), w5 = src->Duplicate();
  w0->ThresholdFBC(0, 1, false, 0, 255);
  w3->ThresholdFBC(3, 2, false, 0, 255);
  w4->ThresholdFBC(4, 4, false, 0, 255);
  w5->ThresholdFBC(5, 5, false, 0, 255);
  EXPECT_EQ(PixelRows(*w0), PixelRows(*w3));
  EXPECT_EQ(PixelRows(*w4), PixelRows(*w5));
  EXPECT_NE(PixelRows(*w3), PixelRows(*w5));
}

TEST(ThresholdFBC, LevelsOneBitAndNegativeSizes) {
  auto src = Image(21, 12, pf8bit, Level);
  auto ref = src->Duplicate(), swapped = src->Duplicate(), one = src->Duplicate();
  ref->ThresholdFBC(5, 5, false, 0, 255);
  swapped->ThresholdFBC(5, 5, false, 255, 0);
  one->ThresholdFBC(5, 5, true, 0, 255);
  EXPECT_EQ(PixelRows(*swapped), PixelRows(*ref));
  ASSERT_EQ(one->PixelFormat(), pf1bit);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 21; ++x) EXPECT_EQ(one->GetPixelValue(x, y), ref->GetPixelValue(x, y) ? 1 : 0);
  // Negative sizes are outside the operation's domain: refused, image unchanged.
  auto colour = Image(6, 4, pf24bit, [](int x, int y) { return (x * 40 + y) * 0x010101; });
  const auto before = Block(*colour);
  EXPECT_THROW(colour->ThresholdFBC(-1, 3, false, 0, 255), ERangeError);
  EXPECT_THROW(colour->ThresholdFBC(3, -8, false, 0, 255), ERangeError);
  EXPECT_EQ(Block(*colour), before);
}

TEST(TrackedThresholds, ImagesWithoutPixelsRaise) {
  for (const auto& [w, h] : {std::pair{0, 4}, std::pair{4, 0}}) {
    TDIB d;
    d.New(w, h, pf8bit, 300, 300);
    EXPECT_THROW(d.BackTrackThresholdAverage(3, 3, -1, -1, 0.5, false, 0, 255), EIntOverflow);
    EXPECT_THROW(d.BackTrackThresholdMinMax(3, 3, -1, -1, 0.5, false, 0, 255), EIntOverflow);
    EXPECT_THROW(d.BackAndForeTrackThreshold(3, 3, -1, false, 0, 255), EIntOverflow);
    EXPECT_THROW(d.ATPMinMax(3, 3, 10, -1, false, 0, 255), EIntOverflow);
    EXPECT_THROW(d.ATPAverage(3, 3, 10, -1, false, 0, 255), EIntOverflow);
    EXPECT_THROW(d.ATPTracked(3, 3, 10, -1, false, 0, 255), EIntOverflow);
    EXPECT_THROW(d.ThresholdFBC(3, 3, false, 0, 255), EIntOverflow);
  }
}
