// PDF input: counts, page rendering, image extraction, the information list
// and the failures of damaged, hostile and unsupported files; a file loaded
// by name read where it lies.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/pdf/PdfInOut.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "platform/LockedFile.h"
#include "pdf_fixtures.h"

using namespace newvcl32;
using fixtures::ExpectMessage;
using fixtures::ImagePdf;
using fixtures::MessageOf;
using fixtures::Shade;
using fixtures::TPdfPage;

namespace {

void Fill(TMemoryStream& s, const std::string& bytes) {
  s.Clear();
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
}

// Loads PDF data through the format dispatch.
std::unique_ptr<TDIB> Load(const std::string& pdf, int32_t page, int32_t dpi, TStringList* info = nullptr,
                           bool reduce = false) {
  TMemoryStream s;
  Fill(s, pdf);
  auto d = std::make_unique<TDIB>();
  EXPECT_EQ(d->LoadFromStream(s, page, dpi, info, reduce), 5);
  return d;
}

int32_t Count(const std::string& pdf, bool images) {
  TMemoryStream s;
  Fill(s, pdf);
  return TDIB::CountPagesFromStream(s, images);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The single strip of a little-endian TIFF, with its photometric value.
std::string TiffStrip(const std::vector<uint8_t>& tiff, int& photometric) {
  auto u16 = [&](size_t at) { return uint32_t(tiff[at] | (tiff[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  const size_t ifd = u32(4);
  uint32_t offset = 0, bytes = 0;
  for (uint32_t i = 0; i < u16(ifd); ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t value = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
    if (u16(e) == 273) offset = value;
    if (u16(e) == 279) bytes = value;
    if (u16(e) == 262) photometric = int(value);
  }
  return std::string(tiff.begin() + offset, tiff.begin() + offset + bytes);
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string Inflate(const std::string& data) {
  std::string out(data.size() * 4 + 1024, '\0');
  for (;;) {
    uLongf size = uLongf(out.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                              reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
    if (rc == Z_OK) {
      out.resize(size);
      return out;
    }
    if (rc != Z_BUF_ERROR) return std::string();
    out.resize(out.size() * 2);
  }
}

const char* const kCheques = "pdf/idrbt_cheques_10pages.pdf";

}  // namespace

TEST(PdfRead, ErrorTextsAndCheckPdfResult) {
  const std::map<int32_t, std::string> texts = {
      {101, "The Strength parameter passed to the Encrypt function was invalid"},
      {102, "The Permissions parameter passed to the Encrypt function was invalid. Use the EncodePermissions "
            "function to construct a value for this parameter"},
      {303, "The EAN-13 barcode has an invalid checksum character"},
      {401, "Could not open input file"},
      {409, "Invalid file structure, file is damaged"},
      {412, "Invalid page range list"},
      {501, "The specified FileHandle was invalid"},
      {0, "Unexpected error"},
      {602, "The page rendering would be too large"}};
  for (const auto& [code, text] : texts) EXPECT_EQ(PdfErrorText(code), text) << code;

  TPdfComponent pdf;
  CheckPdfResult(1, pdf);
  EXPECT_EQ(pdf.LoadFromFile(::testing::TempDir() + "no such file.pdf", ""), 0);
  ExpectMessage([&] { CheckPdfResult(0, pdf); }, "PDF parsing error code: 401 (Could not open input file) ");
}

TEST(PdfRead, ChequeDocument) {
  const std::string path = TestDataPath(kCheques);
  EXPECT_EQ(TDIB::CountPagesFromFile(path, false), 10);
  EXPECT_EQ(TDIB::CountPagesFromFile(path, true), 10);

  // Page 3 rendered at 150 dpi has the page's size in pixels.
  TPdfComponent pdf;
  ASSERT_EQ(pdf.LoadFromFile(path, ""), 1);
  ASSERT_EQ(pdf.SelectPage(3), 1);
  TDIB page;
  EXPECT_EQ(page.LoadFromFile(path, 2, 150), 5);
  EXPECT_EQ(page.Width(), uint32_t(Round(pdf.PageWidth() * 150 / 72)));
  EXPECT_EQ(page.Height(), uint32_t(Round(pdf.PageHeight() * 150 / 72)));
  EXPECT_EQ(page.Width(), 1240u);
  EXPECT_EQ(page.Height(), 1754u);
  EXPECT_EQ(page.XResolution(), 150);
  EXPECT_EQ(page.YResolution(), 150);
  EXPECT_EQ(page.PixelFormat(), pf24bit);

  // Image 3 is the embedded JPEG (object 10, stored deflated) decoded by
  // the JPEG reader, turned upright by the orientation rule: a landscape
  // image on a portrait page.
  const std::string jpeg = Inflate(RunCommand("qpdf --show-object=10 --raw-stream-data '" + path + "'"));
  ASSERT_GT(jpeg.size(), 1000u) << "qpdf (command line) is needed";
  TMemoryStream s;
  Fill(s, jpeg);
  TDIB expected;
  expected.LoadJPEGFromStream(s);
  ASSERT_EQ(expected.Width(), 1240u);
  expected.Rotate270();
  TDIB image;
  EXPECT_EQ(image.LoadFromFile(path, 2), 5);
  EXPECT_TRUE(fixtures::SamePixels(image, expected));
  // The JPEG states no density: the resolution comes from where the page
  // draws it (1240 pixels over 595 points).
  EXPECT_EQ(image.XResolution(), 150);
  EXPECT_EQ(image.YResolution(), 150);
}

// Every file of the PDF test data loads (its first image and its first page
// at 36 dpi) or raises a clear message.
TEST(PdfRead, EveryTestFile) {
  struct Expected {
    int32_t Pages, Images;
    uint32_t Width, Height;
    int32_t Bits, XDpi, YDpi;
    uint32_t RenderWidth, RenderHeight;
    std::string Message;
  };
  const std::map<std::string, Expected> table = {
      {"idrbt_cheques_10pages.pdf", {10, 10, 577, 1240, 24, 150, 150, 298, 421, ""}},
      {"ocrmypdf_2400dpi.pdf", {1, 1, 4000, 2864, 8, 2400, 2400, 60, 43, ""}},
      {"ocrmypdf_aspect.pdf", {1, 1, 1000, 400, 24, 200, 100, 180, 144, ""}},
      {"ocrmypdf_c02-22.pdf", {1, 1, 800, 981, 24, 150, 150, 192, 235, ""}},
      {"ocrmypdf_ccitt.pdf", {1, 1, 2550, 3300, 1, 300, 300, 306, 396, ""}},
      {"ocrmypdf_invalid.pdf",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, "PDF parsing error code: 409 (Invalid file structure, file is damaged) "}},
      {"ocrmypdf_jbig2.pdf", {1, 1, 2550, 3300, 1, 300, 300, 306, 396, ""}},
      {"ocrmypdf_palette.pdf", {1, 1, 640, 682, 8, 96, 96, 240, 256, ""}},
      {"ocrmypdf_skew.pdf", {1, 1, 2550, 3300, 1, 300, 300, 306, 396, ""}},
      {"pillow_trailer_loop.pdf", {1, 1, 1, 1, 1, 72, 72, 1, 1, ""}},
  };
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("pdf"))) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".pdf") continue;
    ++files;
    SCOPED_TRACE(name);
    auto found = table.find(name);
    ASSERT_NE(found, table.end()) << "a test file without an expected outcome";
    const Expected& e = found->second;
    const std::string path = entry.path().string();
    if (!e.Message.empty()) {
      TDIB d;
      ExpectMessage([&] { d.LoadFromFile(path); }, e.Message);
      ExpectMessage([&] { d.LoadFromFile(path, 0, 36); }, e.Message);
      ExpectMessage([&] { TDIB::CountPagesFromFile(path, false); }, e.Message);
      ExpectMessage([&] { TDIB::CountPagesFromFile(path, true); }, e.Message);
      EXPECT_EQ(d.Width(), 0u);
      continue;
    }
    EXPECT_EQ(TDIB::CountPagesFromFile(path, false), e.Pages);
    EXPECT_EQ(TDIB::CountPagesFromFile(path, true), e.Images);
    TDIB image;
    TStringList info;
    EXPECT_EQ(image.LoadFromFile(path, 0, 0, &info), 5);
    EXPECT_EQ(info.Count(), 7);
    EXPECT_EQ(image.Width(), e.Width);
    EXPECT_EQ(image.Height(), e.Height);
    EXPECT_EQ(image.BitCount(), e.Bits);
    EXPECT_EQ(image.XResolution(), e.XDpi);
    EXPECT_EQ(image.YResolution(), e.YDpi);
    if (e.Bits == 1 && e.Width > 1) {
      // Text on white, as the page shows it (a reversed image would be
      // mostly black).
      int64_t dark = 0;
      for (int32_t y = 0; y < int32_t(e.Height); y += 4)
        for (int32_t x = 0; x < int32_t(e.Width); x += 4) dark += (Shade(image, x, y) & 255) < 128;
      EXPECT_LT(double(dark) * 16 / (double(e.Width) * e.Height), 0.2);
    }
    TDIB page;
    EXPECT_EQ(page.LoadFromFile(path, 0, 36), 5);
    EXPECT_EQ(page.Width(), e.RenderWidth);
    EXPECT_EQ(page.Height(), e.RenderHeight);
    EXPECT_EQ(page.XResolution(), 36);
  }
  EXPECT_EQ(files, int(table.size()));
}

// The 2400-dpi scan renders at half its resolution (its own would take
// too long for a test); ten times its own is refused before anything is
// allocated.
TEST(PdfRead, HighResolutionPage) {
  const std::string path = TestDataPath("pdf/ocrmypdf_2400dpi.pdf");
  TDIB page;
  EXPECT_EQ(page.LoadFromFile(path, 0, 1200), 5);
  EXPECT_EQ(page.Width(), 2000u);
  EXPECT_EQ(page.Height(), 1432u);
  ExpectMessage([&] { page.LoadFromFile(path, 0, 24000); },
                "PDF parsing error code: 602 (The page rendering would be too large) Page 1 at 24000 dpi would be 40000 x "
                "28640 pixels, "
                "more than the 41943040 pixels allowed");
  EXPECT_EQ(page.Width(), 2000u);
}

// Scanned pages: the extracted image, drawn over the whole page at one
// point per pixel, looks exactly like the page rendered at 72 dpi.
TEST(PdfRead, ExtractedImagesLookLikeTheRenderedPage) {
  const int w = 24, h = 10;
  auto bits = [&](std::function<bool(int, int)> on) {
    std::vector<uint8_t> b(size_t((w + 7) / 8 * h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (on(x, y)) b[size_t(y * ((w + 7) / 8) + x / 8)] |= uint8_t(0x80 >> (x % 8));
    return std::string(b.begin(), b.end());
  };
  auto bytes = [&](int perPixel, std::function<uint8_t(int, int, int)> value) {
    std::string b;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < perPixel; ++c) b += char(value(x, y, c));
    return b;
  };
  auto pattern = [](int x, int y) { return (x / 3 + y / 2) % 3 == 0 || x == y; };
  std::string nibbles;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) nibbles += char(((x + y) % 16) << 4 | ((x + 1 + y * 3) % 16));
  std::string twoBit;
  for (int i = 0; i < 60; ++i) twoBit += char(i * 37 + 11);
  const std::string palette = "<" + Hex({0, 0, 0, 255, 0, 0, 0, 128, 0, 255, 255, 255}) + ">";

  // The TIFF writer's Group 4 data of the pattern, to wrap as CCITT data.
  auto mono = fixtures::Image(w, h, pf1bit, [&](int32_t x, int32_t y) { return pattern(x, y) ? 1 : 0; });
  vcl::TMemoryStream tiff;
  mono->SaveTIFFToStream(tiff, true, tcGroup4, 0, "");
  int photometric = -1;
  const std::string g4 = TiffStrip(std::vector<uint8_t>(tiff.Memory(), tiff.Memory() + tiff.Size()), photometric);
  ASSERT_TRUE(photometric == 0 || photometric == 1);

  struct Case {
    const char* Name;
    std::string Entries;
    std::string Data;
    int32_t Bits;  // of the extracted image
  };
  const std::string size = "/Width 24 /Height 10 ";
  const std::vector<Case> cases = {
      {"1-bit gray", size + "/ColorSpace /DeviceGray /BitsPerComponent 1", bits(pattern), 1},
      {"1-bit gray, reversed", size + "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", bits(pattern), 1},
      {"image mask", size + "/ImageMask true", bits(pattern), 1},
      {"4-bit gray", size + "/ColorSpace /DeviceGray /BitsPerComponent 4", nibbles, 8},
      {"8-bit gray", size + "/ColorSpace /DeviceGray /BitsPerComponent 8",
       bytes(1, [](int x, int y, int) { return uint8_t(x * 10 + y * 7); }), 8},
      {"rgb", size + "/ColorSpace /DeviceRGB /BitsPerComponent 8",
       bytes(3, [](int x, int y, int c) { return uint8_t(c == 0 ? x * 10 : c == 1 ? y * 25 : 255 - x * 5); }), 24},
      {"indexed 2-bit", size + "/ColorSpace [/Indexed /DeviceRGB 3 " + palette + "] /BitsPerComponent 2",
       twoBit, 8},
      {"indexed 8-bit", size + "/ColorSpace [/Indexed /DeviceRGB 3 " + palette + "] /BitsPerComponent 8",
       bytes(1, [](int x, int y, int) { return uint8_t((x + y) % 4); }), 8},
      {"indexed 1-bit", size + "/ColorSpace [/Indexed /DeviceRGB 1 <ff0000 0000ff>] /BitsPerComponent 1",
       bits(pattern), 1},
      {"CCITT, BlackIs1 false",
       size + "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
              "/Columns 24 /Rows 10 /BlackIs1 false >>",
       g4, 1},
      {"CCITT, BlackIs1 true",
       size + "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
              "/Columns 24 /Rows 10 /BlackIs1 true >>",
       g4, 1},
  };
  // Each image pixel covers 4 x 4 pixels of the page at 72 dpi; the page's
  // pixel in the middle of each block has the image pixel's colour.
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
      const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
      if (d < -48 || d > 48) return false;
    }
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = ImagePdf({{4.0 * w, 4.0 * h, 0, c.Entries, c.Data}});
    auto image = Load(pdf, 0, 0);
    auto page = Load(pdf, 0, 72);
    ASSERT_EQ(image->Width(), uint32_t(w));
    ASSERT_EQ(image->Height(), uint32_t(h));
    EXPECT_EQ(image->BitCount(), c.Bits);
    EXPECT_EQ(image->XResolution(), 18);
    ASSERT_EQ(page->Width(), uint32_t(4 * w));
    ASSERT_EQ(page->Height(), uint32_t(4 * h));
    int differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (!near(Shade(*image, x, y), Shade(*page, 4 * x + 2, 4 * y + 2))) ++differ;
    EXPECT_EQ(differ, 0);
  }
}

TEST(PdfRead, PageRotationAndOrientation) {
  const std::string entries = "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string data = {0, 20, 40, 60, 80, 100, 120, char(140)};
  auto upright = Load(ImagePdf({{4, 2, 0, entries, data}}), 0, 0);
  ASSERT_EQ(upright->Width(), 4u);
  // The image turns with the page, clockwise as shown: 90 by Rotate90, 180
  // by Rotate180, 270 by Rotate270; the turned image then matches the page
  // as shown.
  const std::vector<std::pair<int, void (TDIB::*)()>> turns = {
      {90, &TDIB::Rotate90}, {180, &TDIB::Rotate180}, {270, &TDIB::Rotate270}, {-90, &TDIB::Rotate270}};
  for (const auto& [rotate, turn] : turns) {
    SCOPED_TRACE(rotate);
    auto expected = Load(ImagePdf({{4, 2, 0, entries, data}}), 0, 0);
    ((*expected).*turn)();
    auto image = Load(ImagePdf({{4, 2, rotate, entries, data}}), 0, 0);
    EXPECT_TRUE(fixtures::SamePixels(*image, *expected));
  }
  // A landscape image on a portrait page (and the other way round) is
  // turned by Rotate270; a square image never.
  struct Case {
    double PageWidth, PageHeight;
    bool Turned;
  };
  for (const Case& c : {Case{2, 4, true}, Case{4, 2, false}, Case{3, 3, false}}) {
    auto expected = Load(ImagePdf({{4, 2, 0, entries, data}}), 0, 0);
    if (c.Turned) expected->Rotate270();
    auto image = Load(ImagePdf({{c.PageWidth, c.PageHeight, 0, entries, data}}), 0, 0);
    EXPECT_TRUE(fixtures::SamePixels(*image, *expected)) << c.PageWidth << " x " << c.PageHeight;
  }
  const std::string square = "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8";
  auto flat = Load(ImagePdf({{2, 2, 0, square, data.substr(0, 4)}}), 0, 0);
  auto onPortrait = Load(ImagePdf({{2, 5, 0, square, data.substr(0, 4)}}), 0, 0);
  auto onLandscape = Load(ImagePdf({{5, 2, 0, square, data.substr(0, 4)}}), 0, 0);
  EXPECT_TRUE(fixtures::SamePixels(*onPortrait, *flat));
  EXPECT_TRUE(fixtures::SamePixels(*onLandscape, *flat));
}

TEST(PdfRead, ResolutionOfAnExtractedImage) {
  const std::string entries = "/Width 200 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string data(20000, char(128));
  // From the drawing on the page: 200 pixels over 1 inch, 100 over 1 inch.
  TPdfPage drawn{612, 792, 0, entries, data, 72, 72};
  auto image = Load(ImagePdf({drawn}), 0, 0);
  EXPECT_EQ(image->Width(), 100u);  // turned: landscape on a portrait page
  EXPECT_EQ(image->XResolution(), 100);
  EXPECT_EQ(image->YResolution(), 200);
  drawn.Width = 792, drawn.Height = 612;
  image = Load(ImagePdf({drawn}), 0, 0);
  EXPECT_EQ(image->XResolution(), 200);
  EXPECT_EQ(image->YResolution(), 100);

  // From the JPEG's own density, whatever the page.
  auto gray = fixtures::Gray(40, 30, [](int32_t x, int32_t y) { return x * 5 + y; });
  gray->SetXResolution(300);
  gray->SetYResolution(300);
  vcl::TMemoryStream jpeg;
  gray->SaveJPEGToStream(jpeg, false, 90);
  const std::string jpegData(reinterpret_cast<const char*>(jpeg.Memory()), size_t(jpeg.Size()));
  image = Load(ImagePdf({{500, 400, 0,
                          "/Width 40 /Height 30 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                          jpegData}}),
               0, 0);
  EXPECT_EQ(image->Width(), 40u);
  EXPECT_EQ(image->XResolution(), 300);
  EXPECT_EQ(image->YResolution(), 300);
}

TEST(PdfRead, DocumentInformation) {
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF/>\n</x:xmpmeta>";
  const std::string entries = "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  // Title in UTF-16 with a byte order mark: "Chèque".
  const std::string withInfo =
      ImagePdf({{10, 10, 0, entries, std::string(1, '\0')}},
               {"<< /Author (A. Writer) /Title <FEFF0043006800E800710075006500> /Subject (Cheques) "
                "/Keywords (bank, scan) /Creator (Scanner 2) /Producer (Maker) >>",
                fixtures::StreamObject("/Type /Metadata /Subtype /XML", xmp)},
               "/Metadata 7 0 R", "/Info 6 0 R");
  TStringList info;
  info.Add("old line");
  Load(withInfo, 0, 0, &info);
  ASSERT_EQ(info.Count(), 7);
  const std::vector<std::string> lines = {"A. Writer", "Ch\xC3\xA8que", "Cheques", "bank, scan", "Scanner 2",
                                          "Maker", xmp};
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(info[i], lines[size_t(i)]) << i;

  // Rendering fills it too; a document without information gives seven
  // empty lines.
  info.Clear();
  Load(withInfo, 0, 72, &info);
  EXPECT_EQ(info.Count(), 7);
  EXPECT_EQ(info[5], "Maker");
  Load(ImagePdf({{10, 10, 0, entries, std::string(1, '\0')}}), 0, 0, &info);
  ASSERT_EQ(info.Count(), 7);
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(info[i], "");
}

TEST(PdfRead, PageOrImageBeyondTheLastLeavesTheImage) {
  const std::string entries = "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string pdf = ImagePdf({{2, 1, 0, entries, "ab"}, {2, 1, 0, entries, "cd"}, {2, 1, 0, entries, "ef"}});
  EXPECT_EQ(Count(pdf, false), 3);
  EXPECT_EQ(Count(pdf, true), 3);
  auto before = fixtures::Gray(3, 2, [](int32_t x, int32_t y) { return x + y; });
  const std::vector<uint8_t> block = fixtures::Block(*before);
  for (int32_t dpi : {0, 72}) {
    for (int32_t page : {3, 5, -1}) {
      TMemoryStream s;
      Fill(s, pdf);
      TStringList info;
      EXPECT_EQ(before->LoadFromStream(s, page, dpi, &info), 5);
      EXPECT_EQ(fixtures::Block(*before), block);
      EXPECT_EQ(info.Count(), 7);
    }
  }
  TMemoryStream s;
  Fill(s, pdf);
  EXPECT_EQ(LoadPdfPage(s, *before, 4, nullptr, 72, false), 3);
  Fill(s, pdf);
  EXPECT_EQ(LoadPdfImage(s, *before, 4, nullptr), 3);
  EXPECT_EQ(fixtures::Block(*before), block);
  // The third image is the third page's.
  auto third = Load(pdf, 2, 0);
  EXPECT_EQ(third->GetPixelValue(0, 0), 'e');
}

TEST(PdfRead, AutoColorReduction) {
  // 16 x 8 images drawn over 64 x 32 points.
  const std::string size = "/Width 16 /Height 8 ";
  auto gray = [&](std::function<uint8_t(int, int)> level) {
    std::string b;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) b += char(level(x, y));
    return ImagePdf({{64, 32, 0, size + "/ColorSpace /DeviceGray /BitsPerComponent 8", b}});
  };
  auto text = Load(gray([](int x, int y) { return x == y ? 0 : 255; }), 0, 72, nullptr, true);
  EXPECT_EQ(text->PixelFormat(), pf1bit);
  EXPECT_EQ(text->XResolution(), 72);
  EXPECT_EQ(text->YResolution(), 72);
  auto photo = Load(gray([](int x, int y) { return x * 15 + y * 5; }), 0, 72, nullptr, true);
  EXPECT_EQ(photo->PixelFormat(), pf8bit);
  auto kept = Load(gray([](int x, int y) { return x * 15 + y * 5; }), 0, 72, nullptr, false);
  EXPECT_EQ(kept->PixelFormat(), pf24bit);
  std::string rgb;
  for (int i = 0; i < 128; ++i) rgb += std::string{char(255), 0, char(i * 2)};
  auto colour = Load(ImagePdf({{64, 32, 0, size + "/ColorSpace /DeviceRGB /BitsPerComponent 8", rgb}}), 0, 72,
                     nullptr, true);
  EXPECT_EQ(colour->PixelFormat(), pf24bit);
}

TEST(PdfRead, DamagedHostileAndUnsupportedFilesRaiseClearMessages) {
  const std::string damaged = "PDF parsing error code: 409 (Invalid file structure, file is damaged) ";
  auto before = fixtures::Gray(3, 2, [](int32_t x, int32_t y) { return x + y; });
  const std::vector<uint8_t> block = fixtures::Block(*before);
  auto loadInto = [&](const std::string& pdf, int32_t page, int32_t dpi) {
    TMemoryStream s;
    Fill(s, pdf);
    before->LoadFromStream(s, page, dpi);
  };
  for (const std::string& pdf : {std::string("%PDF-1.4\n"), std::string("%PDF-1.7\n1 0 obj << garbage"),
                                 std::string("   %PDF-\n%%EOF\n")}) {
    ExpectMessage([&] { loadInto(pdf, 0, 0); }, damaged);
    ExpectMessage([&] { Count(pdf, false); }, damaged);
  }
  EXPECT_EQ(fixtures::Block(*before), block);

  // A rendering beyond the size limit is refused before anything is made.
  const std::string entries = "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string small = ImagePdf({{612, 792, 0, entries, std::string(1, '\0')}});
  ExpectMessage([&] { loadInto(small, 0, 100000); },
                "PDF parsing error code: 602 (The page rendering would be too large) Page 1 at 100000 dpi would be "
                "850000 x 1100000 pixels, more than the 41943040 pixels allowed");
  EXPECT_EQ(fixtures::Block(*before), block);

  struct Case {
    std::string Entries, Data, Text;
  };
  const std::vector<Case> cases = {
      {"/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /NoSuchDecode", "x",
       "Unsupported image filter"},
      {"/Width 100000 /Height 100000 /ColorSpace /DeviceGray /BitsPerComponent 8", "x", "Image data too large"},
      {"/Width 5000000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x", "Invalid image size"},
      {"/Width 0 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x", "Invalid image size"},
      {"/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3", "x", "Unsupported bits per component"},
      {"/Width 1 /Height 1 /ColorSpace /Lab /BitsPerComponent 8", "xyz", "Unsupported colour space /Lab"},
      {"/Width 1 /Height 1 /BitsPerComponent 8", "x", "Unsupported colour space (none)"},
      {"/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 999 <00>] /BitsPerComponent 8", "x",
       "Damaged indexed colour space"},
      {"/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", "garbage",
       "Damaged JBIG2 data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string message =
        MessageOf([&] { loadInto(ImagePdf({{612, 792, 0, c.Entries, c.Data}}), 0, 0); });
    const std::string expected = "PDF parsing error code: 603 (The image data could not be read or written) " + c.Text;
    EXPECT_EQ(message.substr(0, expected.size()), expected);
  }
  EXPECT_EQ(fixtures::Block(*before), block);
}

// PDF data after other bytes is found by its header and read from there.
TEST(PdfRead, DataAfterOtherBytes) {
  const std::string entries = "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string pdf = std::string(300, 'x') + ImagePdf({{2, 1, 0, entries, "ab"}});
  TMemoryStream s;
  Fill(s, std::string(100, 'z') + pdf);
  s.SetPosition(100);
  TDIB d;
  EXPECT_EQ(d.LoadFromStream(s, 0, 0), 5);
  EXPECT_EQ(d.GetPixelValue(1, 0), 'b');
}

// Cut-off copies of real files: each one loads or raises, none crashes.
TEST(PdfRead, TruncatedFiles) {
  for (const char* name : {"pdf/ocrmypdf_jbig2.pdf", "pdf/ocrmypdf_palette.pdf", "pdf/ocrmypdf_ccitt.pdf"}) {
    TMemoryStream file;
    file.LoadFromFile(TestDataPath(name));
    const std::string whole(reinterpret_cast<const char*>(file.Memory()), size_t(file.Size()));
    for (size_t cut : {size_t(40), whole.size() / 4, whole.size() / 2, whole.size() - 300, whole.size() - 30}) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
      const std::string part = whole.substr(0, cut);
      for (int32_t dpi : {0, 20}) {
        const std::string message = MessageOf([&] {
          TMemoryStream s;
          Fill(s, part);
          TDIB d;
          d.LoadFromStream(s, 0, dpi);
        });
        if (!message.empty()) {
          EXPECT_EQ(message.rfind("PDF parsing error code: ", 0), 0u) << message;
        }
      }
    }
  }
}

TEST(PdfComponent, PagesImagesAndSelections) {
  TPdfComponent fresh;
  EXPECT_EQ(fresh.PageCount(), 1);
  EXPECT_EQ(fresh.PageWidth(), 612);
  EXPECT_EQ(fresh.PageHeight(), 792);
  EXPECT_EQ(fresh.FindImages(), 0);

  const std::string gray = "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1";
  const std::string g4 = "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode";
  const std::string pdf = ImagePdf({{200, 100, 90, gray, "a"},
                                    {200, 100, 450, gray + " /Decode [1 0]", "b"},
                                    {200, 100, 0, g4 + " /DecodeParms << /BlackIs1 true >>", "c"},
                                    {200, 100, 0, g4 + " /DecodeParms << /BlackIs1 true >> /Decode [1 0]", "d"}});
  TMemoryStream s;
  Fill(s, pdf);
  TPdfComponent c;
  ASSERT_EQ(c.LoadFromStream(s, ""), 1);
  EXPECT_EQ(c.PageCount(), 4);
  EXPECT_EQ(c.SelectPage(0), 0);
  EXPECT_EQ(c.SelectPage(5), 0);
  ASSERT_EQ(c.SelectPage(1), 1);
  EXPECT_EQ(c.PageRotation(), 90);
  EXPECT_EQ(c.PageWidth(), 100);  // as shown: turned a quarter
  EXPECT_EQ(c.PageHeight(), 200);
  ASSERT_EQ(c.SelectPage(2), 1);
  EXPECT_EQ(c.PageRotation(), 90);

  ASSERT_EQ(c.FindImages(), 4);
  EXPECT_EQ(c.GetImageID(0), 0);
  EXPECT_EQ(c.GetImageID(5), 0);
  EXPECT_EQ(c.SelectImage(0), 0);
  const int32_t reversed[4] = {0, 1, 1, 0};
  for (int32_t i = 1; i <= 4; ++i) {
    ASSERT_EQ(c.SelectImage(c.GetImageID(i)), 1);
    EXPECT_EQ(c.ImagePage(), i);
    EXPECT_EQ(c.ReverseImage(0), reversed[i - 1]) << i;
    EXPECT_EQ(c.ImageHorizontalResolution(), 0);
    double w = 0, h = 0;
    ASSERT_EQ(c.SelectPage(i), 1);
    ASSERT_EQ(c.ImagePlacement(w, h), 1);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
  }
  EXPECT_EQ(c.GetInformation(0), "");
  EXPECT_EQ(c.GetInformation(7), "");
  EXPECT_EQ(c.GetDocumentMetadata(), "");
}

namespace {

// The bytes this process has read through read calls so far (/proc's io).
uint64_t BytesReadHere() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A one-page document with a hole of Hole bytes (a sparse file: no disk
// taken, read as zeros) in a stream no page uses, at Path.
void WriteSparsePdf(const std::string& Path, uint64_t Hole) {
  std::string head = "%PDF-1.4\n";
  std::vector<uint64_t> offsets;
  const std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"};
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(head.size());
    head += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  offsets.push_back(head.size());
  head += "4 0 obj\n<< /Length " + std::to_string(Hole) + " >>\nstream\n";
  std::string tail = "\nendstream\nendobj\n";
  const uint64_t xref = head.size() + Hole + tail.size();
  tail += "xref\n0 5\n0000000000 65535 f \n";
  for (uint64_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
    tail += entry;
  }
  tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(head.data(), std::streamsize(head.size()));
  out.seekp(std::streamoff(head.size() + Hole));
  out.write(tail.data(), std::streamsize(tail.size()));
}

}  // namespace

// LoadFromFile reads the file where it lies, as the image dispatch does:
// the program reads none of a document's 16 MiB, the worker what it asks.
// The component holds the file's reader's lock meanwhile, and lets it go
// to save over the file.
TEST(PdfRead, LoadFromFileReadsTheFileWhereItLies) {
  const std::string path = ::testing::TempDir() + "sparse_" + std::to_string(::getpid()) + ".pdf";
  WriteSparsePdf(path, uint64_t(16) << 20);
  TPdfComponent pdf;
  const uint64_t before = BytesReadHere();
  ASSERT_EQ(pdf.LoadFromFile(path, ""), 1) << pdf.LastRenderError();
  EXPECT_EQ(pdf.PageCount(), 1);
  EXPECT_LT(BytesReadHere() - before, uint64_t(1) << 20);
  ASSERT_EQ(pdf.SetInformation(1, "Saved over its file"), 1);
  const int64_t wait = TLockedFile::LockWait();
  TLockedFile::SetLockWait(0);
  const int32_t saved = pdf.SaveToFile(path);
  TLockedFile::SetLockWait(wait);
  EXPECT_EQ(saved, 1) << pdf.LastRenderError();
  TPdfComponent again;
  ASSERT_EQ(again.LoadFromFile(path, ""), 1) << again.LastRenderError();
  EXPECT_EQ(again.GetInformation(1), "Saved over its file");
  std::remove(path.c_str());
}

// A file beyond the largest document is refused for its size, as a cost
// (401), with the bound named: not as a damaged file.
TEST(PdfRead, AFileBeyondTheLargestDocumentIsRefusedForItsSize) {
  const std::string path = ::testing::TempDir() + "beyond_" + std::to_string(::getpid()) + ".pdf";
  WriteSparsePdf(path, uint64_t(1) << 31);
  TPdfComponent pdf;
  EXPECT_EQ(pdf.LoadFromFile(path, ""), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 401);
  EXPECT_NE(pdf.LastRenderError().find("more than the 2147483647 bytes a PDF may have"), std::string::npos)
      << pdf.LastRenderError();
  std::remove(path.c_str());
}

// The information that cannot be read fails the call that lists it (the
// trial's worker answers a metadata failure code beyond any): never a list
// of empty lines taken for a document that has none.
TEST(PdfRead, InformationThatCannotBeReadFailsTheCall) {
  TPdfComponent pdf;
  TMemoryStream s = fixtures::StreamOf(fixtures::ThreePagePdf());
  ASSERT_EQ(pdf.LoadFromStream(s, ""), 1) << pdf.LastRenderError();
  TStringList info;
  pdfrender::SetTrial(pdfrender::trAnswerOutOfRange);
  const std::string message = MessageOf([&] { FillPdfInfo(pdf, info); });
  pdfrender::SetTrial(pdfrender::trNone);
  EXPECT_NE(message.find("The PDF worker's answer about the metadata is not one"), std::string::npos) << message;
  FillPdfInfo(pdf, info);
  EXPECT_EQ(info.Count(), 7);
}
