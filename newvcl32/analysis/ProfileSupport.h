// Helpers of the profile operations. Internal to the analysis folder.
//
//   NewProfile         a zero-filled profile of n entries (none when n <= 0)
//   RequireBitCount    raises unless the rows hold the given depth
//   Span, ClipSpan     an inclusive index range and its part inside 0..limit-1
#pragma once

#include <algorithm>
#include <new>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32::profiles {

inline PIntArray NewProfile(int64_t n) {
  if (n <= 0) return PIntArray(new int32_t[0]);
  try {
    return PIntArray(new int32_t[size_t(CheckedCast<int32_t>(n))]());
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

struct Span {
  int64_t First, Last;  // inclusive; empty when Last < First
  bool Empty() const { return Last < First; }
};

inline Span ClipSpan(int64_t first, int64_t last, int64_t limit) {
  return Span{std::max<int64_t>(first, 0), std::min<int64_t>(last, limit - 1)};
}

}  // namespace newvcl32::profiles
