// Slant of writing: the lean of nearly vertical strokes, measured from the
// directions of the stroke outlines and corrected by shearing.
//
//   Shear                      one shear bringing the left ink edge of the top
//                              rows over that of the bottom rows (1-bit)
//   CorrectLocalSlant          a shear per column from the outline directions
//                              around it (1-bit)
//   EvaluateSlant              the slant of an area in degrees
//   ChainCodesCount            outline neighbour counts per direction
//   CountEdgePixels            black pixels with a non-black 4-neighbour
//   CountEdgePixelsPercentage  the same against the area's perimeter
//
// Notes
//  1. The outline of a 1-bit image is Erode, AddXor with the image, Invert:
//     for black at palette index 0 its black pixels are the stroke pixels
//     that erosion whitens.
//  2. Direction counts visit outline pixels with 1 <= x <= W - 1 and
//     1 <= y <= H - 2 and look at four neighbours: left (Rot0), lower left
//     (Rot45, rising to the right), above (Rot90) and upper left (Rot135,
//     falling to the right).
//  3. The lean of an outline is its mean horizontal step per row, (Rot45 -
//     Rot135) / (Rot45 + Rot90 + Rot135): a link to the lower left moves one
//     column left per row down, a vertical link none, a link to the upper
//     left one column right. A column shear undoes it with slant = -lean
//     (pixel (x, y) takes the value of (x + y x slant, y)); no links at all
//     give no lean. EvaluateSlant's angle is -arctan of the same lean.
//  4. CorrectLocalSlant keeps adding to its direction counters over the
//     passes and reshapes the outline by the whole slant each pass; the
//     image itself is reshaped once, by the final slant.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DIBUnit.h"
#include "container/PixelRow.h"

namespace newvcl32 {

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288L;

// The outline image of dib (note 1).
std::unique_ptr<TDIB> OutlineOf(const TDIB& dib) {
  auto o = dib.Erode();
  o->AddXor(dib);
  o->Invert();
  return o;
}

// Row y of dib as one byte per pixel, 1 where the bit is the black value.
void BlackMask(const TDIB& dib, int32_t y, uint32_t black, std::vector<uint8_t>& out) {
  const uint8_t* row = dib.ScanLine(y);
  for (size_t x = 0; x < out.size(); ++x) out[x] = PixelRow<1>::Get(row, uint32_t(x)) == black;
}

// Calls f(x, rot0, rot45, rot90, rot135) for every visited black outline
// pixel (note 2), each flag 1 when that neighbour is black.
template <class F>
void WalkDirections(const TDIB& o, F f) {
  const int32_t w = CheckedCast<int32_t>(o.Width()), h = CheckedCast<int32_t>(o.Height());
  const uint32_t black = uint32_t(o.GetBlackValue());
  std::vector<uint8_t> above(size_t(w), 0), here(size_t(w), 0), below(size_t(w), 0);
  if (h < 3) return;
  BlackMask(o, 0, black, above);
  BlackMask(o, 1, black, here);
  for (int32_t y = 1; y <= h - 2; ++y) {
    BlackMask(o, y + 1, black, below);
    for (int32_t x = 1; x < w; ++x)
      if (here[size_t(x)])
        f(x, here[size_t(x) - 1], below[size_t(x) - 1], above[size_t(x)], above[size_t(x) - 1]);
    std::swap(above, here);
    std::swap(here, below);
  }
}

// The lean of note 3 from the three counts; 0 without links.
Extended Lean(int64_t a, int64_t b, int64_t c) {
  const int64_t all = a + b + c;
  return all == 0 ? 0 : Extended(a - c) / Extended(all);
}

// dst(x, y) := src(rnd(x + y x slant[x]), y) where that column exists;
// other pixels keep their bit.
void ReshapeColumns(TDIB& dst, const TDIB& src, const std::vector<double>& slant) {
  const int32_t w = int32_t(dst.Width()), h = int32_t(dst.Height());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* from = src.ScanLine(y);
    uint8_t* to = dst.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const int64_t s = Round(Extended(y) * slant[size_t(x)] + x);
      if (s >= 0 && s <= w - 1) PixelRow<1>::Set(to, uint32_t(x), PixelRow<1>::Get(from, uint32_t(s)));
    }
  }
}

}  // namespace

void TDIB::Shear() {
  const int32_t top = FindBlackTopLine(), bottom = FindBlackBottomLine();
  BlankUnusedPixel(true);
  if (top < 0 || bottom < 0 || top == bottom || bottom - top + 1 <= 5) return;
  const int32_t h = CheckedCast<int32_t>(Height()), w = CheckedCast<int32_t>(Width());
  auto edge = [&](int32_t y) {
    const int32_t x = FindBlackLeftPixel(y);
    return x == -1 ? w >> 1 : x;
  };
  const int32_t xTop = edge(std::min(top + 2, h - 1));
  const int32_t xBottom = edge(bottom - 2 <= 0 ? 0 : bottom - 2);
  const Extended slope = Extended(xTop - xBottom) / Extended(bottom - top);
  const int32_t white = GetWhiteValue();
  for (int32_t y = 0; y < h; ++y)
    ShiftLine(y, CheckedCast<int32_t>(Round(Extended(y - (h >> 1)) * slope)), white);
}

void TDIB::CorrectLocalSlant(int32_t MaxIterations) {
  if (Width() == 0 || Height() < 2) throw EIntOverflow();
  const int32_t w = CheckedCast<int32_t>(Width()), h = CheckedCast<int32_t>(Height());
  const int32_t half = h >> 1;
  std::vector<int32_t> rot45(size_t(w), 0), rot90(size_t(w), 0), rot135(size_t(w), 0);
  std::vector<double> slant(size_t(w), 0.0);
  std::vector<int64_t> s45(size_t(w) + 1), s90(size_t(w) + 1), s135(size_t(w) + 1);
  auto o = OutlineOf(*this);
  const int32_t passes = std::max(MaxIterations, 1);
  for (int32_t pass = 0; pass < passes; ++pass) {
    WalkDirections(*o, [&](int32_t x, uint8_t, uint8_t r45, uint8_t r90, uint8_t r135) {
      const size_t i = size_t(x) - 1;
      rot45[i] = CheckedAdd<int32_t>(rot45[i], r45);
      rot90[i] = CheckedAdd<int32_t>(rot90[i], r90);
      rot135[i] = CheckedAdd<int32_t>(rot135[i], r135);
    });
    // A one-column image has no column W - 2 to copy from.
    if (w >= 2) {
      rot45[size_t(w) - 1] = rot45[size_t(w) - 2];
      rot90[size_t(w) - 1] = rot90[size_t(w) - 2];
      rot135[size_t(w) - 1] = rot135[size_t(w) - 2];
    }
    for (size_t i = 0; i < size_t(w); ++i) {
      s45[i + 1] = s45[i] + rot45[i];
      s90[i + 1] = s90[i] + rot90[i];
      s135[i + 1] = s135[i] + rot135[i];
    }
    for (int32_t k = 0; k < w; ++k) {
      const size_t lo = size_t(std::max(k - half, 0)), hi = size_t(std::min(k + half, w - 1)) + 1;
      const int32_t a = CheckedCast<int32_t>(s45[hi] - s45[lo]);
      const int32_t b = CheckedCast<int32_t>(s90[hi] - s90[lo]);
      const int32_t c = CheckedCast<int32_t>(s135[hi] - s135[lo]);
      slant[size_t(k)] = double((-Lean(a, b, c) + slant[size_t(k)]) / 2);
    }
    double previous = slant[0];
    for (int32_t k = 0; k + 1 < w; ++k) {
      const double own = slant[size_t(k)];
      slant[size_t(k)] = (previous + own + slant[size_t(k) + 1]) / 3;
      previous = own;
    }
    if (w >= 2) slant[size_t(w) - 1] = slant[size_t(w) - 2];
    auto c = o->Duplicate();
    ReshapeColumns(*o, *c, slant);
  }
  o.reset();
  auto d = Duplicate();
  BlankAll();
  ReshapeColumns(*this, *d, slant);
}

double TDIB::EvaluateSlant(TRect Area, int32_t MaxIterations) const {
  if (CheckedAdd(CheckedSub(Area.Bottom, Area.Top), 1) < 2) return 0.0;
  auto s = GetSubImage(Area, false);
  s->SetPixelFormat(pf1bit);
  double angle = 0.0, sum = 0.0;
  int32_t i = 0;
  do {
    if (angle != 0.0) s->CorrectSkew(angle, 0.0, -1, true, false);
    int32_t r0 = 0, r45 = 0, r90 = 0, r135 = 0;
    s->ChainCodesCount(r0, r45, r90, r135);
    if (r45 == r135) {
      angle = 0.0;
    } else {
      const int32_t all = CheckedAdd(CheckedAdd(r45, r90), r135);
      angle = double(std::atan(Extended(all) / Extended(CheckedSub(r45, r135))) * 180 / kPi);
      if (angle > 0)
        angle -= 90;
      else if (angle < 0)
        angle += 90;
    }
    sum += angle;
    ++i;
  } while (std::fabs(angle) >= 1.0 && i < MaxIterations);
  return sum;
}

void TDIB::ChainCodesCount(int32_t& Rot0, int32_t& Rot45, int32_t& Rot90, int32_t& Rot135) const {
  Rot0 = Rot45 = Rot90 = Rot135 = 0;
  if (Width() == 0) throw EIntOverflow();
  auto o = OutlineOf(*this);
  WalkDirections(*o, [&](int32_t, uint8_t r0, uint8_t r45, uint8_t r90, uint8_t r135) {
    Rot0 = CheckedAdd<int32_t>(Rot0, r0);
    Rot45 = CheckedAdd<int32_t>(Rot45, r45);
    Rot90 = CheckedAdd<int32_t>(Rot90, r90);
    Rot135 = CheckedAdd<int32_t>(Rot135, r135);
  });
}

int32_t TDIB::CountEdgePixels(TRect Area) const {
  auto s = GetSubImage(Area, false);
  s->SetPixelFormat(pf1bit);
  const int32_t w = int32_t(s->Width()), h = int32_t(s->Height());
  const uint32_t black = uint32_t(s->GetBlackValue());
  std::vector<uint8_t> above(size_t(w), 0), here(size_t(w), 0), below(size_t(w), 0);
  if (h > 0) BlackMask(*s, 0, black, here);
  int32_t count = 0;
  for (int32_t y = 0; y < h; ++y) {
    if (y + 1 < h)
      BlackMask(*s, y + 1, black, below);
    else
      std::fill(below.begin(), below.end(), 0);
    for (int32_t x = 0; x < w; ++x) {
      if (!here[size_t(x)]) continue;
      const bool inner = y > 0 && y + 1 < h && x > 0 && x + 1 < w && above[size_t(x)] && below[size_t(x)] &&
                         here[size_t(x) - 1] && here[size_t(x) + 1];
      if (!inner) ++count;
    }
    std::swap(above, here);
    std::swap(here, below);
  }
  return count;
}

double TDIB::CountEdgePixelsPercentage(TRect Area) const {
  const int32_t w = CheckedAdd(CheckedSub(Area.Right, Area.Left), 1);
  const int32_t h = CheckedAdd(CheckedSub(Area.Bottom, Area.Top), 1);
  const int32_t perimeter = CheckedMul(2, CheckedAdd(CheckedMul(2, w), CheckedMul(2, h)));
  const int32_t edges = CountEdgePixels(Area);
  return double(FDiv(Extended(CheckedMul(100, edges)), Extended(perimeter)));
}

}  // namespace newvcl32
