// Rectangles, blobs, ellipses, flood fill and histogram bars.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

// Counts the pixels equal to v through the '#' marks of Rows, so 0 means that the value occurs
// nowhere.
size_t CountOf(const TDIB& d, int32_t v) {
  size_t n = 0;
  for (const std::string& r : Rows(d, v))
    for (char c : r) n += c == '#';
  return n;
}

// Packs the values as 4-byte integers, the layout DrawHisto reads. GHND memory is moveable, so it
// must be locked for the copy; it is handed back unlocked, which lets the later lock counts start
// from 0. The caller frees it.
HGLOBAL IntBlock(const std::vector<int32_t>& values) {
  HGLOBAL h = GlobalAlloc(GHND, values.size() * 4);
  std::memcpy(GlobalLock(h), values.data(), values.size() * 4);
  GlobalUnlock(h);
  return h;
}

}  // namespace

TEST(FillRect, OrdersAndClipsTheCorners) {
  auto d = Image(100, 100, pf8bit);
  // The corners are swapped into x -3 to 5 and y 2 to 5, then clipped to x 0 to 5. Both end
  // corners belong to the rectangle, which gives 6 columns by 4 rows.
  d->FillRect(Rect(5, 5, -3, 2), 1);
  EXPECT_EQ(CountOf(*d, 1), 6u * 4u);
  EXPECT_EQ(d->GetPixelValue(0, 2), 1);
  EXPECT_EQ(d->GetPixelValue(5, 5), 1);
  EXPECT_EQ(d->GetPixelValue(6, 5), 0);
  // A rectangle wholly to the right must vanish, not be squeezed onto column 99.
  d->FillRect(Rect(120, 0, 130, 99), 2);
  EXPECT_EQ(CountOf(*d, 2), 0u);
  TDIB empty;
  empty.New(0, 5, pf8bit, 300, 300);
  EXPECT_THROW(empty.FillRect(Rect(0, 0, 1, 1), 1), EIntOverflow);
}

TEST(DrawRect, DrawsTheOutlineOnly) {
  auto d = Image(6, 5, pf1bit);
  d->DrawRect(Rect(1, 1, 4, 3), 1);
  EXPECT_EQ(Rows(*d, 1), (std::vector<std::string>{"......", ".####.", ".#..#.", ".####.", "......"}));
}

TEST(RectLists, DrawAndFillEveryItem) {
  TBlobList list;
  list.Add(0, 0, 2, 2);
  // This item is two pixels wide, so its outline leaves no interior. The 3 by 3 item before it
  // keeps a hole at (1, 1) when drawn and loses it when filled.
  list.Add(4, 1, 5, 3);
  auto d = Image(7, 5, pf8bit);
  d->DrawRectList(list, 3);
  EXPECT_EQ(Rows(*d, 3), (std::vector<std::string>{"###....", "#.#.##.", "###.##.", "....##.", "......."}));
  auto f = Image(7, 5, pf8bit);
  f->FillRectList(list, 3);
  EXPECT_EQ(CountOf(*f, 3), 9u + 6u);
}

TEST(InvertRect, ClipsIllFormedRectangles) {
  auto d = Image(5, 4, pf8bit, 0);
  // Ordered and clipped, this covers x 0 to 2 and y 1 to 3, and each 0 there turns into 255. The
  // next call misses the image, so the count stays at 3 x 3 = 9.
  d->InvertRect(Rect(2, 3, -4, 1));
  EXPECT_EQ(Rows(*d, 255), (std::vector<std::string>{".....", "###..", "###..", "###.."}));
  d->InvertRect(Rect(10, 0, 20, 3));
  EXPECT_EQ(CountOf(*d, 255), 9u);
}

TEST(DrawBlob, WritesEveryPointAndSkipsThoseOutside) {
  TBlobItem blob;
  auto d = Image(4, 4, pf8bit);
  // An empty point list is an error, whereas points outside the image are skipped one by one
  // without stopping the rest.
  EXPECT_EQ(MessageOf([&] { d->DrawBlob(blob, 1); }), "No point in the blob list to draw!");
  blob.Points.Add(1, 2, false);
  blob.Points.Add(3, 3, false);
  blob.Points.Add(-1, 2, false);
  blob.Points.Add(2, 40, false);
  d->DrawBlob(blob, 7);
  EXPECT_EQ(Rows(*d, 7), (std::vector<std::string>{"....", "....", ".#..", "...#"}));
}

TEST(DrawEllipse, OneDegreeStepsJoinTheQuarterArcs) {
  auto d = Image(21, 15, pf8bit);
  d->DrawEllipse(Point(10, 7), 8, 5, 0, 1);
  // The four ends of the axes are drawn, the centre is not.
  for (auto [x, y] : Points{{18, 7}, {2, 7}, {10, 12}, {10, 2}}) EXPECT_EQ(d->GetPixelValue(x, y), 1) << x << "," << y;
  EXPECT_EQ(d->GetPixelValue(10, 7), 0);
  // Symmetric about both axes and inside the bounding box.
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 21; ++x) {
      // The centre (10, 7) is mirrored by 20 - x and 14 - y. With radii 8 and 5 the box runs from
      // x 2 to 18 and y 2 to 12.
      EXPECT_EQ(d->GetPixelValue(x, y), d->GetPixelValue(20 - x, y));
      EXPECT_EQ(d->GetPixelValue(x, y), d->GetPixelValue(x, 14 - y));
      if (x < 2 || x > 18 || y < 2 || y > 12) {
        EXPECT_EQ(d->GetPixelValue(x, y), 0);
      }
    }
}

TEST(DrawEllipse, PartsOutsideTheImageAreClipped) {
  auto d = Image(10, 10, pf1bit);
  // Centred on a corner, three quarters of this outline have negative coordinates.
  d->DrawEllipse(Point(0, 0), 8, 8, 5, 1);
  d->FillEllipse(Point(9, 9), 6, 6, 0, 1);
  EXPECT_EQ(d->GetPixelValue(8, 0), 1);
  EXPECT_EQ(d->GetPixelValue(9, 9), 1);
}

TEST(FillEllipse, FillsSpansAndRaisesForZeroRadii) {
  auto d = Image(21, 15, pf8bit);
  d->FillEllipse(Point(10, 7), 8, 5, 0, 1);
  // The middle row spans x 2 to 18, both ends included: 17 pixels.
  EXPECT_EQ(Rows(*d, 1)[7], ".." + std::string(17, '#') + "..");
  EXPECT_EQ(d->GetPixelValue(10, 2), 1);
  EXPECT_EQ(d->GetPixelValue(10, 12), 1);
  EXPECT_EQ(d->GetPixelValue(10, 1), 0);
  // A step of 0 asks for a default worked out from the radii, and zero radii turn that into a
  // division by zero.
  EXPECT_THROW(d->FillEllipse(Point(5, 5), 0, 0, 0, 1), EZeroDivide);
}

TEST(FillEllipse, NegativeRadiiDrawNothingAndReturn) {
  // The default step is then negative; the angle walk must still end.
  auto d = Image(21, 15, pf8bit);
  d->FillEllipse(Point(10, 7), -8, -5, 0, 1);
  d->FillEllipse(Point(10, 7), -8, -5, -1, 1);
  EXPECT_EQ(CountOf(*d, 1), 0u);
}

TEST(FindPixelInEllipse, NinetyDegreesGiveFourPoints) {
  auto d = Image(3, 3, pf8bit);
  TPointList list;
  // The angles 0, 90, 180 and 270 are visited and 360 is not, or the first point would come twice.
  // The points lie far outside the 3 by 3 image, so the list is not clipped.
  d->FindPixelInEllipse(Point(10, 20), 4, 3, list, 90);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.getAsTPoint(0), Point(14, 20));
  EXPECT_EQ(list.getAsTPoint(1), Point(10, 23));
  EXPECT_EQ(list.getAsTPoint(2), Point(6, 20));
  EXPECT_EQ(list.getAsTPoint(3), Point(10, 17));
  TPointList degrees;
  // Step 0 means one degree here. Points are kept even when they repeat: 360 entries cannot all
  // differ inside a 9 by 7 box.
  d->FindPixelInEllipse(Point(0, 0), 4, 3, degrees, 0);
  EXPECT_EQ(degrees.Count(), 360);
}

TEST(FloodFill, FillsTheFourConnectedArea) {
  auto d = Image(6, 4, pf1bit, 1);
  // A diagonal wall of 0s: the fill from the left must not leak through it.
  for (auto [x, y] : Points{{3, 0}, {2, 1}, {1, 2}, {0, 3}}) d->SetPixelValue(x, y, 0);
  // The area left of the wall holds 1s and takes on the wall's own value, so both show as '#'
  // below. A fill that also stepped diagonally would pass from (2, 0) to (3, 1).
  d->FloodFill(Point(0, 0), 0);
  EXPECT_EQ(Rows(*d, 0), (std::vector<std::string>{"####..", "###...", "##....", "#....."}));
}

TEST(FloodFill, ColourStoredAsTheSeedChangesNothing) {
  auto d = Image(4, 4, pf8bit, 0);
  // The comparison has to use the colour as stored. Otherwise filled pixels would go on matching
  // the seed value 0 and be visited again.
  d->FloodFill(Point(1, 1), 256);  // stored as 0
  EXPECT_EQ(CountOf(*d, 0), 16u);
  d->FloodFill(Point(9, 1), 5);  // outside
  EXPECT_EQ(CountOf(*d, 0), 16u);
  auto quad = Image(2, 2, pf32bit, 0x80000000u);
  quad->FloodFill(Point(0, 0), 1);  // a negative seed
  EXPECT_EQ(uint32_t(quad->GetPixelValue(1, 1)), 0x80000000u);
}

TEST(FloodFill, LargeAreasNeedNoRecursion) {
  auto d = Image(1500, 1500, pf8bit, 9);
  // One call level per pixel would mean up to 2,250,000 nested calls and exhaust the stack.
  d->FloodFill(Point(700, 700), 4);
  EXPECT_EQ(CountOf(*d, 4), 1500u * 1500u);
}

TEST(DrawHisto, DrawsBarsClippedToTheImage) {
  auto d = Image(5, 4, pf8bit, 77);
  // One entry per row here, one per column in the next block. The 2 marks columns 0 to 2 of row 1,
  // the 9 is cut at column 4 and the -1 draws nothing. In the other block the 6 fills column 3
  // over all four rows.
  HGLOBAL h = IntBlock({0, 2, 9, -1});
  HGLOBAL v = IntBlock({1, 0, 0, 6, 0});
  d->DrawHisto(h, v);
  EXPECT_EQ(Rows(*d, 0), (std::vector<std::string>{"#..#.", "####.", "#####", "...#."}));
  EXPECT_EQ(CountOf(*d, 255), 20u - CountOf(*d, 0));  // the rest blanked
  EXPECT_EQ(GlobalLockCount(h), 0u);
  EXPECT_EQ(GlobalLockCount(v), 0u);
  HGLOBAL shortV = IntBlock({1, 2});
  EXPECT_EQ(MessageOf([&] { d->DrawHisto(h, shortV); }), "Hist size different than Width !");
  EXPECT_EQ(MessageOf([&] { d->DrawHisto(shortV, v); }), "Hist size different than Height !");
  // The size errors must leave no lock behind either.
  EXPECT_EQ(GlobalLockCount(h), 0u);
  EXPECT_EQ(GlobalLockCount(shortV), 0u);
  GlobalFree(h);
  GlobalFree(v);
  GlobalFree(shortV);
}
