// The skew searches on real pages against their straightforward versions,
// kept here as they stood before the searches were tuned for speed: the
// answers must be bit for bit the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <numbers>
#include <vector>

#include "RealPages.h"
#include "geometry/PlainHoughVote.h"

using namespace newvcl32;

namespace {

// ---- DetectSkew1Bit, one run counter call per stair ----------------------------

struct Area {
  // Offsets and extents are in pixels. The margins are equal on opposite sides, so W and H are the
  // image size less twice the offset.
  int32_t OffX, OffY, W, H;
};

// A skip of 1 or more is a margin in pixels, -1 to -49 a percentage of each dimension, and other
// values leave the whole image. Capping each margin at a third keeps the middle from vanishing: a
// width of 100 loses at most 33 columns per side and keeps 34.
Area PlainArea(const TDIB& dib, int32_t skip) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  Area a{0, 0, w, h};
  if (skip >= 1) {
    a.OffX = std::min(skip, w / 3);
    a.OffY = std::min(skip, h / 3);
  } else if (skip <= -1 && skip >= -49) {
    // The minus sign turns the negative percentage into a positive margin: width 800 with skip -10
    // gives 80 columns per side, so W becomes 640.
    a.OffX = std::min(CheckedCast<int32_t>(-Round(Extended(w) * skip / 100)), w / 3);
    a.OffY = std::min(CheckedCast<int32_t>(-Round(Extended(h) * skip / 100)), h / 3);
  }  // the search area is not what changed: the margins serve to move the runs
  a.W = w - 2 * a.OffX;
  a.H = h - 2 * a.OffY;
  return a;
}

// Tries whole-pixel shifts d. Each lays staircases of d + 1 stairs over the area, sums the black
// pixels along every one, and scores how unevenly the sums are spread. The best shift becomes the
// angle arcsin(shift / W), in degrees.
double PlainDetectSkew1Bit(const TDIB& dib, double maxAngle, double accuracyAngle, int32_t step, int32_t skip) {
  constexpr Extended kPi = std::numbers::pi_v<Extended>;
  const Area a = PlainArea(dib, skip);
  const uint8_t black = uint8_t(dib.GetBlackValue());
  auto count = [&](int32_t x, int32_t y, int32_t w) { return dib.CountHPixelSegment1Bit(x, y, w, black); };
  if (step < 1) step = std::max<int32_t>(1, CheckedCast<int32_t>(Round(Extended(dib.YResolution()) / 2.54L / 20)));
  // A positive accuracy means a single coarse pass; otherwise four refining passes follow it.
  const int32_t passes = accuracyAngle > 0 ? 1 : 5;
  const Extended maxRad = std::fabs(Extended(maxAngle)) * kPi / 180;
  std::vector<int32_t> falling(size_t(std::max(a.H, 0))), rising(falling.size());
  // A trial must score above zero to replace shift 0, so when none does the answer is 0 degrees.
  int64_t bestScore = 0;
  int32_t bestShift = 0;
  // Arcsine by way of the arctangent; x = 1 or -1 would divide by zero and is answered directly.
  auto arcSin = [&](Extended x) -> Extended {
    const Extended c = 1 - x * x;
    if (c == 0) return x > 0 ? kPi / 2 : -kPi / 2;
    return std::atan(x / FSqrt(c));
  };
  auto shiftAngle = [&] { return arcSin(FDiv(Extended(bestShift), Extended(a.W))); };
  auto trial = [&](int32_t d) {
    // Division drops the remainder: W 800 and d 28 give 29 stairs of 27 pixels, 783 in all. The 17
    // columns left over lie at the right for falling stairs and at the left for rising ones.
    const int32_t segW = a.W / (d + 1);
    // Subtracting d keeps the lowest stair inside the area. Larger shifts fill fewer entries, so
    // only the first n are valid for scoring.
    const int32_t n = (a.H - d) / step;
    if (n <= 0) return;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t y0 = a.OffY + j * step;
      int32_t f = 0, r = 0;
      for (int32_t k = 0; k <= d; ++k) {
        f += count(a.OffX + k * segW, y0 + k, segW);
        r += count(a.OffX + a.W - k * segW - segW, y0 + k, segW);
      }
      falling[size_t(j)] = f;
      rising[size_t(j)] = r;
    }
    const int64_t fs = CalcHistSquaredDeviation(falling.data(), n);
    // Strict comparisons let the earlier trial win a tie, and falling (negative) is tested before
    // rising. Changing this order could change the answer.
    if (fs > bestScore) bestScore = fs, bestShift = -d;
    const int64_t rs = CalcHistSquaredDeviation(rising.data(), n);
    if (rs > bestScore) bestScore = rs, bestShift = d;
  };
  static constexpr double kRefine[4] = {0.25, 0.1, 0.01, 0.001};
  for (int32_t pass = 0; pass < passes; ++pass) {
    int32_t lower, upper, inc;
    if (pass == 0) {
      lower = 0;
      // For 5 degrees on W 800 the limit is Round(69.7) = 70; at 0.25 degree that is 20 steps, so
      // d advances by 70 / 20 = 3.
      upper = std::min<int64_t>(a.H, Round(std::sin(maxRad) * a.W));
      const double A = passes == 1 ? accuracyAngle : 0.25;
      inc = std::max(1, IntDiv(upper, CheckedCast<int32_t>(Round(Extended(maxAngle) / A))));
    } else {
      // Only the size of the angle is refined. Each trial scores both directions again, and the
      // best score carries over between passes.
      const Extended cur = std::fabs(shiftAngle());
      const Extended D = kRefine[pass - 1] * kPi / 180;
      lower = int32_t(std::min<int64_t>(a.H, std::max<int64_t>(0, Round(std::sin(cur - D) * a.W))));
      upper = int32_t(std::min<int64_t>(a.H, std::max<int64_t>(0, Round(std::sin(cur + D) * a.W))));
      inc = std::max(1, (upper - lower) / 10);
    }
    for (int32_t d = lower; d <= upper; d += inc) trial(d);
  }
  return double(shiftAngle() * 180 / kPi);
}

// ---- DetectSkewLines: the plain vote of PlainHoughVote.h -------------------

using plainhough::PlainDetectSkewLines;

}  // namespace

TEST(SkewRealPages, HoughVoteMatchesThePlainVote) {
  struct Args {
    int32_t maxAngle;
    TRect area;
    double accuracy;
  } const cases[] = {{15, TRect{0, 0, 0, 0}, 0.1}, {7, TRect{0, 0, 0, 0}, 0.1}, {4, TRect{37, 21, 700, 400}, 0.05}};
  // Counts, indices and the derived doubles are compared exactly, entry by entry, so the order
  // among equal votes must agree too.
  for (const realpages::Page& p : realpages::OneBitPages()) {
    for (const Args& c : cases) {
      const TLineArray fast = p.Dib->DetectSkewLines(c.maxAngle, c.area, c.accuracy);
      const TLineArray plain = PlainDetectSkewLines(*p.Dib, c.maxAngle, c.area, c.accuracy);
      ASSERT_EQ(fast.size(), plain.size());
      for (size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i].Count, plain[i].Count) << p.Name << " MaxAngle " << c.maxAngle << " entry " << i;
        EXPECT_EQ(fast[i].Index, plain[i].Index) << p.Name << " MaxAngle " << c.maxAngle << " entry " << i;
        EXPECT_EQ(fast[i].Alpha, plain[i].Alpha) << p.Name << " MaxAngle " << c.maxAngle << " entry " << i;
        EXPECT_EQ(fast[i].D, plain[i].D) << p.Name << " MaxAngle " << c.maxAngle << " entry " << i;
      }
    }
  }
}

TEST(SkewRealPages, HoughVoteOnGrayAndColourPagesMatchesThePlainVote) {
  auto colour = std::make_shared<TDIB>();
  colour->LoadFromFile(TestDataPath("cheques/tml_test_check_a_1.jpg"));
  // The conversion works on a duplicate, so the colour page keeps its own depth for the
  // comparison.
  auto gray = colour->Duplicate();
  gray->SetPixelFormat(pf8bit);
  for (const TDIB* d : {static_cast<const TDIB*>(colour.get()), static_cast<const TDIB*>(gray.get())}) {
    const TLineArray fast = d->DetectSkewLines(15, TRect{0, 0, 0, 0}, 0.1);
    const TLineArray plain = PlainDetectSkewLines(*d, 15, TRect{0, 0, 0, 0}, 0.1);
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t i = 0; i < fast.size(); ++i) {
      EXPECT_EQ(fast[i].Count, plain[i].Count) << d->BitCount() << " bits, entry " << i;
      EXPECT_EQ(fast[i].Index, plain[i].Index) << d->BitCount() << " bits, entry " << i;
    }
  }
}

TEST(SkewRealPages, ProjectionSearchMatchesThePlainSearch) {
  struct Args {
    double maxAngle, accuracy;
    // Accuracy 0 runs all five passes and 0.5 only the coarse one; step 0 takes the default, and
    // the skips cover no margin, pixels and percent.
    int32_t step, skip;
  } const cases[] = {{7, 0, 0, 0}, {5, 0, 1, 0}, {15, 0.5, 3, 20}, {3, 0, 2, -10}};
  for (const realpages::Page& p : realpages::OneBitPages()) {
    for (const Args& c : cases) {
      EXPECT_EQ(p.Dib->DetectSkew(c.maxAngle, c.accuracy, c.step, c.skip),
                PlainDetectSkew1Bit(*p.Dib, c.maxAngle, c.accuracy, c.step, c.skip))
          << p.Name << " MaxAngle " << c.maxAngle << " accuracy " << c.accuracy << " step " << c.step << " skip "
          << c.skip;
    }
  }
}

namespace {

// An 8-bit image holding the 1-bit image's palette indices.
std::unique_ptr<TDIB> IndicesAs8Bit(const TDIB& d) {
  // Only indices are copied, not the palette, which suffices because the shear test compares pixel
  // values alone.
  auto e = std::make_unique<TDIB>();
  e->New(d.Width(), d.Height(), pf8bit, 300, 300);
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) e->SetPixelValue(x, y, d.GetPixelValue(x, y));
  return e;
}

}  // namespace

TEST(SkewRealPages, OneBitShearMovesThePixelsAsTheByteShearDoes) {
  // The whole-pixel shear moves 1-bit rows a byte at a time; the 8-bit shear
  // moves whole bytes: on the same indices both must give the same pixels.
  struct Args {
    double angle;
    int32_t fill;
    bool enlarge;
  } const cases[] = {{-0.12, 0, true}, {0.95, 1, true}, {-2.3, -1, false}, {3.1, -1, true}};
  const std::vector<realpages::Page>& pages = realpages::OneBitPages();
  // Needs at least three pages in the list.
  for (size_t i = 0; i < 3; ++i) {
    for (const Args& c : cases) {
      auto one = pages[i].Dib->Duplicate();
      // Must be taken before the shear, which changes the image in place.
      auto eight = IndicesAs8Bit(*one);
      one->CorrectSkew(c.angle, c.angle, c.fill, false, c.enlarge);
      eight->CorrectSkew(c.angle, c.angle, c.fill, false, c.enlarge);
      // Sizes must match first, since the loop reads both images by the bounds of one.
      ASSERT_EQ(one->Width(), eight->Width());
      ASSERT_EQ(one->Height(), eight->Height());
      int64_t different = 0;
      for (int32_t y = 0; y < int32_t(one->Height()); ++y)
        for (int32_t x = 0; x < int32_t(one->Width()); ++x)
          different += one->GetPixelValue(x, y) != eight->GetPixelValue(x, y);
      EXPECT_EQ(different, 0) << pages[i].Name << " angle " << c.angle << " fill " << c.fill;
    }
  }
}
