#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

void Fill(TBlobList& l, const std::vector<TRect>& rects) {
  for (const auto& r : rects) l.Add(r.Left, r.Top, r.Right, r.Bottom);
}

std::vector<TRect> Rects(const TBlobList& l) {
  std::vector<TRect> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.GetItem(i)->Rect);
  return v;
}

// ---- Pair scans ----

TEST(MergeOverlapped, AnySharedPixelWithZero) {
  TBlobList l;
  Fill(l, {Rect(0, 0, 10, 10), Rect(10, 10, 20, 20), Rect(30, 30, 40, 40)});
  l.GetItem(0)->Tag = 3;
  l.GetItem(0)->Wheight = 8;
  l.GetItem(1)->Wheight = 100;
  l.MergeOverlapped(0);
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(0, 0, 20, 20), Rect(30, 30, 40, 40)}));
  EXPECT_EQ(l.GetItem(0)->Tag, 3);       // the united item keeps the lower index's fields
  EXPECT_EQ(l.GetItem(0)->Wheight, 8);   // only the rectangles are united
}

TEST(MergeOverlapped, ChainsThroughGrownRectangles) {
  TBlobList l;
  // 2 touches 0 only after 0 has taken in 1.
  Fill(l, {Rect(0, 0, 5, 5), Rect(5, 5, 10, 10), Rect(10, 0, 12, 2), Rect(50, 50, 51, 51)});
  l.MergeOverlapped(0);
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(0, 0, 12, 10), Rect(50, 50, 51, 51)}));
  TBlobList later;  // an earlier item merged into a later one
  Fill(later, {Rect(100, 100, 101, 101), Rect(0, 0, 5, 5), Rect(4, 4, 100, 100)});
  later.MergeOverlapped(0);
  EXPECT_EQ(Rects(later), (std::vector<TRect>{Rect(0, 0, 101, 101)}));
}

TEST(MergeOverlapped, PercentageOfTheSmaller) {
  TBlobList l;
  Fill(l, {Rect(0, 0, 9, 9), Rect(8, 0, 19, 9), Rect(100, 0, 109, 9), Rect(105, 0, 114, 9)});
  l.MergeOverlapped(30);  // 20 % and 50 %
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(0, 0, 9, 9), Rect(8, 0, 19, 9), Rect(100, 0, 114, 9)}));
  l.MergeOverlapped(20);
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(0, 0, 19, 9), Rect(100, 0, 114, 9)}));
}

// With a percentage each union ends the pass, and the next pass starts
// again from the first item; scanning on would take in (7, 3, 21, 15) at
// 36 % of the grown first item, before it has grown further.
TEST(MergeOverlapped, WithAPercentageOneUnionPerPass) {
  TBlobList l;
  Fill(l, {Rect(6, 11, 13, 16), Rect(7, 3, 21, 15), Rect(9, 11, 12, 22), Rect(1, 15, 10, 22), Rect(1, 14, 3, 21)});
  l.MergeOverlapped(30);
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(1, 11, 13, 22), Rect(7, 3, 21, 15)}));
}

TEST(MergeOverlapped, NegativePercentageCollapsesTheList) {
  TBlobList l;
  Fill(l, {Rect(0, 0, 1, 1), Rect(50, 60, 51, 61), Rect(-5, 10, 0, 12)});
  l.MergeOverlapped(-1);
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(-5, 0, 51, 61)}));
  TBlobList empty;
  empty.MergeOverlapped(-1);
  EXPECT_EQ(empty.Count(), 0);
}

TEST(MergeEnclosed, DropsItemsInsideOthers) {
  TBlobList l;
  Fill(l, {Rect(2, 2, 3, 3), Rect(1, 1, 5, 5), Rect(1, 1, 5, 5), Rect(0, 0, 10, 10), Rect(20, 20, 30, 30)});
  l.GetItem(1)->Tag = 1;
  l.GetItem(2)->Tag = 2;
  l.MergeEnclosed();
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(0, 0, 10, 10), Rect(20, 20, 30, 30)}));
  TBlobList twins;
  twins.AddRectWithTag(Rect(1, 1, 5, 5), 1);
  twins.AddRectWithTag(Rect(1, 1, 5, 5), 2);
  twins.MergeEnclosed();
  ASSERT_EQ(twins.Count(), 1);
  EXPECT_EQ(twins.GetItem(0)->Tag, 1);  // the lower index stays
}

TEST(MergeIdentical, KeepsTheFirst) {
  TBlobList l;
  for (int t = 1; t <= 3; ++t) l.AddRectWithTag(Rect(1, 1, 5, 5), t);
  l.AddRectWithTag(Rect(1, 1, 5, 6), 4);
  l.MergeIdentical();
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetItem(0)->Tag, 1);
  EXPECT_EQ(l.GetItem(1)->Tag, 4);
}

TEST(MergeSameVertical, LimitRules) {
  const std::vector<TRect> rects{Rect(0, 0, 9, 9), Rect(5, 100, 20, 110), Rect(50, 0, 60, 5)};
  TBlobList any;
  Fill(any, rects);
  any.MergeSameVertical(0);  // no limit: same columns however far apart
  EXPECT_EQ(Rects(any), (std::vector<TRect>{Rect(0, 0, 20, 110), Rect(50, 0, 60, 5)}));
  TBlobList none;
  Fill(none, rects);
  none.MergeSameVertical(-1);
  EXPECT_EQ(Rects(none), rects);
  TBlobList near;
  Fill(near, {Rect(0, 0, 9, 9), Rect(0, 14, 9, 20), Rect(0, 40, 9, 50)});
  near.MergeSameVertical(5);  // |9 - 14| = 5 is not < 5
  EXPECT_EQ(near.Count(), 3);
  near.MergeSameVertical(6);
  EXPECT_EQ(Rects(near), (std::vector<TRect>{Rect(0, 0, 9, 20), Rect(0, 40, 9, 50)}));
}

// After a change the outer scan goes on with the next item, which takes in
// its own neighbour before the first item has grown towards it.
TEST(MergeSameVertical, TheOuterScanGoesOnAfterAChange) {
  TBlobList l;
  Fill(l, {Rect(3, 4, 5, 18), Rect(1, 20, 3, 23), Rect(3, 13, 5, 26), Rect(3, 26, 4, 28)});
  l.MergeSameVertical(5);
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(1, 4, 5, 23), Rect(3, 13, 5, 28)}));
}

TEST(MergeSameVertical, UsesItemMerge) {
  TBlobList l;
  l.AddRect(Rect(0, 0, 9, 9), 10, 0, 0, 0, 0);
  l.AddRect(Rect(0, 12, 9, 15), 4, 0, 0, 0, 0);
  l.MergeSameVertical(0);
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetItem(0)->Wheight, 14);
  EXPECT_EQ(l.GetItem(0)->XCentroid, 4);  // centre of (0, 0, 9, 15)
  EXPECT_EQ(l.GetItem(0)->YCentroid, 7);
}

TEST(MergeSameHorizontal, StrictDistanceAndLimits) {
  TBlobList strict;
  Fill(strict, {Rect(0, 0, 9, 9), Rect(14, 0, 20, 9)});
  strict.MergeSameHorizontal(5);  // |9 - 14| = 5 is not < 5
  EXPECT_EQ(strict.Count(), 2);
  strict.MergeSameHorizontal(6);
  EXPECT_EQ(Rects(strict), (std::vector<TRect>{Rect(0, 0, 20, 9)}));

  TBlobList byHeight;  // negative: the taller item's height, 10
  Fill(byHeight, {Rect(0, 0, 9, 9), Rect(18, 5, 30, 7), Rect(60, 0, 70, 9)});
  byHeight.MergeSameHorizontal(-1);
  EXPECT_EQ(Rects(byHeight), (std::vector<TRect>{Rect(0, 0, 30, 9), Rect(60, 0, 70, 9)}));

  TBlobList anyDistance;
  Fill(anyDistance, {Rect(0, 0, 9, 9), Rect(1000, 9, 1010, 20), Rect(0, 30, 5, 40)});
  anyDistance.MergeSameHorizontal(0);
  EXPECT_EQ(Rects(anyDistance), (std::vector<TRect>{Rect(0, 0, 1010, 20), Rect(0, 30, 5, 40)}));
}

// After a change the pass ends and the next one starts again from the first
// item, so the grown first item takes in (0, 2, 4, 3) before the second item
// could.
TEST(MergeSameHorizontal, AChangeEndsThePass) {
  TBlobList l;
  Fill(l, {Rect(10, 1, 21, 5), Rect(4, 3, 16, 5), Rect(0, 2, 7, 6), Rect(0, 2, 4, 3)});
  l.MergeSameHorizontal(5);
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(0, 1, 21, 6), Rect(4, 3, 16, 5)}));
}

TEST(MergeSameHorizontalMaxH, InclusiveDistanceAndHeightLimit) {
  TBlobList l;
  Fill(l, {Rect(0, 0, 9, 9), Rect(14, 0, 20, 9)});
  l.MergeSameHorizontalMaxH(5, 0);  // 5 <= 5, no height limit
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(0, 0, 20, 9)}));

  TBlobList tall;  // merged band 0..10: 10 - 0 = 10 > 9
  Fill(tall, {Rect(0, 0, 9, 9), Rect(12, 1, 20, 10)});
  tall.MergeSameHorizontalMaxH(5, 9);
  EXPECT_EQ(tall.Count(), 2);
  tall.MergeSameHorizontalMaxH(5, 10);
  EXPECT_EQ(tall.Count(), 1);

  // A negative height limit allows a band one row taller than the taller item.
  TBlobList oneRow;
  Fill(oneRow, {Rect(0, 0, 9, 9), Rect(12, 1, 20, 10)});
  oneRow.MergeSameHorizontalMaxH(5, -1);
  EXPECT_EQ(oneRow.Count(), 1);
  TBlobList twoRows;
  Fill(twoRows, {Rect(0, 0, 9, 9), Rect(12, 2, 20, 11)});
  twoRows.MergeSameHorizontalMaxH(5, -1);
  EXPECT_EQ(twoRows.Count(), 2);

  TBlobList negDist;  // negative distance: the taller height (10)
  Fill(negDist, {Rect(0, 0, 9, 9), Rect(19, 0, 25, 9), Rect(36, 0, 40, 9)});
  negDist.MergeSameHorizontalMaxH(-1, 0);
  EXPECT_EQ(Rects(negDist), (std::vector<TRect>{Rect(0, 0, 25, 9), Rect(36, 0, 40, 9)}));
}

// ---- Resize3SidesTouching ----

TEST(Resize3SidesTouching, CutsAlongTheSharedSides) {
  TBlobList l;
  Fill(l, {Rect(0, 0, 100, 40), Rect(1, 0, 99, 10)});
  EXPECT_EQ(l.Resize3SidesTouching(2, 2), 1);
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(0, 10, 100, 40), Rect(0, 0, 100, 10)}));

  // B is thin and goes at the end of the first pass. The pair (B, A) then
  // writes A.Top := 1 again, which counts as a second change.
  TBlobList thin;
  Fill(thin, {Rect(0, 0, 100, 40), Rect(1, 0, 99, 1)});
  EXPECT_EQ(thin.Resize3SidesTouching(2, 2), 2);
  EXPECT_EQ(Rects(thin), (std::vector<TRect>{Rect(0, 1, 100, 40)}));
}

TEST(Resize3SidesTouching, VerticalMatchesAndThinItems) {
  TBlobList rights;  // tops and bottoms match, rights match: A ends at B's left
  Fill(rights, {Rect(0, 0, 50, 20), Rect(30, 1, 51, 21)});
  EXPECT_EQ(rights.Resize3SidesTouching(2, 2), 1);
  EXPECT_EQ(Rects(rights), (std::vector<TRect>{Rect(0, 0, 30, 20), Rect(30, 1, 51, 21)}));

  TBlobList lefts;  // lefts match: A starts at B's right, rows unified
  Fill(lefts, {Rect(0, 0, 50, 20), Rect(1, 1, 30, 21)});
  EXPECT_EQ(lefts.Resize3SidesTouching(2, 2), 1);
  EXPECT_EQ(Rects(lefts), (std::vector<TRect>{Rect(30, 0, 50, 21), Rect(1, 0, 30, 21)}));

  TBlobList lone;  // thin items go even without a partner
  Fill(lone, {Rect(0, 0, 1, 50), Rect(10, 10, 40, 12), Rect(100, 100, 200, 200)});
  EXPECT_EQ(lone.Resize3SidesTouching(2, 2), 0);
  EXPECT_EQ(Rects(lone), (std::vector<TRect>{Rect(100, 100, 200, 200)}));
}

// These lists would repeat the same passes forever; the operation ends.
TEST(Resize3SidesTouching, EndsOnListsThatNeverSettle) {
  const std::vector<std::vector<TRect>> lists{
      {Rect(1, 5, 9, 14), Rect(2, 7, 5, 14), Rect(4, 2, 10, 13), Rect(0, 2, 8, 8)},
      {Rect(5, 9, 16, 20), Rect(7, 1, 13, 9), Rect(4, 5, 18, 12), Rect(3, 6, 6, 12)},
      {Rect(8, 11, 11, 21), Rect(11, 2, 19, 15), Rect(2, 4, 9, 13), Rect(4, 5, 15, 14), Rect(1, 10, 8, 22)},
  };
  for (const auto& rects : lists) {
    TBlobList l;
    Fill(l, rects);
    EXPECT_GT(l.Resize3SidesTouching(2, 2), 0);
    // What is left is a state the passes keep coming back to.
    EXPECT_FALSE(l.Count() == 0);
    EXPECT_GT(l.Resize3SidesTouching(2, 2), 0);
  }
}

// ---- Removals ----

TEST(Removals, ByRectangle) {
  const std::vector<TRect> rects{Rect(10, 10, 20, 20), Rect(10, 10, 21, 20), Rect(50, 50, 60, 60),
                                 Rect(15, 15, 12, 18)};
  TBlobList enclosed;
  Fill(enclosed, rects);
  enclosed.RemoveByRectEnclosed(Rect(0, 0, 20, 20));
  EXPECT_EQ(Rects(enclosed), (std::vector<TRect>{Rect(10, 10, 21, 20), Rect(50, 50, 60, 60), Rect(15, 15, 12, 18)}));
  TBlobList excluded;
  Fill(excluded, rects);
  excluded.RemoveByRectExcluded(Rect(0, 0, 20, 20));  // one pixel out, outside, not well formed
  EXPECT_EQ(Rects(excluded), (std::vector<TRect>{Rect(10, 10, 20, 20)}));
}

TEST(Removals, ByMaxSize) {
  TBlobList l;
  Fill(l, {Rect(0, 0, 9, 9), Rect(0, 0, 10, 0), Rect(0, 0, 0, 10), Rect(9, 9, 0, 0)});
  l.RemoveByMaxSize(10, 10);
  EXPECT_EQ(Rects(l), (std::vector<TRect>{Rect(0, 0, 9, 9), Rect(9, 9, 0, 0)}));
}

TEST(Removals, ByWheightPercent) {
  TBlobList l;
  l.AddRect(Rect(0, 0, 9, 9), 50, 0, 0, 0, 0);
  l.AddRect(Rect(0, 0, 9, 9), 51, 0, 0, 0, 0);
  l.AddRect(Rect(0, 0, 9, 9), 0, 0, 0, 0, 0);
  l.RemoveByWheightPercent(0, 50);
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetItem(0)->Wheight, 51);

  TBlobList third;  // 100 / 3 rounded to double on both sides
  third.AddRect(Rect(0, 0, 2, 0), 1, 0, 0, 0, 0);
  third.RemoveByWheightPercent(100.0 / 3, 100.0 / 3);
  EXPECT_EQ(third.Count(), 0);
}

TEST(Removals, ByWheightPercentOnZeroAreaRaises) {
  TBlobList l;
  l.AddRect(Rect(0, 0, 9, 9), 10, 0, 0, 0, 0);
  l.AddRect(Rect(5, 0, 4, 9), 3, 0, 0, 0, 0);  // zero width
  l.AddRect(Rect(0, 0, 9, 9), 1, 0, 0, 0, 0);
  EXPECT_THROW(l.RemoveByWheightPercent(0, 5), EZeroDivide);
  EXPECT_EQ(l.Count(), 2);  // the last item was deleted before the error
  TBlobList empty;
  empty.AddRect(Rect(5, 0, 4, 9), 0, 0, 0, 0, 0);
  EXPECT_THROW(empty.RemoveByWheightPercent(0, 5), EInvalidOp);
}

}  // namespace
