/*
 * Drives the real Qt widgets without user input and compares what they hold with the data put in.
 * Parameters go into the dialog through FillDialogValues and SetValues and come back through
 * Values and ApplyDialogValues. Other tests read the main window's text, menus and splitters, the
 * character formats of the report view, and the pixels of images converted to QImage.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QSplitter>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextEdit>

#include "TestSupport.h"
#include "QtApp.h"
#include "qt/MainWindow.h"
#include "qt/ParametersDialog.h"

using namespace chequeiqa;

using apptest::App;

namespace {

class Widgets : public ::testing::Test {
protected:
  // Qt aborts the process when a widget is constructed without an application object, so App()
  // runs before each test body.
  void SetUp() override { App(); }
};

TEST_F(Widgets, DialogShowsTheDefaultsAndReadsThemBack) {
  TDialogIQAParameters dialog;
  EXPECT_EQ(dialog.windowTitle(), "IQA Parameters");
  iqa::TParameters p;
  dialog.SetValues(FillDialogValues(p));
  EXPECT_EQ(dialog.SpinEdit("SpinEditMinW")->value(), 600);
  EXPECT_EQ(dialog.SpinEdit("SpinEditSkewMin")->value(), -50);
  EXPECT_EQ(dialog.ComboBoxThreshold->count(), 3);
  EXPECT_EQ(dialog.ComboBoxThreshold->currentText(), "Accurate Threshold");
  EXPECT_FALSE(dialog.ComboBoxThreshold->isEditable());
  EXPECT_EQ(dialog.CheckBoxAlsoBack->text(), "Process Also Back Side");
  EXPECT_EQ(dialog.CheckBoxReportAllZones->text(), "Report All Edge Folded Zones Also Under Threshold");
  EXPECT_TRUE(dialog.ButtonOk->isDefault());

  iqa::TParameters back;
  // Starts the width away from its default, so the loop below passes only if ApplyDialogValues
  // really writes it: 600 must replace the 1.
  back.MinimumImageThreshold = {1, 1};
  ApplyDialogValues(dialog.Values(), back);
  for (const auto& e : ParameterSpinEdits()) EXPECT_EQ(e.Field(back), e.Field(p)) << e.Name;
}

TEST_F(Widgets, DialogAcceptsNegativeAndHugeValuesAndClearedEditsGiveZero) {
  TDialogIQAParameters dialog;
  iqa::TParameters p;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int.
  p.NegativeSkewAngleThreshold = -2147483647 - 1;
  p.MaximumGraylevelCompressedImageSizeThreshold = 2147483647;
  dialog.SetValues(FillDialogValues(p));
  EXPECT_EQ(dialog.SpinEdit("SpinEditSkewMin")->value(), -2147483647 - 1);
  EXPECT_EQ(dialog.SpinEdit("SpinEditMaxGray")->value(), 2147483647);
  // Only the text is emptied here. Reading the values back must then give 0, not the height that
  // was set before.
  dialog.SpinEdit("SpinEditMinH")->clear();
  ApplyDialogValues(dialog.Values(), p);
  EXPECT_EQ(p.MinimumImageThreshold.Y, 0);
  EXPECT_EQ(p.NegativeSkewAngleThreshold, -2147483647 - 1);
}

TEST_F(Widgets, DialogOutOfRangeAlgorithmShowsNoItem) {
  TDialogIQAParameters dialog;
  iqa::TParameters p;
  // The box has three entries, 0 to 2. For 9 it must show nothing (Qt's index -1) rather than some
  // other algorithm.
  p.ThresholdingAlgo = 9;
  dialog.SetValues(FillDialogValues(p));
  EXPECT_EQ(dialog.ComboBoxThreshold->currentIndex(), -1);
}

TEST_F(Widgets, FileFilterInQtForm) {
  EXPECT_EQ(QtFileFilter("Image Files|*.tif;*.tiff;*.bmp;*.jpg;*.jpeg"),
            "Image Files (*.tif *.tiff *.bmp *.jpg *.jpeg)");
}

TEST_F(Widgets, MainWindowStartsWithTheThreeHints) {
  TMainWindow window;
  EXPECT_EQ(window.RichEdit()->toPlainText(),
            "1) Use the command File->Open to open a file\n"
            "2) Use the command File->Parameters to set your processing parameters\n"
            "3) Use the command File->Process to execute the image analysis");
  EXPECT_TRUE(window.FrontView()->IsEmpty());
}

TEST_F(Widgets, MainWindowMenus) {
  TMainWindow window;
  QStringList seen;
  for (QAction* menu : window.menuBar()->actions()) {
    seen << menu->text();
    // Every entry of the menu bar needs a submenu here, since menu() returns null for a plain
    // action. Separators are noted as "-" so that their places are checked too.
    for (QAction* item : menu->menu()->actions()) seen << (item->isSeparator() ? "-" : item->text());
  }
  EXPECT_EQ(seen.join('|'), "&File|&Open...|-|Settings...|Process !|-|Exit|?|About");
}

TEST_F(Widgets, MainWindowSplitsInHalvesOnResize) {
  TMainWindow window;
  window.show();
  window.resize(900, 600);
  // Delivers the pending layout and resize events; the splitter sizes are not settled before that.
  QApplication::processEvents();
  auto* outer = qobject_cast<QSplitter*>(window.centralWidget());
  ASSERT_NE(outer, nullptr);
  const QList<int> across = outer->sizes();
  ASSERT_EQ(across.size(), 2);
  // The handle is taken off before halving, in whole pixels: a width of 900 with a handle of 5
  // would give 447, leaving 448 for the other pane.
  EXPECT_EQ(across[0], (outer->width() - outer->handleWidth()) / 2);
  auto* inner = qobject_cast<QSplitter*>(outer->widget(1));
  ASSERT_NE(inner, nullptr);
  const QList<int> down = inner->sizes();
  EXPECT_EQ(down[0], (inner->height() - inner->handleWidth()) / 2);
}

// Collects the messages in place of the base class's ShowError, so a test can read what Process()
// reported.
class RecordingWindow : public TMainWindow {
public:
  std::vector<std::string> Errors;
  void ShowError(const std::string& Message) override { Errors.push_back(Message); }
};

TEST_F(Widgets, ProcessWithoutImageShowsTheMessageInsteadOfRaising) {
  RecordingWindow window;
  window.Process();
  ASSERT_EQ(window.Errors.size(), 1u);
  EXPECT_EQ(window.Errors[0], "Please load the image to process!");
  EXPECT_TRUE(window.RichEdit()->toPlainText().startsWith("1) Use the command"));
}

TEST_F(Widgets, ReportViewPaintsTitlesBoldUnderlinedAndFlagsInColour) {
  QTextEdit edit;
  // The view gets the address of edit, which is declared first and so is destroyed last.
  TQtReportView view(&edit);
  view.Clear();
  view.AddLine({"", TReportLineKind::Plain, 0});
  view.AddLine({"*Image Quality Flags*", TReportLineKind::Title, 0});
  view.AddLine({"  Undersize Image Flag = 1", TReportLineKind::Flag, FlagColour(1)});
  view.AddLine({"  Oversized Image Flag = 2", TReportLineKind::Flag, FlagColour(2)});
  view.AddLine({"  Framing Error Flag = 0", TReportLineKind::Flag, FlagColour(0)});
  view.AddLine({"    0 = Defect UNTESTED", TReportLineKind::Plain, 0});
  view.ShowStart();
  QTextDocument* doc = edit.document();
  // A new document already has one block, so the first line must fill it even though it is empty;
  // six lines then give exactly six blocks.
  ASSERT_EQ(doc->blockCount(), 6);
  // Reads the format of a block's first fragment. An empty block has none, so block 0 must not be
  // asked.
  auto format = [&](int block) { return doc->findBlockByNumber(block).begin().fragment().charFormat(); };
  EXPECT_EQ(doc->findBlockByNumber(1).text(), "*Image Quality Flags*");
  EXPECT_EQ(format(1).fontWeight(), QFont::Bold);
  EXPECT_TRUE(format(1).fontUnderline());
  EXPECT_EQ(format(2).foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(format(3).foreground().color(), QColor(0, 128, 0));
  EXPECT_EQ(format(4).foreground().color(), QColor(128, 128, 128));
  // Bold and underline must end with the title and not run on into the lines after it.
  EXPECT_NE(format(2).fontWeight(), QFont::Bold);
  EXPECT_FALSE(format(5).fontUnderline());
  EXPECT_EQ(edit.textCursor().position(), 0);
}

TEST_F(Widgets, PageViewShowsARealPage) {
  TPageWidget view;
  view.LoadFromFile(TestDataPath("bmp/g/pal8.bmp"), 1);
  ASSERT_FALSE(view.Shown().isNull());
  newvcl32::TDIB image;
  image.SetHandle(view.AsDibHandle());
  EXPECT_EQ(view.Shown().width(), int(image.Width()));
  EXPECT_EQ(view.Shown().height(), int(image.Height()));
  const vcl::RGBQUAD c = image.GetPixelRGB(3, 2);
  EXPECT_EQ(view.Shown().pixel(3, 2), qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
  view.Clear();
  EXPECT_TRUE(view.Shown().isNull());
}

TEST_F(Widgets, ToQImageAtEveryDepth) {
  for (vcl::TPixelFormat f : {vcl::pf1bit, vcl::pf4bit, vcl::pf8bit, vcl::pf16bit, vcl::pf24bit}) {
    newvcl32::TDIB image;
    // DIB rows are padded to a multiple of 4 bytes, and a width of 13 needs padding at each depth:
    // 2, 7, 13, 26 and 39 bytes are stored as 4, 8, 16, 28 and 40.
    image.New(13, 5, f, 100, 100);
    image.BlankAll();
    image.SetPixelValue(2, 1, image.GetBlackValue());
    const QImage q = ToQImage(image);
    ASSERT_EQ(q.size(), QSize(13, 5)) << int(f);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        const vcl::RGBQUAD c = image.GetPixelRGB(x, y);
        ASSERT_EQ(q.pixel(x, y), qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue)) << int(f) << " " << x << "," << y;
      }
    // The loop shows only that both sides agree; this shows that the black value really comes out
    // black.
    EXPECT_EQ(qGray(q.pixel(2, 1)), 0) << int(f);
  }
}

}  // namespace
