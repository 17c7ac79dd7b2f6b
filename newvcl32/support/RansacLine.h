// Fitting one straight line through integer points that include outliers.
//
//   TRansacSelectionMethod    rsm_Random, rsm_Every, rsm_Pseudorandom
//   TLineFitting              the points and the fitted line; Execute abstract
//   TRansacLineFitting        RANSAC over lines through pairs of points
//
// The line record TABCLine and the point record TLineFittingPoint come with
// this header (support/ABCLine.h).
//
// Use: create a TRansacLineFitting, choose SelectionMethod, AddPoint the
// points, Execute, read BestLine (and Inliers, BestError).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Geometry.h"
#include "support/ABCLine.h"
#include "support/PseudoRandom.h"
#include "support/RThetaLine.h"

namespace newvcl32 {

using namespace vcl;

enum TRansacSelectionMethod : uint8_t { rsm_Random, rsm_Every, rsm_Pseudorandom };

class TLineFitting {
public:
  TLineFitting() = default;
  virtual ~TLineFitting() = default;

  std::vector<TLineFittingPoint> Points;
  TABCLine BestLine;       // (0, 0, 0) until a fit
  double BestError = 0;    // RMS distance of the best line's inliers

  // Appends a point marked as inlier.
  void AddPoint(int32_t x, int32_t y);
  void AddPoint(const TPoint& p);

  int32_t CountInliers() const;
  // Marks every point whose perpendicular distance from R is at most
  // maxDistance as inlier, the others not; returns the inlier count.
  // An undefined R raises as DistanceHortogonalFromPoint does.
  int32_t SetInliers(const TABCLine& R, double maxDistance);
  // Root-mean-square distance from R of the points marked inlier;
  // 8.5e307 when there are none or R is undefined.
  double ErrorLine(const TABCLine& R) const;
  // BestLine as y = m*x + n (v = 0) or as the vertical x = n (v = 1); the
  // wiped line when there is no fitted line (A = B = 0).
  void GetFitRThetaLine(TRThetaLine& R) const;

  // Fits BestLine; a plain TLineFitting raises EAbstractError.
  virtual void Execute();
};

class TRansacLineFitting : public TLineFitting {
public:
  TRansacSelectionMethod SelectionMethod = rsm_Random;
  double RMSE_Max = 0.1;             // an error below this may end the search
  double INLIERS_RATIO_Stop = 0.7;   // ... when the best line has more inliers than this share
  int32_t ITERATIONS_Stop = -1;      // trials; below 1 means one per point
  int32_t Inliers = 0;               // after Execute: inlier count of BestLine

  // Tries lines through pairs of points, keeps the one with most points
  // within 0.9 pixel (ties to the smaller RMS error), and leaves every
  // point's inlier mark set for it.
  // Notes:
  //  1. rsm_Every pairs point t mod count with the first point from half the
  //     list further on (cyclically) that differs from it; with two points
  //     it tries them once, even when they are equal.
  //  2. rsm_Random draws from the process-wide generator (vcl::Random);
  //     rsm_Pseudorandom from a generator of its own that starts afresh on
  //     every call, so its result repeats.
  //  3. Raises "TRansacLineFitting: invalid number of points to fit!" before
  //     changing anything when there are fewer than two points, or when a
  //     pair of different points is needed and all points coincide.
  //     An unknown method raises "Ransac selection method not valid!".
  void Execute() override;
};

}  // namespace newvcl32
