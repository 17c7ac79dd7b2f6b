// The reading-order exchange sort of the orientation detector, computed
// without walking every pass over the whole list.
//
//   ReadingOrderAfter                 the sort's comparison: A must follow B
//   ReadingOrderExchangePermutation   where TBlobList::SortByReadingOrder
//                                     would move each rectangle
#pragma once

#include <cstdint>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

// True when the reading-order comparison of A (first) with B (second) asks
// for an exchange: rows that share no row go from the top, rows that share
// one by Left, Right, Top, then Bottom.
inline bool ReadingOrderAfter(const TRect& A, const TRect& B) {
  if (B.Bottom < A.Top || A.Bottom < B.Top) return !(A.Bottom < B.Top);
  if (A.Left != B.Left) return A.Left > B.Left;
  if (A.Right != B.Right) return A.Right > B.Right;
  if (A.Top != B.Top) return A.Top > B.Top;
  return A.Bottom > B.Bottom;
}

// Result[k] is the index in Rects of the rectangle that the adjacent
// exchange sort (passes of left-to-right exchanges until a pass exchanges
// nothing) leaves at position k when the list starts in the order of Rects.
// The comparison is not transitive, so the result depends on that order;
// this gives the very same permutation for every input.
std::vector<int32_t> ReadingOrderExchangePermutation(const std::vector<TRect>& Rects);

}  // namespace newvcl32
