// The cost of a save that changes a file in place against one that writes
// the file whole, for a 50 MB uncompressed TIFF saved over another of the
// same size whose every pixel differs.
//
//   BM_SaveTiffWhole          the file has one name: a new file takes the name
//   BM_SaveTiffInPlace        the file has a second hard link: changed in
//                             place under an undo record
//   BM_SaveTiffInPlaceToWhole the two in turn, each timed, either first by
//                             turns; counters whole_ms, in_place_ms and
//                             their ratio, pair by pair, so that a change of
//                             the machine's speed meets both
//
// The cost is mostly writing and syncing, so the time counted is the wall
// clock's. Each is repeated (the minimum and the median are the figures to
// quote; a wide spread says the machine was busy):
//   iqa_bench --benchmark_filter=SaveTiff
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

namespace fs = std::filesystem;

// 24-bit, 4096 x 4096 (48 MiB of pixels); seed makes every byte differ.
std::unique_ptr<TDIB> BigPage(int seed) {
  auto d = std::make_unique<TDIB>();
  d->New(4096, 4096, vcl::pf24bit, 300, 300);
  for (int32_t y = 0; y < int32_t(d->Height()); ++y) {
    uint8_t* row = d->ScanLine(y);
    for (int32_t x = 0; x < int32_t(3 * d->Width()); ++x) row[x] = uint8_t((x * 7 + y * 3 + seed) % 251 + (seed & 1) * 2);
  }
  return d;
}

// The two pages, made once for every benchmark of the program.
const TDIB& Page(int which) {
  static const auto first = BigPage(1), second = BigPage(2);
  return which == 0 ? *first : *second;
}

// A folder of its own with page.tif holding the first page; with a second
// hard link when linked. Removed with the object.
struct TSaveFolder {
  explicit TSaveFolder(const std::string& name, bool linked)
      : Dir((fs::temp_directory_path() / ("in_place_bench_" + std::to_string(::getpid()) + "_" + name)).string()),
        Path(Dir + "/page.tif") {
    fs::remove_all(Dir);
    fs::create_directory(Dir);
    Page(0).SaveTIFFToFile(Path, false, tcNone, 0, "");
    if (linked) fs::create_hard_link(Path, Dir + "/second.tif");
  }
  ~TSaveFolder() { fs::remove_all(Dir); }
  // Saves the other page over the file.
  void SaveOver() {
    Flip = !Flip;
    Page(Flip ? 1 : 0).SaveTIFFToFile(Path, false, tcNone, 0, "");
  }
  std::string Dir, Path;
  bool Flip = false;
};

// Seven repetitions, their minimum and median.
void Repeated(benchmark::internal::Benchmark* b) {
  b->Repetitions(7)->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void SaveOver(benchmark::State& state, bool linked) {
  TSaveFolder folder(linked ? "in_place" : "whole", linked);
  for (auto _ : state) folder.SaveOver();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(folder.Path)));
}

void BM_SaveTiffWhole(benchmark::State& state) { SaveOver(state, false); }
BENCHMARK(BM_SaveTiffWhole)
    ->Apply(Repeated)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0)
    ->ReportAggregatesOnly(true);

void BM_SaveTiffInPlace(benchmark::State& state) { SaveOver(state, true); }
BENCHMARK(BM_SaveTiffInPlace)
    ->Apply(Repeated)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0)
    ->ReportAggregatesOnly(true);

void BM_SaveTiffInPlaceToWhole(benchmark::State& state) {
  TSaveFolder whole("pair_whole", false), inPlace("pair_in_place", true);
  using TClock = std::chrono::steady_clock;
  double wholeSeconds = 0, inPlaceSeconds = 0;
  bool wholeFirst = false;
  for (auto _ : state) {
    // Each goes first in turn: neither always meets what the other left
    // (pages still being written back, blocks being freed).
    wholeFirst = !wholeFirst;
    TSaveFolder& first = wholeFirst ? whole : inPlace;
    TSaveFolder& second = wholeFirst ? inPlace : whole;
    const auto t0 = TClock::now();
    first.SaveOver();
    const auto t1 = TClock::now();
    second.SaveOver();
    const auto t2 = TClock::now();
    const double firstSeconds = std::chrono::duration<double>(t1 - t0).count();
    const double secondSeconds = std::chrono::duration<double>(t2 - t1).count();
    wholeSeconds += wholeFirst ? firstSeconds : secondSeconds;
    inPlaceSeconds += wholeFirst ? secondSeconds : firstSeconds;
    state.SetIterationTime(firstSeconds + secondSeconds);
  }
  const double n = double(state.iterations());
  state.counters["whole_ms"] = 1000 * wholeSeconds / n;
  state.counters["in_place_ms"] = 1000 * inPlaceSeconds / n;
  state.counters["ratio"] = inPlaceSeconds / wholeSeconds;
}
BENCHMARK(BM_SaveTiffInPlaceToWhole)
    ->Apply(Repeated)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(4.0)
    ->ReportAggregatesOnly(true);

}  // namespace
