// Book-binding detection: the straight line between the two pages of an
// open book scanned as one image, reported by the columns where it crosses
// the top (TopX) and the bottom (BottomX) of the searched area.
//
//   GetBlackBorderPathTop     per column, the first row below the top black border
//   GetBlackBorderPathBottom  per column, the first row above the bottom black border
//   FindBindingByValleys      the deepest dent of the two border paths
//   FindBindingByLineOld      a near-vertical accumulator peak of ink and edges
//   FindBindingByLine         the strongest near-vertical run of edge votes
//   FindBindingByText         the gutter between two text columns, by voting
//
// Notes
//  1. The finders that need two levels work on the receiver itself when it
//     is 1-bit, else on a copy binarised at a fraction of the Otsu level of
//     the whole image; the receiver is never changed.
//  2. The line accumulators vote only for lines within 10 degrees of
//     vertical (angles 170..190). A line in column theta of the accumulator
//     is x = d when theta is 0, else y = a x + b with a = -cos / sin and
//     b = d / sin, in the coordinates of the searched area.
//  3. Where no line can be computed (a guess through one point, two border
//     points on one row) the text and valley finders keep the middle column
//     of the area they start from; a gutter whose points share one column
//     is a vertical line.
//  4. The strips of the text finder are a tenth of the area high and half
//     overlap; areas under 20 rows still advance by at least one row, and
//     the point table holds as many points as there are strips.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "layout/BookBinding.h"

namespace newvcl32 {

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288L;
constexpr const char* kNeeds1BitImages = "This operation requires 1 bits per pixel images";

int32_t RoundInt(Extended v) { return CheckedCast<int32_t>(Round(v)); }

int32_t DpiOf(int32_t pelsPerMetre) { return RoundInt(Extended(pelsPerMetre) / 39.37L); }

// The binarised work image of note 1: the receiver when it is 1-bit, else a
// copy (kept in `copy`) thresholded at Round(T x factor), by channel when
// `byChannel`.
const TDIB& WorkImage(const TDIB& dib, Extended factor, bool byChannel, std::unique_ptr<TDIB>& copy) {
  if (dib.PixelFormat() == pf1bit) return dib;
  const int32_t t = OtsuThreshold(dib.CalcHisto(0, 0, 0, 0, gcWeighed), 0);
  const uint8_t level = uint8_t(std::clamp<int64_t>(Round(Extended(t) * factor), 0, 255));
  copy = dib.Duplicate();
  if (byChannel)
    copy->ThresholdRGB(level, true, 0, 255);
  else
    copy->Threshold(level, true, 0, 255);
  return *copy;
}

void CheckPath(const TDIB& dib, const TRect& area, const std::vector<int32_t>& path) {
  if (dib.PixelFormat() != pf1bit) throw Exception(kNeeds1BitImages);
  RequireRectInImage(dib, area);
  if (path.size() < size_t(area.Right) + 1) throw ERangeError();
}

// Crossings of the accumulator line (theta, d) with rows 0 and lastRow of
// the searched area, shifted by `left` (note 2).
void CrossingsOf(int32_t theta, int32_t d, int32_t lastRow, int32_t left, int32_t& topX, int32_t& bottomX) {
  if (theta == 0) {
    topX = bottomX = CheckedAdd(d, left);
    return;
  }
  const Extended rad = Extended(theta) * kPi / 180.0L;
  const double a = double(-std::cos(rad) / std::sin(rad));
  const double b = double(Extended(d) / std::sin(rad));
  topX = CheckedAdd(RoundInt(Extended(-b) / a), left);
  bottomX = CheckedAdd(RoundInt((Extended(lastRow) - b) / a), left);
}

// The accumulator cell (theta, r).
inline int32_t Votes(const TDIB& acc, int32_t theta, int32_t r) { return acc.GetPixelValue(theta, r); }

// The run search of FindBindingByLine: the maximal vertical runs of cells
// above `limit`, scored by their votes; the first best run's column and row
// span. False when no run scores above 0.
bool BestRun(const TDIB& acc, int32_t limit, int32_t& theta, int32_t& first, int32_t& last) {
  const int32_t rows = int32_t(acc.Height());
  int64_t best = 0;
  for (int32_t t = 0; t < 180; ++t) {
    int32_t r = 0;
    while (r < rows) {
      if (Votes(acc, t, r) <= limit) {
        ++r;
        continue;
      }
      const int32_t start = r;
      int64_t score = 0;
      while (r < rows && Votes(acc, t, r) > limit) score += Votes(acc, t, r++);
      if (score > best) {
        best = score;
        theta = t;
        first = start;
        last = r - 1;
      }
    }
  }
  return best > 0;
}

// The Sobel magnitude of the 24-bit area copy `c` as an 8-bit image of its
// size; `stretch` stretches the gray copy's contrast first.
std::unique_ptr<TDIB> EdgesOf(TDIB& c, bool stretch) {
  c.TrueColorToGray256(gcWeighed, true, true, true);
  c.SetPixelFormat(pf8bit);
  if (stretch) c.StretchContrast(-1);
  auto e = std::make_unique<TDIB>();
  e->New(int32_t(c.Width()), int32_t(c.Height()), pf8bit, 96, 96);
  c.Sobel(e.get(), nullptr, nullptr);
  e->Invert();
  return e;
}

}  // namespace

// ---- Border paths -----------------------------------------------------------

void TDIB::GetBlackBorderPathTop(TRect Area, int32_t MaxNoise, std::vector<int32_t>& Path) const {
  CheckPath(*this, Area, Path);
  const int32_t black = GetBlackValue();
  for (int32_t x = Area.Left; x <= Area.Right; ++x) {
    int32_t a = Area.Top, b = a;
    for (;;) {
      int32_t c = CountVSimilarPixels(x, a, 1), f;
      if (GetPixelValue(x, a) == black) {
        f = a + c <= Area.Bottom ? CountVSimilarPixels(x, a + c, 1) : 0;
      } else {
        f = c;
        c = 0;
      }
      const int32_t next = a + c + f;
      const int32_t h = next <= Area.Bottom ? CountVSimilarPixels(x, next, 1) : 0;
      const int32_t l = MaxNoise >= 0 ? MaxNoise : RoundInt(Extended(std::abs(int64_t(MaxNoise))) * (c + h) / 100.0L);
      if (f > l || h < f) {
        b = a + c;
        break;
      }
      b = next;
      if (b >= Area.Bottom) break;
      a = b;
    }
    Path[size_t(x)] = b;
  }
}

void TDIB::GetBlackBorderPathBottom(TRect Area, int32_t MaxNoise, std::vector<int32_t>& Path) const {
  CheckPath(*this, Area, Path);
  const int32_t black = GetBlackValue();
  for (int32_t x = Area.Left; x <= Area.Right; ++x) {
    int32_t a = Area.Bottom, b = a;
    for (;;) {
      int32_t c = CountVSimilarPixels(x, a, -1), e;
      if (GetPixelValue(x, a) == black) {
        e = a - c >= Area.Top ? CountVSimilarPixels(x, a - c, -1) : 0;
      } else {
        e = c;
        c = 0;
      }
      const int32_t next = a - c - e;
      const int32_t h = next >= Area.Top ? CountVSimilarPixels(x, next, -1) : 0;
      const int32_t l = MaxNoise >= 0 ? MaxNoise : RoundInt(Extended(std::abs(int64_t(MaxNoise))) * (c + h) / 100.0L);
      if (e > l || h < e) {
        b = a - c;
        break;
      }
      b = next;
      if (b <= Area.Top) break;
      a = b;
    }
    Path[size_t(x)] = b;
  }
}

// ---- Finders ----------------------------------------------------------------

void TDIB::FindBindingByValleys(TRect Area, int32_t MaxNoiseSize, int32_t& TopX, int32_t& BottomX) const {
  RequireRectInImage(*this, Area);
  const int32_t middle = int32_t((int64_t(Area.Left) + Area.Right) / 2);
  TopX = BottomX = middle;
  std::unique_ptr<TDIB> copy;
  const TDIB& w = WorkImage(*this, 0.75L, true, copy);

  const int32_t ydpi = DpiOf(Header()->biYPelsPerMeter);
  const int32_t step = std::max(RoundInt(Extended(ydpi) / 25.4L), 5);

  std::vector<int32_t> pt(w.Width(), 0), pb(w.Width(), 0);
  w.GetBlackBorderPathTop(Area, MaxNoiseSize, pt);
  w.GetBlackBorderPathBottom(Area, MaxNoiseSize, pb);

  const int32_t n = Area.Right - Area.Left + 1;
  int64_t sumT = 0, sumB = 0;
  for (int32_t x = Area.Left; x <= Area.Right; ++x) {
    sumT += pt[size_t(x)];
    sumB += pb[size_t(x)];
  }
  const int32_t mT = RoundInt(Extended(sumT) / n), mB = RoundInt(Extended(sumB) / n);

  // Deep dents of the border (a hand, a clip) would outweigh the binding.
  const int32_t tol = RoundInt(Extended(int64_t(mB) - mT + 1) / 20.0L);
  for (int32_t x = Area.Left; x <= Area.Right; ++x) {
    pt[size_t(x)] = std::min(pt[size_t(x)], mT + tol);
    pb[size_t(x)] = std::max(pb[size_t(x)], mB - tol);
  }
  const int32_t win = std::min(RoundInt(Extended(tol) / 2.0L), 5 * step);

  struct Search {
    int64_t max = 0;
    int32_t x, y, run = 0;
    void Visit(int64_t s, int32_t col, int32_t row) {
      s = std::abs(s);
      if (s > max) {
        max = s;
        x = col;
        y = row;
        run = 1;
      } else if (s == max) {
        run = run >= 1 && col - run == x ? run + 1 : 0;
      }
    }
  } top{0, middle, Area.Top}, bottom{0, middle, Area.Bottom};

  for (int32_t x = Area.Left; x <= Area.Right; ++x) {
    int64_t sT = 0, sB = 0;
    for (int32_t k = x - win; k <= x + win; ++k) {
      const size_t kk = size_t(std::clamp(k, Area.Left, Area.Right));
      sT += pt[size_t(x)] - pt[kk];
      sB += pb[kk] - pb[size_t(x)];
    }
    top.Visit(sT, x, pt[size_t(x)]);
    bottom.Visit(sB, x, pb[size_t(x)]);
  }
  if (top.run > 1) top.x += top.run / 2;
  if (bottom.run > 1) bottom.x += bottom.run / 2;

  // Two points on one row give no line through the page (note 3).
  if (bottom.y == top.y) return;
  const Extended s = Extended(bottom.x - top.x) / Extended(bottom.y - top.y);
  TopX = CheckedSub(top.x, RoundInt(Extended(top.y - Area.Top) * s));
  BottomX = CheckedAdd(bottom.x, RoundInt(Extended(Area.Bottom - bottom.y) * s));
}

void TDIB::FindBindingByLineOld(TRect Area, int32_t& TopX, int32_t& BottomX) const {
  RequireRectInImage(*this, Area);
  if (PixelFormat() != pf24bit) RaiseBitDepth(24);
  std::unique_ptr<TDIB> copy;
  const TDIB& w = WorkImage(*this, 0.5L, false, copy);
  auto s = w.GetSubImage(Area, false);
  {
    auto c = GetSubImage(Area, false);
    auto e = EdgesOf(*c, true);
    e->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
    // Both are 1-bit with black at index 0: the AND keeps the ink of either.
    s->AddAnd(*e);
  }
  const int32_t xdpi = DpiOf(Header()->biXPelsPerMeter);
  const int32_t win = std::max(RoundInt(Extended(xdpi) / 24.4L * 2.0L), 10);

  auto acc = s->HoughtTransform(170, 190);
  const int32_t rows = int32_t(acc->Height());
  int32_t best = 0, bestTheta = 0, d = 0;
  for (int32_t theta = 0; theta < 180; ++theta)
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t v = Votes(*acc, theta, r);
      if (v <= best) continue;
      // A peak stands above half its height on both sides within win rows.
      bool lowAbove = false, lowBelow = false;
      for (int32_t k = std::max(r - win, 0); k <= std::max(r - 1, 0) && !lowAbove; ++k)
        lowAbove = Votes(*acc, theta, k) < v / 2;
      for (int32_t k = std::min(r + 1, rows - 1); k <= std::min(r + win, rows - 1) && !lowBelow; ++k)
        lowBelow = Votes(*acc, theta, k) < v / 2;
      if (lowAbove && lowBelow) {
        best = v;
        bestTheta = theta;
        d = r - rows / 2 - 1;
      }
    }
  if (best > int32_t(s->Height()) / 2) CrossingsOf(bestTheta, d, int32_t(s->Height()) - 1, Area.Left, TopX, BottomX);
}

void TDIB::FindBindingByLine(TRect Area, int32_t MaxNoise, int32_t& TopX, int32_t& BottomX) const {
  (void)MaxNoise;
  RequireRectInImage(*this, Area);
  if (PixelFormat() != pf24bit) RaiseBitDepth(24);
  const int32_t limit = int32_t(Height()) / 2;
  std::unique_ptr<TDIB> e;
  {
    auto c = GetSubImage(Area, false);
    e = EdgesOf(*c, false);
  }
  const int32_t t = OtsuThreshold(e->CalcHisto(0, 0, 0, 0, gcWeighed), 0);
  e->Threshold(uint8_t((t + 255) / 2), true, 0, 255);

  int32_t theta = 0, first = 0, last = 0, d = 0;
  auto acc = e->HoughtTransform(170, 190);
  bool found = BestRun(*acc, limit, theta, first, last);
  if (found) {
    d = (first + last) / 2 - int32_t(acc->Height()) / 2 - 1;
  } else {
    // Edges too faint: the ink of the binarised area itself.
    std::unique_ptr<TDIB> copy;
    const TDIB& w = WorkImage(*this, 0.75L, false, copy);
    acc = w.GetSubImage(Area, false)->HoughtTransform(170, 190);
    found = BestRun(*acc, limit, theta, first, last);
    if (found) d = (first + last + 1) / 2 - int32_t(acc->Height()) / 2 - 1;
  }
  if (found) CrossingsOf(theta, d, Area.Bottom - Area.Top, Area.Left, TopX, BottomX);
}

void TDIB::FindBindingByText(TRect Area, int32_t& TopX, int32_t& BottomX) const {
  RequireRectInImage(*this, Area);
  TopX = BottomX = int32_t((int64_t(Area.Left) + Area.Right) / 2);
  std::unique_ptr<TDIB> copy;
  const TDIB& work = WorkImage(*this, 1.0L, false, copy);
  auto s = work.GetSubImage(Area, false);
  const int32_t w = int32_t(s->Width()), h = int32_t(s->Height());
  const int32_t band = std::max(h / 10, 1);
  const int32_t step = std::max(band / 2, 1);

  // One point per strip: the middle of its widest ink-free column range.
  std::vector<TPoint> points;
  for (int32_t y = 0; y + band < h; y += step) {
    PIntArray p = s->CreateYHistBlack(Rect(0, y, w - 1, y + band - 1), true);
    const int32_t m = FindHistMedValue(p.get(), w);
    RasterizeHist(p.get(), w, RoundInt(Extended(m) / 5.0L), 0, 1);
    PIntArray runs;
    int32_t count = 0;
    QuantizeBiLevelHist(p.get(), w, runs, count);
    int32_t start = 0, widest = 0, gapStart = 0;
    for (int32_t i = 0, pos = 0; i < count; ++i) {
      const int32_t len = runs[size_t(i)];
      if (len < 0 && -len > widest) {
        widest = -len;
        gapStart = pos;
      }
      pos += std::abs(len);
    }
    start = widest > 0 ? gapStart + widest / 2 : 0;
    points.push_back(Point(start, y + band / 2));
  }

  // Every pair of points but the first votes for the line through it.
  const int32_t n = int32_t(points.size());
  std::vector<TGuessLine> guesses;
  guesses.reserve(size_t(n) * size_t(n));
  for (int32_t k = 1; k < n; ++k)
    for (int32_t l = 1; l < n; ++l) {
      const TPoint pk = points[size_t(k)], pl = points[size_t(l)];
      TGuessLine g;
      if (pl.X == pk.X && l != k) {
        g.Vertical = true;
        g.B = pk.X;
      } else if (pl.X == pk.X) {
        g.B = pk.Y;
      } else {
        g.A = double(pl.Y - pk.Y) / double(pl.X - pk.X);
        g.B = pk.Y - pk.X * g.A;
      }
      bool matched = false;
      for (TGuessLine& e : guesses) {
        if (e.Vertical != g.Vertical) continue;
        if ((g.Vertical || std::fabs(g.A - e.A) < std::fabs(g.A * 0.05)) && std::fabs(g.B - e.B) < std::fabs(g.B * 0.05)) {
          ++e.hits;
          matched = true;
          break;
        }
      }
      if (!matched) {
        g.hits = 1;
        guesses.push_back(g);
      }
    }

  const TGuessLine* best = nullptr;
  for (const TGuessLine& g : guesses)
    if (!best || g.hits > best->hits) best = &g;
  if (!best) return;
  if (best->Vertical) {
    TopX = BottomX = CheckedAdd(RoundInt(best->B), Area.Left);
  } else if (best->A != 0) {
    TopX = CheckedAdd(RoundInt(Extended(-best->B) / best->A), Area.Left);
    BottomX = CheckedAdd(RoundInt((Extended(h) - 1 - best->B) / best->A), Area.Left);
  }
}

}  // namespace newvcl32
