// PDF output: pages, image coding, information, bookmarks, PDF/A, appends,
// failures. Every written document is read back by qpdf (its --check) and by
// poppler (page count, page sizes and the rendered image).
#define POINTERHOLDER_TRANSITION 4

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "ImageFixtures.h"
#include "TestSupport.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfEdits.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/PdfQueries.h"
#include "formats/pdf/PdfWorkerTesting.h"
#include "formats/pdf/PdfWrite.h"
#include "pdf_hostile_fixtures.h"
#include "support/VersionInfo.h"

using namespace newvcl32;
using fixtures::ExpectMessage;
using fixtures::Image;

namespace {

// ctest runs each test in a process of its own, several at once: the files of
// one must not be the files of another.
std::string Temp(const std::string& name) {
  // Process 4711 asking for "three.pdf" gets a file ending in "pdf_write_4711_three.pdf". The same
  // name asked for twice in one process is the same file, so tests remove what an earlier run may
  // have left before they rely on it being absent.
  return testing::TempDir() + "pdf_write_" + std::to_string(getpid()) + "_" + name;
}

// Copies from the start of the stream for its full size and leaves the position where it was. The
// damaged-data test depends on this: it compares the bytes first and the position afterwards.
std::string Bytes(TMemoryStream& s) { return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size())); }

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison in the caller, not as an error here.
std::string FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The stream is a temporary: it is flushed and closed when the statement ends, so the file can be
// read by name right after the call.
void PutFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Makes a new one-page document in an empty memory stream, without appending. Tests that need
// appends call the save methods themselves.
std::string PdfOf(const TDIB& image, const std::string& bookmark = "", bool pdfa = false,
                  const TStrings* info = nullptr) {
  TMemoryStream s;
  image.SavePDFToStream(s, false, 80, info, bookmark, pdfa);
  return Bytes(s);
}

// qpdf --check through its library: 0 means no errors and no warnings.
int QpdfCheck(const std::string& pdf) {
  // qpdf's job takes its input by file name, so the bytes go through a temporary file, which is
  // removed before the result is judged and does not outlive a failed check.
  const std::string path = Temp("check.pdf");
  PutFile(path, pdf);
  std::ostringstream out;
  // A logger of its own collects what qpdf prints for both output and errors, so the report
  // appears in the failure message below.
  auto logger = QPDFLogger::create();
  logger->setOutputStreams(&out, &out);
  QPDFJob job;
  job.setLogger(logger);
  // Built as a command line is: the program's name first and a null pointer last, which is how the
  // job finds the end. path must live until the job has run.
  const char* argv[] = {"qpdf", "--check", path.c_str(), nullptr};
  job.initializeFromArgv(argv);
  job.run();
  std::remove(path.c_str());
  // The expectation stands inside the helper, so a bad document fails the test even where a caller
  // drops the result. qpdf gives warnings an exit code of their own, so a document that it merely
  // had to repair fails too.
  EXPECT_EQ(job.getExitCode(), 0) << out.str();
  return job.getExitCode();
}

// A document opened by qpdf together with the bytes it reads. qpdf parses objects lazily out of
// the caller's buffer, so data is declared before pdf: it is filled first and destroyed last.
// Bytes that qpdf cannot open make the constructor throw.
struct TOpened {
  std::string data;
  QPDF pdf;
  explicit TOpened(const std::string& bytes) : data(bytes) {
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("test", data.data(), data.size());
  }
  std::vector<QPDFPageObjectHelper> Pages() { return QPDFPageDocumentHelper(pdf).getAllPages(); }
  std::string Info(const char* key) {
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    return info.isDictionary() && info.getKey(key).isString() ? info.getKey(key).getUTF8Value() : "<none>";
  }
  // Returns the stream's data after its filters, or an empty string when the catalog has no
  // metadata stream.
  std::string Metadata() {
    QPDFObjectHandle m = pdf.getRoot().getKey("/Metadata");
    if (!m.isStream()) return "";
    auto b = m.getStreamData();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  }
};

// Lists the images named in the page's resources, in the order of their names and not of their
// drawing. Callers that take element 0 rely on the page having one image.
std::vector<QPDFObjectHandle> PageImages(QPDFPageObjectHelper page) {
  std::vector<QPDFObjectHandle> out;
  for (auto& [name, image] : page.getImages()) out.push_back(image);
  return out;
}

// A page's size in points (1/72 inch), used both for what a test expects and for what poppler
// reports.
struct TPageBox {
  double width, height;
};

// Poppler's view: page sizes in points.
std::vector<TPageBox> PopplerPages(const std::string& pdf) {
  // The copy is declared before the document that reads from it and so outlives it, as locals are
  // destroyed in reverse order.
  std::vector<char> raw(pdf.begin(), pdf.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(raw.data(), int(raw.size())));
  std::vector<TPageBox> out;
  // Data that poppler cannot open gives an empty list, which the page count check in ExpectPages
  // then reports as a difference.
  if (!doc) return out;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> p(doc->create_page(i));
    out.push_back({p->page_rect().width(), p->page_rect().height()});
  }
  return out;
}

// Poppler renders page `index` at dpi: gray levels, row after row.
std::vector<uint8_t> PopplerGray(const std::string& pdf, int index, double dpi, int& w, int& h) {
  // The index counts from 0. The bytes must be a document poppler can open and the index one of
  // its pages, since both results are used directly. The size of the rendered picture comes back
  // through w and h.
  std::vector<char> raw(pdf.begin(), pdf.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(raw.data(), int(raw.size())));
  std::unique_ptr<poppler::page> p(doc->create_page(index));
  poppler::page_renderer r;
  r.set_render_hints(0);  // no smoothing: a pixel at the image's resolution is the image's pixel
  poppler::image img = r.render_page(p.get(), dpi, dpi);
  w = img.width();
  h = img.height();
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y) {
    // Rows are found by the picture's own stride, which may be larger than four bytes times the
    // width.
    const auto* row = reinterpret_cast<const uint8_t*>(img.const_data()) + size_t(y) * size_t(img.bytes_per_row());
    // Each pixel takes four bytes, of which the first three are colours. Their mean does not
    // depend on the colour order: 10, 200 and 30 give 80 either way round.
    for (int x = 0; x < w; ++x) out.push_back(uint8_t((row[4 * x] + row[4 * x + 1] + row[4 * x + 2]) / 3));
  }
  return out;
}

// Share of the image's inner pixels (those whose four neighbours have their
// gray: poppler may blend an edge with its neighbour) whose rendered gray
// lies within `tolerance`.
double RenderedAgreement(const std::string& pdf, int index, const TDIB& image, int tolerance) {
  // Rendering at the image's own resolution puts one rendered pixel on one image pixel, which is
  // what allows the comparison by equal coordinates. The sizes may differ by one, because a page
  // size in points need not come back to a whole number of pixels.
  int w = 0, h = 0;
  const std::vector<uint8_t> gray = PopplerGray(pdf, index, image.XResolution(), w, h);
  EXPECT_NEAR(w, int(image.Width()), 1);
  EXPECT_NEAR(h, int(image.Height()), 1);
  auto source = [&image](int32_t x, int32_t y) { return int(image.GetPixelGray(x, y, gcAverage)); };
  int64_t good = 0, inner = 0;
  // The outermost rows and columns are left out because they lack a neighbour, and the bounds on w
  // and h keep the index inside a rendering that came out one pixel smaller. For a 96 by 64 image,
  // 94 by 62 pixels are candidates.
  for (int32_t y = 1; y + 1 < int32_t(image.Height()) && y < h; ++y)
    for (int32_t x = 1; x + 1 < int32_t(image.Width()) && x < w; ++x) {
      const int v = source(x, y);
      // A pixel next to a different gray is not counted at all, neither as good nor as bad, so the
      // share speaks for flat areas.
      if (source(x - 1, y) != v || source(x + 1, y) != v || source(x, y - 1) != v || source(x, y + 1) != v) continue;
      ++inner;
      if (std::abs(int(gray[size_t(y) * size_t(w) + size_t(x)]) - v) <= tolerance) ++good;
    }
  // An image without any flat area would prove nothing: that fails here, and the return below then
  // avoids dividing by zero.
  EXPECT_GT(inner, 0);
  return inner == 0 ? 0.0 : double(good) / double(inner);
}

// Both readers agree on the pages: count and sizes in points.
void ExpectPages(const std::string& pdf, const std::vector<TPageBox>& boxes) {
  // The qpdf check runs first, so a damaged file is reported with qpdf's own words as well as by
  // any difference in the pages below.
  EXPECT_EQ(QpdfCheck(pdf), 0);
  TOpened doc(pdf);
  auto pages = doc.Pages();
  // The count must match before the loop uses the indexes. A failed ASSERT leaves this helper
  // alone: the calling test goes on after it.
  ASSERT_EQ(pages.size(), boxes.size());
  const auto seen = PopplerPages(pdf);
  ASSERT_EQ(seen.size(), boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    QPDFObjectHandle::Rectangle box = pages[i].getMediaBox().getArrayAsRectangle();
    // The size is the difference of the corners, so a box that does not start at 0 is accepted.
    // The box qpdf reads is held to a tighter bound than the size poppler computes.
    EXPECT_NEAR(box.urx - box.llx, boxes[i].width, 1e-3) << i;
    EXPECT_NEAR(box.ury - box.lly, boxes[i].height, 1e-3) << i;
    EXPECT_NEAR(seen[i].width, boxes[i].width, 1e-2) << i;
    EXPECT_NEAR(seen[i].height, boxes[i].height, 1e-2) << i;
    // A page written by this library carries its picture as one image, so this also catches a page
    // that was split up or left without its image.
    EXPECT_EQ(PageImages(pages[i]).size(), 1u) << i;
  }
}

// A TIFF file around a raw G4 strip, so that our TIFF reader decodes it.
std::string G4Tiff(const std::string& strip, uint32_t w, uint32_t h) {
  // Builds the smallest little-endian TIFF that can hold the strip: header, one directory of eight
  // entries, then the strip. The fourth header byte is a zero, which a string literal cannot add
  // to a std::string, so it is pushed separately.
  std::string t = "II*";
  t.push_back(0);
  // Low byte first, whatever the machine's own order, to match the "II" mark. u32 writes the low
  // half before the high half for the same reason.
  auto u16 = [&t](uint32_t v) { t.push_back(char(v)); t.push_back(char(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  // The directory starts at byte 8, directly behind the header.
  u32(8);
  // Tag and field type, in the ascending order of tags that TIFF asks for. Each value stands at
  // the same index in the array below, so an entry must be added to both, and the count of 8
  // changed with it.
  const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {278, 4}, {279, 4}};
  // The strip's offset is the sum of all that precedes it: 8 for the header, 2 for the entry
  // count, 8 entries of 12 bytes, and 4 for the link to the next directory, which makes 110.
  const uint32_t values[] = {w, h, 1, 4, 0, 8 + 2 + 8 * 12 + 4, h, uint32_t(strip.size())};
  u16(8);
  for (int i = 0; i < 8; ++i) {
    u16(tags[i][0]);
    u16(tags[i][1]);
    u32(1);
    // An entry's value field is four bytes wide. A 16-bit value fills the first two and needs two
    // zero bytes behind it, or the entries that follow would shift.
    if (tags[i][1] == 3) { u16(values[i]); u16(0); } else { u32(values[i]); }
  }
  // A zero link: there is no further directory.
  u32(0);
  return t + strip;
}

// Points are pixels / dpi * 72, for each axis: 2550 pixels at 300 dpi give 612, and 101 pixels
// give 24.24. The last case shows that sizes are not rounded to whole points.
TEST(PdfWrite, PageSizeComesFromPixelsAndResolution) {
  struct Case { int32_t w, h, dpi; double pw, ph; };
  const Case cases[] = {
      {2550, 3300, 300, 612, 792},
      {96, 48, 0, 72, 36},    // no resolution: 96 dpi
      {200, 100, 200, 72, 36},
      {101, 33, 300, 24.24, 7.92},
  };
  for (const Case& c : cases) {
    auto d = fixtures::Blank(c.w, c.h, pf1bit, c.dpi);
    if (c.dpi == 0) {
      // Both header fields are cleared by hand, so the case rests on a header without a resolution
      // and not on what the fixture makes of a dpi of 0.
      d->Header()->biXPelsPerMeter = 0;
      d->Header()->biYPelsPerMeter = 0;
    }
    SCOPED_TRACE(c.w);
    ExpectPages(PdfOf(*d), {{c.pw, c.ph}});
  }
}

TEST(PdfWrite, EachDepthIsCodedAsItsFormatAndReadsBack) {
  // tolerance is the allowed difference in gray levels for one pixel, and share the part of the
  // flat pixels that must keep to it. The two DCT cases get more room in both, since JPEG changes
  // levels.
  struct Case { TPixelFormat pf; std::string filter, colourSpace; int bits; int tolerance; double share; };
  const Case cases[] = {
      {pf1bit, "/CCITTFaxDecode", "/DeviceGray", 1, 0, 0.999},
      {pf4bit, "/FlateDecode", "/Indexed", 4, 2, 0.999},
      {pf8bit, "/DCTDecode", "/DeviceGray", 8, 12, 0.98},
      {pf24bit, "/DCTDecode", "/DeviceRGB", 8, 16, 0.98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // Blocks of levels, so that JPEG keeps them well and a misplaced row shows.
    auto d = Image(96, 64, c.pf, [&](int32_t x, int32_t y) -> uint32_t {
      // A chequerboard of 16-pixel squares: x = 40, y = 10 lies in column 2 of row 0, an even sum,
      // so level is 0. The dark squares also change along one or both axes. That 4-bit pixel gets
      // index 2, and an 8-bit one in the same place gets 40.
      const int level = ((x / 16) + (y / 16)) % 2;
      switch (c.pf) {
        case pf1bit: return uint32_t(level);
        case pf4bit: return uint32_t(level ? 15 : (x / 16) % 8);
        case pf8bit: return uint32_t(level ? 230 : 40 + 20 * (y / 16));
        default: return level ? fixtures::Rgb(250, 250, 250) : fixtures::Rgb(30 * (x / 16), 90, 200 - 40 * (y / 16));
      }
    }, 72);
    // Entry i is made gray i, so the number set for a pixel is also the gray that the comparison
    // reads: index 230 shows as 230.
    if (c.pf == pf8bit)
      for (int i = 0; i < 256; ++i) d->SetPaletteEntry(i, RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0});
    const std::string pdf = PdfOf(*d);
    ExpectPages(pdf, {{96, 64}});
    TOpened doc(pdf);
    QPDFObjectHandle image = PageImages(doc.Pages()[0])[0];
    QPDFObjectHandle dict = image.getDict();
    // One filter is expected, written as a plain name. An array of filters gives an empty string
    // here and fails the comparison.
    EXPECT_EQ(dict.getKey("/Filter").isName() ? dict.getKey("/Filter").getName() : "", c.filter);
    QPDFObjectHandle cs = dict.getKey("/ColorSpace");
    // An indexed colour space is an array that starts with its name, while the device spaces are
    // bare names.
    EXPECT_EQ(cs.isArray() ? cs.getArrayItem(0).getName() : cs.getName(), c.colourSpace);
    EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), c.bits);
    EXPECT_EQ(dict.getKey("/Width").getIntValue(), 96);
    EXPECT_EQ(dict.getKey("/Height").getIntValue(), 64);
    EXPECT_GE(RenderedAgreement(pdf, 0, *d, c.tolerance), c.share);
  }
}

// The left half holds index 1 and the right half index 0, and the palette is then swapped. The
// expected gray is read through the palette, so a writer that goes by the bits alone passes one
// round and fails the other.
TEST(PdfWrite, BothOneBitPolaritiesShowBlackAsBlack) {
  auto d = Image(64, 32, pf1bit, [](int32_t x, int32_t) { return x < 32 ? 1 : 0; }, 72);
  const RGBQUAD white{255, 255, 255, 0}, black{0, 0, 0, 0};
  for (bool whiteFirst : {true, false}) {
    d->SetPaletteEntry(0, whiteFirst ? white : black);
    d->SetPaletteEntry(1, whiteFirst ? black : white);
    // No tolerance: a one-bit page must render in exact black and white. Columns 31 and 32, on
    // either side of the border, drop out as edge pixels, which leaves 1800 of 1860.
    EXPECT_GE(RenderedAgreement(PdfOf(*d), 0, *d, 0), 0.999) << whiteFirst;
  }
}

TEST(PdfWrite, AOneBitChequeIsOneG4ImageOfTheSamePixels) {
  TDIB cheque;
  cheque.LoadFromFile(TestDataPath("cheques/moov_check_front_g4_200dpi.tif"));
  ASSERT_EQ(cheque.PixelFormat(), pf1bit);
  const std::string pdf = PdfOf(cheque);
  // Dividing by 200.0 keeps the fraction, since the cheque's pixels need not make whole inches or
  // points.
  ExpectPages(pdf, {{cheque.Width() / 200.0 * 72, cheque.Height() / 200.0 * 72}});
  TOpened doc(pdf);
  auto images = PageImages(doc.Pages()[0]);
  ASSERT_EQ(images.size(), 1u);
  QPDFObjectHandle dict = images[0].getDict();
  EXPECT_EQ(dict.getKey("/Filter").getName(), "/CCITTFaxDecode");
  // A negative K marks pure two-dimensional coding, Group 4. Zero or a positive value would mean
  // one of the Group 3 forms.
  EXPECT_EQ(dict.getKey("/DecodeParms").getKey("/K").getIntValue(), -1);
  // The stored G4 stream, decoded by our TIFF reader, gives the very pixels.
  auto raw = images[0].getRawStreamData();
  // The raw data is the coded strip as it stands in the file. The decoded data would no longer fit
  // the TIFF built around it.
  const std::string strip(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  TMemoryStream tiff;
  const std::string t = G4Tiff(strip, cheque.Width(), cheque.Height());
  tiff.WriteBuffer(t.data(), int64_t(t.size()));
  tiff.SetPosition(0);
  TDIB back;
  back.LoadFromStream(tiff);
  ASSERT_EQ(back.Width(), cheque.Width());
  ASSERT_EQ(back.Height(), cheque.Height());
  // Differences are summed and checked once, so a shifted image gives one failure with a count
  // instead of one for each pixel.
  int64_t differ = 0;
  for (int32_t y = 0; y < int32_t(back.Height()); ++y)
    for (int32_t x = 0; x < int32_t(back.Width()); ++x)
      differ += back.GetPixelGray(x, y, gcAverage) != cheque.GetPixelGray(x, y, gcAverage);
  EXPECT_EQ(differ, 0);
  // With a tolerance of 127 a rendered pixel has to lie on the right side of the middle: up to 127
  // for black, from 128 for white.
  EXPECT_GE(RenderedAgreement(pdf, 0, cheque, 127), 0.995);

  // Loaded back through the PDF reader, the image is the cheque, pixel for pixel.
  TMemoryStream source;
  source.WriteBuffer(pdf.data(), int64_t(pdf.size()));
  source.SetPosition(0);
  TDIB again;
  EXPECT_EQ(again.LoadFromStream(source), 5);
  ASSERT_EQ(again.Width(), cheque.Width());
  ASSERT_EQ(again.Height(), cheque.Height());
  ASSERT_EQ(again.PixelFormat(), pf1bit);
  // The counter is used again and must start from 0. The sizes were asserted above, so both images
  // can be read at the same coordinates.
  differ = 0;
  for (int32_t y = 0; y < int32_t(again.Height()); ++y)
    for (int32_t x = 0; x < int32_t(again.Width()); ++x)
      differ += again.GetPixelGray(x, y, gcAverage) != cheque.GetPixelGray(x, y, gcAverage);
  EXPECT_EQ(differ, 0);
}

// Checks the same refusal in three places: an empty stream, a stream that already holds a
// document, and a file. The image has to be refused before anything is written, because an append
// would otherwise leave a partly changed document.
TEST(PdfWrite, DepthsTheJpegWriterRefusesWriteNothing) {
  TMemoryStream existing;
  Image(8, 8, pf8bit, 7)->SavePDFToStream(existing, false, 80, nullptr, "", false);
  const std::string before = Bytes(existing);
  for (TPixelFormat pf : {pf15bit, pf16bit, pf32bit}) {
    auto d = fixtures::Blank(8, 8, pf);
    TMemoryStream empty;
    ExpectMessage([&] { d->SavePDFToStream(empty, true, 80, nullptr, "", false); }, "Invalid bit depth !");
    EXPECT_EQ(empty.Size(), 0);
    // The position is put at the start again for each format.
    existing.SetPosition(0);
    ExpectMessage([&] { d->SavePDFToStream(existing, true, 80, nullptr, "A", true); }, "Invalid bit depth !");
    EXPECT_EQ(Bytes(existing), before);
    const std::string path = Temp("refused.pdf");
    // A file left by an earlier run would make the existence check below fail for the wrong
    // reason.
    std::remove(path.c_str());
    ExpectMessage([&] { d->SavePDFToFile(path, true, 80, nullptr, "", false); }, "Invalid bit depth !");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// The list's entries count by position: author, title, subject, keywords, creator, producer, XMP
// metadata. The creator and producer given by the caller are passed over: the first is made from
// the program's version data and the second is fixed.
TEST(PdfWrite, InformationOfANewDocument) {
  SetProgramVersionResource(BuildVersionResource(TProgramVersion{
      {}, 0x0409, 0x04E4, {{"ProductName", "Cheque Image Quality Assessment"}, {"ProductVersion", "3.0"}}}));
  TStringList info;
  for (const char* line : {"Ann Author", "A Title", "Subject", "k1, k2", "their creator", "their producer"})
    info.Add(line);
  info.Add("<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>");
  const std::string pdf = PdfOf(*Image(8, 8, pf8bit, 9), "", false, &info);
  // The version data is shared state of the program and not of the document, so it is cleared
  // before the document without a list is written.
  SetProgramVersionResource({});
  EXPECT_EQ(QpdfCheck(pdf), 0);
  TOpened doc(pdf);
  EXPECT_EQ(doc.Info("/Author"), "Ann Author");
  EXPECT_EQ(doc.Info("/Title"), "A Title");
  EXPECT_EQ(doc.Info("/Subject"), "Subject");
  EXPECT_EQ(doc.Info("/Keywords"), "k1, k2");
  EXPECT_EQ(doc.Info("/Creator"), "Cheque Image Quality Assessment 3.0");
  EXPECT_EQ(doc.Info("/Producer"), "Vantrel PDF Input/Output Library");
  // Entry 6 becomes the metadata stream byte for byte.
  EXPECT_EQ(doc.Metadata(), info.Strings(6));

  // Without a list (and without version data) the fields are empty but ours.
  TOpened bare(PdfOf(*Image(8, 8, pf8bit, 9)));
  EXPECT_EQ(bare.Info("/Author"), "<none>");
  // The creator is name, space, version. With both empty only the space is left.
  EXPECT_EQ(bare.Info("/Creator"), " ");
  EXPECT_EQ(bare.Info("/Producer"), "Vantrel PDF Input/Output Library");
  EXPECT_EQ(bare.Metadata(), "");

  // A short list sets what it has.
  TStringList two;
  two.Add("Only Author");
  two.Add("Only Title");
  TOpened some(PdfOf(*Image(8, 8, pf8bit, 9), "", false, &two));
  EXPECT_EQ(some.Info("/Title"), "Only Title");
  EXPECT_EQ(some.Info("/Subject"), "<none>");
}

// The three images differ in depth, size and resolution, so each page can be told from the others
// by its size. 200 by 100 pixels at 100 dpi, for example, make the page of 144 by 72 points.
TEST(PdfWrite, ThreeAppendsToAFileMakeThreePagesOneTreeAndKeepTheFirstInformation) {
  const std::string path = Temp("three.pdf");
  // The first call appends as well. With no file at the path it has to start a new document.
  std::remove(path.c_str());
  TStringList first, later;
  first.Add("First Author");
  first.Add("First Title");
  later.Add("Later Author");
  later.Add("Later Title");
  auto a = fixtures::Blank(2550, 3300, pf1bit, 300);
  auto b = Image(200, 100, pf24bit, fixtures::Rgb(10, 200, 30), 100);
  auto c = Image(72, 144, pf8bit, 128, 72);
  a->SavePDFToFile(path, true, 80, &first, "Invoices|2024{1,0,1,0,0}", false);
  // Version data is present for the second call alone. The creator read at the end therefore tells
  // which call wrote it last, while author and title must still be those of the first.
  SetProgramVersionResource(BuildVersionResource(TProgramVersion{
      {}, 0x0409, 0x04E4, {{"ProductName", "Later"}, {"ProductVersion", "9.1"}}}));
  // "invoices" differs from the existing bookmark in case. The level is matched all the same, so
  // March goes under the first one and the title keeps its first spelling.
  b->SavePDFToFile(path, true, 80, &later, "invoices|March", false);
  SetProgramVersionResource({});
  c->SavePDFToFile(path, true, 80, &later, "Receipts", false);
  const std::string pdf = FileBytes(path);
  ExpectPages(pdf, {{612, 792}, {144, 72}, {72, 144}});
  TOpened doc(pdf);
  EXPECT_EQ(doc.Info("/Author"), "First Author");
  EXPECT_EQ(doc.Info("/Title"), "First Title");
  EXPECT_EQ(doc.Info("/Creator"), " ");  // rewritten by the last call
  EXPECT_EQ(doc.Info("/Producer"), "Vantrel PDF Input/Output Library");

  // One tree: Invoices (2024, March), Receipts; each new item on its page.
  auto pages = doc.Pages();
  QPDFObjectHandle outlines = doc.pdf.getRoot().getKey("/Outlines");
  QPDFObjectHandle invoices = outlines.getKey("/First");
  QPDFObjectHandle receipts = outlines.getKey("/Last");
  EXPECT_EQ(invoices.getKey("/Title").getUTF8Value(), "Invoices");
  EXPECT_EQ(receipts.getKey("/Title").getUTF8Value(), "Receipts");
  // Object numbers are compared, which shows that the link leads to the very same object and not
  // to a copy with an equal title.
  EXPECT_EQ(invoices.getKey("/Next").getObjGen(), receipts.getObjGen());
  EXPECT_TRUE(receipts.getKey("/Next").isNull());
  // The root counts all visible items: Invoices, 2024, March and Receipts. Invoices counts its two
  // children, and a positive number means that they are shown open.
  EXPECT_EQ(outlines.getKey("/Count").getIntValue(), 4);
  EXPECT_EQ(invoices.getKey("/Count").getIntValue(), 2);
  QPDFObjectHandle y2024 = invoices.getKey("/First"), march = invoices.getKey("/Last");
  EXPECT_EQ(y2024.getKey("/Title").getUTF8Value(), "2024");
  EXPECT_EQ(march.getKey("/Title").getUTF8Value(), "March");
  EXPECT_EQ(y2024.getKey("/Next").getObjGen(), march.getObjGen());
  EXPECT_EQ(march.getKey("/Prev").getObjGen(), y2024.getObjGen());
  EXPECT_EQ(march.getKey("/Parent").getObjGen(), invoices.getObjGen());
  // Invoices still leads to the first page, although the second append passed through it to add
  // March.
  EXPECT_EQ(invoices.getKey("/Dest").getArrayItem(0).getObjGen(), pages[0].getObjectHandle().getObjGen());
  EXPECT_EQ(march.getKey("/Dest").getArrayItem(0).getObjGen(), pages[1].getObjectHandle().getObjGen());
  EXPECT_EQ(receipts.getKey("/Dest").getArrayItem(0).getObjGen(), pages[2].getObjectHandle().getObjGen());
  EXPECT_EQ(march.getKey("/Dest").getArrayItem(3).getNumericValue(), 72);  // the page's top
  // Styles: Invoices plain black; 2024 bold red.
  EXPECT_EQ(invoices.getKey("/F").getIntValue(), 0);
  // In a bookmark's flags bit value 1 is italic and 2 is bold. The path's {1,0,1,0,0} means bold
  // on, italic off and red at 1, so the flags are 2 and the colour is 1, 0, 0.
  EXPECT_EQ(y2024.getKey("/F").getIntValue(), 2);
  EXPECT_EQ(y2024.getKey("/C").getArrayItem(0).getNumericValue(), 1);
  EXPECT_EQ(y2024.getKey("/C").getArrayItem(1).getNumericValue(), 0);

  // The library's own reader agrees.
  EXPECT_EQ(TDIB::CountPagesFromFile(path, false), 3);
  EXPECT_EQ(TDIB::CountPagesFromFile(path, true), 3);
  TStringList read;
  TDIB second;
  // Pages count from 0 here, so 1 is the second page, the 200 by 100 image. Its colours may be off
  // by a few levels, as a 24-bit image is stored as JPEG.
  EXPECT_EQ(second.LoadFromFile(path, 1, 0, &read), 5);
  EXPECT_EQ(second.Width(), 200u);
  EXPECT_EQ(second.Height(), 100u);
  EXPECT_EQ(second.XResolution(), 100);
  EXPECT_NEAR(second.GetPixelRGB(100, 50).rgbGreen, 200, 8);
  EXPECT_NEAR(second.GetPixelRGB(100, 50).rgbRed, 10, 8);
  // The information comes back in the order in which a caller passes it for writing, so entry 5 is
  // the producer.
  ASSERT_EQ(read.Count(), 7);
  EXPECT_EQ(read[0], "First Author");
  EXPECT_EQ(read[1], "First Title");
  EXPECT_EQ(read[5], "Vantrel PDF Input/Output Library");
  std::remove(path.c_str());
}

TEST(PdfWrite, AppendingToAStreamRewritesTheWholeDocument) {
  TMemoryStream s;
  Image(40, 20, pf8bit, 50, 72)->SavePDFToStream(s, true, 80, nullptr, "One", false);
  // The position is left at the end: the append reads the whole stream.
  Image(20, 40, pf1bit, 1, 72)->SavePDFToStream(s, true, 80, nullptr, "Two", false);
  // The second append found the position at the end and this one finds it at the start. Both must
  // give the same kind of result, one document with a page more.
  s.SetPosition(0);
  Image(30, 30, pf4bit, 3, 72)->SavePDFToStream(s, true, 80, nullptr, "One|Sub", false);
  ExpectPages(Bytes(s), {{40, 20}, {20, 40}, {30, 30}});
  // Without Append the stream takes a new document at its position.
  TMemoryStream fresh;
  // Each write goes in at the current position, so the second document follows the first instead
  // of replacing it. The search from byte 1 skips the first header and has to find another.
  Image(10, 10, pf8bit, 1, 72)->SavePDFToStream(fresh, false, 80, nullptr, "", false);
  Image(10, 10, pf8bit, 1, 72)->SavePDFToStream(fresh, false, 80, nullptr, "", false);
  EXPECT_NE(Bytes(fresh).find("%PDF-", 1), std::string::npos);
}

TEST(PdfWrite, DamagedOrForeignDataIsRefusedAndKept) {
  const std::string good = PdfOf(*Image(16, 16, pf8bit, 3, 72));
  // The replaced name is as long as the original, so the file's cross-reference offsets stay right
  // and the page tree is the one thing broken. The cut file loses its end, where the trailer
  // stands.
  const std::string cases[] = {
      "this is not a PDF at all",
      good.substr(0, good.size() / 2),                                 // cut short
      std::string(good).replace(good.find("/Pages"), 6, "/Pagez"),      // no page tree
  };
  const std::string prefix = "PDF parsing error code: 409 (Invalid file structure, file is damaged) ";
  auto d = Image(8, 8, pf8bit, 1);
  for (const std::string& bad : cases) {
    TMemoryStream s;
    s.WriteBuffer(bad.data(), int64_t(bad.size()));
    // A position that is neither the start nor the end, so that one moved during the refused
    // append and not put back would show.
    s.SetPosition(3);
    const std::string message = fixtures::MessageOf([&] { d->SavePDFToStream(s, true, 80, nullptr, "X", false); });
    // The start of the message is compared, because what follows it depends on the kind of damage.
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
    EXPECT_EQ(Bytes(s), bad);
    EXPECT_EQ(s.Position(), 3);

    const std::string path = Temp("damaged.pdf");
    PutFile(path, bad);
    EXPECT_THROW(d->SavePDFToFile(path, true, 80, nullptr, "", false), Exception);
    EXPECT_EQ(FileBytes(path), bad);
    std::remove(path.c_str());
  }
}

TEST(PdfWrite, OtherProducersDocumentsTakeAPageOrAreRefusedWhenDamaged) {
  const std::string path = Temp("other.pdf");
  for (const char* name : {"ocrmypdf_ccitt.pdf", "ocrmypdf_jbig2.pdf", "idrbt_cheques_10pages.pdf"}) {
    SCOPED_TRACE(name);
    // Works on a copy, so the shared test data stays as it is for the other tests.
    PutFile(path, FileBytes(TestDataPath(std::string("pdf/") + name)));
    // Counted before the append and converted at once: the temporary document is gone after this
    // line.
    const int32_t pages = int32_t(TOpened(FileBytes(path)).Pages().size());
    Image(72, 36, pf8bit, 1, 72)->SavePDFToFile(path, true, 80, nullptr, "Added", true);
    const std::string pdf = FileBytes(path);
    EXPECT_EQ(QpdfCheck(pdf), 0);
    EXPECT_EQ(PopplerPages(pdf).size(), size_t(pages + 1));
    const TPageBox last = PopplerPages(pdf).back();
    EXPECT_NEAR(last.width, 72, 1e-3);
    EXPECT_NEAR(last.height, 36, 1e-3);
  }
  // Damaged documents that qpdf could only repair stay as they are.
  for (const char* name : {"ocrmypdf_invalid.pdf", "pillow_trailer_loop.pdf"}) {
    SCOPED_TRACE(name);
    const std::string bad = FileBytes(TestDataPath(std::string("pdf/") + name));
    PutFile(path, bad);
    const std::string message =
        fixtures::MessageOf([&] { Image(8, 8, pf8bit, 1)->SavePDFToFile(path, true, 80, nullptr, "", false); });
    // rfind with a start of 0 can match at the beginning alone, so this tests that the message
    // starts with the given text.
    EXPECT_EQ(message.rfind("PDF parsing error code: 409 (Invalid file structure, file is damaged) ", 0), 0u) << message;
    EXPECT_EQ(FileBytes(path), bad);
  }
  std::remove(path.c_str());
}

// A document written by the worker that holds it open (asked about and
// drawn before) is the document a worker that opens it afresh writes, byte
// for byte.
TEST(PdfWrite, TheWorkerHoldingTheDocumentWritesWhatAFreshOneWrites) {
  const std::string path = Temp("held.pdf");
  auto written = [&](bool Held) {
    TPdfComponent pdf;
    EXPECT_EQ(pdf.LoadFromFile(path, ""), 1) << pdf.LastRenderError();
    // The held run first asks for the images and draws a page, so a worker has already worked on
    // the document. The other run stops the idle workers after loading, so the writing needs one
    // that opens the file anew. The edit that follows is the same in both.
    if (Held) {
      pdf.FindImages();
      TMemoryStream page;
      pdf.RenderPageToStream(30, 1, 0, page);
    } else {
      pdfrender::StopIdleWorkers();
    }
    EXPECT_EQ(pdf.SetInformation(1, "Held"), 1);
    TMemoryStream out;
    EXPECT_EQ(pdf.SaveToStream(out), 1) << pdf.LastRenderError();
    std::string bytes(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
    // The second part of the identifier is new with every writing.
    for (size_t at = bytes.find("/ID ["); at != std::string::npos; at = bytes.find("/ID [", at + 1)) {
      const size_t second = bytes.find("><", at), end = bytes.find('>', second + 2);
      if (second != std::string::npos && end != std::string::npos)
        std::fill(bytes.begin() + long(second) + 2, bytes.begin() + long(end), '0');
    }
    return bytes;
  };
  for (const char* name : {"ocrmypdf_ccitt.pdf", "ocrmypdf_jbig2.pdf", "idrbt_cheques_10pages.pdf", "ocrmypdf_skew.pdf"}) {
    SCOPED_TRACE(name);
    PutFile(path, FileBytes(TestDataPath(std::string("pdf/") + name)));
    const std::string held = written(true);
    EXPECT_EQ(QpdfCheck(held), 0);
    // Compared as one truth value, so a difference does not print two whole binary documents.
    EXPECT_TRUE(held == written(false));
  }
  std::remove(path.c_str());
}

// The worker writes an append from the document it holds open, edited
// where it is: the next writing of the same component starts again from
// the document as loaded, not from the one the last writing made. A
// document without an identifier has the same first part each time.
TEST(PdfWrite, AComponentWritingTwiceWritesTheSameAppendTwice) {
  // Takes the last identifier in the file, as an append writes its trailer behind the older ones,
  // and returns the text up to the end of its first part. It gives an empty string when there is
  // none.
  auto firstID = [](const std::string& Pdf) {
    const size_t at = Pdf.rfind("/ID [<");
    return at == std::string::npos ? std::string() : Pdf.substr(at, Pdf.find('>', at) - at);
  };
  TPdfComponent pdf;
  TMemoryStream original = fixtures::StreamOf(fixtures::ThreePagePdf());
  ASSERT_EQ(pdf.LoadFromStream(original, ""), 1) << pdf.LastRenderError();
  // The new page's number is returned: three pages are there, so it becomes the fourth.
  ASSERT_EQ(pdf.NewPage(), 4);
  std::string written[2];
  for (std::string& w : written) {
    // An identifier made afresh takes the time to the second: the second
    // writing comes in another.
    if (&w == &written[1]) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    TMemoryStream out;
    ASSERT_EQ(pdf.SaveToStream(out), 1) << pdf.LastRenderError();
    w = Bytes(out);
    QPDF q;
    q.processMemoryFile("written", w.data(), w.size());
    // Four pages both times. If the second writing started from the result of the first, it could
    // carry the edits twice.
    EXPECT_EQ(q.getAllPages().size(), 4u);
  }
  // Two missing identifiers would compare as equal, so the first is required to exist before the
  // comparison means anything.
  EXPECT_FALSE(firstID(written[0]).empty());
  EXPECT_EQ(firstID(written[0]), firstID(written[1]));
}

// The document gets a folder of its own, so that counting the folder's entries shows whether a
// temporary file was left behind.
TEST(PdfWrite, AFileIsReplacedOnlyByACompleteDocument) {
  const std::string dir = Temp("replace_dir");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  const std::string path = dir + "/doc.pdf";
  Image(16, 16, pf8bit, 3, 72)->SavePDFToFile(path, true, 80, nullptr, "", false);
  const std::string before = FileBytes(path);
  // A refused image leaves the good file and no temporary one.
  EXPECT_THROW(fixtures::Blank(8, 8, pf16bit)->SavePDFToFile(path, true, 80, nullptr, "", false), Exception);
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // Without Append the file is replaced by a one-page document.
  Image(16, 16, pf8bit, 3, 72)->SavePDFToFile(path, false, 80, nullptr, "", false);
  ExpectPages(FileBytes(path), {{16, 16}});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // A folder that does not exist: the output cannot be opened.
  ExpectMessage([&] { Image(4, 4, pf8bit, 3, 72)->SavePDFToFile(dir + "/none/x.pdf", false, 80, nullptr, "", false); },
                "PDF parsing error code: 403 (Could not open output file) " + dir + "/none/x.pdf: No such file or directory");
  std::filesystem::remove_all(dir);
}

// Writing through a link has to change the file it points to. Putting a new file at the link's own
// name would leave the target without the second page and turn the link into a plain file.
TEST(PdfWrite, AReplacedFileKeepsItsPermissionsAndItsLinks) {
  namespace fs = std::filesystem;
  const std::string dir = Temp("links_dir");
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/doc.pdf", link = dir + "/link.pdf";
  Image(16, 16, pf8bit, 3, 72)->SavePDFToFile(path, true, 80, nullptr, "", false);
  // Owner read and write plus group read, chosen to differ from usual defaults, so a file newly
  // created in its place would show other permissions.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The target is relative and is looked up from the link's own folder, not from the folder the
  // test runs in.
  fs::create_symlink("doc.pdf", link);
  Image(8, 8, pf8bit, 3, 72)->SavePDFToFile(link, true, 80, nullptr, "", false);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ExpectPages(FileBytes(path), {{16, 16}, {8, 8}});
  // The document and the link, and no temporary file besides them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
  fs::remove_all(dir);
}

// The format is chosen by the file name's extension, here in capitals, and a second save to the
// same name adds a page.
TEST(PdfWrite, SaveToFileAppendsPdfPages) {
  const std::string path = Temp("by_name.PDF");
  std::remove(path.c_str());
  Image(72, 72, pf8bit, 3, 72)->SaveToFile(path);
  Image(144, 72, pf1bit, 0, 72)->SaveToFile(path);
  ExpectPages(FileBytes(path), {{72, 72}, {144, 72}});
  std::remove(path.c_str());
}

TEST(PdfWrite, PdfAFilesCarryIdentificationAndOutputIntent) {
  TStringList info;
  // The angle brackets and the ampersand have to be escaped in the XMP text, while the plain
  // information strings need no such thing. The empty third entry stands for a subject that must
  // not be written.
  for (const char* line : {"Ann <Author>", "Title & more", "", "scan", "", ""}) info.Add(line);
  auto d = Image(60, 40, pf24bit, fixtures::Rgb(200, 20, 20), 150);
  const std::string path = Temp("pdfa.pdf");
  std::remove(path.c_str());
  d->SavePDFToFile(path, true, 80, &info, "Scans{0,1,0,0,0.5}", true);
  // Appends without an information list. The metadata read below must still carry the author and
  // title given with the first page.
  Image(60, 40, pf1bit, 0, 150)->SavePDFToFile(path, true, 80, nullptr, "Scans|Two", true);
  const std::string pdf = FileBytes(path);
  std::remove(path.c_str());
  ExpectPages(pdf, {{28.8, 19.2}, {28.8, 19.2}});

  TOpened doc(pdf);
  const std::string xmp = doc.Metadata();
  EXPECT_NE(xmp.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  EXPECT_NE(xmp.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
  EXPECT_NE(xmp.find("<rdf:li>Ann &lt;Author&gt;</rdf:li>"), std::string::npos);
  EXPECT_NE(xmp.find(">Title &amp; more</rdf:li>"), std::string::npos);
  EXPECT_NE(xmp.find("<pdf:Keywords>scan</pdf:Keywords>"), std::string::npos);
  EXPECT_NE(xmp.find("<pdf:Producer>Vantrel PDF Input/Output Library</pdf:Producer>"), std::string::npos);
  EXPECT_NE(xmp.find("<xmp:CreatorTool> </xmp:CreatorTool>"), std::string::npos);
  EXPECT_EQ(xmp.find("dc:description"), std::string::npos);  // no subject, no entry
  EXPECT_EQ(doc.Info("/Subject"), "<none>");
  QPDFObjectHandle metadata = doc.pdf.getRoot().getKey("/Metadata");
  EXPECT_TRUE(metadata.getDict().getKey("/Filter").isNull());  // XMP stays readable
  EXPECT_EQ(metadata.getDict().getKey("/Subtype").getName(), "/XML");

  QPDFObjectHandle intents = doc.pdf.getRoot().getKey("/OutputIntents");
  ASSERT_TRUE(intents.isArray());
  ASSERT_EQ(intents.getArrayNItems(), 1);  // the append adds no second one
  QPDFObjectHandle intent = intents.getArrayItem(0);
  EXPECT_EQ(intent.getKey("/S").getName(), "/GTS_PDFA1");
  EXPECT_EQ(intent.getKey("/OutputConditionIdentifier").getUTF8Value(), "sRGB IEC61966-2.1");
  QPDFObjectHandle profile = intent.getKey("/DestOutputProfile");
  ASSERT_TRUE(profile.isStream());
  EXPECT_EQ(profile.getDict().getKey("/N").getIntValue(), 3);
  auto icc = profile.getStreamData();
  // An ICC header is 128 bytes long. With that length assured, the fixed positions 8, 16 and 36
  // can be read below.
  ASSERT_GT(icc->getSize(), 128u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icc->getBuffer()) + 36, 4), "acsp");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icc->getBuffer()) + 16, 4), "RGB ");
  EXPECT_EQ(icc->getBuffer()[8], 2);  // ICC version 2

  EXPECT_FALSE(doc.pdf.isEncrypted());
  QPDFObjectHandle id = doc.pdf.getTrailer().getKey("/ID");
  ASSERT_TRUE(id.isArray());
  EXPECT_EQ(id.getArrayNItems(), 2);
  // A comparison of text, which orders versions correctly as long as each part is a single digit.
  EXPECT_LE(doc.pdf.getPDFVersion(), "1.7");
  // PDF/A's binary comment follows the header; every stream's data ends
  // with an end of line before its endstream.
  EXPECT_GE(uint8_t(pdf[pdf.find('\n') + 2]), 128);
  size_t streams = 0, withNewline = 0;
  for (size_t at = pdf.find("endstream"); at != std::string::npos; at = pdf.find("endstream", at + 1)) {
    ++streams;
    // Accepts a line feed or a carriage return directly before the word. The index cannot fall
    // below 0, because the document starts with its header.
    withNewline += pdf[at - 1] == '\n' || pdf[at - 1] == '\r';
  }
  EXPECT_GT(streams, 0u);
  EXPECT_EQ(withNewline, streams);
}

// A path is split at "|", each level may end in {bold,italic,red,green,blue}, and blanks around
// titles are dropped. An empty title ends the path, but a level with a style and no title, like
// "{1}", still counts.
TEST(PdfWrite, BookmarkPaths) {
  struct Level { std::string title; bool bold, italic; double r, g, b; };
  struct Case { std::string path; std::vector<Level> levels; };
  // In "T{ 1 , 2 ,1,,2}" bold is 1 and so on, italic is 2 and so off, red is 1, the empty green is
  // 0, and blue is cut from 2 to 1. A number with an exponent and "inf" both give 0.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"Invoices|2024{1,0,1,0,0}", {{"Invoices", false, false, 0, 0, 0}, {"2024", true, false, 1, 0, 0}}},
      {" A | B ", {{"A", false, false, 0, 0, 0}, {"B", false, false, 0, 0, 0}}},
      {"A||B", {{"A", false, false, 0, 0, 0}}},      // an empty level ends the path
      {"A|", {{"A", false, false, 0, 0, 0}}},
      {"|A", {}},
      {"T {0,1}", {{"T", false, true, 0, 0, 0}}},     // missing fields: off and 0
      {"T{1,1,0.5,0.25,x}", {{"T", true, true, 0.5, 0.25, 0}}},  // no parse: 0
      {"T{ 1 , 2 ,1,,2}", {{"T", true, false, 1, 0, 1}}},       // kept within 0 to 1
      {"T{1,0,0,5}", {{"T", true, false, 0, 1, 0}}},            // "5}" holds no comma decimals
      {"T{0,0,+.5,1e-1,inf}", {{"T", false, false, 0.5, 0, 0}}},
      {"T{1", {{"T{1", false, false, 0, 0, 0}}},                // no closing brace: all title
      {"{1}", {{"", true, false, 0, 0, 0}}},
  };
  // The count is asserted before the levels are compared one by one. The colours used can be
  // compared exactly, since 0, 0.25, 0.5 and 1 have exact binary forms.
  for (const Case& c : cases) {
    const auto levels = ParsePdfBookmarkPath(c.path);
    ASSERT_EQ(levels.size(), c.levels.size()) << c.path;
    for (size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(levels[i].Title, c.levels[i].title) << c.path;
      EXPECT_EQ(levels[i].Bold, c.levels[i].bold) << c.path;
      EXPECT_EQ(levels[i].Italic, c.levels[i].italic) << c.path;
      EXPECT_EQ(levels[i].Red, c.levels[i].r) << c.path;
      EXPECT_EQ(levels[i].Green, c.levels[i].g) << c.path;
      EXPECT_EQ(levels[i].Blue, c.levels[i].b) << c.path;
    }
  }
}

// A locale that writes decimals with a comma, for C and C++ formatting alike.
struct TCommaLocale {
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // Holds the earlier settings and puts them back on destruction, so a test that ends early does
  // not leave the comma to whatever runs after it.
  std::locale saved;
  std::string savedC;
  // Setting the global locale returns the one before it, which is how saved gets its value. The
  // new locale takes ownership of the facet and deletes it with its last copy.
  TCommaLocale() : saved(std::locale::global(std::locale(std::locale::classic(), new Comma))) {
    // A null name asks for the current setting without changing it. The text is copied, because
    // the next setlocale call may overwrite it.
    savedC = std::setlocale(LC_NUMERIC, nullptr);
    // Takes the first of these locales that is installed. If there is none, the C side stays as it
    // was and the comma applies to C++ streams alone.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "it_IT.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
  }
  ~TCommaLocale() {
    // The order matters: installing a named C++ locale sets the C locale as well, so the saved
    // numeric setting goes back last.
    std::locale::global(saved);
    std::setlocale(LC_NUMERIC, savedC.c_str());
  }
};

TEST(PdfWrite, NumbersUseAPointWhateverTheLocale) {
  TCommaLocale comma;
  EXPECT_EQ(ParsePdfBookmarkPath("T{0,0,0.5,0.25,1}")[0].Red, 0.5);
  // Four decimals at most, without trailing zeros: 1/3 gives 0.3333 and 7.9200001 gives 7.92. A
  // tiny negative value gives "0" and not "-0".
  const struct { double v; const char* text; } numbers[] = {
      {612, "612"}, {24.24, "24.24"}, {0.5, "0.5"}, {-0.00001, "0"}, {7.9200001, "7.92"}, {1.0 / 3, "0.3333"}};
  for (const auto& n : numbers) EXPECT_EQ(FormatPdfNumber(n.v), n.text);
  auto d = Image(101, 33, pf8bit, 3, 300);
  const std::string pdf = PdfOf(*d, "T{0,0,0.5,0.25,1}");
  // 101 pixels at 300 dpi are 24.24 points. The page size is searched for as plain text in the
  // file, where a comma from the locale would show directly.
  EXPECT_NE(pdf.find("24.24"), std::string::npos);
  ExpectPages(pdf, {{24.24, 7.92}});
  TOpened doc(pdf);
  QPDFObjectHandle colour = doc.pdf.getRoot().getKey("/Outlines").getKey("/First").getKey("/C");
  EXPECT_EQ(colour.getArrayItem(0).getNumericValue(), 0.5);
  EXPECT_EQ(colour.getArrayItem(1).getNumericValue(), 0.25);
}

TEST(PdfComponentWrite, BitmapFilesOfEveryDepthBecomePageImages) {
  const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf24bit};
  for (TPixelFormat pf : formats) {
    SCOPED_TRACE(int(pf));
    auto d = Image(40, 24, pf, [pf](int32_t x, int32_t y) -> uint32_t {
      // Squares of 8 pixels, the first of them "on". Depths with a palette use indexes 1 and 0,
      // and 24 bits use the two colours directly.
      const bool on = (x / 8 + y / 8) % 2 == 0;
      return pf == pf24bit ? (on ? fixtures::Rgb(200, 40, 10) : fixtures::Rgb(20, 220, 90)) : on ? 1 : 0;
    }, 72);
    if (pf == pf8bit) {
      // RGBQUAD lists blue first, so entry 0 is pure blue and entry 1 pure red. A mix-up of the
      // channels or a change to gray shows at once.
      d->SetPaletteEntry(0, RGBQUAD{255, 0, 0, 0});  // a colour palette stays a colour palette
      d->SetPaletteEntry(1, RGBQUAD{0, 0, 255, 0});
    }
    TMemoryStream bmp;
    d->SaveBMPToStream(bmp);
    bmp.SetPosition(0);
    TPdfComponent pdf;
    ASSERT_EQ(pdf.SetPageDimensions(40, 24), 1);
    const int32_t id = pdf.AddImageFromStream(bmp, 1);
    ASSERT_GT(id, 0);
    ASSERT_EQ(pdf.SelectImage(id), 1);
    // The image covers the whole page of 40 by 24 points, so a rendering at 72 dpi puts one image
    // pixel on one rendered pixel.
    ASSERT_EQ(pdf.DrawImage(0, 24, 40, 24), 1);
    TMemoryStream out;
    ASSERT_EQ(pdf.SaveToStream(out), 1);
    const std::string bytes = Bytes(out);
    ExpectPages(bytes, {{40, 24}});
    int w = 0, h = 0;
    std::vector<char> raw(bytes.begin(), bytes.end());
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(raw.data(), int(raw.size())));
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    poppler::page_renderer r;
    r.set_render_hints(0);
    poppler::image img = r.render_page(page.get(), 72, 72);
    w = img.width();
    h = img.height();
    ASSERT_EQ(w, 40);
    ASSERT_EQ(h, 24);
    // Pixel (3, 3) lies inside the first square; compare its colour.
    const auto* px = reinterpret_cast<const uint8_t*>(img.const_data()) + 3 * img.bytes_per_row() + 3 * 4;
    const RGBQUAD want = d->GetPixelRGB(3, 3);
    EXPECT_NEAR(px[2], want.rgbRed, 2);
    EXPECT_NEAR(px[1], want.rgbGreen, 2);
    EXPECT_NEAR(px[0], want.rgbBlue, 2);
  }
}

// A refused call returns 0 and leaves its reason in LastErrorCode, which is read directly after
// the call it belongs to. The same component is used throughout, so the valid bookmarks at the end
// also show that refusals leave it usable.
TEST(PdfComponentWrite, RefusedCallsSetTheirErrorCodes) {
  TPdfComponent pdf;
  EXPECT_EQ(pdf.SetInformation(7, "x"), 0);
  EXPECT_EQ(pdf.LastErrorCode(), 202);
  EXPECT_EQ(pdf.SetInformation(0, "x"), 0);
  EXPECT_EQ(pdf.DrawImage(0, 0, 1, 1), 0);  // no image selected
  EXPECT_EQ(pdf.LastErrorCode(), pdfErrNoSelection);
  TMemoryStream junk;
  // The signature of a format that is not taken, and nothing behind it.
  junk.WriteBuffer("GIF89a", 6);
  junk.SetPosition(0);
  EXPECT_EQ(pdf.AddImageFromStream(junk, 1), 0);
  EXPECT_EQ(pdf.LastErrorCode(), pdfErrImage);
  // The first argument is the parent bookmark, with 0 for the top level, and the third is the
  // page, counted from 1. A new component has one page, so page 2 is refused.
  EXPECT_EQ(pdf.NewOutline(0, "x", 2, 0), 0);  // no page 2
  EXPECT_EQ(pdf.NewOutline(5, "x", 1, 0), 0);  // no bookmark 5
  EXPECT_EQ(pdf.SetOutlineStyle(1, 1, 1), 0);
  // The refused bookmarks above must not have left an entry in the tree.
  EXPECT_EQ(pdf.GetFirstOutline(), 0);
  // A truncated BMP or JPEG is refused, not read past its end.
  TMemoryStream bmp;
  Image(40, 40, pf24bit, 5, 72)->SaveBMPToStream(bmp);
  const std::string full = Bytes(bmp);
  TMemoryStream jpeg;
  Image(40, 40, pf24bit, 5, 72)->SaveJPEGToStream(jpeg, false, 80);
  // The bitmap keeps its headers but loses half its length, so its pixel rows run out. The JPEG
  // ends within its first 12 bytes, before any picture data.
  for (const std::string& cut : {full.substr(0, full.size() / 2), Bytes(jpeg).substr(0, 12)}) {
    TMemoryStream s;
    s.WriteBuffer(cut.data(), int64_t(cut.size()));
    s.SetPosition(0);
    EXPECT_EQ(pdf.AddImageFromStream(s, 1), 0);
    EXPECT_EQ(pdf.LastErrorCode(), pdfErrImage);
  }
  // Bookmarks walk and keep their titles.
  const int32_t a = pdf.NewOutline(0, "Caf\xC3\xA9", 1, 792);
  const int32_t b = pdf.NewOutline(a, "Child", 1, 700);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(pdf.GetFirstOutline(), a);
  EXPECT_EQ(pdf.GetFirstChildOutline(a), b);
  // The child is reached through its parent, not as the next item on the same level, so 0 stands
  // for "no more".
  EXPECT_EQ(pdf.GetNextOutline(a), 0);
  EXPECT_EQ(pdf.OutlineTitle(a), "Caf\xC3\xA9");
}

// A code without a text of its own gets the general one. The raised message ends in a space when
// no detail follows, and the callers' checks of whole messages include that space.
TEST(PdfWrite, ErrorTextsOfTheComponentCodes) {
  EXPECT_EQ(PdfErrorText(401), "Could not open input file");
  EXPECT_EQ(PdfErrorText(409), "Invalid file structure, file is damaged");
  EXPECT_EQ(PdfErrorText(0), "Unexpected error");
  ExpectMessage([] { RaisePdfError(401); }, "PDF parsing error code: 401 (Could not open input file) ");
}

}  // namespace

// What writing a document would cost is refused as a cost (401), as reading
// it is, never as damage (409): the worker's writing of an append whose
// document is beyond the bounds of its object streams.
TEST(PdfWrite, WritingRefusesWhatItWouldCostAsACost) {
  // 64 shifted by 20 is 67108864 bytes. The cast comes before the shift, so the calculation is
  // done in 64 bits.
  const std::string bomb = fixtures::ObjectStreamBombPdf(uint64_t(64) << 20);
  const std::string package = pdfedits::Pack(true, bomb, 0, {});
  pdfquery::TReply reply;
  std::string written;
  // The worker's answering function is called directly in this process, so the code and text of
  // its reply can be checked before any component turns them into an error.
  pdfquery::AnswerWrite(package.data(), package.size(), "", reply, written);
  EXPECT_EQ(reply.Code, pdflimits::kCostRefusal);
  EXPECT_EQ(reply.Text.rfind("Object streams decode to more than ", 0), 0u) << reply.Text;
  // A refusal must not hand back part of a document along with its error code.
  EXPECT_TRUE(written.empty());
}
