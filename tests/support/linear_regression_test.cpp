/*
 * Checks a running least-squares fit of y = Ax + B that takes its points one at a time. Points go
 * in through Fit or NextValue, and the tests then read the count, the coefficients and the
 * correlation. The other cases cover too few points, equal X or equal Y, and reuse after a reset.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Exceptions.h"
#include "support/LinearRegression.h"

using namespace newvcl32;
using namespace vcl;

namespace {

TLinearRegression Fit(std::initializer_list<std::pair<double, double>> points) {
  TLinearRegression r;
  for (const auto& [x, y] : points) r.NextValue(x, y);
  return r;
}

TEST(LinearRegression, ExactLine) {
  const TLinearRegression r = Fit({{0, 1}, {1, 3}, {2, 5}});
  EXPECT_EQ(r.Count(), 3);
  double A = 0, B = 0;
  r.GetLineCoefficients(A, B);
  EXPECT_EQ(A, 2);
  EXPECT_EQ(B, 1);
  EXPECT_EQ(r.CorrelationCoefficient(), 1);
  EXPECT_EQ(Fit({{0, 3}, {1, 1}, {2, -1}}).CorrelationCoefficient(), -1);
}

TEST(LinearRegression, LeastSquaresThroughScatter) {
  const TLinearRegression r = Fit({{0, 0}, {1, 2}, {2, 1}, {3, 3}});
  double A = 0, B = 0;
  r.GetLineCoefficients(A, B);
  // With n = 4 the sums are X = 6, Y = 6, XY = 13 and XX = 14, so A = (52 - 36) / (56 - 36) = 0.8
  // and B = (6 - 0.8 x 6) / 4 = 0.3.
  EXPECT_DOUBLE_EQ(A, 0.8);
  EXPECT_DOUBLE_EQ(B, 0.3);
  EXPECT_DOUBLE_EQ(r.CorrelationCoefficient(), 0.8);
}

TEST(LinearRegression, TooFewPoints) {
  TLinearRegression r;
  double A = 0, B = 0;
  r.GetLineCoefficients(A, B);
  EXPECT_TRUE(std::isnan(A));
  EXPECT_TRUE(std::isnan(B));
  r.NextValue(4, 5);
  EXPECT_TRUE(std::isnan(r.CorrelationCoefficient()));
}

TEST(LinearRegression, ConstantValues) {
  EXPECT_EQ(Fit({{1, 2}, {3, 2}}).CorrelationCoefficient(), 1.0);
  EXPECT_EQ(Fit({{1, 2}, {1, 7}}).CorrelationCoefficient(), 1.0);

  double A = 9, B = 9;
  // Equal X leave no slope to compute, and a single point is such a set too. A and B must still
  // hold 9 afterwards, so a failed call writes neither.
  EXPECT_THROW(Fit({{1, 2}, {1, 3}}).GetLineCoefficients(A, B), EInvalidOp);
  EXPECT_THROW(Fit({{2, 0}}).GetLineCoefficients(A, B), EInvalidOp);
  EXPECT_EQ(A, 9);
  EXPECT_EQ(B, 9);
}

TEST(LinearRegression, ConstantValuesThatDoNotAddUpExactlyDoNotFail) {
  // For these X the spread of X comes out slightly below zero by rounding.
  for (double x : {0.7, 3.3}) {
    const TLinearRegression r = Fit({{x, 1}, {x, 2}, {x, 4}, {x, 8}, {x, 3}});
    double c = 0;
    EXPECT_NO_THROW(c = r.CorrelationCoefficient());
    EXPECT_TRUE(std::isnan(c) || c == 1.0) << x << " gives " << c;
  }
}

TEST(LinearRegression, ResetStartsAfresh) {
  TLinearRegression r = Fit({{5, 5}, {6, 9}});
  r.ResetValues();
  EXPECT_EQ(r.Count(), 0);
  r.NextValue(0, 1);
  r.NextValue(1, 3);
  double A = 0, B = 0;
  r.GetLineCoefficients(A, B);
  EXPECT_EQ(A, 2);
  EXPECT_EQ(B, 1);
}

}  // namespace
