// Hypothesis of a regular grid of form boxes (character boxes drawn as black
// outlines) and the extraction of their cleaned contents.
//
//   IpotizzaCaselle   searches box height, vertical gap and top offset
//                     first, then box width, horizontal gap and left offset;
//                     returns the box contents on white (or a plain copy)
//
// Notes
//  1. A hypothesis scores the tests that the box borders fall on black lines
//     with white just inside: per column of a band of the narrowest grid for
//     the rows, per row of each box for the columns. Sizes and gaps step by
//     1 / SubPixelsPerPixel pixel; the first of equal scores stays.
//  2. The row search sums the four tests of each column over the grid rows
//     once per hypothesis and slides the band over those column sums.
//  3. Any test whose pixel lies outside the image fails: the last grid row
//     may end on the image's last row, and the column drift may carry an
//     edge past either side.
//  4. The column search sums white and black pixels per column over the rows
//     of the found grid once, so each placement costs four look-ups.
//  5. The white tests alone hold all over a blank area: a hypothesis none of
//     whose black-line tests holds scores 0, so a blank page finds no grid.
//  6. A grid without rows or columns, or whose narrowest width or row height
//     gives no positive norm (non-positive sizes), finds no grid.
#include <algorithm>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// One byte per pixel: 1 where the pixel value equals `value`.
std::vector<uint8_t> Plane(const TDIB& dib, int32_t value) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::vector<uint8_t> plane(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) plane[size_t(y) * size_t(w) + size_t(x)] = dib.GetPixelValue(x, y) == value;
  return plane;
}

struct TGridRows {
  Extended fh = 0, fd = 0;
  int32_t y0 = 0;
  int32_t Top(int32_t i) const { return int32_t(Round((fh + fd) * i + y0)); }
  int32_t Bottom(int32_t i) const { return int32_t(Round((fh + fd) * i + y0 + fh - 1)); }
};

// Whitens the border remains of one box image (its top, bottom, left and
// right bands, then single stray pixels along its edges).
void CleanBox(TDIB& s) {
  const int32_t w = int32_t(s.Width()), h = int32_t(s.Height());
  const uint32_t white = uint32_t(s.GetWhiteValue());
  const int32_t black = s.GetBlackValue();
  // Rows (or columns) 0 .. b hold ink that does not grow inward and an
  // empty line follows: they are the remains of the border.
  auto nearBand = [](const int32_t* p, int32_t n) {
    for (int32_t b = int32_t(Round(Extended(n) * 10 / 100)); b > 0; --b) {
      if (b + 1 >= n || p[b + 1] != 0) continue;
      bool falling = true;
      for (int32_t i = 1; i <= b && falling; ++i) falling = p[i - 1] >= p[i];
      if (falling) return b;
    }
    return -1;
  };
  auto farBand = [](const int32_t* p, int32_t n) {
    for (int32_t b = int32_t(Round(Extended(n) * 10 / 100)); b > 0; --b) {
      if (n - b - 2 < 0 || p[n - b - 2] != 0) continue;
      bool rising = true;
      for (int32_t i = n - b; i <= n - 1 && rising; ++i) rising = p[i - 1] <= p[i];
      if (rising) return b;
    }
    return -1;
  };
  const TRect all{0, 0, w - 1, h - 1};
  if (PIntArray p = s.CreateXHistBlack(all, true)) {
    if (int32_t b = nearBand(p.get(), h); b > 0) s.FillRect(TRect{0, 0, w - 1, b}, white);
    if (int32_t b = farBand(p.get(), h); b > 0) s.FillRect(TRect{0, h - b - 1, w - 1, h - 1}, white);
  }
  if (PIntArray q = s.CreateYHistBlack(all, true)) {
    if (int32_t b = nearBand(q.get(), w); b > 0) s.FillRect(TRect{0, 0, b, h - 1}, white);
    if (int32_t b = farBand(q.get(), w); b > 0) s.FillRect(TRect{w - b - 1, 0, w - 1, h - 1}, white);
  }
  const int32_t wv = int32_t(white);
  if (h >= 2)
    for (int32_t x = 0; x < w; ++x) {
      if (s.GetPixelValue(x, 0) == black && s.GetPixelValue(x, 1) == wv) s.SetPixelValue(x, 0, wv);
      if (s.GetPixelValue(x, h - 1) == black && s.GetPixelValue(x, h - 2) == wv) s.SetPixelValue(x, h - 1, wv);
    }
  if (w >= 2)
    for (int32_t y = 0; y < h; ++y) {
      if (s.GetPixelValue(0, y) == black && s.GetPixelValue(1, y) == wv) s.SetPixelValue(0, y, wv);
      if (s.GetPixelValue(w - 1, y) == black && s.GetPixelValue(w - 2, y) == wv) s.SetPixelValue(w - 1, y, wv);
    }
}

}  // namespace

std::unique_ptr<TDIB> TDIB::IpotizzaCaselle(int32_t LarghezzaMin, int32_t LarghezzaMax, int32_t AltezzaMin,
                                            int32_t AltezzaMax, int32_t DeltaXMin, int32_t DeltaXMax,
                                            int32_t DeltaYMin, int32_t DeltaYMax, int32_t Colonne, int32_t Righe,
                                            TBlobList* CaselleTrovate, int32_t SubPixelsPerPixel) const {
  auto result = Duplicate();
  const int32_t W = CheckedCast<int32_t>(Width()), H = CheckedCast<int32_t>(Height());
  const int32_t cells = CheckedMul(Righe, Colonne);
  const int32_t minGridW = CheckedMul(Colonne, CheckedAdd(DeltaXMin, LarghezzaMin));
  const int32_t norm = CheckedMul(CheckedMul(Righe, 4), minGridW);
  const Extended spp = SubPixelsPerPixel;
  const std::vector<uint8_t> whites = Plane(*this, GetWhiteValue()), blacks = Plane(*this, GetBlackValue());
  auto at = [&](const std::vector<uint8_t>& plane, int32_t x, int32_t y) -> int32_t {
    return x >= 0 && x < W && y >= 0 && y < H ? plane[size_t(y) * size_t(W) + size_t(x)] : 0;
  };

  // ---- Rows -----------------------------------------------------------------
  double best = 0.0;
  TGridRows rows;
  std::vector<int32_t> colScore(size_t(std::max(W, 0))), colLines(colScore.size());
  const int32_t hsLast = CheckedMul(SubPixelsPerPixel, AltezzaMax);
  const int32_t dsLast = CheckedMul(SubPixelsPerPixel, DeltaYMax);
  for (int32_t hs = CheckedMul(SubPixelsPerPixel, AltezzaMin); hs <= hsLast; ++hs) {
    const Extended fh = FDiv(Extended(hs), spp);
    for (int32_t ds = CheckedMul(SubPixelsPerPixel, DeltaYMin); ds <= dsLast; ++ds) {
      const Extended fd = FDiv(Extended(ds), spp);
      if (norm <= 0 || Righe < 1 || Colonne < 1) continue;
      const int64_t y0Last = int64_t(H) - Round((fh + fd) * Righe) - 1;
      for (int32_t y0 = 1; y0 <= y0Last; ++y0) {
        if (Extended(H) < Righe * (fh + fd) + y0) continue;
        const TGridRows g{fh, fd, y0};
        std::fill(colScore.begin(), colScore.end(), 0);
        std::fill(colLines.begin(), colLines.end(), 0);
        for (int32_t i = 0; i < Righe; ++i) {
          const int32_t t = g.Top(i), b = g.Bottom(i);
          for (int32_t x = 0; x < W; ++x) {
            const int32_t lines = at(blacks, x, t - 1) + at(blacks, x, b + 1);
            colScore[size_t(x)] += at(whites, x, t) + at(whites, x, b) + lines;
            colLines[size_t(x)] += lines;
          }
        }
        int32_t total = 0, lines = 0;
        for (int32_t j = 0; j + minGridW < W; ++j) {
          if (j == 0) {
            for (int32_t x = 0; x < std::min(W, minGridW); ++x) {
              total = CheckedAdd(total, colScore[size_t(x)]);
              lines = CheckedAdd(lines, colLines[size_t(x)]);
            }
          } else {
            total = CheckedAdd(CheckedSub(total, colScore[size_t(j) - 1]), colScore[size_t(j + minGridW) - 1]);
            lines = CheckedAdd(CheckedSub(lines, colLines[size_t(j) - 1]), colLines[size_t(j + minGridW) - 1]);
          }
          const double score = lines == 0 ? 0.0 : double(Extended(total) / norm * 100);
          if (score > best) {
            best = score;
            rows = g;
          }
        }
      }
    }
  }
  if (best <= 0.0) return result;

  // ---- Columns --------------------------------------------------------------
  std::vector<TRect> grid(static_cast<size_t>(cells));
  for (int32_t i = 0; i < Righe; ++i)
    for (int32_t c = 0; c < Colonne; ++c) {
      grid[size_t(i) * size_t(Colonne) + size_t(c)].Top = rows.Top(i);
      grid[size_t(i) * size_t(Colonne) + size_t(c)].Bottom = rows.Bottom(i);
    }
  // White and black pixels of each column over the rows of the grid's boxes.
  std::vector<int32_t> colWhite(size_t(W), 0), colBlack(size_t(W), 0);
  for (int32_t i = 0; i < Righe; ++i)
    for (int32_t y = rows.Top(i); y <= rows.Bottom(i); ++y)
      for (int32_t x = 0; x < W; ++x) {
        colWhite[size_t(x)] = CheckedAdd(colWhite[size_t(x)], at(whites, x, y));
        colBlack[size_t(x)] = CheckedAdd(colBlack[size_t(x)], at(blacks, x, y));
      }
  auto white = [&](int64_t x) { return x >= 0 && x < W ? colWhite[size_t(x)] : 0; };
  auto black = [&](int64_t x) { return x >= 0 && x < W ? colBlack[size_t(x)] : 0; };

  best = 0.0;
  std::vector<int32_t> trialL(size_t(std::max(Colonne, 0))), trialR(trialL.size());
  std::vector<int32_t> bestL(trialL.size(), 0), bestR(trialL.size(), 0);
  const Extended normC = Round(Extended(Righe) * (Extended(Colonne) * (rows.fh * 4)));
  const int32_t wsLast = CheckedMul(SubPixelsPerPixel, LarghezzaMax);
  const int32_t dxLast = CheckedMul(SubPixelsPerPixel, DeltaXMax);
  for (int32_t ws = CheckedMul(SubPixelsPerPixel, LarghezzaMin); ws <= wsLast; ++ws) {
    const Extended fw = FDiv(Extended(ws), spp);
    for (int32_t ds = CheckedMul(SubPixelsPerPixel, DeltaXMin); ds <= dxLast; ++ds) {
      const Extended fdx = FDiv(Extended(ds), spp);
      if (normC <= 0) continue;
      const int64_t x0Last = int64_t(W) - Round((fw + fdx) * Colonne) - 1;
      for (int32_t x0 = 1; x0 <= x0Last; ++x0) {
        if (Extended(W) < Colonne * (fw + fdx) + x0) continue;
        int64_t total = 0, lines = 0;
        int32_t drift = 0;
        for (int32_t c = 0; c < Colonne; ++c) {
          int64_t bestP = -1;
          int64_t winLines = 0;
          int32_t winL = 0, winR = 0, winStep = 0;
          for (int32_t k = -1; k <= 1; ++k)
            for (int32_t l = -1; l <= 1; ++l) {
              const int64_t L = Trunc((fw + fdx) * c + x0 + drift + k);
              const int64_t R = Trunc((fw + fdx) * c + x0 + fw - 1 + drift + k + l);
              int64_t p = int64_t(white(L)) + white(R), onLines = 0;
              if (L - 1 >= 0 && L - 1 < W) onLines = int64_t(black(L - 1)) + black(R + 1);
              p += onLines;
              if (p > bestP) {
                bestP = p;
                winLines = onLines;
                winL = CheckedCast<int32_t>(L);
                winR = CheckedCast<int32_t>(R);
                winStep = k + l;
              }
            }
          total += bestP;
          lines += winLines;
          trialL[size_t(c)] = winL;
          trialR[size_t(c)] = winR;
          drift = CheckedAdd(drift, winStep);
        }
        const double score = lines == 0 ? 0.0 : double(Extended(total) / normC * 100);
        if (score > best) {
          best = score;
          bestL = trialL;
          bestR = trialR;
        }
      }
    }
  }
  for (int32_t i = 0; i < Righe; ++i)
    for (int32_t c = 0; c < Colonne; ++c) {
      grid[size_t(i) * size_t(Colonne) + size_t(c)].Left = bestL[size_t(c)];
      grid[size_t(i) * size_t(Colonne) + size_t(c)].Right = bestR[size_t(c)];
    }
  if (best <= 0.0) return result;

  // ---- Output ---------------------------------------------------------------
  result->BlankAll();
  for (const TRect& box : grid) {
    if (CaselleTrovate) CaselleTrovate->Add(box.Left, box.Top, box.Right, box.Bottom);
    auto s = GetSubImage(box, false);
    CleanBox(*s);
    result->Merge(*s, box.Left, box.Top);
  }
  return result;
}

}  // namespace newvcl32
