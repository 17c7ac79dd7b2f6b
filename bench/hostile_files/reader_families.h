// The image readers' families of the hostile files' bench: files that once
// went past 20 s or 1.5 GB (BMP without a ceiling or reading its run-length
// data whole, PNG text inflated and kept, TIFF directories counted without
// end), and the worst files each reader now admits in the encodings normal
// encoders write (one uncompressed strip, small tiles, progressive 4:4:4
// colour, run-length data of one pixel a run).
//
//   TReaderFile              a file made at a path, and whether its pages are counted
//   HostileReaderFiles       the files that were over the promise
//   WorstAdmittedReaderFiles the worst file each reader reads
#pragma once

#include <jpeglib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/libtiff_page_fixtures.h"

namespace readerfiles {

struct TReaderFile {
  std::string Name;
  std::function<void(const std::string&)> Make;
  bool CountPages = false;  // else the picture is loaded
};

using Bytes = std::vector<uint8_t>;

inline void Le(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A BMP header of W x H at BitCount bits (RLE8 when Compression is 1), the
// data right after its palette.
inline Bytes BmpHeader(uint32_t W, uint32_t H, uint16_t BitCount, uint32_t Compression, uint32_t FileSize) {
  const uint32_t palette = BitCount <= 8 ? 4u << BitCount : 0;
  Bytes b = {'B', 'M'};
  Le(b, FileSize, 4);
  Le(b, 0, 4);
  Le(b, 54 + palette, 4);
  Le(b, 40, 4);
  Le(b, W, 4);
  Le(b, H, 4);
  Le(b, 1, 2);
  Le(b, BitCount, 2);
  Le(b, Compression, 4);
  Le(b, 0, 4);
  Le(b, 2835, 4);
  Le(b, 2835, 4);
  Le(b, 0, 4);
  Le(b, 0, 4);
  b.resize(b.size() + palette, 0);
  return b;
}

// Head, then Tail bytes repeating Pattern, written in blocks; a pattern of
// zeros leaves a sparse file.
inline void WriteRepeated(const std::string& Path, const Bytes& Head, const Bytes& Pattern, uint64_t Tail) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Head.data()), std::streamsize(Head.size()));
  bool zeros = true;
  for (uint8_t v : Pattern) zeros = zeros && v == 0;
  if (zeros) {
    out.close();
    if (::truncate(Path.c_str(), off_t(Head.size() + Tail)) != 0) std::perror("truncate");
    return;
  }
  Bytes block;
  while (block.size() < (size_t(1) << 20)) block.insert(block.end(), Pattern.begin(), Pattern.end());
  for (uint64_t left = Tail; left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(left, block.size()));
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
    left -= n;
  }
}

// An RLE8 picture of W x H, every pixel a run of its own (the costliest
// coding), each row ended.
inline void RunsOfOnePixel(const std::string& Path, uint32_t W, uint32_t H) {
  const uint64_t data = (uint64_t(W) * 2 + 2) * H + 2;
  Bytes head = BmpHeader(W, H, 8, 1, uint32_t(std::min<uint64_t>(54 + 1024 + data, 0xFFFFFFFFu)));
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  Bytes row;
  for (uint32_t x = 0; x < W; ++x) row.insert(row.end(), {1, uint8_t(x)});
  row.insert(row.end(), {0, 0});
  for (uint32_t y = 0; y < H; ++y) out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  out.write("\0\1", 2);
}

inline void PngChunk(Bytes& png, const char* Type, const Bytes& Body) {
  for (int i = 3; i >= 0; --i) png.push_back(uint8_t(Body.size() >> (8 * i)));
  const size_t start = png.size();
  png.insert(png.end(), Type, Type + 4);
  png.insert(png.end(), Body.begin(), Body.end());
  const uint32_t crc = uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
  for (int i = 3; i >= 0; --i) png.push_back(uint8_t(crc >> (8 * i)));
}

// A 64 x 64 gray PNG with Chunks zTXt chunks, each inflating to 7.9 MB.
inline Bytes TextBombPng(int Chunks) {
  const Bytes zeros(7900000, 0);
  Bytes z(compressBound(uLong(zeros.size())));
  uLongf size = uLongf(z.size());
  compress2(z.data(), &size, zeros.data(), uLong(zeros.size()), 9);
  z.resize(size);
  Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  text.insert(text.end(), z.begin(), z.end());
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PngChunk(png, "IHDR", {0, 0, 0, 64, 0, 0, 0, 64, 8, 0, 0, 0, 0});
  for (int i = 0; i < Chunks; ++i) PngChunk(png, "zTXt", text);
  const Bytes raw(65 * 64, 0);
  Bytes idat(compressBound(uLong(raw.size())));
  size = uLongf(idat.size());
  compress2(idat.data(), &size, raw.data(), uLong(raw.size()), 9);
  idat.resize(size);
  PngChunk(png, "IDAT", idat);
  PngChunk(png, "IEND", {});
  return png;
}

// A little-endian TIFF of Count directories of one entry each.
inline void TinyDirectories(const std::string& Path, uint32_t Count) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write("II*\0\x08\0\0\0", 8);
  for (uint32_t i = 0; i < Count; ++i) {
    Bytes d;
    Le(d, 1, 2);
    Le(d, 256, 2);
    Le(d, 3, 2);
    Le(d, 1, 4);
    Le(d, 1, 4);
    Le(d, i + 1 < Count ? uint32_t(8 + (uint64_t(i) + 1) * 18) : 0, 4);
    out.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
  }
}

// Colour without subsampling, progressive, at quality 95, as ImageMagick
// writes it at quality 90 and up with -interlace JPEG.
inline void Progressive444Jpeg(const std::string& Path, uint32_t W, uint32_t H) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = W;
  c.image_height = H;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_simple_progression(&c);
  c.mem->max_memory_to_use = 4L << 30;
  jpeg_start_compress(&c, TRUE);
  Bytes row(size_t(W) * 3);
  for (uint32_t y = 0; y < H; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((i / 3 + y) >> 4);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

inline std::vector<TReaderFile> HostileReaderFiles() {
  auto bytes = [](std::function<Bytes()> Make) {
    return [Make](const std::string& Path) {
      const Bytes b = Make();
      std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
  };
  const uint64_t kMiB = uint64_t(1) << 20;
  return {
      {"BMP RLE8 32768^2 in runs of 255 (8.5 MB)",
       [](const std::string& Path) {
         Bytes row;
         for (uint32_t x = 0; x < 32768; x += 255) row.insert(row.end(), {uint8_t(std::min(255u, 32768 - x)), 1});
         row.insert(row.end(), {0, 0});
         Bytes pattern;
         for (int i = 0; i < 64; ++i) pattern.insert(pattern.end(), row.begin(), row.end());
         WriteRepeated(Path, BmpHeader(32768, 32768, 8, 1, 0), pattern, uint64_t(row.size()) * 32768);
       }},
      {"BMP 1x1 RLE8, then 512 MB of runs",
       [=](const std::string& Path) { WriteRepeated(Path, BmpHeader(1, 1, 8, 1, 0), {255, 7}, 512 * kMiB); }},
      {"BMP 1x1 RLE8, then 2 GB of zeros (sparse)",
       [=](const std::string& Path) { WriteRepeated(Path, BmpHeader(1, 1, 8, 1, 0), {0}, 2048 * kMiB); }},
      {"BMP 32-bit 16384^2 (1 GiB), the file cut at 1.06 GB (sparse)",
       [=](const std::string& Path) { WriteRepeated(Path, BmpHeader(16384, 16384, 32, 0, 0), {0}, 1060 * kMiB); }},
      {"PNG 64x64, 150 zTXt chunks of 7.9 MB inflated (1.2 MB)", bytes([] { return TextBombPng(150); })},
      {"TIFF 1 M tiny directories (18 MB), pages counted",
       [](const std::string& Path) { TinyDirectories(Path, 1000000); }, true},
      {"TIFF 10 M tiny directories (180 MB), pages counted",
       [](const std::string& Path) { TinyDirectories(Path, 10000000); }, true},
  };
}

inline std::vector<TReaderFile> WorstAdmittedReaderFiles() {
  const uint32_t side = 11585;  // the largest square of the picture ceiling
  return {
      {"BMP RLE8 11585^2, every pixel a run of its own (268 MB)",
       [=](const std::string& Path) { RunsOfOnePixel(Path, side, side); }},
      {"TIFF RGBA 11585^2 in one uncompressed strip (537 MB)",
       [=](const std::string& Path) { fixtures::LibtiffPage(Path, side, side, 0); }},
      {"TIFF RGB 11585^2 in uncompressed tiles of 16 x 16 (403 MB)",
       [=](const std::string& Path) { fixtures::LibtiffPage(Path, side, side, 16); }},
      {"JPEG 11585^2 colour 4:4:4, progressive",
       [=](const std::string& Path) { Progressive444Jpeg(Path, side, side); }},
      {"TIFF 65536 tiny directories, pages counted",
       [](const std::string& Path) { TinyDirectories(Path, 65536); }, true},
  };
}

}  // namespace readerfiles
