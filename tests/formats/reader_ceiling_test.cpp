// Every reader against the largest picture, with the ceiling lowered to
// 2^16 pixels and 256 KiB (formats/ReaderBudgets.h) so that the files stay
// small: in each encoding a normal encoder writes, the largest picture within
// the ceiling reads and the same one column wider is refused at once, with
// the ceiling named. And every reader's failed read leaves the image it was
// reading into as it was.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <csetjmp>
#include <functional>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "formats/PictureCeiling.h"
#include "formats/ReaderBudgets.h"
#include "formats/decoder_budget_fixtures.h"
#include "formats/libtiff_page_fixtures.h"
#include "formats/tiff_budget_fixtures.h"
#include "formats/tiff_fixtures.h"

using namespace newvcl32;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint64_t kPixels = uint64_t(1) << 16, kBytes = uint64_t(1) << 18;
constexpr uint32_t kSide = 256;  // the largest square within kPixels

// A memory stream that counts the bytes read from it.
class TCountingStream : public TMemoryStream {
public:
  explicit TCountingStream(const Bytes& B) {
    WriteBuffer(B.data(), int64_t(B.size()));
    SetPosition(0);
  }
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = TMemoryStream::Read(buffer, count);
    Taken += n > 0 ? n : 0;
    return n;
  }
  int64_t Taken = 0;
};

std::unique_ptr<TDIB> Picture(uint32_t W, uint32_t H, TPixelFormat F) {
  return fixtures::Image(int32_t(W), int32_t(H), F, [](int32_t x, int32_t y) {
    return int32_t(uint32_t(x * 2654435761u + y * 40503u) >> 7 & 0x7FFFFFFF);
  });
}

// A colour picture no coding compresses much.
std::unique_ptr<TDIB> Noise(uint32_t W, uint32_t H) {
  return fixtures::Image(int32_t(W), int32_t(H), pf24bit, [](int32_t x, int32_t y) {
    uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    v ^= v >> 13;
    v *= 0x5BD1E995u;
    v ^= v >> 15;
    return int32_t(v & 0xFFFFFF);
  });
}

Bytes Saved(const std::function<void(TStream&)>& Save) {
  TMemoryStream s;
  Save(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// An 8-bit run-length BMP as an encoder writes it: runs of equal pixels,
// each row ended, the bitmap ended.
Bytes RunLength8Bmp(uint32_t W, uint32_t H) {
  auto d = Picture(W, H, pf8bit);
  Bytes data;
  for (uint32_t row = 0; row < H; ++row) {
    const int32_t y = int32_t(H - 1 - row);
    for (uint32_t x = 0; x < W;) {
      const uint8_t v = uint8_t(d->GetPixelValue(int32_t(x), y) >> 4);
      uint32_t n = 1;
      while (x + n < W && n < 255 && uint8_t(d->GetPixelValue(int32_t(x + n), y) >> 4) == v) ++n;
      data.insert(data.end(), {uint8_t(n), v});
      x += n;
    }
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  Bytes b(54 + 1024, 0);
  auto put = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, uint32_t(b.size() + data.size()));
  put(10, 54 + 1024);
  put(14, 40);
  put(18, W);
  put(22, H);
  b[26] = 1;
  b[28] = 8;
  put(30, 1);  // BI_RLE8
  put(34, uint32_t(data.size()));
  for (uint32_t i = 0; i < 256; ++i) put(54 + 4 * i, i * 0x010101u);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A JPEG written by libjpeg as an encoder writes it at its best: colour
// without subsampling (4:4:4), progressive.
Bytes Progressive444Jpeg(uint32_t W, uint32_t H) {
  auto d = Picture(W, H, pf24bit);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = W;
  c.image_height = H;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (uint32_t y = 0; y < H; ++y) {
    JSAMPROW row = d->ScanLine(int32_t(y));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes b(out, out + size);
  free(out);
  return b;
}

// A TIFF page written by libtiff into a file and read back as bytes: RGB in
// uncompressed tiles of 16 x 16, or RGBA in one uncompressed strip.
Bytes LibtiffPage(uint32_t W, uint32_t H, bool Tiles) {
  tifftest::TempFile f(Tiles ? "tiles" : "strip");
  fixtures::LibtiffPage(f.Path(), W, H, Tiles ? 16 : 0);
  TMemoryStream s;
  s.LoadFromFile(f.Path());
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// A 64 x 64 gray page of one uncompressed strip, its directory first and
// half of its strip missing from the file.
Bytes CutStripTiff() {
  using namespace fixtures::tiffbytes;
  const size_t data = 8 + DirectoryBytes(8);
  Bytes b = Header();
  b.resize(data + 64 * 32, 0x44);
  PutDirectory(b, 8,
               {{256, 3, 1, 64}, {257, 3, 1, 64}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                {273, 4, 1, uint32_t(data)}, {278, 3, 1, 64}, {279, 4, 1, 64 * 64}},
               0);
  return b;
}

struct TEncoding {
  const char* Name;
  const char* Reader;  // as its messages name it
  const char* What;    // "image", "page", "screen"
  std::function<Bytes(uint32_t W, uint32_t H)> Make;
  TPixelFormat Lossless;  // the picture written, pfCustom when the coding loses detail
  // The refusal of a W x H picture when the reader words it its own way
  // (else PictureTooLarge), and what it reads before refusing: the header
  // and a first block of data.
  std::function<std::string(uint32_t W, uint32_t H)> Refusal = nullptr;
  int64_t FirstBlock = int64_t(16) << 10;
};

std::function<Bytes(uint32_t, uint32_t)> Bmp(TPixelFormat F) {
  return [F](uint32_t W, uint32_t H) { return Saved([&](TStream& s) { Picture(W, H, F)->SaveBMPToStream(s); }); };
}
std::function<Bytes(uint32_t, uint32_t)> Png(TPixelFormat F) {
  return [F](uint32_t W, uint32_t H) { return Saved([&](TStream& s) { Picture(W, H, F)->SavePNGToStream(s); }); };
}
std::function<Bytes(uint32_t, uint32_t)> Tiff(TPixelFormat F, TTiffCompression C, int32_t RowsPerStrip = 0) {
  return [=](uint32_t W, uint32_t H) {
    return Saved([&](TStream& s) { Picture(W, H, F)->SaveTIFFToStream(s, false, C, RowsPerStrip, ""); });
  };
}
std::function<Bytes(uint32_t, uint32_t)> Jpeg(TPixelFormat F, bool Progressive) {
  return [=](uint32_t W, uint32_t H) {
    return Saved([&](TStream& s) { Picture(W, H, F)->SaveJPEGToStream(s, Progressive, 90); });
  };
}
std::function<Bytes(uint32_t, uint32_t)> Gif(TPixelFormat F) {
  return [F](uint32_t W, uint32_t H) { return Saved([&](TStream& s) { Picture(W, H, F)->SaveGIFToStream(s); }); };
}

const std::vector<TEncoding>& Encodings() {
  static const std::vector<TEncoding> table = {
      {"BMP 1-bit", "BMP", "image", Bmp(pf1bit), pf1bit},
      {"BMP 4-bit", "BMP", "image", Bmp(pf4bit), pf4bit},
      {"BMP 8-bit", "BMP", "image", Bmp(pf8bit), pf8bit},
      {"BMP 8-bit run-length", "BMP", "image", RunLength8Bmp, pfCustom},
      {"BMP 16-bit", "BMP", "image", Bmp(pf16bit), pf16bit},
      {"BMP 24-bit", "BMP", "image", Bmp(pf24bit), pf24bit},
      {"BMP 32-bit", "BMP", "image", Bmp(pf32bit), pf32bit},
      {"PNG 1-bit gray", "PNG", "image", Png(pf1bit), pf1bit},
      {"PNG 4-bit palette", "PNG", "image", Png(pf4bit), pf4bit},
      {"PNG 8-bit palette", "PNG", "image", Png(pf8bit), pf8bit},
      {"PNG RGB", "PNG", "image", Png(pf24bit), pf24bit},
      {"PNG 16-bit gray", "PNG", "image", [](uint32_t W, uint32_t H) { return fixtures::ZeroPng(W, H, 16, 0, false); },
       pfCustom},
      {"PNG RGBA interlaced", "PNG", "image",
       [](uint32_t W, uint32_t H) {
         return fixtures::RgbaPng(W, H, true, [](uint32_t x, uint32_t y) { return x * 0x01020304u + y; });
       },
       pfCustom},
      {"TIFF Group 4", "TIFF", "page", Tiff(pf1bit, tcGroup4), pf1bit},
      {"TIFF 4-bit PackBits", "TIFF", "page", Tiff(pf4bit, tcPackbits), pf4bit},
      {"TIFF 8-bit LZW", "TIFF", "page", Tiff(pf8bit, tcLZW, 16), pf8bit},
      {"TIFF 8-bit Deflate", "TIFF", "page", Tiff(pf8bit, tcZLib), pf8bit},
      {"TIFF RGB uncompressed, one strip", "TIFF", "page", Tiff(pf24bit, tcNone), pf24bit},
      {"TIFF RGB JPEG", "TIFF", "page", Tiff(pf24bit, tcJPEG), pfCustom},
      {"TIFF RGB in uncompressed tiles of 16 x 16", "TIFF", "page",
       [](uint32_t W, uint32_t H) { return LibtiffPage(W, H, true); }, pfCustom},
      {"TIFF RGBA uncompressed, one strip", "TIFF", "page",
       [](uint32_t W, uint32_t H) { return LibtiffPage(W, H, false); }, pfCustom},
      {"JPEG gray", "JPEG", "image", Jpeg(pf8bit, false), pfCustom},
      {"JPEG colour 4:2:0", "JPEG", "image", Jpeg(pf24bit, false), pfCustom},
      {"JPEG colour 4:2:0, progressive", "JPEG", "image", Jpeg(pf24bit, true), pfCustom},
      // Its coefficients (6 bytes a pixel) outweigh libjpeg's memory at the
      // ceiling: they are counted, not refused.
      {"JPEG colour 4:4:4, progressive", "JPEG", "image", Progressive444Jpeg, pfCustom},
      {"GIF 1-bit", "GIF", "screen", Gif(pf1bit), pf1bit},
      {"GIF 8-bit", "GIF", "screen", Gif(pf8bit), pf8bit},
      // Its reader reads the stream a window of 64 KiB at a time (after the
      // JP2 boxes' headers), and names the ceiling in a message of its own.
      // Noise, coded losslessly, so that the file is well beyond a window.
      {"JPEG 2000 RGB", "JPEG 2000", "image",
       [](uint32_t W, uint32_t H) { return Saved([&](TStream& s) { Noise(W, H)->SaveJPEG2000ToStream(s, true, 80); }); },
       pfCustom,
       [](uint32_t W, uint32_t H) {
         return "JPEG 2000 image refused: the picture of " + std::to_string(W) + " x " + std::to_string(H) +
                " pixels is larger than the largest one read (65536 pixels, 262144 bytes)";
       },
       int64_t(68) << 10},
  };
  return table;
}

std::string Outcome(const Bytes& File, TDIB& D, int64_t* Taken = nullptr) {
  TCountingStream s(File);
  std::string outcome;
  try {
    D.LoadFromStream(s);
    outcome = "loaded " + std::to_string(D.Width()) + " x " + std::to_string(D.Height());
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  if (Taken != nullptr) *Taken = s.Taken;
  return outcome;
}

}  // namespace

TEST(ReaderCeiling, TheLargestPictureReadsAndOneColumnMoreIsRefusedAtOnce) {
  const readerbudgets::TLoweredPictureCeiling lowered(kPixels, kBytes);
  for (const TEncoding& e : Encodings()) {
    SCOPED_TRACE(e.Name);
    {
      TDIB d;
      const Bytes file = e.Make(kSide, kSide);
      ASSERT_EQ(Outcome(file, d), "loaded 256 x 256");
      if (e.Lossless != pfCustom) {
        EXPECT_TRUE(tifftest::SameAppearance(d, *Picture(kSide, kSide, e.Lossless)));
      }
    }
    TDIB d;
    int64_t taken = 0;
    const Bytes wider = e.Make(kSide + 1, kSide);
    EXPECT_EQ(Outcome(wider, d, &taken),
              e.Refusal ? e.Refusal(kSide + 1, kSide) : PictureTooLarge(e.Reader, e.What, kSide + 1, kSide));
    EXPECT_EQ(PictureTooLarge("X", "image", 1, 1),
              "X error: a 1 x 1 image is larger than the largest picture read (65536 pixels, 262144 bytes)");
    // Refused from its header: no more than the header and a first block of data read.
    EXPECT_LE(taken, e.FirstBlock) << "of " << wider.size();
    EXPECT_TRUE(d.Empty());
  }
}

// A good picture is loaded, then each reader's damaged file into the same
// image: the load fails and the image is the good picture still.
TEST(ReaderCeiling, AFailedReadLeavesTheImageAsItWas) {
  struct TDamaged {
    const char* Name;
    std::function<Bytes()> Make;
    bool Enabled = true;
  };
  auto cut = [](Bytes b, size_t keep) {
    b.resize(keep);
    return b;
  };
  const std::vector<TDamaged> damaged = {
      // A compression the reader does not take, found once the header is held.
      {"BMP", [] {
         Bytes b = Saved([](TStream& s) { Picture(20, 20, pf8bit)->SaveBMPToStream(s); });
         b[30] = 4;  // BI_JPEG
         return b;
       }},
      {"TIFF, its strip cut short", [] { return CutStripTiff(); }},
      // Damaged at its first row (the page of a fax).
      {"TIFF, a Group 3 page damaged", [] {
         TMemoryStream s;
         s.LoadFromFile(TestDataPath("tiff/G3_Premature_EOL.tif"));
         return Bytes(s.Memory(), s.Memory() + s.Size());
       }},
      {"PNG, its image data cut short", [&] { Bytes b = Png(pf24bit)(64, 64); return cut(b, b.size() / 2); }},
      {"GIF, its image data cut short", [&] { Bytes b = Gif(pf8bit)(64, 64); return cut(b, b.size() / 2); }},
      {"JPEG, more scans than are read", [] { return fixtures::ScanBombJpeg(64, 101); }},
      {"JPEG 2000, its codestream cut short",
       [&] {
         Bytes b = Saved([](TStream& s) { Picture(64, 64, pf24bit)->SaveJPEG2000ToStream(s, true, 80); });
         return cut(b, b.size() / 2);
       }},
  };
  const auto good = Picture(40, 30, pf24bit);
  const Bytes goodFile = Bmp(pf24bit)(40, 30);
  for (const TDamaged& k : damaged) {
    SCOPED_TRACE(k.Name);
    if (!k.Enabled) continue;
    TDIB d;
    ASSERT_EQ(Outcome(goodFile, d), "loaded 40 x 30");
    const std::string outcome = Outcome(k.Make(), d);
    EXPECT_EQ(outcome.rfind("loaded", 0), std::string::npos) << "the damaged file loaded";
    EXPECT_EQ(d.Width(), 40u) << outcome;
    EXPECT_EQ(d.Height(), 30u);
    EXPECT_EQ(d.PixelFormat(), pf24bit);
    EXPECT_TRUE(tifftest::SamePixels(d, *good)) << outcome;
  }
}
