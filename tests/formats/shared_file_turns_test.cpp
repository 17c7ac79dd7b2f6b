// A PDF document loaded by name and kept open holds no other reading or
// save of its file between its questions: a save gets in at once (no wait
// at all allowed), a reading of the same file in the same thread too; the
// document still answers after its file was replaced whole (it reads the
// file as loaded), and refuses with a clear message once the file was
// changed in place under it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "LockedFileSupport.h"
#include "formats/pdf/PdfComponent.h"
#include "platform/LockedFile.h"

using namespace newvcl32;
namespace fs = std::filesystem;

TEST(SharedFileTurns, AKeptDocumentHoldsNoReadingOrSaveOfItsFile) {
  const std::string dir = (fs::temp_directory_path() / ("pdf_kept_" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/doc.pdf", second = dir + "/second.pdf";
  const auto page = fixtures::Image(120, 80, vcl::pf8bit, [](int32_t x, int32_t y) { return (x + y) & 255; });
  const auto other = fixtures::Image(60, 40, vcl::pf8bit, [](int32_t x, int32_t y) { return (x * y) & 255; });
  page->SavePDFToFile(path, true, 80, nullptr, "", false);

  TPdfComponent pdf;
  ASSERT_EQ(pdf.LoadFromFile(path, ""), 1);
  ASSERT_EQ(pdf.PageCount(), 1);
  {
    // Nobody may wait: the document holds nothing between its questions.
    const TLockWaitFor wait(0);
    // A reading in this thread and one in another.
    EXPECT_EQ(WhatFailed([&] {
                 TDIB read;
                 read.LoadFromFile(path, 1);
               }),
              "no failure");
    std::string inThread;
    std::thread([&] {
      inThread = WhatFailed([&] {
        TDIB read;
        read.LoadFromFile(path, 1);
      });
    }).join();
    EXPECT_EQ(inThread, "no failure");
    // A save of the file, whole: the document reads the file as loaded.
    EXPECT_EQ(WhatFailed([&] { other->SavePDFToFile(path, true, 80, nullptr, "", false); }), "no failure");
  }
  EXPECT_EQ(pdf.SelectPage(1), 1);
  EXPECT_GT(pdf.PageWidth(), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 0);

  // Changed in place under a second document (a file with two names is
  // changed in place): its next question is refused, not answered from a
  // mixed file.
  TPdfComponent kept;
  ASSERT_EQ(kept.LoadFromFile(path, ""), 1);
  fs::create_hard_link(path, second);
  {
    const TLockWaitFor wait(0);
    EXPECT_EQ(WhatFailed([&] { page->SavePDFToFile(path, true, 80, nullptr, "", false); }), "no failure");
  }
  EXPECT_EQ(kept.SelectPage(1), 1);
  EXPECT_EQ(kept.PageWidth(), 0);
  EXPECT_EQ(kept.LastErrorCode(), pdfErrOpenInput);
  EXPECT_EQ(kept.LastRenderError(),
            "Cannot open file \"" + path + "\". The file has been changed since it was first read; read it again");
  fs::remove_all(dir);
}
