// Small tests and cuts on the rectangles of ruling lines, shared by line
// finding, form boxes and character cells.
//
//   RectsTouchHorz    two items in the same or adjacent columns (layout/line_finding.cpp)
//   TopEndSquare, BottomEndSquare      the end pieces of a vertical line
//   LeftEndSquare, RightEndSquare      the end pieces of a horizontal line
//                                      (layout/form_rects.cpp)
//
// Rectangles are inclusive. An end square is as long along the line as the
// line is thick: the offset is Right - Left (Bottom - Top), not one more.
// The arithmetic raises EIntOverflow where it leaves the 32-bit range.
#pragma once

#include "container/BlobList.h"
#include "platform/Geometry.h"

namespace newvcl32 {

// A's Rect grown by one column on the left and on the right shares a pixel
// with B's Rect (the column twin of RectsTouchVert).
bool RectsTouchHorz(const TBlobItem& A, const TBlobItem& B);

// (R.Left, R.Top, R.Right, R.Top + (R.Right - R.Left))
vcl::TRect TopEndSquare(const vcl::TRect& R);
// (R.Left, R.Bottom - (R.Right - R.Left), R.Right, R.Bottom)
vcl::TRect BottomEndSquare(const vcl::TRect& R);
// (R.Left, R.Top, R.Left + (R.Bottom - R.Top), R.Bottom)
vcl::TRect LeftEndSquare(const vcl::TRect& R);
// (R.Right - (R.Bottom - R.Top), R.Top, R.Right, R.Bottom)
vcl::TRect RightEndSquare(const vcl::TRect& R);

}  // namespace newvcl32
