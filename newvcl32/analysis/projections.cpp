// Row and column projections, and alignment of two images by them.
//
//   CalcHorzProjectionsIntoBuffer, CalcVertProjectionsIntoBuffer  into a caller's buffer
//   CalcHorzProjections, CalcVertProjections      into a new movable block
//   CalcProjections                               both blocks
//   FindOffsetProjections                         shift against a target, by projections
//   MatchProjectionProfiles                       best offsets/stretches of two profile pairs
//   FindCorrelationOffset                         shift against a target, by byte differences
//   CalcHistSquaredDeviation                      squared deviations from the truncated mean
//
// Notes
//  1. Entry i samples row (column) Round(i x Step). With Step below 1 the
//     last sample can land one past the image; it is clamped to the last
//     row (column), so no projection reads outside the image.
//  2. A projection grows with black: 1-bit entries count the pixels equal to
//     the black value; 8-bit entries sum the levels, complemented to 255 x n
//     unless black is 255. Other formats leave the entries as they were.
//  3. Column projections walk the rows once, accumulating every column, so
//     that the image is read in memory order.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "analysis/BitCounting.h"

namespace newvcl32 {

namespace {

int32_t EntryCount(uint32_t length, double Step) {
  int32_t n = CheckedCast<int32_t>(Round(FDiv<Extended>(Extended(length), Extended(Step))));
  return std::max(n, 0);
}

// Row or column sampled by entry i, kept inside 0 .. length - 1.
uint32_t SampleIndex(int32_t i, double Step, uint32_t length) {
  int64_t r = Round(Extended(i) * Extended(Step));
  return uint32_t(std::clamp<int64_t>(r, 0, int64_t(length) - 1));
}

void RunningSum(PInt64Array p, int32_t n) {
  for (int32_t i = 1; i < n; ++i) p[i] = CheckedAdd(p[i], p[i - 1]);
}

// Unlocks a locked block when the scope ends, also on an exception.
class BlockLock {
public:
  explicit BlockLock(HGLOBAL h) : h_(h), p_(static_cast<int64_t*>(GlobalLock(h))) {}
  ~BlockLock() { GlobalUnlock(h_); }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  int64_t* Data() const { return p_; }
  int32_t Entries() const { return CheckedCast<int32_t>(GlobalSize(h_) / 8); }

private:
  HGLOBAL h_;
  int64_t* p_;
};

template <class Fill>
HGLOBAL ProjectionBlock(int32_t n, Fill fill) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(CheckedMul<int32_t>(n, 8)));
  try {
    BlockLock lock(h);
    fill(lock.Data());
  } catch (...) {
    GlobalFree(h);
    throw;
  }
  return h;
}

// The best offset d and stretch s of profile S against profile T: the one
// whose squared difference, scaled by the overlap, is smallest.
void SearchProfile(const int64_t* T, int32_t nT, const int64_t* S, int32_t nS, int32_t range, int32_t stretchRange,
                   int32_t& bestD, int32_t& bestS) {
  int32_t m = std::min(nT, nS);
  if (range < 0) range = m / 10;
  if (stretchRange < 0) stretchRange = m / 20;
  int64_t step = std::max<int64_t>(1, Round(Extended(m) / 400));
  bestD = 0;
  bestS = 0;
  double best = 2147483647.0;
  std::vector<int64_t> stretched;
  for (int64_t s = -int64_t(stretchRange); s <= stretchRange;) {
    int64_t L = int64_t(nS) + s;
    // An empty profile has nothing to stretch.
    if (L > 0 && nS > 0) {
      stretched.resize(size_t(L));
      for (int64_t k = 0; k < L; ++k) {
        int64_t idx = Round(Extended(k) * nS / L);
        stretched[size_t(k)] = S[std::clamp<int64_t>(idx, 0, nS - 1)];
      }
      double overlap = double(std::min<int64_t>(nT, L));
      for (int64_t d = -int64_t(range); d <= range; ++d) {
        double sum = 0;
        for (int64_t i = 0; i < nT; ++i) {
          int64_t j = i + d;
          int64_t diff = (j >= 0 && j < L) ? CheckedSub(T[i], stretched[size_t(j)]) : T[i];
          sum += double(CheckedMul(diff, diff));
        }
        double score = FDiv(sum, overlap * overlap);
        if (score < best ||
            (score == best && (std::llabs(d) < std::abs(bestD) || std::llabs(s) < std::abs(bestS)))) {
          best = score;
          bestD = int32_t(d);
          bestS = int32_t(s);
        }
      }
    }
    // Zero is always tried, whatever the step.
    int64_t next = s + step;
    s = (s < 0 && next >= 1) ? 0 : next;
  }
}

}  // namespace

void TDIB::CalcHorzProjectionsIntoBuffer(double Step, bool Cumulative, PInt64Array ProiezioniOrizzontali) {
  PInt64Array p = ProiezioniOrizzontali;
  uint32_t h = Height();
  int32_t n = EntryCount(h, Step);
  int64_t w = Width();
  if (PixelFormat() == pf1bit) {
    BlankUnusedPixel(true);
    bool invert = GetBlackValue() != 1;
    for (int32_t i = 0; i < n; ++i) {
      int64_t c = CountHOnePixel1Bit(int32_t(SampleIndex(i, Step, h)));
      p[i] = invert ? w - c : c;
    }
  } else if (PixelFormat() == pf8bit) {
    bool invert = GetBlackValue() != 255;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* row = ScanLine(int32_t(SampleIndex(i, Step, h)));
      int64_t sum = 0;
      for (int64_t x = 0; x < w; ++x) sum += row[x];
      p[i] = invert ? 255 * w - sum : sum;
    }
  }
  if (Cumulative) RunningSum(p, n);
}

void TDIB::CalcVertProjectionsIntoBuffer(double Step, bool Cumulative, PInt64Array ProiezioniVerticali) {
  PInt64Array p = ProiezioniVerticali;
  uint32_t w = Width(), h = Height();
  int32_t n = EntryCount(w, Step);
  if (n > 0 && PixelFormat() == pf1bit) {
    bool invert = GetBlackValue() != 1;
    bitcount::ColumnBitCounter counter(0, UsedBytesPerLine());
    for (uint32_t y = 0; y < h; ++y) counter.AddRow(ScanLine(int32_t(y)));
    for (int32_t i = 0; i < n; ++i) {
      int64_t c = int64_t(counter.Count(SampleIndex(i, Step, w)));
      p[i] = invert ? int64_t(h) - c : c;
    }
  } else if (n > 0 && PixelFormat() == pf8bit) {
    bool invert = GetBlackValue() != 255;
    std::vector<int64_t> sums(w, 0);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x) sums[x] += row[x];
    }
    for (int32_t i = 0; i < n; ++i) {
      int64_t sum = sums[SampleIndex(i, Step, w)];
      p[i] = invert ? 255 * int64_t(h) - sum : sum;
    }
  }
  if (Cumulative) RunningSum(p, n);
}

HGLOBAL TDIB::CalcHorzProjections(double Step, bool Cumulative) {
  return ProjectionBlock(EntryCount(Height(), Step),
                         [&](int64_t* p) { CalcHorzProjectionsIntoBuffer(Step, Cumulative, p); });
}

HGLOBAL TDIB::CalcVertProjections(double Step, bool Cumulative) {
  return ProjectionBlock(EntryCount(Width(), Step),
                         [&](int64_t* p) { CalcVertProjectionsIntoBuffer(Step, Cumulative, p); });
}

void TDIB::CalcProjections(HGLOBAL& HandleProiezioneHorz, HGLOBAL& HandleProiezioneVert, double HorzStep,
                           double VertStep, bool Cumulative) {
  HandleProiezioneHorz = CalcHorzProjections(HorzStep, Cumulative);
  HandleProiezioneVert = CalcVertProjections(VertStep, Cumulative);
}

void MatchProjectionProfiles(HGLOBAL TargetHorz, HGLOBAL TargetVert, HGLOBAL SourceHorz, HGLOBAL SourceVert,
                             int32_t XRange, int32_t YRange, int32_t XStretchRange, int32_t YStretchRange,
                             int32_t& BestXOffset, int32_t& BestYOffset, int32_t& BestXStretch, int32_t& BestYStretch) {
  BestXOffset = BestYOffset = BestXStretch = BestYStretch = 0;
  BlockLock th(TargetHorz), tv(TargetVert), sh(SourceHorz), sv(SourceVert);
  SearchProfile(tv.Data(), tv.Entries(), sv.Data(), sv.Entries(), XRange, XStretchRange, BestXOffset, BestXStretch);
  SearchProfile(th.Data(), th.Entries(), sh.Data(), sh.Entries(), YRange, YStretchRange, BestYOffset, BestYStretch);
}

TPoint TDIB::FindOffsetProjections(TDIB& Target, int32_t XRange, int32_t YRange, double HorzStep, double VertStep) {
  if (PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  HGLOBAL blocks[4] = {0, 0, 0, 0};
  struct Release {
    HGLOBAL* b;
    ~Release() {
      for (int i = 0; i < 4; ++i)
        if (b[i]) GlobalFree(b[i]);
    }
  } release{blocks};
  Target.CalcProjections(blocks[0], blocks[1], HorzStep, VertStep, false);
  CalcProjections(blocks[2], blocks[3], HorzStep, VertStep, false);
  int32_t x = 0, y = 0, xs = 0, ys = 0;
  MatchProjectionProfiles(blocks[0], blocks[1], blocks[2], blocks[3], XRange, YRange, 0, 0, x, y, xs, ys);
  return Point(x, y);
}

TPoint TDIB::FindCorrelationOffset(const TDIB& Target, int32_t XRange, int32_t YRange,
                                   int32_t& CorrelationCoefficient) const {
  // Bytes are compared one per pixel; rows of fewer bytes than pixels would
  // be read past their end.
  if (BitCount() < 8 || Target.BitCount() < 8)
    throw Exception("FindCorrelationOffset needs images of at least 8 bits per pixel");
  XRange /= 2;
  YRange /= 2;
  TPoint result = Point(0, 0);
  int64_t best = 2147483647;
  int64_t tw = Target.Width(), th = Target.Height(), sw = Width(), sh = Height();
  for (int64_t dx = -int64_t(XRange); dx <= XRange; ++dx) {
    int64_t l0 = std::max<int64_t>(0, -dx), l1 = std::min(tw, sw - dx);
    for (int64_t dy = -int64_t(YRange); dy <= YRange; ++dy) {
      int64_t k0 = std::max<int64_t>(0, -dy), k1 = std::min(th, sh - dy);
      uint64_t sum = 0;
      int64_t count = 0;
      if (l1 > l0 && k1 > k0) {
        count = (l1 - l0) * (k1 - k0);
        for (int64_t k = k0; k < k1; ++k) {
          const uint8_t* t = Target.ScanLine(int32_t(k));
          const uint8_t* s = ScanLine(int32_t(k + dy)) + dx;
          uint64_t rowSum = 0;
          for (int64_t l = l0; l < l1; ++l) rowSum += uint64_t(std::abs(int(s[l]) - int(t[l])));
          sum += rowSum;
        }
      }
      // No overlap: 0 / 0, raised as the invalid operation it is.
      int64_t score = Round(FDiv<Extended>(Extended(sum), Extended(count)) * 10);
      if (score < best) {
        best = score;
        result = Point(int32_t(dx), int32_t(dy));
      }
    }
  }
  CorrelationCoefficient = int32_t(100 - Round(Extended(best) / 2550 * 100));
  return result;
}

int64_t CalcHistSquaredDeviation(const int32_t* Values, int32_t Count) {
  int64_t sum = 0;
  for (int32_t i = 0; i < Count; ++i) sum = CheckedAdd<int64_t>(sum, Values[i]);
  int64_t mean = IntDiv<int64_t>(sum, Count);
  int64_t result = 0;
  for (int32_t i = 0; i < Count; ++i) {
    int64_t d = int64_t(Values[i]) - mean;
    result = CheckedAdd(result, CheckedMul(d, d));
  }
  return result;
}

}  // namespace newvcl32
