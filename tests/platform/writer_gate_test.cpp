// The writers' gate (WriterGate.h): two readers that loop over a file, each
// taking the lock before the other lets go, in threads or in processes,
// keep a writer out no longer than the reads they had begun; while a
// writer waits, a new reader waits behind it by any of the file's names
// (within its own bound and with its message), a thread that already
// reads the file does not, and no file is made for it; a writer that gives
// up says so as before and lets the readers in, and so does a killed one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "LockedFileSupport.h"
#include "TestSupport.h"
#include "platform/LockedFile.h"
#include "platform/WriterGate.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

std::string TempFolder(const std::string& name) {
  return FreshFolder(std::string(::testing::TempDir()), "writer_gate_", name);
}

std::string Locked(const std::string& path, const char* wait, const char* what) {
  return "Cannot open file \"" + path + "\". Another program holds a lock on the file (waited " + wait +
         "); nothing was " + what;
}

void Nap() {
  const timespec pause{0, 100000};
  ::nanosleep(&pause, nullptr);
}

// Waits until a writer holds the gate of path, while Going says that it
// may still come; whether it was seen.
bool GateSeen(const std::string& path, const std::function<bool()>& Going) {
  const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool seen = false;
  while (probe >= 0 && !(seen = WriterWaits(probe)) && Going()) Nap();
  if (probe >= 0) ::close(probe);
  return seen;
}

}  // namespace

// Two readers loop over a file, each holding its reading until the other
// has begun the next one (or a few milliseconds have passed), so that
// without the gate the file is never free of readers. A writer that comes
// meanwhile gets in while they still loop; once it holds the gate, each
// reader begins at most the one reading it had already passed the gate
// for. Counted in reads, not time: the readers stop after so many reads
// begun after the writer came, a far bound that a starved writer reaches.
TEST(WriterGate, TwoReadersLoopingKeepAWriterOutNoLongerThanTheirReadings) {
  constexpr int kReaders = 2, kReadsBeforeWriter = 20, kReadsAfterWriter = 10000;
  struct TShared {
    std::atomic<bool> WriterCame, WriterIn;
    std::atomic<int> Reads[kReaders];
    std::atomic<int> ReadsWhenWriterCame, ReadsWhenGateSeen, ReadsWhenWriterIn;
    std::atomic<bool> RanOut;  // a reader stopped at the far bound
    std::atomic<int> Failures;
    char Failure[200];
  };
  void* const memory = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  const TLockWaitFor wait(60000);  // a backstop: the outcome is counted
  for (const bool processes : {false, true}) {
    SCOPED_TRACE(processes ? "readers in two processes" : "readers in two threads");
    TShared& shared = *new (memory) TShared{};
    const std::string dir = TempFolder(processes ? "loop_processes" : "loop_threads");
    const std::string path = dir + "/page.bin";
    WriteWholeFile(path, "old");
    const auto total = [&] {
      int n = 0;
      for (const auto& r : shared.Reads) n += r;
      return n;
    };
    const auto reader = [&](int i) {
      for (;;) {
        if (shared.WriterCame && total() - shared.ReadsWhenWriterCame >= kReadsAfterWriter) {
          shared.RanOut = true;
          return;
        }
        if (shared.WriterIn) return;
        try {
          TFileStream file(path, fmOpenRead | fmShareDenyWrite);
          const int other = shared.Reads[1 - i];
          ++shared.Reads[i];
          const std::string read = ReadAll(file);
          if (read != "old" && read != "new") throw std::runtime_error("read \"" + read + "\"");
          // Held until the other reader has begun its next reading.
          const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
          while (shared.Reads[1 - i] == other && std::chrono::steady_clock::now() < until) Nap();
        } catch (const std::exception& e) {
          if (shared.Failures++ == 0) std::snprintf(shared.Failure, sizeof shared.Failure, "%s", e.what());
          return;
        }
      }
    };
    std::thread threads[kReaders];
    pid_t pids[kReaders] = {-1, -1};
    for (int i = 0; i < kReaders; ++i) {
      if (!processes) {
        threads[i] = std::thread(reader, i);
        continue;
      }
      pids[i] = ::fork();
      if (pids[i] == 0) {
        reader(i);
        ::_exit(0);
      }
    }
    // The writer comes once both readers loop.
    while (std::min(shared.Reads[0].load(), shared.Reads[1].load()) < kReadsBeforeWriter && shared.Failures == 0)
      Nap();
    std::string written;
    std::thread writer([&] {
      shared.ReadsWhenWriterCame = total();
      shared.WriterCame = true;
      written = WhatFailed([&] {
        TLockedFile f(path);
        shared.ReadsWhenWriterIn = total();
        shared.WriterIn = true;
        f.SetSize(0);
        f.WriteBuffer("new", 3);
        f.Commit();
      });
      shared.WriterIn = true;
    });
    // The reads counted once the gate is seen closed.
    const bool seen = GateSeen(path, [&] { return !shared.WriterIn; });
    shared.ReadsWhenGateSeen = seen ? total() : -1;
    writer.join();
    for (int i = 0; i < kReaders; ++i) {
      if (!processes) {
        threads[i].join();
        continue;
      }
      int status = 0;
      ::waitpid(pids[i], &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(shared.Failures, 0) << shared.Failure;
    EXPECT_EQ(written, "no failure");
    EXPECT_FALSE(shared.RanOut) << "the readers kept the writer out for " << kReadsAfterWriter << " reads";
    const int during = shared.ReadsWhenWriterIn - shared.ReadsWhenWriterCame;
    std::printf("%s: %d reads begun while the writer waited\n", processes ? "processes" : "threads", during);
    EXPECT_LT(during, kReadsAfterWriter);
    if (shared.ReadsWhenGateSeen >= 0) {
      EXPECT_LE(shared.ReadsWhenWriterIn - shared.ReadsWhenGateSeen, kReaders) << "readers went on past the gate";
    }
    EXPECT_EQ(ReadWholeFile(path), "new");
    fs::remove_all(dir);
  }
  ::munmap(memory, sizeof(TShared));
}

// A reader holds the file for good; a writer waits for it, and gives up at
// the end of its wait with its message. Meanwhile a new reader by the
// file's second name in another thread waits behind it and gives up at the
// end of its own (here no) wait with the reader's message; the thread that
// holds the file opens it again at once; no file is made beside it, in a
// folder that takes new files and in one that takes none. Once the writer
// has given up, a reader gets in at once.
TEST(WriterGate, NewReadersWaitBehindAWaitingWriterUntilItGivesUp) {
  for (const bool closedFolder : {false, true}) {
    SCOPED_TRACE(closedFolder ? "a folder that takes no new file" : "a folder that takes new files");
    const std::string dir = TempFolder(closedFolder ? "give_up_closed" : "give_up");
    const std::string path = dir + "/page.bin", second = dir + "/second.bin";
    WriteWholeFile(path, "old");
    fs::create_hard_link(path, second);
    if (closedFolder) fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    std::string writerFailure, otherThread, nested, afterwards;
    bool seen = false;
    size_t entries = 0;
    {
      TFileStream holder(path, fmOpenRead | fmShareDenyWrite);
      std::atomic<bool> writerDone{false};
      const TLockWaitFor writerWait(3000);
      std::thread writer([&] {
        writerFailure = WhatFailed([&] {
          TLockedFile f(path);
          f.SetSize(0);
          f.Commit();
        });
        writerDone = true;
      });
      seen = GateSeen(path, [&] { return !writerDone; });
      if (seen) {
        // Readers that come now: with no wait at all.
        const TLockWaitFor readerWait(0);
        std::thread([&] {
          otherThread = WhatFailed([&] { TFileStream r(second, fmOpenRead | fmShareDenyWrite); });
        }).join();
        nested = WhatFailed([&] {
          TFileStream r(second, fmOpenRead | fmShareDenyWrite);
          if (ReadAll(r) != "old") throw std::runtime_error("not the old content");
        });
        entries = size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
      }
      writer.join();
      const TLockWaitFor readerWait(0);
      std::thread([&] { afterwards = WhatFailed([&] { TFileStream r(second, fmOpenRead | fmShareDenyWrite); }); })
          .join();
    }
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_TRUE(seen) << "the writer never closed the gate: " << writerFailure;
    EXPECT_EQ(writerFailure, Locked(path, "3 s", "written"));
    EXPECT_EQ(otherThread, Locked(second, "0 s", "read"));
    EXPECT_EQ(nested, "no failure");
    EXPECT_EQ(entries, 2u);  // the file's two names
    EXPECT_EQ(afterwards, "no failure");
    EXPECT_EQ(ReadWholeFile(path), "old");
    fs::remove_all(dir);
  }
}

// A writer in another process waits behind a reader, its gate closed, and
// is killed: the gate goes with it, and a new reader gets in at once.
TEST(WriterGate, AKilledWriterLeavesTheGateOpen) {
  const std::string dir = TempFolder("killed");
  const std::string path = dir + "/page.bin";
  WriteWholeFile(path, "old");
  TFileStream holder(path, fmOpenRead | fmShareDenyWrite);
  const pid_t pid = ::fork();
  if (pid == 0) {
    TLockedFile::SetLockWait(600000);
    try {
      TLockedFile f(path);
    } catch (...) {
    }
    ::_exit(0);
  }
  const bool seen = GateSeen(path, [&] { return ::waitpid(pid, nullptr, WNOHANG) == 0; });
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(seen) << "the writer never closed the gate";
  EXPECT_TRUE(WIFSIGNALED(status));
  std::string afterwards;
  {
    const TLockWaitFor readerWait(0);
    std::thread([&] {
      afterwards = WhatFailed([&] {
        TFileStream r(path, fmOpenRead | fmShareDenyWrite);
        if (ReadAll(r) != "old") throw std::runtime_error("not the old content");
      });
    }).join();
  }
  EXPECT_EQ(afterwards, "no failure");
  fs::remove_all(dir);
}
