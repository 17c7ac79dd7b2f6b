// Helpers of the tests of files saved under a lock.
//
//   TLockWaitFor   the lock wait for the tests of one scope, put back at its end
//   ReadAll        what a stream holds, read from its start
//   WhatFailed     the message of what a call raised, or "no failure"
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/LockedFile.h"
#include "platform/Streams.h"

struct TLockWaitFor {
  explicit TLockWaitFor(int64_t ms) : Old(vcl::TLockedFile::LockWait()) { vcl::TLockedFile::SetLockWait(ms); }
  ~TLockWaitFor() { vcl::TLockedFile::SetLockWait(Old); }
  TLockWaitFor(const TLockWaitFor&) = delete;
  TLockWaitFor& operator=(const TLockWaitFor&) = delete;
  int64_t Old;
};

inline std::string ReadAll(vcl::TStream& s) {
  std::string out(size_t(s.Size()), '\0');
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(out.data(), int64_t(out.size()));
  return out;
}

inline std::string WhatFailed(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}
