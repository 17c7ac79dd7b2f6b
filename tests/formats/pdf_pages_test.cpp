// PDF pages as shown: the turn of an extracted image on a rotated page
// against the rendered page, and the images a page draws through form
// XObjects and inline images.
#define POINTERHOLDER_TRANSITION 4

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <zlib.h>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "formats/pdf/PdfComponent.h"
#include "pdf_fixtures.h"

using namespace newvcl32;
using fixtures::BuildPdf;
using fixtures::Shade;
using fixtures::StreamObject;

namespace {

void Fill(TMemoryStream& s, const std::string& bytes) {
  s.Clear();
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
}

// Image Index (from 0) of the PDF, or page Index rendered at Dpi.
std::unique_ptr<TDIB> Load(const std::string& pdf, int32_t index, int32_t dpi = 0) {
  TMemoryStream s;
  Fill(s, pdf);
  auto d = std::make_unique<TDIB>();
  EXPECT_EQ(d->LoadFromStream(s, index, dpi, nullptr, false), 5);
  return d;
}

int32_t CountImages(const std::string& pdf) {
  TMemoryStream s;
  Fill(s, pdf);
  return TDIB::CountPagesFromStream(s, true);
}

// The text of the failure to count the images; "" when they are counted.
std::string CountRefused(const std::string& pdf) {
  try {
    CountImages(pdf);
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

uint32_t Gray(const TDIB& d, int32_t x, int32_t y) { return Shade(d, x, y) & 0xFF; }

// The picture as rows of gray levels, for messages.
std::string Picture(const TDIB& d, int32_t step = 1) {
  std::string s;
  for (int32_t y = step / 2; y < int32_t(d.Height()); y += step) {
    for (int32_t x = step / 2; x < int32_t(d.Width()); x += step) s += std::to_string(Gray(d, x, y)) + " ";
    s += "\n";
  }
  return s;
}

// True when the rendered page shows Image, each of its pixels as a Scale x
// Scale block (compared at the block's centre).
bool RenderedAs(const TDIB& Image, const TDIB& Page, int32_t Scale) {
  if (Page.Width() != Image.Width() * uint32_t(Scale) || Page.Height() != Image.Height() * uint32_t(Scale))
    return false;
  for (int32_t y = 0; y < int32_t(Image.Height()); ++y)
    for (int32_t x = 0; x < int32_t(Image.Width()); ++x)
      if (std::abs(int(Gray(Image, x, y)) - int(Gray(Page, Scale * x + Scale / 2, Scale * y + Scale / 2))) > 2)
        return false;
  return true;
}

// A one-page PDF whose page (Width x Height points, /Rotate given as text)
// draws a gray image over the whole media box.
std::string RotatedPage(const std::string& rotate, int32_t width, int32_t height, int32_t imageWidth,
                        int32_t imageHeight, const std::string& pixels) {
  const std::string draw = "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im0 Do Q";
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                       std::to_string(height) + "] /Rotate " + rotate +
                       " /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>",
                   StreamObject("", draw),
                   StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(imageWidth) + " /Height " +
                                    std::to_string(imageHeight) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                                pixels)});
}

}  // namespace

// A rotated page's image is extracted as the page is shown: the turn is
// clockwise (Rotate90 for /Rotate 90), the same the renderer gives. Values
// that are not multiples of 90 are no rotation, as the renderer takes them.
TEST(PdfPages, ExtractedImageTurnsAsTheRenderedPage) {
  // 4 x 3 pixels, white but for a black mark in the top left corner and a
  // gray one beside it (a mirror would move it).
  std::string pixels(12, char(255));
  pixels[0] = 0;
  pixels[1] = char(128);
  struct Case {
    std::string Rotate;
    int QuarterTurns;  // clockwise
  };
  const Case cases[] = {{"0", 0},      {"90", 1},    {"180", 2},   {"270", 3},   {"360", 0},  {"450", 1},
                        {"540", 2},    {"630", 3},   {"720", 0},   {"-90", 3},   {"-180", 2}, {"-270", 1},
                        {"-360", 0},   {"-450", 3},  {"45", 0},    {"100", 0},   {"-45", 0},  {"90.0", 0},
                        {"9000000000090", 0}};
  const std::unique_ptr<TDIB> plain = Load(RotatedPage("0", 40, 30, 4, 3, pixels), 0);
  ASSERT_EQ(plain->Width(), 4u);
  ASSERT_EQ(Gray(*plain, 0, 0), 0u);
  ASSERT_EQ(Gray(*plain, 1, 0), 128u);
  for (const Case& c : cases) {
    SCOPED_TRACE("/Rotate " + c.Rotate);
    const std::string pdf = RotatedPage(c.Rotate, 40, 30, 4, 3, pixels);
    const std::unique_ptr<TDIB> image = Load(pdf, 0);
    const std::unique_ptr<TDIB> page = Load(pdf, 0, 72);
    EXPECT_TRUE(RenderedAs(*image, *page, 10)) << "extracted:\n" << Picture(*image) << "rendered:\n"
                                               << Picture(*page, 10);
    const std::unique_ptr<TDIB> expected = plain->Duplicate();
    for (int i = 0; i < c.QuarterTurns; ++i) expected->Rotate90();
    EXPECT_TRUE(fixtures::SamePixels(*image, *expected)) << "extracted:\n" << Picture(*image);

    TMemoryStream s;
    Fill(s, pdf);
    TPdfComponent component;
    ASSERT_EQ(component.LoadFromStream(s, ""), 1);
    EXPECT_EQ(component.PageRotation(), 90 * c.QuarterTurns);
  }
}

namespace {

// The gray pixels of a Width x Height test image, each image its own.
std::string GrayPixels(int32_t width, int32_t height, int32_t seed) {
  std::string pixels;
  for (int32_t i = 0; i < width * height; ++i) pixels += char((seed * 37 + i * 53) % 256);
  return pixels;
}

std::string ImageObject(int32_t width, int32_t height, const std::string& pixels, const std::string& extra = "") {
  return StreamObject("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                          std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 " + extra,
                      pixels);
}

std::string FormObject(const std::string& resources, const std::string& content) {
  return StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << " + resources + " >>",
                      content);
}

// The PDF's pages (objects 3, 4, ... given as page dictionaries without
// /Type, /Parent and /MediaBox) on a 40 x 30 point media box; Extra objects
// follow them.
std::string Pages(const std::vector<std::string>& pages, const std::vector<std::string>& extra) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 30] " + pages[i] + " >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  objects.insert(objects.end(), extra.begin(), extra.end());
  return BuildPdf(objects);
}

// Object number of Extra item i in a PDF of PageCount pages.
std::string Ref(size_t pageCount, size_t i) { return std::to_string(3 + pageCount + i) + " 0 R"; }

// The gray levels of the image, row by row from the top.
std::string Levels(const TDIB& d) {
  std::string s;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) s += char(Gray(d, x, y));
  return s;
}

struct TFound {
  int32_t Page;
  uint32_t Width, Height;
  std::string Levels;
  bool operator==(const TFound& o) const {
    return Page == o.Page && Width == o.Width && Height == o.Height && Levels == o.Levels;
  }
};

std::ostream& operator<<(std::ostream& os, const TFound& f) {
  return os << "page " << f.Page << ", " << f.Width << " x " << f.Height;
}

// Every image the component finds, with its page, as the library extracts it.
std::vector<TFound> FoundImages(const std::string& pdf) {
  TMemoryStream s;
  Fill(s, pdf);
  TPdfComponent c;
  EXPECT_EQ(c.LoadFromStream(s, ""), 1);
  const int32_t count = c.FindImages();
  EXPECT_EQ(CountImages(pdf), count);
  std::vector<TFound> found;
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(c.SelectImage(c.GetImageID(i + 1)), 1);
    const std::unique_ptr<TDIB> image = Load(pdf, i);
    found.push_back({c.ImagePage(), image->Width(), image->Height(), Levels(*image)});
  }
  return found;
}

}  // namespace

// A scan placed through a form XObject, as an overlay tool writes it (here
// qpdf itself, in memory): counted, extracted as the page shows it.
TEST(PdfPages, ImageInsideAFormAsAnOverlayPlacesIt) {
  const std::string pixels = GrayPixels(4, 3, 1);
  const std::string scan = RotatedPage("0", 40, 30, 4, 3, pixels);
  const std::string blank = Pages({"/Resources << >> /Contents 4 0 R"}, {StreamObject("", "")});
  QPDF under, over;
  under.processMemoryFile("under", blank.data(), blank.size());
  over.processMemoryFile("over", scan.data(), scan.size());
  QPDFPageObjectHelper target = QPDFPageDocumentHelper(under).getAllPages().at(0);
  QPDFObjectHandle form =
      under.copyForeignObject(QPDFPageDocumentHelper(over).getAllPages().at(0).getFormXObjectForPage());
  QPDFObjectHandle resources = target.getAttribute("/Resources", true);
  resources.mergeResources(QPDFObjectHandle::parse("<< /XObject << >> >>"));
  resources.getKey("/XObject").replaceKey("/Fx0", form);
  const std::string place = target.placeFormXObject(form, "/Fx0", target.getTrimBox().getArrayAsRectangle());
  target.addPageContents(QPDFObjectHandle::newStream(&under, "q\n" + place + "\nQ\n"), false);
  QPDFWriter writer(under);
  writer.setOutputMemory();
  writer.setStreamDataMode(qpdf_s_uncompress);
  writer.write();
  std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
  const std::string overlaid(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
  ASSERT_NE(overlaid.find("/Fx0 Do"), std::string::npos);

  EXPECT_EQ(CountImages(overlaid), 1);
  const std::unique_ptr<TDIB> image = Load(overlaid, 0);
  EXPECT_EQ(Levels(*image), pixels);
  EXPECT_TRUE(RenderedAs(*image, *Load(overlaid, 0, 72), 10)) << Picture(*image);
  // The form fills the page: 4 pixels over 40 points.
  EXPECT_EQ(image->XResolution(), 7);
  EXPECT_EQ(image->YResolution(), 7);
}

// Forms inside forms, forms that draw themselves or each other, forms drawn
// again: each image once, in the order the pages draw them, on the first
// page that draws it.
TEST(PdfPages, ImagesThroughFormsInDrawingOrder) {
  const std::string a = GrayPixels(1, 1, 1), b = GrayPixels(2, 1, 2), c = GrayPixels(3, 1, 3),
                    d = GrayPixels(4, 1, 4), e = GrayPixels(5, 1, 5);
  // Extra objects (after two pages): 0, 1 contents; 2..6 images A..E;
  // 7 form F (draws B, then form G); 8 form G (draws C, G itself, F).
  const std::string pdf = Pages(
      {"/Contents " + Ref(2, 0) + " /Resources << /XObject << /Im0 " + Ref(2, 3) + " /Fx " + Ref(2, 7) +
           " /Zz " + Ref(2, 2) + " >> >>",
       "/Contents " + Ref(2, 1) + " /Resources << /XObject << /Fx " + Ref(2, 7) + " /Im0 " + Ref(2, 5) +
           " /Im1 " + Ref(2, 6) + " /Im2 " + Ref(2, 3) + " >> >>"},
      {StreamObject("", "q /Zz Do Q q /Fx Do Q /Fx Do"), StreamObject("", "/Fx Do /Im2 Do /Im0 Do"),
       ImageObject(1, 1, a), ImageObject(2, 1, b), ImageObject(3, 1, c), ImageObject(4, 1, d),
       ImageObject(5, 1, e),
       FormObject("/XObject << /Im0 " + Ref(2, 3) + " /G " + Ref(2, 8) + " >>", "q /Im0 Do Q q /G Do Q"),
       FormObject("/XObject << /Im0 " + Ref(2, 4) + " /G " + Ref(2, 8) + " /F " + Ref(2, 7) + " >>",
                  "/G Do /Im0 Do /F Do /Im0 Do")});
  // Page 1 draws A, then F (B, then G: G again, C, F again), F again; page
  // 2 draws F (walked already), B (listed already), D; it names E unused.
  const std::vector<TFound> expected = {{1, 1, 1, a}, {1, 2, 1, b}, {1, 3, 1, c}, {2, 4, 1, d}, {2, 5, 1, e}};
  EXPECT_EQ(FoundImages(pdf), expected);
}

// Forms nested beyond the walk's depth are not entered; up to it they are.
// A form nested deeper than the search enters fails the search: a list
// without its images would pass for the document's.
TEST(PdfPages, FormsNestedTooDeeplyFailTheSearch) {
  for (const int32_t depth : {32, 33}) {
    SCOPED_TRACE(depth);
    // Extra objects: 0 page content, 1 the image, 2.. forms, form k draws
    // form k + 1, the last one the image.
    std::vector<std::string> extra = {StreamObject("", "/F Do"), ImageObject(2, 1, GrayPixels(2, 1, 9))};
    for (int32_t k = 0; k < depth; ++k)
      extra.push_back(k + 1 < depth ? FormObject("/XObject << /F " + Ref(1, 3 + k) + " >>", "/F Do")
                                    : FormObject("/XObject << /Im " + Ref(1, 1) + " >>", "/Im Do"));
    const std::string pdf =
        Pages({"/Contents " + Ref(1, 0) + " /Resources << /XObject << /F " + Ref(1, 2) + " >> >>"}, extra);
    if (depth <= 32) {
      EXPECT_EQ(CountImages(pdf), 1);
    } else {
      EXPECT_NE(CountRefused(pdf).find("nested more than 32 deep"), std::string::npos) << CountRefused(pdf);
    }
  }
}

namespace {

std::string Deflate(const std::string& data) {
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     uLong(data.size())),
            Z_OK);
  out.resize(size);
  return out;
}

std::string Hex(const std::string& data) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char b : data) s += std::string{digits[b >> 4], digits[b & 15]};
  return s;
}

// A one-page PDF whose content is Content, with the page resources given.
std::string ContentPage(const std::string& content, const std::string& resources = "") {
  return Pages({"/Contents 4 0 R /Resources << " + resources + " >>"}, {StreamObject("", content)});
}

}  // namespace

// Inline images are found and read as the same image stored as an image
// XObject: short keys, short filter and colour space names, colour spaces
// named in the resources, image masks, filters.
TEST(PdfPages, InlineImagesReadAsImageObjects) {
  const std::string gray = GrayPixels(4, 3, 1);
  const std::string packed = Deflate(gray);
  struct Case {
    const char* Name;
    std::string Inline, InlineData;  // BI's entries and the data after ID
    std::string Object, ObjectData;  // the image XObject's entries and data
    std::string Resources;
  };
  const std::string xgray = "/Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::vector<Case> cases = {
      {"gray", "/W 4 /H 3 /CS /G /BPC 8", gray, xgray, gray, ""},
      {"full keys", "/Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8", gray, xgray, gray, ""},
      {"deflated", "/W 4 /H 3 /CS /G /BPC 8 /F /Fl", packed, xgray + " /Filter /FlateDecode", packed, ""},
      {"filter array", "/W 4 /H 3 /CS /G /BPC 8 /F [/AHx /Fl]", Hex(packed) + ">",
       xgray + " /Filter [/ASCIIHexDecode /FlateDecode]", Hex(packed) + ">", ""},
      {"hex", "/W 2 /H 1 /CS /G /BPC 8 /F /AHx", "10f0>",
       "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\x10\xf0", 2), ""},
      {"short indexed", "/W 2 /H 1 /CS [/I /RGB 1 <ff00000000ff>] /BPC 8", std::string("\x00\x01", 2),
       "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <ff00000000ff>] /BitsPerComponent 8",
       std::string("\x00\x01", 2), ""},
      {"named space", "/W 2 /H 1 /CS /CS0 /BPC 8", std::string("\x01\x00", 2),
       "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <00ff00ffffff>] /BitsPerComponent 8",
       std::string("\x01\x00", 2), "/ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <00ff00ffffff>] >>"},
      {"named base", "/W 2 /H 1 /CS [/I /Base 1 <0080>] /BPC 8", std::string("\x01\x00", 2),
       "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 <0080>] /BitsPerComponent 8",
       std::string("\x01\x00", 2), "/ColorSpace << /Base /DeviceGray >>"},
      {"mask", "/W 8 /H 2 /IM true /D [1 0]", std::string("\xf0\x3c", 2),
       "/Width 8 /Height 2 /ImageMask true /Decode [1 0]", std::string("\xf0\x3c", 2), ""},
      {"1 bit", "/W 8 /H 1 /BPC 1 /CS /G", std::string("\xa5", 1),
       "/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", std::string("\xa5", 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string inlinePdf = ContentPage("q 40 0 0 30 0 0 cm BI " + c.Inline + " ID " + c.InlineData + "\nEI Q",
                                              c.Resources);
    const std::string objectPdf = Pages({"/Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >>"},
                                        {StreamObject("", "q 40 0 0 30 0 0 cm /Im0 Do Q"),
                                         StreamObject("/Type /XObject /Subtype /Image " + c.Object, c.ObjectData)});
    ASSERT_EQ(CountImages(inlinePdf), 1);
    const std::unique_ptr<TDIB> expected = Load(objectPdf, 0), image = Load(inlinePdf, 0);
    ASSERT_GT(expected->Width(), 0u);
    EXPECT_TRUE(fixtures::SamePixels(*image, *expected)) << Picture(*image) << "instead of\n" << Picture(*expected);
    EXPECT_EQ(image->XResolution(), expected->XResolution());
    if (image->Width() == 4) {
      EXPECT_TRUE(RenderedAs(*image, *Load(inlinePdf, 0, 72), 10)) << Picture(*image);
    }
  }
}

// Inline images among image XObjects and forms, in a content stream that two
// pages share (each with its own resources): in drawing order, each once.
TEST(PdfPages, InlineImagesFormsAndObjectsInDrawingOrder) {
  auto inlineImage = [](int32_t width, int32_t seed) {
    return " BI /W " + std::to_string(width) + " /H 1 /CS /G /BPC 8 ID " + GrayPixels(width, 1, seed) + "\nEI ";
  };
  // Extra objects (after three pages): 0 page 1's content, 1 the shared
  // content, 2 form, 3 C, 4 D, 5 F, 6 G.
  const std::string pdf =
      Pages({"/Contents " + Ref(3, 0) + " /Resources << /XObject << /Fx " + Ref(3, 2) + " /Im0 " + Ref(3, 4) +
                 " >> >>",
             "/Contents [" + Ref(3, 1) + "] /Resources << /XObject << /Im0 " + Ref(3, 5) + " >> >>",
             "/Contents " + Ref(3, 1) + " /Resources << /XObject << /Im0 " + Ref(3, 6) + " >> >>"},
            {StreamObject("", "q" + inlineImage(1, 1) + "Q /Fx Do /Im0 Do"),
             StreamObject("", "/Im0 Do" + inlineImage(5, 5)),
             FormObject("/XObject << /Im " + Ref(3, 3) + " >>", inlineImage(2, 2) + "/Im Do"),
             ImageObject(3, 1, GrayPixels(3, 1, 3)), ImageObject(4, 1, GrayPixels(4, 1, 4)),
             ImageObject(6, 1, GrayPixels(6, 1, 6)), ImageObject(7, 1, GrayPixels(7, 1, 7))});
  std::vector<TFound> expected;
  for (const auto& [page, width] : std::vector<std::pair<int32_t, uint32_t>>{
           {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 6}, {2, 5}, {3, 7}})
    expected.push_back({page, width, 1, GrayPixels(int32_t(width), 1, int32_t(width))});
  EXPECT_EQ(FoundImages(pdf), expected);
}

// Finding and extracting images leaves the loaded document as it was: a
// component that saves it afterwards writes what it would have written.
TEST(PdfPages, FindingImagesLeavesTheDocumentAsLoaded) {
  const std::string pdf =
      Pages({"/Contents 4 0 R /Resources << /XObject << /Fx 5 0 R >> >>"},
            {StreamObject("", "/Fx Do BI /W 2 /H 1 /CS /G /BPC 8 ID ab\nEI"),
             FormObject("/XObject << /Im 6 0 R >>", "BI /W 1 /H 1 /CS /G /BPC 8 ID c\nEI /Im Do"),
             ImageObject(3, 1, GrayPixels(3, 1, 3))});
  auto saved = [&](bool find) {
    TMemoryStream in, out;
    Fill(in, pdf);
    TPdfComponent c;
    EXPECT_EQ(c.LoadFromStream(in, ""), 1);
    if (find) {
      EXPECT_EQ(c.FindImages(), 3);
      for (int32_t i = 1; i <= 3; ++i) {
        TMemoryStream image;
        EXPECT_EQ(c.SelectImage(c.GetImageID(i)), 1);
        EXPECT_EQ(c.SaveImageToStream(image), 1);
      }
    }
    EXPECT_EQ(c.SaveToStream(out), 1);
    std::string bytes(size_t(out.Size()), '\0');
    out.SetPosition(0);
    out.ReadBuffer(bytes.data(), out.Size());
    // The file's identifier is made anew at every save.
    const size_t id = bytes.find("/ID [");
    if (id != std::string::npos) bytes.erase(id, bytes.find(']', id) - id);
    return bytes;
  };
  const std::string plain = saved(false), afterFinding = saved(true);
  EXPECT_GT(plain.size(), 100u);
  EXPECT_EQ(afterFinding, plain);
}

// The walk is bounded, and a search that meets a bound fails rather than
// give the images before it: content beyond the document's allowance, more
// than 10000 inline images.
TEST(PdfPages, ContentWalkIsBounded) {
  const std::string image = "BI /W 1 /H 1 /CS /G /BPC 8 ID x\nEI ";
  const std::string named = "/Resources << /XObject << /Im0 5 0 R >> >>";
  // One page: within the search's content, or beyond it (a page of more
  // than 128 MiB and its share), refused with the bound named.
  for (const auto& [mib, count] : std::vector<std::pair<size_t, int32_t>>{{63, 2}, {129, -1}}) {
    SCOPED_TRACE(mib);
    const std::string content = Deflate(std::string(mib << 20, ' ') + image + "/Im0 Do");
    const std::string pdf = Pages({"/Contents 4 0 R " + named},
                                  {StreamObject("/Filter /FlateDecode", content), ImageObject(1, 1, "y")});
    if (count >= 0) {
      EXPECT_EQ(CountImages(pdf), count);
    } else {
      EXPECT_NE(CountRefused(pdf).find("content of more than 128 MiB"), std::string::npos) << CountRefused(pdf);
    }
  }
  // Five pages of 15 MiB each, an inline image at the end of each: every
  // one found, the document's allowance beyond what one page may draw.
  const std::string content = StreamObject("/Filter /FlateDecode", Deflate(std::string(15 << 20, ' ') + image));
  std::vector<std::string> pages, streams;
  for (int i = 0; i < 5; ++i) {
    pages.push_back("/Contents " + Ref(5, size_t(i)));
    streams.push_back(content);
  }
  EXPECT_EQ(CountImages(Pages(pages, streams)), 5);

  std::string many;
  for (int i = 0; i < 10000; ++i) many += image;
  EXPECT_EQ(CountImages(ContentPage(many)), 10000);
  EXPECT_NE(CountRefused(ContentPage(many + image)).find("more than 10000 inline images"), std::string::npos);
}
