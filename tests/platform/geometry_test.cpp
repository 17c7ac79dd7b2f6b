/*
 * Pins the edge cases of the rectangle routines, where Right and Bottom lie just outside the
 * rectangle, and the byte order of packed colours.
 */
#include <gtest/gtest.h>

#include "platform/BitmapTypes.h"
#include "platform/Geometry.h"

#include <cstdint>

using namespace vcl;

TEST(RectRoutines, KeepThePlatformHalfOpenReading) {
  TRect r;
  // These two share only the edge x = 10, which belongs to the second alone, so the result is
  // zeroed.
  EXPECT_FALSE(IntersectRect(r, Rect(0, 0, 10, 10), Rect(10, 0, 20, 10)));
  EXPECT_EQ(r, Rect(0, 0, 0, 0));
  EXPECT_TRUE(IntersectRect(r, Rect(0, 0, 10, 10), Rect(5, 5, 20, 20)));
  EXPECT_EQ(r, Rect(5, 5, 10, 10));
  EXPECT_TRUE(UnionRect(r, Rect(3, 3, 3, 9), Rect(1, 1, 4, 4)));  // empty operand ignored
  EXPECT_EQ(r, Rect(1, 1, 4, 4));
  EXPECT_TRUE(UnionRect(r, Rect(0, 0, 2, 2), Rect(5, 5, 6, 6)));
  EXPECT_EQ(r, Rect(0, 0, 6, 6));
  // The second operand is one row high but has no width, so both count as empty.
  EXPECT_FALSE(UnionRect(r, Rect(0, 0, 0, 0), Rect(5, 5, 5, 6)));
  EXPECT_TRUE(PtInRect(Rect(0, 0, 10, 10), Point(9, 9)));
  EXPECT_FALSE(PtInRect(Rect(0, 0, 10, 10), Point(10, 9)));
  EXPECT_TRUE(IsRectEmpty(Rect(0, 0, 0, 5)));
}

TEST(BitmapTypes, ColourPacking) {
  // Red takes the lowest byte, blue the third.
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}

// The platform's rectangle arithmetic wraps instead of trapping.
TEST(RectRoutines, OffsetInflateAndBoundsWrapSilently) {
  TRect r = Rect(INT32_MAX - 1, 0, INT32_MAX, 10);
  OffsetRect(r, 2, -5);
  EXPECT_EQ(r, Rect(INT32_MIN, -5, INT32_MIN + 1, 5));
  InflateRect(r, 1, 1);
  // Left steps down from INT32_MIN to INT32_MAX, so it ends above Right.
  EXPECT_EQ(r, Rect(INT32_MAX, -6, INT32_MIN + 2, 6));
  EXPECT_EQ(Bounds(INT32_MAX, 0, 1, 3), Rect(INT32_MAX, 0, INT32_MIN, 3));
  EXPECT_EQ(Bounds(2, 3, 4, 5), Rect(2, 3, 6, 8));
}
