// Writers keep the picture: every pixel format each writer accepts, with the
// usual palette and with unusual ones (white first, two colours, an inverted
// ramp, a colour palette, grays off the ramp), reads back looking the same,
// through the library and, where the machine has them, through libtiff's and
// libpng's own readers.
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "formats/JPEGCodec.h"
#include "formats/StoredPalette.h"

using namespace newvcl32;

namespace {

// ---- Pictures ------------------------------------------------------------------

enum class Pal { Usual, WhiteFirst, TwoColours, TwoGrays, InvertedRamp, Colour, GrayOffRamp };

const char* NameOf(Pal p) {
  switch (p) {
    case Pal::Usual: return "usual";
    case Pal::WhiteFirst: return "white first";
    case Pal::TwoColours: return "two colours";
    case Pal::TwoGrays: return "two grays";
    case Pal::InvertedRamp: return "inverted ramp";
    case Pal::Colour: return "colour";
    case Pal::GrayOffRamp: return "grays off the ramp";
  }
  return "?";
}

// A picture that uses every index of its palette, at 300 x 200 dpi.
std::unique_ptr<TDIB> Picture(TPixelFormat f, Pal p, int32_t w = 29, int32_t h = 19) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, f, 300, 200);
  const int32_t bits = d->BitCount();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t v = uint32_t(x * 7 + y * 13 + (x * y) % 5);
      if (bits == 1) v = (x / 3 + y / 2) % 3 == 0 ? 1 : 0;
      else if (bits == 4) v &= 15;
      else if (bits == 8) v = (v * 37) & 255;
      else if (bits == 15 || bits == 16) v = (v * 977) & 0x7FFF;
      else v = (v * 2654435761u) & (bits == 32 ? 0xFFFFFFFFu : 0xFFFFFFu);
      d->SetPixelValue(x, y, int32_t(v));
    }
  const int32_t n = bits <= 8 ? 1 << bits : 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t level = uint8_t(255 * i / (n - 1));
    RGBQUAD e{level, level, level, 0};
    switch (p) {
      case Pal::Usual: break;
      case Pal::WhiteFirst:
      case Pal::InvertedRamp: e = RGBQUAD{uint8_t(255 - level), uint8_t(255 - level), uint8_t(255 - level), 0}; break;
      case Pal::TwoColours: e = i == 0 ? RGBQUAD{200, 30, 10, 0} : RGBQUAD{40, 220, 250, 0}; break;
      case Pal::TwoGrays: e = i == 0 ? RGBQUAD{60, 60, 60, 0} : RGBQUAD{190, 190, 190, 0}; break;
      case Pal::Colour: e = RGBQUAD{uint8_t(i * 53), uint8_t(255 - i * 17), uint8_t(i * 101), 0}; break;
      case Pal::GrayOffRamp: {
        const uint8_t g = uint8_t((i * i) % 251);
        e = RGBQUAD{g, g, g, 0};
        break;
      }
    }
    d->SetPaletteEntry(i, e);
  }
  return d;
}

struct Sample {
  TPixelFormat f;
  Pal p;
};

std::vector<Sample> PaletteSamples() {
  return {{pf1bit, Pal::Usual},          {pf1bit, Pal::WhiteFirst}, {pf1bit, Pal::TwoColours},
          {pf1bit, Pal::TwoGrays},       {pf4bit, Pal::Usual},      {pf4bit, Pal::InvertedRamp},
          {pf4bit, Pal::Colour},         {pf4bit, Pal::GrayOffRamp}, {pf8bit, Pal::Usual},
          {pf8bit, Pal::InvertedRamp},   {pf8bit, Pal::Colour},     {pf8bit, Pal::GrayOffRamp}};
}

std::string Label(const Sample& s) { return std::to_string(int(s.f)) + " " + NameOf(s.p); }

// ---- Comparing -----------------------------------------------------------------

// The largest channel difference between the two pictures as the eye sees them
// (palette entries for palette images); -1 when the sizes differ.
int32_t WorstDifference(const TDIB& a, const TDIB& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int32_t worst = 0;
  for (int32_t y = 0; y < int32_t(a.Height()); ++y)
    for (int32_t x = 0; x < int32_t(a.Width()); ++x) {
      const RGBQUAD p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
      worst = std::max({worst, std::abs(p.rgbRed - q.rgbRed), std::abs(p.rgbGreen - q.rgbGreen),
                        std::abs(p.rgbBlue - q.rgbBlue)});
    }
  return worst;
}

// Red, green, blue of each pixel, top row first.
std::vector<uint8_t> RgbBytes(const TDIB& d) {
  std::vector<uint8_t> v;
  v.reserve(size_t(d.Width()) * d.Height() * 3);
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) {
      const RGBQUAD q = d.GetPixelRGB(x, y);
      v.insert(v.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
  return v;
}

std::unique_ptr<TDIB> Load(TMemoryStream& s) {
  s.SetPosition(0);
  auto d = std::make_unique<TDIB>();
  d->LoadFromStream(s);
  return d;
}

class TempPath {
public:
  explicit TempPath(const std::string& name)
      : path_((std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_saved_" + name)).string()) {}
  ~TempPath() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

bool HasTool(const char* name) {
  static std::map<std::string, bool> known;
  const auto found = known.find(name);
  if (found != known.end()) return found->second;
  return known[name] = std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

void WriteBytes(TMemoryStream& s, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(s.Memory(), 1, size_t(s.Size()), f), size_t(s.Size()));
  std::fclose(f);
}

uint16_t PhotometricOf(TMemoryStream& s) {
  TempPath file("photometric.tif");
  WriteBytes(s, file.Path());
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(file.Path().c_str(), "r");
  if (t == nullptr) return 999;
  uint16_t photometric = 999;
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFClose(t);
  return photometric;
}

// The page as libtiff's own tools see it: tiffinfo must accept the file and
// tiff2rgba decode it; the decoded page is read back. Nullptr when the tools
// are missing.
std::unique_ptr<TDIB> ThroughLibtiffTools(TMemoryStream& s, const std::string& tag) {
  if (!HasTool("tiffinfo") || !HasTool("tiff2rgba")) return nullptr;
  TempPath in(tag + ".tif"), out(tag + "_rgba.tif");
  WriteBytes(s, in.Path());
  EXPECT_EQ(std::system(("tiffinfo " + in.Path() + " >/dev/null 2>&1").c_str()), 0) << tag;
  EXPECT_EQ(std::system(("tiff2rgba -n " + in.Path() + " " + out.Path() + " >/dev/null 2>&1").c_str()), 0) << tag;
  auto d = std::make_unique<TDIB>();
  d->LoadFromFile(out.Path());
  return d;
}

// The PNG as libpng reads it into RGB, without the library's reader.
std::vector<uint8_t> ThroughLibpng(TMemoryStream& s) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, s.Memory(), size_t(s.Size()))) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

}  // namespace

// ---- Palette kinds ----------------------------------------------------------------

TEST(StoredPalette, KindsOfPalettes) {
  struct Case {
    TPixelFormat f;
    Pal p;
    TStoredPalette kind;
  } cases[] = {
      {pf1bit, Pal::Usual, TStoredPalette::BlackWhite},     {pf1bit, Pal::WhiteFirst, TStoredPalette::WhiteBlack},
      {pf1bit, Pal::TwoColours, TStoredPalette::Colour},    {pf1bit, Pal::TwoGrays, TStoredPalette::Gray},
      {pf4bit, Pal::Usual, TStoredPalette::GrayRamp},       {pf4bit, Pal::InvertedRamp, TStoredPalette::InvertedRamp},
      {pf4bit, Pal::Colour, TStoredPalette::Colour},        {pf4bit, Pal::GrayOffRamp, TStoredPalette::Gray},
      {pf8bit, Pal::Usual, TStoredPalette::GrayRamp},       {pf8bit, Pal::InvertedRamp, TStoredPalette::InvertedRamp},
      {pf8bit, Pal::Colour, TStoredPalette::Colour},        {pf8bit, Pal::GrayOffRamp, TStoredPalette::Gray},
      {pf24bit, Pal::Usual, TStoredPalette::None},          {pf16bit, Pal::Usual, TStoredPalette::None},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredPaletteOf(*Picture(c.f, c.p)), c.kind) << Label({c.f, c.p});
  // The palette copies look like the image, keep its size and resolution.
  for (const Sample& s : PaletteSamples()) {
    auto d = Picture(s.f, s.p);
    auto colour = PaletteColourCopy(*d);
    EXPECT_EQ(colour->PixelFormat(), pf24bit);
    EXPECT_EQ(WorstDifference(*d, *colour), 0) << Label(s);
    EXPECT_EQ(colour->XResolution(), 300);
    EXPECT_EQ(colour->YResolution(), 200);
    if (StoredPaletteOf(*d) != TStoredPalette::Colour) {
      auto gray = PaletteGrayCopy(*d);
      EXPECT_EQ(gray->PixelFormat(), pf8bit);
      EXPECT_TRUE(gray->IsPaletteNormalized());
      EXPECT_EQ(WorstDifference(*d, *gray), 0) << Label(s);
    }
  }
}

// ---- TIFF --------------------------------------------------------------------------

TEST(SavedPicture, TiffKeepsEveryPaletteUnderEveryCoding) {
  // Black-and-white pages and the gray ramp stay gray levels (min-is-white
  // for CCITT); any other palette becomes a colour map, an inverted ramp
  // min-is-white gray. JPEG coding stores palettes through their colours.
  struct Coding {
    TTiffCompression c;
    bool oneBitOnly, lossy;
  };
  const Coding codings[] = {{tcDefault, false, false}, {tcNone, false, false},  {tcLZW, false, false},
                            {tcPackbits, false, false}, {tcZLib, false, false}, {tcGroup4, true, false},
                            {tcGroup3_2d, true, false}, {tcJPEG, false, true}};
  const bool tools = HasTool("tiffinfo") && HasTool("tiff2rgba");
  for (const Sample& s : PaletteSamples()) {
    for (const Coding& k : codings) {
      if (k.oneBitOnly && s.f != pf1bit) continue;
      if (k.c == tcJPEG && s.f != pf8bit) continue;  // JPEG takes 8-bit samples only
      const bool jpeg = k.c == tcJPEG || (k.c == tcDefault && s.f == pf8bit);
      const std::string tag = Label(s) + " coding " + std::to_string(int(k.c));
      SCOPED_TRACE(tag);
      auto src = Picture(s.f, s.p, 40, 24);
      TMemoryStream m;
      src->SaveTIFFToStream(m, false, k.c, 0, "");
      const TStoredPalette kind = StoredPaletteOf(*src);
      const uint16_t photometric = PhotometricOf(m);
      const bool ccitt = s.f == pf1bit && (k.c == tcDefault || k.c == tcGroup4 || k.c == tcGroup3_2d);
      if (jpeg && kind == TStoredPalette::Colour) EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
      else if (jpeg) EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
      else if (kind == TStoredPalette::BlackWhite || kind == TStoredPalette::WhiteBlack)
        EXPECT_EQ(photometric, ccitt ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
      else if (kind == TStoredPalette::GrayRamp) EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
      else if (kind == TStoredPalette::InvertedRamp) EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
      else EXPECT_EQ(photometric, PHOTOMETRIC_PALETTE);

      auto back = Load(m);
      const int32_t tolerance = jpeg ? 48 : 0;  // JPEG of a noise pattern
      EXPECT_LE(WorstDifference(*src, *back), tolerance);
      EXPECT_GE(WorstDifference(*src, *back), 0);
      if (!jpeg) {
        EXPECT_EQ(back->PixelFormat(), s.f);
      }
      if (tools && k.c == (s.f == pf8bit ? tcLZW : tcDefault)) {  // one lossless coding each
        auto seen = ThroughLibtiffTools(m, std::to_string(int(s.f)) + "_" + std::to_string(int(s.p)) + "_" +
                                               std::to_string(int(k.c)));
        ASSERT_NE(seen, nullptr);
        EXPECT_LE(WorstDifference(*src, *seen), tolerance);
        EXPECT_GE(WorstDifference(*src, *seen), 0);
      }
    }
  }
}

TEST(SavedPicture, TiffTrueColourFormats) {
  for (TPixelFormat f : {pf15bit, pf16bit, pf24bit, pf32bit}) {
    for (TTiffCompression c : {tcLZW, tcDefault}) {
      SCOPED_TRACE(std::to_string(int(f)) + " coding " + std::to_string(int(c)));
      auto src = Picture(f, Pal::Usual);
      if (f == pf32bit) {
        // The fourth byte is no colour: only the three colour bytes are kept.
        for (int32_t y = 0; y < int32_t(src->Height()); ++y)
          for (int32_t x = 0; x < int32_t(src->Width()); ++x)
            src->SetPixelValue(x, y, src->GetPixelValue(x, y) & 0xFFFFFF);
      }
      TMemoryStream m;
      src->SaveTIFFToStream(m, false, c, 0, "");
      const int32_t tolerance = c == tcDefault && f != pf32bit ? 80 : 0;  // JPEG of a noise pattern
      auto back = Load(m);
      EXPECT_EQ(back->PixelFormat(), pf24bit);
      EXPECT_LE(WorstDifference(*src, *back), tolerance);
      EXPECT_GE(WorstDifference(*src, *back), 0);
    }
  }
}

// ---- PNG ------------------------------------------------------------------------------

TEST(SavedPicture, PngKeepsEveryPalette) {
  const bool pngfix = HasTool("pngfix");
  std::vector<Sample> samples = PaletteSamples();
  for (TPixelFormat f : {pf15bit, pf16bit, pf24bit, pf32bit}) samples.push_back({f, Pal::Usual});
  for (const Sample& s : samples) {
    SCOPED_TRACE(Label(s));
    auto src = Picture(s.f, s.p);
    TMemoryStream m;
    src->SavePNGToStream(m);
    auto back = Load(m);
    EXPECT_EQ(WorstDifference(*src, *back), 0);
    if (s.f == pf1bit || s.f == pf4bit || s.f == pf8bit) {
      EXPECT_EQ(back->PixelFormat(), s.f);
    }
    // libpng's own reading sees the same colours.
    const std::vector<uint8_t> seen = ThroughLibpng(m);
    EXPECT_EQ(seen, RgbBytes(*src));
    if (pngfix) {
      TempPath file(std::to_string(int(s.f)) + "_" + std::to_string(int(s.p)) + ".png");
      WriteBytes(m, file.Path());
      EXPECT_EQ(std::system(("pngfix --quiet " + file.Path() + " >/dev/null 2>&1").c_str()), 0);
    }
  }
}

TEST(SavedPicture, PngBlackAndWhiteStaysOneBitGray) {
  // Black first: the bits as they are; white first: the bits inverted, so
  // that gray 0 is still black. Both are 1-bit gray files.
  for (Pal p : {Pal::Usual, Pal::WhiteFirst}) {
    auto src = Picture(pf1bit, p);
    TMemoryStream m;
    src->SavePNGToStream(m);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, m.Memory(), size_t(m.Size())));
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, 0u);
    png_image_free(&image);
    auto back = Load(m);
    // Read back black first: pixel (0, 0), index 1, is white or black as it was.
    EXPECT_EQ(back->GetPixelValue(0, 0), p == Pal::Usual ? 1 : 0);
    EXPECT_EQ(WorstDifference(*src, *back), 0);
  }
}

// ---- JPEG ------------------------------------------------------------------------------

TEST(SavedPicture, JpegWritesPalettesThroughTheirColours) {
  // The gray ramp as gray levels (unchanged); grays off the ramp as their
  // grays; colours as 24-bit. pf1bit and pf4bit stay refused.
  struct Case {
    TPixelFormat f;
    Pal p;
    TPixelFormat read;
  } cases[] = {{pf8bit, Pal::Usual, pf8bit},
               {pf8bit, Pal::InvertedRamp, pf8bit},
               {pf8bit, Pal::GrayOffRamp, pf8bit},
               {pf8bit, Pal::Colour, pf24bit},
               {pf24bit, Pal::Usual, pf24bit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Label({c.f, c.p}));
    // Smooth pictures: JPEG's own loss stays small.
    auto src = std::make_unique<TDIB>();
    src->New(48, 32, c.f, 300, 300);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 48; ++x)
        src->SetPixelValue(x, y, c.f == pf8bit ? x * 4 + y : int32_t(RGB(uint8_t(x * 5), uint8_t(y * 7), 90)));
    if (c.f == pf8bit) {
      auto shaped = Picture(pf8bit, c.p);
      for (int32_t i = 0; i < 256; ++i) {
        // Neighbouring indices keep neighbouring colours, so the picture stays smooth.
        RGBQUAD e = shaped->GetPaletteEntry(i);
        if (c.p == Pal::Colour) e = RGBQUAD{uint8_t(i / 2), uint8_t(255 - i), uint8_t(i), 0};
        if (c.p == Pal::GrayOffRamp) e = RGBQUAD{uint8_t(64 + i / 2), uint8_t(64 + i / 2), uint8_t(64 + i / 2), 0};
        src->SetPaletteEntry(i, e);
      }
    }
    TMemoryStream m;
    src->SaveJPEGToStream(m, false, 90);
    auto back = Load(m);
    EXPECT_EQ(back->PixelFormat(), c.read);
    EXPECT_LE(WorstDifference(*src, *back), 12);
    EXPECT_GE(WorstDifference(*src, *back), 0);
  }
  for (TPixelFormat f : {pf1bit, pf4bit, pf15bit, pf16bit, pf32bit}) {
    TMemoryStream m;
    try {
      Picture(f, Pal::Usual)->SaveJPEGToStream(m, false, 90);
      ADD_FAILURE() << int(f);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Invalid bit depth !");
    }
    EXPECT_EQ(m.Size(), 0);
  }
}

// ---- JPEG 2000 --------------------------------------------------------------------------

TEST(SavedPicture, Jpeg2000KeepsEveryPalette) {
  std::vector<Sample> samples = PaletteSamples();
  for (TPixelFormat f : {pf16bit, pf24bit, pf32bit}) samples.push_back({f, Pal::Usual});
  for (const Sample& s : samples) {
    SCOPED_TRACE(Label(s));
    auto src = Picture(s.f, s.p);
    TMemoryStream m;
    src->SaveJPEG2000ToStream(m, true, 80);
    auto back = Load(m);
    if (s.f == pf32bit) {
      EXPECT_EQ(back->PixelFormat(), pf32bit);
      EXPECT_EQ(RgbBytes(*back), RgbBytes(*src));
      continue;
    }
    EXPECT_EQ(WorstDifference(*src, *back), 0);
    // 8-bit grays stay one component; everything else is true colour.
    const TStoredPalette kind = StoredPaletteOf(*src);
    const bool gray8 = s.f == pf8bit && kind != TStoredPalette::Colour;
    EXPECT_EQ(back->PixelFormat(), gray8 ? pf8bit : pf24bit);
  }
}
