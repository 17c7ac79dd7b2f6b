/*
 * Checks the black pixel count and percentage of a rectangle, and the page tests IsBlank and
 * IsBlack, which combine a minimum share of one colour with a search for elements of the other.
 * The pages are small and drawn from inclusive rectangles, so each expected number can be worked
 * out by hand. Limits are probed from both sides, so that a bound moved by one pixel fails.
 */
#include <gtest/gtest.h>

#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::MonoPage;

namespace {

// A 100 x 100 page of level `paper` with black (level 0) squares, 8-bit gray.
std::unique_ptr<TDIB> GrayPage(const std::vector<TRect>& blacks, int32_t paper = 240, int32_t ink = 10) {
  // The lambda refers to this function's parameters, so it is valid only until the return.
  return fixtures::Gray(100, 100, [&](int32_t x, int32_t y) {
    for (const TRect& r : blacks)
      if (x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) return ink;
    return paper;
  });
}

// Corners are inclusive, hence the - 1: Speck(40, 60) spans columns 40 to 42 and rows 60 to 62.
TRect Speck(int32_t x, int32_t y, int32_t size = 3) { return TRect{x, y, x + size - 1, y + size - 1}; }

}  // namespace

// ---- Counting -------------------------------------------------------------------

TEST(BlackShare, AllBlackIsOneHundredPercentWhicheverEntryIsBlack) {
  for (bool whiteFirst : {false, true}) {
    auto d = fixtures::Mono({"###", "###"}, whiteFirst);
    EXPECT_EQ(d->CountBlackPixels(TRect{0, 0, 2, 1}), 6);
    EXPECT_DOUBLE_EQ(d->CountBlackPixelsPercentage(TRect{0, 0, 2, 1}), 100.0);
  }
  // (127 + 127 + 129) div 3 = 127 is still black.
  auto rgb = fixtures::Image(pf24bit, 4, 2, [](int32_t, int32_t) { return 127 + 127 * 256 + 129 * 65536; });
  EXPECT_DOUBLE_EQ(rgb->CountBlackPixelsPercentage(TRect{0, 0, 3, 1}), 100.0);
}

TEST(BlackShare, CountsTheDarkHalfOfGrayLevels) {
  auto d = fixtures::Gray(4, 3, [](int32_t x, int32_t) { return x == 0 ? 0 : x == 1 ? 127 : x == 2 ? 128 : 255; });
  EXPECT_EQ(d->CountBlackPixels(TRect{0, 0, 3, 2}), 6);
  // Columns 1 and 2 over two rows: only the 127 column is black, which gives 2.
  EXPECT_EQ(d->CountBlackPixels(TRect{1, 1, 2, 2}), 2);
  EXPECT_DOUBLE_EQ(d->CountBlackPixelsPercentage(TRect{0, 0, 3, 2}), 50.0);
}

TEST(BlackShare, EmptyRectanglesAndOtherFormats) {
  auto gray = fixtures::Gray(8, 8, [](int32_t, int32_t) { return 0; });
  // Bottom lies above Top, so the area is zero: gray counts 0 and the percentage raises, while 1
  // bit already rejects the rectangle when counting.
  EXPECT_EQ(gray->CountBlackPixels(TRect{0, 4, 7, 3}), 0);
  EXPECT_THROW(gray->CountBlackPixelsPercentage(TRect{0, 4, 7, 3}), EInvalidOp);
  auto mono = MonoPage(8, 8, {TRect{0, 0, 7, 7}});
  EXPECT_EQ(MessageOf([&] { mono->CountBlackPixels(TRect{0, 4, 7, 3}); }), "Invalid rect !");
  TDIB four;
  four.New(4, 4, pf4bit, 0, 0);
  EXPECT_EQ(MessageOf([&] { four.CountBlackPixels(TRect{0, 0, 3, 3}); }),
            "This operation requires 1, 8 or 24 bit per pixel bitmap !");
}

// ---- Page tests -------------------------------------------------------------------

TEST(IsBlank, ASpeckCountsOnlyWhenBothSidesExceedTheElementSize) {
  // Nine black pixels in 10000 leave 99.91 % white, so the share of 99 is met and the element size
  // alone decides.
  auto mono = MonoPage(100, 100, {Speck(40, 60)});
  auto gray = GrayPage({Speck(40, 60)});
  for (TDIB* d : {mono.get(), gray.get()}) {
    EXPECT_FALSE(d->IsBlank(99, 2, 0));
    EXPECT_TRUE(d->IsBlank(99, 3, 0));
    EXPECT_TRUE(d->IsBlank(99, 0, 0));  // no element test
  }
  // The gray page is left as it was.
  EXPECT_EQ(gray->PixelFormat(), pf8bit);
  EXPECT_EQ(gray->GetPixelValue(41, 61), 10);
}

TEST(IsBlank, NeedsTheWhiteShare) {
  auto half = MonoPage(100, 100, {TRect{0, 0, 99, 49}});
  // Exactly half the page is black: the share is inclusive, so 50 passes, and 50.5 shows that the
  // fraction counts.
  EXPECT_FALSE(half->IsBlank(51, 0, 0));
  EXPECT_TRUE(half->IsBlank(50, 0, 0));
  EXPECT_TRUE(half->IsBlack(50, 0, 0));
  EXPECT_FALSE(half->IsBlack(50.5f, 0, 0));
}

TEST(IsBlank, MarginsAreAsymmetricAndCapped) {
  struct Case {
    int32_t skip, x;
    bool blank;
  };
  // SkipEdgePixel 10 tests columns 10 to 90; -50 caps the margins at 33 (columns 33 to 67).
  // A 3-pixel speck counts only with all three columns inside.
  for (Case c : {Case{10, 9, true}, Case{10, 10, false}, Case{10, 88, false}, Case{10, 89, true}, Case{-50, 32, true},
                 Case{-50, 33, false}, Case{-50, 65, false}, Case{-50, 66, true}, Case{-10, 9, true},
                 Case{-10, 10, false}}) {
    // A speck at 9 leaves only columns 10 and 11 inside, and a width of 2 does not exceed the
    // element size 2.
    auto d = MonoPage(100, 100, {Speck(c.x, 50)});
    EXPECT_EQ(d->IsBlank(90, 2, c.skip), c.blank) << c.skip << " " << c.x;
  }
}

TEST(IsBlack, LooksForWhiteElements) {
  auto hole = MonoPage(100, 100, {TRect{0, 0, 99, 49}, TRect{0, 53, 99, 99}});  // a white band 3 rows high
  // The page is 97 % black, so the band's height of 3 against the element size decides.
  EXPECT_FALSE(hole->IsBlack(95, 2, 0));
  EXPECT_TRUE(hole->IsBlack(95, 3, 0));
  auto gray = GrayPage({TRect{0, 0, 99, 99}});
  EXPECT_TRUE(gray->IsBlack(99, 5, 0));
  EXPECT_FALSE(gray->IsBlank(1, 0, 0));
  TDIB empty;
  empty.New(0, 5, pf1bit, 0, 0);
  // A page of zero width has no pixels to take a share of, and the call raises.
  EXPECT_THROW(empty.IsBlank(50, 0, 0), EIntOverflow);
}
