// Pure red, green and blue in 32-bit images (a word with red in its low
// byte) and in 16-bit images (5-5-5 words): made pixel by pixel or read from
// a 32-bit BMP built here byte by byte, they keep their colours through the
// conversion to 24 bits and through every file format that takes them.
//
//   HandBuiltBmp          a 32-bit BMP as other programs write it
//   Stripes, Words555     the pictures: three columns of each pure colour
//   ExpectStripes         the colours every pixel must show
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::ExpectMessage;

namespace {

constexpr int32_t kWidth = 9, kHeight = 4;  // three columns of each colour; rows padded at 24 bits
constexpr uint8_t kFourthByte = 0x80;

struct Pure {
  const char* name;
  uint8_t r, g, b;
};
const Pure kPure[3] = {{"red", 255, 0, 0}, {"green", 0, 255, 0}, {"blue", 0, 0, 255}};

const Pure& PureAt(int32_t x) { return kPure[x / 3]; }

void PutLe(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The stripes as a 32-bit BMP file: file header, 40-byte info header, then
// bottom-up rows of blue, green, red and a fourth byte per pixel.
std::vector<uint8_t> HandBuiltBmp() {
  const uint32_t pixels = kWidth * kHeight * 4;
  std::vector<uint8_t> f;
  f.push_back('B');
  f.push_back('M');
  PutLe(f, 54 + pixels, 4);
  PutLe(f, 0, 4);   // reserved
  PutLe(f, 54, 4);  // offset of the rows
  PutLe(f, 40, 4);
  PutLe(f, kWidth, 4);
  PutLe(f, kHeight, 4);
  PutLe(f, 1, 2);   // planes
  PutLe(f, 32, 2);  // bits per pixel
  PutLe(f, 0, 4);   // BI_RGB
  PutLe(f, pixels, 4);
  PutLe(f, 11811, 4);  // 300 dpi
  PutLe(f, 11811, 4);
  PutLe(f, 0, 4);
  PutLe(f, 0, 4);
  for (int32_t y = kHeight - 1; y >= 0; --y)
    for (int32_t x = 0; x < kWidth; ++x) f.insert(f.end(), {PureAt(x).b, PureAt(x).g, PureAt(x).r, kFourthByte});
  return f;
}

std::unique_ptr<TDIB> LoadBytes(const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  auto d = std::make_unique<TDIB>();
  d->LoadFromStream(s);
  return d;
}

// The stripes through the pixel writer: red + green x 256 + blue x 65536,
// and the fourth byte on top.
std::unique_ptr<TDIB> Stripes() {
  return fixtures::Image(kWidth, kHeight, pf32bit, [](int32_t x, int32_t) {
    const Pure& p = PureAt(x);
    return int32_t(uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16 | uint32_t(kFourthByte) << 24);
  });
}

// The stripes as 16-bit 5-5-5 words: red 0x7C00, green 0x03E0, blue 0x001F.
std::unique_ptr<TDIB> Words555() {
  return fixtures::Image(kWidth, kHeight, pf16bit, [](int32_t x, int32_t) {
    const Pure& p = PureAt(x);
    return int32_t(RGBToColor555(p.r, p.g, p.b));
  });
}

// Every pixel shows the pure colour of its column, within Tolerance.
void ExpectStripes(const TDIB& d, int32_t Tolerance = 0) {
  ASSERT_EQ(d.Width(), uint32_t(kWidth));
  ASSERT_EQ(d.Height(), uint32_t(kHeight));
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const RGBQUAD q = d.GetPixelRGB(x, y);
      const Pure& p = PureAt(x);
      EXPECT_NEAR(q.rgbRed, p.r, Tolerance) << p.name << " at " << x << "," << y;
      EXPECT_NEAR(q.rgbGreen, p.g, Tolerance) << p.name << " at " << x << "," << y;
      EXPECT_NEAR(q.rgbBlue, p.b, Tolerance) << p.name << " at " << x << "," << y;
    }
}

struct Source {
  const char* name;
  std::function<std::unique_ptr<TDIB>()> make;
};

const Source kSources32[] = {{"pixel access", Stripes}, {"hand-built BMP", [] { return LoadBytes(HandBuiltBmp()); }}};

struct Writer {
  const char* name;
  std::function<void(TDIB&, TStream&)> save;
  int32_t tolerance;
};

const Writer kWriters[] = {
    {"BMP", [](TDIB& d, TStream& s) { d.SaveBMPToStream(s); }, 0},
    {"TIFF none", [](TDIB& d, TStream& s) { d.SaveTIFFToStream(s, false, tcNone, 0, ""); }, 0},
    {"TIFF default", [](TDIB& d, TStream& s) { d.SaveTIFFToStream(s, false, tcDefault, 0, ""); }, 0},
    {"TIFF LZW", [](TDIB& d, TStream& s) { d.SaveTIFFToStream(s, false, tcLZW, 0, ""); }, 0},
    {"TIFF Deflate", [](TDIB& d, TStream& s) { d.SaveTIFFToStream(s, false, tcZLib, 0, ""); }, 0},
    {"TIFF PackBits", [](TDIB& d, TStream& s) { d.SaveTIFFToStream(s, false, tcPackbits, 0, ""); }, 0},
    {"PNG", [](TDIB& d, TStream& s) { d.SavePNGToStream(s); }, 0},
    {"GIF", [](TDIB& d, TStream& s) { d.SaveGIFToStream(s); }, 0},
    {"JPEG 2000 lossless", [](TDIB& d, TStream& s) { d.SaveJPEG2000ToStream(s, true, 80); }, 0},
    {"JPEG 2000 quality 90", [](TDIB& d, TStream& s) { d.SaveJPEG2000ToStream(s, false, 90); }, 24},
};

std::unique_ptr<TDIB> ThroughFile(TDIB& d, const Writer& w) {
  TMemoryStream s;
  w.save(d, s);
  s.SetPosition(0);
  auto back = std::make_unique<TDIB>();
  back->LoadFromStream(s);
  return back;
}

}  // namespace

TEST(TrueColourWords, HandBuiltBmpReadsAsWords) {
  auto d = LoadBytes(HandBuiltBmp());
  ASSERT_EQ(d->PixelFormat(), pf32bit);
  EXPECT_EQ(uint32_t(d->GetPixelValue(0, 0)), 0x800000FFu);  // red in the low byte
  EXPECT_EQ(uint32_t(d->GetPixelValue(4, 1)), 0x8000FF00u);
  EXPECT_EQ(uint32_t(d->GetPixelValue(8, 3)), 0x80FF0000u);
  ExpectStripes(*d);
  EXPECT_EQ(d->GetPixelRGB(0, 0).rgbReserved, kFourthByte);
  EXPECT_EQ(d->XResolution(), 300);
}

// Other programs must find blue, green, red and the fourth byte in the file.
TEST(TrueColourWords, BmpWritersStoreTheFileByteOrder) {
  const std::vector<uint8_t> expected = HandBuiltBmp();
  for (const Source& src : kSources32) {
    SCOPED_TRACE(src.name);
    auto d = src.make();
    TMemoryStream s;
    d->SaveBMPToStream(s);
    const std::vector<uint8_t> stream(s.Memory(), s.Memory() + s.Size());
    ASSERT_EQ(stream.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 54, stream.end()),
              std::vector<uint8_t>(expected.begin() + 54, expected.end()));
    std::vector<uint8_t> buffer(size_t(d->SaveBMPToBuffer(nullptr)));
    d->SaveBMPToBuffer(buffer.data());
    EXPECT_EQ(buffer, stream);
    // The image itself keeps its words.
    EXPECT_EQ(uint32_t(d->GetPixelValue(0, 0)), 0x800000FFu);
  }
}

TEST(TrueColourWords, ConversionKeepsTheColours) {
  for (const Source& src : kSources32) {
    SCOPED_TRACE(src.name);
    auto d = src.make();
    d->SetPixelFormat(pf24bit);
    ASSERT_EQ(d->PixelFormat(), pf24bit);
    ExpectStripes(*d);
    EXPECT_EQ(d->GetPixelValue(0, 0), fixtures::Rgb(255, 0, 0));
    EXPECT_EQ(d->ScanLine(0)[2], 255);  // stored blue, green, red
    // The weighed gray of each colour.
    auto g = src.make();
    g->SetPixelFormat(pf8bit);
    EXPECT_EQ(g->GetPixelGray(0, 0, gcWeighed), 76);
    EXPECT_EQ(g->GetPixelGray(4, 0, gcWeighed), 150);
    EXPECT_EQ(g->GetPixelGray(8, 0, gcWeighed), 28);
  }
}

TEST(TrueColourWords, EveryFormatThatTakesThemKeepsTheColours) {
  for (const Source& src : kSources32) {
    auto d = src.make();
    for (const Writer& w : kWriters) {
      SCOPED_TRACE(std::string(src.name) + " as " + w.name);
      auto back = ThroughFile(*d, w);
      ExpectStripes(*back, w.tolerance);
      if (back->PixelFormat() == pf32bit) {
        EXPECT_EQ(back->GetPixelRGB(0, 0).rgbReserved, kFourthByte);
      }
    }
  }
}

TEST(TrueColourWords, JpegRefusesThem) {
  TMemoryStream s;
  ExpectMessage([&] { Stripes()->SaveJPEGToStream(s, false, 90); }, "Invalid bit depth !");
  EXPECT_EQ(s.Size(), 0);
}

// 16-bit pixels are 5-5-5 colours, in every format that widens them.
TEST(TrueColourWords, FiveFiveFiveColoursInEveryFormat) {
  auto d = Words555();
  ExpectStripes(*d);
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    auto back = ThroughFile(*d, w);
    // TIFF's default coding for 16-bit images is JPEG.
    ExpectStripes(*back, std::string(w.name) == "TIFF default" ? 8 : w.tolerance);
  }
}
