/*
 * Tests the open, settings and process flows of TMainFlows against fakes, then TLibraryPageView
 * against real image files. A flow test builds a Harness, queues file names in the open dialog's
 * Answers, calls OpenImage, Settings or Process, and reads back what the fakes recorded. RunEngine
 * is overridden, so these tests check what the flow hands over, what it reports and what it leaves
 * in place after a failure, not the measuring itself. One busy depth is shared by the fakes, which
 * note it whenever they are called to load, ask or run. The view tests at the end read test data
 * and a TIFF whose writer is killed halfway.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/LibraryPageView.h"
#include "core/MainFlows.h"
#include "fakes.h"
#include "platform/LockedFile.h"

using namespace chequeiqa;
using newvcl32::TDIB;
using namespace appfakes;

namespace {

// The engine's call recorded; with Fail set it raises as a failing pass would.
class RecordingFlows : public TMainFlows {
public:
  using TMainFlows::TMainFlows;
  // Takes effect after the arguments are recorded and before any measure is written, so a failing
  // run can still be inspected.
  bool Fail = false;
  int32_t Runs = 0;
  const FakeBusy* Busy = nullptr;
  // A recorded depth is 0 or more, so -1 tells "no run yet" from a run made outside the busy
  // indication.
  int32_t BusyAtRun = -1;
  bool HadBack = false;
  int32_t FrontBits = 0;
  std::string FrontName, BackName;
  // Keeps plain values rather than pointers to the images, because Process frees the blocks behind
  // them before it returns. Of the back only its presence is kept: a null Back means that there is
  // no back side.
  void RunEngine(const TDIB& Front, const TDIB* Back, const std::string& FrontFileName,
                 const std::string& BackFileName) override {
    ++Runs;
    if (Busy) BusyAtRun = Busy->Depth;
    HadBack = Back != nullptr;
    FrontBits = Front.BitCount();
    FrontName = FrontFileName;
    BackName = BackFileName;
    if (Fail) throw vcl::Exception("Invalid rect !");
    // Hundredths of an inch: 650 is written as 6.5" in the report. The height is left at 0, which
    // gives the line "6.5" x 0"".
    QC().FMeasuresFront.Width = 650;
    QC().FMeasuresFront.UndersizeImageFlag = 2;
  }
};

// One flow with all its fakes. Members are built in the order they are declared, so flows has to
// stay last: Views() hands it pointers to the fakes above. Those pointers lead into this very
// object, so a Harness must not be copied.
struct Harness {
  FakeView front, back;
  FakeOpen open;
  FakeQuestion question;
  FakeDialog dialog;
  FakeReport report;
  FakeBusy busy;
  RecordingFlows flows{Views()};
  TMainViews Views() {
    return TMainViews{&front, &back, &open, &question, &dialog, &report, &busy};
  }
  Harness() {
    for (FakeView* v : {&front, &back}) {
      // Page counts by file name. A name that is not listed, such as missing.png or broken.tif,
      // makes the fake view throw on load.
      v->Pages = {{"two.tif", 2},   {"three.tif", 3}, {"one.tif", 1},     {"a.bmp", 1},
                  {"b.jpg", 1},     {"zero.tif", 0},  {"bad-back.tif", 2}, {"broken.jpg", 1}};
      // The key carries the page, so bad-back.tif loads as a front and fails only when its page 2
      // is wanted, while broken.jpg fails on its single page.
      v->Broken = {"bad-back.tif#2", "broken.jpg#1"};
      v->Busy = &busy;
    }
    open.Busy = &busy;
    question.Busy = &busy;
    flows.Busy = &busy;
  }
};

TEST(OpenFlow, MultiPageFileFillsBothViewsWithoutAsking) {
  // Page counts of 2, 3 and 0. Only a count of 1 leads to the question, so even zero.tif has its
  // page 2 requested; the fake grants it because it checks that the name is known, not that the
  // page exists.
  for (const char* name : {"two.tif", "three.tif", "zero.tif"}) {
    Harness h;
    h.open.Answers = {name};
    h.flows.OpenImage();
    EXPECT_EQ(h.front.Loaded, std::string(name) + "#1");
    EXPECT_EQ(h.back.Loaded, std::string(name) + "#2");
    EXPECT_TRUE(h.question.Asked.empty());
    EXPECT_EQ(h.flows.FileNameFront(), name);
    EXPECT_EQ(h.flows.FileNameBack(), name);
  }
}

TEST(OpenFlow, SingleImageAsksAndYesLoadsTheSecondFile) {
  Harness h;
  // Taken in order: the first dialog gets a.bmp, the one that follows the Yes gets b.jpg.
  h.open.Answers = {"a.bmp", "b.jpg"};
  h.question.Answer = true;
  h.flows.OpenImage();
  ASSERT_EQ(h.question.Asked.size(), 1u);
  EXPECT_EQ(h.question.Asked[0],
            "The selected file has just one image: do you want to select an other file to load the back side image "
            "of the check ?");
  EXPECT_EQ(h.front.Loaded, "a.bmp#1");
  EXPECT_EQ(h.back.Loaded, "b.jpg#1");
  EXPECT_EQ(h.flows.FileNameFront(), "a.bmp");
  EXPECT_EQ(h.flows.FileNameBack(), "b.jpg");
}

TEST(OpenFlow, YesThenCancelKeepsTheBackView) {
  Harness h;
  h.open.Answers = {"two.tif"};
  h.flows.OpenImage();
  // The empty answer makes the second dialog return false, as a cancel does. By then the front has
  // been replaced, so the two sides come from different files.
  h.open.Answers = {"one.tif", ""};
  h.question.Answer = true;
  h.flows.OpenImage();
  EXPECT_EQ(h.front.Loaded, "one.tif#1");
  EXPECT_EQ(h.back.Loaded, "two.tif#2");
  EXPECT_EQ(h.flows.FileNameFront(), "one.tif");
  EXPECT_EQ(h.flows.FileNameBack(), "two.tif");
  // The back still shown is judged by the file it came from.
  h.flows.Process();
  EXPECT_EQ(h.flows.FrontName, "one.tif");
  EXPECT_EQ(h.flows.BackName, "two.tif");
}

TEST(OpenFlow, NoClearsTheBackView) {
  Harness h;
  h.open.Answers = {"two.tif"};
  h.flows.OpenImage();
  h.open.Answers = {"one.tif"};
  h.question.Answer = false;
  h.flows.OpenImage();
  EXPECT_TRUE(h.back.IsEmpty());
  EXPECT_EQ(h.flows.FileNameBack(), "");
  // One dialog for each OpenImage: a No must not open another.
  EXPECT_EQ(h.open.Calls, 2);
}

TEST(OpenFlow, CancelledDialogChangesNothing) {
  Harness h;
  h.open.Answers = {"two.tif"};
  h.flows.OpenImage();
  h.open.Answers = {""};
  h.flows.OpenImage();
  EXPECT_EQ(h.front.Loaded, "two.tif#1");
  EXPECT_EQ(h.back.Loaded, "two.tif#2");
  EXPECT_TRUE(h.question.Asked.empty());
}

TEST(OpenFlow, UnreadableFileRaisesTheViewsMessage) {
  Harness h;
  h.open.Answers = {"missing.png"};
  EXPECT_THROW(
      {
        try {
          h.flows.OpenImage();
        } catch (const vcl::Exception& e) {
          EXPECT_STREQ(e.what(), "Invalid file format !");
          // Raised again for the enclosing EXPECT_THROW, which would fail if the exception ended
          // here. That outer check is what catches an OpenImage that raises nothing.
          throw;
        }
      },
      vcl::Exception);
}

TEST(SettingsFlow, OkWritesCancelDoesNot) {
  Harness h;
  h.dialog.Edits = {{"SpinEditSkewMin", "-120"}, {"SpinEditMaxW", ""}};
  h.dialog.Ok = false;
  h.flows.Settings();
  // The fake dialog edits the values it is given even when it returns false, so -50 survives only
  // because Settings drops them after a cancel.
  EXPECT_EQ(h.flows.QC().FParameters.NegativeSkewAngleThreshold, -50);
  EXPECT_EQ(h.dialog.Shown.SpinText.at("SpinEditSkewMin"), "-50");
  h.dialog.Ok = true;
  h.flows.Settings();
  EXPECT_EQ(h.flows.QC().FParameters.NegativeSkewAngleThreshold, -120);
  // The field was left empty, and an empty text is stored as 0.
  EXPECT_EQ(h.flows.QC().FParameters.MaximumImageThreshold.X, 0);
  // The next run shows what the last OK wrote.
  h.flows.Settings();
  // The fake copies the values before it applies its own edits, so this -120 comes from the stored
  // parameters and not from Edits.
  EXPECT_EQ(h.dialog.Shown.SpinText.at("SpinEditSkewMin"), "-120");
}

TEST(ProcessFlow, EmptyFrontRaisesAndKeepsTheReport) {
  Harness h;
  try {
    h.flows.Process();
    FAIL() << "no exception";
  } catch (const vcl::Exception& e) {
    EXPECT_STREQ(e.what(), "Please load the image to process!");
  }
  EXPECT_EQ(h.flows.Runs, 0);
  // Begins is checked because Depth would be 0 again after a matched Begin and End. The empty
  // front is refused before the busy indication starts.
  EXPECT_EQ(h.busy.Begins, 0);
  ASSERT_EQ(h.report.Lines.size(), 1u);
  EXPECT_EQ(h.report.Lines[0].Text, "previous report");
}

TEST(ProcessFlow, WritesTheReportFromTheEngine) {
  Harness h;
  h.open.Answers = {"two.tif"};
  h.flows.OpenImage();
  // Counted after the open, so that only what Process allocates and fails to free can change the
  // number.
  const size_t blocks = vcl::GlobalMemoryTesting::LiveBlocks();
  h.flows.Process();
  EXPECT_EQ(vcl::GlobalMemoryTesting::LiveBlocks(), blocks);  // both adopted blocks freed
  EXPECT_EQ(h.flows.Runs, 1);
  EXPECT_TRUE(h.flows.HadBack);
  EXPECT_EQ(h.flows.FrontName, "two.tif");  // both sides from the one file
  EXPECT_EQ(h.flows.BackName, "two.tif");
  EXPECT_EQ(h.report.Starts, 1);
  // The harness starts with one line, "previous report"; without a Clear before writing there
  // would be 92. The assertion also guards the indexing below.
  ASSERT_EQ(h.report.Lines.size(), 91u);
  EXPECT_EQ(h.report.Lines[3].Text, "  Front Size = 6.5\" x 0\"");
  EXPECT_EQ(h.report.Lines[4].Text, "  Back Size = 0\" x 0\"");
}

TEST(ProcessFlow, WithoutBackTheDifferencesAreNotMeasurable) {
  Harness h;
  h.open.Answers = {"a.bmp"};
  h.question.Answer = false;
  h.flows.OpenImage();
  h.flows.Process();
  EXPECT_FALSE(h.flows.HadBack);
  // The empty back view is not even asked for a handle.
  EXPECT_EQ(h.back.HandedOver, 0);
  EXPECT_EQ(h.report.Lines[4].Text, "  Back Size = not measurable");
  EXPECT_EQ(h.report.Lines[5].Text, "  Image Width Differece = not measurable");
  EXPECT_EQ(h.report.Lines[6].Text, "  Image Height Differece = not measurable");
}

TEST(ProcessFlow, OneBitFrontChoosesTheBlackShareLines) {
  Harness h;
  h.open.Answers = {"a.bmp"};
  h.flows.OpenImage();
  // Can be set after the load, since the fake makes its image in AsDibHandle, when Process asks
  // for it.
  h.front.Format = vcl::pf1bit;
  h.flows.Process();
  EXPECT_EQ(h.flows.FrontBits, 1);
  EXPECT_EQ(h.report.Lines[20].Text, "  Percent Brigthness = not measurable");
}

TEST(ProcessFlow, EachSideIsJudgedByItsOwnFile) {
  Harness h;
  h.open.Answers = {"a.bmp", "b.jpg"};
  h.question.Answer = true;
  h.flows.OpenImage();
  h.flows.Process();
  EXPECT_EQ(h.flows.FrontName, "a.bmp");
  EXPECT_EQ(h.flows.BackName, "b.jpg");
}

TEST(ProcessFlow, AFailedOpenLeavesTheSizeToTheFileShown) {
  Harness h;
  h.open.Answers = {"two.tif"};
  h.flows.OpenImage();
  h.open.Answers = {"broken.tif"};  // the views cannot read it
  // For an unknown name the fake's page count would raise std::out_of_range, so a vcl::Exception
  // also shows that the front is loaded before its pages are counted.
  EXPECT_THROW(h.flows.OpenImage(), vcl::Exception);
  EXPECT_EQ(h.front.Loaded, "two.tif#1");
  EXPECT_EQ(h.flows.FileNameFront(), "two.tif");
  h.flows.Process();
  EXPECT_EQ(h.flows.FrontName, "two.tif");
  EXPECT_EQ(h.flows.BackName, "two.tif");

  // A second file for the back that fails: the front just loaded is the one.
  h.open.Answers = {"a.bmp", "broken.jpg"};
  h.question.Answer = true;
  EXPECT_THROW(h.flows.OpenImage(), vcl::Exception);
  EXPECT_EQ(h.front.Loaded, "a.bmp#1");
  h.flows.Process();
  EXPECT_EQ(h.flows.FrontName, "a.bmp");
  EXPECT_FALSE(h.flows.HadBack);
}

// The back view held another cheque's back (two.tif's page 2); a back that
// then fails to load must not stay beside the new front, whether it came from
// a second file or from the front file's page 2.
TEST(OpenFlow, AFailedBackIsClearedAsAfterNo) {
  // The first case fails after a Yes and a second dialog. In the second the file has two pages, so
  // its page 2 is tried without a question and asked is 0.
  struct Case {
    const char* what;
    std::deque<std::string> answers;
    bool yes;
    const char* front;
    size_t asked;
  } cases[] = {
      {"second file", {"a.bmp", "broken.jpg"}, true, "a.bmp#1", 1},
      {"page 2 of the front file", {"bad-back.tif"}, false, "bad-back.tif#1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.open.Answers = {"two.tif"};
    h.flows.OpenImage();
    // Without a back on view beforehand, the later IsEmpty check would pass without proving
    // anything.
    ASSERT_EQ(h.back.Loaded, "two.tif#2");
    h.open.Answers = c.answers;
    h.question.Answer = c.yes;
    try {
      h.flows.OpenImage();
      ADD_FAILURE() << "no exception";
    } catch (const vcl::Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid file format !");  // the view's message still reaches the user
    }
    EXPECT_EQ(h.question.Asked.size(), c.asked);
    EXPECT_EQ(h.front.Loaded, c.front);
    EXPECT_TRUE(h.back.IsEmpty());
    EXPECT_EQ(h.flows.FileNameBack(), "");
    EXPECT_EQ(h.busy.Depth, 0);
    h.flows.Process();
    EXPECT_FALSE(h.flows.HadBack);
    EXPECT_EQ(h.back.HandedOver, 0);
    EXPECT_EQ(h.report.Lines[4].Text, "  Back Size = not measurable");
    EXPECT_EQ(h.report.Lines[5].Text, "  Image Width Differece = not measurable");
  }
}

// Busy while a page loads and while the engine runs; never while the user is
// asked something, also when a load fails.
TEST(OpenFlow, BusyWhileLoadingNotWhileAsking) {
  Harness h;
  h.open.Answers = {"a.bmp", "b.jpg"};
  h.question.Answer = true;
  h.flows.OpenImage();
  // A single entry of 1 means one load, made inside exactly one Begin.
  EXPECT_EQ(h.front.BusyAtLoad, std::vector<int32_t>{1});
  EXPECT_EQ(h.back.BusyAtLoad, std::vector<int32_t>{1});
  EXPECT_EQ(h.open.BusyAtCall, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(h.question.BusyAtCall, std::vector<int32_t>{0});
  EXPECT_EQ(h.busy.Depth, 0);

  h.open.Answers = {"three.tif"};
  h.flows.OpenImage();
  EXPECT_EQ(h.front.BusyAtLoad.back(), 1);
  EXPECT_EQ(h.back.BusyAtLoad.back(), 1);
  EXPECT_EQ(h.busy.Depth, 0);

  h.open.Answers = {"missing.png"};
  EXPECT_THROW(h.flows.OpenImage(), vcl::Exception);
  // The fake notes the depth before it throws, so a failed load is recorded too.
  EXPECT_EQ(h.front.BusyAtLoad.back(), 1);
  h.open.Answers = {"a.bmp", "broken.jpg"};
  EXPECT_THROW(h.flows.OpenImage(), vcl::Exception);
  EXPECT_EQ(h.back.BusyAtLoad.back(), 1);
  EXPECT_EQ(h.busy.Depth, 0);

  h.flows.Process();
  EXPECT_EQ(h.flows.BusyAtRun, 1);
  EXPECT_EQ(h.busy.Depth, 0);
  h.flows.Fail = true;
  EXPECT_THROW(h.flows.Process(), vcl::Exception);
  // End has to run while the exception leaves Process, otherwise the program would stay busy.
  EXPECT_EQ(h.busy.Depth, 0);
}

TEST(ProcessFlow, EngineFailureKeepsThePreviousReportAndFreesTheImages) {
  Harness h;
  h.open.Answers = {"two.tif"};
  h.flows.OpenImage();
  h.flows.Fail = true;
  const size_t blocks = vcl::GlobalMemoryTesting::LiveBlocks();
  EXPECT_THROW(h.flows.Process(), vcl::Exception);
  EXPECT_EQ(vcl::GlobalMemoryTesting::LiveBlocks(), blocks);
  ASSERT_EQ(h.report.Lines.size(), 1u);
  EXPECT_EQ(h.report.Lines[0].Text, "previous report");
  // The report is cleared and started only once the engine has returned, so a failure leaves the
  // old text standing.
  EXPECT_EQ(h.report.Starts, 0);
}

TEST(LibraryPageViewTest, LoadsCountsAndHandsOverACopy) {
  TLibraryPageView view;
  EXPECT_TRUE(view.IsEmpty());
  EXPECT_EQ(view.AsDibHandle(), vcl::HGLOBAL(0));
  const std::string file = TestDataPath("bmp/g/pal8.bmp");
  EXPECT_EQ(view.ImageCountFromFile(file), 1);
  view.LoadFromFile(file, 1);
  ASSERT_FALSE(view.IsEmpty());
  // Refers to the view's own image, so it must not be used after the Clear below.
  const TDIB& shown = *view.Image();

  TDIB copy;
  copy.SetHandle(view.AsDibHandle());
  ASSERT_EQ(copy.Width(), shown.Width());
  ASSERT_EQ(copy.Height(), shown.Height());
  EXPECT_EQ(copy.BitCount(), 8);
  for (uint32_t y = 0; y < copy.Height(); ++y)
    for (uint32_t x = 0; x < copy.Width(); ++x)
      ASSERT_EQ(copy.GetPixelValue(int32_t(x), int32_t(y)), shown.GetPixelValue(int32_t(x), int32_t(y)));
  // The copy is the caller's: changing it leaves the view's image alone.
  copy.SetPixelValue(0, 0, shown.GetPixelValue(0, 0) ^ 1);
  // Flipping the lowest bit changes the value whatever it was; if the two shared memory, both
  // reads would give the same number.
  EXPECT_NE(copy.GetPixelValue(0, 0), shown.GetPixelValue(0, 0));

  view.Clear();
  EXPECT_TRUE(view.IsEmpty());
}

// Pages of a TIFF file, 1 for every other format: a PDF of several pages
// holds several cheques, not a front and its back.
TEST(LibraryPageViewTest, CountsTheTiffPagesOnly) {
  struct Case {
    const char* file;
    int32_t count;
  } cases[] = {{"tiff/multipage.tif", -1},      {"tiff/doc-1211625-8-1.tiff", -1},
               {"cheques/x9item_check1_F.tif", 1}, {"pdf/idrbt_cheques_10pages.pdf", 1},
               {"pdf/ocrmypdf_ccitt.pdf", 1},     {"bmp/g/pal8.bmp", 1},
               {"cheques/tml_test_check_a_1.jpg", 1}, {"gif/pillow_hopper.gif", 1},
               {"jpeg2000/conf_a1_mono.j2c", 1}};
  TLibraryPageView view;
  for (const Case& c : cases) {
    const std::string file = TestDataPath(c.file);
    // A count of -1 in the table means that the library's own page count is expected.
    const int32_t expected = c.count >= 0 ? c.count : TDIB::CountPagesFromFile(file, false);
    if (c.count < 0) {
      EXPECT_GT(expected, 1) << c.file;
    }
    EXPECT_EQ(view.ImageCountFromFile(file), expected) << c.file;
  }
  // Shows that the PDF really has several pages, so the 1 expected above is the view's rule and
  // not the file's content.
  EXPECT_GT(TDIB::CountPagesFromFile(TestDataPath("pdf/idrbt_cheques_10pages.pdf"), false), 1);
}

// A page appended to a TIFF by a writer killed once the file links to it,
// before the change was made for good: the view counts the pages of the
// file as the next reader puts it back, one, and asking for the second
// says that the file holds none.
TEST(LibraryPageViewTest, CountsThePagesOfAFileAKilledAppendLeft) {
  const std::string path = std::string(::testing::TempDir()) + "killed_append_" + std::to_string(::getpid()) + ".tif";
  TDIB front, back;
  // The widths differ, 300 and 200, so the width read at the end tells which page was loaded.
  front.New(300, 200, vcl::pf8bit, 100, 100);
  back.New(200, 100, vcl::pf8bit, 100, 100);
  front.SaveTIFFToFile(path, false, newvcl32::tcNone, 0, "");
  // The child has its own copy of memory after the fork, so the write hook set there does not
  // touch the parent, which reads the file with the normal calls.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Killed after its second write: the page, then the link to it.
    vcl::LockedFileCalls().PWrite = [](int fd, const void* data, size_t count, off_t offset) -> ssize_t {
      // The second write is completed before the signal, so both writes reach the file. SIGKILL
      // cannot be caught, so no destructor or handler gets to finish or undo the append.
      static int writes = 0;
      const ssize_t n = ::pwrite(fd, data, count, offset);
      if (++writes == 2) ::raise(SIGKILL);
      return n;
    };
    try {
      // If the append ends or throws before a second write, the child leaves through _exit without
      // running the rest of the tests, and the WIFSIGNALED check fails in the parent.
      back.SaveTIFFToFile(path, true, newvcl32::tcNone, 0, "");
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  TLibraryPageView view;
  EXPECT_EQ(view.ImageCountFromFile(path), 1);
  try {
    view.LoadFromFile(path, 2);
    ADD_FAILURE() << "a second page was loaded";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message, NoImageMessage(path, 2));
  }
  view.LoadFromFile(path, 1);
  EXPECT_EQ(view.Image()->Width(), 300u);
  std::remove(path.c_str());
}

TEST(LibraryPageViewTest, UnreadableFileKeepsTheImageShown) {
  TLibraryPageView view;
  view.LoadFromFile(TestDataPath("bmp/g/pal8.bmp"), 1);
  const uint32_t w = view.Image()->Width();
  EXPECT_ANY_THROW(view.LoadFromFile(TestDataPath("cheques/SOURCES.md"), 1));
  ASSERT_FALSE(view.IsEmpty());
  // The width stands in for the whole picture: the failed load must leave the earlier image in the
  // view.
  EXPECT_EQ(view.Image()->Width(), w);
}

}  // namespace
