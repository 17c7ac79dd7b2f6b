// Connected components on a page of text: a 1-bit A4 page at 300 dpi with
// about 8500 glyph-like components in 58 lines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// Draws the same page on each call, as the seed is fixed.
std::unique_ptr<TDIB> TextPage() {
  auto page = std::make_unique<TDIB>();
  page->New("A4", pf1bit, 300);  // 2481 x 3507, palette black, white
  const int32_t w = int32_t(page->Width()), h = int32_t(page->Height());
  for (int32_t y = 0; y < h; ++y) std::memset(page->ScanLine(y), 0xFF, page->BytesPerLine());
  uint32_t seed = 12345;
  // The upper 16 bits are used because the lowest bit of this generator simply alternates, which
  // would make next() % 2 a regular pattern.
  auto next = [&seed] { return (seed = seed * 134775813u + 1u) >> 16; };
  // Lines of glyphs about 22 pixels high made of a few strokes, 55 pixels apart.
  for (int32_t top = 150; top + 30 < h - 150; top += 55) {
    // Glyphs start 20 to 31 pixels apart but can reach 33 pixels to the right of their start, so
    // neighbours may touch and count as one component.
    for (int32_t left = 150; left + 22 < w - 150; left += 20 + int32_t(next() % 12)) {
      const int strokes = 2 + int(next() % 3);
      for (int s = 0; s < strokes; ++s) {
        const bool vertical = next() % 2;
        const int32_t x0 = left + int32_t(next() % 14), y0 = top + int32_t(next() % 20);
        const int32_t len = 8 + int32_t(next() % 14);
        for (int32_t i = 0; i < len; ++i)
          for (int32_t t = 0; t < 3; ++t) {
            const int32_t x = vertical ? x0 + t : x0 + i, y = vertical ? y0 + i : y0 + t;
            if (x < w && y < h) PixelRow<1>::Set(page->ScanLine(y), uint32_t(x), 0);
          }
      }
    }
  }
  return page;
}

void BM_SegmentBlobTextPage(benchmark::State& state) {
  const auto page = TextPage();
  // Argument 1 runs ctFull and 0 runs ctStrong.
  const TConnectionType type = state.range(0) ? ctFull : ctStrong;
  int64_t blobs = 0;
  for (auto _ : state) {
    TBlobList list;
    page->SegmentBlob(type, 0, 0, 0, &list, -1);
    blobs = list.Count();
    benchmark::DoNotOptimize(blobs);
  }
  // The count comes from the last pass; the page doesn't change between passes, and the figure
  // shows whether two runs did the same work.
  state.counters["blobs"] = double(blobs);
}
BENCHMARK(BM_SegmentBlobTextPage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SegmentBlob2TextPage(benchmark::State& state) {
  const auto page = TextPage();
  for (auto _ : state) {
    // A new list per pass keeps blobs of earlier passes out of the count.
    TBlobList list;
    page->SegmentBlob2(0, 0, 0, 60, 60, 0x7FFFFFFF, &list, TRect{0, 0, 0, 0});
    benchmark::DoNotOptimize(list.Count());
  }
}
BENCHMARK(BM_SegmentBlob2TextPage)->Unit(benchmark::kMillisecond);

void BM_IntegralImageTextPage(benchmark::State& state) {
  const auto page = TextPage();
  for (auto _ : state) benchmark::DoNotOptimize(page->GetIntegralImage());
}
BENCHMARK(BM_IntegralImageTextPage)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The clean-up after a quick binarisation: small white regions filled.
void BM_RemoveSmallWhiteElementsTextPage(benchmark::State& state) {
  const auto page = TextPage();
  for (auto _ : state) {
    state.PauseTiming();
    // The removal edits the page in place, so each pass needs its own copy, made outside the
    // timing.
    auto work = page->Duplicate();
    state.ResumeTiming();
    work->RemoveSmallElements(12, 12, work->GetWhiteValue(), true, nullptr);
    benchmark::DoNotOptimize(work.get());
  }
}
BENCHMARK(BM_RemoveSmallWhiteElementsTextPage)->Unit(benchmark::kMillisecond);

}  // namespace
