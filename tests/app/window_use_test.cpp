// The main window and the parameters dialog as a user meets them: the start
// hints on screen, the maker's notice after menu use, and spin edits emptied
// with the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <functional>

#include "QtApp.h"
#include "qt/MainWindow.h"
#include "qt/ParametersDialog.h"

using namespace chequeiqa;

using apptest::App;

namespace {

class WindowUse : public ::testing::Test {
protected:
  void SetUp() override { App(); }
};

// Every character of the first three blocks lies inside the viewport: none
// is scrolled away to the left or cut off at the right.
void ExpectHintsWhole(QTextEdit& edit, const QSize& size) {
  SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
  EXPECT_EQ(edit.horizontalScrollBar()->value(), 0);
  EXPECT_EQ(edit.horizontalScrollBar()->maximum(), 0);
  const int width = edit.viewport()->width();
  QTextBlock block = edit.document()->firstBlock();
  for (int i = 0; i < 3 && block.isValid(); ++i, block = block.next()) {
    EXPECT_TRUE(block.text().startsWith(QString::number(i + 1) + ") Use the command"));
    for (int pos = block.position(); pos <= block.position() + block.length() - 1; ++pos) {
      QTextCursor c(edit.document());
      c.setPosition(pos);
      const QRect r = edit.cursorRect(c);
      ASSERT_GE(r.left(), 0) << "hint " << i + 1 << " character " << pos - block.position();
      ASSERT_LE(r.right(), width) << "hint " << i + 1 << " character " << pos - block.position();
      ASSERT_GE(r.top(), 0) << "hint " << i + 1;
    }
  }
}

TEST_F(WindowUse, StartHintsShowWholeAtStartAndAfterEveryResize) {
  TMainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  ExpectHintsWhole(*window.RichEdit(), window.size());
  for (const QSize size : {QSize(600, 400), QSize(1400, 900), QSize(420, 320), QSize(854, 581)}) {
    window.resize(size);
    QApplication::processEvents();
    ExpectHintsWhole(*window.RichEdit(), size);
  }
}

TEST_F(WindowUse, MakersNoticeStaysThroughMenuUse) {
  TMainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLabel* notice = window.MakerNotice();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), kMakerNotice);
  EXPECT_TRUE(notice->isVisible());
  // Walking the menus sends their (empty) status tips, as the mouse does.
  for (QAction* menu : window.menuBar()->actions())
    for (QAction* item : menu->menu()->actions()) item->showStatusText(&window);
  window.statusBar()->showMessage("a temporary message");
  QApplication::processEvents();
  EXPECT_TRUE(notice->isVisible());
  window.statusBar()->clearMessage();
  QApplication::processEvents();
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), kMakerNotice);
}

// Runs Typing on the modal dialog as soon as Settings shows it.
void WhileDialogShows(const std::function<void(TDialogIQAParameters&)>& Typing) {
  QTimer::singleShot(0, [Typing] {
    // Whatever dialog is open is closed however this callback is left (a
    // failed assertion returns at once, typing may miss the buttons): left
    // open, it would keep Settings() waiting for ever.
    const QPointer<QDialog> modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    const auto closeModal = qScopeGuard([modal] {
      if (modal && modal->isVisible()) modal->reject();
    });
    auto* dialog = dynamic_cast<TDialogIQAParameters*>(modal.data());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::setActiveWindow(dialog);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    Typing(*dialog);
  });
}

// Empties an edit as a user does: into it, select all, delete.
void Empty(QSpinBox* spin) {
  spin->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(spin->hasFocus());
  QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(spin, Qt::Key_Backspace);
  EXPECT_EQ(spin->text(), "");
}

TEST_F(WindowUse, AnEmptiedFieldWritesZeroHoweverItIsLeft) {
  enum class Leave { Tab, Enter, ClickOk, TabThenEnter };
  struct Case {
    const char* field;
    Leave leave;
  } cases[] = {{"SpinEditMinW", Leave::Tab}, {"SpinEditSkewMin", Leave::Enter}, {"SpinEditMaxGray", Leave::ClickOk},
               {"SpinEditMinCarbon", Leave::TabThenEnter}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    iqa::TParameters& p = window.Flows().QC().FParameters;
    const TSpinEditField* field = nullptr;
    for (const TSpinEditField& f : ParameterSpinEdits())
      if (std::string(f.Name) == c.field) field = &f;
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->Field(p), 0);  // a default other than 0
    const int32_t untouched = p.MaximumImageHeightDifference;

    WhileDialogShows([&c](TDialogIQAParameters& dialog) {
      QSpinBox* spin = dialog.SpinEdit(c.field);
      Empty(spin);
      switch (c.leave) {
        case Leave::Tab:
          QTest::keyClick(spin, Qt::Key_Tab);
          EXPECT_EQ(spin->text(), "0");
          EXPECT_FALSE(spin->hasFocus());
          QTest::mouseClick(dialog.ButtonOk, Qt::LeftButton);
          break;
        case Leave::Enter:
          QTest::keyClick(spin, Qt::Key_Return);  // the default button: OK
          break;
        case Leave::ClickOk:
          QTest::mouseClick(dialog.ButtonOk, Qt::LeftButton);
          break;
        case Leave::TabThenEnter:
          QTest::keyClick(spin, Qt::Key_Tab);
          EXPECT_EQ(spin->text(), "0");
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
          break;
      }
    });
    window.Settings();
    EXPECT_EQ(field->Field(p), 0);
    EXPECT_EQ(p.MaximumImageHeightDifference, untouched);
  }
}

TEST_F(WindowUse, CancelAfterEmptyingWritesNothing) {
  TMainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  iqa::TParameters& p = window.Flows().QC().FParameters;
  const int32_t before = p.MinimumImageThreshold.X;
  WhileDialogShows([](TDialogIQAParameters& dialog) {
    QSpinBox* spin = dialog.SpinEdit("SpinEditMinW");
    Empty(spin);
    QTest::keyClick(spin, Qt::Key_Tab);
    QTest::mouseClick(dialog.ButtonCancel, Qt::LeftButton);
  });
  window.Settings();
  EXPECT_EQ(p.MinimumImageThreshold.X, before);
}

TEST_F(WindowUse, TypedValuesStillReadAsTyped) {
  TMainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  WhileDialogShows([](TDialogIQAParameters& dialog) {
    QSpinBox* spin = dialog.SpinEdit("SpinEditSkewMax");
    Empty(spin);
    QTest::keyClicks(spin, "-75");
    QTest::keyClick(spin, Qt::Key_Tab);
    EXPECT_EQ(spin->text(), "-75");
    QSpinBox* minus = dialog.SpinEdit("SpinEditMinH");
    Empty(minus);
    QTest::keyClicks(minus, "-");  // a lone sign is no number: 0
    QTest::keyClick(minus, Qt::Key_Return);
  });
  window.Settings();
  EXPECT_EQ(window.Flows().QC().FParameters.PositiveSkewAngleThreshold, -75);
  EXPECT_EQ(window.Flows().QC().FParameters.MinimumImageThreshold.Y, 0);
}

}  // namespace
