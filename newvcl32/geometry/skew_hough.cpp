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
//     truncated. The votes are cast one angle at a time, so that the tables
//     and the distances of that angle stay in cache; the twenty best cells
//     are chosen as each angle is done (in any order of angles: the choice
//     does not depend on it).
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
//  5. The vote runs in 32.32 fixed point (see AngleVote), which is exact
//     except for distances within 2e-9 of a whole number; an angle with one
//     of those is voted again in extended precision.
//  6. Most angles are not voted at all. A cheap bound of every angle's
//     best cell (AngleVote::Bound, one add per chunk of the voters of a row
//     within twelve columns, three beyond 16 degrees, rather than one per
//     voter, its cells from integer sine and cosine without tables) orders
//     the angles; they are voted best bound first, and the vote stops at
//     the first angle whose bound is below the twentieth entry, as no cell
//     of it or of the angles after it could enter the list. On a cheque
//     some ten to fifteen of the 300 angles are voted.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <numbers>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

constexpr int32_t kVotedLines = 20;

// Ink flags of area columns 0 .. n - 1 of a row, one bit each, column 64k
// in the top bit of word k; the bits after column n - 1 are 0.
using InkWords = std::vector<uint64_t>;

template <class Px, class IsInk>
void InkRow(const TDIB& dib, int32_t y, int32_t left, int32_t n, IsInk isInk, InkWords& out) {
  const uint8_t* row = dib.ScanLine(y);
  std::fill(out.begin(), out.end(), 0);
  for (int32_t c = 0; c < n; ++c)
    if (isInk(Px::Get(row, uint32_t(left + c)))) out[size_t(c) >> 6] |= uint64_t(1) << (63 - (c & 63));
}

// The same for a 1-bit row, eight bytes at a time: `slack` is a copy of the
// row with room behind it for the last word's reads.
void InkRow1Bit(const TDIB& dib, int32_t y, int32_t left, int32_t n, bool blackIsOne, std::vector<uint8_t>& slack,
                InkWords& out) {
  std::memcpy(slack.data(), dib.ScanLine(y), dib.UsedBytesPerLine());
  const uint32_t shift = uint32_t(left) & 7;
  for (size_t k = 0; k < out.size(); ++k) {
    const uint8_t* p = slack.data() + (size_t(left) >> 3) + 8 * k;
    uint64_t v;
    std::memcpy(&v, p, 8);
    v = __builtin_bswap64(v);
    if (shift) v = (v << shift) | (uint64_t(p[8]) >> (8 - shift));
    out[k] = blackIsOne ? v : ~v;
  }
  if (n & 63) out.back() &= ~uint64_t(0) << (64 - (n & 63));
}

// Widest groups of voters of one row that the bound of AngleVote takes as
// one: wide ones for angles up to about 16 degrees, narrow ones beyond,
// where the wide ones would spread over too many cells.
constexpr int32_t kWideChunk = 12, kNarrowChunk = 3;

// The lower-edge pixels in area coordinates, row by row: the columns of
// row rows[j].row are cols[rows[j].begin .. rows[j].end - 1]. The same
// pixels again as chunks of each width: from left to right, the voters of
// a row within that many columns of the first one not yet in a chunk;
// chunk k begins at column first[k] and holds length[k] voters, and the
// chunks of rows[j] end before rowEnd[j].
struct Voters {
  struct Row {
    int32_t row;
    size_t begin, end;
  };
  struct Chunks {
    std::vector<int32_t> first, length;
    std::vector<size_t> rowEnd;
  };
  std::vector<int32_t> cols;
  std::vector<Row> rows;
  Chunks wide, narrow;

  // Appends the set bits of `edges` as the voters of area row `row`.
  void AddRow(const InkWords& edges, int32_t row) {
    const size_t begin = cols.size();
    for (size_t k = 0; k < edges.size(); ++k)
      for (uint64_t m = edges[k]; m != 0;) {
        const int32_t lead = std::countl_zero(m);
        cols.push_back(int32_t(k * 64) + lead);
        m &= ~((uint64_t(1) << 63) >> lead);
      }
    if (cols.size() == begin) return;
    rows.push_back({row, begin, cols.size()});
    // Both widths in one pass; each row's first voter opens a chunk.
    int32_t wideFirst = cols[begin] - kWideChunk, narrowFirst = cols[begin] - kNarrowChunk;
    for (size_t k = begin; k < cols.size(); ++k) {
      const int32_t c = cols[k];
      if (c - wideFirst < kWideChunk) {
        ++wide.length.back();
      } else {
        wide.first.push_back(wideFirst = c);
        wide.length.push_back(1);
      }
      if (c - narrowFirst < kNarrowChunk) {
        ++narrow.length.back();
      } else {
        narrow.first.push_back(narrowFirst = c);
        narrow.length.push_back(1);
      }
    }
    wide.rowEnd.push_back(wide.first.size());
    narrow.rowEnd.push_back(narrow.first.size());
  }
};

int32_t BandSize(int32_t maxAngle, double accuracy) {
  return CheckedCast<int32_t>(Round(Extended(2) * maxAngle / Extended(accuracy)));
}

// Trial angle i, degrees.
double TrialAngle(int32_t i, int32_t maxAngle, double accuracy) {
  return double(Extended(i) * accuracy - maxAngle);
}

// double(Extended(n) x f). Below 2^11, n has at most 11 significant bits and
// the product at most 64: exact in extended precision, so the one rounding
// to double is the processor's double product.
inline double ProductAsExtended(int32_t n, double f) {
  return n < 2048 ? double(n) * f : double(Extended(n) * f);
}

// The sine and cosine of trial angle theta (degrees).
void SinCos(double theta, double& s, double& c) {
  const double r = double(Extended(theta) * std::numbers::pi_v<Extended> / 180);
  s = double(std::sin(Extended(r)));
  c = double(std::cos(Extended(r)));
}

// The tables of one trial angle: x sin for the area's w columns, y cos for
// its h rows.
void AngleTables(double theta, std::vector<double>& xs, std::vector<double>& yc) {
  double s, c;
  SinCos(theta, s, c);
  for (size_t x = 0; x < xs.size(); ++x) xs[x] = ProductAsExtended(int32_t(x), s);
  for (size_t y = 0; y < yc.size(); ++y) yc[y] = ProductAsExtended(int32_t(y), c);
}

// The area's lower-edge pixels, row by row: ink whose lower
// neighbour is not ink. inkRow(y, words) gives the ink of image row y.
template <class InkOf>
Voters LowerEdges(const TRect& r, int32_t w, int32_t h, InkOf inkRow) {
  Voters voters;
  if (w <= 0 || h < 2) return voters;
  const size_t words = (size_t(w) + 63) / 64;
  InkWords cur(words), below(words), edges(words);
  inkRow(r.Top, cur);
  for (int32_t row = 0; row + 1 < h; ++row) {
    inkRow(r.Top + row + 1, below);
    for (size_t k = 0; k < words; ++k) edges[k] = cur[k] & ~below[k];
    voters.AddRow(edges, row);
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

// The votes of one trial angle: a[rho] gains one per voter at distance rho.
//
// The distances are taken in 32.32 fixed point: x sin and y cos + W' are
// each within 2^-32 of their Doubles, so a fixed-point distance lies within
// 5e-10 of the exact one, and its whole part is the truncation whenever its
// fraction keeps 2^-29 (about 2e-9) from a whole number. If any distance of
// the angle comes closer, the angle is voted again distance by distance in
// extended precision (not at 0 degrees: there the tables hold whole numbers
// and the fixed point is exact). Neighbouring voters of a row add into two halves of
// the accumulator in turn, so that runs of votes for one cell do not wait
// on each other; the halves are summed at the end.
class AngleVote {
public:
  AngleVote(int32_t w, int32_t h, int32_t nRho)
      : w_(w), h_(h), nRho_(nRho), xs_(size_t(std::max(w, 0))), yc_(size_t(std::max(h - 1, 0))), xFixed_(xs_.size()),
        yFixed_(yc_.size()), halves_(2 * size_t(nRho)), acc_(size_t(nRho)) {}

  // The votes of trial angle theta (degrees), one entry per distance.
  const std::vector<int32_t>& Cast(const Voters& voters, double theta) {
    double s, c;
    SinCos(theta, s, c);
    if (!FixedTables(voters, s, c)) return Exact(voters, theta);
    // Only the cells rhoLow_ .. rhoHigh_ can gain votes, and only they are
    // offered (see Voted).
    std::fill(halves_.begin() + rhoLow_, halves_.begin() + rhoHigh_ + 1, 0);
    std::fill(halves_.begin() + nRho_ + rhoLow_, halves_.begin() + nRho_ + rhoHigh_ + 1, 0);
    // A fraction within 2^-29 of a whole number, 8 units of 2^-32 either
    // side, leaves less than 16 in the low word of distance + 8.
    constexpr uint32_t kMargin = 8;
    uint32_t nearest = ~uint32_t(0);
    int32_t* const even = halves_.data();
    int32_t* const odd = halves_.data() + nRho_;
    const int32_t* cols = voters.cols.data();
    for (const Voters::Row& row : voters.rows) {
      const int64_t y = yFixed_[size_t(row.row)];
      size_t k = row.begin;
      for (; k + 1 < row.end; k += 2) {
        const int64_t a = y - xFixed_[size_t(cols[k])], b = y - xFixed_[size_t(cols[k + 1])];
        nearest = std::min({nearest, uint32_t(a + kMargin), uint32_t(b + kMargin)});
        ++even[a >> 32];
        ++odd[b >> 32];
      }
      if (k < row.end) {
        const int64_t a = y - xFixed_[size_t(cols[k])];
        nearest = std::min(nearest, uint32_t(a + kMargin));
        ++even[a >> 32];
      }
    }
    if (nearest < 2 * kMargin && !(s == 0 && c == 1)) return Exact(voters, theta);
    for (int64_t rho = rhoLow_; rho <= rhoHigh_; ++rho) acc_[size_t(rho)] = even[rho] + odd[rho];
    return acc_;
  }

  // The cells the last Cast may have voted for: first and one past the last.
  std::pair<int32_t, int32_t> Voted() const { return {int32_t(rhoLow_), int32_t(rhoHigh_ + 1)}; }

  // A number no cell of trial angle theta exceeds in Cast, for a fraction
  // of its cost: one add per chunk rather than one per voter, and no
  // tables.
  //
  // Take d' = (y C + W' 2^32 - x S) / 2^32 for a voter at (x, y), with S
  // and C the sine and cosine as Doubles times 2^32, rounded to integers
  // (within 1/2 each): d' lies within (w + h) 2^-33 of y cos - x sin + W' in
  // the Doubles. The distance Cast takes, exact, lies within (w + h) 2^-51
  // of that same sum over the Doubles of its tables (products rounded once,
  // or twice beyond 2^11; the extended sums are closer still). So with
  // delta = (w + h) 2^-32 the exact distance lies within delta of d', and
  // across a chunk it moves one way by at most L = (width - 1) |sin| (plus
  // roundings of the same size). Each chunk adds its count of voters at
  // cell c0 = floor(d' + delta) of its first column (sine not negative) or
  // floor(d' - delta) (negative). Its voters' exact distances then lie
  // within c0 + 1 (exclusive) and c0 - L - 2 delta, or within c0 and
  // c0 + 1 + L + 2 delta (exclusive), all above 0 (checked below, delta
  // stays below 1/4), so their truncations are cells c0 - ceil(L + 2 delta)
  // .. c0, or c0 .. c0 + ceil(L + 2 delta). The chunks of a cell's voters
  // were thus added within a run of ceil(L + 2 delta) + 1 neighbouring
  // cells, and the greatest sum of that many neighbouring cells bounds the
  // angle. When the least distance could come near 0 (an angle of about 90
  // degrees) there is no bound, and the angle must be voted.
  int32_t Bound(const Voters& voters, double theta) {
    double s, c;
    SinCos(theta, s, c);
    if (voters.cols.empty()) return std::numeric_limits<int32_t>::max();
    const bool wide = (kWideChunk - 1) * std::fabs(s) < 3;
    const int32_t width = wide ? kWideChunk : kNarrowChunk;
    const Voters::Chunks& chunks = wide ? voters.wide : voters.narrow;
    const int64_t sine = int64_t(std::nearbyint(s * kOne)), cosine = int64_t(std::nearbyint(c * kOne));
    const int64_t shift = int64_t(w_) << 32;
    // delta 2^32, toward the side the chunk's distances do not spread to;
    // the 1e-9 covers the rounding of L.
    const int64_t lean = s < 0 ? -int64_t(w_ + h_) : int64_t(w_ + h_);
    const int64_t span = 1 + int64_t(std::ceil((width - 1) * std::fabs(s) + 2 * double(w_ + h_) / kOne + 1e-9));
    // The least and greatest d' over the area (y C and x S are monotone).
    const int64_t xEnd = int64_t(w_ - 1) * sine, yEnd = int64_t(h_ - 2) * cosine;
    const int64_t dLow = std::min<int64_t>(0, yEnd) + shift - std::max<int64_t>(0, xEnd);
    const int64_t dHigh = std::max<int64_t>(0, yEnd) + shift - std::min<int64_t>(0, xEnd);
    if (dLow < int64_t(kOne)) return std::numeric_limits<int32_t>::max();
    // Cell c counts at window_[c - base], with empty entries either side
    // and MostInRun's slack behind.
    const int64_t cLow = (dLow - int64_t(w_ + h_)) >> 32, cHigh = (dHigh + int64_t(w_ + h_)) >> 32;
    const int64_t base = cLow - (span - 1), n = cHigh - cLow + 1 + 2 * (span - 1);
    window_.assign(size_t(n + kRunSlack), 0);
    int32_t* const v = window_.data();
    const int32_t* const first = chunks.first.data();
    const int32_t* const length = chunks.length.data();
    size_t k = 0;
    for (size_t j = 0; j < voters.rows.size(); ++j) {
      const int64_t y = int64_t(voters.rows[j].row) * cosine + shift + lean - base * int64_t(kOne);
      for (const size_t end = chunks.rowEnd[j]; k < end; ++k) v[(y - int64_t(first[k]) * sine) >> 32] += length[k];
    }
    return MostInRun(window_.data(), n, span);
  }

private:
  static constexpr double kOne = 4294967296.0;  // 2^32; the conversions truncate, within one unit

  // The greatest sum of `span` neighbouring entries of v[0 .. n - 1], n
  // at least span and none negative, four runs at a time: the runs that
  // reach into the kRunSlack zeros behind v[n - 1] sum no more than the
  // last whole run.
  static constexpr int64_t kRunSlack = 3;
  static int32_t MostInRun(const int32_t* v, int64_t n, int64_t span) {
    __m128i most = _mm_setzero_si128();
    for (int64_t j = 0; j + span <= n; j += 4) {
      __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j));
      for (int64_t t = 1; t < span; ++t) sum = _mm_add_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j + t)));
      most = _mm_max_epi32(most, sum);
    }
    most = _mm_max_epi32(most, _mm_shuffle_epi32(most, _MM_SHUFFLE(1, 0, 3, 2)));
    most = _mm_max_epi32(most, _mm_shuffle_epi32(most, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(most);
  }

  // The fixed-point tables of x sin and y cos + W' (the Doubles of
  // AngleTables, scaled), and the range of the fixed-point cells; false when
  // the voters are none or the range leaves the accumulator.
  bool FixedTables(const Voters& voters, double s, double c) {
    FixedTable(xFixed_, s, 0);
    FixedTable(yFixed_, c, double(w_));
    // Every distance lies between the least and the greatest y term less the
    // greatest and the least x term, the end entries of the tables (each is
    // monotone: a product of a growing integer, rounded, then truncated).
    // Within 0 .. nRho - 1 (always, for angles up to 90 degrees) no vote
    // needs a range check.
    if (voters.cols.empty()) return false;
    const int64_t yLow = yFixed_.front(), yHigh = yFixed_.back();
    const int64_t xLow = std::min(xFixed_.front(), xFixed_.back()), xHigh = std::max(xFixed_.front(), xFixed_.back());
    if (yLow > yHigh || yLow - xHigh < 0 || ((yHigh - xLow) >> 32) >= nRho_) return false;
    rhoLow_ = (yLow - xHigh) >> 32;
    rhoHigh_ = (yHigh - xLow) >> 32;
    return true;
  }

  // table[n] = int64(((n f, as ProductAsExtended) + shift) 2^32), the
  // conversion truncating. Below 2^11 two entries at a time: the products
  // and sums are the same double operations, the scaling is exact, and the
  // truncated value (below 2^44) converts exactly through the bits of
  // 2^52 + 2^51 added to it.
  static void FixedTable(std::vector<int64_t>& table, double f, double shift) {
    const size_t fast = std::min<size_t>(table.size(), 2048) & ~size_t(1);
    const __m128d factor = _mm_set1_pd(f), add = _mm_set1_pd(shift), one = _mm_set1_pd(kOne);
    const __m128d magic = _mm_set1_pd(6755399441055744.0);  // 2^52 + 2^51
    for (size_t k = 0; k < fast; k += 2) {
      const __m128d n = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, int32_t(k + 1), int32_t(k)));
      const __m128d v = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(n, factor), add), one);
      const __m128d whole = _mm_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      const __m128i bits = _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(whole, magic)), _mm_castpd_si128(magic));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(table.data() + k), bits);
    }
    for (size_t k = fast; k < table.size(); ++k) table[k] = int64_t((ProductAsExtended(int32_t(k), f) + shift) * kOne);
  }

  const std::vector<int32_t>& Exact(const Voters& voters, double theta) {
    AngleTables(theta, xs_, yc_);
    rhoLow_ = 0;
    rhoHigh_ = nRho_ - 1;
    std::fill(acc_.begin(), acc_.end(), 0);
    for (const Voters::Row& row : voters.rows)
      for (size_t k = row.begin; k < row.end; ++k) {
        const int64_t rho = Distance(yc_[size_t(row.row)], xs_[size_t(voters.cols[k])], double(w_));
        if (uint64_t(rho) < uint64_t(nRho_)) ++acc_[rho];
      }
    return acc_;
  }

  int32_t w_, h_, nRho_;
  int64_t rhoLow_ = 0, rhoHigh_ = 0;
  std::vector<double> xs_, yc_;
  std::vector<int64_t> xFixed_, yFixed_;
  std::vector<int32_t> halves_, acc_, window_;
};

// The twenty best cells by votes, then by lower cell number (rho x nA + i);
// only voted cells enter, the rest of the list keeps (0 votes, cell 0). The
// choice does not depend on the order in which cells are offered.
class MostVoted {
public:
  // The cells of angle i, distances first .. end - 1 (a[rho] for each).
  void Offer(const int32_t* a, int32_t first, int32_t end, int32_t nA, int32_t i) {
    constexpr int32_t kBlock = 32;  // cells tested at once against the last entry
    for (int32_t rho = first; rho < end; ++rho) {
      if ((rho - first) % kBlock == 0 && rho + kBlock <= end) {
        int32_t most = 0;
        for (int32_t k = 0; k < kBlock; ++k) most = std::max(most, a[rho + k]);
        if (most == 0 || most < top_[kVotedLines - 1].Count) {
          rho += kBlock - 1;
          continue;
        }
      }
      const int32_t count = a[rho];
      if (count == 0) continue;
      const int32_t cell = rho * nA + i;
      if (!Better(count, cell, top_[kVotedLines - 1])) continue;
      size_t j = kVotedLines - 1;
      top_[j].Count = count;
      top_[j].Index = cell;
      for (; j > 0 && Better(top_[j].Count, top_[j].Index, top_[j - 1]); --j) std::swap(top_[j], top_[j - 1]);
    }
  }
  const std::array<THoughLine, kVotedLines>& Top() const { return top_; }

private:
  static bool Better(int32_t count, int32_t cell, const THoughLine& l) {
    return count > l.Count || (count == l.Count && count > 0 && cell < l.Index);
  }
  std::array<THoughLine, kVotedLines> top_{};
};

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
  CheckedMul(nRho, nA);  // every cell number must fit

  const int32_t black = GetBlackValue();
  Voters voters;
  auto inkRows = [&](auto px, auto isInk) {
    return LowerEdges(r, w, h, [&](int32_t y, InkWords& out) { InkRow<decltype(px)>(*this, y, r.Left, w, isInk, out); });
  };
  switch (PixelFormat()) {
    case pf1bit:
      if (BitCount() == 1) {
        std::vector<uint8_t> slack(size_t(UsedBytesPerLine()) + 16, 0);
        voters = LowerEdges(r, w, h, [&](int32_t y, InkWords& out) { InkRow1Bit(*this, y, r.Left, w, black == 1, slack, out); });
      } else {
        voters = inkRows(PixelRow<1>{}, [black](uint32_t v) { return int32_t(v) == black; });
      }
      break;
    case pf8bit: {
      const int32_t t = SigmaThreshold(CalcHisto(r.Left, r.Top, r.Right, r.Bottom, gcWeighed), 0);
      if (black == 0)
        voters = inkRows(PixelRow<8>{}, [t](uint32_t v) { return int32_t(v) <= t; });
      else
        voters = inkRows(PixelRow<8>{}, [t](uint32_t v) { return int32_t(v) > t; });
      break;
    }
    case pf24bit: {
      const int32_t t = SigmaThreshold(CalcHistoOnPixels(r, gcLuminance), 0);
      auto isInk = [t](uint32_t v) {
        const uint8_t red = uint8_t(v), green = uint8_t(v >> 8), blue = uint8_t(v >> 16);
        const int32_t mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
        return (mx + mn) / 2 <= t;
      };
      voters = inkRows(PixelRow<24>{}, isInk);
      break;
    }
    default: break;
  }
  // Angle by angle: the tables and the distances of one angle stay in cache.
  // The angles are voted in falling order of their bounds, until the bound
  // of the next is below the twentieth entry: none of its cells could enter.
  AngleVote vote(w, h, nRho);
  std::vector<std::pair<int32_t, int32_t>> order(size_t(std::max(nA, 0)));  // (bound, angle)
  for (int32_t i = 0; i < nA; ++i) order[size_t(i)] = {vote.Bound(voters, TrialAngle(i, MaxAngle, AccuracyAngle)), i};
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  });
  MostVoted best;
  for (const auto& [bound, i] : order) {
    if (bound < best.Top()[kVotedLines - 1].Count) break;
    const int32_t* const votes = vote.Cast(voters, TrialAngle(i, MaxAngle, AccuracyAngle)).data();
    const auto [first, end] = vote.Voted();
    best.Offer(votes, first, end, nA, i);
  }

  TLineArray lines(best.Top().begin(), best.Top().end());
  for (THoughLine& l : lines) {
    l.D = double(IntDiv(l.Index, nA) - w);  // raises first when the band is empty
    l.Alpha = TrialAngle(l.Index % nA, MaxAngle, AccuracyAngle);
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
