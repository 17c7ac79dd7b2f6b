// Border cleaning, auto-crop and paper auto-size.
#include <gtest/gtest.h>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Image;

namespace {

// A white 1-bit page (New's palette: 0 black, 1 white) with black filled
// over Block; resolution dpi both ways.
std::unique_ptr<TDIB> PageWithBlock(int32_t w, int32_t h, int32_t dpi, const TRect& block) {
  auto d = fixtures::Blank(w, h, pf1bit, dpi);
  d->FillRect(Rect(0, 0, w - 1, h - 1), 1);
  d->FillRect(block, 0);
  return d;
}

}  // namespace

TEST(AutoCrop, CropsToThePageInsideTheBorder) {
  auto d = Image(60, 40, pf1bit, [](int32_t x, int32_t y) { return x < 4 || y < 2 || x >= 50 || y >= 37 ? 0 : 1; });
  EXPECT_EQ(d->AutoCrop(1.0f, 0), Rect(4, 2, 49, 36));
  EXPECT_EQ(d->Width(), 46u);
  EXPECT_EQ(d->Height(), 35u);
  EXPECT_EQ(d->GetPixelValue(0, 0), 1);
  EXPECT_EQ(d->FindBlackBorder(1.0, 0), Rect(0, 0, 45, 34));
}

TEST(AutoCrop, EmptyOrThinRectangleLeavesTheImage) {
  auto black = Image(30, 20, pf1bit, 0);
  EXPECT_EQ(black->AutoCrop(1.0f, 0), Rect(30, 20, -1, -1));
  EXPECT_EQ(black->Width(), 30u);
  // A single light column between black ones: Left = Right.
  auto thin = Image(30, 20, pf1bit, [](int32_t x, int32_t) { return x == 10 ? 1 : 0; });
  EXPECT_EQ(thin->AutoCrop(1.0f, 0), Rect(10, 0, 10, 19));
  EXPECT_EQ(thin->Width(), 30u);
  EXPECT_EQ(thin->Height(), 20u);
}

TEST(BorderIsBlack, MoreThanHalfTheSamples) {
  // 100 x 50: 300 samples, limit 150.
  auto frame = Image(100, 50, pf1bit, [](int32_t x, int32_t y) { return x == 0 || y == 0 || x == 99 || y == 49 ? 0 : 1; });
  EXPECT_TRUE(frame->BorderIsBlack());
  // Top and bottom rows black: 200 samples.
  auto rows = Image(100, 50, pf1bit, [](int32_t, int32_t y) { return y == 0 || y == 49 ? 0 : 1; });
  EXPECT_TRUE(rows->BorderIsBlack());
  auto fifty = Image(100, 50, pf1bit, [](int32_t x, int32_t y) { return y == 0 || (x == 0 && y > 0 && y < 49) ? 0 : 1; });
  // Top row: 100 samples, (0, 0) and (99, 0) twice more from the columns: 102;
  // left column rows 1-48: 48. Total 150: not more than half.
  EXPECT_FALSE(fifty->BorderIsBlack());
  fifty->SetPixelValue(1, 49, 0);  // one more sample
  EXPECT_TRUE(fifty->BorderIsBlack());
}

TEST(BorderIsBlack, EitherPolarityAndDepth) {
  auto inverted = Image(20, 10, pf1bit, 1);
  inverted->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  inverted->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  EXPECT_TRUE(inverted->BorderIsBlack());
  EXPECT_TRUE(Image(20, 10, pf8bit, 0)->BorderIsBlack());
  EXPECT_FALSE(Image(20, 10, pf24bit, int32_t(fixtures::Rgb(255, 255, 255)))->BorderIsBlack());
  TDIB empty;
  EXPECT_THROW(empty.BorderIsBlack(), EIntOverflow);
}

TEST(AutoSize, A4PageAt200Dpi) {
  // Content 1601 x 2301 at (120, 80): A4 at 200 dpi is 1654 x 2338, and the
  // crop takes one pixel more each way.
  auto d = PageWithBlock(1800, 2500, 200, Rect(120, 80, 1720, 2380));
  ASSERT_EQ(d->FindWhiteBorder(1.0, 0), Rect(120, 80, 1720, 2380));
  d->AutoSize(1.0f, 0.0f, "A4", 10.0f);
  EXPECT_EQ(d->Width(), 1655u);
  EXPECT_EQ(d->Height(), 2339u);
  // Left = 120 - (1654 - 1601) div 2 = 94, Top = 80 - (2338 - 2301) div 2 = 62.
  EXPECT_EQ(d->FindWhiteBorder(1.0, 0), Rect(26, 18, 1626, 2318));
}

TEST(AutoSize, BestFormatByAreaCaseAndSeparatorsIgnored) {
  // Letter (1700 x 2200) is nearer in area than A4.
  auto d = PageWithBlock(1800, 2500, 200, Rect(120, 80, 1720, 2380));
  d->AutoSize(1.0f, 0.0f, "a4, letter", 10.0f);
  EXPECT_EQ(d->Width(), 1701u);
  EXPECT_EQ(d->Height(), 2201u);
}

TEST(AutoSize, TiesGoToTheLaterRow) {
  // At 50 dpi Letter is 425 x 550 and Legal 425 x 700; content 425 x 625
  // lies halfway in area between them.
  auto d = PageWithBlock(500, 800, 50, Rect(30, 60, 454, 684));
  d->AutoSize(1.0f, 0.0f, "Letter;Legal", 15.0f);
  EXPECT_EQ(d->Width(), 426u);
  EXPECT_EQ(d->Height(), 701u);  // Legal
}

TEST(AutoSize, TurnedFit) {
  // A5 at 100 dpi is 584 x 827; content 820 x 580 only fits it turned.
  auto d = PageWithBlock(900, 700, 100, Rect(40, 60, 859, 639));
  d->AutoSize(1.0f, 0.0f, "A5", 5.0f);
  EXPECT_EQ(d->Width(), 828u);
  EXPECT_EQ(d->Height(), 585u);
}

TEST(AutoSize, EmptyFormatsCropToTheWidenedContent) {
  auto d = PageWithBlock(300, 200, 100, Rect(50, 40, 199, 139));
  d->AutoSize(1.0f, 0.1f, "", 10.0f);  // 10 pixels more each way
  EXPECT_EQ(d->Width(), 170u);
  EXPECT_EQ(d->Height(), 120u);
}

TEST(AutoSize, CasesThatLeaveTheImage) {
  // The widened content covers the whole image.
  auto whole = PageWithBlock(300, 200, 100, Rect(5, 5, 294, 194));
  whole->AutoSize(1.0f, 0.1f, "A4", 10.0f);
  EXPECT_EQ(whole->Width(), 300u);
  // No allowed format fits.
  auto none = PageWithBlock(300, 200, 100, Rect(50, 40, 199, 139));
  none->AutoSize(1.0f, 0.0f, "A0", 10.0f);
  EXPECT_EQ(none->Width(), 300u);
  EXPECT_EQ(none->Height(), 200u);
  // A page without content: nothing to size.
  auto blank = PageWithBlock(300, 200, 100, Rect(-1, -1, -1, -1));
  blank->AutoSize(1.0f, 0.1f, "", 10.0f);
  EXPECT_EQ(blank->Width(), 300u);
  EXPECT_EQ(blank->Height(), 200u);
  TDIB empty;
  EXPECT_THROW(empty.AutoSize(1.0f, 0.0f, "", 10.0f), EIntOverflow);
}

TEST(CleanBorders, PaintsOutsideTheAreaAndAlwaysTheOuterLines) {
  auto d = Image(20, 12, pf8bit, 0);  // black page: the background estimate is 255 on the empty light side
  const int32_t bg = d->GetBackGroundColor();
  ASSERT_EQ(bg, 255);
  d->CleanBorders(Rect(0, 0, 19, 11));
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool outer = x == 0 || y == 0 || x == 19 || y == 11;
      EXPECT_EQ(d->GetPixelValue(x, y), outer ? bg : 0) << x << ", " << y;
    }
}

TEST(CleanBorders, InnerArea) {
  auto d = Image(20, 12, pf1bit, 0);  // all black; 1-bit background is the white value
  d->CleanBorders(Rect(5, 3, 14, 8));
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 5 && x <= 14 && y >= 3 && y <= 8;
      EXPECT_EQ(d->GetPixelValue(x, y), inside ? 0 : 1) << x << ", " << y;
    }
  TDIB empty;
  EXPECT_THROW(empty.CleanBorders(Rect(0, 0, 0, 0)), EIntOverflow);
}

TEST(AutoCleanBorders, TopBandIsPaintedUpToTheFirstLightPixel) {
  // 100 dpi, limit 0.5 inch = 50 rows: each column's top walk paints the 20
  // black rows and stops at row 20.
  auto d = Image(40, 80, pf1bit, [](int32_t x, int32_t y) { return y < 20 || (y == 30 && x == 7) ? 0 : 1; }, 100);
  d->AutoCleanBorders(0.5, 0);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(d->GetPixelValue(x, y), y == 30 && x == 7 ? 0 : 1) << x << ", " << y;
}

TEST(AutoCleanBorders, HolesLetTheWalkReachFurther) {
  // Column 100 has a black pixel at row 30 behind ten light ones: MaxHoles 10
  // reaches it, 9 does not. The image is wide enough that no row walk
  // reaches column 100.
  auto make = [] {
    return Image(200, 80, pf1bit, [](int32_t x, int32_t y) { return y < 20 || (y == 30 && x == 100) ? 0 : 1; }, 100);
  };
  auto nine = make();
  nine->AutoCleanBorders(0.35, 9);
  EXPECT_EQ(nine->GetPixelValue(100, 30), 0);
  auto ten = make();
  ten->AutoCleanBorders(0.35, 10);
  EXPECT_EQ(ten->GetPixelValue(100, 30), 1);
}

TEST(AutoCleanBorders, NegativeMaxHolesFollowsResolution) {
  // 200 dpi: 8 holes. A black pixel behind 8 light ones is reached, behind 9 not.
  auto make = [](int32_t gap) {
    return Image(600, 400, pf1bit, [=](int32_t x, int32_t y) { return y < 5 || (y == 5 + gap && x == 300) ? 0 : 1; }, 200);
  };
  auto eight = make(8);
  eight->AutoCleanBorders(0.2, -1);
  EXPECT_EQ(eight->GetPixelValue(300, 13), 1);
  auto nine = make(9);
  nine->AutoCleanBorders(0.2, -1);
  EXPECT_EQ(nine->GetPixelValue(300, 14), 0);
}

TEST(AutoCleanBorders, GrayImageIsPaintedWithTheBackground) {
  // Light page 230 with mid-gray print, black band on the left 6 columns.
  auto d = fixtures::Gray(60, 40, [](int32_t x, int32_t y) {
    if (x < 6) return 0;
    return x >= 20 && x < 40 && y >= 10 && y < 30 ? 101 : 230;
  });
  const int32_t bg = d->GetBackGroundColor();
  ASSERT_EQ(bg, 230);
  d->AutoCleanBorders(0.05, 0);  // 300 dpi: 15 pixels
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_NEAR(d->GetPixelValue(x, y), bg, 2) << x << ", " << y;
  EXPECT_EQ(d->GetPixelValue(30, 20), 101);
  TDIB empty;
  EXPECT_THROW(empty.AutoCleanBorders(0.5, 0), EIntOverflow);
}
