// What every fuzz target shares.
//
//   StreamOf           a memory stream over the fuzzer's bytes
//   TouchEveryPixel    reads the bytes of each pixel through the row table
//   WorkerCrashIsAFault  a PDF worker ended by a signal of its own aborts
//   Guarded            runs a step; the library's exceptions are the expected
//                      answer to malformed data, anything else (and a PDF
//                      worker's crash) is a finding
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "DIBUnit.h"
#include "platform/Streams.h"

namespace fuzz {

inline vcl::TMemoryStream StreamOf(const uint8_t* data, size_t size) {
  vcl::TMemoryStream s;
  if (size > 0) s.Write(data, int64_t(size));
  s.Seek(0, vcl::soBeginning);
  return s;
}

// Every byte of every row that holds pixels, read through the row table:
// a table or block that does not match the header shows up under the
// sanitizers, at a cost the fuzzer can afford on large pages.
inline uint64_t TouchEveryPixel(const newvcl32::TDIB& d) {
  uint64_t sum = 0;
  const uint64_t rowBytes = (uint64_t(d.Width()) * uint32_t(d.BitCount()) + 7) / 8;
  const int32_t h = int32_t(d.Height());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = d.ScanLine(y);
    for (uint64_t i = 0; i < rowBytes; ++i) sum += row[i];
  }
  return sum;
}

// A PDF worker that a signal of its own ended (a crash, a sanitizer's
// abort) is reported to the caller as an ordinary failure ("... ended
// abnormally (signal 11) ..."): for the fuzzer it is a finding. A worker
// ended from outside is not the input's doing.
inline void WorkerCrashIsAFault(const char* Text) {
  if (std::strstr(Text, "ended abnormally (signal ") && !std::strstr(Text, "ended from outside")) {
    std::fprintf(stderr, "PDF worker crashed: %s\n", Text);
    std::abort();
  }
}

// Library exceptions (all derive from std::exception) are the documented answer
// to bad data; bad_alloc is not, since every reader must refuse oversized
// images before allocating, so it escapes and the fuzzer reports it.
template <class F>
bool Guarded(F&& step) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    WorkerCrashIsAFault(e.what());
    return false;
  }
}

}  // namespace fuzz
