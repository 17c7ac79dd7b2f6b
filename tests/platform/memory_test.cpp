/*
 * Exercises the handle-based global memory calls and, in one test, a device context with a bitmap
 * section. The memory tests allocate a block, lock it to reach its bytes and free it by handle.
 * Failure injection set through GlobalMemoryTesting is state outside the handles, so its countdown
 * has to be used up before later allocations can succeed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/DeviceContext.h"
#include "platform/Exceptions.h"
#include "platform/GlobalMemory.h"

using namespace vcl;

TEST(GlobalMemory, AllocatesZeroedAndCountsLocks) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GlobalSize(h), 100u);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalLockCount(h), 2u);
  // The result tells whether locks remain: of two, the first unlock leaves one (true), the second
  // none (false).
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GlobalHandle(p + 50), h);
  EXPECT_EQ(GlobalHandle(p + 100), 0u);
  EXPECT_EQ(GlobalFree(h), 0u);
  EXPECT_EQ(GlobalSize(h), 0u);
}

TEST(GlobalMemory, ReallocatingALockedBlockKeepsHandleAndBytes) {
  HGLOBAL h = GlobalAlloc(GHND, 8);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  std::memcpy(p, "abcdefgh", 8);
  EXPECT_EQ(GlobalReAlloc(h, 16, GHND), h);
  // Growth may move the bytes, so the address is taken afresh and p is not used again; this second
  // lock adds to the one held across the reallocation.
  auto* q = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(q, "abcdefgh", 8), 0);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(q[i], 0);
  EXPECT_EQ(GlobalLockCount(h), 2u);
  GlobalFree(h);
}

TEST(GlobalMemory, FailuresRaiseOSError) {
  // One allocation passes, the second throws, and the third succeeds because the injection is then
  // spent.
  GlobalMemoryTesting::FailAfter(1);
  HGLOBAL h = GlobalAlloc(GHND, 4);
  EXPECT_THROW(GlobalAlloc(GHND, 4), EOSError);
  EXPECT_NO_THROW(GlobalFree(GlobalAlloc(GHND, 4)));
  EXPECT_THROW(GlobalAlloc(GHND, GlobalMaxBlockSize + 1), EOSError);
  EXPECT_THROW(GlobalLock(12345), EOSError);
  EXPECT_THROW(GlobalReAlloc(12345, 4, GHND), EOSError);
  GlobalFree(h);
}

TEST(DeviceContext, SectionHoldsPixelsUntilDeleted) {
  size_t before = LiveDeviceObjects();
  HDC dc = CreateCompatibleDC(0);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = 40;
  bi.bmiHeader.biWidth = 3;
  bi.bmiHeader.biHeight = 2;
  bi.bmiHeader.biBitCount = 8;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits);
  ASSERT_NE(bits, nullptr);
  HGDIOBJ old = SelectObject(dc, section);
  EXPECT_EQ(GetSectionBits(dc), bits);
  // The section is deselected before it is deleted, since GDI does not delete a bitmap still
  // selected into a context.
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(section));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(LiveDeviceObjects(), before);
}

TEST(GlobalMemory, BytesFromAnAddressToTheEndOfItsBlock) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(GlobalBytesFrom(p), 100u);
  EXPECT_EQ(GlobalBytesFrom(p + 99), 1u);
  EXPECT_EQ(GlobalBytesFrom(p + 100), 0u);
  int onTheStack = 0;
  EXPECT_EQ(GlobalBytesFrom(&onTheStack), 0u);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(GlobalMemory, FailedReallocationKeepsTheBlock) {
  HGLOBAL h = GlobalAlloc(GHND, 4);
  std::memcpy(GlobalLock(h), "wxyz", 4);
  GlobalUnlock(h);
  // Zero makes the very next allocation or reallocation fail.
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_THROW(GlobalReAlloc(h, 64, GHND), EOSError);
  EXPECT_EQ(GlobalSize(h), 4u);
  EXPECT_EQ(std::memcmp(GlobalLock(h), "wxyz", 4), 0);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, 2, GHND), h);  // injection is spent after one failure
  EXPECT_EQ(GlobalSize(h), 2u);
  EXPECT_EQ(GlobalFree(h), 0u);
  // GlobalFree returns 0 on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(h), h);  // a freed handle is refused
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GlobalHandle(nullptr), 0u);
}

TEST(GlobalMemory, OSErrorCarriesTheCode) {
  try {
    GlobalAlloc(GHND, GlobalMaxBlockSize + 1);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_NE(e.ErrorCode, 0);
    // rfind from position 0 matches only at the start, making this a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("System Error.  Code: ", 0), 0u) << e.what();
  }
}
