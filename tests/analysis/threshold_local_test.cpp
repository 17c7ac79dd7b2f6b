// Local binarisation by window mean and range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// Both texts are compared whole with the message that was raised, so any change of wording, even
// the blank before the exclamation mark, fails the tests.
const char* const kNeeds8Bit = "This operation requires 8 bit per pixel bitmap !";
const char* const kBadArea = "Bad AreaW or AreaH value";

// Two gray blocks with noise on top: local contrast at the block edges and
// in the noise, both flat and busy windows.
int32_t Page(int32_t x, int32_t y) {
  // Blocks are 7 wide and 5 high, and every third one along a row or column is dark. With noise
  // remainders 0..40 the dark blocks span 40..80 and the light ones 170..210.
  const int32_t base = (x / 7 + y / 5) % 3 == 0 ? 60 : 190;
  return std::clamp(base + (Noise(x, y) % 41) - 20, 0, 255);
}

THistoValues StrongDeltas(const TDIB& d) {
  // The histogram starts from zeros, so the counts are defined whether the call sets the bins or
  // adds to them.
  THistoValues h{};
  d.CalcDeltaHistoStrong(h);
  return h;
}

std::unique_ptr<TDIB> FastExtreme(const TDIB& d, int32_t W, int32_t H, bool max) {
  // The copy only supplies a target of the same size and format. The extremes are read from d,
  // which is const and stays usable for further calls.
  auto r = d.Duplicate();
  if (max) d.CalcMaxAreaFast8Bit(*r, W, H);
  else d.CalcMinAreaFast8Bit(*r, W, H);
  return r;
}

}  // namespace

// ---- FixOutOfFocus --------------------------------------------------------------

TEST(FixOutOfFocus, OneByOneAndUniformImagesStayAsTheyAre) {
  auto noise = Gray(9, 7, [](int32_t x, int32_t y) { return Noise(x, y); });
  const auto before = PixelList(*noise);
  // A 1 x 1 window holds nothing but the pixel itself, so there is no difference to push away
  // from.
  noise->FixOutOfFocus(1, 1);
  EXPECT_EQ(PixelList(*noise), before);
  noise->FixOutOfFocus(-4, 0);  // empty windows
  EXPECT_EQ(PixelList(*noise), before);

  auto flat = Gray(6, 5, [](int32_t, int32_t) { return 131; });
  flat->FixOutOfFocus(3, 3);
  EXPECT_EQ(PixelList(*flat), std::vector<int32_t>(30, 131));
}

TEST(FixOutOfFocus, PushesAwayFromTheMostDifferentNeighbourReadingOldLevels) {
  // The single dark pixel differs by 150 from its neighbours, and they by 150 from it, so both
  // sides move apart and run into the clamp.
  auto d = Gray(7, 5, [](int32_t x, int32_t y) { return x == 3 && y == 2 ? 50 : 200; });
  d->FixOutOfFocus(3, 3);
  EXPECT_EQ(d->GetPixelValue(3, 2), 0);    // 50 - 150, clamped
  EXPECT_EQ(d->GetPixelValue(4, 2), 255);  // 200 + 150, clamped
  EXPECT_EQ(d->GetPixelValue(2, 1), 255);
  // Two columns away: its window holds only 200s of the old image (the new
  // 255 next to it would have made it 145).
  EXPECT_EQ(d->GetPixelValue(5, 2), 200);
  // The corner is too far from the dark pixel to have it in its window.
  EXPECT_EQ(d->GetPixelValue(0, 0), 200);
}

TEST(FixOutOfFocus, FirstOfEqualDifferencesWinsColumnByColumn) {
  // Pixel 100 between 80 and 120: the window is scanned column by column,
  // each column from the top; the first difference of 20 decides.
  struct Case {
    int32_t left, right, above, below, expect;
  } cases[] = {
      {80, 120, 100, 100, 120},   // left column first: d = -20, 100 + 20
      {120, 80, 100, 100, 80},    // d = +20
      {100, 100, 80, 120, 120},   // same column: above before below
      {100, 100, 120, 80, 80},
      {90, 100, 100, 75, 125},    // larger difference wins whatever the order
  };
  for (const Case& c : cases) {
    // The corners equal the centre. Their difference of 0 never beats a real one, so only the four
    // direct neighbours decide although corners are scanned too.
    auto d = Gray(3, 3, [&](int32_t x, int32_t y) {
      if (x == 0 && y == 1) return c.left;
      if (x == 2 && y == 1) return c.right;
      if (x == 1 && y == 0) return c.above;
      if (x == 1 && y == 2) return c.below;
      return 100;
    });
    // The result is the pixel minus the winning difference, where the difference is neighbour
    // minus pixel. In the last case the 75 below gives d = -25, which beats the -10 on the left:
    // 100 + 25 = 125.
    d->FixOutOfFocus(3, 3);
    EXPECT_EQ(d->GetPixelValue(1, 1), c.expect) << c.left << " " << c.right << " " << c.above << " " << c.below;
  }
}

TEST(FixOutOfFocus, RefusesOtherFormatsAndEmptyImages) {
  auto colour = Image(pf24bit, 4, 4, [](int32_t x, int32_t) { return x * 1000; });
  // Unlike the threshold operations, which convert colour images themselves, this one insists on 8
  // bit input.
  EXPECT_EQ(MessageOf([&] { colour->FixOutOfFocus(3, 3); }), kNeeds8Bit);
  TDIB empty;
  empty.New(0, 4, pf8bit, 300, 300);
  EXPECT_THROW(empty.FixOutOfFocus(3, 3), EIntOverflow);
}

// ---- DynamicThresholdAverage ----------------------------------------------------

namespace {

// The decision rule with means of the unchanged image: far from the mean is
// decided by the mean, the rest by T.
std::vector<int32_t> AverageReference(const TDIB& src, int32_t W, int32_t H, int32_t L, int32_t T, uint8_t Lo,
                                      uint8_t Hi) {
  // The means come from GetMedArea, so these tests check the decision rule and rely on that method
  // for the averaging and for how windows behave at the border.
  auto means = src.GetMedArea(W, H);
  std::vector<int32_t> r;
  for (int32_t y = 0; y < int32_t(src.Height()); ++y)
    for (int32_t x = 0; x < int32_t(src.Width()); ++x) {
      const int32_t p = src.GetPixelValue(x, y), m = means->GetPixelValue(x, y);
      // Both comparisons are strict. With L = 40, T = 128 and mean 150, a pixel of 100 is 50 away
      // and dark by its mean; one of 120 is only 30 away and goes to T, where 120 is not above 128
      // and is dark as well.
      r.push_back(std::abs(m - p) > L ? (p < m ? Lo : Hi) : (p > T ? Hi : Lo));
    }
  return r;
}

}  // namespace

TEST(DynamicThresholdAverage, LeavesOneBitImagesAsTheyAre) {
  auto mono = Image(pf1bit, 9, 4, [](int32_t x, int32_t y) { return (x + y) % 3 == 0; });
  const auto before = PixelList(*mono);
  // Neither the automatic limits, the 1 bit request nor the sharpening option may touch an image
  // that is already 1 bit. DynamicThresholdAverageNew behaves differently here.
  mono->DynamicThresholdAverage(5, 5, -1, -1, true, 0, 255, true);
  EXPECT_EQ(mono->PixelFormat(), pf1bit);
  EXPECT_EQ(PixelList(*mono), before);
}

TEST(DynamicThresholdAverage, DecidesByWindowMeanThenByGlobalLevel) {
  // Contrast c gives L = 255 - c; Brightness b gives T = 255 - b.
  struct Case {
    int32_t W, H, contrast, brightness, L, T;
  } cases[] = {
      {5, 5, 215, 127, 40, 128}, {0, 0, 235, 155, 20, 100}, {8, 3, 255, 0, 0, 255},
      {2, 9, 0, 255, 255, 0},    {5, 5, 100, 300, 155, 0},  // Brightness capped at 255
  };
  for (const Case& c : cases) {
    auto d = Gray(23, 17, Page);
    // The reference must be taken before the call, because the operation overwrites d in place.
    const auto expect = AverageReference(*d, c.W, c.H, c.L, c.T, 0, 255);
    d->DynamicThresholdAverage(c.W, c.H, c.contrast, c.brightness, false, 0, 255, false);
    EXPECT_EQ(PixelList(*d), expect) << c.contrast << " " << c.brightness;
  }
}

TEST(DynamicThresholdAverage, ContrastAboveAndAt255) {
  // A uniform image: every pixel equals its mean. L = 0 leaves it to T
  // (100 <= 155: dark); Contrast 300 gives L = -45, deciding it locally as light.
  auto atZero = Gray(6, 6, [](int32_t, int32_t) { return 100; });
  atZero->DynamicThresholdAverage(3, 3, 255, 100, false, 0, 255, false);
  EXPECT_EQ(PixelList(*atZero), std::vector<int32_t>(36, 0));
  auto negative = Gray(6, 6, [](int32_t, int32_t) { return 100; });
  // Contrast is not capped the way Brightness is. The distance 0 is greater than -45, so the mean
  // decides, and a pixel not below its mean is light even though T = 155 would make it dark.
  negative->DynamicThresholdAverage(3, 3, 300, 100, false, 0, 255, false);
  EXPECT_EQ(PixelList(*negative), std::vector<int32_t>(36, 255));

  // L = 0 decides every pixel that differs from its mean, whatever T says;
  // with T = 255 the pixels equal to their mean are dark.
  const auto src = Gray(15, 11, [](int32_t x, int32_t y) { return x < 6 ? 150 : Page(x, y); });
  const auto means = src->GetMedArea(4, 4);
  auto d = src->Duplicate();
  d->DynamicThresholdAverage(4, 4, 255, 0, false, 0, 255, false);
  int32_t equal = 0;
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 15; ++x) {
      const int32_t p = src->GetPixelValue(x, y), m = means->GetPixelValue(x, y);
      equal += p == m;
      EXPECT_EQ(d->GetPixelValue(x, y), p < m || p == m ? 0 : 255) << x << "," << y;
    }
  EXPECT_GT(equal, 0);
}

TEST(DynamicThresholdAverage, AutomaticLimitsComeFromTheHistograms) {
  auto src = Gray(21, 14, Page);
  // Brightness -1 takes the Otsu level of the gray histogram as T directly, without subtracting it
  // from 255.
  const int32_t A = OtsuThreshold(src->CalcHisto(0, 0, 0, 0, gcWeighed), 0);
  const int32_t otsuL = OtsuThreshold(StrongDeltas(*src), 0);
  // The knee may lie beyond the byte range, and the automatic limit is cut to 255.
  const int32_t kneeL = std::min(KneeThreshold(StrongDeltas(*src)), 255);
  // Contrast -2 selects Otsu on the delta histogram. Both -1 and -7 select the knee, so -2 is the
  // special value and not -1.
  for (auto [contrast, L] : {std::pair{-2, otsuL}, std::pair{-1, kneeL}, std::pair{-7, kneeL}}) {
    auto d = src->Duplicate();
    d->DynamicThresholdAverage(5, 5, contrast, -1, false, 0, 255, false);
    EXPECT_EQ(PixelList(*d), AverageReference(*src, 5, 5, L, A, 0, 255)) << contrast;
  }
}

TEST(DynamicThresholdAverage, SwappedLevelsGiveTheInverseImage) {
  // With LoVal 255 and HiVal 0 the locally dark pixels must come out 255:
  // the global level does not overturn a local decision.
  for (int32_t brightness : {127, 0, 200}) {
    auto normal = Gray(19, 13, Page);
    auto swapped = Gray(19, 13, Page);
    normal->DynamicThresholdAverage(5, 5, 215, brightness, false, 0, 255, false);
    swapped->DynamicThresholdAverage(5, 5, 215, brightness, false, 255, 0, false);
    auto inverse = PixelList(*normal);
    // Decisions depend only on the source levels, so exchanging the two output levels must
    // exchange them everywhere and change nothing else.
    for (int32_t& v : inverse) v = 255 - v;
    EXPECT_EQ(PixelList(*swapped), inverse) << brightness;
  }
  // A dark dot on a light page: decided dark locally, and stays LoVal.
  auto dot = Gray(9, 9, [](int32_t x, int32_t y) { return x == 4 && y == 4 ? 40 : 220; });
  // Contrast 205 gives L = 50. The dot's window mean is (8 x 220 + 40) / 9 = 200, which is 160
  // above it, so it is dark and gets LoVal, here 255. Comparing that written 255 with T = 128
  // again would wrongly turn it into HiVal. The corner equals its mean and is light by T.
  dot->DynamicThresholdAverage(3, 3, 205, 127, false, 255, 0, false);
  EXPECT_EQ(dot->GetPixelValue(4, 4), 255);
  EXPECT_EQ(dot->GetPixelValue(0, 0), 0);
}

TEST(DynamicThresholdAverage, NewOptionSharpensAfterTheMeans) {
  auto src = Gray(17, 12, Page);
  auto sharpened = src->Duplicate();
  sharpened->FixOutOfFocus(3, 3);
  // The means are taken from the image before sharpening, while the pixels compared with them are
  // the sharpened ones. Computing the means from the sharpened copy would give other distances and
  // other decisions.
  const auto means = src->GetMedArea(5, 5);
  std::vector<int32_t> expect;
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 17; ++x) {
      const int32_t p = sharpened->GetPixelValue(x, y), m = means->GetPixelValue(x, y);
      expect.push_back(std::abs(m - p) > 30 ? (p < m ? 0 : 255) : (p > 128 ? 255 : 0));
    }
  auto d = src->Duplicate();
  // Contrast 225 and Brightness 127 are the L = 30 and T = 128 used in the reference above.
  d->DynamicThresholdAverage(5, 5, 225, 127, false, 0, 255, true);
  EXPECT_EQ(PixelList(*d), expect);
}

TEST(DynamicThresholdAverage, ConvertsOtherFormatsAndToOneBit) {
  auto colour = Image(pf24bit, 16, 10, [](int32_t x, int32_t y) { return Page(x, y) * 0x010101; });
  auto gray = colour->Duplicate();
  // The expected image goes through the same two steps, format first and gray palette second, so
  // that both sides start from equal levels.
  gray->SetPixelFormat(pf8bit);
  gray->ConvertToGrayScale();
  const auto expect = AverageReference(*gray, 3, 3, 40, 128, 0, 255);
  colour->DynamicThresholdAverage(3, 3, 215, 127, true, 0, 255, false);
  ASSERT_EQ(colour->PixelFormat(), pf1bit);
  // Pixels are compared through GetBlackValue, so the test holds whichever of the two palette
  // entries is the black one.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(colour->GetPixelValue(x, y) == colour->GetBlackValue(), expect[size_t(y) * 16 + x] == 0);
}

TEST(DynamicThresholdAverage, EmptyImageRaisesOverflow) {
  TDIB d;
  d.New(5, 0, pf8bit, 300, 300);
  EXPECT_THROW(d.DynamicThresholdAverage(3, 3, 215, 127, false, 0, 255, false), EIntOverflow);
  // The second call runs on the same image, so it also shows that the failed first call did not
  // leave it in a state that avoids the error.
  EXPECT_THROW(d.DynamicThresholdAverageNew(3, 3, 215, 127, false, 0, 255, false), EIntOverflow);
}

// ---- DynamicThresholdAverageNew -------------------------------------------------

namespace {

// The nearest pixel decided by the mean in each direction, found by scanning.
std::vector<int32_t> AverageNewReference(const TDIB& src, int32_t W, int32_t H, int32_t L, int32_t T) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  auto means = src.GetMedArea(W, H);
  auto M = [&](int32_t x, int32_t y) { return means->GetPixelValue(x, y); };
  auto P = [&](int32_t x, int32_t y) { return src.GetPixelValue(x, y); };
  // A pixel is marked when its own mean decides it. Only marked pixels lend their mean to others.
  auto marked = [&](int32_t x, int32_t y) { return std::abs(M(x, y) - P(x, y)) > L; };
  std::vector<int32_t> r;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (marked(x, y)) {
        r.push_back(P(x, y) < M(x, y) ? 0 : 255);
        continue;
      }
      auto scan = [&](int32_t dx, int32_t dy) {
        // The scan starts one step away from the pixel and stops at the first marked one. A
        // direction that leaves the image without meeting any contributes T, so a pixel on the
        // border still has four values to average.
        for (int32_t i = x + dx, j = y + dy; i >= 0 && i < w && j >= 0 && j < h; i += dx, j += dy)
          if (marked(i, j)) return M(i, j);
        return T;
      };
      // The average is rounded before the comparison. That matters: 98.75 becomes 99, which a
      // level of 99 no longer exceeds.
      const auto t = Round(Extended(scan(-1, 0) + scan(1, 0) + scan(0, -1) + scan(0, 1)) / 4);
      r.push_back(P(x, y) > t ? 255 : 0);
    }
  return r;
}

}  // namespace

TEST(DynamicThresholdAverageNew, UndecidedPixelsTakeTheNearestDecidedMeans) {
  // One row 10 100 100 100 250 with 3-wide windows: means 55 70 100 150 175.
  // L = 40 decides columns 0 (dark), 3 (dark) and 4 (light). Columns 1 and 2
  // see left 55 (column 1 is not a decided pixel for column 2), right 150,
  // and the fallback T above and below.
  for (auto [brightness, expect] : {std::pair{155, std::vector<int32_t>{0, 0, 0, 0, 255}},     // (55+150+200)/4 = 101
                                    std::pair{160, std::vector<int32_t>{0, 255, 255, 0, 255}}}) {  // 98.75 -> 99
    auto d = Gray(5, 1, [](int32_t x, int32_t) { return std::vector<int32_t>{10, 100, 100, 100, 250}[size_t(x)]; });
    // Window sizes of 0 act as 3 here. With Brightness 155, T is 100 and the two middle pixels of
    // 100 are not above 101; with 160, T is 95, the average rounds to 99 and they turn light.
    // Column 3 stays dark in both runs because its own mean, 150, decides it.
    d->DynamicThresholdAverageNew(0, 0, 215, brightness, false, 0, 255, false);
    EXPECT_EQ(PixelList(*d), expect) << brightness;
  }
}

TEST(DynamicThresholdAverageNew, MatchesDirectScansForNearestDecidedPixels) {
  for (auto [W, H, contrast, brightness] : {std::tuple{3, 3, 215, 127}, std::tuple{5, 2, 235, 100},
                                            std::tuple{0, 7, 245, 60}, std::tuple{9, 9, 200, 180}}) {
    auto d = Gray(26, 19, Page);
    // The direct scan walks the image again for every undecided pixel. That is slow but plain,
    // which makes it a good yardstick for these small pictures.
    const auto expect = AverageNewReference(*d, W, H, 255 - contrast, 255 - brightness);
    d->DynamicThresholdAverageNew(W, H, contrast, brightness, false, 0, 255, false);
    EXPECT_EQ(PixelList(*d), expect) << W << " " << H << " " << contrast;
  }
}

TEST(DynamicThresholdAverageNew, BinarisesOneBitImagesToo) {
  auto mono = Image(pf1bit, 8, 6, [](int32_t x, int32_t y) { return (x / 2 + y) % 2; });
  mono->DynamicThresholdAverageNew(3, 3, 215, 127, false, 0, 255, false);
  // The 1 bit image is converted and processed, and stays 8 bit unless the caller asks for 1 bit.
  // DynamicThresholdAverage would have returned it untouched.
  EXPECT_EQ(mono->PixelFormat(), pf8bit);
  for (int32_t v : PixelList(*mono)) EXPECT_TRUE(v == 0 || v == 255) << v;
  auto again = Image(pf1bit, 8, 6, [](int32_t x, int32_t y) { return (x / 2 + y) % 2; });
  again->DynamicThresholdAverageNew(3, 3, 215, 127, true, 0, 255, false);
  EXPECT_EQ(again->PixelFormat(), pf1bit);
}

// ---- AdaptiveThreshold ----------------------------------------------------------

TEST(AdaptiveThreshold, DarkWhenAllEightNeighbourMeansAreFarAbove) {
  // Centre 20 on 200, 3 x 3 means: every neighbour's window holds the centre,
  // (8 x 200 + 20) / 9 = 180, 160 above it.
  for (auto [contrast, expect] : {std::pair{159, 0}, std::pair{160, 255}, std::pair{1000, 255}}) {
    auto d = Gray(5, 5, [](int32_t x, int32_t y) { return x == 2 && y == 2 ? 20 : 200; });
    // Contrast is used here as the limit itself, not as 255 minus it. The neighbour means are 160
    // above the centre: greater than 159, so dark, but not greater than 160, so light.
    d->AdaptiveThreshold(0, 0, contrast, 100, false, 0, 255);
    EXPECT_EQ(d->GetPixelValue(2, 2), expect) << contrast;
    EXPECT_EQ(d->GetPixelValue(1, 1), 255);  // its own level is 200
  }
  // A dark pixel next to an edge of darker means is not dark: not all eight hold.
  auto edge = Gray(6, 5, [](int32_t x, int32_t y) { return x == 2 && y == 2 ? 100 : x >= 3 ? 0 : 220; });
  // The limit is 0, so any mean above 100 would do. The window around (3, 2) holds 220, 100, 220
  // and six zeros, a mean of 60, and this one neighbour is enough to make the pixel light.
  edge->AdaptiveThreshold(0, 0, 0, 100, false, 0, 255);
  EXPECT_EQ(edge->GetPixelValue(2, 2), 255);
}

TEST(AdaptiveThreshold, BorderIsDecidedByTheGlobalLevelUsedDirectly) {
  // Brightness is the level itself and is capped at 255. The levels run from 150 to 249, so 37
  // makes the whole border light and 400 makes it dark.
  for (auto [brightness, T] : {std::pair{199, 199}, std::pair{200, 200}, std::pair{400, 255}, std::pair{37, 37}}) {
    auto d = Gray(9, 7, [](int32_t x, int32_t y) { return 150 + (x * 7 + y * 11) % 100; });
    const auto before = PixelList(*d);
    d->AdaptiveThreshold(3, 3, 0, brightness, false, 0, 255);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        // Inner pixels follow the neighbour rule and are left out; only the outermost rows and
        // columns have fewer than eight neighbours.
        if (x > 0 && y > 0 && x < 8 && y < 6) continue;
        EXPECT_EQ(d->GetPixelValue(x, y), before[size_t(y) * 9 + x] > T ? 255 : 0) << x << "," << y;
      }
  }
}

TEST(AdaptiveThreshold, InnerDecisionsStandWhateverTheGlobalLevel) {
  // T = 255 would turn every HiVal over if the whole image were thresholded again.
  auto d = Gray(5, 5, [](int32_t, int32_t) { return 200; });
  // Inside, every mean equals the pixel, and a distance of 0 is not greater than 10, so the pixels
  // are light. The border is dark because 200 is not above 255.
  d->AdaptiveThreshold(3, 3, 10, 255, false, 0, 255);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(d->GetPixelValue(x, y), x > 0 && y > 0 && x < 4 && y < 4 ? 255 : 0) << x << "," << y;
}

TEST(AdaptiveThreshold, AutomaticLimitsAndSmallImages) {
  auto src = Gray(20, 15, Page);
  const int32_t A = OtsuThreshold(src->CalcHisto(0, 0, 0, 0, gcWeighed), 0);
  const int32_t C = OtsuThreshold(StrongDeltas(*src), 0);
  auto automatic = src->Duplicate();
  auto given = src->Duplicate();
  automatic->AdaptiveThreshold(5, 5, -1, -1, false, 0, 255);
  // The automatic limits can be passed back in as they are, because this operation takes both
  // numbers directly. DynamicThresholdAverage would need 255 minus each.
  given->AdaptiveThreshold(5, 5, C, A, false, 0, 255);
  EXPECT_EQ(PixelList(*automatic), PixelList(*given));

  auto narrow = Gray(1, 5, [](int32_t, int32_t) { return 100; });
  EXPECT_THROW(narrow->AdaptiveThreshold(3, 3, 10, 10, false, 0, 255), EIntOverflow);
  // With two columns every pixel is on the border, so only the global level 105 applies: rows of
  // 90 and 100 are dark, rows of 110 and 120 light. One column, in contrast, raises.
  auto twoWide = Gray(2, 4, [](int32_t, int32_t y) { return 90 + 10 * y; });  // no inner pixel
  twoWide->AdaptiveThreshold(3, 3, 10, 105, true, 0, 255);
  ASSERT_EQ(twoWide->PixelFormat(), pf1bit);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(twoWide->GetPixelValue(0, y) == twoWide->GetBlackValue(), y < 2) << y;
}

// ---- AdaptiveThresholdAuto -----------------------------------------------------

namespace {

// The operation as stated: every flat window grows both sizes by 2 and
// rebuilds all three area images from the image as it stands.
std::vector<int32_t> AutoReference(const TDIB& src, int32_t W, int32_t H, uint8_t Lo, uint8_t Hi) {
  // All decisions are written into this copy as they are made, and later rebuilds read them. The
  // result therefore depends on the order of the loops below.
  auto d = src.Duplicate();
  const int32_t w = int32_t(d->Width()), h = int32_t(d->Height());
  std::unique_ptr<TDIB> M, N, X;
  // W and H are captured by reference, so each rebuild uses the sizes as they have grown so far.
  auto build = [&] {
    M = d->GetMedArea(W, H);
    N = FastExtreme(*d, W, H, false);
    X = FastExtreme(*d, W, H, true);
  };
  build();
  // The fractions are rounded to double first and only then widened. Dividing in Extended would
  // give slightly different factors, and a limit close to a half could round the other way.
  const Extended third = double(1.0 / 3.0), twoThirds = double(2.0 / 3.0);
  // Columns are the outer loop. Going row by row would let the windows grow at other pixels and
  // give another image.
  for (int32_t x = 1; x <= w - 2; ++x)
    for (int32_t y = 1; y <= h - 2; ++y) {
      const int32_t m = M->GetPixelValue(x, y), n = N->GetPixelValue(x, y), mx = X->GetPixelValue(x, y);
      int64_t limit;
      // The limit is a third of a blend that favours the minimum when the mean is closer to it,
      // and the mean otherwise. Mean 100, minimum 80, maximum 190: (53.33 + 33.33) / 3 = 28.9, so
      // 29. Mean 170 with the same extremes: (26.67 + 113.33) / 3 = 46.7, so 47.
      if (std::abs(m - n) < std::abs(m - mx)) limit = Round((twoThirds * n + third * m) * third);
      else if (std::abs(m - n) > std::abs(m - mx)) limit = Round((third * n + twoThirds * m) * third);
      else {
        // This branch is reached by uniform windows, but also when the mean lies exactly midway
        // between the extremes. The sizes grow once for the pixel, without looking again whether
        // the larger window is still flat, and stay grown for all later pixels.
        W += 2;
        H += 2;
        build();
        limit = Round(M->GetPixelValue(x, y) * third);
      }
      const int32_t p = d->GetPixelValue(x, y);
      bool all = true;
      // The neighbour means come from the latest build, so pixels decided since then do not show
      // in them yet.
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
          if ((dx || dy) && !(M->GetPixelValue(x + dx, y + dy) - p > limit)) all = false;
      d->SetPixelValue(x, y, all ? Lo : Hi);
    }
  // Border pixels were never decided. They still have their source levels and are split only by
  // this conversion.
  d->SetPixelFormat(pf1bit);
  return PixelList(*d);
}

}  // namespace

TEST(AdaptiveThresholdAuto, MatchesRebuildingAtEveryFlatWindow) {
  using Level = std::function<int32_t(int32_t, int32_t)>;
  auto flatAndBusy = [](int32_t x, int32_t y) { return x < 6 ? 230 : y < 4 ? 30 : Page(x, y); };
  auto stripes = [](int32_t x, int32_t y) { return (x / 3) % 2 ? 200 : 50 + y; };
  // Flat at the left, then a ramp: the windows grow to most of the image's
  // width before the ramp decides the extremes.
  auto flatThenRamp = [](int32_t x, int32_t y) { return x < 2 ? 200 : 20 + 9 * x + Noise(x, y) % 11; };
  // Three columns: the windows soon span the image, and later flat windows
  // must see the pixels decided since.
  auto tinyRamp = [](int32_t x, int32_t y) { return 20 + 9 * x + Noise(x, y, 372) % 11; };
  struct Picture {
    int32_t w, h;
    Level level;
  } pictures[] = {{17, 11, Page}, {17, 11, flatAndBusy}, {17, 11, stripes}, {8, 6, flatThenRamp}, {3, 4, tinyRamp}};
  for (const Picture& pic : pictures)
    for (auto [W, H] : {std::pair{3, 3}, std::pair{1, 5}, std::pair{6, 2}, std::pair{-3, 0}})
      for (auto [lo, hi] : {std::pair{0, 255}, std::pair{255, 0}}) {
        auto d = Gray(pic.w, pic.h, pic.level);
        // The swapped pair is no mere inversion: decided pixels are read again by later rebuilds,
        // so 255 for dark changes the following means and extremes. Each pair needs its own
        // reference.
        const auto expect = AutoReference(*d, W, H, uint8_t(lo), uint8_t(hi));
        d->AdaptiveThresholdAuto(W, H, 128, uint8_t(lo), uint8_t(hi));
        ASSERT_EQ(d->PixelFormat(), pf1bit);
        EXPECT_EQ(PixelList(*d), expect) << pic.w << "x" << pic.h << " " << W << " " << H << " " << lo;
      }
}

TEST(AdaptiveThresholdAuto, AlwaysEndsOneBitWhateverItsThreshold) {
  auto a = Gray(14, 9, Page);
  auto b = Gray(14, 9, Page);
  a->AdaptiveThresholdAuto(3, 3, 0, 0, 255);
  // Thresholds 0 and 250 must give the same picture, so the argument has no influence on the
  // result.
  b->AdaptiveThresholdAuto(3, 3, 250, 0, 255);
  EXPECT_EQ(a->PixelFormat(), pf1bit);
  EXPECT_EQ(PixelList(*a), PixelList(*b));
  // The border keeps its levels until the conversion: 128 and above white.
  auto border = Gray(5, 4, [](int32_t x, int32_t) { return x == 0 ? 127 : 128; });
  border->AdaptiveThresholdAuto(3, 3, 0, 0, 255);
  EXPECT_EQ(border->GetPixelValue(0, 0), border->GetBlackValue());
  EXPECT_EQ(border->GetPixelValue(4, 0), border->GetWhiteValue());

  auto thin = Gray(5, 1, [](int32_t, int32_t) { return 100; });
  EXPECT_THROW(thin->AdaptiveThresholdAuto(3, 3, 0, 0, 255), EIntOverflow);
}

// ---- DynamicThresholdMinMax -----------------------------------------------------

namespace {

std::vector<int32_t> MinMaxReference(const TDIB& src, int32_t W, int32_t H, int32_t L, int32_t T) {
  auto N = FastExtreme(src, W, H, false), X = FastExtreme(src, W, H, true);
  std::vector<int32_t> r;
  for (int32_t y = 0; y < int32_t(src.Height()); ++y)
    for (int32_t x = 0; x < int32_t(src.Width()); ++x) {
      const int32_t n = N->GetPixelValue(x, y), mx = X->GetPixelValue(x, y), p = src.GetPixelValue(x, y);
      // A narrow range leaves the pixel to T, otherwise the midpoint decides, rounded down: 40 and
      // 201 give 241 >> 1 = 120. A pixel equal to the level is light, unlike in the mean-based
      // rules, where it is dark.
      r.push_back(p >= (mx - n < L ? T : (mx + n) >> 1) ? 255 : 0);
    }
  return r;
}

}  // namespace

TEST(DynamicThresholdMinMax, RangeDecidesBetweenMidpointAndGlobalLevel) {
  for (auto [W, H, contrast, brightness] : {std::tuple{3, 3, 255, 127}, std::tuple{5, 4, 155, 100},
                                            std::tuple{1, 1, 200, 0}, std::tuple{22, 15, 300, 400}}) {
    auto d = Gray(22, 15, Page);
    // Both numbers are capped at 255 here, so Contrast 300 gives L = 0 and not -45. No range is
    // below 0, and the midpoint then decides everywhere. The last case also uses a window as large
    // as the image, the largest allowed.
    const auto expect = MinMaxReference(*d, W, H, 255 - std::min(contrast, 255), 255 - std::min(brightness, 255));
    d->DynamicThresholdMinMax(W, H, contrast, brightness, false, 0, 255);
    EXPECT_EQ(PixelList(*d), expect) << W << " " << H << " " << contrast;
  }
}

TEST(DynamicThresholdMinMax, LevelsAtTheLimitAreLight) {
  // Uniform, Contrast 0 (L = 255): T alone, and a level equal to T is light.
  for (auto [brightness, expect] : {std::pair{155, 255}, std::pair{154, 0}}) {
    auto d = Gray(6, 4, [](int32_t, int32_t) { return 100; });
    // Brightness 155 gives T = 100, which the pixels just reach; 154 gives 101, which they miss.
    d->DynamicThresholdMinMax(3, 3, 0, brightness, false, 0, 255);
    EXPECT_EQ(PixelList(*d), std::vector<int32_t>(24, expect)) << brightness;
  }
  // Contrast 255 (L = 0): the midpoint of 40 and 200 is 120; 120 is light.
  auto d = Gray(3, 3, [](int32_t x, int32_t y) { return x == 0 && y == 0 ? 40 : x == 2 && y == 2 ? 200 : 120; });
  // The centre's window covers the whole image and so holds both the 40 and the 200.
  d->DynamicThresholdMinMax(3, 3, 255, 0, false, 0, 255);
  EXPECT_EQ(d->GetPixelValue(1, 1), 255);
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);
}

TEST(DynamicThresholdMinMax, AutomaticLimits) {
  auto src = Gray(24, 16, Page);
  auto N = FastExtreme(*src, 5, 5, false), X = FastExtreme(*src, 5, 5, true);
  // The knee is taken from a histogram of maximum minus minimum over the same 5 x 5 windows, not
  // from the delta histogram that DynamicThresholdAverage uses. Only Contrast -2 goes back to the
  // deltas.
  THistoValues ranges{};
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) ++ranges[size_t(X->GetPixelValue(x, y) - N->GetPixelValue(x, y))];
  const int32_t A = OtsuThreshold(src->CalcHisto(0, 0, 0, 0, gcWeighed), 0);
  for (auto [contrast, L] : {std::pair{-1, KneeThreshold(ranges)}, std::pair{-2, OtsuThreshold(StrongDeltas(*src), 0)}}) {
    auto d = src->Duplicate();
    d->DynamicThresholdMinMax(5, 5, contrast, -1, false, 0, 255);
    EXPECT_EQ(PixelList(*d), MinMaxReference(*src, 5, 5, L, A)) << contrast;
  }
}

TEST(DynamicThresholdMinMax, RejectsAreasOutsideTheImageAfterConverting) {
  for (auto [W, H] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{11, 3}, std::pair{3, 8}, std::pair{-1, 3}}) {
    auto colour = Image(pf24bit, 10, 7, [](int32_t x, int32_t y) { return Page(x, y) * 0x010101; });
    auto gray = colour->Duplicate();
    gray->SetPixelFormat(pf8bit);
    gray->ConvertToGrayScale();
    // W and H are copied into the lambda by name because C++17 does not let a lambda capture
    // structured bindings directly.
    EXPECT_EQ(MessageOf([&, W = W, H = H] { colour->DynamicThresholdMinMax(W, H, 200, 100, true, 0, 255); }), kBadArea);
    // The sizes are checked after the conversion to 8 bit gray, so a refused call still leaves the
    // image converted, but with none of its levels thresholded.
    EXPECT_EQ(colour->PixelFormat(), pf8bit);
    EXPECT_EQ(PixelList(*colour), PixelList(*gray));
  }
  auto whole = Gray(10, 7, Page);
  // A window exactly as large as the image is accepted; the refused 11 and 8 above are one more
  // than the width and the height.
  whole->DynamicThresholdMinMax(10, 7, 200, 100, true, 0, 255);
  EXPECT_EQ(whole->PixelFormat(), pf1bit);
}

TEST(DynamicThresholdMinMax, NewTwinBehavesTheSame) {
  auto a = Gray(19, 12, Page);
  auto b = Gray(19, 12, Page);
  // Output levels 30 and 220 and automatic limits make the comparison cover both the histogram
  // part and the writing of the levels.
  a->DynamicThresholdMinMax(4, 6, -1, -1, false, 30, 220);
  b->DynamicThresholdMinMaxNew(4, 6, -1, -1, false, 30, 220);
  EXPECT_EQ(PixelList(*a), PixelList(*b));
  // The width is 19, so 20 is just outside and must be refused by the twin with the same message.
  EXPECT_EQ(MessageOf([&] { b->DynamicThresholdMinMaxNew(20, 6, -1, -1, false, 30, 220); }), kBadArea);
}

