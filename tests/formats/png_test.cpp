// PNG reading and writing: the PngSuite (good files load with their format,
// size and pixels; the corrupt ones are refused), resolution, transparency,
// and round trips of every depth.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "formats/format_fixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using namespace fixtures;
using fixtures::ExpectMessage;

namespace {

std::unique_ptr<TDIB> LoadFile(const std::string& path) { return LoadFileWith(&TDIB::LoadPNGFromStream, path); }

std::unique_ptr<TDIB> Suite(const std::string& name) { return LoadFile(TestDataPath("png/" + name)); }

std::unique_ptr<TDIB> LoadBytes(const Bytes& bytes) { return LoadBytesWith(&TDIB::LoadPNGFromStream, bytes); }

Bytes Save(const TDIB& dib) {
  return SavedBytes([&](TStream& s) { dib.SavePNGToStream(s); });
}

void Put32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  Put32(out, uint32_t(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A PNG made here: rows are given unfiltered (filter byte 0 is added).
Bytes MakePng(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, const std::vector<Bytes>& rows,
              const Bytes& phys = {}) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Put32(ihdr, w);
  Put32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, type, 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  if (!phys.empty()) Chunk(out, "pHYs", phys);
  Bytes raw;
  for (const Bytes& r : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), r.begin(), r.end());
  }
  uLongf size = compressBound(uLong(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), uLong(raw.size()));
  packed.resize(size);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

Bytes Phys(uint32_t x, uint32_t y, uint8_t unit) {
  Bytes b;
  Put32(b, x);
  Put32(b, y);
  b.push_back(unit);
  return b;
}

// The pHYs values a PNG holds: x, y per unit and the unit.
std::vector<uint32_t> PhysOf(const Bytes& png) {
  for (size_t i = 8; i + 8 <= png.size();) {
    const uint32_t len = uint32_t(png[i]) << 24 | uint32_t(png[i + 1]) << 16 | uint32_t(png[i + 2]) << 8 | png[i + 3];
    if (std::memcmp(&png[i + 4], "pHYs", 4) == 0) {
      const uint8_t* d = &png[i + 8];
      return {uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3],
              uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7], d[8]};
    }
    i += 12 + len;
  }
  return {};
}

std::vector<uint8_t> BGR(const TDIB& dib, int x, int y) {
  const uint8_t* p = dib.ScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

std::vector<std::string> SuiteFiles(bool corrupt) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(TestDataPath("png")))
    if (e.path().extension() == ".png" && (e.path().filename().string()[0] == 'x') == corrupt)
      names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The file name tells the colour type (characters 4 and 5) and the depth
// (the last two digits); the s-files are square of their number, a few c-files
// change the aspect.
TEST(PngRead, EverySuiteFileLoadsWithItsFormatAndSize) {
  const auto names = SuiteFiles(false);
  ASSERT_EQ(names.size(), 161u);
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const int depth = std::stoi(n.substr(6, 2));
    const std::string type = n.substr(4, 2);
    TPixelFormat expected = pf8bit;
    if (depth == 1) expected = pf1bit;
    else if (depth <= 4) expected = pf4bit;
    else if (type == "2c" || type == "6a") expected = pf24bit;
    uint32_t w = 32, h = 32;
    if (n[0] == 's') w = h = uint32_t(std::stoi(n.substr(1, 2)));
    if (n.rfind("cdf", 0) == 0) w = 8;
    if (n.rfind("cdh", 0) == 0) h = 8;
    if (n.rfind("cds", 0) == 0) w = h = 8;
    std::unique_ptr<TDIB> dib;
    ASSERT_NO_THROW(dib = Suite(n));
    EXPECT_EQ(dib->PixelFormat(), expected);
    EXPECT_EQ(dib->Width(), w);
    EXPECT_EQ(dib->Height(), h);
  }
}

TEST(PngRead, CorruptSuiteFilesAreRefused) {
  const auto names = SuiteFiles(true);
  ASSERT_EQ(names.size(), 14u);
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    TDIB dib;
    dib.New(4, 4, pf8bit, 0, 0);
    try {
      dib.LoadPNGFromStream(*std::make_unique<TFileStream>(TestDataPath("png/" + n), fmOpenRead));
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("PNG error: ", 0), 0u) << e.what();
    }
    // A failed read leaves the image as it was.
    EXPECT_EQ(dib.Width(), 4u);
    EXPECT_EQ(dib.Height(), 4u);
  }
}

// Interlacing, filters and compression levels change the coding, not the picture.
TEST(PngRead, CodingVariantsGiveTheSamePixels) {
  const std::pair<const char*, const char*> pairs[] = {
      {"basn0g01.png", "basi0g01.png"}, {"basn0g02.png", "basi0g02.png"}, {"basn0g04.png", "basi0g04.png"},
      {"basn0g08.png", "basi0g08.png"}, {"basn2c08.png", "basi2c08.png"}, {"basn3p08.png", "basi3p08.png"},
      {"basn4a08.png", "basi4a08.png"}, {"basn6a08.png", "basi6a08.png"}, {"basn6a16.png", "basi6a16.png"},
      {"basn3p02.png", "basi3p02.png"}, {"s09n3p02.png", "s09i3p02.png"}, {"s35n3p04.png", "s35i3p04.png"},
      {"z00n2c08.png", "z09n2c08.png"}, {"z03n2c08.png", "z06n2c08.png"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a);
    EXPECT_TRUE(SamePixels(*Suite(a), *Suite(b))) << b;
  }
}

// Pixels as the files store them (decoded independently of libpng).
TEST(PngRead, KnownPixels) {
  auto g8 = Suite("basn0g08.png");
  EXPECT_EQ(g8->GetPixelValue(0, 0), 0);
  EXPECT_EQ(g8->GetPixelValue(7, 0), 7);
  EXPECT_EQ(g8->GetPixelValue(0, 17), 0x22);
  EXPECT_EQ(g8->GetPixelValue(11, 17), 0x2D);
  EXPECT_EQ(g8->GetPaletteEntry(200).rgbGreen, 200);  // New's ramp

  auto rgb = Suite("basn2c08.png");
  EXPECT_EQ(BGR(*rgb, 0, 0), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(BGR(*rgb, 1, 0), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF}));
  EXPECT_EQ(BGR(*rgb, 0, 17), (std::vector<uint8_t>{0xFF, 0xFF, 0xDF}));

  auto pal = Suite("basn3p04.png");
  EXPECT_EQ(pal->GetPixelValue(0, 0), 8);
  EXPECT_EQ(pal->GetPixelValue(4, 0), 5);
  const RGBQUAD e0 = pal->GetPaletteEntry(0);
  EXPECT_EQ(e0.rgbRed, 0x22);
  EXPECT_EQ(e0.rgbGreen, 0x00);
  EXPECT_EQ(e0.rgbBlue, 0xFF);

  // Gray with alpha: the gray value, alpha ignored.
  auto ga = Suite("basn4a08.png");
  EXPECT_EQ(ga->GetPixelValue(0, 0), 255);
  EXPECT_EQ(ga->GetPixelValue(0, 17), 0x73);

  // 4-bit gray gets the true gray levels 17 x i; 2-bit gray becomes pf4bit
  // with levels 85 x i.
  auto g4 = Suite("basn0g04.png");
  EXPECT_EQ(g4->GetPixelValue(4, 0), 1);
  EXPECT_EQ(g4->GetPaletteEntry(1).rgbRed, 17);
  EXPECT_EQ(g4->GetPaletteEntry(15).rgbRed, 255);
  auto g2 = Suite("basn0g02.png");
  for (int x = 0; x < 16; ++x) EXPECT_EQ(g2->GetPixelValue(x, 0), x / 4) << x;
  EXPECT_EQ(g2->GetPaletteEntry(2).rgbBlue, 170);
  EXPECT_EQ(g2->GetPaletteEntry(3).rgbBlue, 255);

  // Fully transparent is white; alpha 8 over (255, 0, 8) gives (255, 247, 247).
  auto rgba = Suite("basn6a08.png");
  EXPECT_EQ(BGR(*rgba, 0, 0), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(BGR(*rgba, 1, 0), (std::vector<uint8_t>{247, 247, 255}));
}

TEST(PngRead, AlphaIsCompositedOverWhite) {
  // (200, 100, 50) at alpha 128: 227.39, 177.2 and 152.1, rounded; opaque stays.
  auto dib = LoadBytes(MakePng(2, 1, 8, 6, {{200, 100, 50, 128, 10, 20, 30, 255}}));
  ASSERT_EQ(dib->PixelFormat(), pf24bit);
  EXPECT_EQ(BGR(*dib, 0, 0), (std::vector<uint8_t>{152, 177, 227}));
  EXPECT_EQ(BGR(*dib, 1, 0), (std::vector<uint8_t>{30, 20, 10}));
}

TEST(PngRead, ResolutionFromPhys) {
  struct Case {
    uint32_t x, y;
    uint8_t unit;
    int32_t xDpi, yDpi;
  };
  const Case cases[] = {
      {11811, 11811, 1, 300, 300},  // 11811 / 39.37 = 300.0
      {11811, 3937, 1, 300, 100},
      {72, 72, 0, 72, 72},          // another unit: the values as dots per inch
      {1, 4, 0, 1, 4},
      {3000000000u, 5, 0, 0, 5},    // beyond what the image can hold: unknown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    auto dib = LoadBytes(MakePng(1, 1, 8, 0, {{7}}, Phys(c.x, c.y, c.unit)));
    EXPECT_EQ(dib->XResolution(), c.xDpi);
    EXPECT_EQ(dib->YResolution(), c.yDpi);
  }
  auto none = LoadBytes(MakePng(1, 1, 8, 0, {{7}}));
  EXPECT_EQ(none->XResolution(), 0);
  EXPECT_EQ(Suite("cdun2c08.png")->XResolution(), 25);  // 1000 per metre
}

TEST(PngRead, SixteenBitsAreScaledToEight) {
  auto dib = LoadBytes(MakePng(2, 1, 16, 0, {{0xFF, 0xFF, 0x80, 0x00}}));
  ASSERT_EQ(dib->PixelFormat(), pf8bit);
  EXPECT_EQ(dib->GetPixelValue(0, 0), 255);
  EXPECT_EQ(dib->GetPixelValue(1, 0), 128);
}

TEST(PngRead, HostileAndDamagedDataIsRefused) {
  // A header claiming 100000 x 100000 pixels in a few dozen bytes.
  ExpectMessage([] { LoadBytes(MakePng(100000, 100000, 8, 0, {{0}})); },
                "PNG error: the file holds 67 bytes of data, too few for a 100000 x 100000 image: it is damaged or cut "
                "short");
  EXPECT_THROW(LoadBytes({}), Exception);
  const Bytes good = MakePng(8, 8, 8, 2, std::vector<Bytes>(8, Bytes(24, 9)));
  EXPECT_THROW(LoadBytes(Bytes(good.begin(), good.end() - 20)), Exception);
  auto badCrc = good;
  badCrc[30] ^= 0x40;  // inside IHDR
  EXPECT_THROW(LoadBytes(badCrc), Exception);
  // Missing rows: the data ends inside the image.
  EXPECT_THROW(LoadBytes(MakePng(8, 8, 8, 0, std::vector<Bytes>(3, Bytes(8, 1)))), Exception);
}

TEST(PngWrite, RoundTripEveryDepth) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    SCOPED_TRACE(int(pf));
    auto src = fixtures::Image(37, 11, pf, [](int x, int y) { return (x * 7 + y * 13) * 2654435761u; }, 300);
    if (pf == pf8bit || pf == pf4bit)
      for (int i = 0; i < src->Colors(); ++i) src->SetPaletteEntry(i, RGBQUAD{uint8_t(i), uint8_t(3 * i), uint8_t(255 - i), 0});
    auto back = LoadBytes(Save(*src));
    EXPECT_TRUE(SamePixels(*src, *back));
    EXPECT_EQ(back->XResolution(), 300);
    if (pf == pf8bit || pf == pf4bit)
      for (int i = 0; i < src->Colors(); ++i) {
        EXPECT_EQ(back->GetPaletteEntry(i).rgbRed, 255 - i);
        EXPECT_EQ(back->GetPaletteEntry(i).rgbGreen, uint8_t(3 * i));
      }
  }
}

TEST(PngWrite, PhysIsPixelsPerMetre) {
  auto dib = fixtures::Blank(4, 4, pf8bit, 300);
  dib->SetYResolution(100);
  EXPECT_EQ(PhysOf(Save(*dib)), (std::vector<uint32_t>{11811, 3937, 1}));
  auto back = LoadBytes(Save(*dib));
  EXPECT_EQ(back->XResolution(), 300);
  EXPECT_EQ(back->YResolution(), 100);
}

// A 1-bit image is stored as gray bits, in which 0 is black: a white-first
// palette has its bits inverted, so the file looks like the image; a palette
// of two other colours is stored as a two-entry palette.
TEST(PngWrite, OneBitIsStoredAsItLooks) {
  auto dib = fixtures::Image(9, 2, pf1bit, [](int x, int) { return x % 2; });
  dib->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  dib->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  auto back = LoadBytes(Save(*dib));
  EXPECT_EQ(back->GetPaletteEntry(0).rgbRed, 0);
  EXPECT_EQ(back->GetPaletteEntry(1).rgbRed, 255);
  for (int x = 0; x < 9; ++x) EXPECT_EQ(back->GetPixelValue(x, 1), 1 - x % 2) << x;

  dib->SetPaletteEntry(0, RGBQUAD{10, 20, 200, 0});
  dib->SetPaletteEntry(1, RGBQUAD{90, 250, 30, 0});
  back = LoadBytes(Save(*dib));
  EXPECT_EQ(back->PixelFormat(), pf1bit);
  EXPECT_TRUE(SamePixels(*dib, *back));
  EXPECT_EQ(back->GetPaletteEntry(0).rgbRed, 200);
  EXPECT_EQ(back->GetPaletteEntry(1).rgbGreen, 250);
}

// Depths without a PNG twin are written as 8-bit RGB of their colours.
TEST(PngWrite, OtherDepthsAreWrittenAsRgb) {
  for (TPixelFormat pf : {pf15bit, pf16bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    auto src = fixtures::Image(13, 5, pf, [](int x, int y) { return x * 2311 + y * 977 + 5; });
    auto back = LoadBytes(Save(*src));
    ASSERT_EQ(back->PixelFormat(), pf24bit);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        // The colour of the 5-5-5 word, or of the 32-bit word (red in its low byte).
        const RGBQUAD q = src->GetPixelRGB(x, y);
        EXPECT_EQ(BGR(*back, x, y), (std::vector<uint8_t>{q.rgbBlue, q.rgbGreen, q.rgbRed})) << x << "," << y;
      }
  }
}

TEST(PngWrite, StreamPositionFilesAndFailures) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  fixtures::Blank(3, 3, pf24bit)->SavePNGToStream(stream);
  stream.SetPosition(3);
  TDIB dib;
  dib.LoadPNGFromStream(stream);
  EXPECT_EQ(dib.Width(), 3u);

  const std::string path = testing::TempDir() + "png_round_trip.png";
  fixtures::Blank(6, 2, pf4bit)->SavePNGToFile(path);
  EXPECT_EQ(LoadFile(path)->PixelFormat(), pf4bit);
  std::remove(path.c_str());

  ExpectMessage([] { TMemoryStream s; TDIB().SavePNGToStream(s); }, "Unable to save an empty DIB !");
  class Refusing : public TMemoryStream {
  public:
    int64_t Write(const void*, int64_t) override { return 0; }
  } refusing;
  EXPECT_THROW(fixtures::Blank(3, 3, pf8bit)->SavePNGToStream(refusing), Exception);
}
