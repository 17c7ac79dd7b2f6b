// Hostile PDFs in every spelling: each hostile file of the fixtures,
// rewritten mechanically in the other spellings the syntax allows, gets what
// its plain form gets from every entry point (the same refusal, or the same
// result), within the same bounds.
//
//   TRun, RunCallInChild  one call in a child process: its outcome and the most
//                     memory the child (and the renderer it starts) held
//   PlainRuns         the plain file's runs, shared by the tests of a family
//                     in one ctest run (CtestStarted, SharedPlainRunsPath,
//                     RemoveEndedRunsFiles, ReadPlainRuns, WritePlainRuns,
//                     DoneWithPlainRuns: the last test of a family removes
//                     them)
//   TFamily, Families the hostile files at the smallest sizes that reach the
//                     hostile tests' refusals, and a small harmless size of
//                     each for qpdf to read
//   Plain, Benign, PlainView  a family's files and qpdf's reading of the
//                     harmless one, made once in a run
//   TSpelling, Spellings  the rewrites: names escaped, white space as NUL,
//                     form feed or CR, keyword decoys in every dictionary,
//                     the file behind /Prev or /XRefStm, objects moved into
//                     an object stream
//   tests: PdfSpellings.SameOutcomeAsThePlainFile/<family>_<spelling>
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <ostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "child_run.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "pdf_hostile_fixtures.h"
#include "pdf_spellings.h"

using namespace newvcl32;

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;
// What a call may hold beyond the child's size at its start, the renderer's
// child included: a refusal before the work takes a few MB, a page drawn
// at 72 dpi a few more.
[[maybe_unused]] constexpr int64_t kCallBytes = 300 * kMiB;
// A call still running after this long is stopped so that the test ends;
// it is a guard against a hang, not a measure of speed.
constexpr int kGuardSeconds = 120;

// The size a refusal names varies with the spelling's length: it is
// compared as "N". The worker's cap on opening ends a bomb by memory or,
// where no memory cap can be set, by processor time first: either is the
// same refusal, and its allowance grows with the file's length.
std::string Normalised(const std::string& Message) {
  static const std::regex fileSize("for a file of [0-9]+ bytes");
  static const std::regex openingCap(
      "Opening the document needs more than ([0-9]+ MiB|[0-9.]+ seconds? of processor time)");
  return std::regex_replace(std::regex_replace(Message, fileSize, "for a file of N bytes"), openingCap,
                            "Opening the document exceeds its cap");
}

using TRun = TChildRun;

// Call run in a forked child (child_run.h), stopped after the guard's time;
// a refusal's message is compared normalised.
TRun RunCallInChild(const std::function<std::string()>& Call) {
  TRun run = RunMeasuredInChild(
      [&]() -> std::string {
        try {
          return Call();
        } catch (const std::exception& e) {
          return "refused: " + Normalised(e.what());
        }
      },
      kGuardSeconds);
  if (run.Stopped) {
    run.Outcome = "still running after " + std::to_string(kGuardSeconds) + " s";
  } else if (run.Signal != 0) {
    run.Outcome = "ended by signal " + std::to_string(run.Signal);
  }
  return run;
}

TMemoryStream StreamOf(const std::string& Bytes) {
  TMemoryStream s;
  s.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  s.SetPosition(0);
  return s;
}

uint64_t Hash(const std::vector<uint8_t>& Bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : Bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

std::string Described(const TDIB& d) {
  return std::to_string(d.Width()) + " x " + std::to_string(d.Height()) + ", " + std::to_string(d.BitCount()) +
         " bits, " + std::to_string(d.XResolution()) + " x " + std::to_string(d.YResolution()) + " dpi, block " +
         std::to_string(Hash(fixtures::Block(d)));
}

// The calls the hostile tests make, each giving a text to compare.
struct TCall {
  const char* Name;
  std::function<std::string(const std::string&)> Run;
};

const std::vector<TCall>& Calls() {
  static const std::vector<TCall> calls = {
      {"page count",
       [](const std::string& Pdf) {
         TMemoryStream s = StreamOf(Pdf);
         return "pages " + std::to_string(TDIB::CountPagesFromStream(s, false));
       }},
      {"image 0",
       [](const std::string& Pdf) {
         TMemoryStream s = StreamOf(Pdf);
         TDIB d;
         TStringList info;
         d.LoadFromStream(s, 0, 0, &info);
         return "image " + Described(d);
       }},
      {"page 1 at 72 dpi",
       [](const std::string& Pdf) {
         TMemoryStream s = StreamOf(Pdf);
         TDIB d;
         d.LoadFromStream(s, 0, 72);
         return "page " + Described(d);
       }},
  };
  return calls;
}

// The document's metadata through the component.
std::string Metadata(const std::string& Pdf) {
  TMemoryStream s = StreamOf(Pdf);
  TPdfComponent c;
  if (c.LoadFromStream(s, "") != 1) return "refused: " + Normalised(c.LastRenderError());
  const std::string xmp = c.GetDocumentMetadata();
  return "metadata of " + std::to_string(xmp.size()) + " bytes; " + c.LastRenderError();
}

enum EForm { kClassic = 1, kXRefStream = 2, kHybrid = 4 };

struct TFamily {
  const char* Name;
  std::function<std::string()> Make;    // at the hostile tests' size
  std::function<std::string()> Benign;  // a small size, for qpdf to read
  EForm Form;
  bool WithMetadata = false;
  double RenderSeconds = pdfrender::kRenderSeconds;
  // The rewriter can place the cross-reference data anew (its filters are
  // plain Flate): the structure can change around it.
  bool Restructured = true;
  // The opening's memory cap for the family's calls (0: the program's): a
  // family refused by the cap reaches it at a smaller size under a lower one.
  uint64_t OpenMemoryBytes = 0;
  // The content the checks before drawing walk for the family's calls (0:
  // the program's): a page refused for its content reaches the refusal
  // after a megabyte rather than after 64.
  uint64_t DrawingContentBytes = 0;
};

const uint64_t k64MiB = uint64_t(64) << 20;

// Every family of the hostile fixtures, each at a size that reaches the
// refusal its hostile test checks and little beyond: what a call costs is
// the work up to the bound, paid for every spelling. A cross-reference
// stream whose filters are named indirectly (by an object that does not
// exist) cannot be decoded to place its rows anew: it keeps its spelling's
// offsets, and is not moved behind /Prev or /XRefStm. DrawingBombs: one of
// its pages (full-page fills) stands for them all, the others differ only in
// what poppler draws; a megabyte of fills is thirty times the pixels
// allowed. Object streams are refused beyond 32 MiB decoded, metadata beyond
// 16 MiB, a cross-reference stream beyond 1310720 rows (9 MB): each family
// a little more. The content of zeros is 160 MiB for the search of the
// images (refused beyond 128 MiB, an allowance no test can lower), while its
// drawing is refused after the megabyte set here. The drawing of an image
// is found behind megabytes of content (4 MiB: the bound, 64 MiB, is the
// hostile tests'). A sanitizer's run, whose worker decodes zeros many times
// slower, takes the content bomb at 2 MiB (its drawing still refused, its
// image search within the bound), the zeros an image's drawing lies behind
// and those a page keeps at 1 MiB. The regression files hold the forms of
// gigabytes. 1000 sections each naming a
// stream of a million rows are refused by their count before any is read.
// An encryption dictionary in an object stream of zeros is read while qpdf
// opens the file, before the object streams are counted: the opening's
// memory cap refuses it, the program's at 64 MiB of zeros, one of 64 MiB
// (set here) at 33 MiB.
const std::vector<TFamily>& Families() {
  static const std::vector<TFamily> families = {
      {"Widening1BitRgb", [] { return fixtures::ExpandingImagePdf(1, "/DeviceRGB", 1 << 16, 1 << 15); },
       [] { return fixtures::ExpandingImagePdf(1, "/DeviceRGB", 8, 8); }, kClassic},
      {"Widening2BitGray", [] { return fixtures::ExpandingImagePdf(2, "/DeviceGray", 1 << 16, 1 << 16); },
       [] { return fixtures::ExpandingImagePdf(2, "/DeviceGray", 8, 8); }, kClassic},
      {"CcittMillionSquare", [] { return fixtures::HugeCcittPdf(1 << 20); }, [] { return fixtures::HugeCcittPdf(16); },
       kClassic},
      {"PredictorColumns", [] { return fixtures::PredictorColumnsPdf(); },
       [] { return fixtures::PredictorColumnsPdf(); }, kClassic},
      {"ImageMillionSquare", [] { return fixtures::HugeImagePdf(1000000); }, [] { return fixtures::HugeImagePdf(16); },
       kClassic},
      {"ObjectStreamOfZeros", [] { return fixtures::ObjectStreamBombPdf(34 * kMiB); },
       [] { return fixtures::ObjectStreamBombPdf(1000, 1); }, kXRefStream},
      {"PageNamed20000Times", [] { return fixtures::RepeatedPagePdf(20000); },
       [] { return fixtures::RepeatedPagePdf(2); }, kClassic},
      {"MetadataOfZeros", [] { return fixtures::MetadataBombPdf(17 * kMiB); }, [] { return fixtures::MetadataBombPdf(1000); },
       kClassic, true},
      {"Jbig2GlobalsOfZeros", [] { return fixtures::Jbig2GlobalsBombPdf(k64MiB); },
       [] { return fixtures::Jbig2GlobalsBombPdf(1000); }, kClassic},
      {"ContentOfZeros", [] { return fixtures::ContentBombPdf((kSanitizedBuild ? 2 : 160) * kMiB); },
       [] { return fixtures::ContentBombPdf(1000); }, kClassic, false, pdfrender::kRenderSeconds, true, 0, kMiB},
      {"ImageDrawnBehindZeros", [] { return fixtures::PlacedImagePdf((kSanitizedBuild ? 1 : 4) * kMiB, 0, true); },
       [] { return fixtures::PlacedImagePdf(1000, 1000, true); }, kClassic},
      {"KeptStreamOfZeros", [] { return fixtures::HiddenStreamBombPdf(kSanitizedBuild ? kMiB : k64MiB); },
       [] { return fixtures::HiddenStreamBombPdf(1000); }, kClassic},
      {"DrawingOfFills", [] { return fixtures::DrawingBombPdf("0 0 612 792 re f\n", kMiB); },
       [] { return fixtures::DrawingBombPdf("0 0 612 792 re f\n", 1000); }, kClassic, false, 1},
      {"XRefStreamOfZeros", [] { return fixtures::XRefStreamBombPdf(16 * kMiB); },
       [] { return fixtures::XRefStreamBombPdf(70); }, kXRefStream},
      {"XRefStreamFiltersIndirect",
       [] { return fixtures::XRefStreamBombPdf(7000, "/Type /XRef /Root 1 0 R /Size 1005 /W [1 4 2] /Filter 5 0 R"); },
       [] { return fixtures::XRefStreamBombPdf(7000, "/Type /XRef /Root 1 0 R /Size 1005 /W [1 4 2] /Filter 5 0 R"); },
       kXRefStream, false, pdfrender::kRenderSeconds, false},
      {"HybridOf1000Sections", [] { return fixtures::HybridXRefPdf(1000, 7000000); },
       [] { return fixtures::HybridXRefPdf(3, 7000); }, kHybrid},
      {"EncryptionInObjectStream", [] { return fixtures::EncryptInObjectStreamPdf(10 * kMiB); },
       [] { return fixtures::EncryptInObjectStreamPdf(1000); }, kXRefStream, false, pdfrender::kRenderSeconds, true,
       16 * kMiB},
      {"FlateTwiceBeforeDct", [] { return fixtures::FlateBeforeDctPdf(uint64_t(256) << 20); },
       [] { return fixtures::FlateBeforeDctPdf(1000); }, kClassic},
  };
  return families;
}

struct TSpelling {
  const char* Name;
  spellings::TSyntax Syntax;
  spellings::EStructure Structure;
  int Forms;  // the families' forms it applies to
  // Bytes the rewrite holds and its plain form does not, showing the
  // spelling was made.
  std::string Mark;
  // poppler (22.12) does not take NUL for white space between the tokens of
  // an object's header, where qpdf does: a page of such a file cannot be
  // drawn, and its rendering ends with the renderer's error (still within
  // the bounds) where the plain file's is drawn or refused by poppler.
  bool PopplerReads = true;
};

spellings::TSyntax Escaped() {
  spellings::TSyntax s;
  s.Escape = true;
  return s;
}
spellings::TSyntax Spaced(char Space) {
  spellings::TSyntax s;
  s.Space = Space;
  return s;
}
spellings::TSyntax WithDecoys() {
  spellings::TSyntax s;
  s.Decoys = true;
  return s;
}

// /XRefStm applies where the file has a cross-reference stream to reach;
// object streams replace a classic section (the others have their
// cross-reference stream, and some their object stream, already).
const std::vector<TSpelling>& Spellings() {
  using spellings::EStructure;
  const int all = kClassic | kXRefStream | kHybrid;
  static const std::vector<TSpelling> list = {
      {"EscapedNames", Escaped(), EStructure::AsIs, all, "/#54#79#70#65"},
      {"NulSpaces", Spaced('\0'), EStructure::AsIs, all, std::string("0\0obj\0", 6), false},
      {"FormFeedSpaces", Spaced('\f'), EStructure::AsIs, all, "0\fobj\f"},
      {"CrSpaces", Spaced('\r'), EStructure::AsIs, all, "0\robj\r"},
      {"KeywordDecoys", WithDecoys(), EStructure::AsIs, all, spellings::DecoyString()},
      {"BehindPrev", spellings::TSyntax(), EStructure::BehindPrev, all, "/Prev"},
      {"BehindPrevEscaped", Escaped(), EStructure::BehindPrev, all, "/#50#72#65#76"},
      {"BehindXRefStm", spellings::TSyntax(), EStructure::BehindXRefStm, kXRefStream, "/XRefStm"},
      {"BehindXRefStmEscaped", Escaped(), EStructure::BehindXRefStm, kXRefStream, "/#58#52#65#66#53#74#6D"},
      {"InObjectStreams", spellings::TSyntax(), EStructure::InObjectStreams, kClassic, "/ObjStm"},
      {"InObjectStreamsEscaped", Escaped(), EStructure::InObjectStreams, kClassic, "/#4F#62#6A#53#74#6D"},
  };
  return list;
}

struct TParam {
  size_t Family, Spelling;
};

void PrintTo(const TParam& Param, std::ostream* Out) {
  *Out << Families()[Param.Family].Name << " " << Spellings()[Param.Spelling].Name;
}

std::vector<TParam> AllParams() {
  std::vector<TParam> out;
  for (size_t f = 0; f < Families().size(); ++f)
    for (size_t s = 0; s < Spellings().size(); ++s)
      if ((Spellings()[s].Forms & Families()[f].Form) &&
          (Families()[f].Restructured || Spellings()[s].Structure == spellings::EStructure::AsIs))
        out.push_back({f, s});
  return out;
}

// Files made once in a run: the plain forms take seconds to deflate.
const std::string& Plain(size_t Family) {
  static std::map<size_t, std::string> made;
  auto found = made.find(Family);
  if (found == made.end()) found = made.emplace(Family, Families()[Family].Make()).first;
  return found->second;
}

// The small harmless form of a family, made once in a run.
const std::string& Benign(size_t Family) {
  static std::map<size_t, std::string> made;
  auto found = made.find(Family);
  if (found == made.end()) found = made.emplace(Family, Families()[Family].Benign()).first;
  return found->second;
}

// The start time of process Pid (field 22 of its stat) when it is a ctest;
// "" otherwise.
std::string CtestStarted(pid_t Pid) {
  std::ifstream comm("/proc/" + std::to_string(Pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name != "ctest") return "";
  std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream rest(text.substr(close + 1));
  std::string field, started;
  for (int i = 0; i < 20 && rest >> field; ++i) started = field;  // field 22, the start time
  return started;
}

const char* const kSharedPrefix = "pdf_spellings_plain_";

// Where the plain form's runs of Family are kept for the other tests of
// the same ctest run (each test is a process of its own, and every
// spelling of a family compares with the same plain runs): a file named by
// the run (ctest's process and its start) and by the plain file's bytes.
// Run otherwise (the program by hand, whose binaries may be rebuilt between
// runs), nothing is shared: "".
std::string SharedPlainRunsPath(size_t Family) {
  const pid_t parent = ::getppid();
  const std::string started = CtestStarted(parent);
  if (started.empty()) return "";
  return testing::TempDir() + kSharedPrefix + std::to_string(parent) + "_" + started + "_" +
         Families()[Family].Name + "_" + std::to_string(std::hash<std::string>()(Plain(Family))) + ".txt";
}

// The shared files of ctest runs that ended (a run of some of a family's
// tests, or one stopped, leaves its files behind): removed.
void RemoveEndedRunsFiles() {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& e : fs::directory_iterator(testing::TempDir(), error)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kSharedPrefix, 0) != 0) continue;
    long pid = 0;
    unsigned long long started = 0;
    if (std::sscanf(name.c_str() + std::strlen(kSharedPrefix), "%ld_%llu_", &pid, &started) != 2) continue;
    if (CtestStarted(pid_t(pid)) != std::to_string(started)) fs::remove(e.path(), error);
  }
}

// The runs as SharedPlainRunsPath keeps them: per call its seconds, peak,
// the outcome's length and the outcome. False when the file is not there
// or not whole.
bool ReadPlainRuns(const std::string& Path, size_t Calls, std::vector<TRun>& Runs) {
  std::ifstream in(Path, std::ios::binary);
  for (size_t i = 0; in && i < Calls; ++i) {
    TRun run;
    size_t length = 0;
    if (!(in >> run.Seconds >> run.PeakBytes >> length) || in.get() != '\n') return false;
    run.Outcome.resize(length);
    if (!in.read(run.Outcome.data(), std::streamsize(length))) return false;
    Runs.push_back(run);
  }
  return in && Runs.size() == Calls;
}

void WritePlainRuns(const std::string& Path, const std::vector<TRun>& Runs) {
  const std::string part = Path + "." + std::to_string(::getpid());
  {
    std::ofstream out(part, std::ios::binary);
    for (const TRun& run : Runs) out << run.Seconds << ' ' << run.PeakBytes << ' ' << run.Outcome.size() << '\n' << run.Outcome;
    if (!out) return;
  }
  std::rename(part.c_str(), Path.c_str());
}

// The plain form's runs, made once in a run of the program, and once in a
// ctest run where the tests of one family share them.
const std::vector<TRun>& PlainRuns(size_t Family, const std::vector<TCall>& Calls) {
  static std::map<size_t, std::vector<TRun>> made;
  auto found = made.find(Family);
  if (found == made.end()) {
    const std::string shared = SharedPlainRunsPath(Family);
    if (!shared.empty()) RemoveEndedRunsFiles();
    std::vector<TRun> runs;
    if (shared.empty() || !ReadPlainRuns(shared, Calls.size(), runs)) {
      runs.clear();
      for (const TCall& c : Calls) runs.push_back(RunCallInChild([&] { return c.Run(Plain(Family)); }));
      if (!shared.empty()) WritePlainRuns(shared, runs);
    }
    found = made.emplace(Family, runs).first;
  }
  return found->second;
}

// Notes that a test is done with the shared runs of Family: the last of
// the family's tests in the ctest run (each notes one byte) removes them.
void DoneWithPlainRuns(size_t Family, size_t Tests) {
  const std::string shared = SharedPlainRunsPath(Family);
  if (shared.empty()) return;
  const std::string done = shared + ".done";
  const int fd = ::open(done.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat s;
  const bool last = ::write(fd, "+", 1) == 1 && ::fstat(fd, &s) == 0 && uint64_t(s.st_size) >= Tests;
  ::close(fd);
  if (last) {
    std::remove(shared.c_str());
    std::remove(done.c_str());
  }
}

// What qpdf reads: the pages, the warnings, and each object's text (its
// stream's length and the decoys' entry left out), or the error.
struct TQpdfView {
  std::string Pages;
  size_t Warnings = 0;
  std::map<std::string, std::string> Objects;
};

std::string Unparsed(QPDFObjectHandle Object) {
  std::string text;
  if (Object.isStream()) {
    QPDFObjectHandle dict = Object.getDict().shallowCopy();
    dict.removeKey("/Length");
    text = "stream " + dict.unparseResolved();
  } else {
    text = Object.unparseResolved();
  }
  const std::string decoy = "/Note " + spellings::DecoyString() + " ";
  for (size_t at; (at = text.find(decoy)) != std::string::npos;) text.erase(at, decoy.size());
  return text;
}

TQpdfView ViewOf(const std::string& Pdf) {
  TQpdfView view;
  QPDF q;
  q.setSuppressWarnings(true);
  try {
    q.processMemoryFile("spelled", Pdf.data(), Pdf.size());
    view.Pages = std::to_string(q.getAllPages().size());
    for (QPDFObjectHandle o : q.getAllObjects()) {
      if (o.isStream() && o.getDict().getKey("/Type").isNameAndEquals("/XRef")) continue;
      view.Objects[o.getObjGen().unparse()] = Unparsed(o);
    }
  } catch (const std::exception& e) {
    view.Pages = std::string("error: ") + e.what();
  }
  view.Warnings = q.getWarnings().size();
  return view;
}

// What qpdf reads of a family's harmless form, read once in a run.
const TQpdfView& PlainView(size_t Family) {
  static std::map<size_t, TQpdfView> read;
  auto found = read.find(Family);
  if (found == read.end()) found = read.emplace(Family, ViewOf(Benign(Family))).first;
  return found->second;
}

std::string ParamName(const testing::TestParamInfo<TParam>& Info) {
  return std::string(Families()[Info.param.Family].Name) + "_" + Spellings()[Info.param.Spelling].Name;
}

size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

std::string Printable(const std::string& Outcome) { return Outcome.substr(0, 300); }

class PdfSpellings : public testing::TestWithParam<TParam> {};

}  // namespace

// Every call on the rewrite ends as on the plain file, holding no more than
// a refusal before the work would. The rewrite is not the plain file, shows
// its spelling, and (at a harmless size, where qpdf can read it whole) is the
// same document to qpdf: the same pages, no more warnings, and for the
// spellings that keep the structure, the same objects.
TEST_P(PdfSpellings, SameOutcomeAsThePlainFile) {
  const TFamily& family = Families()[GetParam().Family];
  const TSpelling& spelling = Spellings()[GetParam().Spelling];

  const std::string& benign = Benign(GetParam().Family);
  const std::string benignSpelled = spellings::Spelled(benign, spelling.Syntax, spelling.Structure);
  EXPECT_NE(benignSpelled, benign);
  EXPECT_GT(Occurrences(benignSpelled, spelling.Mark), Occurrences(benign, spelling.Mark));
  const TQpdfView& plainView = PlainView(GetParam().Family);
  const TQpdfView spelledView = ViewOf(benignSpelled);
  EXPECT_EQ(spelledView.Pages, plainView.Pages);
  EXPECT_LE(spelledView.Warnings, plainView.Warnings);
  if (spelling.Structure == spellings::EStructure::AsIs) {
    EXPECT_EQ(spelledView.Objects, plainView.Objects);
  }

  std::vector<TCall> calls = Calls();
  if (family.WithMetadata) calls.push_back({"metadata", Metadata});
  const double seconds = family.RenderSeconds;
  const uint64_t opening = family.OpenMemoryBytes, content = family.DrawingContentBytes;
  for (TCall& c : calls) {
    auto run = c.Run;
    c.Run = [run, seconds, opening, content](const std::string& Pdf) {
      pdfrender::SetRenderBounds({seconds, pdfrender::kRenderMemoryBytes});
      pdfrender::SetOpenMemoryBytes(opening);
      pdfrender::SetDrawingContentBytes(content);
      return run(Pdf);
    };
  }
  const std::vector<TRun>& plain = PlainRuns(GetParam().Family, calls);
  const std::string spelled = spellings::Spelled(Plain(GetParam().Family), spelling.Syntax, spelling.Structure);
  ASSERT_NE(spelled, Plain(GetParam().Family));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].Name);
    const TRun run = RunCallInChild([&] { return calls[i].Run(spelled); });
    std::printf("  %s: plain %.2f s %lld MiB, spelled %.2f s %lld MiB: %s\n", calls[i].Name, plain[i].Seconds,
                static_cast<long long>(plain[i].PeakBytes / kMiB), run.Seconds,
                static_cast<long long>(run.PeakBytes / kMiB), Printable(run.Outcome).c_str());
#ifndef IQA_SANITIZED_BUILD
    // (Under a sanitizer its shadow memory and quarantine are resident too.)
    EXPECT_LE(run.PeakBytes, kCallBytes);
#endif
    const std::string unread = "refused: PDF parsing error code: 601 (The page could not be rendered) ";
    if (!spelling.PopplerReads && std::string(calls[i].Name) == "page 1 at 72 dpi" &&
        run.Outcome.rfind(unread, 0) == 0 && plain[i].Outcome.rfind("refused: PDF parsing error code: 409", 0) != 0)
      continue;
    EXPECT_EQ(run.Outcome, plain[i].Outcome);
  }
  size_t tests = 0;
  for (const TParam& p : AllParams()) tests += p.Family == GetParam().Family ? 1 : 0;
  DoneWithPlainRuns(GetParam().Family, tests);
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, PdfSpellings, testing::ValuesIn(AllParams()), ParamName);
