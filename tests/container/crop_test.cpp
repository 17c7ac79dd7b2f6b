// ShiftHorizontal, ShiftVertical, Crop, AddBorder and the trapezoids.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// The added 1 makes the pixel at the origin nonzero, so it differs from zeroed memory. The mask
// keeps values within one byte.
uint32_t Pattern(int32_t x, int32_t y) { return uint32_t(x * 7 + y * 13 + 1) & 0xFF; }
uint32_t Bits(int32_t x, int32_t y) { return uint32_t((x * 3 + y * 5) % 7 < 3); }

}  // namespace

TEST(ShiftVertical, UpFillsTheFreedBottomRows) {
  auto d = Image(6, 5, pf8bit, Pattern);
  // A negative delta moves rows up: row y now shows the old row y + 2, and the last two rows are
  // freed.
  d->ShiftVertical(-2, 255);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), Pattern(x, y + 2));
  // The fill covers the whole stride. Six pixels take 8 bytes per row, and the two padding bytes
  // are 255 as well.
  for (int32_t y = 3; y < 5; ++y)
    for (uint32_t i = 0; i < d->BytesPerLine(); ++i) EXPECT_EQ(d->ScanLine(y)[i], 255);
}

TEST(ShiftVertical, DownOnOneBitFillsWholeBytes) {
  auto d = Image(10, 6, pf1bit, Bits);
  // Background 1 in a 1-bit image becomes the byte 0xFF, eight pixels of value 1, and goes into
  // all 4 bytes of each freed row.
  d->ShiftVertical(3, 1);
  for (int32_t y = 0; y < 3; ++y)
    for (uint32_t i = 0; i < d->BytesPerLine(); ++i) EXPECT_EQ(d->ScanLine(y)[i], 0xFF);
  for (int32_t y = 3; y < 6; ++y)
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), Bits(x, y - 3));
}

TEST(ShiftVertical, BackgroundByteByFormat) {
  // 4 bits repeat the nibble; 24 bits keep only the low (red) byte.
  auto four = Image(4, 2, pf4bit, Pattern);
  four->ShiftVertical(1, 0x3);
  EXPECT_EQ(four->ScanLine(0)[0], 0x33);
  auto rgb = Image(2, 2, pf24bit, Pattern);
  // The low byte 0x33 is repeated in all three colour bytes, which gives 0x333333.
  rgb->ShiftVertical(-1, 0x112233);
  EXPECT_EQ(uint32_t(rgb->GetPixelValue(0, 1)), 0x333333u);
}

TEST(ShiftVertical, MoreThanTheHeightEmptiesThePicture) {
  // A delta of 5 in either direction is the boundary, where no row of the five survives. INT_MIN
  // has no positive counterpart in 32 bits, so plain negation cannot give its distance.
  for (int32_t delta : {-5, 5, -1000, 1000, INT_MIN}) {
    auto d = Image(6, 5, pf8bit, Pattern);
    d->ShiftVertical(delta, 9);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(d->GetPixelValue(x, y), 9);
  }
}

TEST(ShiftVertical, WithoutRowsRaisesUnlessDeltaIsZero) {
  TDIB d;
  d.New(5, 0, pf8bit, 300, 300);
  // A zero delta returns without an error even when there are no rows; with any other delta tested
  // here the missing rows raise.
  EXPECT_NO_THROW(d.ShiftVertical(0, 0));
  EXPECT_THROW(d.ShiftVertical(1, 0), EIntOverflow);
  EXPECT_THROW(d.ShiftHorizontal(1, 0), EIntOverflow);
}

TEST(ShiftHorizontal, MovesEveryRow) {
  auto d = Image(9, 3, pf8bit, Pattern);
  d->ShiftHorizontal(2, 200);
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(d->GetPixelValue(0, y), 200);
    EXPECT_EQ(d->GetPixelValue(1, y), 200);
    for (int32_t x = 2; x < 9; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), Pattern(x - 2, y));
  }
}

TEST(Crop, KeepsTheAreaWithItsTopLeftAtTheOrigin) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    // Expected values are cut to what a pixel can hold: one bit, four bits or a byte. Without this
    // the comparison would fail in the narrow formats.
    auto value = [&](int32_t x, int32_t y) { return pf == pf1bit ? Bits(x, y) : pf == pf4bit ? Pattern(x, y) & 15 : Pattern(x, y); };
    auto d = Image(100, 50, pf, value, 200);
    // Crop counts both corners in: 19 - 10 + 1 = 10 columns and 14 - 5 + 1 = 10 rows. Column 10 is
    // bit 2 of its byte in a 1-bit image, so that case needs a shift within bytes.
    d->Crop(Rect(10, 5, 19, 14));
    ASSERT_EQ(d->Width(), 10u);
    ASSERT_EQ(d->Height(), 10u);
    EXPECT_EQ(d->PixelFormat(), pf);
    EXPECT_EQ(d->XResolution(), 200);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(uint32_t(d->GetPixelValue(x, y)), value(x + 10, y + 5)) << x << "," << y;
  }
}

struct CropCase {
  const char* Name;
  TRect Area;
  int32_t Left, Top, Width, Height;  // the expected part of a 100 x 50 image
};

class CropAreas : public ::testing::TestWithParam<CropCase> {};

// The expected part is checked pixel by pixel against the pattern at its old place, so a result of
// the right size cut from the wrong corner still fails.
TEST_P(CropAreas, ClipsAndOrdersTheArea) {
  const CropCase& c = GetParam();
  auto d = Image(100, 50, pf8bit, Pattern);
  d->Crop(c.Area);
  ASSERT_EQ(d->Width(), uint32_t(c.Width));
  ASSERT_EQ(d->Height(), uint32_t(c.Height));
  for (int32_t y = 0; y < c.Height; ++y)
    for (int32_t x = 0; x < c.Width; ++x) ASSERT_EQ(uint32_t(d->GetPixelValue(x, y)), Pattern(x + c.Left, y + c.Top));
}

// Corners are put in order and clipped to 0..99 and 0..49. Right edge 200 becomes 99, so 99 - 90 +
// 1 = 10 columns remain; left edge -7 becomes 0, so 4 - 0 + 1 = 5 remain. An area with no pixel in
// common with the image gives one pixel, the one at the origin. The names become part of the test
// names, so GoogleTest needs them unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Areas, CropAreas,
    ::testing::Values(CropCase{"PastTheCorner", Rect(90, 40, 200, 100), 90, 40, 10, 10},
                      CropCase{"CornersExchanged", Rect(19, 14, 10, 5), 10, 5, 10, 10},
                      CropCase{"BeforeTheOrigin", Rect(-7, -3, 4, 2), 0, 0, 5, 3},
                      CropCase{"OneColumnThin", Rect(10, 5, 10, 30), 10, 5, 1, 26},
                      CropCase{"OneRowThin", Rect(3, 7, 60, 7), 3, 7, 58, 1},
                      CropCase{"TheLastPixel", Rect(99, 49, 99, 49), 99, 49, 1, 1},
                      CropCase{"TheWholeImage", Rect(0, 0, 99, 49), 0, 0, 100, 50},
                      CropCase{"WhollyOutside", Rect(200, 200, 300, 300), 0, 0, 1, 1},
                      CropCase{"WhollyLeftOfIt", Rect(-20, 10, -5, 20), 0, 0, 1, 1}),
    [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.Name); });

TEST(Crop, OnePixelWideImageKeepsTheChosenRows) {
  auto d = Image(1, 20, pf8bit, Pattern);
  d->Crop(Rect(0, 3, 0, 7));
  ASSERT_EQ(d->Width(), 1u);
  ASSERT_EQ(d->Height(), 5u);
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(uint32_t(d->GetPixelValue(0, y)), Pattern(0, y + 3));
}

TEST(Crop, WholeImageLeavesEveryByte) {
  auto d = Image(13, 7, pf1bit, Bits);
  // The bytes are saved first because Crop changes the image itself. The comparison takes in the
  // padding: 13 pixels need 2 bytes of each 4-byte row.
  std::vector<uint8_t> before(d->Bits(), d->Bits() + d->BytesPerLine() * d->Height());
  d->Crop(Rect(0, 0, 12, 6));
  EXPECT_EQ(std::vector<uint8_t>(d->Bits(), d->Bits() + d->BytesPerLine() * d->Height()), before);
}

TEST(Crop, ImageWithoutRowsOrColumnsRaises) {
  TDIB rows, cols;
  rows.New(10, 0, pf8bit, 300, 300);
  cols.New(0, 10, pf8bit, 300, 300);
  EXPECT_THROW(rows.Crop(Rect(0, 0, 5, 5)), EIntOverflow);
  EXPECT_THROW(cols.Crop(Rect(0, 0, 5, 5)), EIntOverflow);
}

TEST(Crop, UnsupportedFormatRaisesBeforeMovingRows) {
  auto d = Image(10, 10, pf15bit, Pattern);
  // Left edge 2 calls for a sideways shift, which 15-bit rows do not support. The error must come
  // before any row has moved, so size and pixels are still the old ones.
  EXPECT_EQ(MessageOf([&] { d->Crop(Rect(2, 2, 5, 5)); }), "Bit depht not supported for ShiftLine !");
  EXPECT_EQ(d->Width(), 10u);
  EXPECT_EQ(uint32_t(d->GetPixelValue(0, 0)), Pattern(0, 0));
  d->Crop(Rect(0, 2, 5, 5));  // no sideways shift needed
  EXPECT_EQ(d->Width(), 6u);
  EXPECT_EQ(uint32_t(d->GetPixelValue(0, 0)), Pattern(0, 2));
}

TEST(AddBorder, FramesTheOldPicture) {
  // Values run from 100 to 118 and cannot be mistaken for the border value 0.
  auto d = Image(10, 10, pf8bit, [](int32_t x, int32_t y) { return uint32_t(100 + x + y); });
  d->AddBorder(2, 0);
  ASSERT_EQ(d->Width(), 14u);
  ASSERT_EQ(d->Height(), 14u);
  for (int32_t y = 0; y < 14; ++y)
    for (int32_t x = 0; x < 14; ++x) {
      // The border adds 2 on each side, 10 + 2 * 2 = 14, so the old picture occupies columns and
      // rows 2 to 11.
      const bool frame = x < 2 || y < 2 || x > 11 || y > 11;
      EXPECT_EQ(d->GetPixelValue(x, y), frame ? 0 : 100 + (x - 2) + (y - 2)) << x << "," << y;
    }
}

TEST(AddBorder, OverflowingSizeRaises) {
  auto d = Image(10, 10, pf8bit, Pattern);
  // Twice INT_MAX / 2 is 2147483646, and adding the old width of 10 passes INT_MAX. The check
  // comes before the image is changed.
  EXPECT_THROW(d->AddBorder(INT_MAX / 2, 0), EIntOverflow);
  EXPECT_EQ(d->Width(), 10u);
}

TEST(CleanTrapezoid, AxisParallelRectanglePaintsOnlyOutside) {
  auto d = Image(10, 10, pf8bit, [](int32_t, int32_t) { return 255u; });
  // Corners go round from the top left to the top right, bottom right and bottom left. Pixels on
  // the sides count as inside: columns 2 and 7 and rows 1 and 8 stay.
  d->CleanTrapezoid(Point(2, 1), Point(7, 1), Point(7, 8), Point(2, 8), 0);
  EXPECT_EQ(Rows(*d, 0), (std::vector<std::string>{"##########", "##......##", "##......##", "##......##",
                                                    "##......##", "##......##", "##......##", "##......##",
                                                    "##......##", "##########"}));
}

TEST(CleanTrapezoid, SlantedLeftSideUsesSlopeOverLengthPlusOne) {
  // s = -4 / 10: rows 0 to 9 paint columns 0-3, 0-3, 0-2, 0-2, 0-1, 0-1, 0-1, 0, 0 and none.
  auto d = Image(10, 10, pf8bit, [](int32_t, int32_t) { return 255u; });
  // The divisor 10 is the row distance 9 plus one. In row 3 the side is at 4 - 1.2 = 2.8, rounded
  // to 3, so columns 0 to 2 are painted. The right side lies on the last column and leaves nothing
  // to paint.
  d->CleanTrapezoid(Point(4, 0), Point(9, 0), Point(9, 9), Point(0, 9), 0);
  EXPECT_EQ(Rows(*d, 0), (std::vector<std::string>{"####......", "####......", "###.......", "###.......",
                                                    "##........", "##........", "##........", "#.........",
                                                    "#.........", ".........."}));
}

TEST(CleanTrapezoid, CornersOutsideTheImagePaintOnlyInside) {
  auto d = Image(10, 10, pf8bit, [](int32_t, int32_t) { return 255u; });
  d->CleanTrapezoid(Point(-6, -4), Point(30, 2), Point(12, 40), Point(-20, 14), 0);
  // The middle of the image lies inside the quadrilateral.
  EXPECT_EQ(d->GetPixelValue(5, 5), 255);
  EXPECT_EQ(d->Width(), 10u);
  auto far = Image(10, 10, pf8bit, [](int32_t, int32_t) { return 255u; });
  // No image pixel lies inside this quadrilateral, so the whole picture is painted.
  far->CleanTrapezoid(Point(100, 100), Point(200, 100), Point(200, 200), Point(100, 200), 0);
  EXPECT_EQ(Rows(*far, 0), std::vector<std::string>(10, "##########"));
}

TEST(CropTrapezoid, CutsDownToTheBoundingBox) {
  auto d = Image(20, 20, pf8bit, Pattern);
  d->CropTrapezoid(Point(4, 2), Point(12, 2), Point(14, 11), Point(3, 11), 0);
  ASSERT_EQ(d->Width(), 12u);   // columns 3 .. 14
  ASSERT_EQ(d->Height(), 10u);  // rows 2 .. 11
  // Left side from (4, 2) to (3, 11): row 2 paints column 3, the side pixel stays.
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);
  EXPECT_EQ(uint32_t(d->GetPixelValue(1, 0)), Pattern(4, 2));
  // The new origin is the old (3, 2), so (5, 5) shows the old (8, 7).
  EXPECT_EQ(uint32_t(d->GetPixelValue(5, 5)), Pattern(8, 7));
}
