// Profile histograms: one entry per column (Y) or per row (X) of a rectangle.
//
//   CreateYHist1Bit, CreateXHist1Bit                   pixels of one index (1-bit)
//   CreateY/XHist8bitThresholded                       levels in MinColor..MaxColor
//   CreateY/XHist24bitThresholded                      (R + G + B) div 3 in range
//   CreateYHist8bitProportional, CreateXHist8bitProportional   darkness div 255
//   CreateY/XHist8BitBrightness, CreateY/XHist24BitBrightness  rounded level sums
//   CreateYHistBrightness, CreateXHistBrightness       brightness by pixel format
//   CreateYHistBlack, CreateXHistBlack                 black pixels by pixel format
//
// Notes
//  1. Each operation tests one axis as the library always has ("Invalid start
//     line" and its kin). On the other axis the rectangle may leave the image:
//     the array keeps its full length, entry k stays column Left + k (row
//     Top + k), and what lies outside the image counts nothing.
//  2. Gray and colour profiles read bytes as pixels; an image of another
//     depth is refused rather than read past the end of its rows.
//  3. Column profiles walk the rows once and accumulate every column, so the
//     image is read in memory order.
#include <array>
#include <vector>

#include "analysis/BitCounting.h"
#include "analysis/ProfileSupport.h"

namespace newvcl32 {

using namespace profiles;

namespace {


void CheckLines(const TDIB& dib, const TRect& r) {
  if (dib.Height() == 0) throw EIntOverflow();
  int64_t last = int64_t(dib.Height()) - 1;
  if (r.Top < 0 || r.Top > last) throw Exception("Invalid start line");
  if (r.Bottom < 0 || r.Bottom > last) throw Exception("Invalid end line");
}

void CheckColumns(const TDIB& dib, const TRect& r) {
  if (dib.Width() == 0) throw EIntOverflow();
  int64_t last = int64_t(dib.Width()) - 1;
  if (r.Left < 0 || r.Left > last) throw Exception("Invalid start column");
  if (r.Right < 0 || r.Right > last) throw Exception("Invalid end column");
}

// Sums pixel(row, x) down each column of r inside the image; entry k of the
// result gets finish(sum of column Left + k).
template <class Pixel, class Finish>
PIntArray ColumnProfile(const TDIB& dib, const TRect& r, Pixel pixel, Finish finish) {
  PIntArray out = NewProfile(int64_t(r.Right) - r.Left + 1);
  Span cols = ClipSpan(r.Left, r.Right, dib.Width());
  Span rows = ClipSpan(r.Top, r.Bottom, dib.Height());
  if (cols.Empty()) return out;
  std::vector<int64_t> acc(size_t(cols.Last - cols.First + 1), 0);
  for (int64_t y = rows.First; y <= rows.Last; ++y) {
    const uint8_t* row = dib.ScanLine(int32_t(y));
    int64_t* a = acc.data() - cols.First;
    for (int64_t x = cols.First; x <= cols.Last; ++x) a[x] += pixel(row, x);
  }
  for (int64_t x = cols.First; x <= cols.Last; ++x)
    out[size_t(x - r.Left)] = CheckedCast<int32_t>(finish(acc[size_t(x - cols.First)]));
  return out;
}

// The row twin: entry k gets finish(sum along row Top + k).
template <class Pixel, class Finish>
PIntArray RowProfile(const TDIB& dib, const TRect& r, Pixel pixel, Finish finish) {
  PIntArray out = NewProfile(int64_t(r.Bottom) - r.Top + 1);
  Span cols = ClipSpan(r.Left, r.Right, dib.Width());
  Span rows = ClipSpan(r.Top, r.Bottom, dib.Height());
  for (int64_t y = rows.First; y <= rows.Last; ++y) {
    const uint8_t* row = dib.ScanLine(int32_t(y));
    int64_t sum = 0;
    for (int64_t x = cols.First; x <= cols.Last; ++x) sum += pixel(row, x);
    out[size_t(y - r.Top)] = CheckedCast<int32_t>(finish(sum));
  }
  return out;
}

int64_t Same(int64_t v) { return v; }
int64_t Div255(int64_t v) { return v / 255; }

// 1 at the levels MinColor..MaxColor that exist, 0 elsewhere.
std::array<uint8_t, 256> LevelTable(int32_t MinColor, int32_t MaxColor) {
  std::array<uint8_t, 256> t{};
  for (int32_t v = std::max(MinColor, 0); v <= std::min(MaxColor, 255); ++v) t[size_t(v)] = 1;
  return t;
}

// The same by the sum of the three bytes of a 24-bit pixel, whose gray is
// the truncated mean.
std::array<uint8_t, 766> SumTable(int32_t MinColor, int32_t MaxColor) {
  std::array<uint8_t, 766> t{};
  for (int32_t s = 0; s < 766; ++s) t[size_t(s)] = (s / 3 >= MinColor && s / 3 <= MaxColor) ? 1 : 0;
  return t;
}

int64_t Byte(const uint8_t* row, int64_t x) { return row[x]; }
int64_t ByteComplement(const uint8_t* row, int64_t x) { return 255 - row[x]; }
int64_t RoundBy256(int64_t sum) { return Round(Extended(sum) / 256); }
int64_t RoundBy255(int64_t sum) { return Round(Extended(sum) / 255); }

}  // namespace

// ---- 1-bit ---------------------------------------------------------------

PIntArray TDIB::CreateYHist1Bit(int32_t Color, TRect TheRect) const {
  RequireRectInImage(*this, TheRect);
  if (PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  PIntArray out = NewProfile(int64_t(TheRect.Right) - TheRect.Left + 1);
  uint32_t firstByte = uint32_t(TheRect.Left) >> 3, lastByte = uint32_t(TheRect.Right) >> 3;
  bitcount::ColumnBitCounter counter(firstByte, lastByte - firstByte + 1);
  for (int32_t y = TheRect.Top; y <= TheRect.Bottom; ++y) counter.AddRow(ScanLine(y));
  int32_t h = TheRect.Bottom - TheRect.Top + 1;
  bool ones = uint8_t(Color) != 0;
  for (int32_t x = TheRect.Left; x <= TheRect.Right; ++x) {
    int32_t n = int32_t(counter.Count(uint32_t(x)));
    out[size_t(x - TheRect.Left)] = ones ? n : h - n;
  }
  return out;
}

PIntArray TDIB::CreateXHist1Bit(bool OnePixels, TRect TheRect) const {
  RequireRectInImage(*this, TheRect);
  PIntArray out = NewProfile(int64_t(TheRect.Bottom) - TheRect.Top + 1);
  int32_t w = TheRect.Right - TheRect.Left + 1;
  for (int32_t y = TheRect.Top; y <= TheRect.Bottom; ++y)
    out[size_t(y - TheRect.Top)] = CountHPixelSegment1Bit(TheRect.Left, y, w, OnePixels ? 1 : 0);
  return out;
}

// ---- Gray ranges and darkness -------------------------------------------

PIntArray TDIB::CreateYHist8bitThresholded(int32_t MinColor, int32_t MaxColor, TRect TheRect) const {
  CheckLines(*this, TheRect);
  RequireBitCount(*this, 8);
  auto t = LevelTable(MinColor, MaxColor);
  return ColumnProfile(*this, TheRect, [&](const uint8_t* row, int64_t x) { return int64_t(t[row[x]]); }, Same);
}

PIntArray TDIB::CreateXHist8bitThresholded(int32_t MinColor, int32_t MaxColor, TRect TheRect) const {
  CheckColumns(*this, TheRect);
  RequireBitCount(*this, 8);
  auto t = LevelTable(MinColor, MaxColor);
  return RowProfile(*this, TheRect, [&](const uint8_t* row, int64_t x) { return int64_t(t[row[x]]); }, Same);
}

PIntArray TDIB::CreateYHist24bitThresholded(int32_t MinColor, int32_t MaxColor, TRect TheRect) const {
  CheckLines(*this, TheRect);
  RequireBitCount(*this, 24);
  auto t = SumTable(MinColor, MaxColor);
  auto pixel = [&](const uint8_t* row, int64_t x) {
    const uint8_t* p = row + 3 * x;
    return int64_t(t[unsigned(p[0]) + p[1] + p[2]]);
  };
  return ColumnProfile(*this, TheRect, pixel, Same);
}

PIntArray TDIB::CreateXHist24bitThresholded(int32_t MinColor, int32_t MaxColor, TRect TheRect) const {
  CheckColumns(*this, TheRect);
  RequireBitCount(*this, 24);
  auto t = SumTable(MinColor, MaxColor);
  auto pixel = [&](const uint8_t* row, int64_t x) {
    const uint8_t* p = row + 3 * x;
    return int64_t(t[unsigned(p[0]) + p[1] + p[2]]);
  };
  return RowProfile(*this, TheRect, pixel, Same);
}

PIntArray TDIB::CreateYHist8bitProportional(TRect TheRect) const {
  CheckLines(*this, TheRect);
  RequireBitCount(*this, 8);
  return ColumnProfile(*this, TheRect, ByteComplement, Div255);
}

PIntArray TDIB::CreateXHist8bitProportional(TRect TheRect, bool Inverted) const {
  CheckColumns(*this, TheRect);
  RequireBitCount(*this, 8);
  return Inverted ? RowProfile(*this, TheRect, ByteComplement, Div255) : RowProfile(*this, TheRect, Byte, Div255);
}

// ---- Brightness ----------------------------------------------------------
// The 24-bit forms sum bytes exactly as the 8-bit ones do, over the same
// byte positions Left..Right, which always lie inside a 24-bit row.

PIntArray TDIB::CreateYHist8BitBrightness(TRect TheRect) const {
  CheckLines(*this, TheRect);
  RequireBitCount(*this, 8);
  return ColumnProfile(*this, TheRect, Byte, RoundBy256);
}

PIntArray TDIB::CreateXHist8BitBrightness(TRect TheRect) const {
  CheckLines(*this, TheRect);
  RequireBitCount(*this, 8);
  return RowProfile(*this, TheRect, Byte, RoundBy255);
}

PIntArray TDIB::CreateYHist24BitBrightness(TRect TheRect) const {
  CheckLines(*this, TheRect);
  RequireBitCount(*this, 24);
  return ColumnProfile(*this, TheRect, Byte, RoundBy256);
}

PIntArray TDIB::CreateXHist24BitBrightness(TRect TheRect) const {
  CheckLines(*this, TheRect);
  RequireBitCount(*this, 24);
  return RowProfile(*this, TheRect, Byte, RoundBy255);
}

namespace {

// A 1-bit profile of white pixels, 255 a pixel, as the gray forms count.
PIntArray Times255(PIntArray p, int64_t n) {
  for (int64_t k = 0; k < n; ++k) p[size_t(k)] = CheckedMul<int32_t>(p[size_t(k)], 255);
  return p;
}

}  // namespace

PIntArray TDIB::CreateYHistBrightness(TRect TheRect) const {
  switch (PixelFormat()) {
    case pf1bit:
      return Times255(CreateYHist1Bit(GetWhiteValue(), TheRect), int64_t(TheRect.Right) - TheRect.Left + 1);
    case pf8bit: return CreateYHist8BitBrightness(TheRect);
    case pf24bit: return CreateYHist24BitBrightness(TheRect);
    default: return nullptr;
  }
}

PIntArray TDIB::CreateXHistBrightness(TRect TheRect) const {
  switch (PixelFormat()) {
    case pf1bit:
      return Times255(CreateXHist1Bit(GetWhiteValue() == 1, TheRect), int64_t(TheRect.Bottom) - TheRect.Top + 1);
    case pf8bit: return CreateXHist8BitBrightness(TheRect);
    case pf24bit: return CreateXHist24BitBrightness(TheRect);
    default: return nullptr;
  }
}

// ---- Black ---------------------------------------------------------------
// Black in gray images is the dark half of the levels: 0..127 when black is
// 0, 128..255 otherwise; 24-bit images always have black 0.

PIntArray TDIB::CreateYHistBlack(TRect TheRect, bool Thresholded) const {
  switch (PixelFormat()) {
    case pf1bit: return CreateYHist1Bit(GetBlackValue(), TheRect);
    case pf8bit: {
      bool blackIsZero = GetBlackValue() == 0;
      if (Thresholded) return blackIsZero ? CreateYHist8bitThresholded(0, 127, TheRect)
                                          : CreateYHist8bitThresholded(128, 255, TheRect);
      if (blackIsZero) return CreateYHist8bitProportional(TheRect);
      CheckLines(*this, TheRect);
      return ColumnProfile(*this, TheRect, Byte, Div255);
    }
    case pf24bit: return CreateYHist24bitThresholded(0, 127, TheRect);
    default: return nullptr;
  }
}

PIntArray TDIB::CreateXHistBlack(TRect TheRect, bool Thresholded) const {
  switch (PixelFormat()) {
    case pf1bit: return CreateXHist1Bit(GetBlackValue() == 1, TheRect);
    case pf8bit: {
      bool blackIsZero = GetBlackValue() == 0;
      if (Thresholded) return blackIsZero ? CreateXHist8bitThresholded(0, 127, TheRect)
                                          : CreateXHist8bitThresholded(128, 255, TheRect);
      return CreateXHist8bitProportional(TheRect, blackIsZero);
    }
    case pf24bit: return CreateXHist24bitThresholded(0, 127, TheRect);
    default: return nullptr;
  }
}

}  // namespace newvcl32
