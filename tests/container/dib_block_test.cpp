/*
 * Exercises how TDIB owns, parses and lays out a packed bitmap: header, palette, then rows stored
 * bottom first. Blocks reach it by New, by SetHandle, which takes over a global memory block, or
 * as views of the caller's memory. In each case the header is parsed and checked against the
 * available block before a row table allows pixel access. Many tests patch a header after building
 * the block, then compare live block counts to show that refused blocks are freed. Others cover
 * device contexts, resolution and the arithmetic helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// A packed bitmap in a movable block, with a header of headerSize bytes.
HGLOBAL MakePackedBitmap(uint32_t headerSize, int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0,
                         size_t missingBytes = 0) {
  // Up to 8 bits the palette is full, 2^bits entries of 4 bytes; deeper formats have none.
  uint32_t colors = bits <= 8 ? (1u << bits) : 0;
  // Rows are rounded up to whole 32-bit words from the raw bit count. 17 pixels at 15 bits are 255
  // bits, which gives 8 words or 32 bytes.
  uint32_t stride = ((uint32_t(w) * bits + 31) / 32) * 4;
  // A negative height, meaning top-down, still needs its rows. missingBytes cuts the end off to
  // make a block that is too short for its own header.
  size_t size = headerSize + 4 * colors + size_t(h < 0 ? -h : h) * stride - missingBytes;
  HGLOBAL block = GlobalAlloc(GHND, size);
  auto* p = static_cast<uint8_t*>(GlobalLock(block));
  // Palette and pixels get a byte pattern that shows whether they were moved correctly. Header
  // bytes beyond the 40 written below stay zero from GHND.
  for (size_t i = headerSize; i < size; ++i) p[i] = uint8_t(i * 7);
  BITMAPINFOHEADER bh{};
  bh.biSize = headerSize;
  bh.biWidth = w;
  bh.biHeight = h;
  bh.biPlanes = 1;
  bh.biBitCount = bits;
  bh.biCompression = compression;
  std::memcpy(p, &bh, sizeof bh);
  GlobalUnlock(block);
  return block;
}

}  // namespace

TEST(NewImage, OneBitLayoutAndPalette) {
  TDIB d;
  d.New(10, 2, pf1bit, 200, 200);
  EXPECT_EQ(d.BytesPerLine(), 4u);
  EXPECT_EQ(d.UsedBytesPerLine(), 2u);
  // 40 header bytes + 2 palette entries of 4 + 2 rows of 4 make 56.
  EXPECT_EQ(d.MemorySize(), 56u);
  EXPECT_EQ(GlobalSize(d.Handle()), 56u);
  EXPECT_EQ(d.Palette()[0].rgbRed, 0);
  EXPECT_EQ(d.Palette()[1].rgbGreen, 255);
  EXPECT_EQ(d.GetWhiteValue(), 1);
  EXPECT_EQ(d.GetBlackValue(), 0);
  EXPECT_EQ(d.XResolution(), 200);
  EXPECT_EQ(d.Header()->biXPelsPerMeter, 7874);
  EXPECT_EQ(d.Colors(), 2);
  // Row 0 is the top row: the last one stored in the block.
  EXPECT_EQ(d.ScanLine(0), d.Bits() + 4);
  EXPECT_EQ(d.ScanLine(1), d.Bits());
}

TEST(NewImage, LayoutPerFormat) {
  struct Case { TPixelFormat f; uint32_t stride, used; uint16_t bits; uint32_t block; };
  // For a width of 3, 24 bits use 9 bytes padded to 12, and 15 bits use 6 padded to 8. The block
  // sizes add the 40-byte header and, up to 8 bits, the palette: 40 + 16 * 4 = 104 for 4 bits.
  const Case cases[] = {
      {pf4bit, 4, 2, 4, 104 + 4},   {pf8bit, 4, 3, 8, 1064 + 4}, {pf15bit, 8, 6, 16, 48},
      {pf16bit, 8, 6, 16, 48},      {pf24bit, 12, 9, 24, 52},    {pf32bit, 12, 12, 32, 52},
  };
  for (const auto& c : cases) {
    TDIB d;
    d.New(3, 1, c.f, 300, 300);
    EXPECT_EQ(d.BytesPerLine(), c.stride) << c.f;
    EXPECT_EQ(d.UsedBytesPerLine(), c.used) << c.f;
    EXPECT_EQ(d.BitCount(), c.bits) << c.f;
    EXPECT_EQ(d.MemorySize(), c.block) << c.f;
    EXPECT_EQ(d.PixelFormat(), c.f);
  }
}

TEST(NewImage, EmptySizeKeepsHeaderAndPalette) {
  TDIB d;
  d.New(0, 0, pf8bit, 300, 300);
  // Without any rows the block still holds 40 + 256 * 4 = 1064 bytes, so resolution and palette
  // can be read while LineBits is null.
  EXPECT_EQ(GlobalSize(d.Handle()), 1064u);
  EXPECT_EQ(d.Width(), 0u);
  EXPECT_EQ(d.Height(), 0u);
  EXPECT_EQ(d.LineBits(), nullptr);
  EXPECT_EQ(d.XResolution(), 300);
  EXPECT_EQ(d.Header()->biXPelsPerMeter, 11811);
  EXPECT_EQ(d.Palette()[200].rgbBlue, 200);
}

TEST(NewImage, FourBitRampHasNoPureWhite) {
  TDIB d;
  d.New(4, 4, pf4bit, 300, 300);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d.Palette()[i].rgbRed, i * 16);
  // The ramp ends at 15 * 16 = 240, so no entry is pure white and the white value falls back to 0.
  // That equals the black value, so the two cannot be told apart in this palette.
  EXPECT_EQ(d.GetWhiteValue(), 0);
  EXPECT_EQ(d.GetBlackValue(), 0);
}

TEST(NewImage, FifteenBitsReadsAsSixteenOnceReparsed) {
  TDIB d;
  d.New(3, 1, pf15bit, 300, 300);
  EXPECT_EQ(d.PixelFormat(), pf15bit);
  // The header holds 16 bits per pixel, and the white value follows that count: 2^16 - 1.
  EXPECT_EQ(d.GetWhiteValue(), 65535);
  TDIB copy;
  copy.New(TBlockHandle(d.Handle()));
  EXPECT_EQ(copy.PixelFormat(), pf16bit);
}

TEST(NewImage, ByPaperName) {
  TDIB d;
  d.New("a4", pf1bit, 300);
  // Paper sizes are in inches, as the legal height of 14 shows: 2481 / 300 = 8.27 and 3507 / 300 =
  // 11.69.
  EXPECT_EQ(d.Width(), 2481u);
  EXPECT_EQ(d.Height(), 3507u);
  EXPECT_EQ(MessageOf([&] { d.New("A7", pf1bit, 300); }), "Invalid paper format !");
  EXPECT_EQ(d.Width(), 2481u);  // nothing released before the check
  double w, h;
  EXPECT_TRUE(FindPaperFormat("leGAL", w, h));
  EXPECT_EQ(h, 14);
  EXPECT_FALSE(FindPaperFormat("", w, h));
}

TEST(NewImage, RejectsFormatsAndSizesItCannotHold) {
  TDIB d;
  d.New(5, 5, pf8bit, 300, 300);
  EXPECT_EQ(MessageOf([&] { d.New(5, 5, pfCustom, 300, 300); }), "Bit depht not allowed");
  // Unlike an unknown paper name, a refused pixel format leaves the object without its former
  // image.
  EXPECT_TRUE(d.Empty());
  EXPECT_THROW(d.New(-1, 5, pf8bit, 300, 300), Exception);
  EXPECT_THROW(d.New(5, -1, pf8bit, 300, 300), Exception);
  EXPECT_THROW(d.New(100000, 100000, pf32bit, 300, 300), Exception);  // 40 GB
  EXPECT_THROW(d.New(0x7FFFFFFF, 1, pf32bit, 300, 300), Exception);
}

TEST(CalcDIBLayout, MatchesNewAndLeavesOtherFormatsAlone) {
  uint32_t stride = 7, used = 7, total = 7;
  CalcDIBLayout(10, 2, pfDevice, stride, used, total);
  // Three untouched values of 7 add up to 21, so pfDevice writes to none of the outputs.
  EXPECT_EQ(stride + used + total, 21u);
  CalcDIBLayout(10, 2, pf1bit, stride, used, total);
  EXPECT_EQ(stride, 4u);
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(total, 56u);
  EXPECT_THROW(CalcDIBLayout(0xFFFFFFFFu, 2, pf24bit, stride, used, total), Exception);
  // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits and pass for a tiny image.
  EXPECT_THROW(CalcDIBLayout(65536, 65536, pf8bit, stride, used, total), Exception);
}

TEST(UnitRoutines, IntPowerMaxMin) {
  EXPECT_EQ(IntPower(2, 10), 1024);
  // An exponent of zero or below gives 1.
  EXPECT_EQ(IntPower(7, 0), 1);
  EXPECT_EQ(IntPower(7, -3), 1);
  EXPECT_EQ(IntPower(2, 32), 0);  // 32-bit products wrap
  EXPECT_EQ(IntMax(3, -4), 3);
  EXPECT_EQ(IntMin(3, -4), -4);
}

TEST(SetHandle, NormalisesALongHeader) {
  HGLOBAL block = MakePackedBitmap(124, 5, 3, 8);
  size_t before = GlobalSize(block);
  // 256 palette entries and three rows of 8 bytes, 1048 bytes in all. They are saved before
  // SetHandle moves them down in the block.
  std::vector<uint8_t> payload(256 * 4 + 3 * 8);
  {
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    std::memcpy(payload.data(), p + 124, payload.size());
    GlobalUnlock(block);
  }
  TDIB d;
  d.SetHandle(block);
  EXPECT_EQ(d.Header()->biSize, 40u);
  // Shortening the header from 124 to 40 bytes takes 84 off the block, 1172 to 1088, while the
  // handle stays the same.
  EXPECT_EQ(GlobalSize(block), before - 84);
  EXPECT_EQ(d.Handle(), block);
  EXPECT_EQ(std::memcmp(d.DibInfoPointer() + 40, payload.data(), payload.size()), 0);
  EXPECT_EQ(d.GetPixelValue(0, 2), payload[256 * 4]);  // bottom row stored first
}

TEST(SetHandle, HeaderChecks) {
  struct Case { uint32_t headerSize; uint16_t bits; uint32_t compression; const char* message; };
  const Case cases[] = {
      {40, 8, 3, "BMP error: usupported BitmapInfoHeader compression !"},
      {36, 8, 0, "BMP error: invalid BitmapInfoHeader size !"},
      {40, 2, 0, "2 bits per pixel format is not supported "},
  };
  size_t live = GlobalMemoryTesting::LiveBlocks();
  for (const auto& c : cases) {
    TDIB d;
    // The block is built with a real 40-byte header and biSize is changed afterwards, so only the
    // claimed size is wrong and not the memory behind it.
    HGLOBAL block = MakePackedBitmap(40, 4, 4, c.bits, c.compression);
    static_cast<BITMAPINFOHEADER*>(GlobalLock(block))->biSize = c.headerSize;
    GlobalUnlock(block);
    EXPECT_EQ(MessageOf([&] { d.SetHandle(block); }), c.message);
    EXPECT_EQ(d.Width(), 0u);  // unusable, but the block is still freed with the object
  }
  // SetHandle takes ownership even when it raises, so the destructor has freed each refused block
  // by now.
  EXPECT_EQ(GlobalMemoryTesting::LiveBlocks(), live);
}

TEST(SetHandle, RejectsBlocksTheHeaderDoesNotFit) {
  size_t live = GlobalMemoryTesting::LiveBlocks();
  {
    TDIB d;
    // One byte short: the header asks for 40 + 100 * 300 = 30040 bytes and the block has 30039.
    EXPECT_THROW(d.SetHandle(MakePackedBitmap(40, 100, 100, 24, 0, 1)), Exception);
    EXPECT_THROW(d.SetHandle(MakePackedBitmap(40, 4, -4, 8)), Exception);  // top-down
    HGLOBAL huge = MakePackedBitmap(40, 1, 1, 24);
    static_cast<BITMAPINFOHEADER*>(GlobalLock(huge))->biWidth = 0x7FFFFFFF;
    GlobalUnlock(huge);
    EXPECT_THROW(d.SetHandle(huge), Exception);
  }
  EXPECT_EQ(GlobalMemoryTesting::LiveBlocks(), live);
}

TEST(SetHandle, FreeMemoryFalseLeavesTheBlockToItsOwner) {
  HGLOBAL block = MakePackedBitmap(40, 4, 4, 8);
  {
    TDIB d;
    // This has to come before SetHandle, as the flag decides who frees the block. Both Deallocate
    // and the destructor then leave it alone, and its size can still be read.
    d.SetFreeMemory(false);
    d.SetHandle(block);
    d.Deallocate();
    EXPECT_EQ(GlobalSize(block), 40u + 1024 + 16);
  }
  EXPECT_EQ(GlobalSize(block), 40u + 1024 + 16);
  // The object must also give back its own locks, or the owner would be left with a locked block.
  EXPECT_EQ(GlobalLockCount(block), 0u);
  GlobalFree(block);
  TDIB empty;
  empty.SetHandle(0);
  EXPECT_TRUE(empty.Empty());
}

TEST(NewFromHandle, CopiesAndLeavesTheCallerItsBlock) {
  TDIB a;
  a.New(7, 3, pf24bit, 300, 300);
  a.SetPixelValue(6, 2, 0x123456);
  TDIB b;
  // This New copies the block instead of adopting it, so each object frees its own and a write to
  // one does not reach the other.
  b.New(TBlockHandle(a.Handle()));
  EXPECT_NE(b.Handle(), a.Handle());
  EXPECT_EQ(b.GetPixelValue(6, 2), 0x123456);
  b.SetPixelValue(6, 2, 0);
  EXPECT_EQ(a.GetPixelValue(6, 2), 0x123456);
}

TEST(Views, FilePointerUsesTheOffsetOnlyWhenPastThePalette) {
  // 1-bit, 8 x 1: file header, info header, palette, then pixels.
  std::vector<uint8_t> file(14 + 40 + 8 + 16, 0);
  BITMAPINFOHEADER bh{40, 8, 1, 1, 1, 0, 0, 0, 0, 0, 0};
  std::memcpy(file.data() + 14, &bh, 40);
  file[62] = 0xAA;  // right after the palette
  file[70] = 0x0F;  // 8 bytes later
  uint32_t offset = 70;
  std::memcpy(file.data() + 10, &offset, 4);
  TDIB d;
  d.InitFromFilePointer(file.data());
  EXPECT_EQ(d.ScanLine(0), file.data() + 70);
  // The bytes belong to a vector and not to a global memory block, so there is no handle to
  // report.
  EXPECT_EQ(d.GetHandle(), 0u);
  offset = 62;  // equal to 54 + 4 x C: pixels follow the palette
  std::memcpy(file.data() + 10, &offset, 4);
  d.InitFromFilePointer(file.data());
  EXPECT_EQ(d.ScanLine(0)[0], 0xAA);
  TDIB v;
  v.InitFromDIBPointer(file.data() + 14);
  EXPECT_EQ(v.ScanLine(0), file.data() + 62);
  v.SetPixelValue(0, 0, 0);  // writes the caller's memory
  // Pixel 0 is the top bit of its byte: 0xAA is 10101010, and clearing that bit leaves 00101010.
  EXPECT_EQ(file[62], 0x2A);
}

TEST(Views, HandleOfViewedBlockMemory) {
  HGLOBAL block = MakePackedBitmap(40, 4, 4, 8);
  TDIB v;
  v.InitFromDIBPointer(GlobalLock(block));
  // The handle is found from the address of the locked memory. The lock was taken by the caller,
  // who also has to release it.
  EXPECT_EQ(v.GetHandle(), block);
  v.Deallocate();
  EXPECT_EQ(GlobalSize(block), 40u + 1024 + 16);  // never freed by a view
  GlobalUnlock(block);
  GlobalFree(block);
}

TEST(DeviceContext, SameContextUntilReleasedAndCopiesBack) {
  size_t live = LiveDeviceObjects();
  TDIB d;
  d.New(4, 2, pf8bit, 300, 300);
  HDC dc = d.GetDC();
  EXPECT_EQ(d.GetDC(), dc);
  // The section works on its own copy of the rows. The 77 reaches the image only when ReleaseDC
  // copies the section back, so the pixel still reads 0 before that.
  static_cast<uint8_t*>(GetSectionBits(dc))[0] = 77;  // bottom row, first pixel
  EXPECT_EQ(d.GetPixelValue(0, 1), 0);
  d.ReleaseDC();
  EXPECT_EQ(d.GetPixelValue(0, 1), 77);
  EXPECT_EQ(LiveDeviceObjects(), live);
  {
    TDIB leftOpen;
    leftOpen.New(4, 2, pf8bit, 300, 300);
    // Left open on purpose: the destructor has to release the context and its objects.
    leftOpen.GetDC();
  }
  EXPECT_EQ(LiveDeviceObjects(), live);
}

TEST(Resolution, StoredAsPixelsPerMetreRoundedHalfToEven) {
  TDIB d;
  d.New(1, 1, pf8bit, 300, 200);
  EXPECT_EQ(d.Header()->biXPelsPerMeter, 11811);
  EXPECT_EQ(d.Header()->biYPelsPerMeter, 7874);
  d.SetXResolution(72);
  EXPECT_EQ(d.Header()->biXPelsPerMeter, 2835);  // 2834.64
  // 2835 * 0.0254 is 72.009, so the rounded value still reads back as 72.
  EXPECT_EQ(d.XResolution(), 72);
  TDIB empty;
  EXPECT_EQ(empty.XResolution(), 0);
  EXPECT_EQ(empty.BitCount(), 0);
}

TEST(SetHandle, BlockShorterThanAHeaderIsRefused) {
  size_t live = GlobalMemoryTesting::LiveBlocks();
  {
    TDIB d;
    // Eight bytes cannot hold the header that the first field claims, so the block size has to be
    // checked before the other fields are read.
    HGLOBAL tiny = GlobalAlloc(GHND, 8);
    static_cast<uint32_t*>(GlobalLock(tiny))[0] = 40;  // claims a full header
    GlobalUnlock(tiny);
    EXPECT_THROW(d.SetHandle(tiny), Exception);
    EXPECT_TRUE(d.Empty());
    HGLOBAL empty = GlobalAlloc(GHND, 0);
    EXPECT_THROW(d.New(TBlockHandle(empty)), Exception);
    // New only copies from this block, so it stays with the caller, while the block given to
    // SetHandle is freed by the object.
    GlobalFree(empty);
  }
  EXPECT_EQ(GlobalMemoryTesting::LiveBlocks(), live);
}

// A 15-bit header packs rows at 15 bits per pixel, but its pixels are read
// as 16-bit words: the top row (the last one stored) must still fit.
TEST(SetHandle, FifteenBitWordsMustFitInTheBlock) {
  TDIB d;
  EXPECT_THROW(d.SetHandle(MakePackedBitmap(40, 17, 2, 15)), Exception);  // 32-byte rows, 34 bytes read
  HGLOBAL roomy = MakePackedBitmap(40, 17, 2, 15);
  // The top row starts at byte 32 of the pixels and its last word ends at 66, two bytes past the
  // 64 that the stride accounts for. Pixel (16, 0) below lies exactly in the added bytes.
  roomy = GlobalReAlloc(roomy, GlobalSize(roomy) + 2, GHND);
  d.SetHandle(roomy);
  EXPECT_EQ(d.PixelFormat(), pf15bit);
  EXPECT_EQ(d.GetWhiteValue(), 32767);  // by the header's bit count
  d.SetPixelValue(16, 0, 0x7FFF);
  EXPECT_EQ(d.GetPixelValue(16, 0), 0x7FFF);
}

TEST(SetHandle, RowsBeyondAnyRowTableAreRefused) {
  TDIB d;
  HGLOBAL tall = MakePackedBitmap(40, 0, 0, 8);
  // Rows of zero width take no bytes, so the block is large enough for any height. The row table
  // still needs an entry per row, and its size has to be limited separately.
  static_cast<BITMAPINFOHEADER*>(GlobalLock(tall))->biHeight = 0x7FFFFFFF;  // zero-width rows
  GlobalUnlock(tall);
  EXPECT_THROW(d.SetHandle(tall), Exception);
  EXPECT_THROW(d.New(0, 0x7FFFFFFF, pf8bit, 300, 300), Exception);
  d.New(0, 1000, pf8bit, 300, 300);  // zero width is still an image
  EXPECT_EQ(d.Height(), 1000u);
}

TEST(NewFromHandle, RejectedCopyIsFreedEvenWhenTheOldBlockWasNotOurs) {
  size_t live = GlobalMemoryTesting::LiveBlocks();
  HGLOBAL bad = MakePackedBitmap(40, 4, 4, 8, 3);  // compressed
  {
    TDIB d;
    // The flag covers blocks handed in by others. The copy that New makes is the object's own and
    // must be freed when its header is refused.
    d.SetFreeMemory(false);
    EXPECT_THROW(d.New(TBlockHandle(bad)), Exception);
  }
  GlobalFree(bad);
  EXPECT_EQ(GlobalMemoryTesting::LiveBlocks(), live);
}

TEST(DeviceContext, ReleaseAfterTheLayoutChangedLeavesTheNewPixels) {
  size_t live = LiveDeviceObjects();
  TDIB d;
  d.New(4, 2, pf8bit, 300, 300);
  HDC dc = d.GetDC();
  static_cast<uint8_t*>(GetSectionBits(dc))[0] = 77;
  // The section is still 4 x 2 at 8 bits. Copying it back would put the 77 into the first stored
  // byte, which is now part of pixel (0, 19); ReleaseDC must skip the copy and still free the
  // device objects.
  d.New(40, 20, pf24bit, 300, 300);  // the section no longer matches the rows
  d.SetPixelValue(39, 19, 0x123456);
  d.ReleaseDC();
  EXPECT_EQ(d.GetPixelValue(39, 19), 0x123456);
  EXPECT_EQ(d.GetPixelValue(0, 19), 0);
  EXPECT_EQ(LiveDeviceObjects(), live);
}

TEST(Views, NormalizeHeaderLeavesCallerMemoryAlone) {
  HGLOBAL block = MakePackedBitmap(124, 4, 4, 8);
  auto* p = static_cast<uint8_t*>(GlobalLock(block));
  std::vector<uint8_t> before(p, p + GlobalSize(block));
  {
    TDIB v;
    v.InitFromDIBPointer(p);
    v.NormalizeHeader();
    // Moving palette and pixels down would rewrite memory the view does not own, so the long
    // header stays.
    EXPECT_EQ(v.Header()->biSize, 124u);
  }
  EXPECT_EQ(std::memcmp(p, before.data(), before.size()), 0);
  GlobalUnlock(block);
  GlobalFree(block);
}

// The handle overload of New takes a type of its own: a literal 0 must not
// be taken for a block to copy.
template <class T>
concept NewAcceptsAPlainNumber = requires(T& d) { d.New(0); };
static_assert(!NewAcceptsAPlainNumber<TDIB>);

// A file reader fills a block first, parses it to learn the size the bitmap
// needs, then grows the block: parsing a short block is allowed, pixel
// access over it is not.
TEST(BlockProtocol, ReaderParsesAShortBlockThenGrowsIt) {
  HGLOBAL full = MakePackedBitmap(40, 6, 5, 8);
  const size_t fullSize = GlobalSize(full);
  // The full block is 40 + 1024 + 5 * 8 = 1104 bytes. Without the last 17, header and palette are
  // complete but the last rows stored are not.
  HGLOBAL shortBlock = GlobalAlloc(GHND, fullSize - 17);
  std::memcpy(GlobalLock(shortBlock), GlobalLock(full), fullSize - 17);
  GlobalUnlock(shortBlock);
  TDIB d;
  d.AttachBlock(shortBlock);
  d.Lock();
  d.ParseHeader(0);
  EXPECT_EQ(d.MemorySize(), fullSize);
  EXPECT_EQ(MessageOf([&] { d.BuildLineTable(); }), "BMP error: the bitmap is larger than its memory block !");
  EXPECT_EQ(d.LineBits(), nullptr);
  // The object's locks have to go first, because growing the block may move it.
  d.FullUnlock();
  GlobalReAlloc(shortBlock, d.MemorySize(), GHND);
  // The bytes are copied again because the tail was missing. Header and rows are then parsed anew,
  // as the addresses from before the growth may no longer hold.
  std::memcpy(d.Lock(), GlobalLock(full), fullSize);
  d.ParseHeader(0);
  d.BuildLineTable();
  EXPECT_EQ(d.LockCount(), 1);
  EXPECT_EQ(d.GetPixelValue(5, 0), static_cast<uint8_t*>(GlobalLock(full))[fullSize - 8 + 5]);  // top row, stored last
  // GlobalLock was called on this block three times above, and each call needs its own unlock.
  GlobalUnlock(full);
  GlobalUnlock(full);
  GlobalUnlock(full);
  GlobalFree(full);
}

// A failed shrink must not leave the object on the old addresses: it keeps
// the unshrunk block, already holding a 40-byte header.
TEST(SetHandle, FailedShrinkKeepsAConsistentImage) {
  HGLOBAL block = MakePackedBitmap(124, 5, 3, 8);
  const size_t before = GlobalSize(block);
  std::vector<uint8_t> payload(256 * 4 + 3 * 8);
  std::memcpy(payload.data(), static_cast<uint8_t*>(GlobalLock(block)) + 124, payload.size());
  GlobalUnlock(block);
  TDIB d;
  // The failure is switched on just before SetHandle and off right after it, so it hits the
  // reallocation that shrinks the block and nothing later.
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_THROW(d.SetHandle(block), EOSError);
  GlobalMemoryTesting::FailAfter(-1);
  EXPECT_EQ(GlobalSize(block), before);
  ASSERT_FALSE(d.Empty());
  EXPECT_EQ(d.Header()->biSize, 40u);
  EXPECT_EQ(d.DibInfoPointer(), static_cast<uint8_t*>(GlobalLock(block)));
  GlobalUnlock(block);
  // Palette and pixels have already moved down to offset 40, so the block merely keeps 84 unused
  // bytes at its end.
  EXPECT_EQ(std::memcmp(d.DibInfoPointer() + 40, payload.data(), payload.size()), 0);
  EXPECT_EQ(d.GetPixelValue(0, 2), payload[256 * 4]);
}

TEST(SetHandle, PaletteMustFitEvenWithoutRows) {
  TDIB d;
  // The block has 1060 bytes of the 1064 that header and palette need, so the last palette entry
  // is missing although there are no rows to read.
  EXPECT_EQ(MessageOf([&] { d.SetHandle(MakePackedBitmap(40, 4, 0, 8, 0, 4)); }),
            "BMP error: the bitmap is larger than its memory block !");
  EXPECT_TRUE(d.Empty());
}

// Re-parsing after a layout change drops the old row table first: its rows
// may point into memory that moved.
TEST(BlockProtocol, RefusedReparseLeavesNoStaleRows) {
  TDIB d;
  d.New(4, 4, pf8bit, 300, 300);
  // A valid image is spoiled by a compression value that ParseHeader refuses, so rows and size
  // from the first parse would still be there if they were not cleared first.
  d.Header()->biCompression = BI_BITFIELDS;
  EXPECT_THROW(d.ParseHeader(0), Exception);
  EXPECT_EQ(d.LineBits(), nullptr);
  EXPECT_EQ(d.Width(), 0u);
}

// A view of memory inside a block may not reach past the block's end.
TEST(Views, BitmapInsideABlockMustFitIt) {
  // Eight rows of 24 bytes and the header need 232 bytes; the block has 231. The view can tell
  // because it finds the block that its address belongs to.
  HGLOBAL block = MakePackedBitmap(40, 8, 8, 24, 0, 1);
  TDIB v;
  EXPECT_EQ(MessageOf([&] { v.InitFromDIBPointer(GlobalLock(block)); }),
            "BMP error: the bitmap is larger than its memory block !");
  EXPECT_TRUE(v.Empty());
  GlobalUnlock(block);
  GlobalFree(block);
}

// Sizes from a header are checked before anything depends on them, in 64
// bits, so that no product wraps back into a small layout.
TEST(SetHandle, HugeHeaderSizesAreRefused) {
  struct Case { int32_t width, height; uint16_t bits; };
  // 0x40000000 x 4 at 8 bits is 2^32 bytes, which is 0 in 32 bits and would look like an empty
  // image.
  const Case cases[] = {
      {0x7FFFFFFF, 0x7FFFFFFF, 32}, {0x7FFFFFFF, 1, 32}, {0x40000000, 4, 8},
      {1, 0x7FFFFFFF, 1},           {65536, 65536, 8},   {0x10000000, 0x10000000, 24},
  };
  for (const Case& c : cases) {
    HGLOBAL block = MakePackedBitmap(40, 1, 1, c.bits);
    auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    h->biWidth = c.width;
    h->biHeight = c.height;
    GlobalUnlock(block);
    TDIB d;
    // The block is far too short as well, but the message is about the size: that check comes
    // before the comparison with the block.
    EXPECT_EQ(MessageOf([&] { d.SetHandle(block); }), "BMP error: invalid bitmap size !")
        << c.width << " x " << c.height << " x " << c.bits;
    EXPECT_TRUE(d.Empty());
  }
}
