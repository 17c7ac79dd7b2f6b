// Operations on profiles and gray histograms; none touches a pixel.
//
//   FreeHist, SaveHist                          release, dump one value per line (CRLF)
//   DerivateHist, RasterizeHist                 differences, two-level cut
//   SmoothHist (32- and 64-bit)                 moving mean
//   SmoothHistGaussian (32- and 64-bit)         9-tap weighted mean, truncated
//   SmoothHistoGaussian                         the same on a gray histogram, rounded
//   FindHistMedValue, FindHistMaxValue, FindHistMinValue
//   FindHistPicksAndValley                      peak (1) and valley (-1) marks
//   HistoFrequencies                            how often each value occurs
//   QuantizeBiLevelHist                         run-length code, zero runs negated
//
// Notes
//  1. SmoothHist leaves the first and the last entry out of every window but
//     still overwrites both; layout analysis is tuned to that.
//  2. The 64-bit forms sum in 64 bits, so that profiles beyond 32 bits are
//     smoothed as a whole; a sum beyond 64 bits raises.
//  3. SaveHist's file lands whole, as an image's does (platform/TextFile.h):
//     a dump that fails or is killed leaves the old file.
#include <string>
#include <vector>

#include "analysis/ProfileSupport.h"
#include "platform/TextFile.h"

namespace newvcl32 {

using namespace profiles;

namespace {

constexpr int32_t kGaussWeights[9] = {1, 3, 5, 7, 9, 7, 5, 3, 1};

void CheckHistSize(int32_t n) {
  if (n <= 0) throw Exception("Invalid histo size");
}

template <class T>
void MovingMean(T* hist, int32_t n, int32_t smoothSize) {
  if (n <= 0) return;
  int32_t h = std::max(smoothSize, 2) / 2;
  std::vector<T> old(hist, hist + n);
  for (int64_t i = 0; i < n; ++i) {
    T sum = 0;
    int64_t taken = 0;
    // Strictly inside: the first and last entries never enter a window.
    int64_t from = std::max<int64_t>(i - h, 1), to = std::min<int64_t>(i + h, int64_t(n) - 2);
    for (int64_t k = from; k <= to; ++k, ++taken) sum = CheckedAdd(sum, old[size_t(k)]);
    hist[i] = taken > 0 ? T(sum / T(taken)) : T(0);
  }
}

template <class T>
void GaussianMean(T* hist, int32_t n) {
  if (n <= 0) return;
  std::vector<T> old(hist, hist + n);
  for (int64_t i = 0; i < n; ++i) {
    T sum = 0;
    T weights = 0;
    for (int64_t j = -4; j <= 4; ++j) {
      int64_t k = i + j;
      if (k < 0 || k >= n) continue;
      T w = kGaussWeights[j + 4];
      sum = CheckedAdd(sum, CheckedMul(w, old[size_t(k)]));
      weights += w;
    }
    hist[i] = weights > 0 ? T(sum / weights) : T(0);
  }
}

}  // namespace

void TDIB::FreeHist(PIntArray& Hist) { Hist.reset(); }

void TDIB::SaveHist(const int32_t* Hist, int32_t HistSize, const std::string& FileName) {
  TTextFileWriter file(FileName);
  for (int32_t i = 0; i < HistSize; ++i) file.WriteLn(std::to_string(Hist[i]));
  file.Close();
}

void TDIB::DerivateHist(int32_t* Hist, int32_t HistSize) {
  for (int32_t i = HistSize - 1; i >= 1; --i) Hist[i] = CheckedSub(Hist[i], Hist[i - 1]);
}

void TDIB::SmoothHist(int32_t* Hist, int32_t HistSize, int32_t SmoothSize) { MovingMean(Hist, HistSize, SmoothSize); }

void TDIB::SmoothHist(int64_t* Hist, int32_t HistSize, int32_t SmoothSize) { MovingMean(Hist, HistSize, SmoothSize); }

void TDIB::SmoothHistGaussian(int32_t* Hist, int32_t HistSize) { GaussianMean(Hist, HistSize); }

void TDIB::SmoothHistGaussian(int64_t* Hist, int32_t HistSize) { GaussianMean(Hist, HistSize); }

void TDIB::SmoothHistoGaussian(THistoValues& Histo) {
  THistoValues old = Histo;
  for (int32_t i = 0; i < 256; ++i) {
    int64_t sum = 0, weights = 0;
    for (int32_t j = -4; j <= 4; ++j) {
      int32_t k = i + j;
      if (k < 0 || k > 255) continue;
      sum = CheckedAdd(sum, CheckedMul<int64_t>(kGaussWeights[j + 4], old[size_t(k)]));
      weights += kGaussWeights[j + 4];
    }
    Histo[size_t(i)] = Round(Extended(sum) / Extended(weights));
  }
}

int32_t TDIB::FindHistMedValue(const int32_t* Hist, int32_t HistSize) {
  CheckHistSize(HistSize);
  int64_t sum = 0;
  for (int32_t i = 0; i < HistSize; ++i) sum += Hist[i];  // 2^31 entries of 2^31 fit
  return int32_t(sum / HistSize);
}

int32_t TDIB::FindHistMaxValue(const int32_t* Hist, int32_t HistSize) {
  CheckHistSize(HistSize);
  return *std::max_element(Hist, Hist + HistSize);
}

int32_t TDIB::FindHistMinValue(const int32_t* Hist, int32_t HistSize) {
  CheckHistSize(HistSize);
  return *std::min_element(Hist, Hist + HistSize);
}

void TDIB::RasterizeHist(int32_t* Hist, int32_t HistSize, int32_t Threshold, int32_t LoVal, int32_t HiVal) {
  for (int32_t i = 0; i < HistSize; ++i) Hist[i] = Hist[i] > Threshold ? HiVal : LoVal;
}

void TDIB::FindHistPicksAndValley(const int32_t* Hist, int32_t HistSize, PIntArray& PicksAndValley,
                                  bool GlobalOnly) {
  const int32_t* H = Hist;
  const int32_t n = HistSize;
  PicksAndValley = NewProfile(n);
  // The tests of the second and the last-but-one entry look two entries
  // further on; with fewer than 4 entries there is nothing to compare.
  if (n < 4) return;
  int32_t* m = PicksAndValley.get();

  if (H[1] >= H[0] && H[0] < H[2]) m[0] = -1;
  if (H[0] >= H[1] && H[2] < H[0]) m[0] = 1;
  if (H[0] >= H[1] && H[2] >= H[1] && H[1] < H[3]) m[1] = -1;
  if (H[1] >= H[0] && H[1] >= H[2] && H[3] < H[1]) m[1] = 1;
  const int32_t l = n - 1, k = n - 2;
  if (H[l - 1] >= H[l] && H[l] < H[l - 2]) m[l] = -1;
  if (H[l] >= H[l - 1] && H[l - 2] < H[l]) m[l] = 1;
  if (H[k + 1] >= H[k] && H[k - 1] >= H[k] && H[k] < H[k - 2]) m[k] = -1;
  if (H[k] >= H[k + 1] && H[k] >= H[k - 1] && H[k - 2] < H[k]) m[k] = 1;
  for (int32_t j = 2; j <= n - 3; ++j) {
    if (H[j] >= H[j - 1] && H[j] >= H[j + 1] && H[j] > H[j - 2] && H[j] > H[j + 2]) m[j] = 1;
    if (H[j] <= H[j - 1] && H[j] <= H[j + 1] && H[j] < H[j - 2] && H[j] < H[j + 2]) m[j] = -1;
  }

  if (GlobalOnly) {
    int32_t mean = FindHistMedValue(H, n);
    for (int32_t i = 0; i < n; ++i)
      if ((m[i] == -1 && H[i] > mean) || (m[i] == 1 && H[i] < mean)) m[i] = 0;
  }

  // Two neighbours of one kind: keep the more extreme (the later on a tie).
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (m[i] == 0 || m[i] != m[i + 1]) continue;
    bool keepFirst = m[i] == -1 ? H[i] < H[i + 1] : H[i] > H[i + 1];
    if (keepFirst) m[i + 1] = 0;
    else m[i] = 0;
  }

  // Peaks and valleys alternate: between two of one kind insert the other
  // kind where the profile allows, else drop the weaker one.
  int32_t last = 0, r = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (m[i] == 0) continue;
    if (m[i] != last) {
      last = m[i];
      r = i;
      continue;
    }
    int32_t best = -1;
    for (int32_t b = r + 1; b < i; ++b)
      if (best < 0 || (last == 1 ? H[b] < H[best] : H[b] > H[best])) best = b;
    if (last == 1) {
      if (best >= 0 && H[best] < H[r] && H[best] < H[i]) m[best] = -1;
      else if (H[r] < H[i]) m[r] = 0;
      else m[i] = 0;
    } else {
      if (best >= 0 && H[best] > H[r] && H[best] > H[i]) m[best] = 1;
      else if (H[r] > H[i]) m[r] = 0;
      else m[i] = 0;
    }
  }
}

void TDIB::HistoFrequencies(const int32_t* Hist, int32_t HistSize, PIntArray& FrequenciesHist,
                            int32_t& FrequenciesCount) {
  CheckHistSize(HistSize);
  if (FindHistMinValue(Hist, HistSize) < 0) throw Exception("Invalid negative histo value !");
  int32_t count = CheckedAdd(FindHistMaxValue(Hist, HistSize), 1);
  PIntArray freq = NewProfile(count);
  for (int32_t i = 0; i < HistSize; ++i) ++freq[size_t(Hist[i])];
  FrequenciesHist = std::move(freq);
  FrequenciesCount = count;
}

void TDIB::QuantizeBiLevelHist(const int32_t* Hist, int32_t HistSize, PIntArray& OBuf, int32_t& OLen) {
  OLen = 0;
  for (int32_t i = 0; i < HistSize; ++i)
    if (i == 0 || Hist[i] != Hist[i - 1]) ++OLen;
  OBuf = OLen > 0 ? NewProfile(OLen) : nullptr;
  int32_t run = 0, len = 0;
  for (int32_t i = 0; i < HistSize; ++i) {
    if (i > 0 && Hist[i] != Hist[i - 1]) {
      OBuf[size_t(run++)] = Hist[i - 1] == 0 ? -len : len;
      len = 0;
    }
    ++len;
  }
  if (HistSize > 0) OBuf[size_t(run)] = Hist[HistSize - 1] == 0 ? -len : len;
}

}  // namespace newvcl32
