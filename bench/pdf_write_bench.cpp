// PDF output through TDIB, one call each as a program writes: a page
// appended to a real document held in memory (the 10 pages of
// idrbt_cheques_10pages.pdf, the document copied back before each call),
// and a new one-page document; an 8-bit page of 1700 x 800 pixels coded as
// JPEG and a 1-bit one as CCITT G4. The writing runs in the PDF worker
// (its request included); the idle workers stay, as in a program's later
// calls.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::unique_ptr<TDIB> Page(vcl::TPixelFormat Format) {
  auto d = std::make_unique<TDIB>();
  d->New(1700, 800, Format, 200, 200);
  for (int32_t y = 0; y < 800; ++y)
    for (int32_t x = 0; x < 1700; ++x)
      d->SetPixelValue(x, y, Format == vcl::pf1bit ? ((x / 40 + y / 40) % 2) : ((x ^ y) & 0xFF));
  return d;
}

void AppendOnePage(benchmark::State& State, vcl::TPixelFormat Format) {
  const std::string path = std::string(IQA_TESTDATA_DIR) + "/pdf/idrbt_cheques_10pages.pdf";
  if (!std::filesystem::exists(path)) return State.SkipWithError("test file missing");
  vcl::TMemoryStream original;
  original.LoadFromFile(path);
  const auto page = Page(Format);
  for (auto _ : State) {
    State.PauseTiming();
    vcl::TMemoryStream document;
    document.WriteBuffer(original.Memory(), original.Size());
    State.ResumeTiming();
    page->SavePDFToStream(document, true, 80, nullptr, "Cheques|Appended", false);
    benchmark::DoNotOptimize(document.Size());
  }
}

void WriteOnePage(benchmark::State& State, vcl::TPixelFormat Format) {
  const auto page = Page(Format);
  for (auto _ : State) {
    vcl::TMemoryStream document;
    page->SavePDFToStream(document, false, 80, nullptr, "Cheques|New", false);
    benchmark::DoNotOptimize(document.Size());
  }
}

}  // namespace

BENCHMARK_CAPTURE(AppendOnePage, gray_jpeg, vcl::pf8bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(AppendOnePage, bilevel_g4, vcl::pf1bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WriteOnePage, gray_jpeg, vcl::pf8bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WriteOnePage, bilevel_g4, vcl::pf1bit)->Unit(benchmark::kMillisecond)->UseRealTime();
