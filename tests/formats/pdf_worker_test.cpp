// The PDF worker as a program of its own: it ends with the program that
// started it, keeps off the program's error output, and nothing it sends is
// trusted (a picture cut short or with a lying header, a program that is no
// worker, a missing program); workers at work for one program are bounded,
// and threads rendering at once get the pixels one thread gets.
//
//   ProcFile, ChildrenOf, Ended, CpuTicks   what /proc tells of a process
//   TEnvironment                  NEWVCL32_PDF_WORKER for one test
//   tests: the worker's end with its program, its error output, pictures,
//          programs that are no worker, a missing program, busy workers
//          and their memory budget, the kept document known by its file;
//          a file read where it lies: kept without its lock, read afresh
//          once changed, read as its bytes; a coded picture's file with
//          its block question; waiting for a slow file, a file changed
//          while it is read, a worker ended from outside
//   ManyReadsPdf, TempPath, TRenderBoundsFor   for the last of them
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfInOut.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "pdf_hostile_fixtures.h"
#include "platform/Exceptions.h"

using namespace newvcl32;

namespace {

using TClock = std::chrono::steady_clock;

using fixtures::BytesOf;
using fixtures::StreamOf;
using fixtures::ThreePagePdf;

// A file of /proc, "" when the process is gone (even while it is read).
std::string ProcFile(const std::string& Path) {
  std::string text;
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char piece[4096];
  ssize_t n;
  while ((n = ::read(fd, piece, sizeof piece)) > 0) text.append(piece, size_t(n));
  ::close(fd);
  return n < 0 ? std::string() : text;
}

// The fields of /proc/PID/stat after the command's name ("" when gone).
std::vector<std::string> StatFields(pid_t Pid) {
  const std::string text = ProcFile("/proc/" + std::to_string(Pid) + "/stat");
  const size_t close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;  // [0] state, [1] parent, ... [11] user ticks, [12] system ticks
}

// Whether the process is gone (or a zombie: it ended, nobody reaped it yet).
bool Ended(pid_t Pid) {
  const std::vector<std::string> f = StatFields(Pid);
  return f.empty() || f[0] == "Z" || f[0] == "X";
}

long CpuTicks(pid_t Pid) {
  const std::vector<std::string> f = StatFields(Pid);
  return f.size() > 12 ? std::atol(f[11].c_str()) + std::atol(f[12].c_str()) : 0;
}

// The living children of Parent whose command line holds Word.
std::vector<pid_t> ChildrenOf(pid_t Parent, const std::string& Word = "--pdf-worker") {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::atol(name.c_str()));
    const std::vector<std::string> f = StatFields(pid);
    if (f.size() < 2 || std::atol(f[1].c_str()) != Parent || f[0] == "Z") continue;
    std::string line = ProcFile("/proc/" + name + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(Word) != std::string::npos) children.push_back(pid);
  }
  return children;
}

void StopIdleWorkers() {
  for (pid_t pid : pdfrender::IdleWorkers()) ::kill(pid, SIGKILL);
}

// NEWVCL32_PDF_WORKER set for one test, as it was after; the idle workers
// of the program before stopped, so that the next call starts one.
struct TEnvironment {
  explicit TEnvironment(const std::string& Path) {
    const char* was = std::getenv("NEWVCL32_PDF_WORKER");
    Had = was != nullptr;
    if (Had) Before = was;
    Set(Path);
  }
  ~TEnvironment() {
    if (Had) ::setenv("NEWVCL32_PDF_WORKER", Before.c_str(), 1);
    else ::unsetenv("NEWVCL32_PDF_WORKER");
    StopIdleWorkers();
  }
  void Set(const std::string& Path) {
    StopIdleWorkers();
    if (Path.empty()) ::unsetenv("NEWVCL32_PDF_WORKER");
    else ::setenv("NEWVCL32_PDF_WORKER", Path.c_str(), 1);
  }
  bool Had = false;
  std::string Before;
};

// A trial for one scope.
struct TTrialFor {
  explicit TTrialFor(pdfrender::TTrial Trial) { pdfrender::SetTrial(Trial); }
  ~TTrialFor() { pdfrender::SetTrial(pdfrender::trNone); }
};

// The message CountPdfPages raises for Pdf ("" when it counts).
std::string CountMessage(const std::string& Pdf) {
  TMemoryStream s = StreamOf(Pdf);
  try {
    CountPdfPages(s);
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

bool StartsWith(const std::string& Text, const std::string& Start) { return Text.rfind(Start, 0) == 0; }

}  // namespace

// The program is killed while its worker draws a page that takes seconds
// (150 full-page fills at 300 dpi, within what drawing may cost): the
// worker ends at once with it, not when the page is drawn or at its own
// alarm a minute later.
TEST(PdfWorker, EndsWithItsProgram) {
  StopIdleWorkers();
  const std::string bomb = fixtures::DrawingBombPdf("0 0 612 792 re f\n", 17 * 150);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TPdfComponent pdf;
    TMemoryStream s = StreamOf(bomb);
    if (pdf.LoadFromStream(s, "") != 1) ::_exit(2);
    TMemoryStream out;
    pdf.RenderPageToStream(300, 1, 0, out);
    ::_exit(3);
  }
  // The program's worker, once it draws (its second request: the first
  // opened the document).
  pid_t worker = -1;
  const auto until = TClock::now() + std::chrono::seconds(60);
  while (TClock::now() < until) {
    const std::vector<pid_t> workers = ChildrenOf(child);
    if (!workers.empty() && CpuTicks(workers[0]) >= 30) {
      worker = workers[0];
      break;
    }
    int status;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the program ended before its page was drawn";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, SIGKILL);
  int status;
  ::waitpid(child, &status, 0);
  ASSERT_GT(worker, 0) << "no worker drew the page";
  // Ends within milliseconds; the fixture would draw for minutes and the
  // worker's own alarm comes after 65 seconds.
  const auto deadline = TClock::now() + std::chrono::seconds(5);
  while (!Ended(worker) && TClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = Ended(worker);
  if (!ended) ::kill(worker, SIGKILL);
  EXPECT_TRUE(ended) << "the worker outlived its program";
}

// What a worker writes on its error output is not the program's: it ends in
// the text of the worker's failure instead.
TEST(PdfWorker, WritesNothingOnTheProgramsErrorOutput) {
  TPdfComponent pdf;
  TMemoryStream s = StreamOf(ThreePagePdf());
  ASSERT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
  const std::string name = (std::filesystem::temp_directory_path() /
                            ("pdf_worker_stderr_" + std::to_string(::getpid()) + ".txt")).string();
  const int file = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  int32_t rendered;
  {
    TTrialFor trial(pdfrender::trTalks);
    TMemoryStream out;
    rendered = pdf.RenderPageToStream(72, 3, 0, out);
  }
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  struct stat st;
  ASSERT_EQ(::fstat(file, &st), 0);
  ::close(file);
  std::remove(name.c_str());
  EXPECT_EQ(st.st_size, 0) << "the worker wrote on the program's error output";
  EXPECT_EQ(rendered, 0);
  EXPECT_EQ(pdf.LastErrorCode(), pdfErrRender);
  const std::string said = ": A worker's trial: a line on its error output";
  const std::string& text = pdf.LastRenderError();
  EXPECT_TRUE(StartsWith(text, "Rendering page 3 ended abnormally (exit code 1)")) << text;
  EXPECT_TRUE(text.size() > said.size() && text.substr(text.size() - said.size()) == said) << text;
}

// A picture is read with pread, never mapped: a file shorter than the
// header says raises a clear error, however far it was cut, where a
// mapping would fault with SIGBUS.
TEST(PdfWorker, APictureIsReadOnlyAsFarAsItHolds) {
  uint8_t head[pdfrender::TPicture::kHeadBytes] = {'B', 'M'};
  const int fd = ::memfd_create("picture", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  const pdfrender::TPicture picture(fd, 1 << 20, head);
  std::vector<char> to(1 << 20);
  picture.Read(0, to.data(), 4096);
  EXPECT_EQ(to[0], 'B');
  ASSERT_EQ(::ftruncate(fd, 100), 0);
  EXPECT_THROW(picture.Read(0, to.data(), 4096), std::runtime_error);
  EXPECT_THROW(picture.Read(54, to.data(), 100), std::runtime_error);
  EXPECT_THROW(picture.Read(1 << 20, to.data(), 1), std::out_of_range);
  ::close(fd);
}

// A worker's picture that does not hold what its reply and its header say
// (cut to half before or after the reply, a header claiming twice its rows)
// ends with a clear error on both rendering paths, never a crash; the next
// worker draws the page again.
TEST(PdfWorker, APictureThatDoesNotHoldIsRefused) {
  TPdfComponent pdf;
  TMemoryStream s = StreamOf(ThreePagePdf());
  ASSERT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
  TMemoryStream plain;
  ASSERT_EQ(pdf.RenderPageToStream(72, 2, 0, plain), 1) << pdf.LastRenderError();
  struct TCase {
    const char* Name;
    pdfrender::TTrial Trial;
    std::string Text;  // empty: one of the two clear errors or the page itself, as the timing falls
  };
  const std::vector<TCase> cases = {
      {"cut before the reply", pdfrender::trCutPicture,
       "Rendering page 2 ended without a readable result: its picture holds fewer bytes than its header says"},
      {"cut after the reply", pdfrender::trCutPictureLater, ""},
      {"a header that lies", pdfrender::trPictureHeadLies,
       "Rendering page 2 ended without a readable result: its picture's header does not match its size"},
  };
  const std::string cut = "The PDF worker's picture of the page holds fewer bytes than its header says";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool block : {false, true}) {
      SCOPED_TRACE(block ? "block" : "stream");
      int32_t rendered;
      TMemoryStream out;
      HGLOBAL bitmap = 0;
      {
        TTrialFor trial(c.Trial);
        rendered = block ? pdf.RenderPageToBlock(72, 2, bitmap) : pdf.RenderPageToStream(72, 2, 0, out);
      }
      if (c.Text.empty() && rendered == 1) {
        if (block) {
          EXPECT_NE(bitmap, HGLOBAL(0));
          GlobalFree(bitmap);
        } else {
          EXPECT_EQ(BytesOf(out), BytesOf(plain));
        }
      } else {
        EXPECT_EQ(rendered, 0);
        EXPECT_EQ(pdf.LastErrorCode(), pdfErrRender);
        if (c.Text.empty())
          EXPECT_TRUE(pdf.LastRenderError() == cut || pdf.LastRenderError() == cases[0].Text) << pdf.LastRenderError();
        else
          EXPECT_EQ(pdf.LastRenderError(), c.Text);
        EXPECT_EQ(out.Size(), 0);
        EXPECT_EQ(bitmap, HGLOBAL(0));
      }
    }
    TMemoryStream again;
    EXPECT_EQ(pdf.RenderPageToStream(72, 2, 0, again), 1) << pdf.LastRenderError();
    EXPECT_EQ(BytesOf(again), BytesOf(plain));
  }
}

// An answer whose bytes were cut short before its reply (the image search,
// an image's file, the information) fails with that said, never reads as
// an empty answer; the document is not refused for it, and the next worker
// answers in full.
TEST(PdfWorker, AnAnswerThatDoesNotHoldIsRefused) {
  const std::string image(64, '\x80');
  TPdfComponent pdf;
  TMemoryStream s = StreamOf(fixtures::OneImagePdf(fixtures::StreamObject(
      "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8", image)));
  ASSERT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
  const std::string cut = "The PDF worker's answer holds fewer bytes than it says";
  {
    TTrialFor trial(pdfrender::trCutPicture);
    EXPECT_LT(pdf.FindImages(), 1);
    EXPECT_EQ(pdf.LastRenderError(), cut);
  }
  ASSERT_EQ(pdf.FindImages(), 1) << pdf.LastRenderError();
  ASSERT_EQ(pdf.SelectImage(pdf.GetImageID(1)), 1);
  TMemoryStream whole;
  ASSERT_EQ(pdf.SaveImageToStream(whole), 1) << pdf.LastRenderError();
  {
    TTrialFor trial(pdfrender::trCutPicture);
    TMemoryStream out;
    EXPECT_EQ(pdf.SaveImageToStream(out), 0);
    EXPECT_EQ(pdf.LastRenderError(), cut);
    EXPECT_EQ(pdf.GetInformation(1), "");
    EXPECT_EQ(pdf.LastRenderError(), cut);
  }
  TMemoryStream again;
  EXPECT_EQ(pdf.SaveImageToStream(again), 1) << pdf.LastRenderError();
  EXPECT_EQ(BytesOf(again), BytesOf(whole));
  pdf.GetInformation(1);
  EXPECT_EQ(pdf.LastErrorCode(), 0) << pdf.LastRenderError();
}

// A program that is no worker (one that ends at once, one that writes
// what no worker writes) is reported as such, when opening and when
// drawing, not as a damaged document; the code text does not blame the
// input file.
TEST(PdfWorker, AProgramThatIsNoWorkerIsReportedAsSuch) {
  const std::string script = (std::filesystem::temp_directory_path() /
                              ("pdf_worker_garbage_" + std::to_string(::getpid()) + ".sh")).string();
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf 'not a worker at all' >&3\nsleep 2\n";
  }
  ::chmod(script.c_str(), 0755);
  TPdfComponent loaded;
  TMemoryStream s = StreamOf(ThreePagePdf());
  ASSERT_EQ(loaded.LoadFromStream(s, ""), 1) << loaded.LastRenderError();
  for (const std::string& program : {std::string("/bin/true"), script}) {
    SCOPED_TRACE(program);
    TEnvironment environment(program);
    const std::string start = "The PDF worker " + program + " did not answer as a worker";
    TPdfComponent pdf;
    TMemoryStream again = StreamOf(ThreePagePdf());
    EXPECT_EQ(pdf.LoadFromStream(again, ""), 0);
    EXPECT_EQ(pdf.LastErrorCode(), pdfErrOpenInput);
    EXPECT_TRUE(StartsWith(pdf.LastRenderError(), start)) << pdf.LastRenderError();
    EXPECT_EQ(pdf.LastErrorText(), "The PDF worker could not be used");
    const std::string message = CountMessage(ThreePagePdf());
    EXPECT_TRUE(StartsWith(message, "PDF parsing error code: 401 (The PDF worker could not be used) " + start))
        << message;
    TMemoryStream out;
    EXPECT_EQ(loaded.RenderPageToStream(72, 1, 0, out), 0);
    EXPECT_EQ(loaded.LastErrorCode(), pdfErrRender);
    EXPECT_TRUE(StartsWith(loaded.LastRenderError(), start)) << loaded.LastRenderError();
  }
  std::remove(script.c_str());
}

// A missing worker program is the worker's fault (code 401 kept, its text
// not the input file's), and it is looked for again at each start: put in
// place, it serves the next call of the same program, and the next question
// about a document loaded before it went missing.
TEST(PdfWorker, AMissingWorkerIsLookedForAtEachStart) {
  TPdfComponent loaded;
  TMemoryStream document = StreamOf(ThreePagePdf());
  ASSERT_EQ(loaded.LoadFromStream(document, ""), 1) << loaded.LastRenderError();
  StopIdleWorkers();
  TEnvironment environment("/nonexistent/newvcl32_pdf_worker");
  loaded.GetInformation(1);
  EXPECT_EQ(loaded.LastErrorCode(), pdfErrOpenInput);
  EXPECT_EQ(loaded.LastErrorText(), "The PDF worker could not be used");
  const std::string message = CountMessage(ThreePagePdf());
  EXPECT_EQ(message,
            "PDF parsing error code: 401 (The PDF worker could not be used) The PDF worker "
            "/nonexistent/newvcl32_pdf_worker could not be started: No such file or directory");
  EXPECT_EQ(message.find("Could not open input file"), std::string::npos);
  environment.Set(environment.Had ? environment.Before : std::string());
  EXPECT_EQ(CountMessage(ThreePagePdf()), "");
  loaded.GetInformation(1);
  EXPECT_EQ(loaded.LastErrorCode(), 0) << loaded.LastRenderError();
  TMemoryStream s = StreamOf(ThreePagePdf());
  EXPECT_EQ(CountPdfPages(s), 3);
}

// Threads calling at once wait their turn beyond kMaxBusyWorkers workers at
// work, and beyond the memory budget the busy workers share: here every
// worker works on for ever, so each holds its turn to its bound on
// processor time. Calls that each take more than half the budget go one at
// a time.
TEST(PdfWorker, BusyWorkersAreBounded) {
  StopIdleWorkers();
  constexpr int kThreads = 8;
  static_assert(kThreads > int(pdflimits::kMaxBusyWorkers), "more threads than workers");
  struct TBudgetCase {
    uint64_t MemoryBytes;  // each call's cap
    size_t Most;           // workers at work at once
  };
  const std::vector<TBudgetCase> cases = {
      {pdfrender::kRenderMemoryBytes, pdflimits::kMaxBusyWorkers},
      {pdflimits::kBusyMemoryBytes / 2 + 1, 1},
  };
  for (const TBudgetCase& c : cases) {
    SCOPED_TRACE(c.MemoryBytes);
    std::vector<std::unique_ptr<TPdfComponent>> pdfs;
    for (int t = 0; t < kThreads; ++t) {
      pdfs.push_back(std::make_unique<TPdfComponent>());
      TMemoryStream s = StreamOf(ThreePagePdf());
      ASSERT_EQ(pdfs.back()->LoadFromStream(s, ""), 1) << pdfs.back()->LastRenderError();
    }
    std::vector<std::string> errors(kThreads);
    std::atomic<bool> done{false};
    size_t most = 0;
    {
      TTrialFor trial(pdfrender::trBusy);
      const pdfrender::TRenderBounds before =
          pdfrender::SetRenderBounds({0.5, c.MemoryBytes, pdfrender::kAnswerSeconds});
      std::thread watch([&] {
        while (!done) {
          most = std::max(most, ChildrenOf(::getpid(), "--trial=").size());
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          TMemoryStream out;
          pdfs[size_t(t)]->RenderPageToStream(72, 1, 0, out);
          errors[size_t(t)] = pdfs[size_t(t)]->LastRenderError();
        });
      for (std::thread& t : threads) t.join();
      done = true;
      watch.join();
      pdfrender::SetRenderBounds(before);
    }
    // Every call waited its turn and then met its busy worker.
    for (const std::string& e : errors) EXPECT_EQ(e, "Rendering page 1 needs more than 0.5 seconds of processor time");
    EXPECT_GE(most, size_t(1));
    EXPECT_LE(most, c.Most);
  }
}

// Eight threads render the pages of a real document at once, each with a
// component of its own and sharing the program's workers: every page has
// the pixels one thread gets.
TEST(PdfWorker, ThreadsRenderingAtOnceGetTheSamePixels) {
  const std::string bytes = ReadWholeFile(TestDataPath("pdf/idrbt_cheques_10pages.pdf"));
  constexpr int32_t kPages = 10;
  std::vector<std::string> alone(kPages);
  {
    TPdfComponent pdf;
    TMemoryStream s = StreamOf(bytes);
    ASSERT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
    ASSERT_EQ(pdf.PageCount(), kPages);
    for (int32_t p = 1; p <= kPages; ++p) {
      TMemoryStream out;
      ASSERT_EQ(pdf.RenderPageToStream(50, p, 0, out), 1) << pdf.LastRenderError();
      alone[size_t(p - 1)] = BytesOf(out);
    }
  }
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> got(kThreads, std::vector<std::string>(kPages));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      TPdfComponent pdf;
      TMemoryStream s = StreamOf(bytes);
      if (pdf.LoadFromStream(s, "") != 1) return;
      // Each thread from another page on.
      for (int32_t i = 0; i < kPages; ++i) {
        const int32_t p = (i + t) % kPages + 1;
        TMemoryStream out;
        if (pdf.RenderPageToStream(50, p, 0, out) == 1) got[size_t(t)][size_t(p - 1)] = BytesOf(out);
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    for (int32_t p = 0; p < kPages; ++p) {
      ASSERT_FALSE(alone[size_t(p)].empty());
      EXPECT_TRUE(got[size_t(t)][size_t(p)] == alone[size_t(p)]) << "thread " << t << ", page " << p + 1;
    }
}

// The worker knows the document it keeps by its memory file, not by reading
// it again: documents of one length whose bytes differ are never taken for
// one another, whichever order their questions come in, and a copy of the
// kept bytes in another file is answered as the kept one is.
TEST(PdfWorker, TheKeptDocumentIsKnownByItsFile) {
  StopIdleWorkers();
  std::string narrow = ThreePagePdf();
  const size_t box = narrow.find("[0 0 72 72]");
  ASSERT_NE(box, std::string::npos);
  narrow.replace(box, 11, "[0 0 36 72]");
  ASSERT_EQ(narrow.size(), ThreePagePdf().size());
  struct TDocument {
    std::string Bytes;
    double Width;
  };
  const std::vector<TDocument> documents = {{ThreePagePdf(), 72}, {narrow, 36}, {ThreePagePdf(), 72}};
  std::vector<std::unique_ptr<TPdfComponent>> loaded;
  for (int round = 0; round < 3; ++round) {
    for (const TDocument& d : documents) {
      SCOPED_TRACE(d.Width);
      auto pdf = std::make_unique<TPdfComponent>();
      TMemoryStream s = StreamOf(d.Bytes);
      ASSERT_EQ(pdf->LoadFromStream(s, ""), 1) << pdf->LastRenderError();
      ASSERT_EQ(pdf->SelectPage(1), 1);
      EXPECT_EQ(pdf->PageWidth(), d.Width);
      loaded.push_back(std::move(pdf));
    }
  }
  // Every component asked again, the questions of one now coming between
  // those of another.
  for (size_t i = 0; i < loaded.size(); ++i) {
    TMemoryStream out;
    ASSERT_EQ(loaded[i]->RenderPageToStream(72, 1, 0, out), 1) << loaded[i]->LastRenderError();
    TDIB page;
    out.SetPosition(0);
    page.LoadFromStream(out);
    EXPECT_EQ(page.Width(), uint32_t(documents[i % documents.size()].Width)) << i;
  }
}

// A file read by name is read by the worker where it lies, and kept between
// calls; any change to it, however quick, makes it read afresh. The file is
// rewritten in place with bytes of the same length: at once, while it is
// still new, and once it has settled and is known again by its identity.
TEST(PdfWorker, AKeptFileIsReadAfreshOnceItChanged) {
  StopIdleWorkers();
  const std::string wide = ThreePagePdf();
  std::string narrow = wide;
  narrow.replace(narrow.find("[0 0 72 72]"), 11, "[0 0 36 72]");
  ASSERT_EQ(narrow.size(), wide.size());
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kept_file_" + std::to_string(::getpid()) + ".pdf")).string();
  auto width = [&] {
    TDIB page;
    page.LoadFromFile(path, 0, 72);
    return page.Width();
  };
  WriteWholeFile(path, wide);
  EXPECT_EQ(width(), 72u);
  // The worker keeps the file, but not the reader's lock: a writer may
  // take the file at once.
  bool kept = false;
  for (pid_t pid : pdfrender::IdleWorkers()) {
    std::error_code e;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e))
      kept = kept || std::filesystem::read_symlink(fd.path(), e) == path;
  }
  EXPECT_TRUE(kept);
  const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
  ::close(writer);
  WriteWholeFile(path, narrow);
  EXPECT_EQ(width(), 36u);
  // Settled: read again, then known by its identity.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(width(), 36u);
  EXPECT_EQ(width(), 36u);
  WriteWholeFile(path, wide);
  EXPECT_EQ(width(), 72u);
  std::filesystem::remove(path);
}

// Every PDF of the test data reads the same from its file, where the worker
// reads what each question needs, as from its bytes in memory: the counts,
// every image with its resolution, the information, and the first page
// drawn.
TEST(PdfWorker, AFileReadWhereItLiesReadsAsItsBytes) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(IQA_TESTDATA_DIR))
    if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 5u);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadWholeFile(path);
    int32_t images = -1, pages = -1;
    try {
      images = TDIB::CountPagesFromFile(path, true);
      pages = TDIB::CountPagesFromFile(path, false);
    } catch (const std::exception& e) {
      // A document the worker refuses is refused the same from memory.
      TMemoryStream m = StreamOf(bytes);
      EXPECT_THROW(TDIB::CountPagesFromStream(m, true), std::exception) << e.what();
      continue;
    }
    TMemoryStream m1 = StreamOf(bytes), m2 = StreamOf(bytes);
    EXPECT_EQ(TDIB::CountPagesFromStream(m1, true), images);
    EXPECT_EQ(TDIB::CountPagesFromStream(m2, false), pages);
    for (int32_t i = 0; i < images; ++i) {
      SCOPED_TRACE(i);
      TDIB fromFile, fromBytes;
      TStringList infoFile, infoBytes;
      std::string failedFile, failedBytes;
      try {
        fromFile.LoadFromFile(path, i, 0, i == 0 ? &infoFile : nullptr);
      } catch (const std::exception& e) {
        failedFile = e.what();
      }
      try {
        TMemoryStream m = StreamOf(bytes);
        fromBytes.LoadFromStream(m, i, 0, i == 0 ? &infoBytes : nullptr);
      } catch (const std::exception& e) {
        failedBytes = e.what();
      }
      EXPECT_EQ(failedFile, failedBytes);
      EXPECT_TRUE(fixtures::Block(fromFile) == fixtures::Block(fromBytes));
      EXPECT_EQ(fromFile.XResolution(), fromBytes.XResolution());
      EXPECT_EQ(fromFile.YResolution(), fromBytes.YResolution());
      EXPECT_EQ(infoFile.Text(), infoBytes.Text());
    }
    if (pages < 1) continue;
    TDIB drawnFile, drawnBytes;
    drawnFile.LoadFromFile(path, 0, 30);
    TMemoryStream m = StreamOf(bytes);
    drawnBytes.LoadFromStream(m, 0, 30);
    EXPECT_TRUE(fixtures::Block(drawnFile) == fixtures::Block(drawnBytes));
  }
}

// A coded picture's file comes with the question for its block: the file
// then given is the one its own question gives, for every image, whichever
// image was asked for in between.
TEST(PdfWorker, ACodedPictureComesWithItsBlockQuestion) {
  const std::string path = TestDataPath("pdf/idrbt_cheques_10pages.pdf");
  TPdfComponent alone, both;
  ASSERT_EQ(alone.LoadFromFile(path, ""), 1) << alone.LastRenderError();
  ASSERT_EQ(both.LoadFromFile(path, ""), 1) << both.LastRenderError();
  const int32_t count = alone.FindImages();
  ASSERT_GE(count, 2);
  ASSERT_EQ(both.FindImages(), count);
  std::vector<std::string> files(size_t(count) + 1);
  for (int32_t id = 1; id <= count; ++id) {
    TMemoryStream s;
    ASSERT_EQ(alone.SelectImage(id), 1);
    ASSERT_EQ(alone.SaveImageToStream(s), 1) << alone.LastRenderError();
    files[size_t(id)] = BytesOf(s);
  }
  for (int32_t id = 1; id <= count; ++id) {
    SCOPED_TRACE(id);
    const int32_t other = id % count + 1;
    HGLOBAL block = 0;
    ASSERT_EQ(both.SelectImage(id), 1);
    ASSERT_EQ(both.SaveImageToBlock(block), 1) << both.LastRenderError();
    EXPECT_EQ(block, HGLOBAL(0));
    // Another image's file in between is its own.
    TMemoryStream between, s;
    ASSERT_EQ(both.SelectImage(other), 1);
    ASSERT_EQ(both.SaveImageToStream(between), 1);
    EXPECT_TRUE(BytesOf(between) == files[size_t(other)]);
    ASSERT_EQ(both.SelectImage(id), 1);
    ASSERT_EQ(both.SaveImageToStream(s), 1) << both.LastRenderError();
    EXPECT_TRUE(BytesOf(s) == files[size_t(id)]);
  }
}

namespace {

// A one-page document whose page draws Count content streams and a Flate
// image, each object behind 64 KiB of comment: every one a read of its own
// from the file.
std::string ManyReadsPdf(int Count) {
  const std::string filler = "%" + std::string(size_t(64) << 10, 'x') + "\n";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""};
  std::string contents;
  for (int i = 0; i < Count; ++i) {
    contents += std::to_string(5 + i) + " 0 R ";
    objects.push_back(filler + fixtures::StreamObject("", i == 0 ? "q 36 0 0 36 18 18 cm /Im0 Do Q\n" : "0 0 m 72 72 l S\n"));
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents [" + contents +
               "] /Resources << /XObject << /Im0 4 0 R >> >> >>";
  std::string samples(64 * 64, '\0');
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = char((i * 7) & 0xFF);
  objects.insert(objects.begin() + 3,
                 filler + fixtures::StreamObject("/Type /XObject /Subtype /Image /Width 64 /Height 64 "
                                                 "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                                 fixtures::Deflate(samples)));
  return fixtures::BuildPdf(objects);
}

std::string TempPath(const std::string& Name) {
  return (std::filesystem::temp_directory_path() / (Name + "_" + std::to_string(::getpid()) + ".pdf")).string();
}

// The render bounds for one scope.
struct TRenderBoundsFor {
  explicit TRenderBoundsFor(double Seconds)
      : Before(pdfrender::SetRenderBounds({Seconds, pdfrender::kRenderMemoryBytes, pdfrender::kAnswerSeconds})) {}
  ~TRenderBoundsFor() { pdfrender::SetRenderBounds(Before); }
  pdfrender::TRenderBounds Before;
};

}  // namespace

// Storage that answers each read in 100 ms (the trial): a worker waiting
// for its reads is not doing nothing. The page draws as from fast storage,
// though the reads take more than 5 times the drawing's bound on processor
// time; storage slower than 20 times that bound is refused for its
// slowness, as the file's failure, not the worker's, and not for good.
TEST(PdfWorker, WaitingForTheFileIsNotDoingNothing) {
  const std::string path = TempPath("slow_file");
  WriteWholeFile(path, ManyReadsPdf(16));
  TPdfComponent pdf;
  ASSERT_EQ(pdf.LoadFromFile(path, ""), 1) << pdf.LastRenderError();
  TMemoryStream fast;
  ASSERT_EQ(pdf.RenderPageToStream(9, 1, 0, fast), 1) << pdf.LastRenderError();
  {
    TTrialFor trial(pdfrender::trSlowFile);
    // A worker of its own, which opens the file from the slow storage.
    StopIdleWorkers();
    const auto start = TClock::now();
    TMemoryStream slow;
    {
      TRenderBoundsFor bounds(0.5);
      EXPECT_EQ(pdf.RenderPageToStream(9, 1, 0, slow), 1) << pdf.LastRenderError();
    }
    const double took = std::chrono::duration<double>(TClock::now() - start).count();
    EXPECT_EQ(BytesOf(slow), BytesOf(fast));
    // The reads alone took longer than the worker may do nothing.
    EXPECT_GT(took, 2.5);
    StopIdleWorkers();
    TMemoryStream refused;
    {
      TRenderBoundsFor bounds(0.15);
      EXPECT_EQ(pdf.RenderPageToStream(9, 1, 0, refused), 0);
    }
    EXPECT_EQ(pdf.LastErrorCode(), pdfErrOpenInput);
    EXPECT_TRUE(StartsWith(pdf.LastRenderError(), "The document's file is read too slowly: the PDF worker waited for "
                                                  "its reads for more than 3 seconds"))
        << pdf.LastRenderError();
    EXPECT_EQ(pdf.LastErrorText(), "Could not open input file");
    EXPECT_EQ(refused.Size(), 0);
  }
  StopIdleWorkers();
  TMemoryStream again;
  EXPECT_EQ(pdf.RenderPageToStream(9, 1, 0, again), 1) << pdf.LastRenderError();
  EXPECT_EQ(BytesOf(again), BytesOf(fast));
  std::filesystem::remove(path);
}

// A file that changes while the worker reads it (cut once a worker holds
// it, its reads slowed by the trial) fails the question with that: never
// with the failure the cut makes of another part (a Flate image's
// "Unsupported image filter"), nor with an answer made of what was left.
TEST(PdfWorker, AFileChangedWhileItIsReadFailsTheQuestion) {
  const std::string path = TempPath("changing_file");
  const std::string whole = ManyReadsPdf(4);
  WriteWholeFile(path, whole);
  TPdfComponent pdf;
  ASSERT_EQ(pdf.LoadFromFile(path, ""), 1) << pdf.LastRenderError();
  ASSERT_EQ(pdf.FindImages(), 1) << pdf.LastRenderError();
  ASSERT_EQ(pdf.SelectImage(1), 1);
  HGLOBAL block = 0;
  {
    TTrialFor trial(pdfrender::trSlowFile);
    StopIdleWorkers();
    std::atomic<bool> cut{false};
    std::thread cutter([&] {
      const auto until = TClock::now() + std::chrono::seconds(60);
      while (TClock::now() < until) {
        for (pid_t pid : ChildrenOf(::getpid(), "--trial=")) {
          std::error_code e;
          for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e))
            if (std::filesystem::read_symlink(fd.path(), e) == path) {
              // Past the worker's first slowed read, so that it has taken
              // the file's identity before the cut.
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
              cut = ::truncate(path.c_str(), off_t(whole.size() / 2)) == 0;
              return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const int32_t saved = pdf.SaveImageToBlock(block);
    cutter.join();
    ASSERT_TRUE(cut);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(block, HGLOBAL(0));
    // A worker slower than the cut takes the file's identity after it, and
    // finds a document cut short: its damage is the error of the bytes it
    // found, which is as right.
    if (pdf.LastErrorCode() != pdfErrDamaged) {
      EXPECT_EQ(pdf.LastErrorCode(), pdfErrOpenInput);
      EXPECT_EQ(pdf.LastRenderError(), "The document's file changed while it was read");
    }
    EXPECT_EQ(pdf.LastRenderError().find("filter"), std::string::npos) << pdf.LastRenderError();
  }
  if (block != 0) GlobalFree(block);
  std::filesystem::remove(path);
}

// A worker ended from outside (the trial kills it once it took the request
// up) says so, as the worker's failure: not that the file is damaged, nor
// that it perhaps needs more memory. The next call finds a worker again.
TEST(PdfWorker, AWorkerEndedFromOutsideSaysSo) {
  struct TCase {
    const char* Name;
    std::function<void(TPdfComponent&)> Call;
    int32_t Code;
    std::string Text;
  };
  const std::string ended = " ended abnormally (signal 9): the PDF worker was ended from outside";
  const std::vector<TCase> cases = {
      {"open",
       [](TPdfComponent& Pdf) {
         TMemoryStream s = StreamOf(ThreePagePdf());
         Pdf.LoadFromStream(s, "");
       },
       pdfErrOpenInput, "Opening the document" + ended},
      {"read", [](TPdfComponent& Pdf) { Pdf.FindImages(); }, pdfErrOpenInput, "Reading the document" + ended},
      {"write",
       [](TPdfComponent& Pdf) {
         TMemoryStream out;
         Pdf.SaveToStream(out);
       },
       pdfErrOpenInput, "Writing the document" + ended},
      {"render",
       [](TPdfComponent& Pdf) {
         TMemoryStream out;
         Pdf.RenderPageToStream(9, 2, 0, out);
       },
       pdfErrRender, "Rendering page 2" + ended},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPdfComponent pdf;
    TMemoryStream s = StreamOf(ThreePagePdf());
    ASSERT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
    {
      TTrialFor trial(pdfrender::trKilled);
      c.Call(pdf);
    }
    EXPECT_EQ(pdf.LastErrorCode(), c.Code);
    EXPECT_EQ(pdf.LastRenderError(), c.Text);
    EXPECT_EQ(pdf.LastErrorText(), "The PDF worker could not be used");
    c.Call(pdf);
    EXPECT_EQ(pdf.LastErrorCode(), 0) << pdf.LastRenderError();
  }
}
