// Skew of a page from a Hough vote over the lower edges of its ink.
//
//   TDIB::DetectSkewLines   the twenty most voted (distance, angle) cells
//   TDIB::DetectSkewNew     the skew angle: minus the mean angle of those cells
//
// Notes
//  1. Only lower-edge pixels vote (ink with no ink directly below), so text
//     baselines and the lower edges of rules dominate and thick strokes do
//     not weigh more than thin ones.
//  2. The trial-angle tables hold x sin and y cos per angle as Doubles, laid
//     out angle-fastest so that one vote walks them in memory order; the
//     distance is taken in extended precision and truncated, so a vote lands
//     in the cell the stored Doubles put it in, whatever the compiler does.
//  3. MaxAngle is clamped to 0 .. 90: above 90 degrees the cosine turns
//     negative and distances would leave the accumulator, below 0 the band
//     size would be negative. A band without angles raises EDivByZero when
//     the result list is completed, as a zero MaxAngle always did.
#include <algorithm>
#include <array>
#include <numbers>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

constexpr int32_t kVotedLines = 20;

// Marks the ink pixels of area columns Left .. Left + n - 1 of row y.
template <class Px, class IsInk>
void InkRow(const TDIB& dib, int32_t y, int32_t left, int32_t n, IsInk isInk, uint8_t* out) {
  const uint8_t* row = dib.ScanLine(y);
  for (int32_t c = 0; c < n; ++c) out[c] = isInk(Px::Get(row, uint32_t(left + c))) ? 1 : 0;
}

struct HoughBand {
  int32_t nA = 0;
  std::vector<double> theta;  // trial angle i, degrees
  std::vector<double> xs;     // xs[x * nA + i] = x sin(theta i)
  std::vector<double> yc;     // yc[y * nA + i] = y cos(theta i)
};

int32_t BandSize(int32_t maxAngle, double accuracy) {
  return CheckedCast<int32_t>(Round(Extended(2) * maxAngle / Extended(accuracy)));
}

HoughBand MakeBand(int32_t nAngles, int32_t maxAngle, double accuracy, int32_t width, int32_t height) {
  HoughBand b;
  b.nA = nAngles;
  const size_t nA = size_t(b.nA);
  b.theta.resize(nA);
  std::vector<double> s(nA), c(nA);
  for (size_t i = 0; i < nA; ++i) {
    b.theta[i] = double(Extended(i) * accuracy - maxAngle);
    const double r = double(Extended(b.theta[i]) * std::numbers::pi_v<Extended> / 180);
    s[i] = double(std::sin(Extended(r)));
    c[i] = double(std::cos(Extended(r)));
  }
  b.xs.resize(size_t(width) * nA);
  b.yc.resize(size_t(height) * nA);
  for (size_t x = 0; x < size_t(width); ++x)
    for (size_t i = 0; i < nA; ++i) b.xs[x * nA + i] = double(Extended(x) * s[i]);
  for (size_t y = 0; y < size_t(height); ++y)
    for (size_t i = 0; i < nA; ++i) b.yc[y * nA + i] = double(Extended(y) * c[i]);
  return b;
}

// Walks the area's rows top-down; every ink pixel whose lower neighbour is
// not ink adds one vote to each trial angle's cell.
template <class Px, class IsInk>
void Vote(const TDIB& dib, const TRect& r, int32_t w, int32_t h, const HoughBand& b, IsInk isInk,
          std::vector<int32_t>& acc) {
  const size_t nA = size_t(b.nA);
  if (w <= 0 || h < 2 || nA == 0) return;
  const uint32_t cells = uint32_t(acc.size());
  const Extended shift = w;
  std::vector<uint8_t> cur(static_cast<size_t>(w)), below(static_cast<size_t>(w));
  InkRow<Px>(dib, r.Top, r.Left, w, isInk, cur.data());
  for (int32_t row = 0; row + 1 < h; ++row) {
    InkRow<Px>(dib, r.Top + row + 1, r.Left, w, isInk, below.data());
    const double* yc = b.yc.data() + size_t(row) * nA;
    for (int32_t col = 0; col < w; ++col) {
      if (!cur[size_t(col)] || below[size_t(col)]) continue;
      const double* xs = b.xs.data() + size_t(col) * nA;
      for (size_t i = 0; i < nA; ++i) {
        const int64_t rho = int64_t(Extended(yc[i]) - Extended(xs[i]) + shift);
        const uint64_t cell = uint64_t(rho) * nA + i;
        if (cell < cells) ++acc[size_t(cell)];
      }
    }
    cur.swap(below);
  }
}

}  // namespace

// DetectSkewLines
//   Any area; one that keeps fewer than two columns or rows of the image
//   after clipping means the whole image. AccuracyAngle not above 0 means
//   0.1, at most 0.01 means 0.01. Returns twenty entries, most votes first;
//   of equal votes the lower cell number first; cells nobody voted for stay
//   at cell 0.
//   Raises EIntOverflow for an image without rows or columns or a band too
//   large for 32-bit cell numbers, EDivByZero for a band without angles.
TLineArray TDIB::DetectSkewLines(int32_t MaxAngle, TRect DetectionArea, double AccuracyAngle) const {
  const TRect image = ImageRect();
  TRect r;
  IntersectRect(r, DetectionArea, image);
  if (!(r.Left < r.Right && r.Top < r.Bottom)) r = image;
  const int32_t w = CheckedSub(r.Right, r.Left), h = CheckedSub(r.Bottom, r.Top);

  if (AccuracyAngle <= 0) AccuracyAngle = 0.1;
  if (AccuracyAngle <= 0.01) AccuracyAngle = 0.01;
  MaxAngle = std::clamp(MaxAngle, 0, 90);

  // The band size is checked before any table is built.
  const int32_t nA = BandSize(MaxAngle, AccuracyAngle);
  const int32_t cells = CheckedMul(CheckedMul(2, CheckedAdd(w, h)), nA);
  const HoughBand band = MakeBand(nA, MaxAngle, AccuracyAngle, int32_t(Width()), int32_t(Height()));
  std::vector<int32_t> acc(static_cast<size_t>(cells), 0);

  const int32_t black = GetBlackValue();
  switch (PixelFormat()) {
    case pf1bit:
      Vote<PixelRow<1>>(*this, r, w, h, band, [black](uint32_t v) { return int32_t(v) == black; }, acc);
      break;
    case pf8bit: {
      const int32_t t = SigmaThreshold(CalcHisto(r.Left, r.Top, r.Right, r.Bottom, gcWeighed), 0);
      if (black == 0)
        Vote<PixelRow<8>>(*this, r, w, h, band, [t](uint32_t v) { return int32_t(v) <= t; }, acc);
      else
        Vote<PixelRow<8>>(*this, r, w, h, band, [t](uint32_t v) { return int32_t(v) > t; }, acc);
      break;
    }
    case pf24bit: {
      const int32_t t = SigmaThreshold(CalcHistoOnPixels(r, gcLuminance), 0);
      auto isInk = [t](uint32_t v) {
        const uint8_t red = uint8_t(v), green = uint8_t(v >> 8), blue = uint8_t(v >> 16);
        const int32_t mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
        return (mx + mn) / 2 <= t;
      };
      Vote<PixelRow<24>>(*this, r, w, h, band, isInk, acc);
      break;
    }
    default: break;
  }

  std::array<THoughLine, kVotedLines> top{};
  for (size_t k = 0; k < acc.size(); ++k) {
    if (acc[k] <= top[kVotedLines - 1].Count) continue;
    size_t j = kVotedLines - 1;
    top[j].Count = acc[k];
    top[j].Index = int32_t(k);
    for (; j > 0 && top[j].Count > top[j - 1].Count; --j) std::swap(top[j], top[j - 1]);
  }
  TLineArray lines(top.begin(), top.end());
  for (THoughLine& l : lines) {
    l.D = double(IntDiv(l.Index, band.nA) - w);  // raises first when the band is empty
    l.Alpha = band.theta[size_t(l.Index % band.nA)];
  }
  return lines;
}

// DetectSkewNew
//   See DetectSkewLines for the arguments and failures. The image is only read.
double TDIB::DetectSkewNew(int32_t MaxAngle, TRect DetectionArea, double AccuracyAngle) const {
  const TLineArray lines = DetectSkewLines(MaxAngle, DetectionArea, AccuracyAngle);
  double sum = 0;
  for (const THoughLine& l : lines) sum += l.Alpha;
  return -sum / kVotedLines;
}

}  // namespace newvcl32
