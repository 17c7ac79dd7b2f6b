/*
 * Has THSVqHisto draw its colour bins into a bitmap file, loads that file through TDIB, and checks
 * the chart's size and sample pixels against the colours the histogram itself gives for those
 * bins.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DIBUnit.h"
#include "support/ColorSpaces.h"

using namespace newvcl32;

namespace {

std::string Temp(const std::string& name) { return testing::TempDir() + "colour_spaces_" + name; }

RGBQUAD PixelOf(const TDIB& d, int32_t x, int32_t y) { return d.GetPixelRGB(x, y); }

// Leaves out rgbReserved, so the fourth byte of a pixel can't decide a match.
bool SameColour(RGBQUAD a, RGBQUAD b) {
  return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

}  // namespace

TEST(HSVqHistoPlotAllBins, TheDefaultBinsMakeA211By43Chart) {
  THSVqHisto histo;
  histo.Init();
  const std::string path = Temp("bins.bmp");
  histo.plotAllBins(path);
  TDIB chart;
  ASSERT_EQ(chart.LoadFromFile(path), 2);
  std::remove(path.c_str());
  // Across: 100 bins of 2 pixels, 9 gaps and 2 margins make 211. Down: 20 rows of 2, one gap
  // between the blocks of ten rows and 2 margins make 43.
  EXPECT_EQ(chart.Width(), 211u);
  EXPECT_EQ(chart.Height(), 43u);
  EXPECT_EQ(chart.PixelFormat(), pf24bit);
  EXPECT_EQ(chart.XResolution(), 100);
  const RGBQUAD white{255, 255, 255, 0};
  // Bin 0 at (1, 1) as a 2 x 2 square, bin 9 at (19, 1), bin 10 after a
  // one-pixel gap at (22, 1); bin 100 opens the next row at (1, 3).
  struct Where {
    int32_t bin, x, y;
  };
  // Bin 1919 is column 19 of row 19, with one gap before it each way: 1 + 2 * 19 + 1 = 40 for both
  // x and y.
  for (Where w : {Where{0, 1, 1}, Where{9, 19, 1}, Where{10, 22, 1}, Where{99, 208, 1}, Where{100, 1, 3},
                  Where{999, 208, 19}, Where{1000, 1, 22}, Where{1919, 40, 40}}) {
    const RGBQUAD c = histo.IdxToRgb(w.bin);
    for (int32_t dy = 0; dy < 2; ++dy)
      for (int32_t dx = 0; dx < 2; ++dx)
        EXPECT_TRUE(SameColour(PixelOf(chart, w.x + dx, w.y + dy), c)) << "bin " << w.bin;
  }
  EXPECT_TRUE(SameColour(PixelOf(chart, 21, 1), white));  // the gap after ten bins
  EXPECT_TRUE(SameColour(PixelOf(chart, 0, 0), white));
  EXPECT_TRUE(SameColour(PixelOf(chart, 1, 21), white));  // between the blocks
  EXPECT_TRUE(SameColour(PixelOf(chart, 42, 40), white));  // after the last bin
  // The last pixel of the chart, where the right and bottom margins meet.
  EXPECT_TRUE(SameColour(PixelOf(chart, 210, 42), white));
}
