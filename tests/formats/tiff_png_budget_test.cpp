// What the TIFF and PNG readers may spend (formats/ReaderBudgets.h), on
// files made here: TIFF pages at the largest picture and one row beyond, a
// TIFF directory whose tags share one large array, a TIFF of many
// directories sharing one strip array, a PNG whose image data goes on far
// past its last row. Bounds are checked by the budget's message or
// by the bytes the reader takes from its stream, never by the clock.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "formats/ReaderBudgets.h"
#include "formats/child_run.h"
#include "TestSupport.h"
#include "formats/tiff_fixtures.h"
#include "tiff_budget_fixtures.h"

using namespace newvcl32;
using tifftest::MessageOf;
using namespace fixtures::tiffbytes;

namespace {

// A memory stream that counts the bytes read from it.
class TCountingStream : public TMemoryStream {
public:
  explicit TCountingStream(const std::vector<uint8_t>& bytes) {
    WriteBuffer(bytes.data(), int64_t(bytes.size()));
    SetPosition(0);
  }
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = TMemoryStream::Read(buffer, count);
    BytesRead += n > 0 ? n : 0;
    return n;
  }
  int64_t BytesRead = 0;
};

// What the reader says of a page beyond the largest picture, or with a side
// beyond the longest.
std::string PageSizeRefusal(uint64_t Width, uint64_t Height) {
  const std::string size = std::to_string(Width) + " x " + std::to_string(Height);
  if (Width > readerbudgets::kTiffMaxSide || Height > readerbudgets::kTiffMaxSide)
    return "TIFF error: a " + size + " page has a side longer than the 16777216 pixels read";
  return "TIFF error: a " + size + " page is larger than the largest picture read (134217728 pixels, 512 MiB)";
}

// ---- PNG with image data that goes on past the last row -----------------------

// Raw deflate of `data`, ended by a full flush, so that it can be repeated:
// it refers to nothing before it and ends on a byte boundary.
std::vector<uint8_t> FlushedDeflate(const std::vector<uint8_t>& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

void PutChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  const uint32_t n = uint32_t(data.size());
  for (int i = 3; i >= 0; --i) png.push_back(uint8_t(n >> (8 * i)));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uint32_t crc = uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
  for (int i = 3; i >= 0; --i) png.push_back(uint8_t(crc >> (8 * i)));
}

// A 1 x 1 gray PNG of value 0xA7 whose zlib stream holds `trailingMiB` MiB
// of zeros after the image's one row, in IDAT chunks of 64 KiB.
std::vector<uint8_t> TrailingDataPng(uint32_t trailingMiB) {
  const std::vector<uint8_t> row = {0, 0xA7};  // filter none, the pixel
  const std::vector<uint8_t> zeros(size_t(1) << 20, 0);
  const std::vector<uint8_t> first = FlushedDeflate(row), more = FlushedDeflate(zeros);
  std::vector<uint8_t> z = {0x78, 0xDA};
  z.insert(z.end(), first.begin(), first.end());
  uLong adler = adler32(adler32(0, nullptr, 0), row.data(), uInt(row.size()));
  const uLong adlerZeros = adler32(adler32(0, nullptr, 0), zeros.data(), uInt(zeros.size()));
  for (uint32_t i = 0; i < trailingMiB; ++i) {
    z.insert(z.end(), more.begin(), more.end());
    adler = adler32_combine(adler, adlerZeros, z_off_t(zeros.size()));
  }
  const uint8_t last[] = {1, 0, 0, 0xFF, 0xFF};  // an empty final stored block
  z.insert(z.end(), last, last + 5);
  for (int i = 3; i >= 0; --i) z.push_back(uint8_t(adler >> (8 * i)));

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
  for (size_t at = 0; at < z.size(); at += size_t(64) << 10)
    PutChunk(png, "IDAT", std::vector<uint8_t>(z.begin() + ptrdiff_t(at),
                                               z.begin() + ptrdiff_t(std::min(z.size(), at + (size_t(64) << 10)))));
  PutChunk(png, "IEND", {});
  return png;
}

// A 64 x 64 gray PNG of a ramp, with Chunks (type, body) between its
// header and its image data.
std::vector<uint8_t> RampPng(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& Chunks) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(png, "IHDR", {0, 0, 0, 64, 0, 0, 0, 64, 8, 0, 0, 0, 0});
  for (const auto& [type, body] : Chunks) PutChunk(png, type, body);
  std::vector<uint8_t> raw;
  for (int y = 0; y < 64; ++y) {
    raw.push_back(0);
    for (int x = 0; x < 64; ++x) raw.push_back(uint8_t(x * 4 + y));
  }
  std::vector<uint8_t> z(compressBound(uLong(raw.size())));
  uLongf size = uLongf(z.size());
  compress2(z.data(), &size, raw.data(), uLong(raw.size()), 9);
  z.resize(size);
  PutChunk(png, "IDAT", z);
  PutChunk(png, "IEND", {});
  return png;
}

// Bytes of zlib data that inflate to Size zeros.
std::vector<uint8_t> DeflatedZeros(size_t Size) {
  const std::vector<uint8_t> zeros(Size, 0);
  std::vector<uint8_t> z(compressBound(uLong(Size)));
  uLongf size = uLongf(z.size());
  compress2(z.data(), &size, zeros.data(), uLong(Size), 9);
  z.resize(size);
  return z;
}

}  // namespace

// ---- TIFF ---------------------------------------------------------------------

// Pages of Deflate data at the largest picture a reader returns load, the
// densest among them beyond 1,024 bytes a byte of the file (Deflate's own
// bound is 1,032); a row or a column more is refused before anything is
// decoded.
TEST(TiffBudget, PagesAtTheCeilingLoadAndBeyondAreRefused) {
  static_assert(readerbudgets::kMaxPicturePixels == uint64_t(1) << 27, "the cases sit at 2^27 pixels");
  struct Case {
    tifftest::TDeflatePage page;
    bool loads;
  };
  const Case cases[] = {
      {{16384, 8192, 1, 0, 0x00}, true},               // one strip of 128 MiB
      {{16384, 8192, 1, 0, 0x00}, true},               // the same, 24-bit in colour
      {{uint32_t(1) << 24, 8, 1, 0, 0x77}, true},      // the longest side
      // Rows of 5 bytes, held in 8: the ratio weighs the data, not the picture.
      {{5, uint32_t(1) << 24, 1, 0, 0x00}, true},
      // As dense as the first: only the ceiling refuses them.
      {{16384, 8193, 1, 0, 0x00}, false},              // a row more
      {{11586, 11586, 1, 0, 0x00}, false},             // 4,564 pixels more
      {{(uint32_t(1) << 24) + 1, 1, 1, 1, 0x77}, false},  // a side too long
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Case c = cases[i];
    if (i == 1) c.page.samples = 3;
    SCOPED_TRACE(testing::Message() << c.page.width << " x " << c.page.height << " x " << c.page.samples);
    if (c.loads && kSanitizedBuild) continue;  // a picture of up to 384 MiB
    const std::vector<uint8_t> file = tifftest::DeflatePage(c.page);
    TCountingStream s(file);
    TDIB d;
    const std::string message = MessageOf([&] { d.LoadFromStream(s, 0, 0); });
    if (!c.loads) {
      if (c.page.height > 1) {
        ASSERT_LE(uint64_t(c.page.width) * c.page.height, file.size() * readerbudgets::kTiffMaxDecodedRatio);
      }
      EXPECT_EQ(message, PageSizeRefusal(c.page.width, c.page.height));
      EXPECT_LT(s.BytesRead, 1024);  // the header and the directory
      continue;
    }
    ASSERT_EQ(message, "<no exception>");
    EXPECT_EQ(d.Width(), c.page.width);
    EXPECT_EQ(d.Height(), c.page.height);
    EXPECT_EQ(d.PixelFormat(), c.page.samples == 3 ? pf24bit : pf8bit);
    const int32_t value = c.page.samples == 3 ? c.page.value * 0x010101 : c.page.value;
    EXPECT_EQ(d.GetPixelValue(0, 0), value);
    EXPECT_EQ(d.GetPixelValue(int32_t(c.page.width) - 1, int32_t(c.page.height) - 1), value);
    if (i == 0) {
      // Beyond the 1,024 bytes a byte once allowed, within Deflate's 1,032.
      const double ratio = double(c.page.width) * c.page.height / double(file.size());
      EXPECT_GT(ratio, 1024.0);
      EXPECT_LE(ratio, double(readerbudgets::kTiffMaxDecodedRatio));
    }
  }
}

TEST(TiffBudget, ThePageTagDataIsWeighedAgainstItsPixelsAndTheFile) {
  constexpr uint32_t kMiB = uint32_t(1) << 20;
  static_assert(readerbudgets::kTiffTagDataAllowance == uint64_t(16) << 20, "the cases sit around 16 MiB");
  static_assert(readerbudgets::kTiffMaxTagDataBytes == uint64_t(128) << 20, "and around 128 MiB");
  struct Case {
    const char* what;
    uint32_t width, height, tags, tagBytes;
    uint16_t firstTag, type;
    bool loads;
  };
  // Every tag points at the one array of the file, of a mebibyte but for
  // the 20 MiB profile and private data, which lie in the file once.
  const Case cases[] = {
      // 2,000 arrays of 1 MiB: 2 GB that libtiff would read and keep for one pixel.
      {"2,000 tags sharing a mebibyte", 1, 1, 2000, kMiB, 40000, 1, false},
      {"15 tags sharing a mebibyte", 1, 1, 15, kMiB, 40000, 1, true},
      // 16 MiB, 4 bytes a pixel and the file's size (a little over 1 MiB).
      {"17 tags sharing a mebibyte", 1, 1, 17, kMiB, 40000, 1, true},
      {"18 tags sharing a mebibyte", 1, 1, 18, kMiB, 40000, 1, false},
      // 4 bytes a pixel more: 20 MiB and the file for a page of a mebipixel.
      {"21 tags sharing a mebibyte, a mebipixel", 1024, 1024, 21, kMiB, 40000, 1, true},
      {"22 tags sharing a mebibyte, a mebipixel", 1024, 1024, 22, kMiB, 40000, 1, false},
      // Never more than 128 MiB, whatever the pixels allow.
      {"127 tags sharing a mebibyte, 64 mebipixels", 8192, 8192, 127, kMiB, 40000, 1, true},
      {"129 tags sharing a mebibyte, 64 mebipixels", 8192, 8192, 129, kMiB, 40000, 1, false},
      // Data that lies in the file is read, whatever the page.
      {"an editor's 20 MiB of private data", 1, 1, 1, 20 * kMiB, 40000, 1, true},
      {"a 20 MiB colour profile", 1, 1, 1, 20 * kMiB, TIFFTAG_ICCPROFILE, TIFF_UNDEFINED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = TagHeavyTiff(c.width, c.height, c.tags, c.tagBytes, c.firstTag, c.type);
    TCountingStream count(file);
    EXPECT_EQ(TDIB::CountTIFFPagesFromStream(count), 1);
    EXPECT_LT(count.BytesRead, 64);  // the header, the entry count and the link
    TCountingStream s(file);
    TDIB d;
    const std::string message = MessageOf([&] { d.LoadFromStream(s, 0, 0); });
    const uint64_t data = uint64_t(c.tags) * c.tagBytes;
    const uint64_t allowed =
        std::min<uint64_t>((uint64_t(16) << 20) + 4 * uint64_t(c.width) * c.height + file.size(), uint64_t(128) << 20);
    ASSERT_EQ(data <= allowed, c.loads) << "the case is not at the edge it names";
    if (!c.loads) {
      EXPECT_EQ(message, "TIFF page 0 refused: its tags hold " + std::to_string(data) + " bytes of data, more than the " +
                             std::to_string(allowed) + " allowed for " + std::to_string(c.width) + " x " +
                             std::to_string(c.height) + " pixels");
      EXPECT_LT(s.BytesRead, int64_t(c.tags) * 12 + 1024);  // the directory, none of the arrays
    } else {
      EXPECT_EQ(message, "<no exception>");
      EXPECT_EQ(d.Width(), c.width);
      EXPECT_EQ(d.Height(), c.height);
      EXPECT_EQ(d.GetPixelValue(0, 0), 0x5A);
      EXPECT_EQ(d.GetPixelValue(int32_t(c.width) - 1, int32_t(c.height) - 1), 0x5A);
    }
  }
}

// The allowance follows the page as it may be read: a page that no picture
// may have is refused for its size before its tags are counted or read.
TEST(TiffBudget, TagsOfAPageBeyondTheCeilingAreNotRead) {
  struct Case {
    uint32_t width, height;
  };
  // 1,900 tags sharing a mebibyte on pages of 2^30 pixels, one row more than
  // the ceiling, and a side beyond the largest.
  for (const Case c : {Case{32768, 32768}, Case{16384, 8193}, Case{1, (uint32_t(1) << 24) + 1}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // The rows of the page are not in the file: it is refused before they matter.
    std::vector<uint8_t> file = TagHeavyTiff(1, 1, 1900, uint32_t(1) << 20);
    Put32(file, 8 + 2 + 8, c.width);
    Put32(file, 8 + 2 + 12 + 8, c.height);
    TCountingStream s(file);
    TDIB d;
    EXPECT_EQ(MessageOf([&] { d.LoadFromStream(s, 0, 0); }), PageSizeRefusal(c.width, c.height));
    EXPECT_LT(s.BytesRead, 1900 * 12 + 1024);  // the directory, none of the arrays
  }
}

TEST(TiffBudget, PagesAreCountedAndFoundWithoutReadingOtherPagesArrays) {
  // 2,000 directories of one 262,144-strip array each: reading every
  // directory's arrays would read 2 GB.
  constexpr uint32_t kPages = 2000, kStrips = 262144;
  const std::vector<uint8_t> file = SharedStripArrayTiff(kPages, kStrips);
  const int64_t arrays = int64_t(8) * kStrips;

  TCountingStream count(file);
  EXPECT_EQ(TDIB::CountPagesFromStream(count, false), int32_t(kPages));
  EXPECT_LT(count.BytesRead, int64_t(kPages) * 16);  // entry counts and links

  for (const int32_t page : {0, 1, int32_t(kPages) - 1}) {
    SCOPED_TRACE(page);
    TCountingStream s(file);
    TDIB d;
    d.LoadFromStream(s, page, 0);
    EXPECT_EQ(d.Width(), 1u);
    EXPECT_EQ(d.Height(), kStrips);
    EXPECT_EQ(d.GetPixelValue(0, 0), 0x33);
    EXPECT_EQ(d.GetPixelValue(0, int32_t(kStrips) - 1), 0x33);
    // Its own arrays and strips, once each, and the links before it.
    EXPECT_LT(s.BytesRead, arrays + kStrips + int64_t(kPages) * 16 + 4096);
  }
  TCountingStream s(file);
  TDIB d;
  EXPECT_EQ(MessageOf([&] { d.LoadFromStream(s, int32_t(kPages), 0); }), "TIFFSetDirectory, page 2000");
}

// A chain of Count directories of one entry each (18 bytes a directory).
std::vector<uint8_t> TinyDirectories(uint32_t Count) {
  std::vector<uint8_t> file = Header();
  file.resize(8 + size_t(Count) * DirectoryBytes(1));
  for (uint32_t i = 0; i < Count; ++i) {
    const size_t at = 8 + size_t(i) * DirectoryBytes(1);
    PutDirectory(file, at, {{256, 3, 1, 1}}, i + 1 < Count ? uint32_t(at + DirectoryBytes(1)) : 0);
  }
  return file;
}

// A million tiny directories (18 MB) were counted in 6 s, ten million in
// 58 s: pages are counted and found up to the allowance, and a file of more
// is refused once the walk passes it.
TEST(TiffBudget, PagesAreCountedUpToTheAllowance) {
  const uint32_t most = uint32_t(readerbudgets::kTiffMaxDirectories);
  const std::string refusal = "TIFF error: the file holds more than 65536 pages, more than are read";
  {
    TCountingStream s(TinyDirectories(most));
    EXPECT_EQ(TDIB::CountPagesFromStream(s, false), int32_t(most));
  }
  TCountingStream s(TinyDirectories(most + 1));
  EXPECT_EQ(MessageOf([&] { TDIB::CountPagesFromStream(s, false); }), refusal);
  EXPECT_LT(s.BytesRead, int64_t(most + 1) * 8 + 64);  // each directory's count and link
  // A page beyond the allowance is refused before the walk.
  TCountingStream t(TinyDirectories(4));
  TDIB d;
  EXPECT_EQ(MessageOf([&] { d.LoadFromStream(t, int32_t(most), 0); }), refusal);
  EXPECT_LT(t.BytesRead, 64);
}

TEST(TiffBudget, ChainsEndWhereLibtiffWouldStopReading) {
  // Three pages; the cases damage the chain after the first.
  struct Case {
    const char* what;
    size_t at;     // where a 16-bit entry count or a 32-bit link is changed ...
    int bytes;     // ... (2 or 4 bytes, 0 for none)
    uint32_t value;
    int32_t pages;
  };
  const size_t first = 8, second = first + DirectoryBytes(8), third = second + DirectoryBytes(8);
  const auto link = [](size_t dir) { return dir + 2 + 12 * 8; };
  const Case cases[] = {
      {"intact", 0, 0, 0, 3},
      {"the third links back to the second", link(third), 4, uint32_t(second), 3},
      {"the second links to itself", link(second), 4, uint32_t(second), 2},
      {"the second has no entries", second, 2, 0, 1},
      {"the second claims more entries than libtiff reads", second, 2, 4097, 1},
      {"the second's entries run past the end", second, 2, 100, 1},
      {"the first links past the end", link(first), 4, 0x7FFFFFF0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = SharedStripArrayTiff(3, 4);
    if (c.bytes == 2) Put16(file, c.at, c.value);
    if (c.bytes == 4) Put32(file, c.at, c.value);
    TCountingStream s(file);
    EXPECT_EQ(TDIB::CountTIFFPagesFromStream(s), c.pages);
    for (int32_t page = 0; page < c.pages; ++page) {
      TCountingStream p(file);
      TDIB d;
      d.LoadTIFFFromStream(p, page, nullptr, nullptr);
      EXPECT_EQ(d.Height(), 4u);
    }
    TCountingStream p(file);
    TDIB d;
    EXPECT_EQ(MessageOf([&] { d.LoadTIFFFromStream(p, c.pages, nullptr, nullptr); }),
              "TIFFSetDirectory, page " + std::to_string(c.pages));
  }
  // A first directory that cannot be read: the data does not open.
  std::vector<uint8_t> file = SharedStripArrayTiff(1, 4);
  Put16(file, 8, 0);
  TCountingStream s(file);
  EXPECT_EQ(MessageOf([&] { TDIB::CountTIFFPagesFromStream(s); }), "TIFFOpen");
  TDIB d;
  EXPECT_EQ(MessageOf([&] { d.LoadTIFFFromStream(s, 0, nullptr, nullptr); }), "TIFFOpen");
}

// ---- PNG ----------------------------------------------------------------------

TEST(PngBudget, ReadingStopsSoonAfterTheLastRow) {
  // 1 GiB of zeros after the row, in about a megabyte of file.
  const std::vector<uint8_t> file = TrailingDataPng(1024);
  ASSERT_GT(file.size(), size_t(900) << 10);
  TCountingStream s(file);
  TDIB d;
  d.LoadFromStream(s, 0, 0);
  EXPECT_EQ(d.Width(), 1u);
  EXPECT_EQ(d.Height(), 1u);
  EXPECT_EQ(d.PixelFormat(), pf8bit);
  EXPECT_EQ(d.GetPixelValue(0, 0), 0xA7);
  // What libpng had read when the row completed, then the allowance.
  EXPECT_LE(s.BytesRead, 4096 + (int64_t(8) << 10) + readerbudgets::kPngTrailerAllowance);
}

TEST(PngBudget, WhatFollowsTheRowsIsCheckedWithinTheAllowance) {
  // A few KiB of trailing data: the end is reached and its checksums checked.
  std::vector<uint8_t> file = TrailingDataPng(4);
  TDIB d;
  {
    TCountingStream s(file);
    d.LoadFromStream(s, 0, 0);
    EXPECT_EQ(d.GetPixelValue(0, 0), 0xA7);
    EXPECT_GE(s.BytesRead, int64_t(file.size()));  // all of it, and the format's signature before
  }
  file[file.size() - 1] ^= 1;  // the end chunk's checksum
  TCountingStream s(file);
  EXPECT_EQ(MessageOf([&] { d.LoadFromStream(s, 0, 0); }), "PNG error: IEND: CRC error");
}

// Compressed text and colour profiles, which libpng inflated (up to 8 MB
// a chunk) and kept (up to 1000 chunks: a 1.17 MB file of 64 x 64 held
// 1.2 GB), are skipped unread: four chunks of each kind, each inflating to 7
// MiB, cost the reader nothing, and the picture is its plain twin's.
TEST(PngBudget, TextAndProfileChunksAreNotInflated) {
  const std::vector<uint8_t> text = DeflatedZeros(size_t(7) << 20);
  auto body = [&](std::vector<uint8_t> head) {
    head.insert(head.end(), text.begin(), text.end());
    return head;
  };
  const std::vector<uint8_t> zTXt = body({'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0});
  const std::vector<uint8_t> iTXt = body({'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 1, 0, 0, 0});
  const std::vector<uint8_t> iCCP = body({'I', 'C', 'C', 0, 0});
  TDIB plain;
  {
    const std::vector<uint8_t> file = RampPng({});
    TCountingStream s(file);
    plain.LoadFromStream(s, 0, 0);
  }
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> chunks;
  };
  // A large plain text (an editor's metadata) is passed over as before.
  std::vector<uint8_t> tEXt = {'X', 'M', 'L', 0};
  tEXt.resize(size_t(3) << 20, 'x');
  const Case cases[] = {
      {"tEXt of 3 MiB", {{"tEXt", tEXt}}},
      {"zTXt", {{"zTXt", zTXt}, {"zTXt", zTXt}, {"zTXt", zTXt}, {"zTXt", zTXt}}},
      {"iTXt", {{"iTXt", iTXt}, {"iTXt", iTXt}, {"iTXt", iTXt}, {"iTXt", iTXt}}},
      {"iCCP", {{"iCCP", iCCP}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = RampPng(c.chunks);
    const TChildRun run = RunMeasuredInChild(
        [&] {
          TCountingStream s(file);
          TDIB d;
          d.LoadFromStream(s, 0, 0);
          int64_t differ = 0;
          for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) differ += d.GetPixelValue(x, y) != plain.GetPixelValue(x, y);
          return std::to_string(differ) + " pixels differ";
        },
        20);
    EXPECT_EQ(run.Outcome, "0 pixels differ");
    if (!kSanitizedBuild) {
      EXPECT_LT(run.PeakBytes, int64_t(file.size()) + (int64_t(4) << 20));  // the stream holds the file
    }
  }
}
