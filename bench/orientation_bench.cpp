// Orientation detection on real pages at their own resolution: a colour
// cheque scan (300 dpi, stored without a resolution) and a 1-bit A4 page;
// and the reading-order exchange sort alone on the A4 page's components,
// as the upright and the turned pass meet them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DIBUnit.h"
#include "layout/ReadingOrder.h"

using namespace newvcl32;

namespace {

std::string Data(const char* relative) { return std::string(IQA_TESTDATA_DIR) + "/" + relative; }

void Detect(benchmark::State& state, const char* file, int32_t turn) {
  TDIB page;
  page.LoadFromFile(Data(file));
  if (page.XResolution() == 0) {
    page.SetXResolution(300);
    page.SetYResolution(300);
  }
  if (turn == 90) page.Rotate90();
  for (auto _ : state) benchmark::DoNotOptimize(page.DetectOrientation(false));
}

void BM_DetectOrientationCheque(benchmark::State& state) {
  Detect(state, "cheques/idrbt_cheque_083654.jpg", int32_t(state.range(0)));
}
BENCHMARK(BM_DetectOrientationCheque)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_DetectOrientationA4(benchmark::State& state) { Detect(state, "tiff/127.tif", int32_t(state.range(0))); }
BENCHMARK(BM_DetectOrientationA4)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

// Arg 0: the components in the segmentation's order; 1: turned a quarter
// turn clockwise from their upright reading order.
void BM_ReadingOrderA4(benchmark::State& state) {
  TDIB page;
  page.LoadFromFile(Data("tiff/127.tif"));
  page.AutoDeskew(5.0, 0.0, 0, 0, -1, true);
  TBlobList blobs;
  page.SegmentBlob(ctFull, 1, 1, 1, &blobs, -1);
  std::vector<TRect> rects;
  for (int32_t i = 0; i < blobs.Count(); ++i) rects.push_back(blobs.Item(i)->Rect);
  if (state.range(0) == 1) {
    const int32_t H = int32_t(page.Height());
    std::vector<TRect> turned;
    for (const int32_t i : ReadingOrderExchangePermutation(rects)) {
      const TRect& r = rects[size_t(i)];
      turned.push_back(Rect(H - r.Bottom, r.Left, H - r.Top, r.Right));
    }
    rects.swap(turned);
  }
  for (auto _ : state) benchmark::DoNotOptimize(ReadingOrderExchangePermutation(rects));
}
BENCHMARK(BM_ReadingOrderA4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
