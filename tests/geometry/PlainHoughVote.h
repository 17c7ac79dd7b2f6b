// The Hough skew vote as it stood before the vote learnt to skip angles:
// every lower-edge pixel votes for every trial angle over whole tables, and
// the twenty best cells come from a scan of the whole accumulator. The
// reference the real-page tests hold DetectSkewLines to, bit for bit.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "DIBUnit.h"

namespace plainhough {

using namespace newvcl32;

inline constexpr int32_t kVotedLines = 20;

// Writes n bytes, 1 for ink and 0 otherwise. Nothing here checks the range, so left to left + n -
// 1 must lie inside the row.
template <class Px, class IsInk>
inline void InkRow(const TDIB& dib, int32_t y, int32_t left, int32_t n, IsInk isInk, uint8_t* out) {
  const uint8_t* row = dib.ScanLine(y);
  for (int32_t c = 0; c < n; ++c) out[c] = isInk(Px::Get(row, uint32_t(left + c))) ? 1 : 0;
}

// Counted from the area's top left corner, so the distances don't depend on where the area lies in
// the image.
struct Voter {
  int32_t col, row;  // area coordinates
};

// The area's lower-edge pixels: ink whose lower neighbour is not ink.
template <class Px, class IsInk>
inline std::vector<Voter> Voters(const TDIB& dib, const TRect& r, int32_t w, int32_t h, IsInk isInk) {
  std::vector<Voter> voters;
  // The last row has no lower neighbour and never votes, so a single row yields nothing.
  if (w <= 0 || h < 2) return voters;
  std::vector<uint8_t> cur(static_cast<size_t>(w)), below(static_cast<size_t>(w));
  InkRow<Px>(dib, r.Top, r.Left, w, isInk, cur.data());
  for (int32_t row = 0; row + 1 < h; ++row) {
    InkRow<Px>(dib, r.Top + row + 1, r.Left, w, isInk, below.data());
    for (int32_t col = 0; col < w; ++col)
      if (cur[size_t(col)] && !below[size_t(col)]) voters.push_back({col, row});
    // The row below becomes the current one, so each row is read only once.
    cur.swap(below);
  }
  return voters;
}

// Trunc(yc - xs + shift) with the subtraction in extended precision.
inline int64_t Distance(double yc, double xs, double shift) {
  // The cast cuts towards zero: -0.5 lands in cell 0, while -1.5 gives -1 and is dropped by the
  // caller.
  return int64_t(Extended(yc) - Extended(xs) + Extended(shift));
}

inline TLineArray PlainDetectSkewLines(const TDIB& dib, int32_t MaxAngle, TRect DetectionArea, double AccuracyAngle) {
  const TRect image = dib.ImageRect();
  TRect r;
  IntersectRect(r, DetectionArea, image);
  // An area that misses the image means the whole image.
  if (!(r.Left < r.Right && r.Top < r.Bottom)) r = image;
  const int32_t w = CheckedSub(r.Right, r.Left), h = CheckedSub(r.Bottom, r.Top);
  // This test must come first: after the next one, zero would already have become 0.01.
  if (AccuracyAngle <= 0) AccuracyAngle = 0.1;
  if (AccuracyAngle <= 0.01) AccuracyAngle = 0.01;
  MaxAngle = std::clamp(MaxAngle, 0, 90);
  // MaxAngle 30 at 0.1 gives 600 angles, -30 to 29.9; +MaxAngle itself is not tried.
  const int32_t nA = CheckedCast<int32_t>(Round(Extended(2) * MaxAngle / Extended(AccuracyAngle)));
  // The shift by w keeps distances from going negative when a pixel lies far right at a positive
  // angle.
  const int32_t nRho = CheckedMul(2, CheckedAdd(w, h));
  std::vector<int32_t> acc(size_t(CheckedMul(nRho, nA)), 0);

  const int32_t black = dib.GetBlackValue();
  std::vector<Voter> voters;
  switch (dib.PixelFormat()) {
    case pf1bit:
      voters = Voters<PixelRow<1>>(dib, r, w, h, [black](uint32_t v) { return int32_t(v) == black; });
      break;
    case pf8bit: {
      const int32_t t = SigmaThreshold(dib.CalcHisto(r.Left, r.Top, r.Right, r.Bottom, gcWeighed), 0);
      // Where black is not value 0, ink lies above the threshold.
      if (black == 0)
        voters = Voters<PixelRow<8>>(dib, r, w, h, [t](uint32_t v) { return int32_t(v) <= t; });
      else
        voters = Voters<PixelRow<8>>(dib, r, w, h, [t](uint32_t v) { return int32_t(v) > t; });
      break;
    }
    case pf24bit: {
      const int32_t t = SigmaThreshold(dib.CalcHistoOnPixels(r, gcLuminance), 0);
      voters = Voters<PixelRow<24>>(dib, r, w, h, [t](uint32_t v) {
        const uint8_t red = uint8_t(v), green = uint8_t(v >> 8), blue = uint8_t(v >> 16);
        return (std::max({red, green, blue}) + std::min({red, green, blue})) / 2 <= t;
      });
      break;
    }
    // Other depths get no voters, so all returned lines have Count 0.
    default: break;
  }
  std::vector<double> theta(static_cast<size_t>(nA));
  std::vector<double> xs(static_cast<size_t>(w)), yc(static_cast<size_t>(h));
  for (int32_t i = 0; i < nA; ++i) {
    // Each rounding to double can move a vote to a neighbouring cell, so these steps must stay as
    // they are for a bit-exact reference.
    theta[size_t(i)] = double(Extended(i) * AccuracyAngle - MaxAngle);
    const double rad = double(Extended(theta[size_t(i)]) * std::numbers::pi_v<Extended> / 180);
    const double s = double(std::sin(Extended(rad))), c = double(std::cos(Extended(rad)));
    for (size_t x = 0; x < xs.size(); ++x) xs[x] = double(Extended(x) * s);
    for (size_t y = 0; y < yc.size(); ++y) yc[y] = double(Extended(y) * c);
    int32_t* a = acc.data() + size_t(i) * size_t(nRho);
    for (const Voter& v : voters) {
      const uint64_t rho = uint64_t(Distance(yc[size_t(v.row)], xs[size_t(v.col)], double(w)));
      // A negative distance became a huge unsigned value, so one comparison guards both ends.
      if (rho < uint64_t(nRho)) ++a[rho];
    }
  }
  // The twenty best cells by votes, then by lower cell number (rho x nA + i).
  std::array<THoughLine, kVotedLines> top{};
  // The scan goes angle by angle but cells are numbered by rho first, so ties need the explicit
  // test. With nA 600, rho 4 at angle 7 is cell 2407 and beats the earlier scanned rho 5 at angle
  // 0, cell 3000.
  auto better = [](int32_t count, int32_t cell, const THoughLine& l) {
    return count > l.Count || (count == l.Count && count > 0 && cell < l.Index);
  };
  for (int32_t i = 0; i < nA; ++i)
    for (int32_t rho = 0; rho < nRho; ++rho) {
      const int32_t count = acc[size_t(i) * size_t(nRho) + size_t(rho)];
      const int32_t cell = rho * nA + i;
      if (!better(count, cell, top[kVotedLines - 1])) continue;
      // The new cell replaces the weakest entry and moves up to its place, keeping the list
      // sorted.
      size_t j = kVotedLines - 1;
      top[j] = {count, cell, 0, 0};
      for (; j > 0 && better(top[j].Count, top[j].Index, top[j - 1]); --j) std::swap(top[j], top[j - 1]);
    }
  TLineArray lines(top.begin(), top.end());
  for (THoughLine& l : lines) {
    // Undoes the numbering and the shift: cell 2407 with nA 600 and w 100 gives D = 4 - 100 = -96
    // and angle 7. An unfilled entry reads as cell 0, so only its zero Count tells it apart.
    l.D = double(IntDiv(l.Index, nA) - w);
    l.Alpha = theta[size_t(l.Index % nA)];
  }
  return lines;
}

}  // namespace plainhough
