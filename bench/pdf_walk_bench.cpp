// The PDF worker's walks through content and page trees beside poppler's and
// qpdf's own tools doing the same work, each in a process of its own:
//   vector page     one page of some 110,000 path operators (1.8 MB of
//                   content, as a plotting program writes a map), drawn at
//                   150 dpi; beside pdftoppm -r 150
//   manual pages    the page count of R's reference manual (2,415 pages,
//                   /usr/share/R/doc/manual/fullrefman.pdf of the r-doc-pdf
//                   package); beside qpdf --show-npages
//   searchable scan the images of a 2,000-page scan with a text layer of
//                   some 40 KB a page, each page's scan drawn through a form
//                   of its own, counted; beside pdfimages -list
// The files are made in a scratch folder at the first run. Each call finds
// no worker waiting (the time to start one is counted, as the peers start
// too) and the document opened anew.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "formats/pdf/PdfWorkerTesting.h"

// Builds two PDFs as plain text, object by object, and times TDIB calls on them and on an
// installed manual against command-line tools given the same file. VectorPage and SearchableScan
// assemble page content, wrap it with Stream and hand the object list to WritePdf, which lays out
// the file. The TDIB benchmarks make one untimed call first, then call Cold at the start of each
// timed pass. Their counterparts go through Run, which spawns the tool and waits for it, so
// process start and exit are part of its time.
extern char** environ;

using namespace newvcl32;
namespace fs = std::filesystem;

namespace {

const char* const kManual = "/usr/share/R/doc/manual/fullrefman.pdf";

fs::path Folder() {
  const fs::path folder = fs::temp_directory_path() / "pdf_walk_bench";
  fs::create_directories(folder);
  return folder;
}

// Compresses into a buffer of compressBound's worst-case size. compress2 replaces size with the
// bytes really written, so the string must be cut to it afterwards or the stream would carry
// trailing zeros.
std::string Deflated(const std::string& Data) {
  uLongf size = compressBound(uLong(Data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Data.data()),
            uLong(Data.size()), 6);
  out.resize(size);
  return out;
}

// Length has to count the body as stored, so it is taken after compression. The line break before
// endstream is not part of it.
std::string Stream(const std::string& Dict, const std::string& Data, bool Deflate) {
  const std::string body = Deflate ? Deflated(Data) : Data;
  return "<< " + Dict + (Deflate ? " /Filter /FlateDecode" : "") + " /Length " + std::to_string(body.size()) +
         " >>\nstream\n" + body + "\nendstream";
}

// Objects numbered from 1, the first the catalog.
void WritePdf(const fs::path& Path, const std::vector<std::string>& Objects) {
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < Objects.size(); ++i) {
    // The offset is noted before the object's text is appended, since the cross-reference table
    // must point at the first digit of "N 0 obj".
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list. Four objects give "0 5" here and a Size of 5 in the trailer.
  pdf += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[24];
  for (size_t offset : offsets) {
    // Cross-reference entries are exactly 20 bytes, the space before the line break included, as
    // readers find entry N by multiplication. With the closing null that takes 21 of the buffer's
    // 24 bytes.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(Path, std::ios::binary | std::ios::trunc).write(pdf.data(), std::streamsize(pdf.size()));
}

fs::path VectorPage() {
  const fs::path path = Folder() / "vector.pdf";
  // A file left by an earlier run is used as it is, so a change to the content made below takes
  // effect only once the old file is deleted.
  if (fs::exists(path)) return path;
  // The fixed seed makes the drawing repeatable rather than different at each making.
  std::mt19937 random(7);
  auto pick = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(random); };
  // Coordinates are whole tenths of a point: under this scale 6120 by 7920 units cover the 612 by
  // 792 page.
  std::string content = "q 0.1 0 0 0.1 0 0 cm\n";
  for (int n = 0; content.size() < 1800000; ++n) {
    // Cutting to five characters keeps three decimals: 123 becomes 0.123000, then 0.123. RG sets
    // the stroke colour only, so the filled paths keep the default black.
    content += std::to_string(pick(0, 999) / 1000.0).substr(0, 5) + " " + std::to_string(pick(0, 999) / 1000.0).substr(0, 5) +
               " " + std::to_string(pick(0, 999) / 1000.0).substr(0, 5) + " RG " + std::to_string(pick(1, 8)) + " w\n";
    int x = pick(0, 6120), y = pick(0, 7920);
    content += std::to_string(x) + " " + std::to_string(y) + " m\n";
    const int segments = pick(3, 12);
    for (int k = 0; k < segments; ++k) {
      // Each step moves at most 25 units, 2.5 points, and the end points are held on the page. The
      // control points of the curves are not: x = 20 puts the first one at -30.
      x = std::clamp(x + pick(-25, 25), 0, 6120);
      y = std::clamp(y + pick(-25, 25), 0, 7920);
      // Every third segment is a curve, and as a path has at least three segments, each path holds
      // at least one.
      if (k % 3 == 2) {
        content += std::to_string(x - 50) + " " + std::to_string(y + 30) + " " + std::to_string(x - 20) + " " +
                   std::to_string(y + 40) + " " + std::to_string(x) + " " + std::to_string(y) + " c\n";
      } else {
        content += std::to_string(x) + " " + std::to_string(y) + " l\n";
      }
    }
    // Paths 0, 4, 8 and so on are closed and filled, the other three of every four stroked.
    content += n % 4 ? "S\n" : "h f\n";
  }
  content += "Q\n";
  WritePdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
                  Stream("", content, true)});
  return path;
}

// Page i (from 0): objects 3 + 4i (page), +1 (content), +2 (form), +3 (image).
fs::path SearchableScan() {
  const fs::path path = Folder() / "searchable_scan.pdf";
  if (fs::exists(path)) return path;
  constexpr int kPages = 2000;
  // The second object is an empty place for the page tree, whose list of kids is complete only
  // after the loop. It must be held now so that the first page becomes object 3.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  std::mt19937 random(11);
  for (int i = 0; i < kPages; ++i) {
    const int page = 3 + 4 * i;
    kids += std::to_string(page) + " 0 R ";
    // Text mode 3 paints nothing, like the hidden text layer of a recognised scan, yet a reader
    // still has to get through all of it to reach the form drawn at the end.
    std::string text = "BT 3 Tr /F0 9 Tf\n";
    for (int word = 0; text.size() < 40000; ++word) {
      // Twelve words a row, 42 points apart, with rows 9 points apart: word 13 lands in column 1
      // of row 1, at 92, 731.
      text += "1 0 0 1 " + std::to_string(50 + (word % 12) * 42) + " " + std::to_string(740 - (word / 12) * 9) +
              " Tm [(w" + std::to_string(random() % 100000) + ")] TJ\n";
    }
    text += "ET\nq 612 0 0 792 0 0 cm /Fm0 Do Q\n";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << /Font << /F0 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                      "/XObject << /Fm0 " +
                      std::to_string(page + 2) + " 0 R >> >> >>");
    objects.push_back(Stream("", text, true));
    // The page's resources name only the form, and the image is named in the form's own, so a
    // search for images has to descend one level. The unit-square box fits because the page
    // content has already scaled it to the page.
    objects.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im0 " +
                                 std::to_string(page + 3) + " 0 R >> >>",
                             "/Im0 Do\n", false));
    // Sixteen rows of 16 one-bit pixels are 2 bytes each, hence 32 bytes of data.
    objects.push_back(Stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 1",
                             std::string(32, char(0x55 + i % 7)), false));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  WritePdf(path, objects);
  return path;
}

// Args starts with the program's name, as argv[0]. It is taken by value because argv holds
// pointers into its strings, which must stay alive and unchanged through all the spawns.
void Run(benchmark::State& State, const char* Program, std::vector<std::string> Args, bool Quiet = true) {
  if (::access(Program, X_OK) != 0) return State.SkipWithError("the program is missing");
  std::vector<char*> argv;
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (Quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : State) {
    pid_t pid;
    if (::posix_spawn(&pid, Program, &actions, nullptr, argv.data(), environ) != 0)
      return State.SkipWithError("the program did not start");
    int status = 0;
    // waitpid can return early when a signal interrupts it, so the wait is repeated until the
    // child is reaped.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return State.SkipWithError("the program failed");
  }
  posix_spawn_file_actions_destroy(&actions);
}

// A worker that has kept nothing: the call opens the document anew.
void Cold(benchmark::State& State) {
  // Stopping the workers is kept off the clock, while starting the next one falls inside the timed
  // call.
  State.PauseTiming();
  pdfrender::StopIdleWorkers();
  State.ResumeTiming();
}

void BM_PdfVectorPage(benchmark::State& State) {
  const std::string path = VectorPage().string();
  TDIB warm;
  // Drawn once outside the timing, which also shows that the page renders at all before any figure
  // is reported.
  warm.LoadFromFile(path, 0, 150);
  if (warm.Width() < 1) return State.SkipWithError("the page was not drawn");
  for (auto _ : State) {
    Cold(State);
    TDIB d;
    d.LoadFromFile(path, 0, 150);
    benchmark::DoNotOptimize(d.Width());
  }
}
void BM_PdftoppmVectorPage(benchmark::State& State) {
  // The arguments are evaluated before Run is entered, so making the file is never timed. The
  // pictures go beside the PDF, under the prefix "vector".
  Run(State, "/usr/bin/pdftoppm", {"pdftoppm", "-r", "150", VectorPage().string(), (Folder() / "vector").string()});
}

void BM_PdfManualPageCount(benchmark::State& State) {
  if (!fs::exists(kManual)) return State.SkipWithError("r-doc-pdf is not installed");
  TDIB::CountPagesFromFile(kManual, false);
  int32_t pages = 0;
  for (auto _ : State) {
    Cold(State);
    pages = TDIB::CountPagesFromFile(kManual, false);
  }
  State.counters["pages"] = pages;
}
void BM_QpdfManualPageCount(benchmark::State& State) {
  if (!fs::exists(kManual)) return State.SkipWithError("r-doc-pdf is not installed");
  Run(State, "/usr/bin/qpdf", {"qpdf", "--show-npages", kManual});
}

void BM_PdfSearchableScanImages(benchmark::State& State) {
  const std::string path = SearchableScan().string();
  TDIB::CountPagesFromFile(path, false);
  int32_t images = 0;
  for (auto _ : State) {
    Cold(State);
    images = TDIB::CountPagesFromFile(path, true);
  }
  // The count is reported with the time, so a run that missed images can be told from a fast one.
  State.counters["images"] = images;
}
void BM_PdfimagesSearchableScan(benchmark::State& State) {
  Run(State, "/usr/bin/pdfimages", {"pdfimages", "-list", SearchableScan().string()});
}

}  // namespace

// One iteration a repetition, so each of the three figures is a single cold call, and the untimed
// preparation in the function runs again before each.
BENCHMARK(BM_PdfVectorPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdftoppmVectorPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfManualPageCount)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_QpdfManualPageCount)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfSearchableScanImages)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfimagesSearchableScan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
