/*
 * Checks the removal of isolated pixels from 1-bit images, with pictures drawn as rows of '#' for
 * black and '.' for white. Rows go through Mono into an image, the filter changes that image in
 * place, and Picture turns it back into rows for comparison. Expected rows are either written by
 * hand or computed by two reference functions that work on the text alone and so share no pixel
 * access with the filters. The closing tests compare raw memory instead, to show that refused or
 * too small images keep their bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::Mono;

namespace {

// Copies the whole MemorySize() bytes from DibInfoPointer() on, so comparing two copies also
// notices changes that Picture, which tells only black from not black, would miss.
std::vector<uint8_t> Block(const TDIB& d) {
  return std::vector<uint8_t>(d.DibInfoPointer(), d.DibInfoPointer() + d.MemorySize());
}

std::vector<std::string> Picture(const TDIB& d) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) {
    std::string row;
    // Black is asked from the image, not assumed to be 0 or 1, so the same rows come back for both
    // values of whiteFirst.
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) row += d.GetPixelValue(x, y) == d.GetBlackValue() ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> RandomRows(int32_t w, int32_t h, uint32_t seed, uint32_t percent) {
  // The output of mt19937 for a given seed is fixed by the C++ standard, so a failing seed can be
  // replayed. Taking the remainder avoids the distribution classes, whose results may differ
  // between libraries. A percent of 0 gives no '#', 100 or more gives nothing else.
  std::mt19937 rng(seed);
  std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
  for (auto& r : rows)
    for (char& c : r) c = rng() % 100 < percent ? '#' : '.';
  return rows;
}

// Inner pixels whose value is `from` and whose 4 neighbours are all the other
// value take the other value, all decided on the rows as given.
std::vector<std::string> ReferenceIsolated(const std::vector<std::string>& rows, char from) {
  // Flips go into this copy while the tests below read `rows`; writing to `rows` would let one
  // flip change the verdict on the next pixel.
  std::vector<std::string> out = rows;
  const char other = from == '#' ? '.' : '#';
  // Written as y + 1 < size because size() - 1 would wrap around for an empty, unsigned size.
  for (size_t y = 1; y + 1 < rows.size(); ++y)
    for (size_t x = 1; x + 1 < rows[y].size(); ++x)
      if (rows[y][x] == from && rows[y][x - 1] == other && rows[y][x + 1] == other && rows[y - 1][x] == other &&
          rows[y + 1][x] == other)
        out[y][x] = other;
  return out;
}

// Every inner pixel without a 4-neighbour of its value and at most `low`
// diagonal ones flips, decided on the rows as given; all neighbours real.
std::vector<std::string> ReferenceSaltAndPepper(const std::vector<std::string>& rows, int32_t low, int32_t& flips) {
  std::vector<std::string> out = rows;
  flips = 0;
  for (size_t y = 1; y + 1 < rows.size(); ++y)
    for (size_t x = 1; x + 1 < rows[y].size(); ++x) {
      const char v = rows[y][x];
      const int32_t s4 = (rows[y][x - 1] == v) + (rows[y][x + 1] == v) + (rows[y - 1][x] == v) + (rows[y + 1][x] == v);
      const int32_t sd = (rows[y - 1][x - 1] == v) + (rows[y - 1][x + 1] == v) + (rows[y + 1][x - 1] == v) +
                         (rows[y + 1][x + 1] == v);
      // With `low` at -1 nothing can flip, since sd is at least 0; with 4 the diagonals no longer
      // matter.
      if (s4 == 0 && sd <= low) {
        out[y][x] = v == '#' ? '.' : '#';
        ++flips;
      }
    }
  return out;
}

}  // namespace

// ---- RemoveSalt and RemovePepper ---------------------------------------------------

TEST(RemoveSalt, FillsSingleWhitePixelsOnly) {
  for (bool whiteFirst : {false, true}) {
    auto d = Mono({"########", "#.######", "######.#", "###..###", "########"}, whiteFirst);
    d->RemoveSalt();
    EXPECT_EQ(Picture(*d), (std::vector<std::string>{"########", "########", "########", "###..###", "########"}))
        << whiteFirst;
  }
}

// The lone dot in row 1 goes. The dot at the end of row 2 is just as isolated but lies in the last
// column, and the pair in row 3 protects itself.
TEST(RemovePepper, ClearsSingleBlackPixelsButNeverTheOutermostLines) {
  for (bool whiteFirst : {false, true}) {
    auto d = Mono({"#...#...", "..#.....", ".......#", "#..##...", "...#...#"}, whiteFirst);
    d->RemovePepper();
    EXPECT_EQ(Picture(*d), (std::vector<std::string>{"#...#...", "........", ".......#", "#..##...", "...#...#"}))
        << whiteFirst;
  }
}

TEST(RemoveSaltAndRemovePepper, DecideEveryPixelOnTheImageBeforeTheCall) {
  for (uint32_t seed = 1; seed <= 6; ++seed)
    for (bool whiteFirst : {false, true}) {
      // The share of black runs from 29 percent at seed 1 to 99 at seed 6, so sparse rows give
      // RemovePepper work and dense ones RemoveSalt.
      const auto rows = RandomRows(19, 13, seed, 15 + 14 * seed);
      // Two separate images, so that neither filter starts from the other's result.
      auto salt = Mono(rows, whiteFirst), pepper = Mono(rows, whiteFirst);
      salt->RemoveSalt();
      pepper->RemovePepper();
      EXPECT_EQ(Picture(*salt), ReferenceIsolated(rows, '.')) << seed;
      EXPECT_EQ(Picture(*pepper), ReferenceIsolated(rows, '#')) << seed;
    }
}

// ---- RemoveSaltAndPepper -----------------------------------------------------------

TEST(RemoveSaltAndPepper, DotsAndDiagonalPairs) {
  struct Case {
    std::vector<std::string> rows;
    int32_t low, flips;
  };
  const std::vector<std::string> dot = {".......", ".......", "...#...", ".......", "......."};
  const std::vector<std::string> pair = {".......", ".......", "..#....", "...#...", "......."};
  const std::vector<std::string> hole = {"#######", "#######", "###.###", "#######", "#######"};
  // In `pair` each dot has one diagonal neighbour of its own value: a limit of 0 keeps both, a
  // limit of 1 flips both and returns 2.
  for (const Case& c : {Case{dot, 0, 1}, Case{dot, -1, 0}, Case{pair, 0, 0}, Case{pair, 1, 2}, Case{pair, 4, 2},
                        Case{hole, 0, 1}}) {
    for (bool whiteFirst : {false, true}) {
      auto d = Mono(c.rows, whiteFirst);
      EXPECT_EQ(d->RemoveSaltAndPepper(c.low), c.flips) << c.low;
      int32_t flips = 0;
      EXPECT_EQ(Picture(*d), ReferenceSaltAndPepper(c.rows, c.low, flips));
    }
  }
}

TEST(RemoveSaltAndPepper, CheckerboardFlipsWholeWithFourAndNotAtAllWithThree) {
  std::vector<std::string> rows(9, std::string(10, '.'));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) rows[y][x] = (x + y) % 2 ? '#' : '.';
  auto three = Mono(rows);
  EXPECT_EQ(three->RemoveSaltAndPepper(3), 0);
  EXPECT_EQ(Picture(*three), rows);
  auto four = Mono(rows);
  // Each inner pixel of the board has no equal 4-neighbour and four equal diagonal ones, so a
  // limit of 4 flips the whole 8 by 7 interior. Deciding pixel by pixel on the changed image would
  // fail here: after one flip, its right neighbour has an equal pixel beside it.
  EXPECT_EQ(four->RemoveSaltAndPepper(4), 8 * 7);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const bool inner = y > 0 && x > 0 && y + 1 < rows.size() && x + 1 < rows[y].size();
      const char want = inner ? (rows[y][x] == '#' ? '.' : '#') : rows[y][x];
      EXPECT_EQ(Picture(*four)[y][x], want) << x << "," << y;
    }
}

TEST(RemoveSaltAndPepper, NeighboursOnTheImageEdgeCountAsTheyAre) {
  // The dot in row 1 touches a black pixel of row 0, the one in column 1 a
  // black pixel of column 0, the one in column width - 2 a diagonal one in
  // the last column: none is isolated.
  auto d = Mono({"..#.....", "..#.....", "........", "#.......", "##......", "........", "......#.", ".......#", "........"});
  const auto before = Picture(*d);
  // The limit of 0 matters for the third dot, which a single diagonal neighbour must be enough to
  // keep.
  EXPECT_EQ(d->RemoveSaltAndPepper(0), 0);
  EXPECT_EQ(Picture(*d), before);
}

TEST(RemoveSaltAndPepper, MatchesTheRuleOnNoise) {
  for (uint32_t seed = 1; seed <= 5; ++seed)
    for (int32_t low : {0, 1, 2, 4}) {
      // Black covers 32 to 80 percent, which gives the count of flips and the limit on diagonals
      // varied neighbourhoods to disagree on.
      const auto rows = RandomRows(21, 12, seed, 20 + 12 * seed);
      auto d = Mono(rows, seed % 2 == 0);
      int32_t flips = 0;
      const auto want = ReferenceSaltAndPepper(rows, low, flips);
      EXPECT_EQ(d->RemoveSaltAndPepper(low), flips) << seed << " " << low;
      EXPECT_EQ(Picture(*d), want) << seed << " " << low;
    }
}

// ---- Formats and sizes -------------------------------------------------------------

TEST(SaltAndPepperRemoval, RefuseOtherFormatsUnchanged) {
  for (TPixelFormat pf : {pf4bit, pf8bit, pf24bit}) {
    // The parity of 3x + y makes a checkerboard of 0 and 1, a pattern full of isolated pixels, so
    // a filter that ran despite the depth would show in the bytes.
    auto d = fixtures::Image(pf, 5, 5, [](int32_t x, int32_t y) { return (x * 3 + y) % 2; });
    const auto before = Block(*d);
    const char* const needs1Bit = "This operation requires 1 bit per pixel bitmap !";
    EXPECT_EQ(MessageOf([&] { d->RemoveSalt(); }), needs1Bit);
    EXPECT_EQ(MessageOf([&] { d->RemovePepper(); }), needs1Bit);
    EXPECT_EQ(MessageOf([&] { d->RemoveSaltAndPepper(4); }), needs1Bit);
    EXPECT_EQ(Block(*d), before);
  }
}

TEST(SaltAndPepperRemoval, TooFewLinesRaiseExactlyTwoChangeNothing) {
  struct Case {
    int32_t w, h;
    bool raises;
  };
  // One row raises at either width. A width of 1 raises with three rows but not with two, where
  // there is no inner row to work on.
  for (const Case& c : {Case{5, 1, true}, Case{1, 3, true}, Case{1, 2, false}, Case{5, 2, false}, Case{2, 5, false},
                        Case{1, 1, true}}) {
    std::vector<std::string> rows(size_t(c.h), std::string(size_t(c.w), '.'));
    // One black pixel in the middle, for 5 x 1 at column 2 of row 0, gives a wrongly applied
    // filter something to change.
    rows[size_t(c.h) / 2][size_t(c.w) / 2] = '#';
    for (int op = 0; op < 3; ++op) {
      auto d = Mono(rows);
      const auto before = Block(*d);
      auto run = [&] {
        if (op == 0) d->RemoveSalt();
        if (op == 1) d->RemovePepper();
        if (op == 2) {
          EXPECT_EQ(d->RemoveSaltAndPepper(4), 0);
        }
      };
      if (c.raises) {
        EXPECT_THROW(run(), EIntOverflow) << c.w << " x " << c.h << " op " << op;
      } else {
        EXPECT_NO_THROW(run()) << c.w << " x " << c.h << " op " << op;
      }
      // Checked after both outcomes: a call that raises must leave the bytes as they were too.
      EXPECT_EQ(Block(*d), before);
    }
  }
}
