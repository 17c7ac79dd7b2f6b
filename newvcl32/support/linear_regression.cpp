// Incremental least-squares fit of a line.
//
//   TLinearRegression::ResetValues, NextValue
//   TLinearRegression::GetLineCoefficients, CorrelationCoefficient
#include "support/LinearRegression.h"

#include <cmath>
#include <limits>

#include "platform/Runtime.h"

namespace newvcl32 {

using namespace vcl;

void TLinearRegression::ResetValues() { *this = TLinearRegression{}; }

void TLinearRegression::NextValue(double X, double Y) {
  ++FCount;
  FSumX = FSumX + Extended(X);
  FSumXSquared = FSumXSquared + Extended(X) * X;
  FSumY = FSumY + Extended(Y);
  FSumYSquared = FSumYSquared + Extended(Y) * Y;
  FSumXY = FSumXY + Extended(X) * Y;
}

void TLinearRegression::GetLineCoefficients(double& A, double& B) const {
  if (FCount < 1) {
    A = B = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const Extended n = FCount;
  const double slope = FDiv<Extended>(FSumXY - Extended(FSumX) * FSumY / n,
                                      FSumXSquared - Extended(FSumX) * FSumX / n);
  const double intercept = (FSumY - Extended(slope) * FSumX) / n;
  A = slope;
  B = intercept;
}

double TLinearRegression::CorrelationCoefficient() const {
  if (FCount < 2) return std::numeric_limits<double>::quiet_NaN();
  const Extended n = FCount;
  const Extended covariance = FSumXY - Extended(FSumX) * FSumY / n;
  // Each spread is a sum of squares: below zero only by rounding, when the
  // values are all equal, where it must read as zero rather than fail.
  const Extended spreadX = std::fmax(FSumXSquared - Extended(FSumX) * FSumX / n, 0.0L);
  const Extended spreadY = std::fmax(FSumYSquared - Extended(FSumY) * FSumY / n, 0.0L);
  const Extended denominator = std::sqrt(spreadX * spreadY);
  if (denominator == 0)
    return covariance == 0 ? 1.0 : std::numeric_limits<double>::quiet_NaN();
  return covariance / denominator;
}

}  // namespace newvcl32
