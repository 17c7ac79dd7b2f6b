#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::Mono;

namespace {

std::vector<TRect> Boxes(const TBlobList& list) {
  std::vector<TRect> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetItem(i)->Rect);
  return out;
}

void Fill(TBlobList& list, const std::vector<TRect>& boxes) {
  for (const TRect& r : boxes) list.AddRectWithTag(r, 0);
}

bool Same(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

::testing::AssertionResult BoxesAre(const TBlobList& list, const std::vector<TRect>& expected) {
  const std::vector<TRect> got = Boxes(list);
  bool ok = got.size() == expected.size();
  for (size_t i = 0; ok && i < got.size(); ++i) ok = Same(got[i], expected[i]);
  if (ok) return ::testing::AssertionSuccess();
  std::string text;
  for (const TRect& r : got)
    text += "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
            std::to_string(r.Bottom) + ") ";
  return ::testing::AssertionFailure() << "boxes left: " << text;
}

}  // namespace

// ---- ClusterizeBlob -------------------------------------------------------------

// Value-1 pixels are counted: with the white-first palette they are the black ones.
TEST(ClusterizeBlob, MeasuresSplitTheMiddleRowAndColumnIntoTheUpperAndLeftHalves) {
  // A 4 x 4 box: rows 0-2 (upper) hold 2 + 2 + 1 pixels, row 3 (lower) 3;
  // columns 0-2 (left) hold 2 + 2 + 3, column 3 (right) 1.
  auto d = Mono({"#..#",
                 ".##.",
                 "..#.",
                 "###."},
                true);
  TBlobList list;
  list.Add(0, 0, 3, 3);
  int32_t count = -1;
  const PClusterArray clusters = d->ClusterizeBlob(list, 0.5f, count);
  ASSERT_EQ(count, 1);
  const TClusterInfo& c = clusters[0];
  EXPECT_EQ(c.W, 4);
  EXPECT_EQ(c.H, 4);
  EXPECT_EQ(c.PT, 5);
  EXPECT_EQ(c.PB, 3);
  EXPECT_EQ(c.PL, 7);
  EXPECT_EQ(c.PR, 1);
  EXPECT_EQ(c.Count, 1);
}

TEST(ClusterizeBlob, CountsValueOneWhateverThePaletteCallsIt) {
  // Black-first palette: value 1 is white, so a white box's halves are counted.
  auto d = fixtures::MonoPage(6, 3, {TRect{3, 0, 5, 2}});
  TBlobList list;
  list.Add(0, 0, 2, 2);  // all white: 3 x 3 of value 1
  list.Add(3, 0, 5, 2);  // all black: nothing
  int32_t count = 0;
  const PClusterArray clusters = d->ClusterizeBlob(list, 0.5f, count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(clusters[0].PT, 6);
  EXPECT_EQ(clusters[0].PB, 3);
  EXPECT_EQ(clusters[0].PL, 6);
  EXPECT_EQ(clusters[0].PR, 3);
  EXPECT_EQ(clusters[1].PT + clusters[1].PB + clusters[1].PL + clusters[1].PR, 0);
}

TEST(ClusterizeBlob, EmptyListGivesNoClustersAndNoBlock) {
  auto d = Mono({"#."}, true);
  TBlobList list;
  int32_t count = 99;
  EXPECT_EQ(d->ClusterizeBlob(list, 0.1f, count), nullptr);
  EXPECT_EQ(count, 0);
  // Nothing is counted, so even an image of the wrong depth passes.
  auto gray = fixtures::Gray(2, 2, [](int32_t, int32_t) { return 0; });
  count = 99;
  EXPECT_EQ(gray->ClusterizeBlob(list, 0.1f, count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(ClusterizeBlob, NeedsOneBitImages) {
  auto gray = fixtures::Gray(4, 4, [](int32_t, int32_t) { return 0; });
  TBlobList list;
  list.Add(0, 0, 1, 1);
  int32_t count = 0;
  EXPECT_EQ(MessageOf([&] { gray->ClusterizeBlob(list, 0.1f, count); }),
            "This operation requires 1 bit per pixel bitmap !");
}

// Two solid 3 x 3 squares and a solid 3 x 4 bar.
TEST(ClusterizeBlob, LikeShapesJoinTheFirstMatchingCluster) {
  auto d = Mono({"###.###.###",
                 "###.###.###",
                 "###.###.###",
                 "........###"},
                true);
  TBlobList list;
  list.Add(0, 0, 2, 2);
  list.Add(8, 0, 10, 3);
  list.Add(4, 0, 6, 2);
  struct Case {
    float Delta;
    std::vector<int32_t> Counts;
  };
  // 0: c - 0 < v < c + 0 never holds, every blob stands alone. 0.1: d = 0 for
  // the sides (3 x 0.1 rounds to 0), so no match either. 0.5: the squares
  // match each other but not the bar, whose upper half (9) is not below
  // 6 + 3. 1.0: everything between 0 and twice the first blob's measures joins.
  for (const Case& c : {Case{0.0f, {1, 1, 1}}, Case{0.1f, {1, 1, 1}}, Case{0.5f, {2, 1}}, Case{1.0f, {3}}}) {
    int32_t count = 0;
    const PClusterArray clusters = d->ClusterizeBlob(list, c.Delta, count);
    ASSERT_EQ(count, int32_t(c.Counts.size())) << c.Delta;
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(clusters[size_t(i)].Count, c.Counts[size_t(i)]) << c.Delta;
    // A cluster keeps its first blob's measures.
    EXPECT_EQ(clusters[0].W, 3);
    EXPECT_EQ(clusters[0].H, 3);
    EXPECT_EQ(clusters[0].PT, 6);
    EXPECT_EQ(clusters[0].PB, 3);
  }
}

TEST(ClusterizeBlob, AnEmptyHalfNeverMatches) {
  // The same single-pixel shape twice: its lower and right halves are empty,
  // so their d is 0 and no tolerance lets the second join the first.
  auto d = Mono({"#...#.."}, true);
  TBlobList list;
  list.Add(0, 0, 1, 0);
  list.Add(4, 0, 5, 0);
  int32_t count = 0;
  const PClusterArray clusters = d->ClusterizeBlob(list, 10.0f, count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(clusters[0].PR, 0);
  EXPECT_EQ(clusters[1].Count, 1);
}

TEST(ClusterizeBlob, ToleranceRoundsHalvesToEvenAndBothBoundsAreStrict) {
  // The same ink (rows 0 and 4, ten wide) in boxes of different heights: only
  // H differs. DeltaPerc 0.5: a first height of 5 gives d = Round(2.5) = 2, so
  // 6 joins and 7 does not; a first height of 7 gives d = Round(3.5) = 4, so 5
  // joins: the tolerance is the first blob's.
  auto d = Mono({"##########",
                 "..........",
                 "..........",
                 "..........",
                 "##########",
                 "..........",
                 ".........."},
                true);
  struct Case {
    int32_t FirstBottom, SecondBottom, Clusters;
  };
  for (Case c : {Case{4, 5, 1}, Case{4, 6, 2}, Case{6, 4, 1}}) {
    TBlobList list;
    list.Add(0, 0, 9, c.FirstBottom);
    list.Add(0, 0, 9, c.SecondBottom);
    int32_t count = 0;
    const PClusterArray clusters = d->ClusterizeBlob(list, 0.5f, count);
    EXPECT_EQ(count, c.Clusters) << c.FirstBottom << " then " << c.SecondBottom;
  }
}

TEST(ClusterizeBlob, BoxesReachingOutsideAreHalvedOnTheirClippedPart) {
  // W and H come from the box; the halves from the 2 x 2 sub-image inside,
  // whose middle row and column are its last ones.
  auto d = Mono({"##", "##"}, true);
  TBlobList list;
  list.Add(-3, -3, 1, 1);
  int32_t count = 0;
  const PClusterArray clusters = d->ClusterizeBlob(list, 0.5f, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(clusters[0].W, 5);
  EXPECT_EQ(clusters[0].H, 5);
  EXPECT_EQ(clusters[0].PT, 4);
  EXPECT_EQ(clusters[0].PB, 0);
  EXPECT_EQ(clusters[0].PL, 4);
  EXPECT_EQ(clusters[0].PR, 0);
}

// ---- RemoveBigRectsBuiltBySmallRects -----------------------------------------------

TEST(RemoveBigRects, OfTwoEqualBoxesTheLaterGoes) {
  TBlobList list;
  list.AddRectWithTag(TRect{0, 0, 9, 9}, 1);
  list.AddRectWithTag(TRect{20, 20, 29, 29}, 2);
  list.AddRectWithTag(TRect{0, 0, 9, 9}, 3);
  list.RemoveBigRectsBuiltBySmallRects();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0)->Tag, 1);
  EXPECT_EQ(list.GetItem(1)->Tag, 2);
}

TEST(RemoveBigRects, ADeletedBoxNoLongerCoversTheOnesBelowIt) {
  TBlobList list;
  Fill(list, {TRect{0, 0, 4, 4}, TRect{0, 0, 4, 4}, TRect{0, 0, 4, 4}});
  list.RemoveBigRectsBuiltBySmallRects();
  EXPECT_TRUE(BoxesAre(list, {TRect{0, 0, 4, 4}}));
}

TEST(RemoveBigRects, OneItemAndSeparateItemsStay) {
  TBlobList one;
  Fill(one, {TRect{3, 3, 8, 8}});
  one.RemoveBigRectsBuiltBySmallRects();
  EXPECT_TRUE(BoxesAre(one, {TRect{3, 3, 8, 8}}));

  TBlobList apart;
  Fill(apart, {TRect{0, 0, 4, 4}, TRect{5, 0, 9, 4}, TRect{0, 5, 9, 9}});  // touching, not overlapping
  apart.RemoveBigRectsBuiltBySmallRects();
  EXPECT_EQ(apart.Count(), 3);
}

TEST(RemoveBigRects, TheOrderDecidesWhichBoxesGo) {
  const std::vector<TRect> quarters = {TRect{0, 0, 4, 4}, TRect{5, 0, 9, 4}, TRect{0, 5, 4, 9}, TRect{5, 5, 9, 9}};
  const TRect whole{0, 0, 9, 9};

  TBlobList bigLast;
  Fill(bigLast, quarters);
  bigLast.AddRectWithTag(whole, 0);
  bigLast.RemoveBigRectsBuiltBySmallRects();
  EXPECT_TRUE(BoxesAre(bigLast, quarters));

  TBlobList bigFirst;
  bigFirst.AddRectWithTag(whole, 0);
  Fill(bigFirst, quarters);
  bigFirst.RemoveBigRectsBuiltBySmallRects();
  EXPECT_TRUE(BoxesAre(bigFirst, {whole}));
}

TEST(RemoveBigRects, NinetyNinePercentIsEnough) {
  // A 10 x 10 box, last in the list, under a cover that leaves 1 or 2 pixels
  // bare: Round(100 x 0.99) = 99. Where the box stays, it covers the cover.
  struct Case {
    TRect SecondCover;
    bool BoxRemoved;
  };
  for (Case c : {Case{TRect{0, 9, 8, 9}, true}, Case{TRect{0, 9, 7, 9}, false}}) {
    TBlobList list;
    list.AddRectWithTag(TRect{0, 0, 9, 8}, 1);
    list.AddRectWithTag(c.SecondCover, 2);
    list.AddRectWithTag(TRect{0, 0, 9, 9}, 3);
    list.RemoveBigRectsBuiltBySmallRects();
    if (c.BoxRemoved) {
      ASSERT_EQ(list.Count(), 2);
      EXPECT_EQ(list.GetItem(0)->Tag, 1);
      EXPECT_EQ(list.GetItem(1)->Tag, 2);
    } else {
      ASSERT_EQ(list.Count(), 1);
      EXPECT_EQ(list.GetItem(0)->Tag, 3);
    }
  }
}

TEST(RemoveBigRects, CoveringBoxesAreClampedToTheTestedBox) {
  // Two wide bands reaching far outside the box cover it together; the box
  // itself covers neither band, so only the box goes.
  TBlobList list;
  Fill(list, {TRect{-1000, 10, 1000, 14}, TRect{-5, 15, 2000000000, 19}, TRect{0, 10, 9, 19}});
  list.RemoveBigRectsBuiltBySmallRects();
  EXPECT_TRUE(BoxesAre(list, {TRect{-1000, 10, 1000, 14}, TRect{-5, 15, 2000000000, 19}}));
}

TEST(RemoveBigRects, ReversedBoxesAreNeverCovered) {
  // They hold no pixel to cover and no canvas can be made of them; as
  // covers they paint their corners in any order.
  TBlobList list;
  Fill(list, {TRect{0, 9, 9, 0}, TRect{5, 0, 4, 9}, TRect{0, 0, 9, 9}});
  list.RemoveBigRectsBuiltBySmallRects();
  EXPECT_TRUE(BoxesAre(list, {TRect{0, 9, 9, 0}, TRect{5, 0, 4, 9}}));
}
