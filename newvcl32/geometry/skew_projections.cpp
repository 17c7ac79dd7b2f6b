// Skew of a text page from the spread of slanted projections.
//
//   TDIB::DetectSkew        the search on the image's depth (pf1bit, pf8bit, pf24bit)
//   TDIB::DetectSkew1Bit    pixels equal to the black value
//   TDIB::DetectSkew8Bit    bytes below the area's mean level
//   TDIB::DetectSkew24Bit   luminance levels below the area's mean level
//   TDIB::AutoDeskew        DetectSkew, then CorrectSkew by the angle found
//
// Notes
//  1. A trial shift d sums the dark pixels along parallel staircases of d + 1
//     stairs across the area, one sum per sampled starting row, once falling
//     and once rising to the right. Text lines that follow the staircase give
//     high peaks and deep valleys, so the best slope has the largest squared
//     deviation. Ties keep the first slope found.
//  2. With AccuracyAngle 0 or less a coarse pass in quarter degrees is
//     followed by four finer passes around the best shift so far (0.25, 0.1,
//     0.01 and 0.001 degrees either side); otherwise one pass in steps of
//     AccuracyAngle.
//  3. The answer is arcsin(d / AreaW) for the best whole shift d.
//  4. SkipEdgePixel -50 or below searches the page inside the black border
//     (PageInsideBlackBorder); when the scan finds no page of at least two
//     rows and columns, the whole image.
//  5. The search counts some hundred thousand short runs. On 1-bit pages a
//     shift's stairs become one list of masked 64-bit words, read at the
//     same offsets from every sampled line: no check or call per run.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

constexpr Extended kPi = std::numbers::pi_v<Extended>;

struct SearchArea {
  int32_t OffX = 0, OffY = 0, W = 0, H = 0;
};

template <class PageRect>
SearchArea AreaOf(const TDIB& dib, int32_t skip, PageRect pageInsideBlackBorder) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  SearchArea a{0, 0, w, h};
  if (skip >= 1) {
    a.OffX = std::min(skip, w / 3);
    a.OffY = std::min(skip, h / 3);
  } else if (skip <= -1 && skip >= -49) {
    a.OffX = std::min(CheckedCast<int32_t>(-Round(Extended(w) * skip / 100)), w / 3);
    a.OffY = std::min(CheckedCast<int32_t>(-Round(Extended(h) * skip / 100)), h / 3);
  } else if (skip <= -50) {
    const TRect r = pageInsideBlackBorder();
    if (r.Left < r.Right && r.Top < r.Bottom) return SearchArea{r.Left, r.Top, r.Right - r.Left + 1, r.Bottom - r.Top + 1};
  }
  a.W = w - 2 * a.OffX;
  a.H = h - 2 * a.OffY;
  return a;
}

// The staircase sums of one trial shift d: for each sampled line j (first
// row OffY + j x step), the dark pixels of its d + 1 stairs, falling and
// rising. The straightforward kernel counts each stair with a run counter.
template <class Count>
struct CountedStairs {
  const SearchArea& a;
  Count count;
  void operator()(int32_t d, int32_t segW, int32_t n, int32_t step, int32_t* falling, int32_t* rising) const {
    for (int32_t j = 0; j < n; ++j) {
      const int32_t y0 = a.OffY + j * step;
      int32_t f = 0, r = 0;
      for (int32_t k = 0; k <= d; ++k) {
        f += count(a.OffX + k * segW, y0 + k, segW);
        r += count(a.OffX + a.W - k * segW - segW, y0 + k, segW);
      }
      falling[j] = f;
      rising[j] = r;
    }
  }
};

// The 1-bit kernel. The rows are copied with eight bytes of slack behind
// each; the stairs of a shift sit at the same places relative to the first
// row of every sampled line, so they are turned once into a list of
// (offset, mask) words, and a line's sum is the popcount of its masked
// words. Popcount ignores the order of bits, so words are read as stored.
class OneBitStairs {
public:
  OneBitStairs(const TDIB& dib, const SearchArea& a, bool countOnes)
      : a_(a), countOnes_(countOnes), stride_(size_t(dib.UsedBytesPerLine()) + 8), bytes_(stride_ * dib.Height(), 0) {
    for (uint32_t y = 0; y < dib.Height(); ++y)
      std::memcpy(bytes_.data() + y * stride_, dib.ScanLine(int32_t(y)), dib.UsedBytesPerLine());
  }

  void operator()(int32_t d, int32_t segW, int32_t n, int32_t step, int32_t* falling, int32_t* rising) {
    fallingWords_.clear();
    risingWords_.clear();
    for (int32_t k = 0; k <= d; ++k) {
      AddRun(fallingWords_, k, a_.OffX + k * segW, segW);
      AddRun(risingWords_, k, a_.OffX + a_.W - k * segW - segW, segW);
    }
    const int32_t all = segW > 0 ? (d + 1) * segW : 0;  // pixels of one line's stairs
    for (int32_t j = 0; j < n; ++j) {
      const uint8_t* first = bytes_.data() + size_t(a_.OffY + j * step) * stride_;
      const int32_t f = Ones(first, fallingWords_), r = Ones(first, risingWords_);
      falling[j] = countOnes_ ? f : all - f;
      rising[j] = countOnes_ ? r : all - r;
    }
  }

private:
  struct Word {
    size_t offset;  // from the first byte of the line's first row
    uint64_t mask;  // the stair's pixels among the eight bytes there
  };

  // Pixels x .. x + w - 1 of row k of a line, as whole words.
  void AddRun(std::vector<Word>& words, int32_t k, int32_t x, int32_t w) const {
    size_t offset = size_t(k) * stride_ + (size_t(x) >> 3);
    uint32_t start = uint32_t(x) & 7;  // bits to skip, pixel 0 being the top bit
    for (uint32_t left = uint32_t(std::max(w, 0)); left > 0;) {
      const uint32_t take = std::min(64 - start, left);
      uint64_t bigEndian = ~uint64_t(0) >> start;
      if (start + take < 64) bigEndian &= ~(~uint64_t(0) >> (start + take));
      words.push_back({offset, __builtin_bswap64(bigEndian)});
      offset += 8;
      left -= take;
      start = 0;
    }
  }

  static int32_t Ones(const uint8_t* first, const std::vector<Word>& words) {
    int32_t n = 0;
    for (const Word& w : words) {
      uint64_t v;
      std::memcpy(&v, first + w.offset, 8);
      n += std::popcount(v & w.mask);
    }
    return n;
  }

  const SearchArea& a_;
  bool countOnes_;
  size_t stride_;
  std::vector<uint8_t> bytes_;
  std::vector<Word> fallingWords_, risingWords_;
};

// arcsin(x) in radians, as ArcTan(x / Sqrt(1 - x^2)); |x| = 1 gives +-pi/2.
Extended ArcSin(Extended x) {
  const Extended c = 1 - x * x;
  if (c == 0) return x > 0 ? kPi / 2 : -kPi / 2;
  return std::atan(x / FSqrt(c));
}

// The whole search on one depth; stairs(d, segW, n, step, falling, rising)
// fills the two profiles of a trial shift.
template <class Stairs>
double SearchSkew(const TDIB& dib, const SearchArea& a, double maxAngle, double accuracyAngle, int32_t step,
                  Stairs stairs) {
  if (step < 1) step = std::max<int32_t>(1, CheckedCast<int32_t>(Round(Extended(dib.YResolution()) / 2.54L / 20)));
  const int32_t passes = accuracyAngle > 0 ? 1 : 5;
  const Extended maxRad = std::fabs(Extended(maxAngle)) * kPi / 180;
  std::vector<int32_t> falling(size_t(std::max(a.H, 0))), rising(falling.size());

  int64_t bestScore = 0;
  int32_t bestShift = 0;
  auto shiftAngle = [&] { return ArcSin(FDiv(Extended(bestShift), Extended(a.W))); };

  auto trial = [&](int32_t d) {
    const int32_t segW = a.W / (d + 1);
    const int32_t n = (a.H - d) / step;
    if (n <= 0) return;
    stairs(d, segW, n, step, falling.data(), rising.data());
    const int64_t fs = CalcHistSquaredDeviation(falling.data(), n);
    if (fs > bestScore) bestScore = fs, bestShift = -d;
    const int64_t rs = CalcHistSquaredDeviation(rising.data(), n);
    if (rs > bestScore) bestScore = rs, bestShift = d;
  };

  static constexpr double kRefine[4] = {0.25, 0.1, 0.01, 0.001};
  for (int32_t pass = 0; pass < passes; ++pass) {
    int32_t lower, upper, inc;
    if (pass == 0) {
      lower = 0;
      upper = std::min<int64_t>(a.H, Round(std::sin(maxRad) * a.W));
      const double A = passes == 1 ? accuracyAngle : 0.25;
      inc = std::max(1, IntDiv(upper, CheckedCast<int32_t>(Round(Extended(maxAngle) / A))));
    } else {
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

}  // namespace

// DetectSkew
//   MaxAngle: the largest angle searched, degrees. AccuracyAngle: the step of
//   one search, or 0 or less for the five-pass search. Step: rows between
//   sampled lines, below 1 for half a millimetre at the vertical resolution.
//   SkipEdgePixel: 0 the whole image, a positive margin in pixels, -1 .. -49
//   a margin in percent (each at most a third of the side), -50 or below the
//   page inside the black border (note 4).
//   Returns degrees, 0 for a blank page or another format. Raises EDivByZero
//   when Round(MaxAngle / step) is 0.
double TDIB::DetectSkew(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel) const {
  switch (PixelFormat()) {
    case pf1bit: return DetectSkew1Bit(MaxAngle, AccuracyAngle, Step, SkipEdgePixel);
    case pf8bit: return DetectSkew8Bit(MaxAngle, AccuracyAngle, Step, SkipEdgePixel);
    case pf24bit: return DetectSkew24Bit(MaxAngle, AccuracyAngle, Step, SkipEdgePixel);
    default: return 0;
  }
}

double TDIB::DetectSkew1Bit(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel) const {
  const SearchArea a = AreaOf(*this, SkipEdgePixel, [this] { return PageInsideBlackBorder(); });
  const uint8_t black = uint8_t(GetBlackValue());
  auto count = [&](int32_t x, int32_t y, int32_t w) { return CountHPixelSegment1Bit(x, y, w, black); };
  if (BitCount() != 1)  // the run counter raises on rows of another depth
    return SearchSkew(*this, a, MaxAngle, AccuracyAngle, Step, CountedStairs<decltype(count)>{a, count});
  // Every stair lies inside the search area, itself inside the image.
  return SearchSkew(*this, a, MaxAngle, AccuracyAngle, Step, OneBitStairs(*this, a, black != 0));
}

double TDIB::DetectSkew8Bit(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel) const {
  const SearchArea a = AreaOf(*this, SkipEdgePixel, [this] { return PageInsideBlackBorder(); });
  const uint8_t t =
      uint8_t(SigmaThreshold(CalcHisto(a.OffX, a.OffY, a.OffX + a.W - 1, a.OffY + a.H - 1, gcWeighed), 0));
  auto count = [&](int32_t x, int32_t y, int32_t w) { return CountHPixelSegmentUnderThreshold8Bit(x, y, w, t); };
  return SearchSkew(*this, a, MaxAngle, AccuracyAngle, Step, CountedStairs<decltype(count)>{a, count});
}

double TDIB::DetectSkew24Bit(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel) const {
  const SearchArea a = AreaOf(*this, SkipEdgePixel, [this] { return PageInsideBlackBorder(); });
  const TRect r = Rect(a.OffX, a.OffY, a.OffX + a.W - 1, a.OffY + a.H - 1);
  const uint8_t t = uint8_t(SigmaThreshold(CalcHistoOnPixels(r, gcLuminance), 0));
  auto count = [&](int32_t x, int32_t y, int32_t w) {
    return CountHPixelSegmentUnderThreshold24Bit(x, y, w, t, gcLuminance);
  };
  return SearchSkew(*this, a, MaxAngle, AccuracyAngle, Step, CountedStairs<decltype(count)>{a, count});
}

// AutoDeskew
//   DetectSkew, then CorrectSkew(angle, angle, FillColor, Interpolate, False):
//   the image keeps its size. Returns the angle.
double TDIB::AutoDeskew(double MaxAngle, double AccuracyAngle, int32_t Step, int32_t SkipEdgePixel, int32_t FillColor,
                        bool Interpolate) {
  const double a = DetectSkew(MaxAngle, AccuracyAngle, Step, SkipEdgePixel);
  CorrectSkew(a, a, FillColor, Interpolate, false);
  return a;
}

// The page inside the black border: the four-side scan of the image's depth
// with no holes allowed and half of each line light; light is the white
// value, or from half the Otsu level up for gray and colour pages.
TRect TDIB::PageInsideBlackBorder() const {
  TRect r = Rect(0, 0, -1, -1);
  switch (FPixelFormat) {
    case pf1bit: ScanBorders1Bit(GetWhiteValue(), 0, r, 50); break;
    case pf8bit: {
      const int32_t t = OtsuThreshold(CalcHisto(0, 0, 0, 0, gcWeighed), 0);
      ScanBorders8Bit(int32_t(Round(Extended(t) * 0.5L)), 255, r, 0, 50);
      break;
    }
    case pf24bit: {
      const int32_t t = OtsuThreshold(CalcHistoOnPixels(ImageRect(), gcLuminanceSaturated), 0);
      ScanBorders24Bit(int32_t(Round(Extended(t) * 0.5L)), 255, r, gcLuminanceSaturated, 0, 50);
      break;
    }
    default: break;
  }
  return r;
}

}  // namespace newvcl32
