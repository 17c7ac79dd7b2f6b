#include "platform/HeapKept.h"

#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VCL_HEAP_KEPT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VCL_HEAP_KEPT 0
#endif
#endif
#ifndef VCL_HEAP_KEPT
#define VCL_HEAP_KEPT 1
#endif

namespace vcl {

namespace {
// Below the least threshold at which the heap maps a block of its own
// (128 KiB), so that every piece comes from the heap itself.
constexpr size_t kPieceBytes = size_t(120) << 10;
}  // namespace

THeapKept::THeapKept(size_t Bytes) {
  if (!VCL_HEAP_KEPT || Bytes == 0) return;
  std::vector<void*> pieces;
  pieces.reserve(Bytes / kPieceBytes + 1);
  for (size_t n = 0; n < Bytes; n += kPieceBytes) {
    void* p = std::malloc(kPieceBytes);
    if (!p) break;
    pieces.push_back(p);
  }
  if (pieces.empty()) return;
  // Once the holes below are used up, each piece comes from the top: the
  // last one holds everything below it in place.
  Top = pieces.back();
  pieces.pop_back();
  for (void* p : pieces) std::free(p);
}

THeapKept::~THeapKept() { std::free(Top); }

}  // namespace vcl
