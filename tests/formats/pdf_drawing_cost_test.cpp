// What drawing a page costs poppler is counted before it draws, and a page
// beyond an allowance is refused with the count named: pixels painted at
// the requested resolution (fills, strokes by their length, images,
// shadings), function evaluations of function-based shadings, tiling
// pattern cells, Type 3 glyph procedures and forms drawn. Each case is the
// smallest page that reaches its count, the allowance lowered for it; real
// pages stay within the allowances at 600 dpi.
//
//   CostPdf              one page running Content with Resources
//   TAllowances          the allowances lowered for one case
//   Checked              the checks' refusal of page 1 ("" when it passes)
//   tests: each count at its allowance and one beyond; real pages
#define POINTERHOLDER_TRANSITION 4

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "formats/pdf/PdfComponent.h"
#include "formats/pdf/PdfLimits.h"
#include "formats/pdf/worker/PdfDrawingChecks.h"
#include "pdf_fixtures.h"
#include "pdf_page_copy_fixtures.h"

using namespace newvcl32;
using fixtures::BuildPdf;
using fixtures::StreamObject;

namespace {

// One page of 612 x 792 points running Content; Resources its resources'
// entries, Extra objects 5 on.
std::string CostPdf(const std::string& Content, const std::string& Resources = "",
                    const std::vector<std::string>& Extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + Resources + " >> >>",
      StreamObject("", Content)};
  objects.insert(objects.end(), Extra.begin(), Extra.end());
  return BuildPdf(objects);
}

std::string Times(const std::string& Text, int Count) {
  std::string out;
  for (int i = 0; i < Count; ++i) out += Text;
  return out;
}

class TAllowances {
public:
  explicit TAllowances(const pdflimits::TDrawingAllowances& Lowered) : FSaved(pdflimits::DrawingAllowances()) {
    pdflimits::DrawingAllowances() = Lowered;
  }
  ~TAllowances() { pdflimits::DrawingAllowances() = FSaved; }

private:
  pdflimits::TDrawingAllowances FSaved;
};

// "" when page Page passes the checks at Dpi, otherwise the code and text.
std::string Checked(QPDF& Document, int32_t Page, double Dpi) {
  int32_t code = 0;
  std::string text;
  pdflimits::CheckBeforeDrawing(Document, Document.getAllPages()[size_t(Page - 1)], Page, code, text, nullptr, Dpi);
  return code == 0 ? std::string() : std::to_string(code) + " " + text;
}

std::string Checked(const std::string& Pdf, double Dpi = 72) {
  QPDF document;
  document.setSuppressWarnings(true);
  document.processMemoryFile("PDF data", Pdf.data(), Pdf.size(), "");
  return Checked(document, 1, Dpi);
}

constexpr double kNone = 1e18;  // an allowance not reached
// The pixels of the whole page at 72 dpi, its edges counted: 613 x 793.
constexpr double kPage = 613.0 * 793.0;

}  // namespace

TEST(PdfDrawingCost, EachCountRefusesPastItsAllowance) {
  const std::string image = StreamObject(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcd");
  // A function-based shading whose function runs 11 operations (its
  // braces counted), 21 with the shading's own.
  const std::vector<std::string> shading = {
      "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 612 0 792] /Function 6 0 R >>",
      StreamObject("/FunctionType 4 /Domain [0 612 0 792] /Range [0 1]", "{ add 0.001 mul dup mul dup mul dup mul }")};
  // A tiling pattern of cells of 10 x 10 points.
  const std::string pattern = StreamObject(
      "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
      "0 0 5 5 re f");
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
      "/Widths [500] >>";
  // Form 5 draws form 6 twice, which draws form 7 twice: 7 drawings.
  const std::vector<std::string> forms = {
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /G 6 0 R >> >>",
                   "/G Do /G Do"),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /H 7 0 R >> >>",
                   "/H Do /H Do"),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 1 re f")};
  struct TCase {
    const char* Name;
    std::string Pdf;
    pdflimits::TDrawingAllowances Within;  // the page passes
    pdflimits::TDrawingAllowances Beyond;  // refused
    const char* Count;
  };
  const std::vector<TCase> cases = {
      {"full-page fills", CostPdf(Times("0 0 612 792 re f\n", 3)), {3 * kPage, kNone, kNone, kNone, kNone},
       {3 * kPage - 1, kNone, kNone, kNone, kNone}, "pixels"},
      {"fills clipped to the page", CostPdf(Times("-6000 -6000 20000 20000 re f\n", 3)),
       {3 * kPage, kNone, kNone, kNone, kNone}, {3 * kPage - 1, kNone, kNone, kNone, kNone}, "pixels"},
      {"clipped fills", CostPdf("0 0 100 100 re W n\n" + Times("0 0 612 792 re f\n", 3)),
       {3 * 101 * 101, kNone, kNone, kNone, kNone}, {3 * 101 * 101 - 1, kNone, kNone, kNone, kNone}, "pixels"},
      // A diagonal stroke costs its length (1,000 points) by its width
      // (2), not the page its bounds cover.
      {"a stroke", CostPdf("2 w 0 0 m 600 800 l S\n"), {2100, kNone, kNone, kNone, kNone},
       {1000, kNone, kNone, kNone, kNone}, "pixels"},
      {"images", CostPdf(Times("q 612 0 0 792 0 0 cm /I Do Q\n", 3), "/XObject << /I 5 0 R >>", {image}),
       {3 * kPage, kNone, kNone, kNone, kNone}, {3 * kPage - 1, kNone, kNone, kNone, kNone}, "pixels"},
      {"a function shading", CostPdf("/S sh\n", "/Shading << /S 5 0 R >>", shading),
       {kNone, kPage * 21, kNone, kNone, kNone}, {kNone, kPage * 21 - 1, kNone, kNone, kNone},
       "shading function evaluations"},
      {"a function shading filling a path", CostPdf("/Pattern cs /P scn 0 0 100 100 re f\n",
                                                     "/Pattern << /P << /PatternType 2 /Shading 5 0 R >> >>", shading),
       {kNone, 101 * 101 * 21, kNone, kNone, kNone}, {kNone, 101 * 101 * 21 - 1, kNone, kNone, kNone},
       "shading function evaluations"},
      // 101 x 101 pixels over cells of 100 pixels: 103 cells and one more
      // for where they start.
      {"tiling cells", CostPdf("/Pattern cs /P scn 0 0 100 100 re f\n", "/Pattern << /P 5 0 R >>", {pattern}),
       {kNone, kNone, 104, kNone, kNone}, {kNone, kNone, 103, kNone, kNone}, "tiling pattern cells"},
      {"Type 3 glyphs", CostPdf("BT /T 12 Tf 72 700 Td (aaaa) Tj ET\n", "/Font << /T 5 0 R >>",
                                {font, StreamObject("", "500 0 d0 0 0 400 400 re f")}),
       {kNone, kNone, kNone, 4, kNone}, {kNone, kNone, kNone, 3, kNone}, "Type 3 glyph procedures"},
      // A glyph's fill is counted in glyph space: 1000 units at 12 points.
      {"what Type 3 glyphs paint", CostPdf("BT /T 12 Tf 72 700 Td (aaaa) Tj ET\n", "/Font << /T 5 0 R >>",
                                           {font, StreamObject("", "500 0 d0 0 0 1000 1000 re f")}),
       {4 * 13 * 13 + 1, kNone, kNone, 4, kNone}, {4 * 13 * 13 - 1, kNone, kNone, 4, kNone}, "pixels"},
      {"nested forms", CostPdf("/F Do\n", "/XObject << /F 5 0 R >>", forms), {kNone, kNone, kNone, kNone, 7},
       {kNone, kNone, kNone, kNone, 6}, "forms"},
      // A form's fill is clipped to its box: 10 x 10 points each.
      {"fills in forms", CostPdf("/F Do\n", "/XObject << /F 5 0 R >>", {forms[0], forms[1],
                         StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 612 792 re f")}),
       {4 * 11 * 11, kNone, kNone, kNone, 7}, {4 * 11 * 11 - 1, kNone, kNone, kNone, 7}, "pixels"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      TAllowances within(c.Within);
      EXPECT_EQ(Checked(c.Pdf), "");
    }
    TAllowances beyond(c.Beyond);
    const std::string refused = Checked(c.Pdf);
    EXPECT_EQ(refused.rfind("602 Page 1 at 72 dpi would draw more than ", 0), 0u) << refused;
    EXPECT_NE(refused.find(c.Count), std::string::npos) << refused;
  }
}

// The pixels follow the requested resolution: a page of three full-page
// fills passes at 72 dpi and is refused at 144 dpi by the same allowance.
TEST(PdfDrawingCost, PixelsAreCountedAtTheResolutionAsked) {
  TAllowances lowered({4 * kPage, kNone, kNone, kNone, kNone});
  const std::string pdf = CostPdf(Times("0 0 612 792 re f\n", 3));
  EXPECT_EQ(Checked(pdf, 72), "");
  EXPECT_NE(Checked(pdf, 144).find("602 Page 1 at 144 dpi would draw more than"), std::string::npos);
}

// A page's annotations are counted before the checks walk their
// appearances: 200,000 of them cost seconds to walk, only to be refused by
// the copy's count afterwards.
TEST(PdfDrawingCost, AnnotationsAreCountedBeforeTheirAppearancesAreWalked) {
  EXPECT_EQ(Checked(fixtures::AnnotatedPdf(int(pdflimits::kMaxCopiedAnnotations) + 1)),
            "602 Page 1 has more than 10000 annotations");
  EXPECT_EQ(Checked(fixtures::AnnotatedPdf(int(pdflimits::kMaxCopiedAnnotations))), "");
}

// Every page of the real PDFs stays within the allowances at 600 dpi.
TEST(PdfDrawingCost, RealPagesAreWithinTheAllowances) {
  const std::filesystem::path folder = TestDataPath("pdf");
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no test data";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".pdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    QPDF document;
    document.setSuppressWarnings(true);
    try {
      document.processFile(entry.path().c_str());
      const size_t pages = document.getAllPages().size();
      for (size_t page = 1; page <= pages; ++page) {
        const std::string refused = Checked(document, int32_t(page), 600);
        EXPECT_EQ(refused.find("would draw more than"), std::string::npos) << refused;
      }
    } catch (const std::exception&) {
      // A file qpdf cannot open has no pages to draw.
    }
  }
}
