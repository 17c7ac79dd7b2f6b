// The program's flow (Open, then "Process !") over files a scanner or an
// editor may leave behind: headers with negative resolutions, blank sides,
// and an Open that fails between two reports. The files are written here
// byte by byte, read by the library's readers and assessed by the real engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/LibraryPageView.h"
#include "core/MainFlows.h"
#include "RealHarness.h"
#include "fakes.h"

using namespace chequeiqa;
using namespace appfakes;
using newvcl32::TDIB;

using apptest::Line;
using apptest::RealHarness;

namespace {

// A file under the temporary folder, removed with the object.
struct TempFile {
  explicit TempFile(const std::string& name) {
    path = (std::filesystem::temp_directory_path() /
            ("chequeiqa_" + std::to_string(::getpid()) + "_" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + name))
               .string();
  }
  ~TempFile() { std::remove(path.c_str()); }
  void Write(const std::vector<uint8_t>& bytes) const {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string path;
};

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

// Gray level of a small cheque: paper 230 with rows of dark "words" from
// a quarter inch down (at 100 dpi); `uniform` >= 0 paints every pixel so.
uint8_t ChequeLevel(int32_t x, int32_t y, int32_t uniform) {
  if (uniform >= 0) return uint8_t(uniform);
  const bool word = y >= 40 && y < 200 && (y - 40) % 24 < 6 && x >= 35 && x < 565 && (x - 35) % 28 < 20;
  return word ? 20 : 230;
}

// A 24-bit BMP of 600 x 280 pixels written byte by byte, with the given
// pixels per metre in its header (signed 32-bit fields).
std::vector<uint8_t> ChequeBmp(int32_t xppm, int32_t yppm, int32_t uniform = -1) {
  const int32_t w = 600, h = 280, stride = (w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b(size_t(54 + stride * h), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(w));
  Put32(b, 22, uint32_t(h));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  Put32(b, 34, uint32_t(stride * h));
  Put32(b, 38, uint32_t(xppm));
  Put32(b, 42, uint32_t(yppm));
  for (int32_t y = 0; y < h; ++y)  // bottom-up
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = ChequeLevel(x, y, uniform);
      const size_t at = size_t(54 + (h - 1 - y) * stride + x * 3);
      b[at] = b[at + 1] = b[at + 2] = v;
    }
  return b;
}

// A JPEG of the same cheque whose JFIF density (dots per inch) is given as
// its two bytes per axis: 0xFED4 reads as -300 when taken as signed.
std::vector<uint8_t> ChequeJpeg(uint16_t xDensity, uint16_t yDensity) {
  TDIB image;
  image.New(600, 280, vcl::pf8bit, 100, 100);
  for (int32_t y = 0; y < 280; ++y)
    for (int32_t x = 0; x < 600; ++x) image.SetPixelValue(x, y, ChequeLevel(x, y, -1));
  TempFile scratch("scratch.jpg");
  image.SaveJPEGToFile(scratch.path, false, 90);
  std::ifstream in(scratch.path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // SOI, then the APP0 segment: "JFIF\0", version, unit, X and Y density.
  EXPECT_EQ(std::memcmp(b.data() + 6, "JFIF", 5), 0);
  b[13] = 1;  // dots per inch
  b[14] = uint8_t(xDensity >> 8);
  b[15] = uint8_t(xDensity);
  b[16] = uint8_t(yDensity >> 8);
  b[17] = uint8_t(yDensity);
  return b;
}

TEST(OddFiles, NegativeResolutionsGetAFullReport) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t readX, readY;  // the dots per inch the readers give
  };
  const Case cases[] = {
      {"negative.bmp", ChequeBmp(-11811, -11811), -300, -300},
      {"negative_y.bmp", ChequeBmp(3937, -3937), 100, -100},
      {"negative_x.bmp", ChequeBmp(-1, 0), 0, 0},
      {"lowest.bmp", ChequeBmp(int32_t(0x80000000u), int32_t(0x80000000u)), -54546194, -54546194},
      {"negative.jpg", ChequeJpeg(0xFED4, 0xFED4), -300, -300},
      {"negative_x.jpg", ChequeJpeg(0x8000, 100), -32768, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.name);
    file.Write(c.bytes);
    TDIB read;
    read.LoadFromFile(file.path, 0);
    EXPECT_EQ(read.XResolution(), c.readX);
    EXPECT_EQ(read.YResolution(), c.readY);

    for (int32_t algo : {2, 1, 0}) {
      if (&c != &cases[0] && algo != 2) continue;  // every binarisation once, the default for the rest
      SCOPED_TRACE(algo);
      RealHarness h;
      h.open.Answers = {file.path};
      h.question.Answer = false;
      h.flows.OpenImage();
      h.flows.QC().FParameters.ThresholdingAlgo = algo;
      ASSERT_NO_THROW(h.flows.Process());
      ASSERT_EQ(h.report.Lines.size(), 91u);
      const auto& f = h.flows.QC().FMeasuresFront;
      // No resolution: 600 columns are guessed as 100 dpi; a positive
      // vertical resolution stays.
      EXPECT_EQ(f.Width, 600);
      EXPECT_EQ(f.Height, c.readY > 0 ? 280 * 100 / c.readY : 280);
      EXPECT_NE(f.HorizontalStreakFlag, 0);
      EXPECT_NE(f.SpotNoiseFlag, 0);
      EXPECT_EQ(f.CompressedImageSize, int32_t(c.bytes.size()));
      if (c.readY <= 0) {
        EXPECT_EQ(Line(h.report, "  Front Size"), "  Front Size = 6\" x 2.8\"");
      }
    }
  }
}

TEST(OddFiles, NegativeResolutionsOnTheBackSide) {
  TempFile front("front.bmp"), back("back.jpg");
  front.Write(ChequeBmp(3937, 3937));
  back.Write(ChequeJpeg(0xFED4, 0xFED4));
  RealHarness h;
  h.open.Answers = {front.path, back.path};
  h.question.Answer = true;
  h.flows.OpenImage();
  h.flows.QC().FParameters.ProcessBackAlso = 1;
  ASSERT_NO_THROW(h.flows.Process());
  const auto& b = h.flows.QC().FMeasuresBack;
  EXPECT_EQ(b.Width, 600);
  EXPECT_EQ(b.Height, 280);
  EXPECT_EQ(Line(h.report, "  Back Size"), "  Back Size = 6\" x 2.8\"");
  EXPECT_EQ(Line(h.report, "  Image Width Differece"), "  Image Width Differece = 0\"");
  EXPECT_NE(h.flows.QC().FMeasuresFront.CarbonStripFlag, 0);
  EXPECT_NE(b.CarbonStripFlag, 0);
}

TEST(OddFiles, BlankSidesGetAFullReportWithoutSkew) {
  // Blank white, blank black and uniform gray, with the accurate (default)
  // binarisation: front alone, and as the back of a cheque with back
  // processing on.
  TempFile cheque("cheque.bmp");
  cheque.Write(ChequeBmp(3937, 3937));
  for (int32_t level : {255, 0, 128}) {
    SCOPED_TRACE(level);
    TempFile blank("blank_" + std::to_string(level) + ".bmp");
    blank.Write(ChequeBmp(3937, 3937, level));

    RealHarness alone;
    alone.open.Answers = {blank.path};
    alone.flows.OpenImage();
    ASSERT_NO_THROW(alone.flows.Process());
    ASSERT_EQ(alone.report.Lines.size(), 91u);
    EXPECT_EQ(Line(alone.report, "  Skew Angle"), "  Skew Angle = 0°");
    EXPECT_EQ(Line(alone.report, "  Document Skew Flag"), "  Document Skew Flag = 2");

    RealHarness both;
    both.open.Answers = {cheque.path, blank.path};
    both.question.Answer = true;
    both.flows.OpenImage();
    both.flows.QC().FParameters.ProcessBackAlso = 1;
    ASSERT_NO_THROW(both.flows.Process());
    ASSERT_EQ(both.report.Lines.size(), 91u);
    EXPECT_EQ(both.flows.QC().FMeasuresBack.SkewAngle, 0);
    EXPECT_EQ(both.flows.QC().FMeasuresBack.DocumentSkewFlag, 2);
    EXPECT_EQ(Line(both.report, "  Back Size"), "  Back Size = 6\" x 2.8\"");
  }
}

TEST(OddFiles, AFailedOpenKeepsThePreviousFilesSize) {
  TempFile good("good.bmp"), bad("bad.bmp"), second("second.bmp");
  good.Write(ChequeBmp(3937, 3937));
  bad.Write({'B', 'M', 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  second.Write(ChequeBmp(3937, 3937, 255));
  const int32_t goodSize = int32_t(std::filesystem::file_size(good.path));
  ASSERT_NE(goodSize, int32_t(std::filesystem::file_size(bad.path)));

  RealHarness h;
  h.open.Answers = {good.path};
  h.flows.OpenImage();
  h.flows.Process();
  EXPECT_EQ(h.flows.QC().FMeasuresFront.CompressedImageSize, goodSize);

  // The front file fails: the view keeps the old page, and so does the size.
  h.open.Answers = {bad.path};
  EXPECT_ANY_THROW(h.flows.OpenImage());
  EXPECT_EQ(h.flows.FileNameFront(), good.path);
  h.flows.Process();
  EXPECT_EQ(h.flows.QC().FMeasuresFront.CompressedImageSize, goodSize);
  EXPECT_EQ(Line(h.report, "  Compressed Image Size"), "  Compressed Image Size = " + std::to_string(goodSize));

  // A back file that fails after a front that loaded: the front's size.
  h.open.Answers = {second.path, bad.path};
  h.question.Answer = true;
  EXPECT_ANY_THROW(h.flows.OpenImage());
  EXPECT_EQ(h.flows.FileNameFront(), second.path);
  EXPECT_EQ(h.flows.FileNameBack(), "");
  EXPECT_TRUE(h.back.IsEmpty());
  h.flows.Process();
  EXPECT_EQ(h.flows.QC().FMeasuresFront.CompressedImageSize, int32_t(std::filesystem::file_size(second.path)));
}

}  // namespace
