// Area images: per-pixel statistics of a window, and the cumulative tables.
//
//   GetRunningSum, GetRunningSum2        summed-area tables of levels and squares (mod 2^24)
//   GetIntegralImage                     summed-area table of black pixels (pf32bit)
//   CountPixelsAsIntegralImage           black pixels of a rectangle, four reads
//   GetMinArea, GetMaxArea, GetMinMaxArea, GetMedArea
//                                        duplicates filled with a window statistic
//   CalcMinArea, CalcMaxArea, CalcMinMaxArea
//                                        clipped-window (W div 2) minimum, maximum, midpoint
//   CalcMinAreaFast8Bit, CalcMaxAreaFast8Bit
//                                        whole-window extremes, separable and sliding
//
// Notes
//  1. The running sums and the fast extremes read one byte per pixel and are
//     refused on anything but 8-bit images; the clipped minimum reads one or
//     three bytes per pixel and is refused on anything but 8 and 24 bits.
//     Reading those layouts from a narrower row would run past it.
//  2. The clipped-window statistics are separable (a rectangle's extreme is
//     the extreme of its rows' extremes), so they run as a row pass and a
//     column pass; the results equal a direct scan of every window.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

constexpr const char* kNeeds8Or24Bit = "This operation requires 8 or 24 bit per pixel bitmap !";
constexpr const char* kSameDepth = "This operation requires same bit per pixel bitmap !";

// kBlackUpTo[b][j]: the set bits among the first j + 1 pixels of the 1-bit
// byte b (first pixel in the top bit).
constexpr auto kBlackUpTo = [] {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t j = 0, n = 0; j < 8; ++j) t[b][j] = uint8_t(n += (b >> (7 - j)) & 1u);
  return t;
}();

// The row and column loops of these operations count to Height - 1 and
// Width - 1 with overflow checking: an image without either raises.
void RequireRowsAndColumns(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
}

void RequireDest(const TDIB& src, const TDIB& dest) {
  if (dest.Width() != src.Width() || dest.Height() != src.Height()) throw Exception(kSameSize);
  if (dest.BitCount() != src.BitCount()) throw Exception(kSameDepth);
}

// Running sum of f(level) over the rectangle (0, 0)..(x, y), stored in the low
// 24 bits of a pf24bit image. Modular arithmetic keeps every entry exact
// modulo 2^24 whatever the order of the additions.
template <class F>
std::unique_ptr<TDIB> RunningSum(const TDIB& src, F f) {
  if (src.PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  RequireRowsAndColumns(src);
  const uint32_t w = src.Width(), h = src.Height();
  auto result = std::make_unique<TDIB>();
  result->New(int32_t(w), int32_t(h), pf24bit, 0, 0);
  std::vector<uint32_t> above(w, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = src.ScanLine(int32_t(y));
    uint8_t* out = result->ScanLine(int32_t(y));
    uint32_t rowSum = 0;
    for (uint32_t x = 0; x < w; ++x) {
      rowSum += f(in[x]);
      const uint32_t v = (rowSum + above[x]) & 0xFFFFFFu;
      above[x] = v;
      PixelRow<24>::Set(out, x, v);
    }
  }
  return result;
}

// ---- Clipped windows --------------------------------------------------------

// Extremes of the clipped window [i - half, i + half] of a line of n values;
// an empty window (negative half) gives `init`.
template <class T, class Better>
void ClippedLine(const T* in, size_t inStep, T* out, size_t outStep, int32_t n, int32_t half, T init, Better better) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t lo = std::max(i - half, 0);
    const int32_t hi = std::min(i + half, n - 1);
    T e = init;
    for (int32_t j = lo; j <= hi; ++j) {
      const T v = in[size_t(j) * inStep];
      if (better(v, e)) e = v;
    }
    out[size_t(i) * outStep] = e;
  }
}

// The clipped-window extreme of every key of a w x h grid (row-major).
template <class T, class Better>
std::vector<T> ClippedExtreme(const std::vector<T>& keys, int32_t w, int32_t h, int32_t halfW, int32_t halfH, T init,
                              Better better) {
  std::vector<T> rows(keys.size()), out(keys.size());
  for (int32_t y = 0; y < h; ++y)
    ClippedLine(keys.data() + size_t(y) * w, 1, rows.data() + size_t(y) * w, 1, w, halfW, init, better);
  for (int32_t x = 0; x < w; ++x)
    ClippedLine(rows.data() + x, size_t(w), out.data() + x, size_t(w), h, halfH, init, better);
  return out;
}

const auto kLess = [](auto a, auto b) { return a < b; };
const auto kGreater = [](auto a, auto b) { return a > b; };

std::vector<uint8_t> ByteKeys(const TDIB& src) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  std::vector<uint8_t> keys(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) std::copy_n(src.ScanLine(y), w, keys.data() + size_t(y) * w);
  return keys;
}

// Pixel values by the bound reader's rules, as Integer.
std::vector<int32_t> ValueKeys(const TDIB& src) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  std::vector<int32_t> keys(size_t(w) * size_t(h));
  DispatchBitCount(src.BitCount(), [&](auto px) {
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = src.ScanLine(y);
      int32_t* k = keys.data() + size_t(y) * w;
      for (int32_t x = 0; x < w; ++x) k[x] = int32_t(px.Get(row, uint32_t(x)));
    }
  });
  return keys;
}

void WriteBytes(TDIB& dest, const std::vector<uint8_t>& v) {
  const int32_t w = int32_t(dest.Width()), h = int32_t(dest.Height());
  for (int32_t y = 0; y < h; ++y) std::copy_n(v.data() + size_t(y) * w, w, dest.ScanLine(y));
}

void WriteValues(TDIB& dest, const std::vector<int32_t>& v) {
  const int32_t w = int32_t(dest.Width()), h = int32_t(dest.Height());
  DispatchBitCount(dest.BitCount(), [&](auto px) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = dest.ScanLine(y);
      const int32_t* s = v.data() + size_t(y) * w;
      for (int32_t x = 0; x < w; ++x) px.Set(row, uint32_t(x), uint32_t(s[x]));
    }
  });
}

// ---- Whole windows ----------------------------------------------------------

// The window length along a line of n pixels for a requested size W.
int32_t WholeWindow(int32_t W, int32_t n) {
  if (W <= 1) W = 2;
  if (W >= n) W = n - 1;
  return 2 * (W / 2) + 1;
}

// Sliding extreme of a line of n bytes over whole windows of w pixels, kept
// inside the line; the window is rescanned only when its extreme leaves it.
template <class Better>
void SlideLine(const uint8_t* in, uint8_t* out, int32_t n, int32_t w, Better better) {
  auto extreme = [&](int32_t s) {
    uint8_t e = in[s];
    for (int32_t j = s + 1; j < s + w; ++j)
      if (better(in[j], e)) e = in[j];
    return e;
  };
  const int32_t half = w / 2;
  uint8_t e = extreme(0);
  for (int32_t p = 0; p <= half; ++p) out[p] = e;
  for (int32_t s = 1; s <= n - w; ++s) {
    const uint8_t entering = in[s + w - 1];
    if (better(entering, e)) e = entering;
    else if (in[s - 1] == e) e = extreme(s);
    out[s + half] = e;
  }
  for (int32_t p = n - w + half + 1; p < n; ++p) out[p] = e;
}

template <class Better>
void FastExtreme8Bit(const TDIB& src, TDIB& dest, int32_t W, int32_t H, Better better) {
  if (src.PixelFormat() != pf8bit || dest.PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  RequireDest(src, dest);
  RequireRowsAndColumns(src);
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  const int32_t ww = WholeWindow(W, w), wh = WholeWindow(H, h);
  std::vector<uint8_t> line(static_cast<size_t>(std::max(w, h))), column(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    std::copy_n(src.ScanLine(y), w, line.data());  // src and dest may be one image
    SlideLine(line.data(), dest.ScanLine(y), w, ww, better);
  }
  // The column pass reads a copy of each column: its windows overlap the
  // positions it has already written.
  for (int32_t x = 0; x < w; ++x) {
    for (int32_t y = 0; y < h; ++y) line[size_t(y)] = dest.ScanLine(y)[x];
    SlideLine(line.data(), column.data(), h, wh, better);
    for (int32_t y = 0; y < h; ++y) dest.ScanLine(y)[x] = column[size_t(y)];
  }
}

}  // namespace

// ---- Cumulative tables ------------------------------------------------------

std::unique_ptr<TDIB> TDIB::GetRunningSum() const {
  return RunningSum(*this, [](uint32_t b) { return b; });
}

std::unique_ptr<TDIB> TDIB::GetRunningSum2() const {
  return RunningSum(*this, [](uint32_t b) { return b * b; });
}

std::unique_ptr<TDIB> TDIB::GetIntegralImage() const {
  RequireRowsAndColumns(*this);
  const uint32_t black = uint32_t(GetBlackValue());
  const uint32_t w = Width(), h = Height();
  auto result = std::make_unique<TDIB>();
  result->New(int32_t(w), int32_t(h), pf32bit, XResolution(), YResolution());
  // above[x] is the table's row so far: the row above plus this row's count
  // of black pixels up to x.
  std::vector<uint32_t> above(w, 0);
  DispatchBitCount(BitCount(), [&](auto px) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* in = ScanLine(int32_t(y));
      if (px.Bits == 1 && black <= 1) {
        // A byte at a time: its black pixels up to each of its bits come from
        // one table, so the eight sums do not wait on one another.
        const uint8_t flip = black ? 0 : 0xFF;
        uint32_t count = 0, x = 0;
        for (; x + 8 <= w; x += 8) {
          const auto& upTo = kBlackUpTo[in[x >> 3] ^ flip];
          uint32_t* sums = above.data() + x;
          for (uint32_t j = 0; j < 8; ++j) sums[j] += count + upTo[j];
          count += upTo[7];
        }
        if (x < w) {
          const auto& upTo = kBlackUpTo[in[x >> 3] ^ flip];
          for (uint32_t j = 0; x + j < w; ++j) above[x + j] += count + upTo[j];
        }
      } else {
        uint32_t count = 0;
        for (uint32_t x = 0; x < w; ++x) {
          count += px.Get(in, x) == black;
          above[x] += count;
        }
      }
      std::memcpy(result->ScanLine(int32_t(y)), above.data(), size_t(w) * 4);
    }
  });
  return result;
}

// Terms left of column 0 or above row 0 count nothing; Right and Bottom (and
// Left - 1, Top - 1) are clamped into the table, so a rectangle reaching past
// the image counts only its part inside, and Left = Right + 1 still gives 0.
int32_t TDIB::CountPixelsAsIntegralImage(TRect Area) const {
  const int32_t lastX = int32_t(Width()) - 1, lastY = int32_t(Height()) - 1;
  auto at = [&](int32_t x, int32_t y) -> int32_t {
    if (x < 0 || y < 0 || lastX < 0 || lastY < 0) return 0;
    return GetPixelValue(std::min(x, lastX), std::min(y, lastY));
  };
  const int32_t left1 = CheckedSub(Area.Left, 1), top1 = CheckedSub(Area.Top, 1);
  int32_t n = at(Area.Right, Area.Bottom);
  n = CheckedAdd(n, at(left1, top1));
  n = CheckedSub(n, at(left1, Area.Bottom));
  n = CheckedSub(n, at(Area.Right, top1));
  return n;
}

// ---- Clipped-window statistics ----------------------------------------------

void TDIB::CalcMinArea(TDIB& Dest, int32_t W, int32_t H) const {
  if (PixelFormat() != pf8bit && PixelFormat() != pf24bit) throw Exception(kNeeds8Or24Bit);
  RequireDest(*this, Dest);
  RequireRowsAndColumns(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (PixelFormat() == pf8bit) {
    WriteBytes(Dest, ClippedExtreme(ByteKeys(*this), w, h, W / 2, H / 2, uint8_t(255), kLess));
    return;
  }
  // 24 bits: the smallest byte of any channel; the result is gray.
  std::vector<uint8_t> keys(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = ScanLine(y);
    for (int32_t x = 0; x < w; ++x, p += 3) keys[size_t(y) * w + x] = std::min({p[0], p[1], p[2]});
  }
  const std::vector<uint8_t> mins = ClippedExtreme(keys, w, h, W / 2, H / 2, uint8_t(255), kLess);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = Dest.ScanLine(y);
    for (int32_t x = 0; x < w; ++x, p += 3) p[0] = p[1] = p[2] = mins[size_t(y) * w + x];
  }
}

void TDIB::CalcMaxArea(TDIB& Dest, int32_t W, int32_t H) const {
  RequireDest(*this, Dest);
  RequireRowsAndColumns(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (PixelFormat() == pf8bit) {
    WriteBytes(Dest, ClippedExtreme(ByteKeys(*this), w, h, W / 2, H / 2, uint8_t(0), kGreater));
    return;
  }
  WriteValues(Dest, ClippedExtreme(ValueKeys(*this), w, h, W / 2, H / 2, int32_t(0), kGreater));
}

void TDIB::CalcMinMaxArea(TDIB& Dest, int32_t W, int32_t H) const {
  RequireDest(*this, Dest);
  RequireRowsAndColumns(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (PixelFormat() == pf8bit) {
    const std::vector<uint8_t> keys = ByteKeys(*this);
    std::vector<uint8_t> lo = ClippedExtreme(keys, w, h, W / 2, H / 2, uint8_t(255), kLess);
    const std::vector<uint8_t> hi = ClippedExtreme(keys, w, h, W / 2, H / 2, uint8_t(0), kGreater);
    for (size_t i = 0; i < lo.size(); ++i) lo[i] = uint8_t((unsigned(lo[i]) + hi[i]) >> 1);
    WriteBytes(Dest, lo);
    return;
  }
  const std::vector<int32_t> keys = ValueKeys(*this);
  std::vector<int32_t> lo =
      ClippedExtreme(keys, w, h, W / 2, H / 2, std::numeric_limits<int32_t>::max(), kLess);
  const std::vector<int32_t> hi = ClippedExtreme(keys, w, h, W / 2, H / 2, int32_t(0), kGreater);
  for (size_t i = 0; i < lo.size(); ++i) lo[i] = CheckedAdd(lo[i], hi[i]) / 2;
  WriteValues(Dest, lo);
}

void TDIB::CalcMinAreaFast8Bit(TDIB& Dest, int32_t W, int32_t H) const {
  FastExtreme8Bit(*this, Dest, W, H, kLess);
}

void TDIB::CalcMaxAreaFast8Bit(TDIB& Dest, int32_t W, int32_t H) const {
  FastExtreme8Bit(*this, Dest, W, H, kGreater);
}

// ---- Area images ------------------------------------------------------------

std::unique_ptr<TDIB> TDIB::GetMinArea(int32_t W, int32_t H) const {
  if (PixelFormat() != pf8bit && PixelFormat() != pf24bit) throw Exception(kNeeds8Or24Bit);
  RequireRowsAndColumns(*this);
  std::unique_ptr<TDIB> result = Duplicate();
  CalcMinArea(*result, W, H);
  return result;
}

std::unique_ptr<TDIB> TDIB::GetMaxArea(int32_t W, int32_t H) const {
  RequireRowsAndColumns(*this);
  std::unique_ptr<TDIB> result = Duplicate();
  CalcMaxArea(*result, W, H);
  return result;
}

std::unique_ptr<TDIB> TDIB::GetMinMaxArea(int32_t W, int32_t H) const {
  RequireRowsAndColumns(*this);
  std::unique_ptr<TDIB> result = Duplicate();
  CalcMinMaxArea(*result, W, H);
  return result;
}

std::unique_ptr<TDIB> TDIB::GetMedArea(int32_t W, int32_t H) const {
  if (PixelFormat() != pf8bit && PixelFormat() != pf24bit) throw Exception(kNeeds8Or24Bit);
  RequireRowsAndColumns(*this);
  std::unique_ptr<TDIB> result = Duplicate();
  if (PixelFormat() == pf24bit) CalcMeanArea24Bit(*result, W, H);
  else CalcMeanArea8Bit(*result, W, H);
  return result;
}

}  // namespace newvcl32
