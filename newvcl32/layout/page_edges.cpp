// Page-edge detection: the long straight edges of a bright page on a
// photograph or scan.
//
//   TEdgeLine::Assign, Intersect, IntersectTopRow, IntersectBottomRow
//   ClearEdgeLines, AddEdgeLine, KeepStrongestEdgeLines, EdgeLinesAngle
//   EdgeAccumulator      Sobel magnitude -> local binarisation -> line accumulator
//   ReadEdgeLine         accumulator cell -> TEdgeLine
//   TDIB::FindLeftRightEdges, TDIB::FindTopBottomEdges
//
// Notes
//  1. Edge pixels well inside the page (the central rectangle of half the
//     width and height) do not vote: text and pictures would outvote the
//     page border otherwise.
//  2. A finder collects candidate lines on each side of the middle, lowering
//     a side's vote threshold by a tenth after an attempt that found none
//     there, then takes the pair of similar strength and direction whose
//     middle lies in the central fifth and that encloses the largest area.
//     A side left empty competes with the image border instead.
//  3. On the side of theta 0 the left/right finder accepts a tilt of 10
//     degrees whatever MaxSkew says; callers tuned to that asymmetry.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"
#include "layout/EdgeLine.h"
#include "platform/Runtime.h"

namespace newvcl32 {

using vcl::Extended;
using vcl::TPoint;

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288L;
constexpr int32_t kMaxCandidates = 128;
constexpr int32_t kMaxPairAngle = 10;
constexpr int32_t kLeftSkewLimit = 10;

// Round into a 32-bit coordinate; false for NaN, infinities and values
// outside the range.
bool RoundTo(Extended v, int32_t& out) {
  if (!(v > -2147483648.5L && v < 2147483647.5L)) return false;
  out = int32_t(vcl::Round(v));
  return true;
}

bool Quotient(Extended num, Extended den, Extended& q) {
  if (den == 0) return false;
  q = num / den;
  return std::isfinite(q);
}

}  // namespace

void TEdgeLine::Assign(const TEdgeLine& Source) {
  a = Source.a;
  b = Source.b;
  Count = Source.Count;
  Orient = Source.Orient;
}

bool TEdgeLine::Intersect(const TEdgeLine& L, TPoint& P) const {
  using enum TLineOrient;
  const TEdgeLine& S = *this;
  if (S.Orient == L.Orient && (S.Orient == lHorz || S.Orient == lVert)) return false;
  if (S.a == L.a && S.a != 0) return false;
  int32_t x, y;
  Extended q;
  if (S.Orient == lVert) {
    if (!RoundTo(S.b, x) || !RoundTo(Extended(x) * L.a + L.b, y)) return false;
  } else if (L.Orient == lVert) {
    if (!RoundTo(L.b, x) || !RoundTo(Extended(x) * S.a + S.b, y)) return false;
  } else if (S.Orient == lHorz) {
    if (!RoundTo(S.b, y) || !Quotient(Extended(y) - L.b, L.a, q) || !RoundTo(q, x)) return false;
  } else if (L.Orient == lHorz) {
    if (!RoundTo(L.b, y) || !Quotient(Extended(y) - S.b, S.a, q) || !RoundTo(q, x)) return false;
  } else {
    if (!Quotient(Extended(L.b) - S.b, Extended(S.a) - L.a, q) || !RoundTo(q, x) ||
        !RoundTo(Extended(x) * S.a + S.b, y))
      return false;
  }
  P.X = x;
  P.Y = y;
  return true;
}

bool TEdgeLine::IntersectTopRow(const TDIB& Image, TPoint& P) const {
  (void)Image;
  return Intersect(TEdgeLine(TLineOrient::lHorz, 0, 0, 0), P);
}

bool TEdgeLine::IntersectBottomRow(const TDIB& Image, TPoint& P) const {
  if (Image.Height() == 0) throw vcl::EIntOverflow();
  const int32_t last = vcl::CheckedCast<int32_t>(Image.Height()) - 1;
  return Intersect(TEdgeLine(TLineOrient::lHorz, 0, 0, last), P);
}

void ClearEdgeLines(TEdgeLineList& List) {
  while (!List.empty()) List.erase(List.begin());
}

void AddEdgeLine(TEdgeLineList& List, TLineOrient Orient, int32_t Count, double a, double b) {
  List.push_back(std::make_unique<TEdgeLine>(Orient, Count, a, b));
}

void KeepStrongestEdgeLines(TEdgeLineList& List, int32_t MaxCount) {
  while (int64_t(List.size()) > int64_t(MaxCount) && !List.empty()) {
    size_t weakest = 0;
    for (size_t i = 1; i < List.size(); ++i)
      if (List[i]->Count < List[weakest]->Count) weakest = i;
    List.erase(List.begin() + ptrdiff_t(weakest));
  }
}

double EdgeLinesAngle(const TEdgeLine& A, const TEdgeLine& B) {
  using enum TLineOrient;
  Extended rad;
  if (A.Orient == B.Orient && (A.Orient == lVert || A.Orient == lHorz))
    rad = 0;
  else if ((A.Orient == lVert && B.Orient == lHorz) || (A.Orient == lHorz && B.Orient == lVert))
    rad = kPi / 2;
  else if (A.Orient == lVert || B.Orient == lVert) {
    // A slope of 0 makes 1 / a infinite: the lines are then perpendicular.
    const double a = A.Orient == lVert ? B.a : A.a;
    rad = std::atan(Extended(1) / a);
  } else
    // A zero denominator (perpendicular slopes) gives +-90 through atan(+-inf).
    rad = std::atan((Extended(A.a) - B.a) / (Extended(A.a) * B.a + 1));
  return double(vcl::Round(rad * 57.29577951308232L));
}

std::unique_ptr<TDIB> EdgeAccumulator(const TDIB& Image, bool Vertical) {
  auto E = Image.Duplicate();
  E->SetPixelFormat(vcl::TPixelFormat::pf8bit);
  TKernel K;
  CreateKernel(K, 3, 3, Vertical ? 1 : 3);
  E->Convolve(K, 1, 0, true);
  auto B = E->Duplicate();
  E.reset();
  B->Invert();
  B->DynamicThresholdAverage(5, 5, -1, -1, true, 0, 255, false);
  const int32_t w = int32_t(B->Width()), h = int32_t(B->Height());
  B->FillRect(vcl::Rect(w / 4, h / 4, (w / 4) * 3, (h / 4) * 3), uint32_t(B->GetWhiteValue()));
  return B->HoughtTransform(0, 180);
}

TEdgeLine ReadEdgeLine(int32_t Theta, int32_t Row, int32_t Rows, int32_t Votes) {
  const int64_t d = int64_t(Row) - Rows / 2 - 1;
  if (Theta == 0) return TEdgeLine(TLineOrient::lVert, Votes, 0, double(d));
  if (Theta == 90) return TEdgeLine(TLineOrient::lHorz, Votes, 0, double(d));
  const Extended t = Extended(Theta) * kPi / 180;
  const Extended s = std::sin(t), c = std::cos(t);
  return TEdgeLine(TLineOrient::lObl, Votes, double(-c / s), double(Extended(d) / s));
}

namespace {

// The accumulator's cells, read once: cell (theta, row) at row * 180 + theta.
struct TAccumulator {
  explicit TAccumulator(const TDIB& acc) : Rows(int32_t(acc.Height())), Cells(size_t(Rows) * 180) {
    for (int32_t r = 0; r < Rows; ++r)
      for (int32_t t = 0; t < 180; ++t) Cells[size_t(r) * 180 + size_t(t)] = acc.GetPixelValue(t, r);
  }
  int32_t Rows;
  std::vector<int32_t> Cells;
};

// Side of a candidate: 0 the first list (left / top), 1 the second, -1 none.
// Accept(theta) chooses the columns; Classify(line) the side.
template <class Accept, class Classify>
void CollectCandidates(const TAccumulator& acc, int32_t MinVotes, int32_t MaxTries, Accept accept, Classify classify,
                       TEdgeLineList& First, TEdgeLineList& Second) {
  int32_t T1 = MinVotes, T2 = MinVotes;
  int32_t tries = 0;
  do {
    ClearEdgeLines(First);
    ClearEdgeLines(Second);
    const int32_t lowest = T1 < T2 ? T1 : T2;
    for (int32_t theta = 0; theta < 180; ++theta) {
      if (!accept(theta)) continue;
      for (int32_t r = 0; r < acc.Rows; ++r) {
        const int32_t v = acc.Cells[size_t(r) * 180 + size_t(theta)];
        if (v <= lowest) continue;
        TEdgeLine line = ReadEdgeLine(theta, r, acc.Rows, v);
        const int side = classify(line);
        if (side == 0 && v > T1)
          First.push_back(std::make_unique<TEdgeLine>(line));
        else if (side == 1 && v > T2)
          Second.push_back(std::make_unique<TEdgeLine>(line));
      }
    }
    if (First.empty()) T1 = int32_t(vcl::Round(Extended(T1) * 0.9L));
    if (Second.empty()) T2 = int32_t(vcl::Round(Extended(T2) * 0.9L));
    ++tries;
  } while ((First.empty() || Second.empty()) && tries < MaxTries);
}

bool SimilarPair(const TEdgeLine& p, const TEdgeLine& q) {
  return p.Count >= 0.75 * q.Count && q.Count >= 0.75 * p.Count && std::fabs(EdgeLinesAngle(p, q)) <= kMaxPairAngle;
}

// x of a near-vertical line at row y.
int64_t XAt(const TEdgeLine& l, Extended y) {
  if (l.Orient == TLineOrient::lVert) return vcl::Round(l.b);
  return vcl::Round((y - l.b) / l.a);
}

// y of a near-horizontal line at column x.
int64_t YAt(const TEdgeLine& l, Extended x) {
  if (l.Orient == TLineOrient::lHorz) return vcl::Round(l.b);
  return vcl::Round(x * l.a + l.b);
}

int64_t Dist(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const Extended dx = Extended(x2 - x1), dy = Extended(y2 - y1);
  return vcl::Round(std::sqrt(dx * dx + dy * dy));
}

// Heron's formula on rounded side lengths; sides that break the triangle
// inequality after rounding make a flat triangle (area 0).
int64_t Heron(int64_t s1, int64_t s2, int64_t s3) {
  const int64_t s = (s1 + s2 + s3) / 2;
  const Extended p = Extended(s) * Extended(s - s1) * Extended(s - s2) * Extended(s - s3);
  return p > 0 ? vcl::Round(std::sqrt(p)) : 0;
}

}  // namespace

void TDIB::FindLeftRightEdges(TEdgeLine& LeftEdge, TEdgeLine& RightEdge, int32_t MaxSkew, int32_t MinVotes,
                              int32_t MaxTries) const {
  using enum TLineOrient;
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  LeftEdge.Assign(TEdgeLine(lVert, 0, 0, 0));
  RightEdge.Assign(TEdgeLine(lVert, 0, 0, double(W) - 1));

  const TAccumulator acc(*EdgeAccumulator(*this, true));
  TEdgeLineList Left, Right;
  CollectCandidates(
      acc, MinVotes, MaxTries,
      [&](int32_t theta) {
        const bool skew = theta <= kLeftSkewLimit || std::abs(theta - 180) <= MaxSkew;
        return skew && (theta < 45 || theta > 135);
      },
      [&](const TEdgeLine& l) {
        const int64_t xTop = XAt(l, 0), xBottom = XAt(l, H);
        if (xTop < 0 || xTop >= W || xBottom < 0 || xBottom >= W) return -1;
        if (xTop < W / 2 && xBottom < W / 2) return 0;
        if (xTop >= W / 2 && xBottom >= W / 2) return 1;
        return -1;
      },
      Left, Right);
  KeepStrongestEdgeLines(Right, kMaxCandidates);
  KeepStrongestEdgeLines(Left, kMaxCandidates);
  if (Left.empty()) AddEdgeLine(Left, lVert, H, 0, 0);
  if (Right.empty()) AddEdgeLine(Right, lVert, H, 0, double(W) - 1);

  const int64_t lo = (W / 5) * 2, hi = (W / 5) * 3;
  int64_t best = 0;
  for (const auto& l : Left)
    for (const auto& r : Right) {
      if (!SimilarPair(*l, *r)) continue;
      const int64_t lt = XAt(*l, 0), lb = XAt(*l, Extended(H) - 1);
      const int64_t rt = XAt(*r, 0), rb = XAt(*r, Extended(H) - 1);
      const int64_t mt = (lt + rt) / 2, mb = (lb + rb) / 2;
      if (!(lo < mt && mt < hi && lo < mb && mb < hi)) continue;
      const int64_t area = ((std::llabs(lt - rt) + 1) + (std::llabs(lb - rb) + 1)) * H / 2;
      if (area > best) {
        LeftEdge.Assign(*l);
        RightEdge.Assign(*r);
        best = area;
      }
    }
}

void TDIB::FindTopBottomEdges(TEdgeLine& TopEdge, TEdgeLine& BottomEdge, int32_t MaxSkew, int32_t MinVotes,
                              int32_t MaxTries) const {
  using enum TLineOrient;
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  TopEdge.Assign(TEdgeLine(lHorz, 0, 0, 0));
  BottomEdge.Assign(TEdgeLine(lHorz, 0, 0, double(H) - 1));

  const TAccumulator acc(*EdgeAccumulator(*this, false));
  TEdgeLineList Top, Bottom;
  CollectCandidates(
      acc, MinVotes, MaxTries,
      [&](int32_t theta) { return std::abs(theta - 90) <= MaxSkew && theta >= 45 && theta <= 135; },
      [&](const TEdgeLine& l) {
        const int64_t yLeft = YAt(l, 0), yRight = YAt(l, Extended(W) - 1);
        if (yLeft < 0 || yLeft >= H || yRight < 0 || yRight >= H) return -1;
        if (yLeft < H / 2 && yRight < H / 2) return 0;
        if (yLeft >= H / 2 && yRight >= H / 2) return 1;
        return -1;
      },
      Top, Bottom);
  KeepStrongestEdgeLines(Top, kMaxCandidates);
  KeepStrongestEdgeLines(Bottom, kMaxCandidates);
  if (Top.empty()) AddEdgeLine(Top, lHorz, W, 0, 0);
  if (Bottom.empty()) AddEdgeLine(Bottom, lHorz, W, 0, double(H) - 1);

  const int64_t lo = (H / 5) * 2, hi = (H / 5) * 3;
  const int64_t xr = int64_t(W) - 1;
  int64_t best = 0;
  for (const auto& t : Top)
    for (const auto& b : Bottom) {
      if (!SimilarPair(*t, *b)) continue;
      const int64_t tl = YAt(*t, 0), tr = YAt(*t, Extended(xr));
      const int64_t bl = YAt(*b, 0), br = YAt(*b, Extended(xr));
      const int64_t ml = (tl + bl) / 2, mr = (tr + br) / 2;
      if (!(lo < ml && ml < hi && lo < mr && mr < hi)) continue;
      // P1 (0, tl), P2 (xr, tr), P3 (xr, br), P4 (0, bl), split along P1-P3.
      const int64_t s12 = Dist(0, tl, xr, tr), s23 = Dist(xr, tr, xr, br), s31 = Dist(xr, br, 0, tl);
      const int64_t s14 = Dist(0, tl, 0, bl), s43 = Dist(0, bl, xr, br);
      const int64_t area = Heron(s12, s23, s31) + Heron(s14, s43, s31);
      if (area > best) {
        TopEdge.Assign(*t);
        BottomEdge.Assign(*b);
        best = area;
      }
    }
}

}  // namespace newvcl32
