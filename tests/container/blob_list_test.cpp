/*
 * Pins down the arithmetic of blob items and the ownership, sorting, searching and saving of the
 * list that holds them. An item's rectangle, Wheight and centroid come from its points through
 * UpdateInfo, or from another item through Merge and Assign. Expected numbers are written out
 * because the rules differ: a mean of points is rounded, while the centre of a rectangle is
 * truncated toward zero. Several tests sit at the ends of the 32-bit range, where some steps raise
 * and others wrap. In the sort tests Tag often serves to recognise an item after it has moved.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// Fills the point list only. Rectangle, Wheight and centroid keep their zero start until
// UpdateInfo is called.
std::unique_ptr<TBlobItem> ItemWithPoints(std::initializer_list<TPoint> points) {
  auto item = std::make_unique<TBlobItem>();
  for (const auto& p : points) item->Points.Add(p.X, p.Y, false);
  return item;
}

// Gives the left edges in list order, each followed by a space, so expected strings end with a
// space as well.
std::string Lefts(const TBlobList& l) {
  std::string s;
  for (int i = 0; i < l.Count(); ++i) s += std::to_string(l.GetItem(i)->Rect.Left) + " ";
  return s;
}

// ---- TBlobItem ----

TEST(BlobItem, NewItemIsEmpty) {
  TBlobItem item;
  EXPECT_EQ(item.Rect, Rect(0, 0, 0, 0));
  EXPECT_EQ(item.Tag, 0);
  EXPECT_EQ(item.Wheight, 0);
  EXPECT_EQ(item.XCentroid, 0);
  EXPECT_EQ(item.Points.Count(), 0);
}

TEST(BlobItem, UpdateInfoRoundsTheCentroidHalfToEven) {
  auto item = ItemWithPoints({{3, 5}, {4, 6}});
  // The rectangle runs from the smallest to the largest coordinates, both included, and Wheight
  // becomes the number of points.
  item->UpdateInfo();
  EXPECT_EQ(item->Rect, Rect(3, 5, 4, 6));
  EXPECT_EQ(item->Wheight, 2);
  EXPECT_EQ(item->XCentroid, 4);  // 3.5
  EXPECT_EQ(item->YCentroid, 6);  // 5.5
  auto other = ItemWithPoints({{1, 1}, {2, 3}});
  other->UpdateInfo();
  EXPECT_EQ(other->XCentroid, 2);  // 1.5
  EXPECT_EQ(other->YCentroid, 2);
}

TEST(BlobItem, UpdateInfoWithoutPointsRaisesAndKeepsTheItem) {
  TBlobItem item;
  item.Rect = Rect(1, 2, 3, 4);
  try {
    item.UpdateInfo();
    // Reached only when UpdateInfo did not raise. The try block is used because the message is
    // checked as well as the type.
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "No points in the blob point list!");
  }
  // The points are checked before any field is written, so a failed call leaves the old rectangle
  // in place.
  EXPECT_EQ(item.Rect, Rect(1, 2, 3, 4));
}

TEST(BlobItem, MergeWithoutPointsUsesTheRectangleCentre) {
  TBlobItem a, b;
  a.Rect = Rect(0, 0, 9, 9);
  a.Wheight = 7;
  b.Rect = Rect(20, 0, 29, 9);
  b.Wheight = 5;
  // With no points on either side the centroid comes from the united rectangle: (0 + 29) / 2 = 14
  // and (0 + 9) / 2 = 4. The weights add up, 7 + 5 = 12.
  a.Merge(b);
  EXPECT_EQ(a.Rect, Rect(0, 0, 29, 9));
  EXPECT_EQ(a.XCentroid, 14);
  EXPECT_EQ(a.YCentroid, 4);
  EXPECT_EQ(a.Wheight, 12);
  EXPECT_EQ(b.Rect, Rect(20, 0, 29, 9));  // the source is not changed
  TBlobItem c;
  c.Rect = Rect(-3, -3, 0, 0);
  // Source and target are the same object here. The rectangle stays as it is, and -3 / 2 = -1.5
  // becomes -1.
  c.Merge(c);
  EXPECT_EQ(c.XCentroid, -1);  // truncated toward zero
}

TEST(BlobItem, MergeAppendsPointsAndRecomputesTheCentroid) {
  auto a = ItemWithPoints({{0, 0}, {1, 0}});
  a->UpdateInfo();
  auto b = ItemWithPoints({{4, 1}});
  b->UpdateInfo();
  // The points of b go behind the two of a, and the mean is taken over all three. It is rounded,
  // so 5 / 3 gives 2 and not the 1 that truncation would give.
  a->Merge(*b);
  EXPECT_EQ(a->Points.Count(), 3);
  EXPECT_EQ(a->Points.GetPoint(2).X, 4);
  EXPECT_EQ(a->Rect, Rect(0, 0, 4, 1));
  EXPECT_EQ(a->Wheight, 3);
  EXPECT_EQ(a->XCentroid, 2);  // 5 / 3
  EXPECT_EQ(a->YCentroid, 0);  // 1 / 3
  // The two x values sum to 4000000000, beyond 2147483647, although their mean fits. Merge raises
  // on such a sum, while UpdateInfo gets the right mean.
  auto big = ItemWithPoints({{2000000000, 0}, {2000000000, 0}});
  TBlobItem c;
  EXPECT_THROW(c.Merge(*big), EIntOverflow);  // 32-bit sums
  big->UpdateInfo();                          // 64-bit sums
  EXPECT_EQ(big->XCentroid, 2000000000);
}

TEST(BlobItem, AssignDependsOnTheSourceClass) {
  auto src = ItemWithPoints({{1, 2}, {3, 4}});
  src->Rect = Rect(1, 2, 3, 4);
  src->Tag = 9;
  src->Wheight = 2;
  src->XCentroid = 2;
  src->YCentroid = 3;

  TBlobItem dst;
  // A point already in the target tells appending from replacing: 1 + 2 = 3 points after the first
  // Assign.
  dst.Points.Add(7, 7, true);
  dst.Assign(src.get());  // from an item: fields copied, points appended
  EXPECT_EQ(dst.Rect, Rect(1, 2, 3, 4));
  EXPECT_EQ(dst.Tag, 9);
  EXPECT_EQ(dst.YCentroid, 3);
  ASSERT_EQ(dst.Points.Count(), 3);
  EXPECT_EQ(dst.Points.GetPoint(0).X, 7);
  EXPECT_EQ(dst.Points.GetPoint(2).Y, 4);

  // Without a check for this case, appending the item's own points would leave 6.
  dst.Assign(&dst);  // an item assigned to itself stays as it was
  EXPECT_EQ(dst.Points.Count(), 3);

  TPointElementsList points;
  points.Add(10, 20, false);
  points.Add(12, 20, false);
  dst.Assign(&points);  // from a point list: points replaced, then UpdateInfo
  EXPECT_EQ(dst.Points.Count(), 2);
  EXPECT_EQ(dst.Rect, Rect(10, 20, 12, 20));
  EXPECT_EQ(dst.XCentroid, 11);
  // A point list carries no Tag, so the one copied from src stays.
  EXPECT_EQ(dst.Tag, 9);

  TElementsList plain;  // anything else: nothing
  dst.Assign(&plain);
  dst.Assign(nullptr);
  EXPECT_EQ(dst.Points.Count(), 2);

  // The failed call is not rolled back: whoever catches the exception holds an item whose former
  // two points are gone.
  TPointElementsList empty;
  EXPECT_THROW(dst.Assign(&empty), Exception);
  EXPECT_EQ(dst.Points.Count(), 0);  // replaced before the error
}

TEST(BlobItem, OffsetMovesRectPointsAndCentroid) {
  auto item = ItemWithPoints({{1, 1}, {3, 5}});
  item->UpdateInfo();
  // Each coordinate is shifted by the same amounts, the centroid included: (2, 3) becomes (12, 2).
  // Wheight does not depend on position and stays.
  item->Offset(10, -1);
  EXPECT_EQ(item->Rect, Rect(11, 0, 13, 4));
  EXPECT_EQ(item->Points.GetPoint(1).X, 13);
  EXPECT_EQ(item->Points.GetPoint(1).Y, 4);
  EXPECT_EQ(item->XCentroid, 12);
  EXPECT_EQ(item->YCentroid, 2);
  EXPECT_EQ(item->Wheight, 2);
  TBlobItem edge;
  edge.Rect = Rect(2147483647, 0, 2147483647, 0);
  edge.XCentroid = 2147483647;
  // The rectangle is moved before the centroid raises, so the item is left half moved, with Left
  // wrapped from the largest to the smallest 32-bit value.
  EXPECT_THROW(edge.Offset(1, 0), EIntOverflow);  // the centroid is checked
  EXPECT_EQ(edge.Rect.Left, -2147483647 - 1);     // the rectangle wraps
}

TEST(BlobItem, RectsTouchVertAcceptsAdjacentRows) {
  TBlobItem a, b, c;
  a.Rect = Rect(0, 0, 9, 4);
  b.Rect = Rect(0, 5, 9, 9);
  c.Rect = Rect(0, 6, 9, 9);
  // Row 4 and row 5 are neighbours, which is enough to touch. For c, row 5 lies empty in between.
  EXPECT_TRUE(RectsTouchVert(a, b));
  EXPECT_FALSE(RectsTouchVert(a, c));
  TBlobItem top;
  top.Rect = Rect(0, -2147483647 - 1, 1, 0);
  EXPECT_THROW(RectsTouchVert(top, a), EIntOverflow);
}

// ---- TBlobList: items ----

TEST(BlobList, AddingAndOwnership) {
  TBlobList l;
  l.Add(1, 2, 3, 4);
  // The return value is the new item's index. The two values of 99 must not end up in Tag, which
  // is checked to be 0 below.
  EXPECT_EQ(l.AddRect(Rect(5, 6, 7, 8), 11, 6, 7, 99, 99), 1);
  l.AddRectWithTag(Rect(0, 0, 1, 1), -4);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.GetItem(0)->Rect, Rect(1, 2, 3, 4));
  EXPECT_EQ(l.GetItem(1)->Wheight, 11);
  EXPECT_EQ(l.GetItem(1)->XCentroid, 6);
  EXPECT_EQ(l.GetItem(1)->Tag, 0);
  EXPECT_EQ(l.Items(2)->Tag, -4);

  auto kept = ItemWithPoints({{1, 1}});
  kept->Tag = 5;
  // Passing false here would make both the list and the unique_ptr owners of one item, and it
  // would be deleted twice.
  EXPECT_EQ(l.AddBlob(kept.get(), true), 3);  // a copy: the caller keeps its item
  EXPECT_NE(l.GetItem(3), kept.get());
  EXPECT_EQ(l.GetItem(3)->Tag, 5);
  EXPECT_EQ(l.GetItem(3)->Points.Count(), 1);
  EXPECT_EQ(kept->Points.Count(), 1);

  TBlobItem* handed = new TBlobItem;
  EXPECT_EQ(l.AddBlob(handed, false), 4);  // the list takes it over
  EXPECT_EQ(l.GetItem(4), handed);
  EXPECT_EQ(l.AddBlob(std::make_unique<TBlobItem>()), 5);
  EXPECT_THROW(l.AddBlob(nullptr, false), Exception);  // no empty slot in the list
  EXPECT_EQ(l.Count(), 6);

  // Later items move down by one, so an index taken before a Delete may name another item
  // afterwards.
  l.Delete(0);
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l.GetItem(0)->Rect, Rect(5, 6, 7, 8));
  try {
    // Five items are left, so 4 is the last valid index; the message names the index asked for.
    l.Delete(5);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  EXPECT_THROW(l.GetItem(-1), EListError);
  // This also frees the item behind handed, so that pointer must not be used from here on.
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  l.Add(0, 0, 1, 1);  // still usable
  EXPECT_EQ(l.Count(), 1);
}

// ---- TBlobList: sorting ----

TEST(BlobList, KeySortsOrderDistinctKeys) {
  struct Case {
    void (TBlobList::*sort)();
    const char* expected;  // Tags in the sorted order
  };
  const Case cases[] = {
      {&TBlobList::SortByX, "3 1 4 2 "},       {&TBlobList::SortByXDesc, "2 4 1 3 "},
      {&TBlobList::SortByY, "4 2 3 1 "},       {&TBlobList::SortByXY, "3 1 4 2 "},
      {&TBlobList::SortByYX, "4 2 3 1 "},      {&TBlobList::SortByTag, "1 2 3 4 "},
      {&TBlobList::SortByCentroid, "2 1 4 3 "},
  };
  for (const auto& c : cases) {
    // Sorting reorders the list in place, so each case starts from a fresh one in the same order.
    TBlobList l;
    l.AddRectWithTag(Rect(10, 40, 15, 45), 1);
    l.AddRectWithTag(Rect(30, 20, 40, 25), 2);
    l.AddRectWithTag(Rect(0, 30, 5, 35), 3);
    l.AddRectWithTag(Rect(20, 10, 22, 15), 4);
    // Tags 1 and 4 share the centroid row 2, and the smaller column, 5 against 7, puts tag 1
    // first.
    const int32_t cx[] = {5, 1, 9, 7}, cy[] = {2, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
      l.GetItem(i)->XCentroid = cx[i];
      l.GetItem(i)->YCentroid = cy[i];
    }
    (l.*c.sort)();
    std::string tags;
    for (int i = 0; i < l.Count(); ++i) tags += std::to_string(l.GetItem(i)->Tag) + " ";
    EXPECT_EQ(tags, c.expected);
  }
}

TEST(BlobList, SortsUseSecondKeysAndSignedValues) {
  TBlobList l;
  l.Add(5, 3, 6, 4);
  l.Add(-5, 9, 0, 10);
  l.Add(5, 1, 6, 2);
  // Keys compare as signed numbers, so -5 comes first; the two items at Left 5 are then ordered by
  // Top, 1 before 3.
  l.SortByXY();
  EXPECT_EQ(l.GetItem(0)->Rect.Left, -5);
  EXPECT_EQ(l.GetItem(1)->Rect.Top, 1);
  EXPECT_EQ(l.GetItem(2)->Rect.Top, 3);
}

TEST(BlobList, LargeSortMatchesTheKeyOrder) {
  TBlobList l;
  uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    // A fixed seed and wrapping unsigned arithmetic give the same list on each run. Tags fall in
    // -250 to 249, so 2000 items hold many equal keys.
    seed = seed * 134775813u + 1;
    l.AddRectWithTag(Rect(0, 0, 1, 1), int32_t(seed >> 8) % 500 - 250);
  }
  l.SortByTag();
  ASSERT_EQ(l.Count(), 2000);
  for (int i = 1; i < l.Count(); ++i) ASSERT_LE(l.GetItem(i - 1)->Tag, l.GetItem(i)->Tag);
}

TEST(BlobList, SortByReadingOrderRowsThenLeft) {
  TBlobList l;
  l.Add(50, 40, 60, 50);  // second row
  l.Add(30, 2, 40, 12);   // first row, right
  l.Add(0, 0, 10, 10);    // first row, left
  l.Add(0, 42, 10, 48);   // second row, left
  l.Add(30, 0, 35, 12);   // first row, same left, narrower
  // Rows are bands, not equal tops: 40 to 50 and 42 to 48 overlap and form one row, in which Left
  // 0 goes before 50 despite its larger Top.
  l.SortByReadingOrder();
  EXPECT_EQ(Lefts(l), "0 30 30 0 50 ");
  // Both middle items start at 30, so Lefts cannot tell them apart; Right shows that the narrower
  // one comes first.
  EXPECT_EQ(l.GetItem(1)->Rect.Right, 35);
  TBlobList one;
  one.Add(1, 1, 2, 2);
  one.SortByReadingOrder();
  TBlobList none;
  none.SortByReadingOrder();
  EXPECT_EQ(one.Count(), 1);
}

TEST(BlobList, SortByReadingOrderRightToLeft) {
  TBlobList l;
  l.Add(0, 40, 10, 50);   // second row, left
  l.Add(0, 0, 10, 10);    // first row, left
  l.Add(50, 2, 60, 12);   // first row, right
  l.Add(40, 41, 45, 49);  // second row, right
  // Rows still run from top to bottom; only the order within a row is reversed. In the second row
  // 40 precedes 0 although its Top is one lower down the page.
  l.SortByReadingOrderRightToLeft();
  EXPECT_EQ(Lefts(l), "50 0 40 0 ");
}

// A comparison that is no strict weak ordering: the sort must stay inside
// the list and end, whatever order it leaves.
TEST(BlobList, SortByReadingOrderRightToLeftEndsOnTangledBands) {
  TBlobList l;
  uint32_t seed = 7;
  auto next = [&] { return (seed = seed * 134775813u + 1) >> 20; };
  for (int i = 0; i < 500; ++i) {
    int32_t x = int32_t(next() % 300), y = int32_t(next() % 300);
    l.AddRectWithTag(Rect(x, y, x + int32_t(next() % 80), y + int32_t(next() % 80)), i);
  }
  l.SortByReadingOrderRightToLeft();
  ASSERT_EQ(l.Count(), 500);
  // Tags 0 to 499 were given out once each, so 500 marks prove that no item was lost or doubled.
  std::vector<bool> seen(500);
  for (int i = 0; i < 500; ++i) seen[size_t(l.GetItem(i)->Tag)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 500);
}

// ---- TBlobList: searching ----

TEST(BlobList, EnclosedShrinksByTwo) {
  TBlobList l;
  l.Add(0, 0, 5, 5);
  l.Add(0, 0, 100, 100);
  EXPECT_EQ(l.Enclosed(Rect(10, 10, 13, 30), 50), -1);  // shrunk: Left 12 > Right 11
  // Shrinking by 2 on each side leaves the single column 12, which still counts as a rectangle;
  // only item 1 contains it.
  EXPECT_EQ(l.Enclosed(Rect(10, 10, 14, 30), 0), 1);
  // Shrinks to (0, 0, 5, 5), exactly item 0, so equal edges count as enclosed. One pixel further
  // left gives Left -1, outside both items.
  EXPECT_EQ(l.Enclosed(Rect(-2, -2, 7, 7), 0), 0);
  EXPECT_EQ(l.Enclosed(Rect(-3, 0, 7, 7), 0), -1);
  EXPECT_EQ(l.Enclosed(Rect(1, 0, 8, 7), 0), 1);
  EXPECT_THROW(l.Enclosed(Rect(2147483647, 0, 5, 5), 0), EIntOverflow);
}

TEST(BlobList, OverlappedAndNearest) {
  TBlobList l;
  EXPECT_EQ(l.FindNearestToPoint(Point(0, 0)), -1);
  l.Add(0, 0, 10, 10);    // centre (5, 5)
  l.Add(20, 0, 30, 10);   // centre (25, 5)
  l.Add(-9, 0, 0, 10);    // centre (-4, 5): truncated toward zero
  // One shared corner pixel is an overlap. Item 1 shares pixel (20, 10) too, but the lower index
  // is returned.
  EXPECT_EQ(l.Overlapped(Rect(10, 10, 20, 20)), 0);
  EXPECT_EQ(l.Overlapped(Rect(11, 0, 19, 20)), -1);
  EXPECT_EQ(l.Overlapped(Rect(19, 0, 20, 0)), 1);
  EXPECT_EQ(l.FindNearestToPoint(Point(15, 5)), 0);  // equal distance: lower index
  // The distances are now 11 to item 0 and 9 to item 1.
  EXPECT_EQ(l.FindNearestToPoint(Point(16, 5)), 1);
  EXPECT_EQ(l.FindNearestToPoint(Point(-4, 4)), 2);
}

TEST(BlobList, CalcPseudoCentroidTruncatesTowardZero) {
  TBlobList l;
  l.AddRect(Rect(-3, -3, 0, 0), 17, 9, 9, 0, 0);
  l.Add(0, 0, 9, 5);
  // Replaces the stored centroid (9, 9) by the centre of the rectangle, -3 / 2 = -1 on both axes,
  // and leaves Wheight alone.
  l.CalcPseudoCentroid();
  EXPECT_EQ(l.GetItem(0)->XCentroid, -1);
  EXPECT_EQ(l.GetItem(0)->YCentroid, -1);
  EXPECT_EQ(l.GetItem(0)->Wheight, 17);
  EXPECT_EQ(l.GetItem(1)->XCentroid, 4);
  EXPECT_EQ(l.GetItem(1)->YCentroid, 2);
}

class BlobListFile : public ::testing::Test {
protected:
  // The process id keeps test processes running at the same time from sharing one file.
  std::string path = ::testing::TempDir() + "bloblist_" + std::to_string(getpid()) + ".txt";
  void TearDown() override { std::remove(path.c_str()); }
  std::string Read() {
    // Binary mode keeps the line ends as written, so the CRLF pairs can be compared.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(BlobListFile, SaveAsTxtWritesCrlfLines) {
  TBlobList l;
  l.AddRectWithTag(Rect(-1, 0, 5, 5), -2);
  l.SaveAsTxt(path);
  EXPECT_EQ(Read(), "-1,0,5,5 - -2\r\n");
  l.AddRectWithTag(Rect(10, 20, 30, 40), 7);
  l.SaveAsTxt(path);  // replaces the file
  EXPECT_EQ(Read(), "-1,0,5,5 - -2\r\n10,20,30,40 - 7\r\n");
  TBlobList empty;
  // An empty list must still replace the file, so the two lines saved before are gone.
  empty.SaveAsTxt(path);
  EXPECT_EQ(Read(), "");
}

TEST_F(BlobListFile, SaveAsTxtToAnImpossiblePathRaises) {
  TBlobList l;
  EXPECT_THROW(l.SaveAsTxt("/nonexistent-dir/x/list.txt"), EInOutError);
}

}  // namespace
