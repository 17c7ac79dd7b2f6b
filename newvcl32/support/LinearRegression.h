// Incremental least-squares fit of a line y = A*x + B.
//
//   TLinearRegression    running sums of the points added; the fitted line's
//                        coefficients and the correlation coefficient
#pragma once

#include <cstdint>

namespace newvcl32 {

class TLinearRegression {
public:
  void ResetValues();  // count and sums back to zero
  void NextValue(double X, double Y);
  int32_t Count() const { return FCount; }

  // The least-squares line. Both NaN before any point; points that all
  // share one X raise the floating-point division error (EInvalidOp for
  // 0/0, EZeroDivide otherwise), leaving A and B unchanged.
  void GetLineCoefficients(double& A, double& B) const;
  // Pearson's r; NaN with fewer than two points. When either variable is
  // constant the result is 1.0 if the covariance is 0 too, else NaN.
  double CorrelationCoefficient() const;

private:
  int32_t FCount = 0;
  double FSumX = 0;
  double FSumXSquared = 0;
  double FSumY = 0;
  double FSumYSquared = 0;
  double FSumXY = 0;
};

}  // namespace newvcl32
