// The program's flows over real scans: opening single- and multi-page files
// and processing a cheque through the real engine, with fakes for the
// dialogs and the report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "core/LibraryPageView.h"
#include "core/MainFlows.h"
#include "RealHarness.h"
#include "fakes.h"

using namespace chequeiqa;
using namespace appfakes;
using newvcl32::TDIB;

using apptest::Line;
using apptest::RealHarness;

namespace {

TEST(RealOpen, MultiPageTiffShowsPagesOneAndTwo) {
  for (const char* file : {"tiff/multipage.tif", "tiff/doc-1211625-8-1.tiff"}) {
    RealHarness h;
    const std::string name = TestDataPath(file);
    h.open.Answers = {name};
    h.flows.OpenImage();
    EXPECT_TRUE(h.question.Asked.empty()) << file;
    ASSERT_FALSE(h.front.IsEmpty());
    ASSERT_FALSE(h.back.IsEmpty());
    TDIB page1, page2;
    page1.LoadFromFile(name, 0);
    page2.LoadFromFile(name, 1);
    EXPECT_EQ(h.front.Image()->Width(), page1.Width()) << file;
    EXPECT_EQ(h.front.Image()->Height(), page1.Height()) << file;
    EXPECT_EQ(h.back.Image()->Width(), page2.Width()) << file;
    EXPECT_EQ(h.back.Image()->Height(), page2.Height()) << file;
  }
}

TEST(RealOpen, SinglePageFilesAsk) {
  for (const char* file : {"cheques/x9item_check1_F.tif", "bmp/g/pal8.bmp", "cheques/tml_test_check_a_1.jpg"}) {
    RealHarness h;
    h.open.Answers = {TestDataPath(file)};
    h.question.Answer = false;
    h.flows.OpenImage();
    EXPECT_EQ(h.question.Asked.size(), 1u) << file;
    EXPECT_FALSE(h.front.IsEmpty()) << file;
    EXPECT_TRUE(h.back.IsEmpty()) << file;
  }
}

// A PDF of several cheques opens as a front alone: its page 2 is another
// cheque, so the back is asked for as for any single-image file.
TEST(RealOpen, MultiPagePdfAsksForTheBack) {
  const std::string pdf = TestDataPath("pdf/idrbt_cheques_10pages.pdf");
  const std::string back = TestDataPath("cheques/x9item_check1_R.tif");
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    RealHarness h;
    h.open.Answers = {pdf, back};
    h.question.Answer = yes;
    h.flows.OpenImage();
    EXPECT_EQ(h.question.Asked.size(), 1u);
    ASSERT_FALSE(h.front.IsEmpty());
    TDIB page1;
    page1.LoadFromFile(pdf, 0);
    EXPECT_EQ(h.front.Image()->Width(), page1.Width());
    EXPECT_EQ(h.front.Image()->Height(), page1.Height());
    EXPECT_EQ(h.back.IsEmpty(), !yes);
    EXPECT_EQ(h.flows.FileNameBack(), yes ? back : "");
  }
}

TEST(RealProcess, BitonalChequeFrontAndBack) {
  RealHarness h;
  const std::string frontFile = TestDataPath("cheques/x9item_check1_F.tif");
  const std::string backFile = TestDataPath("cheques/x9item_check1_R.tif");
  h.open.Answers = {frontFile, backFile};
  h.question.Answer = true;
  h.flows.OpenImage();
  h.flows.QC().FParameters.ProcessBackAlso = 1;
  h.flows.Process();

  const auto& f = h.flows.QC().FMeasuresFront;
  const auto& b = h.flows.QC().FMeasuresBack;
  // Both sides are 1488 x 672 pixels at 240 dpi: 6.20" x 2.80".
  EXPECT_EQ(f.Width, 620);
  EXPECT_EQ(f.Height, 280);
  EXPECT_EQ(b.Width, 620);
  EXPECT_EQ(b.Height, 280);
  EXPECT_EQ(Line(h.report, "  Front Size"),
            "  Front Size = " + FormatHundredths(f.Width) + "\" x " + FormatHundredths(f.Height) + "\"");
  EXPECT_EQ(Line(h.report, "  Back Size"),
            "  Back Size = " + FormatHundredths(b.Width) + "\" x " + FormatHundredths(b.Height) + "\"");
  // Each side is judged by the size of its own file.
  EXPECT_EQ(f.CompressedImageSize, int32_t(std::filesystem::file_size(frontFile)));
  EXPECT_EQ(b.CompressedImageSize, int32_t(std::filesystem::file_size(backFile)));
  EXPECT_EQ(Line(h.report, "  Percent Brigthness"), "  Percent Brigthness = not measurable");
  // With the back assessed the fold flags are recomputed from both sides;
  // neither side has a fold.
  EXPECT_EQ(f.FoldedCornersFlag, 2);
  EXPECT_EQ(f.FoldedEdgesFlag, 2);
  int flags = 0;
  for (const auto& l : h.report.Lines)
    if (l.Kind == TReportLineKind::Flag) {
      ++flags;
      const int32_t value = std::stoi(l.Text.substr(l.Text.rfind(' ') + 1));
      EXPECT_EQ(l.Colour, FlagColour(value)) << l.Text;
    }
  EXPECT_EQ(flags, 16);
}

// One cheque processed front and back with the box ticked, then other
// fronts and backs with it unticked: the back size reads as never assessed,
// and the differences are those of the images now shown.
TEST(RealProcess, AnUntickedBackShowsNoEarlierChequesSize) {
  const std::string front10 = TestDataPath("cheques/x9item_check10_F.tif");  // 8.4" x 3.5" both sides
  const std::string back10 = TestDataPath("cheques/x9item_check10_R.tif");
  const std::string front1 = TestDataPath("cheques/x9item_check1_F.tif");  // 6.2" x 2.8" both sides
  struct Case { const char* back; const char* widthDifference; const char* heightDifference; const char* mismatch; };
  const Case cases[] = {
      {"x9item_check1_R.tif", "0\"", "0\"", "2"},
      {"x9item_check10_R.tif", "2.2\"", "0.7\"", "1"},  // a back of another size: the front still compares with it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.back);
    RealHarness h;
    h.question.Answer = true;
    h.open.Answers = {front10, back10};
    h.flows.OpenImage();
    h.flows.QC().FParameters.ProcessBackAlso = 1;
    h.flows.Process();
    ASSERT_EQ(Line(h.report, "  Back Size"), "  Back Size = 8.4\" x 3.5\"");

    h.open.Answers = {front1, TestDataPath(std::string("cheques/") + c.back)};
    h.flows.OpenImage();
    h.flows.QC().FParameters.ProcessBackAlso = 0;
    h.flows.Process();
    EXPECT_EQ(Line(h.report, "  Front Size"), "  Front Size = 6.2\" x 2.8\"");
    EXPECT_EQ(Line(h.report, "  Back Size"), "  Back Size = 0\" x 0\"");
    EXPECT_EQ(Line(h.report, "  Image Width Differece"), std::string("  Image Width Differece = ") + c.widthDifference);
    EXPECT_EQ(Line(h.report, "  Image Height Differece"),
              std::string("  Image Height Differece = ") + c.heightDifference);
    EXPECT_EQ(Line(h.report, "  Front Rear Dimension Mismatch Flag"),
              std::string("  Front Rear Dimension Mismatch Flag = ") + c.mismatch);
    EXPECT_EQ(Line(h.report, "  Process Also Back Side"), "  Process Also Back Side = 0");
    EXPECT_EQ(h.flows.QC().GetMeasure(1100, 0), 0);
    EXPECT_EQ(h.flows.QC().GetMeasure(1101, 0), 0);
  }
}

TEST(RealProcess, GrayChequeShowsToneAndFocus) {
  RealHarness h;
  h.open.Answers = {TestDataPath("cheques/tml_test_check_a_1.jpg")};
  h.question.Answer = false;
  h.flows.OpenImage();
  h.flows.Process();
  EXPECT_EQ(Line(h.report, "  Back Size"), "  Back Size = not measurable");
  EXPECT_EQ(Line(h.report, "  Percent Black Pixels"), "  Percent Black Pixels = not measurable");
  const auto& f = h.flows.QC().FMeasuresFront;
  EXPECT_EQ(f.PercentBrigthness, 8396);
  EXPECT_EQ(Line(h.report, "  Percent Brigthness"), "  Percent Brigthness = " + FormatHundredths(f.PercentBrigthness) + "%");
}

}  // namespace
