// Readers beside writers of the same file, through the reader's lock: a
// reader beside in-place saves (a file with a second hard link) of a 12 MB
// BMP, a TIFF and a PNG in another process gets the old picture or the new
// one, never another, nor an error; pages counted after an append killed at each
// of its steps (TIFF, and PDF with a second hard link) are the pages that
// load.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "KillAtStep.h"
#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "platform/LockedFile.h"

using namespace newvcl32;
namespace fs = std::filesystem;

namespace {

std::string TempFolder(const std::string& name) {
  const std::string dir =
      (fs::temp_directory_path() / ("reader_beside_" + std::to_string(::getpid()) + "_" + name)).string();
  fs::remove_all(dir);
  fs::create_directory(dir);
  return dir;
}

bool SameImage(const TDIB& a, const TDIB& b) {
  return a.MemorySize() == b.MemorySize() && std::memcmp(a.DibInfoPointer(), b.DibInfoPointer(), a.MemorySize()) == 0;
}


// Runs save in a child killed before its killAt-th step (0: never); true
// when it was killed.
bool KilledAt(int killAt, const std::function<void()>& save) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    KillAtStep(killAt);
    int code = 0;
    try {
      save();
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

// Another process saves the file in place again and again, the new picture
// and the old in turn; a reader loads it all the while. Every load is the
// old picture or the new one: a reader waits for the writer and reads
// nothing of a save half made.
TEST(ReaderBesideWriter, AReaderBesideInPlaceSavesGetsTheOldPictureOrTheNew) {
  struct TCase {
    const char* Name;
    const char* Ext;
    int32_t Width, Height;  // 24 bits a pixel
    std::function<void(const TDIB&, const std::string&)> Save;
  };
  const TCase cases[] = {
      {"BMP, 12 MB", ".bmp", 2000, 2000, [](const TDIB& d, const std::string& p) { d.SaveBMPToFile(p); }},
      {"TIFF, 3 MB", ".tif", 1000, 1000,
       [](const TDIB& d, const std::string& p) { d.SaveTIFFToFile(p, false, tcNone, 0, ""); }},
      {"PNG, 1 MB", ".png", 600, 600, [](const TDIB& d, const std::string& p) { d.SavePNGToFile(p); }},
  };
  constexpr int kSaves = 40;
  int allReads = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto oldImage = fixtures::Image(c.Width, c.Height, vcl::pf24bit,
                                          [](int32_t x, int32_t y) { return (x * 77 + y * 3) & 0xFFFFFF; });
    // The new picture differs in a band of rows across the middle: each save
    // changes a fifth of the file, the rest is read as well.
    const int32_t top = c.Height * 2 / 5, bottom = c.Height * 3 / 5;
    const auto newImage = fixtures::Image(c.Width, c.Height, vcl::pf24bit, [&](int32_t x, int32_t y) {
      return y >= top && y < bottom ? (x * 5 + y * 131 + 7) & 0xFFFFFF : (x * 77 + y * 3) & 0xFFFFFF;
    });
    const std::string dir = TempFolder(c.Ext + 1);
    const std::string path = dir + "/scan" + c.Ext;
    // The pictures as this format gives them back.
    TDIB oldRead, newRead;
    c.Save(*newImage, path);
    newRead.LoadFromFile(path);
    c.Save(*oldImage, path);
    oldRead.LoadFromFile(path);
    ASSERT_FALSE(SameImage(oldRead, newRead));
    // A second name: every save changes the file in place.
    fs::create_hard_link(path, dir + "/second" + c.Ext);

    const auto start = std::chrono::steady_clock::now();
    const pid_t writer = ::fork();
    if (writer == 0) {
      int code = 0;
      try {
        // A pause after each save, as a program saves now and then: the
        // reader waiting meanwhile gets in.
        const timespec pause{0, 50000000};
        for (int i = 0; i < kSaves; ++i) {
          c.Save(i % 2 == 0 ? *newImage : *oldImage, path);
          ::nanosleep(&pause, nullptr);
        }
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    int reads = 0, olds = 0, news = 0, others = 0, failures = 0;
    std::string failure;
    int status = 0;
    for (bool running = true; running;) {
      running = ::waitpid(writer, &status, WNOHANG) == 0;
      try {
        TDIB d;
        d.LoadFromFile(path);
        ++(SameImage(d, oldRead) ? olds : SameImage(d, newRead) ? news : others);
      } catch (const std::exception& e) {
        ++failures;
        failure = e.what();
      }
      ++reads;
      // A pause, so that the writer finds the lock free now and then.
      const timespec pause{0, 500000};
      ::nanosleep(&pause, nullptr);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << c.Name << ": " << reads << " reads beside " << kSaves << " saves in " << seconds << " s: old "
              << olds << ", new " << news << ", another picture " << others << ", failed " << failures << "\n";
    EXPECT_EQ(others, 0);
    EXPECT_EQ(failures, 0) << failure;
    // After an even number of saves the file is the old picture again, under
    // both names.
    TDIB last;
    last.LoadFromFile(dir + "/second" + c.Ext);
    EXPECT_TRUE(SameImage(last, oldRead));
    EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(dir + "/second" + c.Ext));
    allReads += reads;
    fs::remove_all(dir);
  }
  ::testing::Test::RecordProperty("reads", allReads);
}

// An append killed before each of its writes, truncations and syncs in
// turn: the pages counted by name are those of the file as the reader's lock
// leaves it (put back, or with the page appended), and each of them loads.
TEST(ReaderBesideWriter, PagesCountedAfterAKilledAppendAreThePagesLoaded) {
  const auto first = fixtures::Image(600, 400, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 77 + y; });
  const auto page = fixtures::Image(500, 300, vcl::pf8bit, [](int32_t x, int32_t y) { return (x ^ y) & 255; });
  struct TCase {
    const char* Name;
    const char* Ext;
    bool Linked;       // a second hard link: the append is made in place
    bool OnlyImages;   // a PDF's images are counted and loaded
    std::function<void(const TDIB&, const std::string&)> Save;
  };
  const TCase cases[] = {
      {"TIFF", ".tif", false, false,
       [](const TDIB& d, const std::string& p) { d.SaveTIFFToFile(p, true, tcNone, 0, ""); }},
      {"PDF with a second name", ".pdf", true, true,
       [](const TDIB& d, const std::string& p) { d.SavePDFToFile(p, true, 80, nullptr, "", false); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = TempFolder(std::string("append") + (c.Ext + 1));
    const std::string path = dir + "/scan" + c.Ext, second = dir + "/second" + c.Ext;
    c.Save(*first, path);
    const std::string old = ReadWholeFile(path);
    int kills = 0, olds = 0, news = 0;
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE("killed at step " + std::to_string(killAt));
      fs::remove(path);
      fs::remove(second);
      WriteWholeFile(path, old);
      if (c.Linked) fs::create_hard_link(path, second);
      finished = !KilledAt(killAt, [&] { c.Save(*page, path); });
      int32_t pages = 0;
      ASSERT_NO_THROW(pages = TDIB::CountPagesFromFile(path, c.OnlyImages));
      ASSERT_TRUE(pages == 1 || pages == 2) << pages;
      if (ReadWholeFile(path) == old) {
        EXPECT_EQ(pages, 1);
        ++olds;
      } else {
        EXPECT_EQ(pages, 2);
        ++news;
      }
      for (int32_t p = 0; p < pages; ++p) {
        TDIB d;
        EXPECT_NO_THROW(d.LoadFromFile(path, p)) << "page " << p + 1 << " of " << pages;
        EXPECT_EQ(d.Width(), p == 0 ? first->Width() : page->Width());
      }
      if (!finished) ++kills;
    }
    EXPECT_TRUE(finished);
    std::cout << c.Name << ": " << kills << " kills, then the count found the old file " << olds
              << " times, the appended one " << news << "\n";
    // Kills with a record left: the put-back file counted, not the half-made one.
    EXPECT_GT(olds, 1);
    fs::remove_all(dir);
  }
}
