/*
 * Checks that TDIB::Encrypt scrambles a picture by exchanging whole strips of rows in pairs, with
 * pairs that depend on the key, and that the same call again undoes it. The tests build a picture
 * whose rows can be told apart, copy its rows, scramble it in place and compare the rows with the
 * copy. Where the pairing matters, the comparison is turned into a list of strip origins, which
 * works only while no two strips hold the same bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace vcl;
using fixtures::Image;

namespace {

// Every row holds its own number in each of its pixels' first byte, so the
// row found at a place tells where it came from.
std::unique_ptr<TDIB> NumberedRows(int32_t w, int32_t h, TPixelFormat pf) {
  auto d = Image(w, h, pf, [](int32_t, int32_t y) { return y; });
  // Row padding too, so that the whole stride is seen to move.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (uint32_t i = d->UsedBytesPerLine(); i < d->BytesPerLine(); ++i) row[i] = uint8_t(0xA0 + y);
  }
  return d;
}

// Copies the bytes, padding included, because Encrypt changes the picture in place and the earlier
// state must outlive the call.
std::vector<std::vector<uint8_t>> RowsOf(const TDIB& d) {
  std::vector<std::vector<uint8_t>> rows;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) rows.emplace_back(d.ScanLine(y), d.ScanLine(y) + d.BytesPerLine());
  return rows;
}

// Where each strip's rows went: strip s now holds the rows of strip result[s].
std::vector<int32_t> StripOrigins(const std::vector<std::vector<uint8_t>>& before,
                                  const std::vector<std::vector<uint8_t>>& after, int32_t stripSize) {
  std::vector<int32_t> origins;
  // The division drops rows below the last whole strip, so those are not looked at here.
  const int32_t strips = int32_t(before.size()) / stripSize;
  for (int32_t s = 0; s < strips; ++s) {
    // Stays -1 when no earlier strip matches, for instance if a strip was torn apart or its bytes
    // changed.
    int32_t found = -1;
    for (int32_t t = 0; t < strips && found < 0; ++t) {
      bool same = true;
      for (int32_t k = 0; k < stripSize && same; ++k) same = after[size_t(s * stripSize + k)] == before[size_t(t * stripSize + k)];
      if (same) found = t;
    }
    origins.push_back(found);
  }
  return origins;
}

TEST(Scramble, GeneratorIsTheLibrarysSequence) {
  TDIB::TDIBPseudoRandomGenerator g;
  EXPECT_EQ(g.FRandomSeed, 0);
  EXPECT_EQ(g.GetRandom(10), 0);  // trunc(1 / 2^32 x 10)
  EXPECT_EQ(g.FRandomSeed, 1);
  // Each draw continues from the seed the last one left, so the order of these calls matters: 1 x
  // 134775813 + 1 = 134775814.
  EXPECT_EQ(g.GetRandom(), 134775814);
  // Above the signed 32-bit maximum, so a result narrowed to int32_t would fail here.
  EXPECT_EQ(g.GetRandom(), 3698175007);
}

// Pairs drawn for a few keys and strip counts, by the generator's arithmetic.
TEST(Scramble, StripsExchangedInDrawnPairs) {
  struct Case {
    int32_t key, strips;
    std::vector<std::pair<int32_t, int32_t>> pairs;
  };
  const Case cases[] = {
      {0, 6, {{0, 5}, {1, 2}, {3, 4}}},
      {0, 11, {{0, 9}, {1, 3}, {2, 4}, {5, 6}, {7, 8}}},
      {-12345, 7, {{0, 4}, {1, 5}, {2, 6}}},
      {2024, 10, {{0, 5}, {1, 3}, {2, 6}, {4, 8}, {7, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << ", strips " << c.strips);
    const int32_t stripSize = 3;
    auto d = NumberedRows(5, c.strips * stripSize, pf8bit);
    const auto before = RowsOf(*d);
    d->Encrypt(c.key, stripSize);
    std::vector<int32_t> expected(size_t(c.strips));
    for (int32_t s = 0; s < c.strips; ++s) expected[size_t(s)] = s;
    // Starting from the identity, key 0 with 6 strips gives 5, 2, 1, 4, 3, 0. With an odd count
    // the strip in no pair keeps its own number.
    for (auto [a, b] : c.pairs) std::swap(expected[size_t(a)], expected[size_t(b)]);
    EXPECT_EQ(StripOrigins(before, RowsOf(*d), stripSize), expected);
  }
}

TEST(Scramble, EvenStripCountsMoveEveryStripOddLeavesOne) {
  for (int32_t strips : {10, 11}) {
    for (int32_t key : {1, 77, 123456789, -5}) {
      SCOPED_TRACE(testing::Message() << strips << " strips, key " << key);
      auto d = NumberedRows(4, strips * 2, pf8bit);
      const auto before = RowsOf(*d);
      d->Encrypt(key, 2);
      const auto origins = StripOrigins(before, RowsOf(*d), 2);
      int32_t inPlace = 0;
      for (int32_t s = 0; s < strips; ++s) {
        const int32_t o = origins[size_t(s)];
        // Stops before a -1 could be used as an index below.
        ASSERT_GE(o, 0);
        EXPECT_EQ(origins[size_t(o)], s) << "exchanges go in pairs";
        inPlace += o == s;
      }
      EXPECT_EQ(inPlace, strips % 2);  // 5 exchanges either way
    }
  }
}

TEST(Scramble, SecondCallRestoresEveryDepth) {
  const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
  const int32_t keys[] = {0, 1, -1, 42, -987654321, 2147483647, -2147483647 - 1};
  for (TPixelFormat pf : formats)
    for (int32_t key : keys) {
      SCOPED_TRACE(testing::Message() << "format " << int(pf) << ", key " << key);
      auto d = Image(13, 47, pf, [](int32_t x, int32_t y) { return (x * 7 + y * 13) % 2; });
      // The pattern above repeats every two rows, so all strips of 4 would be equal and an
      // exchange would not show. The largest value is 46 x 5 = 230, so no two rows share a first
      // byte.
      for (int32_t y = 0; y < 47; ++y) d->ScanLine(y)[0] = uint8_t(y * 5);
      const auto before = RowsOf(*d);
      d->Encrypt(key, 4);
      // Without this, an Encrypt that did nothing would pass the restoring check.
      EXPECT_NE(RowsOf(*d), before);
      d->Encrypt(key, 4);
      EXPECT_EQ(RowsOf(*d), before);
    }
}

TEST(Scramble, RowsBelowTheLastWholeStripStay) {
  auto d = NumberedRows(6, 23, pf24bit);  // 4 strips of 5, 3 rows left
  const auto before = RowsOf(*d);
  d->Encrypt(99, 5);
  const auto after = RowsOf(*d);
  for (int32_t y = 20; y < 23; ++y) EXPECT_EQ(after[size_t(y)], before[size_t(y)]) << "row " << y;
  EXPECT_NE(after, before);
}

TEST(Scramble, FewerThanTwoStripsLeaveTheImage) {
  for (int32_t height : {0, 3, 7, 13}) {  // strip size 7: none, none, one, one
    SCOPED_TRACE(height);
    auto d = NumberedRows(5, height, pf8bit);
    const auto before = RowsOf(*d);
    d->Encrypt(3, 7);
    EXPECT_EQ(RowsOf(*d), before);
  }
}

TEST(Scramble, StripSizeZeroAndNegative) {
  auto d = NumberedRows(5, 12, pf8bit);
  const auto before = RowsOf(*d);
  EXPECT_THROW(d->Encrypt(3, 0), EDivByZero);
  // The exception must come before any row has moved.
  EXPECT_EQ(RowsOf(*d), before);
  // A negative size does not throw; the picture just stays as it was.
  d->Encrypt(3, -2);
  EXPECT_EQ(RowsOf(*d), before);
}

}  // namespace
