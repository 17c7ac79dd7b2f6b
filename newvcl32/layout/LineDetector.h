// The segment-based line detector (layout/line_detector.cpp).
//
//   TLineOrientation    loHorizontal (lines of row runs), loVertical (of column runs)
//   TPL                 a list of points
//   TSegment            one run of black pixels in one row or column
//   TSegmentListNoFree  a list of runs that does not own them
//   TSegmentList        a list of runs that owns them
//   TLine               one detected line: its runs and its geometry
//   TLineList           an owning list of lines
//   TLineDetector       cuts an image into runs, chains them into lines,
//                       merges and filters the lines
//
// Coordinates are 0-based columns and rows; rectangles are inclusive.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Geometry.h"

namespace newvcl32 {

class TDIB;
class TLine;

enum TLineOrientation : int32_t { loHorizontal, loVertical };

using TPL = std::vector<vcl::TPoint>;

class TSegment {
public:
  TSegment() = default;
  virtual ~TSegment() = default;
  TSegment(const TSegment&) = delete;
  TSegment& operator=(const TSegment&) = delete;

  int32_t Position() const { return riga; }
  int32_t TheStart() const { return inizio; }
  int32_t TheEnd() const { return fine; }
  TLine* ParentLine() const { return FParent; }

  int32_t riga = 0;    // the row (row runs) or column (column runs)
  int32_t inizio = 0;  // first pixel along the row or column
  int32_t fine = 0;    // last pixel, inclusive
  int32_t W = 0;       // fine - inizio + 1, joined gaps included
  int32_t d = 0;       // sum of the gaps joined into the run

private:
  friend class TSegmentListNoFree;
  TLine* FParent = nullptr;
};

class TSegmentListNoFree {
public:
  TSegmentListNoFree() = default;
  virtual ~TSegmentListNoFree() { Clear(); }
  TSegmentListNoFree(const TSegmentListNoFree&) = delete;
  TSegmentListNoFree& operator=(const TSegmentListNoFree&) = delete;

  // Makes the list's owner (nil for a free-standing list) the run's parent.
  int32_t Add(TSegment* Item);
  virtual void Delete(int32_t i);
  // Adds entry i to OtherList, then forgets it here.
  void MoveToList(int32_t i, TSegmentListNoFree& OtherList);
  int32_t Count() const { return int32_t(FList.size()); }
  // EListError "List index out of bounds (%d)" outside 0..Count-1.
  TSegment* GetItem(int32_t i) const;
  TSegment* Items(int32_t i) const { return GetItem(i); }
  void Clear();

protected:
  void CheckIndex(int32_t i) const;

  std::vector<TSegment*> FList;
  TLine* FDefaultParent = nullptr;

  friend class TLine;
};

class TSegmentList : public TSegmentListNoFree {
public:
  TSegmentList() = default;
  // The base destructor's Clear no longer reaches this class's Delete.
  ~TSegmentList() override { Clear(); }

  void Delete(int32_t i) override;
};

class TLine {
public:
  TLine();
  virtual ~TLine() = default;
  TLine(const TLine&) = delete;
  TLine& operator=(const TLine&) = delete;

  TSegmentListNoFree& Segments() { return FSegments; }
  const TSegmentListNoFree& Segments() const { return FSegments; }
  const vcl::TRect& BoundBox() const { return FBoundBox; }
  int32_t AverageThickness() const { return thickness; }

  // Per position along the line (column of a horizontal line, row of a
  // vertical one, from the bounding box's first), the first and last row
  // (column) covered; (-1, -1) where no run covers it.
  TPL GetStartStopPoints() const;
  // Recomputes the end points, length, thickness, ratio and bounding box
  // from the runs.
  void UpdateGeometry();
  // Direction of the end points in degrees, 0 for a line whose ends share x.
  long double Angle() const;

  int32_t X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
  int32_t thickness = 0;
  int32_t W = 0;
  double ratio = 0;
  TLineOrientation orientation = loHorizontal;

private:
  TSegmentListNoFree FSegments;
  vcl::TRect FBoundBox{0, 0, 0, 0};
};

class TLineList {
public:
  TLineList() = default;
  virtual ~TLineList() { Clear(); }
  TLineList(const TLineList&) = delete;
  TLineList& operator=(const TLineList&) = delete;

  int32_t Add(TLine* Item);
  int32_t IndexOf(const TLine* Item) const;
  void Delete(int32_t i);  // frees the line
  int32_t Count() const { return int32_t(FList.size()); }
  TLine* GetItem(int32_t i) const;
  TLine* Items(int32_t i) const { return GetItem(i); }
  void Clear();

private:
  std::vector<TLine*> FList;
};

class TLineDetector {
public:
  TLineDetector() = default;
  virtual ~TLineDetector() { Clear(); }
  TLineDetector(const TLineDetector&) = delete;
  TLineDetector& operator=(const TLineDetector&) = delete;

  // Forgets the lines and the runs; the settings stay.
  void Clear();
  // Finds the lines of DIB (any pixel format) into HorzLines and VertLines.
  // An image without pixels raises EIntOverflow; the arithmetic raises
  // EIntOverflow where it leaves the 32-bit range.
  void execute(const TDIB& DIB);

  TLineList& HorzLines() { return FHorzLines; }
  TLineList& VertLines() { return FVertLines; }
  // Shortest run that starts a segment, from FMinLen, FMaxDisconnectivity and
  // FMaxSkew; 1 where it cannot be computed.
  int32_t MinimumRun() const;

  std::vector<std::unique_ptr<TSegmentList>> FRowSegments;
  std::vector<std::unique_ptr<TSegmentList>> FColSegments;
  TLineList FHorzLines;
  TLineList FVertLines;

  int32_t FMinLen = 0;
  int32_t FMaxLen = 0;
  int32_t FMinThickness = 0;
  int32_t FMaxThickness = 0;
  int32_t FMaxDisconnectivity = 0;
  double FMaxSkew = 0;
  double FMinRatio = 0;

private:
  void CollectRuns(const TDIB& DIB, bool Rows, int32_t MinRun);
  void LinkRows();
  void LinkColumns();
  void AddLoneRuns(bool Rows);
  void MergeAndFilter(TLineList& Lines, bool Horizontal, int32_t MinRun);
  TLine* NewLine(TLineList& Lines, TLineOrientation Orientation);
  bool Keep(const TLine& L) const;
};

}  // namespace newvcl32
