// The cost of a save that changes a file in place against one that writes
// the file whole, for a 50 MB uncompressed TIFF saved over another of the
// same size whose every pixel differs.
//
//   BM_SaveTiffWhole    the file has one name: a new file takes the name
//   BM_SaveTiffInPlace  the file has a second hard link: changed in place
//                       under an undo record
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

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

void SaveOver(benchmark::State& state, bool linked) {
  const auto first = BigPage(1), second = BigPage(2);
  namespace fs = std::filesystem;
  const std::string dir = (fs::temp_directory_path() / ("in_place_bench_" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/page.tif";
  first->SaveTIFFToFile(path, false, tcNone, 0, "");
  if (linked) fs::create_hard_link(path, dir + "/second.tif");
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    (flip ? second : first)->SaveTIFFToFile(path, false, tcNone, 0, "");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
  fs::remove_all(dir);
}

void BM_SaveTiffWhole(benchmark::State& state) { SaveOver(state, false); }
BENCHMARK(BM_SaveTiffWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_SaveTiffInPlace(benchmark::State& state) { SaveOver(state, true); }
BENCHMARK(BM_SaveTiffInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
