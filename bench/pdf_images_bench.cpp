// Images taken from PDF documents, beside poppler's own pdfimages -j doing
// the same work in a process of its own (starting up and writing its files
// included):
//   scanned pages   every image of a document of 2,000 scanned pages (about
//                   104 MB, one JPEG each), made once in the temporary
//                   folder: through one loaded component (a question an
//                   image), and as a program reads them, one call an image
//                   (the first 20 of them); one image from the middle, one
//                   call, beside pdfimages -j for its page alone
//   cheques         the 10 images of idrbt_cheques_10pages.pdf, one call an
//                   image
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DIBUnit.h"
#include "formats/pdf/PdfComponent.h"

extern char** environ;

using namespace newvcl32;

namespace {

constexpr int32_t kScannedPages = 2000;

std::string Data(const char* Relative) { return std::string(IQA_TESTDATA_DIR) + "/" + Relative; }

// A gray page of 1700 x 2200 pixels (8.5 x 11 inches at 200 dpi) with lines
// of dark words, as a JPEG of about 50 KB.
std::string ScannedPageJpeg() {
  TDIB page;
  page.New(1700, 2200, vcl::pf8bit, 200, 200);
  uint32_t seed = 12345;
  for (int y = 0; y < 2200; ++y) std::memset(page.ScanLine(y), 240, 1700);
  for (int line = 200; line + 24 < 2000; line += 64) {
    for (int x = 150; x < 1500;) {
      seed = seed * 1664525u + 1013904223u;
      const int width = 40 + int((seed >> 24) % 120);
      for (int y = line; y < line + 24; ++y) std::memset(page.ScanLine(y) + x, 30, size_t(std::min(width, 1550 - x)));
      x += width + 24;
    }
  }
  TMemoryStream jpeg;
  page.SaveJPEGToStream(jpeg, false, 60);
  return std::string(reinterpret_cast<const char*>(jpeg.Memory()), size_t(jpeg.Size()));
}

// A PDF of Pages pages, each showing its own copy of Jpeg over the page,
// written by hand: objects 1 (catalog) and 2 (pages), then a page, its
// content and its image for each page.
std::string ScannedPdf(const std::string& Jpeg, int32_t Pages) {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& Body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + Body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int32_t p = 0; p < Pages; ++p) kids += std::to_string(3 + 3 * p) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(Pages) + " /Kids [" + kids + "] >>");
  const std::string content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
  for (int32_t p = 0; p < Pages; ++p) {
    const std::string id = std::to_string(3 + 3 * p);
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(4 + 3 * p) +
           " 0 R /Resources << /XObject << /Im0 " + std::to_string(5 + 3 * p) + " 0 R >> >> >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object("<< /Type /XObject /Subtype /Image /Width 1700 /Height 2200 /ColorSpace /DeviceGray "
           "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
           std::to_string(Jpeg.size()) + " >>\nstream\n" + Jpeg + "\nendstream");
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t at : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The scanned document's file, made on first use.
const std::string& ScannedPath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "pdf_images_bench_scanned.pdf").string();
    const std::string jpeg = ScannedPageJpeg();
    std::ofstream(p, std::ios::binary) << ScannedPdf(jpeg, kScannedPages);
    std::printf("scanned document: %d pages of a %zu-byte JPEG\n", kScannedPages, jpeg.size());
    return p;
  }();
  return path;
}

// Every image through one component: a question each (the first
// PDF_IMAGES_BENCH_COUNT of them when that is set).
void BM_PdfScannedImagesOneDocument(benchmark::State& State) {
  const std::string& path = ScannedPath();
  const char* limit = std::getenv("PDF_IMAGES_BENCH_COUNT");
  const int32_t asked = limit && *limit ? std::atoi(limit) : kScannedPages;
  for (auto _ : State) {
    TPdfComponent pdf;
    if (pdf.LoadFromFile(path, "") != 1) return State.SkipWithError("the document did not load");
    const int32_t count = pdf.FindImages();
    if (count != kScannedPages) return State.SkipWithError("not every image found");
    for (int32_t i = 1; i <= std::min(count, asked); ++i) {
      TMemoryStream image;
      if (pdf.SelectImage(pdf.GetImageID(i)) != 1 || pdf.SaveImageToStream(image) != 1)
        return State.SkipWithError("an image was not extracted");
      benchmark::DoNotOptimize(image.Size());
    }
  }
  State.counters["images"] = std::min(kScannedPages, asked);
}

// One call an image, as a program reads them: Count images from the first.
void ImagesByCalls(benchmark::State& State, const std::string& Path, int32_t Count) {
  if (!std::filesystem::exists(Path)) return State.SkipWithError("test file missing");
  for (auto _ : State) {
    for (int32_t i = 0; i < Count; ++i) {
      TDIB d;
      d.LoadFromFile(Path, i, 0);
      benchmark::DoNotOptimize(d.Width());
    }
  }
  State.counters["images"] = Count;
}

void BM_PdfScannedImagesByCalls(benchmark::State& State) { ImagesByCalls(State, ScannedPath(), 20); }
// Waits until the file has gone unchanged for a few seconds: the worker
// knows a settled file again by its identity, a new one only by reading it.
void Settle(const std::string& Path) {
  struct stat s;
  if (::stat(Path.c_str(), &s) != 0) return;
  const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(s.st_ctim.tv_sec)) +
                       std::chrono::nanoseconds(s.st_ctim.tv_nsec);
  std::this_thread::sleep_until(changed + std::chrono::milliseconds(2500));
}

// The image of the middle page, as a program takes it: one call, the
// document read by an earlier call (as when a program reads its images one
// after another).
void BM_PdfScannedOneImage(benchmark::State& State) {
  const std::string& path = ScannedPath();
  Settle(path);
  TDIB before;
  before.LoadFromFile(path, 0, 0);
  for (auto _ : State) {
    TDIB d;
    d.LoadFromFile(path, kScannedPages / 2 - 1, 0);
    benchmark::DoNotOptimize(d.Width());
  }
}
// The same call on a document no call has read: its file just touched, so
// the document is opened and its 2,000 pages searched for images (the
// count is the call's answer).
void BM_PdfScannedOneImageFirstRead(benchmark::State& State) {
  const std::string& path = ScannedPath();
  for (auto _ : State) {
    State.PauseTiming();
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    State.ResumeTiming();
    TDIB d;
    d.LoadFromFile(path, kScannedPages / 2 - 1, 0);
    benchmark::DoNotOptimize(d.Width());
  }
}
void BM_PdfChequeImagesByCalls(benchmark::State& State) {
  ImagesByCalls(State, Data("pdf/idrbt_cheques_10pages.pdf"), 10);
}

// pdfimages -j over the whole document, its files written to a scratch
// folder.
// Listing: -list in place of -j, no files written.
void Pdfimages(benchmark::State& State, const std::string& Path, std::vector<std::string> Pages = {},
               bool Listing = false) {
  if (!std::filesystem::exists(Path) || ::access("/usr/bin/pdfimages", X_OK) != 0)
    return State.SkipWithError("pdfimages or the file missing");
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pdf_images_bench";
  std::filesystem::create_directories(folder);
  std::vector<std::string> args = {"pdfimages", Listing ? "-list" : "-j"};
  args.insert(args.end(), Pages.begin(), Pages.end());
  args.push_back(Path);
  if (!Listing) args.push_back((folder / "image").string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // What it lists goes nowhere.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : State) {
    pid_t pid;
    if (::posix_spawn(&pid, "/usr/bin/pdfimages", &quiet, nullptr, argv.data(), environ) != 0) {
      posix_spawn_file_actions_destroy(&quiet);
      return State.SkipWithError("pdfimages did not start");
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      posix_spawn_file_actions_destroy(&quiet);
      return State.SkipWithError("pdfimages failed");
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  std::filesystem::remove_all(folder);
}

void BM_PdfimagesScanned(benchmark::State& State) { Pdfimages(State, ScannedPath()); }
void BM_PdfimagesScannedOnePage(benchmark::State& State) {
  const std::string page = std::to_string(kScannedPages / 2);
  Pdfimages(State, ScannedPath(), {"-f", page, "-l", page});
}
// Every image of the document listed, not written: what finding them all
// costs poppler.
void BM_PdfimagesScannedList(benchmark::State& State) { Pdfimages(State, ScannedPath(), {}, true); }
void BM_PdfimagesCheques(benchmark::State& State) { Pdfimages(State, Data("pdf/idrbt_cheques_10pages.pdf")); }

}  // namespace

BENCHMARK(BM_PdfScannedImagesOneDocument)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfScannedImagesByCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfimagesScanned)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfScannedOneImage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdfimagesScannedOnePage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdfScannedOneImageFirstRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdfimagesScannedList)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdfChequeImagesByCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PdfimagesCheques)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
