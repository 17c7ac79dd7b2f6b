// The quality engine and the front/back reconciliation.
//
//   TQC::TQC                   two cleared measure sets and the default settings
//   TQC::Execute               front pass, back pass (each judged by its own file's
//                              size), reconciliation of the folds; without a back
//                              pass the back set is left cleared
//   TQC::StepStarting          the pass's step hook, which does nothing here
//   MinAreaPoint               both points become the smaller fold
//   UpdateFoldedCornersFlag    corner flag from the four corner sizes
//   UpdateFoldedEdgesFlag      edge flag from the zone lists, pruning them
//
// Notes
//  1. A fold or a tear goes through the paper, so it must show on both
//     sides, mirrored left to right: a corner keeps the smaller of its two
//     sightings, an edge zone survives only where the other side has one that
//     covers it (90 percent of the smaller of the two zones).
#include <cstdlib>

#include "IQACore.h"

namespace iqa {

namespace {

constexpr double kZoneMatchPercent = 90.0;

// The edges in the order both sides' zone lists are reconciled.
constexpr TBlobList TMeasuresSet::*kReconciledEdges[] = {
    &TMeasuresSet::TopEdgeFoldedZone,
    &TMeasuresSet::BottomEdgeFoldedZone,
    &TMeasuresSet::LeftEdgeFoldedZone,
    &TMeasuresSet::RightEdgeFoldedZone,
};

// Deletes every zone of `zones` that no zone of `other`, mirrored across
// `otherWidth`, covers. Zones are visited from the last, so deleting one
// leaves the indices still to visit in place.
void KeepZonesSeenFromBehind(TBlobList& zones, const TBlobList& other, int32_t otherWidth) {
  for (int32_t i = zones.Count() - 1; i >= 0; --i) {
    const vcl::TRect& f = zones.GetItem(i)->Rect;
    bool seen = false;
    for (int32_t j = 0; j < other.Count() && !seen; ++j) {
      const vcl::TRect& z = other.GetItem(j)->Rect;
      const vcl::TRect mirrored{otherWidth - z.Right, z.Top, otherWidth - z.Left, z.Bottom};
      seen = newvcl32::RectsOverlapPercent(f, mirrored) >= kZoneMatchPercent;
    }
    if (!seen) zones.Delete(i);
  }
}

bool CornerOver(const TPoint& corner, const TPoint& threshold) {
  return corner.X > threshold.X && corner.Y > threshold.Y;
}

// Runs over the zones from the last to the first; true when one is over.
bool PruneZones(TBlobList& zones, const TPoint& threshold, bool keepAll) {
  bool over = false;
  for (int32_t i = zones.Count() - 1; i >= 0; --i) {
    const vcl::TRect& r = zones.GetItem(i)->Rect;
    // Sizes without the + 1: the zones are in hundredths of an inch.
    const int64_t width = std::llabs(int64_t(r.Right) - r.Left);
    const int64_t height = std::llabs(int64_t(r.Bottom) - r.Top);
    if (width > threshold.X && height > threshold.Y)
      over = true;
    else if (!keepAll)
      zones.Delete(i);
  }
  return over;
}

}  // namespace

TQC::TQC() {
  FMeasuresFront.Clear();
  FMeasuresBack.Clear();
}

void TQC::StepStarting(TQCStep) {}

void TQC::Execute(const TDIB& OriginalDIB, const TDIB* BackDIB, const std::string& SavedFileName,
                  const std::optional<std::string>& BackFileName) {
  // Whatever the back set held belongs to an earlier cheque. Left in place it
  // would be read as this cheque's back (the report's back size, the back's
  // numbered measures) whenever this request does not assess the back, or
  // fails before it does; the back pass clears it anyway when it runs.
  FMeasuresBack.Clear();
  ExecuteInternal(OriginalDIB, BackDIB, SavedFileName, FMeasuresFront);
  if (FParameters.ProcessBackAlso == 0 || BackDIB == nullptr) return;
  ExecuteInternal(*BackDIB, &OriginalDIB, BackFileName.value_or(SavedFileName), FMeasuresBack);

  // Seen from behind, left and right change places.
  TMeasuresSet& front = FMeasuresFront;
  TMeasuresSet& back = FMeasuresBack;
  MinAreaPoint(back.TopLeftFoldedCorner, front.TopRightFoldedCorner);
  MinAreaPoint(back.TopRightFoldedCorner, front.TopLeftFoldedCorner);
  MinAreaPoint(back.BottomRightFoldedCorner, front.BottomLeftFoldedCorner);
  MinAreaPoint(back.BottomLeftFoldedCorner, front.BottomRightFoldedCorner);
  UpdateFoldedCornersFlag(back, FParameters);
  UpdateFoldedCornersFlag(front, FParameters);

  // The back lists are matched against the front lists already pruned.
  for (TBlobList TMeasuresSet::*edge : kReconciledEdges)
    KeepZonesSeenFromBehind(front.*edge, back.*edge, back.Width);
  for (TBlobList TMeasuresSet::*edge : kReconciledEdges)
    KeepZonesSeenFromBehind(back.*edge, front.*edge, front.Width);
  UpdateFoldedEdgesFlag(back, FParameters);
  UpdateFoldedEdgesFlag(front, FParameters);
}

void MinAreaPoint(TPoint& A, TPoint& B) {
  if (int64_t(A.X) * A.Y < int64_t(B.X) * B.Y)
    B = A;
  else
    A = B;
}

void UpdateFoldedCornersFlag(TMeasuresSet& Measures, const TParameters& Parameters) {
  const bool folded = CornerOver(Measures.TopLeftFoldedCorner, Parameters.MaximumTopLeftCornerFoldThreshold) ||
                      CornerOver(Measures.TopRightFoldedCorner, Parameters.MaximumTopRightCornerFoldThreshold) ||
                      CornerOver(Measures.BottomRightFoldedCorner, Parameters.MaximumBottomRightCornerFoldThreshold) ||
                      CornerOver(Measures.BottomLeftFoldedCorner, Parameters.MaximumBottomLeftCornerFoldThreshold);
  Measures.FoldedCornersFlag = folded ? kFlagDefect : kFlagPassed;
}

void UpdateFoldedEdgesFlag(TMeasuresSet& Measures, const TParameters& Parameters) {
  const bool keepAll = Parameters.ReportAllZones != 0;
  // Every list is pruned, also after a zone over its threshold was found.
  bool over = PruneZones(Measures.TopEdgeFoldedZone, Parameters.MaximumTopBorderFoldThreshod, keepAll);
  over |= PruneZones(Measures.RightEdgeFoldedZone, Parameters.MaximumRightBorderFoldThreshod, keepAll);
  over |= PruneZones(Measures.BottomEdgeFoldedZone, Parameters.MaximumBottomBorderFoldThreshod, keepAll);
  over |= PruneZones(Measures.LeftEdgeFoldedZone, Parameters.MaximumLeftBorderFoldThreshod, keepAll);
  Measures.FoldedEdgesFlag = over ? kFlagDefect : kFlagPassed;
}

}  // namespace iqa
