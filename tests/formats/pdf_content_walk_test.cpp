// The one walk through PDF content, as extraction, placement and the checks
// before drawing use it: names spelled with #xx escapes are the names they
// decode to, reals beyond 64 bits are clamped (never cast), inline image
// data ends where poppler ends it, and drawing refuses an image whose data
// before its decoder exceeds extraction's bound, with extraction's message.
//
//   PagePdf             one page: its content, two images and a form
//   Rendered, Extracted what drawing and extraction of a page give
//   tests: escaped names before drawing and in extraction, clamped reals,
//          inline image data, form drawings counted, data before the decoder
#define POINTERHOLDER_TRANSITION 4

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "pdf_hostile_fixtures.h"

using namespace newvcl32;
using fixtures::BuildPdf;
using fixtures::StreamObject;

namespace {

// An image of Side x Side gray pixels whose data is empty: drawing it is
// refused or allowed by its size alone.
std::string SizedImage(int64_t Side) {
  return StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(Side) + " /Height " +
                          std::to_string(Side) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                      fixtures::Deflate(std::string()));
}

std::string GrayImage(int32_t Width, int32_t Height, const std::string& Samples) {
  return StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(Width) + " /Height " +
                          std::to_string(Height) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                      Samples);
}

// One page running Content, its resources naming /Im0 (object 5, Im0's
// text), /Im1 (object 6) and /F (object 7, a form running Form whose
// resources name it again).
std::string PagePdf(const std::string& Content, const std::string& Im0 = "null", const std::string& Im1 = "null",
                    const std::string& Form = "") {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject "
                   "<< /Im0 5 0 R /Im1 6 0 R /F 7 0 R >> >> >>",
                   StreamObject("", Content), Im0, Im1,
                   StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /F 7 0 R >> >>",
                                Form)});
}

// Page 1 drawn at 18 dpi: "" when it is drawn, otherwise the error code and
// text.
std::string Rendered(const std::string& Pdf) {
  TMemoryStream s;
  s.WriteBuffer(Pdf.data(), int64_t(Pdf.size()));
  s.SetPosition(0);
  TPdfComponent c;
  if (c.LoadFromStream(s, "") != 1) return "not loaded";
  TMemoryStream out;
  if (c.RenderPageToStream(18, 1, 0, out) == 1) return "";
  return std::to_string(c.LastErrorCode()) + " " + c.LastRenderError();
}

// Every image found, in order: its page, its file (or the error code and
// text) and where it is first drawn.
std::vector<std::string> Extracted(const std::string& Pdf) {
  TMemoryStream s;
  s.WriteBuffer(Pdf.data(), int64_t(Pdf.size()));
  s.SetPosition(0);
  TPdfComponent c;
  if (c.LoadFromStream(s, "") != 1) return {"not loaded"};
  std::vector<std::string> images;
  const int32_t count = c.FindImages();
  for (int32_t i = 1; i <= count; ++i) {
    c.SelectImage(c.GetImageID(i));
    c.SelectPage(c.ImagePage());
    TMemoryStream file;
    std::string image = "page " + std::to_string(c.ImagePage()) + ": ";
    if (c.SaveImageToStream(file) == 1)
      image += std::string(reinterpret_cast<const char*>(file.Memory()), size_t(file.Size()));
    else
      image += std::to_string(c.LastErrorCode()) + " " + c.LastRenderError();
    double w = 0, h = 0;
    if (c.ImagePlacement(w, h) == 1) image += " drawn " + std::to_string(w) + " x " + std::to_string(h);
    images.push_back(image);
  }
  return images;
}

const std::string kTogether = "602 Page 1 draws images of more than 268435456 pixels together";

}  // namespace

// Names in content mean what they decode to: an XObject named in Do, an
// inline image's keys (abbreviated or full) and values, spelled with #xx
// escapes, are checked before drawing as their plain spellings are. Three
// drawings of 10^8 pixels exceed the page's bound only when each is seen.
TEST(PdfContentWalk, EscapedNamesAreCheckedBeforeDrawingAsPlainOnes) {
  struct TCase {
    std::string Name, Plain, Escaped;
    std::string Refusal;
  };
  const auto thrice = [](const std::string& Text) { return Text + Text + Text; };
  const std::vector<TCase> cases = {
      {"XObject named in Do", "/Im0 Do /Im0 Do /Im0 Do", "/Im#30 Do /#49m0 Do /#49#6d#30 Do", kTogether},
      {"inline image, abbreviated keys", thrice("BI /W 10000 /H 10000 /BPC 8 /CS /G /F /Fl ID xxxx EI\n"),
       thrice("BI /#57 10000 /#48 10000 /BP#43 8 /C#53 /#47 /#46 /F#6c ID xxxx EI\n"), kTogether},
      {"inline image, full keys",
       thrice("BI /Width 10000 /Height 10000 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode "
              "ID xxxx EI\n"),
       thrice("BI /#57idth 10000 /Heig#68t 10000 /Bits#50erComponent 8 /ColorSpace /DeviceGray /Filter "
              "/FlateDecode ID xxxx EI\n"),
       kTogether},
      {"a form drawing itself", "/F Do", "/#46 Do", "602 Page 1 nests forms more than 32 deep"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool form = c.Plain == "/F Do";
    EXPECT_EQ(Rendered(PagePdf(c.Plain, SizedImage(10000), "null", form ? c.Plain : "")), c.Refusal);
    EXPECT_EQ(Rendered(PagePdf(c.Escaped, SizedImage(10000), "null", form ? c.Escaped : "")), c.Refusal);
  }
}

// Extraction and placement read the same names: an image drawn through an
// escaped name comes first (before the one the resources only name), an
// inline image with escaped keys comes out as its plain spelling does, and
// the first drawing's size is found.
TEST(PdfContentWalk, EscapedNamesAreExtractedAsPlainOnes) {
  const std::string plain = "q 20 0 0 10 0 0 cm /Im1 Do Q BI /W 2 /H 1 /CS /G /BPC 8 ID ab EI\n";
  const std::string escaped = "q 20 0 0 10 0 0 cm /I#6d1 Do Q BI /#57 2 /#48 1 /C#53 /#47 /BP#43 8 ID ab EI\n";
  const std::string im0 = GrayImage(3, 1, "xyz"), im1 = GrayImage(2, 2, "wxyz");
  const std::vector<std::string> images = Extracted(PagePdf(plain, im0, im1));
  ASSERT_EQ(images.size(), 3u);
  EXPECT_NE(images[0].find("drawn 20.000000 x 10.000000"), std::string::npos);  // /Im1, 2 x 2
  EXPECT_EQ(images[2].find(" drawn "), std::string::npos);                       // /Im0, named only
  EXPECT_EQ(Extracted(PagePdf(escaped, im0, im1)), images);
}

// A real beyond 64 bits where an integer is read (a size, CCITT columns, a
// predictor's columns, an inline image's width) is clamped to the nearest
// 64-bit integer and refused as such: never cast, which is undefined.
TEST(PdfContentWalk, RealsBeyondIntegersAreClampedNotCast) {
  const std::string huge = "1000000000000000000000000000000.0";
  const std::string kMax = "9223372036854775807";
  struct TCase {
    std::string Name;
    std::string Content, Im0;
    std::string Rendering, Extraction;  // the refusals' starts
  };
  const std::string gray = "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 ";
  const std::vector<TCase> cases = {
      {"width", "/Im0 Do", StreamObject(gray + "/Width " + huge + " /Height 10", ""),
       "602 Page 1 draws an image of " + kMax + " x 10 pixels", "603 Invalid image size"},
      {"negative height", "/Im0 Do", StreamObject(gray + "/Width 10 /Height -" + huge, ""),
       "602 Page 1 draws an image of 10 x -9223372036854775808 pixels", "603 Invalid image size"},
      {"CCITT columns", "/Im0 Do",
       StreamObject("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ImageMask true /Filter /CCITTFaxDecode "
                    "/DecodeParms << /K -1 /Columns " + huge + " /Rows 10 >>",
                    ""),
       "602 Page 1 draws coded data of " + kMax + " x 10 pixels", "603 Invalid CCITT size"},
      {"predictor columns", "/Im0 Do",
       StreamObject(gray + "/Width 10 /Height 10 /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns " + huge +
                        " >>",
                    ""),
       "602 Predictor rows of " + kMax + " columns", "603 Predictor rows of " + kMax + " columns"},
      {"inline image width", "BI /W " + huge + " /H 10 /CS /G /BPC 8 ID xxxx EI\n", "null",
       "602 Page 1 draws an image of " + kMax + " x 10 pixels", "603 Invalid image size"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = PagePdf(c.Content, c.Im0);
    const std::string rendering = Rendered(pdf);
    EXPECT_EQ(rendering.substr(0, c.Rendering.size()), c.Rendering) << rendering;
    const std::vector<std::string> images = Extracted(pdf);
    ASSERT_FALSE(images.empty());
    const std::string extraction = "page 1: " + c.Extraction;
    EXPECT_EQ(images[0].substr(0, extraction.size()), extraction) << images[0];
  }
}

// Unfiltered inline data is read for its size before poppler looks for the
// EI that ends it: an EI inside the samples does not end it, and the content
// after the true EI runs. Filtered data ends at the first EI.
TEST(PdfContentWalk, InlineImageDataEndsWherePopplerEndsIt) {
  const std::string hidden = "EI /Im0 Do /Im0 Do /Im0 Do %";  // 28 samples
  const std::string draws = "/Im0 Do /Im0 Do /Im0 Do\n";
  struct TCase {
    std::string Name, Content, Refusal;
  };
  const std::vector<TCase> cases = {
      {"drawings among the samples", "BI /W 28 /H 1 /CS /G /BPC 8 ID " + hidden + " EI\n", ""},
      {"drawings after the samples", "BI /W 4 /H 1 /CS /G /BPC 8 ID EI x EI\n" + draws, kTogether},
      {"drawings after filtered data's first EI", "BI /W 4 /H 1 /CS /G /BPC 8 /F /AHx ID 00 EI\n" + draws,
       kTogether},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Rendered(PagePdf(c.Content, SizedImage(10000))), c.Refusal);
  }
  // Extraction takes the same data: all 28 samples, EI among them.
  const std::vector<std::string> images = Extracted(PagePdf("BI /W 28 /H 1 /CS /G /BPC 8 ID " + hidden + " EI\n"));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NE(images[0].find(hidden), std::string::npos);
}

// Each drawing of a form counts against the page's content besides its own
// content: an empty form drawn 5000 times is refused before drawing, as its
// content would be were it 256 bytes, with the content the checks walk
// lowered to 1 MiB (the 64 MiB of the program take 300,000 drawings, the
// same count); 1000 drawings are drawn.
TEST(PdfContentWalk, EveryFormDrawingCounts) {
  const uint64_t before = pdfrender::SetDrawingContentBytes(uint64_t(1) << 20);
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "/F Do\n";
  EXPECT_EQ(Rendered(PagePdf(many)), "602 Page 1 draws content of more than 1 MiB");
  EXPECT_EQ(Rendered(PagePdf(many.substr(0, 6000))), "");
  pdfrender::SetDrawingContentBytes(before);
}

// A 10 x 10 JPEG behind two Flate filters that inflate to 64 MiB, 64 times
// the 1 MiB its pixels allow before the decoder: extraction refuses its data
// before the JPEG decoder, and drawing refuses it before poppler starts,
// with the same text; an inline image spelled the same way too. Drawn, the
// zeros would reach the JPEG decoder and fail with its text, not this one;
// the deadline is short besides.
TEST(PdfContentWalk, DrawingRefusesDataBeforeTheDecoderAsExtractionDoes) {
  const std::string zeros = fixtures::DeflateZeros(uint64_t(64) << 20, 2);
  const std::string filters = "/Filter [/FlateDecode /FlateDecode /DCTDecode]";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : zeros) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  const pdfrender::TRenderBounds before = pdfrender::SetRenderBounds({5, pdfrender::kRenderMemoryBytes});
  const std::vector<std::string> pdfs = {
      PagePdf("/Im0 Do", StreamObject("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray "
                                      "/BitsPerComponent 8 " + filters,
                                      zeros)),
      PagePdf("BI /W 10 /H 10 /CS /G /BPC 8 /F [/AHx /Fl /Fl /DCT] ID " + hex + "> EI\n"),
  };
  for (const std::string& pdf : pdfs) {
    const std::vector<std::string> images = Extracted(pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].substr(0, images[0].find(" drawn")), "page 1: 603 Image data too large");
    EXPECT_EQ(Rendered(pdf), "602 Image data too large");
  }
  pdfrender::SetRenderBounds(before);
}
