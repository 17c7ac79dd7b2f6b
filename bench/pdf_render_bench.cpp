// PDF pages rendered at 300 dpi through TDIB, one call a page as a program
// reads a document, beside poppler's own pdftoppm doing the same work in a
// process of its own (starting up and writing its pictures included):
//   all pages   the 10 pages of idrbt_cheques_10pages.pdf
//   one page    page 1 of ocrmypdf_skew.pdf
// "cold" stops the idle PDF workers before each run, so that a run starts
// one as a program's first PDF call does; the others find one waiting.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "formats/pdf/PdfWorkerTesting.h"

extern char** environ;

using namespace newvcl32;

namespace {

std::string Data(const char* Relative) { return std::string(IQA_TESTDATA_DIR) + "/" + Relative; }

const char* const kTenPages = "pdf/idrbt_cheques_10pages.pdf";
const char* const kSkew = "pdf/ocrmypdf_skew.pdf";

void StopIdleWorkers() {
  for (pid_t pid : pdfrender::IdleWorkers()) ::kill(pid, SIGKILL);
}

void RenderPages(benchmark::State& State, const char* File, int32_t Pages, bool Cold) {
  const std::string path = Data(File);
  if (!std::filesystem::exists(path)) return State.SkipWithError("test file missing");
  for (auto _ : State) {
    if (Cold) {
      State.PauseTiming();
      StopIdleWorkers();
      State.ResumeTiming();
    }
    for (int32_t page = 0; page < Pages; ++page) {
      TDIB d;
      d.LoadFromFile(path, page, 300);
      benchmark::DoNotOptimize(d.Width());
    }
  }
}

// pdftoppm -r 300 over the first Pages pages, its pictures written to a
// scratch folder.
void Pdftoppm(benchmark::State& State, const char* File, int32_t Pages) {
  const std::string path = Data(File);
  if (!std::filesystem::exists(path) || ::access("/usr/bin/pdftoppm", X_OK) != 0)
    return State.SkipWithError("pdftoppm or the test file missing");
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pdf_render_bench";
  std::filesystem::create_directories(folder);
  const std::string last = std::to_string(Pages), out = (folder / "page").string();
  std::vector<std::string> args = {"pdftoppm", "-r", "300", "-f", "1", "-l", last, path, out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : State) {
    pid_t pid;
    if (::posix_spawn(&pid, "/usr/bin/pdftoppm", nullptr, nullptr, argv.data(), environ) != 0)
      return State.SkipWithError("pdftoppm did not start");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return State.SkipWithError("pdftoppm failed");
  }
  std::filesystem::remove_all(folder);
}

void BM_PdfAllPagesCold(benchmark::State& State) { RenderPages(State, kTenPages, 10, true); }
void BM_PdfAllPages(benchmark::State& State) { RenderPages(State, kTenPages, 10, false); }
void BM_PdftoppmAllPages(benchmark::State& State) { Pdftoppm(State, kTenPages, 10); }
void BM_PdfOnePageCold(benchmark::State& State) { RenderPages(State, kSkew, 1, true); }
void BM_PdfOnePage(benchmark::State& State) { RenderPages(State, kSkew, 1, false); }
void BM_PdftoppmOnePage(benchmark::State& State) { Pdftoppm(State, kSkew, 1); }

}  // namespace

BENCHMARK(BM_PdfAllPagesCold)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdfAllPages)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdftoppmAllPages)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdfOnePageCold)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdfOnePage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdftoppmOnePage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
