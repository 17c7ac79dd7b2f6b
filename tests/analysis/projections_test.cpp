/*
 * Checks the projections of an image, meaning the amount of black per row or per column as 64-bit
 * entries, and the searches that use them to find how far one page is shifted against another.
 * Projections go into a buffer owned by the caller or into a global memory block that the caller
 * must free. A step samples rows or columns at rounded positions, and a flag turns the entries
 * into running sums. The matching tests fix how ties are settled, and the last ones cover pixel
 * correlation and the squared deviation of a histogram.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// The entries of a projection block, freeing the block.
std::vector<int64_t> TakeBlock(HGLOBAL h) {
  // The block is movable, so it has to be locked for a pointer, and the entries are copied before
  // it is released. The entry count comes from the block size in bytes, which the tests expect to
  // be exact.
  auto* p = static_cast<int64_t*>(GlobalLock(h));
  std::vector<int64_t> v(p, p + GlobalSize(h) / 8);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0u);
  return v;
}

// A white 1-bit page (black is index 0) with a few black blocks away from
// the borders, shifted right by dx and down by dy.
std::unique_ptr<TDIB> Page(int32_t dx, int32_t dy) {
  auto dib = Blank(120, 90, pf1bit, 200);
  // Blank leaves every pixel at index 0, which is black, so each row is first set to ones to make
  // the paper white.
  for (int32_t y = 0; y < 90; ++y) dib->SetHOnePixelSegment(0, y, 120);
  // The shift moves the blocks, not the page. With the offsets used here they stay inside 120 x
  // 90, so the profiles of two pages differ by a pure displacement.
  auto black = [&](int32_t x0, int32_t y0, int32_t w, int32_t h) {
    for (int32_t y = y0; y < y0 + h; ++y)
      for (int32_t x = x0; x < x0 + w; ++x) dib->SetPixelValue(x + dx, y + dy, 0);
  };
  black(20, 15, 30, 4);
  black(60, 30, 8, 25);
  black(35, 60, 45, 3);
  black(90, 20, 3, 40);
  return dib;
}

}  // namespace

TEST(Projections, OneBitCountsBlackWhicheverIndexIsBlack) {
  auto dib = Blank(10, 2, pf1bit, 200);  // all pixels index 0, black
  dib->SetHOnePixelSegment(0, 1, 10);   // row 1 white
  // The callee is given no length: at step 1.0 the buffers need one entry per row and one per
  // column.
  int64_t h[2], v[10];
  dib->CalcHorzProjectionsIntoBuffer(1.0, false, h);
  EXPECT_EQ(h[0], 10);
  EXPECT_EQ(h[1], 0);
  dib->CalcVertProjectionsIntoBuffer(1.0, false, v);
  for (int64_t e : v) EXPECT_EQ(e, 1);
  std::swap(dib->Palette()[0], dib->Palette()[1]);  // now index 1 is black
  dib->CalcHorzProjectionsIntoBuffer(1.0, false, h);
  EXPECT_EQ(h[0], 0);
  EXPECT_EQ(h[1], 10);
}

TEST(Projections, HorizontalOneBitClearsThePaddingBits) {
  auto dib = Blank(10, 1, pf1bit, 200);
  // A row of 10 pixels uses the top two bits of byte 1, and the rest of the row is padding.
  dib->ScanLine(0)[1] = 0xFF;  // pixels 8, 9 and six padding bits
  dib->ScanLine(0)[2] = 0xFF;
  int64_t h[1];
  dib->CalcHorzProjectionsIntoBuffer(1.0, false, h);
  EXPECT_EQ(h[0], 8);
  // The call writes to the image itself: 0xFF keeps only the bits of pixels 8 and 9, giving 0xC0,
  // and the padding byte after it becomes 0.
  EXPECT_EQ(dib->ScanLine(0)[1], 0xC0);
  EXPECT_EQ(dib->ScanLine(0)[2], 0);
}

TEST(Projections, EightBitGrowsWithDarknessOnANormalPalette) {
  auto dib = Blank(4, 2, pf8bit, 200);
  for (int32_t x = 0; x < 4; ++x) dib->SetPixelValue(x, 1, 255);
  dib->SetPixelValue(2, 0, 55);
  int64_t h[2], v[4];
  dib->CalcHorzProjectionsIntoBuffer(1.0, false, h);
  // Each pixel adds 255 minus its value: three pixels of 0 and one of 55 make 3 x 255 + 200 = 965.
  EXPECT_EQ(h[0], 255 * 4 - 55);
  EXPECT_EQ(h[1], 0);
  dib->CalcVertProjectionsIntoBuffer(1.0, false, v);
  EXPECT_EQ(v[0], 255);
  EXPECT_EQ(v[2], 255 * 2 - 55 - 255);
  // An inverted gray palette puts black at 255: entries become plain sums.
  for (int i = 0; i < 256; ++i) {
    RGBQUAD& q = dib->Palette()[i];
    q.rgbRed = q.rgbGreen = q.rgbBlue = uint8_t(255 - i);
  }
  // Guards the expectations below, which hold only when the palette makes 255 the black value.
  ASSERT_EQ(dib->GetBlackValue(), 255);
  dib->CalcHorzProjectionsIntoBuffer(1.0, false, h);
  EXPECT_EQ(h[0], 55);
  EXPECT_EQ(h[1], 255 * 4);
}

TEST(Projections, OtherFormatsLeaveTheBufferButStillAccumulate) {
  auto dib = Blank(3, 3, pf24bit, 200);
  // No projection is computed for 24 bits, so the starting values survive and only the running sum
  // acts on them: 3, 3 + 0, 5.
  int64_t h[3] = {3, 0, 2};
  dib->CalcHorzProjectionsIntoBuffer(1.0, true, h);
  EXPECT_EQ(h[0], 3);
  EXPECT_EQ(h[1], 3);
  EXPECT_EQ(h[2], 5);
}

TEST(Projections, StepSamplesRoundedRowsAndColumns) {
  struct Case {
    int32_t height;
    size_t entries;
  };
  // Halves round to even: 101 / 2 = 50.5 gives 50 entries, but 103 / 2 = 51.5 gives 52. Entry i
  // samples row 2i, so the last of the 52 is row 102, still inside the image.
  for (Case c : {Case{101, 50}, Case{103, 52}}) {
    auto dib = Blank(8, c.height, pf8bit, 200);
    for (int32_t y = 0; y < c.height; ++y) dib->SetPixelValue(0, y, 255 - (y % 200));
    auto h = TakeBlock(dib->CalcHorzProjections(2.0, false));
    ASSERT_EQ(h.size(), c.entries);
    for (size_t i = 0; i < h.size(); ++i) EXPECT_EQ(h[i], 255 * 8 - (255 - int64_t(2 * i)));
  }
  auto dib = Blank(7, 2, pf1bit, 200);
  for (int32_t x : {0, 2, 3, 4, 6}) dib->SetPixelValue(x, 0, 1);
  auto v = TakeBlock(dib->CalcVertProjections(2.0, false));
  ASSERT_EQ(v.size(), 4u);  // Round(3.5)
  // Columns 0, 2, 4 and 6 are sampled; each has a one in row 0 and a black zero in row 1.
  EXPECT_EQ(v, (std::vector<int64_t>{1, 1, 1, 1}));
  v = TakeBlock(dib->CalcVertProjections(1.0, true));
  // The counts per column are 1, 2, 1, 1, 1, 2, 1, summed from left to right.
  EXPECT_EQ(v, (std::vector<int64_t>{1, 3, 4, 5, 6, 8, 9}));
}

TEST(Projections, StepBelowOneClampsTheLastSampleToTheImage) {
  auto dib = Blank(4, 4, pf8bit, 200);  // Round(3.5) = 4 would be past row 3
  for (int32_t y = 0; y < 4; ++y) dib->SetPixelValue(0, y, uint8_t(y));
  auto h = TakeBlock(dib->CalcHorzProjections(0.5, false));
  ASSERT_EQ(h.size(), 8u);
  // Sample i is Round(i x 0.5) with halves to even, so 0.5 goes to 0 while 1.5 and 2.5 both go to
  // 2. The last, 3.5, would be row 4 and is held at 3.
  const int rows[8] = {0, 0, 1, 2, 2, 2, 3, 3};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(h[i], 255 * 4 - rows[i]) << i;
  auto v = TakeBlock(dib->CalcVertProjections(0.5, false));
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[7], 255 * 4);
}

TEST(Projections, RunningSumOverflowRaises) {
  auto dib = Blank(2, 2, pf24bit, 200);  // entries left as they are
  int64_t h[2] = {std::numeric_limits<int64_t>::max(), 1};
  // Adding 1 to the largest 64-bit value must raise instead of wrapping to a negative sum.
  EXPECT_THROW(dib->CalcHorzProjectionsIntoBuffer(1.0, true, h), EIntOverflow);
}

TEST(Projections, FailedAllocationRaisesAndLeavesNoBlock) {
  auto dib = Page(0, 0);
  auto target = Page(0, 0);
  // Counted once the pages exist, so the comparison at the end sees only blocks made by the
  // failing calls.
  size_t live = GlobalMemoryTesting::LiveBlocks();
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_THROW(dib->CalcHorzProjections(1.0, false), EOSError);
  // The third of the four projection blocks fails: the two made are freed.
  GlobalMemoryTesting::FailAfter(2);
  EXPECT_THROW(dib->FindOffsetProjections(*target, 10, 10, 1.0, 1.0), EOSError);
  // The failure setting is shared state, so it is switched off before the test ends and later
  // allocations can succeed.
  GlobalMemoryTesting::FailAfter(-1);
  EXPECT_EQ(GlobalMemoryTesting::LiveBlocks(), live);
}

TEST(Projections, CalcProjectionsReturnsBothBlocks) {
  auto dib = Blank(6, 4, pf1bit, 200);
  HGLOBAL hh = 0, hv = 0;
  // The first step applies to rows and the second to columns: 4 rows at step 2.0 give two entries,
  // 6 columns at step 1.0 give six.
  dib->CalcProjections(hh, hv, 2.0, 1.0, false);
  EXPECT_EQ(GlobalLockCount(hh), 0u);
  EXPECT_EQ(TakeBlock(hh), (std::vector<int64_t>{6, 6}));
  EXPECT_EQ(TakeBlock(hv), (std::vector<int64_t>(6, 4)));
}

TEST(Projections, FindOffsetProjectionsFindsAShiftedPage) {
  auto target = Page(0, 0);
  // The sign follows the image the method is called on: its content lies 4 pixels to the right of
  // the target, so x is 4.
  EXPECT_EQ(Page(4, 0)->FindOffsetProjections(*target, 10, 10, 1.0, 1.0), Point(4, 0));
  EXPECT_EQ(Page(-3, 5)->FindOffsetProjections(*target, 10, 10, 1.0, 1.0), Point(-3, 5));
  EXPECT_EQ(Page(0, 0)->FindOffsetProjections(*target, -1, -1, 1.0, 1.0), Point(0, 0));
  auto gray = Blank(8, 8, pf8bit, 200);
  EXPECT_THROW(gray->FindOffsetProjections(*target, 10, 10, 1.0, 1.0), Exception);
}

TEST(Projections, MatchPrefersTheSmallerThenTheNegativeOffset) {
  auto block = [](std::vector<int64_t> v) {
    HGLOBAL h = GlobalAlloc(GHND, v.size() * 8);
    auto* p = static_cast<int64_t*>(GlobalLock(h));
    std::copy(v.begin(), v.end(), p);
    GlobalUnlock(h);
    return h;
  };
  // d = -1 and d = +1 both leave one mismatch of 5.
  HGLOBAL t = block({0, 0, 5, 0, 0}), s = block({0, 5, 0, 5, 0});
  HGLOBAL flat = block({1, 1, 1, 1, 1});
  int32_t x, y, xs, ys;
  // The target profiles come first, rows before columns, then the source pair in the same order.
  // The profile that moves is the column one, so its offset is returned in x.
  MatchProjectionProfiles(flat, t, flat, s, 2, 2, 0, 0, x, y, xs, ys);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(xs, 0);
  EXPECT_EQ(ys, 0);
  // Equal scores everywhere: the offset nearest to 0 wins.
  HGLOBAL zero = block({0, 0, 0, 0, 0});
  MatchProjectionProfiles(zero, zero, zero, zero, 3, 3, 0, 0, x, y, xs, ys);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  for (HGLOBAL h : {t, s, flat, zero}) GlobalFree(h);
}

TEST(Projections, MatchFindsTheStretchThatResamplesTheProfile) {
  // The target is this profile of 22 entries resampled to 20 (entry k =
  // source entry Round(k x 22 / 20)): stretch -2 at offset 0 fits exactly.
  std::vector<int64_t> source(22), target(20);
  std::mt19937 rng(11);
  for (int64_t& v : source) v = int64_t(rng() % 1000);
  // Entry 5 reads Round(5.5) = 6, and the last, k = 19, reads Round(20.9) = 21, the final source
  // entry, so the index stays in range.
  for (size_t k = 0; k < target.size(); ++k) target[k] = source[size_t(Round(Extended(k) * 22 / 20))];
  auto block = [](const std::vector<int64_t>& v) {
    HGLOBAL h = GlobalAlloc(GHND, v.size() * 8);
    std::copy(v.begin(), v.end(), static_cast<int64_t*>(GlobalLock(h)));
    GlobalUnlock(h);
    return h;
  };
  HGLOBAL t = block(target), s = block(source);
  int32_t x = -9, y = -9, xs = -9, ys = -9;
  // The same profiles are passed for both axes, but only x may stretch, by up to 3; with a y limit
  // of 0, ys has to stay 0.
  MatchProjectionProfiles(t, t, s, s, 3, 3, 3, 0, x, y, xs, ys);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(xs, -2);
  EXPECT_EQ(ys, 0);
  for (HGLOBAL h : {t, s}) GlobalFree(h);
}

TEST(Projections, MatchWithAnEmptyProfileStretchesNothing) {
  HGLOBAL empty = GlobalAlloc(GHND, 0);
  HGLOBAL t = GlobalAlloc(GHND, 5 * 8);
  int32_t x = -9, y = -9, xs = -9, ys = -9;
  // The outputs start at -9, so this also proves that all four are written when there is nothing
  // to compare.
  MatchProjectionProfiles(t, t, empty, empty, 2, 2, 3, 3, x, y, xs, ys);
  EXPECT_EQ((std::vector<int32_t>{x, y, xs, ys}), (std::vector<int32_t>{0, 0, 0, 0}));
  GlobalFree(empty);
  GlobalFree(t);
}

TEST(Projections, FindCorrelationOffset) {
  auto target = Blank(20, 16, pf8bit, 200);
  std::mt19937 rng(5);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) target->SetPixelValue(x, y, int32_t(rng() % 256));
  int32_t cc = -1;
  EXPECT_EQ(target->FindCorrelationOffset(*target, 6, 6, cc), Point(0, 0));
  EXPECT_EQ(cc, 100);
  auto shifted = Blank(20, 16, pf8bit, 200);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) shifted->SetPixelValue(x, y, target->GetPixelValue((x + 18) % 20, (y + 15) % 16));
  EXPECT_EQ(shifted->FindCorrelationOffset(*target, 6, 6, cc), Point(2, 1));
  EXPECT_EQ(cc, 100);
  auto uniform = Blank(10, 10, pf8bit, 200);
  // Every offset scores the same, and the first one tried wins: ranges 5 and 7 start at -2 and -3.
  // This differs from the profile matching, where a tie goes to the offset nearest 0.
  EXPECT_EQ(uniform->FindCorrelationOffset(*uniform, 5, 7, cc), Point(-2, -3));
  EXPECT_EQ(cc, 100);
  // An offset without any overlapping pixel divides 0 by 0.
  EXPECT_THROW(uniform->FindCorrelationOffset(*uniform, 22, 0, cc), EInvalidOp);
  auto bits = Blank(10, 10, pf1bit, 200);
  EXPECT_THROW(bits->FindCorrelationOffset(*uniform, 2, 2, cc), Exception);
}

TEST(Projections, CalcHistSquaredDeviation) {
  const int32_t a[] = {1, 2};
  // The mean is a whole number, 3 div 2 = 1, so the squares are 0 and 1. They are summed, not
  // averaged.
  EXPECT_EQ(CalcHistSquaredDeviation(a, 2), 1);
  const int32_t b[] = {-3, 4, 10, 10};  // mean 21 div 4 = 5
  EXPECT_EQ(CalcHistSquaredDeviation(b, 4), 64 + 1 + 25 + 25);
  EXPECT_THROW(CalcHistSquaredDeviation(a, 0), EDivByZero);
}
