/*
 * Checks how TDIB finds connected pixel regions and reports them in a TBlobList, using pictures
 * small enough to work out by hand, in which '#' is a black pixel. Each test builds an image, runs
 * one segmentation member on it and compares the boxes, weights, centroids, points or error
 * messages with known answers. List order is part of the expected result, because it shows the
 * order in which the image is scanned. The last tests run larger noise images through a plain
 * pixel-by-pixel search and require the same blobs in the same order. The members differ in
 * connectivity, limits and rectangle conventions, so a rule proved for one must not be assumed for
 * another.
 */
#include <gtest/gtest.h>

#include <climits>

#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::Mono;
using fixtures::MonoPage;

namespace {

// Shared by the tests that pass an 8-bit image to members that need 1 bit per pixel; the text must
// match exactly.
const char* const kNeeds1Bit = "This operation requires 1 bit per pixel bitmap !";

// Keeps the list order, so comparing the result checks the scan order as well as the boxes.
std::vector<TRect> Boxes(const TBlobList& list) {
  std::vector<TRect> boxes;
  for (int32_t i = 0; i < list.Count(); ++i) boxes.push_back(list.GetItem(i)->Rect);
  return boxes;
}

}  // namespace

// ---- The 8- and 4-connected workers ------------------------------------------

TEST(SegmentBlob, CornerTouchingPixelsJoinOnlyWhenFullyConnected) {
  // The two black pixels, (0, 0) and (1, 1), meet only at a corner: the full mode sees one blob of
  // weight 2, the strong mode two blobs.
  auto d = Mono({"#..", ".#.", "..."});
  TBlobList full, strong;
  d->SegmentBlob(ctFull, 0, 0, 0, &full, -1);
  d->SegmentBlob(ctStrong, 0, 0, 0, &strong, -1);
  EXPECT_EQ(full.Count(), 1);
  EXPECT_EQ(strong.Count(), 2);
  EXPECT_EQ(full.GetItem(0)->Wheight, 2);
}

TEST(SegmentBlob, RecordsBoxWeightCentroidAndPointsInDiscoveryOrder) {
  // Passing -1 as the colour must find the same '#' pixels whichever way whiteFirst is set.
  for (bool whiteFirst : {false, true}) {
    auto d = Mono({"......", "..##..", "..#...", "......"}, whiteFirst);
    TBlobList list;
    d->SegmentBlobFullConnected(0, 0, 0, &list, -1);
    ASSERT_EQ(list.Count(), 1);
    const TBlobItem& b = *list.GetItem(0);
    // Right and Bottom name the last pixel inside, not one past it: columns 2 to 3 and rows 1 to
    // 2.
    EXPECT_EQ(b.Rect, (TRect{2, 1, 3, 2}));
    EXPECT_EQ(b.Wheight, 3);
    EXPECT_EQ(b.XCentroid, 2);  // 7 / 3
    EXPECT_EQ(b.YCentroid, 1);  // 4 / 3
    EXPECT_EQ(b.Tag, 0);
    // Seed (2, 1), then its block column by column: (2, 2), then (3, 1).
    ASSERT_EQ(b.Points.Count(), 3);
    EXPECT_EQ(b.Points.GetPoint(1).Y, 2);
    EXPECT_EQ(b.Points.GetPoint(2).X, 3);
  }
}

TEST(SegmentBlob, SeedsColumnByColumnAndAppendsAfterExistingItems) {
  // The lower-left blob comes first: its column is scanned before the other's.
  auto d = Mono({"...#", "....", "#...", "...."});
  TBlobList list;
  // An item already in the list must survive in first place, which shows that segmentation appends
  // and does not clear.
  list.Add(9, 9, 9, 9);
  d->SegmentBlobStrongConnected(0, 0, 0, &list, -1);
  EXPECT_EQ(Boxes(list), (std::vector<TRect>{{9, 9, 9, 9}, {0, 2, 0, 2}, {3, 0, 3, 0}}));
}

// The two means together pin the rounding rule: rounding halves up would turn 0.5 into 1, and
// truncating would turn 1.5 into 1. Only rounding to even gives 0 and 2.
TEST(SegmentBlob, CentroidsRoundHalvesToEven) {
  auto d = Mono({"##...", ".....", ".##.."});
  TBlobList list;
  d->SegmentBlobFullConnected(0, 0, 0, &list, -1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0)->XCentroid, 0);  // mean 0.5
  EXPECT_EQ(list.GetItem(1)->XCentroid, 2);  // mean 1.5
}

TEST(SegmentBlob, KeepsBlobsAtLeastTheMinimums) {
  // Three blobs: a bar 3 wide and 1 high, a column 1 wide and 2 high, and a single pixel, so their
  // weights are 3, 2 and 1.
  auto d = Mono({"###.#", "....#", "#...."});
  struct Case {
    int32_t WMin, HMin, PMin;
    size_t count;
  };
  // A blob equal to a minimum stays: WMin 3 keeps the bar, HMin 2 the column, and PMin 2 both of
  // them. A negative PMin filters nothing, and PMin 4 exceeds the heaviest blob.
  for (Case c : {Case{0, 0, 0, 3}, Case{3, 0, 0, 1}, Case{0, 2, 0, 1}, Case{0, 0, 2, 2}, Case{0, 0, -5, 3},
                 Case{0, 0, 4, 0}}) {
    TBlobList list;
    d->SegmentBlob(ctFull, c.WMin, c.HMin, c.PMin, &list, -1);
    EXPECT_EQ(size_t(list.Count()), c.count) << c.WMin << " " << c.HMin << " " << c.PMin;
  }
}

TEST(SegmentBlob, ColorSelectsTheValue) {
  auto d = Mono({"#.#", "#.#"});
  TBlobList whites, none;
  d->SegmentBlobFullConnected(0, 0, 0, &whites, d->GetWhiteValue());
  EXPECT_EQ(Boxes(whites), (std::vector<TRect>{{1, 0, 1, 1}}));
  // No 1-bit pixel has the value 5, so the search ends with an empty list instead of an error.
  d->SegmentBlobFullConnected(0, 0, 0, &none, 5);
  EXPECT_EQ(none.Count(), 0);
}

TEST(SegmentBlob, ChecksFormatThenList) {
  TDIB gray;
  gray.New(4, 4, pf8bit, 0, 0);
  TBlobList list;
  // Both the format and the list are wrong here; getting the format message proves that the format
  // is checked first.
  EXPECT_EQ(MessageOf([&] { gray.SegmentBlob(ctFull, 0, 0, 0, nullptr, -1); }), kNeeds1Bit);
  EXPECT_EQ(MessageOf([&] { gray.SegmentBlob(ctStrong, 0, 0, 0, &list, -1); }), kNeeds1Bit);
  auto d = Mono({"#"});
  EXPECT_EQ(MessageOf([&] { d->SegmentBlobFullConnected(0, 0, 0, nullptr, -1); }), "Unassigned blob list!");
  // The strong worker accepts a null list, while the full one just above refuses it.
  EXPECT_NO_THROW(d->SegmentBlobStrongConnected(0, 0, 0, nullptr, -1));
}

TEST(SegmentBlob, OtherMembersCheckTheFormatFirstAndTraceWithoutAList) {
  TDIB gray;
  gray.New(4, 4, pf8bit, 0, 0);
  TBlobList list;
  const TRect all{0, 0, 3, 3};
  EXPECT_EQ(MessageOf([&] { gray.SegmentBlob2(0, 0, 0, 9, 9, 9, nullptr, all); }), kNeeds1Bit);
  EXPECT_EQ(MessageOf([&] { gray.SegmentBlobRect(all, 0, 0, 0, 0, &list, -1); }), kNeeds1Bit);
  // The point (9, 9) also lies outside the 4 x 4 image, yet the format error wins.
  EXPECT_EQ(MessageOf([&] { gray.GetBlobFromPoint(9, 9, all); }), kNeeds1Bit);
  // The picture has only three rows, so the rectangle reaching down to row 3 also extends past its
  // lower edge.
  auto d = Mono({"#..#", "....", "##.."});
  EXPECT_NO_THROW(d->SegmentBlob2(0, 0, 0, 9, 9, 9, nullptr, all));
  EXPECT_NO_THROW(d->SegmentBlobRect(all, 0, 0, 0, 0, nullptr, -1));
  EXPECT_NO_THROW(d->SegmentColorBlobs(nullptr, all));
  // Unlike the 1-bit members above, SegmentColorBlobs takes the 8-bit image as well.
  EXPECT_NO_THROW(gray.SegmentColorBlobs(nullptr, all));
}

// ---- SegmentBlob2 ---------------------------------------------------------------

TEST(SegmentBlob2, BoundsAreInclusive) {
  // A 5-pixel plus sign, 3 wide and 3 high.
  auto d = Mono({".#.", "###", ".#."});
  struct Case {
    int32_t WMin, HMin, PMin, WMax, HMax, PMax;
    int32_t count;
  };
  // The second case sets minimum and maximum to the exact size, 3, 3 and 5, and still keeps the
  // sign. Each of the last four misses by one limit, for example PMax 4 against 5 pixels.
  for (Case c : {Case{0, 0, 0, 3, 3, 5, 1}, Case{3, 3, 5, 3, 3, 5, 1}, Case{0, 0, 0, 3, 3, 4, 0},
                 Case{0, 0, 0, 2, 3, 5, 0}, Case{4, 0, 0, 9, 9, 9, 0}, Case{0, 0, 6, 9, 9, 9, 0}}) {
    TBlobList list;
    // An all-zero rectangle stands for the whole image: the sign is found although its pixel (0,
    // 0) is white.
    d->SegmentBlob2(c.WMin, c.HMin, c.PMin, c.WMax, c.HMax, c.PMax, &list, TRect{0, 0, 0, 0});
    EXPECT_EQ(list.Count(), c.count) << c.WMax << " " << c.PMax;
  }
}

TEST(SegmentBlob2, GrowsBeyondTheRoiButSeedsOnlyInsideIt) {
  auto d = MonoPage(20, 10, {TRect{2, 4, 15, 4}, TRect{12, 8, 13, 9}});
  TBlobList list;
  // The line has pixels in columns 2 to 9 of the area, so it is seeded there and followed on to
  // column 15. The block at columns 12 to 13 has no pixel inside and is never seeded.
  d->SegmentBlob2(0, 0, 0, INT_MAX, INT_MAX, INT_MAX, &list, TRect{0, 0, 9, 7});
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetItem(0)->Rect, (TRect{2, 4, 15, 4}));
  // Columns 2 to 15 make 15 - 2 + 1 = 14 points, including the six beyond the area's right edge.
  EXPECT_EQ(list.GetItem(0)->Points.Count(), 14);

  TBlobList white;
  MonoPage(8, 8)->SegmentBlob2(0, 0, 0, INT_MAX, INT_MAX, INT_MAX, &white, TRect{0, 0, 0, 0});
  EXPECT_EQ(white.Count(), 0);
  TBlobList one;
  MonoPage(8, 8, {TRect{5, 6, 5, 6}})->SegmentBlob2(0, 0, 0, 1, 1, 1, &one, TRect{0, 0, 0, 0});
  ASSERT_EQ(one.Count(), 1);
  EXPECT_EQ(one.GetItem(0)->Rect, (TRect{5, 6, 5, 6}));
  EXPECT_EQ(one.GetItem(0)->XCentroid, 5);
  EXPECT_EQ(one.GetItem(0)->YCentroid, 6);
}

TEST(SegmentBlob2, ClipsTheRoiToTheImage) {
  // Black pixels in two opposite corners show that clipping drops neither the first nor the last
  // row and column.
  auto d = MonoPage(10, 6, {TRect{9, 5, 9, 5}, TRect{0, 0, 0, 0}});
  TBlobList list;
  d->SegmentBlob2(0, 0, 0, INT_MAX, INT_MAX, INT_MAX, &list, TRect{-50, -50, 500, 500});
  EXPECT_EQ(list.Count(), 2);
  TBlobList outside;
  // Nothing of this area is left inside the 10 x 6 image, and the outcome is an empty list, not an
  // error.
  d->SegmentBlob2(0, 0, 0, INT_MAX, INT_MAX, INT_MAX, &outside, TRect{20, 20, 30, 30});
  EXPECT_EQ(outside.Count(), 0);
}

// ---- SegmentBlobRect --------------------------------------------------------------

TEST(SegmentBlobRect, StrictMinimumsAndPercentOfTheBox) {
  auto d = Mono({"##......#..", "##.......#.", "..........#", "#####......"});
  struct Case {
    int32_t WMin, HMin, PMin, PercentMin;
    std::vector<TRect> boxes;
  };
  // The square fills 4 of its 4 box pixels and the bar 5 of 5, but the diagonal only 3 of 9, or 33
  // percent.
  const TRect square{0, 0, 1, 1}, diagonal{8, 0, 10, 2}, bar{0, 3, 4, 3};
  // Minimums are strict here, unlike in SegmentBlob: PMin 4 drops the 4-pixel square, WMin 2 drops
  // it for being 2 wide, and HMin 1 drops the bar, 1 high. The percentage 50 drops the diagonal
  // alone.
  for (const Case& c : {Case{0, 0, 0, 0, {square, diagonal, bar}}, Case{0, 0, 0, 50, {square, bar}},
                        Case{0, 0, 4, 0, {bar}}, Case{0, 0, 5, 0, {}}, Case{2, 0, 0, 0, {diagonal, bar}},
                        Case{0, 1, 0, 0, {square, diagonal}}}) {
    TBlobList list;
    d->SegmentBlobRect(TRect{0, 0, 10, 3}, c.WMin, c.HMin, c.PMin, c.PercentMin, &list, -1);
    EXPECT_EQ(Boxes(list), c.boxes) << c.WMin << " " << c.HMin << " " << c.PMin << " " << c.PercentMin;
    for (int32_t i = 0; i < list.Count(); ++i) {
      // Only the box is filled in by this member; the weight and the points stay at zero, so
      // callers cannot read a pixel count from the item.
      EXPECT_EQ(list.GetItem(i)->Wheight, 0);
      EXPECT_EQ(list.GetItem(i)->Points.Count(), 0);
    }
  }
}

TEST(SegmentBlobRect, ScansRowByRowAndStaysInsideTheRectangle) {
  // Row order puts the upper-right blob first; growth stops at the rectangle.
  auto d = Mono({".....#", "......", "#.....", "######"});
  TBlobList list;
  // Row 3 is outside the rectangle, so the pixel at (0, 2) does not join the full line below it.
  d->SegmentBlobRect(TRect{0, 0, 5, 2}, 0, 0, 0, 0, &list, -1);
  EXPECT_EQ(Boxes(list), (std::vector<TRect>{{5, 0, 5, 0}, {0, 2, 0, 2}}));
  TBlobList clipped;
  // Clipped to columns 0 to 5 and rows 1 to 3, the rectangle now leaves out the upper-right pixel
  // and lets the lower blob take in row 3.
  d->SegmentBlobRect(TRect{-3, 1, 99, 99}, 0, 0, 0, 0, &clipped, -1);
  EXPECT_EQ(Boxes(clipped), (std::vector<TRect>{{0, 2, 5, 3}}));
}

// ---- SegmentColorBlobs, GetBlobFromPoint -------------------------------------------

TEST(SegmentColorBlobs, ListsEveryRegionWithItsValue) {
  auto d = Mono({"#."});
  TBlobList list;
  d->SegmentColorBlobs(&list, TRect{0, 0, 1, 0});
  ASSERT_EQ(list.Count(), 2);
  // Tag carries the pixel value of the region, here 0 for black and 1 for white.
  EXPECT_EQ(list.GetItem(0)->Tag, 0);
  EXPECT_EQ(list.GetItem(1)->Tag, 1);
  EXPECT_EQ(list.GetItem(1)->Wheight, 1);

  auto gray = fixtures::Gray(4, 2, [](int32_t x, int32_t) { return x < 2 ? 7 : 200; });
  TBlobList regions;
  // Growth stops at the area, unlike in SegmentBlob2: the region of value 7 covers columns 0 and
  // 1, but its box starts at column 1. The right edge 50 is cut to column 3.
  gray->SegmentColorBlobs(&regions, TRect{1, 0, 50, 1});
  EXPECT_EQ(Boxes(regions), (std::vector<TRect>{{1, 0, 1, 1}, {2, 0, 3, 1}}));
  EXPECT_EQ(regions.GetItem(1)->Tag, 200);
}

TEST(GetBlobFromPoint, AreaIsHalfOpen) {
  auto d = MonoPage(6, 4, {TRect{0, 0, 5, 3}});
  // Right and Bottom are one past the last pixel here, so 6 and 4 cover the whole page of 6 x 4 =
  // 24 pixels.
  auto all = d->GetBlobFromPoint(2, 2, TRect{0, 0, 6, 4});
  EXPECT_EQ(all->Rect, (TRect{0, 0, 5, 3}));
  EXPECT_EQ(all->Wheight, 24);
  EXPECT_EQ(all->Points.Count(), 24);
  auto inner = d->GetBlobFromPoint(2, 2, TRect{0, 0, 5, 3});
  EXPECT_EQ(inner->Rect, (TRect{0, 0, 4, 2}));
  // The seed itself is taken outside the area; its neighbours are not.
  auto seedOnly = d->GetBlobFromPoint(5, 3, TRect{0, 0, 2, 2});
  EXPECT_EQ(seedOnly->Wheight, 1);
}

TEST(GetBlobFromPoint, FollowsThePixelsColourAndRejectsOutsidePoints) {
  auto d = Mono({"#..", "##.", "..#"});
  auto white = d->GetBlobFromPoint(2, 0, TRect{0, 0, 3, 3});
  EXPECT_EQ(white->Wheight, 3);  // (2,0), (1,0), (2,1); (0,2) and (1,2) only touch at a corner
  EXPECT_EQ(white->Rect, (TRect{1, 0, 2, 1}));
  // Column 3 equals the width and is therefore already outside.
  EXPECT_EQ(MessageOf([&] { d->GetBlobFromPoint(3, 0, TRect{0, 0, 3, 3}); }), "The point lies outside the image !");
  EXPECT_EQ(MessageOf([&] { d->GetBlobFromPoint(0, -1, TRect{0, 0, 3, 3}); }), "The point lies outside the image !");
}

// ---- SegmentBlobRecursive ---------------------------------------------------------

TEST(SegmentBlobRecursive, CapsABlobAtTenThousandPixels) {
  // A 100 x 200 block: the fill snakes down rows 0 to 99, then the cap is
  // reached; row 100 is marked while the calls unwind and is lost.
  for (bool full : {false, true}) {
    auto d = MonoPage(100, 200, {TRect{0, 0, 99, 199}});
    TBlobList list;
    d->SegmentBlobRecursive(&list, full);
    // With full connection only the first box and the existence of a further blob are checked; the
    // exact remainder is compared for the strong mode alone.
    ASSERT_GE(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->Rect, (TRect{0, 0, 99, 99}));
    EXPECT_EQ(list.GetItem(0)->Wheight, 0);
    if (!full) {
      // Rows 101 to 199 hold 99 x 100 = 9900 pixels, which is under the cap, so they come out as
      // one blob.
      EXPECT_EQ(Boxes(list), (std::vector<TRect>{{0, 0, 99, 99}, {0, 101, 99, 199}}));
    }
  }
}

TEST(SegmentBlobRecursive, ALineOfTwentyThousandLosesThePixelAtTheCap) {
  // The fill runs right along the line: calls 1 to 10000 take pixels 0 to
  // 9999, call 10001 marks pixel 10000 and returns; the rest seeds anew.
  auto d = MonoPage(20000, 1, {TRect{0, 0, 19999, 0}});
  // Both modes run on the same page, so the first run must leave the pixels as it found them.
  for (bool full : {false, true}) {
    TBlobList list;
    d->SegmentBlobRecursive(&list, full);
    EXPECT_EQ(Boxes(list), (std::vector<TRect>{{0, 0, 9999, 0}, {10001, 0, 19999, 0}}));
  }
}

TEST(SegmentBlobRecursive, ListsSmallBlobsWholeInScanOrder) {
  auto d = Mono({"..#", "#..", "#.#"});
  TBlobList strong, full;
  d->SegmentBlobRecursive(&strong, false);
  d->SegmentBlobRecursive(&full, true);
  // No two of these blobs touch at a corner, so both modes must agree; the order is by column,
  // which puts the lower-left blob before the one in row 0.
  EXPECT_EQ(Boxes(strong), (std::vector<TRect>{{0, 1, 0, 2}, {2, 0, 2, 0}, {2, 2, 2, 2}}));
  EXPECT_EQ(Boxes(full), (std::vector<TRect>{{0, 1, 0, 2}, {2, 0, 2, 0}, {2, 2, 2, 2}}));
  auto diag = Mono({"#..", ".#.", "..#"});
  TBlobList joined;
  diag->SegmentBlobRecursive(&joined, true);
  EXPECT_EQ(Boxes(joined), (std::vector<TRect>{{0, 0, 2, 2}}));
  EXPECT_EQ(MessageOf([&] { d->SegmentBlobRecursive(nullptr, true); }), "Unassigned blob list!");
}

TEST(SegmentBlobGray, DoesNothing) {
  auto d = Mono({"#."});
  TBlobList list;
  list.Add(1, 2, 3, 4);
  d->SegmentBlobGray(10, &list);
  // The item added beforehand is still the only one: the call neither clears the list nor adds to
  // it.
  EXPECT_EQ(list.Count(), 1);
}

// ---- Gray regions -----------------------------------------------------------------

TEST(SegmentBlobFullConnectedGray, FlattensRegionsWithinTheTolerance) {
  // Left half 100 with one 101 and one 102, right half 160. The neighbour
  // differences are 0, 1, 2 and 60, so Otsu's tolerance is 2: the 101 joins
  // its region (difference 1), the 102 does not (2 is not below 2).
  auto make = [] {
    return fixtures::Gray(12, 12, [](int32_t x, int32_t y) {
      if (x == 2 && y == 2) return 101;
      if (x == 3 && y == 9) return 102;
      return x < 6 ? 100 : 160;
    });
  };
  auto d = make();
  THistoValues deltas;
  d->CalcDeltaHistoFull(deltas);
  // The expected regions below all rest on this tolerance, so the test stops here if the fixture
  // no longer yields it.
  ASSERT_EQ(OtsuThreshold(deltas, 0), 2);
  TBlobList list;
  d->SegmentBlobFullConnectedGray(0, 0, 0, &list);
  EXPECT_EQ(d->GetPixelValue(2, 2), 100);
  EXPECT_EQ(d->GetPixelValue(3, 9), 102);
  EXPECT_EQ(d->GetPixelValue(8, 4), 160);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetItem(0)->Rect, (TRect{0, 0, 5, 11}));
  // The left half has 6 x 12 = 72 pixels; the one of value 102 forms its own region, which leaves
  // 71.
  EXPECT_EQ(list.GetItem(0)->Wheight, 71);
  EXPECT_EQ(list.GetItem(1)->Rect, (TRect{3, 9, 3, 9}));
  EXPECT_EQ(list.GetItem(2)->Rect, (TRect{6, 0, 11, 11}));
  EXPECT_EQ(list.GetItem(2)->XCentroid, 8);  // mean 8.5 rounds to even
  EXPECT_EQ(list.GetItem(2)->Points.Count(), 0);

  // Regions below PMin are neither painted nor listed; size limits only filter the list.
  auto small = make();
  TBlobList big;
  // Both halves are 6 wide, under WMin 7, so nothing is listed, yet the 101 is still painted over
  // because its region has at least 2 pixels.
  small->SegmentBlobFullConnectedGray(7, 0, 2, &big);
  EXPECT_EQ(small->GetPixelValue(2, 2), 100);
  EXPECT_EQ(big.Count(), 0);
  auto unlisted = make();
  // The left region's 71 pixels are one short of 72, so its 101 stays. The null list shows that
  // painting does not depend on listing.
  unlisted->SegmentBlobFullConnectedGray(0, 0, 72, nullptr);
  EXPECT_EQ(unlisted->GetPixelValue(2, 2), 101);
}

TEST(SegmentBlobFullConnectedGray, ZeroToleranceChangesNothing) {
  auto d = fixtures::Gray(8, 8, [](int32_t x, int32_t y) { return (x + y) % 2 ? 200 : 0; });
  TBlobList list;
  d->SegmentBlobFullConnectedGray(0, 0, 0, &list);
  // Diagonal neighbours are equal, yet every pixel is a region of its own: a difference of 0 is
  // not below a tolerance of 0.
  EXPECT_EQ(list.Count(), 64);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(d->GetPixelValue(x, y), (x + y) % 2 ? 200 : 0);
  auto mono = fixtures::Mono({"#."});
  EXPECT_EQ(MessageOf([&] { mono->SegmentBlobFullConnectedGray(0, 0, 0, nullptr); }),
            "This operation requires 8 bit per pixel bitmap !");
}

TEST(SegmentBlobFullConnectedGray, ListedCoordinateSumsAre32Bit) {
  // One flat region 70000 pixels wide: its column sum passes 2^31.
  auto wide = fixtures::Gray(70000, 3, [](int32_t, int32_t) { return 90; });
  TBlobList list;
  // One row's columns already add up to 70000 x 69999 / 2 = 2449965000, above 2147483647. Without
  // a list the same image goes through.
  EXPECT_THROW(wide->SegmentBlobFullConnectedGray(0, 0, 0, &list), EIntOverflow);
  EXPECT_NO_THROW(wide->SegmentBlobFullConnectedGray(0, 0, 0, nullptr));
}

// ---- Against a plain reference ------------------------------------------------------

namespace {

// The growth scheme written out pixel by pixel: seeds column by column, the
// 3 x 3 block column by column (or left, right, upper, lower), list order.
std::vector<std::vector<TPoint>> ReferenceBlobs(const TDIB& d, int32_t color, bool full, TRect seeds = {0, 0, -1, -1}) {
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  if (seeds.Right < 0) seeds = TRect{0, 0, w - 1, h - 1};
  std::vector<char> seen(size_t(w) * size_t(h), 0);
  std::vector<std::vector<TPoint>> blobs;
  auto visit = [&](int32_t x, int32_t y, std::vector<TPoint>& pts) {
    // The bounds tests must come first, since they guard both the index into seen and the pixel
    // read. Marking on entry keeps a pixel from being listed twice.
    if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y) * w + x] || d.GetPixelValue(x, y) != color) return;
    seen[size_t(y) * w + x] = 1;
    pts.push_back(Point(x, y));
  };
  for (int32_t x = seeds.Left; x <= seeds.Right; ++x)
    for (int32_t y = seeds.Top; y <= seeds.Bottom; ++y) {
      if (seen[size_t(y) * w + x] || d.GetPixelValue(x, y) != color) continue;
      std::vector<TPoint> pts;
      visit(x, y, pts);
      for (size_t i = 0; i < pts.size(); ++i) {
        // A copy is needed: visit appends to pts, which may move its storage and would leave a
        // reference dangling.
        const TPoint p = pts[i];
        if (full) {
          // With dx in the outer loop the block is taken column by column; swapping the loops
          // would change the order of points and break the comparison. The centre pixel is already
          // marked and is skipped.
          for (int32_t dx = -1; dx <= 1; ++dx)
            for (int32_t dy = -1; dy <= 1; ++dy) visit(p.X + dx, p.Y + dy, pts);
        } else {
          visit(p.X - 1, p.Y, pts);
          visit(p.X + 1, p.Y, pts);
          visit(p.X, p.Y - 1, pts);
          visit(p.X, p.Y + 1, pts);
        }
      }
      blobs.push_back(pts);
    }
  return blobs;
}

}  // namespace

TEST(SegmentBlob, MatchesThePlainSchemePointForPoint) {
  // Tall enough for columns of several 64-row words.
  auto d = fixtures::Image(pf1bit, 37, 150, [](int32_t x, int32_t y) { return fixtures::Noise(x, y, 11) < 110 ? 0 : 1; });
  for (bool full : {true, false})
    for (int32_t color : {0, 1}) {
      TBlobList list;
      d->SegmentBlob(full ? ctFull : ctStrong, 0, 0, 0, &list, color);
      const auto expected = ReferenceBlobs(*d, color, full);
      // Stops before the loop, which would otherwise index items that one of the two lists lacks.
      ASSERT_EQ(size_t(list.Count()), expected.size()) << full << color;
      for (size_t b = 0; b < expected.size(); ++b) {
        const TBlobItem& item = *list.GetItem(int32_t(b));
        ASSERT_EQ(size_t(item.Points.Count()), expected[b].size());
        ASSERT_EQ(item.Wheight, int32_t(expected[b].size()));
        for (size_t i = 0; i < expected[b].size(); ++i) {
          ASSERT_EQ(item.Points.GetPoint(int32_t(i)).X, expected[b][i].X) << "blob " << b << " point " << i;
          ASSERT_EQ(item.Points.GetPoint(int32_t(i)).Y, expected[b][i].Y) << "blob " << b << " point " << i;
        }
      }
    }
}

TEST(SegmentBlob2, MatchesThePlainSchemeForARoiAcrossWords) {
  auto d = fixtures::Image(pf1bit, 37, 150, [](int32_t x, int32_t y) { return fixtures::Noise(x, y, 12) < 100 ? 0 : 1; });
  // The rows are chosen around multiples of 64: 60 to 130 crosses both 64 and 128, 63 to 64
  // straddles one boundary, and 1 to 127 stops just before one. The third area is the image's last
  // pixel alone.
  for (TRect roi : {TRect{5, 60, 20, 130}, TRect{0, 63, 36, 64}, TRect{36, 149, 36, 149}, TRect{3, 1, 3, 127}}) {
    TBlobList list;
    d->SegmentBlob2(0, 0, 0, INT_MAX, INT_MAX, INT_MAX, &list, roi);
    // The reference gets the area as seeds only, matching how SegmentBlob2 grows beyond it, and
    // uses full connection on black.
    const auto expected = ReferenceBlobs(*d, d->GetBlackValue(), true, roi);
    ASSERT_EQ(size_t(list.Count()), expected.size());
    for (size_t b = 0; b < expected.size(); ++b) {
      // Weight and first point are enough here to tell whether a blob was seeded at the right
      // pixel and grown to its full size.
      ASSERT_EQ(list.GetItem(int32_t(b))->Wheight, int32_t(expected[b].size()));
      ASSERT_EQ(list.GetItem(int32_t(b))->Points.GetPoint(0).X, expected[b][0].X);
      ASSERT_EQ(list.GetItem(int32_t(b))->Points.GetPoint(0).Y, expected[b][0].Y);
    }
  }
}
