// Readers and writers of one file looping side by side, for the test of
// their turns and for its bench.
//
//   TTurnsSetup     how many readers and writers, in threads or processes,
//                   saving whole or in place, for how long, with what bound
//   TTurnsOutcome   what they did: counts, refusals, the longest waits,
//                   the saves that passed a waiting reader
//   RunTurns        runs them on a file and gathers their outcome
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/LockedFile.h"
#include "platform/Streams.h"
#include "platform/WriterGate.h"

struct TTurnsSetup {
  int Readers = 1, Writers = 1;
  bool Processes = false;  // each in a process of its own, else threads of this one
  bool InPlace = false;    // saves change the file in place (Commit), else whole (CommitWhole)
  int Milliseconds = 1000; // how long they loop
  int64_t BoundMs = 5000;  // the lock's bound for each of them
  int Bytes = 16384;       // the file's length
  bool WatchSteps = true;  // the gate's steps watched (TTurnsOutcome's counts from marks)
};

struct TTurnsOutcome {
  long Reads = 0, Saves = 0;
  long ReadRefusals = 0, SaveRefusals = 0;
  long Wrong = 0;  // a read of a mixed file, or another failure
  long FewestTurns = 0;  // the fewest reads or saves of any one of them
  // The gate's own order (WriterGate.h, note 7): how often a reader waited
  // with its mark on the file, the most locks that writers took of that
  // file meanwhile, and the most that one writer took; counts of turns
  // that the scheduler cannot move. Complete: every step was kept.
  long MarkedWaits = 0, MostSavesPassingAReader = 0, MostSavesOfOneWriterPassingAReader = 0;
  // Whole saves that left readers waiting at the file they replaced, and
  // the writers' next locks taken before those readers stopped waiting
  // there.
  long ReplacedWithReaders = 0, TakenBeforeReadersLeft = 0;
  bool Complete = true;
  // The most saves that others finished while one writer waited for its
  // turn, from its start: a count of turns that the scheduler moves.
  long MostSavesPassingAWriter = 0;
  double WorstReadMs = 0, WorstSaveMs = 0;
  char Failure[240] = {};
};

namespace turns_detail {

// A step of the turns (vcl::TTurnStep) of one of them, on a file.
struct TStepSeen {
  int Who;
  vcl::TTurnStep Step;
  uint64_t Device, Inode;
};
constexpr long kSteps = long(1) << 18;
constexpr int kMost = 64;  // readers and writers

struct TShared {
  std::atomic<long> Reads, Saves, ReadRefusals, SaveRefusals, Wrong;
  std::atomic<long> WorstReadUs, WorstSaveUs, PassingWriter;
  std::atomic<int> Failures, Started;
  std::atomic<long> Turns[kMost];
  char Failure[240];
  // The steps in the order they were told: each takes the next place.
  std::atomic<long> StepsTold;
  TStepSeen Steps[kSteps];
};

// Shared with the processes forked; who each thread is.
inline TShared* gWatched = nullptr;
inline thread_local int gWho = -1;

// The gate's watcher: told by each waiter after the step, before it goes on.
inline void Watch(vcl::TTurnStep step, int fd) {
  struct stat st {};
  if (gWatched == nullptr || gWho < 0 || ::fstat(fd, &st) != 0) return;
  const long at = gWatched->StepsTold++;
  if (at < kSteps) gWatched->Steps[at] = TStepSeen{gWho, step, uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// Goes through the steps in their order: while a reader waits with its
// mark on a file, the locks of that file that writers take pass it; a
// writer that left readers waiting at the file it replaced takes its next
// lock after they stopped waiting there.
inline void CountPasses(const TShared& shared, int readers, TTurnsOutcome& outcome) {
  struct TWait {
    bool On = false;
    long Id = 0;  // the step that began it
    uint64_t Device = 0, Inode = 0;
    long Passes = 0;
    std::array<long, kMost> ByWriter{};
  };
  std::vector<TWait> waits(static_cast<size_t>(readers));
  // For each writer, the waits it left behind at the file it replaced.
  std::array<std::vector<std::pair<size_t, long>>, kMost> leftBehind;
  auto end = [&](TWait& w) {
    outcome.MostSavesPassingAReader = std::max(outcome.MostSavesPassingAReader, w.Passes);
    w = TWait{};
  };
  const long told = std::min(shared.StepsTold.load(), kSteps);
  outcome.Complete = shared.StepsTold.load() <= kSteps;
  for (long i = 0; i < told; ++i) {
    const TStepSeen& s = shared.Steps[i];
    if (s.Step == vcl::TTurnStep::WriterLeftReaders) {
      ++outcome.ReplacedWithReaders;
      for (size_t r = 0; r < waits.size(); ++r)
        if (waits[r].On && waits[r].Device == s.Device && waits[r].Inode == s.Inode)
          leftBehind[size_t(s.Who)].emplace_back(r, waits[r].Id);
      continue;
    }
    if (s.Step == vcl::TTurnStep::WriterServed) {
      for (const auto& [r, id] : leftBehind[size_t(s.Who)])
        if (waits[r].On && waits[r].Id == id) {
          ++outcome.TakenBeforeReadersLeft;
          break;
        }
      leftBehind[size_t(s.Who)].clear();
      for (TWait& w : waits)
        if (w.On && w.Device == s.Device && w.Inode == s.Inode) {
          ++w.Passes;
          outcome.MostSavesOfOneWriterPassingAReader =
              std::max(outcome.MostSavesOfOneWriterPassingAReader, ++w.ByWriter[size_t(s.Who)]);
        }
      continue;
    }
    if (s.Who >= readers) continue;
    TWait& w = waits[size_t(s.Who)];
    end(w);
    if (s.Step == vcl::TTurnStep::ReaderWaits) {
      ++outcome.MarkedWaits;
      w.On = true;
      w.Id = i;
      w.Device = s.Device;
      w.Inode = s.Inode;
    }
  }
  for (TWait& w : waits) end(w);
}

inline void Worst(std::atomic<long>& worst, long us) {
  long seen = worst.load();
  while (us > seen && !worst.compare_exchange_weak(seen, us)) {
  }
}

inline void Fail(TShared& shared, const char* what) {
  ++shared.Wrong;
  if (shared.Failures++ == 0) std::snprintf(shared.Failure, sizeof shared.Failure, "%s", what);
}

// One reader or writer until the end; each save writes one letter over the
// whole file, so that a read of more than one letter is a mixed file.
inline void Loop(TShared& shared, const TTurnsSetup& setup, const std::string& path, bool writer, int who) {
  using clock = std::chrono::steady_clock;
  // They begin together, however long a process takes to start.
  gWho = who;
  ++shared.Started;
  while (shared.Started < setup.Readers + setup.Writers) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto end = clock::now() + std::chrono::milliseconds(setup.Milliseconds);
  std::string content(size_t(setup.Bytes), 'a');
  for (int turn = 0; clock::now() < end; ++turn) {
    const auto began = clock::now();
    const long savesBefore = shared.Saves;
    try {
      if (writer) {
        vcl::TLockedFile f(path);
        Worst(shared.PassingWriter, shared.Saves - savesBefore);
        Worst(shared.WorstSaveUs, long(std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - began).count()));
        std::fill(content.begin(), content.end(), char('a' + (who * 7 + turn) % 26));
        f.SetPosition(0);
        f.WriteBuffer(content.data(), int64_t(content.size()));
        if (setup.InPlace)
          f.Commit();
        else
          f.CommitWhole();
        ++shared.Saves;
        ++shared.Turns[who];
      } else {
        vcl::TFileStream f(path, vcl::fmOpenRead | vcl::fmShareDenyWrite);
        Worst(shared.WorstReadUs, long(std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - began).count()));
        std::string read(size_t(setup.Bytes), '\0');
        if (f.Read(read.data(), int64_t(read.size())) != int64_t(read.size()) ||
            read.find_first_not_of(read[0]) != std::string::npos)
          Fail(shared, "a mixed or short file was read");
        ++shared.Reads;
        ++shared.Turns[who];
      }
    } catch (const vcl::EFileLockedError& e) {
      ++(writer ? shared.SaveRefusals : shared.ReadRefusals);
      if (shared.Failures++ == 0) std::snprintf(shared.Failure, sizeof shared.Failure, "%s", e.Message.c_str());
    } catch (const std::exception& e) {
      Fail(shared, e.what());
    }
  }
}

}  // namespace turns_detail

inline TTurnsOutcome RunTurns(const TTurnsSetup& setup, const std::string& path) {
  using namespace turns_detail;
  {
    vcl::TFileStream f(path, vcl::fmCreate);
    const std::string content(size_t(setup.Bytes), 'a');
    f.WriteBuffer(content.data(), int64_t(content.size()));
  }
  void* const memory = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  TTurnsOutcome outcome;
  if (memory == MAP_FAILED) {
    outcome.Wrong = 1;
    return outcome;
  }
  TShared& shared = *new (memory) TShared{};
  const int64_t bound = vcl::TLockedFile::LockWait();
  vcl::TLockedFile::SetLockWait(setup.BoundMs);
  if (setup.WatchSteps) {
    gWatched = &shared;
    vcl::TurnsWatch() = Watch;
  }
  std::vector<pid_t> pids;
  std::vector<std::thread> threads;
  for (int i = 0; i < setup.Readers + setup.Writers; ++i) {
    const bool writer = i >= setup.Readers;
    if (setup.Processes) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        Loop(shared, setup, path, writer, i);
        ::_exit(0);
      }
      pids.push_back(pid);
    } else {
      threads.emplace_back([&, writer, i] { Loop(shared, setup, path, writer, i); });
    }
  }
  for (std::thread& t : threads) t.join();
  for (const pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(shared, "a process did not end well");
  }
  vcl::TurnsWatch() = nullptr;
  gWatched = nullptr;
  vcl::TLockedFile::SetLockWait(bound);
  CountPasses(shared, setup.Readers, outcome);
  outcome.Reads = shared.Reads;
  outcome.Saves = shared.Saves;
  outcome.ReadRefusals = shared.ReadRefusals;
  outcome.SaveRefusals = shared.SaveRefusals;
  outcome.Wrong = shared.Wrong;
  outcome.FewestTurns = shared.Turns[0];
  for (int i = 1; i < setup.Readers + setup.Writers; ++i) outcome.FewestTurns = std::min(outcome.FewestTurns, shared.Turns[i].load());
  outcome.MostSavesPassingAWriter = shared.PassingWriter;
  outcome.WorstReadMs = double(shared.WorstReadUs) / 1000.0;
  outcome.WorstSaveMs = double(shared.WorstSaveUs) / 1000.0;
  std::snprintf(outcome.Failure, sizeof outcome.Failure, "%s", shared.Failure);
  ::munmap(memory, sizeof(TShared));
  return outcome;
}
