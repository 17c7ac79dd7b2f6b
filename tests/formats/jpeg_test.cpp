// JPEG reading and writing: the cheque photos, pixel formats, JFIF density,
// round trips, the messages of libjpeg's errors and of refused images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "formats/format_fixtures.h"
#include "TestSupport.h"
#include "formats/JPEGCodec.h"

#include <jpeglib.h>

using namespace newvcl32;
using namespace fixtures;
using fixtures::ExpectMessage;

namespace {

std::unique_ptr<TDIB> LoadFile(const std::string& path) { return LoadFileWith(&TDIB::LoadJPEGFromStream, path); }

std::unique_ptr<TDIB> LoadBytes(const Bytes& bytes) { return LoadBytesWith(&TDIB::LoadJPEGFromStream, bytes); }

std::vector<uint8_t> Save(const TDIB& dib, bool progressive = false, uint8_t quality = 95) {
  return SavedBytes([&](TStream& s) { dib.SaveJPEGToStream(s, progressive, quality); });
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  TMemoryStream stream;
  stream.LoadFromFile(path);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// A smooth colour picture (JPEG keeps smooth pictures close).
std::unique_ptr<TDIB> Colour(int w, int h, int dpi) {
  auto dib = fixtures::Blank(w, h, pf24bit, dpi);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = dib->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = uint8_t(40 + 2 * x);       // blue
      row[3 * x + 1] = uint8_t(60 + 3 * y);   // green
      row[3 * x + 2] = uint8_t(200 - x - y);  // red
    }
  }
  return dib;
}

int MaxDifference(const TDIB& a, const TDIB& b) {
  int worst = 0;
  for (uint32_t y = 0; y < a.Height(); ++y)
    for (uint32_t i = 0; i < a.UsedBytesPerLine(); ++i)
      worst = std::max(worst, std::abs(int(a.ScanLine(int(y))[i]) - int(b.ScanLine(int(y))[i])));
  return worst;
}

// The JFIF segment our writer puts first: unit at byte 13, densities at 14 and 16.
void SetDensity(std::vector<uint8_t>& jpeg, uint8_t unit, uint16_t x, uint16_t y) {
  ASSERT_EQ(std::memcmp(jpeg.data() + 6, "JFIF", 5), 0);
  jpeg[13] = unit;
  jpeg[14] = uint8_t(x >> 8);
  jpeg[15] = uint8_t(x);
  jpeg[16] = uint8_t(y >> 8);
  jpeg[17] = uint8_t(y);
}

// A stream that takes at most Limit bytes in all, then writes short.
class ShortStream : public TMemoryStream {
public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, limit_ - Size());
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

private:
  int64_t limit_;
};

class ThrowingStream : public TMemoryStream {
public:
  int64_t Write(const void*, int64_t) override { throw EWriteError(); }
};

}  // namespace

// The quality engine's input: every cheque photo loads as a 24-bit picture of
// its size, with the resolution its JFIF header states (unit 0: unknown).
TEST(JpegRead, ChequePhotosLoadWithSizeAndResolution) {
  struct Case {
    const char* file;
    uint32_t width, height;
    int32_t dpi;
  };
  const Case cases[] = {
      {"idrbt_cheque_083654.jpg", 2372, 1093, 0},    {"idrbt_cheque_100828.jpg", 2387, 1093, 0},
      {"idrbt_cheque_120611.jpg", 2365, 1100, 0},    {"idrbt_cheque_120616.jpg", 2365, 1100, 0},
      {"idrbt_cheque_309061.jpg", 2365, 1079, 0},    {"idrbt_cheque_309107.jpg", 2365, 1079, 0},
      {"idrbt_cheque_309144.jpg", 2365, 1079, 0},    {"tml_photo_dark_surround.jpg", 2818, 1328, 0},
      {"tml_test_check_a_1.jpg", 2176, 996, 0},      {"wikimedia_check1005_lowres.jpg", 442, 205, 75},
      {"wikimedia_sri_check_with_micr.jpg", 2712, 1635, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto dib = LoadFile(TestDataPath(std::string("cheques/") + c.file));
    EXPECT_EQ(dib->PixelFormat(), pf24bit);
    EXPECT_EQ(dib->Width(), c.width);
    EXPECT_EQ(dib->Height(), c.height);
    EXPECT_EQ(dib->XResolution(), c.dpi);
    EXPECT_EQ(dib->YResolution(), c.dpi);
  }
}

// A cheque's paper is light: the middle row averages well above mid-gray in
// each channel, which a lost row or a wrong channel order would not give.
TEST(JpegRead, ChequePhotoPixelsArePaperLight) {
  auto dib = LoadFile(TestDataPath("cheques/wikimedia_sri_check_with_micr.jpg"));
  const uint8_t* row = dib->ScanLine(int(dib->Height() / 2));
  long sum[3] = {0, 0, 0};
  for (uint32_t x = 0; x < dib->Width(); ++x)
    for (int c = 0; c < 3; ++c) sum[c] += row[3 * x + c];
  for (int c = 0; c < 3; ++c) EXPECT_GT(sum[c] / long(dib->Width()), 128) << c;
}

TEST(JpegRead, ColourRowsAreBlueGreenRed) {
  auto red = fixtures::Blank(16, 16, pf24bit);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) red->ScanLine(int(y))[3 * x + 2] = 255;
  auto back = LoadBytes(Save(*red));
  ASSERT_EQ(back->PixelFormat(), pf24bit);
  const uint8_t* p = back->ScanLine(8) + 3 * 8;
  EXPECT_LE(p[0], 3);
  EXPECT_LE(p[1], 3);
  EXPECT_GE(p[2], 250);
}

TEST(JpegRead, GrayLoadsAsEightBitWithTheGrayRamp) {
  auto gray = fixtures::Gray(33, 17, [](int x, int y) { return 100 + x + y; });
  auto back = LoadBytes(Save(*gray, false, 100));
  ASSERT_EQ(back->PixelFormat(), pf8bit);
  for (int i = 0; i < 256; i += 51) {
    const RGBQUAD q = back->GetPaletteEntry(i);
    EXPECT_EQ(q.rgbBlue, i);
    EXPECT_EQ(q.rgbGreen, i);
    EXPECT_EQ(q.rgbRed, i);
  }
  EXPECT_LE(MaxDifference(*gray, *back), 2);
}

TEST(JpegRead, DensityGivesTheResolution) {
  struct Case {
    uint8_t unit;
    uint16_t x, y;
    int32_t xDpi, yDpi;
  };
  const Case cases[] = {
      {1, 300, 200, 300, 200},        // dots per inch as they are
      {2, 118, 118, 300, 300},        // 118 x 2.54 = 299.72
      {2, 40, 79, 102, 201},          // 101.6 and 200.66
      {0, 300, 300, 0, 0},            // aspect ratio only
      {3, 300, 300, 0, 0},            // unknown unit
      {1, 40000, 100, -25536, 100},   // densities are signed 16-bit values
  };
  auto base = Save(*Colour(8, 8, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.unit) * 100000 + c.x);
    auto jpeg = base;
    SetDensity(jpeg, c.unit, c.x, c.y);
    auto dib = LoadBytes(jpeg);
    EXPECT_EQ(dib->XResolution(), c.xDpi);
    EXPECT_EQ(dib->YResolution(), c.yDpi);
  }
}

TEST(JpegRead, ReadsFromTheStreamPosition) {
  auto jpeg = Save(*Colour(20, 10, 300));
  TMemoryStream stream;
  stream.WriteBuffer("junk!", 5);
  stream.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
  stream.SetPosition(5);
  TDIB dib;
  dib.LoadJPEGFromStream(stream);
  EXPECT_EQ(dib.Width(), 20u);
  EXPECT_EQ(dib.Height(), 10u);
}

// libjpeg's message as its table holds it, placeholders unfilled.
TEST(JpegRead, LibjpegErrorsRaiseItsMessage) {
  ExpectMessage([] { LoadBytes({}); }, "Empty input file");
  ExpectMessage([] { LoadBytes({'B', 'M', 0, 0, 0, 0}); }, "Not a JPEG file: starts with 0x%02x 0x%02x");
  // Start of image followed by the end of image: no frame at all.
  ExpectMessage([] { LoadBytes({0xFF, 0xD8, 0xFF, 0xD9}); }, "JPEG datastream contains no image");
}

// The frame header's size against the data: a 40000 x 40000 picture in a
// few hundred bytes is refused before anything is allocated.
TEST(JpegRead, HugeFrameInSmallDataIsRefused) {
  auto jpeg = Save(*Colour(8, 8, 0), false, 50);
  size_t sof = 2;
  while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) sof += 2 + size_t(jpeg[sof + 2] * 256 + jpeg[sof + 3]);
  for (size_t i : {sof + 5, sof + 7}) {
    jpeg[i] = 40000 >> 8;
    jpeg[i + 1] = 40000 & 0xFF;
  }
  ExpectMessage([&] { LoadBytes(jpeg); },
                "JPEG error: the file holds " + std::to_string(jpeg.size()) +
                    " bytes of data, too few for a 40000 x 40000 image: it is damaged or cut short");
}

namespace {

// A flat square JPEG made with libjpeg itself.
std::vector<uint8_t> FlatJpeg(int side, int components, J_COLOR_SPACE space, bool arithmetic, uint8_t value) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(side);
  c.image_height = JDIMENSION(side);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  c.arith_code = arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(side * components), value);
  for (int y = 0; y < side; ++y) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

std::vector<uint8_t> CmykJpeg() { return FlatJpeg(8, 4, JCS_CMYK, false, 100); }
std::vector<uint8_t> ArithmeticJpeg() { return FlatJpeg(16, 1, JCS_GRAYSCALE, true, 200); }

}  // namespace

// Arithmetic coding has no floor of data a block, so it is bounded by the
// largest picture: about 30 KB of data claiming 40000 x 40000 pixels is
// refused before anything is allocated, while the real 16 x 16 picture
// still loads.
TEST(JpegRead, HugeArithmeticFrameInSmallDataIsRefused) {
  std::vector<uint8_t> jpeg = ArithmeticJpeg();
  auto small = LoadBytes(jpeg);
  EXPECT_EQ(small->Width(), 16u);
  EXPECT_EQ(small->GetPixelValue(5, 5), 200);

  size_t sof = 2;
  while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC9)) sof += 2 + size_t(jpeg[sof + 2] * 256 + jpeg[sof + 3]);
  for (size_t i : {sof + 5, sof + 7}) {
    jpeg[i] = 40000 >> 8;
    jpeg[i + 1] = 40000 & 0xFF;
  }
  // A comment segment of 30,000 bytes before the frame brings the file to about 30 KB.
  std::vector<uint8_t> comment = {0xFF, 0xFE, uint8_t(30002 >> 8), uint8_t(30002 & 0xFF)};
  comment.resize(comment.size() + 30000, 'c');
  jpeg.insert(jpeg.begin() + 2, comment.begin(), comment.end());
  ASSERT_GT(jpeg.size(), 30000u);
  ASSERT_LT(jpeg.size(), 40000u);
  ExpectMessage([&] { LoadBytes(jpeg); },
                "JPEG error: a 40000 x 40000 image is larger than the largest picture read (134217728 pixels, "
                "512 MiB)");
}

// A blank page coded arithmetically takes far less than a bit a block (a
// few hundred bytes for millions of pixels), below the floor that bounds
// Huffman-coded data; it loads, gray and in colour, while a Huffman-coded
// header over as little data is refused.
TEST(JpegRead, ArithmeticBlankPageLoads) {
  struct Case {
    int Side, Components;
    J_COLOR_SPACE Space;
  };
  const int side = kSanitizedBuild ? 1024 : 4096;
  for (const Case c : {Case{side, 1, JCS_GRAYSCALE}, Case{side, 3, JCS_RGB}}) {
    SCOPED_TRACE(c.Components);
    const std::vector<uint8_t> blank = FlatJpeg(c.Side, c.Components, c.Space, true, 255);
    ASSERT_LT(blank.size() * 1024, size_t(c.Side) * size_t(c.Side)) << blank.size() << " bytes";
    auto page = LoadBytes(blank);
    ASSERT_EQ(page->Width(), uint32_t(c.Side));
    ASSERT_EQ(page->Height(), uint32_t(c.Side));
    EXPECT_EQ(page->GetPixelValue(0, 0), c.Components == 1 ? 255 : 0xFFFFFF);
    EXPECT_EQ(page->GetPixelValue(c.Side - 1, c.Side - 1), c.Components == 1 ? 255 : 0xFFFFFF);
    // The same frame with Huffman coding and as little data.
    std::vector<uint8_t> huffman = FlatJpeg(16, 1, JCS_GRAYSCALE, false, 255);
    size_t sof = 2;
    while (!(huffman[sof] == 0xFF && huffman[sof + 1] == 0xC0))
      sof += 2 + size_t(huffman[sof + 2] * 256 + huffman[sof + 3]);
    for (size_t i : {sof + 5, sof + 7}) {
      huffman[i] = uint8_t(c.Side >> 8);
      huffman[i + 1] = uint8_t(c.Side & 0xFF);
    }
    EXPECT_THROW(LoadBytes(huffman), Exception);
  }
}

// Colour spaces other than gray and YCbCr/RGB: libjpeg refuses the conversion.
TEST(JpegRead, CmykIsRefusedByLibjpeg) {
  ExpectMessage([] { LoadBytes(CmykJpeg()); }, "Unsupported color conversion request");
}

// The image is replaced only once the header is read: a refused stream leaves it.
TEST(JpegRead, RefusedHeaderKeepsTheImage) {
  TDIB dib;
  dib.New(5, 4, pf8bit, 100, 100);
  TMemoryStream garbage;
  garbage.WriteBuffer("not a jpeg", 10);
  garbage.SetPosition(0);
  EXPECT_THROW(dib.LoadJPEGFromStream(garbage), Exception);
  EXPECT_EQ(dib.Width(), 5u);
}

// Truncated and damaged data: an exception or an image of the stated size,
// never a crash or a read outside the buffers (the sanitizer build checks).
TEST(JpegRead, DamagedDataIsRefusedOrDecodedSafely) {
  const auto good = FileBytes(TestDataPath("cheques/wikimedia_check1005_lowres.jpg"));
  // Cut in the headers: libjpeg meets the end before the frame.
  EXPECT_THROW(LoadBytes(std::vector<uint8_t>(good.begin(), good.begin() + 300)), Exception);
  // Cut in the scan: libjpeg warns and fills the rest, as it always has.
  auto half = LoadBytes(std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)));
  EXPECT_EQ(half->Width(), 442u);
  EXPECT_EQ(half->Height(), 205u);
  uint32_t seed = 12345;
  for (int round = 0; round < 40; ++round) {
    auto bad = good;
    for (int k = 0; k < 20; ++k) {
      seed = seed * 1103515245u + 12345u;
      bad[2 + (seed >> 8) % (bad.size() - 2)] = uint8_t(seed >> 24);
    }
    try {
      auto dib = LoadBytes(bad);
      EXPECT_GT(dib->Width() * dib->Height(), 0u);
    } catch (const Exception&) {
    }
  }
}

TEST(JpegWrite, RoundTripKeepsFormatSizeAndResolution) {
  struct Case {
    TPixelFormat format;
    bool progressive;
  };
  for (const Case& c : {Case{pf24bit, false}, Case{pf24bit, true}, Case{pf8bit, false}, Case{pf8bit, true}}) {
    SCOPED_TRACE(int(c.format) * 10 + c.progressive);
    auto source = Colour(45, 23, 300);
    if (c.format == pf8bit) source = fixtures::Gray(45, 23, [](int x, int y) { return 30 + 3 * x + 2 * y; });
    source->SetXResolution(300);
    source->SetYResolution(150);
    auto back = LoadBytes(Save(*source, c.progressive, 100));
    EXPECT_EQ(back->PixelFormat(), c.format);
    EXPECT_EQ(back->Width(), 45u);
    EXPECT_EQ(back->Height(), 23u);
    EXPECT_EQ(back->XResolution(), 300);
    EXPECT_EQ(back->YResolution(), 150);
    EXPECT_LE(MaxDifference(*source, *back), 6);
  }
}

// The stored density is the resolution in whole dots per inch.
TEST(JpegWrite, DensityIsWholeDotsPerInch) {
  auto dib = Colour(8, 8, 0);
  dib->Header()->biXPelsPerMeter = 11830;  // 300.48 dpi
  dib->Header()->biYPelsPerMeter = 3937;   // 100 dpi
  auto jpeg = Save(*dib);
  EXPECT_EQ(jpeg[13], 1);
  EXPECT_EQ(jpeg[14] * 256 + jpeg[15], 300);
  EXPECT_EQ(jpeg[16] * 256 + jpeg[17], 100);
}

TEST(JpegWrite, QualityReachesTheCodec) {
  auto dib = LoadFile(TestDataPath("cheques/wikimedia_check1005_lowres.jpg"));
  const size_t q10 = Save(*dib, false, 10).size(), q90 = Save(*dib, false, 90).size();
  EXPECT_LT(q10, q90);
  // Values beyond libjpeg's range are its to clamp: 0 is its worst, 255 its best.
  EXPECT_EQ(Save(*dib, false, 0).size(), Save(*dib, false, 1).size());
  EXPECT_EQ(Save(*dib, false, 255), Save(*dib, false, 100));
}

TEST(JpegWrite, OptimisedCodingIsOnlyOnRequest) {
  auto dib = LoadFile(TestDataPath("cheques/wikimedia_check1005_lowres.jpg"));
  TMemoryStream plain, optimised;
  WriteJPEG(*dib, plain, false, false, 75);
  WriteJPEG(*dib, optimised, false, true, 75);
  EXPECT_EQ(plain.Size(), int64_t(Save(*dib, false, 75).size()));
  EXPECT_LT(optimised.Size(), plain.Size());
  optimised.SetPosition(0);
  TDIB back;
  ReadJPEG(back, optimised);
  EXPECT_EQ(back.Width(), 442u);
}

TEST(JpegWrite, WritesAtTheStreamPosition) {
  TMemoryStream stream;
  stream.WriteBuffer("head", 4);
  Colour(9, 9, 72)->SaveJPEGToStream(stream, false, 80);
  ASSERT_GT(stream.Size(), 6);
  EXPECT_EQ(std::memcmp(stream.Memory(), "head\xFF\xD8", 6), 0);
}

TEST(JpegWrite, OtherDepthsAreRefusedBeforeWriting) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf15bit, pf16bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    auto dib = fixtures::Blank(8, 8, pf);
    TMemoryStream stream;
    ExpectMessage([&] { dib->SaveJPEGToStream(stream, false, 75); }, "Invalid bit depth !");
    EXPECT_EQ(stream.Size(), 0);
  }
}

TEST(JpegWrite, ImageWithoutRowsOverflows) {
  TMemoryStream stream;
  EXPECT_THROW(fixtures::Blank(8, 0, pf8bit)->SaveJPEGToStream(stream, false, 75), EIntOverflow);
  EXPECT_THROW(TDIB().SaveJPEGToStream(stream, false, 75), EIntOverflow);
  EXPECT_EQ(stream.Size(), 0);
}

TEST(JpegWrite, StreamFailuresRaise) {
  auto dib = LoadFile(TestDataPath("cheques/wikimedia_check1005_lowres.jpg"));
  ShortStream full(10000);
  ExpectMessage([&] { dib->SaveJPEGToStream(full, false, 90); }, "Output file write error --- out of disk space?");
  ShortStream almost(Save(*dib, false, 90).size() - 1);  // only the last block falls short
  ExpectMessage([&] { dib->SaveJPEGToStream(almost, false, 90); }, "Output file write error --- out of disk space?");
  ThrowingStream throwing;
  EXPECT_THROW(dib->SaveJPEGToStream(throwing, false, 90), EWriteError);
}

TEST(JpegWrite, FileRoundTrip) {
  const std::string path = testing::TempDir() + "jpeg_file_round_trip.jpg";
  Colour(31, 7, 200)->SaveJPEGToFile(path, true, 90);
  auto back = LoadFile(path);
  EXPECT_EQ(back->Width(), 31u);
  EXPECT_EQ(back->XResolution(), 200);
  std::remove(path.c_str());
  EXPECT_THROW(Colour(3, 3, 0)->SaveJPEGToFile("/nonexistent-dir/x.jpg", false, 75), EFCreateError);
}
