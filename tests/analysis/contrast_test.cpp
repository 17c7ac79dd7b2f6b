#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// Row 1 of a 4 x 3 black page holds a, b in its two inner pixels.
std::unique_ptr<TDIB> TwoInner(int a, int b) {
  return Gray(4, 3, [=](int x, int y) { return y != 1 ? 0 : x == 1 ? a : x == 2 ? b : 0; });
}

const char* const kNeeds8Bit = "This operation requires 8 bit per pixel bitmap !";

}  // namespace

// ---- Neighbour-difference histograms ------------------------------------------

TEST(CalcDeltaHisto, CountsInnerPixelsAgainstTheirNeighbours) {
  auto spot = Gray(3, 3, [](int x, int y) { return x == 1 && y == 1 ? 10 : 0; });
  THistoValues full{}, strong{};
  spot->CalcDeltaHistoFull(full);
  spot->CalcDeltaHistoStrong(strong);
  EXPECT_EQ(full[10], 8);
  EXPECT_EQ(strong[10], 4);
  EXPECT_EQ(spot->CalcDeltaHisto(ctFull), full);
  EXPECT_EQ(spot->CalcDeltaHisto(ctStrong), strong);

  // (1,1) = 10 and (2,1) = 30: 4-neighbour differences 10 x 3, 20 x 2, 30 x 3.
  auto two = TwoInner(10, 30);
  THistoValues s = two->CalcDeltaHisto(ctStrong);
  EXPECT_EQ(s[10], 3);
  EXPECT_EQ(s[20], 2);
  EXPECT_EQ(s[30], 3);
  int64_t total = 0;
  for (int64_t v : two->CalcDeltaHisto(ctFull)) total += v;
  EXPECT_EQ(total, 16);  // 8 per inner pixel
}

TEST(CalcDeltaHisto, ColourImagesUseWeighedGray) {
  TDIB rgb;
  rgb.New(3, 3, pf24bit, 300, 300);
  rgb.SetPixelValue(1, 1, 0x0000FF);  // pure red: gray 76
  THistoValues h{};
  rgb.CalcDeltaHistoStrong(h);
  EXPECT_EQ(h[76], 4);
  EXPECT_EQ(h[0], 0);
  TDIB thin;
  thin.New(1, 5, pf24bit, 300, 300);
  thin.CalcDeltaHistoStrong(h);
  EXPECT_EQ(h, THistoValues{});
}

TEST(CalcDeltaHisto, Failures) {
  TDIB rgb, mono;
  rgb.New(4, 4, pf24bit, 300, 300);
  mono.New(4, 4, pf1bit, 300, 300);
  THistoValues h{};
  ExpectMessage([&] { rgb.CalcDeltaHistoFull(h); }, kNeeds8Bit);
  ExpectMessage([&] { rgb.CalcDeltaHisto(ctFull); }, kNeeds8Bit);
  ExpectMessage([&] { mono.CalcDeltaHistoStrong(h); }, kNeeds8Bit);
  auto thin = Gray(1, 5, [](int, int) { return 0; });
  auto flat = Gray(5, 1, [](int, int) { return 0; });
  EXPECT_THROW(thin->CalcDeltaHistoFull(h), EIntOverflow);
  EXPECT_THROW(flat->CalcDeltaHistoStrong(h), EIntOverflow);
}

// ---- CalcContrast ---------------------------------------------------------------

TEST(CalcContrast, MeanDifferenceAboveDelta) {
  auto two = TwoInner(10, 30);  // differences 10 x 3, 20 x 2, 30 x 3
  EXPECT_DOUBLE_EQ(two->CalcContrast(ctStrong, 0, 0), 160.0 / 8);
  EXPECT_DOUBLE_EQ(two->CalcContrast(ctStrong, 15, 0), 130.0 / 5);
  EXPECT_DOUBLE_EQ(two->CalcContrast(ctStrong, -1, 0), 30.0);  // Delta (10 + 30) div 2
  EXPECT_DOUBLE_EQ(two->CalcContrast(ctStrong, 0, 8), 20.0);
  EXPECT_DOUBLE_EQ(two->CalcContrast(ctStrong, 0, 9), 0.0);    // 8 differences < 9
  EXPECT_DOUBLE_EQ(two->CalcContrast(ctStrong, 0, -1), 20.0);  // 12 div 1000 = 0
  EXPECT_DOUBLE_EQ(two->CalcContrast(ctStrong, 30, 0), 0.0);
  // Delta 300 counts only bin 255: (1,1) = 255 and (2,1) = 100 give 255 x 3,
  // 155 x 2 and 100 x 3.
  auto hard = TwoInner(255, 100);
  EXPECT_DOUBLE_EQ(hard->CalcContrast(ctStrong, 300, 0), 255.0);
  EXPECT_DOUBLE_EQ(hard->CalcContrast(ctStrong, 0, 0), (765.0 + 310 + 300) / 8);
}

TEST(CalcContrast, EmptyDifferenceHistogramAndFormats) {
  auto tiny = Gray(2, 2, [](int x, int) { return x * 200; });  // no inner pixel
  EXPECT_DOUBLE_EQ(tiny->CalcContrast(ctStrong, -1, 0), 0.0);
  EXPECT_DOUBLE_EQ(tiny->CalcContrast(ctFull, -1, -1), 0.0);
  TDIB rgb, mono;
  rgb.New(3, 3, pf24bit, 300, 300);
  rgb.SetPixelValue(1, 1, 0xFFFFFF);
  EXPECT_DOUBLE_EQ(rgb.CalcContrast(ctStrong, 0, 0), 254.0);
  ExpectMessage([&] { rgb.CalcContrast(ctFull, 0, 0); }, kNeeds8Bit);
  mono.New(3, 3, pf1bit, 300, 300);
  ExpectMessage([&] { mono.CalcContrast(ctStrong, 0, 0); }, kNeeds8Bit);
}

// ---- CalcContrastCMSLOnArea / OnImage ----------------------------------------

TEST(CalcContrastCMSL, AreaSumsSquaredNeighbourDifferences) {
  auto d = Gray(3, 2, [](int x, int y) { return y == 0 && x == 1 ? 10 : 0; });
  // Row 0 alone: s = 10, 20, 10 -> (100 + 400 + 100) / 3.
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnArea(Rect(0, 0, 2, 0)), 200.0);
  // Whole image: the pixel below the 10 adds s = 10 and the 10 itself 30.
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnArea(Rect(0, 0, 2, 1)), (100 + 900 + 100 + 100) / 6.0);
  // Neighbours outside the area count as the pixel itself.
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnArea(Rect(1, 0, 1, 0)), 0.0);
  // 24-bit pixel values: R + G x 256 + B x 65536.
  TDIB rgb;
  rgb.New(2, 1, pf24bit, 300, 300);
  rgb.SetPixelValue(1, 0, 0x010000);
  EXPECT_DOUBLE_EQ(rgb.CalcContrastCMSLOnArea(Rect(0, 0, 1, 0)), 65536.0 * 65536.0);
}

TEST(CalcContrastCMSL, AreaOutsideTheImageIsRejected) {
  auto d = Gray(5, 5, [](int, int) { return 0; });
  for (TRect r : {Rect(-1, 0, 2, 2), Rect(0, 0, 5, 4), Rect(0, 0, 4, 5), Rect(3, 0, 2, 4)}) {
    try {
      d->CalcContrastCMSLOnArea(r);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid rect !");
    }
  }
}

TEST(CalcContrastCMSL, ImageRatesFourHundredHalfOverlappingWindows) {
  auto f = [](int x, int y) { return (x * 31 + y * 17 + (x * y) % 7 * 29) % 256; };
  auto d = Gray(100, 100, f);
  // The same windows rated one by one: 10 x 10 starting every 5 pixels,
  // 20 starting columns by 20 starting rows, cut at the image edge.
  double best = 0, lowest = 2147483647.0;
  TRect bestRect{}, lowestRect{};
  int windows = 0;
  for (int x = 0; x < 100; x += 5)
    for (int y = 0; y < 100; y += 5) {
      const TRect r = Rect(x, y, std::min(x + 9, 99), std::min(y + 9, 99));
      const double v = d->CalcContrastCMSLOnArea(r);
      ++windows;
      if (v > best) { best = v; bestRect = r; }
      if (v < lowest) { lowest = v; lowestRect = r; }
    }
  ASSERT_EQ(windows, 400);
  TRect minArea{}, maxArea{};
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnImage(10, &minArea, &maxArea), best);
  EXPECT_EQ(maxArea, bestRect);
  EXPECT_EQ(minArea, lowestRect);
}

TEST(CalcContrastCMSL, CutWindowsAtTheEdgeAndTiesKeepTheFirst) {
  // One bright pixel at (97, 97): the 5 x 5 window starting at 95 rates it
  // highest (the smallest area holding it). The flat rest rates 0, and the
  // first window, (0, 0, 9, 9), keeps the lowest rating.
  auto d = Gray(100, 100, [](int x, int y) { return x == 97 && y == 97 ? 200 : 0; });
  TRect minArea = Rect(-1, -1, -1, -1), maxArea = Rect(-1, -1, -1, -1);
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnImage(10, &minArea, &maxArea), (800.0 * 800 + 4 * 200.0 * 200) / 25);
  EXPECT_EQ(maxArea, Rect(95, 95, 99, 99));
  EXPECT_EQ(minArea, Rect(0, 0, 9, 9));
  // Small percentages still give 3 x 3 windows (stepping by 1).
  auto tiny = Gray(4, 4, [](int, int) { return 0; });
  EXPECT_DOUBLE_EQ(tiny->CalcContrastCMSLOnImage(1, nullptr, nullptr), 0.0);
}

// ---- CalcContrastByEdges --------------------------------------------------------

TEST(CalcContrastByEdges, MeanStrongEdgeOverFullScale) {
  // A 0 -> 50 step: magnitude 200 on the two columns beside it, 0 elsewhere.
  auto step = Gray(8, 6, [](int x, int) { return x < 4 ? 0 : 50; });
  EXPECT_DOUBLE_EQ(step->CalcContrastByEdges(), 200.0 / 255);
  auto flat = Gray(8, 6, [](int, int) { return 90; });
  EXPECT_DOUBLE_EQ(flat->CalcContrastByEdges(), 0.0);
  TDIB rgb;
  rgb.New(8, 6, pf24bit, 300, 300);
  ExpectMessage([&] { rgb.CalcContrastByEdges(); }, "Sobel requires 8 bits per pixel !");
}

// ---- CalcContrastByThreshold ------------------------------------------------------

TEST(CalcContrastByThreshold, OtsuSplitOrGivenMask) {
  auto page = Gray(10, 4, [](int x, int) { return x < 3 ? 50 : 200; });
  EXPECT_DOUBLE_EQ(page->CalcContrastByThreshold(nullptr), 150.0 / 255);
  for (bool whiteFirst : {false, true}) {
    TDIB mask;
    mask.New(12, 5, pf1bit, 300, 300);  // larger than the image: allowed
    if (whiteFirst) std::swap(mask.Palette()[0], mask.Palette()[1]);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 12; ++x) mask.SetPixelValue(x, y, x < 3 ? mask.GetBlackValue() : mask.GetWhiteValue());
    EXPECT_DOUBLE_EQ(page->CalcContrastByThreshold(&mask), 150.0 / 255) << whiteFirst;
    // Every pixel light: the dark class is empty.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 12; ++x) mask.SetPixelValue(x, y, mask.GetWhiteValue());
    EXPECT_DOUBLE_EQ(page->CalcContrastByThreshold(&mask), 0.0);
  }
  EXPECT_DOUBLE_EQ(Gray(4, 4, [](int, int) { return 9; })->CalcContrastByThreshold(nullptr), 0.0);
}

TEST(CalcContrastByThreshold, ColourPixelsAndSmallMasks) {
  TDIB rgb, mask;
  rgb.New(2, 1, pf24bit, 300, 300);
  rgb.SetPixelValue(1, 0, 0xFFFFFF);  // gray 254 beside black
  mask.New(2, 1, pf1bit, 300, 300);
  mask.SetPixelValue(0, 0, mask.GetBlackValue());
  mask.SetPixelValue(1, 0, mask.GetWhiteValue());
  EXPECT_DOUBLE_EQ(rgb.CalcContrastByThreshold(&mask), 254.0 / 255);
  auto page = Gray(10, 4, [](int x, int) { return x; });
  TDIB narrow, low;
  narrow.New(9, 4, pf1bit, 300, 300);
  low.New(10, 3, pf1bit, 300, 300);
  EXPECT_THROW(page->CalcContrastByThreshold(&narrow), Exception);
  EXPECT_THROW(page->CalcContrastByThreshold(&low), Exception);
}
