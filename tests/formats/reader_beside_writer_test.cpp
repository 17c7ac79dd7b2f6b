// Readers beside writers of the same file, through the reader's lock:
// readers beside in-place saves (a file with a second hard link) of a 3 MB
// BMP, TIFF and PNG in other processes get the old picture or the new one,
// never another, nor an error, and hold the file together; pages counted
// after an append killed at each of its steps (TIFF, and PDF with a second
// hard link) are the pages that load.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <set>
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
  return FreshFolder((fs::temp_directory_path() / "").string(), "reader_beside_", name);
}

bool SameImage(const TDIB& a, const TDIB& b) {
  return a.MemorySize() == b.MemorySize() && std::memcmp(a.DibInfoPointer(), b.DibInfoPointer(), a.MemorySize()) == 0;
}

}  // namespace

// Another process saves the file in place again and again, the new picture
// and the old in turn; readers in other processes load it all the while.
// Every load is the old picture or the new one: a reader waits for the
// writer and reads nothing of a save half made. Readers share the lock, so
// two of them may hold the file at once: the kernel's list of locks
// (/proc/locks), sampled meanwhile, shows how often they did.
TEST(ReaderBesideWriter, AReaderBesideInPlaceSavesGetsTheOldPictureOrTheNew) {
  // 1000 x 1000 pixels of 24 bits: 3 MB in each format, whose save takes
  // long enough for loads to begin during most saves. The sanitizer build,
  // some times slower, saves a smaller picture (0.75 MB) and reads it fewer
  // times. (The bench of in-place saves measures 12 MB files.)
  const int32_t side = kSanitizedBuild ? 500 : 1000;
  struct TCase {
    const char* Name;
    const char* Ext;
    std::function<void(const TDIB&, const std::string&)> Save;
  };
  const TCase cases[] = {
      {"BMP", ".bmp", [](const TDIB& d, const std::string& p) { d.SaveBMPToFile(p); }},
      {"TIFF", ".tif", [](const TDIB& d, const std::string& p) { d.SaveTIFFToFile(p, false, tcNone, 0, ""); }},
      {"PNG", ".png", [](const TDIB& d, const std::string& p) { d.SavePNGToFile(p); }},
  };
  // Between two saves the readers read the file so many times (in all).
  constexpr int kSaves = 12, kReaders = 4, kReadsBetweenSaves = kSanitizedBuild ? 8 : 12;
  // What the writer and the readers tell, in memory shared with them.
  struct TCounts {
    std::atomic<int> Reads, Olds, News, Others, Failures;
    std::atomic<int> DuringSaves;  // loads begun while the writer saved
    char Failure[200];
  };
  struct TShared {
    std::atomic<bool> Stop;
    std::atomic<bool> Saving;               // the writer is in a save
    std::atomic<int64_t> SavingNanoseconds;  // the time it spent in them
    char WriterFailure[200];
    TCounts Readers[kReaders];
  };
  const auto ReadsSoFar = [](const TShared& shared) {
    int reads = 0;
    for (const TCounts& r : shared.Readers) reads += r.Reads;
    return reads;
  };
  void* const memory = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  TShared& shared = *new (memory) TShared{};
  int allReads = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Noise, which no format compresses: a PNG is as large as the others.
    const auto noise = [](uint32_t seed, int32_t x, int32_t y) {
      uint32_t h = (uint32_t(y) * 65537u + uint32_t(x)) * 2654435761u ^ seed;
      h ^= h >> 15;
      h *= 2246822519u;
      h ^= h >> 13;
      return int32_t(h & 0xFFFFFF);
    };
    const auto oldImage =
        fixtures::Image(side, side, vcl::pf24bit, [&](int32_t x, int32_t y) { return noise(1, x, y); });
    // The new picture differs in a band of rows across the middle: each save
    // changes a fifth of the file, the rest is read as well.
    const int32_t top = side * 2 / 5, bottom = side * 3 / 5;
    const auto newImage = fixtures::Image(side, side, vcl::pf24bit, [&](int32_t x, int32_t y) {
      return noise(y >= top && y < bottom ? 2 : 1, x, y);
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
    const auto bytes = fs::file_size(path);
    EXPECT_GT(bytes, uint64_t(side) * uint64_t(side) * 3 * 99 / 100);
    // A second name: every save changes the file in place.
    fs::create_hard_link(path, dir + "/second" + c.Ext);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    char lockedFile[64];  // as /proc/locks names the file
    std::snprintf(lockedFile, sizeof lockedFile, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));

    shared.Stop = false;
    shared.SavingNanoseconds = 0;
    shared.WriterFailure[0] = 0;
    for (TCounts& r : shared.Readers) {
      r.Reads = r.Olds = r.News = r.Others = r.Failures = r.DuringSaves = 0;
      r.Failure[0] = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t writer = ::fork();
    if (writer == 0) {
      int code = 0;
      try {
        // After each save a pause, as a program saves now and then, until
        // the readers have read the file so many times more (or a second
        // has passed).
        for (int i = 0; i < kSaves; ++i) {
          shared.Saving = true;
          const auto begin = std::chrono::steady_clock::now();
          c.Save(i % 2 == 0 ? *newImage : *oldImage, path);
          shared.SavingNanoseconds += (std::chrono::steady_clock::now() - begin).count();
          shared.Saving = false;
          const int target = ReadsSoFar(shared) + kReadsBetweenSaves;
          for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
               ReadsSoFar(shared) < target && std::chrono::steady_clock::now() < end;) {
            const timespec nap{0, 1000000};
            ::nanosleep(&nap, nullptr);
          }
        }
      } catch (const std::exception& e) {
        std::snprintf(shared.WriterFailure, sizeof shared.WriterFailure, "%s", e.what());
        code = 1;
      }
      ::_exit(code);
    }
    pid_t readers[kReaders];
    for (int i = 0; i < kReaders; ++i) {
      readers[i] = ::fork();
      if (readers[i] != 0) continue;
      TCounts& r = shared.Readers[i];
      uint32_t random = 12345u + uint32_t(i) * 7919u;
      int64_t quickest = 0;  // ns: a load that did not wait (0: none yet)
      while (!shared.Stop) {
        try {
          TDIB d;
          const auto begin = std::chrono::steady_clock::now();
          if (shared.Saving) ++r.DuringSaves;
          d.LoadFromFile(path);
          const int64_t took = (std::chrono::steady_clock::now() - begin).count();
          quickest = quickest == 0 ? took : std::min(quickest, took);
          ++(SameImage(d, oldRead) ? r.Olds : SameImage(d, newRead) ? r.News : r.Others);
        } catch (const std::exception& e) {
          ++r.Failures;
          std::snprintf(r.Failure, sizeof r.Failure, "%s", e.what());
        }
        ++r.Reads;
        // A pause: while the writer saves, of up to twelve loads, so that
        // the writer, which takes the lock only once no reader holds it,
        // finds it free soon while the readers still try to read during
        // every save; between saves a short one, so that readers meet. A
        // long pause ends with the save.
        random = random * 1664525u + 1013904223u;
        const bool saving = shared.Saving;
        const int64_t unit = quickest == 0 ? 1000000 : quickest;
        const auto pause =
            std::chrono::nanoseconds((saving ? 12 * unit : unit / 4) * int64_t(random >> 16) / 65536);
        for (const auto end = std::chrono::steady_clock::now() + pause;
             std::chrono::steady_clock::now() < end && shared.Saving == saving && !shared.Stop;) {
          const timespec nap{0, 1000000};
          ::nanosleep(&nap, nullptr);
        }
      }
      ::_exit(0);
    }
    // Meanwhile the readers holding the file at the same moment.
    int samples = 0, together = 0, maxTogether = 0;
    bool listed = false;  // the kernel lists the file's locks
    int status = 0;
    while (::waitpid(writer, &status, WNOHANG) == 0) {
      // "1: FLOCK  ADVISORY  READ  <pid> <device>:<inode> 0 EOF"; a
      // request waiting is marked "->".
      std::ifstream locks("/proc/locks");
      std::set<std::string> holders;
      for (std::string line; std::getline(locks, line);) {
        const auto at = line.find(lockedFile);
        if (at == std::string::npos) continue;
        listed = true;
        if (line.find("->") != std::string::npos || line.find(" READ ") == std::string::npos) continue;
        const auto pid = line.rfind(' ', at - 1);
        holders.insert(line.substr(pid + 1, at - pid - 1));
      }
      const int holding = int(holders.size());
      ++samples;
      together += holding >= 2;
      maxTogether = std::max(maxTogether, holding);
      const timespec pause{0, 1000000};
      ::nanosleep(&pause, nullptr);
    }
    shared.Stop = true;
    for (const pid_t reader : readers) {
      int readerStatus = 0;
      ::waitpid(reader, &readerStatus, 0);
      EXPECT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0) << "a reader failed";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer failed: " << shared.WriterFailure;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int reads = 0, olds = 0, news = 0, others = 0, failures = 0, duringSaves = 0;
    std::string failure;
    for (const TCounts& r : shared.Readers) {
      reads += r.Reads;
      olds += r.Olds;
      news += r.News;
      others += r.Others;
      failures += r.Failures;
      duringSaves += r.DuringSaves;
      if (r.Failures) failure = r.Failure;
    }
    std::cout << c.Name << ", " << std::round(double(bytes) / 1e5) / 10 << " MB: " << reads << " reads by " << kReaders
              << " readers beside " << kSaves << " saves in " << seconds << " s (saving "
              << double(shared.SavingNanoseconds) / 1e9 << " s, " << duringSaves << " loads begun during a save): old "
              << olds << ", new " << news
              << ", another picture " << others << ", failed " << failures
              << "; readers held the file two or more at once in " << together << " of " << samples
              << " looks at the locks (at most " << maxTogether << ")\n";
    EXPECT_EQ(others, 0);
    EXPECT_EQ(failures, 0) << failure;
    // Both pictures were read: the readers read between the saves; and
    // they tried during the saves, where a reader that did not wait would
    // meet a half-made file.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
    EXPECT_GT(duringSaves, 0);
    // Readers do not wait for each other (where the kernel lists its locks).
    if (listed) {
      EXPECT_GT(together, 0) << "no two readers held the file at once";
    }
    // After an even number of saves the file is the old picture again, under
    // both names.
    TDIB last;
    last.LoadFromFile(dir + "/second" + c.Ext);
    EXPECT_TRUE(SameImage(last, oldRead));
    EXPECT_EQ(ReadWholeFile(path), ReadWholeFile(dir + "/second" + c.Ext));
    allReads += reads;
    fs::remove_all(dir);
  }
  ::munmap(memory, sizeof(TShared));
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
