/*
 * Checks the area operations of TDIB against hand-worked values or a slow pixel-by-pixel scan:
 * running sums, the integral image, and window minimum, maximum, midpoint and mean. The Calc
 * methods write into an image the caller supplies, which Blank8 makes to match the source; the Get
 * methods return a new image. WindowExtreme gives the expected value for two window rules: one
 * cuts the window off at the image's edge, the other shifts it inward so that it stays whole.
 * Tests of refusals compare the exact message text or expect EIntOverflow for images without rows
 * or columns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::Gray;
using fixtures::MessageOf;
using fixtures::Noise;

namespace {

// Compared character for character, the space before the exclamation mark included. A call that
// raises nothing gives an empty message, so it fails the comparison too.
const char* const kNeeds8Bit = "This operation requires 8 bit per pixel bitmap !";

// Brute-force window extreme over columns [x0, x1] x rows [y0, y1] clipped to the image.
int32_t WindowExtreme(const TDIB& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool wantMax, int32_t init) {
  // The result when the clipped window holds no pixel, so it has to be neutral: callers pass 255
  // for a minimum and 0 for a maximum of 8-bit levels.
  int32_t e = init;
  for (int32_t y = std::max(y0, 0); y <= std::min(y1, int32_t(d.Height()) - 1); ++y)
    for (int32_t x = std::max(x0, 0); x <= std::min(x1, int32_t(d.Width()) - 1); ++x)
      e = wantMax ? std::max(e, d.GetPixelValue(x, y)) : std::min(e, d.GetPixelValue(x, y));
  return e;
}

// The format is taken from the given image, so a 24-bit source gets a 24-bit destination despite
// the name. The Calc methods refuse a destination of another size or format.
std::unique_ptr<TDIB> Blank8(const TDIB& like) {
  auto d = std::make_unique<TDIB>();
  d->New(int32_t(like.Width()), int32_t(like.Height()), like.PixelFormat(), 300, 300);
  return d;
}

}  // namespace

// ---- Running sums -------------------------------------------------------------

TEST(RunningSum, SumsEveryLevelAboveAndLeft) {
  auto src = Gray(3, 2, [](int32_t x, int32_t y) { return 1 + x + 3 * y; });  // 1 2 3 / 4 5 6
  auto sum = src->GetRunningSum();
  auto sq = src->GetRunningSum2();
  EXPECT_EQ(sum->PixelFormat(), pf24bit);
  EXPECT_EQ(sum->XResolution(), 0);
  // Each entry sums the rectangle from the top left corner through its own pixel: at column 1, row
  // 1 that is 1 + 2 + 4 + 5 = 12, and for the squares 1 + 4 + 16 + 25 = 46.
  const int32_t expectSum[2][3] = {{1, 3, 6}, {5, 12, 21}};
  const int32_t expectSq[2][3] = {{1, 5, 14}, {17, 46, 91}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(sum->GetPixelValue(x, y), expectSum[y][x]) << x << "," << y;
      EXPECT_EQ(sq->GetPixelValue(x, y), expectSq[y][x]) << x << "," << y;
    }
}

// 255 * 256 * 257 = 16776960 lies 256 below 2^24 and is kept whole. One more column gives 255 *
// 257 * 257 = 16842495, which is stored as 16842495 - 16777216 = 65279.
TEST(RunningSum, StoresModulo2To24) {
  auto fits = Gray(256, 257, [](int32_t, int32_t) { return 255; });
  EXPECT_EQ(fits->GetRunningSum()->GetPixelValue(255, 256), 255 * 256 * 257);
  auto wraps = Gray(257, 257, [](int32_t, int32_t) { return 255; });
  EXPECT_EQ(wraps->GetRunningSum()->GetPixelValue(256, 256), 65279);
}

TEST(RunningSum, RefusesOtherFormatsAndEmptyImages) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf16bit, pf24bit}) {
    TDIB d;
    d.New(4, 4, f, 0, 0);
    EXPECT_EQ(MessageOf([&] { d.GetRunningSum(); }), kNeeds8Bit);
    EXPECT_EQ(MessageOf([&] { d.GetRunningSum2(); }), kNeeds8Bit);
  }
  // The format is the accepted one here, so it is the missing rows that raise the exception.
  TDIB empty;
  empty.New(5, 0, pf8bit, 0, 0);
  EXPECT_THROW(empty.GetRunningSum(), EIntOverflow);
}

// ---- Integral image -----------------------------------------------------------

TEST(IntegralImage, AllBlackHoldsTheRectangleAreas) {
  auto d = Gray(7, 5, [](int32_t, int32_t) { return 0; });
  // The integral image takes over its source's resolution, unlike the running sum, whose
  // resolution reads 0.
  d->SetXResolution(200);
  auto ii = d->GetIntegralImage();
  EXPECT_EQ(ii->PixelFormat(), pf32bit);
  EXPECT_EQ(ii->XResolution(), 200);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(ii->GetPixelValue(x, y), (x + 1) * (y + 1));
}

// The count follows the colour black, not the stored bit: the same picture gives the same counts
// with either order of the two colours. At column 2, row 1 only the top left mark is inside, hence
// 1.
TEST(IntegralImage, CountsTheBlackValueOfEitherPolarity) {
  for (bool whiteFirst : {false, true}) {
    auto d = fixtures::Mono({"#..#", "....", ".##."}, whiteFirst);
    auto ii = d->GetIntegralImage();
    EXPECT_EQ(ii->GetPixelValue(3, 2), 4);
    EXPECT_EQ(ii->GetPixelValue(0, 2), 1);
    EXPECT_EQ(ii->GetPixelValue(2, 1), 1);
  }
  // In an 8-bit image level 0 counts as black, so an all-white one counts 0 even in its last
  // entry.
  auto white = Gray(6, 3, [](int32_t, int32_t) { return 255; });
  EXPECT_EQ(white->GetIntegralImage()->GetPixelValue(5, 2), 0);
  TDIB noColumns;
  noColumns.New(0, 3, pf1bit, 0, 0);
  EXPECT_THROW(noColumns.GetIntegralImage(), EIntOverflow);
}

TEST(IntegralImage, CountsAnyRectangleInFourReads) {
  auto d = Gray(23, 17, [](int32_t x, int32_t y) { return Noise(x, y) < 90 ? 0 : 200; });
  auto ii = d->GetIntegralImage();
  // Both ends of the rectangle are inclusive, and parts beyond the 23 x 17 image are cut off. The
  // last rectangle below starts at negative coordinates and so counts the same as one starting at
  // 0, 0.
  auto brute = [&](TRect r) {
    int32_t n = 0;
    for (int32_t y = std::max(r.Top, 0); y <= std::min(r.Bottom, 16); ++y)
      for (int32_t x = std::max(r.Left, 0); x <= std::min(r.Right, 22); ++x) n += d->GetPixelValue(x, y) == 0;
    return n;
  };
  for (TRect r : {TRect{0, 0, 22, 16}, TRect{0, 0, 5, 9}, TRect{3, 4, 10, 12}, TRect{7, 0, 7, 16}, TRect{0, 8, 22, 8},
                  TRect{-5, -3, 6, 6}})
    EXPECT_EQ(ii->CountPixelsAsIntegralImage(r), brute(r)) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  // A rectangle that starts at the top left corner is the table entry at its bottom right corner,
  // with nothing to subtract.
  EXPECT_EQ(ii->CountPixelsAsIntegralImage(TRect{0, 0, 4, 6}), ii->GetPixelValue(4, 6));
}

TEST(IntegralImage, EmptyAndOutsideRectanglesStayInsideTheTable) {
  auto d = Gray(10, 8, [](int32_t, int32_t) { return 0; });
  auto ii = d->GetIntegralImage();
  EXPECT_EQ(ii->CountPixelsAsIntegralImage(TRect{4, 2, 3, 6}), 0);    // Left = Right + 1
  EXPECT_EQ(ii->CountPixelsAsIntegralImage(TRect{2, 5, 6, 4}), 0);    // Top = Bottom + 1
  EXPECT_EQ(ii->CountPixelsAsIntegralImage(TRect{0, 0, -1, 7}), 0);   // nothing left of column 0
  // Right and Bottom past the image count up to its edge.
  EXPECT_EQ(ii->CountPixelsAsIntegralImage(TRect{8, 6, 40, 50}), 4);
  // The largest possible bounds must be cut to the image without overflowing; all 10 * 8 pixels
  // are counted.
  EXPECT_EQ(ii->CountPixelsAsIntegralImage(TRect{0, 0, INT_MAX, INT_MAX}), 80);
  // An empty rectangle wholly right of the image still gives 0.
  EXPECT_EQ(ii->CountPixelsAsIntegralImage(TRect{31, 0, 30, 7}), 0);
}

// ---- Clipped-window statistics ------------------------------------------------

TEST(ClippedWindow, MatchesADirectScanOfEveryWindow) {
  auto src = Gray(13, 9, [](int32_t x, int32_t y) { return Noise(x, y, 3); });
  // A window reaches w / 2 columns and h / 2 rows to each side, with integer division: size 4
  // spans 5 pixels, size 0 spans one, and 30 covers the whole 13 x 9 image from every pixel.
  for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {5, 4}, {0, 7}, {30, 30}}) {
    auto mn = Blank8(*src), mx = Blank8(*src), mid = Blank8(*src);
    src->CalcMinArea(*mn, w, h);
    src->CalcMaxArea(*mx, w, h);
    src->CalcMinMaxArea(*mid, w, h);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        const int32_t lo = WindowExtreme(*src, x - w / 2, y - h / 2, x + w / 2, y + h / 2, false, 255);
        const int32_t hi = WindowExtreme(*src, x - w / 2, y - h / 2, x + w / 2, y + h / 2, true, 0);
        ASSERT_EQ(mn->GetPixelValue(x, y), lo) << w << "x" << h << " at " << x << "," << y;
        ASSERT_EQ(mx->GetPixelValue(x, y), hi);
        // The midpoint is rounded down: extremes of 10 and 13 give 23 >> 1 = 11.
        ASSERT_EQ(mid->GetPixelValue(x, y), (lo + hi) >> 1);
      }
  }
}

TEST(ClippedWindow, SizesOneAndTwo) {
  auto src = Gray(6, 5, [](int32_t x, int32_t y) { return Noise(x, y, 9); });
  auto one = Blank8(*src), two = Blank8(*src), three = Blank8(*src);
  src->CalcMaxArea(*one, 1, 1);
  src->CalcMaxArea(*two, 2, 2);
  src->CalcMaxArea(*three, 3, 3);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      EXPECT_EQ(one->GetPixelValue(x, y), src->GetPixelValue(x, y));
      EXPECT_EQ(two->GetPixelValue(x, y), three->GetPixelValue(x, y));
    }
}

TEST(ClippedWindow, TwentyFourBitMinimumTurnsGrayAndMaximumComparesPackedValues) {
  auto src = fixtures::Image(pf24bit, 3, 1, [](int32_t x, int32_t) {
    return x == 0 ? 10 + 200 * 256 + 90 * 65536 : x == 1 ? 250 + 5 * 256 + 30 * 65536 : 0x00404040;
  });
  auto mn = Blank8(*src), mx = Blank8(*src);
  // With a one-pixel window the minimum is still taken across the three channels: 10, 200 and 90
  // give gray 10.
  src->CalcMinArea(*mn, 1, 1);
  EXPECT_EQ(mn->GetPixelValue(0, 0), 10 * 0x010101);
  EXPECT_EQ(mn->GetPixelValue(1, 0), 5 * 0x010101);
  // The window at column 0 holds the first two pixels. Their highest bytes, 90 against 30, decide
  // the comparison; a maximum per channel would have given 250, 200, 90, a colour that neither
  // pixel has.
  src->CalcMaxArea(*mx, 3, 1);
  EXPECT_EQ(mx->GetPixelValue(0, 0), 10 + 200 * 256 + 90 * 65536);  // the larger packed value wins whole
}

// Each case breaks a single rule: the first destination differs only in width, the second only in
// format, and the 1-bit pair matches in both but has a depth the minimum does not take.
TEST(ClippedWindow, ChecksItsImages) {
  auto src = Gray(4, 4, [](int32_t, int32_t) { return 1; });
  TDIB smaller;
  smaller.New(3, 4, pf8bit, 0, 0);
  EXPECT_EQ(MessageOf([&] { src->CalcMaxArea(smaller, 3, 3); }), "This operation requires same size bitmaps !");
  TDIB other;
  other.New(4, 4, pf24bit, 0, 0);
  EXPECT_EQ(MessageOf([&] { src->CalcMinMaxArea(other, 3, 3); }), "This operation requires same bit per pixel bitmap !");
  auto mono = fixtures::Mono({"#.", ".#"});
  auto monoDest = fixtures::Mono({"..", ".."});
  EXPECT_EQ(MessageOf([&] { mono->CalcMinArea(*monoDest, 3, 3); }),
            "This operation requires 8 or 24 bit per pixel bitmap !");
}

// ---- Whole-window extremes ----------------------------------------------------

TEST(FastExtremes, EqualTheWholeShiftedWindow) {
  for (auto [iw, ih] : {std::pair{11, 8}, {4, 5}, {1, 3}, {2, 2}}) {
    auto src = Gray(iw, ih, [](int32_t x, int32_t y) { return Noise(x, y, 5); });
    for (auto [W, H] : {std::pair{1, 1}, {3, 2}, {4, 5}, {6, 3}, {100, 100}}) {
      auto mn = Blank8(*src), mx = Blank8(*src);
      src->CalcMinAreaFast8Bit(*mn, W, H);
      src->CalcMaxAreaFast8Bit(*mx, W, H);
      // The window length the fast versions really use: at least 3 where the image allows it, odd,
      // and never longer than the image. For 11 columns, W = 4 gives 5 and W = 100 gives 11; for 4
      // columns, W = 100 gives 3; for 1 or 2 columns it is 1.
      auto len = [](int32_t v, int32_t n) {
        if (v <= 1) v = 2;
        if (v >= n) v = n - 1;
        return 2 * (v / 2) + 1;
      };
      const int32_t ww = len(W, iw), wh = len(H, ih);
      for (int32_t y = 0; y < ih; ++y)
        for (int32_t x = 0; x < iw; ++x) {
          // Near an edge the window moves inward instead of shrinking: with a length of 3, column
          // 0 reads columns 0 to 2, where the clipped version would read only 0 and 1.
          const int32_t sx = std::min(std::max(x - ww / 2, 0), iw - ww);
          const int32_t sy = std::min(std::max(y - wh / 2, 0), ih - wh);
          ASSERT_EQ(mn->GetPixelValue(x, y), WindowExtreme(*src, sx, sy, sx + ww - 1, sy + wh - 1, false, 255))
              << iw << "x" << ih << " W=" << W << " H=" << H << " at " << x << "," << y;
          ASSERT_EQ(mx->GetPixelValue(x, y), WindowExtreme(*src, sx, sy, sx + ww - 1, sy + wh - 1, true, 0));
        }
    }
  }
}

TEST(FastExtremes, SizeOneIsThreeByThreeAndWideWindowsAreCapped) {
  // A single dark pixel spreads over a 3 x 3 block for W = H = 1.
  auto src = Gray(7, 7, [](int32_t x, int32_t y) { return x == 3 && y == 3 ? 0 : 200; });
  auto mn = Blank8(*src);
  src->CalcMinAreaFast8Bit(*mn, 1, 1);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x)
      EXPECT_EQ(mn->GetPixelValue(x, y), std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1 ? 0 : 200);
  // Width 8 (even): windows of 7 columns, the later ones shifted to start at column 1.
  auto row = Gray(8, 1, [](int32_t x, int32_t) { return x == 0 ? 0 : 100; });
  auto out = Blank8(*row);
  row->CalcMinAreaFast8Bit(*out, 50, 1);
  // Column 3 starts its window at 3 - 3 = 0 and still meets the dark pixel; column 4 starts at 1
  // and no longer does.
  EXPECT_EQ(out->GetPixelValue(3, 0), 0);
  EXPECT_EQ(out->GetPixelValue(4, 0), 100);
}

TEST(FastExtremes, RefuseOtherFormats) {
  auto mono = fixtures::Mono({"#.", ".#"});
  auto dest = fixtures::Mono({"..", ".."});
  EXPECT_EQ(MessageOf([&] { mono->CalcMaxAreaFast8Bit(*dest, 3, 3); }), kNeeds8Bit);
}

// ---- Area images ----------------------------------------------------------------

TEST(AreaImages, SizeOneIsAnUnchangedCopyAndTwoActsAsThree) {
  auto src = Gray(9, 6, [](int32_t x, int32_t y) { return Noise(x, y, 4); });
  // Here 0 and 1 both leave 8-bit pixels as they are, whereas the fast versions widen size 1 to 3.
  for (int32_t size : {0, 1}) {
    auto mn = src->GetMinArea(size, size), mx = src->GetMaxArea(size, size), mid = src->GetMinMaxArea(size, size);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        EXPECT_EQ(mn->GetPixelValue(x, y), src->GetPixelValue(x, y));
        EXPECT_EQ(mx->GetPixelValue(x, y), src->GetPixelValue(x, y));
        EXPECT_EQ(mid->GetPixelValue(x, y), src->GetPixelValue(x, y));
      }
  }
  auto two = src->GetMinArea(2, 2), three = src->GetMinArea(3, 3);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(two->GetPixelValue(x, y), three->GetPixelValue(x, y));
}

TEST(AreaImages, MinimumOfTwentyFourBitsIsGrayAndTheSourceIsKept) {
  // The smallest channel fills all three: 0x40 out of 0x405060, and 0x10 out of 0x102030.
  auto src = fixtures::Image(pf24bit, 2, 1, [](int32_t x, int32_t) { return x ? 0x102030 : 0x405060; });
  auto mn = src->GetMinArea(1, 1);
  EXPECT_EQ(mn->PixelFormat(), pf24bit);
  EXPECT_EQ(mn->GetPixelValue(0, 0), 0x404040);
  EXPECT_EQ(mn->GetPixelValue(1, 0), 0x101010);
  EXPECT_EQ(src->GetPixelValue(1, 0), 0x102030);
}

TEST(AreaImages, MaxAreaServesEveryFormat) {
  auto mono = fixtures::Mono({"#..", "...", "..#"});
  auto mx = mono->GetMaxArea(3, 3);
  EXPECT_EQ(mx->PixelFormat(), pf1bit);
  EXPECT_EQ(mx->GetPixelValue(0, 0), 1);  // white (1) wins over black (0)
  // The midpoint accepts 1-bit images as the maximum does, although GetMinArea refuses them. With
  // black everywhere both extremes are 0, and so is the result.
  auto black = fixtures::Mono({"###", "###"});
  EXPECT_EQ(black->GetMinMaxArea(3, 3)->GetPixelValue(1, 1), 0);
}

TEST(AreaImages, MeanUsesTheBoxMeansOfTheFormat) {
  auto src = Gray(10, 7, [](int32_t x, int32_t y) { return Noise(x, y, 8); });
  auto mean = src->GetMedArea(3, 1);
  auto expected = Blank8(*src);
  // GetMedArea gives a box mean, not a median, and for 8 bits it has to equal CalcMeanArea8Bit
  // pixel by pixel.
  src->CalcMeanArea8Bit(*expected, 3, 1);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(mean->GetPixelValue(x, y), expected->GetPixelValue(x, y));
  // Size 0 does not mean a copy for the mean: column 0 is averaged with its neighbour, and the
  // half is not cut off to 1.
  auto rgb = fixtures::Image(pf24bit, 3, 1, [](int32_t x, int32_t) { return x == 1 ? 0x030303 : 0; });
  EXPECT_EQ(rgb->GetMedArea(0, 0)->GetPixelValue(0, 0), 0x020202);  // 3 / 2 = 1.5 -> 2
}

TEST(AreaImages, RefuseFormatsTheirRowsDoNotFit) {
  const std::string message = "This operation requires 8 or 24 bit per pixel bitmap !";
  // The maximum is left out of this loop because it takes 1-bit images.
  for (TPixelFormat f : {pf1bit, pf4bit, pf16bit, pf32bit}) {
    TDIB d;
    d.New(5, 5, f, 0, 0);
    EXPECT_EQ(MessageOf([&] { d.GetMinArea(3, 3); }), message);
    EXPECT_EQ(MessageOf([&] { d.GetMedArea(3, 3); }), message);
  }
  TDIB empty;
  empty.New(0, 0, pf8bit, 0, 0);
  EXPECT_THROW(empty.GetMaxArea(3, 3), EIntOverflow);
}
