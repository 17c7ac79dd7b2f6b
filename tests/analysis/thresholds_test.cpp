// Threshold selection routines on histograms built in code, and the
// least-squares level of the real cheques.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "DIBUnit.h"
#include "TestSupport.h"

using namespace newvcl32;

namespace {

THistoValues Histo(std::initializer_list<std::pair<int, int64_t>> bins) {
  THistoValues h{};
  for (auto [level, count] : bins) h[size_t(level)] = count;
  return h;
}

const THistoValues kEmpty{};
const THistoValues kTwoPeaks = Histo({{50, 1000}, {200, 1000}});

TEST(Thresholds, TwoPeaksAt50And200) {
  EXPECT_EQ(OtsuThreshold(kTwoPeaks, 0), 50);  // every level 50..199 ties; the lowest wins
  EXPECT_EQ(MinMaxThreshold(kTwoPeaks), 125);
  EXPECT_EQ(RidlerCalvardThreshold(kTwoPeaks), 125);
  EXPECT_EQ(LeastSquaresThreshold(kTwoPeaks), 51);
  EXPECT_EQ(LloydThreshold(kTwoPeaks), 125);
  EXPECT_EQ(FBCThreshold(kTwoPeaks), 125);
  EXPECT_EQ(SigmaThreshold(kTwoPeaks, 0), 125);
  EXPECT_EQ(SigmaThreshold(kTwoPeaks, 1), 200);  // sigma 75
  // Level 50 is nearest the origin until the empty levels after 200, which
  // are followed by no taller bin: 201 is the first of those.
  EXPECT_EQ(KneeThreshold(kTwoPeaks), 201);
  // Both classes have zero spread at every split: no criterion, the default.
  EXPECT_EQ(MinimumErrorThreshold(kTwoPeaks), 128);
}

TEST(Thresholds, OneOccupiedLevel) {
  struct Case {
    int level;
    int lloydAndRidCal;
  } cases[] = {{80, 80}, {0, 127}, {255, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    THistoValues h = Histo({{c.level, 500}});
    EXPECT_EQ(OtsuThreshold(h, 0), 127);  // every candidate skipped
    EXPECT_EQ(MinMaxThreshold(h), c.level);
    EXPECT_EQ(LloydThreshold(h), c.lloydAndRidCal);
    EXPECT_EQ(RidlerCalvardThreshold(h), c.lloydAndRidCal);
    EXPECT_EQ(LeastSquaresThreshold(h), 127);  // nothing to split
    EXPECT_EQ(FBCThreshold(h), c.level);
  }
}

TEST(Thresholds, EmptyHistogram) {
  EXPECT_EQ(OtsuThreshold(kEmpty, 0), 128);
  EXPECT_EQ(LloydThreshold(kEmpty), 127);
  EXPECT_EQ(RidlerCalvardThreshold(kEmpty), 127);
  EXPECT_EQ(LeastSquaresThreshold(kEmpty), 127);
  uint8_t lo = 1, hi = 1;
  EXPECT_EQ(MinMaxThreshold(kEmpty, &lo, &hi), 127);
  EXPECT_EQ(lo, 255);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(FBCThreshold(kEmpty, &lo, &hi), 127);
  EXPECT_THROW(KneeThreshold(kEmpty), EZeroDivide);
  EXPECT_THROW(SigmaThreshold(kEmpty, 0), EInvalidOp);
  EXPECT_THROW(MinimumErrorThreshold(kEmpty), EInvalidOp);
}

TEST(Thresholds, OtsuMargin) {
  THistoValues wide = Histo({{10, 100}, {240, 100}});
  EXPECT_EQ(OtsuThreshold(wide, 0), 10);
  EXPECT_EQ(OtsuThreshold(wide, 0.25), 64);  // candidates 64..191 only
  EXPECT_EQ(OtsuThreshold(wide, -3), 10);    // clamped to 0
  EXPECT_EQ(OtsuThreshold(wide, 0.6), 127);  // no candidate left
  // All pixels above the candidates: every one is skipped.
  EXPECT_EQ(OtsuThreshold(Histo({{200, 5}, {250, 5}}), 0.25), 127);
  // A real optimum inside the margin.
  THistoValues three = Histo({{30, 100}, {120, 300}, {230, 100}});
  EXPECT_EQ(OtsuThreshold(three, 0.25), 120);
  EXPECT_EQ(OtsuThreshold(three, 0), 120);
}

TEST(Thresholds, LeastSquaresHoldsForLargeSums) {
  // Errors of about 10^10 lie far above 2^31 - 1; the search must still find
  // the true minimum, as it does with counts of 1.
  EXPECT_EQ(LeastSquaresThreshold(Histo({{0, 1000000}, {100, 1000000}, {255, 1000000}})), 101);
  EXPECT_EQ(LeastSquaresThreshold(Histo({{0, 1}, {100, 1}, {255, 1}})), 101);
  // A page-sized histogram: the lowest t with the smallest error.
  THistoValues page{};
  for (int i = 0; i < 256; ++i) page[size_t(i)] = 100000 + (i < 60 ? 300000 : 0) + (i > 180 ? 900000 : 0);
  int64_t best = INT64_MAX;
  int expected = -1;
  for (int t = 0; t <= 255; ++t) {
    int64_t e = 0;
    for (int i = 0; i <= 255; ++i) e += (i < t ? int64_t(i) * i : int64_t(255 - i) * (255 - i)) * page[size_t(i)];
    if (e < best) best = e, expected = t;
  }
  ASSERT_GT(best, int64_t(INT32_MAX));
  EXPECT_EQ(LeastSquaresThreshold(page), expected);
  // Sums past 64 bits raise instead of wrapping.
  EXPECT_THROW(LeastSquaresThreshold(Histo({{0, int64_t(1) << 60}, {255, int64_t(1) << 60}})), EIntOverflow);
  // 255^2 x 2^48 would overflow, but level 255 is never dark: every E(t) of
  // t = 1..255 is 0 and the first of them wins.
  EXPECT_EQ(LeastSquaresThreshold(Histo({{0, 1}, {255, int64_t(1) << 48}})), 1);
}

// The least-squares level, straight from its definition: the lowest t of
// lo..hi with the smallest sum of (i - lo)^2 h[i] below t and (hi - i)^2 h[i]
// from t on.
int32_t PlainLeastSquares(const THistoValues& h) {
  uint8_t lo = 0, hi = 0;
  const int32_t mid = MinMaxThreshold(h, &lo, &hi);
  if (lo > hi) return mid;
  int64_t best = INT64_MAX;
  int32_t result = mid;
  for (int32_t t = lo; t <= hi; ++t) {
    int64_t e = 0;
    for (int32_t i = lo; i <= hi; ++i) {
      const int64_t d = i < t ? i - lo : hi - i;
      e += d * d * h[size_t(i)];
    }
    if (e < best) best = e, result = t;
  }
  return result;
}

// A page whose bright class would be its top level alone gets 127, the level
// Otsu gives a page without a split, so that the plain threshold keeps a
// bright page white and a dark one black. Where the range spans three
// levels or more, the least-squares level stands.
TEST(Thresholds, LeastSquaresOnPagesWithoutContrast) {
  struct Case {
    const char* name;
    THistoValues h;
    int32_t level;
  } cases[] = {
      {"uniform 0", Histo({{0, 168000}}), 127},
      {"uniform 30", Histo({{30, 168000}}), 127},
      {"uniform 128", Histo({{128, 168000}}), 127},
      {"uniform 200", Histo({{200, 168000}}), 127},
      {"uniform 255", Histo({{255, 168000}}), 127},
      {"254 and 255", Histo({{254, 84000}, {255, 84000}}), 127},
      {"254 and a speck of 255", Histo({{254, 168000}, {255, 1}}), 127},
      {"5 and 6", Histo({{5, 10}, {6, 1000}}), 127},
      {"253 to 255", Histo({{253, 100}, {254, 100}, {255, 100}}), 254},
      {"253 and 255", Histo({{253, 100}, {255, 100}}), 254},
      {"250 to 255", Histo({{250, 10}, {251, 10}, {252, 10}, {253, 10}, {254, 10}, {255, 10}}), 253},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LeastSquaresThreshold(c.h), c.level);
    if (c.level != 127) {
      EXPECT_EQ(LeastSquaresThreshold(c.h), PlainLeastSquares(c.h));
    }
  }
}

TEST(Thresholds, LeastSquaresKeepsItsLevelWhereTheRangeSpansThreeLevels) {
  // Histograms of random shape and range: wherever hi - lo >= 2 the level is
  // the plain one; below that it is 127.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int32_t n = 0; n < 2000; ++n) {
    THistoValues h{};
    const int32_t lo = int32_t(next() >> 24), span = int32_t(next() >> 29);  // spans of 0..7 levels
    const int32_t hi = std::min(lo + span, 255);
    for (int32_t i = lo; i <= hi; ++i) h[size_t(i)] = (i == lo || i == hi || next() % 3) ? next() % 5000 + 1 : 0;
    SCOPED_TRACE(std::to_string(lo) + ".." + std::to_string(hi));
    EXPECT_EQ(LeastSquaresThreshold(h), hi - lo >= 2 ? PlainLeastSquares(h) : 127);
  }
}

TEST(Thresholds, LeastSquaresOnRealChequesIsThePlainLevel) {
  // The cheques as the engine reads them (8-bit, weighed gray histogram):
  // every one keeps its least-squares level.
  for (const char* name : {"cheques/idrbt_cheque_083654.jpg", "cheques/idrbt_cheque_100828.jpg",
                           "cheques/idrbt_cheque_120611.jpg", "cheques/idrbt_cheque_120616.jpg",
                           "cheques/idrbt_cheque_309061.jpg", "cheques/idrbt_cheque_309107.jpg",
                           "cheques/idrbt_cheque_309144.jpg", "cheques/tml_photo_dark_surround.jpg",
                           "cheques/tml_test_check_a_1.jpg", "cheques/wikimedia_check1005_lowres.jpg",
                           "cheques/wikimedia_sri_check_with_micr.jpg"}) {
    SCOPED_TRACE(name);
    TDIB d;
    d.LoadFromFile(TestDataPath(name));
    d.SetPixelFormat(pf8bit);
    const THistoValues h = d.CalcHisto(0, 0, 0, 0, gcWeighed);
    uint8_t lo = 0, hi = 0;
    MinMaxThreshold(h, &lo, &hi);
    EXPECT_GE(hi - lo, 2);
    EXPECT_EQ(LeastSquaresThreshold(h), PlainLeastSquares(h));
  }
}

TEST(Thresholds, RidlerCalvardNeedsNoSquares) {
  // The sums of i^2 x h[i] would pass 64 bits; the routine uses only the
  // counts and the sums of i x h[i]: Round(127.5) = 128, then (0 + 255) / 2.
  EXPECT_EQ(RidlerCalvardThreshold(Histo({{0, int64_t(1) << 50}, {255, int64_t(1) << 50}})), 128);
}

TEST(Thresholds, RoundingOfDoubleProductsAndSums) {
  // Knee: s = 256 / 1536 is a double just below 1/6; 9 x s lies just below
  // 1.5 and rounds to 1, so level 1 scores 1 + 1 = 2 and level 2 (score 4)
  // does not beat it. A product rounded to a double first would give 1.5,
  // round to 2 and let level 2 win.
  EXPECT_EQ(KneeThreshold(Histo({{0, 1536}, {1, 9}})), 1);
  // Ridler-Calvard: T = 94, class means 282 / 9 and 1126 / 6 as doubles sum
  // to just below 219, so the midpoint just below 109.5 gives 109, which
  // holds on the next pass.
  EXPECT_EQ(RidlerCalvardThreshold(Histo({{25, 8}, {82, 1}, {162, 4}, {239, 2}})), 109);
}

TEST(Thresholds, LloydLeavingTheLevelRange) {
  // The first pass lands at -3; a class below level 0 is empty, so its mean
  // is T and the next pass comes back to 0; the iteration then alternates
  // between 0 and -3 until the cap of 257 changes stops it at -3.
  EXPECT_EQ(LloydThreshold(Histo({{0, 100}, {10, 10}, {140, 1}})), -3);
  // A cycle -5, 0, 2 that the cap stops at 0, which then answers 127.
  EXPECT_EQ(LloydThreshold(Histo({{1, 100}, {9, 10}, {181, 2}})), 127);
}

TEST(Thresholds, FBCReportsClassMeans) {
  uint8_t lo = 0, hi = 0;
  EXPECT_EQ(FBCThreshold(Histo({{20, 10}, {30, 10}, {200, 20}}), &lo, &hi), 112);
  EXPECT_EQ(lo, 25);
  EXPECT_EQ(hi, 200);
}

TEST(Thresholds, FindHistoLimits) {
  THistoValues h = Histo({{3, 5}, {7, 1}, {250, 5}, {251, 2}});
  int32_t low = -1, high = -1;
  FindHistoLimits(h, 0, low, high);
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 251);
  FindHistoLimits(h, 2, low, high);  // bin by bin, not cumulated
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 250);
  low = high = 42;
  FindHistoLimits(kEmpty, 0, low, high);
  EXPECT_EQ(low, 42);
  EXPECT_EQ(high, 42);
}

TEST(Thresholds, KneeSkipsLevelsBeforeATallerBin) {
  // Level 5 (height 10) is followed by a bin of 100 > 3 x 10: not a knee.
  THistoValues h = Histo({{5, 10}, {40, 100}, {41, 50}});
  EXPECT_EQ(KneeThreshold(h), 42);
}

TEST(Thresholds, MinimumErrorOnTwoSpreadClasses) {
  THistoValues h{};
  for (int i = 40; i <= 60; ++i) h[size_t(i)] = 100 - 4 * std::abs(i - 50);
  for (int i = 170; i <= 210; ++i) h[size_t(i)] = 200 - 4 * std::abs(i - 190);
  int t = MinimumErrorThreshold(h);
  EXPECT_GE(t, 60);
  EXPECT_LT(t, 170);
}

}  // namespace
