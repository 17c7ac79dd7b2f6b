// Every file of the shared test data that loads, saved in each format that
// accepts its pixel format and loaded back, looks the same: pixel by pixel
// through its palette, or within JPEG's tolerance. One test per file.
//
// What is left out, and why:
//  - JPEG refuses every format but pf8bit and pf24bit ("Invalid bit depth !");
//  - JPEG 2000 refuses pf15bit (no true-colour copy);
//  - GIF takes at most 256 colours: images of more are reduced by design, so
//    GIF is tried for 1-, 4- and 8-bit images only;
//  - files the library does not load (PDF, texts, damaged files) have
//    nothing to save.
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
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"

using namespace newvcl32;

namespace {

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
  try {
    src.LoadFromFile(std::string(IQA_TESTDATA_DIR) + "/" + name);
  } catch (const std::exception&) {
    return;  // nothing to save
  }
  if (src.Width() == 0 || src.Height() == 0) return;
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

TEST(TestDataRoundTripFiles, MostFilesLoad) {
  int32_t loaded = 0;
  for (const std::string& name : TestDataFiles()) {
    TDIB d;
    try {
      d.LoadFromFile(std::string(IQA_TESTDATA_DIR) + "/" + name);
      ++loaded;
    } catch (const std::exception&) {
    }
  }
  EXPECT_GT(loaded, 300);
}
