// Every file of the shared test data that loads, saved in each format that
// accepts its pixel format and loaded back, looks the same: pixel by pixel
// through its palette, or within JPEG's tolerance. One test per file.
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
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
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
};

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
       [](TDIB& d, TStream& s) { d.SaveJPEG2000ToStream(s, true, 80); }, false},
  };
  return writers;
}

// Largest channel difference, and mean luminance difference, of the two
// pictures as the eye sees them.
struct Difference {
  int32_t worst = 0;
  double lumaMean = 0;
};

Difference Compare(const TDIB& a, const TDIB& b) {
  Difference d;
  double sum = 0;
  for (int32_t y = 0; y < int32_t(a.Height()); ++y)
    for (int32_t x = 0; x < int32_t(a.Width()); ++x) {
      const RGBQUAD p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
      d.worst = std::max({d.worst, std::abs(p.rgbRed - q.rgbRed), std::abs(p.rgbGreen - q.rgbGreen),
                          std::abs(p.rgbBlue - q.rgbBlue)});
      sum += std::fabs(0.299 * (p.rgbRed - q.rgbRed) + 0.587 * (p.rgbGreen - q.rgbGreen) +
                       0.114 * (p.rgbBlue - q.rgbBlue));
    }
  const double n = double(a.Width()) * double(a.Height());
  d.lumaMean = n > 0 ? sum / n : 0;
  return d;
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
    TMemoryStream m;
    TDIB back;
    try {
      w.save(src, m);
      m.SetPosition(0);
      back.LoadFromStream(m);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_EQ(back.Width(), src.Width());
    ASSERT_EQ(back.Height(), src.Height());
    const Difference d = Compare(src, back);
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
