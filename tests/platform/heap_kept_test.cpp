// Freed heap memory kept with the process while a THeapKept lives: a codec
// that allocates and frees the same tens of megabytes in small pieces round
// after round faults its pages in once, not every round.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "platform/HeapKept.h"

namespace {

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// 48 MiB in pieces of 16 KiB, each written whole, then all freed: the page
// faults it took.
long Round() {
  const long before = MinorFaults();
  std::vector<void*> pieces;
  pieces.reserve(3072);
  for (int i = 0; i < 3072; ++i) {
    void* p = std::malloc(16384);
    std::memset(p, i & 255, 16384);
    pieces.push_back(p);
  }
  for (void* p : pieces) std::free(p);
  return MinorFaults() - before;
}

TEST(HeapKept, RoundsReuseTheKeptPages) {
  if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
  vcl::THeapKept kept(size_t(64) << 20);
  Round();
  // 48 MiB afresh would be 12,288 faults of 4 KiB; the kept pages take none.
  for (int round = 0; round < 3; ++round) EXPECT_LT(Round(), 1000) << "round " << round;
}

}  // namespace
