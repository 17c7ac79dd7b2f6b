// CorrectSkew and its variants: whole-pixel and interpolated shears, enlargement and fills.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "ImageFixtures.h"
#include "geometry/skew_fixtures.h"

using namespace newvcl32;
using namespace fixtures;
using namespace skewtest;

namespace {

int64_t CountValue(const TDIB& d, int32_t value) {
  int64_t n = 0;
  for (int32_t v : PixelList(d)) n += v == value;
  return n;
}

// The angle whose sine is s, in degrees.
double AngleOfSine(double s) { return std::asin(s) * 180 / std::numbers::pi; }

const int32_t kFill = 200;
// 10 x 10 with sin = 0.2: DX = DY = 2, KV = KH = 0.2; Round(i x 0.2) for i = 0..9.
const int32_t kShift[10] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2};

int32_t Unique(int32_t x, int32_t y) { return 1 + x + 10 * y; }

}  // namespace

TEST(CorrectSkewGeneric, ZeroDisplacementChangesNothing) {
  for (bool grow : {false, true}) {
    for (double angle : {0.0, 0.02, -0.02}) {  // Round(sin(0.02 deg) x 100) = 0
      auto d = Image(100, 60, pf8bit, [](int32_t x, int32_t y) { return (x * 7 + y * 3) & 255; });
      const auto before = PixelList(*d);
      d->CorrectSkew(angle, angle, 0, false, grow);
      EXPECT_EQ(d->Width(), 100u);
      EXPECT_EQ(d->Height(), 60u);
      EXPECT_EQ(PixelList(*d), before) << angle;
    }
  }
}

TEST(CorrectSkewGeneric, PositiveAngleMovesRowsLeftThenColumnsDown) {
  auto d = Image(10, 10, pf8bit, Unique);
  d->CorrectSkewGenericNoInterpolation(AngleOfSine(0.2), kFill, false);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      int32_t want = kFill;
      const int32_t yr = y - kShift[x];  // the row the column's pixel came from
      if (yr >= 0) want = x + kShift[yr] <= 9 ? Unique(x + kShift[yr], yr) : kFill;
      EXPECT_EQ(d->GetPixelValue(x, y), want) << x << "," << y;
    }
}

TEST(CorrectSkewGeneric, NegativeAngleMovesRowsRightThenColumnsUp) {
  auto d = Image(10, 10, pf8bit, Unique);
  d->CorrectSkewGenericNoInterpolation(-AngleOfSine(0.2), kFill, false);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      int32_t want = kFill;
      const int32_t yr = y + kShift[x];
      if (yr <= 9) want = x - kShift[yr] >= 0 ? Unique(x - kShift[yr], yr) : kFill;
      EXPECT_EQ(d->GetPixelValue(x, y), want) << x << "," << y;
    }
}

TEST(CorrectSkewGeneric, FillMinusOneRepeatsTheEdgeOfEachLine) {
  // Rows repeat their last pixel (before moving), then columns their top pixel.
  auto d = Image(10, 10, pf8bit, Unique);
  d->CorrectSkewGenericNoInterpolation(AngleOfSine(0.2), -1, false);
  auto row = [](int32_t x, int32_t y) { return Unique(std::min(x + kShift[y], 9), y); };
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const int32_t yr = y - kShift[x];
      EXPECT_EQ(d->GetPixelValue(x, y), yr >= 0 ? row(x, yr) : row(x, 0)) << x << "," << y;
    }
  // Other negative values fill white.
  auto e = Image(10, 10, pf8bit, Unique);
  e->CorrectSkewGenericNoInterpolation(AngleOfSine(0.2), -7, false);
  EXPECT_EQ(e->GetPixelValue(9, 9), 255);
  EXPECT_EQ(e->GetPixelValue(9, 0), 255);
}

TEST(CorrectSkewGeneric, EnlargesByBothDisplacements) {
  // 2000 x 1000 at 1 degree: DX = 35, DY = 17; every pixel that is not the
  // white page is the black fill. At -1 degree the page lies 35 rows down,
  // where the row shift (Round(y x 17 / 1000)) reaches 18 from row 1030 on:
  // rows 1030 .. 1034 lose their last page pixel at the right edge.
  struct Case {
    double angle;
    TPoint corner;  // where the page's top-left pixel ends up
    int64_t white;
  } cases[] = {{1.0, {17, 0}, 2000 * 1000 - 2}, {-1.0, {1, 35}, 2000 * 1000 - 2 - 5}};
  for (const Case& c : cases) {
    auto d = Page(2000, 1000, pf1bit);
    d->SetPixelValue(0, 0, d->GetBlackValue());  // a marker in the page's corner
    d->SetPixelValue(1, 0, d->GetBlackValue());
    d->CorrectSkew(c.angle, c.angle, d->GetBlackValue(), false, true);
    ASSERT_EQ(d->Width(), 2017u);
    ASSERT_EQ(d->Height(), 1035u);
    EXPECT_EQ(CountValue(*d, d->GetWhiteValue()), c.white) << c.angle;
    EXPECT_EQ(d->GetPixelValue(c.corner.X, c.corner.Y), d->GetBlackValue());
    EXPECT_EQ(d->GetPixelValue(c.corner.X + 2, c.corner.Y), d->GetWhiteValue()) << c.angle;
  }
}

TEST(CorrectSkewGeneric, EnlargedFillMinusOneRepeatsTheLineEdges) {
  // Uncovered pixels repeat the pixel at their line's edge: a page whose
  // border lines are all one value stays that value everywhere it was
  // uncovered.
  auto d = Page(400, 200, pf8bit);
  d->DrawRect(Rect(0, 0, 399, 199), 90);
  d->CorrectSkew(2, 2, -1, false, true);
  const int64_t gray = CountValue(*d, 90), white = CountValue(*d, 255);
  EXPECT_EQ(white, 398 * 198);
  EXPECT_EQ(gray + white, int64_t(d->Width()) * d->Height());
}

TEST(CorrectSkewGeneric, EveryFormatShearsAlike) {
  // The whole-pixel shear moves values, whatever their depth: a pattern of
  // 0/1 values lands in the same places in every format.
  auto ref = Image(37, 23, pf8bit, [](int32_t x, int32_t y) { return (x * 3 + y) % 5 == 0; });
  ref->CorrectSkew(4, 4, 1, false, true);
  const auto want = PixelList(*ref);
  for (TPixelFormat pf : {pf1bit, pf4bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    auto d = Image(37, 23, pf, [](int32_t x, int32_t y) { return (x * 3 + y) % 5 == 0; });
    d->CorrectSkew(4, 4, 1, false, true);
    EXPECT_EQ(PixelList(*d), want) << int(pf);
  }
}

TEST(CorrectSkewGeneric, LongShiftsFillWholeLinesInsideTheImage) {
  // 5 x 100 at 30 degrees: DX = Round(2.5) = 2, DY = 50; rows 10 and below
  // move by 5 or more, as far as the row is long: they become fill.
  auto d = Image(5, 100, pf8bit, [](int32_t x, int32_t y) { return 1 + (x + y) % 100; });
  d->CorrectSkewGenericNoInterpolation(30, kFill, false);
  for (int32_t x = 0; x < 5; ++x) {
    EXPECT_EQ(d->GetPixelValue(x, 99), kFill);
    EXPECT_EQ(d->GetPixelValue(x, 60), kFill);
  }
  auto e = Image(100, 5, pf8bit, [](int32_t x, int32_t y) { return 1 + (x + y) % 100; });
  e->CorrectSkewGenericNoInterpolation(-30, kFill, false);  // columns move up by up to 50
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(e->GetPixelValue(99, y), kFill);
}

TEST(CorrectSkewGeneric, EmptySides) {
  TDIB noCols, noRows;
  noCols.New(0, 10, pf8bit, 300, 300);
  noRows.New(10, 0, pf8bit, 300, 300);
  EXPECT_NO_THROW(noCols.CorrectSkew(5, 5, 0, false, true));
  EXPECT_EQ(noCols.Width(), 0u);
  EXPECT_THROW(noRows.CorrectSkew(5, 5, 0, false, true), EInvalidOp);
  EXPECT_THROW(noCols.CorrectSkew(5, 5, 0, true, false), EInvalidOp);
  EXPECT_THROW(noRows.CorrectSkew(5, 5, 0, true, false), EInvalidOp);
}

TEST(CorrectSkewInterpolated, OneBitHalfWeightRoundsToZero) {
  // 8 x 4 at 30 degrees, HAngle only: DY = 2, KH = 0.5. Row 1 (0.5) does not
  // move, row 2 (1.0) keeps its pixels, row 3 (1.5) blends x and x + 1 by one
  // half each: only two 1 bits give 1.
  const int32_t bits[8] = {1, 0, 1, 1, 0, 0, 1, 1};
  auto d = Image(8, 4, pf1bit, [&](int32_t x, int32_t) { return bits[x]; });
  d->CorrectSkew(30, 0, 0, true, false);
  for (int32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(d->GetPixelValue(x, 0), bits[x]);
    EXPECT_EQ(d->GetPixelValue(x, 1), bits[x]);
    EXPECT_EQ(d->GetPixelValue(x, 2), x < 7 ? bits[x] : 0) << x;
    EXPECT_EQ(d->GetPixelValue(x, 3), x < 7 ? int32_t(bits[x] && bits[x + 1]) : 0) << x;
  }
}

TEST(CorrectSkewInterpolated, EightBitBlendRoundsHalvesToEven) {
  const int32_t v[6] = {100, 201, 50, 51, 10, 10};
  auto d = Image(6, 4, pf8bit, [&](int32_t x, int32_t) { return v[x]; });
  d->CorrectSkew(30, 0, -1, true, false);
  // Row 3: Round(0.5 x old(x + 1) + 0.5 x old(x)); the last pixel repeats the old last one.
  const int32_t want[6] = {150, 126, 50, 30, 10, 10};
  for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(d->GetPixelValue(x, 3), want[x]) << x;
}

TEST(CorrectSkewInterpolated, RowsRightWithNegativeHAngle) {
  // Row 3 moves right by S - 1 + F = 0.5: new(x) = Round(0.5 old(x - 1) + 0.5 old(x)),
  // the first pixel filled.
  const int32_t v[6] = {100, 201, 50, 51, 10, 12};
  auto d = Image(6, 4, pf8bit, [&](int32_t x, int32_t) { return v[x]; });
  d->CorrectSkew(-30, 0, 7, true, false);
  const int32_t want[6] = {7, 150, 126, 50, 30, 11};
  for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(d->GetPixelValue(x, 3), want[x]) << x;
}

TEST(CorrectSkewInterpolated, ColumnsFollowTheVerticalAngle) {
  // 4 x 8 at 30 degrees, VAngle only: DX = 2, KV = 0.5; column 3 (1.5) moves
  // down by a half pixel with a positive angle and up with a negative one.
  const int32_t v[8] = {100, 201, 50, 51, 10, 12, 0, 255};
  auto down = Image(4, 8, pf8bit, [&](int32_t, int32_t y) { return v[y]; });
  down->CorrectSkew(0, 30, 9, true, false);
  const int32_t wantDown[8] = {9, 150, 126, 50, 30, 11, 6, 128};
  auto up = Image(4, 8, pf8bit, [&](int32_t, int32_t y) { return v[y]; });
  up->CorrectSkew(0, -30, 9, true, false);
  const int32_t wantUp[8] = {150, 126, 50, 30, 11, 6, 128, 9};
  for (int32_t y = 0; y < 8; ++y) {
    EXPECT_EQ(down->GetPixelValue(3, y), wantDown[y]) << y;
    EXPECT_EQ(up->GetPixelValue(3, y), wantUp[y]) << y;
    EXPECT_EQ(down->GetPixelValue(1, y), v[y]);  // 0.5: no move
  }
}

TEST(CorrectSkewInterpolated, TwentyFourBitBlendsChannelsAndFillsBGR) {
  auto d = Image(6, 4, pf24bit, [](int32_t x, int32_t) { return x % 2 ? 0x0000FF : 0x20FF01; });
  d->CorrectSkew(30, 0, 0x123456, true, false);
  // Blend of 0x20FF01 and 0x0000FF by halves: 0x10 (16), 0x80 (127.5 -> 128), 0x80 (128).
  EXPECT_EQ(d->GetPixelValue(0, 3), 0x108080);
  EXPECT_EQ(d->GetPixelValue(5, 3), 0x123456);
  EXPECT_EQ(d->ScanLine(3)[15], 0x12);  // blue byte first in memory
  EXPECT_EQ(d->ScanLine(3)[17], 0x56);
}

TEST(CorrectSkewInterpolated, EnlargesAndFills) {
  auto d = Page(200, 100, pf8bit);
  d->CorrectSkew(3, 3, 0, true, true);
  const int32_t dx = int32_t(std::lround(std::sin(3 * std::numbers::pi / 180) * 200));  // 10
  const int32_t dy = int32_t(std::lround(std::sin(3 * std::numbers::pi / 180) * 100));  // 5
  EXPECT_EQ(d->Width(), uint32_t(200 + dy));
  EXPECT_EQ(d->Height(), uint32_t(100 + dx));
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);  // left columns and bottom rows are black fill
  EXPECT_EQ(d->GetPixelValue(int32_t(d->Width()) - 1, int32_t(d->Height()) - 1), 0);
  EXPECT_EQ(d->GetPixelValue(100, 50), 255);
}

TEST(CorrectSkewInterpolated, OtherFormatsUnchanged) {
  for (TPixelFormat pf : {pf4bit, pf16bit, pf32bit}) {
    auto d = Image(30, 20, pf, [](int32_t x, int32_t y) { return (x + y) % 3; });
    const auto before = PixelList(*d);
    d->CorrectSkew(5, 5, 0, true, true);
    EXPECT_EQ(PixelList(*d), before) << int(pf);
    EXPECT_EQ(d->Width(), 30u);
  }
}

TEST(CorrectSkewInterpolated, DepthVariantsRefuseOtherDepths) {
  auto d = Page(20, 20, pf1bit);
  try {
    d->CorrectSkew8Bit(5, 5, 0, false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "This operation requires 8 bit per pixel bitmap !");
  }
  EXPECT_THROW(d->CorrectSkew24Bit(5, 5, 0, false), Exception);
  auto g = Page(20, 20, pf8bit);
  EXPECT_THROW(g->CorrectSkew1Bit(5, 5, 0, false), Exception);
}

TEST(BlendRGB, ChannelsSeparatelyRoundedAndWrapped) {
  struct Case {
    int32_t a, b;
    double wa, wb;
    int32_t want;
  } cases[] = {
      {0x0000FF, 0x000000, 0.5, 0.5, 0x000080},  // 127.5 -> 128
      {0x0000FD, 0x000000, 0.5, 0.5, 0x00007E},  // 126.5 -> 126
      {0x102030, 0x302010, 0.25, 0.75, 0x282018},
      {0x0000FF, 0x0000FF, 1.0, 1.0, 0x0000FE},  // 510 keeps its low byte
      {0x7F000000 | 0x010101, 0x010101, 1.0, 0.0, 0x010101},  // the fourth byte is dropped
  };
  for (const Case& c : cases) EXPECT_EQ(BlendRGB(c.a, c.b, c.wa, c.wb), c.want) << std::hex << c.a;
}

TEST(CorrectSkew, LevelsWhatDetectionFinds) {
  // The engine's road: detect, then correct on an enlarged image with black fill.
  for (double angle : {2.5, -2.5}) {
    auto d = Page(800, 400, pf1bit);
    TextLines(*d, angle, 6, 40, 3, d->GetBlackValue());
    const double a = d->DetectSkewNew(15, TRect{}, 0.1);
    ASSERT_NEAR(a, angle, 0.2);
    d->CorrectSkew(a, a, d->GetWhiteValue(), false, true);
    EXPECT_NEAR(d->DetectSkewNew(15, TRect{}, 0.1), 0, 0.15) << angle;
  }
}
