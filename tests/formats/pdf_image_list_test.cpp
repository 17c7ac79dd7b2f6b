// The list of a PDF document's images is whole or it is a failure: every
// image found, or the search fails with the allowance it ran out of named,
// never a shorter list (nor an image beyond it given as an empty picture).
// Images drawn through forms are found; the images Type 3 glyphs draw are
// letters, not images of the document.
//
//   ScanPdf              pages with a text layer, each drawing its scan
//                        through a form of its own
//   Type3Pdf             a text page whose Type 3 glyphs draw image masks
//                        (named in the page's resources) and inline images
//   TAllowances          the search's allowances lowered for one test
//   Search               the worker's answer to the images question, here
//   tests: the search against each allowance, the program told of a
//          refusal; Type 3 glyphs in the count, the extraction and the
//          program's opening
#define POINTERHOLDER_TRANSITION 4

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfQueries.h"
#include "formats/pdf/worker/PdfDocument.h"
#include "formats/pdf/worker/PdfImages.h"
#include "pdf_hostile_fixtures.h"

using namespace newvcl32;
using fixtures::BuildPdf;
using fixtures::StreamObject;

namespace {

// Pages pages, each: a text layer of about TextBytes, then its scan (an
// 8 x 8 gray image of its own) drawn through a form of its own; with
// Inline, the form draws it as an inline image.
std::string ScanPdf(int Pages, size_t TextBytes, bool Inline = false) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < Pages; ++i) {
    const int page = 3 + 4 * i;
    kids += std::to_string(page) + " 0 R ";
    std::string text = "BT /F0 9 Tf\n";
    while (text.size() < TextBytes) text += "1 0 0 1 72 700 Tm [(word)] TJ\n";
    text += "ET\nq 612 0 0 792 0 0 cm /Fm0 Do Q\n";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << /Font << /F0 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                      "/XObject << /Fm0 " + std::to_string(page + 2) + " 0 R >> >> >>");
    objects.push_back(StreamObject("", text));
    const std::string samples(64, char('A' + i % 26));
    objects.push_back(StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im0 " +
                                       std::to_string(page + 3) + " 0 R >> >>",
                                   Inline ? "BI /W 8 /H 8 /CS /G /BPC 8 ID " + samples + " EI\n" : "/Im0 Do\n"));
    objects.push_back(StreamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8",
                                   samples));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " >>";
  return BuildPdf(objects);
}

// One page of text in a Type 3 font: the glyph "b" fills an image mask the
// page's resources name (/Im1), "c" an inline image mask; with Drawn, the
// page's content draws /Im0 (named beside it) as well.
std::string Type3Pdf(bool Drawn) {
  const std::string mask = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true /BitsPerComponent 1";
  return BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /T3 5 0 R >> "
       "/XObject << " + std::string(Drawn ? "/Im0 8 0 R " : "") + "/Im1 9 0 R >> >> >>",
       StreamObject("", std::string(Drawn ? "q 100 0 0 100 0 0 cm /Im0 Do Q\n" : "") +
                            "BT /T3 12 Tf 72 700 Td (bcbc) Tj ET\n"),
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 8 8] /FontMatrix [0.125 0 0 0.125 0 0] /CharProcs << /b 6 0 R "
       "/c 7 0 R >> /Encoding << /Type /Encoding /Differences [98 /b /c] >> /FirstChar 98 /LastChar 99 /Widths [8 8] >>",
       StreamObject("", "8 0 0 0 8 8 d1 q 8 0 0 8 0 0 cm /Im1 Do Q"),
       StreamObject("", "8 0 0 0 8 8 d1 q 8 0 0 8 0 0 cm BI /W 8 /H 8 /IM true ID " + std::string(8, '\x5A') +
                            " EI Q"),
       StreamObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    std::string(16, '\x80')),
       StreamObject(mask, std::string(8, '\x3C'))});
}

// The search's allowances, lowered for one test and restored after it.
class TAllowances {
public:
  explicit TAllowances(const pdfimages::TImageSearchAllowances& Lowered)
      : FSaved(pdfimages::ImageSearchAllowances()) {
    pdfimages::ImageSearchAllowances() = Lowered;
  }
  ~TAllowances() { pdfimages::ImageSearchAllowances() = FSaved; }

private:
  pdfimages::TImageSearchAllowances FSaved;
};

struct TSearch {
  int32_t Code = 0;
  std::string Text;
  int32_t Count = 0;
  int32_t LastImageCode = 0;  // the answer for the last image's file
  uint64_t LastImageBytes = 0;
};

// The worker's answers, in this process: the images question, then the
// file of image Count (or of the image the document should have last).
TSearch Search(const std::string& Pdf, int32_t Last) {
  QPDF document;
  document.setSuppressWarnings(true);
  document.processMemoryFile("PDF data", Pdf.data(), Pdf.size(), "");
  const std::vector<QPDFObjectHandle> pages = document.getAllPages();
  std::unique_ptr<TPdfDocument> reader = pdfquery::NewReader(document, pages);
  TSearch result;
  pdfquery::TReply found;
  pdfquery::Answer(*reader, pdfquery::qFindImages, 0, 0, found);
  result.Code = found.Code;
  result.Text = found.Text;
  result.Count = int32_t(found.Values[0]);
  if (found.Fd >= 0) ::close(found.Fd);
  pdfquery::TReply image;
  pdfquery::Answer(*reader, pdfquery::qImageFile, 0, Last, image);
  result.LastImageCode = image.Code;
  result.LastImageBytes = image.Bytes;
  if (image.Fd >= 0) ::close(image.Fd);
  return result;
}

}  // namespace

// Ten pages of 2 KB of text, each page's scan drawn through its form: the
// search walks some 21 KB of content, ten forms and (Inline) ten inline
// images. Each allowance just enough finds all ten; one short of the
// content, the forms or the inline images fails, the bound named, and the
// tenth image is no empty picture either.
TEST(PdfImageList, WholeOrAFailureNamingTheAllowance) {
  using pdfimages::TImageSearchAllowances;
  const uint64_t kPage = 2600;  // a page's content and its form's, with the form's drawing
  struct TCase {
    const char* Name;
    bool Inline;
    TImageSearchAllowances Allowances;
    const char* Refusal;  // nullptr: all ten found
  };
  const TCase cases[] = {
      {"content by the page", false, {0, kPage, 1 << 20, 10, 0, 10, 0}, nullptr},
      {"content short by the page", false, {0, 2000, 1 << 20, 10, 0, 10, 0}, "content of more than"},
      {"content within its most", false, {1 << 20, 0, 1 << 20, 10, 0, 10, 0}, nullptr},
      {"content above its most", false, {0, kPage, 15000, 10, 0, 10, 0}, "content of more than"},
      {"forms by the page", false, {1 << 20, 0, 1 << 20, 0, 1, 10, 0}, nullptr},
      {"forms", false, {1 << 20, 0, 1 << 20, 9, 0, 10, 0}, "more than 9 forms"},
      {"forms above their most", false, {1 << 20, 0, 1 << 20, 0, 1, 9, 0}, "more than 9 forms"},
      {"inline images", true, {1 << 20, 0, 1 << 20, 10, 0, 10, 10}, nullptr},
      {"inline images short", true, {1 << 20, 0, 1 << 20, 10, 0, 10, 9}, "more than 9 inline images"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAllowances lowered(c.Allowances);
    const TSearch search = Search(ScanPdf(10, 2000, c.Inline), 10);
    if (!c.Refusal) {
      EXPECT_EQ(search.Code, 0) << search.Text;
      EXPECT_EQ(search.Count, 10);
      EXPECT_EQ(search.LastImageCode, 0);
      EXPECT_GT(search.LastImageBytes, 64u);
    } else {
      EXPECT_EQ(search.Code, pdflimits::kCostRefusal);
      EXPECT_NE(search.Text.find(c.Refusal), std::string::npos) << search.Text;
      EXPECT_EQ(search.Count, 0);
      EXPECT_EQ(search.LastImageCode, pdflimits::kCostRefusal);
      EXPECT_EQ(search.LastImageBytes, 0u);
    }
  }
}

// The calling program is told of the refusal, with the worker's own
// allowances: the second page's content runs past them (129 MiB of white
// space, deflated, before it draws its image: more than two pages may
// have), so the first page's image alone is no answer.
TEST(PdfImageList, TheProgramIsToldOfTheRefusal) {
  const uint64_t spaces = uint64_t(129) << 20;
  uint64_t given = 0;
  const std::string padding = fixtures::DeflateFrom([&](unsigned char* b, size_t n) {
    const size_t k = size_t(std::min<uint64_t>(n, spaces - given));
    std::memset(b, ' ', k);
    given += k;
    return k;
  });
  const std::string end = fixtures::Deflate("/Im1 Do\n");
  // Two streams: the padding and the drawing, run as one.
  const std::string image = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8";
  const std::string pdf = BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /XObject << /Im0 8 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [6 0 R 7 0 R] /Resources << /XObject << /Im1 9 0 R "
       ">> >> >>",
       StreamObject("", "/Im0 Do\n"), StreamObject("/Filter /FlateDecode", padding),
       StreamObject("/Filter /FlateDecode", end), StreamObject(image, std::string(64, 'a')),
       StreamObject(image, std::string(64, 'b'))});
  TMemoryStream s;
  s.WriteBuffer(pdf.data(), int64_t(pdf.size()));
  s.SetPosition(0);
  try {
    const int32_t count = TDIB::CountPagesFromStream(s, true);
    ADD_FAILURE() << "counted " << count;
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("401"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("content of more than 128 MiB"), std::string::npos) << e.what();
  }
}

// A text page in a Type 3 font whose glyphs draw image masks: no images
// (as poppler's image listing finds none); a page that draws an image
// besides has that one. Counted, extracted and opened alike, in this
// process and through the worker.
TEST(PdfImageList, Type3GlyphsAreNotImages) {
  for (const bool drawn : {false, true}) {
    SCOPED_TRACE(drawn ? "an image drawn besides" : "text only");
    const std::string pdf = Type3Pdf(drawn);
    const TSearch here = Search(pdf, 1);
    EXPECT_EQ(here.Code, 0) << here.Text;
    EXPECT_EQ(here.Count, drawn ? 1 : 0);
    TMemoryStream s;
    s.WriteBuffer(pdf.data(), int64_t(pdf.size()));
    s.SetPosition(0);
    EXPECT_EQ(TDIB::CountPagesFromStream(s, true), drawn ? 1 : 0);
    s.SetPosition(0);
    TDIB image;
    image.LoadFromStream(s, 0, 0);
    EXPECT_EQ(image.Width(), drawn ? 4 : 0);
  }
}
