// Blocks that shrink: they stay where they are, keep their first bytes, and
// a later growth shows zeros past the shrunk size, never the old bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/GlobalMemory.h"

using namespace vcl;

namespace {

HGLOBAL Filled(size_t bytes, uint8_t value) {
  HGLOBAL h = GlobalAlloc(GHND, bytes);
  std::memset(GlobalLock(h), value, bytes);
  GlobalUnlock(h);
  return h;
}

TEST(GlobalMemoryShrink, ReallocationToFewerBytesKeepsAddressAndBytes) {
  HGLOBAL h = Filled(1 << 20, 0xAB);
  auto* before = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(GlobalReAlloc(h, 1000, GHND), h);
  EXPECT_EQ(GlobalSize(h), 1000u);
  auto* after = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(after, before);
  EXPECT_EQ(after[0], 0xAB);
  EXPECT_EQ(after[999], 0xAB);
  EXPECT_EQ(GlobalBytesFrom(after + 999), 1u);
  EXPECT_EQ(GlobalHandle(after + 1000), 0u);  // past the size: no block
  EXPECT_EQ(GlobalReAlloc(h, 0, GHND), h);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalHandle(after), h);  // an empty block still has an address
  GlobalUnlock(h);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0u);
}

TEST(GlobalMemoryShrink, GrowingAfterAShrinkShowsZerosPastTheShrunkSize) {
  HGLOBAL h = Filled(4096, 0xCD);
  GlobalReAlloc(h, 10, GHND);
  EXPECT_TRUE(GlobalShrink(h, 5));
  GlobalReAlloc(h, 4096, GHND);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(p[i], i < 5 ? 0xCD : 0) << i;
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(GlobalMemoryShrink, ShrinkingReallocationCountsForInjectedFailures) {
  HGLOBAL h = Filled(64, 0x11);
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_THROW(GlobalReAlloc(h, 32, GHND), EOSError);
  EXPECT_EQ(GlobalSize(h), 64u);
  // GlobalShrink is no reallocation: it neither fails nor uses up the countdown.
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_TRUE(GlobalShrink(h, 48));
  EXPECT_EQ(GlobalSize(h), 48u);
  EXPECT_THROW(GlobalReAlloc(h, 48, GHND), EOSError);
  GlobalMemoryTesting::FailAfter(-1);
  EXPECT_FALSE(GlobalShrink(h, 49));  // never grows
  EXPECT_FALSE(GlobalShrink(12345, 1));
  EXPECT_EQ(GlobalSize(h), 48u);
  GlobalFree(h);
}

}  // namespace
