#include <gtest/gtest.h>

#include <cstring>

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
  auto* q = static_cast<uint8_t*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(q, "abcdefgh", 8), 0);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(q[i], 0);
  EXPECT_EQ(GlobalLockCount(h), 2u);
  GlobalFree(h);
}

TEST(GlobalMemory, FailuresRaiseOSError) {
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
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(section));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(LiveDeviceObjects(), before);
}
