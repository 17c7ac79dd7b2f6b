// What poppler is given for a page: the page and what it uses, each stream
// as the checks before drawing read it, whatever keys name its filters.
//
//   tests: content, images, inline images and JBIG2 globals in the filter
//          spellings readers disagree on (parameters of another length, /F,
//          /DP, a Crypt filter, a picture's coding on content), each drawn
//          as its plain form is or refused, never drawn unchecked; an image
//          poppler cannot decode refuses the page; the copy written for a
//          page of a document of several holds that page's objects only and
//          draws as poppler draws the page in the whole document; an
//          encrypted document's pages drawn as its plain form's
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "formats/pdf/worker/PdfAsRead.h"
#include "pdf_fixtures.h"
#include "pdf_hostile_fixtures.h"

using namespace newvcl32;
using fixtures::BuildPdf;
using fixtures::Deflate;
using fixtures::MessageOf;
using fixtures::Shade;
using fixtures::StreamObject;

namespace {

const std::string kTooLarge = "PDF parsing error code: 602 (The page rendering would be too large) ";
const std::string kRender = "PDF parsing error code: 601 (The page could not be rendered) ";
const std::string kImage = kRender + "Page 1 draws an image that cannot be decoded: ";

// Page 1 at 72 dpi through the format dispatch: "" when drawn, the
// failure's text otherwise.
std::string Draw(const std::string& Pdf, TDIB& Drawn) {
  return MessageOf([&] {
    vcl::TMemoryStream s = fixtures::StreamOf(Pdf);
    Drawn.LoadFromStream(s, 0, 72);
  });
}

// Pixels where two drawings differ (all of them when their sizes do).
int64_t Differences(const TDIB& A, const TDIB& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return int64_t(A.Width()) * A.Height() + 1;
  int64_t different = 0;
  for (int32_t y = 0; y < int32_t(A.Height()); ++y)
    for (int32_t x = 0; x < int32_t(A.Width()); ++x) different += Shade(A, x, y) != Shade(B, x, y);
  return different;
}

// A page of 200 x 200 points whose content is a stream of Entries (filters
// and their parameters) and Data; its resources name /Im0, object 5, the
// first of Extra.
std::string PagePdf(const std::string& Entries, const std::string& Data, const std::vector<std::string>& Extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
      " /Resources << /XObject << /Im0 5 0 R >> >> >>",
      StreamObject(Entries, Data)};
  objects.insert(objects.end(), Extra.begin(), Extra.end());
  return BuildPdf(objects);
}

// A stream's filters spelled as each reader may read them, for data Plain
// codes with Filter (a generic filter or a picture's coding): Entries and
// the stored data.
struct TSpelling {
  std::string Name, Entries, Data;
};

std::vector<TSpelling> Spellings(const std::string& Filter, const std::string& Coded) {
  const std::string deflated = Deflate(Coded);
  return {
      {"parameters of another length", "/Filter /" + Filter + " /DecodeParms [null null]", Coded},
      {"parameters in an array for a lone filter", "/Filter /" + Filter + " /DecodeParms [null]", Coded},
      {"Flate before it, one parameter", "/Filter [/FlateDecode /" + Filter + "] /DecodeParms [null]", deflated},
      {"Flate before it, parameters as a dictionary", "/Filter [/FlateDecode /" + Filter + "] /DecodeParms << >>",
       deflated},
      {"/F instead of /Filter", "/F /" + Filter, Coded},
      {"/F besides /Filter", "/Filter /" + Filter + " /F /ASCIIHexDecode", Coded},
      {"/DP instead of /DecodeParms", "/Filter /" + Filter + " /DP << /Predictor 1 >>", Coded},
  };
}

// An outcome: drawn as the plain form ("="), or refused with a text.
struct TOutcome {
  std::string Spelling, Expected;
};

// Each spelling of Spelled (a document from a stream's entries and data)
// against its plain form: drawn with the plain form's pixels, or refused
// as Expected says.
void ExpectOutcomes(const std::string& What, const std::function<std::string(const TSpelling&)>& Spelled,
                    const TSpelling& Plain, const std::vector<TSpelling>& Others,
                    const std::vector<TOutcome>& Expected, const std::string& PlainExpected) {
  TDIB plain;
  const std::string plainMessage = Draw(Spelled(Plain), plain);
  EXPECT_EQ(plainMessage, PlainExpected) << What << ": the plain form";
  ASSERT_EQ(Others.size(), Expected.size());
  for (size_t i = 0; i < Others.size(); ++i) {
    SCOPED_TRACE(What + ": " + Others[i].Name);
    ASSERT_EQ(Others[i].Name, Expected[i].Spelling);
    TDIB drawn;
    const std::string message = Draw(Spelled(Others[i]), drawn);
    if (Expected[i].Expected == "=") {
      EXPECT_EQ(message, plainMessage);
      if (message.empty()) {
        EXPECT_EQ(Differences(drawn, plain), 0);
      }
    } else {
      EXPECT_EQ(message, Expected[i].Expected);
    }
  }
}

const std::string kSquare = "0 0 1 rg 50 50 100 100 re f\n";

// A JPEG's start and end, nothing between: the picture it codes is known
// only from the image's dictionary.
const std::string kEmptyJpeg = std::string("\xFF\xD8\xFF\xD9", 4);

std::string Hex(const std::string& Data) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Data) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + ">";
}

}  // namespace

// Content in every spelling: poppler is given what the content walk read,
// so the saved states of a page refused when plain are refused however its
// filters are named, and a page drawn when plain is drawn the same.
TEST(PdfFilterSpellings, ContentIsDrawnAsTheChecksReadIt) {
  std::string states;
  for (int i = 0; i < 6000; ++i) states += "q ";
  states += kSquare;
  std::vector<TSpelling> spelled = Spellings("FlateDecode", Deflate(kSquare));
  spelled.push_back({"a Crypt filter", "/Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null]",
                     Deflate(kSquare)});
  spelled.push_back({"a picture's coding", "/Filter /JPXDecode", kSquare});
  const std::string undone = kRender + "Page 1 draws content coded with filters that cannot be undone ";
  const std::vector<TOutcome> square = {
      {"parameters of another length", "="},
      {"parameters in an array for a lone filter", "="},
      {"Flate before it, one parameter", "="},
      {"Flate before it, parameters as a dictionary", "="},
      {"/F instead of /Filter", "="},
      {"/F besides /Filter", "="},
      {"/DP instead of /DecodeParms", "="},
      {"a Crypt filter", undone + "(/Crypt /FlateDecode)"},
      {"a picture's coding", undone + "(/JPXDecode)"},
  };
  auto page = [](const TSpelling& S) { return PagePdf(S.Entries, S.Data); };
  ExpectOutcomes("a square", page, {"plain", "/Filter /FlateDecode", Deflate(kSquare)}, spelled, square, "");

  // The same spellings of 6,000 saved states.
  for (TSpelling& s : spelled) {
    if (s.Name == "a picture's coding") continue;
    s.Data = s.Name.rfind("Flate before", 0) == 0 ? Deflate(Deflate(states)) : Deflate(states);
  }
  const std::string saves = kTooLarge + "Page 1 saves more than 4096 graphics states at once";
  std::vector<TOutcome> refused = square;
  for (TOutcome& o : refused)
    if (o.Expected == "=") o.Expected = saves;
  ExpectOutcomes("saved states", page, {"plain", "/Filter /FlateDecode", Deflate(states)}, spelled, refused, saves);
}

// An image XObject in every spelling: the checks read the chain poppler is
// given; keys only poppler would read as its filters refuse it, as does a
// picture decoded before another filter or a Crypt filter. An image whose
// decoder needs more memory than allowed is refused in every spelling
// poppler would decode it in.
TEST(PdfFilterSpellings, ImagesAreDrawnAsTheChecksReadThem) {
  const std::string pixels("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12);
  const std::string draw = "q 100 0 0 100 50 50 cm /Im0 Do Q";
  auto image = [&](const std::string& Size) {
    return [&, Size](const TSpelling& S) {
      return PagePdf("", draw,
                     {StreamObject("/Type /XObject /Subtype /Image " + Size +
                                       " /ColorSpace /DeviceRGB /BitsPerComponent 8 " + S.Entries,
                                   S.Data)});
    };
  };
  std::vector<TSpelling> spelled = Spellings("FlateDecode", Deflate(pixels));
  spelled.push_back({"a Crypt filter", "/Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null]",
                     Deflate(pixels)});
  spelled.push_back({"a picture decoded before Flate", "/Filter [/DCTDecode /FlateDecode]", Deflate(pixels)});
  const std::string named = kImage + "Unsupported image filter: its filters are named by /F or /DP";
  ExpectOutcomes("a small image", image("/Width 2 /Height 2"), {"plain", "/Filter /FlateDecode", Deflate(pixels)},
                 spelled,
                 {{"parameters of another length", "="},
                  {"parameters in an array for a lone filter", "="},
                  {"Flate before it, one parameter", "="},
                  {"Flate before it, parameters as a dictionary", "="},
                  {"/F instead of /Filter", named},
                  {"/F besides /Filter", "="},
                  {"/DP instead of /DecodeParms", named},
                  {"a Crypt filter", kImage + "Unsupported image filter /Crypt"},
                  {"a picture decoded before Flate", kImage + "Unsupported image filter /DCTDecode"}},
                 "");

  // A JPEG of 11,000 x 11,000 colour pixels: its decoder's memory refuses
  // it, whatever spells its filters.
  const std::string memory = kTooLarge + "Page 1 draws an image that needs more than 512 MiB to decode";
  ExpectOutcomes("a JPEG too costly to decode", image("/Width 11000 /Height 11000"),
                 {"plain", "/Filter /DCTDecode", kEmptyJpeg}, Spellings("DCTDecode", kEmptyJpeg),
                 {{"parameters of another length", "="},
                  {"parameters in an array for a lone filter", "="},
                  {"Flate before it, one parameter", "="},
                  {"Flate before it, parameters as a dictionary", "="},
                  {"/F instead of /Filter", "="},
                  {"/F besides /Filter", "="},
                  {"/DP instead of /DecodeParms", "="}},
                 memory);
}

// Inline images name their filters /F and /DP by right: parameters of
// another length and a chain before a picture's coding are read as poppler
// reads them, by the checks too.
TEST(PdfFilterSpellings, InlineImagesAreDrawnAsTheChecksReadThem) {
  const std::string pixels("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12);
  auto inlined = [](const std::string& Size) {
    return [Size](const TSpelling& S) {
      return PagePdf("", "q 100 0 0 100 50 50 cm BI " + Size + " /CS /RGB /BPC 8 " + S.Entries + " ID " + S.Data +
                             " EI Q");
    };
  };
  ExpectOutcomes("a small inline image", inlined("/W 2 /H 2"), {"plain", "/F /AHx", Hex(pixels)},
                 {{"parameters of another length", "/F /AHx /DP [null null]", Hex(pixels)},
                  {"a chain, one parameter", "/F [/AHx] /DP [null null]", Hex(pixels)},
                  {"full names", "/Filter /ASCIIHexDecode /DecodeParms [null]", Hex(pixels)}},
                 {{"parameters of another length", "="}, {"a chain, one parameter", "="}, {"full names", "="}}, "");
  const std::string memory = kTooLarge + "Page 1 draws an image that needs more than 512 MiB to decode";
  ExpectOutcomes("an inline JPEG too costly to decode", inlined("/W 11000 /H 11000"),
                 {"plain", "/F /DCT", kEmptyJpeg},
                 {{"after ASCIIHex, one parameter", "/F [/AHx /DCT] /DP [null]", Hex(kEmptyJpeg)},
                  {"parameters of another length", "/F /DCT /DP [null null]", kEmptyJpeg}},
                 {{"after ASCIIHex, one parameter", "="}, {"parameters of another length", "="}}, memory);
}

// A JBIG2 image's globals are those its checks decode: named by /DP they
// are read by neither (its data refused without them); in parameters of
// another length, by both (megabytes of zeros refused).
TEST(PdfFilterSpellings, Jbig2GlobalsAreThoseChecked) {
  auto jbig2 = [](const TSpelling& S) {
    return PagePdf("", "q 100 0 0 100 50 50 cm /Im0 Do Q",
                   {StreamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 1 " +
                                     S.Entries,
                                 std::string(16, '\0')),
                    StreamObject(fixtures::FlateFilter(2), fixtures::DeflateZeros(uint64_t(8) << 20, 2))});
  };
  ExpectOutcomes("JBIG2 globals of zeros", jbig2,
                 {"plain", "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", ""},
                 {{"parameters of another length",
                   "/Filter [/JBIG2Decode] /DecodeParms [<< /JBIG2Globals 6 0 R >> null]", ""},
                  {"/DP instead of /DecodeParms", "/Filter /JBIG2Decode /DP << /JBIG2Globals 6 0 R >>", ""}},
                 {{"parameters of another length", "="},
                  // Without its globals, the data is damaged.
                  {"/DP instead of /DecodeParms", kImage + "Damaged JBIG2 data: segment too short"}},
                 kImage + "Image data too large");
}

// An image poppler cannot decode (JPEG data that is no JPEG) is left out of
// its drawing with an error: the page is refused, not drawn without it.
TEST(PdfFilterSpellings, AnImagePopplerDropsRefusesThePage) {
  TDIB drawn;
  const std::string message =
      Draw(PagePdf("", "q 100 0 0 100 50 50 cm /Im0 Do Q",
                   {StreamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /Filter /DCTDecode",
                                 "this is no JPEG")}),
           drawn);
  EXPECT_EQ(message.rfind(kRender + "Page 1 cannot be drawn whole: ", 0), 0u) << message;
}

namespace {

// Pages pages, each drawing an image of its own whose stored data is Bytes
// bytes of the page's own value (unfiltered: the copy's size shows what it
// holds), and a form all of them share.
std::string PagesPdf(int Pages, size_t Bytes) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200]",
                                                   "1 0 0 rg 10 10 30 30 re f")};
  std::string kids;
  for (int i = 0; i < Pages; ++i) {
    const int page = int(objects.size()) + 1;
    kids += std::to_string(page) + " 0 R ";
    const int side = int(Bytes / 64);
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R /Resources" +
                      " << /XObject << /Im0 " + std::to_string(page + 2) + " 0 R /Fm0 3 0 R >> >> >>");
    objects.push_back(StreamObject("/Filter /FlateDecode", Deflate("q 100 0 0 100 50 50 cm /Im0 Do Q /Fm0 Do")));
    objects.push_back(StreamObject("/Type /XObject /Subtype /Image /Width 64 /Height " + std::to_string(side) +
                                       " /ColorSpace /DeviceGray /BitsPerComponent 8",
                                   std::string(size_t(side) * 64, char(40 * i + 20))));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) +
               " /MediaBox [0 0 200 200] >>";
  return BuildPdf(objects);
}

poppler::image PopplerDrawing(poppler::document& Document, int Page) {
  std::unique_ptr<poppler::page> page(Document.create_page(Page));
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_bgr24);
  return page ? renderer.render_page(page.get(), 72, 72) : poppler::image();
}

bool SamePixels(const poppler::image& A, const poppler::image& B) {
  if (!A.is_valid() || !B.is_valid() || A.width() != B.width() || A.height() != B.height()) return false;
  for (int y = 0; y < A.height(); ++y)
    if (std::memcmp(A.const_data() + size_t(y) * A.bytes_per_row(), B.const_data() + size_t(y) * B.bytes_per_row(),
                    size_t(A.width()) * 3) != 0)
      return false;
  return true;
}

void KeepMessage(const std::string& Message, void* Closure) {
  if (Closure) *static_cast<std::string*>(Closure) += Message + "\n";
}

}  // namespace

// What poppler is given for page k of a document of several is page k and
// what it uses: its bytes are that page's (its image, its content, the form
// it shares), not the document's, its objects numbered afresh; poppler reads it without a complaint and
// draws it as it draws page k of the whole document.
TEST(PdfFilterSpellings, APageIsWrittenAloneForPoppler) {
  const int pages = 6;
  const size_t image = 64 * 1024;
  const std::string pdf = PagesPdf(pages, image);
  QPDF read;
  read.setSuppressWarnings(true);
  read.processMemoryFile("pages", pdf.data(), pdf.size());
  std::unique_ptr<poppler::document> whole(poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  ASSERT_TRUE(whole);
  std::string complaints;
  poppler::set_debug_error_function(KeepMessage, &complaints);
  for (int k = 0; k < pages; ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const std::string written = pdfasread::WrittenForPage(read, read.getAllPages()[size_t(k)]);
    EXPECT_GT(written.size(), image);
    EXPECT_LT(written.size(), image + 4096);
    // Its objects numbered from 1 without a gap (page, content, image,
    // form, catalog, tree): one section of the cross-reference table.
    EXPECT_NE(written.find("\nxref\n0 7\n0000000000 65535 f \n"), std::string::npos);
    // The page's own image is there; no other page's is.
    for (int other = 0; other < pages; ++other)
      EXPECT_EQ(written.find(std::string(64, char(40 * other + 20))) != std::string::npos, other == k) << other;
    std::unique_ptr<poppler::document> alone(
        poppler::document::load_from_raw_data(written.data(), int(written.size())));
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->pages(), 1);
    EXPECT_TRUE(SamePixels(PopplerDrawing(*alone, 0), PopplerDrawing(*whole, k)));
  }
  poppler::set_debug_error_function(KeepMessage, nullptr);
  EXPECT_EQ(complaints, "");
}

// The copy of an encrypted document's page is written in the clear (its
// strings and streams decrypted, no /Encrypt): every page draws as the
// plain document's, with 40-bit RC4, AES-128 and AES-256 alike.
TEST(PdfFilterSpellings, AnEncryptedDocumentsPagesDrawAsThePlainOnes) {
  const std::string plain = PagesPdf(3, 4096);
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE("encryption " + std::to_string(kind));
    QPDF read;
    read.processMemoryFile("plain", plain.data(), plain.size());
    std::string encrypted;
    {
      Pl_String into("encrypted", nullptr, encrypted);
      QPDFWriter writer(read);
      writer.setOutputPipeline(&into);
      writer.setStaticID(true);
      if (kind == 2)
        writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
      else
        writer.setR4EncryptionParametersInsecure("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true,
                                                 kind == 1);
      writer.write();
    }
    for (int32_t page = 0; page < 3; ++page) {
      TDIB expected, drawn;
      vcl::TMemoryStream a = fixtures::StreamOf(plain), b = fixtures::StreamOf(encrypted);
      expected.LoadFromStream(a, page, 72);
      drawn.LoadFromStream(b, page, 72);
      EXPECT_EQ(Differences(drawn, expected), 0) << page;
    }
  }
}
