// Hostile PDFs: files of a few hundred bytes to a few hundred KB that ask
// for gigabytes or minutes of work get a clear refusal before the work, on
// every entry point; the bytes allocated on the way are counted here
// (operator new of this program) and held below a bound.
//
//   TPeakBytes     the most bytes held through operator new since it began
//   TRenderBoundsFor  other rendering bounds for one test
//   tests: image extraction, opening, metadata and JBIG2 globals, rendering
//          (checks first, then poppler, both in the worker process stopped at
//          its deadline or memory bound; a worker silent, late, crashed or
//          killed meanwhile), the direct decoding of raw images, the real
//          files unchanged (rendered pages as files and as blocks alike),
//          appending (streams copied as stored, the metadata's budget),
//          every stage of a filter chain counted, the
//          placement of an image among megabytes of content, cross-reference
//          and object streams read by the worker within its cap whatever
//          their spelling, files over 2 GiB
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfWorker.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "formats/pdf/PdfWrite.h"
#include "pdf_hostile_fixtures.h"

namespace {
std::atomic<int64_t> gHeld{0}, gPeak{0};
constexpr size_t kHead = 16;

void* Take(size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHead));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, &n, sizeof n);
  const int64_t held = gHeld += int64_t(n);
  int64_t peak = gPeak.load();
  while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
  }
  return p + kHead;
}
void Give(void* q) {
  if (!q) return;
  auto* p = static_cast<unsigned char*>(q) - kHead;
  size_t n;
  std::memcpy(&n, p, sizeof n);
  gHeld -= int64_t(n);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return Take(n); }
void* operator new[](size_t n) { return Take(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Take(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Take(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }

using namespace newvcl32;
using fixtures::MessageOf;

namespace {

// The most bytes held through operator new while it lives, above what was
// held when it began.
struct TPeakBytes {
  int64_t Start = gHeld.load();
  TPeakBytes() { gPeak = Start; }
  int64_t operator()() const { return gPeak.load() - Start; }
};

constexpr int64_t kMiB = int64_t(1) << 20;

std::string LoadMessage(const std::string& pdf, int32_t Dpi, bool Count = false) {
  return MessageOf([&] {
    TMemoryStream s;
    s.WriteBuffer(pdf.data(), int64_t(pdf.size()));
    s.SetPosition(0);
    if (Count) {
      TDIB::CountPagesFromStream(s, false);
      return;
    }
    TDIB d;
    TStringList info;
    d.LoadFromStream(s, 0, Dpi, &info);
  });
}

struct TCase {
  std::string Name, Pdf;
  int32_t Dpi;  // 0: the first image extracted; -1: the pages counted
  std::string Message;
  int64_t MaxBytes;
};

const std::string kImage = "PDF parsing error code: 603 (The image data could not be read or written) ";
const std::string kDamaged = "PDF parsing error code: 409 (Invalid file structure, file is damaged) ";
const std::string kTooLarge = "PDF parsing error code: 602 (The page rendering would be too large) ";
// A refusal for what opening or reading would cost, never taken for damage.
const std::string kCost = "PDF parsing error code: 401 (Could not open input file) ";

// The worker's refusal of an opening that exceeds its cap.
const std::string kOpeningCapped = "(the opening's cap)";

// Each case ends with its message, holding at most MaxBytes on the way
// (while the work refused would take gigabytes).
void ExpectRefused(const std::vector<TCase>& Cases) {
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    TPeakBytes peak;
    const std::string message = LoadMessage(c.Pdf, std::max(c.Dpi, 0), c.Dpi < 0);
    if (c.Message == kOpeningCapped) {
      // Memory or processor time may end the opening first.
      EXPECT_EQ(message.rfind(kCost + "Opening the document needs more than ", 0), 0u) << message;
    } else {
      EXPECT_EQ(message.substr(0, c.Message.size()), c.Message) << message;
    }
    EXPECT_LE(peak(), c.MaxBytes);
  }
}

// Rendering bounds other than the program's for one test.
struct TRenderBoundsFor {
  explicit TRenderBoundsFor(double Seconds, uint64_t MemoryBytes = pdfrender::kRenderMemoryBytes)
      : Before(pdfrender::SetRenderBounds({Seconds, MemoryBytes})) {}
  ~TRenderBoundsFor() { pdfrender::SetRenderBounds(Before); }
  pdfrender::TRenderBounds Before;
};

// The JBIG2 test file with 9 bytes of its global segments changed.
std::string DamagedJbig2() {
  QPDF pdf;
  pdf.processFile(TestDataPath("pdf/ocrmypdf_jbig2.pdf").c_str());
  QPDFObjectHandle globals = pdf.getObjectByID(11, 0);
  std::shared_ptr<Buffer> data = globals.getStreamData(qpdf_dl_generalized);
  std::string bytes(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  for (size_t i = 20; i < 29; ++i) bytes[i] = char(bytes[i] ^ 0xFF);
  globals.replaceStreamData(bytes, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.write();
  std::shared_ptr<Buffer> out = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

}  // namespace

// Small stored samples that widen on decoding: 1 bit per component in RGB
// becomes 24 bits, 2-bit gray 8 bits. The decoded picture is bounded before
// anything of its size is allocated.
TEST(PdfHostile, ImagesThatWidenOnDecodingAreRefusedBeforeTheirPixels) {
  const std::string tooLarge = kImage + "Image data too large: ";
  ExpectRefused({
      {"1-bit RGB", fixtures::ExpandingImagePdf(1, "/DeviceRGB", 1 << 16, 1 << 15), 0, tooLarge + "65536 x 32768", kMiB},
      {"2-bit gray", fixtures::ExpandingImagePdf(2, "/DeviceGray", 1 << 16, 1 << 16), 0, tooLarge + "65536 x 65536",
       kMiB},
      {"1-bit RGB within the old limits", fixtures::ExpandingImagePdf(1, "/DeviceRGB", 30000, 30000), 0,
       tooLarge + "30000 x 30000", kMiB},
      {"CCITT", fixtures::HugeCcittPdf(1 << 20), 0, kImage + "Image data too large: CCITT data", kMiB},
      {"predictor of 2^31-1 columns", fixtures::PredictorColumnsPdf(), 0,
       kImage + "Predictor rows of 2147483647 columns", kMiB},
  });
}

// A raw image goes from the decoder into the image's own block, one row of
// samples at a time: no copy of the picture is held through operator new
// (the block itself is movable memory), and the result is the one the BMP
// file route gives.
TEST(PdfHostile, RawImagesDecodeStraightIntoTheImage) {
  const int32_t side = 1500;
  std::string samples(size_t(side) * side * 3, '\0');
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = char((i * 7) % 251);
  const std::string pdf = fixtures::OneImagePdf(fixtures::StreamObject(
      "/Type /XObject /Subtype /Image /Width 1500 /Height 1500 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /FlateDecode",
      fixtures::Deflate(samples)));
  TMemoryStream s;
  s.WriteBuffer(pdf.data(), int64_t(pdf.size()));
  s.SetPosition(0);
  TDIB direct;
  {
    TPeakBytes peak;
    direct.LoadFromStream(s, 0, 0);
    EXPECT_LT(peak(), 3 * kMiB);  // the picture is 6.4 MiB
  }
  ASSERT_EQ(direct.Width(), 1500u);
  // Samples 3, 4 and 5: red 21, green 28, blue 35.
  EXPECT_EQ(fixtures::Shade(direct, 1, 0), 21u + 28u * 256 + 35u * 65536);
}

// Every image of every test file: the block is byte for byte what loading
// the component's BMP file (or coded file) gives.
TEST(PdfHostile, BlocksMatchTheImageFilesOfEveryTestFile) {
  int images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("pdf"))) {
    if (entry.path().extension() != ".pdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    TPdfComponent pdf;
    if (pdf.LoadFromFile(entry.path().string(), "") != 1) continue;
    const int32_t count = pdf.FindImages();
    for (int32_t i = 1; i <= count; ++i) {
      ASSERT_EQ(pdf.SelectImage(i), 1);
      HGLOBAL block = 0;
      ASSERT_EQ(pdf.SaveImageToBlock(block), 1);
      TMemoryStream file;
      ASSERT_EQ(pdf.SaveImageToStream(file), 1);
      file.SetPosition(0);
      TDIB viaFile;
      viaFile.LoadFromStream(file);
      if (block == 0) continue;  // coded: read from its file in any case
      TDIB viaBlock;
      viaBlock.SetHandle(block);
      EXPECT_EQ(fixtures::Block(viaBlock), fixtures::Block(viaFile));
      ++images;
    }
  }
  EXPECT_GE(images, 3);
}

// Opening: object streams decode within a budget tied to the file's size,
// and the page tree is walked once, bounded, before qpdf walks it; what a
// file would cost beyond them is refused as such, not as damage.
TEST(PdfHostile, OpeningIsBounded) {
  std::string deep = "<< /Type /Page /MediaBox [0 0 612 792] >>";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int i = 0; i < 600; ++i) objects.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R] /Count 1 >>");
  objects.push_back(deep);
  ExpectRefused({
      {"object stream", fixtures::ObjectStreamBombPdf(uint64_t(64) << 20), -1,
       kCost + "Object streams decode to more than 32 MiB", 48 * kMiB},
      {"one page named 20000 times", fixtures::RepeatedPagePdf(20000), -1,
       kCost + "The page tree names pages more than 10000 times over", 48 * kMiB},
      {"page tree 600 levels deep", fixtures::BuildPdf(objects), -1,
       kCost + "The page tree is more than 512 levels deep", 16 * kMiB},
  });
  // Within the bounds, as before: a page named twice is two pages.
  EXPECT_EQ(LoadMessage(fixtures::RepeatedPagePdf(2), -1, true), "");
  TMemoryStream s;
  const std::string twice = fixtures::RepeatedPagePdf(2);
  s.WriteBuffer(twice.data(), int64_t(twice.size()));
  s.SetPosition(0);
  EXPECT_EQ(TDIB::CountPagesFromStream(s, false), 2);
}

// Metadata and JBIG2 global segments are decoded whole, but only as far as
// they can be needed.
TEST(PdfHostile, MetadataAndJbig2GlobalsDecodeWithinSmallBudgets) {
  ExpectRefused({{"JBIG2 globals", fixtures::Jbig2GlobalsBombPdf(uint64_t(64) << 20), 0,
                  kImage + "Image data too large", 4 * kMiB}});
  const std::string pdf = fixtures::MetadataBombPdf(uint64_t(64) << 20);
  TMemoryStream s;
  s.WriteBuffer(pdf.data(), int64_t(pdf.size()));
  s.SetPosition(0);
  TPdfComponent c;
  ASSERT_EQ(c.LoadFromStream(s, ""), 1);
  TPeakBytes peak;
  EXPECT_EQ(c.GetDocumentMetadata(), "");
  EXPECT_EQ(c.LastRenderError(), "Metadata decodes to more than 16 MiB");
  EXPECT_LE(peak(), 40 * kMiB);
}

// A chain whose last filter swallows what the stages before it inflate
// (white space for hexadecimal digits, behind two Flate stages) is counted
// stage by stage: files of about 25 KB and 126 KB that inflate to 11 and 55
// GB are refused by the budget of each use (metadata, content, an image's
// samples) at the stage that exceeds it, not by a deadline.
TEST(PdfHostile, EveryStageOfAFilterChainIsCounted) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>";
  for (const uint64_t mib : {uint64_t(11000), uint64_t(56000)}) {
    SCOPED_TRACE(mib);
    const std::string data = fixtures::SwallowedWhiteSpace(mib);
    const std::string metadata = fixtures::BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
         fixtures::StreamObject("/Type /Metadata /Subtype /XML " + fixtures::kSwallowingFilters, data)});
    EXPECT_LT(metadata.size(), size_t(130) << 10);
    TMemoryStream s;
    s.WriteBuffer(metadata.data(), int64_t(metadata.size()));
    s.SetPosition(0);
    TPdfComponent c;
    ASSERT_EQ(c.LoadFromStream(s, ""), 1);
    EXPECT_EQ(c.GetDocumentMetadata(), "");
    EXPECT_EQ(c.LastRenderError(), "Metadata decodes to more than 16 MiB");
    ExpectRefused({
        {"content", fixtures::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        page, fixtures::StreamObject(fixtures::kSwallowingFilters, data)}),
         18, kTooLarge + "Page 1 draws content of more than 64 MiB", 8 * kMiB},
        {"samples", fixtures::OneImagePdf(fixtures::StreamObject(
                        "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8 " + fixtures::kSwallowingFilters, data)),
         0, kImage + "Image data too large", 8 * kMiB},
    });
  }
  // Within the budgets the chain decodes as ever.
  const std::string text = "<x:xmpmeta/>";
  std::string hex;
  for (unsigned char ch : text) hex += "0123456789ABCDEF"[ch >> 4], hex += "0123456789ABCDEF"[ch & 15];
  const std::string pdf = fixtures::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
       fixtures::StreamObject("/Type /Metadata /Subtype /XML " + fixtures::kSwallowingFilters,
                              fixtures::SwallowedWhiteSpace(4, hex + ">"))});
  TMemoryStream s;
  s.WriteBuffer(pdf.data(), int64_t(pdf.size()));
  s.SetPosition(0);
  TPdfComponent c;
  ASSERT_EQ(c.LoadFromStream(s, ""), 1);
  EXPECT_EQ(c.GetDocumentMetadata(), text);
}

// Rendering: what the page draws is checked before poppler draws it.
TEST(PdfHostile, RenderingChecksWhatThePageDrawsFirst) {
  // A form that draws itself, and one that draws an inline image of 10^8
  // pixels three times: each drawing counts.
  auto formPdf = [](const std::string& FormContent) {
    return fixtures::BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /F 6 0 R "
         ">> >> >>",
         fixtures::StreamObject("", "/F Do"), "null",
         fixtures::StreamObject(
             "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /F 6 0 R >> >>",
             FormContent)});
  };
  const std::string inlineImage = "BI /W 10000 /H 10000 /BPC 8 /CS /G /F /Fl ID xxxx EI\n";
  ExpectRefused({
      {"image of 10^6 x 10^6", fixtures::HugeImagePdf(1000000), 18,
       kTooLarge + "Page 1 draws an image of 1000000 x 1000000 pixels, more than the 134217728 pixels allowed",
       2 * kMiB},
      {"CCITT image of 10^6 x 10^6", fixtures::HugeCcittPdf(1000000), 18,
       kTooLarge + "Page 1 draws an image of 1000000 x 1000000 pixels", 2 * kMiB},
      {"content of 160 MiB", fixtures::ContentBombPdf(uint64_t(160) << 20), 18,
       kTooLarge + "Page 1 draws content of more than 64 MiB", 200 * kMiB},
      {"a form drawing itself", formPdf("/F Do"), 18, kTooLarge + "Page 1 nests forms more than 32 deep", 2 * kMiB},
      {"inline images", formPdf(inlineImage + inlineImage + inlineImage), 18,
       kTooLarge + "Page 1 draws images of more than 268435456 pixels together", 2 * kMiB},
      {"damaged JBIG2 globals", DamagedJbig2(), 18,
       "PDF parsing error code: 601 (The page could not be rendered) Page 1 draws an image that cannot be decoded: Damaged JBIG2 "
       "global data",
       8 * kMiB},
  });
}

// A page's rendering is refused for the pixels its message states: those of
// poppler's picture, the page's sides rounded to whole pixels. A page that
// passes that check here meets the next one, its image.
TEST(PdfHostile, APageIsRefusedForThePixelsItsMessageStates) {
  const std::string image = fixtures::StreamObject(
      "/Type /XObject /Subtype /Image /Width 1000000 /Height 1000000 /ColorSpace /DeviceGray /BitsPerComponent 8", "");
  const std::string drawsImage = kTooLarge + "Page 1 draws an image of 1000000 x 1000000 pixels";
  const struct {
    double Side;
    std::string Message;
  } cases[] = {
      {6477, kTooLarge + "Page 1 at 72 dpi would be 6477 x 6477 pixels, more than the 41943040 pixels allowed"},
      {6476.6, kTooLarge + "Page 1 at 72 dpi would be 6477 x 6477 pixels, more than the 41943040 pixels allowed"},
      {6476, drawsImage},  // 41938576 pixels
      {6476.4, drawsImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Side);
    const std::string message = LoadMessage(fixtures::OneImagePdf(image, c.Side, c.Side), 72);
    EXPECT_EQ(message.substr(0, c.Message.size()), c.Message) << message;
  }
}

// Every page of every test file passes the checks and renders.
TEST(PdfHostile, EveryPageOfTheTestFilesRenders) {
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("pdf"))) {
    if (entry.path().extension() != ".pdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    TPdfComponent pdf;
    if (pdf.LoadFromFile(entry.path().string(), "") != 1) continue;
    for (int32_t page = 1; page <= pdf.PageCount(); ++page) {
      TMemoryStream out;
      EXPECT_EQ(pdf.RenderPageToStream(9, page, 0, out), 1) << page << ": " << pdf.LastRenderError();
    }
  }
}

// A page rendered straight into the image's block holds what its BMP file
// reads as.
TEST(PdfHostile, RenderedBlocksMatchTheRenderedFiles) {
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("pdf"))) {
    if (entry.path().extension() != ".pdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    TPdfComponent pdf;
    if (pdf.LoadFromFile(entry.path().string(), "") != 1) continue;
    TMemoryStream file;
    ASSERT_EQ(pdf.RenderPageToStream(30, 1, 0, file), 1) << pdf.LastRenderError();
    file.SetPosition(0);
    TDIB viaFile;
    viaFile.LoadFromStream(file);
    HGLOBAL block = 0;
    ASSERT_EQ(pdf.RenderPageToBlock(30, 1, block), 1) << pdf.LastRenderError();
    TDIB viaBlock;
    viaBlock.SetHandle(block);
    EXPECT_EQ(fixtures::Block(viaBlock), fixtures::Block(viaFile));
    ++pages;
  }
  EXPECT_GE(pages, 5);
  // A failure hands over no block.
  TPdfComponent pdf;
  HGLOBAL block = 0;
  EXPECT_EQ(pdf.RenderPageToBlock(72, 1, block), 0);
  EXPECT_EQ(block, HGLOBAL(0));
}

namespace {

using fixtures::BytesOf;
using fixtures::StreamOf;
using fixtures::ThreePagePdf;

std::string Stored(QPDFObjectHandle Stream) {
  std::shared_ptr<Buffer> raw = Stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
}

// The document's first page, for following a path of keys from it.
QPDFObjectHandle FirstPage(QPDF& Pdf) { return Pdf.getAllPages().at(0); }

}  // namespace

// Appending rewrites the whole document. Streams the writer could decode
// (filter chains, LZW and ASCII data, the metadata packet) are copied as
// they are stored, so that a few KB of filters cannot make it decode
// gigabytes: each stream below comes out byte for byte as it went in,
// without ever being held decoded.
TEST(PdfHostile, AppendingCopiesStreamsAsStored) {
  const uint64_t zeros = uint64_t(64) << 20;
  struct TAppendCase {
    std::string Name, Pdf;
    std::function<QPDFObjectHandle(QPDF&)> Stream;  // the hostile stream, in the original or the result
    bool ReplacedByPdfA;
  };
  const std::vector<TAppendCase> cases = {
      {"metadata", fixtures::MetadataBombPdf(zeros), [](QPDF& p) { return p.getRoot().getKey("/Metadata"); }, true},
      {"page content", fixtures::ContentBombPdf(zeros), [](QPDF& p) { return FirstPage(p).getKey("/Contents"); },
       false},
      {"JBIG2 globals", fixtures::Jbig2GlobalsBombPdf(zeros),
       [](QPDF& p) {
         return FirstPage(p)
             .getKey("/Resources")
             .getKey("/XObject")
             .getKey("/Im0")
             .getDict()
             .getKey("/DecodeParms")
             .getKey("/JBIG2Globals");
       },
       false},
      {"a stream the page keeps", fixtures::HiddenStreamBombPdf(zeros),
       [](QPDF& p) { return FirstPage(p).getKey("/PieceInfo").getKey("/Kept").getKey("/Private"); }, false},
  };
  const auto page = fixtures::Image(120, 80, pf1bit, [](int32_t x, int32_t y) { return (x / 3 + y / 5) % 2; }, 72);
  for (const TAppendCase& c : cases) {
    QPDF original;
    original.processMemoryFile("original", c.Pdf.data(), c.Pdf.size());
    const std::string stored = Stored(c.Stream(original));
    const std::string filter = c.Stream(original).getDict().getKey("/Filter").unparse();
    for (bool pdfa : {false, true}) {
      SCOPED_TRACE(c.Name + (pdfa ? ", PDF/A" : ""));
      TMemoryStream s = StreamOf(c.Pdf);
      {
        TPeakBytes peak;
        SaveDIBToPdfStream(s, *page, true, nullptr, 80, "Appended", pdfa);
        EXPECT_LE(peak(), 40 * kMiB);  // the metadata's budget is 16 MiB; the rest is held stored
      }
      const std::string result = BytesOf(s);
      QPDF appended;
      appended.processMemoryFile("appended", result.data(), result.size());
      EXPECT_EQ(appended.getAllPages().size(), 2u);
      if (pdfa && c.ReplacedByPdfA) continue;
      QPDFObjectHandle kept = c.Stream(appended);
      ASSERT_TRUE(kept.isStream());
      EXPECT_EQ(kept.getDict().getKey("/Filter").unparse(), filter);
      EXPECT_TRUE(Stored(kept) == stored);
    }
  }
}

// A metadata packet that decodes within the reader's budget goes out
// decoded, as the writer has always written it.
TEST(PdfHostile, AppendingWritesMetadataWithinItsBudgetDecoded) {
  const std::string xmp = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>" +
                          std::string(size_t(1) << 20, ' ') + "<?xpacket end=\"w\"?>";
  for (int times : {1, 2}) {
    SCOPED_TRACE(times);
    const std::string data = times == 1 ? fixtures::Deflate(xmp) : fixtures::Deflate(fixtures::Deflate(xmp));
    TMemoryStream s = StreamOf(fixtures::BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
         fixtures::StreamObject("/Type /Metadata /Subtype /XML " + fixtures::FlateFilter(times), data)}));
    SaveDIBToPdfStream(s, *fixtures::Image(8, 8, pf1bit, 0, 72), true, nullptr, 80, "", false);
    const std::string result = BytesOf(s);
    QPDF appended;
    appended.processMemoryFile("appended", result.data(), result.size());
    QPDFObjectHandle metadata = appended.getRoot().getKey("/Metadata");
    ASSERT_TRUE(metadata.isStream());
    EXPECT_FALSE(metadata.getDict().hasKey("/Filter"));
    EXPECT_TRUE(Stored(metadata) == xmp);
  }
}

// The size an image is drawn at gives its resolution when its data states
// none. The page's content is read within the bounds of the image walk:
// a drawing in front of megabytes of content is still found, one behind
// them is refused, and the page's size gives the resolution instead.
TEST(PdfHostile, ImagePlacementReadsContentWithinBounds) {
  struct TPlacementCase {
    std::string Name, Pdf;
    int32_t XDpi, YDpi;  // the image turned to the portrait page: 50 x 100 pixels
    std::string Refusal;  // ImagePlacement's, empty when it finds the drawing
  };
  const std::vector<TPlacementCase> cases = {
      {"within the bounds, in two parts", fixtures::PlacedImagePdf(1 << 20, 1 << 20, true), 36, 36, ""},
      {"64 MiB after the drawing", fixtures::PlacedImagePdf(0, uint64_t(64) << 20, false), 36, 36, ""},
      {"72 MiB in a part before the drawing", fixtures::PlacedImagePdf(uint64_t(72) << 20, 0, true), 6, 9,
       "Page 1 has content of more than 64 MiB before the image is drawn"},
  };
  for (const TPlacementCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      TMemoryStream s = StreamOf(c.Pdf);
      TDIB d;
      TPeakBytes peak;
      d.LoadFromStream(s, 0, 0);
      EXPECT_LE(peak(), 96 * kMiB);
      ASSERT_EQ(d.Width(), 50u);
      EXPECT_EQ(d.XResolution(), c.XDpi);
      EXPECT_EQ(d.YResolution(), c.YDpi);
    }
    TMemoryStream s = StreamOf(c.Pdf);
    TPdfComponent pdf;
    ASSERT_EQ(pdf.LoadFromStream(s, ""), 1);
    ASSERT_EQ(pdf.FindImages(), 1);
    ASSERT_EQ(pdf.SelectImage(pdf.GetImageID(1)), 1);
    ASSERT_EQ(pdf.SelectPage(1), 1);
    double w = 0, h = 0;
    TPeakBytes peak;
    EXPECT_EQ(pdf.ImagePlacement(w, h), c.Refusal.empty() ? 1 : 0);
    EXPECT_LE(peak(), 80 * kMiB);  // the content is read 64 MiB at most, and held once
    EXPECT_EQ(pdf.LastRenderError(), c.Refusal);
    EXPECT_EQ(w, c.Refusal.empty() ? 200 : 0);
    EXPECT_EQ(h, c.Refusal.empty() ? 100 : 0);
  }
}
// Pages of a few KB that would keep poppler drawing for hours (millions of
// full-page fills, clips, shadings, pattern cells, Type3 glyphs) are refused
// by what their drawing is counted to cost, before poppler draws; the
// deadline (a second here) is not what ends them.
TEST(PdfHostile, DrawingThatTakesHoursIsRefusedByItsCost) {
  TRenderBoundsFor bounds(1);
  std::vector<TCase> cases;
  for (fixtures::TDrawingBomb& bomb : fixtures::DrawingBombs(uint64_t(8) << 20))
    cases.push_back({bomb.Name, std::move(bomb.Pdf), 72, kTooLarge + "Page 1 at 72 dpi would draw more than ",
                     40 * kMiB});
  ExpectRefused(cases);
}

// The worker: one that stays silent, is late, crashes, is killed or leaves
// without a reply gives a failure naming what happened, and this process
// goes on; the next request finds a worker again.
TEST(PdfHostile, TheWorkerEndsWithAResultOrAClearError) {
  TPdfComponent pdf;
  TMemoryStream s = StreamOf(ThreePagePdf());
  ASSERT_EQ(pdf.LoadFromStream(s, ""), 1);
  struct TTrialCase {
    const char* Name;
    pdfrender::TTrial Trial;
    int32_t Code;
    std::string Text;  // the start of it
  };
  const std::vector<TTrialCase> trials = {
      {"silent", pdfrender::trSilent, pdfErrRender, "The PDF renderer did not answer within 1 second"},
      {"busy for ever", pdfrender::trBusy, pdfErrRenderTooLarge,
       "Rendering page 3 needs more than 0.5 seconds of processor time"},
      {"doing nothing", pdfrender::trLate, pdfErrRender, "The PDF worker did nothing for 2.5 seconds and was stopped"},
      {"killed", pdfrender::trKilled, pdfErrRender, "Rendering page 3 ended abnormally (signal 9)"},
      {"aborted", pdfrender::trAborted, pdfErrRender, "Rendering page 3 ended abnormally (signal 6)"},
      {"leaves without a reply", pdfrender::trLeaves, pdfErrRender, "Rendering page 3 ended abnormally (exit code 0)"},
  };
  for (const TTrialCase& c : trials) {
    SCOPED_TRACE(c.Name);
    {
      const pdfrender::TRenderBounds before = pdfrender::SetRenderBounds({0.5, pdfrender::kRenderMemoryBytes, 1});
      pdfrender::SetTrial(c.Trial);
      TMemoryStream out;
      EXPECT_EQ(pdf.RenderPageToStream(72, 3, 0, out), 0);
      pdfrender::SetTrial(pdfrender::trNone);
      pdfrender::SetRenderBounds(before);
      EXPECT_EQ(pdf.LastErrorCode(), c.Code);
      EXPECT_EQ(pdf.LastRenderError().substr(0, c.Text.size()), c.Text) << pdf.LastRenderError();
      EXPECT_EQ(out.Size(), 0);
    }
    TMemoryStream out;
    EXPECT_EQ(pdf.RenderPageToStream(72, 3, 0, out), 1) << pdf.LastRenderError();
  }
}

// Idle workers killed meanwhile are replaced without the caller noticing;
// every worker ended is reaped.
TEST(PdfHostile, AWorkerKilledMeanwhileIsReplaced) {
  TPdfComponent pdf;
  TMemoryStream s = StreamOf(ThreePagePdf());
  ASSERT_EQ(pdf.LoadFromStream(s, ""), 1);
  TMemoryStream first;
  ASSERT_EQ(pdf.RenderPageToStream(72, 1, 0, first), 1) << pdf.LastRenderError();
  const std::vector<pid_t> idle = pdfrender::IdleWorkers();
  ASSERT_FALSE(idle.empty());
  for (pid_t pid : idle) ::kill(pid, SIGKILL);
  TMemoryStream again;
  EXPECT_EQ(pdf.RenderPageToStream(72, 1, 0, again), 1) << pdf.LastRenderError();
  EXPECT_EQ(again.Size(), first.Size());
  for (pid_t pid : idle) {
    EXPECT_EQ(::kill(pid, 0), -1) << "worker " << pid << " not reaped";
    for (pid_t now : pdfrender::IdleWorkers()) EXPECT_NE(now, pid);
  }
  // A document opened while the workers are gone opens as well.
  for (pid_t pid : pdfrender::IdleWorkers()) ::kill(pid, SIGKILL);
  TPdfComponent other;
  s = StreamOf(ThreePagePdf());
  EXPECT_EQ(other.LoadFromStream(s, ""), 1)
      << other.LastRenderError();
  EXPECT_EQ(other.PageCount(), 3);
}

// A worker outlives the call that started it: it must not keep open what
// the program had open without close-on-exec, such as a file it locked
// (whose lock would then outlive the program's own descriptor) or its
// output (whose reader would wait for its end).
TEST(PdfHostile, AWorkerKeepsNoneOfTheProgramsDescriptors) {
  const std::string name = (std::filesystem::temp_directory_path() / ("pdf_worker_inherited_" + std::to_string(::getpid()) + ".lock")).string();
  const int opened = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(opened, 0);
  // Above the descriptors a worker is given, without close-on-exec.
  const int held = ::fcntl(opened, F_DUPFD, 50);
  ::close(opened);
  ASSERT_GE(held, 50);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  for (pid_t pid : pdfrender::IdleWorkers()) ::kill(pid, SIGKILL);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);  // no O_CLOEXEC either
  const int saved = ::dup(1);
  ::dup2(out[1], 1);
  TPdfComponent pdf;
  TMemoryStream s = StreamOf(ThreePagePdf());
  const int32_t loaded = pdf.LoadFromStream(s, "");
  ::dup2(saved, 1);
  ::close(saved);
  ::close(out[1]);
  ASSERT_EQ(loaded, 1) << pdf.LastRenderError();
  ASSERT_FALSE(pdfrender::IdleWorkers().empty());
  ::close(held);
  // The lock went with the program's descriptor, and the pipe's last writer.
  const int again = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(again, 0);
  EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
  ::close(again);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  char c;
  EXPECT_EQ(::read(out[0], &c, 1), 0) << "a worker holds the program's output";
  ::close(out[0]);
  std::remove(name.c_str());
}

// A page whose drawing needs more memory than the renderer may take is
// refused before it is drawn, not with this process out of memory (poppler
// meeting the cap itself: PdfDrawing.DrawingMemoryFollowsThePicture).
TEST(PdfHostile, RenderingWithinTheMemoryBound) {
  if (!pdfrender::RenderMemoryLimited()) GTEST_SKIP() << "no memory limit under a sanitizer";
  TPdfComponent pdf;
  ASSERT_EQ(pdf.LoadFromFile(TestDataPath("pdf/idrbt_cheques_10pages.pdf"), ""), 1);
  {
    // Below what the picture itself takes: not begun.
    TRenderBoundsFor bounds(pdfrender::kRenderSeconds, 16 * kMiB);
    TMemoryStream out;
    EXPECT_EQ(pdf.RenderPageToStream(300, 1, 0, out), 0);
    EXPECT_EQ(pdf.LastErrorCode(), pdfErrRenderTooLarge);
    EXPECT_EQ(pdf.LastRenderError(), "Page 1 at 300 dpi needs more than 16 MiB to draw");
    EXPECT_EQ(out.Size(), 0);
  }
}

namespace {

// Path rewritten by qpdf with object streams (and cross-reference streams),
// linearized when asked.
std::string WithObjectStreams(const std::string& Path, bool Linearize) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(Path.c_str());
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.setObjectStreamMode(qpdf_o_generate);
  w.setLinearization(Linearize);
  w.write();
  std::shared_ptr<Buffer> out = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

}  // namespace

namespace {

// The memory allowed grows with the file's size: 192 MiB for the smallest.
// Under a sanitizer no memory cap is set: the deadline ends the opening.

// A cross-reference stream of Zeros zero bytes as the file's own, its type
// and key spelled with escapes, and the same stream reached only through
// the /Prev of a small, plain one.
std::string EscapedXRefPdf(uint64_t Zeros, const std::string& Type) {
  return fixtures::XRefStreamBombPdf(Zeros, Type + " /Root 1 0 R /Size " + std::to_string(5 + Zeros / 7) +
                                                " /W [1 4 2] " + fixtures::FlateFilter(2));
}

std::string PrevChainPdf(uint64_t Zeros) {
  std::string pdf = EscapedXRefPdf(Zeros, "/Type/X#52ef");
  const size_t bomb = pdf.find("4 0 obj");
  pdf.resize(pdf.rfind("startxref"));
  const size_t plain = pdf.size();
  pdf += "5 0 obj\n" +
         fixtures::StreamObject("/Type /XRef /Size 6 /Index [5 1] /W [1 4 2] /Root 1 0 R /Prev " + std::to_string(bomb),
                                fixtures::XRefEntry(1, uint32_t(plain), 0)) +
         "\nendobj\nstartxref\n" + std::to_string(plain) + "\n%%EOF\n";
  return pdf;
}

// Text replaced by a spelling of the same length, so that no offset moves.
std::string Respelled(std::string Pdf, const std::string& Plain, const std::string& Spelled) {
  const size_t at = Pdf.find(Plain);
  EXPECT_NE(at, std::string::npos) << Plain;
  if (at != std::string::npos) Pdf.replace(at, Plain.size(), Spelled);
  return Pdf;
}

std::string DecoyWords(int Count) {
  std::string words = "/Decoy (";
  for (int i = 0; i < Count; ++i) words += " 9 0 obj ";
  return words + ") /Type /XRef";
}

// A stream of Bytes bytes that reads nothing.
class TSizeOnlyStream : public TStream {
public:
  explicit TSizeOnlyStream(int64_t Bytes) : FBytes(Bytes) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FAt = Origin == soBeginning ? Offset : Origin == soEnd ? FBytes + Offset : FAt + Offset;
    return FAt;
  }
  void SetSize(int64_t) override {}
  int64_t Size() override { return FBytes; }

private:
  int64_t FBytes, FAt = 0;
};

}  // namespace

// What qpdf reads of a file's cross-reference sections while it opens it is
// counted before, as qpdf would read it, however the file spells it: each
// section, and each stream each time a section names it. The refusal names
// the count; files within the counts open.
TEST(PdfHostile, CrossReferenceSectionsAreCountedBeforeTheyAreRead) {
  // Beyond the objects' count (seven bytes a row) and within the entries'.
  const uint64_t zeros = uint64_t(16) << 20;
  const std::string hybrid = fixtures::HybridXRefPdf(1, zeros);
  const std::string entries = kCost + "The document's cross-reference sections list more than 2621440 entries";
  const std::string objects = kCost + "The document has more than 1310720 objects";
  const std::string decoded = kCost + "The document's cross-reference streams decode to more than 128 MiB";
  const std::string parsed = kCost + "The document's cross-reference sections hold more than 16 MiB of dictionaries";
  const std::string indirect = kCost + "The document's cross-reference sections name their ";
  // A dictionary of 1 MiB, read again with its stream by every section.
  const std::string pad = " /Pad (" + std::string(size_t(1) << 20, 'x') + ")";
  ExpectRefused({
      {"cross-reference stream of 16 MiB", fixtures::XRefStreamBombPdf(zeros), -1, objects, 8 * kMiB},
      // 7 GB decoded in all, 1 million entries each time.
      {"one stream named by 1000 classic sections", fixtures::HybridXRefPdf(1000, 7000000), -1, entries, 8 * kMiB},
      {"one stream of one entry and 7 MB named by 1000 sections", fixtures::HybridXRefPdf(1000, 7000000, 1), -1,
       decoded, 8 * kMiB},
      {"one stream with a dictionary of 1 MiB named by 20 sections", fixtures::HybridXRefPdf(20, 70, 1, pad), -1,
       parsed, 8 * kMiB},
      {"16385 sections", fixtures::ClassicChainPdf(16384), -1,
       kCost + "The document has more than 16384 cross-reference sections", 8 * kMiB},
      {"a section naming the one before through a reference", fixtures::ClassicChainPdf(2, "9 0 R"), -1,
       indirect + "/Prev indirectly", 8 * kMiB},
      {"filters named through a reference", fixtures::HybridXRefPdf(1, 7000, 1, " /DecodeParms 9 0 R"), -1,
       indirect + "/DecodeParms indirectly", 8 * kMiB},
      // The spellings the raw bytes do not show.
      {"type escaped", EscapedXRefPdf(zeros, "/Type/X#52ef"), -1, objects, 8 * kMiB},
      {"key and type escaped", EscapedXRefPdf(zeros, "/#54ype /XRe#66"), -1, objects, 8 * kMiB},
      {"hybrid, its key and the stream's type escaped",
       Respelled(Respelled(hybrid, "/Type /XRef ", "/Type/X#52ef"), "/XRefStm", "/XRef#53tm"), 0, objects, 8 * kMiB},
      {"behind the /Prev of a plain stream", PrevChainPdf(zeros), -1, objects, 8 * kMiB},
      {"obj words in a string of its dictionary", EscapedXRefPdf(zeros, DecoyWords(20)), -1, objects, 8 * kMiB},
      {"something before the header", "%junk\n" + fixtures::HybridXRefPdf(1000, 7000000, 1), -1, decoded,
       8 * kMiB},
  });
  // At the counts: 16384 sections, and the entries of one stream of zeros
  // read four times beside the first section's four.
  for (const std::string& pdf :
       {fixtures::ClassicChainPdf(16383), fixtures::HybridXRefPdf(4, uint64_t(655359) * 7)}) {
    TMemoryStream s = StreamOf(pdf);
    EXPECT_EQ(TDIB::CountPagesFromStream(s, false), 1);
  }
}

// What qpdf reads while it opens a file beyond its cross-reference sections
// (an object stream the encryption dictionary lies in) is held by the
// worker's memory cap, whatever the spelling: here a cap of 64 MiB, which
// 33 MiB of zeros reach (the program's, 640 MiB, 64 MiB of them).
TEST(PdfHostile, StreamsReadWhileOpeningAreHeldByTheWorkersCap) {
  const uint64_t zeros = uint64_t(33) << 20;
  {
    struct TOpenMemory {
      const uint64_t Before = pdfrender::SetOpenMemoryBytes(uint64_t(64) << 20);
      ~TOpenMemory() { pdfrender::SetOpenMemoryBytes(Before); }
    } lowered;
    ExpectRefused({
        {"encryption dictionary in an object stream", fixtures::EncryptInObjectStreamPdf(zeros), -1, kOpeningCapped,
         8 * kMiB},
        {"object stream's type escaped",
         Respelled(fixtures::EncryptInObjectStreamPdf(zeros), "/Type /ObjStm ", "/Type/Obj#53tm"), -1,
         kOpeningCapped, 8 * kMiB},
    });
  }
  // Within the program's bounds: the stream read once, or a million objects
  // in a file of 2 MB.
  EXPECT_EQ(LoadMessage(fixtures::XRefStreamBombPdf(70000), -1, true), "");
  EXPECT_EQ(LoadMessage(fixtures::HybridXRefPdf(1, 700000), -1, true), "");
  TMemoryStream s = StreamOf(fixtures::HybridXRefPdf(3, 7000));
  EXPECT_EQ(TDIB::CountPagesFromStream(s, false), 1);
  // A file larger than a PDF may be is refused for its size (a cost)
  // before it is read.
  TSizeOnlyStream huge(int64_t(3) << 30);
  TPdfComponent c;
  EXPECT_EQ(c.LoadFromStream(huge, ""), 0);
  EXPECT_EQ(c.LastErrorCode(), pdflimits::kCostRefusal);
  EXPECT_EQ(c.LastRenderError(), "The file has 3221225472 bytes, more than the 2147483647 bytes a PDF may have");
}

// Files written with object streams and cross-reference streams, plain and
// linearized, open as their originals do.
TEST(PdfHostile, FilesWithCrossReferenceStreamsOpenAsBefore) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("pdf"))) {
    if (entry.path().extension() != ".pdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    TPdfComponent original;
    if (original.LoadFromFile(entry.path().string(), "") != 1) continue;
    for (bool linearized : {false, true}) {
      TMemoryStream s = StreamOf(WithObjectStreams(entry.path().string(), linearized));
      TPdfComponent rewritten;
      ASSERT_EQ(rewritten.LoadFromStream(s, ""), 1) << rewritten.LastRenderError();
      EXPECT_EQ(rewritten.PageCount(), original.PageCount());
      EXPECT_EQ(rewritten.FindImages(), original.FindImages());
    }
    ++files;
  }
  EXPECT_GE(files, 5);
  // 40000 small objects packed in object streams: 9 bytes of the file each.
  // (They open within a fifth of the opening's deadline on a quiet machine;
  // five times as many took half of it on a busy one.)
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle kept = QPDFObjectHandle::newArray();
  for (int i = 0; i < 40000; ++i) kept.appendItem(pdf.makeIndirectObject(QPDFObjectHandle::newInteger(i)));
  pdf.getRoot().replaceKey("/Kept", pdf.makeIndirectObject(kept));
  pdf.getRoot().replaceKey("/Pages", pdf.makeIndirectObject("<< /Type /Pages /Kids [] /Count 0 >>"_qpdf));
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.setObjectStreamMode(qpdf_o_generate);
  w.write();
  std::shared_ptr<Buffer> out = w.getBufferSharedPointer();
  const std::string many(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
  EXPECT_LT(many.size(), size_t(40000) * 10);
  TMemoryStream s = StreamOf(many);
  TPdfComponent component;
  EXPECT_EQ(component.LoadFromStream(s, ""), 1) << component.LastRenderError();
}
