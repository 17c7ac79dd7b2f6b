// Window filters written back in place: kernel convolution, rank (median)
// filters and the majority filter.
//
//   Convolve                       kernel correlation of an 8-bit image
//   MedianFilter, MedianFilterSelective
//                                  dispatch on pf8bit and pf24bit
//   MedianFilter8bit               rank filter
//   MedianFilterSelective8bit      rank filter among the pixels of the centre's Otsu class
//   MedianFilter24bit              vector median (least summed squared distance)
//   MajorityFilter                 whitens pixels whose window is mostly white
//
// Notes
//  1. The filters read a sliding window of padded row copies: each image row
//     is copied, with its edge pixels repeated outward, before the output
//     row that first needs it is written, and rows above and below the image
//     repeat the first and last row. Only the window's rows are held.
//  2. The 8-bit ranks of windows up to 64 pixels come from a selection
//     network run on whole rows; larger windows and the selective median use
//     a 256-bin histogram that slides along the row (one window column out,
//     one in) with a pointer that tracks the wanted rank. Both give the k-th
//     smallest value exactly as a sort would.
//  3. The vector median's distance sums expand as n x c^2 - 2 c S1 + S2 per
//     channel over the window's sums S1 and S2; in 64-bit integers these are
//     the pairwise sums exactly, at a cost of n instead of n^2 per pixel.
//  4. Kernels, windows and sizes that cannot be applied (a kernel narrower
//     than its Width x Height, or without columns; a window size below 1
//     after the sizes are made odd) raise ERangeError before any change.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "filters/SlidingWindow.h"

namespace newvcl32 {

namespace {

// Adding 1.5 x 2^52 leaves a unit in the last place of 1, so the FPU rounds a
// double of magnitude below 2^51 to the nearest integer, halves to even.
constexpr double kRoundMagic = 6755399441055744.0;
constexpr double kExactRange = 1e15;

// acc[x] += src[x] x weight, four samples at a time (SSE2, the x86-64 base).
inline void AddWeighted(double* acc, const uint8_t* src, size_t count, double weight) {
  const __m128d w = _mm_set1_pd(weight);
  const __m128i zero = _mm_setzero_si128();
  size_t x = 0;
  for (; x + 4 <= count; x += 4) {
    int32_t four;
    std::memcpy(&four, src + x, sizeof four);
    const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
    const __m128d lo = _mm_cvtepi32_pd(ints), hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(ints, 0x0E));
    _mm_storeu_pd(acc + x, _mm_add_pd(_mm_loadu_pd(acc + x), _mm_mul_pd(lo, w)));
    _mm_storeu_pd(acc + x + 2, _mm_add_pd(_mm_loadu_pd(acc + x + 2), _mm_mul_pd(hi, w)));
  }
  for (; x < count; ++x) acc[x] += double(src[x]) * weight;
}

void RequireRowsAndColumns(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
}

// The k-th smallest (from 0) of a multiset of bytes that changes a little at
// a time: `lt` counts the values below `m`, and Select moves m until
// lt <= k < lt + count of m.
class RankTracker {
public:
  void Add(uint8_t v) {
    ++FHist[v];
    ++FCount;
    if (v < FM) ++FLt;
  }
  void Remove(uint8_t v) {
    --FHist[v];
    --FCount;
    if (v < FM) --FLt;
  }
  int32_t Count() const { return FCount; }
  // k must lie in 0 .. Count - 1.
  uint8_t Select(int32_t k) {
    while (FLt > k) FLt -= FHist[--FM];
    while (FLt + FHist[FM] <= k) FLt += FHist[FM++];
    return uint8_t(FM);
  }
  void Clear() {
    FHist.fill(0);
    FCount = FLt = 0;
    FM = 0;
  }

private:
  std::array<int32_t, 256> FHist{};
  int32_t FCount = 0, FLt = 0, FM = 0;
};

struct MedianWindow {
  int32_t HSize, VSize, Hx, Hy, N;
};

// Even sizes become odd (VSize only when `oddRows`); sizes below 1 are refused.
MedianWindow MakeMedianWindow(int32_t HSize, int32_t VSize, bool oddRows) {
  if (HSize % 2 == 0) HSize = CheckedAdd(HSize, 1);
  if (oddRows && VSize % 2 == 0) VSize = CheckedAdd(VSize, 1);
  if (HSize < 1 || VSize < 1) throw ERangeError();
  return {HSize, VSize, HSize / 2, VSize / 2, CheckedMul(HSize, VSize)};
}

// Bias limited to +-(HSize div 2), so the rank stays inside the window.
int32_t MedianRank(const MedianWindow& m, int32_t Bias) {
  const int32_t limit = m.HSize / 2;
  if (std::abs(int64_t(Bias)) > limit) Bias = Bias < 0 ? -limit : limit;
  return m.N / 2 + Bias;
}

// Median rows of an 8-bit image: for each output pixel the window column
// leaving on the left is taken out of the trackers and the one entering on
// the right put in; pick(x, trackers) chooses the output byte.
template <class Classify, class Pick>
void SlideMedian8(TDIB& dib, const MedianWindow& m, SlidingWindow<1>& values, Classify classify, Pick pick) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::array<RankTracker, 2> trackers;
  for (int32_t y = 0; y < h; ++y) {
    values.MoveTo(y);
    classify.MoveTo(y);
    for (RankTracker& t : trackers) t.Clear();
    // Window of x = 0 covers padded columns 0 .. 2 hx.
    for (int32_t c = 0; c < m.HSize; ++c)
      for (int32_t r = 0; r < m.VSize; ++r) trackers[classify.Class(r, c)].Add(values.Row(r)[c]);
    uint8_t* out = dib.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      if (x > 0) {
        const int32_t gone = x - 1, come = x + m.HSize - 1;
        for (int32_t r = 0; r < m.VSize; ++r) {
          trackers[classify.Class(r, gone)].Remove(values.Row(r)[gone]);
          trackers[classify.Class(r, come)].Add(values.Row(r)[come]);
        }
      }
      out[x] = pick(x, trackers);
    }
  }
}

// Small windows: the comparators of a sorting network (Batcher's odd-even
// merge sort), reduced to those that the wanted rank depends on, applied to
// whole rows at once: wire i holds window value i of every pixel of the row.
constexpr int32_t kMaxNetworkWindow = 64;

std::vector<std::pair<int32_t, int32_t>> SelectionNetwork(int32_t n, int32_t k) {
  int32_t size = 1;
  while (size < n) size *= 2;
  // Wires from n up would hold +infinity: their comparators change nothing.
  std::vector<std::pair<int32_t, int32_t>> all;
  for (int32_t p = 1; p < size; p *= 2)
    for (int32_t d = p; d >= 1; d /= 2)
      for (int32_t j = d % p; j + d < size; j += 2 * d)
        for (int32_t i = 0; i < std::min(d, size - j - d); ++i)
          if ((i + j) / (p * 2) == (i + j + d) / (p * 2) && i + j + d < n) all.emplace_back(i + j, i + j + d);
  std::vector<bool> needed(size_t(n), false);
  needed[size_t(k)] = true;
  std::vector<std::pair<int32_t, int32_t>> kept;
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (needed[size_t(it->first)] || needed[size_t(it->second)]) {
      needed[size_t(it->first)] = needed[size_t(it->second)] = true;
      kept.push_back(*it);
    }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

// Sixteen wires' bytes at a time; the wires are padded to whole blocks.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

void SelectByNetwork(TDIB& dib, const MedianWindow& m, SlidingWindow<1>& values, int32_t k) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  const auto network = SelectionNetwork(m.N, k);
  const size_t blocks = (size_t(w) + 15) / 16;
  std::vector<Bytes16> wires(size_t(m.N) * blocks);
  auto wire = [&](int32_t i) { return wires.data() + size_t(i) * blocks; };
  for (int32_t y = 0; y < h; ++y) {
    values.MoveTo(y);
    for (int32_t c = 0; c < m.HSize; ++c)
      for (int32_t r = 0; r < m.VSize; ++r)
        std::memcpy(static_cast<void*>(wire(c * m.VSize + r)), values.Row(r) + c, size_t(w));
    for (const auto& [a, b] : network) {
      Bytes16* lo = wire(a);
      Bytes16* hi = wire(b);
      for (size_t i = 0; i < blocks; ++i) {
        const Bytes16 u = lo[i], v = hi[i];
        const Bytes16 less = u < v;
        lo[i] = less ? u : v;
        hi[i] = less ? v : u;
      }
    }
    std::memcpy(dib.ScanLine(y), static_cast<const void*>(wire(k)), size_t(w));
  }
}

// Every pixel in one class.
struct NoClasses {
  void MoveTo(int32_t) {}
  int Class(int32_t, int32_t) const { return 0; }
};

// Classes 0 and 1 read from a window over a class image of the same size.
struct ImageClasses {
  SlidingWindow<1>& Window;
  void MoveTo(int32_t y) { Window.MoveTo(y); }
  int Class(int32_t r, int32_t c) const { return Window.Row(r)[c] != 0 ? 1 : 0; }
};

}  // namespace

// ---- Convolution ----------------------------------------------------------------

// s = sum over columns c (outer) and rows r (inner) of the window pixel at
// (x + c - hx, y + r - hy) x Values[c][r], in double precision;
// the byte is Round(s / Divisor + Bias), made absolute on request, clamped.
// Divisor 0 raises at the first pixel (EZeroDivide, or EInvalidOp when s is 0).
void TDIB::Convolve(const TKernel& Matrix, double Divisor, double Bias, bool UseAbs) {
  if (PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  const int32_t kw = Matrix.Width, kh = Matrix.Height;
  if (kw < 1 || kh < 1 || Matrix.Values.size() < size_t(kw)) throw ERangeError();
  for (int32_t c = 0; c < kw; ++c)
    if (Matrix.Values[size_t(c)].size() < size_t(kh)) throw ERangeError();
  RequireRowsAndColumns(*this);

  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const int32_t hx = kw / 2, hy = kh / 2;
  // Column-major weights, the order the sum is taken in.
  std::vector<double> weights;
  weights.reserve(size_t(kw) * size_t(kh));
  for (int32_t c = 0; c < kw; ++c)
    for (int32_t r = 0; r < kh; ++r) weights.push_back(Matrix.Values[size_t(c)][size_t(r)]);
  const bool plain = Divisor == 1.0 && Bias == 0.0;

  // The sums of a row are built tap by tap over the whole row, which keeps
  // each pixel's order of additions and lets the row loop run in vectors.
  SlidingWindow<1> window(*this, hx, kh, hy);
  std::vector<double> acc(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    window.MoveTo(y);
    std::fill(acc.begin(), acc.end(), 0.0);
    const double* k = weights.data();
    for (int32_t c = 0; c < kw; ++c)
      for (int32_t r = 0; r < kh; ++r) {
        // Padded column x + c is image column x + c - hx.
        const uint8_t* src = window.Row(r) + c;
        const double weight = *k++;
        AddWeighted(acc.data(), src, size_t(w), weight);
      }
    uint8_t* out = ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const double s = acc[size_t(x)];
      double v;
      if (plain && s > -kExactRange && s < kExactRange) {
        v = (s + kRoundMagic) - kRoundMagic;  // halves to even, as Round
      } else {
        v = double(std::clamp<int64_t>(plain ? Round(s) : Round(FDiv<Extended>(s, Divisor) + Bias), -256, 256));
      }
      if (UseAbs) v = std::fabs(v);
      out[x] = uint8_t(std::clamp(v, 0.0, 255.0));
    }
  }
}

// ---- Medians ----------------------------------------------------------------------

void TDIB::MedianFilter(int32_t HSize, int32_t VSize, int32_t Bias) {
  if (PixelFormat() == pf8bit) MedianFilter8bit(HSize, VSize, Bias);
  else if (PixelFormat() == pf24bit) MedianFilter24bit(HSize, VSize, Bias);
}

void TDIB::MedianFilterSelective(int32_t HSize, int32_t VSize, int32_t Bias) {
  if (PixelFormat() == pf8bit) MedianFilterSelective8bit(HSize, VSize, Bias);
  else if (PixelFormat() == pf24bit) MedianFilter24bit(HSize, VSize, Bias);
}

// The value of rank n div 2 + Bias (from 0, ascending) of each window.
void TDIB::MedianFilter8bit(int32_t HSize, int32_t VSize, int32_t Bias) {
  if (PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  const MedianWindow m = MakeMedianWindow(HSize, VSize, true);
  RequireRowsAndColumns(*this);
  const int32_t k = MedianRank(m, Bias);
  SlidingWindow<1> values(*this, m.Hx, m.VSize, m.Hy);
  if (m.N <= kMaxNetworkWindow) {
    SelectByNetwork(*this, m, values, k);
    return;
  }
  SlideMedian8(*this, m, values, NoClasses{},
               [k](int32_t, std::array<RankTracker, 2>& t) { return t[0].Select(k); });
}

// The classes are the two sides of the image's Otsu threshold. A pixel is
// smoothed only when more than 85 % of its window share its class, and then
// only from those pixels: rank min(n div 2 + Bias, l div 2) of the l values.
void TDIB::MedianFilterSelective8bit(int32_t HSize, int32_t VSize, int32_t Bias) {
  if (PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  const MedianWindow m = MakeMedianWindow(HSize, VSize, true);
  RequireRowsAndColumns(*this);
  const int32_t k = MedianRank(m, Bias);
  const double quorum = 0.85 * m.N;

  // Levels above the threshold are class 1, the others class 0, one byte each.
  auto classes = Duplicate();
  classes->AutoThreshold(tmOtsu, 0, 255, false, 0, 1);
  SlidingWindow<1> classWindow(*classes, m.Hx, m.VSize, m.Hy);
  SlidingWindow<1> values(*this, m.Hx, m.VSize, m.Hy);
  SlideMedian8(*this, m, values, ImageClasses{classWindow},
               [&](int32_t x, std::array<RankTracker, 2>& t) -> uint8_t {
                 const int centre = values.Row(m.Hy)[x + m.Hx];
                 const int cls = classWindow.Row(m.Hy)[x + m.Hx];
                 const int32_t l = t[size_t(cls)].Count();
                 if (!(l > quorum)) return uint8_t(centre);
                 return t[size_t(cls)].Select(std::min(k, l / 2));
               });
}

// Per output pixel: the window colour with the least sum of squared channel
// distances to all window colours, the first in column-major order on ties.
// A sum of 2^31 - 1 or more is never chosen; white stands in when nothing is,
// and when n div 2 + Bias is negative.
void TDIB::MedianFilter24bit(int32_t HSize, int32_t VSize, int32_t Bias) {
  if (PixelFormat() != pf24bit) throw Exception(kNeeds24Bit);
  const MedianWindow m = MakeMedianWindow(HSize, VSize, false);
  RequireRowsAndColumns(*this);
  const bool whiteOnly = CheckedAdd(m.N / 2, Bias) < 0;

  const int32_t w = int32_t(Width()), h = int32_t(Height());
  SlidingWindow<3> window(*this, m.Hx, m.VSize, m.Hy);
  std::vector<const uint8_t*> gathered(size_t(m.N));
  constexpr int64_t kNone = 2147483647;
  for (int32_t y = 0; y < h; ++y) {
    window.MoveTo(y);
    uint8_t* out = ScanLine(y);
    if (whiteOnly) {
      std::fill_n(out, size_t(w) * 3, uint8_t(255));
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      int64_t s1[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
      size_t i = 0;
      for (int32_t c = 0; c < m.HSize; ++c)
        for (int32_t r = 0; r < m.VSize; ++r) {
          const uint8_t* p = window.Row(r) + size_t(x + c) * 3;
          gathered[i++] = p;
          for (int ch = 0; ch < 3; ++ch) {
            s1[ch] += p[ch];
            s2[ch] += int64_t(p[ch]) * p[ch];
          }
        }
      const uint8_t* best = nullptr;
      int64_t bestD = kNone;
      for (const uint8_t* p : gathered) {
        int64_t d = 0;
        for (int ch = 0; ch < 3; ++ch) d += int64_t(m.N) * p[ch] * p[ch] - 2 * int64_t(p[ch]) * s1[ch] + s2[ch];
        if (d < bestD) {
          bestD = d;
          best = p;
        }
      }
      uint8_t* o = out + size_t(x) * 3;
      if (best) std::copy_n(best, 3, o);
      else std::fill_n(o, 3, uint8_t(255));
    }
  }
}

// ---- Majority ---------------------------------------------------------------------

// Counts come from a two-level duplicate: s sums its pixel values over the
// window, so with black = 1 it counts black pixels and a pixel with fewer
// than half black turns white; with black = 0 it counts white pixels and a
// pixel with more than half white turns white. Rows beyond the image count
// as white; columns beyond the left and right edge add nothing.
void TDIB::MajorityFilter(int32_t HSize, int32_t VSize) {
  if (VSize <= 0) VSize = 3;
  if (HSize <= 0) HSize = 3;
  if (HSize % 2 == 0) HSize = CheckedAdd(HSize, 1);
  if (VSize % 2 == 0) VSize = CheckedAdd(VSize, 1);
  const int64_t half = CheckedMul(HSize, VSize) / 2;
  const int32_t hx = HSize / 2, hy = VSize / 2;
  RequireRowsAndColumns(*this);
  const int32_t white = GetWhiteValue();

  auto mono = Duplicate();
  mono->SetPixelFormat(pf1bit);
  const int32_t b = mono->GetBlackValue(), wv = mono->GetWhiteValue();
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const int64_t outsideRow = int64_t(HSize) * wv;

  // total[x]: the window's sum for column x, kept as rows enter and leave.
  std::vector<int64_t> total(size_t(w), 0), prefix(size_t(w) + 1, 0);
  auto addRow = [&](int64_t i, int64_t sign) {
    if (i < 0 || i >= h) {
      for (int64_t& t : total) t += sign * outsideRow;
      return;
    }
    const uint8_t* row = mono->ScanLine(int32_t(i));
    for (int32_t x = 0; x < w; ++x) prefix[size_t(x) + 1] = prefix[size_t(x)] + PixelRow<1>::Get(row, uint32_t(x));
    for (int32_t x = 0; x < w; ++x) {
      const int64_t lo = std::max<int64_t>(int64_t(x) - hx, 0), hi = std::min<int64_t>(int64_t(x) + hx, w - 1);
      total[size_t(x)] += sign * (prefix[size_t(hi) + 1] - prefix[size_t(lo)]);
    }
  };
  // Rows above the image: hy of them, all alike.
  for (int64_t& t : total) t += int64_t(hy) * outsideRow;
  for (int64_t i = 0; i <= hy; ++i) {
    if (i < h) addRow(i, 1);
    else {
      for (int64_t& t : total) t += (int64_t(hy) - i + 1) * outsideRow;
      break;
    }
  }

  DispatchBitCount(BitCount(), [&](auto px) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        const int64_t s = total[size_t(x)];
        if (b == 1 ? s < half : (b == 0 && s > half)) px.Set(row, uint32_t(x), uint32_t(white));
      }
      if (y + 1 < h) {
        addRow(int64_t(y) - hy, -1);
        addRow(int64_t(y) + hy + 1, 1);
      }
    }
  });
}

}  // namespace newvcl32
