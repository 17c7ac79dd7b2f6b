// Drawing a PDF page in the worker: poppler draws the document as qpdf read
// it, so that it draws exactly what the checks before drawing saw; those
// checks follow everything poppler runs for a page; the worker's memory
// while it draws follows the picture asked for.
//
//   tests: every page of every test file drawn as poppler draws the file
//          itself; a document written as read (no object streams, no
//          encryption, every page kept); readings where qpdf and poppler
//          differ (a byte glued to a number, a missing endstream); forms
//          reached through annotations, pattern cells, glyphs and soft
//          masks; graphics states saved; the drawing memory of a small
//          picture and of nested transparency groups; a scanned JPEG 2000
//          page drawn with its scan, an image asking more than its decoder
//          may have refused
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <signal.h>

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/pdf/worker/PdfAsRead.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "pdf_drawing_fixtures.h"
#include "pdf_fixtures.h"
#include "poppler_drawing_fixtures.h"

using namespace newvcl32;
using fixtures::DifferentPixels;
using fixtures::MessageOf;
using fixtures::PopplerDrawing;
using fixtures::Shade;
using fixtures::TReach;

namespace {

const std::string kTooLarge = "PDF parsing error code: 602 (The page rendering would be too large) ";
const std::string kRender = "PDF parsing error code: 601 (The page could not be rendered) ";

TMemoryStream StreamOf(const std::string& Bytes) {
  TMemoryStream s;
  if (!Bytes.empty()) s.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  s.SetPosition(0);
  return s;
}

// Page Page (from 0) at Dpi through the format dispatch: "" when drawn, the
// failure's text otherwise.
std::string DrawMessage(const std::string& Pdf, int32_t Page, int32_t Dpi, TDIB& Drawn) {
  return MessageOf([&] {
    TMemoryStream s = StreamOf(Pdf);
    Drawn.LoadFromStream(s, Page, Dpi);
  });
}

std::string DrawMessage(const std::string& Pdf, int32_t Page, int32_t Dpi) {
  TDIB drawn;
  return DrawMessage(Pdf, Page, Dpi, drawn);
}

// The content the checks before drawing walk lowered for the renderings
// within its life (PdfWorkerTesting.h).
struct TDrawingContentBytes {
  explicit TDrawingContentBytes(uint64_t Bytes) : Before(pdfrender::SetDrawingContentBytes(Bytes)) {}
  ~TDrawingContentBytes() { pdfrender::SetDrawingContentBytes(Before); }
  TDrawingContentBytes(const TDrawingContentBytes&) = delete;
  TDrawingContentBytes& operator=(const TDrawingContentBytes&) = delete;
  const uint64_t Before;
};


// The worker's peak resident memory while Call ran, in bytes: the idle
// workers are stopped first, so that the one left idle after Call is the
// one that served it; -1 when none is left (it ended or retired, as a
// worker that grew far beyond its start does).
int64_t WorkerPeak(const std::function<void()>& Call) {
  for (pid_t pid : pdfrender::IdleWorkers()) ::kill(pid, SIGKILL);
  Call();
  int64_t peak = -1;
  for (pid_t pid : pdfrender::IdleWorkers()) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) peak = std::max<int64_t>(peak, std::atoll(line.c_str() + 6) * 1024);
  }
  return peak;
}

// A page's content, its parts decoded and joined.
std::string Contents(QPDFObjectHandle Page) {
  std::string text;
  Pl_String into("contents", nullptr, text);
  QPDFPageObjectHelper(Page).pipeContents(&into);
  return text;
}

}  // namespace

// Every page of every test file, drawn by the worker from the document as
// qpdf read it, has the pixels poppler draws from the file itself.
TEST(PdfDrawing, TestFilesDrawAsPopplerDrawsThem) {
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("pdf"))) {
    if (entry.path().extension() != ".pdf") continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(entry.path().filename().string());
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    int32_t count = 0;
    const std::string opened = MessageOf([&] { count = TDIB::CountPagesFromFile(path, false); });
    if (!opened.empty()) continue;  // the damaged file, refused before drawing
    ASSERT_TRUE(document) << "poppler opens what qpdf opens";
    EXPECT_EQ(count, document->pages());
    for (int32_t page = 0; page < count; ++page) {
      SCOPED_TRACE(page);
      TDIB drawn;
      ASSERT_EQ(drawn.LoadFromFile(path, page, 72), 5);
      EXPECT_EQ(DifferentPixels(drawn, PopplerDrawing(*document, page, 72)), 0);
      ++pages;
    }
  }
  EXPECT_GE(pages, 18);
}

// The document as read: every object at top level, decrypted, its pages and
// their content as they were.
TEST(PdfDrawing, ADocumentWrittenAsReadKeepsItsPages) {
  for (const char* name : {"pdf/idrbt_cheques_10pages.pdf", "pdf/ocrmypdf_jbig2.pdf", "pdf/pillow_trailer_loop.pdf"}) {
    SCOPED_TRACE(name);
    QPDF read;
    read.processFile(TestDataPath(name).c_str());
    const std::string written = pdfasread::WrittenAsRead(read);
    EXPECT_EQ(written.find("/ObjStm"), std::string::npos);
    QPDF again;
    again.processMemoryFile("written", written.data(), written.size());
    EXPECT_FALSE(again.anyWarnings());
    std::vector<QPDFObjectHandle> before = read.getAllPages(), after = again.getAllPages();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Contents(after[i]), Contents(before[i]));
  }
  // Encrypted with a user password: written without encryption.
  QPDF plain;
  plain.processFile(TestDataPath("pdf/ocrmypdf_ccitt.pdf").c_str());
  QPDFWriter w(plain);
  w.setOutputMemory();
  w.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  const std::shared_ptr<Buffer> encrypted = w.getBufferSharedPointer();
  QPDF read;
  read.processMemoryFile("encrypted", reinterpret_cast<const char*>(encrypted->getBuffer()), encrypted->getSize(),
                         "user");
  const std::string written = pdfasread::WrittenAsRead(read);
  QPDF again;
  again.processMemoryFile("written", written.data(), written.size());
  EXPECT_FALSE(again.isEncrypted());
  EXPECT_EQ(again.getAllPages().size(), 1u);
}

// Where qpdf and poppler would read the same bytes differently, poppler now
// draws qpdf's reading: what the checks passed is drawn at once, what they
// refuse is refused, never left to the deadline. The well-formed spelling of
// each is refused by the checks. An image whose height qpdf does not read as
// a number is one poppler cannot draw: the page is refused, not drawn
// without it.
TEST(PdfDrawing, PopplerDrawsWhatTheChecksRead) {
  struct TCase {
    std::string Name, Pdf, Message;  // "" when drawn
  };
  const std::vector<TCase> cases = {
      {"a byte glued to an image's height", fixtures::GluedHeightPdf("x"),
       kRender + "Page 1 cannot be drawn whole: Bad image parameters"},
      {"the height well formed", fixtures::GluedHeightPdf(""),
       kTooLarge + "Page 1 draws an image of 30000 x 1000000 pixels, more than the 134217728 pixels allowed"},
      // In content poppler reads the number and then the glued byte: so do
      // the checks.
      {"a byte glued to an inline image's height", fixtures::GluedInlineHeightPdf("x"),
       kTooLarge + "Page 1 draws an image of 30000 x 1000000 pixels, more than the 134217728 pixels allowed"},
      {"content without endstream", fixtures::MissingEndstreamPdf(uint64_t(160) << 20, true), ""},
      {"content with its endstream", fixtures::MissingEndstreamPdf(uint64_t(160) << 20, false),
       kTooLarge + "Page 1 draws content of more than 64 MiB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDIB drawn;
    EXPECT_EQ(DrawMessage(c.Pdf, 0, 72, drawn), c.Message);
    if (c.Message.empty()) {
      EXPECT_EQ(drawn.Width(), 612u);
    }
  }
}

// Content poppler runs of its own for a page is walked as the page's own:
// 12 levels of forms each drawing the next 16 times are refused by the
// content's bound wherever they are drawn from; graphics states saved are
// bounded like forms nested. The content's bound is lowered to 1 MiB for
// the forms (some 2,800 form drawings instead of 180,000): the same
// refusal, reached by the same count, on a small walk.
TEST(PdfDrawing, EverythingAPageRunsIsChecked) {
  struct TCase {
    std::string Name, Pdf, Message;
  };
  const std::string content = kTooLarge + "Page 1 draws content of more than 1 MiB";
  const std::vector<TCase> cases = {
      {"from the page", fixtures::NestedFormsPdf(TReach::Page), content},
      {"from an annotation's appearance", fixtures::NestedFormsPdf(TReach::Annotation), content},
      {"from a tiling pattern's cell", fixtures::NestedFormsPdf(TReach::PatternCell), content},
      {"from a Type3 glyph", fixtures::NestedFormsPdf(TReach::Glyph), content},
      {"from a soft mask", fixtures::NestedFormsPdf(TReach::SoftMask), content},
      {"1,000,000 q", fixtures::SavedStatesPdf(1000000),
       kTooLarge + "Page 1 saves more than 4096 graphics states at once"},
      {"4097 q", fixtures::SavedStatesPdf(4097), kTooLarge + "Page 1 saves more than 4096 graphics states at once"},
      {"4096 q", fixtures::SavedStatesPdf(4096), ""},
      // Drawn a few times, each is harmless.
      {"3 levels from an annotation", fixtures::NestedFormsPdf(TReach::Annotation, 3, 4), ""},
      {"3 levels from a pattern cell", fixtures::NestedFormsPdf(TReach::PatternCell, 3, 4), ""},
      {"3 levels from a glyph", fixtures::NestedFormsPdf(TReach::Glyph, 3, 4), ""},
      {"3 levels from a soft mask", fixtures::NestedFormsPdf(TReach::SoftMask, 3, 4), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The states saved are counted within the content at its full bound (a
    // stream is decoded against it whole before it runs).
    const TDrawingContentBytes lowered(c.Message == content ? uint64_t(1) << 20 : 0);
    EXPECT_EQ(DrawMessage(c.Pdf, 0, 72), c.Message);
  }
}

// The worker's memory while it draws follows the picture and the images
// drawn on it: a 200 x 200 page whose JPEG 2000 image declares 11584 x
// 11584 x 3 samples (1.6 GB as its decoder allocates them) is refused
// before it is drawn, within the drawing memory of its small picture; 8
// transparency groups nested over a page of 20 million pixels (about 800 MB
// as poppler draws them, where the picture's drawing memory is 500 MB) are
// refused by memory, not drawn.
TEST(PdfDrawing, DrawingMemoryFollowsThePicture) {
  if (!pdfrender::RenderMemoryLimited()) GTEST_SKIP() << "no memory limit under a sanitizer";
  const std::string jpx = fixtures::EmptyJpeg2000Pdf(11584);
  std::string message = "not run";
  const int64_t peak = WorkerPeak([&] { message = DrawMessage(jpx, 0, 72); });
  EXPECT_EQ(message, kTooLarge + "Page 1 draws an image that needs more than 512 MiB to decode");
  EXPECT_GT(peak, 0) << "the worker grew far beyond its start";
  EXPECT_LE(peak, int64_t(pdflimits::DrawingMemory(201 * 201)) + (int64_t(128) << 20));

  // Poppler works a few seconds of processor time before memory runs out;
  // the bound here lies far beyond, so that the memory decides.
  const pdfrender::TRenderBounds before = pdfrender::SetRenderBounds({600, pdfrender::kRenderMemoryBytes});
  message = DrawMessage(fixtures::NestedGroupsPdf(8, 4500), 0, 72);
  pdfrender::SetRenderBounds(before);
  EXPECT_TRUE(message == kTooLarge + "Not enough memory to render the page" ||
              message.rfind(kRender + "Rendering page 1 ended abnormally", 0) == 0)
      << message;
}

// A letter page holding a colour scan as JPEG 2000 (4000 x 5000 pixels, 320
// MB in its decoder, beyond the drawing memory of the page's picture at 72
// dpi) is drawn with its scan: the dark block in its middle is dark, its
// white margin white.
TEST(PdfDrawing, AScannedPageIsDrawnWithItsScan) {
  constexpr int32_t kWidth = 4000, kHeight = 5000;
  TDIB scan;
  scan.New(kWidth, kHeight, vcl::pf24bit, 600, 600);
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = scan.ScanLine(y);
    std::memset(row, 0xFF, size_t(kWidth) * 3);
    if (y >= kHeight / 4 && y < kHeight * 3 / 4) std::memset(row + kWidth / 4 * 3, 0x20, size_t(kWidth) / 2 * 3);
  }
  TMemoryStream coded;
  scan.SaveJPEG2000ToStream(coded, false, 50);
  std::string data(size_t(coded.Size()), '\0');
  coded.SetPosition(0);
  coded.ReadBuffer(data.data(), int64_t(data.size()));
  const std::string pdf = fixtures::OneImagePdf(fixtures::StreamObject(
      "/Type /XObject /Subtype /Image /Width 4000 /Height 5000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /JPXDecode",
      data));
  TDIB drawn;
  ASSERT_EQ(DrawMessage(pdf, 0, 72, drawn), "");
  ASSERT_EQ(drawn.Width(), 612u);
  const uint32_t margin = Shade(drawn, 20, 20), middle = Shade(drawn, 306, 396);
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_GT((margin >> (8 * channel)) & 0xFF, 0xE0u) << std::hex << margin;
    EXPECT_LT((middle >> (8 * channel)) & 0xFF, 0x60u) << std::hex << middle;
  }
}
