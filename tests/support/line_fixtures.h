// Checks shared by the line tests.
#pragma once

#include <gtest/gtest.h>

#include "support/ABCLine.h"

namespace fixtures {

// The line's three coefficients, exactly.
inline void ExpectLine(const newvcl32::TABCLine& L, double A, double B, double C) {
  EXPECT_EQ(L.A, A);
  EXPECT_EQ(L.B, B);
  EXPECT_EQ(L.C, C);
}

}  // namespace fixtures
