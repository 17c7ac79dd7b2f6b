// Small tests and cuts on the rectangles of ruling lines, shared by line
// finding, form boxes and character cells.
//
//   RectsTouchHorz    two items in the same or adjacent columns (layout/line_finding.cpp)
//
// Rectangles are inclusive. The arithmetic raises EIntOverflow where it
// leaves the 32-bit range.
#pragma once

#include "container/BlobList.h"
#include "platform/Geometry.h"

namespace newvcl32 {

// A's Rect grown by one column on the left and on the right shares a pixel
// with B's Rect (the column twin of RectsTouchVert).
bool RectsTouchHorz(const TBlobItem& A, const TBlobItem& B);

}  // namespace newvcl32
