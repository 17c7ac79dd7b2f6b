// Punch-hole removal along the edges of a page.
//
//   TDIB::RemovePunchHoles      discs found by square counts on an integral
//                               image, confirmed by a disc-and-ring match
//   TDIB::RemovePunchHolesOld   discs found as connected components
//   TDIB::HoleMatchPercentage   the disc-and-ring match of one square
//
// Notes
//  1. Each side is analysed on its own strip, a copy binarised by Otsu's
//     threshold unless the image is already two-level; only the painting
//     touches the image, always with its background colour.
//  2. Hole patterns are recognised from the spacing of the disc centres
//     (PatternBits); a style paints its holes only when the side shows
//     exactly the number of holes of that pattern.
//  3. The painted ellipses may reach a pixel past their rectangles; the
//     ellipse drawing skips whatever falls outside the image.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288L;

enum TSide : int32_t { sdLeft = 1, sdTop = 2, sdRight = 4, sdBottom = 8 };

// Centre distance windows in inches and the pattern bit each gives.
struct TWindow {
  double Low, High;
  int32_t Bit;
};
constexpr TWindow kWindows[] = {{3.0, 3.3, 1}, {4.1, 4.4, 2}, {0.68, 0.96, 4}, {2.6, 2.9, 8}};

int32_t WindowBit(Extended d) {
  for (const TWindow& w : kWindows)
    if (d >= Extended(w.Low) && d <= Extended(w.High)) return w.Bit;
  return 0;
}

// The strip of one side, b inches deep; inclusive image coordinates.
TRect StripOf(const TDIB& dib, int32_t side, double b) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  const int64_t dx = Round(Extended(b) * dib.XResolution()), dy = Round(Extended(b) * dib.YResolution());
  switch (side) {
    case sdLeft: return Rect(0, 0, int32_t(std::min<int64_t>(dx, w - 1)), h - 1);
    case sdTop: return Rect(0, 0, w - 1, int32_t(std::min<int64_t>(dy, h - 1)));
    case sdRight: return Rect(int32_t(std::max<int64_t>(w - 1 - dx, 0)), 0, w - 1, h - 1);
    default: return Rect(0, int32_t(std::max<int64_t>(h - 1 - dy, 0)), w - 1, h - 1);
  }
}

std::unique_ptr<TDIB> BinarisedStrip(const TDIB& dib, const TRect& area) {
  auto strip = dib.GetSubImage(area, false);
  if (strip->PixelFormat() != pf1bit) strip->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
  return strip;
}

Extended Radius(const TRect& r) { return Extended(r.Right - r.Left + 1) / 2; }

Extended CentreDistance(const TRect& a, const TRect& b) {
  const Extended dx = Extended(a.Left + a.Right) / 2 - Extended(b.Left + b.Right) / 2;
  const Extended dy = Extended(a.Top + a.Bottom) / 2 - Extended(b.Top + b.Bottom) / 2;
  return std::sqrt(dx * dx + dy * dy);
}

int64_t DiscArea(const TRect& r) {
  const int64_t ray = (int64_t(r.Right) - r.Left + 1) / 2;
  return Round(Extended(ray * ray) * kPi);
}

// The circle inscribed in A lies inside the one inscribed in B.
bool CircleInCircle(const TRect& a, const TRect& b) {
  const Extended ra = Radius(a), rb = Radius(b), c = CentreDistance(a, b);
  return ra + rb >= c && c <= std::fabs(rb - ra) && ra <= rb;
}

int64_t CirclesOverlapArea(const TRect& a, const TRect& b) {
  const Extended ra = Radius(a), rb = Radius(b), c = CentreDistance(a, b);
  if (ra + rb < c) return 0;
  if (c <= std::fabs(ra - rb)) {
    const Extended r = std::min(ra, rb);
    return Round(kPi * r * r);
  }
  // Rounding can push the cosines a hair past 1.
  const auto angle = [](Extended cosine) { return 2 * std::acos(std::clamp<Extended>(cosine, -1, 1)); };
  const Extended al = angle((c * c + ra * ra - rb * rb) / (2 * c * ra));
  const Extended be = angle((c * c + rb * rb - ra * ra) / (2 * c * rb));
  return Round(ra * ra * (al - std::sin(al)) / 2 + rb * rb * (be - std::sin(be)) / 2);
}

// Set bits of every byte value: a table, since the target need not have a
// population-count instruction.
constexpr auto kOnes = [] {
  std::array<uint8_t, 256> t{};
  for (size_t i = 0; i < 256; ++i) t[i] = uint8_t(std::popcount(i));
  return t;
}();

// Set bits of a 1-bit row from column a to column b (a <= b).
int64_t OnesIn(const uint8_t* row, int64_t a, int64_t b) {
  const size_t ba = size_t(a >> 3), bb = size_t(b >> 3);
  const uint8_t first = uint8_t(0xFFu >> (a & 7)), last = uint8_t(0xFFu << (7 - (b & 7)));
  if (ba == bb) return kOnes[row[ba] & first & last];
  int64_t n = kOnes[row[ba] & first] + kOnes[row[bb] & last];
  for (size_t i = ba + 1; i < bb; ++i) n += kOnes[row[i]];
  return n;
}

TPoint CentreOf(const TRect& r) { return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

// Gives every candidate the bits of the windows its centre distances to the
// others fall in. Signed: the older variant's distances keep their sign.
template <bool Signed>
void PatternBits(const TBlobList& list, int32_t xres, int32_t yres) {
  for (int32_t i = 0; i < list.Count(); ++i)
    for (int32_t j = 0; j < list.Count(); ++j) {
      if (i == j) continue;
      TBlobItem& a = *list.GetItem(i);
      TBlobItem& b = *list.GetItem(j);
      Extended dx = Extended(a.XCentroid) - b.XCentroid, dy = Extended(a.YCentroid) - b.YCentroid;
      if (!Signed) dx = std::fabs(dx), dy = std::fabs(dy);
      const Extended d = dx > dy ? FDiv(dx, Extended(xres)) : FDiv(dy, Extended(yres));
      const int32_t bit = WindowBit(d);
      a.Tag |= bit;
      b.Tag |= bit;
    }
}

// Paints the holes of every style whose pattern count holds; returns the bits.
template <typename Paint>
int32_t PaintByStyle(const TBlobList& list, int32_t style, Paint paint) {
  int32_t count[9] = {};
  for (int32_t i = 0; i < list.Count(); ++i)
    for (int32_t bit : {1, 2, 4, 8})
      if (list.GetItem(i)->Tag & bit) ++count[bit];
  const auto paintWith = [&](int32_t mask) {
    for (int32_t i = 0; i < list.Count(); ++i)
      if (mask == 0 || (list.GetItem(i)->Tag & mask)) paint(list.GetItem(i)->Rect);
  };
  if (style == 0) {
    paintWith(0);
    return 0;
  }
  struct TRule {
    int32_t StyleBit, Mask;
    bool Holds;
  };
  const TRule rules[] = {{1, 1, count[1] == 2},
                         {2, 1, count[1] == 4},
                         {4, 2, count[2] == 3},
                         {8, 8, count[8] == 2 && count[4] == 0},
                         {16, 8, count[8] == 3 && count[4] == 0},
                         {32, 8 | 4, count[8] == 2 && count[4] == 2}};
  int32_t result = 0;
  for (const TRule& r : rules)
    if ((style & r.StyleBit) && r.Holds) {
      paintWith(r.Mask);
      result |= r.StyleBit;
    }
  return result;
}

int32_t DiameterInPixels(double d, int32_t res) { return int32_t(d > 0 ? Round(Extended(d) * res) : Round(std::fabs(Extended(d)))); }

// The square with lower right corner (x, y) and side j on the strip.
TRect Square(int32_t x, int32_t y, int32_t j) { return Rect(x - j + 1, y - j + 1, x, y); }

// Candidate discs of one binarised strip, in strip coordinates, merged so
// that overlapping discs keep the better one. Match: the strip's disc match.
template <typename Match>
void FindDiscs(const TDIB& strip, Match match, int32_t dmin, int32_t dmax, double noise, TBlobList& list) {
  const int32_t w = int32_t(strip.Width()), h = int32_t(strip.Height());
  if (dmin > dmax || w == 0 || h == 0) return;
  std::vector<int64_t> lo, hi;
  for (int32_t j = dmin; j <= dmax; ++j) {
    const int64_t g = Round(Extended(j) / 2 * (Extended(j) / 2) * kPi);
    lo.push_back(Round((1 - Extended(noise) / 100) * g));
    hi.push_back(Round((1 + Extended(noise) / 100) * g));
  }
  const Extended minScore = 100 - Extended(noise);
  // The counts copied out of the integral image into one flat table.
  std::vector<int64_t> table(size_t(w) * size_t(h));
  {
    auto integral = strip.GetIntegralImage();
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = integral->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) table[size_t(y) * size_t(w) + size_t(x)] = PixelRow<32>::Get(row, uint32_t(x));
    }
  }
  const auto at = [&](int32_t x, int32_t y) { return table[size_t(y) * size_t(w) + size_t(x)]; };
  for (int32_t x = dmin; x < w; ++x)
    for (int32_t y = dmin; y < h; ++y)
      for (int32_t j = std::min({dmax, x, y}); j >= dmin; --j) {
        const int64_t n = at(x, y) + at(x - j, y - j) - at(x, y - j) - at(x - j, y);
        const size_t k = size_t(j - dmin);
        if (n < lo[k] || n > hi[k]) continue;
        const TRect sq = Square(x, y, j);
        const double p = match(sq);
        if (p < minScore) continue;
        const TPoint c = CentreOf(sq);
        const int32_t score = int32_t(Round(Extended(p) * 100));
        int32_t overlap = -1;
        for (int32_t i = 0; i < list.Count() && overlap < 0; ++i)
          if (CirclesOverlapArea(sq, list.GetItem(i)->Rect) > 0) overlap = i;
        if (overlap < 0) {
          list.GetItem(list.AddRect(sq, int32_t(n), c.X, c.Y, 0, 0))->Tag = score;
          continue;
        }
        TBlobItem& old = *list.GetItem(overlap);
        if (CircleInCircle(sq, old.Rect)) continue;
        if (CircleInCircle(old.Rect, sq) ||
            Extended(DiscArea(sq)) * p > Extended(DiscArea(old.Rect)) * (Extended(old.Tag) / 100)) {
          old.Rect = sq;
          old.XCentroid = c.X;
          old.YCentroid = c.Y;
          old.Tag = score;
        }
      }
}

// Erases, in the strip, black runs shorter than the limits: rows first, then columns.
void EraseThinRuns(TDIB& strip, Extended rowLimit, Extended colLimit) {
  const int32_t w = int32_t(strip.Width()), h = int32_t(strip.Height());
  const uint32_t black = uint32_t(strip.GetBlackValue());
  const int32_t white = strip.GetWhiteValue();
  const auto isBlack = [&](int32_t x, int32_t y) { return PixelRow<1>::Get(strip.ScanLine(y), uint32_t(x)) == black; };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w - 1;) {
      if (!isBlack(x, y)) { ++x; continue; }
      int32_t end = x;
      while (end + 1 < w && isBlack(end + 1, y)) ++end;
      if (Extended(end - x + 1) < rowLimit) strip.DrawLine(x, y, end, y, white);
      x = end + 1;
    }
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h - 1;) {
      if (!isBlack(x, y)) { ++y; continue; }
      int32_t end = y;
      while (end + 1 < h && isBlack(x, end + 1)) ++end;
      if (Extended(end - y + 1) < colLimit) strip.DrawLine(x, y, x, end, white);
      y = end + 1;
    }
}

}  // namespace

// HoleMatchPercentage
//   The rounded squared distances grow with the distance from the centre,
//   so on every row the outer disc and the inner one are single runs of
//   pixels; each run's black pixels are counted a byte at a time.
double TDIB::HoleMatchPercentage(const TRect& R) const {
  const Extended r = Extended(R.Right - R.Left + 1) / 2;
  Extended outer = Extended(1.1) * r;
  if (outer - r < 2) outer = r + 2;
  const int64_t ring = Round(outer - r), r2 = Round(r * r), R2 = Round(outer * outer);
  const Extended cx = Extended(R.Left + R.Right) / 2, cy = Extended(R.Top + R.Bottom) / 2;
  const bool blackIsOne = (GetBlackValue() & 1) != 0;
  const int64_t x0 = std::max<int64_t>(R.Left - ring, 0), x1 = std::min<int64_t>(R.Right + ring, int64_t(Width()) - 1);
  const int64_t y0 = std::max<int64_t>(R.Top - ring, 0), y1 = std::min<int64_t>(R.Bottom + ring, int64_t(Height()) - 1);
  if (x1 < x0 || y1 < y0) return 0;
  std::vector<int64_t> qx(size_t(x1 - x0 + 1));
  for (int64_t x = x0; x <= x1; ++x) qx[size_t(x - x0)] = Round((cx - x) * (cx - x));
  const auto mid = std::min_element(qx.begin(), qx.end());
  // The columns (absolute) whose squared distance is at most limit; a > b when none.
  const auto span = [&](int64_t limit, int64_t& a, int64_t& b) {
    a = x0 + (std::partition_point(qx.begin(), mid + 1, [&](int64_t v) { return v > limit; }) - qx.begin());
    b = x0 + (std::partition_point(mid, qx.end(), [&](int64_t v) { return v <= limit; }) - qx.begin()) - 1;
    if (*mid > limit) b = a - 1;
  };
  int64_t count = 0;
  for (int64_t y = y0; y <= y1; ++y) {
    const uint8_t* row = ScanLine(int32_t(y));
    const int64_t qy = Round((cy - y) * (cy - y));
    int64_t oa, ob, ia, ib;
    span(R2 - qy, oa, ob);
    if (oa > ob) continue;
    span(r2 - qy, ia, ib);
    const auto black = [&](int64_t a, int64_t b) {
      const int64_t ones = a > b ? 0 : OnesIn(row, a, b);
      return blackIsOne ? ones : (std::max<int64_t>(b - a + 1, 0) - ones);
    };
    const int64_t innerBlack = black(ia, ib), outerBlack = black(oa, ob);
    const int64_t ringPixels = (ob - oa + 1) - std::max<int64_t>(ib - ia + 1, 0);
    count += innerBlack + ringPixels - (outerBlack - innerBlack);
  }
  return double(Extended(count) * 100 / (Extended(R2) * kPi));
}

int32_t TDIB::RemovePunchHoles(int32_t Sides, int32_t Style, double MaxBorderDistance, double MinDiameter,
                               double MaxDiameter, double MaxNoisePercent) {
  const int32_t X = XResolution(), Y = YResolution();
  // A negative resolution would turn the diameters negative and the square
  // scan would read past the strip.
  if (X <= 0 || Y <= 0) throw Exception("Invalid image resolution!");
  const int32_t dmin = DiameterInPixels(MinDiameter, X), dmax = DiameterInPixels(MaxDiameter, X);
  if (dmin == 0 || dmax == 0) throw Exception("Invalid punch diameter size!");
  int32_t result = 0;
  for (int32_t side : {sdLeft, sdTop, sdRight, sdBottom}) {
    if (!(Sides & side)) continue;
    const TRect area = StripOf(*this, side, MaxBorderDistance);
    TBlobList list;
    {
      auto strip = BinarisedStrip(*this, area);
      const auto match = [&strip](const TRect& r) { return strip->HoleMatchPercentage(r); };
      FindDiscs(*strip, match, dmin, dmax, MaxNoisePercent, list);
    }
    for (int32_t i = 0; i < list.Count(); ++i) {
      TBlobItem& b = *list.GetItem(i);
      b.Rect = Rect(b.Rect.Left + area.Left, b.Rect.Top + area.Top, b.Rect.Right + area.Left, b.Rect.Bottom + area.Top);
      b.Tag = 0;
    }
    PatternBits<false>(list, X, Y);
    result |= PaintByStyle(list, Style, [&](const TRect& r) {
      FillEllipse(CentreOf(r), int32_t(std::ceil(Extended(r.Right - r.Left + 1) / 2)),
                  int32_t(std::ceil(Extended(r.Bottom - r.Top + 1) / 2)), -1, uint32_t(GetBackGroundColor()));
    });
  }
  return result;
}

int32_t TDIB::RemovePunchHolesOld(int32_t Sides, int32_t Style, double MaxBorderDistance, double Diameter) {
  const int32_t X = XResolution(), Y = YResolution();
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const Extended dx = Extended(X) * Diameter, dy = Extended(Y) * Diameter;
  int32_t result = 0;
  for (int32_t side : {sdLeft, sdTop, sdRight, sdBottom}) {
    if (!(Sides & side)) continue;
    const TRect area = StripOf(*this, side, MaxBorderDistance);
    TBlobList list;
    {
      auto strip = BinarisedStrip(*this, area);
      EraseThinRuns(*strip, dx / 10, dy / 10);
      strip->SegmentBlobRect(strip->ImageRect(), int32_t(Round(dx * Extended(0.66))),
                             int32_t(Round(dy * Extended(0.66))), 0, 50, &list, -1);
    }
    list.RemoveByMaxSize(int32_t(Round(dx * Extended(1.33))), int32_t(Round(dy * Extended(1.33))));
    for (int32_t i = 0; i < list.Count(); ++i) {
      TBlobItem& b = *list.GetItem(i);
      b.Rect = Rect(b.Rect.Left + area.Left, b.Rect.Top + area.Top, b.Rect.Right + area.Left, b.Rect.Bottom + area.Top);
      const TPoint c = CentreOf(b.Rect);
      b.XCentroid = c.X;
      b.YCentroid = c.Y;
      b.Tag = 0;
    }
    PatternBits<true>(list, X, Y);
    result |= PaintByStyle(list, Style, [&](const TRect& hole) {
      TRect r = hole;
      if (r.Right < w - 1) ++r.Right;
      if (r.Bottom < h - 1) ++r.Bottom;
      if (r.Left > 0) --r.Left;
      if (r.Top > 0) --r.Top;
      FillEllipse(CentreOf(r), int32_t(std::ceil(Extended(r.Right - r.Left) / 2)),
                  int32_t(std::ceil(Extended(r.Bottom - r.Top) / 2)), -1, uint32_t(GetBackGroundColor()));
    });
  }
  return result;
}

}  // namespace newvcl32
