/*
 * Checks the fitting of a line Ax + By = C to points that include outliers. Points are added
 * first, Execute then tries pairs of them, and BestLine, BestError, Inliers and the inlier flag of
 * each point hold the outcome. The search stops early once a trial is exact enough and holds a
 * large enough share of the points. Most tests take pairs in a fixed order, so the expected
 * coefficients can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Random.h"
#include "support/RansacLine.h"
#include "ImageFixtures.h"
#include "support/line_fixtures.h"

using namespace newvcl32;
using fixtures::ExpectLine;
using fixtures::ExpectMessage;

namespace {

// Appends without clearing, so a test that reuses a fitter has to empty Points first.
void Fill(TLineFitting& f, const std::vector<TPoint>& points) {
  for (const auto& p : points) f.AddPoint(p);
}

TEST(LineFitting, NewFitterIsEmpty) {
  TRansacLineFitting f;
  EXPECT_TRUE(f.Points.empty());
  ExpectLine(f.BestLine, 0, 0, 0);
  EXPECT_EQ(f.BestError, 0);
  EXPECT_EQ(f.SelectionMethod, rsm_Random);
  EXPECT_EQ(f.RMSE_Max, 0.1);
  EXPECT_EQ(f.INLIERS_RATIO_Stop, 0.7);
  EXPECT_EQ(f.ITERATIONS_Stop, -1);
  EXPECT_EQ(f.Inliers, 0);

  TLineFitting plain;
  plain.AddPoint(1, 2);
  plain.AddPoint(3, 4);
  // The base class holds the points and measures lines but has no search of its own, which is why
  // the next test can use it directly for the measuring.
  EXPECT_THROW(plain.Execute(), EAbstractError);
}

TEST(LineFitting, InliersAndError) {
  TLineFitting f;
  f.AddPoint(0, 0);
  f.AddPoint(TPoint{5, 1});
  f.AddPoint(9, 3);
  EXPECT_TRUE(f.Points[1].inlier);
  EXPECT_EQ(f.CountInliers(), 3);

  const TABCLine horizontal{0, 1, 0};
  // The limit is inclusive: (5, 1) lies exactly 1.0 from y = 0 and counts, while (9, 3) does not.
  // The flags set here decide which points ErrorLine averages afterwards.
  EXPECT_EQ(f.SetInliers(horizontal, 1.0), 2);
  EXPECT_FALSE(f.Points[2].inlier);
  EXPECT_EQ(f.CountInliers(), 2);
  EXPECT_DOUBLE_EQ(f.ErrorLine(horizontal), std::sqrt(0.5));  // distances 0 and 1

  const TABCLine oblique{-3, 4, 0};  // 3x - 4y = 0: (5, 1) lies 11/5 away
  EXPECT_DOUBLE_EQ(f.ErrorLine(oblique), std::sqrt((0 + 2.2 * 2.2) / 2));
  EXPECT_DOUBLE_EQ(f.ErrorLine(TABCLine{2, 0, 10}), std::sqrt((25 + 0) / 2.0));

  EXPECT_EQ(f.SetInliers(TABCLine{0, 1, 100}, 0.9), 0);
  EXPECT_EQ(f.ErrorLine(horizontal), 8.5e307);  // no inliers
  f.SetInliers(horizontal, 5);
  EXPECT_EQ(f.ErrorLine(TABCLine{0, 0, 0}), 8.5e307);  // undefined line

  // A line with A and B both zero has no direction and no distances. The call raises before it
  // changes a flag, but with no points at all it returns 0, as checked below.
  EXPECT_THROW(f.SetInliers(TABCLine{0, 0, 1}, 1), Exception);
  EXPECT_EQ(f.CountInliers(), 3);  // untouched by the failure
  TLineFitting empty;
  EXPECT_EQ(empty.SetInliers(TABCLine{0, 0, 0}, 1), 0);
}

TEST(RansacLineFitting, TwoPointsFitAtOnce) {
  for (auto method : {rsm_Random, rsm_Every, rsm_Pseudorandom}) {
    TRansacLineFitting f;
    f.SelectionMethod = method;
    f.AddPoint(1, 2);
    f.AddPoint(5, 4);
    f.Execute();
    EXPECT_EQ(f.Inliers, 2);
    EXPECT_EQ(f.BestError, 0);
    EXPECT_TRUE(f.BestLine.IsOblique());
    EXPECT_EQ(f.BestLine.DistanceHortogonalFromPoint(1, 2), 0);
    EXPECT_EQ(f.BestLine.DistanceHortogonalFromPoint(5, 4), 0);
  }
}

TEST(RansacLineFitting, TwoEqualPointsGiveAVerticalLineWhenTakenInOrder) {
  TRansacLineFitting f;
  f.SelectionMethod = rsm_Every;
  f.AddPoint(3, 3);
  f.AddPoint(3, 3);
  f.Execute();
  // Equal points give no direction, so the line is the vertical x = 3. The random method refuses
  // the same input.
  ExpectLine(f.BestLine, 1, 0, 3);
  EXPECT_EQ(f.Inliers, 2);
}

TEST(RansacLineFitting, LineWithTwoOutliers) {
  TRansacLineFitting f;
  f.SelectionMethod = rsm_Every;
  f.AddPoint(50, -40);
  f.AddPoint(-30, 90);
  for (int x = 0; x < 10; ++x) f.AddPoint(x, 2 * x + 1);
  f.Execute();
  EXPECT_EQ(f.Inliers, 10);
  EXPECT_EQ(f.CountInliers(), 10);
  EXPECT_EQ(f.BestError, 0);
  EXPECT_FALSE(f.Points[0].inlier);
  EXPECT_FALSE(f.Points[1].inlier);
  EXPECT_EQ(f.BestLine.GetY(20), 41);

  TRThetaLine R;
  f.GetFitRThetaLine(R);
  EXPECT_EQ(R.v, 0);
  EXPECT_DOUBLE_EQ(R.m, 2);
  EXPECT_DOUBLE_EQ(R.n, 1);
  EXPECT_EQ(R.i_theta, -1);
}

TEST(RansacLineFitting, EveryPairsEachPointWithTheOneHalfTheListOn) {
  // Only (0, 0), (10, 10), (20, 20) are collinear: points 0, 2 and 4.
  const std::vector<TPoint> points = {{0, 0}, {13, 2}, {10, 10}, {3, 17},
                                      {20, 20}, {5, -9}, {-7, 6}};
  TRansacLineFitting f;
  f.SelectionMethod = rsm_Every;
  Fill(f, points);
  f.ITERATIONS_Stop = 1;  // the pair (0, 3)
  f.Execute();
  // The line through (0, 0) and (3, 17) gets A = -(17 - 0), B = 3 - 0 and C = A x + B y = 0. The
  // order of the pair therefore decides the signs.
  ExpectLine(f.BestLine, -17, 3, 0);
  EXPECT_EQ(f.Inliers, 2);

  f.ITERATIONS_Stop = -1;  // pairs (0,3) (1,4) (2,5) (3,6) (4,0) (5,1) (6,2)
  f.Execute();
  ExpectLine(f.BestLine, 20, -20, 0);  // through point 4, then point 0
  EXPECT_EQ(f.Inliers, 3);
}

TEST(RansacLineFitting, EverySkipsPartnersEqualToTheFirstPoint) {
  TRansacLineFitting f;
  f.SelectionMethod = rsm_Every;
  Fill(f, {{1, 1}, {4, 9}, {1, 1}, {6, 2}});
  f.ITERATIONS_Stop = 1;
  f.Execute();  // partner 2 equals point 0, so point 3 is taken
  // From (1, 1) to (6, 2) the steps are 5 and 1, so A = -1, B = 5 and C = -1 + 5 = 4.
  ExpectLine(f.BestLine, -1, 5, 4);
}

TEST(RansacLineFitting, ThePseudorandomMethodRepeats) {
  // GetRandom(5) gives 0, 0, 4, ...: the first pair is (0, 4).
  const std::vector<TPoint> points = {{0, 0}, {7, 1}, {2, 9}, {8, 8}, {3, 5}};
  TRansacLineFitting f;
  f.SelectionMethod = rsm_Pseudorandom;
  Fill(f, points);
  f.ITERATIONS_Stop = 1;
  f.Execute();
  // The second draw repeats 0 and is drawn again until it differs, which gives 4. The second
  // Execute below returns the same line because the generator starts afresh on each run.
  ExpectLine(f.BestLine, -5, 3, 0);
  f.Execute();
  ExpectLine(f.BestLine, -5, 3, 0);

  // The process-wide generator runs the same rule from the seed it has.
  TRansacLineFitting r;
  Fill(r, points);
  r.ITERATIONS_Stop = 1;
  // Seed 0 is where the private generator starts too, so both methods pick the same pair. This one
  // moves the shared seed on, which the last check confirms.
  RandSeed = 0;
  r.Execute();
  ExpectLine(r.BestLine, -5, 3, 0);
  EXPECT_NE(RandSeed, 0u);
}

TEST(RansacLineFitting, RandomMethodsFindTheLine) {
  for (auto method : {rsm_Random, rsm_Pseudorandom}) {
    TRansacLineFitting f;
    f.SelectionMethod = method;
    f.ITERATIONS_Stop = 200;
    for (int x = 0; x < 20; ++x) f.AddPoint(3 * x, x + 7);
    Fill(f, {{5, 50}, {40, -3}, {11, 30}});
    f.Execute();
    EXPECT_EQ(f.Inliers, 20);
    EXPECT_EQ(f.BestError, 0);
    // Point x lies at (3x, x + 7), so X = 30 belongs to x = 10 and Y = 17.
    EXPECT_EQ(f.BestLine.GetY(30), 17);
  }
}

// RMSE_Max to set, followed by the line and the inlier count expected for it.
struct StopCase {
  double rmseMax;
  TABCLine line;
  int32_t inliers;
};

TEST(RansacLineFitting, AnExactLaterTrialEndsTheSearch) {
  // Trial 0 (points 0 and 5) holds 9 points with an error of 0.16; trial 1
  // is exact with 7, which ends the search although trial 4 (points 4 and 9)
  // would hold all 10.
  const std::vector<TPoint> points = {{-20, 1}, {0, 0}, {1, 0}, {2, 0}, {4, 0},
                                      {20, -1}, {3, 0}, {5, 0}, {6, 0}, {44, -1}};
  // In the first case the exact trial 1 ends the search but does not replace trial 0, since 9
  // inliers beat 7. A limit of -1 can never be met, as no error is negative, so the search goes on
  // to trial 4 with its 10.
  const StopCase cases[] = {
      {0.1, {2, 40, 0}, 9},
      {-1, {1, 40, 4}, 10},  // never stops early
  };
  for (const auto& c : cases) {
    TRansacLineFitting f;
    f.SelectionMethod = rsm_Every;
    f.RMSE_Max = c.rmseMax;
    Fill(f, points);
    f.Execute();
    ExpectLine(f.BestLine, c.line.A, c.line.B, c.line.C);
    EXPECT_EQ(f.Inliers, c.inliers);
    EXPECT_EQ(f.CountInliers(), c.inliers);
  }
}

TEST(RansacLineFitting, SevenOfTenIsAboveTheStopShare) {
  // Trial 0 holds exactly 7 of 10 points without error; trial 1 would hold 9.
  TRansacLineFitting f;
  f.SelectionMethod = rsm_Every;
  Fill(f, {{0, 0}, {-30, 1}, {1, 0}, {2, 0}, {3, 0},
           {4, 0}, {30, -1}, {5, 0}, {6, 0}, {100, 100}});
  f.Execute();
  // If 7 of 10 did not reach the stop share, trial 1 would win with its 9 points. A horizontal
  // pair is stored as 0, 1 and its Y, not with the X difference as B.
  ExpectLine(f.BestLine, 0, 1, 0);
  EXPECT_EQ(f.Inliers, 7);
}

TEST(RansacLineFitting, AnEqualErrorKeepsTheEarlierLine) {
  // The corners of a square: every pair is a diagonal with two inliers and
  // no error. The first pair (0, 2) stays the best line; the same diagonal
  // taken the other way round, (2, 0), would give other coefficients.
  TRansacLineFitting f;
  f.SelectionMethod = rsm_Every;
  Fill(f, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  f.Execute();
  ExpectLine(f.BestLine, -10, 10, 0);
  EXPECT_EQ(f.Inliers, 2);
  EXPECT_EQ(f.BestError, 0);
}

TEST(RansacLineFitting, FailuresLeaveTheResultAlone) {
  TRansacLineFitting f;
  f.SelectionMethod = rsm_Every;
  f.AddPoint(0, 0);
  f.AddPoint(4, 2);
  f.Execute();
  // Kept from a good fit, so the failing runs below can be shown to leave the earlier line in
  // place.
  const TABCLine before = f.BestLine;

  TRansacLineFitting one;
  one.AddPoint(1, 1);
  ExpectMessage([&] { one.Execute(); }, "TRansacLineFitting: invalid number of points to fit!");
  ExpectLine(one.BestLine, 0, 0, 0);
  EXPECT_EQ(one.BestError, 0);

  // All points in one place: no pair of different points exists.
  for (auto method : {rsm_Random, rsm_Every, rsm_Pseudorandom}) {
    f.Points.clear();
    Fill(f, {{2, 2}, {2, 2}, {2, 2}});
    f.SelectionMethod = method;
    ExpectMessage([&] { f.Execute(); }, "TRansacLineFitting: invalid number of points to fit!");
    ExpectLine(f.BestLine, before.A, before.B, before.C);
    EXPECT_EQ(f.Inliers, 2);
  }
  // Two equal points pass when taken in order, but the random method needs two different ones and
  // raises.
  f.Points.clear();
  Fill(f, {{2, 2}, {2, 2}});
  f.SelectionMethod = rsm_Random;
  EXPECT_THROW(f.Execute(), Exception);

  f.Points.clear();
  Fill(f, {{0, 0}, {1, 1}, {2, 2}});
  f.SelectionMethod = static_cast<TRansacSelectionMethod>(7);
  ExpectMessage([&] { f.Execute(); }, "Ransac selection method not valid!");
  // BestError has already been set to its start value when the method is rejected, so after this
  // failure it no longer belongs to the earlier line.
  EXPECT_EQ(f.BestError, 1.7e308);
}

TEST(RansacLineFitting, FitAsSlopeInterceptLine) {
  TLineFitting f;
  TRThetaLine R;
  R.v = 0;
  f.GetFitRThetaLine(R);  // no fit yet
  // The coefficients 0, 0, 0 of a new fitter mean that no line exists, and the result is wiped
  // instead of being left at the preset v.
  EXPECT_TRUE(R.IsWipe());

  // 2x = 7 is vertical and has no slope, so v = 1 marks it and n holds the X position 3.5.
  f.BestLine = TABCLine{2, 0, 7};
  f.GetFitRThetaLine(R);
  EXPECT_EQ(R.v, 1);
  EXPECT_EQ(R.n, 3.5);
  EXPECT_EQ(R.m, -1);

  // 2y = 7 divides by B instead: slope 0 and intercept 3.5, with v back at 0.
  f.BestLine = TABCLine{0, 2, 7};
  f.GetFitRThetaLine(R);
  EXPECT_EQ(R.v, 0);
  EXPECT_EQ(R.m, 0);
  EXPECT_EQ(R.n, 3.5);
  EXPECT_EQ(R.p, 0);
}

}  // namespace
