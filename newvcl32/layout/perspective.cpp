// Perspective correction and photo-to-document conversion: a photographed
// page (or opened booklet) becomes a flat, upright page image.
//
//   TDIB::CorrectPerspectiveAndCrop   quadrilateral -> its bounding rectangle (quadratic warp)
//   TDIB::ConvertPhotoToDocument      page edges on a 1/8 copy, correction, final size and resolution
//   TDIB::FindPageByEdges             the four edges searched together, corners returned
//   TDIB::CropPageByEdges             FindPageByEdges + CorrectPerspectiveAndCrop
//
// Notes
//  1. The analysis runs on a reduced 8-bit copy; only the final warp, crop
//     and scaling touch the full-size receiver, which keeps its format.
//  2. FindPageByEdges scores each combination of one line per side by the
//     area of its corners' bounding rectangle, less a share for every corner
//     that departs from a right angle.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "DIBUnit.h"
#include "layout/EdgeLine.h"
#include "platform/Runtime.h"

namespace newvcl32 {

using vcl::Extended;
using vcl::TPoint;

namespace {

constexpr int32_t kPhotoReduction = 8;
constexpr int32_t kMaxCandidates = 128;
constexpr int32_t kMaxAttempts = 10;

TPoint Midpoint(const TPoint& p, const TPoint& q) {
  return TPoint{int32_t((int64_t(p.X) + q.X) / 2), int32_t((int64_t(p.Y) + q.Y) / 2)};
}

Extended PointDistance(const TPoint& p, const TPoint& q) {
  const Extended dx = Extended(q.X) - p.X, dy = Extended(q.Y) - p.Y;
  return std::sqrt(dx * dx + dy * dy);
}

int32_t RoundInt(Extended v) { return vcl::CheckedCast<int32_t>(vcl::Round(v)); }

TPoint Times(const TPoint& p, int32_t f) {
  return TPoint{vcl::CheckedMul<int32_t>(p.X, f), vcl::CheckedMul<int32_t>(p.Y, f)};
}

// The 8-bit, reduced and contrast-stretched copy the finders analyse.
std::unique_ptr<TDIB> WorkingCopy(const TDIB& Image, int32_t Factor) {
  const Extended f = Extended(Factor);
  const int32_t w = RoundInt(vcl::FDiv(Extended(Image.Width()), f));
  const int32_t h = RoundInt(vcl::FDiv(Extended(Image.Height()), f));
  auto M = Image.Duplicate();
  M->SetPixelFormat(vcl::TPixelFormat::pf8bit);
  M->Scale(w, h, true);
  M->AutoContrast(5);
  return M;
}

// Candidate page edges of one pass of FindPageByEdges.
struct TPageEdgeLists {
  TEdgeLineList Top, Bottom, Left, Right;
  int32_t TTop = 0, TBottom = 0, TLeft = 0, TRight = 0;
};

// Reads every row of the accepted columns of the edge accumulator, placing
// each line by its angle; repeats with a tenth lower threshold for an empty
// list of this pass until both hold a line.
template <class Accept>
void RunPass(const TDIB& M, bool Vertical, Accept accept, TPageEdgeLists& L) {
  const int32_t w = int32_t(M.Width()), h = int32_t(M.Height());
  const auto acc = EdgeAccumulator(M, Vertical);
  const int32_t rows = int32_t(acc->Height());
  std::vector<int32_t> cells(size_t(rows) * 180);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t t = 0; t < 180; ++t) cells[size_t(r) * 180 + size_t(t)] = int32_t(acc->GetPixelValue(t, r));

  TEdgeLineList& First = Vertical ? L.Left : L.Top;
  TEdgeLineList& Second = Vertical ? L.Right : L.Bottom;
  int32_t& T1 = Vertical ? L.TLeft : L.TTop;
  int32_t& T2 = Vertical ? L.TRight : L.TBottom;
  for (int32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    ClearEdgeLines(First);
    ClearEdgeLines(Second);
    for (int32_t theta = 0; theta < 180; ++theta) {
      if (!accept(theta)) continue;
      for (int32_t r = 0; r < rows; ++r) {
        const int32_t v = cells[size_t(r) * 180 + size_t(theta)];
        const TEdgeLine line = ReadEdgeLine(theta, r, rows, v);
        TEdgeLineList* list;
        int32_t threshold;
        if (theta < 45 || theta > 135) {
          const Extended x0 = line.Orient == TLineOrient::lVert ? Extended(line.b) : -Extended(line.b) / line.a;
          const bool left = vcl::Round(x0) < w / 2;
          list = left ? &L.Left : &L.Right;
          threshold = left ? L.TLeft : L.TRight;
        } else {
          const bool bottom = line.b > h / 2;
          list = bottom ? &L.Bottom : &L.Top;
          threshold = bottom ? L.TBottom : L.TTop;
        }
        if (v > threshold) list->push_back(std::make_unique<TEdgeLine>(line));
      }
    }
    if (First.empty()) T1 = RoundInt(Extended(T1) * 0.9L);
    if (Second.empty()) T2 = RoundInt(Extended(T2) * 0.9L);
    if (!First.empty() && !Second.empty()) break;
  }
  KeepStrongestEdgeLines(First, kMaxCandidates);
  KeepStrongestEdgeLines(Second, kMaxCandidates);
}

// Crossing of a side line with a top or bottom line, inside the reduced
// image without its last column and row.
struct TCrossing {
  bool ok;
  TPoint p;
};

std::vector<TCrossing> Crossings(const TEdgeLineList& Horz, const TEdgeLineList& Vert, const vcl::TRect& Inside) {
  std::vector<TCrossing> out(Horz.size() * Vert.size());
  for (size_t i = 0; i < Horz.size(); ++i)
    for (size_t j = 0; j < Vert.size(); ++j) {
      TCrossing& c = out[i * Vert.size() + j];
      c.ok = Horz[i]->Intersect(*Vert[j], c.p) && vcl::PtInRect(Inside, c.p);
    }
  return out;
}

// Departure of the corner of two lines from a right angle, in degrees.
Extended CornerError(const TEdgeLine& A, const TEdgeLine& B) {
  return std::fabs(std::fabs(Extended(EdgeLinesAngle(A, B))) - 90);
}

}  // namespace

void TDIB::CorrectPerspectiveAndCrop(TPoint BestP1, TPoint BestP2, TPoint BestP3, TPoint BestP4) {
  const int32_t left = std::min(BestP1.X, BestP4.X), top = std::min(BestP1.Y, BestP2.Y);
  const int32_t right = std::max(BestP2.X, BestP3.X), bottom = std::max(BestP3.Y, BestP4.Y);
  const int32_t midX = int32_t((int64_t(left) + right) / 2), midY = int32_t((int64_t(top) + bottom) / 2);
  const TPoint target[8] = {{left, top},    {right, top},     {right, bottom}, {left, bottom},
                            {midX, top},    {right, midY},    {midX, bottom},  {left, midY}};
  const TPoint source[8] = {BestP1,
                            BestP2,
                            BestP3,
                            BestP4,
                            Midpoint(BestP1, BestP2),
                            Midpoint(BestP2, BestP3),
                            Midpoint(BestP3, BestP4),
                            Midpoint(BestP4, BestP1)};
  double points[32];
  for (int i = 0; i < 8; ++i) {
    points[i * 4 + 0] = target[i].X;
    points[i * 4 + 1] = target[i].Y;
    points[i * 4 + 2] = source[i].X;
    points[i * 4 + 3] = source[i].Y;
  }
  auto W = Warp(points, 8, 6, TInterpolation::ipNearest, 0);
  W->Crop(vcl::Rect(left, top, right, bottom));
  Resize(int32_t(W->Width()), int32_t(W->Height()), 0);
  Copy(*W);
}

void TDIB::ConvertPhotoToDocument(int32_t ExpectedWidth, int32_t ExpectedHeight, int32_t ExpectedHorzResolution,
                                  int32_t ExpectedVertResolution, bool Booklet) {
  (void)ExpectedHeight;  // the height follows from the page's aspect ratio
  const auto Work = WorkingCopy(*this, kPhotoReduction);
  const int32_t ww = int32_t(Work->Width()), wh = int32_t(Work->Height());

  TEdgeLine Left, Right;
  Work->FindLeftRightEdges(Left, Right, 15, RoundInt(Extended(wh) * 0.75L), 10);
  TPoint P1{}, P2{}, P3{}, P4{};
  if (!Left.IntersectTopRow(*Work, P1) || !Right.IntersectTopRow(*Work, P2) ||
      !Right.IntersectBottomRow(*Work, P3) || !Left.IntersectBottomRow(*Work, P4))
    return;

  // The spine of a booklet: the crossings of the two half pages' top and
  // bottom edges, accepted only near the middle of the page's top and bottom.
  TPoint Mt = Midpoint(P1, P2), Mb = Midpoint(P3, P4);
  TEdgeLine LT, LB, RT, RB;
  {
    auto A = Work->Duplicate();
    auto C = Work->Duplicate();
    A->CleanTrapezoid(P1, Mt, Mb, P4, A->GetBlackValue());
    C->CleanTrapezoid(Mt, P2, P3, Mb, C->GetBlackValue());
    A->FindTopBottomEdges(LT, LB, 15, RoundInt(Extended(vcl::Round(PointDistance(P1, Mt))) * 0.75L), 10);
    C->FindTopBottomEdges(RT, RB, 15, RoundInt(Extended(vcl::Round(PointDistance(Mt, P2))) * 0.75L), 10);
  }
  LT.Intersect(RT, Mt);
  LB.Intersect(RB, Mb);
  const int64_t ht = vcl::Round(PointDistance(P1, P2)) / 2, dt = vcl::Round(PointDistance(P1, Mt));
  const int64_t hb = vcl::Round(PointDistance(P3, P4)) / 2, db = vcl::Round(PointDistance(P4, Mb));
  const bool spine = Extended(std::llabs(ht - dt)) <= 0.15L * Extended(ht) &&
                     Extended(std::llabs(hb - db)) <= 0.15L * Extended(hb);

  if (!Booklet || !spine) {
    TEdgeLine Top, Bottom;
    Work->FindTopBottomEdges(Top, Bottom, 15, RoundInt(Extended(vcl::Round(PointDistance(P1, P2))) * 0.66L), 10);
    Left.Intersect(Top, P1);
    Right.Intersect(Top, P2);
    Right.Intersect(Bottom, P3);
    Left.Intersect(Bottom, P4);
    const auto inside = [&](const TPoint& p) { return p.X >= 0 && p.X < ww && p.Y >= 0 && p.Y < wh; };
    if (!inside(P1)) throw vcl::Exception("Top/left document corner outside of image!");
    if (!inside(P2)) throw vcl::Exception("Top/right document corner outside of image!");
    if (!inside(P3)) throw vcl::Exception("Bottom/right document corner outside of image!");
    if (!inside(P4)) throw vcl::Exception("Bottom/left document corner outside of image!");
    CorrectPerspectiveAndCrop(Times(P1, kPhotoReduction), Times(P2, kPhotoReduction), Times(P3, kPhotoReduction),
                              Times(P4, kPhotoReduction));
  } else {
    Left.Intersect(LT, P1);
    Right.Intersect(RT, P2);
    Right.Intersect(RB, P3);
    Left.Intersect(LB, P4);
    // The pages are split at the spine found above, not at the middle of
    // the outer corners: the spine of an opened booklet sags, and cutting
    // elsewhere would keep a wedge of the ground in both pages.
    auto Copy2 = Duplicate();
    const TPoint q1 = Times(P1, kPhotoReduction), q2 = Times(P2, kPhotoReduction);
    const TPoint q3 = Times(P3, kPhotoReduction), q4 = Times(P4, kPhotoReduction);
    const TPoint mt = Times(Mt, kPhotoReduction), mb = Times(Mb, kPhotoReduction);
    CorrectPerspectiveAndCrop(q1, mt, mb, q4);
    Copy2->CorrectPerspectiveAndCrop(mt, q2, q3, mb);
    const int32_t h = int32_t(Height());
    Copy2->Scale(RoundInt(vcl::FDiv(Extended(Copy2->Width()), Extended(Copy2->Height())) * h), h, true);
    const int32_t cw = int32_t(Copy2->Width());
    const int32_t nw = vcl::CheckedAdd<int32_t>(int32_t(Width()), cw);
    Resize(nw, h, 0);
    Merge(*Copy2, nw - cw, 0);
  }

  const Extended aspect = vcl::FDiv(Extended(Height()), Extended(Width()));
  Scale(ExpectedWidth, RoundInt(aspect * ExpectedWidth), true);
  Header()->biXPelsPerMeter = RoundInt(Extended(ExpectedHorzResolution) * 39.37L);
  Header()->biYPelsPerMeter = RoundInt(Extended(ExpectedVertResolution) * 39.37L);
}

void TDIB::FindPageByEdges(TPoint& BestP1, TPoint& BestP2, TPoint& BestP3, TPoint& BestP4, int32_t MaxSkew,
                           int32_t WorkingReductionFactor) const {
  using enum TLineOrient;
  const auto M = WorkingCopy(*this, WorkingReductionFactor);
  const int32_t w = int32_t(M->Width()), h = int32_t(M->Height());

  TPageEdgeLists L;
  L.TTop = L.TBottom = RoundInt(Extended(w) * 0.9L);
  L.TLeft = L.TRight = RoundInt(Extended(h) * 0.9L);
  RunPass(*M, false, [&](int32_t theta) { return std::abs(theta - 90) <= MaxSkew; }, L);
  RunPass(*M, true, [&](int32_t theta) { return theta <= MaxSkew || std::abs(theta - 180) <= MaxSkew; }, L);
  if (L.Top.empty()) AddEdgeLine(L.Top, lHorz, w, 0, 0);
  if (L.Bottom.empty()) AddEdgeLine(L.Bottom, lHorz, w, 0, double(h) - 1);
  if (L.Left.empty()) AddEdgeLine(L.Left, lVert, h, 0, 0);
  if (L.Right.empty()) AddEdgeLine(L.Right, lVert, h, 0, double(w) - 1);

  TPoint P1{0, 0}, P2{w - 1, 0}, P3{w - 1, h - 1}, P4{0, h - 1};
  int64_t best = 0;
  const vcl::TRect inside = vcl::Rect(0, 0, w - 1, h - 1);
  // Crossings are looked up rather than recomputed for each of the up to
  // 128^4 combinations.
  const auto TL = Crossings(L.Top, L.Left, inside), TR = Crossings(L.Top, L.Right, inside);
  const auto BL = Crossings(L.Bottom, L.Left, inside), BR = Crossings(L.Bottom, L.Right, inside);
  std::vector<Extended> eTL(TL.size()), eTR(TR.size()), eBL(BL.size()), eBR(BR.size());
  const size_t nl = L.Left.size(), nr = L.Right.size();
  for (size_t i = 0; i < L.Top.size(); ++i) {
    for (size_t j = 0; j < nl; ++j) eTL[i * nl + j] = CornerError(*L.Left[j], *L.Top[i]);
    for (size_t j = 0; j < nr; ++j) eTR[i * nr + j] = CornerError(*L.Right[j], *L.Top[i]);
  }
  for (size_t i = 0; i < L.Bottom.size(); ++i) {
    for (size_t j = 0; j < nl; ++j) eBL[i * nl + j] = CornerError(*L.Left[j], *L.Bottom[i]);
    for (size_t j = 0; j < nr; ++j) eBR[i * nr + j] = CornerError(*L.Right[j], *L.Bottom[i]);
  }

  for (size_t t = 0; t < L.Top.size(); ++t)
    for (size_t b = 0; b < L.Bottom.size(); ++b)
      for (size_t l = 0; l < nl; ++l) {
        const TCrossing& c1 = TL[t * nl + l];
        if (!c1.ok) continue;
        const TCrossing& c4 = BL[b * nl + l];
        for (size_t r = 0; r < nr; ++r) {
          const TCrossing& c2 = TR[t * nr + r];
          if (!c2.ok) continue;
          const TCrossing& c3 = BR[b * nr + r];
          if (!c3.ok || !c4.ok) continue;
          const TPoint &q1 = c1.p, &q2 = c2.p, &q3 = c3.p, &q4 = c4.p;
          const int32_t bw = std::max(q2.X, q3.X) - std::min(q1.X, q4.X);
          const int32_t bh = std::max(q3.Y, q4.Y) - std::min(q1.Y, q2.Y);
          const Extended N = Extended(vcl::CheckedMul<int32_t>(bw, bh));
          const Extended e = eTL[t * nl + l] + eTR[t * nr + r] + eBR[b * nr + r] + eBL[b * nl + l];
          const int64_t score = vcl::Round(N - e / 90 * N);
          if (score > best) {
            best = score;
            P1 = q1;
            P2 = q2;
            P3 = q3;
            P4 = q4;
          }
        }
      }
  const int32_t f = WorkingReductionFactor;
  BestP1 = Times(P1, f);
  BestP2 = Times(P2, f);
  BestP3 = Times(P3, f);
  BestP4 = Times(P4, f);
}

void TDIB::CropPageByEdges(int32_t MaxSkew, int32_t WorkingReductionFactor) {
  TPoint P1{}, P2{}, P3{}, P4{};
  FindPageByEdges(P1, P2, P3, P4, MaxSkew, WorkingReductionFactor);
  CorrectPerspectiveAndCrop(P1, P2, P3, P4);
}

}  // namespace newvcl32
