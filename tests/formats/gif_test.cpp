// GIF reading and writing: the giflib and Pillow samples (sizes, formats,
// pixels, interlacing), hostile files refused with bounded memory, and round
// trips of every depth.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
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

std::unique_ptr<TDIB> LoadFile(const std::string& path) { return LoadFileWith(&TDIB::LoadGIFFromStream, path); }

std::unique_ptr<TDIB> Sample(const std::string& name) { return LoadFile(TestDataPath("gif/" + name)); }

Bytes FileBytes(const std::string& name) {
  TMemoryStream stream;
  stream.LoadFromFile(TestDataPath("gif/" + name));
  return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

std::unique_ptr<TDIB> LoadBytes(const Bytes& bytes) { return LoadBytesWith(&TDIB::LoadGIFFromStream, bytes); }

Bytes Save(const TDIB& dib) {
  return SavedBytes([&](TStream& s) { dib.SaveGIFToStream(s); });
}

int Collect(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A GIF made here with giflib: a screen of ScreenW x ScreenH in background
// colour Background, one frame of FrameW x FrameH pixels all of value Value.
Bytes MakeGif(int screenW, int screenH, int background, int left, int top, int frameW, int frameH, uint8_t value) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Collect, &error);
  std::vector<GifColorType> colours(4);
  for (int i = 0; i < 4; ++i) colours[size_t(i)] = GifColorType{uint8_t(60 * i), uint8_t(i), uint8_t(255 - i)};
  ColorMapObject* map = GifMakeMapObject(4, colours.data());
  EGifPutScreenDesc(gif, screenW, screenH, 2, background, map);
  EGifPutImageDesc(gif, left, top, frameW, frameH, false, nullptr);
  std::vector<GifPixelType> line(size_t(frameW), value);
  for (int y = 0; y < frameH; ++y) EGifPutLine(gif, line.data(), frameW);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

}  // namespace

// The colour table's size decides the format: 2 entries pf1bit, up to 16
// pf4bit, more pf8bit; a file without one loads as pf8bit gray.
TEST(GifRead, SamplesLoadWithSizeFormatAndResolution) {
  struct Case {
    const char* file;
    uint32_t width, height;
    TPixelFormat format;
  };
  const Case cases[] = {
      {"giflib_fire.gif", 30, 60, pf8bit},          {"giflib_gifgrid.gif", 100, 100, pf4bit},
      {"giflib_porsche.gif", 320, 200, pf8bit},     {"giflib_solid2.gif", 640, 400, pf8bit},
      {"giflib_treescap.gif", 40, 40, pf4bit},      {"giflib_treescap-interlaced.gif", 40, 40, pf4bit},
      {"giflib_welcome2.gif", 290, 48, pf8bit},     {"giflib_x-trans.gif", 100, 100, pf8bit},
      {"pillow_dispose_prev.gif", 100, 100, pf1bit}, {"pillow_hopper.gif", 128, 128, pf8bit},
      {"pillow_no_palette.gif", 1, 1, pf8bit},       {"pillow_transparent.gif", 200, 150, pf8bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto dib = Sample(c.file);
    EXPECT_EQ(dib->Width(), c.width);
    EXPECT_EQ(dib->Height(), c.height);
    EXPECT_EQ(dib->PixelFormat(), c.format);
    EXPECT_EQ(dib->XResolution(), 72);
    EXPECT_EQ(dib->YResolution(), 72);
  }
}

// Pixel indices as the files code them (decoded independently of giflib).
TEST(GifRead, KnownPixelsAndPalette) {
  auto trees = Sample("giflib_treescap.gif");
  EXPECT_EQ(trees->GetPixelValue(0, 0), 8);
  EXPECT_EQ(trees->GetPixelValue(39, 0), 5);
  EXPECT_EQ(trees->GetPixelValue(0, 39), 5);
  EXPECT_EQ(trees->GetPixelValue(20, 10), 3);
  EXPECT_EQ(trees->GetPixelValue(13, 30), 2);
  const RGBQUAD e1 = trees->GetPaletteEntry(1);
  EXPECT_EQ(e1.rgbRed, 0x00);
  EXPECT_EQ(e1.rgbGreen, 0xFF);
  EXPECT_EQ(e1.rgbBlue, 0xFF);

  auto grid = Sample("giflib_gifgrid.gif");
  EXPECT_EQ(grid->GetPixelValue(0, 0), 2);
  EXPECT_EQ(grid->GetPixelValue(99, 0), 1);
  EXPECT_EQ(grid->GetPixelValue(33, 75), 5);
  EXPECT_EQ(Sample("giflib_porsche.gif")->GetPixelValue(106, 150), 30);
  auto mono = Sample("pillow_dispose_prev.gif");
  EXPECT_EQ(mono->GetPixelValue(0, 0), 1);
  EXPECT_EQ(mono->GetPixelValue(50, 25), 0);
}

TEST(GifRead, InterlacedRowsFindTheirPlace) {
  EXPECT_TRUE(SamePixels(*Sample("giflib_treescap.gif"), *Sample("giflib_treescap-interlaced.gif")));
}

// Where the frame does not reach, the screen shows its background colour;
// frame parts beyond the screen are dropped.
TEST(GifRead, FrameOnTheScreen) {
  auto dib = LoadBytes(MakeGif(6, 4, 2, 2, 1, 3, 2, 1));
  ASSERT_EQ(dib->PixelFormat(), pf4bit);
  EXPECT_EQ(fixtures::Rows(*dib, 1), (std::vector<std::string>{"......", "..###.", "..###.", "......"}));
  EXPECT_EQ(dib->GetPixelValue(0, 0), 2);
  auto clipped = LoadBytes(MakeGif(4, 3, 0, 2, 1, 5, 4, 3));
  EXPECT_EQ(fixtures::Rows(*clipped, 3), (std::vector<std::string>{"....", "..##", "..##"}));
}

TEST(GifRead, HostileFilesAreRefused) {
  // A 44-byte file whose frame claims 65535 x 1321 pixels (and whose code
  // size is out of range, which giflib refuses first).
  ExpectMessage([] { Sample("pillow_decompression_bomb.gif"); }, "GIF error: Failed to read from given file");
  // The same claim with a sound code size.
  Bytes frameBomb = MakeGif(4, 4, 0, 0, 0, 1, 1, 1);
  ASSERT_EQ(frameBomb[25], ',');
  for (int i = 30; i < 34; ++i) frameBomb[size_t(i)] = 0xFF;
  ExpectMessage([&] { LoadBytes(frameBomb); },
                "GIF error: the file holds " + std::to_string(frameBomb.size()) +
                    " bytes of data, too few for a 65535 x 65535 frame: it is damaged or cut short");
  ExpectMessage([] { Sample("pillow_zero_width.gif"); }, "GIF error: invalid screen size 0 x 32 pixels");
  // A huge screen behind a one-pixel frame.
  const Bytes screenBomb = MakeGif(65535, 65535, 0, 0, 0, 1, 1, 1);
  ExpectMessage([&] { LoadBytes(screenBomb); },
                "GIF error: the file holds " + std::to_string(screenBomb.size()) +
                    " bytes of data, too few for a 65535 x 65535 screen: it is damaged or cut short");
}

TEST(GifRead, DamagedFilesRaiseGiflibMessages) {
  ExpectMessage([] { LoadBytes({}); }, "GIF error: Failed to read from given file");
  ExpectMessage([] { LoadBytes({'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}); },
                "GIF error: Data is not in GIF format");
  const Bytes hopper = FileBytes("pillow_hopper.gif");
  EXPECT_THROW(LoadBytes(Bytes(hopper.begin(), hopper.begin() + long(hopper.size() / 2))), Exception);
  // Only a screen, no image.
  Bytes noImage(hopper.begin(), hopper.begin() + 13 + 3 * 256);
  noImage.push_back(';');
  ExpectMessage([&] { LoadBytes(noImage); }, "GIF error: the file holds no image");
  uint32_t seed = 99;
  for (int round = 0; round < 40; ++round) {
    Bytes bad = hopper;
    for (int k = 0; k < 8; ++k) {
      seed = seed * 1103515245u + 12345u;
      bad[6 + (seed >> 8) % (bad.size() - 6)] = uint8_t(seed >> 24);
    }
    try {
      auto dib = LoadBytes(bad);
      EXPECT_GT(dib->Width(), 0u);
    } catch (const Exception&) {
    }
  }
}

// A failed read leaves the image as it was (every reader's rule).
TEST(GifRead, KeepsTheOldImageOnFailureAndReadsAtThePosition) {
  TDIB dib;
  dib.New(3, 3, pf24bit, 300, 300);
  TMemoryStream bad;
  bad.WriteBuffer("nope", 4);
  bad.SetPosition(0);
  EXPECT_THROW(dib.LoadGIFFromStream(bad), Exception);
  EXPECT_EQ(dib.Width(), 3u);
  EXPECT_EQ(dib.PixelFormat(), pf24bit);

  const Bytes gif = FileBytes("giflib_gifgrid.gif");
  TMemoryStream stream;
  stream.WriteBuffer("xyz", 3);
  stream.WriteBuffer(gif.data(), int64_t(gif.size()));
  stream.SetPosition(3);
  dib.LoadGIFFromStream(stream);
  EXPECT_EQ(dib.Width(), 100u);
}

TEST(GifWrite, PaletteImagesRoundTrip) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit}) {
    SCOPED_TRACE(int(pf));
    auto src = fixtures::Image(37, 11, pf, [](int x, int y) { return (x * 7 + y * 13) * 2654435761u; }, 300);
    for (int i = 0; i < src->Colors(); ++i) src->SetPaletteEntry(i, RGBQUAD{uint8_t(i), uint8_t(3 * i), uint8_t(255 - i), 0});
    auto back = LoadBytes(Save(*src));
    EXPECT_TRUE(SamePixels(*src, *back));
    EXPECT_EQ(back->XResolution(), 72);
    for (int i = 0; i < src->Colors(); ++i) {
      EXPECT_EQ(back->GetPaletteEntry(i).rgbRed, 255 - i);
      EXPECT_EQ(back->GetPaletteEntry(i).rgbGreen, uint8_t(3 * i));
      EXPECT_EQ(back->GetPaletteEntry(i).rgbBlue, i);
    }
  }
}

// A colour image of at most 256 colours keeps them exactly.
TEST(GifWrite, FewColoursAreKeptExactly) {
  for (TPixelFormat pf : {pf24bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    auto src = fixtures::Blank(20, 10, pf);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x)
        src->SetPixelRGB(x, y, RGBQUAD{uint8_t(10 * x), uint8_t(20 * y), uint8_t(x == y ? 255 : 7), 0});
    auto back = LoadBytes(Save(*src));
    ASSERT_EQ(back->PixelFormat(), pf8bit);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        const RGBQUAD q = back->GetPaletteEntry(back->GetPixelValue(x, y));
        EXPECT_EQ(q.rgbBlue, 10 * x);
        EXPECT_EQ(q.rgbGreen, 20 * y);
        EXPECT_EQ(q.rgbRed, x == y ? 255 : 7);
      }
  }
}

// More colours are reduced to a 256-entry table that stays close.
TEST(GifWrite, ManyColoursAreReduced) {
  auto src = fixtures::Blank(64, 64, pf24bit);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = src->ScanLine(y) + 3 * x;
      p[0] = uint8_t(4 * x);
      p[1] = uint8_t(4 * y);
      p[2] = uint8_t(2 * (x + y));
    }
  auto back = LoadBytes(Save(*src));
  ASSERT_EQ(back->PixelFormat(), pf8bit);
  long error = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const RGBQUAD q = back->GetPaletteEntry(back->GetPixelValue(x, y));
      const uint8_t* p = src->ScanLine(y) + 3 * x;
      error += std::abs(q.rgbBlue - p[0]) + std::abs(q.rgbGreen - p[1]) + std::abs(q.rgbRed - p[2]);
    }
  EXPECT_LT(error / (64 * 64 * 3), 12);
}

TEST(GifWrite, SixteenBitColoursAreWritten) {
  auto src = fixtures::Image(9, 4, pf16bit, [](int x, int y) { return x * 1057 + y * 31; });
  auto back = LoadBytes(Save(*src));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      const RGBQUAD a = src->GetPixelRGB(x, y), b = back->GetPaletteEntry(back->GetPixelValue(x, y));
      EXPECT_EQ(a.rgbRed, b.rgbRed);
      EXPECT_EQ(a.rgbGreen, b.rgbGreen);
      EXPECT_EQ(a.rgbBlue, b.rgbBlue);
    }
}

TEST(GifWrite, RefusedImagesAndFiles) {
  TMemoryStream stream;
  ExpectMessage([&] { TDIB().SaveGIFToStream(stream); }, "Unable to save an empty DIB !");
  ExpectMessage([&] { fixtures::Blank(70000, 1, pf1bit)->SaveGIFToStream(stream); },
                "GIF error: a 70000 x 1 image cannot be stored as GIF");
  EXPECT_EQ(stream.Size(), 0);
  class Refusing : public TMemoryStream {
  public:
    int64_t Write(const void*, int64_t) override { return 0; }
  } refusing;
  EXPECT_THROW(fixtures::Blank(3, 3, pf8bit)->SaveGIFToStream(refusing), Exception);

  const std::string path = testing::TempDir() + "gif_round_trip.gif";
  Sample("giflib_porsche.gif")->SaveGIFToFile(path);
  EXPECT_TRUE(SamePixels(*Sample("giflib_porsche.gif"), *LoadFile(path)));
  std::remove(path.c_str());
  EXPECT_THROW(fixtures::Blank(3, 3, pf8bit)->SaveGIFToFile("/nonexistent-dir/a.gif"), EFCreateError);
}
