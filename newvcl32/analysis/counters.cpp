// Pixel counters of rows, columns and runs.
//
//   CountHOnePixel1Bit, CountVOnePixel1Bit          set bits of a row / column
//   CountHOnePixel8Bit                              bytes of a row at most T
//   CountHPixelSegment1Bit, CountVPixelSegment1Bit  pixels of one index in a run
//   CountH/VPixelSegmentInRange8Bit                 levels in an inclusive range
//   CountH/VPixelSegmentUnderThreshold8Bit          levels strictly below
//   CountH/VPixelSegmentInRange24Bit                gray levels (by mode) in range
//   CountH/VPixelSegmentUnderThreshold24Bit         gray levels strictly below
//   CountHBlackPixelSegment, CountVBlackPixelSegment  black pixels of a run
//   SetHOnePixelSegment                             set a run of a 1-bit row
//   TestPatternBytes                                byte checkerboard
//
// Notes
//  1. Horizontal 1-bit counts never visit single pixels: whole bytes go
//     through popcount a word at a time; only a run's end bytes are masked.
//  2. Each counter checks its run and its bit depth once per call, so a
//     wrong argument raises instead of reading outside the row.
#include <algorithm>
#include <bit>
#include <cstring>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "analysis/BitCounting.h"

namespace newvcl32 {

namespace {

enum class Axis { Horz, Vert };

void RequireFormat(const TDIB& dib, TPixelFormat pf, int bits) {
  if (dib.PixelFormat() != pf) RaiseBitDepth(bits);
}

// One check per call for the counters whose name gives the bit depth: the
// rows must hold that depth and the run must lie inside the image.
void CheckRun(const TDIB& dib, int bits, Axis axis, int32_t X, int32_t Y, int32_t len) {
  if (dib.BitCount() != bits) RaiseBitDepth(bits);
  int64_t w = dib.Width(), h = dib.Height();
  bool inside = axis == Axis::Horz
                    ? (Y >= 0 && Y < h && X >= 0 && int64_t(X) + len <= w)
                    : (X >= 0 && X < w && Y >= 0 && int64_t(Y) + len <= h);
  if (!inside) throw Exception(Format("Pixel run (%d, %d, %d) outside the image", X, Y, len));
}

void CheckRow(const TDIB& dib, int32_t Y) {
  if (Y < 0 || int64_t(Y) >= int64_t(dib.Height())) throw Exception(Format("Row %d outside the image", Y));
}

void CheckColumn(const TDIB& dib, int32_t X) {
  if (X < 0 || int64_t(X) >= int64_t(dib.Width())) throw Exception(Format("Column %d outside the image", X));
}

// Calls pred with the address of each pixel of a run of bytesPerPixel-byte
// pixels, counting those for which it holds. The run is already checked.
template <int BytesPerPixel, class Pred>
int32_t CountRun(const TDIB& dib, Axis axis, int32_t X, int32_t Y, int32_t len, Pred pred) {
  int32_t n = 0;
  size_t off = size_t(X) * BytesPerPixel;
  if (axis == Axis::Horz) {
    const uint8_t* p = dib.ScanLine(Y) + off;
    for (int32_t i = 0; i < len; ++i, p += BytesPerPixel) n += pred(p) ? 1 : 0;
  } else {
    for (int32_t y = Y; y < Y + len; ++y) n += pred(dib.ScanLine(y) + off) ? 1 : 0;
  }
  return n;
}

// The gray level by one mode of a pixel stored blue, green, red.
template <TGrayConversionMode M>
struct GrayBy {
  uint8_t operator()(const uint8_t* p) const { return GrayOfColor(p[2], p[1], p[0], M); }
};

// Counts the run's pixels whose gray level by Mode passes test; a mode
// beyond gcBlueComponent counts nothing.
template <class Test>
int32_t CountRun24(const TDIB& dib, Axis axis, int32_t X, int32_t Y, int32_t len, TGrayConversionMode Mode,
                   Test test) {
  auto run = [&](auto gray) { return CountRun<3>(dib, axis, X, Y, len, [&](const uint8_t* p) { return test(gray(p)); }); };
  switch (Mode) {
    case gcAverage: return run(GrayBy<gcAverage>{});
    case gcWeighed: return run(GrayBy<gcWeighed>{});
    case gcMax: return run(GrayBy<gcMax>{});
    case gcMin: return run(GrayBy<gcMin>{});
    case gcLuminance: return run(GrayBy<gcLuminance>{});
    case gcLuminanceSaturated: return run(GrayBy<gcLuminanceSaturated>{});
    case gcRedComponent: return run(GrayBy<gcRedComponent>{});
    case gcGreenComponent: return run(GrayBy<gcGreenComponent>{});
    case gcBlueComponent: return run(GrayBy<gcBlueComponent>{});
  }
  return 0;
}

int32_t InRange8(const TDIB& dib, Axis axis, int32_t X, int32_t Y, int32_t len, uint8_t lo, uint8_t hi) {
  if (len <= 0) return 0;
  CheckRun(dib, 8, axis, X, Y, len);
  return CountRun<1>(dib, axis, X, Y, len, [=](const uint8_t* p) { return *p >= lo && *p <= hi; });
}

int32_t Under8(const TDIB& dib, Axis axis, int32_t X, int32_t Y, int32_t len, uint8_t t) {
  if (len <= 0) return 0;
  CheckRun(dib, 8, axis, X, Y, len);
  return CountRun<1>(dib, axis, X, Y, len, [=](const uint8_t* p) { return *p < t; });
}

int32_t InRange24(const TDIB& dib, Axis axis, int32_t X, int32_t Y, int32_t len, uint8_t lo, uint8_t hi,
                  TGrayConversionMode mode) {
  if (len <= 0) return 0;
  CheckRun(dib, 24, axis, X, Y, len);
  return CountRun24(dib, axis, X, Y, len, mode, [=](uint8_t g) { return g >= lo && g <= hi; });
}

int32_t Under24(const TDIB& dib, Axis axis, int32_t X, int32_t Y, int32_t len, uint8_t t, TGrayConversionMode mode) {
  if (len <= 0) return 0;
  CheckRun(dib, 24, axis, X, Y, len);
  return CountRun24(dib, axis, X, Y, len, mode, [=](uint8_t g) { return g < t; });
}

}  // namespace

namespace {

// The hot loop of every 1-bit count: the popcount instruction makes it several
// times faster, and the loader picks this clone where the processor has it.
// Kept apart from the header's declaration: a function can only be cloned
// where its first declaration says so.
__attribute__((target_clones("popcnt", "default"))) uint64_t PopCountBytesCloned(const uint8_t* p, size_t n) {
  uint64_t total = 0;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    std::memcpy(w, p + i, 32);
    total += uint64_t(std::popcount(w[0])) + uint64_t(std::popcount(w[1])) + uint64_t(std::popcount(w[2])) +
             uint64_t(std::popcount(w[3]));
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    total += uint64_t(std::popcount(w));
  }
  for (; i < n; ++i) total += uint64_t(std::popcount(unsigned(p[i])));
  return total;
}

}  // namespace

uint64_t bitcount::PopCountBytes(const uint8_t* p, size_t n) { return PopCountBytesCloned(p, n); }

// ---- 1-bit ---------------------------------------------------------------

int32_t TDIB::CountHOnePixel1Bit(int32_t Y) const {
  RequireFormat(*this, pf1bit, 1);
  CheckRow(*this, Y);
  uint32_t used = UsedBytesPerLine();
  if (used == 0) return 0;
  const uint8_t* row = ScanLine(Y);
  // The last used byte may carry padding bits behind the last pixel.
  uint8_t lastMask = uint8_t(0xFFu << (used * 8 - Width()));
  return int32_t(bitcount::PopCountBytes(row, used - 1) + uint64_t(std::popcount(unsigned(row[used - 1] & lastMask))));
}

int32_t TDIB::CountVOnePixel1Bit(int32_t X) const {
  RequireFormat(*this, pf1bit, 1);
  if (Height() == 0 || Width() == 0) throw EIntOverflow();
  CheckColumn(*this, X);
  size_t byte = size_t(X) >> 3;
  uint8_t mask = uint8_t(0x80u >> (X & 7));
  int32_t n = 0;
  for (uint32_t y = 0, h = Height(); y < h; ++y) n += (ScanLine(int32_t(y))[byte] & mask) ? 1 : 0;
  return n;
}

int32_t TDIB::CountHPixelSegment1Bit(int32_t X, int32_t Y, int32_t W, uint8_t Color) const {
  if (W <= 0) return 0;
  CheckRun(*this, 1, Axis::Horz, X, Y, W);
  int32_t ones = int32_t(bitcount::PopCountRun(ScanLine(Y), uint32_t(X), uint32_t(W)));
  return Color != 0 ? ones : W - ones;
}

int32_t TDIB::CountVPixelSegment1Bit(int32_t X, int32_t Y, int32_t H, uint8_t Color) const {
  RequireFormat(*this, pf1bit, 1);
  if (H <= 0) return 0;
  CheckRun(*this, 1, Axis::Vert, X, Y, H);
  size_t byte = size_t(X) >> 3;
  uint8_t mask = uint8_t(0x80u >> (X & 7));
  int32_t ones = 0;
  for (int32_t y = Y; y < Y + H; ++y) ones += (ScanLine(y)[byte] & mask) ? 1 : 0;
  return Color != 0 ? ones : H - ones;
}

void TDIB::SetHOnePixelSegment(int32_t X, int32_t Y, int32_t W) {
  if (W <= 0) return;
  CheckRun(*this, 1, Axis::Horz, X, Y, W);
  uint8_t* row = ScanLine(Y);
  uint32_t lastX = uint32_t(X) + uint32_t(W) - 1;
  uint32_t f = uint32_t(X) >> 3, l = lastX >> 3;
  uint8_t fm = bitcount::FirstByteMask(uint32_t(X)), lm = bitcount::LastByteMask(lastX);
  if (f == l) {
    row[f] |= uint8_t(fm & lm);
    return;
  }
  row[f] |= fm;
  row[l] |= lm;
  std::fill(row + f + 1, row + l, uint8_t(0xFF));
}

// ---- 8-bit ---------------------------------------------------------------

int32_t TDIB::CountHOnePixel8Bit(int32_t Y, uint8_t T) const {
  RequireFormat(*this, pf8bit, 8);
  CheckRow(*this, Y);
  const uint8_t* row = ScanLine(Y);
  int32_t n = 0;
  for (uint32_t i = 0, used = UsedBytesPerLine(); i < used; ++i) n += row[i] <= T ? 1 : 0;
  return n;
}

int32_t TDIB::CountHPixelSegmentInRange8Bit(int32_t X, int32_t Y, int32_t W, uint8_t ColorStart,
                                            uint8_t ColorEnd) const {
  return InRange8(*this, Axis::Horz, X, Y, W, ColorStart, ColorEnd);
}

int32_t TDIB::CountVPixelSegmentInRange8Bit(int32_t X, int32_t Y, int32_t H, uint8_t ColorStart,
                                            uint8_t ColorEnd) const {
  return InRange8(*this, Axis::Vert, X, Y, H, ColorStart, ColorEnd);
}

int32_t TDIB::CountHPixelSegmentUnderThreshold8Bit(int32_t X, int32_t Y, int32_t W, uint8_t Threshold) const {
  return Under8(*this, Axis::Horz, X, Y, W, Threshold);
}

int32_t TDIB::CountVPixelSegmentUnderThreshold8Bit(int32_t X, int32_t Y, int32_t H, uint8_t Threshold) const {
  return Under8(*this, Axis::Vert, X, Y, H, Threshold);
}

// ---- 24-bit --------------------------------------------------------------

int32_t TDIB::CountHPixelSegmentInRange24Bit(int32_t X, int32_t Y, int32_t W, uint8_t ColorStart, uint8_t ColorEnd,
                                             TGrayConversionMode Mode) const {
  return InRange24(*this, Axis::Horz, X, Y, W, ColorStart, ColorEnd, Mode);
}

int32_t TDIB::CountVPixelSegmentInRange24Bit(int32_t X, int32_t Y, int32_t H, uint8_t ColorStart, uint8_t ColorEnd,
                                             TGrayConversionMode Mode) const {
  return InRange24(*this, Axis::Vert, X, Y, H, ColorStart, ColorEnd, Mode);
}

int32_t TDIB::CountHPixelSegmentUnderThreshold24Bit(int32_t X, int32_t Y, int32_t W, uint8_t Threshold,
                                                    TGrayConversionMode Mode) const {
  return Under24(*this, Axis::Horz, X, Y, W, Threshold, Mode);
}

int32_t TDIB::CountVPixelSegmentUnderThreshold24Bit(int32_t X, int32_t Y, int32_t H, uint8_t Threshold,
                                                    TGrayConversionMode Mode) const {
  return Under24(*this, Axis::Vert, X, Y, H, Threshold, Mode);
}

// ---- Black pixels --------------------------------------------------------

int32_t TDIB::CountHBlackPixelSegment(int32_t X, int32_t Y, int32_t W) const {
  switch (PixelFormat()) {
    case pf1bit: return CountHPixelSegment1Bit(X, Y, W, uint8_t(GetBlackValue()));
    case pf8bit: return CountHPixelSegmentUnderThreshold8Bit(X, Y, W, 128);
    case pf24bit: return CountHPixelSegmentUnderThreshold24Bit(X, Y, W, 128, gcAverage);
    default: throw Exception("Unsupported bit depth...");
  }
}

int32_t TDIB::CountVBlackPixelSegment(int32_t X, int32_t Y, int32_t H) const {
  switch (PixelFormat()) {
    case pf1bit: return CountVPixelSegment1Bit(X, Y, H, uint8_t(GetBlackValue()));
    case pf8bit: return CountVPixelSegmentUnderThreshold8Bit(X, Y, H, 128);
    case pf24bit: return CountVPixelSegmentUnderThreshold24Bit(X, Y, H, 128, gcAverage);
    default: throw Exception("Unsupported bit depth...");
  }
}

// ---- Test pattern --------------------------------------------------------

void TDIB::TestPatternBytes() {
  if (Width() == 0 || Height() == 0) throw EIntOverflow();
  for (uint32_t i = 0, h = Height(); i < h; ++i) {
    uint8_t* row = ScanLine(int32_t(i));
    for (uint32_t j = 0, used = UsedBytesPerLine(); j < used; ++j) row[j] = ((i + j) & 1) == 0 ? 255 : 0;
  }
}

}  // namespace newvcl32
