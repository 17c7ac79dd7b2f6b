// BMP files: the header the writers give, round trips of every depth, the
// reader on the BMP suite (good files load with their pixels, bad ones are
// refused or loaded safely), truncated and oddly laid out files, and the
// image drawn on and exchanged with the device-context stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "formats/ReaderBudgets.h"
#include "TestSupport.h"

using namespace newvcl32;
using fixtures::ExpectMessage;
using fixtures::Image;
using fixtures::MessageOf;

namespace {

std::vector<uint8_t> ReadFile(const std::string& relative) {
  std::ifstream f(TestDataPath("bmp/" + relative), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  s.Write(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  return s;
}

std::vector<uint8_t> BytesOf(TMemoryStream& s) { return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()); }

std::vector<uint8_t> SavedBytes(const TDIB& d) {
  TMemoryStream s;
  d.SaveBMPToStream(s);
  return BytesOf(s);
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

void Load(TDIB& d, const std::vector<uint8_t>& bytes) {
  TMemoryStream s = StreamOf(bytes);
  d.LoadBMPFromStream(s);
}

std::unique_ptr<TDIB> LoadFile(const std::string& relative) {
  auto d = std::make_unique<TDIB>();
  Load(*d, ReadFile(relative));
  return d;
}

uint32_t RgbOf(const TDIB& d, int32_t x, int32_t y) {
  RGBQUAD q = d.GetPixelRGB(x, y);
  return fixtures::Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// Every pixel of two images has the same colour.
void ExpectSameColours(const TDIB& a, const TDIB& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  int64_t differ = 0;
  for (int32_t y = 0; y < int32_t(a.Height()); ++y)
    for (int32_t x = 0; x < int32_t(a.Width()); ++x) differ += RgbOf(a, x, y) != RgbOf(b, x, y);
  EXPECT_EQ(differ, 0);
}

void ExpectSamePixels(const TDIB& a, const TDIB& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.BitCount(), b.BitCount());
  int64_t differ = 0;
  for (int32_t y = 0; y < int32_t(a.Height()); ++y)
    for (int32_t x = 0; x < int32_t(a.Width()); ++x) differ += a.GetPixelValue(x, y) != b.GetPixelValue(x, y);
  EXPECT_EQ(differ, 0);
}

// A pattern that uses the whole value range of each format.
std::unique_ptr<TDIB> Pattern(int32_t w, int32_t h, TPixelFormat pf) {
  return Image(w, h, pf, [](int32_t x, int32_t y) { return int32_t(uint32_t(x * 7919 + y * 104729 + x * y) & 0x7FFFFFFF); });
}

}  // namespace

// ---- Writing ---------------------------------------------------------------

TEST(BmpWriter, FileHeaderGivesSizeAndPixelOffset) {
  struct Case { TPixelFormat pf; uint32_t offBits; uint32_t stride; };
  const Case cases[] = {{pf1bit, 62, 4}, {pf4bit, 118, 8}, {pf8bit, 1078, 12}, {pf16bit, 54, 20},
                        {pf24bit, 54, 32}, {pf32bit, 54, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.pf));
    auto d = Pattern(10, 7, c.pf);
    std::vector<uint8_t> file = SavedBytes(*d);
    ASSERT_EQ(file.size(), c.offBits + 7 * c.stride);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32(file, 2), d->MemorySize() + 14);
    EXPECT_EQ(Le32(file, 2), c.offBits + 7 * c.stride);
    EXPECT_EQ(Le32(file, 6), 0u);  // both reserved words
    EXPECT_EQ(Le32(file, 10), c.offBits);
    if (c.pf != pf32bit) {
      EXPECT_EQ(0, std::memcmp(file.data() + 14, d->DibInfoPointer(), d->MemorySize()));
      continue;
    }
    // The header as the image holds it; a 32-bit word (red in its low byte)
    // stored as blue, green, red and the fourth byte, rows bottom-up.
    EXPECT_EQ(0, std::memcmp(file.data() + 14, d->DibInfoPointer(), 40));
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const RGBQUAD q = d->GetPixelRGB(x, y);
        const uint8_t* p = file.data() + c.offBits + (6 - y) * c.stride + 4 * x;
        EXPECT_EQ(std::vector<uint8_t>(p, p + 4),
                  (std::vector<uint8_t>{q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved}))
            << x << "," << y;
      }
  }
}

TEST(BmpWriter, BufferSizeAndBytesMatchTheStream) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    auto d = Pattern(13, 5, pf);
    std::vector<uint8_t> stream = SavedBytes(*d);
    const int32_t size = d->SaveBMPToBuffer(nullptr);
    EXPECT_EQ(uint32_t(size), Le32(stream, 2));
    std::vector<uint8_t> buffer(size_t(size), 0xAA);
    EXPECT_EQ(d->SaveBMPToBuffer(buffer.data()), size);
    EXPECT_EQ(buffer, stream);
  }
}

TEST(BmpWriter, AnEmptyImageIsRefused) {
  TDIB d;
  TMemoryStream s;
  ExpectMessage([&] { d.SaveBMPToStream(s); }, "The image is empty");
  ExpectMessage([&] { d.SaveBMPToBuffer(nullptr); }, "The image is empty");
  EXPECT_EQ(s.Size(), 0);
}

TEST(BmpWriter, SavesToAFileAndOverwritesIt) {
  const std::string name = testing::TempDir() + "bmp_writer_file.bmp";
  auto big = Pattern(40, 30, pf24bit);
  big->SaveBMPToFile(name);
  auto small = Pattern(3, 2, pf8bit);
  small->SaveBMPToFile(name);
  TMemoryStream s;
  s.LoadFromFile(name);
  EXPECT_EQ(BytesOf(s), SavedBytes(*small));
  std::remove(name.c_str());
}

// ---- Round trips -------------------------------------------------------------

TEST(BmpRoundTrip, EveryDepthKeepsPixelsPaletteAndResolution) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    for (int32_t w : {1, 7, 33}) {
      SCOPED_TRACE(std::to_string(int(pf)) + " width " + std::to_string(w));
      auto d = Pattern(w, 5, pf);
      d->SetXResolution(200);
      d->SetYResolution(150);
      if (d->Colors() > 0) d->SetPaletteEntry(1, RGBQUAD{10, 20, 30, 0});
      TDIB back;
      Load(back, SavedBytes(*d));
      ExpectSamePixels(*d, back);
      // 15-bit images are stored with the bit count 16, which reads back as 16 bits.
      EXPECT_EQ(back.PixelFormat(), pf == pf15bit ? pf16bit : pf);
      EXPECT_EQ(back.XResolution(), 200);
      EXPECT_EQ(back.YResolution(), 150);
      EXPECT_EQ(back.MemorySize(), d->MemorySize());
      if (pf != pf15bit) {
        EXPECT_EQ(fixtures::Block(back), fixtures::Block(*d));  // header, palette and rows
      }
      for (int32_t i = 0; i < d->Colors(); ++i)
        EXPECT_EQ(std::memcmp(&back.Palette()[i], &d->Palette()[i], 4), 0) << i;
    }
  }
}

TEST(BmpRoundTrip, AnImageWithoutRowsOrColumns) {
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}}) {
    auto d = Pattern(w, h, pf8bit);
    TDIB back;
    Load(back, SavedBytes(*d));
    EXPECT_EQ(back.Width(), uint32_t(w));
    EXPECT_EQ(back.Height(), uint32_t(h));
  }
}

// ---- Reading the layout of the file ---------------------------------------

// A failed read leaves the image as it was (every reader's rule).
TEST(BmpReader, NotABitmapIsRefusedAndTheImageKept) {
  auto d = Pattern(4, 4, pf8bit);
  auto original = Pattern(4, 4, pf8bit);
  for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{'B'},
                                     std::vector<uint8_t>{'M', 'B', 0, 0}, ReadFile("x/ba-bm.bmp")}) {
    ExpectMessage([&] { Load(*d, bytes); }, "Invalid bitmap file !");
    ExpectSamePixels(*original, *d);
  }
  TDIB empty;
  ExpectMessage([&] { Load(empty, {'B'}); }, "Invalid bitmap file !");
  EXPECT_TRUE(empty.Empty());
}

TEST(BmpReader, FileSizeFieldIsNotTrusted) {
  auto d = Pattern(9, 6, pf8bit);
  const std::vector<uint8_t> good = SavedBytes(*d);
  // 0, understated (at least header and palette), overstated beyond the data.
  for (uint32_t bfSize : {0u, 14u + 40u + 1024u, 20u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(bfSize);
    std::vector<uint8_t> bytes = good;
    PutLe32(bytes, 2, bfSize);
    TDIB back;
    Load(back, bytes);
    ExpectSamePixels(*d, back);
  }
}

TEST(BmpReader, RowsAfterAGapAreReadFromTheOffset) {
  auto d = Pattern(9, 6, pf4bit);
  std::vector<uint8_t> bytes = SavedBytes(*d);
  const uint32_t off = Le32(bytes, 10);
  bytes.insert(bytes.begin() + off, 37, 0xEE);
  PutLe32(bytes, 10, off + 37);
  PutLe32(bytes, 2, Le32(bytes, 2) + 37);
  TDIB back;
  Load(back, bytes);
  ExpectSamePixels(*d, back);
  EXPECT_EQ(back.MemorySize(), d->MemorySize());
}

TEST(BmpReader, AnOffsetInsideThePaletteIsIgnored) {
  auto d = Pattern(9, 6, pf8bit);
  std::vector<uint8_t> bytes = SavedBytes(*d);
  PutLe32(bytes, 10, 54);
  TDIB back;
  Load(back, bytes);
  ExpectSamePixels(*d, back);
}

TEST(BmpReader, TheStreamIsLeftAfterTheFile) {
  auto d = Pattern(5, 3, pf24bit);
  std::vector<uint8_t> bytes = SavedBytes(*d);
  const size_t size = bytes.size();
  bytes.insert(bytes.end(), {1, 2, 3});
  TMemoryStream s = StreamOf(bytes);
  TDIB back;
  back.LoadBMPFromStream(s);
  EXPECT_EQ(s.Position(), int64_t(size));
}

TEST(BmpReader, A124ByteHeaderIsCutTo40) {
  auto v5 = LoadFile("g/pal8v5.bmp");
  EXPECT_EQ(v5->Header()->biSize, 40u);
  EXPECT_EQ(v5->MemorySize(), 40u + 1024u + 64u * 128u);
  EXPECT_EQ(v5->Palette(), reinterpret_cast<RGBQUAD*>(v5->DibInfoPointer() + 40));
  // The same picture as the plain file.
  ExpectSamePixels(*v5, *LoadFile("g/pal8.bmp"));
  ExpectSameColours(*v5, *LoadFile("g/pal8.bmp"));
  // The header comes back 40 bytes long and the file offset follows it.
  std::vector<uint8_t> saved = SavedBytes(*v5);
  EXPECT_EQ(Le32(saved, 10), 1078u);
  EXPECT_EQ(Le32(saved, 14), 40u);
}

TEST(BmpReader, ATruncatedFileLoadsWithItsTopRowsZero) {
  auto d = Image(8, 10, pf8bit, [](int32_t x, int32_t y) { return 100 + x + y; });
  std::vector<uint8_t> bytes = SavedBytes(*d);
  bytes.resize(bytes.size() - 3 * 8 - 5);  // three rows and five bytes short
  TDIB back;
  Load(back, bytes);
  ASSERT_EQ(back.Height(), 10u);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool missing = y < 3 || (y == 3 && x >= 3);
      EXPECT_EQ(back.GetPixelValue(x, y), missing ? 0 : 100 + x + y) << x << "," << y;
    }
}

TEST(BmpReader, AHugeBitmapInATinyFileIsRefusedBeforeAllocating) {
  auto d = Pattern(4, 4, pf24bit);
  std::vector<uint8_t> bytes = SavedBytes(*d);
  PutLe32(bytes, 18, 10000);  // 10000 x 10000 x 3 bytes declared (within the largest picture), 48 held
  PutLe32(bytes, 22, 10000);
  const size_t before = GlobalMemoryTesting::LiveBlocks();
  TDIB back;
  ExpectMessage([&] { Load(back, bytes); }, "BMP error: the file is too short for its bitmap size !");
  EXPECT_TRUE(back.Empty());
  EXPECT_EQ(GlobalMemoryTesting::LiveBlocks(), before);
}

// ---- Run-length data read as the picture needs it ----------------------------

namespace {

// A BMP header of Width x Height in RLE8 (bitCount 8) or RLE4 (4), no
// palette entries held, the data right after it (bfSize and biSizeImage 0).
std::vector<uint8_t> RunLengthHeader(uint32_t Width, uint32_t Height, uint16_t BitCount) {
  std::vector<uint8_t> b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe32(b, 10, 54);
  PutLe32(b, 14, 40);
  PutLe32(b, 18, Width);
  PutLe32(b, 22, Height);
  b[26] = 1;
  b[28] = uint8_t(BitCount);
  PutLe32(b, 30, BitCount == 8 ? 1 : 2);  // BI_RLE8, BI_RLE4
  PutLe32(b, 46, 1);                      // one palette entry held
  return b;
}

// Head followed by Tail bytes repeating Pattern, made as they are read:
// counts what the reader takes.
class TPatternStream : public TStream {
public:
  TPatternStream(std::vector<uint8_t> Head, std::vector<uint8_t> Pattern, int64_t Tail)
      : HeadBytes(std::move(Head)), PatternBytes(std::move(Pattern)), Total(int64_t(HeadBytes.size()) + Tail) {}
  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t n = std::max<int64_t>(0, std::min(count, Total - Pos));
    for (int64_t i = 0; i < n; ++i, ++Pos) {
      const int64_t head = int64_t(HeadBytes.size());
      out[i] = Pos < head ? HeadBytes[size_t(Pos)] : PatternBytes[size_t((Pos - head) % int64_t(PatternBytes.size()))];
    }
    Taken += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Pos = (origin == soBeginning ? 0 : origin == soCurrent ? Pos : Total) + offset;
    return Pos;
  }
  void SetSize(int64_t) override {}
  int64_t Size() override { return Total; }
  int64_t Taken = 0;  // bytes read, head included

private:
  std::vector<uint8_t> HeadBytes, PatternBytes;
  int64_t Total;
  int64_t Pos = 0;
};

// The most run-length data a picture may have read (formats/ReaderBudgets.h).
int64_t RunLengthAllowance(uint64_t Width, uint64_t Height) {
  using namespace readerbudgets;
  return int64_t(kBmpRunLengthBytesPerPixel * Width * Height + kBmpRunLengthBytesPerRow * Height + kBmpRunLengthSlack);
}

}  // namespace

// A 1 x 1 picture followed by 512 MB of runs (along its one row, past its
// end) took 30 s, and one followed by 2 GB of zeros 2 GB: the data is read
// a block at a time and no further than a picture of its size can use.
TEST(BmpRunLength, DataIsReadNoFurtherThanThePictureCanUse) {
  struct Case {
    const char* name;
    uint32_t width, height;
    uint16_t bitCount;
    std::vector<uint8_t> pattern;
    int64_t tail;
    int64_t taken;  // run-length bytes read
    int32_t pixel;  // the bottom left one's value
  };
  const int64_t kHalfGiga = int64_t(512) << 20, kTwoGiga = int64_t(2) << 30;
  const Case cases[] = {
      {"runs along the row", 1, 1, 8, {255, 7}, kHalfGiga, RunLengthAllowance(1, 1), 7},
      {"runs along the row, RLE4", 1, 1, 4, {255, 0x77}, kHalfGiga, RunLengthAllowance(1, 1), 7},
      {"runs along the rows of 64 x 64", 64, 64, 8, {255, 7}, kHalfGiga, RunLengthAllowance(64, 64), 7},
      // Zeros end the one row at once: one block is read.
      {"zeros", 1, 1, 8, {0}, kTwoGiga, int64_t(64) << 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> head = RunLengthHeader(c.width, c.height, c.bitCount);
    TPatternStream s(head, c.pattern, c.tail);
    TDIB d;
    d.LoadBMPFromStream(s);
    ASSERT_EQ(d.Width(), c.width);
    ASSERT_EQ(d.Height(), c.height);
    EXPECT_EQ(d.GetPixelValue(0, int32_t(c.height) - 1), c.pixel);
    EXPECT_EQ(s.Taken - int64_t(head.size()) - 4, c.taken);  // beside the palette entry
  }
}

// The costliest coding an encoder writes, every pixel a run of its own, is
// read whole at the edge of the allowance, in both run-length depths.
TEST(BmpRunLength, RunsOfOnePixelAreReadWhole) {
  const uint32_t w = 301, h = 203;
  for (const uint16_t bitCount : {uint16_t(8), uint16_t(4)}) {
    SCOPED_TRACE(bitCount);
    const auto value = [&](uint32_t x, uint32_t y) { return uint8_t((x * 7 + y * 13) % (bitCount == 8 ? 256 : 16)); };
    std::vector<uint8_t> file = RunLengthHeader(w, h, bitCount);
    PutLe32(file, 46, 0);  // the whole palette
    for (uint32_t i = 0; i < (1u << bitCount); ++i) file.insert(file.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    PutLe32(file, 10, uint32_t(file.size()));
    const size_t dataStart = file.size();
    for (uint32_t row = 0; row < h; ++row) {  // bottom-up
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t v = value(x, h - 1 - row);
        file.insert(file.end(), {1, uint8_t(bitCount == 8 ? v : v << 4 | v)});
      }
      file.insert(file.end(), {0, 0});
    }
    file.insert(file.end(), {0, 1});
    ASSERT_LE(int64_t(file.size() - dataStart), RunLengthAllowance(w, h));
    TDIB d;
    Load(d, file);
    ASSERT_EQ(d.Width(), w);
    ASSERT_EQ(d.Height(), h);
    int64_t differ = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) differ += d.GetPixelValue(int32_t(x), int32_t(y)) != value(x, y);
    EXPECT_EQ(differ, 0);
  }
}

TEST(BmpReader, AFailedAllocationRaisesThePlatformError) {
  auto d = Pattern(4, 4, pf8bit);
  std::vector<uint8_t> bytes = SavedBytes(*d);
  GlobalMemoryTesting::FailAfter(1);  // the header block is allocated, the full block is not
  TDIB back;
  EXPECT_THROW(Load(back, bytes), EOSError);
  GlobalMemoryTesting::FailAfter(-1);
  EXPECT_TRUE(back.Empty());
}

// ---- The BMP suite ---------------------------------------------------------

TEST(BmpSuite, GoodFilesLoadWithTheirSizeAndDepth) {
  struct Case { const char* file; uint32_t width, height; int32_t bits; };
  const Case cases[] = {
      {"g/pal1.bmp", 127, 64, 1},        {"g/pal1bg.bmp", 127, 64, 1},       {"g/pal1wb.bmp", 127, 64, 1},
      {"g/pal4.bmp", 127, 64, 4},        {"g/pal4gs.bmp", 127, 64, 4},       {"g/pal4rle.bmp", 127, 64, 4},
      {"g/pal8-0.bmp", 127, 64, 8},      {"g/pal8.bmp", 127, 64, 8},         {"g/pal8gs.bmp", 127, 64, 8},
      {"g/pal8nonsquare.bmp", 127, 32, 8}, {"g/pal8os2.bmp", 127, 64, 8},    {"g/pal8rle.bmp", 127, 64, 8},
      {"g/pal8topdown.bmp", 127, 64, 8}, {"g/pal8v4.bmp", 127, 64, 8},       {"g/pal8v5.bmp", 127, 64, 8},
      {"g/pal8w124.bmp", 124, 61, 8},    {"g/pal8w125.bmp", 125, 62, 8},     {"g/pal8w126.bmp", 126, 63, 8},
      {"g/rgb16.bmp", 127, 64, 16},      {"g/rgb16bfdef.bmp", 127, 64, 16},  {"g/rgb24.bmp", 127, 64, 24},
      {"g/rgb24pal.bmp", 127, 64, 24},   {"g/rgb32.bmp", 127, 64, 32},       {"g/rgb32bfdef.bmp", 127, 64, 32},
      {"other/go_bmp_1bpp.bmp", 96, 73, 1}, {"other/go_bmp_4bpp.bmp", 96, 73, 4},
      {"other/go_bmp_8bpp.bmp", 96, 73, 8}, {"other/go_colormap-0.bmp", 150, 103, 8},
      {"other/go_colormap-251.bmp", 150, 103, 8}, {"other/go_video-001.bmp", 150, 103, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<TDIB> d;
    ASSERT_NO_THROW(d = LoadFile(c.file));
    EXPECT_EQ(d->Width(), c.width);
    EXPECT_EQ(d->Height(), c.height);
    EXPECT_EQ(d->BitCount(), c.bits);
    EXPECT_EQ(d->Header()->biSize, 40u);
    EXPECT_EQ(d->Header()->biCompression, BI_RGB);
    EXPECT_EQ(d->Header()->biHeight, int32_t(c.height));
  }
}

// The suite draws one picture many ways: every variant gives the colours of
// its plain twin.
TEST(BmpSuite, VariantsGiveThePicturesOfTheirPlainTwins) {
  const std::pair<const char*, const char*> twins[] = {
      {"g/pal4.bmp", "g/pal4rle.bmp"},      {"g/pal8.bmp", "g/pal8rle.bmp"},
      {"g/pal8.bmp", "g/pal8topdown.bmp"},  {"g/pal8.bmp", "g/pal8os2.bmp"},
      {"g/pal8.bmp", "g/pal8v4.bmp"},       {"g/pal8.bmp", "g/pal8-0.bmp"},
      {"g/rgb16.bmp", "g/rgb16bfdef.bmp"},  {"g/rgb24.bmp", "g/rgb24pal.bmp"},
      {"g/rgb32.bmp", "g/rgb32bfdef.bmp"},
      {"g/pal1.bmp", "g/pal1wb.bmp"},
  };
  for (const auto& [plain, variant] : twins) {
    SCOPED_TRACE(variant);
    ExpectSameColours(*LoadFile(plain), *LoadFile(variant));
  }
  // The 32-bit file holds the 24-bit picture, and its words (red in the low
  // byte) give the 24-bit picture's values.
  auto rgb24 = LoadFile("g/rgb24.bmp");
  for (const char* name : {"g/rgb32.bmp", "q/rgb32fakealpha.bmp"}) {
    SCOPED_TRACE(name);
    auto rgb32 = LoadFile(name);
    ASSERT_EQ(rgb32->PixelFormat(), pf32bit);
    ExpectSameColours(*rgb24, *rgb32);
    int64_t differ = 0;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 127; ++x)
        differ += (uint32_t(rgb32->GetPixelValue(x, y)) & 0xFFFFFF) != uint32_t(rgb24->GetPixelValue(x, y));
    EXPECT_EQ(differ, 0);
  }
}

// Palettes shorter than the bit count allows: the pixels follow the short
// palette in the file, the image gets the full palette with the rest black.
TEST(BmpSuite, ShortPalettesAreCompleted) {
  for (const char* name : {"g/pal4.bmp", "g/pal8.bmp"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = ReadFile(name);
    const uint32_t used = Le32(file, 46);
    auto d = LoadFile(name);
    ASSERT_GT(used, 0u);
    ASSERT_LT(used, uint32_t(d->Colors()));
    EXPECT_EQ(d->ColorsUsed(), int32_t(used));
    for (uint32_t i = 0; i < used; ++i) EXPECT_EQ(std::memcmp(&d->Palette()[i], file.data() + 54 + 4 * i, 3), 0);
    for (int32_t i = int32_t(used); i < d->Colors(); ++i) EXPECT_EQ(d->Palette()[i].rgbRed + d->Palette()[i].rgbBlue, 0);
    // The bottom-left pixel is the first pixel byte of the file.
    const uint8_t first = file[Le32(file, 10)];
    EXPECT_EQ(d->GetPixelValue(0, 63), d->BitCount() == 8 ? first : first >> 4);
  }
}

TEST(BmpSuite, KnownColoursOfThePicture) {
  auto rgb24 = LoadFile("g/rgb24.bmp");
  auto pal1 = LoadFile("g/pal1.bmp");
  auto pal1wb = LoadFile("g/pal1wb.bmp");
  // The 1-bit pictures are the same, with inverted palettes.
  EXPECT_EQ(RgbOf(*pal1, 0, 0), RgbOf(*pal1wb, 0, 0));
  EXPECT_NE(pal1->GetPixelValue(0, 0), pal1wb->GetPixelValue(0, 0));
  // Pixel values of 24-bit images are R + G x 256 + B x 65536, as the colour.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{126, 63}, std::pair{60, 30}})
    EXPECT_EQ(uint32_t(rgb24->GetPixelValue(x, y)), RgbOf(*rgb24, x, y));
}

TEST(BmpSuite, UnsupportedLayoutsGiveAClearMessage) {
  struct Case { const char* file; const char* message; };
  const Case cases[] = {
      {"g/rgb16-565.bmp", "BMP error: usupported BitmapInfoHeader compression !"},
      {"g/rgb16-565pal.bmp", "BMP error: usupported BitmapInfoHeader compression !"},
      {"q/pal2.bmp", "2 bits per pixel format is not supported "},
      {"q/rgba64.bmp", "64 bits per pixel format is not supported "},
      {"q/rgb24jpeg.bmp", "BMP error: usupported BitmapInfoHeader compression !"},
      {"q/rgb24png.bmp", "BMP error: usupported BitmapInfoHeader compression !"},
      {"b/badbitcount.bmp", "30000 bits per pixel format is not supported "},
      {"b/reallybig.bmp", "BMP error: invalid bitmap size !"},
      {"b/badwidth.bmp", "BMP error: invalid bitmap width !"},
      {"b/rletopdown.bmp", "BMP error: top-down bitmaps are not supported !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TDIB d;
    ExpectMessage([&] { Load(d, ReadFile(c.file)); }, c.message);
    EXPECT_TRUE(d.Empty());
  }
}

// Questionable and bad files either load into a consistent image or raise
// the library's exception; none crashes or reads outside its data.
TEST(BmpSuite, EveryOtherFileLoadsOrIsRefused) {
  const char* files[] = {
      "q/pal1huffmsb.bmp", "q/pal1p1.bmp", "q/pal2color.bmp", "q/pal4rlecut.bmp", "q/pal4rletrns.bmp",
      "q/pal8offs.bmp", "q/pal8os2-hs.bmp", "q/pal8os2-sz.bmp", "q/pal8os2sp.bmp", "q/pal8os2v2-16.bmp",
      "q/pal8os2v2-40sz.bmp", "q/pal8os2v2-sz.bmp", "q/pal8os2v2.bmp", "q/pal8oversizepal.bmp",
      "q/pal8rlecut.bmp", "q/pal8rletrns.bmp", "q/rgb16-231.bmp", "q/rgb16-3103.bmp", "q/rgb16faketrns.bmp",
      "q/rgb24largepal.bmp", "q/rgb24lprof.bmp", "q/rgb24prof.bmp", "q/rgb24prof2.bmp", "q/rgb24rle24.bmp",
      "q/rgb32-111110.bmp", "q/rgb32-7187.bmp", "q/rgb32-xbgr.bmp", "q/rgb32fakealpha.bmp", "q/rgb32h52.bmp",
      "q/rgba16-1924.bmp", "q/rgba16-4444.bmp", "q/rgba16-5551.bmp", "q/rgba32-1.bmp", "q/rgba32-1010102.bmp",
      "q/rgba32-2.bmp", "q/rgba32-61754.bmp", "q/rgba32-81284.bmp", "q/rgba32abf.bmp", "q/rgba32h56.bmp",
      "b/badbitssize.bmp", "b/baddens1.bmp", "b/baddens2.bmp", "b/badfilesize.bmp", "b/badheadersize.bmp",
      "b/badpalettesize.bmp", "b/badplanes.bmp", "b/badrle.bmp", "b/badrle4.bmp", "b/badrle4bis.bmp",
      "b/badrle4ter.bmp", "b/badrlebis.bmp", "b/badrleter.bmp", "b/pal8badindex.bmp", "b/shortfile.bmp",
      "other/go_yellow_rose-small-v5.bmp",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    TDIB d;
    try {
      Load(d, ReadFile(file));
    } catch (const vcl::Exception&) {
      EXPECT_TRUE(d.Empty());
      continue;
    }
    ASSERT_FALSE(d.Empty());
    EXPECT_EQ(d.Header()->biSize, 40u);
    // Every pixel can be read back after writing.
    TDIB back;
    Load(back, SavedBytes(d));
    ExpectSamePixels(d, back);
  }
}

TEST(BmpSuite, QuestionableFilesThatFollowTheRules) {
  // A palette longer than 256 entries, and rows past a gap, as the file says.
  ExpectSameColours(*LoadFile("g/pal8.bmp"), *LoadFile("q/pal8oversizepal.bmp"));
  ExpectSameColours(*LoadFile("g/pal8.bmp"), *LoadFile("q/pal8offs.bmp"));
  // An OS/2 file whose palette is shorter than the bit count allows.
  ExpectSameColours(*LoadFile("g/pal8.bmp"), *LoadFile("q/pal8os2sp.bmp"));
}

// What loading some bytes gave: "W x H" of the image read, or the message
// of the library's exception (after which the image is empty). Any other
// exception fails the test.
namespace {
std::string LoadOutcome(const std::vector<uint8_t>& bytes) {
  TDIB d;
  try {
    Load(d, bytes);
  } catch (const vcl::Exception& e) {
    EXPECT_TRUE(d.Empty()) << e.what();
    return e.what();
  }
  // The sanitizer build watches this read for one outside the data.
  if (d.Width() > 0 && d.Height() > 0) (void)d.GetPixelValue(int32_t(d.Width()) - 1, int32_t(d.Height()) - 1);
  return std::to_string(d.Width()) + " x " + std::to_string(d.Height());
}
}  // namespace

// Every prefix of a good file, and every file with one header byte changed,
// loads or raises; the sanitizer build watches for reads outside the data.
TEST(BmpSuite, DamagedHeadersNeverCrash) {
  struct Case {
    const char* file;
    size_t headerEnd;  // the first byte past the file header, info header and separate colour masks
  };
  const Case cases[] = {{"g/pal4rle.bmp", 54}, {"g/pal8os2.bmp", 26}, {"g/rgb32bfdef.bmp", 66}, {"g/pal8v5.bmp", 138}};
  const std::string original = "127 x 64";
  // The refusals a damaged info header may give.
  auto known = [](const std::string& message) {
    const std::string bits = " bits per pixel format is not supported ";
    if (message.size() > bits.size() && message.compare(message.size() - bits.size(), bits.size(), bits) == 0)
      return true;
    for (const char* m : {"BMP error: invalid BitmapInfoHeader size !", "BMP error: invalid bitmap size !",
                          "BMP error: invalid bitmap width !", "BMP error: the file is too short for its bitmap size !",
                          "BMP error: top-down bitmaps are not supported !",
                          "BMP error: usupported BitmapInfoHeader compression !"})
      if (message == m) return true;
    const std::string ceiling = " is larger than the largest picture read (134217728 pixels, 512 MiB)";
    return message.rfind("BMP error: a ", 0) == 0 && message.size() > ceiling.size() &&
           message.compare(message.size() - ceiling.size(), ceiling.size(), ceiling) == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = ReadFile(c.file);
    ASSERT_EQ(LoadOutcome(file), original);
    // A file cut inside its headers is refused for the part it lacks; cut
    // anywhere after them it loads whole, the rows it lacks left zero.
    for (size_t cut = 0; cut < std::min<size_t>(file.size(), 300); ++cut) {
      const std::string expected = cut < 2             ? "Invalid bitmap file !"
                                   : cut < 14          ? "BMP error: the bitmap file header is incomplete !"
                                   : cut < c.headerEnd ? "BMP error: the bitmap header is incomplete !"
                                                       : original;
      EXPECT_EQ(LoadOutcome(std::vector<uint8_t>(file.begin(), file.begin() + long(cut))), expected) << cut;
    }
    // One byte changed: a file loads at the size its header declares, which is
    // the original's unless the byte is one of the size fields; only a byte of
    // the info header or the colour masks can have it refused.
    const bool core = Le32(file, 14) == 12;
    for (size_t at = 2; at < std::min<size_t>(file.size(), 160); ++at)
      for (uint8_t value : {uint8_t(0), uint8_t(0x7F), uint8_t(0xFF)}) {
        std::vector<uint8_t> bytes = file;
        bytes[at] = value;
        const std::string outcome = LoadOutcome(bytes);
        const int64_t width = core ? bytes[18] | bytes[19] << 8 : int32_t(Le32(bytes, 18));
        const int64_t height = core ? bytes[20] | bytes[21] << 8 : int32_t(Le32(bytes, 22));
        const std::string declared = std::to_string(width) + " x " + std::to_string(std::abs(height));
        if (outcome == declared) continue;
        EXPECT_TRUE(at >= 14 && at < c.headerEnd) << "byte " << at << " = " << int(value) << ": " << outcome;
        EXPECT_TRUE(known(outcome)) << "byte " << at << " = " << int(value) << ": " << outcome;
      }
  }
}

// ---- Device output -----------------------------------------------------------

namespace {

// A memory context with a section of the image's format and the given size.
struct Canvas {
  HDC dc = 0;
  HBITMAP section = 0;
  HGDIOBJ old = 0;
  Canvas(int32_t w, int32_t h, TPixelFormat pf) {
    auto like = fixtures::Blank(w, h, pf);
    dc = CreateCompatibleDC(0);
    void* bits = nullptr;
    section = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(like->Header()), DIB_RGB_COLORS, &bits);
    old = SelectObject(dc, section);
    height = int32_t(like->Height());
    bitsAt = static_cast<uint8_t*>(bits);
    stride = like->BytesPerLine();
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(section);
    DeleteDC(dc);
  }
  int32_t height = 0;
  uint8_t* bitsAt = nullptr;
  uint32_t stride = 0;
  // The value at device pixel (x, y) of an 8-bit section.
  uint8_t Byte(int32_t x, int32_t y) const { return bitsAt[size_t(height - 1 - y) * stride + size_t(x)]; }
};

}  // namespace

TEST(BmpDevice, ShowDrawsTheWholeImageUnscaled) {
  auto d = Image(5, 4, pf8bit, [](int32_t x, int32_t y) { return 10 * y + x + 1; });
  Canvas c(12, 10, pf8bit);
  d->Show(c.dc, 3, 2);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
      EXPECT_EQ(c.Byte(x, y), inside ? 10 * (y - 2) + (x - 3) + 1 : 0) << x << "," << y;
    }
}

TEST(BmpDevice, StretchScalesIntoTheRectangle) {
  auto d = Image(3, 2, pf8bit, [](int32_t x, int32_t y) { return 10 * y + x + 1; });
  Canvas c(8, 6, pf8bit);
  d->Stretch(c.dc, 1, 1, 6, 4, smDeleteLines);
  for (int32_t y = 1; y < 5; ++y)
    for (int32_t x = 1; x < 7; ++x) EXPECT_EQ(c.Byte(x, y), 10 * ((y - 1) / 2) + (x - 1) / 2 + 1) << x << "," << y;
  EXPECT_EQ(c.Byte(0, 0), 0);
  EXPECT_EQ(c.Byte(7, 5), 0);
}

TEST(BmpDevice, StretchPutsModeAndBrushOriginBack) {
  auto d = Image(3, 2, pf8bit, 7);
  Canvas c(4, 4, pf8bit);
  for (TStretchMode mode : {smDeleteLines, smPreserveBlack, smPreserveWhite, smHalfTones}) {
    SetStretchBltMode(c.dc, WHITEONBLACK);
    SetBrushOrgEx(c.dc, 5, 6, nullptr);
    d->Stretch(c.dc, 0, 0, 4, 4, mode);
    EXPECT_EQ(GetStretchBltMode(c.dc), WHITEONBLACK);
    POINT origin{};
    SetBrushOrgEx(c.dc, 0, 0, &origin);
    EXPECT_EQ(origin.x, 5);
    EXPECT_EQ(origin.y, 6);
    EXPECT_EQ(c.Byte(3, 3), 7);
  }
}

TEST(BmpDevice, ExportAndImportKeepPixelsAndPalette) {
  const size_t live = LiveDeviceObjects();
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    auto d = Pattern(11, 7, pf);
    if (d->Colors() > 0) d->SetPaletteEntry(0, RGBQUAD{1, 2, 3, 0});
    HBITMAP bitmap = 0;
    HPALETTE palette = 0;
    d->ExportToDDB(bitmap, palette);
    ASSERT_NE(bitmap, 0u);
    EXPECT_EQ(palette != 0, d->Colors() > 0);
    BITMAP bm{};
    ASSERT_EQ(GetObject(bitmap, int(sizeof(bm)), &bm), int(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 11);
    EXPECT_EQ(bm.bmHeight, 7);
    EXPECT_EQ(bm.bmBitsPixel, d->BitCount());

    TDIB back;
    back.ImportFromDDB(bitmap, palette);
    ExpectSamePixels(*d, back);
    ExpectSameColours(*d, back);
    EXPECT_EQ(back.XResolution(), 96);  // the screen's
    DeleteObject(bitmap);
    if (palette) DeleteObject(palette);
  }
  EXPECT_EQ(LiveDeviceObjects(), live);
}

// A device stores a 32-bit pixel as blue, green, red and the fourth byte;
// the image's word holds red in its low byte.
TEST(BmpDevice, ThirtyTwoBitPixelsTravelInTheDeviceByteOrder) {
  // Red, green, blue, each with the fourth byte 0x80.
  auto d = Image(3, 1, pf32bit, [](int32_t x, int32_t) { return int32_t(0x80000000u | (0xFFu << (8 * x))); });
  const std::vector<uint8_t> device = {0, 0, 255, 0x80, 0, 255, 0, 0x80, 255, 0, 0, 0x80};
  {
    Canvas c(3, 1, pf32bit);
    d->Show(c.dc, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(c.bitsAt, c.bitsAt + 12), device);
  }
  {
    Canvas c(3, 1, pf32bit);
    d->Stretch(c.dc, 0, 0, 3, 1, smDeleteLines);
    EXPECT_EQ(std::vector<uint8_t>(c.bitsAt, c.bitsAt + 12), device);
  }
  HBITMAP bitmap = 0;
  HPALETTE palette = 0;
  d->ExportToDDB(bitmap, palette);
  ASSERT_NE(bitmap, 0u);
  std::vector<uint8_t> bits(12);
  HDC screen = GetDC(0);
  BITMAPINFO info{};
  info.bmiHeader = *d->Header();
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 1, bits.data(), &info, DIB_RGB_COLORS), 1);
  ReleaseDC(0, screen);
  EXPECT_EQ(bits, device);
  TDIB back;
  back.ImportFromDDB(bitmap, palette);
  ExpectSamePixels(*d, back);
  DeleteObject(bitmap);
}

TEST(BmpDevice, ImportOnAPaletteDevice) {
  DeviceTesting::SetScreen(20, 120);
  auto d = Pattern(6, 3, pf4bit);
  HBITMAP bitmap = 0;
  HPALETTE palette = 0;
  d->ExportToDDB(bitmap, palette);
  TDIB back;
  back.ImportFromDDB(bitmap, palette);
  DeviceTesting::SetScreen(0, 96);
  ExpectSamePixels(*d, back);
  ExpectSameColours(*d, back);
  EXPECT_EQ(back.YResolution(), 120);
  DeleteObject(bitmap);
  DeleteObject(palette);
}

TEST(BmpDevice, ImportOfNoBitmapLeavesTheImage) {
  auto d = Pattern(6, 3, pf8bit);
  auto before = fixtures::Block(*d);
  d->ImportFromDDB(0, 0);
  EXPECT_EQ(fixtures::Block(*d), before);
}

TEST(BmpDevice, ExportedPaletteHoldsTheImageColours) {
  auto d = Pattern(2, 2, pf1bit);
  d->SetPaletteEntry(0, RGBQUAD{30, 20, 10, 0});  // blue, green, red
  HBITMAP bitmap = 0;
  HPALETTE palette = 0;
  d->ExportToDDB(bitmap, palette);
  // The palette is realised when importing: a palette the platform refused
  // (0) would leave nothing selected.
  HDC dc = CreateCompatibleDC(0);
  EXPECT_NE(SelectPalette(dc, palette, false), 0u);
  EXPECT_EQ(RealizePalette(dc), 2u);
  DeleteDC(dc);
  DeleteObject(bitmap);
  DeleteObject(palette);
}

TEST(BitCountToPixelFormatTable, MapsEveryDepth) {
  const std::pair<int32_t, TPixelFormat> table[] = {{1, pf1bit},   {4, pf4bit},   {8, pf8bit},   {15, pf15bit},
                                                    {16, pf16bit}, {24, pf24bit}, {32, pf32bit}, {2, pfCustom},
                                                    {0, pfCustom}, {64, pfCustom}};
  for (auto [bits, pf] : table) EXPECT_EQ(BitCountToPixelFormat(bits), pf) << bits;
}
