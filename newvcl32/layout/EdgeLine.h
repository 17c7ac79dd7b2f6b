// Page-edge lines and the helpers of the page-edge finders
// (layout/page_edges.cpp).
//
//   TLineOrient        lHorz (y = b), lVert (x = b), lObl (y = a x + b)
//   TEdgeLine          one candidate edge: slope, offset, votes, orientation
//   TEdgeLineList      an owning list of edge lines
//   ClearEdgeLines, AddEdgeLine, KeepStrongestEdgeLines, EdgeLinesAngle
//   EdgeAccumulator    edge map of one direction voted into a line accumulator
//   ReadEdgeLine       the line of one accumulator cell
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Geometry.h"

namespace newvcl32 {

class TDIB;

enum class TLineOrient : int32_t { lHorz, lVert, lObl };

// Coordinates are 0-based columns and rows, rows counted downwards.
class TEdgeLine {
public:
  TEdgeLine() = default;
  TEdgeLine(TLineOrient AOrient, int32_t ACount, double Aa, double Ab) : a(Aa), b(Ab), Count(ACount), Orient(AOrient) {}

  void Assign(const TEdgeLine& Source);
  // Crossing point; False for parallel lines and where the arithmetic fails
  // (a division by zero, a coordinate outside the 32-bit range).
  bool Intersect(const TEdgeLine& Line, vcl::TPoint& P) const;
  bool IntersectTopRow(const TDIB& Image, vcl::TPoint& P) const;
  // An image without rows raises EIntOverflow.
  bool IntersectBottomRow(const TDIB& Image, vcl::TPoint& P) const;

  double a = 0;  // slope of an oblique line, else 0
  double b = 0;  // x of a vertical, y of a horizontal, y at x = 0 of an oblique line
  int32_t Count = 0;
  TLineOrient Orient = TLineOrient::lHorz;
};

using TEdgeLineList = std::vector<std::unique_ptr<TEdgeLine>>;

void ClearEdgeLines(TEdgeLineList& List);
void AddEdgeLine(TEdgeLineList& List, TLineOrient Orient, int32_t Count, double a, double b);
// Drops the weakest line (the first of equals) until at most MaxCount remain.
void KeepStrongestEdgeLines(TEdgeLineList& List, int32_t MaxCount);
// Angle between the lines in whole degrees, -90..90.
double EdgeLinesAngle(const TEdgeLine& A, const TEdgeLine& B);

// The image as an 8-bit Sobel magnitude of one direction (Vertical: edges
// running up and down), binarised locally, its central half-size rectangle
// whitened, voted into HoughtTransform(0, 180).
std::unique_ptr<TDIB> EdgeAccumulator(const TDIB& Image, bool Vertical);
// The line of the cell at column Theta, row Row of an accumulator of Rows rows.
TEdgeLine ReadEdgeLine(int32_t Theta, int32_t Row, int32_t Rows, int32_t Votes);

}  // namespace newvcl32
