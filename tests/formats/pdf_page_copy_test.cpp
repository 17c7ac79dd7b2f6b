// A PDF page as the worker draws it: from its one-page copy, with poppler's
// warnings taken for what they are.
//
//   tests: pages poppler draws whole while it warns, each drawn as its
//          clean twin and as poppler draws the original; pages on which
//          poppler leaves something out, refused; pages drawing by names
//          other keys lead away by (/A, /P, /Parent, ...), by links,
//          outlines and optional content, drawn as poppler draws the
//          original; a shared resource list copied as the page uses it;
//          a run-length coded image extracted; a form's fields, annotations,
//          optional content and repeated content counted in the copy; a
//          refusal of the checks before the copy
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <qpdf/QPDF.hh>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "formats/pdf/worker/PdfAsRead.h"
#include "pdf_fixtures.h"
#include "pdf_page_copy_fixtures.h"
#include "poppler_drawing_fixtures.h"

using namespace newvcl32;
using fixtures::BuildPdf;
using fixtures::DifferentPixels;
using fixtures::MessageOf;
using fixtures::Shade;
using fixtures::StreamObject;

namespace {

const std::string kRender = "PDF parsing error code: 601 (The page could not be rendered) ";

// Page Page (from 0) of Pdf at Dpi through the format dispatch: "" when
// drawn, the failure's text otherwise.
std::string Draw(const std::string& Pdf, TDIB& Drawn, int32_t Page = 0, int32_t Dpi = 72) {
  return MessageOf([&] {
    vcl::TMemoryStream s = fixtures::StreamOf(Pdf);
    Drawn.LoadFromStream(s, Page, Dpi);
  });
}

void Quiet(const std::string&, void*) {}

// Poppler's own drawing of page Page of Pdf, as the worker asks for it.
poppler::image PopplerDrawing(const std::string& Pdf, int Page = 0, double Dpi = 72) {
  poppler::set_debug_error_function(Quiet, nullptr);
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(Pdf.data(), int(Pdf.size())));
  return document ? fixtures::PopplerDrawing(*document, Page, Dpi) : poppler::image();
}

int64_t DifferentPixels(const TDIB& Drawn, const TDIB& Expected) {
  if (Drawn.Width() != Expected.Width() || Drawn.Height() != Expected.Height())
    return int64_t(Drawn.Width()) * Drawn.Height() + 1;
  int64_t different = 0;
  for (int32_t y = 0; y < int32_t(Expected.Height()); ++y)
    for (int32_t x = 0; x < int32_t(Expected.Width()); ++x) different += Shade(Drawn, x, y) != Shade(Expected, x, y);
  return different;
}

// Non-white pixels of Drawn: a page drawn with nothing on it is no twin.
int64_t InkedPixels(const TDIB& Drawn) {
  int64_t inked = 0;
  for (int32_t y = 0; y < int32_t(Drawn.Height()); ++y)
    for (int32_t x = 0; x < int32_t(Drawn.Width()); ++x) inked += Shade(Drawn, x, y) != 0xFFFFFF;
  return inked;
}

}  // namespace

// Poppler warns and draws the page whole: the page is drawn, with the
// pixels of its clean twin and of poppler's drawing of the original.
TEST(PdfPageCopy, PopplerWarningsAreNotFailures) {
  using fixtures::TWarned;
  for (const TWarned& c : fixtures::WarnedPages()) {
    SCOPED_TRACE(c.Name);
    TDIB drawn, twin;
    const std::string message = Draw(c.Pdf, drawn);
    EXPECT_EQ(message, "");
    if (!message.empty()) continue;
    EXPECT_GT(InkedPixels(drawn), 0);
    if (!c.Twin.empty()) {
      ASSERT_EQ(Draw(c.Twin, twin), "");
      EXPECT_EQ(DifferentPixels(drawn, twin), 0);
    }
    EXPECT_EQ(DifferentPixels(drawn, PopplerDrawing(c.Pdf)), 0);
  }
}

// Poppler leaves out an image, the data of a stream or a font's glyphs:
// the picture is not the page, and the page is refused.
TEST(PdfPageCopy, WhatPopplerLeavesOutRefusesThePage) {
  for (const fixtures::TWarned& c : fixtures::DroppingPages()) {
    SCOPED_TRACE(c.Name);
    TDIB drawn;
    const std::string message = Draw(c.Pdf, drawn);
    EXPECT_EQ(message.rfind(kRender + "Page 1 cannot be drawn whole: ", 0), 0u) << message;
  }
}

// Whatever names a page draws by, and whatever leads from it to other
// pages, each page of the document is drawn as poppler draws the original.
TEST(PdfPageCopy, EveryPageIsDrawnAsPopplerDrawsTheOriginal) {
  for (const fixtures::TNamed& c : fixtures::NamedPages()) {
    SCOPED_TRACE(c.Name);
    for (int32_t page = 0; page < 2; ++page) {
      SCOPED_TRACE(page + 1);
      TDIB drawn;
      const std::string message = Draw(c.Pdf, drawn, page);
      EXPECT_EQ(message, "");
      if (!message.empty()) continue;
      EXPECT_GT(InkedPixels(drawn), 0);
      EXPECT_EQ(DifferentPixels(drawn, PopplerDrawing(c.Pdf, page)), 0);
    }
  }
}

// A resource list all pages inherit, naming every page's image: a page's
// copy holds the one image the page draws, and the page is drawn with it.
TEST(PdfPageCopy, ASharedResourceListCostsWhatThePageUses) {
  const std::string pdf = fixtures::SharedResourcesPdf(200);
  QPDF document;
  document.processMemoryFile("shared", pdf.data(), pdf.size());
  const std::vector<QPDFObjectHandle> pages = document.getAllPages();
  for (size_t page : {size_t(0), size_t(137)}) {
    const std::string copy = pdfasread::WrittenForPage(document, pages[page]);
    size_t images = 0;
    for (size_t at = copy.find("/Subtype /Image"); at != std::string::npos; at = copy.find("/Subtype /Image", at + 1))
      ++images;
    EXPECT_EQ(images, 1u);
    EXPECT_NE(copy.find("/Im" + std::to_string(page) + " "), std::string::npos);
    TDIB drawn;
    EXPECT_EQ(Draw(pdf, drawn, int32_t(page)), "");
    EXPECT_EQ(DifferentPixels(drawn, PopplerDrawing(pdf, int(page))), 0);
    EXPECT_EQ(Shade(drawn, 100, 100), 0x0000FFu);
  }
}

namespace {

// Data run-length coded as an encoder writes it: runs of 2 to 128 equal
// bytes as 257 - n and the byte, the rest as literal blocks of up to 128,
// the end of data 128.
std::string RunLengthCoded(const std::string& Data) {
  std::string out, literal;
  auto flush = [&] {
    if (literal.empty()) return;
    out += char(literal.size() - 1);
    out += literal;
    literal.clear();
  };
  for (size_t at = 0; at < Data.size();) {
    size_t run = 1;
    while (at + run < Data.size() && run < 128 && Data[at + run] == Data[at]) ++run;
    if (run >= 2) {
      flush();
      out += char(257 - run);
      out += Data[at];
      at += run;
    } else {
      literal += Data[at++];
      if (literal.size() == 128) flush();
    }
  }
  flush();
  return out + char(128);
}

}  // namespace

// An image run-length coded, its filter in an array of one as ImageMagick
// writes it: extracted with its pixels, and its page drawn.
TEST(PdfPageCopy, RunLengthImagesAreExtracted) {
  const int32_t width = 40, height = 30;
  std::string pixels;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const bool ink = x >= 10 && x < 30 && y >= 5 && y < 20;
      pixels += ink ? std::string("\x20\x40\xC0", 3) : std::string(x % 7 == 0 ? "\xF0\xF0\xF0" : "\xFF\xFF\xFF", 3);
    }
  const std::string pdf = fixtures::OnePage(
      "q 40 0 0 30 0 0 cm /Im0 Do Q", "/XObject << /Im0 5 0 R >>",
      {StreamObject("/Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Filter [ /RunLengthDecode ]",
                    RunLengthCoded(pixels))});
  TDIB image;
  const std::string message = MessageOf([&] {
    vcl::TMemoryStream s = fixtures::StreamOf(pdf);
    image.LoadFromStream(s, 0, 0);
  });
  ASSERT_EQ(message, "");
  ASSERT_EQ(image.Width(), uint32_t(width));
  ASSERT_EQ(image.Height(), uint32_t(height));
  int64_t different = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = (size_t(y) * width + x) * 3;
      const uint32_t expected = uint32_t(uint8_t(pixels[at])) + uint32_t(uint8_t(pixels[at + 1])) * 256 +
                                uint32_t(uint8_t(pixels[at + 2])) * 65536;
      different += Shade(image, x, y) != expected;
    }
  EXPECT_EQ(different, 0);
  TDIB drawn;
  EXPECT_EQ(Draw(pdf, drawn), "");
  EXPECT_EQ(DifferentPixels(drawn, PopplerDrawing(pdf)), 0);
}

// The copy carries the form's fields of the page's widgets only; a field
// tree deeper than the copy's count is refused, at 100,000 levels as at
// one level more than the count, and the worker lives on.
TEST(PdfPageCopy, AFormCarriesThePagesFieldsWithinACount) {
  const std::string form = fixtures::FormPdf(3);
  QPDF document;
  document.processMemoryFile("form", form.data(), form.size());
  const std::string copy = pdfasread::WrittenForPage(document, document.getAllPages()[0], 1);
  EXPECT_EQ(copy.find("secondwidget"), std::string::npos);
  EXPECT_NE(copy.find("(l2)"), std::string::npos);
  for (int32_t page = 0; page < 2; ++page) {
    TDIB drawn;
    EXPECT_EQ(Draw(form, drawn, page), "");
    EXPECT_EQ(DifferentPixels(drawn, PopplerDrawing(form, page)), 0);
  }
  const std::string kTooLarge = "PDF parsing error code: 602 (The page rendering would be too large) ";
  const std::string deep = kTooLarge + "Page 1 draws a form field more than 256 levels deep";
  for (int levels : {int(pdflimits::kMaxCopiedFieldLevels) + 1, 100000}) {
    SCOPED_TRACE(levels);
    TDIB drawn;
    EXPECT_EQ(Draw(fixtures::FormPdf(levels), drawn), deep);
  }
  TDIB drawn;
  EXPECT_EQ(Draw(fixtures::FormPdf(int(pdflimits::kMaxCopiedFieldLevels)), drawn), "");
  EXPECT_EQ(Draw(form, drawn, 1), "");
}

// Annotations, optional content and content named again and again are
// counted: one beyond each count refuses the page before poppler loads it.
TEST(PdfPageCopy, WhatTheCopyCarriesIsCounted) {
  const std::string kTooLarge = "PDF parsing error code: 602 (The page rendering would be too large) ";
  TDIB drawn;
  EXPECT_EQ(Draw(fixtures::AnnotatedPdf(int(pdflimits::kMaxCopiedAnnotations) + 1), drawn),
            kTooLarge + "Page 1 has more than 10000 annotations");
  EXPECT_EQ(Draw(fixtures::AnnotatedPdf(30), drawn), "");
  EXPECT_EQ(Draw(fixtures::OptionalContentPdf(int(pdflimits::kMaxCopiedOptionalContent)), drawn),
            kTooLarge + "Page 1 names more than 100000 entries of optional content");
  EXPECT_EQ(Draw(fixtures::OptionalContentPdf(30), drawn), "");
  // 1,025 times 64 KiB: more than the 64 MiB of content a page may draw.
  const std::string repeated = fixtures::RepeatedContentPdf(1025, size_t(64) << 10);
  QPDF document;
  document.processMemoryFile("repeated", repeated.data(), repeated.size());
  EXPECT_THROW(pdfasread::WrittenForPage(document, document.getAllPages()[0], 1), pdflimits::EPdfLimit);
  const std::string fewer = fixtures::RepeatedContentPdf(1023, size_t(64) << 10);
  QPDF again;
  again.processMemoryFile("fewer", fewer.data(), fewer.size());
  EXPECT_NO_THROW(pdfasread::WrittenForPage(again, again.getAllPages()[0], 1));
}

// A page the checks refuse is refused before its copy is made: the JBIG2
// globals of zeros its image names are not decoded for the copy.
TEST(PdfPageCopy, ARefusalOfTheChecksComesBeforeTheCopy) {
  for (pid_t pid : pdfrender::IdleWorkers()) ::kill(pid, SIGKILL);
  TDIB drawn;
  const std::string message = MessageOf([&] {
    // The repository's fuzzing regressions, beside its tests.
    const std::filesystem::path root = std::filesystem::path(IQA_TEST_FIXTURES).parent_path().parent_path();
    drawn.LoadFromFile((root / "fuzz/regressions/pdf/jbig2_globals_of_zeros.pdf").string(), 0, 72);
  });
  EXPECT_EQ(message.rfind("PDF parsing error code: 601 (The page could not be rendered) Page 1 draws an image that "
                          "cannot be decoded",
                          0),
            0u)
      << message;
  int64_t peak = -1;
  for (pid_t pid : pdfrender::IdleWorkers()) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) peak = std::max<int64_t>(peak, std::atoll(line.c_str() + 6) * 1024);
  }
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, int64_t(64) << 20);
}
