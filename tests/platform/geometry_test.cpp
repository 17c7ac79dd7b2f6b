#include <gtest/gtest.h>

#include "platform/BitmapTypes.h"
#include "platform/Geometry.h"

using namespace vcl;

TEST(RectRoutines, KeepThePlatformHalfOpenReading) {
  TRect r;
  EXPECT_FALSE(IntersectRect(r, Rect(0, 0, 10, 10), Rect(10, 0, 20, 10)));
  EXPECT_EQ(r, Rect(0, 0, 0, 0));
  EXPECT_TRUE(IntersectRect(r, Rect(0, 0, 10, 10), Rect(5, 5, 20, 20)));
  EXPECT_EQ(r, Rect(5, 5, 10, 10));
  EXPECT_TRUE(UnionRect(r, Rect(3, 3, 3, 9), Rect(1, 1, 4, 4)));  // empty operand ignored
  EXPECT_EQ(r, Rect(1, 1, 4, 4));
  EXPECT_TRUE(UnionRect(r, Rect(0, 0, 2, 2), Rect(5, 5, 6, 6)));
  EXPECT_EQ(r, Rect(0, 0, 6, 6));
  EXPECT_FALSE(UnionRect(r, Rect(0, 0, 0, 0), Rect(5, 5, 5, 6)));
  EXPECT_TRUE(PtInRect(Rect(0, 0, 10, 10), Point(9, 9)));
  EXPECT_FALSE(PtInRect(Rect(0, 0, 10, 10), Point(10, 9)));
  EXPECT_TRUE(IsRectEmpty(Rect(0, 0, 0, 5)));
}

TEST(BitmapTypes, ColourPacking) {
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}
