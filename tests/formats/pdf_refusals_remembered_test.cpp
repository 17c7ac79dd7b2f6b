// An opening the worker refused for what the file itself holds is
// remembered for the file as it is: the next loading of the same file
// gets the same refusal without a worker opening it again; a file changed
// in any way (its times, its bytes) or asked with another password is
// opened again, and refusals that are not the file's are never
// remembered.
//
//   TFolder            a test's own folder, removed at its end
//   TLoaded            a loading's outcome and the openings it asked
//   LoadFile           a file loaded by name
//   tests: a refused file's refusal remembered and forgotten once it
//          changed; a worker ended from outside, a document from memory
//          and a file that opens not remembered
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "pdf_fixtures.h"
#include "pdf_hostile_fixtures.h"

using namespace newvcl32;

namespace {

struct TFolder {
  explicit TFolder(const std::string& Name) : Path(FreshFolder(testing::TempDir(), "pdf_refusals_", Name)) {}
  ~TFolder() { std::filesystem::remove_all(Path); }
  const std::string Path;
};

struct TLoaded {
  int32_t Result = 0, Code = 0;
  std::string Text;
  uint64_t Openings = 0;  // asked of a worker by the loading
};

TLoaded LoadFile(const std::string& Path, const std::string& Password = "") {
  TPdfComponent pdf;
  TLoaded loaded;
  const uint64_t before = pdfrender::OpeningsAsked();
  loaded.Result = pdf.LoadFromFile(Path, Password);
  loaded.Openings = pdfrender::OpeningsAsked() - before;
  loaded.Code = pdf.LastErrorCode();
  loaded.Text = pdf.LastRenderError();
  return loaded;
}

// Sets the file's modification time Seconds after what it is.
void ShiftModified(const std::string& Path, int Seconds) {
  struct stat s {};
  ASSERT_EQ(::stat(Path.c_str(), &s), 0);
  struct timespec times[2] = {s.st_atim, s.st_mtim};
  times[1].tv_sec += Seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
}

}  // namespace

// Damage and a counted bound: the second loading of the file as it is gets
// the first one's refusal (code and text) with no opening asked; once its
// modification time, its change time alone (a change of mode), or its bytes
// changed, or with another password, it is opened again, and then
// remembered as it is now.
TEST(PdfRefusalsRemembered, ARefusedFileIsNotOpenedAgainUntilItChanges) {
  const struct {
    const char* Name;
    std::string Pdf;
    int32_t Code;
    std::string Text;
  } cases[] = {
      {"damaged", "%PDF-1.4\nnothing of a document here\n", pdfErrDamaged, ""},
      {"a bound", fixtures::RepeatedPagePdf(20000), pdflimits::kCostRefusal,
       "The page tree names pages more than 10000 times over"},
  };
  TFolder folder("refused");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder.Path + "/" + c.Name + ".pdf";
    WriteWholeFile(path, c.Pdf);
    auto expectRefused = [&](const TLoaded& Loaded, uint64_t Openings) {
      EXPECT_EQ(Loaded.Result, 0);
      EXPECT_EQ(Loaded.Code, c.Code);
      if (!c.Text.empty()) {
        EXPECT_EQ(Loaded.Text, c.Text);
      }
      EXPECT_EQ(Loaded.Openings, Openings);
    };
    const TLoaded first = LoadFile(path);
    expectRefused(first, 1);
    {
      SCOPED_TRACE("the same file again");
      const TLoaded again = LoadFile(path);
      expectRefused(again, 0);
      EXPECT_EQ(again.Text, first.Text);
    }
    {
      SCOPED_TRACE("another password");
      expectRefused(LoadFile(path, "other"), 1);
    }
    {
      SCOPED_TRACE("touched");
      ShiftModified(path, 1);
      expectRefused(LoadFile(path), 1);
      expectRefused(LoadFile(path), 0);
    }
    {
      SCOPED_TRACE("its mode changed");
      // The change time moves at the kernel's tick, a few milliseconds.
      ::usleep(50000);
      ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
      expectRefused(LoadFile(path), 1);
      expectRefused(LoadFile(path), 0);
    }
    {
      SCOPED_TRACE("written anew");
      WriteWholeFile(path, c.Pdf);
      ShiftModified(path, 2);
      expectRefused(LoadFile(path), 1);
    }
  }
  // A file that now opens is opened.
  const std::string path = folder.Path + "/damaged.pdf";
  WriteWholeFile(path, fixtures::RepeatedPagePdf(2));
  ShiftModified(path, 3);
  const TLoaded opened = LoadFile(path);
  EXPECT_EQ(opened.Result, 1) << opened.Text;
  EXPECT_EQ(opened.Openings, 1u);
}

// What the file does not decide is asked again each time: a worker ended
// from outside while it opened the file; the same refused bytes loaded from
// memory (no file to know them by); a file that opens.
TEST(PdfRefusalsRemembered, WhatTheFileDoesNotDecideIsAskedAgain) {
  TFolder folder("asked");
  const std::string refused = folder.Path + "/refused.pdf", opens = folder.Path + "/opens.pdf";
  WriteWholeFile(refused, fixtures::RepeatedPagePdf(20000));
  WriteWholeFile(opens, fixtures::RepeatedPagePdf(2));

  pdfrender::SetTrial(pdfrender::trKilled);
  const TLoaded killed = LoadFile(refused);
  pdfrender::SetTrial(pdfrender::trNone);
  EXPECT_EQ(killed.Result, 0);
  EXPECT_EQ(killed.Openings, 1u);
  EXPECT_NE(killed.Text.find("ended from outside"), std::string::npos) << killed.Text;
  const TLoaded refusal = LoadFile(refused);
  EXPECT_EQ(refusal.Openings, 1u);
  EXPECT_EQ(refusal.Text, "The page tree names pages more than 10000 times over");

  const std::string bytes = fixtures::RepeatedPagePdf(20000);
  for (int i = 0; i < 2; ++i) {
    TPdfComponent pdf;
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    const uint64_t before = pdfrender::OpeningsAsked();
    EXPECT_EQ(pdf.LoadFromStream(s, ""), 0);
    EXPECT_EQ(pdfrender::OpeningsAsked() - before, 1u);
  }
  for (int i = 0; i < 2; ++i) {
    const TLoaded loaded = LoadFile(opens);
    EXPECT_EQ(loaded.Result, 1) << loaded.Text;
    EXPECT_EQ(loaded.Openings, 1u);
  }
}
