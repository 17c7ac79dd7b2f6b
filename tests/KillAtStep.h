// A writer that kills itself at a chosen step, for the tests of interrupted
// saves.
//
//   KillAtStep   the process raises SIGKILL just before its Nth write,
//                truncation or sync through the file layer's calls
//                (platform/LockedFile.h, LockedFileCalls)
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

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
