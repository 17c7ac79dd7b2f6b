// Small files that ask a decoder for far more work or memory than their
// picture is worth, built byte by byte for the decoder budget tests.
//
//   ScanBombJpeg       a progressive gray JPEG that repeats one AC scan
//   Jbig2RegionBomb    an embedded JBIG2 stream of page-sized generic regions
//   JpegFrame          a JPEG whose frame header (of any kind) claims a
//                      picture, with next to no data
//   Jbig2HalftonePage  an embedded JBIG2 stream of one halftone region
//                      painting a grid of patterns
//   TJ2kLayout, J2kCodestream
//                      a raw JPEG 2000 codestream of a large picture holding
//                      almost no coded data, with its own tiling, code
//                      blocks, precincts, layers and components
//   JpegOverZeros, ColourJpegOverZeros
//                      a JPEG frame header (gray, or colour subsampled 2 x 2)
//                      over so many zero bytes of data
//   ZeroPng            a valid PNG of zero samples deflated at zlib's best,
//                      padded with a private chunk when asked
//   GifScreen          a valid GIF of a small frame on a screen of any size,
//                      padded with a comment when asked
//   Jp2WithChannels    a JP2 file of a gray codestream whose header defines
//                      its channel (a cdef box)
//   BmpRunLength8      an 8-bit run-length BMP of one colour, in runs of 255
//   RgbaPng            a valid 8-bit RGBA PNG of given pixels, interlaced
//                      (Adam7) or not
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

namespace budget_detail {

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

// Appends bits to bytes, the first bit the most significant; the last byte
// is padded with ones, as JPEG entropy-coded data is.
struct TBitWriter {
  std::vector<uint8_t> Bytes;
  int Used = 8;
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (Used == 8) {
        Bytes.push_back(0);
        Used = 0;
      }
      if ((value >> i) & 1) Bytes.back() |= uint8_t(0x80 >> Used);
      ++Used;
    }
  }
  std::vector<uint8_t> Padded() {
    while (Used != 8) Put(1, 1);
    return Bytes;
  }
};

}  // namespace budget_detail

// A progressive 8-bit gray JPEG of Side x Side pixels (Side a multiple of
// 1024) whose only scans are Scans copies of one first AC scan, each a
// single end-of-band run over the whole picture: 18 bytes a scan that the
// decoder applies to every 8 x 8 block.
inline std::vector<uint8_t> ScanBombJpeg(uint32_t Side, uint32_t Scans) {
  using namespace budget_detail;
  std::vector<uint8_t> j = {0xFF, 0xD8};
  // One quantisation table of ones.
  j.insert(j.end(), {0xFF, 0xDB});
  Put16(j, 67);
  j.push_back(0);
  for (int i = 0; i < 64; ++i) j.push_back(1);
  // SOF2: 8 bits, Side x Side, one component with table 0, no subsampling.
  j.insert(j.end(), {0xFF, 0xC2});
  Put16(j, 11);
  j.push_back(8);
  Put16(j, Side);
  Put16(j, Side);
  j.insert(j.end(), {1, 1, 0x11, 0});
  // AC table 0 with the one symbol EOB14 (an end-of-band run of 2^14 and
  // 14 more bits), coded as the single bit 0.
  j.insert(j.end(), {0xFF, 0xC4});
  Put16(j, 2 + 1 + 16 + 1);
  j.push_back(0x10);
  j.push_back(1);
  for (int i = 1; i < 16; ++i) j.push_back(0);
  j.push_back(0xE0);
  // The scan: component 1, AC table 0, coefficients 1 to 63, no
  // approximation; its data is runs of 16384 blocks.
  const uint32_t blocks = (Side / 8) * (Side / 8);
  TBitWriter bits;
  for (uint32_t done = 0; done < blocks; done += 16384) bits.Put(0, 15);
  const std::vector<uint8_t> data = bits.Padded();
  std::vector<uint8_t> scan = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 63, 0};
  scan.insert(scan.end(), data.begin(), data.end());
  j.reserve(j.size() + size_t(Scans) * scan.size() + 2);
  for (uint32_t i = 0; i < Scans; ++i) j.insert(j.end(), scan.begin(), scan.end());
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// A JPEG of one gray component whose frame header (Marker, C0 to CF but
// for tables) states Width x Height, a scan of two bytes, its end.
inline std::vector<uint8_t> JpegFrame(uint8_t Marker, uint32_t Width, uint32_t Height) {
  using namespace budget_detail;
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, Marker};
  Put16(j, 11);
  j.push_back(8);
  Put16(j, Height);
  Put16(j, Width);
  j.insert(j.end(), {1, 1, 0x11, 0});
  j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9});
  return j;
}

// An embedded JBIG2 stream of one Side x Side page holding one halftone
// region over it: two patterns of Pattern x Pattern pixels (a pattern
// dictionary the region refers to), painted at the cells of a grid of
// Grid x Grid cells Spacing pixels apart. Every coded bitmap is two bytes
// of arithmetic-coded data.
inline std::string Jbig2HalftonePage(uint32_t Side, uint8_t Pattern, uint32_t Grid, uint8_t Spacing) {
  using namespace budget_detail;
  std::vector<uint8_t> j;
  uint32_t number = 0;
  auto segment = [&](uint8_t type, const std::vector<uint8_t>& referred, const std::vector<uint8_t>& data) {
    Put32(j, number++);
    j.push_back(type);
    j.push_back(uint8_t(referred.size() << 5));
    j.insert(j.end(), referred.begin(), referred.end());
    j.push_back(1);  // page 1
    Put32(j, uint32_t(data.size()));
    j.insert(j.end(), data.begin(), data.end());
  };
  std::vector<uint8_t> page;
  Put32(page, Side);
  Put32(page, Side);
  Put32(page, 0);
  Put32(page, 0);
  page.push_back(0);
  Put16(page, 0);
  segment(48, {}, page);
  // Pattern dictionary: template 0, the patterns' size, gray values 0 and 1.
  std::vector<uint8_t> patterns = {0, Pattern, Pattern};
  Put32(patterns, 1);
  patterns.insert(patterns.end(), {0x00, 0x00});
  segment(16, {}, patterns);
  // Immediate halftone region over the page: template 0, the grid from the
  // origin, one cell every Spacing pixels across and down.
  std::vector<uint8_t> region;
  Put32(region, Side);
  Put32(region, Side);
  Put32(region, 0);
  Put32(region, 0);
  region.push_back(0);
  region.push_back(0);
  Put32(region, Grid);
  Put32(region, Grid);
  Put32(region, 0);
  Put32(region, 0);
  Put16(region, uint32_t(Spacing) << 8);
  Put16(region, 0);
  region.insert(region.end(), {0x00, 0x00});
  segment(22, {1}, region);
  segment(49, {}, {});
  return std::string(j.begin(), j.end());
}

// An embedded JBIG2 stream (as a PDF holds it) of one Side x Side page and
// Regions immediate generic regions, each covering the page with two bytes
// of arithmetic-coded data, then the end of the page. With StripeEnd, the
// page is striped, of unknown height, and an end of stripe at row
// StripeEnd follows the regions.
inline std::string Jbig2RegionBomb(uint32_t Side, uint32_t Regions, uint32_t StripeEnd = 0) {
  using namespace budget_detail;
  std::vector<uint8_t> j;
  uint32_t number = 0;
  auto segment = [&](uint8_t type, const std::vector<uint8_t>& data) {
    Put32(j, number++);
    j.push_back(type);
    j.push_back(0);  // no referred-to segments
    j.push_back(1);  // page 1
    Put32(j, uint32_t(data.size()));
    j.insert(j.end(), data.begin(), data.end());
  };
  std::vector<uint8_t> page;
  Put32(page, Side);
  Put32(page, StripeEnd ? 0xFFFFFFFF : Side);
  Put32(page, 0);
  Put32(page, 0);
  page.push_back(0);
  Put16(page, StripeEnd ? 0x8000 | 0x7FFF : 0);
  segment(48, page);
  std::vector<uint8_t> region;
  Put32(region, Side);
  Put32(region, Side);
  Put32(region, 0);
  Put32(region, 0);
  region.push_back(0);
  // Template 0 without typical prediction, its usual adaptive pixels.
  region.push_back(0);
  region.insert(region.end(), {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
  region.insert(region.end(), {0x00, 0x00});
  for (uint32_t i = 0; i < Regions; ++i) segment(38, region);
  if (StripeEnd) {
    std::vector<uint8_t> stripe;
    Put32(stripe, StripeEnd);
    segment(50, stripe);
  }
  segment(49, {});
  return std::string(j.begin(), j.end());
}

// The coding of a raw JPEG 2000 codestream of 8-bit components (one: gray).
struct TJ2kLayout {
  uint32_t Width = 0, Height = 0;
  uint32_t TileWidth = 0, TileHeight = 0;  // 0: one tile
  uint8_t Levels = 5;                      // decomposition levels
  uint16_t Layers = 1;
  uint8_t CodeBlockExpX = 4, CodeBlockExpY = 4;  // 2^(e + 2) samples a side
  int PrecinctExp = -1;                          // -1: the largest precincts
  uint32_t Tiles = 1;                            // tiles given a tile-part
  uint32_t Comment = 0;                          // bytes of a comment marker
  bool UnknownBeforeCod = false;  // a marker of no known kind, without a segment, just before COD
  uint16_t Components = 1;
};

// Every given tile holds empty packets only: a picture of almost no data.
inline std::vector<uint8_t> J2kCodestream(const TJ2kLayout& L) {
  using namespace budget_detail;
  const uint32_t tw = L.TileWidth ? L.TileWidth : L.Width, th = L.TileHeight ? L.TileHeight : L.Height;
  std::vector<uint8_t> j = {0xFF, 0x4F, 0xFF, 0x51};
  Put16(j, 38 + 3u * L.Components);
  Put16(j, 0);
  Put32(j, L.Width);
  Put32(j, L.Height);
  Put32(j, 0);
  Put32(j, 0);
  Put32(j, tw);
  Put32(j, th);
  Put32(j, 0);
  Put32(j, 0);
  Put16(j, L.Components);
  for (uint32_t c = 0; c < L.Components; ++c) j.insert(j.end(), {7, 1, 1});
  const bool precincts = L.PrecinctExp >= 0;
  if (L.UnknownBeforeCod) j.insert(j.end(), {0xFF, 0x30});
  j.insert(j.end(), {0xFF, 0x52});
  Put16(j, uint32_t(12 + (precincts ? L.Levels + 1 : 0)));
  j.push_back(precincts ? 1 : 0);
  j.push_back(0);
  Put16(j, L.Layers);
  j.push_back(0);
  j.insert(j.end(), {L.Levels, L.CodeBlockExpX, L.CodeBlockExpY, 0, 1});
  if (precincts)
    for (int r = 0; r <= L.Levels; ++r) j.push_back(uint8_t(L.PrecinctExp * 0x11));
  for (uint32_t left = L.Comment; left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, 65000);
    j.insert(j.end(), {0xFF, 0x64});
    Put16(j, 4 + n);
    Put16(j, 1);
    j.insert(j.end(), n, 'x');
    left -= n;
  }
  const uint32_t bands = 3u * L.Levels + 1;
  j.insert(j.end(), {0xFF, 0x5C});
  Put16(j, 3 + bands);
  j.push_back(0x40);
  for (uint32_t b = 0; b < bands; ++b) j.push_back(uint8_t(9 << 3));
  const uint32_t packets = uint32_t(L.Levels + 1) * L.Layers * L.Components;
  for (uint32_t t = 0; t < L.Tiles; ++t) {
    j.insert(j.end(), {0xFF, 0x90});
    Put16(j, 10);
    Put16(j, t);
    Put32(j, 12 + 2 + std::min<uint32_t>(packets, 64));
    j.push_back(0);
    j.push_back(1);
    j.insert(j.end(), {0xFF, 0x93});
    j.insert(j.end(), std::min<uint32_t>(packets, 64), 0);
  }
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

namespace budget_detail {

// A quantisation table 0 of ones after the start of image.
inline void InsertQuantisation(std::vector<uint8_t>& j) {
  std::vector<uint8_t> dqt = {0xFF, 0xDB, 0, 67, 0};
  dqt.insert(dqt.end(), 64, 1);
  j.insert(j.begin() + 2, dqt.begin(), dqt.end());
}

}  // namespace budget_detail

// A frame header of Width x Height (Marker C0 to CF but for tables), one
// gray component, over Zeros bytes of zero data and the end of the image;
// Huffman coding uses the decoder's default tables.
inline std::vector<uint8_t> JpegOverZeros(uint8_t Marker, uint32_t Width, uint32_t Height, size_t Zeros) {
  std::vector<uint8_t> j = JpegFrame(Marker, Width, Height);
  j.resize(j.size() - 4);  // the scan's two bytes and the end
  budget_detail::InsertQuantisation(j);
  j.insert(j.end(), Zeros, 0);
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// The same in three components, the first subsampled 2 x 2 as cameras
// write them (baseline, Huffman tables left to the decoder's defaults).
inline std::vector<uint8_t> ColourJpegOverZeros(uint32_t Width, uint32_t Height, size_t Zeros) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8};
  budget_detail::Put16(j, Height);
  budget_detail::Put16(j, Width);
  j.insert(j.end(), {3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
  j.insert(j.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});
  j.insert(j.end(), Zeros, 0);
  j.insert(j.end(), {0xFF, 0xD9});
  budget_detail::InsertQuantisation(j);
  return j;
}

namespace budget_detail {

inline void Chunk(std::vector<uint8_t>& png, const char* Type, const std::vector<uint8_t>& Body) {
  Put32(png, uint32_t(Body.size()));
  const size_t start = png.size();
  png.insert(png.end(), Type, Type + 4);
  png.insert(png.end(), Body.begin(), Body.end());
  Put32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

}  // namespace budget_detail

// A valid PNG of Width x Height whose samples are all zero, every row
// filtered "none" (interlaced, each pass's rows too), deflated at zlib's
// best; Padding bytes of a private chunk after the header.
inline std::vector<uint8_t> ZeroPng(uint32_t Width, uint32_t Height, uint8_t Depth, uint8_t ColourType,
                                    bool Interlaced, uint32_t Padding = 0) {
  using namespace budget_detail;
  const uint32_t channels = ColourType == 2 ? 3 : ColourType == 6 ? 4 : ColourType == 4 ? 2 : 1;
  uint64_t raw = 0;
  auto rows = [&](uint64_t w, uint64_t h) {
    if (w > 0 && h > 0) raw += ((w * channels * Depth + 7) / 8 + 1) * h;
  };
  if (!Interlaced) {
    rows(Width, Height);
  } else {
    static const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static const uint32_t y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p)
      rows(Width > x0[p] ? (Width - x0[p] + dx[p] - 1) / dx[p] : 0,
           Height > y0[p] ? (Height - y0[p] + dy[p] - 1) / dy[p] : 0);
  }
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, Width);
  Put32(ihdr, Height);
  ihdr.insert(ihdr.end(), {Depth, ColourType, 0, 0, uint8_t(Interlaced ? 1 : 0)});
  Chunk(png, "IHDR", ihdr);
  if (Padding > 0) Chunk(png, "prVt", std::vector<uint8_t>(Padding, 0));
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> zeros(1 << 20, 0), out(1 << 20), idat;
  uint64_t left = raw;
  for (int r = Z_OK; r != Z_STREAM_END;) {
    if (z.avail_in == 0 && left > 0) {
      const size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
      z.next_in = zeros.data();
      z.avail_in = uInt(n);
      left -= n;
    }
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    r = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
  }
  deflateEnd(&z);
  Chunk(png, "IDAT", idat);
  Chunk(png, "IEND", {});
  return png;
}

// A valid GIF of a ScreenW x ScreenH screen (background colour 0, two
// colours) and one FrameW x FrameH frame at its corner, all of colour 1
// (FrameW x FrameH at most 4096 pixels); Padding bytes of a comment before
// the frame.
inline std::vector<uint8_t> GifScreen(uint32_t ScreenW, uint32_t ScreenH, uint32_t FrameW, uint32_t FrameH,
                                      uint32_t Padding = 0) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&](uint32_t v) {
    g.push_back(uint8_t(v));
    g.push_back(uint8_t(v >> 8));
  };
  put16(ScreenW);
  put16(ScreenH);
  g.insert(g.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  if (Padding > 0) {
    g.insert(g.end(), {0x21, 0xFE});
    for (uint32_t left = Padding; left > 0;) {
      const uint32_t n = std::min<uint32_t>(left, 255);
      g.push_back(uint8_t(n));
      g.insert(g.end(), n, 'c');
      left -= n;
    }
    g.push_back(0);
  }
  g.push_back(',');
  put16(0);
  put16(0);
  put16(FrameW);
  put16(FrameH);
  g.push_back(0);
  // LZW of minimum code size 2: a clear code before every pixel keeps every
  // code 3 bits (clear 4, end 5).
  g.push_back(2);
  std::vector<uint8_t> data;
  uint32_t acc = 0, bits = 0;
  auto code = [&](uint32_t c) {
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) {
      data.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (uint32_t i = 0; i < FrameW * FrameH; ++i) {
    code(4);
    code(1);
  }
  code(5);
  if (bits > 0) data.push_back(uint8_t(acc));
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    g.push_back(uint8_t(n));
    g.insert(g.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  g.push_back(0);
  g.push_back(';');
  return g;
}

// A JP2 file holding a raw codestream of Width x Height in one 8-bit gray
// component, its header with the channel definition of that one channel.
inline std::vector<uint8_t> Jp2WithChannels(const std::vector<uint8_t>& Codestream, uint32_t Width,
                                            uint32_t Height) {
  using namespace budget_detail;
  auto box = [](const char* type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> b;
    Put32(b, uint32_t(8 + payload.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  };
  std::vector<uint8_t> ihdr;
  Put32(ihdr, Height);
  Put32(ihdr, Width);
  Put16(ihdr, 1);
  ihdr.insert(ihdr.end(), {7, 7, 0, 0});
  const std::vector<uint8_t> colr = {1, 0, 0, 0, 0, 0, 17};  // enumerated: gray
  const std::vector<uint8_t> cdef = {0, 1, 0, 0, 0, 0, 0, 1};  // channel 0: colour 1
  std::vector<uint8_t> header = box("ihdr", ihdr);
  for (const auto& b : {box("colr", colr), box("cdef", cdef)}) header.insert(header.end(), b.begin(), b.end());
  std::vector<uint8_t> file = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  for (const auto& b : {box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}), box("jp2h", header),
                        box("jp2c", Codestream)})
    file.insert(file.end(), b.begin(), b.end());
  return file;
}

// An 8-bit run-length (RLE8) BMP of Width x Height pixels, bottom-up, all
// of palette index 1, coded in runs of up to 255 pixels, each row ended.
inline std::vector<uint8_t> BmpRunLength8(uint32_t Width, uint32_t Height) {
  std::vector<uint8_t> row;
  for (uint32_t x = 0; x < Width; x += 255) row.insert(row.end(), {uint8_t(std::min<uint32_t>(255, Width - x)), 1});
  row.insert(row.end(), {0, 0});
  const uint32_t data = uint32_t(row.size()) * Height + 2, offset = 14 + 40 + 2 * 4;
  std::vector<uint8_t> b;
  auto put = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  b.insert(b.end(), {'B', 'M'});
  put(offset + data, 4);
  put(0, 4);
  put(offset, 4);
  put(40, 4);
  put(Width, 4);
  put(Height, 4);
  put(1, 2);
  put(8, 2);
  put(1, 4);  // BI_RLE8
  put(data, 4);
  put(2835, 4);
  put(2835, 4);
  put(2, 4);
  put(0, 4);
  put(0x000000, 4);
  put(0xFFFFFF, 4);
  b.reserve(b.size() + data);
  for (uint32_t y = 0; y < Height; ++y) b.insert(b.end(), row.begin(), row.end());
  b.insert(b.end(), {0, 1});
  return b;
}

// A valid 8-bit RGBA PNG of Width x Height whose pixel (x, y) is Pixel(x,
// y) (red, green, blue, alpha in one word, red in its high byte), every row
// filtered "none", interlaced (Adam7: each pass's rows) or not.
template <class F>
std::vector<uint8_t> RgbaPng(uint32_t Width, uint32_t Height, bool Interlaced, F&& Pixel) {
  using namespace budget_detail;
  std::vector<uint8_t> raw;
  auto rows = [&](uint32_t x0, uint32_t dx, uint32_t y0, uint32_t dy) {
    if (x0 >= Width || y0 >= Height) return;
    for (uint32_t y = y0; y < Height; y += dy) {
      raw.push_back(0);
      for (uint32_t x = x0; x < Width; x += dx) {
        const uint32_t v = Pixel(x, y);
        raw.insert(raw.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
      }
    }
  };
  if (!Interlaced) {
    rows(0, 1, 0, 1);
  } else {
    static const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static const uint32_t y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) rows(x0[p], dx[p], y0[p], dy[p]);
  }
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, Width);
  Put32(ihdr, Height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, uint8_t(Interlaced ? 1 : 0)});
  Chunk(png, "IHDR", ihdr);
  std::vector<uint8_t> idat(compressBound(uLong(raw.size())));
  uLongf size = uLongf(idat.size());
  compress2(idat.data(), &size, raw.data(), uLong(raw.size()), 6);
  idat.resize(size);
  Chunk(png, "IDAT", idat);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace fixtures
