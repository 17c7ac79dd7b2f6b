/*
 * Pins down a small generator whose state is the public field FRandomSeed. Each call replaces the
 * seed with the remainder of seed x 134775813 + 1 by 2^32, and the bounded form scales that to the
 * range. Exact values are checked because callers rely on repeatable sequences.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "support/PseudoRandom.h"

using namespace newvcl32;

namespace {

TEST(PseudoRandom, SequenceStartsFromZeroEveryTime) {
  for (int round = 0; round < 2; ++round) {
    TPseudoRandomGenerator g;
    EXPECT_EQ(g.FRandomSeed, 0);
    EXPECT_EQ(g.GetRandom(), 1);
    EXPECT_EQ(g.GetRandom(), 134775814);
    EXPECT_EQ(g.GetRandom(), 3698175007);
    EXPECT_EQ(g.GetRandom(), 870078620);
  }
}

TEST(PseudoRandom, BoundedValues) {
  TPseudoRandomGenerator g;
  // The seed is scaled, not reduced by a remainder: 3698175007 / 2^32 x 10 = 8.6 gives 8, and
  // 870078620 gives 2.
  const int32_t expected[] = {0, 0, 8, 2};
  for (int32_t e : expected) EXPECT_EQ(g.GetRandom(10), e);
  EXPECT_EQ(g.FRandomSeed, 870078620);

  TPseudoRandomGenerator h;
  for (int i = 0; i < 1000; ++i) {
    const int32_t r = h.GetRandom(7);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 7);
  }
  EXPECT_EQ(h.GetRandom(1), 0);
}

TEST(PseudoRandom, SeedsSetByTheCaller) {
  TPseudoRandomGenerator g;
  g.FRandomSeed = -1;  // the remainder keeps the sign
  EXPECT_EQ(g.GetRandom(), -134775812);
  g.FRandomSeed = -1;
  EXPECT_EQ(g.GetRandom(10), 9);  // (-134775812 / 2^32 + 1) x 10 = 9.69

  g.FRandomSeed = INT64_MAX;  // the product leaves 64 bits and wraps
  const int64_t s = g.GetRandom();
  EXPECT_GT(s, -(int64_t(1) << 32));
  EXPECT_LT(s, int64_t(1) << 32);
  EXPECT_EQ(s, int64_t(uint64_t(INT64_MAX) * 134775813u + 1u) % (int64_t(1) << 32));
}

}  // namespace
