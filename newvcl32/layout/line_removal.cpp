// Erasing the straight lines of a document image.
//
//   RemoveHLinesOld, RemoveVLinesOld, RemoveLines
//                           unique lines erased with their whole rectangles
//   RemoveHLines, RemoveVLines
//                           the line detector's lines erased run by run
//
// Notes
//  1. The fringe cleaning and the reconnection are those of
//     layout/line_cleaning.cpp, run after each erased line.
//  2. The detector's lines are erased along their runs only: a character
//     that touches a slightly slanted line inside the line's bounding
//     rectangle keeps its pixels, which the whole-rectangle erasure of the
//     Old removers would take.
#include <algorithm>
#include <limits>
#include <memory>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// The settings the removers run the detector with: lines at least ten times
// as long as thick and at most 2 degrees off, of any thickness.
void SetUpDetector(TLineDetector& det, int32_t MinLen, int32_t MaxBreaks) {
  det.FMinThickness = 0;
  det.FMaxThickness = kMaxInt;
  det.FMinRatio = 10.0;
  det.FMinLen = MinLen;
  det.FMaxLen = kMaxInt;
  det.FMaxDisconnectivity = MaxBreaks;
  det.FMaxSkew = 2.0;
}

}  // namespace

// ---- Whole-rectangle removers --------------------------------------------

int32_t TDIB::RemoveHLinesOld(int32_t MinLen, int32_t MaxBreaks, double MinRatio, bool CleanBorder,
                              bool ReconnectChars) {
  TBlobList lines;
  FindUniqueHLines(MinLen, MaxBreaks, MinRatio, lines);
  for (int32_t i = 0; i < lines.Count(); ++i) EraseHLineRect(lines.GetItem(i)->Rect, CleanBorder, ReconnectChars);
  return lines.Count();
}

int32_t TDIB::RemoveVLinesOld(int32_t MinLen, int32_t MaxBreaks, double MinRatio, bool CleanBorder,
                              bool ReconnectChars) {
  TBlobList lines;
  FindUniqueVLines(MinLen, MaxBreaks, MinRatio, lines);
  for (int32_t i = 0; i < lines.Count(); ++i) EraseVLineRect(lines.GetItem(i)->Rect, CleanBorder, ReconnectChars);
  return lines.Count();
}

int32_t TDIB::RemoveLines(int32_t MinHLen, int32_t MaxHBreaks, double MinHRatio, int32_t MinVLen, int32_t MaxVBreaks,
                          double MinVRatio, bool CleanBorder, bool ReconnectChars) {
  // Both kinds are found before the first erasure, so a vertical line cut by
  // a horizontal one is still found whole.
  TBlobList horz, vert;
  FindUniqueHLines(MinHLen, MaxHBreaks, MinHRatio, horz);
  FindUniqueVLines(MinVLen, MaxVBreaks, MinVRatio, vert);
  for (int32_t i = 0; i < horz.Count(); ++i) EraseHLineRect(horz.GetItem(i)->Rect, CleanBorder, ReconnectChars);
  for (int32_t i = 0; i < vert.Count(); ++i) EraseVLineRect(vert.GetItem(i)->Rect, CleanBorder, ReconnectChars);
  return CheckedAdd<int32_t>(horz.Count(), vert.Count());
}

// ---- Run-by-run removers -------------------------------------------------

int32_t TDIB::RemoveHLines(int32_t MinLen, int32_t MaxBreaks, double /*MinRatio*/, bool CleanBorder,
                           bool ReconnectChars) {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  const int32_t white = GetWhiteValue();
  TLineDetector det;
  SetUpDetector(det, MinLen, MaxBreaks);
  det.execute(*this);
  TLineList& lines = det.HorzLines();
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const TLine& line = *lines.GetItem(i);
    const TRect R = line.BoundBox();
    for (int32_t s = 0; s < line.Segments().Count(); ++s) {
      const TSegment& seg = *line.Segments().GetItem(s);
      DrawLine(seg.inizio, seg.riga, seg.fine, seg.riga, white);
    }
    if (CleanBorder) {
      CleanAboveHLine(R.Left, R.Top, R.Right);
      CleanBelowHLine(R.Left, R.Bottom, R.Right);
    }
    if (ReconnectChars) ReconnectAcrossHLine(R);
  }
  return lines.Count();
}

int32_t TDIB::RemoveVLines(int32_t MinLen, int32_t MaxBreaks, double /*MinRatio*/, bool CleanBorder,
                           bool ReconnectChars) {
  // Other depths are analysed on a two-level copy and erased with the
  // page's own background, so the image keeps its depth.
  std::unique_ptr<TDIB> copy;
  const TDIB* work = this;
  int32_t colour;
  if (FPixelFormat == pf1bit) {
    colour = GetWhiteValue();
  } else {
    copy = Duplicate();
    copy->AutoThreshold(tmLloyd, 0, 255, true, 0, 255);
    work = copy.get();
    colour = GetBackGroundColor();
  }
  TLineDetector det;
  SetUpDetector(det, MinLen, MaxBreaks);
  det.execute(*work);
  TLineList& lines = det.VertLines();
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const TLine& line = *lines.GetItem(i);
    const TRect R = line.BoundBox();
    for (int32_t s = 0; s < line.Segments().Count(); ++s) {
      const TSegment& seg = *line.Segments().GetItem(s);
      DrawLine(seg.riga, seg.inizio, seg.riga, seg.fine, colour);
    }
    if (CleanBorder) {
      CleanLeftOfVLine(R.Left, R.Top, R.Bottom);
      CleanRightOfVLine(R.Right, R.Top, R.Bottom);
    }
    if (ReconnectChars) ReconnectAcrossVLine(R);
  }
  return lines.Count();
}

}  // namespace newvcl32
