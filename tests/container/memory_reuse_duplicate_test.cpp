// Duplicate takes its block without clearing it: the copy must still equal
// the source byte for byte, also when the block is a kept one full of old bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "DIBUnit.h"
#include "platform/GlobalMemory.h"

using namespace newvcl32;

namespace {

bool SameBlock(const TDIB& a, const TDIB& b) {
  return a.MemorySize() == b.MemorySize() && std::memcmp(a.DibInfoPointer(), b.DibInfoPointer(), a.MemorySize()) == 0;
}

// Leaves a kept block of `bytes` filled with 0xFF behind and returns its
// address. Done twice: the first block of a new greatest size goes back to
// the heap, the second is kept.
uint8_t* LeaveDirtyBlock(size_t bytes) {
  uint8_t* p = nullptr;
  for (int round = 0; round < 2; ++round) {
    vcl::HGLOBAL h = vcl::GlobalAlloc(vcl::GHND, bytes);
    p = static_cast<uint8_t*>(vcl::GlobalLock(h));
    std::memset(p, 0xFF, bytes);
    vcl::GlobalUnlock(h);
    vcl::GlobalFree(h);
  }
  return p;
}

TEST(MemoryReuseDuplicate, CopyEqualsTheSourceInEveryFormat) {
  // Blocks of about 1.5 MiB, enough to be kept; an odd width pads the rows.
  const struct {
    TPixelFormat pf;
    int bits;
  } formats[] = {{pf1bit, 1}, {pf4bit, 4}, {pf8bit, 8}, {pf16bit, 16}, {pf24bit, 24}, {pf32bit, 32}};
  for (const auto [pf, depth] : formats) {
    // No block of an earlier format or test is kept: the only one the copy
    // can reuse is the dirty one.
    vcl::GlobalMemoryTesting::ReleaseSpareBlocks();
    TDIB src;
    src.New(1001, 1536 * 1024 * 8 / (depth * 1001) + 1, pf, 300, 300);
    uint8_t* bits = src.Bits();
    const size_t rows = size_t(src.MemorySize()) - (src.Bits() - src.DibInfoPointer());
    for (size_t i = 0; i < rows; ++i) bits[i] = uint8_t(i * 131 + (i >> 9));
    uint8_t* dirty = LeaveDirtyBlock(src.MemorySize());
    const bool reuses = vcl::GlobalMemoryTesting::ReusesFreedBlocks();
    if (reuses) {
      ASSERT_EQ(vcl::GlobalMemoryTesting::SpareBlocks(), 1u);
    }
    auto dup = src.Duplicate();
    // Where freed blocks are kept (not under AddressSanitizer) the copy went
    // into the dirty block.
    if (reuses) {
      EXPECT_EQ(dup->DibInfoPointer(), dirty) << int(pf);
      EXPECT_EQ(vcl::GlobalMemoryTesting::SpareBlocks(), 0u) << int(pf);
    }
    EXPECT_TRUE(SameBlock(src, *dup)) << int(pf);
    EXPECT_NE(dup->DibInfoPointer(), src.DibInfoPointer());
    EXPECT_EQ(vcl::GlobalSize(dup->Handle()), src.MemorySize()) << int(pf);
    EXPECT_EQ(dup->PixelFormat(), pf);
  }
  vcl::GlobalMemoryTesting::ReleaseSpareBlocks();
}

}  // namespace
