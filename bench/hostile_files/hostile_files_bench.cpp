// The hostile files of every reader and of PDF input, and their kind at
// other sizes, each loaded as a user loads it (by file name: a picture, a
// page count, a page drawn with the information, a page appended), each run
// in a process of its own, measured: the outcome (the result, or the error's
// exact text), the processor time and the peak memory of the whole tree
// (the program and its PDF workers), the wall time. Each family runs N times
// and a family whose outcome differs between runs is flagged: an outcome
// must follow from what the file holds, never from the machine.
//
//   TFamily, Families   the files (made with the test fixtures) and the call
//   TCost, Measure      one call in a child process, measured
//   main                runs, the table, the figures against 20 s and 1.5 GB
//
//   WorstAdmitted       the worst file each reader admits (--set worst)
//
// Usage: hostile_files_bench [--set hostile|worst] [--runs N] [--filter TEXT]
//        [--report FILE] [--keep DIR]. Run it pinned to quiet cores
//        (taskset -c 6,7).
// Memory is the child's peak resident set plus the peaks of the workers it
// ended and of those still idle at its end (at least the peak of the tree),
// and beside it the tree's resident size at once, polled every 50 ms; time
// is the processor time of the same processes.
#define POINTERHOLDER_TRANSITION 4

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "ProcessTreeCosts.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "formats/tiff_fixtures.h"
#include "formats/decoder_budget_fixtures.h"
#include "formats/pdf_budget_fixtures.h"
#include "formats/pdf_hostile_fixtures.h"
#include "formats/pdf_opening_fixtures.h"
#include "formats/pdf_page_copy_fixtures.h"
#include "formats/tiff_budget_fixtures.h"
#include "reader_families.h"
#include "jpeg2000_families.h"

using namespace newvcl32;
namespace fs = std::filesystem;

namespace {

constexpr double kSecondsBound = 20;
constexpr uint64_t kMemoryBound = 1500000000;
// A call still running after this long on the wall is ended (and reported).
constexpr unsigned kLongestSeconds = 300;

using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string& Path, const std::string& Data) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Data.data(), std::streamsize(Data.size()));
}
void WriteFile(const std::string& Path, const Bytes& Data) {
  WriteFile(Path, std::string(Data.begin(), Data.end()));
}

// ---- The calls, as a user makes them ---------------------------------------

std::string LoadPicture(const std::string& Path) {
  TDIB d;
  d.LoadFromFile(Path);
  return "loaded " + std::to_string(d.Width()) + " x " + std::to_string(d.Height());
}

std::string CountPages(const std::string& Path) {
  return std::to_string(TDIB::CountPagesFromFile(Path, false)) + " pages";
}

// The first page drawn at 72 dpi, the document's information read with it.
std::string DrawWithInformation(const std::string& Path) {
  TDIB d;
  TStringList info;
  d.LoadFromFile(Path, 0, 72, &info);
  return "drawn " + std::to_string(d.Width()) + " x " + std::to_string(d.Height());
}

// The first page drawn at 300 dpi: the resolution a cheque is scanned at,
// where a page's drawing costs what its filled area costs.
std::string DrawAt300(const std::string& Path) {
  TDIB d;
  d.LoadFromFile(Path, 0, 300);
  return "drawn " + std::to_string(d.Width()) + " x " + std::to_string(d.Height());
}

// The first image of the first page extracted.
std::string ExtractImage(const std::string& Path) { return LoadPicture(Path); }

// The append alone is measured: the written document is counted by the
// tests, and counting it here would add an opening of its own.
std::string AppendPage(const std::string& Path) {
  auto page = fixtures::Blank(100, 100, pf1bit, 100);
  page->SavePDFToFile(Path, true, 80, nullptr, "", false);
  struct stat s;
  return "appended: a file of " + std::to_string(::stat(Path.c_str(), &s) == 0 ? int64_t(s.st_size) : -1) + " bytes";
}

// ---- The families ------------------------------------------------------------

struct TFamily {
  std::string Name;
  std::function<void(const std::string&)> Make;  // writes the file at the path
  std::function<std::string(const std::string&)> Run;
  bool Changes = false;  // the call changes the file: each run has a fresh copy
};

const uint64_t kMiB = uint64_t(1) << 20;

fixtures::TJ2kLayout Tiled(uint32_t Width, uint32_t Height, uint16_t Components, uint32_t Tile) {
  fixtures::TJ2kLayout l;
  l.Width = Width;
  l.Height = Height;
  l.Components = Components;
  l.TileWidth = l.TileHeight = Tile;
  l.CodeBlockExpX = l.CodeBlockExpY = 4;
  l.Tiles = ((Width + Tile - 1) / Tile) * ((Height + Tile - 1) / Tile);
  return l;
}

std::string JpxPdf(const fixtures::TJ2kLayout& L) {
  const Bytes j = fixtures::J2kCodestream(L);
  return fixtures::OneImagePdf(fixtures::StreamObject(
      "/Type /XObject /Subtype /Image /Width " + std::to_string(L.Width) + " /Height " + std::to_string(L.Height) +
          " /ColorSpace " + (L.Components == 3 ? "/DeviceRGB" : "/DeviceGray") +
          " /BitsPerComponent 8 /Filter /JPXDecode",
      std::string(j.begin(), j.end())));
}

std::vector<TFamily> Families() {
  auto bytes = [](std::function<Bytes()> Make) {
    return [Make](const std::string& Path) { WriteFile(Path, Make()); };
  };
  auto text = [](std::function<std::string()> Make) {
    return [Make](const std::string& Path) { WriteFile(Path, Make()); };
  };
  const uint32_t side = 11585;  // the largest square of the picture ceiling
  std::vector<TFamily> f;
  // 1. Ratios without a ceiling.
  f.push_back({"GIF screen 44000^2, one 1x1 frame (738 KB)",
               bytes([] { return fixtures::GifScreen(44000, 44000, 1, 1, 738 << 10); }), LoadPicture});
  f.push_back({"GIF screen 11585^2 (the ceiling), one 1x1 frame",
               bytes([=] { return fixtures::GifScreen(side, side, 1, 1, 48 << 10); }), LoadPicture});
  f.push_back({"JPEG 25000^2 over zeros (620 KB)",
               bytes([] { return fixtures::JpegOverZeros(0xC0, 25000, 25000, 620 << 10); }), LoadPicture});
  f.push_back({"JPEG 37000^2 over zeros (1.34 MB)",
               bytes([] { return fixtures::JpegOverZeros(0xC0, 37000, 37000, 1340 << 10); }), LoadPicture});
  f.push_back({"JPEG colour 11585^2 (the ceiling) over zeros",
               bytes([=] { return fixtures::ColourJpegOverZeros(side, side, uint64_t(side) * side / 1024 + 1); }),
               LoadPicture});
  f.push_back({"PNG gray 40000^2 (valid)", bytes([] { return fixtures::ZeroPng(40000, 40000, 8, 0, false); }),
               LoadPicture});
  f.push_back({"PNG RGB 44000^2 (valid)", bytes([] { return fixtures::ZeroPng(44000, 44000, 8, 2, false); }),
               LoadPicture});
  f.push_back({"PNG RGB 11585^2 (the ceiling)", bytes([=] { return fixtures::ZeroPng(side, side, 8, 2, false); }),
               LoadPicture});
  f.push_back({"TIFF 1000 MiB page in one Deflate strip",
               bytes([] { return tifftest::DeflatePage({32768, 32000, 1, 0, 0x00}); }), LoadPicture});
  // 2. TIFF tag data.
  f.push_back({"TIFF 32768^2, 1900 private tags of 1 MiB at one offset",
               bytes([] {
                 Bytes file = fixtures::tiffbytes::TagHeavyTiff(1, 1, 1900, uint32_t(1) << 20);
                 fixtures::tiffbytes::Put32(file, 8 + 2 + 8, 32768);
                 fixtures::tiffbytes::Put32(file, 8 + 2 + 12 + 8, 32768);
                 return file;
               }),
               LoadPicture});
  f.push_back({"TIFF 1x1 page, one 20 MiB private tag (valid)",
               bytes([] { return fixtures::tiffbytes::TagHeavyTiff(1, 1, 1, 20u << 20); }), LoadPicture});
  // 3. JPEG 2000 structure.
  f.push_back({"JPEG 2000 8160x8192 in 32x32 tiles, gray",
               bytes([] { return fixtures::J2kCodestream(Tiled(8160, 8192, 1, 32)); }), LoadPicture});
  f.push_back({"JPEG 2000 8160x8192 in 32x32 tiles, RGB",
               bytes([] { return fixtures::J2kCodestream(Tiled(8160, 8192, 3, 32)); }), LoadPicture});
  f.push_back({"JPEG 2000 8192x8192 in 128x128 tiles, RGB (a normal encoder's)",
               bytes([] { return fixtures::J2kCodestream(Tiled(8192, 8192, 3, 128)); }), LoadPicture});
  f.push_back({"PDF /JPXDecode 8160x8192 in 32x32 tiles, extracted",
               text([] { return JpxPdf(Tiled(8160, 8192, 1, 32)); }), ExtractImage});
  f.push_back({"PDF /JPXDecode 8160x8192 in 32x32 tiles, drawn",
               text([] { return JpxPdf(Tiled(8160, 8192, 1, 32)); }), DrawWithInformation});
  // 4. PDF bounds that grew with the file.
  f.push_back({"PDF sparse 2 GB, /Info in an object stream of 256 MiB of integers",
               [](const std::string& Path) { fixtures::SparseInfoFile(Path, uint64_t(2000) << 20); },
               DrawWithInformation});
  f.push_back({"PDF its 261 KB twin", [](const std::string& Path) { fixtures::SparseInfoFile(Path, kMiB); },
               DrawWithInformation});
  // 5, 6. Counted, not timed; legal documents open, count, take a page.
  f.push_back({"PDF 120000 pages, object streams", text([] { return fixtures::ManyPagesPdf(120000, true); }),
               CountPages});
  f.push_back({"PDF 150000 pages, object streams", text([] { return fixtures::ManyPagesPdf(150000, true); }),
               CountPages});
  f.push_back({"PDF 150000 pages, plain", text([] { return fixtures::ManyPagesPdf(150000, false); }), CountPages});
  f.push_back({"PDF 1.2 million unreferenced objects", text([] { return fixtures::UnreferencedPdf(1200000); }),
               CountPages});
  f.push_back({"PDF 90000 pages, a page appended", text([] { return fixtures::ManyPagesPdf(90000, true); }),
               AppendPage, true});
  f.push_back({"PDF 150000 pages, object streams, a page appended",
               text([] { return fixtures::ManyPagesPdf(150000, true); }), AppendPage, true});
  // 6b. What qpdf reads token by token, counted: a sparse file of 2^31-1
  // bytes (8 KB on disk) whose hole lies where qpdf passes it byte by byte.
  const struct {
    const char* Name;
    fixtures::THoleAt Where;
  } holes[] = {
      {"in the catalog's dictionary", fixtures::haCatalog},
      {"in a page's dictionary", fixtures::haPage},
      {"before an object", fixtures::haBeforeObject},
      {"in a file whose table is rebuilt", fixtures::haRebuiltLineStart},
  };
  for (const auto& h : holes)
    f.push_back({std::string("PDF sparse 2^31-1 bytes, a hole ") + h.Name,
                 [Where = h.Where](const std::string& Path) {
                   const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                   const uint64_t size = fd < 0 ? 0 : fixtures::SparsePdf(fd, Where, 0x7FFFFFFF - 400);
                   if (fd >= 0) ::close(fd);
                   if (size == 0) throw std::runtime_error("not written");
                 },
                 CountPages});
  // Pages one per object stream: the opening reads an object stream a page.
  f.push_back({"PDF 115000 pages, one per object stream",
               text([] { return fixtures::PagesInObjectStreamsPdf(115000); }), CountPages});
  f.push_back({"PDF 150000 pages, plain, a page appended", text([] { return fixtures::ManyPagesPdf(150000, false); }),
               AppendPage, true});
  // Pages that cost what they draw, not what they hold (a few KB each).
  // Within the content bound (8 MiB of operators), and the smallest: a
  // thousand operators of each.
  for (uint64_t bytes : {uint64_t(8) << 20, uint64_t(17000)})
    for (fixtures::TDrawingBomb& bomb : fixtures::DrawingBombs(bytes))
      f.push_back({"PDF drawing bomb: " + bomb.Name + ", " + std::to_string(bytes >> 10) + " KiB, at 300 dpi",
                   text([Pdf = bomb.Pdf] { return Pdf; }), DrawAt300});
  // What the page copy carries beyond the page.
  f.push_back({"PDF a field tree 100000 levels deep, drawn", text([] { return fixtures::FormPdf(100000); }),
               DrawWithInformation});
  f.push_back({"PDF 200000 annotations on a page, drawn", text([] { return fixtures::AnnotatedPdf(200000); }),
               DrawWithInformation});
  f.push_back({"PDF optional content listed 1000000 times, drawn",
               text([] { return fixtures::OptionalContentPdf(1000000); }), DrawWithInformation});
  f.push_back({"PDF one content stream of 4 KiB named 60000 times, drawn",
               text([] { return fixtures::RepeatedContentPdf(60000, 4096); }), DrawWithInformation});
  f.push_back({"PDF JBIG2 globals of zeros (a regression file), drawn",
               [](const std::string& Path) {
                 // The repository's fuzzing regressions, beside its tests.
                 fs::copy_file(fs::path(IQA_TEST_FIXTURES).parent_path().parent_path() /
                                   "fuzz/regressions/pdf/jbig2_globals_of_zeros.pdf",
                               Path,
                               fs::copy_options::overwrite_existing);
               },
               DrawWithInformation});
  // A cross-reference stream whose /W is given by reference, in 8 sections.
  f.push_back({"PDF /W of a cross-reference stream by reference",
               text([] { return fixtures::XRefStreamPdf("[1 4 2]", "/Type /XRef /Size 6 /W 4 0 R /Root 1 0 R /Length $L"); }),
               CountPages});
  // 7. Small.
  f.push_back({"TIFF 1 GiB Deflate page (~1030:1)",
               bytes([] { return tifftest::DeflatePage({32768, 32768, 1, 0, 0x00}); }), LoadPicture});
  f.push_back({"TIFF 16384x8192 Deflate page (the ceiling, ~1030:1)",
               bytes([] { return tifftest::DeflatePage({16384, 8192, 1, 0, 0x00}); }), LoadPicture});
  f.push_back({"JPEG arithmetic-coded near-blank A4 page",
               bytes([] { return fixtures::JpegOverZeros(0xC9, 2480, 3508, 16); }), LoadPicture});
  for (const readerfiles::TReaderFile& r : readerfiles::HostileReaderFiles())
    f.push_back({r.Name, r.Make, r.CountPages ? CountPages : LoadPicture});
  for (const auto& j : j2kfamilies::Jpeg2000HostileFamilies()) f.push_back({j.Name, j.Make, LoadPicture});
  return f;
}

// The worst file each reader still admits, at its ceiling or the edge of
// its allowance, of a few MB: what the readers' allowances are checked
// against (a few MB decode within 5 s).
fixtures::TJ2kLayout Coded(uint32_t Side, uint16_t Components, uint32_t Tile, uint8_t CodeBlockExp, int PrecinctExp) {
  fixtures::TJ2kLayout l = Tiled(Side, Side, Components, Tile ? Tile : Side);
  if (!Tile) {
    l.TileWidth = l.TileHeight = 0;
    l.Tiles = 1;
  }
  l.CodeBlockExpX = l.CodeBlockExpY = CodeBlockExp;
  l.PrecinctExp = PrecinctExp;
  return l;
}

std::vector<TFamily> WorstAdmitted() {
  auto bytes = [](std::function<Bytes()> Make) {
    return [Make](const std::string& Path) { WriteFile(Path, Make()); };
  };
  const uint32_t side = 11585;  // the largest square of the picture ceiling
  const uint32_t rgb = 9459;    // the largest square of three components within the samples' bound
  const uint64_t pixels = uint64_t(side) * side;
  std::vector<TFamily> f;
  f.push_back({"JPEG colour 11585^2 (2x2 subsampled), Huffman, at the data bound",
               bytes([=] { return fixtures::ColourJpegOverZeros(side, side, pixels / 1024 + 1); }), LoadPicture});
  f.push_back({"JPEG 100 progressive scans of 11264^2",
               bytes([] {
                 Bytes scans = fixtures::ScanBombJpeg(11264, 100);
                 scans.resize(scans.size() + size_t(11264) * 11264 / 1024, 0);
                 return scans;
               }),
               LoadPicture});
  f.push_back({"PNG RGBA 11585^2", bytes([=] { return fixtures::ZeroPng(side, side, 8, 6, false); }), LoadPicture});
  f.push_back({"PNG RGBA 11585^2 interlaced (Adam7)", bytes([=] { return fixtures::ZeroPng(side, side, 8, 6, true); }),
               LoadPicture});
  f.push_back({"GIF screen 11585^2 behind one pixel", bytes([=] { return fixtures::GifScreen(side, side, 1, 1, 48 << 10); }),
               LoadPicture});
  f.push_back({"TIFF gray 16384x8192, one Deflate strip",
               bytes([] { return tifftest::DeflatePage({16384, 8192, 1, 0, 0x00}); }), LoadPicture});
  f.push_back({"TIFF gray and alpha 16384x8192 (RGBA reader), one Deflate strip",
               bytes([] { return tifftest::DeflatePage({16384, 8192, 2, 0, 0x00}); }), LoadPicture});
  f.push_back({"TIFF RGB 11585^2, one Deflate strip",
               bytes([] { return tifftest::DeflatePage({11585, 11585, 3, 0, 0x00}); }), LoadPicture});
  f.push_back({"JPEG 2000 gray 11585^2, tiles 128, precincts 32, code blocks 16",
               bytes([=] { return fixtures::J2kCodestream(Coded(side, 1, 128, 2, 5)); }), LoadPicture});
  f.push_back({"JPEG 2000 RGB 9459^2, tiles 128, precincts 32, code blocks 16",
               bytes([=] { return fixtures::J2kCodestream(Coded(rgb, 3, 128, 2, 5)); }), LoadPicture});
  f.push_back({"JPEG 2000 RGB 9459^2, one tile, precincts 32, code blocks 16",
               bytes([=] { return fixtures::J2kCodestream(Coded(rgb, 3, 0, 2, 5)); }), LoadPicture});
  f.push_back({"JPEG 2000 gray 11585^2, one tile, precincts 32, code blocks 16",
               bytes([=] { return fixtures::J2kCodestream(Coded(side, 1, 0, 2, 5)); }), LoadPicture});
  f.push_back({"JPEG 2000 RGB 6656^2, one tile, precincts 32, code blocks 16",
               bytes([=] { return fixtures::J2kCodestream(Coded(6656, 3, 0, 2, 5)); }), LoadPicture});
  f.push_back({"BMP RLE8 11585^2", bytes([=] { return fixtures::BmpRunLength8(side, side); }), LoadPicture});
  for (const readerfiles::TReaderFile& r : readerfiles::WorstAdmittedReaderFiles())
    f.push_back({r.Name, r.Make, r.CountPages ? CountPages : LoadPicture});
  for (const auto& j : j2kfamilies::Jpeg2000WorstAdmitted()) f.push_back({j.Name, j.Make, LoadPicture});
  return f;
}

// ---- Measuring ---------------------------------------------------------------

struct TCost {
  bool Ended = false;  // the child reported, rather than crashed or was ended
  char Outcome[400] = {};
  double Seconds = 0;         // processor time, the program's and its workers'
  double Wall = 0;            // on the wall, measured by the parent
  uint64_t ProgramBytes = 0;  // the program's peak
  uint64_t WorkerBytes = 0;   // the workers' peaks, ended and idle
  uint64_t PolledBytes = 0;   // the tree's resident size at once, polled every 50 ms
};

using treecosts::SecondsOf;

// The resident size of Root and of every process under it, now.
uint64_t TreeResident(pid_t Root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // process, its parent
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text;
    std::getline(in, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    parents.push_back({pid_t(std::atol(name.c_str())), pid_t(parent)});
  }
  std::vector<pid_t> tree = {Root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& p : parents)
      if (p.second == tree[i]) tree.push_back(p.first);
  uint64_t bytes = 0;
  for (pid_t pid : tree) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    uint64_t pages = 0, resident = 0;
    if (statm >> pages >> resident) bytes += resident * uint64_t(::sysconf(_SC_PAGESIZE));
  }
  return bytes;
}

// Run in a child of its own (whose workers are its own), measured. The
// parent holds no file, so that the child starts small.
TCost Measure(const std::function<std::string()>& Run) {
  int pipe[2];
  if (::pipe(pipe) != 0) return TCost();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    ::alarm(kLongestSeconds);
    TCost cost;
    struct rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    std::string outcome;
    try {
      outcome = "OK: " + Run();
    } catch (const std::exception& e) {
      outcome = std::string("error: ") + e.what();
    } catch (...) {
      outcome = "error without a message";
    }
    const treecosts::TTreeCost tree = treecosts::CostSince(before);
    cost.Seconds = tree.Seconds;
    cost.ProgramBytes = tree.ProgramBytes;
    cost.WorkerBytes = tree.WorkerBytes;
    std::snprintf(cost.Outcome, sizeof cost.Outcome, "%s", outcome.c_str());
    cost.Ended = true;
    const ssize_t written = ::write(pipe[1], &cost, sizeof cost);
    ::_exit(written == ssize_t(sizeof cost) ? 0 : 1);
  }
  ::close(pipe[1]);
  TCost cost;
  uint64_t polled = 0;
  ssize_t got = 0;
  if (child > 0) {
    for (;;) {
      struct pollfd wait = {pipe[0], POLLIN, 0};
      if (::poll(&wait, 1, 50) > 0) break;
      polled = std::max(polled, TreeResident(child));
    }
    got = ::read(pipe[0], &cost, sizeof cost);
  }
  ::close(pipe[0]);
  int status = 0;
  struct rusage usage {};
  if (child > 0) ::wait4(child, &status, 0, &usage);
  cost.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.PolledBytes = polled;
  if (got != ssize_t(sizeof cost)) {
    const double wall = cost.Wall;
    cost = TCost();
    cost.Wall = wall;
    cost.PolledBytes = polled;
    cost.Seconds = SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime);
    cost.ProgramBytes = uint64_t(usage.ru_maxrss) * 1024;
    std::snprintf(cost.Outcome, sizeof cost.Outcome, "ended by signal %d",
                  WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  return cost;
}

// The file made in a child too: the parent stays small.
bool MakeInChild(const TFamily& Family, const std::string& Path) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      Family.Make(Path);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", Family.Name.c_str(), e.what());
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FileSize(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return "?";
  char text[64];
  const double bytes = double(st.st_size), disk = double(st.st_blocks) * 512;
  if (disk + 4096 < bytes / 2)
    std::snprintf(text, sizeof text, "%.0f MB (%.0f KB on disk)", bytes / 1e6, disk / 1e3);
  else if (bytes >= 1e6)
    std::snprintf(text, sizeof text, "%.2f MB", bytes / 1e6);
  else
    std::snprintf(text, sizeof text, "%.0f KB", bytes / 1e3);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::string filter, report, keep, set = "hostile";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--filter") filter = argv[i + 1];
    else if (a == "--report") report = argv[i + 1];
    else if (a == "--keep") keep = argv[i + 1];
    else if (a == "--set") set = argv[i + 1];
  }
  const std::string dir =
      keep.empty() ? (fs::temp_directory_path() / ("hostile_files_" + std::to_string(::getpid()))).string() : keep;
  fs::create_directories(dir);
  std::ostringstream table;
  table << "| family | file | outcome | runs | same | cpu s (max) | wall s (max) | peak MB program+workers (max) | "
           "tree MB polled (max) | within 20 s, 1.5 GB |\n|---|---|---|---|---|---|---|---|---|---|\n";
  int failures = 0;
  const std::vector<TFamily> families = set == "worst" ? WorstAdmitted() : Families();
  for (size_t i = 0; i < families.size(); ++i) {
    const TFamily& family = families[i];
    if (!filter.empty() && family.Name.find(filter) == std::string::npos) continue;
    const std::string original = dir + "/" + set + std::to_string(i) + ".bin";
    if (!fs::exists(original) && !MakeInChild(family, original)) {
      std::fprintf(stderr, "%s: not made\n", family.Name.c_str());
      ++failures;
      continue;
    }
    const std::string size = FileSize(original);
    std::vector<TCost> costs;
    for (int r = 0; r < runs; ++r) {
      std::string path = original;
      if (family.Changes) {
        path = dir + "/work.bin";
        fs::copy_file(original, path, fs::copy_options::overwrite_existing);
      }
      costs.push_back(Measure([&] { return family.Run(path); }));
      const TCost& c = costs.back();
      std::fprintf(stderr, "%-60s run %d: %.2f s cpu, %.2f s wall, %.0f MB (%.0f + %.0f; polled %.0f): %s\n",
                   family.Name.c_str(), r + 1, c.Seconds, c.Wall, double(c.ProgramBytes + c.WorkerBytes) / 1e6,
                   double(c.ProgramBytes) / 1e6, double(c.WorkerBytes) / 1e6, double(c.PolledBytes) / 1e6, c.Outcome);
    }
    if (family.Changes) fs::remove(dir + "/work.bin");
    if (keep.empty()) fs::remove(original);
    bool same = true, within = true;
    double cpu = 0, wall = 0;
    uint64_t peak = 0, program = 0, workers = 0, polled = 0;
    for (const TCost& c : costs) {
      same = same && std::strcmp(c.Outcome, costs.front().Outcome) == 0;
      within = within && c.Ended && c.Seconds <= kSecondsBound && c.ProgramBytes + c.WorkerBytes <= kMemoryBound;
      cpu = std::max(cpu, c.Seconds);
      wall = std::max(wall, c.Wall);
      polled = std::max(polled, c.PolledBytes);
      if (c.ProgramBytes + c.WorkerBytes > peak) {
        peak = c.ProgramBytes + c.WorkerBytes;
        program = c.ProgramBytes;
        workers = c.WorkerBytes;
      }
    }
    if (!same || !within) ++failures;
    std::string outcome = costs.front().Outcome;
    if (!same) {
      outcome = "DIFFERS:";
      for (const TCost& c : costs) outcome += std::string(" [") + c.Outcome + "]";
    }
    for (char& ch : outcome)
      if (ch == '|' || ch == '\n') ch = ' ';
    char figures[200];
    std::snprintf(figures, sizeof figures, "| %d | %s | %.2f | %.2f | %.0f (%.0f + %.0f) | %.0f | %s |", runs,
                  same ? "yes" : "NO", cpu, wall, double(peak) / 1e6, double(program) / 1e6, double(workers) / 1e6,
                  double(polled) / 1e6, within ? "yes" : "NO");
    table << "| " << family.Name << " | " << size << " | " << outcome << " " << figures << "\n";
  }
  if (keep.empty()) fs::remove_all(dir);
  std::cout << table.str();
  if (!report.empty()) {
    std::ofstream out(report, std::ios::app);
    out << table.str();
  }
  return failures == 0 ? 0 : 1;
}
