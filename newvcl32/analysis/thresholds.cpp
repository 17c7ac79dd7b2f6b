// Threshold selection: one gray level from a 256-bin histogram.
//
//   OtsuThreshold            between-class variance, optional margin
//   LloydThreshold           two equal-variance Gaussian classes, iterated
//   RidlerCalvardThreshold   iterative selection (mean of the class means)
//   KneeThreshold            the bin nearest the origin of the scaled histogram
//   MinMaxThreshold          midpoint of the occupied range
//   LeastSquaresThreshold    smallest squared distance to the range ends;
//                            127 for a page of one or two neighbouring levels
//   FBCThreshold             two-means clustering with a cycle guard
//   SigmaThreshold           mean + K standard deviations
//   MinimumErrorThreshold    Kittler-Illingworth minimum error
//   FindHistoLimits          first and last bin above a count
//   TDIB::UniformErrorThreshold   from 2 x 2 blocks of an 8-bit image
//
// A threshold T splits the levels into a dark and a bright class; the
// binarising operations turn a level above T into the bright value.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

struct TMoments {
  int64_t Count = 0;  // sum of h[i]
  int64_t Sum = 0;    // sum of i * h[i]
  int64_t Squares = 0;
};

// Moments of the levels First..Last (clipped to 0..255), 64-bit and checked.
// The squares are summed only when asked for, so that a routine that does not
// use them cannot fail on their overflow.
TMoments MomentsOf(const THistoValues& h, int64_t First, int64_t Last, bool WithSquares = true) {
  TMoments m;
  First = std::max<int64_t>(First, 0);
  Last = std::min<int64_t>(Last, 255);
  for (int64_t i = First; i <= Last; ++i) {
    m.Count = CheckedAdd(m.Count, h[size_t(i)]);
    m.Sum = CheckedAdd(m.Sum, CheckedMul(i, h[size_t(i)]));
    if (WithSquares) m.Squares = CheckedAdd(m.Squares, CheckedMul(i * i, h[size_t(i)]));
  }
  return m;
}

// The mean of a class, or Fallback when it is empty.
double ClassMean(const TMoments& m, double Fallback) {
  return m.Count > 0 ? double(m.Sum) / double(m.Count) : Fallback;
}

}  // namespace

int32_t OtsuThreshold(const THistoValues& Histo, double Margin) {
  Margin = std::clamp(Margin, 0.0, 1.0);
  const int32_t m = int32_t(Round(Extended(Margin) * 255));

  std::array<int64_t, 256> C;
  std::array<double, 256> M;
  int64_t c = 0;
  double moment = 0;
  for (int32_t i = 0; i < 256; ++i) {
    c = CheckedAdd(c, Histo[size_t(i)]);
    moment += double(i) * double(Histo[size_t(i)]);
    C[size_t(i)] = c;
    M[size_t(i)] = moment;
  }
  const int32_t N = CheckedCast<int32_t>(C[255]);
  if (N == 0) return 128;
  const double mu = M[255] / N;

  double best = 0;
  int32_t result = 127;
  for (int32_t t = m; t <= 255 - m; ++t) {
    const int64_t ct = C[size_t(t)];
    if (ct == 0 || ct == N) continue;
    // The order of the operations below decides exact ties between levels.
    const double d = double(ct) * mu - M[size_t(t)];
    const double v = d / double(CheckedMul(ct, CheckedSub(int64_t(N), ct))) * d;
    if (v > best) {
      best = v;
      result = t;
    }
  }
  return result;
}

// Notes:
//  1. A pass may produce a level outside 0..255 (the log term is unbounded);
//     the classes are then summed over the existing levels only.
//  2. A NaN or infinite new level keeps the current one and ends the loop.
int32_t LloydThreshold(const THistoValues& Histo) {
  const TMoments all = MomentsOf(Histo, 0, 255);
  if (all.Count == 0) return 127;
  int64_t T = Round(double(all.Sum) / double(all.Count));

  for (int32_t changes = 0;;) {
    const TMoments dark = MomentsOf(Histo, std::numeric_limits<int64_t>::min(), T);
    const TMoments bright = MomentsOf(Histo, T + 1, std::numeric_limits<int64_t>::max());
    const double mu1 = ClassMean(dark, double(T));
    const double mu2 = ClassMean(bright, double(T));
    const double mid = (mu1 + mu2) / 2;
    double next = mid;
    if (dark.Count > 0 && bright.Count > 0) {
      const double n1 = double(dark.Count), n2 = double(bright.Count);
      const double v1 = double(dark.Squares) / n1 - mu1 * mu1;
      const double v2 = double(bright.Squares) / n2 - mu2 * mu2;
      const double sigma2 = (n1 * v1 + n2 * v2) / double(dark.Count + bright.Count);
      next = std::log(n2 / n1) * sigma2 / (mu1 + mu2) + mid;
    }
    if (!std::isfinite(next)) break;
    const int64_t newT = Round(next);
    if (newT == T || changes == 257) break;
    T = newT;
    ++changes;
  }
  if (T == 0 || T == 255) return 127;
  return CheckedCast<int32_t>(T);
}

int32_t RidlerCalvardThreshold(const THistoValues& Histo) {
  const TMoments all = MomentsOf(Histo, 0, 255, false);
  if (all.Count == 0) return 127;
  int64_t T = Round(double(all.Sum) / double(all.Count));
  for (int32_t changes = 0; changes < 256; ++changes) {
    const double mu1 = ClassMean(MomentsOf(Histo, 0, T, false), double(T));
    const double mu2 = ClassMean(MomentsOf(Histo, T + 1, 255, false), double(T));
    // The means are doubles; their sum is formed in extended precision, so a
    // midpoint just below a half is not rounded up to it first.
    const int64_t newT = Round((Extended(mu1) + mu2) / 2);
    if (newT == T) break;
    T = newT;
  }
  if (T == 0 || T == 255) return 127;
  return int32_t(T);
}

int32_t KneeThreshold(const THistoValues& Histo) {
  const int64_t hmax = *std::max_element(Histo.begin(), Histo.end());
  const double s = FDiv(256.0, double(hmax));

  // tallest[i]: the highest bin after level i; a level followed by a bin more
  // than three times its own height is not a knee.
  std::array<int64_t, 256> tallest;
  tallest[255] = std::numeric_limits<int64_t>::min();
  for (int32_t i = 254; i >= 0; --i) tallest[size_t(i)] = std::max(tallest[size_t(i) + 1], Histo[size_t(i) + 1]);

  // The scale is a double; each product with it is formed in extended
  // precision, so that it is not rounded onto a half before Round sees it.
  const int64_t r0 = Round(Extended(Histo[0]) * s);
  int64_t D = r0 * r0;
  int32_t result = 0;
  for (int32_t i = 1; i < 256; ++i) {
    const int64_t r = Round(Extended(Histo[size_t(i)]) * s);
    const int64_t d = r * r + int64_t(i) * i;
    if ((d < D || D == 0) && tallest[size_t(i)] <= CheckedMul<int64_t>(3, Histo[size_t(i)])) {
      D = d;
      result = i;
    }
  }
  return result;
}

int32_t MinMaxThreshold(const THistoValues& Histo, uint8_t* LowLevel, uint8_t* HighLevel) {
  int32_t lo = 255, hi = 0;
  for (int32_t i = 0; i < 256; ++i)
    if (Histo[size_t(i)] > 0) {
      lo = i;
      break;
    }
  for (int32_t i = 255; i >= 0; --i)
    if (Histo[size_t(i)] > 0) {
      hi = i;
      break;
    }
  if (LowLevel) *LowLevel = uint8_t(lo);
  if (HighLevel) *HighLevel = uint8_t(hi);
  return (lo + hi) / 2;
}

// Note: the best error starts at the largest 64-bit value, so that the
// search holds whatever the size of the sums (page-sized images give errors
// far above 2^31); the sums themselves are exact and raise on overflow.
int32_t LeastSquaresThreshold(const THistoValues& Histo) {
  uint8_t lo8 = 0, hi8 = 0;
  int32_t result = MinMaxThreshold(Histo, &lo8, &hi8);
  const int32_t lo = lo8, hi = hi8;
  if (lo > hi) return result;

  // below[t]: the dark part of E(t), levels lo..t-1; above[t]: the bright
  // part, levels t..hi. Each partial sum is part of some E(t), so a partial
  // sum overflows only where that E(t) would (below stops at hi: level hi is
  // never dark).
  std::array<int64_t, 257> below{}, above{};
  for (int32_t i = lo; i < hi; ++i)
    below[size_t(i) + 1] = CheckedAdd(below[size_t(i)], CheckedMul<int64_t>(int64_t(i - lo) * (i - lo), Histo[size_t(i)]));
  for (int32_t i = hi; i >= lo; --i)
    above[size_t(i)] = CheckedAdd(above[size_t(i) + 1], CheckedMul<int64_t>(int64_t(hi - i) * (hi - i), Histo[size_t(i)]));

  int64_t best = std::numeric_limits<int64_t>::max();
  for (int32_t t = lo; t <= hi; ++t) {
    const int64_t e = CheckedAdd(below[size_t(t)], above[size_t(t)]);
    if (e < best) {
      best = e;
      result = t;
    }
  }
  // Level t counts in the bright class here, while the binarising
  // operations turn a level equal to the threshold dark. The two readings
  // part only where the bright class is the top level alone, which happens
  // on a page of one level or of two neighbouring ones (from three levels
  // on, t = hi - 1 errs no more than t = hi, and the lower wins): taken as
  // it is, that level would turn the whole page black. Such a page has
  // nothing to split; it gets the level the other selections give a page
  // without a split, so that a blank bright page reads white and a dark one
  // black.
  if (result == hi) return 127;
  return result;
}

int32_t FBCThreshold(const THistoValues& Histo, uint8_t* LowMean, uint8_t* HighMean) {
  uint8_t lo8 = 0, hi8 = 0;
  int32_t T = MinMaxThreshold(Histo, &lo8, &hi8);
  int64_t lo = lo8, hi = hi8;
  std::array<bool, 256> visited{};
  for (;;) {
    int64_t darkSum = 0, brightSum = 0;
    int32_t darkCount = 0, brightCount = 0;
    for (int32_t i = 0; i < 256; ++i) {
      const int64_t h = Histo[size_t(i)];
      if (h <= 0) continue;
      if (i >= T) {
        brightSum = CheckedAdd(brightSum, CheckedMul<int64_t>(i, h));
        brightCount = CheckedAdd(brightCount, CheckedCast<int32_t>(h));
      } else {
        darkSum = CheckedAdd(darkSum, CheckedMul<int64_t>(i, h));
        darkCount = CheckedAdd(darkCount, CheckedCast<int32_t>(h));
      }
    }
    if (brightCount > 0) hi = Round(double(brightSum) / brightCount);
    if (darkCount > 0) lo = Round(double(darkSum) / darkCount);
    const int32_t P = int32_t((lo + hi) / 2);
    const bool done = P == T || visited[size_t(P)];
    visited[size_t(P)] = true;
    T = P;
    if (done) break;
  }
  if (LowMean) *LowMean = uint8_t(lo);
  if (HighMean) *HighMean = uint8_t(hi);
  return T;
}

int32_t SigmaThreshold(const THistoValues& Histo, double K) {
  int32_t N = 0;
  for (int64_t h : Histo) N = CheckedAdd(N, CheckedCast<int32_t>(h));
  std::array<double, 256> p;
  double mu = 0;
  for (int32_t i = 0; i < 256; ++i) {
    p[size_t(i)] = FDiv(double(Histo[size_t(i)]), double(N));
    mu += i * p[size_t(i)];
  }
  double variance = 0;
  for (int32_t i = 0; i < 256; ++i) variance += (i - mu) * (i - mu) * p[size_t(i)];
  return int32_t(Trunc(K * FSqrt(variance) + mu));
}

int32_t MinimumErrorThreshold(const THistoValues& Histo) {
  double N = 0;
  for (int64_t h : Histo) N += double(h);
  std::array<double, 256> p, P, M;
  double cp = 0, cm = 0;
  for (int32_t i = 0; i < 256; ++i) {
    p[size_t(i)] = FDiv(double(Histo[size_t(i)]), N);
    cp += p[size_t(i)];
    cm += i * p[size_t(i)];
    P[size_t(i)] = cp;
    M[size_t(i)] = cm;
  }

  double best = DBL_MAX;
  int32_t result = 128;
  for (int32_t t = 0; t < 256; ++t) {
    if (P[size_t(t)] == 1) break;
    if (P[size_t(t)] == 0) continue;
    const double P1 = P[size_t(t)];
    const double P2 = 1 - P1;
    const double mu1 = M[size_t(t)] / P1;
    const double mu2 = (M[255] - M[size_t(t)]) / P2;
    double s1 = 0, s2 = 0;
    for (int32_t i = 0; i <= t; ++i) s1 += (i - mu1) * (i - mu1) * p[size_t(i)];
    for (int32_t i = t + 1; i < 256; ++i) s2 += (i - mu2) * (i - mu2) * p[size_t(i)];
    const double sigma1 = FSqrt(s1 / P1);
    const double sigma2 = FSqrt(s2 / P2);
    double J = 0;
    if (sigma1 > 0 && sigma2 > 0)
      J = 1 + 2 * (P1 * std::log(sigma1) + P2 * std::log(sigma2)) - 2 * (P1 * std::log(P1) + P2 * std::log(P2));
    if (J < best && J != 0) {
      best = J;
      result = t;
    }
  }
  return result;
}

void FindHistoLimits(const THistoValues& Histo, int32_t Level, int32_t& Low, int32_t& High) {
  for (int32_t i = 0; i < 256; ++i)
    if (Histo[size_t(i)] > Level) {
      Low = i;
      break;
    }
  for (int32_t i = 255; i >= 0; --i)
    if (Histo[size_t(i)] > Level) {
      High = i;
      break;
    }
}

// Notes:
//  1. Reads the bytes of an 8-bit image. Only whole 2 x 2 blocks count, so
//     column Right and row Bottom never do, nor the last two of an even span.
//  2. The area is clipped to the image, so a stray rectangle reads nothing
//     outside the rows.
//  3. Without a complete block the ratios are 0 / 0 (EInvalidOp); a
//     negative ratio under the root raises EInvalidOp too.
int32_t TDIB::UniformErrorThreshold(const TRect& Area) const {
  if (FPixelFormat != pf8bit) throw Exception(kNeeds8Bit);
  const int64_t left = std::max<int64_t>(Area.Left, 0), top = std::max<int64_t>(Area.Top, 0);
  const int64_t right = std::min<int64_t>(Area.Right, int64_t(Width()) - 1);
  const int64_t bottom = std::min<int64_t>(Area.Bottom, int64_t(Height()) - 1);

  std::array<int64_t, 257> A{}, B{}, C{};
  for (int64_t y = top; y < bottom - 1; y += 2) {
    const uint8_t* r0 = ScanLine(int32_t(y));
    const uint8_t* r1 = ScanLine(int32_t(y + 1));
    for (int64_t x = left; x < right - 1; x += 2) {
      uint8_t s[4] = {r0[x], r0[x + 1], r1[x], r1[x + 1]};
      std::sort(s, s + 4);
      for (uint8_t v : s) ++A[v];
      B[s[0]] += 3;
      B[s[1]] += 2;
      B[s[2]] += 1;
      C[s[0]] += 1;
    }
  }
  for (int32_t i = 254; i >= 0; --i) {
    A[size_t(i)] += A[size_t(i) + 1];
    B[size_t(i)] += B[size_t(i) + 1];
    C[size_t(i)] += C[size_t(i) + 1];
  }

  int32_t lo = 0, hi = 255, T = 0;
  while (lo != hi - 1) {
    T = (lo + hi) / 2;
    const double a = FDiv(double(A[size_t(T) + 1]), double(A[0]));
    const double b = FDiv(double(B[size_t(T) + 1]), double(B[0]));
    const double c = FDiv(double(C[size_t(T) + 1]), double(C[0]));
    const double den = a * a - b;
    const double x = den == 0 ? 0 : FSqrt(FDiv(b * b - c, den));
    if (x < 1)
      hi = T;
    else
      lo = T;
  }
  return T;
}

}  // namespace newvcl32
