#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"
#include "platform/Random.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::MonoPage;

namespace {

struct SegRun {
  int32_t riga, inizio, fine, W, d;
  friend bool operator==(const SegRun&, const SegRun&) = default;
};

std::vector<SegRun> RunsOf(const TSegmentListNoFree& list) {
  std::vector<SegRun> out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TSegment& s = *list.GetItem(i);
    out.push_back({s.riga, s.inizio, s.fine, s.W, s.d});
  }
  return out;
}

TSegment* NewSegment(int32_t riga, int32_t inizio, int32_t fine) {
  auto* s = new TSegment;
  s->riga = riga;
  s->inizio = inizio;
  s->fine = fine;
  s->W = fine - inizio + 1;
  return s;
}

// ---- Minimum run ---------------------------------------------------------

struct MinRunCase {
  const char* name;
  int32_t minLen, maxDisc;
  double maxSkew;
  int32_t expected;
};

class MinimumRunTest : public ::testing::TestWithParam<MinRunCase> {};

TEST_P(MinimumRunTest, FromSettings) {
  const auto& c = GetParam();
  TLineDetector det;
  det.FMinLen = c.minLen;
  det.FMaxDisconnectivity = c.maxDisc;
  det.FMaxSkew = c.maxSkew;
  EXPECT_EQ(det.MinimumRun(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    LineDetector, MinimumRunTest,
    ::testing::Values(MinRunCase{"AfterCreate", 0, 0, 0, 1}, MinRunCase{"NoSkew", 200, 10, 0, 1},
                      MinRunCase{"TwoDegrees", 200, 10, 2.0, 27}, MinRunCase{"NegativeQuotient", 10, 100, 5, 1},
                      MinRunCase{"DifferenceOverflows", -2147483647 - 1, 1, 5, 1},
                      MinRunCase{"TinySkew", 1000, 0, 1e-300, 2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Lists ---------------------------------------------------------------

TEST(SegmentLists, AddSetsParentAndMoveChangesIt) {
  TLine line;
  TSegmentList owner;
  TSegment* s = NewSegment(0, 1, 4);
  EXPECT_EQ(owner.Add(s), 0);
  EXPECT_EQ(s->ParentLine(), nullptr);
  line.Segments().Add(s);
  EXPECT_EQ(s->ParentLine(), &line);
  TSegmentListNoFree loose;
  line.Segments().MoveToList(0, loose);
  EXPECT_EQ(line.Segments().Count(), 0);
  EXPECT_EQ(loose.Count(), 1);
  EXPECT_EQ(s->ParentLine(), nullptr);
  loose.Clear();  // forgets, does not free: owner still holds it
  EXPECT_EQ(owner.GetItem(0), s);
  EXPECT_EQ(s->TheStart(), 1);
  EXPECT_EQ(s->TheEnd(), 4);
}

TEST(SegmentLists, IndexErrors) {
  TSegmentList list;
  list.Add(NewSegment(0, 0, 0));
  EXPECT_EQ(MessageOf([&] { list.GetItem(1); }), "List index out of bounds (1)");
  EXPECT_EQ(MessageOf([&] { list.Delete(-1); }), "List index out of bounds (-1)");
  TLineList lines;
  EXPECT_EQ(MessageOf([&] { lines.GetItem(0); }), "List index out of bounds (0)");
}

TEST(LineList, IndexOfAndDelete) {
  TLineList lines;
  TLine* a = new TLine;
  TLine* b = new TLine;
  lines.Add(a);
  EXPECT_EQ(lines.Add(b), 1);
  EXPECT_EQ(lines.IndexOf(b), 1);
  lines.Delete(0);
  EXPECT_EQ(lines.IndexOf(a), -1);
  EXPECT_EQ(lines.IndexOf(b), 0);
}

// ---- Line geometry -------------------------------------------------------

TEST(LineGeometry, OneRunOfHundred) {
  TSegmentList owner;
  TLine line;
  TSegment* s = NewSegment(7, 0, 99);
  owner.Add(s);
  line.Segments().Add(s);
  line.UpdateGeometry();
  EXPECT_EQ(line.W, 100);
  EXPECT_EQ(line.AverageThickness(), 1);
  EXPECT_DOUBLE_EQ(line.ratio, 100);
  EXPECT_EQ(line.BoundBox(), (TRect{0, 7, 99, 7}));
}

TEST(LineGeometry, EmptyLine) {
  TLine line;
  line.UpdateGeometry();
  EXPECT_EQ(line.X1, 0);
  EXPECT_EQ(line.Y1, 0);
  EXPECT_EQ(line.X2, 0);
  EXPECT_EQ(line.Y2, 0);
  EXPECT_EQ(line.W, 1);
  EXPECT_EQ(line.AverageThickness(), 1);
  EXPECT_DOUBLE_EQ(line.ratio, 1);
  EXPECT_EQ(line.BoundBox(), (TRect{0, 0, 0, 0}));
}

TEST(LineGeometry, VerticalEndPointsAndStartStopPoints) {
  TSegmentList owner;
  TLine line;
  line.orientation = loVertical;
  for (TSegment* s : {NewSegment(3, 10, 14), NewSegment(4, 12, 20), NewSegment(5, 23, 24)}) {
    owner.Add(s);
    line.Segments().Add(s);
  }
  line.UpdateGeometry();
  EXPECT_EQ(line.BoundBox(), (TRect{3, 10, 5, 24}));
  EXPECT_EQ(line.X1, 3);
  EXPECT_EQ(line.Y1, 10);
  EXPECT_EQ(line.X2, 5);
  EXPECT_EQ(line.Y2, 24);
  const TPL pts = line.GetStartStopPoints();
  ASSERT_EQ(pts.size(), 15u);
  EXPECT_EQ(pts[0], (TPoint{3, 3}));   // row 10
  EXPECT_EQ(pts[2], (TPoint{3, 4}));   // row 12
  EXPECT_EQ(pts[10], (TPoint{4, 4}));  // row 20
  EXPECT_EQ(pts[11], (TPoint{-1, -1}));
  EXPECT_EQ(pts[14], (TPoint{5, 5}));
}

// ---- Runs ----------------------------------------------------------------

TEST(LineDetectorRuns, LastColumnAndRowNeverBelongToARun) {
  // Row 1 runs to the right border; row 3 has one pixel in the last column.
  auto img = MonoPage(10, 5, {TRect{0, 1, 9, 1}, TRect{9, 3, 9, 3}});
  TLineDetector det;
  det.execute(*img);
  ASSERT_EQ(det.FRowSegments.size(), 5u);
  EXPECT_EQ(RunsOf(*det.FRowSegments[1]), (std::vector<SegRun>{{1, 0, 8, 9, 0}}));
  EXPECT_EQ(det.FRowSegments[3]->Count(), 0);
  // The column of the lone pixel: rows 1 and 3 are runs of one.
  ASSERT_EQ(det.FColSegments.size(), 10u);
  EXPECT_EQ(RunsOf(*det.FColSegments[9]), (std::vector<SegRun>{{9, 1, 1, 1, 0}, {9, 3, 3, 1, 0}}));

  // A pixel in the last row is no column run.
  auto bottom = MonoPage(4, 4, {TRect{2, 3, 2, 3}});
  det.execute(*bottom);
  EXPECT_EQ(det.FColSegments[2]->Count(), 0);
}

TEST(LineDetectorRuns, GapsJoinUpToTheLimit) {
  // Runs 0..9 and 13..19: three background pixels between, 4 apart.
  auto img = MonoPage(30, 3, {TRect{0, 1, 9, 1}, TRect{13, 1, 19, 1}});
  TLineDetector det;
  det.FMaxDisconnectivity = 4;
  det.execute(*img);
  EXPECT_EQ(RunsOf(*det.FRowSegments[1]), (std::vector<SegRun>{{1, 0, 19, 20, 4}}));
  det.FMaxDisconnectivity = 3;
  det.execute(*img);
  EXPECT_EQ(RunsOf(*det.FRowSegments[1]), (std::vector<SegRun>{{1, 0, 9, 10, 0}, {1, 13, 19, 7, 0}}));
}

TEST(LineDetectorRuns, MaxLenDropsLongRunsAndJoinedLinesTooLong) {
  // 0..14 too long alone; 20..27 and 30..37 join across a gap to 18 pixels.
  auto img = MonoPage(50, 3, {TRect{0, 1, 14, 1}, TRect{20, 1, 27, 1}, TRect{30, 1, 37, 1}});
  TLineDetector det;
  det.FMaxLen = 10;
  det.FMaxDisconnectivity = 3;
  det.execute(*img);
  EXPECT_EQ(RunsOf(*det.FRowSegments[1]), (std::vector<SegRun>{{1, 20, 37, 18, 3}}));
  EXPECT_EQ(det.HorzLines().Count(), 0);
}

TEST(LineDetectorRuns, RejectedRunDoesNotBreakAJoin) {
  // 0..4 accepted, 6..6 too short for m = 2, 8..12 joins 0..4 across it.
  auto img = MonoPage(20, 3, {TRect{0, 1, 4, 1}, TRect{6, 1, 6, 1}, TRect{8, 1, 12, 1}});
  TLineDetector det;
  det.FMinLen = 200;
  det.FMaxDisconnectivity = 4;
  det.FMaxSkew = 5;  // m = Round(196 / (sin 5 deg x 200)) = 11
  ASSERT_EQ(det.MinimumRun(), 11);
  det.FMinLen = 20;
  det.FMaxDisconnectivity = 4;
  det.FMaxSkew = 30;  // m = Round(16 / 10) = 2
  ASSERT_EQ(det.MinimumRun(), 2);
  det.execute(*img);
  EXPECT_EQ(RunsOf(*det.FRowSegments[1]), (std::vector<SegRun>{{1, 0, 12, 13, 4}}));
}

// ---- Lines ---------------------------------------------------------------

TEST(LineDetector, EverySettingZeroKeepsEveryRun) {
  auto img = MonoPage(20, 8, {TRect{2, 1, 2, 1}, TRect{5, 1, 6, 1}, TRect{10, 5, 15, 5}});
  TLineDetector det;
  det.execute(*img);
  EXPECT_EQ(RunsOf(*det.FRowSegments[1]), (std::vector<SegRun>{{1, 2, 2, 1, 0}, {1, 5, 6, 2, 0}}));
  ASSERT_EQ(det.HorzLines().Count(), 3);
  for (int32_t i = 0; i < det.HorzLines().Count(); ++i) EXPECT_GT(det.HorzLines().GetItem(i)->Segments().Count(), 0);
}

TEST(LineDetector, ThickHorizontalLine) {
  auto img = MonoPage(120, 20, {TRect{10, 5, 109, 7}});
  TLineDetector det;
  det.execute(*img);
  ASSERT_EQ(det.HorzLines().Count(), 1);
  const TLine& l = *det.HorzLines().GetItem(0);
  EXPECT_EQ(l.W, 100);
  EXPECT_EQ(l.AverageThickness(), 3);
  EXPECT_NEAR(l.ratio, 33.333333, 1e-5);
  EXPECT_EQ(l.BoundBox(), (TRect{10, 5, 109, 7}));
  EXPECT_EQ(l.orientation, loHorizontal);
  EXPECT_EQ(l.Segments().Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(l.Segments().GetItem(i)->ParentLine(), &l);
  const TPL pts = l.GetStartStopPoints();
  ASSERT_EQ(pts.size(), 100u);
  EXPECT_EQ(pts.front(), (TPoint{5, 7}));
  EXPECT_EQ(pts.back(), (TPoint{5, 7}));
}

TEST(LineDetector, ColumnRunReachingBeyondBothEndsMergesSideways) {
  // Column 5 rows 5..7; column 6 rows 2..10 reaches past both ends, so the
  // two are not linked, but the bounding boxes touch sideways.
  auto img = MonoPage(12, 14, {TRect{5, 5, 5, 7}, TRect{6, 2, 6, 10}});
  TLineDetector det;
  det.execute(*img);
  ASSERT_EQ(det.VertLines().Count(), 1);
  const TLine& l = *det.VertLines().GetItem(0);
  EXPECT_EQ(l.Segments().Count(), 2);
  EXPECT_EQ(l.BoundBox(), (TRect{5, 2, 6, 10}));
  // Without the sideways merge the runs stay apart: a one-column gap.
  auto apart = MonoPage(12, 14, {TRect{4, 5, 4, 7}, TRect{6, 2, 6, 10}});
  det.execute(*apart);
  EXPECT_EQ(det.VertLines().Count(), 2);
}

TEST(LineDetector, ThickVerticalLine) {
  auto img = MonoPage(20, 80, {TRect{4, 10, 6, 59}});
  TLineDetector det;
  det.FMinRatio = 5;
  det.execute(*img);
  ASSERT_EQ(det.VertLines().Count(), 1);
  const TLine& l = *det.VertLines().GetItem(0);
  EXPECT_EQ(l.W, 50);
  EXPECT_EQ(l.AverageThickness(), 3);
  EXPECT_EQ(l.BoundBox(), (TRect{4, 10, 6, 59}));
  EXPECT_EQ(l.orientation, loVertical);
  // The runs of its rows are three pixels long: no horizontal line that long.
  EXPECT_EQ(det.HorzLines().Count(), 0);
}

struct MergeCase {
  int32_t secondStart;
  int32_t lines;
};

class LineMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(LineMergeTest, CollinearPiecesWithinTheGap) {
  const auto& c = GetParam();
  auto img = MonoPage(140, 20, {TRect{0, 10, 49, 10}, TRect{c.secondStart, 12, c.secondStart + 49, 12}});
  TLineDetector det;
  det.FMaxDisconnectivity = 5;
  det.execute(*img);
  EXPECT_EQ(det.HorzLines().Count(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(LineDetector, LineMergeTest, ::testing::Values(MergeCase{54, 1}, MergeCase{55, 2}));

TEST(LineDetector, FilterSettings) {
  // A 100 x 3 line and a 20 x 1 line.
  auto img = MonoPage(150, 30, {TRect{10, 5, 109, 7}, TRect{10, 20, 29, 20}});
  struct Case {
    int32_t minLen, maxLen, minThick, maxThick;
    double minRatio;
    int32_t lines;
  };
  for (const Case& c : {Case{0, 0, 0, 0, 0, 2}, Case{50, 0, 0, 0, 0, 1}, Case{0, 0, 2, 0, 0, 1}, Case{0, 0, 0, 2, 0, 1},
                        Case{0, 0, 0, 0, 34, 0}, Case{0, 0, 0, 0, 25, 1}, Case{0, 50, 0, 0, 0, 1}}) {
    TLineDetector det;
    det.FMinLen = c.minLen;
    det.FMaxLen = c.maxLen;
    det.FMinThickness = c.minThick;
    det.FMaxThickness = c.maxThick;
    det.FMinRatio = c.minRatio;
    det.execute(*img);
    EXPECT_EQ(det.HorzLines().Count(), c.lines) << c.minLen << " " << c.minThick << " " << c.maxThick << " " << c.minRatio;
  }
}

TEST(LineDetector, RunAlreadyInTheLineIsNotListedTwice) {
  // Row 1's two runs join row 0's line; row 2's run then links both, and
  // the second of them is already in that line.
  auto img = MonoPage(40, 5, {TRect{0, 0, 30, 0}, TRect{0, 1, 10, 1}, TRect{20, 1, 30, 1}, TRect{5, 2, 25, 2}});
  TLineDetector det;
  det.execute(*img);
  ASSERT_EQ(det.HorzLines().Count(), 1);
  const TLine& l = *det.HorzLines().GetItem(0);
  EXPECT_EQ(l.Segments().Count(), 4);
  EXPECT_EQ(l.W, 31);
  EXPECT_EQ(l.AverageThickness(), 2);  // Round(74 / 31)
}

TEST(LineDetector, RepeatableAndDrawsTwicePerHorizontalLine) {
  // Two separate lines before merging (rows far apart).
  auto img = MonoPage(60, 30, {TRect{5, 3, 50, 3}, TRect{5, 20, 50, 21}});
  vcl::RandSeed = 12345;
  for (int i = 0; i < 4; ++i) vcl::Random(255);
  const uint32_t expected = vcl::RandSeed;

  TLineDetector det;
  vcl::RandSeed = 12345;
  det.execute(*img);
  EXPECT_EQ(vcl::RandSeed, expected);
  // The thick line comes first: its two rows link into a line before the
  // lone run of the thin one is added. Without length limits the runs across
  // each stroke make a vertical line of their own.
  const TRect first{5, 20, 50, 21}, second{5, 3, 50, 3};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    if (pass > 0) det.execute(*img);
    ASSERT_EQ(det.HorzLines().Count(), 2);
    EXPECT_EQ(det.HorzLines().GetItem(0)->BoundBox(), first);
    EXPECT_EQ(det.HorzLines().GetItem(1)->BoundBox(), second);
    EXPECT_EQ(det.VertLines().Count(), 2);
  }
}

TEST(LineDetector, AnyPixelFormat) {
  // 8-bit gray: black is 0 whatever the rest holds.
  auto img = fixtures::Image(vcl::pf8bit, 40, 10, [](int32_t x, int32_t y) { return y == 4 && x >= 5 && x < 35 ? 0 : 200; });
  TLineDetector det;
  det.FMinLen = 20;
  det.execute(*img);
  ASSERT_EQ(det.HorzLines().Count(), 1);
  EXPECT_EQ(det.HorzLines().GetItem(0)->BoundBox(), (TRect{5, 4, 34, 4}));
  EXPECT_EQ(det.VertLines().Count(), 0);
}

TEST(LineDetector, ImageWithoutPixelsRaisesOverflow) {
  TDIB empty;
  TLineDetector det;
  det.execute(*MonoPage(10, 3, {TRect{0, 1, 5, 1}}));
  ASSERT_GT(det.HorzLines().Count(), 0);
  EXPECT_THROW(det.execute(empty), vcl::EIntOverflow);
  EXPECT_EQ(det.HorzLines().Count(), 0);
  EXPECT_TRUE(det.FRowSegments.empty());
}

TEST(LineDetector, ClearKeepsSettings) {
  TLineDetector det;
  det.FMinLen = 7;
  det.execute(*MonoPage(20, 3, {TRect{0, 1, 15, 1}}));
  EXPECT_EQ(det.HorzLines().Count(), 1);
  det.Clear();
  EXPECT_EQ(det.HorzLines().Count(), 0);
  EXPECT_EQ(det.VertLines().Count(), 0);
  EXPECT_TRUE(det.FColSegments.empty());
  EXPECT_EQ(det.FMinLen, 7);
}

}  // namespace

namespace {

struct TurnCase {
  int32_t candidateEnd;
  int32_t firstRow;  // row of the merged line's first run
};

class LineTurnTest : public ::testing::TestWithParam<TurnCase> {};

// A staircase of five runs climbing 21.8 degrees, then a run on the next row.
// A run that turns the line by 10 degrees or more starts a line of its own,
// which the merge step takes in afterwards: its run then comes first.
TEST_P(LineTurnTest, RunThatTurnsTheLineStartsItsOwn) {
  std::vector<TRect> blacks;
  for (int32_t k = 0; k < 5; ++k) blacks.push_back(TRect{2 * k, k, 2 * k + 2, k});
  blacks.push_back(TRect{9, 5, GetParam().candidateEnd, 5});
  auto img = MonoPage(120, 10, blacks);
  TLineDetector det;
  det.execute(*img);
  ASSERT_EQ(det.HorzLines().Count(), 1);
  const TLine& l = *det.HorzLines().GetItem(0);
  ASSERT_EQ(l.Segments().Count(), 6);
  EXPECT_EQ(l.Segments().GetItem(0)->Position(), GetParam().firstRow);
}

INSTANTIATE_TEST_SUITE_P(LineDetector, LineTurnTest, ::testing::Values(TurnCase{100, 5}, TurnCase{12, 0}));

}  // namespace
