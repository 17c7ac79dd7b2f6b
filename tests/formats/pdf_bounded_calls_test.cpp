// Every entry point of PDF input and the append, on every hostile file of
// the fixtures and the families that make qpdf work when an object is first
// used, each call in a process of its own: it ends with a result or a clear
// error, within 20 seconds of processor time (a page drawn: the drawing's
// own bound) and 1.5 GB for the program and its workers together, drawing
// calls as every other.
//
//   TCost             a call's outcome, processor time and peak memory
//   CostOf            one call run in a child process, measured
//   ReadingBombs      the families read when first used: an object of 32 MiB
//                     of integers in an object stream (the information, a
//                     page's resources), a wrong offset of the information
//                     in a large file (the append's memory bound lowered
//                     with the file's size, its refusal expected)
//   Sized             a family's size: the real bomb in a plain build, the
//                     smallest that meets the same refusal under a sanitizer
//   kDrawingDeadline  the deadline of the pages only the deadline ends
//   kEntries, kFamilies, the tests (the reading families drawn with the
//                     drawing's own deadline and cap, too)
//
// Memory is the child's peak resident set, plus the peak of every worker
// it ended and reaped, plus the peak of the workers still idle at its end:
// at least the peak of the whole tree. Time is the processor time of the
// same processes: the bounds count it, so the outcome and the figure are
// the same on a busy machine.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "ProcessTreeCosts.h"
#include "TestSupport.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfInOut.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "pdf_hostile_fixtures.h"

using namespace newvcl32;

namespace {

constexpr double kSecondsBound = 20;
constexpr uint64_t kMemoryBound = 1500000000;
// A call still running after this many seconds on the wall is ended: a
// guard against a hang, far beyond any bound on a busy machine.
constexpr double kLongestSeconds = 900;
// What the resident memory of a sanitized build may reach for a heap a
// plain build holds in its bound.
constexpr uint64_t kSanitizedMemoryFactor = 3;

// ---- The families ------------------------------------------------------------

// Object 7, Body, inside object stream 4 (deflated once), named by the
// cross-reference stream (object 5); catalog, page tree and page stored
// plainly. The page's resources are object 7 when OnPage, else the trailer's
// /Info is.
std::string InObjectStreamPdf(const std::string& Body, bool OnPage) {
  const std::string header = "7 0 ";
  const std::string packed = fixtures::Deflate(header + Body);
  std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets(6, 0);
  auto add = [&](int Number, const std::string& Text) {
    offsets[size_t(Number)] = pdf.size();
    pdf += std::to_string(Number) + " 0 obj\n" + Text + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add(3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources ") +
             (OnPage ? "7 0 R" : "<< >>") + " >>");
  add(4, "<< /Type /ObjStm /N 1 /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
             std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream");
  const size_t xref = pdf.size();
  std::string rows = fixtures::XRefEntry(0, 0, 65535);
  for (int n = 1; n <= 4; ++n) rows += fixtures::XRefEntry(1, uint32_t(offsets[size_t(n)]), 0);
  rows += fixtures::XRefEntry(1, uint32_t(xref), 0) + fixtures::XRefEntry(0, 0, 0) + fixtures::XRefEntry(2, 4, 0);
  const std::string packedRows = fixtures::Deflate(rows);
  pdf += "5 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R" + std::string(OnPage ? "" : " /Info 7 0 R") +
         " /Filter /FlateDecode /Length " + std::to_string(packedRows.size()) + " >>\nstream\n" + packedRows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A dictionary holding an array of Bytes / 2 integers: qpdf makes an
// object of each.
std::string IntegersDictionary(uint64_t Bytes) {
  std::string ones;
  ones.reserve(size_t(Bytes));
  while (ones.size() + 2 <= Bytes) ones += "1 ";
  return "<< /Author (x) /Keywords [" + ones + "] >>";
}

// A one-page document of about Bytes bytes (a stream of "N 0 obj" lines
// keeps it large) whose cross-reference table places the information
// (object 5) 7 bytes after where it stands: qpdf repairs the table when the
// information is first read.
std::string MisplacedInfoPdf(uint64_t Bytes) {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets(6, 0);
  auto add = [&](int Number, const std::string& Text) {
    offsets[size_t(Number)] = pdf.size();
    pdf += std::to_string(Number) + " 0 obj\n" + Text + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>");
  std::string lines;
  lines.reserve(size_t(Bytes) + 32);
  for (int n = 10; lines.size() < Bytes; ++n) lines += std::to_string(n) + " 0 obj\n";
  add(4, "<< /Length " + std::to_string(lines.size()) + " >>\nstream\n" + lines + "\nendstream");
  add(5, "<< /Author (x) >>");
  const size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  char row[32];
  for (int n = 1; n <= 5; ++n) {
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", offsets[size_t(n)] + (n == 5 ? 7 : 0));
    pdf += row;
  }
  pdf += "trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct TFamily {
  const char* Name;
  std::function<std::string()> Make;
  // Drawn until the drawing's deadline ends it: drawn here under a short
  // one (kDrawingDeadline), which holds it as the full one would.
  bool DrawnToTheDeadline = false;
  // The append's memory bound, lowered with the file (0: as it stands): a
  // file of a tenth of the size asks a tenth of the memory, and meets the
  // bound's refusal by the same count as the full-sized one meets the full
  // bound. The append must then end in that refusal.
  uint64_t WriteMemoryBytes = 0;
  // The opening's memory cap, lowered for a file that reaches its refusal
  // with less (0: as it stands).
  uint64_t OpenMemoryBytes = 0;
  // The refusal every call meets at the opening (a part of its text; none:
  // each call's outcome its own): the count that refuses the file, so that
  // a smaller file still shows it reached.
  const char* Refusal = nullptr;
};

const uint64_t kMiB = uint64_t(1) << 20;

// The size of a family's file: Full in a plain build, where the real bomb
// is held to the real bounds; Small under a sanitizer, which adds its
// checks, not the size's cost: a file that still passes the count that
// refuses the full one (or meets the same lowered cap).
uint64_t Sized(uint64_t Full, uint64_t Small) { return kSanitizedBuild ? Small : Full; }

std::vector<TFamily> Families() {
  // The values of object streams refuse past 2,097,152 (5 MiB of "1 " is
  // 2.6 million); their bytes past 32 MiB; metadata past 16 MiB; JBIG2
  // globals of an 8 x 8 image past 1 MiB; a cross-reference stream past
  // 1,310,720 objects (7 bytes each); a page named again past 10,000 times.
  std::vector<TFamily> families = {
      {"InformationOfIntegersInObjectStream",
       [] { return InObjectStreamPdf(IntegersDictionary(Sized(31 * kMiB, 5 * kMiB)), false); }, false, 0, 0,
       "Object streams hold more than 2097152 values"},
      {"ResourcesOfIntegersInObjectStream",
       [] { return InObjectStreamPdf(IntegersDictionary(Sized(31 * kMiB, 5 * kMiB)), true); }, false, 0, 0,
       "Object streams hold more than 2097152 values"},
      {"InformationMisplacedIn4MB", [] { return MisplacedInfoPdf(4 * kMiB); }, false,
       pdfrender::kWriteMemoryBytes / 10},
      {"ExpandingImage1BitRgb", [] { return fixtures::ExpandingImagePdf(1, "/DeviceRGB", 1 << 16, 1 << 15); }},
      {"ExpandingImage2BitGray", [] { return fixtures::ExpandingImagePdf(2, "/DeviceGray", 1 << 16, 1 << 16); }},
      {"ObjectStreamOfZeros", [] { return fixtures::ObjectStreamBombPdf(Sized(64 * kMiB, 40 * kMiB)); }, false, 0, 0,
       "Object streams decode to more than 32 MiB"},
      {"PageNamed20000Times", [] { return fixtures::RepeatedPagePdf(int64_t(Sized(20000, 12000))); }, false, 0, 0,
       "The page tree names pages more than 10000 times"},
      {"PredictorColumns", [] { return fixtures::PredictorColumnsPdf(); }},
      {"MetadataOfZeros", [] { return fixtures::MetadataBombPdf(Sized(64 * kMiB, 20 * kMiB)); }},
      {"Jbig2GlobalsOfZeros", [] { return fixtures::Jbig2GlobalsBombPdf(Sized(64 * kMiB, 4 * kMiB)); }},
      {"ImageOfAMillionSquare", [] { return fixtures::HugeImagePdf(1000000); }},
      {"CcittOfAMillionSquare", [] { return fixtures::HugeCcittPdf(1000000); }},
      {"ContentOfZeros", [] { return fixtures::ContentBombPdf(160 * kMiB); }},
      {"PlacedAfterZeros", [] { return fixtures::PlacedImagePdf(72 * kMiB, 0, true); }},
      {"HiddenStreamOfZeros", [] { return fixtures::HiddenStreamBombPdf(256 * kMiB); }},
      {"XRefStreamOfZeros", [] { return fixtures::XRefStreamBombPdf(Sized(256 * kMiB, 16 * kMiB)); }, false, 0, 0,
       "The document has more than 1310720 objects"},
      {"HybridXRefSections", [] { return fixtures::HybridXRefPdf(1000, 7000000); }, false, 0, 0,
       "cross-reference sections list more than 2621440 entries"},
      // Under a sanitizer: a cap of 64 MiB, which 33 MiB of zeros reach.
      {"EncryptionInObjectStream",
       [] { return fixtures::EncryptInObjectStreamPdf(Sized(256 * kMiB, 33 * kMiB)); }, false, 0,
       Sized(0, 64 * kMiB), "Opening the document needs more than "},
      {"FlateBeforeDct", [] { return fixtures::FlateBeforeDctPdf(256 * kMiB); }},
  };
  // In the order of fixtures::DrawingBombs. Each is refused at 72 dpi by
  // the count of the checks before drawing (pixels painted, evaluations,
  // cells) past a few hundred KB of content: more bytes only lengthen the
  // walks that find no image.
  const char* const drawings[] = {"DrawingFills", "DrawingClips", "DrawingShading", "DrawingTilingPattern",
                                  "DrawingType3Glyph"};
  for (size_t i = 0; i < std::size(drawings); ++i)
    families.push_back(
        {drawings[i], [i] { return fixtures::DrawingBombs(Sized(1 * kMiB, kMiB / 4)).at(i).Pdf; }, true});
  return families;
}

// ---- The entry points --------------------------------------------------------

TMemoryStream StreamOf(const std::string& Pdf) {
  TMemoryStream s;
  s.WriteBuffer(Pdf.data(), int64_t(Pdf.size()));
  s.SetPosition(0);
  return s;
}

// A component loaded with the file, its first image selected on its page;
// the load's failure raised.
void LoadFirstImage(TPdfComponent& Pdf, const std::string& File) {
  TMemoryStream s = StreamOf(File);
  CheckPdfResult(Pdf.LoadFromStream(s, ""), Pdf);
  if (Pdf.FindImages() < 1) return;
  Pdf.SelectImage(Pdf.GetImageID(1));
  Pdf.SelectPage(Pdf.ImagePage());
}

struct TEntry {
  const char* Name;
  std::function<void(const std::string&)> Run;
  bool Draws = false;
  bool Writes = false;  // within the writing's bounds
};

const TEntry kEntries[] = {
    {"count pages", [](const std::string& F) { TMemoryStream s = StreamOf(F); TDIB::CountPagesFromStream(s, false); }},
    {"count images", [](const std::string& F) { TMemoryStream s = StreamOf(F); TDIB::CountPagesFromStream(s, true); }},
    {"information",
     [](const std::string& F) {
       TPdfComponent pdf;
       TMemoryStream s = StreamOf(F);
       CheckPdfResult(pdf.LoadFromStream(s, ""), pdf);
       for (int32_t key = 1; key <= 6; ++key) pdf.GetInformation(key);
     }},
    {"metadata",
     [](const std::string& F) {
       TPdfComponent pdf;
       TMemoryStream s = StreamOf(F);
       CheckPdfResult(pdf.LoadFromStream(s, ""), pdf);
       pdf.GetDocumentMetadata();
     }},
    {"image with information",
     [](const std::string& F) {
       TMemoryStream s = StreamOf(F);
       TStringList info;
       TDIB image;
       image.LoadFromStream(s, 0, 0, &info);
     }},
    {"placement",
     [](const std::string& F) {
       TPdfComponent pdf;
       LoadFirstImage(pdf, F);
       double w = 0, h = 0;
       pdf.ImagePlacement(w, h);
     }},
    {"resolution",
     [](const std::string& F) {
       TPdfComponent pdf;
       LoadFirstImage(pdf, F);
       pdf.ImageHorizontalResolution();
       pdf.ImageVerticalResolution();
     }},
    {"render",
     [](const std::string& F) {
       TMemoryStream s = StreamOf(F);
       TDIB page;
       page.LoadFromStream(s, 0, 72);
     },
     true},
    {"append",
     [](const std::string& F) {
       TMemoryStream s = StreamOf(F);
       fixtures::Blank(8, 8, pf8bit)->SavePDFToStream(s, true, 80, nullptr, "", false);
     },
     false, true},
};

// ---- Measuring ---------------------------------------------------------------

struct TCost {
  bool Ended = false;  // the child reported, rather than crashed
  bool Failed = false;
  char Message[400] = {};
  double Seconds = 0;         // processor time, the program's and its workers'
  uint64_t ProgramBytes = 0;  // the program's peak
  uint64_t WorkerBytes = 0;   // the workers' peaks, ended and idle
};

using treecosts::SecondsOf;

// Run's call in a child process of its own, whose workers are its own.
TCost CostOf(const std::function<void()>& Run) {
  int pipe[2];
  if (::pipe(pipe) != 0) return TCost();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    // A call that runs away is ended, and fails the test.
    ::alarm(unsigned(kLongestSeconds));
    TCost cost;
    struct rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    try {
      Run();
    } catch (const std::exception& e) {
      cost.Failed = true;
      std::snprintf(cost.Message, sizeof cost.Message, "%s", e.what());
    }
    const treecosts::TTreeCost tree = treecosts::CostSince(before);
    cost.Seconds = tree.Seconds;
    cost.ProgramBytes = tree.ProgramBytes;
    cost.WorkerBytes = tree.WorkerBytes;
    cost.Ended = true;
    const ssize_t written = ::write(pipe[1], &cost, sizeof cost);
    ::_exit(written == ssize_t(sizeof cost) ? 0 : 1);
  }
  ::close(pipe[1]);
  TCost cost;
  const ssize_t got = child > 0 ? ::read(pipe[0], &cost, sizeof cost) : 0;
  ::close(pipe[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (got != ssize_t(sizeof cost)) {
    cost = TCost();
    cost.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::snprintf(cost.Message, sizeof cost.Message, "ended by signal %d", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  return cost;
}

class PdfBoundedCalls : public ::testing::TestWithParam<size_t> {};

// The deadline of a drawing that only the deadline ends, for these calls:
// the bound is counted on the worker's processor time however long it is,
// and a page drawn for the whole of it (a minute) would teach no more.
constexpr double kDrawingDeadline = 4;

// The figures for the record: PDF_BOUNDED_CALLS_REPORT names a file that
// receives one line per call.
void Report(const std::string& Family, const char* Entry, const TCost& Cost) {
  const char* path = std::getenv("PDF_BOUNDED_CALLS_REPORT");
  if (!path || !*path) return;
  std::ofstream out(path, std::ios::app);
  out << Family << '\t' << Entry << '\t' << Cost.Seconds << '\t' << (Cost.ProgramBytes >> 20) << '\t'
      << (Cost.WorkerBytes >> 20) << '\t' << (Cost.Failed || !Cost.Ended ? Cost.Message : "result") << '\n';
}

TEST_P(PdfBoundedCalls, EveryEntryEndsWithinTheBounds) {
  const TFamily family = Families()[GetParam()];
  const std::string pdf = family.Make();
  // A large file may take its opening's and its reading's bounds, a page
  // drawn the drawing's.
  const double reading =
      std::max(kSecondsBound, pdfrender::OpenBounds(pdf.size()).Seconds + pdfrender::ReadBounds(pdf.size(), true).Seconds + 5);
  const pdfrender::TRenderBounds drawing = pdfrender::RenderBounds();
  pdfrender::TRenderBounds held = drawing;
  if (family.DrawnToTheDeadline) held.Seconds = kDrawingDeadline;
  for (const TEntry& entry : kEntries) {
    SCOPED_TRACE(entry.Name);
    const double seconds = reading + (entry.Draws ? held.Seconds : 0);
    const bool lowered = entry.Writes && family.WriteMemoryBytes != 0;
    pdfrender::SetRenderBounds(held);
    const uint64_t writing = lowered ? pdfrender::SetWriteMemoryBytes(family.WriteMemoryBytes) : 0;
    const uint64_t opening = family.OpenMemoryBytes != 0 ? pdfrender::SetOpenMemoryBytes(family.OpenMemoryBytes) : 0;
    const TCost cost = CostOf([&] { entry.Run(pdf); });
    pdfrender::SetRenderBounds(drawing);
    if (lowered) pdfrender::SetWriteMemoryBytes(writing);
    if (family.OpenMemoryBytes != 0) pdfrender::SetOpenMemoryBytes(opening);
    Report(family.Name, entry.Name, cost);
    ASSERT_TRUE(cost.Ended) << "the call " << cost.Message;
    if (family.Refusal) {
      EXPECT_TRUE(cost.Failed && std::strstr(cost.Message, family.Refusal) != nullptr)
          << (cost.Failed ? cost.Message : "no refusal");
    }
    if (lowered && pdfrender::RenderMemoryLimited()) {
      EXPECT_TRUE(cost.Failed && std::strstr(cost.Message, "Writing the document needs more than ") != nullptr)
          << (cost.Failed ? cost.Message : "written");
    }
    // A clear error: the component's, or a reader's on what it handed over.
    if (cost.Failed) {
      EXPECT_GT(std::strlen(cost.Message), 10u) << cost.Message;
    }
    EXPECT_LE(cost.Seconds, seconds) << cost.Message;
    // Under a sanitizer the workers hold their heap count, not the address
    // space, and every small block carries a redzone and a header beside
    // the shadow and the quarantine: the same heap takes up to three times
    // the resident memory there.
    const uint64_t memory = kMemoryBound * (pdfrender::RenderMemoryLimited() ? 1 : kSanitizedMemoryFactor);
    EXPECT_LE(cost.ProgramBytes + cost.WorkerBytes, memory)
        << "program " << (cost.ProgramBytes >> 20) << " MiB, workers " << (cost.WorkerBytes >> 20) << " MiB";
  }
}

// An image's resolution is read from its data within the bound extraction
// holds that data to (a 10 x 10 JPEG's: 1 MiB), not up to the largest
// image's: the worker holds no more than for a harmless image.
TEST(PdfBoundedReading, ResolutionReadsNoMoreDataThanExtraction) {
  auto workers = [](const std::string& Pdf) {
    const TCost cost = CostOf([&] {
      TPdfComponent pdf;
      LoadFirstImage(pdf, Pdf);
      if (pdf.ImageHorizontalResolution() != 0 || pdf.ImageVerticalResolution() != 0)
        throw std::runtime_error("a resolution was read");
    });
    EXPECT_TRUE(cost.Ended && !cost.Failed) << cost.Message;
    return cost.WorkerBytes;
  };
  const uint64_t harmless = workers(fixtures::FlateBeforeDctPdf(1000));
  const uint64_t hostile = workers(fixtures::FlateBeforeDctPdf(256 * kMiB));
  EXPECT_LE(hostile, harmless + 64 * kMiB) << (harmless >> 20) << " MiB for the harmless image";
}

// The families qpdf reads when an object is first used, drawn with the
// drawing's own deadline and cap, are held to the bounds of every other
// call: nothing the page draws needs the information, and what it does need
// is bounded before qpdf makes an object of each of its values.
TEST(PdfBoundedReading, ReadingBombsAreDrawnWithinTheBoundsOfEveryCall) {
  const std::vector<TFamily> families = Families();
  for (size_t i = 0; i < 3; ++i) {
    const TFamily& family = families[i];
    const std::string pdf = family.Make();
    for (const int32_t dpi : {72, 100}) {
      SCOPED_TRACE(std::string(family.Name) + " at " + std::to_string(dpi) + " dpi");
      const TCost cost = CostOf([&] {
        TMemoryStream s = StreamOf(pdf);
        TDIB page;
        page.LoadFromStream(s, 0, dpi);
      });
      Report(family.Name, dpi == 72 ? "render at 72 dpi, its own deadline" : "render at 100 dpi, its own deadline",
             cost);
      ASSERT_TRUE(cost.Ended) << "the call " << cost.Message;
      if (cost.Failed) {
        EXPECT_GT(std::strlen(cost.Message), 10u) << cost.Message;
      }
      EXPECT_LE(cost.Seconds, kSecondsBound) << cost.Message;
      const uint64_t memory = kMemoryBound * (pdfrender::RenderMemoryLimited() ? 1 : kSanitizedMemoryFactor);
      EXPECT_LE(cost.ProgramBytes + cost.WorkerBytes, memory)
          << "program " << (cost.ProgramBytes >> 20) << " MiB, workers " << (cost.WorkerBytes >> 20) << " MiB";
    }
  }
}

std::string FamilyName(const ::testing::TestParamInfo<size_t>& Info) { return Families()[Info.param].Name; }

INSTANTIATE_TEST_SUITE_P(Family, PdfBoundedCalls, ::testing::Range(size_t(0), Families().size()), FamilyName);

}  // namespace
