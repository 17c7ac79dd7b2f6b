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

using namespace newvcl32;

namespace {

// ---- DetectSkew1Bit, one run counter call per stair ----------------------------

struct Area {
  int32_t OffX, OffY, W, H;
};

Area PlainArea(const TDIB& dib, int32_t skip) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  Area a{0, 0, w, h};
  if (skip >= 1) {
    a.OffX = std::min(skip, w / 3);
    a.OffY = std::min(skip, h / 3);
  } else if (skip <= -1 && skip >= -49) {
    a.OffX = std::min(CheckedCast<int32_t>(-Round(Extended(w) * skip / 100)), w / 3);
    a.OffY = std::min(CheckedCast<int32_t>(-Round(Extended(h) * skip / 100)), h / 3);
  }  // the search area is not what changed: the margins serve to move the runs
  a.W = w - 2 * a.OffX;
  a.H = h - 2 * a.OffY;
  return a;
}

double PlainDetectSkew1Bit(const TDIB& dib, double maxAngle, double accuracyAngle, int32_t step, int32_t skip) {
  constexpr Extended kPi = std::numbers::pi_v<Extended>;
  const Area a = PlainArea(dib, skip);
  const uint8_t black = uint8_t(dib.GetBlackValue());
  auto count = [&](int32_t x, int32_t y, int32_t w) { return dib.CountHPixelSegment1Bit(x, y, w, black); };
  if (step < 1) step = std::max<int32_t>(1, CheckedCast<int32_t>(Round(Extended(dib.YResolution()) / 2.54L / 20)));
  const int32_t passes = accuracyAngle > 0 ? 1 : 5;
  const Extended maxRad = std::fabs(Extended(maxAngle)) * kPi / 180;
  std::vector<int32_t> falling(size_t(std::max(a.H, 0))), rising(falling.size());
  int64_t bestScore = 0;
  int32_t bestShift = 0;
  auto arcSin = [&](Extended x) -> Extended {
    const Extended c = 1 - x * x;
    if (c == 0) return x > 0 ? kPi / 2 : -kPi / 2;
    return std::atan(x / FSqrt(c));
  };
  auto shiftAngle = [&] { return arcSin(FDiv(Extended(bestShift), Extended(a.W))); };
  auto trial = [&](int32_t d) {
    const int32_t segW = a.W / (d + 1);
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

// ---- DetectSkewLines, every voter for every angle over whole tables ----------------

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

TLineArray PlainDetectSkewLines(const TDIB& dib, int32_t MaxAngle, TRect DetectionArea, double AccuracyAngle) {
  const TRect image = dib.ImageRect();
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
  const HoughBand band = MakeBand(nA, MaxAngle, AccuracyAngle, int32_t(dib.Width()), int32_t(dib.Height()));
  std::vector<int32_t> acc(static_cast<size_t>(cells), 0);

  const int32_t black = dib.GetBlackValue();
  std::vector<Voter> voters;
  switch (dib.PixelFormat()) {
    case pf1bit:
      voters = Voters<PixelRow<1>>(dib, r, w, h, [black](uint32_t v) { return int32_t(v) == black; });
      break;
    case pf8bit: {
      const int32_t t = SigmaThreshold(dib.CalcHisto(r.Left, r.Top, r.Right, r.Bottom, gcWeighed), 0);
      if (black == 0)
        voters = Voters<PixelRow<8>>(dib, r, w, h, [t](uint32_t v) { return int32_t(v) <= t; });
      else
        voters = Voters<PixelRow<8>>(dib, r, w, h, [t](uint32_t v) { return int32_t(v) > t; });
      break;
    }
    case pf24bit: {
      const int32_t t = SigmaThreshold(dib.CalcHistoOnPixels(r, gcLuminance), 0);
      auto isInk = [t](uint32_t v) {
        const uint8_t red = uint8_t(v), green = uint8_t(v >> 8), blue = uint8_t(v >> 16);
        const int32_t mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
        return (mx + mn) / 2 <= t;
      };
      voters = Voters<PixelRow<24>>(dib, r, w, h, isInk);
      break;
    }
    default: break;
  }
  Vote(voters, band, int32_t(dib.Width()), int32_t(dib.Height()), w, nRho, acc);

  const std::array<THoughLine, kVotedLines> top = MostVoted(acc, nA, nRho);
  TLineArray lines(top.begin(), top.end());
  for (THoughLine& l : lines) {
    l.D = double(IntDiv(l.Index, band.nA) - w);  // raises first when the band is empty
    l.Alpha = band.theta[size_t(l.Index % band.nA)];
  }
  return lines;
}

}  // namespace

TEST(SkewRealPages, HoughVoteMatchesThePlainVote) {
  struct Args {
    int32_t maxAngle;
    TRect area;
    double accuracy;
  } const cases[] = {{15, TRect{0, 0, 0, 0}, 0.1}, {7, TRect{0, 0, 0, 0}, 0.1}, {4, TRect{37, 21, 700, 400}, 0.05}};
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
  for (size_t i = 0; i < 3; ++i) {
    for (const Args& c : cases) {
      auto one = pages[i].Dib->Duplicate();
      auto eight = IndicesAs8Bit(*one);
      one->CorrectSkew(c.angle, c.angle, c.fill, false, c.enlarge);
      eight->CorrectSkew(c.angle, c.angle, c.fill, false, c.enlarge);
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
