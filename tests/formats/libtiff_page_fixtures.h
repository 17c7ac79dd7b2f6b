// A TIFF page as libtiff itself writes it, for the readers' ceiling tests
// and the hostile files' bench.
//
//   LibtiffPage  W x H: RGB in uncompressed tiles of Tile x Tile, or RGBA in
//                one uncompressed strip (as Pillow writes it) when Tile is 0
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tiff_fixtures.h"

namespace fixtures {

inline void LibtiffPage(const std::string& Path, uint32_t W, uint32_t H, uint32_t Tile) {
  TIFF* t = tifftest::OpenQuiet(Path, "w");
  const uint16_t samples = Tile ? 3 : 4;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (!Tile) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, H);
    std::vector<uint8_t> row(size_t(W) * 4);
    for (uint32_t y = 0; y < H; ++y) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i + y);
      TIFFWriteScanline(t, row.data(), y, 0);
    }
  } else {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, Tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, Tile);
    std::vector<uint8_t> tile(size_t(Tile) * Tile * 3);
    for (uint32_t ty = 0; ty < H; ty += Tile)
      for (uint32_t tx = 0; tx < W; tx += Tile) {
        for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(i + tx + ty);
        TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
      }
  }
  TIFFClose(t);
}

}  // namespace fixtures
