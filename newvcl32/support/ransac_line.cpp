// Line fitting through points with outliers.
//
//   TLineFitting::AddPoint, CountInliers, SetInliers, ErrorLine
//   TLineFitting::GetFitRThetaLine, Execute (abstract)
//   TRansacLineFitting::Execute
#include "support/RansacLine.h"

#include <cmath>
#include <optional>

#include "platform/Random.h"
#include "platform/Runtime.h"

namespace newvcl32 {

namespace {

// A point closer than this to a hypothesis counts as its inlier.
constexpr double kInlierDistance = 0.9;
// Returned by ErrorLine when no error can be computed. It lies below kWorstError, so in Execute
// even a first hypothesis with no inliers wins the tie at 0 and fills BestLine.
constexpr double kNoError = 8.5e307;
constexpr double kWorstError = 1.7e308;

bool SamePoint(const TLineFittingPoint& a, const TLineFittingPoint& b) {
  return a.x == b.x && a.y == b.y;
}

// An empty list gives true without touching front(), because the loop body does not run.
bool AllPointsCoincide(const std::vector<TLineFittingPoint>& points) {
  for (const auto& p : points)
    if (!SamePoint(p, points.front())) return false;
  return true;
}

}  // namespace

// ---- TLineFitting ----------------------------------------------------------

void TLineFitting::AddPoint(int32_t x, int32_t y) { Points.push_back(TLineFittingPoint{x, y, true}); }

void TLineFitting::AddPoint(const TPoint& p) { AddPoint(p.X, p.Y); }

// Counts the flags as they stand. AddPoint stores points as inliers, so before a SetInliers call
// this is the number of points added.
int32_t TLineFitting::CountInliers() const {
  int32_t count = 0;
  for (const auto& p : Points)
    if (p.inlier) ++count;
  return count;
}

// Overwrites the flags of the previous line, so it has to run before ErrorLine, which averages
// over flagged points. A point exactly at maxDistance is an inlier.
int32_t TLineFitting::SetInliers(const TABCLine& R, double maxDistance) {
  int32_t count = 0;
  for (auto& p : Points) {
    p.inlier = R.DistanceHortogonalFromPoint(p) <= maxDistance;
    if (p.inlier) ++count;
  }
  return count;
}

// Root mean square of the inliers' distances to A*x + B*y = C. Distances 0.3 and 0.4 give
// sqrt((0.09 + 0.16) / 2), about 0.354.
double TLineFitting::ErrorLine(const TABCLine& R) const {
  const TLineType type = R.LineType();
  if (type == ltIndeterminated) return kNoError;
  double sum = 0;
  int32_t n = 0;
  for (const auto& p : Points) {
    if (!p.inlier) continue;
    Extended d;
    if (type == ltOblique)
      d = FDiv<Extended>(std::fabs(Extended(p.x) * R.A + Extended(p.y) * R.B - R.C),
                         std::sqrt(Extended(R.A) * R.A + Extended(R.B) * R.B));
    else if (type == ltHorizontal)
      d = std::fabs(p.y - FDiv<Extended>(R.C, R.B));
    else
      d = std::fabs(p.x - FDiv<Extended>(R.C, R.A));
    sum = sum + d * d;
    ++n;
  }
  if (n == 0) return kNoError;
  return std::sqrt(Extended(sum) / n);
}

// Turns BestLine into y = m*x + n, or into x = n with n = C / A when B is 0. If A and B are both
// 0, R ends up wiped.
void TLineFitting::GetFitRThetaLine(TRThetaLine& R) const {
  TRThetaLine L;  // wiped
  if (BestLine.B != 0) {
    BestLine.GetSlopeAndIntercept(L.m, L.n);
    L.v = TRThetaLine::vSlope;
  } else if (BestLine.A != 0) {
    L.v = TRThetaLine::vVertical;
    L.n = FDiv<Extended>(BestLine.C, BestLine.A);
  }
  R = L;
}

void TLineFitting::Execute() { throw EAbstractError(); }

// ---- TRansacLineFitting ------------------------------------------------------

void TRansacLineFitting::Execute() {
  const int32_t count = int32_t(Points.size());
  // The pair search below loops until it finds a point that differs from the first, so it would
  // not end if all points coincided. Two points under rsm_Every are paired without a search.
  const bool needsTwoDifferentPoints = !(SelectionMethod == rsm_Every && count == 2);
  if (count < 2 || (needsTwoDifferentPoints && AllPointsCoincide(Points)))
    throw Exception("TRansacLineFitting: invalid number of points to fit!");

  int32_t limit = ITERATIONS_Stop >= 1 ? ITERATIONS_Stop : count;
  // One generator serves the whole run, so its sequence carries on from one pair to the next.
  std::optional<TPseudoRandomGenerator> generator;
  if (SelectionMethod == rsm_Pseudorandom) generator.emplace();

  BestError = kWorstError;
  int32_t best = 0;
  int32_t t = 0;
  for (;;) {
    int32_t i1 = 0, i2 = 0;
    switch (SelectionMethod) {
      case rsm_Random:
        i1 = Random(count);
        // Starting i2 equal to i1 forces at least one draw for the second point.
        i2 = i1;
        while (i2 == i1 || SamePoint(Points[i2], Points[i1])) i2 = Random(count);
        break;
      case rsm_Pseudorandom:
        i1 = generator->GetRandom(count);
        i2 = i1;
        while (i2 == i1 || SamePoint(Points[i2], Points[i1])) i2 = generator->GetRandom(count);
        break;
      case rsm_Every:
        if (count == 2) {
          i1 = 0;
          i2 = 1;
          limit = 1;
        } else {
          // The partner search starts half the list away and skips points equal to the first. With
          // 5 points and t = 3, i1 is 3 and i2 starts at (3 + 2) % 5 = 0.
          i1 = t % count;
          for (int64_t k = 0;; ++k) {
            i2 = int32_t((int64_t(i1) + count / 2 + k) % count);
            if (!SamePoint(Points[i2], Points[i1])) break;
          }
        }
        break;
      default:
        throw Exception("Ransac selection method not valid!");
    }

    TABCLine hypothesis;
    hypothesis.SetFrom2Points(Points[i1], Points[i2]);
    Inliers = SetInliers(hypothesis, kInlierDistance);
    const double e = ErrorLine(hypothesis);
    // More inliers win; on equal counts the smaller error decides.
    if (Inliers > best || (Inliers == best && e < BestError)) {
      BestLine = hypothesis;
      BestError = e;
      best = Inliers;
    }
    ++t;
    // The share in Extended: 7 of 10 is above a ratio of 0.7 stored as double.
    if ((e < RMSE_Max && Extended(best) / count > INLIERS_RATIO_Stop) || t >= limit) break;
  }
  // The flags still belong to the last hypothesis tried, which need not be the best one, so they
  // are set again for BestLine.
  Inliers = SetInliers(BestLine, kInlierDistance);
}

}  // namespace newvcl32
