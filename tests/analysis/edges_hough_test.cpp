#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// A white 1-bit page (palette black then white) with the given black pixels.
std::unique_ptr<TDIB> Mono(int w, int h, const std::function<bool(int, int)>& black) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf1bit, 300, 300);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d->SetPixelValue(x, y, black(x, y) ? d->GetBlackValue() : d->GetWhiteValue());
  return d;
}

std::unique_ptr<TDIB> Blank8(const TDIB& like) {
  auto d = std::make_unique<TDIB>();
  d->New(int32_t(like.Width()), int32_t(like.Height()), pf8bit, 300, 300);
  return d;
}

int Cell(const TDIB& acc, int x, int y) { return acc.GetPixelValue(x, y); }

int64_t CellSum(const TDIB& acc) {
  int64_t s = 0;
  for (uint32_t y = 0; y < acc.Height(); ++y)
    for (uint32_t x = 0; x < acc.Width(); ++x) s += acc.GetPixelValue(int32_t(x), int32_t(y));
  return s;
}

}  // namespace

// ---- Sobel ----------------------------------------------------------------

TEST(Sobel, DirectionOfStepsAndDiagonal) {
  struct Case { const char* name; std::function<int(int, int)> f; int angle; int magnitude; };
  const Case cases[] = {
      {"dark left, light right", [](int x, int) { return x >= 2 ? 100 : 0; }, 0, 255},
      {"dark top, light bottom", [](int, int y) { return y >= 2 ? 100 : 0; }, 64, 255},
      {"Gx = Gy > 0", [](int x, int y) { return 10 * (x + y); }, 31, 160},
      {"light left, dark right", [](int x, int) { return x >= 2 ? 0 : 100; }, 128, 255},
      {"light top, dark bottom", [](int, int y) { return y >= 2 ? 0 : 100; }, 192, 255},
      {"uniform", [](int, int) { return 77; }, 0, 0},
  };
  for (const auto& c : cases) {
    auto src = Gray(5, 5, c.f);
    auto mag = Blank8(*src), ang = Blank8(*src);
    src->Sobel(mag.get(), ang.get(), nullptr);
    EXPECT_EQ(ang->ScanLine(2)[2], c.angle) << c.name;
    EXPECT_EQ(mag->ScanLine(2)[2], c.magnitude) << c.name;
  }
}

// A plane a x + b y gives Gx = 8a and Gy = 8b at an inner pixel; the byte
// must follow atan2, within the truncation of the table and of its index,
// in all eight octants.
TEST(Sobel, DirectionFollowsTheAngleAroundTheCircle) {
  for (int a = -12; a <= 12; ++a) {
    for (int b = -12; b <= 12; ++b) {
      auto src = Gray(3, 3, [&](int x, int y) { return 128 + a * (x - 1) + b * (y - 1); });
      auto ang = Blank8(*src);
      src->Sobel(nullptr, ang.get(), nullptr);
      const int got = ang->ScanLine(1)[1];
      if (a == 0 && b == 0) {
        EXPECT_EQ(got, 0);
        continue;
      }
      double want = std::atan2(double(b), double(a)) * 128 / std::numbers::pi;
      if (want < 0) want += 256;
      double diff = std::fabs(got - want);
      diff = std::min(diff, 256 - diff);
      EXPECT_LE(diff, 1.25) << "a=" << a << " b=" << b << " got " << got << " want " << want;
    }
  }
}

// One plane per octant and on each diagonal, with the exact byte: the
// octant constants (63, 127, 191, 255 minus the table; 64, 128, 192 plus it)
// and the truncated table index leave the diagonals uneven (31, 96, 159, 224).
TEST(Sobel, DirectionByteOfEachOctant) {
  struct Case { int a, b, angle; };  // Gx = 8a, Gy = 8b
  const Case cases[] = {
      {3, 1, 13},   {1, 3, 50},   {-3, 1, 114}, {-1, 3, 77},  {-3, -1, 141}, {-1, -3, 178},
      {3, -1, 242}, {1, -3, 205}, {2, 2, 31},   {-2, 2, 96},  {-2, -2, 159}, {2, -2, 224},
      {5, 0, 0},    {0, 5, 64},   {-5, 0, 128}, {0, -5, 192}, {12, 11, 30},  {11, 12, 33},
  };
  for (const auto& c : cases) {
    auto src = Gray(3, 3, [&](int x, int y) { return 128 + c.a * (x - 1) + c.b * (y - 1); });
    auto ang = Blank8(*src);
    src->Sobel(nullptr, ang.get(), nullptr);
    EXPECT_EQ(ang->ScanLine(1)[1], c.angle) << "a=" << c.a << " b=" << c.b;
  }
}

TEST(Sobel, BorderRowsAndColumnsReadTheEdgeAndMagnitudeIsCapped) {
  // A black-to-white step: |Gx| = 1020 is written as 255, also on the first
  // and last rows, which read themselves in place of the missing neighbours.
  auto src = Gray(4, 3, [](int x, int) { return x >= 2 ? 255 : 0; });
  auto mag = Blank8(*src);
  src->Sobel(mag.get(), nullptr, nullptr);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(mag->ScanLine(y)[0], 0);
    EXPECT_EQ(mag->ScanLine(y)[1], 255);
    EXPECT_EQ(mag->ScanLine(y)[2], 255);
    EXPECT_EQ(mag->ScanLine(y)[3], 0);
  }
  // First column: Gx = column 1 minus column 0 (clamped), 4 x 10 = 40.
  auto ramp = Gray(3, 1, [](int x, int) { return 10 * x; });
  auto m2 = Blank8(*ramp);
  ramp->Sobel(m2.get(), nullptr, nullptr);
  EXPECT_EQ(m2->ScanLine(0)[0], 40);
  EXPECT_EQ(m2->ScanLine(0)[1], 80);
  EXPECT_EQ(m2->ScanLine(0)[2], 40);
}

TEST(Sobel, MayWriteIntoItsOwnSourceAndIntoLargerTargets) {
  auto f = [](int x, int y) { return (x * 37 + y * 91 + x * y * 13) % 256; };
  auto src = Gray(9, 7, f);
  auto expected = Blank8(*src);
  src->Sobel(expected.get(), nullptr, nullptr);
  src->Sobel(src.get(), nullptr, nullptr);
  TDIB big;
  big.New(12, 10, pf8bit, 300, 300);
  for (int y = 0; y < 10; ++y) std::fill_n(big.ScanLine(y), 12, uint8_t(9));
  auto again = Gray(9, 7, f);
  again->Sobel(&big, nullptr, nullptr);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(src->ScanLine(y)[x], expected->ScanLine(y)[x]) << x << "," << y;
      EXPECT_EQ(big.ScanLine(y)[x], expected->ScanLine(y)[x]) << x << "," << y;
    }
  EXPECT_EQ(big.ScanLine(9)[11], 9);  // outside the source's area: untouched
  EXPECT_EQ(big.ScanLine(0)[9], 9);
}

TEST(Sobel, PseudoReceivesTheCoarseMagnitudeLevel) {
  auto src = Gray(4, 3, [](int x, int) { return x >= 2 ? 255 : 0; });
  auto ramp = Gray(3, 1, [](int x, int) { return 10 * x; });
  auto p1 = Blank8(*src), p2 = Blank8(*ramp);
  src->Sobel(nullptr, nullptr, p1.get());
  ramp->Sobel(nullptr, nullptr, p2.get());
  EXPECT_EQ(p1->ScanLine(1)[1], 7);  // floor(sqrt(255) / 2)
  EXPECT_EQ(p1->ScanLine(1)[0], 0);
  EXPECT_EQ(p2->ScanLine(0)[1], 4);  // magnitude 80
  EXPECT_EQ(p2->ScanLine(0)[0], 3);  // magnitude 40
}

TEST(Sobel, RejectsWrongSourcesAndTargets) {
  TDIB rgb;
  rgb.New(4, 4, pf24bit, 300, 300);
  auto out = Blank8(rgb);
  try {
    rgb.Sobel(out.get(), nullptr, nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Sobel requires 8 bits per pixel !");
  }
  auto narrow = Gray(1, 4, [](int, int) { return 0; });
  EXPECT_THROW(narrow->Sobel(nullptr, nullptr, nullptr), EIntOverflow);
  TDIB empty;
  empty.New(4, 0, pf8bit, 300, 300);
  EXPECT_THROW(empty.Sobel(nullptr, nullptr, nullptr), EIntOverflow);

  auto src = Gray(6, 5, [](int x, int) { return x; });
  TDIB small, wide16, ok;
  small.New(6, 4, pf8bit, 300, 300);
  wide16.New(6, 5, pf16bit, 300, 300);
  ok.New(6, 5, pf8bit, 300, 300);
  EXPECT_THROW(src->Sobel(&small, nullptr, nullptr), Exception);
  EXPECT_THROW(src->Sobel(nullptr, &small, nullptr), Exception);
  EXPECT_THROW(src->Sobel(&wide16, nullptr, nullptr), Exception);
  EXPECT_THROW(src->Sobel(&ok, &wide16, nullptr), Exception);
  EXPECT_NO_THROW(src->Sobel(&ok, &ok, nullptr));
}

// ---- IsEdge ---------------------------------------------------------------

TEST(IsEdge, BorderAndRegionBoundaries) {
  for (bool whiteFirst : {false, true}) {
    auto d = Mono(6, 5, [](int x, int y) { return x >= 3 && y >= 2; });
    if (whiteFirst) {
      // Same bits, other palette: the test reads bits, so nothing changes.
      std::swap(d->Palette()[0], d->Palette()[1]);
    }
    for (int x = 0; x < 6; ++x) {
      EXPECT_TRUE(d->IsEdge(x, 0));
      EXPECT_TRUE(d->IsEdge(x, 4));
    }
    for (int y = 0; y < 5; ++y) {
      EXPECT_TRUE(d->IsEdge(0, y));
      EXPECT_TRUE(d->IsEdge(5, y));
    }
    EXPECT_FALSE(d->IsEdge(1, 1));  // inside the white area
    EXPECT_FALSE(d->IsEdge(1, 2));
    EXPECT_TRUE(d->IsEdge(2, 2));   // white, right neighbour black
    EXPECT_TRUE(d->IsEdge(3, 2));   // black, upper neighbour white
    EXPECT_TRUE(d->IsEdge(3, 3));   // black, left neighbour white
    EXPECT_FALSE(d->IsEdge(4, 3));  // black, all four neighbours black
    EXPECT_TRUE(d->IsEdge(3, 1));   // white, lower neighbour black
  }
}

TEST(IsEdge, RejectsPointsOutsideTheImage) {
  auto d = Mono(4, 4, [](int, int) { return false; });
  EXPECT_THROW(d->IsEdge(4, 0), ERangeError);
  EXPECT_THROW(d->IsEdge(0, -1), ERangeError);
}

// ---- HoughtTransform ------------------------------------------------------

TEST(HoughtTransform, AColumnVotesIntoOneCell) {
  auto d = Mono(20, 10, [](int x, int) { return x == 5; });
  const int D = 22;  // Trunc(sqrt(400 + 100) + 0.5)
  auto acc = d->HoughtTransform(0, 0);
  ASSERT_EQ(acc->Width(), 180u);
  ASSERT_EQ(acc->Height(), uint32_t(2 * D + 1));
  EXPECT_EQ(acc->PixelFormat(), pf16bit);
  EXPECT_EQ(acc->XResolution(), 0);
  EXPECT_EQ(Cell(*acc, 0, 6 + D), 10);
  EXPECT_EQ(CellSum(*acc), 10);
}

TEST(HoughtTransform, EmptyPageGivesZeroAccumulatorOfFullSize) {
  auto d = Mono(30, 40, [](int, int) { return false; });
  auto acc = d->HoughtTransform(-360, 360);
  EXPECT_EQ(acc->Width(), 180u);
  EXPECT_EQ(acc->Height(), 2u * 50 + 1);
  EXPECT_EQ(CellSum(*acc), 0);
}

TEST(HoughtTransform, RhoRoundsHalvesAwayFromZero) {
  // cos 60 = 0.5: x = 1 gives 0.5 -> 1 and x = 5 gives 2.5 -> 3; at 120
  // degrees the same points give -1 and -3 (half to even would give 0, 2, -2).
  auto d = Mono(8, 1, [](int x, int) { return x == 1 || x == 5; });
  const int D = 8;
  auto a60 = d->HoughtTransform(60, 60);
  EXPECT_EQ(Cell(*a60, 60, 1 + D + 1), 1);
  EXPECT_EQ(Cell(*a60, 60, 3 + D + 1), 1);
  auto a120 = d->HoughtTransform(120, 120);
  EXPECT_EQ(Cell(*a120, 120, -1 + D + 1), 1);
  EXPECT_EQ(Cell(*a120, 120, -3 + D + 1), 1);
}

TEST(HoughtTransform, AnglesAreReducedIntoHalfATurn) {
  auto d = Mono(7, 5, [](int x, int y) { return x == 3 && y == 4; });
  auto acc = d->HoughtTransform(0, 180);  // theta 0 twice
  int64_t col0 = 0, col1 = 0, col179 = 0;
  for (uint32_t r = 0; r < acc->Height(); ++r) {
    col0 += Cell(*acc, 0, int(r));
    col1 += Cell(*acc, 1, int(r));
    col179 += Cell(*acc, 179, int(r));
  }
  EXPECT_EQ(col0, 2);
  EXPECT_EQ(col1, 1);
  EXPECT_EQ(col179, 1);
  auto band = d->HoughtTransform(170, 190);  // 170..179 and 0..10
  EXPECT_EQ(CellSum(*band), 21);
  for (uint32_t r = 0; r < band->Height(); ++r) EXPECT_EQ(Cell(*band, 11, int(r)), 0);
  EXPECT_EQ(CellSum(*d->HoughtTransform(10, 9)), 0);
  // Rows 0 and 1 never receive votes.
  auto all = d->HoughtTransform(-180, 179);
  for (int t = 0; t < 180; ++t) {
    EXPECT_EQ(Cell(*all, t, 0), 0);
    EXPECT_EQ(Cell(*all, t, 1), 0);
  }
}

TEST(HoughtTransform, RepeatedAnglesVoteLikeTheirHalfTurnTwin) {
  // -360..360 tries theta 0 five times (-360, -180, 0, 180, 360) and every
  // other theta four times, each time at the same rho as 0..179 does.
  auto d = Mono(13, 9, [](int x, int y) { return (x * 5 + y * 3) % 7 == 0; });
  auto once = d->HoughtTransform(0, 179);
  auto many = d->HoughtTransform(-360, 360);
  ASSERT_EQ(many->Height(), once->Height());
  for (uint32_t r = 0; r < once->Height(); ++r)
    for (int t = 0; t < 180; ++t)
      ASSERT_EQ(Cell(*many, t, int(r)), (t == 0 ? 5 : 4) * Cell(*once, t, int(r))) << t << "," << r;
  EXPECT_GT(CellSum(*once), 0);
}

TEST(HoughtTransform, CellsWrapAt65536) {
  // One row of 16385 black pixels: theta 90 puts every pixel at rho 0, and
  // -270, -90, 90 and 270 all reduce to 90: 65540 votes, wrapping to 4.
  auto d = Mono(16385, 1, [](int, int) { return true; });
  auto acc = d->HoughtTransform(-270, 270);
  const int D = 16385;
  EXPECT_EQ(Cell(*acc, 90, D + 1), 4);
}

TEST(HoughtTransform, RaisesOnEmptyOrHugeImages) {
  TDIB none;
  none.New(0, 0, pf1bit, 300, 300);
  EXPECT_THROW(none.HoughtTransform(0, 10), EIntOverflow);
  auto wide = Mono(46341, 1, [](int, int) { return false; });  // 46341^2 > 2^31 - 1
  EXPECT_THROW(wide->HoughtTransform(0, 10), EIntOverflow);
}

// ---- HoughtTransformCircle -------------------------------------------------

TEST(HoughtTransformCircle, OnePointVotesForTheCentresAroundIt) {
  auto d = Mono(21, 21, [](int x, int y) { return x == 10 && y == 10; });
  d->SetXResolution(200);
  auto acc = d->HoughtTransformCircle(3, 3, -1, -1, -1, -1);
  EXPECT_EQ(acc->Width(), 21u);
  EXPECT_EQ(acc->Height(), 21u);
  EXPECT_EQ(acc->PixelFormat(), pf16bit);
  EXPECT_EQ(acc->XResolution(), 200);
  EXPECT_EQ(Cell(*acc, 7, 10), 1);   // (10, 10) = (7 + 3, 10)
  EXPECT_EQ(Cell(*acc, 13, 10), 1);
  EXPECT_EQ(Cell(*acc, 10, 7), 1);
  EXPECT_EQ(Cell(*acc, 10, 13), 1);
  EXPECT_EQ(Cell(*acc, 10, 10), 0);
  // Each rounded circle point counts once: every vote lies at distance ~3.
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      const int v = Cell(*acc, x, y);
      EXPECT_LE(v, 1);
      if (v) {
        EXPECT_NEAR(std::hypot(x - 10, y - 10), 3.0, 0.75);
      }
    }
  EXPECT_EQ(CellSum(*d->HoughtTransformCircle(4, 3, -1, -1, -1, -1)), 0);
}

TEST(HoughtTransformCircle, CentreLimitsAreClampedToTheImage) {
  auto d = Mono(15, 12, [](int x, int y) { return (x * 7 + y * 3) % 5 == 0; });
  auto whole = d->HoughtTransformCircle(1, 4, -1, -1, -1, -1);
  auto beyond = d->HoughtTransformCircle(1, 4, 0, 0, 1000, 5000);
  EXPECT_EQ(CellSum(*whole), CellSum(*beyond));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 15; ++x) ASSERT_EQ(Cell(*whole, x, y), Cell(*beyond, x, y));
  auto part = d->HoughtTransformCircle(1, 4, 2, 3, 5, 6);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 15; ++x) {
      const bool inside = x >= 2 && x <= 5 && y >= 3 && y <= 6;
      ASSERT_EQ(Cell(*part, x, y), inside ? Cell(*whole, x, y) : 0) << x << "," << y;
    }
}

TEST(HoughtTransformCircle, RadiiAddUpAndCellsWrap) {
  // A black page: the centre cell gathers the points of radii 1..250, over
  // 65536, and must equal the wrapped sum of the single-radius counts.
  auto d = Mono(511, 511, [](int, int) { return true; });
  uint32_t sum = 0;
  int64_t exact = 0;
  for (int r = 1; r <= 250; ++r) {
    const int v = Cell(*d->HoughtTransformCircle(r, r, 255, 255, 255, 255), 255, 255);
    exact += v;
    sum = (sum + uint32_t(v)) & 0xFFFFu;
  }
  ASSERT_GT(exact, 65536);
  EXPECT_EQ(Cell(*d->HoughtTransformCircle(1, 250, 255, 255, 255, 255), 255, 255), int(sum));
}
