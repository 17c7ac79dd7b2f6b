/*
 * Pins down how TDIB compares two images and how it thickens black ink, on small pictures whose
 * results can be worked out by hand. Distance adds up, over the receiver's pixels, the squared
 * distance to the same level in the other image. The correlations give a coefficient from -1 to 1
 * over whole images, under a mask, or at a position on a larger page. Darkize returns a new 1-bit
 * image. The tests build their own pictures, so no state or order links them.
 */
#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "analysis/blob_fixtures.h"

namespace {

using namespace fixtures;
using newvcl32::TDIB;
using vcl::EIntOverflow;
using vcl::Rect;

// ---- Distance -----------------------------------------------------------------

TEST(Distance, IdenticalImagesAreAtZero) {
  auto a = Gray(30, 20, [](int x, int y) { return (x * 7 + y * 3) % 256; });
  auto b = a->Duplicate();
  EXPECT_EQ(a->Distance(*b), 0);
}

TEST(Distance, LevelMissingEverywhereChargesTwiceTheRadiusSquared) {
  auto white = Image(100, 100, vcl::pf8bit, 255);
  auto black = Image(100, 100, vcl::pf8bit, 0);
  // 50000000 over 100 x 100 pixels is 5000 each, which is 2 x 50^2: no pixel finds its level, so
  // each one pays that fixed charge.
  EXPECT_EQ(white->Distance(*black), 50000000);
}

TEST(Distance, DisplacedPixelChargesBothEnds) {
  auto a = MonoPage(30, 30, {Rect(10, 10, 10, 10)});
  auto b = MonoPage(30, 30, {Rect(12, 10, 12, 10)});
  // The sum runs over a's pixels: at (10,10) black is found two columns away, 4; at (12,10) white
  // is found next door, 1. Elsewhere the levels agree and add nothing.
  EXPECT_EQ(a->Distance(*b), 5);
}

TEST(Distance, FirstSquareWithTheLevelDecidesEvenWhenACloserOneLiesOutside) {
  // (20,10) differs; the square of radius 3 holds (23,13) at 18, while
  // (24,10) at 16 would be met only at radius 4: the square's own minimum counts.
  auto a = Gray(40, 20, [](int x, int y) { return x == 20 && y == 10 ? 0 : 200; });
  // Taking the nearest pixel overall would give 16 + 1 + 1 = 18, so the total of 20 tells the two
  // searches apart.
  auto b = Gray(40, 20, [](int x, int y) { return (x == 23 && y == 13) || (x == 24 && y == 10) ? 0 : 200; });
  // (23,13) and (24,10) find 200 next to them: 1 each.
  EXPECT_EQ(a->Distance(*b), 20);
}

TEST(Distance, ColourImagesCompareTheirWeighedGray) {
  // Same gray from two colours adds nothing; the odd pixel finds its gray
  // one column away.
  auto a = Image(12, 8, vcl::pf24bit, [](int x, int y) { return x == 4 && y == 4 ? Rgb(0, 0, 0) : Rgb(90, 90, 90); });
  auto b = Image(12, 8, vcl::pf24bit, [](int x, int y) { return x == 5 && y == 4 ? Rgb(0, 0, 0) : Rgb(90, 90, 90); });
  EXPECT_EQ(a->Distance(*b), 2);
  // The 32-bit copy must score the same 2 against a 24-bit image: the two depths can be mixed as
  // long as the sizes match.
  auto c = Image(12, 8, vcl::pf32bit, [&](int x, int y) { return a->GetPixelValue(x, y); });
  EXPECT_EQ(c->Distance(*b), 2);
}

TEST(Distance, RefusesOtherSizesAndEmptyImages) {
  auto a = Gray(10, 10, [](int, int) { return 0; });
  auto b = Gray(11, 10, [](int, int) { return 0; });
  ExpectMessage([&] { a->Distance(*b); }, "This operation requires same size bitmaps !");
  // An empty image has the same size as itself, so the size check does not stop it and a different
  // error is expected.
  TDIB empty;
  EXPECT_THROW(empty.Distance(empty), EIntOverflow);
}

// ---- Correlations -------------------------------------------------------------

TEST(Correlation, IdenticalInverseAndUniform) {
  auto a = MonoPage(20, 15, {Rect(2, 3, 8, 9), Rect(12, 1, 14, 13)});
  auto same = a->Duplicate();
  EXPECT_DOUBLE_EQ(a->Correlation(*same), 1.0);
  auto inverse = Image(20, 15, vcl::pf1bit, [&](int x, int y) { return 1 - a->GetPixelValue(x, y); });
  EXPECT_DOUBLE_EQ(a->Correlation(*inverse), -1.0);
  // A uniform image has no variance, which would make the coefficient 0 / 0; the result is 0
  // instead, whichever side the image is on.
  auto uniform = MonoPage(20, 15);
  EXPECT_EQ(a->Correlation(*uniform), 0.0);
  EXPECT_EQ(uniform->Correlation(*a), 0.0);
}

TEST(Correlation, NormalisesEachImageByItsOwnFormat) {
  // 1-bit values 0/1 against 8-bit levels 0/255: the same picture, coefficient 1.
  auto mono = MonoPage(12, 12, {Rect(3, 3, 7, 7)});
  auto gray = Gray(12, 12, [&](int x, int y) { return mono->GetPixelValue(x, y) * 255; });
  // A constant factor such as 255 cancels out of the coefficient, because the covariance is
  // divided by the spread of both images; only rounding is left, hence the tolerance.
  EXPECT_NEAR(mono->Correlation(*gray), 1.0, 1e-12);
}

TEST(Correlation, KnownCoefficient) {
  // a = 0,1,2,3 ; b = 0,2,1,3 (x 1/255): Sab = 4, Saa = Sbb = 5.
  auto a = Gray({{0, 1, 2, 3}});
  // Both means are 1.5, so the products of the deviations are 2.25 - 0.25 - 0.25 + 2.25 = 4,
  // divided by sqrt(5 x 5).
  auto b = Gray({{0, 2, 1, 3}});
  EXPECT_NEAR(a->Correlation(*b), 0.8, 1e-12);
}

TEST(Correlation, Messages) {
  auto a = Gray(10, 10, [](int x, int) { return x; });
  auto taller = Gray(10, 11, [](int x, int) { return x; });
  auto mask = MonoPage(10, 10);
  auto wideMask = MonoPage(11, 10);
  auto grayMask = Gray(10, 10, [](int, int) { return 0; });
  const std::string size = "Correlation available only on same size image";
  ExpectMessage([&] { a->Correlation(*taller); }, size);
  // Image and mask both have a wrong size here, and the image's message wins, so the order of the
  // two checks matters.
  ExpectMessage([&] { a->CorrelationWithMask(*taller, *wideMask); }, size);
  ExpectMessage([&] { a->CorrelationWithMask(*a, *wideMask); }, "Correlation available only on same size mask");
  ExpectMessage([&] { a->CorrelationWithMask(*a, *grayMask); }, "Correlation mask is not 1 bit per pixel");
  EXPECT_NO_THROW(a->CorrelationWithMask(*a, *mask));
}

TEST(CorrelationAt, MatchesTheCutOutWindowAndRefusesWindowsOutside) {
  auto page = Gray(40, 30, [](int x, int y) { return (x * x + 3 * y * x + y) % 251; });
  auto cut = page->GetSubImage(Rect(10, 5, 19, 14), false);
  EXPECT_NEAR(cut->CorrelationAt(*page, 10, 5), 1.0, 1e-12);
  EXPECT_LT(cut->CorrelationAt(*page, 11, 5), 0.999);
  // The rectangle includes both edges, so cut is 10 x 10 and (30,20) is the last position that
  // fits on the 40 x 30 page; one column further is refused.
  EXPECT_NO_THROW(cut->CorrelationAt(*page, 30, 20));
  ExpectMessage([&] { cut->CorrelationAt(*page, 31, 20); }, "Invalid rect !");
  ExpectMessage([&] { cut->CorrelationAt(*page, -1, 0); }, "Invalid rect !");
}

TEST(CorrelationWithMask, AllBlackMaskEqualsPlainCorrelation) {
  auto a = Gray(16, 9, [](int x, int y) { return (x * 13 + y * 7) % 256; });
  auto b = Gray(16, 9, [](int x, int y) { return (x * 5 + y * y) % 256; });
  auto allBlack = Blank(16, 9, vcl::pf1bit);
  EXPECT_DOUBLE_EQ(a->CorrelationWithMask(*b, *allBlack), a->Correlation(*b));
}

TEST(CorrelationWithMask, SumsOnlyUnderBlackButMeansOverAll) {
  // Means over all four: a0 = b0 = 1.5 (x 1/255). The mask keeps columns 0
  // and 3: a - a0 = -1.5, 1.5; b - b0 = 1.5, -0.5 -> Sab = -3, Saa = 4.5, Sbb = 2.5.
  auto a = Gray({{0, 1, 2, 3}});
  auto b = Gray({{3, 0, 2, 1}});
  // Means taken over the kept columns alone would be 1.5 and 2 and give exactly -1. The expected
  // value is about -0.894, so the test notices if the means are restricted too.
  auto mask = Mono({"#..#"});
  EXPECT_NEAR(a->CorrelationWithMask(*b, *mask), -3.0 / std::sqrt(4.5 * 2.5), 1e-12);
  auto whiteFirstMask = Mono({"#..#"}, true);  // black value 1
  // Pixels are selected by the mask's black value, not by a stored 0, so reversing the polarity
  // must not change the result.
  EXPECT_NEAR(a->CorrelationWithMask(*b, *whiteFirstMask), -3.0 / std::sqrt(4.5 * 2.5), 1e-12);
}

// ---- Darkize ------------------------------------------------------------------

TEST(Darkize, ThickensBlackOneRowUpAndDown) {
  auto page = MonoPage(12, 10, {Rect(5, 5, 5, 5)});
  page->SetXResolution(200);
  auto d = page->Darkize();
  ASSERT_EQ(d->PixelFormat(), vcl::pf1bit);
  EXPECT_EQ(d->Width(), 12u);
  EXPECT_EQ(d->Height(), 10u);
  EXPECT_EQ(d->XResolution(), 200);
  const int black = d->GetBlackValue();
  // Rows 0 and 9 are left out because they do not follow the thickening rule; they are checked
  // below.
  for (int y = 1; y <= 8; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(d->GetPixelValue(x, y) == black, x == 5 && y >= 4 && y <= 6) << x << "," << y;
  // The first and last rows hold 0 whatever the page shows, and 0 is black in this polarity.
  for (int x = 0; x < 12; ++x) {
    EXPECT_EQ(d->GetPixelValue(x, 0), black);
    EXPECT_EQ(d->GetPixelValue(x, 9), black);
  }
}

TEST(Darkize, KeepsTheReceiversPolarity) {
  auto page = Mono({"......", "......", "..#...", "......", "......"}, true);
  auto d = page->Darkize();
  EXPECT_EQ(d->GetBlackValue(), 1);
  // With black value 1 the zeros in the first and last rows read as white, so they appear as dots
  // here although they were black in the test above.
  EXPECT_EQ(Rows(*d, 1), (std::vector<std::string>{"......", "..#...", "..#...", "..#...", "......"}));
}

TEST(Darkize, RowsAndFormat) {
  EXPECT_THROW(MonoPage(8, 1)->Darkize(), EIntOverflow);
  // With two rows both are end rows, so the result is all 0 and the ink in column 1 has no
  // influence on it.
  auto two = MonoPage(8, 2, {Rect(1, 0, 1, 1)});
  auto d = two->Darkize();
  EXPECT_EQ(Rows(*d, 0), (std::vector<std::string>{"########", "########"}));
  ExpectMessage([] { Gray(4, 4, [](int, int) { return 0; })->Darkize(); },
                "This operation requires 1 bit per pixel bitmap !");
}

}  // namespace
