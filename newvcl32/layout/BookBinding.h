// Types of the book-binding finders (layout/book_binding.cpp).
//
//   TGuessLine   one line voted for by pairs of gutter points
#pragma once

#include <cstdint>

namespace newvcl32 {

// A line y = A x + B through two gutter points, in the searched area's
// coordinates, with the number of point pairs that voted for it. A line
// through two points of one column cannot be written so: it is Vertical,
// and B then holds its column (x = B).
struct TGuessLine {
  double A = 0;
  double B = 0;
  int32_t hits = 0;
  bool Vertical = false;
};

}  // namespace newvcl32
