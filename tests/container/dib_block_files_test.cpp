// Bitmap files from the shared test data, viewed in place and adopted as
// packed bitmaps: well-formed ones read back their pixels, malformed headers
// are refused with a clear message before any pixel is reached.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

std::vector<uint8_t> ReadFile(const std::string& relative) {
  std::ifstream f(TestDataPath("bmp/" + relative), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A movable block holding `bytes`, as a reader or an image view would hand it over.
HGLOBAL BlockOf(const uint8_t* bytes, size_t size) {
  HGLOBAL h = GlobalAlloc(GHND, size);
  std::memcpy(GlobalLock(h), bytes, size);
  GlobalUnlock(h);
  return h;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}


// The pixel value at (x, y) decoded straight from a file's bytes.
uint32_t FilePixel(const std::vector<uint8_t>& file, uint32_t x, uint32_t y) {
  const uint32_t width = Le32(file, 18), height = Le32(file, 22);
  const uint32_t bits = uint32_t(file[28]) | uint32_t(file[29]) << 8;
  const uint32_t stride = (width * bits + 31) / 32 * 4;
  const uint8_t* row = file.data() + Le32(file, 10) + size_t(height - 1 - y) * stride;
  switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4: return x % 2 ? row[x / 2] & 15u : row[x / 2] >> 4;
    case 8: return row[x];
    case 16: return row[2 * x] | uint32_t(row[2 * x + 1]) << 8;
    case 24: return row[3 * x + 2] | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x]) << 16;
    default: return Le32(file, size_t(row - file.data()) + 4 * x);
  }
}

}  // namespace

TEST(BitmapFiles, WellFormedFilesAreViewedInPlace) {
  struct Case { const char* file; uint32_t width, height; int32_t bits; };
  const Case cases[] = {
      {"g/pal1.bmp", 127, 64, 1},         {"g/pal1wb.bmp", 127, 64, 1},
      {"g/pal8-0.bmp", 127, 64, 8},       {"g/pal8v4.bmp", 127, 64, 8},  // offset past a full palette
      {"g/pal8v5.bmp", 127, 64, 8},       {"g/rgb16.bmp", 127, 64, 16},
      {"g/rgb24.bmp", 127, 64, 24},       {"g/rgb24pal.bmp", 127, 64, 24},
      {"g/rgb32.bmp", 127, 64, 32},       {"b/badheadersize.bmp", 127, 64, 1},
      {"other/go_bmp_1bpp.bmp", 0, 0, 1}, {"other/go_bmp_4bpp.bmp", 0, 0, 4},  // any size
      {"other/go_colormap-251.bmp", 0, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file = ReadFile(c.file);
    HGLOBAL block = BlockOf(file.data(), file.size());
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
    TDIB view;
    view.InitFromFilePointer(bytes);
    if (c.width != 0) {
      ASSERT_EQ(view.Width(), c.width);
      ASSERT_EQ(view.Height(), c.height);
    }
    ASSERT_EQ(view.BitCount(), c.bits);
    ASSERT_GT(view.Width() * view.Height(), 0u);
    EXPECT_EQ(view.GetHandle(), block);
    for (uint32_t y = 0; y < view.Height(); ++y)
      for (uint32_t x = 0; x < view.Width(); ++x)
        ASSERT_EQ(uint32_t(view.GetPixelValue(int32_t(x), int32_t(y))), FilePixel(file, x, y)) << x << "," << y;
    view.Deallocate();
    EXPECT_EQ(std::memcmp(bytes, file.data(), file.size()), 0);  // a view never rearranges the caller's bytes
    GlobalUnlock(block);
    GlobalFree(block);
  }
}

// Packed bitmaps of files whose palette is complete: adopted, normalised to a
// 40-byte header, the pixels unchanged.
TEST(BitmapFiles, PackedBitmapsOfFilesAreAdopted) {
  const char* files[] = {"g/pal1.bmp", "g/rgb16.bmp", "g/rgb24.bmp", "g/rgb32.bmp",
                         "b/badheadersize.bmp", "q/rgb24prof.bmp"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = ReadFile(name);
    const uint32_t headerSize = Le32(file, 14);
    TDIB d;
    HGLOBAL block = BlockOf(file.data() + 14, file.size() - 14);
    d.SetHandle(block);
    EXPECT_EQ(d.Handle(), block);
    EXPECT_EQ(d.Header()->biSize, 40u);
    EXPECT_EQ(GlobalSize(block), file.size() - 14 - (headerSize - 40));
    // The size the header describes, whatever else the block carries (a
    // colour profile after the rows, for one).
    EXPECT_EQ(d.MemorySize(), 40 + 4 * uint32_t(d.Colors()) + d.Height() * d.BytesPerLine());
    EXPECT_LE(d.MemorySize(), GlobalSize(block));
    for (uint32_t y = 0; y < d.Height(); ++y)
      for (uint32_t x = 0; x < d.Width(); ++x)
        ASSERT_EQ(uint32_t(d.GetPixelValue(int32_t(x), int32_t(y))), FilePixel(file, x, y)) << x << "," << y;
  }
}

TEST(BitmapFiles, PixelDataOffsetBeyondThePaletteIsHonoured) {
  std::vector<uint8_t> file = ReadFile("q/pal8offs.bmp");
  ASSERT_GT(Le32(file, 10), 54u + 1024);
  HGLOBAL block = BlockOf(file.data(), file.size());
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  TDIB view;
  view.InitFromFilePointer(bytes);
  EXPECT_EQ(view.Bits(), bytes + Le32(file, 10));
  view.Deallocate();
  GlobalUnlock(block);
  GlobalFree(block);
}

// Fields the block does not depend on (image size, colours used, planes,
// density, file size) are taken as they come.
TEST(BitmapFiles, FieldsTheLayoutIgnoresDoNotMatter) {
  struct Case { const char* file; int32_t xdpi; };
  const Case cases[] = {{"b/badbitssize.bmp", 72}, {"b/badplanes.bmp", 72},
                        {"b/badfilesize.bmp", 72}, {"b/baddens1.bmp", 762002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file = ReadFile(c.file);
    HGLOBAL block = BlockOf(file.data(), file.size());
    TDIB d;
    d.InitFromFilePointer(GlobalLock(block));
    EXPECT_EQ(d.Width(), 127u);
    EXPECT_EQ(d.Height(), 64u);
    EXPECT_EQ(d.XResolution(), c.xdpi);
    EXPECT_EQ(uint32_t(d.GetPixelValue(126, 0)), FilePixel(file, 126, 0));
    d.Deallocate();
    GlobalUnlock(block);
    GlobalFree(block);
  }
}

TEST(BitmapFiles, MalformedHeadersAreRefusedWithAClearMessage) {
  struct Case { const char* file; const char* message; };
  const Case cases[] = {
      {"b/badbitcount.bmp", "30000 bits per pixel format is not supported "},
      {"q/pal2.bmp", "2 bits per pixel format is not supported "},
      {"q/rgba64.bmp", "64 bits per pixel format is not supported "},
      {"b/badwidth.bmp", "BMP error: invalid bitmap width !"},
      {"g/pal8topdown.bmp", "BMP error: top-down bitmaps are not supported !"},
      {"b/reallybig.bmp", "BMP error: invalid bitmap size !"},  // 3000000 x 2000000 at 24 bits
      {"b/shortfile.bmp", "BMP error: the bitmap is larger than its memory block !"},
      // Palettes shorter than 2^bits with the pixel offset right after them:
      // the pixels are taken to follow a full palette, so the rows would run
      // past the end of the file.
      {"g/pal4.bmp", "BMP error: the bitmap is larger than its memory block !"},
      {"g/pal8.bmp", "BMP error: the bitmap is larger than its memory block !"},
      {"b/badpalettesize.bmp", "BMP error: the bitmap is larger than its memory block !"},
      {"q/pal1p1.bmp", "BMP error: the bitmap is larger than its memory block !"},
      {"b/rletopdown.bmp", "BMP error: usupported BitmapInfoHeader compression !"},
      {"b/rgb16-880.bmp", "BMP error: usupported BitmapInfoHeader compression !"},
      {"q/rgb24jpeg.bmp", "BMP error: usupported BitmapInfoHeader compression !"},
      {"g/pal8os2.bmp", "BMP error: invalid BitmapInfoHeader size !"},
      {"q/pal8os2v2-16.bmp", "BMP error: invalid BitmapInfoHeader size !"},
      {"x/ba-bm.bmp", "BMP error: usupported BitmapInfoHeader compression !"},
  };
  const size_t live = GlobalMemoryTesting::LiveBlocks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file = ReadFile(c.file);
    HGLOBAL fileBlock = BlockOf(file.data(), file.size());
    {
      TDIB view;
      EXPECT_EQ(MessageOf([&] { view.InitFromFilePointer(GlobalLock(fileBlock)); }), c.message);
      EXPECT_TRUE(view.Empty());
      EXPECT_EQ(view.LineBits(), nullptr);
      TDIB adopted;
      EXPECT_EQ(MessageOf([&] { adopted.SetHandle(BlockOf(file.data() + 14, file.size() - 14)); }), c.message);
      EXPECT_TRUE(adopted.Empty());
    }
    GlobalUnlock(fileBlock);
    GlobalFree(fileBlock);
  }
  EXPECT_EQ(GlobalMemoryTesting::LiveBlocks(), live);
}

// A file image too short to hold its two headers is refused before they are read.
TEST(BitmapFiles, FileImageShorterThanItsHeaders) {
  std::vector<uint8_t> file = ReadFile("g/pal8.bmp");
  HGLOBAL block = BlockOf(file.data(), 30);
  TDIB view;
  EXPECT_EQ(MessageOf([&] { view.InitFromFilePointer(GlobalLock(block)); }),
            "BMP error: the bitmap is larger than its memory block !");
  GlobalUnlock(block);
  GlobalFree(block);
}
