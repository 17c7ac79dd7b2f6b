// Every file of the shared test data that loads, saved in each format that
// accepts its pixel format and loaded back, looks the same: pixel by pixel
// through its palette, or within JPEG's tolerance. One test per file.
// A copy that keeps the pixel format, the pixel bits and the colours of the
// palette entries in use looks the same without a look at each pixel; the
// sanitized build codes only the centre of big pictures in JPEG 2000.
//
// What is left out, and why:
//  - JPEG refuses every format but pf8bit and pf24bit ("Invalid bit depth !");
//  - JPEG 2000 refuses pf15bit (no true-colour copy);
//  - GIF takes at most 256 colours: images of more are reduced by design, so
//    GIF is tried for 1-, 4- and 8-bit images only;
//  - the files the library does not load (descriptions, layouts it refuses,
//    damaged files) have nothing to save. They are listed below with the
//    message each raises: any other file must load, and a listed one must
//    keep failing as listed, so that a file that stops loading is noticed
//    and the list is corrected when one starts to load.
// JPEG's tolerance: at quality 100 the luminance stays within a mean of 6
// levels (fine colour patterns lose their colour detail to the chroma
// subsampling, which leaks a little into the luminance; an index written as
// a gray level would be off by tens). Colour itself is not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"

using namespace newvcl32;

namespace {

// The files that do not load, by reason, with the message each raises.
struct Unloadable {
  const char* file;
  const char* message;
};

struct UnloadableGroup {
  const char* reason;
  std::vector<Unloadable> files;
};

const std::vector<UnloadableGroup>& UnloadableGroups() {
  static const char* const kNotAFormat = "Invalid file format !";
  static const char* const kBmpCompression = "BMP error: usupported BitmapInfoHeader compression !";
  static const std::vector<UnloadableGroup> groups = {
      {"the descriptions of the test data, no images",
       {{"bmp/SOURCES.md", kNotAFormat},
        {"cheques/SOURCES.md", kNotAFormat},
        {"gif/SOURCES.md", kNotAFormat},
        {"jpeg2000/SOURCES.md", kNotAFormat},
        {"pdf/SOURCES.md", kNotAFormat},
        {"png/SOURCES.md", kNotAFormat},
        {"tiff/SOURCES.md", kNotAFormat}}},
      {"BMP compressions outside the image model: bit fields, 1-bit Huffman, 24-bit RLE, embedded JPEG and PNG",
       {{"bmp/b/rgb16-880.bmp", kBmpCompression},
        {"bmp/g/rgb16-565.bmp", kBmpCompression},
        {"bmp/g/rgb16-565pal.bmp", kBmpCompression},
        {"bmp/g/rgb32bf.bmp", kBmpCompression},
        {"bmp/q/pal1huffmsb.bmp", kBmpCompression},
        {"bmp/q/rgb16-231.bmp", kBmpCompression},
        {"bmp/q/rgb16-3103.bmp", kBmpCompression},
        {"bmp/q/rgb24jpeg.bmp", kBmpCompression},
        {"bmp/q/rgb24png.bmp", kBmpCompression},
        {"bmp/q/rgb24rle24.bmp", kBmpCompression},
        {"bmp/q/rgb32-111110.bmp", kBmpCompression},
        {"bmp/q/rgb32-7187.bmp", kBmpCompression},
        {"bmp/q/rgb32-xbgr.bmp", kBmpCompression},
        {"bmp/q/rgb32h52.bmp", kBmpCompression},
        {"bmp/q/rgba16-1924.bmp", kBmpCompression},
        {"bmp/q/rgba16-4444.bmp", kBmpCompression},
        {"bmp/q/rgba32-1010102.bmp", kBmpCompression},
        {"bmp/q/rgba32-2.bmp", kBmpCompression},
        {"bmp/q/rgba32-61754.bmp", kBmpCompression},
        {"bmp/q/rgba32-81284.bmp", kBmpCompression},
        {"bmp/q/rgba32abf.bmp", kBmpCompression},
        {"bmp/q/rgba32h56.bmp", kBmpCompression}}},
      {"other BMP layouts outside the image model: 2 and 64 bits per pixel, top-down rows, the short OS/2 2.x "
       "header, a bitmap array",
       {{"bmp/q/pal2.bmp", "2 bits per pixel format is not supported "},
        {"bmp/q/pal2color.bmp", "2 bits per pixel format is not supported "},
        {"bmp/q/rgba64.bmp", "64 bits per pixel format is not supported "},
        {"bmp/b/rletopdown.bmp", "BMP error: top-down bitmaps are not supported !"},
        {"bmp/q/pal8os2v2-16.bmp", "BMP error: invalid BitmapInfoHeader size !"},
        {"bmp/x/ba-bm.bmp", kNotAFormat}}},
      {"TIFF codings the library does not read: old-style JPEG, and 4-bit RGB, which libtiff's RGBA reader "
       "refuses",
       {{"tiff/smallliz.tif", "Old JPEG compression is not supported!"},
        {"tiff/zackthecat.tif", "Old JPEG compression is not supported!"},
        {"tiff/tiger-rgb-strip-contig-04.tif", "TIFF error: the page's layout cannot be read: Sorry, can not handle image"}}},
      {"damaged or hostile files: impossible sizes and bit counts, truncated or corrupted data, wrong "
       "checksums, chunks out of place, data that is not the coding the file names",
       {{"bmp/b/badbitcount.bmp", "30000 bits per pixel format is not supported "},
        {"bmp/b/badwidth.bmp", "BMP error: invalid bitmap width !"},
        {"bmp/b/reallybig.bmp", "BMP error: invalid bitmap size !"},
        {"gif/pillow_decompression_bomb.gif", "GIF error: Failed to read from given file"},
        {"gif/pillow_zero_width.gif", "GIF error: invalid screen size 0 x 32 pixels"},
        {"jpeg2000/nr_huge-tile-size.jp2", "JPEG 2000 image decoding failed"},
        {"jpeg2000/nr_issue1438.j2k",
         "JPEG 2000 image refused: the picture of 31457153 x 2147483642 pixels is larger than the largest one read "
         "(134217728 pixels, 512 MiB)"},
        {"jpeg2000/nr_issue427-null-image-size.jp2", "JPEG 2000 image decoding failed"},
        {"pdf/ocrmypdf_invalid.pdf", "PDF parsing error code: 409 (Invalid file structure, file is damaged) "},
        {"png/xc1n0g08.png", "PNG error: Invalid IHDR data"},
        {"png/xc9n2c08.png", "PNG error: Invalid IHDR data"},
        {"png/xcrn0g04.png", kNotAFormat},
        {"png/xcsn0g01.png", "PNG error: IDAT: CRC error"},
        {"png/xd0n2c08.png", "PNG error: Invalid IHDR data"},
        {"png/xd3n2c08.png", "PNG error: Invalid IHDR data"},
        {"png/xd9n2c08.png", "PNG error: Invalid IHDR data"},
        {"png/xdtn0g01.png", "PNG error: IEND: out of place"},
        {"png/xhdn0g08.png", "PNG error: IHDR: CRC error"},
        {"png/xlfn0g04.png", kNotAFormat},
        {"png/xs1n0g01.png", kNotAFormat},
        {"png/xs2n0g01.png", kNotAFormat},
        {"png/xs4n0g01.png", kNotAFormat},
        {"png/xs7n0g01.png", kNotAFormat},
        {"tiff/G3_Premature_EOL.tif", "TIFF error: the page's data is damaged or cut short at row 0"},
        {"tiff/tm_incorrect-compression-rle-as-g3.tif",
         "TIFF error: the page's data is damaged or cut short at row 0"}}},
  };
  return groups;
}

struct Listed {
  std::string reason, message;
};

// The listed files by name; a file listed twice fails the test that lists them.
const std::map<std::string, Listed>& UnloadableFiles() {
  static const std::map<std::string, Listed> files = [] {
    std::map<std::string, Listed> m;
    for (const UnloadableGroup& g : UnloadableGroups())
      for (const Unloadable& u : g.files) EXPECT_TRUE(m.emplace(u.file, Listed{g.reason, u.message}).second) << u.file;
    return m;
  }();
  return files;
}

// The message loading the file raises, "" when it loads.
std::string LoadError(TDIB& d, const std::string& name) {
  try {
    d.LoadFromFile(std::string(IQA_TESTDATA_DIR) + "/" + name);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> TestDataFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(IQA_TESTDATA_DIR))
    if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), IQA_TESTDATA_DIR).string());
  std::sort(files.begin(), files.end());
  return files;
}

struct Writer {
  const char* name;
  std::function<bool(TPixelFormat)> accepts;
  std::function<void(TDIB&, TStream&)> save;
  bool lossy;
  // Tried on a centre crop of big pictures under the sanitizer (see kCrop).
  bool cropWhenSanitized = false;
};

// JPEG 2000's lossless coding of a page of several million pixels takes the
// sanitized build up to twenty seconds, in the writer and in the reader's
// copy of the pixels. What the sanitizer adds is its checks of that code, which a
// crop of each big picture in its own pixel format reaches as well; the
// Release build tries every picture whole.
constexpr int32_t kCrop = 1024;

// The centre kCrop x kCrop pixels of a picture larger than that, else the
// picture itself.
TDIB& CentreCrop(TDIB& src, std::unique_ptr<TDIB>& crop) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  if (int64_t(w) * h <= int64_t(kCrop) * kCrop) return src;
  const int32_t cw = std::min(w, kCrop), ch = std::min(h, kCrop);
  const int32_t left = (w - cw) / 2, top = (h - ch) / 2;
  crop = src.Duplicate();
  crop->Crop(Rect(left, top, left + cw - 1, top + ch - 1));
  return *crop;
}

bool Palette(TPixelFormat f) { return f == pf1bit || f == pf4bit || f == pf8bit; }

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"BMP", [](TPixelFormat) { return true; }, [](TDIB& d, TStream& s) { d.SaveBMPToStream(s); }, false},
      {"TIFF", [](TPixelFormat) { return true; },
       [](TDIB& d, TStream& s) {
         // Lossless codings: CCITT Group 4 and PackBits as by default, LZW for the rest.
         const TPixelFormat f = d.PixelFormat();
         d.SaveTIFFToStream(s, false, f == pf1bit || f == pf4bit ? tcDefault : tcLZW, 0, "");
       },
       false},
      {"PNG", [](TPixelFormat) { return true; }, [](TDIB& d, TStream& s) { d.SavePNGToStream(s); }, false},
      {"GIF", Palette, [](TDIB& d, TStream& s) { d.SaveGIFToStream(s); }, false},
      {"JPEG", [](TPixelFormat f) { return f == pf8bit || f == pf24bit; },
       [](TDIB& d, TStream& s) { d.SaveJPEGToStream(s, false, 100); }, true},
      {"JPEG 2000", [](TPixelFormat f) { return f != pf15bit; },
       [](TDIB& d, TStream& s) { d.SaveJPEG2000ToStream(s, true, 80); }, false, true},
  };
  return writers;
}

// Largest channel difference, and mean luminance difference, of the two
// pictures as the eye sees them.
struct Difference {
  int32_t worst = 0;
  double lumaMean = 0;
};

// Row y's colours as GetPixelRGB answers them pixel by pixel (the alpha byte
// left out), read off the scanline in one pass: GetPixelRGB for each pixel
// of every picture, once per writer, was much of the sanitized build's time.
void RowColours(const TDIB& d, int32_t y, std::vector<RGBQUAD>& out) {
  const uint8_t* row = d.ScanLine(y);
  const RGBQUAD* palette = d.Palette();
  const uint32_t w = d.Width();
  out.resize(w);
  auto trueColour = [](uint32_t v) { return RGBQUAD{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0}; };
  switch (d.BitCount()) {
    case 1: for (uint32_t x = 0; x < w; ++x) out[x] = palette[PixelRow<1>::Get(row, x)]; break;
    case 4: for (uint32_t x = 0; x < w; ++x) out[x] = palette[PixelRow<4>::Get(row, x)]; break;
    case 8: for (uint32_t x = 0; x < w; ++x) out[x] = palette[row[x]]; break;
    case 15:
    case 16: for (uint32_t x = 0; x < w; ++x) out[x] = Color555ToRGB(PixelRow<16>::Get(row, x)); break;
    case 24: for (uint32_t x = 0; x < w; ++x) out[x] = trueColour(PixelRow<24>::Get(row, x)); break;
    case 32: for (uint32_t x = 0; x < w; ++x) out[x] = trueColour(PixelRow<32>::Get(row, x)); break;
    default: ADD_FAILURE() << d.BitCount() << " bits per pixel"; break;
  }
}

// Every pixel compared by its colour, as the eye sees it: what a writer that
// changes the pixel format or reorders the palette must still match.
Difference Compare(const TDIB& a, const TDIB& b) {
  Difference d;
  double sum = 0;
  std::vector<RGBQUAD> rowA, rowB;
  for (int32_t y = 0; y < int32_t(a.Height()); ++y) {
    RowColours(a, y, rowA);
    RowColours(b, y, rowB);
    for (size_t x = 0; x < rowA.size(); ++x) {
      const RGBQUAD p = rowA[x], q = rowB[x];
      d.worst = std::max({d.worst, std::abs(p.rgbRed - q.rgbRed), std::abs(p.rgbGreen - q.rgbGreen),
                          std::abs(p.rgbBlue - q.rgbBlue)});
      sum += std::fabs(0.299 * (p.rgbRed - q.rgbRed) + 0.587 * (p.rgbGreen - q.rgbGreen) +
                       0.114 * (p.rgbBlue - q.rgbBlue));
    }
  }
  const double n = double(a.Width()) * double(a.Height());
  d.lumaMean = n > 0 ? sum / n : 0;
  return d;
}

// The pixel bits of a row's width in bytes, and the mask of the last byte's
// pixel bits (1- and 4-bit rows end inside a byte; the bits past the width
// are padding a writer need not keep).
struct RowSpan {
  size_t fullBytes;
  uint8_t lastMask;
};

RowSpan SpanOf(const TDIB& d) {
  const int32_t bits = d.BitCount() == 15 ? 16 : d.BitCount();
  const uint64_t rowBits = uint64_t(d.Width()) * uint64_t(bits);
  return {size_t(rowBits / 8), uint8_t(0xFF00u >> (rowBits % 8))};
}

// The palette indices the picture uses; all false for true-colour pictures.
std::array<bool, 256> UsedIndices(const TDIB& d) {
  std::array<bool, 256> used{};
  const int32_t bits = d.BitCount();
  if (bits != 1 && bits != 4 && bits != 8) return used;
  // Which byte values occur, then the indices those bytes hold.
  std::array<bool, 256> bytes{};
  const RowSpan span = SpanOf(d);
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) {
    const uint8_t* row = d.ScanLine(y);
    for (size_t i = 0; i < span.fullBytes; ++i) bytes[row[i]] = true;
  }
  for (uint32_t v = 0; v < 256; ++v)
    if (bytes[v])
      for (int32_t shift = 8 - bits; shift >= 0; shift -= bits) used[(v >> shift) & ((1u << bits) - 1)] = true;
  // The pixels of a last, partial byte, one by one.
  const uint32_t firstPartial = uint32_t(span.fullBytes * 8 / bits);
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (uint32_t x = firstPartial; x < d.Width(); ++x) used[d.GetPixelValue(int32_t(x), y)] = true;
  return used;
}

// True when the two pictures hold the same pixel bits in the same pixel
// format, and every palette entry the pixels use has the same colour: then
// they look the same without comparing pixel by pixel. Padding bits past the
// width, unused palette entries and the alpha byte of the palette may differ.
bool SameBits(const TDIB& a, const TDIB& b) {
  if (a.PixelFormat() != b.PixelFormat() || a.BitCount() != b.BitCount() || a.Width() != b.Width() ||
      a.Height() != b.Height())
    return false;
  const RowSpan span = SpanOf(a);
  for (int32_t y = 0; y < int32_t(a.Height()); ++y) {
    const uint8_t* p = a.ScanLine(y);
    const uint8_t* q = b.ScanLine(y);
    if (std::memcmp(p, q, span.fullBytes) != 0) return false;
    if (span.lastMask != 0 && ((p[span.fullBytes] ^ q[span.fullBytes]) & span.lastMask) != 0) return false;
  }
  const std::array<bool, 256> used = UsedIndices(a);
  for (int32_t i = 0; i < 256; ++i) {
    if (!used[size_t(i)]) continue;
    if (i >= a.Colors() || i >= b.Colors()) return false;  // outside a palette: leave it to Compare
    const RGBQUAD p = a.Palette()[i], q = b.Palette()[i];
    if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue) return false;
  }
  return true;
}

class TestDataRoundTrip : public testing::TestWithParam<std::string> {};

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string n;
  for (char c : info.param) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

}  // namespace

TEST_P(TestDataRoundTrip, LooksTheSameInEveryFormatThatTakesIt) {
  const std::string name = GetParam();
  TDIB src;
  const std::string error = LoadError(src, name);
  const auto listed = UnloadableFiles().find(name);
  if (listed != UnloadableFiles().end()) {
    // Nothing to save; it must still fail as listed.
    EXPECT_EQ(error, listed->second.message) << name << " is listed as not loading (" << listed->second.reason
                                             << "): take it off the list if it loads now";
    return;
  }
  ASSERT_EQ(error, "") << name << " does not load";
  ASSERT_GT(src.Width(), 0u) << name;
  ASSERT_GT(src.Height(), 0u) << name;
  for (const Writer& w : Writers()) {
    if (!w.accepts(src.PixelFormat())) continue;
    SCOPED_TRACE(name + " as " + w.name);
    std::unique_ptr<TDIB> crop;
    TDIB& subject = kSanitizedBuild && w.cropWhenSanitized ? CentreCrop(src, crop) : src;
    TMemoryStream m;
    TDIB back;
    try {
      w.save(subject, m);
      m.SetPosition(0);
      back.LoadFromStream(m);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_EQ(back.Width(), subject.Width());
    ASSERT_EQ(back.Height(), subject.Height());
    // Most lossless writers give back the very bits; only the rest need the
    // comparison pixel by pixel.
    const Difference d = SameBits(subject, back) ? Difference{} : Compare(subject, back);
    if (w.lossy) {
      EXPECT_LE(d.lumaMean, 6.0) << d.worst;
    } else {
      EXPECT_EQ(d.worst, 0) << d.lumaMean;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TestDataRoundTrip, testing::ValuesIn(TestDataFiles()), TestName);

// Every file loads but the listed ones, which are all in the test data.
TEST(TestDataRoundTripFiles, MostFilesLoad) {
  const std::vector<std::string> files = TestDataFiles();
  const std::map<std::string, Listed>& unloadable = UnloadableFiles();
  for (const auto& [name, listed] : unloadable)
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), name)) << name << " is listed but not in the test data";
  int32_t loaded = 0;
  for (const std::string& name : files) {
    TDIB d;
    if (LoadError(d, name).empty()) ++loaded;
  }
  EXPECT_EQ(loaded, int32_t(files.size() - unloadable.size()));
  EXPECT_GT(loaded, 300);
}
