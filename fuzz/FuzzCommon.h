// What every fuzz target shares.
//
//   StreamOf           a memory stream over the fuzzer's bytes
//   TouchEveryPixel    reads the bytes of each pixel through the row table
//   Guarded            runs a step; the library's exceptions are the expected
//                      answer to malformed data, anything else is a finding
#pragma once

#include <cstddef>
#include <cstdint>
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
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace fuzz
