#include <gtest/gtest.h>

#include <string>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

template <class E, class F>
void ExpectMessage(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

std::string Coords(const TPointList& l) {
  std::string s;
  for (int i = 0; i < l.Count(); ++i) s += std::to_string(l.GetPoint(i)->X) + "," + std::to_string(l.GetPoint(i)->Y) + ";";
  return s;
}

// ---- TPointList ----

TEST(PointList, AddInsertFindDelete) {
  TPointList l;
  l.Add(1, 2, false);
  l.Add(TPointItem{3, 4, true});
  l.Insert(0, 5, 6, false);
  l.Insert(3, 7, 8, true);
  EXPECT_EQ(Coords(l), "5,6;1,2;3,4;7,8;");
  EXPECT_TRUE(l.GetPoint(2)->E);
  EXPECT_EQ(l.Find(3, 4), 2);
  EXPECT_EQ(l.Find(Point(7, 8)), 3);
  EXPECT_EQ(l.Find(9, 9), -1);
  EXPECT_EQ(l.getAsTPoint(1), Point(1, 2));
  l.Delete(0);
  EXPECT_EQ(Coords(l), "1,2;3,4;7,8;");
  l.GetPoint(0)->E = true;  // the mark is set in place
  EXPECT_TRUE(l.Point(0)->E);
}

TEST(PointList, FindByRecordIsByIdentity) {
  TPointList l;
  l.Add(1, 2, false);
  l.Add(3, 4, false);
  TPointItem sameValues{3, 4, false};
  EXPECT_EQ(l.Find(&sameValues), -1);
  EXPECT_EQ(l.Find(l.GetPoint(1)), 1);
  PPointItem kept = l.GetPoint(1);
  l.Insert(0, 0, 0, false);  // records stay where they are
  EXPECT_EQ(l.Find(kept), 2);
}

TEST(PointList, IndexErrors) {
  TPointList l;
  l.Add(1, 1, false);
  ExpectMessage<EListError>([&] { l.GetPoint(1); }, "List index out of bounds (1)");
  ExpectMessage<EListError>([&] { l.getAsTPoint(-1); }, "List index out of bounds (-1)");
  ExpectMessage<EListError>([&] { l.Delete(5); }, "List index out of bounds (5)");
  ExpectMessage<EListError>([&] { l.Insert(2, 0, 0, false); }, "List index out of bounds (2)");
  EXPECT_EQ(l.Count(), 1);
}

TEST(PointList, CopyFromContainsReverse) {
  TPointList a, b;
  for (int i = 0; i < 5; ++i) a.Add(i, 10 * i, false);
  b.Add(30, 300, false);
  b.CopyFrom(a);
  EXPECT_EQ(b.Count(), 6);
  EXPECT_EQ(b.getAsTPoint(1), Point(0, 0));
  EXPECT_TRUE(b.Contains(a));
  EXPECT_FALSE(a.Contains(b));
  TPointList empty;
  EXPECT_TRUE(a.Contains(empty));
  EXPECT_TRUE(empty.Contains(empty));
  a.CopyFrom(a);  // copies the points present at the call
  EXPECT_EQ(a.Count(), 10);
  a.Clear();
  for (int i = 0; i < 5; ++i) a.Add(i, 0, false);
  a.Reverse();
  EXPECT_EQ(Coords(a), "4,0;3,0;2,0;1,0;0,0;");
}

// ---- TRectBoxList ----

TEST(RectBoxList, AreaBoundsTheFourSides) {
  TRectBoxList l;
  l.Add(Rect(10, 10, 12, 50), Rect(10, 10, 100, 12), Rect(98, 10, 100, 50), Rect(10, 48, 100, 50));
  ASSERT_EQ(l.Count(), 1);
  PRectBoxItem box = l.GetRectBox(0);
  EXPECT_EQ(box->Area, Rect(10, 10, 100, 50));
  EXPECT_EQ(box->Left, Rect(10, 10, 12, 50));
  EXPECT_EQ(box->Top, Rect(10, 10, 100, 12));
  EXPECT_EQ(box->Right, Rect(98, 10, 100, 50));
  EXPECT_EQ(box->Bottom, Rect(10, 48, 100, 50));
  ExpectMessage<Exception>([&] { l.GetRectBox(-1); }, "Indice non valido per RectBox");
  ExpectMessage<Exception>([&] { l.GetRectBox(l.Count()); }, "Indice non valido per RectBox");
}

// ---- TElementsList / TPointElementsList ----

TEST(ElementsList, CapacityGrowsByATenthFrom90On) {
  TPointElementsList l;
  EXPECT_EQ(l.Capacity(), 0);
  EXPECT_EQ(l.Add(0, 0, true), 1);  // the new count
  EXPECT_EQ(l.Capacity(), 8);
  std::vector<int32_t> capacities{8};
  for (int i = 1; i < 126; ++i) {
    l.Add(i, -i, i % 2 == 0);
    if (l.Capacity() != capacities.back()) capacities.push_back(l.Capacity());
  }
  const std::vector<int32_t> expected{8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 105, 115, 126};
  EXPECT_EQ(capacities, expected);
  EXPECT_EQ(l.Count(), 126);
  for (int i = 0; i < 126; ++i) {
    TPointItem p = l.GetPoint(i);
    ASSERT_EQ(p.X, i);
    ASSERT_EQ(p.Y, -i);
    ASSERT_EQ(p.E, i % 2 == 0);
  }
}

TEST(ElementsList, InsertDeleteKeepOrderAndCapacity) {
  TPointElementsList l;
  for (int i = 0; i < 5; ++i) l.Add(i, 0, false);
  l.Insert(0, 10, 0, true);
  l.Insert(6, 11, 0, false);
  l.Insert(3, 12, 0, false);
  std::string xs;
  for (int i = 0; i < l.Count(); ++i) xs += std::to_string(l.GetPoint(i).X) + " ";
  EXPECT_EQ(xs, "10 0 1 12 2 3 4 11 ");
  l.Delete(0);
  l.Delete(l.Count() - 1);
  l.Delete(2);
  xs.clear();
  for (int i = 0; i < l.Count(); ++i) xs += std::to_string(l.GetPoint(i).X) + " ";
  EXPECT_EQ(xs, "0 1 2 3 4 ");
  EXPECT_EQ(l.Capacity(), 8);  // never shrinks by deleting
  EXPECT_EQ(l.Find(3, 0), 3);
  EXPECT_EQ(l.Find(3, 1), -1);
}

TEST(ElementsList, IndexErrorsChangeNothing) {
  TPointElementsList l;
  l.Add(1, 1, false);
  l.Add(2, 2, false);
  const std::string msg = "Index out of bounds!";
  ExpectMessage<Exception>([&] { l.GetPoint(2); }, msg);
  ExpectMessage<Exception>([&] { l.GetPoint(-1); }, msg);
  ExpectMessage<Exception>([&] { l.SetPoint(2, TPointItem{}); }, msg);
  ExpectMessage<Exception>([&] { l.Delete(2); }, msg);
  ExpectMessage<Exception>([&] { l.Insert(3, 0, 0, false); }, msg);
  ExpectMessage<Exception>([&] { l.Insert(-1, 0, 0, false); }, msg);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetPoint(1).X, 2);
}

TEST(ElementsList, SetPointThenGetPoint) {
  TPointElementsList l;
  l.Add(1, 1, false);
  l.SetPoint(0, TPointItem{-7, 9, true});
  TPointItem p = l.GetPoint(0);
  EXPECT_EQ(p.X, -7);
  EXPECT_EQ(p.Y, 9);
  EXPECT_TRUE(p.E);
}

TEST(ElementsList, AssignCopiesAndSelfAssignKeepsTheList) {
  TPointElementsList a, b;
  for (int i = 0; i < 20; ++i) a.Add(i, i, false);
  b.Add(99, 99, true);
  b.Assign(a);
  EXPECT_EQ(b.Count(), 20);
  EXPECT_EQ(b.Capacity(), 20);
  EXPECT_EQ(b.GetPoint(19).X, 19);
  a.Assign(a);  // a list assigned to itself stays as it was
  EXPECT_EQ(a.Count(), 20);
  EXPECT_EQ(a.GetPoint(7).Y, 7);
  TElementsList plain;
  EXPECT_EQ(plain.ElementSize(), 0);
  plain.Assign(a);
  EXPECT_EQ(plain.ElementSize(), int32_t(sizeof(TPointItem)));
  EXPECT_EQ(plain.Count(), 20);
}

// A plain list has elements of size 0: it counts them and holds no bytes.
TEST(ElementsList, ZeroSizeElementsAreCountedOnly) {
  TElementsList plain, copy;
  const int32_t dummy = 5;
  EXPECT_EQ(plain.Add(&dummy), 1);
  plain.Insert(0, &dummy);
  EXPECT_EQ(plain.Count(), 2);
  copy.Assign(plain);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.ElementSize(), 0);
  copy.Delete(1);
  EXPECT_EQ(copy.Count(), 1);
}

// A point list that took other elements through Assign holds nothing that
// reads as points: reading or writing them would pass the elements' ends.
TEST(PointElementsList, OtherElementSizesAreNotReadAsPoints) {
  TElementsList plain;
  const int32_t dummy = 5;
  plain.Add(&dummy);
  TPointElementsList points;
  points.Assign(plain);
  ASSERT_EQ(points.Count(), 1);
  const std::string msg = "Index out of bounds!";
  ExpectMessage<Exception>([&] { points.GetPoint(0); }, msg);
  ExpectMessage<Exception>([&] { points.SetPoint(0, TPointItem{1, 2, true}); }, msg);
  ExpectMessage<Exception>([&] { points.Add(1, 2, false); }, msg);
  EXPECT_EQ(points.Count(), 1);
}

TEST(ElementsList, PackAndClear) {
  TPointElementsList l;
  for (int i = 0; i < 10; ++i) l.Add(i, i, false);
  EXPECT_EQ(l.Capacity(), 16);
  l.Pack();
  EXPECT_EQ(l.Capacity(), 10);
  EXPECT_EQ(l.GetPoint(9).X, 9);
  l.Add(10, 10, false);  // grows again from the packed size
  EXPECT_EQ(l.Capacity(), 18);
  while (l.Count() > 0) l.Delete(0);
  l.Pack();  // an empty list that had a buffer releases it
  EXPECT_EQ(l.Capacity(), 0);
  l.Add(1, 1, false);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(PointElementsList, ContainsMeansSharingAPoint) {
  TPointElementsList a, b, empty;
  a.Add(1, 1, false);
  a.Add(2, 2, false);
  b.Add(5, 5, false);
  EXPECT_FALSE(a.Contains(b));
  b.Add(2, 2, true);
  EXPECT_TRUE(a.Contains(b));
  EXPECT_TRUE(b.Contains(a));
  EXPECT_FALSE(a.Contains(empty));
  EXPECT_FALSE(empty.Contains(a));
}

}  // namespace
