// Dithering and gray-level reduction of 8-bit gray images.
//
//   TDIB::DitherBayer             ordered dithering with the 8 x 8 Bayer matrix
//   TDIB::DitherErrorDiffusion    one Floyd-Steinberg pass (7, 3, 5, 1 over 16)
//   TDIB::DitherErrorDiffusion2   diffusion to all eight neighbours, the row
//                                 above weighted as the row below (3, 5, 1 from
//                                 the left), repeated while the signed error
//                                 total falls
//   TDIB::ReduceGrayLevels        a stair-step tone table with GrayLevels steps
//
// The three dithers write LoVal and HiVal; with Convert1Bit the result becomes
// pf1bit as Threshold makes it (bytes of 128 and above are bit 1).
// An error share is (e x weight) div divisor, truncated toward zero, added to
// the neighbour's byte and limited to 0..255.
#include <algorithm>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// B[x mod 8][y mod 8]: the first index picks the line of the table.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

template <int Divisor>
inline void AddDitherError(uint8_t& Byte, int32_t Error, int32_t Weight) {
  Byte = uint8_t(std::clamp(int32_t(Byte) + Error * Weight / Divisor, 0, 255));
}

// The levels both diffusions decide by: T = (Lo + Hi) div 2, Lo and Hi the
// lowest and highest occupied levels of the gcWeighed histogram.
struct TDitherLevels {
  int32_t Lo = 0, Hi = 0, T = 0;
};

// An empty histogram gives Lo = Hi = T = 0 when ZeroIfEmpty, else the
// min-max threshold's own answer (Lo 255, Hi 0, T 127).
TDitherLevels OccupiedLevels(const TDIB& Dib, bool ZeroIfEmpty) {
  uint8_t lo = 0, hi = 0;
  const int32_t T = MinMaxThreshold(Dib.CalcHisto(0, 0, 0, 0, gcWeighed), &lo, &hi);
  if (ZeroIfEmpty && lo > hi) return TDitherLevels{};
  return TDitherLevels{lo, hi, T};
}

}  // namespace

// Accepts pf8bit only (else raises, nothing changed); the palette is not
// consulted: each byte p turns HiVal at p div 4 of the 64 cell positions.
void TDIB::DitherBayer(bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  if (FPixelFormat != pf8bit) throw Exception("This operation requires 8 bit per pixel bitmap !");
  const uint32_t lastRow = CheckedSub<uint32_t>(Height(), 1);
  const uint32_t lastX = CheckedSub<uint32_t>(Width(), 1);
  for (uint32_t y = 0; y <= lastRow; ++y) {
    uint8_t* row = ScanLine(int32_t(y));
    const uint32_t cy = y & 7;
    for (uint32_t x = 0; x <= lastX; ++x) row[x] = kBayer[x & 7][cy] < (row[x] >> 2) ? HiVal : LoVal;
  }
  if (Convert1Bit) SetPixelFormat(pf1bit);
}

// Notes:
//  1. Other formats are made pf8bit first (no gray conversion of an 8-bit
//     image). The size is checked before: fewer than 2 rows, or rows without
//     columns, raise EIntOverflow and leave the image as it was.
//  2. The first and last column and the last row are decided without
//     passing on their error. A one-column image decides its pixel once, so
//     that a LoVal above T (or a HiVal at or below it) is not flipped back.
void TDIB::DitherErrorDiffusion(bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  const int32_t lastInnerRow = int32_t(CheckedSub<uint32_t>(Height(), 2));
  const int32_t w = int32_t(CheckedSub<uint32_t>(Width(), 1)) + 1;
  SetPixelFormat(pf8bit);
  const TDitherLevels L = OccupiedLevels(*this, false);
  const auto decide = [&](uint8_t& p) { p = p > L.T ? HiVal : LoVal; };
  for (int32_t y = 0; y <= lastInnerRow; ++y) {
    uint8_t* row = ScanLine(y);
    uint8_t* below = ScanLine(y + 1);
    for (int32_t x = 1; x <= w - 2; ++x) {
      const int32_t p = row[x];
      int32_t e;
      if (p > L.T) {
        row[x] = HiVal;
        e = p - L.Hi;
      } else {
        row[x] = LoVal;
        e = p - L.Lo;
      }
      if (e == 0) continue;
      AddDitherError<16>(row[x + 1], e, 7);
      AddDitherError<16>(below[x - 1], e, 3);
      AddDitherError<16>(below[x], e, 5);
      AddDitherError<16>(below[x + 1], e, 1);
    }
    decide(row[0]);
    if (w > 1) decide(row[w - 1]);
  }
  uint8_t* last = ScanLine(lastInnerRow + 1);
  for (int32_t x = 0; x < w; ++x) decide(last[x]);
  if (Convert1Bit) SetPixelFormat(pf1bit);
}

// Notes:
//  1. Sizes as in DitherErrorDiffusion. Each pass reads the pixels from the
//     copy taken at its start and adds the shares to the image itself; the
//     border rows and columns receive shares but pass none on.
//  2. A pass whose signed error total does not fall below the best so far is
//     undone (the first pass always stays) and ends the passes. At most six.
//  3. Threshold(T, ...) then binarises the diffused levels.
void TDIB::DitherErrorDiffusion2(bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  const int32_t lastInnerRow = int32_t(CheckedSub<uint32_t>(Height(), 2));
  const int32_t w = int32_t(CheckedSub<uint32_t>(Width(), 1)) + 1;
  SetPixelFormat(pf8bit);
  const TDitherLevels L = OccupiedLevels(*this, true);
  int64_t best = 2147483647;
  for (int pass = 0; pass < 6; ++pass) {
    const std::unique_ptr<TDIB> start = Duplicate();
    int64_t total = 0;
    for (int32_t y = 1; y <= lastInnerRow; ++y) {
      const uint8_t* src = start->ScanLine(y);
      uint8_t* above = ScanLine(y - 1);
      uint8_t* row = ScanLine(y);
      uint8_t* below = ScanLine(y + 1);
      for (int32_t x = 1; x <= w - 2; ++x) {
        const int32_t p = src[x];
        const int32_t e = p > L.T ? p - L.Hi : p - L.Lo;
        total += e;
        if (e == 0) continue;
        AddDitherError<32>(row[x + 1], e, 7);
        AddDitherError<32>(below[x - 1], e, 3);
        AddDitherError<32>(below[x], e, 5);
        AddDitherError<32>(below[x + 1], e, 1);
        AddDitherError<32>(row[x - 1], e, 7);
        AddDitherError<32>(above[x - 1], e, 3);
        AddDitherError<32>(above[x], e, 5);
        AddDitherError<32>(above[x + 1], e, 1);
      }
    }
    if (total < best) {
      best = total;
      continue;
    }
    if (pass > 0) Copy(*start);
    break;
  }
  Threshold(uint8_t(L.T), Convert1Bit, LoVal, HiVal);
}

// Notes:
//  1. Runs of n = Round(256 / GrayLevels) levels share one output level; the
//     output steps by 255 / (GrayLevels - 1). GrayLevels 0 and 1 raise
//     EZeroDivide before the image changes; a negative count raises
//     ERangeError (the reduction is defined for two levels or more).
//  2. More than 256 levels keep every level of a byte: the table is the
//     identity (the stair formula would otherwise darken the image).
//  3. Every pixel byte is mapped, whatever the format (ApplyLUT).
void TDIB::ReduceGrayLevels(int32_t GrayLevels) {
  const Extended runLength = FDiv<Extended>(256, GrayLevels);
  const double step = FDiv<double>(255, double(GrayLevels) - 1);
  if (GrayLevels < 0) throw ERangeError();
  TGrayLut lut{};
  if (GrayLevels > 256) {
    for (int32_t j = 0; j < 256; ++j) lut[size_t(j)] = uint8_t(j);
  } else {
    const int64_t n = Round(runLength);
    double v = 0;
    for (int32_t j = 0; j < 256; ++j) {
      lut[size_t(j)] = uint8_t(std::min<int64_t>(Round(v), 255));
      if ((j + 1) % n == 0) v += step;
    }
  }
  ApplyLUT(lut);
}

}  // namespace newvcl32
