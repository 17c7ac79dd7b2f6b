// Run-length profiles: entry n counts the runs of exactly n pixels.
//
//   CreateHorzSizesHist1Bit, CreateVertSizesHist1Bit   runs of one bit value in a rectangle
//   CreateYRLHist8bit, CreateXRLHist8bit               runs of equal bytes along rows / columns
//
// Entry 0 always stays 0; a run ends at a pixel of another value or at the
// end of its row or column inside the area.
#include <vector>

#include "analysis/ProfileSupport.h"

namespace newvcl32 {

using namespace profiles;

namespace {


inline bool BitAt(const uint8_t* row, int32_t x) { return PixelRow<1>::Get(row, uint32_t(x)) != 0; }

}  // namespace

PIntArray TDIB::CreateHorzSizesHist1Bit(bool OnePixels, TRect TheRect) const {
  RequireRectInImage(*this, TheRect);
  PIntArray out = NewProfile(int64_t(TheRect.Right) - TheRect.Left + 2);
  int32_t* hist = out.get();
  for (int32_t y = TheRect.Top; y <= TheRect.Bottom; ++y) {
    const uint8_t* row = ScanLine(y);
    int32_t run = 0;
    for (int32_t x = TheRect.Left; x <= TheRect.Right; ++x) {
      if (BitAt(row, x) == OnePixels) {
        ++run;
      } else {
        if (run > 0) ++hist[run];
        run = 0;
      }
    }
    if (run > 0) ++hist[run];
  }
  return out;
}

PIntArray TDIB::CreateVertSizesHist1Bit(bool OnePixels, TRect TheRect) const {
  RequireRectInImage(*this, TheRect);
  PIntArray out = NewProfile(int64_t(TheRect.Bottom) - TheRect.Top + 2);
  int32_t* hist = out.get();
  // One open run per column, carried from row to row.
  std::vector<int32_t> run(size_t(TheRect.Right - TheRect.Left + 1), 0);
  for (int32_t y = TheRect.Top; y <= TheRect.Bottom; ++y) {
    const uint8_t* row = ScanLine(y);
    for (int32_t x = TheRect.Left; x <= TheRect.Right; ++x) {
      int32_t& r = run[size_t(x - TheRect.Left)];
      if (BitAt(row, x) == OnePixels) {
        ++r;
      } else {
        if (r > 0) ++hist[r];
        r = 0;
      }
    }
  }
  for (int32_t r : run)
    if (r > 0) ++hist[r];
  return out;
}

PIntArray TDIB::CreateYRLHist8bit(int32_t StartLine, int32_t EndLine) const {
  RequireBitCount(*this, 8);
  int32_t w = CheckedCast<int32_t>(Width());
  PIntArray out = NewProfile(int64_t(w) + 1);
  int32_t* hist = out.get();
  int64_t first = std::max(StartLine, 0), last = std::min<int64_t>(EndLine, int64_t(Height()) - 1);
  for (int64_t y = first; y <= last && w > 0; ++y) {
    const uint8_t* row = ScanLine(int32_t(y));
    int32_t run = 1;
    for (int32_t x = 1; x < w; ++x) {
      if (row[x] == row[x - 1]) {
        ++run;
      } else {
        ++hist[run];
        run = 1;
      }
    }
    ++hist[run];
  }
  return out;
}

PIntArray TDIB::CreateXRLHist8bit(int32_t StartColumn, int32_t EndColumn) const {
  RequireBitCount(*this, 8);
  int32_t h = CheckedCast<int32_t>(Height());
  PIntArray out = NewProfile(int64_t(h) + 1);
  int32_t* hist = out.get();
  int64_t first = std::max(StartColumn, 0), last = std::min<int64_t>(EndColumn, int64_t(Width()) - 1);
  if (last < first || h == 0) return out;
  // Runs of every column at once, carried down the rows in memory order.
  size_t n = size_t(last - first + 1);
  std::vector<int32_t> run(n, 1);
  const uint8_t* prev = ScanLine(0) + first;
  for (int32_t y = 1; y < h; ++y) {
    const uint8_t* row = ScanLine(y) + first;
    for (size_t i = 0; i < n; ++i) {
      if (row[i] == prev[i]) {
        ++run[i];
      } else {
        ++hist[run[i]];
        run[i] = 1;
      }
    }
    prev = row;
  }
  for (int32_t r : run) ++hist[r];
  return out;
}

}  // namespace newvcl32
