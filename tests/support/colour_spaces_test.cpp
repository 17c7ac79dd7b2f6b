/*
 * Checks the colour conversions between RGB, HSV, XYZ and L*a*b*, the colour difference built on
 * them, and a histogram over quantised HSV bins. A colour reaches a bin by way of HSV and its
 * three step indices, and a bin turns back into a colour through the upper edges of its steps. The
 * histogram needs Init before its bins can be used, as that sets the steps, the sizes and the room
 * for the counts. The drawing tests then follow the best bins into an image as rows of coloured
 * squares.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ImageFixtures.h"
#include "support/ColorSpaces.h"

using namespace newvcl32;
using fixtures::Image;

namespace {

// Packs red into the high byte and blue into the low one. An RGBQUAD lists blue first, so
// RGBQUAD{255, 0, 0, 0} in the tests below is blue.
int32_t Quad(int r, int g, int b) { return (r << 16) | (g << 8) | b; }

void ExpectColour(RGBQUAD c, int r, int g, int b) {
  EXPECT_EQ(c.rgbRed, r);
  EXPECT_EQ(c.rgbGreen, g);
  EXPECT_EQ(c.rgbBlue, b);
}

THSVqHisto Initialised() {
  THSVqHisto h;
  h.Init();
  return h;
}

}  // namespace

// ---- RGB and HSV ------------------------------------------------------------------

TEST(ColourSpaces, HsvToRgb) {
  struct Case {
    double h, s, v;
    int32_t rgb;
  };
  // Grays (saturation 0) round, while colours with a saturation truncate: 127.5 becomes 128 in the
  // first case but 127 in the case with hue 30. The sector is the hue divided by 60, so valid hues
  // end just short of 360.
  const std::vector<Case> cases = {
      {0, 0, 0.5, Quad(128, 128, 128)},  // 127.5 rounds to even
      {0, 0, 1, Quad(255, 255, 255)},
      {120, 1, 1, Quad(0, 255, 0)},
      {0, 1, 1, Quad(255, 0, 0)},
      {240, 1, 1, Quad(0, 0, 255)},
      {300, 1, 1, Quad(255, 0, 255)},
      // Sector 0, f = 0.2: v 31.875, t 28.6875, p 27.890625, each truncated.
      {12, 0.125, 0.125, Quad(31, 28, 27)},
      {30, 0.5, 1, Quad(255, 191, 127)},  // t = 0.75 x 255 = 191.25, p = 127.5
      {12, 0.75, 0.5, Quad(127, 51, 31)},  // t = 0.5 x (1 - 0.75 x 0.8) x 255 = 51 exactly
      {360, 1, 1, 0},                     // sector 6: black
  };
  for (const Case& c : cases) EXPECT_EQ(HsvToRgb(THSV{c.h, c.s, c.v}), c.rgb) << c.h << " " << c.s << " " << c.v;
}

TEST(ColourSpaces, RgbToHsv) {
  struct Case {
    int32_t rgb;
    double h, s, v;
  };
  // Black and gray have no chroma, so their hue is given as 0. For the fourth colour red's formula
  // gives 60·(0 - 128)/255, about -30.1, and a full turn is added.
  const std::vector<Case> cases = {
      {Quad(0, 0, 255), 240, 1, 1},
      {Quad(255, 0, 0), 0, 1, 1},
      {Quad(0, 255, 0), 120, 1, 1},
      {Quad(255, 0, 128), 360 - 60 * 128.0 / 255, 1, 1},  // red the maximum, hue below 0 turned up
      {Quad(0, 0, 0), 0, 0, 0},
      {Quad(128, 128, 128), 0, 0, 128.0 / 255},
      {Quad(255, 255, 0), 60, 1, 1},  // red and green both maximal: red's formula
  };
  for (const Case& c : cases) {
    THSV hsv;
    RgbToHsv(c.rgb, hsv);
    EXPECT_NEAR(hsv.Hue, c.h, 1e-9) << std::hex << c.rgb;
    EXPECT_NEAR(hsv.Saturation, c.s, 1e-12);
    EXPECT_NEAR(hsv.Value, c.v, 1e-12);
  }
}

TEST(ColourSpaces, RgbToHsvQUsesTheDefaultStepsLoweredByAHundredth) {
  THSVq q;
  RgbToHsvQ(Quad(255, 0, 0), q);  // H 0 stays, S and V 0.99
  EXPECT_EQ(q.Hue, 0);
  // 0.99 / 0.125 is 7.92, so full saturation lands in the last bin, 7; without the lowering it
  // would give 8, one past the end.
  EXPECT_EQ(q.Saturation, 7);
  EXPECT_EQ(q.Value, 7);
  RgbToHsvQ(Quad(0, 0, 255), q);  // 239.99 / 12
  EXPECT_EQ(q.Hue, 19);
  RgbToHsvQ(Quad(0, 0, 0), q);
  EXPECT_EQ(q.Hue, 0);
  EXPECT_EQ(q.Saturation, 0);
  EXPECT_EQ(q.Value, 0);
  // A histogram with other steps still gets the default bins.
  THSVqHisto h = Initialised();
  h.hQ = 60;
  // A hue step of 60 would put blue in hue bin 3; 19 comes from the default step of 12.
  EXPECT_EQ(h.RgbToIdx(RGBQUAD{255, 0, 0, 0}), 19 + h.sizeH * (7 + h.sizeS * 7));
}

// ---- XYZ, L*a*b* and the colour difference ------------------------------------------

TEST(ColourSpaces, LinearisationXyzAndLab) {
  // The threshold itself still takes the linear branch, a plain division by 12.92. The function
  // changes its argument in place.
  double c = 0.04045;
  SrgbToLinear(c);
  EXPECT_DOUBLE_EQ(c, 0.04045 / 12.92);
  c = 0.5;
  SrgbToLinear(c);
  EXPECT_NEAR(c, 0.2140411, 1e-7);

  double x, y, z;
  RgbToXyz(Quad(255, 255, 255), x, y, z);
  EXPECT_NEAR(x, 95.05, 1e-9);
  EXPECT_NEAR(y, 100.0, 1e-9);
  EXPECT_NEAR(z, 108.9, 1e-9);
  double l, a, b;
  // The outputs come first here but last in RgbToXyz, and as all six are doubles a swapped call
  // would still compile.
  XyzToLab(l, a, b, x, y, z);
  EXPECT_NEAR(l, 100.0, 1e-9);
  // White misses zero slightly in a and b because the reference white differs a little from the
  // sums the RGB conversion gives.
  EXPECT_NEAR(a, 0.00526, 1e-4);
  EXPECT_NEAR(b, -0.0104, 1e-4);
  XyzToLab(l, a, b, 0, 0, 0);  // the linear branch: 16 / 116 on every axis
  EXPECT_NEAR(l, 0.0, 1e-12);
  EXPECT_NEAR(a, 0.0, 1e-12);
  EXPECT_NEAR(b, 0.0, 1e-12);
  RgbToXyz(Quad(255, 0, 0), x, y, z);
  EXPECT_NEAR(x, 41.24, 1e-9);
  EXPECT_NEAR(y, 21.26, 1e-9);
  EXPECT_NEAR(z, 1.93, 1e-9);
}

TEST(ColourSpaces, DeltaE94WeighsByTheFirstColoursChroma) {
  // The first colour's chroma sets the divisors: 1 + 0.045·20 = 1.9 for the chroma difference
  // here, and 1 in the next line, where the first colour is gray. The hue divisor in the last case
  // is 1 + 0.015·30 = 1.45.
  EXPECT_NEAR(DeltaE94(50, 20, 0, 50, 0, 0), 20 / 1.9, 1e-12);
  EXPECT_NEAR(DeltaE94(50, 0, 0, 50, 20, 0), 20.0, 1e-12);
  EXPECT_NEAR(DeltaE94(60, 0, 0, 50, 0, 0), 10.0, 1e-12);
  // Same chroma, different hue: all of it is hue difference.
  EXPECT_NEAR(DeltaE94(50, 30, 0, 50, 0, 30), std::sqrt(1800.0) / 1.45, 1e-9);
}

TEST(ColourSpaces, ColorDistance) {
  for (int32_t c : {Quad(0, 0, 0), Quad(255, 255, 255), Quad(12, 200, 77)}) EXPECT_EQ(ColorDistance(c, c), 0.0);
  EXPECT_NEAR(ColorDistance(Quad(255, 255, 255), Quad(0, 0, 0)), 100.0, 1e-3);
  EXPECT_GT(ColorDistance(Quad(255, 0, 0), Quad(0, 0, 255)), ColorDistance(Quad(255, 0, 0), Quad(255, 40, 0)));
  // The difference is not symmetric, so callers must keep a fixed order of arguments.
  EXPECT_NE(ColorDistance(Quad(255, 0, 0), Quad(128, 128, 128)), ColorDistance(Quad(128, 128, 128), Quad(255, 0, 0)));
}

// ---- THSVqHisto ------------------------------------------------------------------------

TEST(HSVqHisto, InitGivesThe1920DefaultBins) {
  THSVqHisto h;
  h.nBins = 5;
  h.Init();
  EXPECT_EQ(h.getSize(), 1920);
  EXPECT_EQ(h.sizeH, 30);
  EXPECT_EQ(h.sizeS, 8);
  EXPECT_EQ(h.sizeV, 8);
  EXPECT_EQ(h.nBins, 0);
  EXPECT_EQ(h.values.size(), 1920u);
  // Steps that do not divide the range add a bin.
  h.hQ = 50;
  h.sQ = 0.3;
  h.vQ = 0.25;
  // Sizes round up: 360/50 = 7.2 gives 8, 1/0.3 gives 4 and 1/0.25 is exactly 4.
  EXPECT_EQ(h.getSize(), 8 * 4 * 4);
  // Init again keeps the counts it finds.
  h.values.assign(3, 7);
  // Init restores the default steps and resizes the counts without clearing them, so the three
  // sevens stay and zeros follow.
  h.Init();
  EXPECT_EQ(h.values.size(), 1920u);
  EXPECT_EQ(h.values[2], 7);
  EXPECT_EQ(h.values[3], 0);
}

TEST(HSVqHisto, BinConversions) {
  THSVqHisto h = Initialised();
  const THSVq last = h.IdxToHsvq(1919);
  EXPECT_EQ(last.Hue, 29);
  EXPECT_EQ(last.Saturation, 7);
  EXPECT_EQ(last.Value, 7);
  // The upper edges would be 360, 1 and 1. They are held just below, which also keeps the hue out
  // of sector 6, where HsvToRgb gives black.
  const THSV edge = h.HsvQToHsv(last);
  EXPECT_DOUBLE_EQ(edge.Hue, 359.99);
  EXPECT_DOUBLE_EQ(edge.Saturation, 0.99);
  EXPECT_DOUBLE_EQ(edge.Value, 0.99);
  const THSV upper = h.HsvQToHsv(THSVq{2, 3, 4});
  EXPECT_DOUBLE_EQ(upper.Hue, 36);
  EXPECT_DOUBLE_EQ(upper.Saturation, 0.5);
  EXPECT_DOUBLE_EQ(upper.Value, 0.625);

  const THSVq zero = h.HsvToHsvQ(THSV{0, 0, 0});  // trunc(-0.001 / 12) = 0
  EXPECT_EQ(h.HsvqToIdx(zero), 0);
  const THSVq q = h.HsvToHsvQ(THSV{36, 0.5, 0.625});  // upper edges fall in the bin below
  EXPECT_EQ(q.Hue, 2);
  EXPECT_EQ(q.Saturation, 3);
  EXPECT_EQ(q.Value, 4);
  // Hue varies fastest, then saturation, then value: 2 + 30·35 = 1052. The round trips below
  // include both sides of a hue wrap (29, 30) and of a saturation wrap (239, 240).
  EXPECT_EQ(h.HsvqToIdx(q), 2 + 30 * (3 + 8 * 4));
  for (int32_t i : {0, 1, 29, 30, 239, 240, 1000, 1919}) EXPECT_EQ(h.HsvqToIdx(h.IdxToHsvq(i)), i);

  EXPECT_EQ(h.RgbToIdx(RGBQUAD{255, 0, 0, 0}), 19 + 30 * (7 + 8 * 7));  // pure blue
  // Bin (19, 7, 7) shows as H 240, S 0.99, V 0.99: (2.52, 2.52, 252.45) truncated.
  ExpectColour(h.IdxToRgb(1909), 2, 2, 252);
  // Bin 0 is shown by its upper edges, H 12, S 0.125 and V 0.125, so it is a dark gray tone and
  // not black.
  ExpectColour(h.IdxToRgb(0), 31, 28, 27);
}

TEST(HSVqHisto, Distances) {
  THSVqHisto h = Initialised();
  // The result is the squared gap of the value indices, (5 - 2)² = 9; the hues 4 and 17 play no
  // part.
  EXPECT_EQ(h.dstHSVq(THSVq{4, 0, 2}, THSVq{17, 0, 5}), 9.0);  // two grays: value indices only
  const THSVq a{3, 5, 6}, b{20, 2, 4};
  const double ab = ColorDistance(HsvToRgb(h.HsvQToHsv(a)), HsvToRgb(h.HsvQToHsv(b)));
  EXPECT_EQ(h.dstHSVq(a, b), ab);
  EXPECT_EQ(h.dstHSVq(a, a), 0.0);
  const int32_t ia = h.HsvqToIdx(a), ib = h.HsvqToIdx(b);
  EXPECT_EQ(h.dstBins(ia, ib, 1), ab);
  EXPECT_EQ(h.dstBins(ia, ib, 7), ab);
  // The bin first, then the colour's bin.
  const THSV colour{250, 0.3, 0.55};
  EXPECT_EQ(h.dstHsvBins(colour, ia), h.dstHSVq(a, h.HsvToHsvQ(colour)));
}

TEST(HSVqHisto, GetBestsGivesOneBinPerDistinctCount) {
  THSVqHisto h = Initialised();
  h.values.assign(4, 0);
  h.values = {5, 5, 3, 0};
  ArInteger bests;
  h.getBests(10, bests);
  // The two fives share one place, taken by the lower index, and a count of 0 still qualifies.
  // Negative counts, tried last, do not.
  EXPECT_EQ(bests, (ArInteger{0, 2, 3}));
  h.getBests(2, bests);
  EXPECT_EQ(bests, (ArInteger{0, 2}));
  h.getBests(0, bests);
  EXPECT_TRUE(bests.empty());
  h.values = {1, 4, 9, 4, 9, 2};
  h.getBests(6, bests);
  EXPECT_EQ(bests, (ArInteger{2, 1, 5, 0}));
  h.values = {-3, -1};
  h.getBests(3, bests);
  EXPECT_TRUE(bests.empty());
}

TEST(HSVqHisto, PlotToDrawsTheBestBinsInRows) {
  THSVqHisto h = Initialised();
  h.values[1909] = 10;  // blue
  h.values[0] = 7;      // then bin 0, then bin 1 with count 0
  const RGBQUAD blue = h.IdxToRgb(1909), first = h.IdxToRgb(0), second = h.IdxToRgb(1);

  // Where 59 x 39: room for 19 bins, three distinct counts.
  auto d = Image(60, 40, pf24bit, 0xFFFFFF);
  // The limit comes from the area: 59·39 / 121 gives 19, each square taking 11 x 11 with its gap.
  // Squares are 10 pixels wide and start at 1, 12 and 23.
  h.plotTo(*d, Rect(0, 0, 59, 39));
  ExpectColour(d->GetPixelRGB(1, 1), blue.rgbRed, blue.rgbGreen, blue.rgbBlue);
  ExpectColour(d->GetPixelRGB(10, 10), blue.rgbRed, blue.rgbGreen, blue.rgbBlue);
  ExpectColour(d->GetPixelRGB(11, 5), 255, 255, 255);
  ExpectColour(d->GetPixelRGB(0, 0), 255, 255, 255);
  ExpectColour(d->GetPixelRGB(12, 1), first.rgbRed, first.rgbGreen, first.rgbBlue);
  ExpectColour(d->GetPixelRGB(23, 1), second.rgbRed, second.rgbGreen, second.rgbBlue);
  ExpectColour(d->GetPixelRGB(34, 1), 255, 255, 255);

  // Where only 25 wide: the third square wraps to the next row at Left.
  auto narrow = Image(60, 40, pf24bit, 0xFFFFFF);
  // A third square at x = 23 would end beyond 25, so it moves to row 12. It starts at Left itself,
  // without the one-pixel margin of the first row.
  h.plotTo(*narrow, Rect(0, 0, 25, 39));
  ExpectColour(narrow->GetPixelRGB(23, 1), 255, 255, 255);
  ExpectColour(narrow->GetPixelRGB(0, 12), second.rgbRed, second.rgbGreen, second.rgbBlue);
  ExpectColour(narrow->GetPixelRGB(9, 21), second.rgbRed, second.rgbGreen, second.rgbBlue);

  // A square is drawn only when x + 10 < width and y + 10 < height.
  auto small = Image(22, 12, pf24bit, 0xFFFFFF);
  h.plotTo(*small, Rect(0, 0, 59, 39));
  ExpectColour(small->GetPixelRGB(1, 1), blue.rgbRed, blue.rgbGreen, blue.rgbBlue);
  // The second square fails the test by one: 12 + 10 = 22 is not below the width of 22.
  ExpectColour(small->GetPixelRGB(12, 1), 255, 255, 255);

  // Squares that would start before the image are skipped.
  auto shifted = Image(60, 40, pf24bit, 0xFFFFFF);
  // The first square would start at x = -5. It still uses up its bin, so blue is lost and the next
  // bin appears at 6.
  h.plotTo(*shifted, Rect(-6, 0, 59, 39));
  ExpectColour(shifted->GetPixelRGB(0, 1), 255, 255, 255);
  ExpectColour(shifted->GetPixelRGB(6, 1), first.rgbRed, first.rgbGreen, first.rgbBlue);

  // An area too small for one square draws nothing.
  auto tiny = Image(60, 40, pf24bit, 0xFFFFFF);
  auto before = fixtures::Block(*tiny);
  // 10·12 = 120 is less than the 121 one square needs, so the room comes to 0 bins.
  h.plotTo(*tiny, Rect(0, 0, 10, 12));
  EXPECT_EQ(fixtures::Block(*tiny), before);
}

TEST(HSVqHisto, PlotToRighWidensTheImageBy28Columns) {
  THSVqHisto h = Initialised();
  h.values[1909] = 10;
  h.values[0] = 7;
  const RGBQUAD blue = h.IdxToRgb(1909), first = h.IdxToRgb(0);
  auto d = Image(20, 15, pf24bit, fixtures::Rgb(40, 50, 60));
  // The result is a new image with the source on the left and a white strip on the right, where
  // the squares start at 20 + 1 and 20 + 12. The source keeps its width.
  std::unique_ptr<TDIB> out = h.plotToRigh(*d, nullptr);
  ASSERT_EQ(out->Width(), 48u);
  ASSERT_EQ(out->Height(), 15u);
  EXPECT_EQ(out->PixelFormat(), pf24bit);
  EXPECT_EQ(out->GetPixelValue(5, 5), int32_t(fixtures::Rgb(40, 50, 60)));
  EXPECT_EQ(out->GetPixelValue(20, 0), 0xFFFFFF);
  ExpectColour(out->GetPixelRGB(21, 1), blue.rgbRed, blue.rgbGreen, blue.rgbBlue);
  ExpectColour(out->GetPixelRGB(32, 1), first.rgbRed, first.rgbGreen, first.rgbBlue);
  ExpectColour(out->GetPixelRGB(20, 14), 255, 255, 255);  // the third would not fit below
  EXPECT_EQ(d->Width(), 20u);
}

TEST(HSVqHisto, BinConversionsBeforeTheSizesAreSetRaise) {
  THSVqHisto h;
  // Before Init the sizes are zero, and splitting an index into its three parts divides by them.
  EXPECT_THROW(h.IdxToHsvq(5), EDivByZero);
}
