// PDF pages as shown: the turn of an extracted image on a rotated page
// against the rendered page, and the images a page draws through form
// XObjects and inline images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "formats/PdfComponent.h"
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
