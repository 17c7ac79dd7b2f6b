#include <gtest/gtest.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

TEST(ImageRect, CoversTheWholeImage) {
  TDIB dib;
  dib.New(640, 480, pf8bit, 300, 300);
  EXPECT_EQ(dib.ImageRect(), Rect(0, 0, 639, 479));
  dib.New(1, 1, pf1bit, 300, 300);
  EXPECT_EQ(dib.ImageRect(), Rect(0, 0, 0, 0));
}

TEST(ImageRect, WithoutRowsOrColumnsRaises) {
  TDIB empty;
  EXPECT_THROW(empty.ImageRect(), EIntOverflow);
  TDIB noRows;
  noRows.New(10, 0, pf8bit, 300, 300);
  EXPECT_THROW(noRows.ImageRect(), EIntOverflow);
}

}  // namespace
