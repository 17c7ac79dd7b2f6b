// Black-border finders on a deskewed 1-bit cheque side, 2387 x 1093 at
// 300 dpi, as the quality engine measures the overscan: the four side
// finders with MaxWhitePercent 1.0 and MaxHoles 0, and the four-side scan.
#include <benchmark/benchmark.h>

#include <random>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// White paper with about 3 % ink in a scanner overscan of 40 (left), 25
// (top), 60 (right) and 30 (bottom) black pixels; the overscan carries a
// little light noise, as a scanner's dark background does.
const TDIB& Cheque() {
  static TDIB* cheque = [] {
    auto* d = new TDIB();
    const int32_t w = 2387, h = 1093;
    d->New(w, h, pf1bit, 300, 300);  // entry 0 black, 1 white
    std::mt19937 rng(7);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = d->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        const bool border = x < 40 || y < 25 || x >= w - 60 || y >= h - 30;
        const bool white = border ? rng() % 1000 == 0 : rng() % 100 >= 3;
        if (white) row[x >> 3] |= uint8_t(0x80u >> (x & 7));
      }
    }
    return d;
  }();
  return *cheque;
}

void BM_FindBlackBorderSides_Cheque1Bit(benchmark::State& state) {
  const TDIB& d = Cheque();
  for (auto _ : state) {
    const int32_t l = d.FindBlackBorderLeft(1.0, 0), r = d.FindBlackBorderRight(1.0, 0);
    const int32_t t = d.FindBlackBorderTop(1.0, 0), b = d.FindBlackBorderBottom(1.0, 0);
    benchmark::DoNotOptimize(l + r + t + b);
  }
}
BENCHMARK(BM_FindBlackBorderSides_Cheque1Bit)->Unit(benchmark::kMicrosecond);

void BM_FindBlackBorder_Cheque1Bit(benchmark::State& state) {
  const TDIB& d = Cheque();
  for (auto _ : state) benchmark::DoNotOptimize(d.FindBlackBorder(1.0, 0));
}
BENCHMARK(BM_FindBlackBorder_Cheque1Bit)->Unit(benchmark::kMicrosecond);

}  // namespace
