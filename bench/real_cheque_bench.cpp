// Reading real cheque scans and assessing them whole, as the program does
// for one "Process !" request.
#include <benchmark/benchmark.h>

#include <string>

#include "DIBUnit.h"
#include "iqa/IQACore.h"

using namespace newvcl32;

namespace {

std::string Data(const char* relative) { return std::string(IQA_TESTDATA_DIR) + "/" + relative; }

void BM_LoadG4Tiff(benchmark::State& state) {
  const std::string file = Data("cheques/x9item_check1_F.tif");
  for (auto _ : state) {
    TDIB d;
    d.LoadFromFile(file);
    benchmark::DoNotOptimize(d.Bits());
  }
}
BENCHMARK(BM_LoadG4Tiff)->Unit(benchmark::kMillisecond);

void BM_LoadColourJpeg(benchmark::State& state) {
  const std::string file = Data("cheques/idrbt_cheque_083654.jpg");
  for (auto _ : state) {
    TDIB d;
    d.LoadFromFile(file);
    benchmark::DoNotOptimize(d.Bits());
  }
}
BENCHMARK(BM_LoadColourJpeg)->Unit(benchmark::kMillisecond);

// Front and back of a bitonal scan; the front alone of a colour photo under
// each binarisation (0 standard, 1 quick, 2 accurate).
void BM_AssessBitonalFrontAndBack(benchmark::State& state) {
  TDIB front, back;
  front.LoadFromFile(Data("cheques/x9item_check1_F.tif"));
  back.LoadFromFile(Data("cheques/x9item_check1_R.tif"));
  for (auto _ : state) {
    iqa::TQC qc;
    qc.FParameters.ProcessBackAlso = 1;
    qc.Execute(front, &back, Data("cheques/x9item_check1_F.tif"));
  }
}
BENCHMARK(BM_AssessBitonalFrontAndBack)->Unit(benchmark::kMillisecond);

void BM_AssessColourPhoto(benchmark::State& state) {
  TDIB front;
  front.LoadFromFile(Data("cheques/idrbt_cheque_083654.jpg"));
  for (auto _ : state) {
    iqa::TQC qc;
    qc.FParameters.ThresholdingAlgo = int32_t(state.range(0));
    qc.Execute(front, nullptr, Data("cheques/idrbt_cheque_083654.jpg"));
  }
}
BENCHMARK(BM_AssessColourPhoto)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
