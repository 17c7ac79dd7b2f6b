/*
 * Checks Convolve, the plain, selective and colour medians and MajorityFilter against direct
 * computations of the same result. The filters work in place, so most tests keep the source,
 * filter a Duplicate and then rebuild each pixel from its window in the untouched source. At and
 * Window supply those values with the edge pixels repeated outward; ReferenceMajority has its own
 * rule for the border. Other tests use tiny images whose results can be counted by hand, and check
 * which exceptions are raised.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Block;
using fixtures::ExpectMessage;
using fixtures::Gray;
using fixtures::Image;
using fixtures::Rgb;

namespace {

const char* const kNeeds8Bit = "This operation requires 8 bit per pixel bitmap !";
const char* const kNeeds24Bit = "This operation requires 24 bit per pixel bitmap !";

// Writes raw bytes, so it serves each pixel format. Fewer levels give coarser steps and more equal
// values: 16 levels yield 0, 16, ... 240, and 4 levels 0, 64, 128, 192. The fixed seed makes two
// calls with the same arguments agree.
std::unique_ptr<TDIB> Noise(int32_t w, int32_t h, TPixelFormat pf, uint32_t seed, int levels = 256) {
  std::mt19937 rng(seed);
  auto d = Image(w, h, pf, 0);
  for (int32_t y = 0; y < h; ++y)
    for (uint32_t k = 0; k < d->UsedBytesPerLine(); ++k) d->ScanLine(y)[k] = uint8_t(rng() % uint32_t(levels) * (256 / levels));
  return d;
}

// Joins the rows from y = 0 on, taking UsedBytesPerLine bytes of each, so that images can be
// compared byte for byte.
std::vector<uint8_t> Bytes(const TDIB& d) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) v.insert(v.end(), d.ScanLine(y), d.ScanLine(y) + d.UsedBytesPerLine());
  return v;
}

// The image's byte `channel` of pixel (x, y), the edge pixels repeated outward.
int32_t At(const TDIB& d, int32_t x, int32_t y, int C = 1, int channel = 0) {
  // On an image five wide, x = -1 reads column 0 and x = 5 reads column 4.
  x = std::clamp(x, 0, int32_t(d.Width()) - 1);
  y = std::clamp(y, 0, int32_t(d.Height()) - 1);
  // C is the number of bytes per pixel: pixel 2 of a 24-bit row has its channel 1 at byte 2 x 3 +
  // 1 = 7.
  return d.ScanLine(y)[size_t(x) * C + channel];
}

// The outer vector holds columns, not rows: columns[c][r] is the weight at column c, row r. At
// least one column is needed, since the height is taken from columns[0].
TKernel Kernel(const std::vector<std::vector<double>>& columns) {
  TKernel k;
  CreateKernel(k, int32_t(columns.size()), int32_t(columns[0].size()), 0);
  for (size_t c = 0; c < columns.size(); ++c) k.Values[c] = columns[c];
  return k;
}

// Window values of (x, y), columns left to right, each top to bottom.
std::vector<int32_t> Window(const TDIB& d, int32_t x, int32_t y, int32_t W, int32_t H, int32_t hy) {
  // The horizontal centre is W / 2, while the caller passes the vertical one as hy. An even H with
  // hy = H / 2 reaches one row further up than down.
  std::vector<int32_t> v;
  for (int32_t c = 0; c < W; ++c)
    for (int32_t r = 0; r < H; ++r) v.push_back(At(d, x + c - W / 2, y + r - hy));
  return v;
}

}  // namespace

// ---- Convolve ------------------------------------------------------------------

TEST(Convolve, CorrelatesWithoutMirroring) {
  // A single weight in column 2, row 1: every pixel takes its right neighbour.
  auto src = Gray(5, 3, [](int32_t x, int32_t y) { return 10 * x + y; });
  auto dib = src->Duplicate();
  // A convolution that mirrors its kernel would fetch the left neighbour here. In the last column
  // the repeated edge makes the pixel its own neighbour.
  dib->Convolve(Kernel({{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}), 1, 0, false);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(dib->GetPixelValue(x, y), At(*src, x + 1, y)) << x << "," << y;
  // A single weight in column 1, row 2: the pixel below.
  auto down = src->Duplicate();
  down->Convolve(Kernel({{0, 0, 0}, {0, 0, 1}, {0, 0, 0}}), 1, 0, false);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(down->GetPixelValue(x, y), At(*src, x, y + 1)) << x << "," << y;
}

TEST(Convolve, MatchesTheWindowSumForOddAndEvenKernels) {
  struct Case {
    std::vector<std::vector<double>> columns;
    double divisor, bias;
    bool useAbs;
  };
  const std::vector<Case> cases = {
      {{{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}}, 1, 0, true},
      {{{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}}, 1, 0, false},
      {{{1, 3}, {-2, 0.5}}, 2, 10, false},               // even both ways: hx = hy = 1, reaching one back
      {{{1, 1, 1, 1}, {0.5, 0.5, 0.5, 0.5}}, 3, -4.5, true},
      {{{0.25}, {0.5}, {0.25}, {1}, {-1}}, 1.5, 0.5, false},
  };
  // 11 x 9 is small enough that a good part of the pixels have windows reaching over the border.
  auto src = Noise(11, 9, pf8bit, 17);
  for (const Case& c : cases) {
    const int32_t kw = int32_t(c.columns.size()), kh = int32_t(c.columns[0].size());
    auto dib = src->Duplicate();
    dib->Convolve(Kernel(c.columns), c.divisor, c.bias, c.useAbs);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 11; ++x) {
        double s = 0;
        // Subtracting kw / 2 puts a kernel of two columns on x-1 and x, and one of three on x-1 to
        // x+1.
        for (int32_t col = 0; col < kw; ++col)
          for (int32_t r = 0; r < kh; ++r) s += At(*src, x + col - kw / 2, y + r - kh / 2) * c.columns[size_t(col)][size_t(r)];
        // The order matters: divide, add the bias, round, then take the absolute value, then
        // clamp. A sum of -9 with divisor 3 and bias -4.5 gives -7.5, which rounds to -8 and
        // becomes 8 with useAbs or 0 without.
        int64_t v = Round(Extended(s) / c.divisor + c.bias);
        if (c.useAbs) v = v < 0 ? -v : v;
        ASSERT_EQ(dib->GetPixelValue(x, y), std::clamp<int64_t>(v, 0, 255)) << kw << "x" << kh << " at " << x << "," << y;
      }
  }
}

TEST(Convolve, GradientOfAUniformImageIsZeroAlongTheBorders) {
  // The kernel's weights cancel out, so a flat image gives 0. Treating pixels outside the image as
  // 0 would draw a bright frame along the border instead.
  auto dib = Image(6, 5, pf8bit, 173);
  TKernel k;
  CreateKernel(k, 3, 3, 1);
  dib->Convolve(k, 1, 0, true);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(dib->GetPixelValue(x, y), 0);
}

TEST(Convolve, NegativeResultsClampToZeroUnlessMadeAbsolute) {
  auto step = Gray(4, 3, [](int32_t x, int32_t) { return x < 2 ? 0 : 100; });
  TKernel k;
  CreateKernel(k, 3, 3, 1);  // left minus right
  auto plain = step->Duplicate();
  plain->Convolve(k, 1, 0, false);
  auto absolute = step->Duplicate();
  absolute->Convolve(k, 1, 0, true);
  // At x = 1 and 2 the left column is darker: -400, clamped, or 400 capped.
  EXPECT_EQ(plain->GetPixelValue(1, 1), 0);
  EXPECT_EQ(absolute->GetPixelValue(1, 1), 255);
  // At x = 0 the window covers only dark pixels, two of its columns being the repeated edge, so
  // there is no gradient.
  EXPECT_EQ(absolute->GetPixelValue(0, 1), 0);
}

TEST(Convolve, OnePixelImageSeesItselfEverywhere) {
  auto dib = Image(1, 1, pf8bit, 20);
  dib->Convolve(Kernel({{1, 2, 1}, {2, 4, 2}, {1, 2, 1.5}}), 4, 3, false);
  // Every tap reads the pixel: 20 x 16.5 / 4 + 3 = 85.5, rounded to the even 86.
  EXPECT_EQ(dib->GetPixelValue(0, 0), 86);
}

TEST(Convolve, RoundsHalvesToEven) {
  auto dib = Gray(2, 1, [](int32_t x, int32_t) { return x == 0 ? 5 : 7; });
  // Rounding halves upward would turn 2.5 into 3; the pair 2 and 4 can only come from rounding to
  // even.
  dib->Convolve(Kernel({{1}}), 2, 0, false);  // 2.5 and 3.5
  EXPECT_EQ(dib->GetPixelValue(0, 0), 2);
  EXPECT_EQ(dib->GetPixelValue(1, 0), 4);
}

TEST(Convolve, FailuresChangeNothing) {
  auto colour = Image(3, 3, pf24bit, 0);
  ExpectMessage([&] { colour->Convolve(Kernel({{1}}), 1, 0, false); }, kNeeds8Bit);

  auto dib = Noise(5, 4, pf8bit, 2);
  const auto before = Block(*dib);
  EXPECT_THROW(dib->Convolve(Kernel({{1}}), 0, 0, false), EZeroDivide);
  // The kind of exception follows from the pixels: a nonzero sum over 0 is a division by zero,
  // while on an all-black image the sum is 0 as well and the operation is invalid.
  auto dark = Image(5, 4, pf8bit, 0);
  EXPECT_THROW(dark->Convolve(Kernel({{1}}), 0, 0, false), EInvalidOp);  // 0 / 0
  TKernel empty;
  EXPECT_THROW(dib->Convolve(empty, 1, 0, false), ERangeError);
  TKernel ragged = Kernel({{1, 1}, {1, 1}});
  // The second column is now shorter than the first. A kernel must be a full rectangle, and the
  // mismatch has to be caught before any pixel is written.
  ragged.Values[1].pop_back();
  EXPECT_THROW(dib->Convolve(ragged, 1, 0, false), ERangeError);
  EXPECT_EQ(Block(*dib), before);

  TDIB none;
  EXPECT_THROW(none.Convolve(Kernel({{1}}), 1, 0, false), EIntOverflow);
}

// ---- 8-bit medians -------------------------------------------------------------

TEST(MedianFilter8bit, TakesTheRankedValueOfEachWindow) {
  // The passed arguments are normalised: even sizes grow to the next odd one, so 2 x 2 acts as 3 x
  // 3 and 8 x 8 as 9 x 9, and the bias is limited to W / 2 either way. Thus 5 acts as 1 for a
  // width of 3, INT_MIN as -3 for a width of 7, and a width of 1 allows no bias at all.
  struct Case {
    int32_t hsize, vsize, bias;  // as passed
    int32_t W, H, rankShift;     // the window and bias they act as
  };
  const std::vector<Case> cases = {
      {3, 3, 0, 3, 3, 0},  {2, 2, 0, 3, 3, 0},  {3, 3, 5, 3, 3, 1},  {3, 3, -5, 3, 3, -1},
      {5, 3, 2, 5, 3, 2},  {1, 5, 0, 1, 5, 0},  {1, 5, 3, 1, 5, 0},  {4, 1, -1, 5, 1, -1},
      {7, 7, INT_MIN, 7, 7, -3}, {9, 9, 0, 9, 9, 0},  {11, 7, -4, 11, 7, -4}, {8, 8, 4, 9, 9, 4},
  };
  auto src = Noise(14, 11, pf8bit, 23, 16);  // repeated levels exercise the ties
  for (const Case& c : cases) {
    auto dib = src->Duplicate();
    dib->MedianFilter(c.hsize, c.vsize, c.bias);
    // k is a zero-based position in the sorted window: 3 x 3 with a shift of 1 takes 9 / 2 + 1 =
    // 5, the sixth smallest value.
    const int32_t k = c.W * c.H / 2 + c.rankShift;
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 14; ++x) {
        auto v = Window(*src, x, y, c.W, c.H, c.H / 2);
        std::sort(v.begin(), v.end());
        ASSERT_EQ(dib->GetPixelValue(x, y), v[size_t(k)]) << c.hsize << "x" << c.vsize << " bias " << c.bias << " at " << x << "," << y;
      }
  }
}

// Runs through the 25 pairs of odd sizes and each bias that the width allows. For 9 x 9 the
// positions go from 36 to 44 around the median at 40.
TEST(MedianFilter8bit, EveryRankOfEveryOddWindowUpToNineByNine) {
  auto src = Noise(12, 10, pf8bit, 29);
  for (int32_t W = 1; W <= 9; W += 2)
    for (int32_t H = 1; H <= 9; H += 2)
      for (int32_t bias = -(W / 2); bias <= W / 2; ++bias) {
        auto dib = src->Duplicate();
        dib->MedianFilter8bit(W, H, bias);
        const size_t k = size_t(W * H / 2 + bias);
        for (int32_t y = 0; y < 10; ++y)
          for (int32_t x = 0; x < 12; ++x) {
            auto v = Window(*src, x, y, W, H, H / 2);
            // nth_element puts the right value at position k without sorting the rest, which is
            // enough here and keeps the many windows quick.
            std::nth_element(v.begin(), v.begin() + ptrdiff_t(k), v.end());
            ASSERT_EQ(dib->GetPixelValue(x, y), v[k]) << W << "x" << H << " bias " << bias << " at " << x << "," << y;
          }
      }
}

TEST(MedianFilter8bit, BrightValuesRankLikeAnyOther) {
  // The centre window holds five pixels of 254 and four of 255. Position 5 is the first 255, while
  // the plain median at position 4 would be 254.
  auto dib = Gray(3, 3, [](int32_t x, int32_t y) { return (x + y) % 2 ? 255 : 254; });
  dib->MedianFilter8bit(3, 3, 1);
  EXPECT_EQ(dib->GetPixelValue(1, 1), 255);
}

TEST(MedianFilter, OnePixelImageKeepsItsValue) {
  auto gray = Image(1, 1, pf8bit, 77);
  // The window is larger than the image, so all 25 samples are the one pixel repeated.
  gray->MedianFilter(5, 5, 0);
  EXPECT_EQ(gray->GetPixelValue(0, 0), 77);
  auto colour = Image(1, 1, pf24bit, int32_t(Rgb(1, 2, 3)));
  colour->MedianFilter(3, 3, 0);
  EXPECT_EQ(uint32_t(colour->GetPixelValue(0, 0)), Rgb(1, 2, 3));
}

TEST(MedianFilter, DispatchLeavesOtherFormatsAndCheckedOnesRaise) {
  // The general entry points pass over these formats without an error and without a change. The
  // calls below that name a depth insist on it and raise instead.
  for (TPixelFormat pf : {pf1bit, pf4bit, pf16bit, pf32bit}) {
    auto dib = Noise(6, 5, pf, 3);
    const auto before = Block(*dib);
    dib->MedianFilter(3, 3, 0);
    dib->MedianFilterSelective(3, 3, 0);
    EXPECT_EQ(Block(*dib), before);
  }
  auto colour = Image(3, 3, pf24bit, 0);
  auto gray = Image(3, 3, pf8bit, 0);
  ExpectMessage([&] { colour->MedianFilter8bit(3, 3, 0); }, kNeeds8Bit);
  ExpectMessage([&] { colour->MedianFilterSelective8bit(3, 3, 0); }, kNeeds8Bit);
  ExpectMessage([&] { gray->MedianFilter24bit(3, 3, 0); }, kNeeds24Bit);
  // Even sizes are adjusted, but zero and negative ones are refused, for gray and for colour
  // images.
  EXPECT_THROW(gray->MedianFilter(-3, 3, 0), ERangeError);
  EXPECT_THROW(colour->MedianFilter(3, 0, 0), ERangeError);
  TDIB none;
  EXPECT_THROW(none.MedianFilter8bit(3, 3, 0), EIntOverflow);
}

// ---- Selective median ------------------------------------------------------------

TEST(MedianFilterSelective8bit, SmoothsOnlyWithinOneOtsuClass) {
  // Dark and light halves with noise inside each; a dark speck in the light half.
  std::mt19937 rng(5);
  // The dark half has levels 40 to 69 and the light half 180 to 219, so the speck of 60 belongs to
  // the dark class although it lies among light pixels.
  auto src = Gray(16, 12, [&](int32_t x, int32_t y) {
    if (x == 11 && y == 6) return 60;
    return int32_t(x < 8 ? 40 + rng() % 30 : 180 + rng() % 40);
  });
  // A value above t is light, one equal to t still dark.
  const int32_t t = src->Duplicate()->CalcAutoThreshold(tmOtsu, 0, 255);
  for (const auto& [size, bias] : std::vector<std::pair<int32_t, int32_t>>{{3, 0}, {5, 0}, {5, 2}, {3, -1}}) {
    auto dib = src->Duplicate();
    dib->MedianFilterSelective(size, size, bias);
    const int32_t n = size * size, k = n / 2 + bias;
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const bool cls = At(*src, x, y) > t;
        std::vector<int32_t> same;
        for (int32_t v : Window(*src, x, y, size, size, size / 2))
          if ((v > t) == cls) same.push_back(v);
        std::sort(same.begin(), same.end());
        const int32_t l = int32_t(same.size());
        // More than 85 percent of the window must share the centre's class, or the pixel stays: at
        // least 8 of 9, or 22 of 25. The position is limited to l / 2, so a positive bias has no
        // effect: for 5 x 5 with bias 2, k is 14, but even a full class of 25 stops at 12.
        const int32_t expected = l > 0.85 * n ? same[size_t(std::min(k, l / 2))] : At(*src, x, y);
        ASSERT_EQ(dib->GetPixelValue(x, y), expected) << size << " bias " << bias << " at " << x << "," << y;
      }
  }
  // A pixel next to the dark-light boundary keeps its value.
  auto dib = src->Duplicate();
  // Each of the two windows below has one column, or 3 of its 9 pixels, on the other side of the
  // boundary. Six in the same class are too few.
  dib->MedianFilterSelective8bit(3, 3, 0);
  EXPECT_EQ(dib->GetPixelValue(7, 4), src->GetPixelValue(7, 4));
  EXPECT_EQ(dib->GetPixelValue(8, 4), src->GetPixelValue(8, 4));
}

TEST(MedianFilterSelective8bit, ThreeByThreeNeedsEightOfNineInTheCentresClass) {
  auto make = [](std::vector<std::pair<int32_t, int32_t>> dark) {
    auto d = Gray(5, 5, [](int32_t x, int32_t y) { return x == 2 && y == 2 ? 250 : 200; });
    for (auto [x, y] : dark) d->SetPixelValue(x, y, 20);
    return d;
  };
  auto eight = make({{1, 1}});
  eight->MedianFilterSelective8bit(3, 3, 0);
  // Sorted, the light values are seven times 200 and then the centre's 250, so position 4 holds
  // 200 and the bright centre is smoothed away.
  EXPECT_EQ(eight->GetPixelValue(2, 2), 200);  // rank min(4, 8 div 2) of the eight light values
  auto seven = make({{1, 1}, {3, 3}});
  seven->MedianFilterSelective8bit(3, 3, 0);
  // Seven of nine is 78 percent, below the limit, so the centre keeps its 250.
  EXPECT_EQ(seven->GetPixelValue(2, 2), 250);
}

// ---- Vector median -------------------------------------------------------------------

TEST(MedianFilter24bit, ChoosesTheColourNearestToAllOthers) {
  // Four levels per channel make equal colours and equal distance sums likely, which tests how
  // ties are settled.
  auto src = Noise(9, 7, pf24bit, 31, 4);
  for (const auto& [hsize, vsize] : std::vector<std::pair<int32_t, int32_t>>{{3, 3}, {2, 2}, {1, 4}, {5, 1}}) {
    auto dib = src->Duplicate();
    dib->MedianFilter(hsize, vsize, 0);
    // For colour only the width is made odd: 2 x 2 acts as 3 wide and 2 high, covering the rows
    // y-1 and y. The 8-bit median also enlarges an even height.
    const int32_t W = hsize | 1, H = vsize, hy = vsize / 2;
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        std::vector<std::array<int32_t, 3>> colours;
        for (int32_t c = 0; c < W; ++c)
          for (int32_t r = 0; r < H; ++r)
            colours.push_back({At(*src, x + c - W / 2, y + r - hy, 3, 0), At(*src, x + c - W / 2, y + r - hy, 3, 1),
                               At(*src, x + c - W / 2, y + r - hy, 3, 2)});
        int64_t best = INT_MAX;
        std::array<int32_t, 3> chosen{255, 255, 255};
        for (const auto& a : colours) {
          // Adds up the squared distances from one candidate to the whole window over all three
          // channels. The comparison below is strict, so among equal sums the first candidate
          // wins, counted by columns from the left and from top to bottom. Changing the order in
          // which colours is filled would change the expected result.
          int64_t d = 0;
          for (const auto& b : colours)
            for (int ch = 0; ch < 3; ++ch) d += int64_t(a[size_t(ch)] - b[size_t(ch)]) * (a[size_t(ch)] - b[size_t(ch)]);
          if (d < best) {
            best = d;
            chosen = a;
          }
        }
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(dib->ScanLine(y)[size_t(x) * 3 + size_t(ch)], chosen[size_t(ch)]) << hsize << "x" << vsize << " at " << x << "," << y;
      }
  }
}

TEST(MedianFilter24bit, ABiasBelowMinusHalfTheWindowMakesTheImageWhite) {
  auto dib = Noise(5, 4, pf24bit, 1);
  // Half of a 3 x 3 window is 4, so -5 is just below the limit. No colour is then chosen, and each
  // pixel takes the white that the search starts with.
  dib->MedianFilter24bit(3, 3, -5);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(uint32_t(dib->GetPixelValue(x, y)), 16777215u);
  auto kept = Noise(5, 4, pf24bit, 1);
  const auto before = Bytes(*kept);
  // In a 1 x 1 window the pixel is the only candidate, so the image comes back unchanged.
  kept->MedianFilter24bit(1, 1, -0);
  EXPECT_EQ(Bytes(*kept), before);
}

// ---- Majority ----------------------------------------------------------------------------

namespace {

// Direct form: s sums the two-level copy's values over the window; rows
// outside count HSize x its white value, columns outside nothing.
void ReferenceMajority(TDIB& dib, int32_t W, int32_t H) {
  // The windows are read from this two-level copy and only dib is written, so pixels already
  // whitened do not affect the windows that follow.
  auto mono = dib.Duplicate();
  mono->SetPixelFormat(pf1bit);
  const int32_t b = mono->GetBlackValue(), wv = mono->GetWhiteValue(), white = dib.GetWhiteValue();
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height()), half = W * H / 2;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t s = 0;
      for (int32_t r = y - H / 2; r <= y + H / 2; ++r) {
        if (r < 0 || r >= h) {
          // If white is 1, a missing row counts as a full row of white, while missing columns add
          // 0, the same as black. If white is 0, neither adds anything, and both count as white.
          s += W * wv;
          continue;
        }
        for (int32_t c = std::max(x - W / 2, 0); c <= std::min(x + W / 2, w - 1); ++c) s += mono->GetPixelValue(c, r);
      }
      // With black as 1, s counts black pixels, and for 3 x 3 fewer than 4 whiten the centre. With
      // black as 0, s counts white ones, and more than 4 are needed. The two differ at 5 white and
      // 4 black: the first keeps the pixel, the second whitens it. Nothing is ever turned black.
      if (b == 1 ? s < half : s > half) dib.SetPixelValue(x, y, white);
    }
}

}  // namespace

TEST(MajorityFilter, WhitensPixelsWhoseWindowIsMostlyWhite) {
  struct Case {
    int32_t hsize, vsize, W, H;
  };
  // Sizes below 1 act as 3 and even sizes as the next odd one: 4 x 2 becomes 5 x 3, and -2 x 7
  // becomes 3 x 7.
  for (const Case& c : std::vector<Case>{{0, 0, 3, 3}, {3, 3, 3, 3}, {4, 2, 5, 3}, {1, 5, 1, 5}, {-2, 7, 3, 7}}) {
    for (bool blackIsOne : {false, true}) {
      auto dib = Noise(21, 13, pf1bit, 41);
      if (blackIsOne) {
        dib->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
        dib->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
      }
      // The two palettes lead to different rules in ReferenceMajority, so make sure that the
      // intended one is in force before comparing.
      ASSERT_EQ(dib->GetBlackValue(), blackIsOne ? 1 : 0);
      auto expected = dib->Duplicate();
      ReferenceMajority(*expected, c.W, c.H);
      dib->MajorityFilter(c.hsize, c.vsize);
      EXPECT_EQ(Bytes(*dib), Bytes(*expected)) << c.hsize << "x" << c.vsize << " black " << blackIsOne;
    }
  }
}

TEST(MajorityFilter, ThreeByThreeCounts) {
  // Black is index 1: a pixel is whitened when at most 3 of its 9 are black.
  auto dib = Image(5, 5, pf1bit, 0);
  dib->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  dib->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  // Two bars of three pixels in rows 1 and 3, joined by the centre pixel.
  for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 1}, {3, 1}, {1, 3}, {2, 3}, {3, 3}, {2, 2}})
    dib->SetPixelValue(x, y, 1);
  dib->MajorityFilter(3, 3);
  EXPECT_EQ(dib->GetPixelValue(2, 2), 1);  // 7 black
  // The window holds the whole upper bar and the centre. Four is not below 9 / 2 = 4, so the pixel
  // stays black.
  EXPECT_EQ(dib->GetPixelValue(2, 1), 1);  // 4 black
  // The end of a bar sees itself, its neighbour and the centre pixel, one too few.
  EXPECT_EQ(dib->GetPixelValue(1, 1), 0);  // 3 black
  EXPECT_EQ(dib->GetPixelValue(3, 3), 0);
}

TEST(MajorityFilter, GrayAndColourPixelsTakeTheirImagesWhite) {
  auto gray = Gray(9, 7, [](int32_t x, int32_t y) { return (x == 4 && y == 3) ? 10 : (x < 2 ? 20 : 200); });
  auto expected = gray->Duplicate();
  ReferenceMajority(*expected, 3, 3);
  // Passes 2 x 2, which must act like the 3 x 3 given to the reference.
  gray->MajorityFilter(2, 2);
  EXPECT_EQ(Bytes(*gray), Bytes(*expected));
  EXPECT_EQ(gray->GetPixelValue(4, 3), 255);  // the lone dark pixel
  EXPECT_EQ(gray->GetPixelValue(5, 3), 255);  // light pixels in light windows too
  // Two of the window's columns lie in the dark band and the third falls outside the image, so
  // there is no white to outvote them.
  EXPECT_EQ(gray->GetPixelValue(0, 3), 20);   // the dark band keeps its level

  auto colour = Image(6, 6, pf24bit, [](int32_t x, int32_t y) {
    return (x == 4 && y == 3) || x < 2 ? Rgb(0, 10, 20) : Rgb(200, 220, 240);
  });
  // The colour image follows the same layout: the single dark pixel turns full white, and the band
  // along the left edge keeps its colour instead of becoming black.
  colour->MajorityFilter(3, 3);
  EXPECT_EQ(uint32_t(colour->GetPixelValue(4, 3)), 16777215u);
  EXPECT_EQ(uint32_t(colour->GetPixelValue(0, 3)), Rgb(0, 10, 20));
}

TEST(MajorityFilter, ImagesWithoutRowsRaiseIntegerOverflow) {
  TDIB none;
  // An image with no size fails with an exception and does not simply return, as with the other
  // filters tested above.
  EXPECT_THROW(none.MajorityFilter(3, 3), EIntOverflow);
}
