// Tiled binarisation: a threshold that varies smoothly over the page.
//
//   TDIB::MultiThreshold   Columns x Rows tiles, one threshold each (widened
//                          by an overlap), interpolated between tile centres
//
// Regions, in the order they are binarised: the four corners (one tile's
// threshold each), the top and bottom bands (interpolated along x), the left
// and right bands (along y), then the interior (bilinear).
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// The tile table, entry (c, r) at r x Columns + c; an index outside it
// raises rather than reading past the table.
class TTileTable {
public:
  TTileTable(int32_t Columns, int32_t Rows)
      : FColumns(Columns), FRows(Rows), FTiles(size_t(CheckedMul(Columns, Rows))) {}
  TThresholdInfo& At(int64_t c, int64_t r) {
    if (c < 0 || r < 0 || c >= FColumns || r >= FRows) throw ERangeError();
    return FTiles[size_t(r * FColumns + c)];
  }

private:
  int32_t FColumns, FRows;
  std::vector<TThresholdInfo> FTiles;
};

// Column range [First, Last], walked by the region loops.
struct TRange {
  int32_t First, Last;
};

// Tile index of a coordinate: Trunc((v / half - 1) / 2).
inline int64_t TileOf(int32_t v, double half) { return Trunc((v / Extended(half) - 1) / 2); }

}  // namespace

// Notes:
//  1. pf1bit is left unchanged (also with Convert1Bit); other formats become
//     pf8bit by the pixel-format setter, without a further gray conversion.
//  2. Columns or Rows of 0 raise EZeroDivide (the tile size) before any pixel
//     changes; a negative count raises ERangeError; Columns x Rows beyond 32
//     bits and an image without rows or columns raise EIntOverflow.
//  3. Interpolation weights are not clamped; where two tile centres coincide
//     (more tiles than pixels) the weight's division raises EInvalidOp
//     (0 / 0) or EZeroDivide, so no NaN reaches Round.
//  4. Each pixel is decided once, from its own byte: where the interior's
//     last column (row) or a corner reaches a column (row) that an earlier
//     region already binarised, the earlier result stands. Comparing a
//     LoVal/HiVal byte a second time would flip white pixels wherever the
//     interior threshold reaches HiVal.
void TDIB::MultiThreshold(TThresholdMethod Method, int32_t Columns, int32_t Rows, double OverlapPercentage,
                          uint8_t MinT, uint8_t MaxT, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  if (FPixelFormat == pf1bit) return;
  if (FPixelFormat != pf8bit) SetPixelFormat(pf8bit);
  if (Columns < 0 || Rows < 0) throw ERangeError();

  const int32_t W = int32_t(Width()), H = int32_t(Height());
  const double TW = FDiv(double(W), double(Columns));
  const double TH = FDiv(double(H), double(Rows));
  TTileTable tiles(Columns, Rows);
  const int32_t lastX = int32_t(CheckedSub<uint32_t>(Width(), 1));
  const int32_t lastY = int32_t(CheckedSub<uint32_t>(Height(), 1));
  const double HW = TW / 2, HH = TH / 2;
  const int64_t OX = Round(Extended(TW) * OverlapPercentage / 100);
  const int64_t OY = Round(Extended(TH) * OverlapPercentage / 100);
  const int32_t RW = int32_t(Round(HW)), RH = int32_t(Round(HH));

  for (int32_t c = 0; c < Columns; ++c)
    for (int32_t r = 0; r < Rows; ++r) {
      const int64_t left = Round(Extended(c) * TW), top = Round(Extended(r) * TH);
      const int64_t right = Round(Extended(c + 1) * TW) - 1, bottom = Round(Extended(r + 1) * TH) - 1;
      TThresholdInfo& t = tiles.At(c, r);
      t.X = int32_t((left + right) / 2);
      t.Y = int32_t((top + bottom) / 2);
      const TRect area = Rect(int32_t(std::max<int64_t>(left - OX, 0)), int32_t(std::max<int64_t>(top - OY, 0)),
                              int32_t(std::min<int64_t>(right + OX, lastX)), int32_t(std::min<int64_t>(bottom + OY, lastY)));
      t.T = ClampThreshold(ThresholdOfArea(Method, area), MinT, MaxT);
    }

  // Column and row ranges of the regions; the right (bottom) part starts
  // after the left (top) part where the two would share pixels.
  const TRange leftCols{0, RW - 1}, rightCols{std::max(lastX - RW, RW), lastX};
  const TRange topRows{0, RH - 1}, bottomRows{std::max(lastY - RH, RH), lastY};
  const TRange midCols{RW, lastX - 1 - RW}, midRows{RH, lastY - 1 - RH};
  const TRange innerCols{RW, std::min(int32_t(Round(W - Extended(HW))) - 1, midCols.Last)};
  const TRange innerRows{RH, std::min(int32_t(Round(H - Extended(HH))) - 1, midRows.Last)};

  auto binarise = [&](uint8_t* row, int32_t x, int64_t T) { row[x] = row[x] > T ? HiVal : LoVal; };
  // byte > Round(v): Round(v) lies within v +- 1/2, so only a byte within one
  // level of v needs the rounding itself.
  auto binariseAt = [&](uint8_t* row, int32_t x, Extended v) {
    const int32_t p = row[x];
    const bool high = p >= v + 1 ? true : p <= v - 1 ? false : p > Round(v);
    row[x] = high ? HiVal : LoVal;
  };
  auto fill = [&](const TRange& cols, const TRange& rows, int64_t T) {
    for (int32_t y = rows.First; y <= rows.Last; ++y) {
      uint8_t* row = ScanLine(y);
      for (int32_t x = cols.First; x <= cols.Last; ++x) binarise(row, x, T);
    }
  };
  // Weights are stored as doubles; the sums are formed in extended precision.
  auto along = [](int64_t T0, int64_t T1, Extended w) { return Round((1 - w) * T0 + w * T1); };

  fill(leftCols, topRows, tiles.At(0, 0).T);
  fill(rightCols, topRows, tiles.At(Columns - 1, 0).T);
  fill(rightCols, bottomRows, tiles.At(Columns - 1, Rows - 1).T);
  fill(leftCols, bottomRows, tiles.At(0, Rows - 1).T);

  for (int32_t x = midCols.First; x <= midCols.Last; ++x) {
    const int64_t c = TileOf(x, HW);
    for (int64_t r : {int64_t(0), int64_t(Rows) - 1}) {
      const TThresholdInfo &a = tiles.At(c, r), &b = tiles.At(c + 1, r);
      const double w = FDiv(double(x - a.X), double(b.X - a.X));
      const int64_t T = along(a.T, b.T, w);
      const TRange& rows = r == 0 ? topRows : bottomRows;
      for (int32_t y = rows.First; y <= rows.Last; ++y) binarise(ScanLine(y), x, T);
    }
  }

  for (int32_t y = midRows.First; y <= midRows.Last; ++y) {
    const int64_t r = TileOf(y, HH);
    uint8_t* row = ScanLine(y);
    for (int64_t c : {int64_t(0), int64_t(Columns) - 1}) {
      const TThresholdInfo &a = tiles.At(c, r), &b = tiles.At(c, r + 1);
      const double w = FDiv(double(y - a.Y), double(b.Y - a.Y));
      const int64_t T = along(a.T, b.T, w);
      const TRange& cols = c == 0 ? leftCols : rightCols;
      for (int32_t x = cols.First; x <= cols.Last; ++x) binarise(row, x, T);
    }
  }

  // Interior: the column weights are the same on every row.
  std::vector<int64_t> colTile;
  std::vector<double> colWeight;
  for (int32_t x = innerCols.First; x <= innerCols.Last; ++x) {
    const int64_t c = TileOf(x, HW);
    const int32_t x0 = tiles.At(c, 0).X, x1 = tiles.At(c + 1, 0).X;
    colTile.push_back(c);
    colWeight.push_back(FDiv(double(x - x0), double(x1 - x0)));
  }
  for (int32_t y = innerRows.First; y <= innerRows.Last; ++y) {
    const int64_t r = TileOf(y, HH);
    const int32_t y0 = tiles.At(0, r).Y, y1 = tiles.At(0, r + 1).Y;
    const Extended wy = FDiv(double(y - y0), double(y1 - y0));
    uint8_t* row = ScanLine(y);
    for (int32_t x = innerCols.First; x <= innerCols.Last; ++x) {
      const size_t i = size_t(x - innerCols.First);
      const int64_t c = colTile[i];
      const Extended wx = colWeight[i];
      const Extended t00 = tiles.At(c, r).T, t10 = tiles.At(c + 1, r).T;
      const Extended t11 = tiles.At(c + 1, r + 1).T, t01 = tiles.At(c, r + 1).T;
      binariseAt(row, x, (1 - wx) * (1 - wy) * t00 + wx * (1 - wy) * t10 + wx * wy * t11 + (1 - wx) * wy * t01);
    }
  }

  if (Convert1Bit) SetPixelFormat(pf1bit);
}

}  // namespace newvcl32
