// Page structure on a 1-bit A4 page at 300 dpi: text and picture regions, the
// XY-cut layout tree and the text lines. Two pages: the handwriting-like
// stroke page built in code, and a scanned form (printed text, rules and
// ticked boxes).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::unique_ptr<TDIB> Page(int64_t which) {
  if (which == 0) return bench::StrokePage(11, 150);
  auto page = std::make_unique<TDIB>();
  page->LoadFromFile(std::string(IQA_TESTDATA_DIR) + "/tiff/tm_CCITT-G4-300dpi-StripByteCounts0.tif");
  return page;
}

void BM_FindImageAndTextRects(benchmark::State& state) {
  auto page = Page(state.range(0));
  TBlobList text, image;
  for (auto _ : state) {
    page->FindImageAndTextRects(text, image, nullptr);
    benchmark::DoNotOptimize(text.Count() + image.Count());
  }
}
BENCHMARK(BM_FindImageAndTextRects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_XYCut(benchmark::State& state) {
  auto page = Page(state.range(0));
  TBlobList leaves;
  for (auto _ : state) {
    page->XYCut(leaves, nullptr, nullptr, true, false, 1.5, 1.5);
    benchmark::DoNotOptimize(leaves.Count());
  }
}
BENCHMARK(BM_XYCut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// With the deskew of the work copy, as a caller that has not deskewed yet.
void BM_XYCutDeskewing(benchmark::State& state) {
  auto page = Page(1);
  TBlobList leaves;
  for (auto _ : state) {
    page->XYCut(leaves, nullptr, nullptr, false, false, 1.5, 1.5);
    benchmark::DoNotOptimize(leaves.Count());
  }
}
BENCHMARK(BM_XYCutDeskewing)->Unit(benchmark::kMillisecond);

void BM_FindTextLines(benchmark::State& state) {
  auto page = Page(state.range(0));
  for (auto _ : state) {
    TBlobList lines;
    page->FindTextLines(lines, 0, 4, 24);
    benchmark::DoNotOptimize(lines.Count());
  }
}
BENCHMARK(BM_FindTextLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
