// Appending pages to TIFF and PDF files without losing or damaging them:
// two processes appending to one file at once, a full disk (a file size
// limit in a child process), a TIFF whose last link points into its own
// pixels, files and folders without write permission, hard links, and the
// system's reason in every PDF write failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/pdf/PdfComponent.h"
#include "platform/LockedFile.h"

using namespace newvcl32;
namespace fs = std::filesystem;

namespace {

std::string Temp(const std::string& name) {
  return (fs::temp_directory_path() / ("append_safety_" + std::to_string(::getpid()) + "_" + name)).string();
}

// A page told apart by its width: 72 dpi, so that a PDF page is as many
// points wide as the image has pixels.
std::unique_ptr<TDIB> PageOfWidth(int32_t width, TPixelFormat format) {
  return fixtures::Image(width, 40, format, [](int32_t x, int32_t y) { return (x / 3 + y / 5) % 2; }, 72);
}

struct TFormat {
  const char* Name;
  const char* Extension;
  TPixelFormat PageFormat;
  std::function<void(const TDIB&, const std::string&)> Append;
  // The width of every page, in page order.
  std::function<std::vector<int32_t>(const std::string&)> Widths;
};

std::vector<int32_t> TiffWidths(const std::string& path) {
  std::vector<int32_t> widths;
  const int32_t pages = TDIB::CountPagesFromFile(path, false);
  for (int32_t page = 0; page < pages; ++page) {
    TDIB d;
    d.LoadFromFile(path, page);
    widths.push_back(int32_t(d.Width()));
  }
  return widths;
}

std::vector<int32_t> PdfWidths(const std::string& path) {
  std::vector<int32_t> widths;
  TPdfComponent pdf;
  if (pdf.LoadFromFile(path, "") != 1) return widths;
  for (int32_t page = 1; page <= pdf.PageCount(); ++page) {
    pdf.SelectPage(page);
    widths.push_back(int32_t(pdf.PageWidth() + 0.5));
  }
  return widths;
}

const TFormat kFormats[] = {
    {"TIFF", ".tif", vcl::pf1bit,
     [](const TDIB& d, const std::string& path) { d.SaveTIFFToFile(path, true, tcDefault, 0, ""); }, TiffWidths},
    {"PDF", ".pdf", vcl::pf8bit,
     [](const TDIB& d, const std::string& path) { d.SavePDFToFile(path, true, 80, nullptr, "", false); }, PdfWidths},
};

std::string MessageOf(const std::function<void()>& action) { return fixtures::MessageOf(action); }

}  // namespace

// Two processes append 8 pages each to the same file at once; every page
// is kept, each once.
TEST(AppendSafety, TwoProcessesAppendingAtOnceKeepEveryPage) {
  for (const TFormat& f : kFormats) {
    SCOPED_TRACE(f.Name);
    const std::string path = Temp(std::string("concurrent") + f.Extension);
    fs::remove(path);
    f.Append(*PageOfWidth(100, f.PageFormat), path);
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int32_t process = 0; process < 2; ++process) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) > 0) {
        }
        int failures = 0;
        for (int32_t i = 0; i < 8; ++i) {
          try {
            f.Append(*PageOfWidth(20 + 8 * process + i, f.PageFormat), path);
          } catch (...) {
            ++failures;
          }
        }
        ::_exit(failures);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // both start together
    for (pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<int32_t> widths = f.Widths(path);
    ASSERT_EQ(widths.size(), 17u);
    EXPECT_EQ(widths[0], 100);
    std::sort(widths.begin(), widths.end());
    std::vector<int32_t> expected;
    for (int32_t w = 20; w < 36; ++w) expected.push_back(w);
    expected.push_back(100);
    EXPECT_EQ(widths, expected);
    fs::remove(path);
  }
}

// A full disk during an append leaves the file byte for byte as it was,
// says why, and the next append works.
TEST(AppendSafety, AFullDiskLeavesTheFileAsItWas) {
  for (const TFormat& f : kFormats) {
    SCOPED_TRACE(f.Name);
    const std::string path = Temp(std::string("full") + f.Extension);
    fs::remove(path);
    f.Append(*PageOfWidth(50, f.PageFormat), path);
    const std::string before = ReadWholeFile(path);
    auto big = fixtures::Image(600, 600, f.PageFormat, [](int32_t x, int32_t y) { return (x * 7 + y * 13) % 5 == 0; });
    const int code = RunInChild(
        [&] {
          const std::string message = MessageOf([&] { f.Append(*big, path); });
          return message.find("File too large") != std::string::npos ? 0 : 1;
        },
        rlim_t(before.size() + 200));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ReadWholeFile(path) == before) << "the file was changed";
    f.Append(*PageOfWidth(60, f.PageFormat), path);
    EXPECT_EQ(f.Widths(path), (std::vector<int32_t>{50, 60}));
    fs::remove(path);
  }
}

TEST(AppendSafety, AFullDiskMessageNamesTheReason) {
  const std::string path = Temp("full_message.pdf");
  fs::remove(path);
  PageOfWidth(50, vcl::pf8bit)->SavePDFToFile(path, true, 80, nullptr, "", false);
  const std::string before = ReadWholeFile(path);
  auto big = fixtures::Image(600, 600, vcl::pf8bit, [](int32_t x, int32_t y) { return (x * 7 + y * 13) % 251; });
  const int code = RunInChild(
      [&] {
        const std::string message = MessageOf([&] { big->SavePDFToFile(path, true, 80, nullptr, "", false); });
        return message == "PDF parsing error code: 403 (Could not open output file) " + path + ": File too large" ? 0 : 1;
      },
      rlim_t(before.size() + 200));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ReadWholeFile(path) == before) << "the file was changed";
  fs::remove(path);
}

// A TIFF whose last page links into its own pixels (or past the end): an
// append would follow the link and write the new page's link into the old
// pixels. It is refused and the file stays as it was.
TEST(AppendSafety, ATiffWhoseLastLinkIsDamagedIsLeftAsItWas) {
  const std::string path = Temp("damaged_link.tif");
  fs::remove(path);
  // Black 8-bit pixels, stored uncompressed: zeros that read as an empty
  // directory whose link is 0.
  fixtures::Blank(64, 32, vcl::pf8bit, 72)->SaveTIFFToFile(path, false, tcNone, 0, "");
  uint64_t linkAt = 0, pixelsAt = 0;
  {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
    pixelsAt = offsets[0];
    const uint64_t dir = TIFFCurrentDirOffset(t);
    TIFFClose(t);
    const std::string bytes = ReadWholeFile(path);
    ASSERT_EQ(bytes.substr(0, 2), "II");
    const uint32_t entries = uint8_t(bytes[dir]) | uint32_t(uint8_t(bytes[dir + 1])) << 8;
    linkAt = dir + 2 + 12 * entries;
  }
  const std::string good = ReadWholeFile(path);
  for (const uint64_t target : {pixelsAt + 64, uint64_t(good.size() + 1000)}) {
    SCOPED_TRACE(target);
    std::string damaged = good;
    for (int i = 0; i < 4; ++i) damaged[linkAt + i] = char(target >> (8 * i) & 0xFF);
    WriteWholeFile(path, damaged);
    const std::string message =
        MessageOf([&] { PageOfWidth(30, vcl::pf1bit)->SaveTIFFToFile(path, true, tcDefault, 0, ""); });
    EXPECT_EQ(message, "Cannot append to this TIFF: the link after page 1 leads to no valid page");
    EXPECT_TRUE(ReadWholeFile(path) == damaged) << "the damaged file was changed";
  }
  fs::remove(path);
}

// Write permission is honoured by both writers, also for the super-user;
// a folder without it takes no new file, but a writable file in it is
// appended to in place.
TEST(AppendSafety, FilesAndFoldersWithoutWritePermission) {
  for (const TFormat& f : kFormats) {
    SCOPED_TRACE(f.Name);
    const std::string dir = Temp(std::string("readonly_") + f.Name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = dir + "/doc" + f.Extension;
    f.Append(*PageOfWidth(50, f.PageFormat), path);
    const std::string before = ReadWholeFile(path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string message = MessageOf([&] { f.Append(*PageOfWidth(60, f.PageFormat), path); });
    EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
    EXPECT_TRUE(ReadWholeFile(path) == before) << "the file was changed";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string other = dir + "/new" + f.Extension;
    EXPECT_NE(MessageOf([&] { f.Append(*PageOfWidth(60, f.PageFormat), other); }).find("Permission denied"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(other));
    f.Append(*PageOfWidth(70, f.PageFormat), path);
    EXPECT_EQ(f.Widths(path), (std::vector<int32_t>{50, 70}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
}

// An append through one of two hard links shows under both names.
TEST(AppendSafety, HardLinksKeepSharingOneFile) {
  for (const TFormat& f : kFormats) {
    SCOPED_TRACE(f.Name);
    const std::string path = Temp(std::string("link_a") + f.Extension), other = Temp(std::string("link_b") + f.Extension);
    fs::remove(path);
    fs::remove(other);
    f.Append(*PageOfWidth(50, f.PageFormat), path);
    fs::create_hard_link(path, other);
    f.Append(*PageOfWidth(60, f.PageFormat), other);
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    EXPECT_EQ(f.Widths(path), (std::vector<int32_t>{50, 60}));
    EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(other));
    fs::remove(path);
    fs::remove(other);
  }
}

// Every failure to write a PDF file carries the system's reason.
TEST(AppendSafety, PdfWriteFailuresSayWhy) {
  const std::string dir = Temp("pdf_reasons");
  fs::remove_all(dir);
  fs::create_directory(dir);
  fs::create_directory(dir + "/folder.pdf");
  fs::create_directory(dir + "/locked");
  fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  const std::string prefix = "PDF parsing error code: 403 (Could not open output file) ";
  const struct {
    std::string Path, Reason;
  } cases[] = {
      {dir + "/none/x.pdf", "No such file or directory"},
      {dir + "/locked/x.pdf", "Permission denied"},
      {dir + "/folder.pdf", "Is a directory"},
  };
  auto page = PageOfWidth(10, vcl::pf8bit);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    for (const bool append : {true, false})
      EXPECT_EQ(MessageOf([&] { page->SavePDFToFile(c.Path, append, 80, nullptr, "", false); }),
                prefix + c.Path + ": " + c.Reason);
  }
  fs::permissions(dir + "/locked", fs::perms::owner_all);
  fs::remove_all(dir);
}

// A PDF save that waits too long, is refused or runs out of space raises
// the file error every other format's save raises, with code 403's text.
TEST(AppendSafety, PdfSaveFailuresAreTheFileErrorsOfEveryFormat) {
  const std::string dir = Temp("pdf_classes");
  fs::remove_all(dir);
  fs::create_directory(dir);
  fs::create_directory(dir + "/locked");
  fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  const std::string prefix = "PDF parsing error code: 403 (Could not open output file) ";
  auto page = PageOfWidth(10, vcl::pf8bit);
  const std::string path = dir + "/held.pdf";
  page->SavePDFToFile(path, true, 80, nullptr, "", false);
  {
    const int held = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int64_t wait = vcl::TLockedFile::LockWait();
    vcl::TLockedFile::SetLockWait(0);
    std::string message = "no lock error";
    try {
      page->SavePDFToFile(path, true, 80, nullptr, "", false);
    } catch (const vcl::EFileLockedError& e) {
      message = e.Message;
    }
    vcl::TLockedFile::SetLockWait(wait);
    ::close(held);
    EXPECT_EQ(message, prefix + path + ": Another program holds a lock on the file (waited 0 s); nothing was written");
  }
  std::string refused = "not refused";
  try {
    page->SavePDFToFile(dir + "/locked/x.pdf", true, 80, nullptr, "", false);
  } catch (const vcl::EFileUpdateError<vcl::EFCreateError>& e) {
    refused = e.Message;
  }
  EXPECT_EQ(refused, prefix + dir + "/locked/x.pdf: Permission denied");
  const std::string full = dir + "/full.pdf";
  const auto big = fixtures::Image(600, 600, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 7919 + y * 104729; }, 72);
  const int result = RunInChild([&] {
    try {
      big->SavePDFToFile(full, true, 95, nullptr, "", false);
    } catch (const vcl::EFileUpdateError<vcl::EWriteError>& e) {
      return e.ErrorCode == EFBIG && e.Message == prefix + full + ": File too large" ? 0 : 1;
    }
    return 2;
  }, 4096);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(full));
  fs::permissions(dir + "/locked", fs::perms::owner_all);
  fs::remove_all(dir);
}

// Each code the component adds has its own text.
TEST(AppendSafety, EveryComponentCodeHasAText) {
  std::set<std::string> texts;
  for (const int32_t code : {pdfErrRender, pdfErrRenderTooLarge, pdfErrImage, pdfErrNoSelection}) {
    SCOPED_TRACE(code);
    EXPECT_NE(PdfErrorText(code), "Unexpected error");
    texts.insert(PdfErrorText(code));
  }
  EXPECT_EQ(texts.size(), 4u);
}
