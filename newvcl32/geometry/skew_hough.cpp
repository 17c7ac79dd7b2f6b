// Skew of a page from a Hough vote over the lower edges of its ink.
//
//   TDIB::DetectSkewLines   the twenty most voted (distance, angle) cells
//   TDIB::DetectSkewNew     the skew angle: minus the mean angle of those cells,
//                           0 when nothing voted
//
// Notes
//  1. Only lower-edge pixels vote (ink with no ink directly below), so text
//     baselines and the lower edges of rules dominate and thick strokes do
//     not weigh more than thin ones.
//  2. The trial-angle tables hold x sin and y cos per angle as Doubles; the
//     distance of a vote is their difference in extended precision,
//     truncated. The votes are cast angle by angle over the list of lower-
//     edge pixels, so that the accumulator is walked with locality.
//  3. MaxAngle is clamped to 0 .. 90: above 90 degrees the cosine turns
//     negative and distances would leave the accumulator, below 0 the band
//     size would be negative. A band without angles raises EDivByZero when
//     the result list is completed, as a zero MaxAngle always did.
//  4. Without a single vote the twenty cells are all unfilled and their mean
//     would be the end of the band (+MaxAngle): a blank page would read as
//     skewed as far as the search goes, and a deskew would then rotate it by
//     that much. Nothing to measure means no skew, so the answer is 0 there;
//     a page with any vote keeps the mean of the twenty cells, unfilled ones
//     included.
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
  std::vector<double> xs;     // xs[i * width + x] = x sin(theta i)
  std::vector<double> yc;     // yc[i * height + y] = y cos(theta i)
};

int32_t BandSize(int32_t maxAngle, double accuracy) {
  return CheckedCast<int32_t>(Round(Extended(2) * maxAngle / Extended(accuracy)));
}

HoughBand MakeBand(int32_t nAngles, int32_t maxAngle, double accuracy, int32_t width, int32_t height) {
  HoughBand b;
  b.nA = nAngles;
  const size_t nA = size_t(b.nA), w = size_t(width), h = size_t(height);
  b.theta.resize(nA);
  b.xs.resize(w * nA);
  b.yc.resize(h * nA);
  for (size_t i = 0; i < nA; ++i) {
    b.theta[i] = double(Extended(i) * accuracy - maxAngle);
    const double r = double(Extended(b.theta[i]) * std::numbers::pi_v<Extended> / 180);
    const double s = double(std::sin(Extended(r))), c = double(std::cos(Extended(r)));
    for (size_t x = 0; x < w; ++x) b.xs[i * w + x] = double(Extended(x) * s);
    for (size_t y = 0; y < h; ++y) b.yc[i * h + y] = double(Extended(y) * c);
  }
  return b;
}

struct Voter {
  int32_t col, row;  // area coordinates
};

// The area's lower-edge pixels, row by row: ink whose lower neighbour is not ink.
template <class Px, class IsInk>
std::vector<Voter> Voters(const TDIB& dib, const TRect& r, int32_t w, int32_t h, IsInk isInk) {
  std::vector<Voter> voters;
  if (w <= 0 || h < 2) return voters;
  std::vector<uint8_t> cur(static_cast<size_t>(w)), below(static_cast<size_t>(w));
  InkRow<Px>(dib, r.Top, r.Left, w, isInk, cur.data());
  for (int32_t row = 0; row + 1 < h; ++row) {
    InkRow<Px>(dib, r.Top + row + 1, r.Left, w, isInk, below.data());
    for (int32_t col = 0; col < w; ++col)
      if (cur[size_t(col)] && !below[size_t(col)]) voters.push_back({col, row});
    cur.swap(below);
  }
  return voters;
}

// Trunc(yc - xs + shift) with the subtraction in extended precision. The
// double sum is within 1e-12 of it, so only a sum that close to a whole
// number is taken again in extended precision.
inline int64_t Distance(double yc, double xs, double shift) {
  const double v = yc - xs + shift;
  const int64_t t = int64_t(v);
  const double f = v - double(t);
  if (f > 1e-9 && f < 1 - 1e-9) return t;
  return int64_t(Extended(yc) - Extended(xs) + Extended(shift));
}

// One vote per voter and trial angle. The accumulator is held angle by
// angle (acc[i * nRho + rho]): the voters of one row land on neighbouring
// distances of one angle, which keeps the votes in cache.
void Vote(const std::vector<Voter>& voters, const HoughBand& b, int32_t width, int32_t height, int32_t w,
          int32_t nRho, std::vector<int32_t>& acc) {
  const double shift = w;
  for (size_t i = 0; i < size_t(b.nA); ++i) {
    const double* xs = b.xs.data() + i * size_t(width);
    const double* yc = b.yc.data() + i * size_t(height);
    int32_t* a = acc.data() + i * size_t(nRho);
    for (const Voter& v : voters) {
      const uint64_t rho = uint64_t(Distance(yc[v.row], xs[v.col], shift));
      if (rho < uint64_t(nRho)) ++a[rho];
    }
  }
}

// The twenty best cells by votes, then by lower cell number (rho x nA + i);
// only voted cells enter, the rest of the list keeps (0 votes, cell 0).
std::array<THoughLine, kVotedLines> MostVoted(const std::vector<int32_t>& acc, int32_t nA, int32_t nRho) {
  std::array<THoughLine, kVotedLines> top{};
  auto better = [](int32_t count, int32_t cell, const THoughLine& l) {
    return count > l.Count || (count == l.Count && count > 0 && cell < l.Index);
  };
  for (int32_t i = 0; i < nA; ++i) {
    const int32_t* a = acc.data() + size_t(i) * size_t(nRho);
    for (int32_t rho = 0; rho < nRho; ++rho) {
      const int32_t count = a[rho];
      if (count < top[kVotedLines - 1].Count || count == 0) continue;
      const int32_t cell = rho * nA + i;
      if (!better(count, cell, top[kVotedLines - 1])) continue;
      size_t j = kVotedLines - 1;
      top[j].Count = count;
      top[j].Index = cell;
      for (; j > 0 && better(top[j].Count, top[j].Index, top[j - 1]); --j) std::swap(top[j], top[j - 1]);
    }
  }
  return top;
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
  const int32_t nRho = CheckedMul(2, CheckedAdd(w, h));
  const int32_t cells = CheckedMul(nRho, nA);
  const HoughBand band = MakeBand(nA, MaxAngle, AccuracyAngle, int32_t(Width()), int32_t(Height()));
  std::vector<int32_t> acc(static_cast<size_t>(cells), 0);

  const int32_t black = GetBlackValue();
  std::vector<Voter> voters;
  switch (PixelFormat()) {
    case pf1bit:
      voters = Voters<PixelRow<1>>(*this, r, w, h, [black](uint32_t v) { return int32_t(v) == black; });
      break;
    case pf8bit: {
      const int32_t t = SigmaThreshold(CalcHisto(r.Left, r.Top, r.Right, r.Bottom, gcWeighed), 0);
      if (black == 0)
        voters = Voters<PixelRow<8>>(*this, r, w, h, [t](uint32_t v) { return int32_t(v) <= t; });
      else
        voters = Voters<PixelRow<8>>(*this, r, w, h, [t](uint32_t v) { return int32_t(v) > t; });
      break;
    }
    case pf24bit: {
      const int32_t t = SigmaThreshold(CalcHistoOnPixels(r, gcLuminance), 0);
      auto isInk = [t](uint32_t v) {
        const uint8_t red = uint8_t(v), green = uint8_t(v >> 8), blue = uint8_t(v >> 16);
        const int32_t mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
        return (mx + mn) / 2 <= t;
      };
      voters = Voters<PixelRow<24>>(*this, r, w, h, isInk);
      break;
    }
    default: break;
  }
  Vote(voters, band, int32_t(Width()), int32_t(Height()), w, nRho, acc);

  const std::array<THoughLine, kVotedLines> top = MostVoted(acc, nA, nRho);
  TLineArray lines(top.begin(), top.end());
  for (THoughLine& l : lines) {
    l.D = double(IntDiv(l.Index, band.nA) - w);  // raises first when the band is empty
    l.Alpha = band.theta[size_t(l.Index % band.nA)];
  }
  return lines;
}

// DetectSkewNew
//   See DetectSkewLines for the arguments and failures. The image is only read.
//   0 when no cell got a vote (see note 4).
double TDIB::DetectSkewNew(int32_t MaxAngle, TRect DetectionArea, double AccuracyAngle) const {
  const TLineArray lines = DetectSkewLines(MaxAngle, DetectionArea, AccuracyAngle);
  if (lines.front().Count == 0) return 0;
  double sum = 0;
  for (const THoughLine& l : lines) sum += l.Alpha;
  return -sum / kVotedLines;
}

}  // namespace newvcl32
