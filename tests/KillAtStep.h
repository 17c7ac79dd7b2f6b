// A writer that kills itself at a chosen step, for the tests of interrupted
// saves.
//
//   KillAtStep   the process raises SIGKILL just before its Nth write,
//                truncation or sync through the file layer's calls
//                (platform/LockedFile.h, LockedFileCalls)
//   KilledAt     a save run in a child killed at its Nth step
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

#include "platform/LockedFile.h"

namespace killstep {
inline int gKillAt = 0, gCalls = 0;
inline void Step() {
  if (++gCalls == gKillAt) ::raise(SIGKILL);
}
inline ssize_t Write(int fd, const void* data, size_t count, off_t offset) {
  Step();
  return ::pwrite(fd, data, count, offset);
}
inline int Truncate(int fd, off_t length) {
  Step();
  return ::ftruncate(fd, length);
}
inline int Sync(int fd) {
  Step();
  return ::fsync(fd);
}
}  // namespace killstep

// From now on in this process (a child of the test), step N of the file
// layer kills it; 0 never does.
inline void KillAtStep(int N) {
  killstep::gCalls = 0;
  killstep::gKillAt = N;
  vcl::LockedFileCalls().PWrite = killstep::Write;
  vcl::LockedFileCalls().FTruncate = killstep::Truncate;
  vcl::LockedFileCalls().FSync = killstep::Sync;
}

// Runs Save in a child killed before its KillAt-th step (0: never); true
// when it was killed. A child that finishes must have succeeded. Become,
// when given, runs first in the child (another user, say); the child ends
// with code 2 when it fails.
inline bool KilledAt(int KillAt, const std::function<void()>& Save, const std::function<bool()>& Become = nullptr) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (Become && !Become()) ::_exit(2);
    KillAtStep(KillAt);
    int code = 0;
    try {
      Save();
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
