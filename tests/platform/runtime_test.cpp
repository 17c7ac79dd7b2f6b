/*
 * Holds the numeric helpers and exception classes to exact results: rounding and truncation to
 * 64-bit integers, integer arithmetic that raises or wraps on overflow, division that raises, and
 * fixed message texts. Several limits are probed from both sides, with a value that must raise
 * beside a neighbour that must pass. The tests share no state, so each can run alone or in any
 * order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "platform/Runtime.h"

using namespace vcl;

TEST(Round, HalvesGoToTheEvenNeighbour) {
  struct Case { Extended x; int64_t want; };
  // 2.5 going to 2 tells ties-to-even from rounding halves up or away from zero, which would both
  // give 3. 39.37 has no exact binary form, so 300 * 39.37 may land just beside 11811 and must
  // still round to it.
  const Case cases[] = {{2.5L, 2}, {3.5L, 4}, {-2.5L, -2}, {-3.5L, -4}, {0.5L, 0}, {1.5L, 2},
                        {2.4999L, 2}, {2.5001L, 3}, {300 * 39.37L, 11811}};
  for (const auto& c : cases) EXPECT_EQ(Round(c.x), c.want) << double(c.x);
}

TEST(Round, AgreesWithTheFpuRoundingEverywhere) {
  std::vector<Extended> xs = {0.0L, -0.0L, 0.49999999999999999L, -0.5L, 4611686018427387903.5L,
                              -4611686018427387903.5L, 4611686018427387904.5L, 9.2e18L, -9.2e18L};
  for (int i = -4000; i <= 4000; ++i) {
    xs.push_back(i / 8.0L);
    xs.push_back(i * 1234567.0L + 0.5L);
    // The remainder keeps the sign of i, so exponents run from -62 to 62. The largest sum, 2^62 +
    // 0.5, stays below 2^63 and so fits int64_t.
    xs.push_back(ldexpl(1.0L, i % 63) + 0.5L);
  }
  // nearbyintl follows the current rounding mode, which is to nearest even unless something
  // changes it.
  for (Extended x : xs) EXPECT_EQ(Round(x), static_cast<int64_t>(std::nearbyintl(x))) << double(x);
}

TEST(Round, NaNAndHugeValuesRaise) {
  EXPECT_THROW(Round(std::nanl("")), EInvalidOp);
  EXPECT_THROW(Round(1e30L), EInvalidOp);
  EXPECT_THROW(Trunc(-1e30L), EInvalidOp);
}

TEST(Trunc, TowardsZeroAndFrac) {
  EXPECT_EQ(Trunc(2.9L), 2);
  EXPECT_EQ(Trunc(-2.9L), -2);
  EXPECT_NEAR(double(Frac(-2.75L)), -0.75, 1e-12);
}

TEST(CheckedArithmetic, RaisesOnOverflow) {
  EXPECT_THROW(CheckedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
  EXPECT_THROW(CheckedSub<uint32_t>(0u, 1u), EIntOverflow);
  EXPECT_THROW(CheckedMul<int64_t>(INT64_MAX, 2), EIntOverflow);
  EXPECT_THROW(CheckedNeg<int32_t>(INT32_MIN), EIntOverflow);
  EXPECT_THROW((CheckedCast<int32_t>(int64_t(1) << 31)), EIntOverflow);
  EXPECT_THROW((CheckedCast<uint32_t>(-1)), EIntOverflow);
  EXPECT_EQ(CheckedAdd<int32_t>(INT32_MAX - 1, 1), INT32_MAX);
  EXPECT_EQ((CheckedCast<int32_t>(int64_t(-5))), -5);
}

TEST(WrapArithmetic, WrapsSilently) {
  EXPECT_EQ(WrapAdd32(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(WrapSub32(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(WrapMul32(65536, 65536), 0);
}

TEST(Division, IntegerAndFloatingFailures) {
  EXPECT_THROW(IntDiv(1, 0), EDivByZero);
  EXPECT_THROW(IntMod(1, 0), EDivByZero);
  // The quotient would be 2147483648, one more than INT32_MAX.
  EXPECT_THROW(IntDiv(INT32_MIN, -1), EIntOverflow);
  // Division truncates toward zero and the remainder takes the dividend's sign: -3 * 2 + -1 = -7.
  EXPECT_EQ(IntDiv(-7, 2), -3);
  EXPECT_EQ(IntMod(-7, 2), -1);
  EXPECT_THROW(FDiv(1.0, 0.0), EZeroDivide);
  // Zero over zero is an invalid operation, not a division by zero, so the numerator decides which
  // class is raised.
  EXPECT_THROW(FDiv(0.0L, 0.0L), EInvalidOp);
  EXPECT_THROW(FSqrt(-1.0), EInvalidOp);
  EXPECT_DOUBLE_EQ(FDiv(1.0, 4.0), 0.25);
}

TEST(Exceptions, KeepTheMessageByteForByte) {
  EXPECT_STREQ(EIntOverflow().what(), "Integer overflow");
  EXPECT_STREQ(EDivByZero().what(), "Division by zero");
  EXPECT_STREQ(EZeroDivide().what(), "Floating point division by zero");
  EXPECT_STREQ(EInvalidOp().what(), "Invalid floating point operation");
  EXPECT_STREQ(Exception("Indice non valido per RectBox").what(), "Indice non valido per RectBox");
  EXPECT_EQ(Format("List index out of bounds (%d)", -1), "List index out of bounds (-1)");
  // Every kind is an Exception, so one handler catches them all.
  try {
    throw EListError("x");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "x");
  }
}

TEST(CheckedArithmetic, UnsignedAndSixtyFourBitForms) {
  EXPECT_THROW(CheckedSub<uint32_t>(0u, 1u), EIntOverflow);  // Height - 1 of an empty image
  EXPECT_THROW(CheckedAdd<uint32_t>(UINT32_MAX, 1u), EIntOverflow);
  EXPECT_THROW(CheckedMul<uint32_t>(65536u, 65536u), EIntOverflow);
  EXPECT_THROW(CheckedAdd<uint64_t>(UINT64_MAX, 1u), EIntOverflow);
  EXPECT_THROW(CheckedSub<int64_t>(INT64_MIN, 1), EIntOverflow);
  // 46341 squared is 2147488281, above INT32_MAX (2147483647); 46340 is the largest factor whose
  // square fits.
  EXPECT_THROW(CheckedMul<int32_t>(46341, 46341), EIntOverflow);
  EXPECT_EQ(CheckedMul<int32_t>(46340, 46340), 2147395600);
  EXPECT_EQ(CheckedAdd<uint64_t>(UINT32_MAX, 1u), uint64_t(1) << 32);
}

TEST(Exceptions, EveryKindHasThePlatformsMessage) {
  // got owns a copy of the text, because the temporary exception that what() was called on is gone
  // before the loop runs.
  struct Case { std::string got; const char* want; };
  const Case cases[] = {
      {EOutOfMemory().what(), "Out of memory"},     {EListError().what(), "List error"},
      {EConvertError().what(), "Conversion error"}, {EAbstractError().what(), "Abstract Error"},
      {EReadError().what(), "Stream read error"},   {EWriteError().what(), "Stream write error"},
      {EOverflow().what(), "Floating point overflow"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_NE(std::string(EInOutError(2).what()).find("2"), std::string::npos);
  EXPECT_EQ(EInOutError(5).ErrorCode, 5);
}
