// TIFF layouts that normal encoders write and the reader once refused:
// uncompressed tiles whose size is not a multiple of 1,024 bytes (16 x 16,
// 48 x 48, 32 x 16, 16 x 32 in gray, colour and with alpha), and a page of
// one uncompressed strip, which is read in pieces rather than held whole.
// Each is compared with the same picture written in plain strips.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "formats/tiff_fixtures.h"

using namespace newvcl32;
using tifftest::MessageOf;
using tifftest::OpenQuiet;
using tifftest::TempFile;

namespace {

// A memory stream that records the reads libtiff makes of it.
class TReadWatch : public TMemoryStream {
public:
  explicit TReadWatch(const std::string& Path) {
    LoadFromFile(Path);
    SetPosition(0);
  }
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = TMemoryStream::Read(buffer, count);
    Largest = std::max(Largest, n);
    return n;
  }
  int64_t Largest = 0;  // the most bytes one read gave
};

struct TLayout {
  uint16_t samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
  bool alpha = false;                   // the last sample is unassociated alpha
  uint32_t tileWidth = 0, tileLength = 0;  // 0: strips
  uint32_t rowsPerStrip = 8;
};

uint8_t Sample(uint32_t x, uint32_t y, uint32_t s) { return uint8_t(x * 5 + y * 3 + s * 70 + (x * y) % 7); }

// A W x H page of 8-bit samples in the layout, uncompressed, written by libtiff.
void WritePage(const std::string& Path, uint32_t W, uint32_t H, const TLayout& L) {
  TIFF* t = OpenQuiet(Path, "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, L.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, L.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, L.planar);
  if (L.alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const uint32_t planes = L.planar == PLANARCONFIG_SEPARATE ? L.samples : 1;
  const uint32_t perPixel = L.planar == PLANARCONFIG_SEPARATE ? 1 : L.samples;
  if (L.tileWidth == 0) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, L.rowsPerStrip);
    std::vector<uint8_t> row(size_t(W) * perPixel);
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x)
          for (uint32_t s = 0; s < perPixel; ++s) row[size_t(x) * perPixel + s] = Sample(x, y, plane + s);
        ASSERT_GE(TIFFWriteScanline(t, row.data(), y, uint16_t(plane)), 0);
      }
  } else {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, L.tileWidth);
    TIFFSetField(t, TIFFTAG_TILELENGTH, L.tileLength);
    std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t ty = 0; ty < H; ty += L.tileLength)
        for (uint32_t tx = 0; tx < W; tx += L.tileWidth) {
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = 0; y < L.tileLength; ++y)
            for (uint32_t x = 0; x < L.tileWidth; ++x)
              for (uint32_t s = 0; s < perPixel; ++s)
                if (tx + x < W && ty + y < H)
                  tile[(size_t(y) * L.tileWidth + x) * perPixel + s] = Sample(tx + x, ty + y, plane + s);
          ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, uint16_t(plane)), 0);
        }
  }
  TIFFClose(t);
}

std::unique_ptr<TDIB> LoadWatched(const std::string& Path, int64_t* Largest = nullptr, int32_t* Rps = nullptr) {
  TReadWatch s(Path);
  auto d = std::make_unique<TDIB>();
  d->LoadTIFFFromStream(s, 0, Rps, nullptr);
  if (Largest != nullptr) *Largest = s.Largest;
  return d;
}

}  // namespace

// libtiff reads an uncompressed tile from a stream (not a mapped file) only
// into a buffer of exactly one tile, and its own are rounded to 1,024
// bytes: such tiles were refused at any size.
TEST(TiffLayouts, SmallUncompressedTilesReadAsTheirStripTwins) {
  struct Colour {
    const char* name;
    TLayout layout;
  };
  const Colour colours[] = {
      {"gray", {1, PHOTOMETRIC_MINISBLACK}},
      {"RGB", {3, PHOTOMETRIC_RGB}},
      {"RGB in planes", {3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE}},
      {"RGBA", {4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, true}},
  };
  const std::pair<uint32_t, uint32_t> tiles[] = {{16, 16}, {48, 48}, {32, 16}, {16, 32}, {64, 64}};
  const uint32_t w = 75, h = 53;  // partial tiles at the right and the bottom
  for (const Colour& c : colours) {
    TempFile stripFile(std::string("strips"));
    WritePage(stripFile.Path(), w, h, c.layout);
    const auto twin = LoadWatched(stripFile.Path());
    for (const auto& [tw, tl] : tiles) {
      SCOPED_TRACE(testing::Message() << c.name << ", tiles of " << tw << " x " << tl);
      TLayout tiled = c.layout;
      tiled.tileWidth = tw;
      tiled.tileLength = tl;
      TempFile tileFile(std::string("tiles"));
      WritePage(tileFile.Path(), w, h, tiled);
      std::unique_ptr<TDIB> d;
      const std::string message = MessageOf([&] { d = LoadWatched(tileFile.Path()); });
      ASSERT_EQ(message, "<no exception>");
      EXPECT_TRUE(tifftest::SamePixels(*d, *twin));
    }
  }
}

// A page of one uncompressed strip (as Pillow writes RGBA) is cut into
// pieces by libtiff as it reads it: no read takes the whole strip, which
// above 8,192 x 8,192 in RGBA passed libtiff's allocation cap and was
// refused. The rows per strip reported are the file's.
TEST(TiffLayouts, OneUncompressedStripIsReadInPieces) {
  const uint32_t w = 300, h = 200;
  struct Case {
    const char* name;
    TLayout layout;
  };
  const Case cases[] = {
      {"RGBA", {4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, true}},
      {"RGB", {3, PHOTOMETRIC_RGB}},
      {"gray", {1, PHOTOMETRIC_MINISBLACK}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile stripsFile(std::string("strips"));
    WritePage(stripsFile.Path(), w, h, c.layout);
    TLayout one = c.layout;
    one.rowsPerStrip = h;
    TempFile oneFile(std::string("one"));
    WritePage(oneFile.Path(), w, h, one);
    int64_t largest = 0;
    int32_t rps = 0;
    const auto d = LoadWatched(oneFile.Path(), &largest, &rps);
    EXPECT_TRUE(tifftest::SamePixels(*d, *LoadWatched(stripsFile.Path())));
    EXPECT_EQ(rps, int32_t(h));
    const int64_t strip = int64_t(w) * h * c.layout.samples;
    EXPECT_LT(largest, strip / 4) << "the strip of " << strip << " bytes was read whole";
  }
}
