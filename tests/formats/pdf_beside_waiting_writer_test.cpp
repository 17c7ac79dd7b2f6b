// A PDF read where it lies while a writer waits for it: the program holds
// the reader's lock, a writer waits with the file's gate closed
// (platform/WriterGate.h), and the PDF worker, which reads the file through
// its own descriptor without any lock, still answers; the writer gets in
// once the program lets go.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "platform/LockedFile.h"
#include "platform/WriterGate.h"

using namespace newvcl32;
namespace fs = std::filesystem;

TEST(PdfBesideWaitingWriter, TheWorkerReadsAHeldFileWhileAWriterWaits) {
  const std::string path =
      (fs::temp_directory_path() / ("pdf_beside_writer_" + std::to_string(::getpid()) + ".pdf")).string();
  fs::remove(path);
  const auto first = fixtures::Image(300, 200, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 77 + y; });
  const auto second = fixtures::Image(200, 100, vcl::pf8bit, [](int32_t x, int32_t y) { return (x ^ y) & 255; });
  first->SavePDFToFile(path, true, 80, nullptr, "", false);
  second->SavePDFToFile(path, true, 80, nullptr, "", false);
  const int64_t oldWait = vcl::TLockedFile::LockWait();
  vcl::TLockedFile::SetLockWait(60000);  // a backstop; the writer gets in once let
  std::atomic<bool> writerIn{false};
  std::string writerFailure;
  int32_t pages = 0, width = 0;
  bool seen = false, stillWaiting = false;
  std::string readFailure;
  std::thread writer;
  {
    vcl::TFileStream held(path, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    writer = std::thread([&] {
      try {
        vcl::TLockedFile f(path);
        writerIn = true;
      } catch (const std::exception& e) {
        writerFailure = e.what();
        writerIn = true;
      }
    });
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (probe >= 0 && !(seen = vcl::WriterWaits(probe)) && !writerIn) ::usleep(100);
    try {
      pages = TDIB::CountPagesFromStream(held, true);
      TDIB page;
      held.SetPosition(0);
      page.LoadFromStream(held, 1);
      width = page.Width();
    } catch (const std::exception& e) {
      readFailure = e.what();
    }
    stillWaiting = probe >= 0 && vcl::WriterWaits(probe) && !writerIn;
    if (probe >= 0) ::close(probe);
    // The held stream goes here: the writer gets in.
  }
  writer.join();
  vcl::TLockedFile::SetLockWait(oldWait);
  EXPECT_TRUE(seen) << "the writer never closed the gate";
  EXPECT_EQ(readFailure, "");
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(width, second->Width());
  EXPECT_TRUE(stillWaiting) << "the reading did not happen while the writer waited";
  EXPECT_TRUE(writerIn);
  EXPECT_EQ(writerFailure, "");
  fs::remove(path);
}
