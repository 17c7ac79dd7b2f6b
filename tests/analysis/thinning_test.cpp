/*
 * Tests the in-place shape operations ThinCHR, Thin, Thick and Outline on images drawn as text.
 * Mono turns rows of '#' and '.' into an image, the operation changes it, and Picture reads it
 * back, so one expectation serves both values of whiteFirst. Small shapes are compared with
 * hand-drawn results; larger ones are judged by properties, such as no black 2 x 2 square and an
 * unchanged number of pieces, or against a slow direct rule on random images. As the operations
 * overwrite their image, a test that needs the original keeps its rows or a second copy.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::Mono;
using fixtures::Noise;

namespace {

using Rows = std::vector<std::string>;

// '#' for the black value, '.' for white, '?' for any other value.
Rows Picture(const TDIB& d) {
  // The image itself says which values are black and white, so the rows do not depend on the pixel
  // format or on whiteFirst.
  const int32_t black = d.GetBlackValue(), white = d.GetWhiteValue();
  Rows rows;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) {
    std::string row;
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) {
      const int32_t v = d.GetPixelValue(x, y);
      row += v == black ? '#' : v == white ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// A pixel is inked when Noise(x, y, seed) * 100 < percent * 256: at 75 percent that means values
// below 192, at 1 percent values below 3.
std::unique_ptr<TDIB> RandomMono(int32_t w, int32_t h, int32_t seed, bool whiteFirst, int32_t percent) {
  Rows rows(size_t(h), std::string(size_t(w), '.'));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (Noise(x, y, seed) * 100 < percent * 256) rows[size_t(y)][size_t(x)] = '#';
  return Mono(rows, whiteFirst);
}

// Positions outside the picture count as not black, so callers may probe neighbours without
// checking bounds. The tests on y come first because r[0] exists only if there is a row.
bool BlackAt(const Rows& r, int32_t x, int32_t y) {
  return y >= 0 && y < int32_t(r.size()) && x >= 0 && x < int32_t(r[0].size()) && r[size_t(y)][size_t(x)] == '#';
}

int32_t CountBlack(const Rows& r) {
  int32_t n = 0;
  for (const auto& row : r) n += int32_t(std::count(row.begin(), row.end(), '#'));
  return n;
}

// Black pixels with a black pixel at each of the four sides: a shape that is
// more than one pixel wide somewhere.
int32_t SolidPixels(const Rows& r) {
  int32_t n = 0;
  // Counts the top-left corners of all-black 2 x 2 squares. A 3 x 3 block gives 4; a straight or
  // diagonal line one pixel wide gives 0, which is what the thinning tests ask for.
  for (int32_t y = 0; y < int32_t(r.size()); ++y)
    for (int32_t x = 0; x < int32_t(r[0].size()); ++x)
      n += BlackAt(r, x, y) && BlackAt(r, x + 1, y) && BlackAt(r, x, y + 1) && BlackAt(r, x + 1, y + 1);
  return n;
}

// 8-connected components of the black pixels.
int32_t Components(const Rows& r) {
  // Without rows there is no r[0] to measure, so the width is taken as 0 and both loops are
  // skipped.
  const int32_t h = int32_t(r.size()), w = h ? int32_t(r[0].size()) : 0;
  std::vector<char> seen(size_t(w * h), 0);
  int32_t n = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // A black pixel not yet seen starts a new piece; the fill below then marks all of that
      // piece, so that none of its other pixels is counted again.
      if (!BlackAt(r, x, y) || seen[size_t(y * w + x)]) continue;
      ++n;
      std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
      seen[size_t(y * w + x)] = 1;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        for (int32_t j = -1; j <= 1; ++j)
          for (int32_t i = -1; i <= 1; ++i)
            if (BlackAt(r, cx + i, cy + j) && !seen[size_t((cy + j) * w + cx + i)]) {
              // Marked when pushed, not when popped; otherwise a pixel with several black
              // neighbours could enter the stack more than once. BlackAt is tested before seen is
              // read, which keeps the index in range.
              seen[size_t((cy + j) * w + cx + i)] = 1;
              stack.push_back({cx + i, cy + j});
            }
      }
    }
  return n;
}

// Shapes to thin: a bar, a cross, a ring and a blot, away from the borders.
const Rows kShapes = {
    "............................",
    ".#######.....###............",
    ".#######.....###....#####...",
    ".#######.....###...#######..",
    ".#######..#########.##...##.",
    "..........#########.##...##.",
    "..........#########.##...##.",
    ".............###...#######..",
    ".............###....#####...",
    ".............###............",
    "..##........................",
    ".####.......................",
    "..##........................",
    "............................",
};

}  // namespace

// ---- ThinCHR -------------------------------------------------------------------

TEST(ThinCHR, SinglePixelKeepsLabelOneSquareShrinksToItsCentreWithLabelTwo) {
  for (bool whiteFirst : {false, true}) {
    auto single = Mono({".....", ".....", "..#..", ".....", "....."}, whiteFirst);
    TDIB labels;
    single->ThinCHR(&labels);
    EXPECT_EQ(Picture(*single), (Rows{".....", ".....", "..#..", ".....", "....."}));
    EXPECT_EQ(labels.GetPixelValue(2, 2), 1);

    auto square = Mono({".....", ".###.", ".###.", ".###.", "....."}, whiteFirst);
    // Set before the call so that the check below can show that the label image takes over the
    // resolution.
    square->SetXResolution(200);
    // The same label image is passed again: its size, format and contents must come from this
    // call, so the 1 left at (2, 2) has to become 2.
    square->ThinCHR(&labels);
    EXPECT_EQ(Picture(*square), (Rows{".....", ".....", "..#..", ".....", "....."}));
    EXPECT_EQ(labels.PixelFormat(), pf16bit);
    EXPECT_EQ(labels.Width(), 5u);
    EXPECT_EQ(labels.Height(), 5u);
    EXPECT_EQ(labels.XResolution(), 200);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(labels.GetPixelValue(x, y), x == 2 && y == 2 ? 2 : 0) << x << "," << y;
  }
}

TEST(ThinCHR, ThinsShapesToLinesThatKeepTheirPieces) {
  for (bool whiteFirst : {false, true}) {
    auto d = Mono(kShapes, whiteFirst);
    // This is 3 for the four shapes: the cross touches the ring diagonally, at (18, 4) and (19,
    // 3), and pieces are 8-connected. Redrawing kShapes may change the count, so it is computed
    // here.
    const int32_t before = Components(kShapes);
    TDIB labels;
    d->ThinCHR(&labels);
    const Rows r = Picture(*d);
    EXPECT_EQ(SolidPixels(r), 0) << ::testing::PrintToString(r);
    EXPECT_EQ(Components(r), before) << ::testing::PrintToString(r);
    EXPECT_GT(CountBlack(r), 0);
    // Every skeleton pixel has a layer, every other pixel none; the bar is 4
    // pixels thick, so its skeleton lies two layers in.
    int32_t deepest = 0;
    for (int32_t y = 0; y < int32_t(d->Height()); ++y)
      for (int32_t x = 0; x < int32_t(d->Width()); ++x) {
        const int32_t label = labels.GetPixelValue(x, y);
        ASSERT_EQ(label != 0, r[size_t(y)][size_t(x)] == '#') << x << "," << y;
        // Together with the check above this shows that thinning only takes ink away: a skeleton
        // pixel must lie on a pixel that was black before.
        ASSERT_TRUE(label == 0 || kShapes[size_t(y)][size_t(x)] == '#');
        // The limits cut out the bar alone, which fills columns 1 to 7 and rows 1 to 4; the cross
        // begins at column 10.
        if (x < 9 && y < 5) deepest = std::max(deepest, label);
      }
    EXPECT_EQ(deepest, 2);
  }
}

TEST(ThinCHR, WithoutLabelsGivesTheSameSkeleton) {
  // Two equal images are needed because each call overwrites its own.
  auto a = Mono(kShapes), b = Mono(kShapes);
  TDIB labels;
  a->ThinCHR(&labels);
  b->ThinCHR(nullptr);
  EXPECT_EQ(Picture(*a), Picture(*b));
}

TEST(ThinCHR, ShapesBlackToTheImageEdgesEnd) {
  // Every layer of an all-black image finds interior pixels and removes none:
  // the peeling stops and keeps the image as it is.
  auto all = Mono(Rows(6, "#########"));
  TDIB labels;
  all->ThinCHR(&labels);
  EXPECT_EQ(Picture(*all), Rows(6, "#########"));
  EXPECT_EQ(labels.GetPixelValue(0, 0), 2);

  // A band across the whole width is thinned from its free sides.
  auto band = Mono({"##########", "##########", "##########", "##########", "..........", ".........."});
  band->ThinCHR(nullptr);
  const Rows r = Picture(*band);
  EXPECT_EQ(SolidPixels(r), 0) << ::testing::PrintToString(r);
  EXPECT_EQ(Components(r), 1) << ::testing::PrintToString(r);

  // Lines along the edges are lines, not corners: they stay whole, ends included.
  const Rows lines = {"######....", "#.........", "#.........", "#........."};
  auto edge = Mono(lines);
  edge->ThinCHR(nullptr);
  EXPECT_EQ(Picture(*edge), lines);
}

TEST(ThinCHR, WritesTheImagesOwnValuesAtEveryDepth) {
  // The left column of the 3 x 3 square is gray. Had 100 not counted as ink, the shape would be 2
  // x 3 and have no centre pixel. Picture shows '?' for a leftover 100, so the comparison also
  // proves that the removed grays became white.
  auto gray = fixtures::Gray(5, 5, [](int32_t x, int32_t y) {
    return x >= 1 && x <= 3 && y >= 1 && y <= 3 ? (x == 1 ? 100 : 0) : 255;  // gray counts as not white
  });
  gray->ThinCHR(nullptr);
  EXPECT_EQ(Picture(*gray), (Rows{".....", ".....", "..#..", ".....", "....."}));
}

TEST(ThinCHR, ImageWithoutRowsOrColumnsOverflows) {
  TDIB noColumns, noRows;
  // One image lacks columns and the other rows, as either alone must raise the exception. Thin, in
  // contrast, accepts an image without columns.
  noColumns.New(0, 3, pf1bit, 300, 300);
  noRows.New(3, 0, pf1bit, 300, 300);
  EXPECT_THROW(noColumns.ThinCHR(nullptr), EIntOverflow);
  EXPECT_THROW(noRows.ThinCHR(nullptr), EIntOverflow);
}

// ---- Thin ----------------------------------------------------------------------

TEST(Thin, SmallShapes) {
  for (bool whiteFirst : {false, true}) {
    // Thin does not keep every piece: a 2 x 2 square vanishes completely, while the single pixel
    // below survives. ThinCHR, by comparison, leaves the centre of a 3 x 3 square.
    auto square = Mono({"....", ".##.", ".##.", "...."}, whiteFirst);
    square->Thin(false);
    EXPECT_EQ(Picture(*square), Rows(4, "...."));

    auto single = Mono({"...", ".#.", "..."}, whiteFirst);
    single->Thin(true);
    EXPECT_EQ(Picture(*single), (Rows{"...", ".#.", "..."}));
  }
}

TEST(Thin, RetainingEightConnectionWhitensTheCornerOfAnL) {
  // The corner (2, 3) has black neighbours N and E only; the line ends stay.
  const Rows l = {"......", "..#...", "..#...", "..###.", "......"};
  auto plain = Mono(l), retained = Mono(l);
  plain->Thin(false);
  EXPECT_EQ(Picture(*plain), l);
  // With the corner gone, (2, 2) and (3, 3) still touch diagonally, so the line stays in one piece
  // by 8-connection.
  retained->Thin(true);
  EXPECT_EQ(Picture(*retained), (Rows{"......", "..#...", "..#...", "...##.", "......"}));
}

TEST(Thin, ThinsShapesToLinesThatKeepTheirPieces) {
  for (bool whiteFirst : {false, true})
    for (bool retain : {false, true}) {
      auto d = Mono(kShapes, whiteFirst);
      d->Thin(retain);
      const Rows r = Picture(*d);
      EXPECT_EQ(SolidPixels(r), 0) << ::testing::PrintToString(r);
      EXPECT_EQ(Components(r), Components(kShapes)) << ::testing::PrintToString(r);
      // The result may only be a part of the original: ink where kShapes is white would mean that
      // thinning had added pixels.
      for (int32_t y = 0; y < int32_t(r.size()); ++y)
        for (int32_t x = 0; x < int32_t(r[0].size()); ++x)
          ASSERT_TRUE(r[size_t(y)][size_t(x)] == '.' || kShapes[size_t(y)][size_t(x)] == '#');
    }
}

TEST(Thin, ThickBarBecomesItsMiddleLine) {
  auto bar = Mono({"............", ".##########.", ".##########.", ".##########.", "............"});
  bar->Thin(false);
  const Rows r = Picture(*bar);
  // The total equals the count of row 2 only if each other row is empty.
  EXPECT_EQ(CountBlack(r), CountBlack({r[2]}));  // all that is left lies in the middle row
  // The bar is 10 pixels long, so its ends may lose up to 4 pixels together.
  EXPECT_GE(CountBlack(r), 6);
}

TEST(Thin, OtherValuesBecomeWhiteAndEmptyImagesAreLeftAlone) {
  // Here 77 is not ink, unlike in ThinCHR, where everything but white is. Only the exact black
  // value counts, so the centre is a single pixel and stays.
  auto gray = fixtures::Gray(3, 3, [](int32_t x, int32_t y) { return x == 1 && y == 1 ? 0 : 77; });
  gray->Thin(false);
  EXPECT_EQ(Picture(*gray), (Rows{"...", ".#.", "..."}));
  TDIB none;
  none.New(0, 4, pf1bit, 300, 300);
  EXPECT_NO_THROW(none.Thin(true));
}

// ---- Thick ---------------------------------------------------------------------

TEST(Thick, RadiusZeroOneAndCorners) {
  for (bool whiteFirst : {false, true}) {
    const Rows one = {".....", ".....", "..#..", ".....", "....."};
    auto zero = Mono(one, whiteFirst);
    zero->Thick(0);
    EXPECT_EQ(Picture(*zero), one);
    auto d = Mono(one, whiteFirst);
    // Radius r turns each black pixel into a square of side 2r + 1, here 3 x 3; at the corner
    // below, the part outside the image is cut off.
    d->Thick(1);
    EXPECT_EQ(Picture(*d), (Rows{".....", ".###.", ".###.", ".###.", "....."}));
    auto corner = Mono({"....", "....", "...#"}, whiteFirst);
    corner->Thick(1);
    EXPECT_EQ(Picture(*corner), (Rows{"....", "..##", "..##"}));
  }
}

TEST(Thick, MatchesTheSquareRuleOnRandomImages) {
  for (bool whiteFirst : {false, true})
    for (int32_t radius : {1, 2, 3, 7, 63, 64, 70})
      for (auto [w, h] : {std::pair{9, 5}, std::pair{65, 12}, std::pair{150, 80}, std::pair{200, 3}}) {
        auto src = RandomMono(w, h, radius + w, whiteFirst, 1);
        // Taken before the call, because the rule must look at the original ink only. Reading the
        // grown picture would let ink spread further than the radius.
        const Rows before = Picture(*src);
        src->Thick(radius);
        const Rows after = Picture(*src);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            // Direct form of the rule: a pixel is black if the square around it held any black
            // pixel. The bounds clip the square to the image: with w = 9, x = 2 and radius 7,
            // columns -5 to 9 become 0 to 8. Finding one black pixel ends both loops.
            bool black = false;
            for (int32_t j = std::max(0, y - radius); j <= std::min(h - 1, y + radius) && !black; ++j)
              for (int32_t i = std::max(0, x - radius); i <= std::min(w - 1, x + radius) && !black; ++i)
                black = before[size_t(j)][size_t(i)] == '#';
            ASSERT_EQ(after[size_t(y)][size_t(x)], black ? '#' : '.') << radius << " " << w << "x" << h << " " << x << "," << y;
          }
      }
}

TEST(Thick, KeepsTheRowsPaddingBits) {
  auto d = Mono({"#.........", "..........", "........#."});
  // Ten pixels take two bytes. The top two bits of the second byte are pixels 8 and 9, and the
  // mask 0x3F sets the six bits below them.
  for (int32_t y = 0; y < 3; ++y) d->ScanLine(y)[1] |= 0x3F;  // pixels 10 .. 15 are padding
  d->Thick(1);
  EXPECT_EQ(Picture(*d), (Rows{"##........", "##.....###", ".......###"}));
  // Growth from (8, 2) reaches the last column, 9, and must stop there: the bits after it keep the
  // value set above.
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(d->ScanLine(y)[1] & 0x3F, 0x3F);
}

TEST(Thick, DeeperImagesKeepTwoLevels) {
  // The 128 background is neither black nor white. It does not spread, and it must come back as
  // white, not as '?'.
  auto gray = fixtures::Gray(4, 3, [](int32_t x, int32_t y) { return x == 0 && y == 0 ? 0 : 128; });
  gray->Thick(1);
  EXPECT_EQ(Picture(*gray), (Rows{"##..", "##..", "...."}));
}

TEST(Thick, NegativeRadiusIsRefusedAndHugeOnesOverflow) {
  auto d = Mono({"#.", ".."});
  EXPECT_THROW(d->Thick(-1), ERangeError);
  // Twice 0x40000000 is 2147483648, one more than an int32_t can hold.
  EXPECT_THROW(d->Thick(0x40000000), EIntOverflow);
  // Both calls must fail before they touch a pixel.
  EXPECT_EQ(Picture(*d), (Rows{"#.", ".."}));
}

// ---- Outline -------------------------------------------------------------------

TEST(Outline, RectanglesKeepTheirFrameAndTheirPixelsOnTheBorder) {
  for (bool whiteFirst : {false, true}) {
    auto inner = Mono({"......", ".####.", ".####.", ".####.", ".####.", "......"}, whiteFirst);
    inner->Outline(true);
    EXPECT_EQ(Picture(*inner), (Rows{"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"}));
    // The box lies against the left and top edges. Outside counts as white, so its pixels there
    // remain; only (1, 1) and (2, 1), with eight black neighbours, go.
    auto touching = Mono({"####..", "####..", "####..", "......"}, whiteFirst);
    touching->Outline(false);
    EXPECT_EQ(Picture(*touching), (Rows{"####..", "#..#..", "####..", "......"}));
  }
}

TEST(Outline, PlusSignCentreGoesOnlyWithNoStrong) {
  const Rows plus = {".....", "..#..", ".###.", "..#..", "....."};
  // The centre has black pixels on its four sides but white ones on its diagonals. With true only
  // the sides count and it is removed; with false a white diagonal is enough to keep it.
  auto a = Mono(plus), b = Mono(plus);
  a->Outline(true);
  EXPECT_EQ(Picture(*a), (Rows{".....", "..#..", ".#.#.", "..#..", "....."}));
  b->Outline(false);
  EXPECT_EQ(Picture(*b), plus);
}

TEST(Outline, MatchesTheContourRuleOnRandomImages) {
  for (bool whiteFirst : {false, true})
    for (bool noStrong : {false, true})
      for (auto [w, h] : {std::pair{1, 1}, std::pair{5, 1}, std::pair{63, 7}, std::pair{64, 5}, std::pair{131, 9}}) {
        // Dense ink is needed for pixels to be removed at all: at 75 percent about 0.75^4 = 32
        // percent of the black pixels have four black sides, and 0.75^8 = 10 percent have eight
        // black neighbours.
        auto src = RandomMono(w, h, w * 3 + h, whiteFirst, 75);
        const Rows before = Picture(*src);
        src->Outline(noStrong);
        const Rows after = Picture(*src);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            // Stays false for a white pixel, since Outline never adds ink.
            bool keep = false;
            if (BlackAt(before, x, y)) {
              // w and h are structured bindings, which a C++17 lambda cannot capture by name
              // alone, hence the copies w = w and h = h.
              const auto white = [&, w = w, h = h](int32_t i, int32_t j) {
                return i < 0 || j < 0 || i >= w || j >= h || before[size_t(j)][size_t(i)] == '.';
              };
              keep = white(x - 1, y) || white(x + 1, y) || white(x, y - 1) || white(x, y + 1) ||
                     (!noStrong && (white(x - 1, y - 1) || white(x + 1, y - 1) || white(x - 1, y + 1) || white(x + 1, y + 1)));
            }
            ASSERT_EQ(after[size_t(y)][size_t(x)], keep ? '#' : '.') << noStrong << " " << w << "x" << h << " " << x << "," << y;
          }
      }
}

TEST(Outline, GrayNeighboursAreNotWhite) {
  // A black pixel whose neighbours are gray is inside; the grays become white.
  auto gray = fixtures::Gray(5, 5, [](int32_t x, int32_t y) {
    // Ink is the exact black value, but only exact white or the image's outside exposes it; the
    // 90s therefore shield the centre and are not kept themselves.
    if (x == 2 && y == 2) return 0;
    return x >= 1 && x <= 3 && y >= 1 && y <= 3 ? 90 : 255;
  });
  gray->Outline(false);
  EXPECT_EQ(Picture(*gray), Rows(5, "....."));
}

TEST(Outline, ImageWithoutRowsOrColumnsOverflows) {
  TDIB noColumns;
  noColumns.New(0, 3, pf1bit, 300, 300);
  EXPECT_THROW(noColumns.Outline(true), EIntOverflow);
}
