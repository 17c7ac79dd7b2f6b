// 1-bit counters, projections and black profiles on an A4 page at 300 dpi
// (2481 x 3507).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// A page with about 10 % black pixels, as a scanned text page has.
TDIB& Page() {
  // Built on the first call and then shared by the benchmarks below, so none of them may change
  // its pixels.
  static TDIB* page = [] {
    auto* dib = new TDIB();
    dib->New("a4", pf1bit, 300);
    // A fixed seed gives the same page in each run, so timings of different runs compare.
    std::mt19937 rng(42);
    for (uint32_t y = 0; y < dib->Height(); ++y) {
      uint8_t* row = dib->ScanLine(int32_t(y));
      for (uint32_t i = 0; i < dib->BytesPerLine(); ++i) {
        // Starts all ones, which is white, and clears one bit for each black pixel, leftmost
        // first: k = 2 clears 0x20 and leaves 0xDF. The last bits of a row lie past the width,
        // since 2481 pixels end one bit into byte 311.
        uint8_t b = 0xFF;
        for (int k = 0; k < 8; ++k)
          if (rng() % 10 == 0) b &= uint8_t(~(0x80u >> k));
        row[i] = b;
      }
    }
    return dib;
  }();
  return *page;
}

void BM_CountHOnePixel1Bit_AllRows(benchmark::State& state) {
  TDIB& dib = Page();
  for (auto _ : state) {
    int64_t sum = 0;
    for (uint32_t y = 0; y < dib.Height(); ++y) sum += dib.CountHOnePixel1Bit(int32_t(y));
    benchmark::DoNotOptimize(sum);
  }
  // Items are pixels, 8,700,867 a pass, so the row and column counters can be compared by items
  // per second.
  state.SetItemsProcessed(int64_t(state.iterations()) * dib.Width() * dib.Height());
}
BENCHMARK(BM_CountHOnePixel1Bit_AllRows);

void BM_CountVOnePixel1Bit_AllColumns(benchmark::State& state) {
  TDIB& dib = Page();
  for (auto _ : state) {
    int64_t sum = 0;
    for (uint32_t x = 0; x < dib.Width(); ++x) sum += dib.CountVOnePixel1Bit(int32_t(x));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * dib.Width() * dib.Height());
}
BENCHMARK(BM_CountVOnePixel1Bit_AllColumns);

// Unaligned runs of a third of the width, as the border finders ask for.
void BM_CountHPixelSegment1Bit(benchmark::State& state) {
  TDIB& dib = Page();
  int32_t w = int32_t(dib.Width() / 3);
  for (auto _ : state) {
    int64_t sum = 0;
    // The start runs from 5 to 17 and so meets all eight bit offsets within a byte; the furthest
    // run ends before 17 + 827 = 844, well inside the 2481 columns.
    for (uint32_t y = 0; y < dib.Height(); ++y) sum += dib.CountHPixelSegment1Bit(int32_t(y % 13) + 5, int32_t(y), w, 0);
    benchmark::DoNotOptimize(sum);
  }
  // Counts only the pixels of the segments, w a row, rather than the full width.
  state.SetItemsProcessed(int64_t(state.iterations()) * w * dib.Height());
}
BENCHMARK(BM_CountHPixelSegment1Bit);

void BM_HorzProjections(benchmark::State& state) {
  TDIB& dib = Page();
  // The call takes a bare pointer and no length, so the buffer must hold one slot a row here, and
  // one a column for the vertical projection.
  std::vector<int64_t> buf(dib.Height());
  for (auto _ : state) {
    dib.CalcHorzProjectionsIntoBuffer(1.0, false, buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * dib.Width() * dib.Height());
}
BENCHMARK(BM_HorzProjections);

void BM_VertProjections(benchmark::State& state) {
  TDIB& dib = Page();
  std::vector<int64_t> buf(dib.Width());
  for (auto _ : state) {
    dib.CalcVertProjectionsIntoBuffer(1.0, false, buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * dib.Width() * dib.Height());
}
BENCHMARK(BM_VertProjections);

// The black profiles of the whole page, as the layout finders take them.
void BM_CreateXHistBlack(benchmark::State& state) {
  TDIB& dib = Page();
  // Right and bottom name the last column and row, 2480 and 3506, not one past them.
  TRect all = Rect(0, 0, int32_t(dib.Width()) - 1, int32_t(dib.Height()) - 1);
  for (auto _ : state) benchmark::DoNotOptimize(dib.CreateXHistBlack(all, true));
  state.SetItemsProcessed(int64_t(state.iterations()) * dib.Width() * dib.Height());
}
BENCHMARK(BM_CreateXHistBlack);

void BM_CreateYHistBlack(benchmark::State& state) {
  TDIB& dib = Page();
  TRect all = Rect(0, 0, int32_t(dib.Width()) - 1, int32_t(dib.Height()) - 1);
  for (auto _ : state) benchmark::DoNotOptimize(dib.CreateYHistBlack(all, true));
  state.SetItemsProcessed(int64_t(state.iterations()) * dib.Width() * dib.Height());
}
BENCHMARK(BM_CreateYHistBlack);

}  // namespace
