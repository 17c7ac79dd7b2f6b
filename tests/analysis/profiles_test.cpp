/*
 * Builds small images pixel by pixel and compares the profiles computed from them with values
 * worked out by hand. The X profiles hold one entry per row and the Y profiles one per column,
 * counted from the top or left edge of the rectangle, whose right and bottom edges are included.
 * Which pixels count as black depends on the palette, so some tests rewrite it under unchanged
 * pixels. Later tests cover run length tables, a slanted band, line clipping, segment crossing and
 * images with no rows or columns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// The array carries no length, so n must not exceed what the call allocated: the rows or columns
// of the rectangle for a profile, the longest possible run plus one for a run length table.
std::vector<int32_t> Entries(const PIntArray& p, int32_t n) { return std::vector<int32_t>(p.get(), p.get() + n); }

// Goes through SetPixelValue, so it also works on 24-bit images; there v is the whole pixel value,
// and the tests pass only 0.
void Fill8(TDIB& dib, uint8_t v) {
  for (uint32_t y = 0; y < dib.Height(); ++y)
    for (uint32_t x = 0; x < dib.Width(); ++x) dib.SetPixelValue(int32_t(x), int32_t(y), v);
}

}  // namespace

TEST(Profiles, OneBitBlackFollowsThePalette) {
  auto dib = Blank(12, 3, pf1bit, 200);  // black is index 0
  // The arguments are x, y and length. Row 0 gets five ones and row 1 a single one at column 2,
  // which leaves 12 - 5 = 7 and 12 - 1 = 11 black pixels.
  dib->SetHOnePixelSegment(0, 0, 5);
  dib->SetHOnePixelSegment(2, 1, 1);
  TRect r = Rect(0, 0, 11, 2);
  EXPECT_EQ(Entries(dib->CreateXHistBlack(r, true), 3), (std::vector<int32_t>{7, 11, 12}));
  // Columns 1 to 3 over three rows: column 2 is white in rows 0 and 1, so one black pixel is left;
  // its neighbours are white in row 0 only.
  EXPECT_EQ(Entries(dib->CreateYHistBlack(Rect(1, 0, 3, 2), false), 3), (std::vector<int32_t>{2, 1, 2}));
  // Only the palette changes, not the pixel bits, so each count turns into its complement: 7 of 12
  // becomes 5, and 2 of 3 rows becomes 1.
  std::swap(dib->Palette()[0], dib->Palette()[1]);  // black is index 1
  EXPECT_EQ(Entries(dib->CreateXHistBlack(r, true), 3), (std::vector<int32_t>{5, 1, 0}));
  EXPECT_EQ(Entries(dib->CreateYHistBlack(Rect(1, 0, 3, 2), false), 3), (std::vector<int32_t>{1, 2, 1}));
}

TEST(Profiles, OneBitColumnCountsMatchTheCounters) {
  auto dib = Blank(53, 17, pf1bit, 200);
  // A fixed seed keeps the pattern the same from run to run, so a failure can be repeated.
  std::mt19937 rng(3);
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 53; ++x) dib->SetPixelValue(x, y, int32_t(rng() & 1));
  // Neither side falls on a byte boundary, so partial bytes at both ends are exercised. The
  // rectangle has 50 - 3 + 1 = 48 columns and 15 - 2 + 1 = 14 rows, the lengths given to the
  // counters below.
  TRect r = Rect(3, 2, 50, 15);
  // 256 checks that only the low byte of the colour matters: the cast passes 0 to the counter, and
  // the profile has to agree with it.
  for (int32_t color : {0, 1, 256}) {
    auto p = dib->CreateYHist1Bit(color, r);
    for (int32_t x = r.Left; x <= r.Right; ++x)
      ASSERT_EQ(p[size_t(x - r.Left)], dib->CountVPixelSegment1Bit(x, 2, 14, uint8_t(color))) << x;
  }
  auto p = dib->CreateXHist1Bit(true, r);
  for (int32_t y = r.Top; y <= r.Bottom; ++y) EXPECT_EQ(p[size_t(y - r.Top)], dib->CountHPixelSegment1Bit(3, y, 48, 1));
}

TEST(Profiles, EightBitBlackIsTheDarkHalf) {
  auto dib = Blank(10, 3, pf8bit, 200);
  Fill8(*dib, 255);
  for (int32_t x = 0; x < 10; ++x) {
    dib->SetPixelValue(x, 0, 0);
    dib->SetPixelValue(x, 1, 128);
  }
  // 127 and 128 sit on either side of the threshold: in row 2 the first counts as black and the
  // second does not.
  dib->SetPixelValue(0, 2, 127);
  dib->SetPixelValue(1, 2, 128);
  TRect r = Rect(0, 0, 9, 2);
  EXPECT_EQ(Entries(dib->CreateXHistBlack(r, true), 3), (std::vector<int32_t>{10, 0, 1}));
  // Not thresholded: the darkness 255 - level, summed, div 255.
  EXPECT_EQ(Entries(dib->CreateXHistBlack(r, false), 3), (std::vector<int32_t>{10, 4, 1}));
  // Column 0 holds 0, 128 and 127, with darkness 255, 127 and 128. The sum 510 gives exactly 2, as
  // does the thresholded count of rows 0 and 2, though by another route.
  auto y = dib->CreateYHistBlack(r, false);
  EXPECT_EQ(y[0], (255 + 127 + 128) / 255);
  EXPECT_EQ(dib->CreateYHistBlack(r, true)[0], 2);
}

TEST(Profiles, EightBitInvertedPaletteCountsTheLightHalf) {
  auto dib = Blank(4, 2, pf8bit, 200);
  // Entry i gets gray level 255 - i, so high pixel values are now the dark ones and the pixels
  // left at 0 are light.
  for (int i = 0; i < 256; ++i) {
    RGBQUAD& q = dib->Palette()[i];
    q.rgbRed = q.rgbGreen = q.rgbBlue = uint8_t(255 - i);
  }
  // Without this the expectations below would be testing the normal palette again.
  ASSERT_NE(dib->GetBlackValue(), 0);
  dib->SetPixelValue(0, 0, 128);
  dib->SetPixelValue(1, 0, 255);
  dib->SetPixelValue(1, 1, 255);
  TRect r = Rect(0, 0, 3, 1);
  EXPECT_EQ(Entries(dib->CreateXHistBlack(r, true), 2), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Entries(dib->CreateYHistBlack(r, true), 4), (std::vector<int32_t>{1, 2, 0, 0}));
  EXPECT_EQ(Entries(dib->CreateXHistBlack(r, false), 2), (std::vector<int32_t>{(128 + 255) / 255, 1}));
  // The division comes after the column is summed: column 0 has 128 div 255 = 0, although the
  // thresholded profile counts that pixel, while column 1 has 510 div 255 = 2.
  EXPECT_EQ(Entries(dib->CreateYHistBlack(r, false), 4), (std::vector<int32_t>{0, 2, 0, 0}));
}

TEST(Profiles, TwentyFourBitBlackUsesTheTruncatedMean) {
  auto dib = Blank(6, 2, pf24bit, 200);
  Fill8(*dib, 0);
  for (int32_t x = 0; x < 6; ++x) dib->SetPixelValue(x, 0, 0xFFFFFF);
  dib->SetPixelValue(2, 0, 127 + 128 * 256 + 128 * 65536);  // 383 div 3 = 127: black
  // One step lighter in a single channel: 384 div 3 = 128, which is no longer black.
  dib->SetPixelValue(3, 0, 128 + 128 * 256 + 128 * 65536);
  TRect r = Rect(2, 0, 4, 1);  // entry 0 is column 2
  EXPECT_EQ(Entries(dib->CreateYHistBlack(r, false), 3), (std::vector<int32_t>{2, 1, 1}));
  EXPECT_EQ(Entries(dib->CreateXHistBlack(r, true), 2), (std::vector<int32_t>{1, 3}));
  // The same mean is tested against an inclusive range here. Column 2 has means 127 and 0, both
  // below 128, while columns 3 and 4 each have one row inside.
  EXPECT_EQ(Entries(dib->CreateYHist24bitThresholded(128, 255, r), 3), (std::vector<int32_t>{0, 1, 1}));
}

// For these depths the dispatching methods return a null array instead of raising, so a caller has
// to test the result before indexing it.
TEST(Profiles, DispatchersGiveNothingForOtherFormats) {
  for (TPixelFormat pf : {pf4bit, pf16bit, pf32bit}) {
    auto dib = Blank(4, 4, pf, 200);
    TRect r = Rect(0, 0, 3, 3);
    EXPECT_EQ(dib->CreateXHistBlack(r, true), nullptr);
    EXPECT_EQ(dib->CreateYHistBlack(r, false), nullptr);
    EXPECT_EQ(dib->CreateXHistBrightness(r), nullptr);
    EXPECT_EQ(dib->CreateYHistBrightness(r), nullptr);
  }
}

TEST(Profiles, Brightness) {
  auto row = Blank(255, 1, pf8bit, 200);
  Fill8(*row, 255);
  // 255 pixels of 255 add up to 65025, and a row sum is divided by 255. Columns use 256 instead,
  // which is why the same data gives 254 further down.
  EXPECT_EQ(row->CreateXHistBrightness(Rect(0, 0, 254, 0))[0], 255);
  EXPECT_EQ(row->CreateXHist8BitBrightness(Rect(0, 0, 127, 0))[0], 128);
  auto column = Blank(1, 255, pf8bit, 200);
  Fill8(*column, 255);
  EXPECT_EQ(column->CreateYHistBrightness(Rect(0, 0, 0, 254))[0], 254);  // Round(65025 / 256)
  auto bits = Blank(8, 2, pf1bit, 200);  // white is index 1
  bits->SetHOnePixelSegment(0, 0, 3);
  // One-bit sums are not scaled down: three white pixels give 3 x 255 = 765.
  EXPECT_EQ(Entries(bits->CreateXHistBrightness(Rect(0, 0, 7, 1)), 2), (std::vector<int32_t>{765, 0}));
  EXPECT_EQ(Entries(bits->CreateYHistBrightness(Rect(2, 0, 3, 1)), 2), (std::vector<int32_t>{255, 0}));
  auto rgb = Blank(2, 2, pf24bit, 200);
  Fill8(*rgb, 0);
  rgb->SetPixelValue(0, 0, 0xFFFFFF);
  rgb->SetPixelValue(0, 1, 0xFFFFFF);
  // Byte positions 0..1 of each row: the blue and green bytes of pixel 0.
  EXPECT_EQ(Entries(rgb->CreateXHistBrightness(Rect(0, 0, 1, 1)), 2), (std::vector<int32_t>{2, 2}));
  // Columns are byte positions here too. Pixel 1 is black, so an entry per pixel would have left
  // the second value at 0; byte 1 still belongs to the white pixel 0.
  EXPECT_EQ(Entries(rgb->CreateYHistBrightness(Rect(0, 0, 1, 1)), 2), (std::vector<int32_t>{2, 2}));
}

TEST(Profiles, RectangleOutsideTheImageOnTheUntestedAxisCountsNothingThere) {
  auto dib = Blank(10, 5, pf8bit, 200);  // every pixel 0
  // A Y profile checks the rows of its rectangle but accepts columns beyond the image. Entry 0 is
  // column -2, so entries 0, 1, 12 and 13 lie outside and the ten between them count five rows
  // each.
  auto y = dib->CreateYHist8bitThresholded(0, 127, Rect(-2, 0, 11, 4));
  std::vector<int32_t> expectY(14, 5);
  expectY[0] = expectY[1] = expectY[12] = expectY[13] = 0;
  EXPECT_EQ(Entries(y, 14), expectY);
  // The X profile is the mirror case, with columns checked and rows free: rows -1, 5 and 6 become
  // entries 0, 6 and 7.
  auto x = dib->CreateXHist8bitThresholded(0, 127, Rect(0, -1, 9, 6));
  EXPECT_EQ(Entries(x, 8), (std::vector<int32_t>{0, 10, 10, 10, 10, 10, 0, 0}));
  auto b = dib->CreateXHist8BitBrightness(Rect(-5, 1, 20, 1));
  EXPECT_EQ(b[0], 0);
  // Columns 8 and 9 each sum a darkness of 5 x 255, which makes 5; columns 10 to 12 are past the
  // right edge.
  auto p = dib->CreateYHist8bitProportional(Rect(8, 0, 12, 4));
  EXPECT_EQ(Entries(p, 5), (std::vector<int32_t>{5, 5, 0, 0, 0}));
}

TEST(Profiles, RectangleErrors) {
  auto gray = Blank(10, 5, pf8bit, 200);
  auto bits = Blank(10, 5, pf1bit, 200);
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // The gray thresholded and proportional profiles name the coordinate that failed: lines for Y,
  // columns for X. The brightness calls check lines in both directions. The 1-bit calls give one
  // message for a rectangle outside the image as well as for a reversed one, such as left 3 with
  // right 2.
  const Case cases[] = {
      {[&] { gray->CreateYHist8bitThresholded(0, 9, Rect(0, -1, 3, 2)); }, "Invalid start line"},
      {[&] { gray->CreateYHist8bitThresholded(0, 9, Rect(0, 0, 3, 5)); }, "Invalid end line"},
      {[&] { gray->CreateXHist8bitThresholded(0, 9, Rect(10, 0, 3, 2)); }, "Invalid start column"},
      {[&] { gray->CreateXHist8bitProportional(Rect(0, 0, -1, 2), true); }, "Invalid end column"},
      {[&] { gray->CreateXHist8BitBrightness(Rect(0, 7, 3, 2)); }, "Invalid start line"},
      {[&] { gray->CreateYHist8BitBrightness(Rect(0, 0, 3, 9)); }, "Invalid end line"},
      {[&] { bits->CreateYHist1Bit(0, Rect(0, 0, 10, 4)); }, "Invalid rect !"},
      {[&] { bits->CreateXHist1Bit(true, Rect(3, 0, 2, 4)); }, "Invalid rect !"},
      {[&] { bits->CreateHorzSizesHist1Bit(true, Rect(0, -1, 2, 4)); }, "Invalid rect !"},
      {[&] { gray->CreateYHist1Bit(0, Rect(0, 0, 3, 3)); }, "This operation requires 1 bit per pixel bitmap !"},
      // Gray profiles of a 1-bit image would read past its rows.
      {[&] { bits->CreateYHist8bitThresholded(0, 9, Rect(0, 0, 9, 4)); },
       "This operation requires 8 bit per pixel bitmap !"},
      {[&] { gray->CreateXHist24bitThresholded(0, 9, Rect(0, 0, 9, 4)); },
       "This operation requires 24 bit per pixel bitmap !"},
      {[&] { bits->CreateYRLHist8bit(0, 4); }, "This operation requires 8 bit per pixel bitmap !"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.call), c.message);
}

TEST(Profiles, RangeTablesAreInclusive) {
  auto dib = Blank(5, 1, pf8bit, 200);
  const uint8_t row[5] = {0, 9, 10, 20, 21};
  for (int32_t x = 0; x < 5; ++x) dib->SetPixelValue(x, 0, row[x]);
  EXPECT_EQ(dib->CreateXHist8bitThresholded(10, 20, Rect(0, 0, 4, 0))[0], 2);
  // A reversed range is empty rather than swapped, so even the values 10 and 20 at its ends are
  // not counted.
  EXPECT_EQ(dib->CreateXHist8bitThresholded(20, 10, Rect(0, 0, 4, 0))[0], 0);
  // Limits beyond 0 to 255 are accepted: -50 to 9 picks up the values 0 and 9.
  EXPECT_EQ(dib->CreateXHist8bitThresholded(-50, 9, Rect(0, 0, 4, 0))[0], 2);
  EXPECT_EQ(Entries(dib->CreateYHist8bitThresholded(9, 300, Rect(0, 0, 4, 0)), 5),
            (std::vector<int32_t>{0, 1, 1, 1, 1}));
}

// Entry k counts the runs of exactly k pixels, so a table needs one entry more than the longest
// run that fits.
TEST(Profiles, RunSizes) {
  auto dib = Blank(7, 2, pf1bit, 200);
  for (int32_t x : {1, 2, 4, 5, 6}) dib->SetPixelValue(x, 0, 1);  // 0 1 1 0 1 1 1
  auto h = dib->CreateHorzSizesHist1Bit(true, Rect(0, 0, 6, 0));
  EXPECT_EQ(Entries(h, 8), (std::vector<int32_t>{0, 0, 1, 1, 0, 0, 0, 0}));
  // The run of three touches both sides of this rectangle and is still counted, so a run needs no
  // closing pixel of the other colour.
  EXPECT_EQ(Entries(dib->CreateHorzSizesHist1Bit(true, Rect(4, 0, 6, 0)), 4), (std::vector<int32_t>{0, 0, 0, 1}));
  // Row 0 has two single zeros, at columns 0 and 3; the untouched row 1 is one run of seven.
  EXPECT_EQ(Entries(dib->CreateHorzSizesHist1Bit(false, Rect(0, 0, 6, 1)), 8),
            (std::vector<int32_t>{0, 2, 0, 0, 0, 0, 0, 1}));
  dib->SetPixelValue(1, 1, 1);
  // Column 1 is set in both rows, a run of two, and column 2 in row 0 only, a run of one.
  EXPECT_EQ(Entries(dib->CreateVertSizesHist1Bit(true, Rect(0, 0, 2, 1)), 3), (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(Entries(dib->CreateVertSizesHist1Bit(false, Rect(0, 0, 2, 1)), 3), (std::vector<int32_t>{0, 1, 1}));
}

TEST(Profiles, RunLengthsOfEqualBytes) {
  auto dib = Blank(6, 3, pf8bit, 200);
  const uint8_t row[6] = {5, 5, 7, 7, 7, 9};
  for (int32_t x = 0; x < 6; ++x) {
    dib->SetPixelValue(x, 0, row[x]);
    dib->SetPixelValue(x, 1, row[x]);
  }
  EXPECT_EQ(Entries(dib->CreateYRLHist8bit(0, 0), 7), (std::vector<int32_t>{0, 1, 1, 1, 0, 0, 0}));
  // The row limits are clamped to 0 to 2. Rows 0 and 1 double the earlier counts, and the blank
  // row 2 adds one run of six.
  EXPECT_EQ(Entries(dib->CreateYRLHist8bit(-4, 99), 7), (std::vector<int32_t>{0, 2, 2, 2, 0, 0, 1}));
  // Start after end selects no rows: the table is still allocated at full size, filled with zeros.
  EXPECT_EQ(Entries(dib->CreateYRLHist8bit(2, 1), 7), std::vector<int32_t>(7, 0));
  // Columns: rows 0 and 1 are equal, row 2 is 0 everywhere (5, 7, 9 differ from it).
  EXPECT_EQ(Entries(dib->CreateXRLHist8bit(0, 5), 4), (std::vector<int32_t>{0, 6, 6, 0}));
  // Only columns 4 and 5 remain after clamping, each with one run of two and one of one.
  EXPECT_EQ(Entries(dib->CreateXRLHist8bit(4, 40), 4), (std::vector<int32_t>{0, 2, 2, 0}));
}

TEST(Profiles, RotatedBandFollowsTheSlant) {
  auto dib = Blank(40, 40, pf1bit, 200);
  for (int32_t x = 0; x < 31; ++x) {
    dib->SetPixelValue(x, x + 6, 1);  // inside the band below
    if (x + 9 < 40) dib->SetPixelValue(x, x + 9, 1);  // below it
  }
  TRect r = Rect(10, 20, 20, 22);
  // Angle 90: the top line runs from (10, 15) to (20, 25), slope 1, so
  // column x counts rows x + 5 .. x + 7.
  EXPECT_EQ(Entries(dib->CreateYHist1BitRotated(1, r, 90), 11), std::vector<int32_t>(11, 1));
  EXPECT_EQ(Entries(dib->CreateYHist1BitRotated(1, r, 0), 11), Entries(dib->CreateYHist1Bit(1, r), 11));
  // The band is three rows high and one of them holds the diagonal of ones, which leaves two zeros
  // per column.
  EXPECT_EQ(Entries(dib->CreateYHist1BitRotated(0, r, 90), 11), std::vector<int32_t>(11, 2));
  // A band that leaves the image on the left: columns outside count nothing.
  auto wide = dib->CreateYHist1BitRotated(1, Rect(-4, 2, 6, 4), 45);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(wide[size_t(k)], 0);
}

TEST(Profiles, ForceLineInRect) {
  // Left and top are 0, right and bottom 10, so each expected end point below can be read against
  // these edges.
  TRect r = Rect(0, 0, 10, 10);
  struct Case {
    int32_t x1, y1, x2, y2;
    int32_t ex1, ey1, ex2, ey2;
  };
  const Case cases[] = {
      {2, 2, 5, 5, 2, 2, 5, 5},        // both inside: unchanged
      {-4, 5, 5, 5, 0, 5, 5, 5},       // P1 left of R: onto the left edge
      {5, 5, 5, 14, 5, 5, 5, 10},      // P2 below: onto the bottom edge
      {5, -3, 5, 13, 5, 0, 5, 10},     // top and bottom
      {-2, 4, 12, 4, 0, 4, 10, 4},     // left and right
      {-1, 4, 4, -1, 0, 3, 3, 0},      // top and left: P1 left, P2 top
      {2, 2, 10, 4, 2, 2, 10, 4},      // P2 on the right column counts as outside
      // The case decides which end point gets which edge, not the geometry.
      {4, -1, -1, 4, 0, 3, 3, 0},      // top and left: P1 left, P2 top
      {6, -2, 12, 4, 8, 0, 10, 2},     // top and right: P1 top, P2 right
      {4, 12, -2, 6, 0, 8, 2, 10},     // bottom and left: P1 left, P2 bottom
      {13, 6, 6, 13, 9, 10, 10, 9},    // bottom and right: P1 bottom, P2 right
      {5, 5, 5, -5, 5, 5, 5, 0},       // only the top, P1 inside: P2 moves
      {5, -5, 5, 5, 5, 0, 5, 5},       // only the top, P1 outside: P1 moves
      {12, 5, 5, 5, 10, 5, 5, 5},      // only the right
      {-3, 1, 3, 4, 0, 2, 3, 4},       // meeting point (0, 2.5) rounds to even
  };
  for (const Case& c : cases) {
    // The end points are changed in place, so copies are passed and the table row stays intact for
    // the failure message.
    int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    ForceLineInRect(x1, y1, x2, y2, r);
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{c.ex1, c.ey1, c.ex2, c.ey2}))
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
  // Both ends lie beyond the right and bottom edges, so no part of the line can be kept and the
  // call raises.
  int32_t x1 = 20, y1 = 20, x2 = 30, y2 = 25;
  EXPECT_EQ(MessageOf([&] { ForceLineInRect(x1, y1, x2, y2, r); }), "ForceLineInRect logical error!!! 0000");
}

TEST(Profiles, SegmentsIntersection) {
  Extended x = -1, y = -1;
  EXPECT_TRUE(SegmentsIntersection(0, 0, 4, 4, 0, 4, 4, 0, x, y));
  EXPECT_DOUBLE_EQ(double(x), 2.0);
  EXPECT_DOUBLE_EQ(double(y), 2.0);
  EXPECT_TRUE(SegmentsIntersection(0, 0, 4, 0, 4, 0, 4, 5, x, y));  // end points touch
  EXPECT_DOUBLE_EQ(double(x), 4.0);
  EXPECT_DOUBLE_EQ(double(y), 0.0);
  // The second segment starts at (5, 5), on the extension of the first but beyond its end, so
  // meeting of the lines alone is not enough.
  EXPECT_FALSE(SegmentsIntersection(0, 0, 4, 4, 5, 5, 6, 0, x, y));
  EXPECT_FALSE(SegmentsIntersection(0, 0, 4, 0, 0, 1, 4, 1, x, y));  // parallel
  EXPECT_FALSE(SegmentsIntersection(0, 0, 1, 1, 3, 3, 4, 4, x, y));  // one line, apart
  EXPECT_TRUE(SegmentsIntersection(0, 0, 4, 0, 2, 0, 8, 0, x, y));   // overlapping
  // The segments share the stretch from 2 to 4. Any point of it is accepted, since the test does
  // not fix which one is reported.
  EXPECT_GE(double(x), 2.0);
  EXPECT_LE(double(x), 4.0);
  EXPECT_DOUBLE_EQ(double(y), 0.0);
}

// Row 0 or column 0 of the rectangle does not exist here. The bounds check for the missing axis
// ends in an integer overflow, not in one of the messages about an invalid line or column.
TEST(Profiles, ImageWithoutRowsOrColumnsOverflows) {
  auto noRows = Blank(5, 0, pf8bit, 200);
  EXPECT_THROW(noRows->CreateYHist8bitThresholded(0, 127, Rect(0, 0, 4, 0)), EIntOverflow);
  auto noColumns = Blank(0, 5, pf8bit, 200);
  EXPECT_THROW(noColumns->CreateXHist8bitProportional(Rect(0, 0, 0, 4), true), EIntOverflow);
}
