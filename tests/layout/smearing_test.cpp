/*
 * Checks run-length smearing, which blackens the gap between two dark pixels of a row or column
 * when they lie close enough. Pictures drawn as strings of '#' and '.' become images, are smeared
 * and are read back as strings to compare. The horizontal calls hand back a new image, while the
 * vertical one changes its own. Reading back needs the black value, since palette order decides
 * which index is black.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::Mono;
using fixtures::Rows;

namespace {

using Picture = std::vector<std::string>;

Picture Smeared1BitHorz(const Picture& rows, int32_t dist) {
  auto d = Mono(rows);
  auto r = d->Smear1BitHorz(dist);
  return Rows(*r, r->GetBlackValue());
}

struct RowCase {
  const char* name;
  std::string row;
  int32_t dist;
  std::string expected;
};

class SmearRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(SmearRowTest, OneBitRowsAndTheirFourAndEightBitTwins) {
  const RowCase& c = GetParam();
  // An image one row high keeps the case to the horizontal walk.
  EXPECT_EQ(Smeared1BitHorz({c.row}, c.dist), Picture{c.expected});

  // The same row as 4-bit nibbles (black = index of the black entry) and as
  // 24-bit colours gives the same fill.
  for (TPixelFormat pf : {pf4bit, pf24bit}) {
    auto d = fixtures::Blank(int32_t(c.row.size()), 1, pf);
    // In 4-bit images white is the index at the other end of the palette from black: 15 when black
    // is 0, otherwise 0.
    const int32_t black = d->GetBlackValue(), white = pf == pf24bit ? 0xFFFFFF : (black == 0 ? 15 : 0);
    for (size_t x = 0; x < c.row.size(); ++x) d->SetPixelValue(int32_t(x), 0, c.row[x] == '#' ? black : white);
    auto r = d->Smear(c.dist);
    // Formats that cannot be smeared give null, so the test must stop here before the result is
    // dereferenced.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Rows(*r, black), Picture{c.expected}) << "format " << int(pf);
  }
}

// The distance is the difference of the columns, not the width of the gap: in "#..#" it is 3 - 0 =
// 3, so 3 fills and 2 does not.
INSTANTIATE_TEST_SUITE_P(
    Smear, SmearRowTest,
    ::testing::Values(RowCase{"GapOfTwoWithinThree", "#..#", 3, "####"},
                      RowCase{"GapOfTwoBeyondTwo", "#..#", 2, "#..#"},
                      RowCase{"WalkRestartsAtTheEndOfAFill", "#.#...#", 2, "###...#"},
                      RowCase{"FarthestDarkPixelWithinReach", "#.#.#...", 4, "#####..."},
                      RowCase{"GapBeforeTheLastColumn", "....#.#", 5, "....###"},
                      RowCase{"ButCanEndOne", "...#..#", 5, "...####"},
                      RowCase{"ZeroDistanceFillsNothing", "#.#.#", 0, "#.#.#"},
                      RowCase{"NegativeDistanceFillsNothing", "#.#.#", -3, "#.#.#"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Smear, ReturnsACopyAndLeavesTheImageAlone) {
  auto d = Mono({"#..#....", "........"});
  auto before = fixtures::PixelList(*d);
  auto r = d->Smear(3);
  EXPECT_EQ(fixtures::PixelList(*d), before);
  EXPECT_EQ(Rows(*r, r->GetBlackValue()), (Picture{"####....", "........"}));
}

TEST(Smear, WhiteFirstPaletteSmearsTheBlackEntry) {
  auto d = Mono({"#..#"}, true);
  // The expected row is read back with index 1, which would pick out white if the palette order
  // were different.
  ASSERT_EQ(d->GetBlackValue(), 1);
  auto r = d->Smear1BitHorz(3);
  EXPECT_EQ(Rows(*r, 1), Picture{"####"});
}

TEST(Smear, OtherFormatsGiveNothing) {
  for (TPixelFormat pf : {pf15bit, pf16bit, pf32bit}) {
    auto d = fixtures::Blank(8, 2, pf);
    auto before = fixtures::PixelList(*d);
    EXPECT_EQ(d->Smear(3), nullptr);
    EXPECT_EQ(fixtures::PixelList(*d), before);
  }
}

TEST(Smear, DistanceOverflowRaises) {
  auto d = Mono({"#.#..."});  // the walk goes on from column 2
  // From column 0 the sum 0 + INT32_MAX still fits in 32 bits; from column 2 it does not.
  EXPECT_THROW(d->Smear1BitHorz(INT32_MAX), EIntOverflow);
}

TEST(Smear8Bit, LevelsUpTo128AreDarkWhateverThePaletteAndFillWithZero) {
  // A reversed palette: index 255 is black, index 0 white. The byte still
  // counts as a gray level.
  auto d = fixtures::Gray({{128, 200, 200, 90, 255, 129, 129, 129, 129, 10}});
  for (int i = 0; i < 256; ++i) d->Palette()[i] = RGBQUAD{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0};
  auto r = d->Smear8Bit(3);
  // Columns 0 and 3 are 3 apart, so both ends and the gap become 0; column 9 is 6 from column 3
  // and keeps its 10.
  EXPECT_EQ(fixtures::PixelRows(*r), (fixtures::Levels{{0, 0, 0, 0, 255, 129, 129, 129, 129, 10}}));
}

TEST(Smear1BitVert, SmearsColumnsOfTheImageItself) {
  auto d = Mono({"#.#", "...", "#..", "..#", "..."});
  d->Smear1BitVert(3);
  // Column 2 has ink in rows 0 and 3, exactly 3 apart, so rows 1 and 2 fill.
  EXPECT_EQ(Rows(*d, d->GetBlackValue()), (Picture{"#.#", "#.#", "#.#", "..#", "..."}));
  d->Smear1BitVert(0);
  EXPECT_EQ(Rows(*d, d->GetBlackValue()), (Picture{"#.#", "#.#", "#.#", "..#", "..."}));
}

TEST(Smear, RowsAreIndependentAndLongSpansCrossBytes) {
  std::string a(40, '.'), b(40, '.');
  a[1] = '#';
  a[30] = '#';
  b[5] = '#';
  // Columns 1 and 30 are exactly 29 apart, and the single dark pixel of the second row has no
  // partner to join.
  auto r = Smeared1BitHorz({a, b}, 29);
  std::string filled(40, '.');
  for (int x = 1; x <= 30; ++x) filled[size_t(x)] = '#';
  EXPECT_EQ(r, (Picture{filled, b}));
}

}  // namespace
