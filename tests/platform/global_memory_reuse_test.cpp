// Freed big blocks kept for reuse: what comes back is zeroed (unless asked
// for overwriting), sized as asked, counted by failure injection, and the
// kept blocks stay within their bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/GlobalMemory.h"

using namespace vcl;

namespace {

constexpr size_t MiB = size_t(1) << 20;

HGLOBAL Filled(size_t bytes, uint8_t value) {
  HGLOBAL h = GlobalAlloc(GHND, bytes);
  std::memset(GlobalLock(h), value, bytes);
  GlobalUnlock(h);
  return h;
}

// Frees a block of `bytes` filled with `value` and returns its address; done
// twice, so that the heap has seen a block of this size come back once and
// the second one is kept.
uint8_t* FreedTwice(size_t bytes, uint8_t value) {
  uint8_t* p = nullptr;
  for (int round = 0; round < 2; ++round) {
    HGLOBAL h = Filled(bytes, value);
    p = static_cast<uint8_t*>(GlobalLock(h));
    GlobalUnlock(h);
    GlobalFree(h);
  }
  return p;
}

bool AllZero(HGLOBAL h, size_t from, size_t to) {
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  bool zero = true;
  for (size_t i = from; i < to && zero; ++i) zero = p[i] == 0;
  GlobalUnlock(h);
  return zero;
}

class GlobalMemoryReuse : public ::testing::Test {
 protected:
  void SetUp() override { GlobalMemoryTesting::ReleaseSpareBlocks(); }
  void TearDown() override {
    GlobalMemoryTesting::FailAfter(-1);
    GlobalMemoryTesting::ReleaseSpareBlocks();
  }
  static bool Reuses() { return GlobalMemoryTesting::ReusesFreedBlocks(); }
};

TEST_F(GlobalMemoryReuse, AllocationAfterAFreeTakesTheBlockZeroedAtTheAskedSize) {
  uint8_t* freed = FreedTwice(3 * MiB, 0xEE);
  if (Reuses()) {
    EXPECT_EQ(GlobalMemoryTesting::SpareBlocks(), 1u);
    EXPECT_EQ(GlobalMemoryTesting::SpareBytes(), 3 * MiB);
  }
  HGLOBAL h = GlobalAlloc(GHND, 3 * MiB - 1000);
  if (Reuses()) {
    EXPECT_EQ(GlobalLock(h), freed);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalMemoryTesting::SpareBlocks(), 0u);
  }
  EXPECT_EQ(GlobalSize(h), 3 * MiB - 1000);
  EXPECT_TRUE(AllZero(h, 0, 3 * MiB - 1000));
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(GlobalBytesFrom(p), 3 * MiB - 1000);
  EXPECT_EQ(GlobalHandle(p + 3 * MiB - 1000), 0u);  // the kept tail is no part of the block
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0u);
}

TEST_F(GlobalMemoryReuse, GrowingIntoAKeptBlockIsZeroPastTheOldSize) {
  FreedTwice(4 * MiB, 0x5A);
  HGLOBAL h = Filled(2 * MiB + 123, 0x77);
  EXPECT_EQ(GlobalReAlloc(h, 3 * MiB, GHND), h);
  EXPECT_EQ(GlobalSize(h), 3 * MiB);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  for (size_t i = 0; i < 2 * MiB + 123; i += 4099) ASSERT_EQ(p[i], 0x77) << i;
  EXPECT_EQ(p[2 * MiB + 122], 0x77);
  GlobalUnlock(h);
  EXPECT_TRUE(AllZero(h, 2 * MiB + 123, 3 * MiB));
  GlobalFree(h);
}

TEST_F(GlobalMemoryReuse, AShrunkBlockIsKeptAtItsFullSize) {
  FreedTwice(4 * MiB, 0x33);  // the heap has seen this size
  GlobalMemoryTesting::ReleaseSpareBlocks();
  HGLOBAL h = Filled(4 * MiB, 0x44);
  GlobalReAlloc(h, 100, GHND);
  GlobalFree(h);
  EXPECT_EQ(GlobalMemoryTesting::SpareBytes(), Reuses() ? 4 * MiB : 0u);
  HGLOBAL again = GlobalAlloc(GHND, 4 * MiB);
  EXPECT_TRUE(AllZero(again, 0, 4 * MiB));
  GlobalFree(again);
}

TEST_F(GlobalMemoryReuse, ForOverwriteTakesAKeptBlockAtTheAskedSize) {
  uint8_t* freed = FreedTwice(2 * MiB, 0x99);
  HGLOBAL h = GlobalAllocForOverwrite(2 * MiB - 7);
  EXPECT_EQ(GlobalSize(h), 2 * MiB - 7);
  if (Reuses()) {
    EXPECT_EQ(GlobalLock(h), freed);
    GlobalUnlock(h);
  }
  EXPECT_EQ(GlobalFree(h), 0u);
  HGLOBAL tiny = GlobalAllocForOverwrite(0);
  EXPECT_EQ(GlobalSize(tiny), 0u);
  EXPECT_NE(GlobalLock(tiny), nullptr);  // an empty block still has an address
  GlobalUnlock(tiny);
  GlobalFree(tiny);
}

TEST_F(GlobalMemoryReuse, ARequestFarSmallerThanAKeptBlockLeavesIt) {
  uint8_t* freed = FreedTwice(8 * MiB, 0x12);
  HGLOBAL h = GlobalAlloc(GHND, 3 * MiB);
  EXPECT_NE(GlobalLock(h), freed);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalMemoryTesting::SpareBlocks(), Reuses() ? 1u : 0u);
  EXPECT_TRUE(AllZero(h, 0, 3 * MiB));
  GlobalFree(h);
}

TEST_F(GlobalMemoryReuse, InjectedFailuresCountAsBeforeAndLeaveKeptBlocks) {
  FreedTwice(2 * MiB, 0x21);
  const size_t kept = GlobalMemoryTesting::SpareBlocks();
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_THROW(GlobalAlloc(GHND, 2 * MiB), EOSError);
  EXPECT_EQ(GlobalMemoryTesting::SpareBlocks(), kept);
  GlobalMemoryTesting::FailAfter(1);
  HGLOBAL h = GlobalAllocForOverwrite(2 * MiB);  // counts as one allocation
  EXPECT_THROW(GlobalAllocForOverwrite(2 * MiB), EOSError);
  EXPECT_THROW(GlobalAllocForOverwrite(GlobalMaxBlockSize + 1), EOSError);
  GlobalFree(h);
  // A failed growth keeps the block and its bytes, and takes no kept block.
  const size_t keptNow = GlobalMemoryTesting::SpareBlocks();
  HGLOBAL small = Filled(MiB - 5, 0x66);  // too small to take the kept block
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_THROW(GlobalReAlloc(small, 2 * MiB, GHND), EOSError);
  EXPECT_EQ(GlobalSize(small), MiB - 5);
  EXPECT_EQ(static_cast<uint8_t*>(GlobalLock(small))[MiB - 6], 0x66);
  GlobalUnlock(small);
  EXPECT_EQ(GlobalMemoryTesting::SpareBlocks(), keptNow);
  GlobalFree(small);
}

TEST_F(GlobalMemoryReuse, KeptBlocksStayWithinTheirBounds) {
  struct Case {
    size_t bytes;
    size_t count;
  };
  // Blocks below the least size and above the whole bound are never kept.
  for (const Case c : {Case{2 * MiB, 9}, Case{12 * MiB, 7}, Case{MiB - 1, 3}, Case{GlobalSpareMaxBytes + 1, 2}}) {
    GlobalMemoryTesting::ReleaseSpareBlocks();
    std::vector<HGLOBAL> blocks;
    for (size_t i = 0; i < c.count; ++i) blocks.push_back(GlobalAlloc(GHND, c.bytes));
    for (HGLOBAL h : blocks) GlobalFree(h);
    for (size_t i = 0; i < c.count; ++i) blocks[i] = GlobalAlloc(GHND, c.bytes);
    for (HGLOBAL h : blocks) GlobalFree(h);
    EXPECT_LE(GlobalMemoryTesting::SpareBlocks(), GlobalSpareMaxBlocks) << c.bytes;
    EXPECT_LE(GlobalMemoryTesting::SpareBytes(), GlobalSpareMaxBytes) << c.bytes;
    EXPECT_EQ(GlobalMemoryTesting::SpareBytes(), GlobalMemoryTesting::SpareBlocks() * c.bytes) << c.bytes;
    if (c.bytes < GlobalSpareMinBlockSize || c.bytes > GlobalSpareMaxBytes || !Reuses())
      EXPECT_EQ(GlobalMemoryTesting::SpareBlocks(), 0u) << c.bytes;
    else
      EXPECT_EQ(GlobalMemoryTesting::SpareBlocks(), std::min(GlobalSpareMaxBlocks, GlobalSpareMaxBytes / c.bytes));
  }
  GlobalMemoryTesting::ReleaseSpareBlocks();
  EXPECT_EQ(GlobalMemoryTesting::SpareBlocks(), 0u);
  EXPECT_EQ(GlobalMemoryTesting::SpareBytes(), 0u);
}

TEST_F(GlobalMemoryReuse, ThreadsSharingKeptBlocksAlwaysGetZeroedBlocks) {
  const size_t liveBefore = GlobalMemoryTesting::LiveBlocks();
  auto work = [](uint8_t value, bool* ok) {
    for (int i = 0; i < 20; ++i) {
      HGLOBAL h = GlobalAlloc(GHND, 2 * MiB);
      *ok = *ok && AllZero(h, 0, 2 * MiB);
      std::memset(GlobalLock(h), value, 2 * MiB);
      GlobalUnlock(h);
      GlobalFree(h);
    }
  };
  bool ok1 = true, ok2 = true;
  std::thread a(work, 0xA1, &ok1), b(work, 0xB2, &ok2);
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  EXPECT_EQ(GlobalMemoryTesting::LiveBlocks(), liveBefore);  // kept blocks are no live blocks
}

}  // namespace
