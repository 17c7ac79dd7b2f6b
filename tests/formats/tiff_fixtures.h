// Helpers of the TIFF tests: pages crafted with libtiff, temporary files,
// loading and comparing images; large Deflate pages of one value written
// byte by byte (DeflatePage).
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"

namespace tifftest {

using namespace newvcl32;

// Returning non-zero tells libtiff that the message has been dealt with, so it doesn't pass it on
// to the global handlers, which print to stderr.
inline int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A TIFF handle on a file, with libtiff's messages kept off the terminal.
inline TIFF* OpenQuiet(const std::string& path, const char* mode) {
  TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(o, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(o, Quiet, nullptr);
  TIFF* t = TIFFOpenExt(path.c_str(), mode, o);
  // The open handle keeps its own copy of the handler settings, so the options can be freed here
  // whether or not the open succeeded. A failed open comes back as null, and callers have to test
  // for it.
  TIFFOpenOptionsFree(o);
  return t;
}

// Owns a path rather than an open file: whatever was written there is deleted when the object goes
// out of scope. The name joins the running test's name, the tag and the process id, so parallel
// test processes don't collide. Two live objects in one test need different tags, or they share
// one file. Construct it only inside a running test, since the name comes from
// current_test_info().
class TempFile {
public:
  explicit TempFile(const std::string& tag) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = (std::filesystem::temp_directory_path() /
             (std::string("tiff_test_") + info->name() + "_" + tag + "_" + std::to_string(::getpid()) + ".tif"))
                .string();
    // Clears a leftover from an earlier process with the same id; a path that doesn't exist is not
    // an error here.
    std::filesystem::remove(path_);
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// One strip page written straight with libtiff; `extra` sets further tags.
struct TCraft {
  uint32_t width = 0, height = 0;
  uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
  std::function<void(TIFF*)> extra;
};

// `rows` needs at least c.height entries, each holding a full packed scanline: 10 pixels of 1 bit
// take 2 bytes. A failed ASSERT returns from this function only, so the calling test carries on.
inline void Craft(const std::string& path, const TCraft& c, const std::vector<std::vector<uint8_t>>& rows) {
  TIFF* t = OpenQuiet(path, "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.height);
  // Runs after the compression is set, because codec tags such as the predictor exist only once
  // their codec is chosen, and before the first scanline, after which libtiff refuses to change
  // most tags. It can also override the values set above.
  if (c.extra) c.extra(t);
  for (uint32_t y = 0; y < c.height; ++y) {
    // libtiff takes a non-const buffer and some codecs alter it in place, so each row is copied to
    // leave the caller's data as it was.
    std::vector<uint8_t> row = rows[y];
    ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
  }
  TIFFClose(t);
}

// Exceptions from the load pass through to the caller, so a call can be wrapped in MessageOf to
// check the refusal text.
inline std::unique_ptr<TDIB> LoadFile(const std::string& path, int32_t page = 0, TTiffCompression* c = nullptr,
                               int32_t* rps = nullptr, std::string* author = nullptr) {
  TFileStream s(path, fmOpenRead);
  auto d = std::make_unique<TDIB>();
  TTiffCompression r = d->LoadTIFFFromStream(s, page, rps, author);
  if (c != nullptr) *c = r;
  return d;
}

inline std::unique_ptr<TDIB> LoadData(const std::string& relative, int32_t page = 0) {
  return LoadFile(TestDataPath(relative), page);
}

inline int32_t PagesOf(const std::string& path) {
  TFileStream s(path, fmOpenRead);
  return TDIB::CountTIFFPagesFromStream(s);
}

// Pixels as the eye sees them, for comparing images whatever their depth and palette.
inline bool SameAppearance(const TDIB& a, const TDIB& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (uint32_t y = 0; y < a.Height(); ++y)
    for (uint32_t x = 0; x < a.Width(); ++x) {
      RGBQUAD p = a.GetPixelRGB(int32_t(x), int32_t(y)), q = b.GetPixelRGB(int32_t(x), int32_t(y));
      if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue) return false;
    }
  return true;
}

// Stricter than SameAppearance on depth and stored values, but palettes are not compared: equal
// indices match even if their colours differ.
inline bool SamePixels(const TDIB& a, const TDIB& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitCount() != b.BitCount()) return false;
  for (uint32_t y = 0; y < a.Height(); ++y)
    for (uint32_t x = 0; x < a.Width(); ++x)
      if (a.GetPixelValue(int32_t(x), int32_t(y)) != b.GetPixelValue(int32_t(x), int32_t(y))) return false;
  return true;
}

inline double WhiteShare1Bit(const TDIB& d) {
  const int32_t white = d.GetWhiteValue();
  uint64_t n = 0;
  for (uint32_t y = 0; y < d.Height(); ++y)
    for (uint32_t x = 0; x < d.Width(); ++x) n += d.GetPixelValue(int32_t(x), int32_t(y)) == white;
  // Width is widened to double before the multiplication, so a large page can't overflow 32 bits.
  // An empty image gives 0/0, which is NaN.
  return double(n) / (double(d.Width()) * d.Height());
}

// Only vcl::Exception is turned into text; other exception types go on to the test framework.
inline std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const vcl::Exception& e) {
    return e.Message;
  }
  return "<no exception>";
}

inline bool IsBlack(RGBQUAD q) { return q.rgbRed == 0 && q.rgbGreen == 0 && q.rgbBlue == 0; }
inline bool IsWhite(RGBQUAD q) { return q.rgbRed == 255 && q.rgbGreen == 255 && q.rgbBlue == 255; }

// A deterministic picture of the given depth with every palette index used.
inline std::unique_ptr<TDIB> Pattern(TPixelFormat f, int32_t w = 37, int32_t h = 21) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, f, 200, 150);
  const int32_t bits = d->BitCount();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The base value is cut to the depth below. At x = 1, y = 1 it is 7 + 13 + 1 = 21, stored as
      // 21 in 8 bits and as 21 & 15 = 5 in 4 bits.
      uint32_t v = uint32_t(x * 7 + y * 13 + (x * y) % 5);
      if (bits == 1) {
        v = ((x / 3 + y / 2) % 3 == 0) ? 1 : 0;
      } else if (bits == 4) {
        v &= 15;
      } else if (bits == 8) {
        v &= 255;
      } else if (bits == 15 || bits == 16) {
        // The odd multiplier spreads small values over 15 bits without merging any two: 21 becomes
        // 20517. The top bit stays clear at 16 bits as well.
        v = (v * 977) & 0x7FFF;
      } else {
        v = (v * 2654435761u) & 0xFFFFFF;
      }
      d->SetPixelValue(x, y, int32_t(v));
    }
  return d;
}

inline std::unique_ptr<TDIB> RoundTrip(const TDIB& src, TTiffCompression c, TTiffCompression* reported = nullptr,
                                int32_t* rps = nullptr, int32_t rowsPerStrip = 0) {
  TMemoryStream m;
  src.SaveTIFFToStream(m, false, c, rowsPerStrip, "Tester");
  // Saving leaves the stream positioned after the written data, so it is rewound before the load.
  m.SetPosition(0);
  auto d = std::make_unique<TDIB>();
  TTiffCompression r = d->LoadTIFFFromStream(m, 0, rps, nullptr);
  if (reported != nullptr) *reported = r;
  return d;
}

// ---- Large pages of one value, written byte by byte ------------------------

// The zlib stream of `bytes` bytes all `value`, compressed as tightly as
// zlib can, without holding them.
inline std::vector<uint8_t> ZlibOfRepeated(uint8_t value, uint64_t bytes) {
  // Zeroing the structure leaves the allocator pointers null, which makes zlib use its default
  // ones.
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  const std::vector<uint8_t> chunk(size_t(1) << 20, value);
  std::vector<uint8_t> out, buf(size_t(1) << 16);
  uint64_t left = bytes;
  // The body runs at least once, so zero bytes still yield a complete, finished stream. 2.5 MiB
  // goes through as 1, 1 and 0.5 MiB, and only the last piece is sent with Z_FINISH.
  do {
    const uInt n = uInt(std::min<uint64_t>(left, chunk.size()));
    left -= n;
    z.next_in = const_cast<Bytef*>(chunk.data());
    z.avail_in = n;
    do {
      z.next_out = buf.data();
      z.avail_out = uInt(buf.size());
      deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (left > 0);
  deflateEnd(&z);
  return out;
}

// A little-endian page of 8-bit samples (gray, gray and alpha, RGB) all of
// `value`, in Deflate strips of `rowsPerStrip` rows (0: one strip) that all
// share one coded strip.
struct TDeflatePage {
  uint32_t width = 0, height = 0;
  uint16_t samples = 1;
  uint32_t rowsPerStrip = 0;
  uint8_t value = 0x5A;
};

inline std::vector<uint8_t> DeflatePage(const TDeflatePage& c) {
  // The height must be at least 1, as `rps` is a divisor below. Height 10 with 4 rows per strip
  // gives 3 strips; the last covers 2 rows but still points at data coded for 4.
  const uint32_t rps = c.rowsPerStrip == 0 || c.rowsPerStrip > c.height ? c.height : c.rowsPerStrip;
  const uint32_t strips = (c.height + rps - 1) / rps;
  const std::vector<uint8_t> strip = ZlibOfRepeated(c.value, uint64_t(c.width) * c.samples * rps);
  struct TEntry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Tags must ascend, as TIFF requires. The strip offsets and byte counts are filled in later as
  // e[5] and e[8], so an entry inserted before them shifts those indices.
  std::vector<TEntry> e = {{256, 4, 1, c.width},
                           {257, 4, 1, c.height},
                           {258, 3, 1, 8},
                           {259, 3, 1, COMPRESSION_ADOBE_DEFLATE},
                           {262, 3, 1, uint32_t(c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)},
                           {273, 4, strips, 0},
                           {277, 3, 1, c.samples},
                           {278, 4, 1, rps},
                           {279, 4, strips, uint32_t(strip.size())}};
  if (c.samples == 2) e.push_back({338, 3, 1, EXTRASAMPLE_UNASSALPHA});
  // Header, directory, strip arrays, then data. With 9 entries and 3 strips the arrays start at 8
  // + 2 + 108 + 4 = 122 and the data at 146; with one strip there are no arrays and the data
  // starts at 122.
  const size_t dir = 8, arrays = dir + 2 + 12 * e.size() + 4, data = arrays + (strips > 1 ? 8 * size_t(strips) : 0);
  std::vector<uint8_t> b(data + strip.size(), 0);
  const auto put = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = b[1] = 'I';
  put(2, 42, 2);
  put(4, uint32_t(dir), 4);
  if (strips > 1) {
    e[5].value = uint32_t(arrays);
    e[8].value = uint32_t(arrays + 4 * size_t(strips));
    for (uint32_t i = 0; i < strips; ++i) {
      put(arrays + 4 * size_t(i), uint32_t(data), 4);
      put(arrays + 4 * size_t(strips + i), uint32_t(strip.size()), 4);
    }
  } else {
    // A single 4-byte value sits in the entry itself instead of being pointed to, so the offset
    // goes here directly and e[8] already holds the byte count.
    e[5].value = uint32_t(data);
  }
  // The four bytes after the last entry, the link to a next directory, keep their initial zero,
  // which marks this page as the last.
  put(dir, uint32_t(e.size()), 2);
  for (size_t i = 0; i < e.size(); ++i) {
    const size_t at = dir + 2 + 12 * i;
    put(at, e[i].tag, 2);
    put(at + 2, e[i].type, 2);
    put(at + 4, e[i].count, 4);
    put(at + 8, e[i].value, e[i].type == 3 && e[i].count == 1 ? 2 : 4);
  }
  std::memcpy(b.data() + data, strip.data(), strip.size());
  return b;
}

}  // namespace tifftest
