// The main window's Open, Settings and "Process !" as a user meets them: items chosen
// from the File menu with the keyboard, files typed into Qt's own file
// dialog, the question answered with its buttons. The flows' views are
// probed to see what the user saw at each load and when the engine started:
// the wait cursor, the closed menu, the dialogs gone, the window painting
// and naming the file while another program holds it locked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtApp.h"
#include "TestSupport.h"
#include "formats/pdf_fixtures.h"
#include "platform/LockedFile.h"
#include "qt/MainWindow.h"
#include "qt/ParametersDialog.h"

using namespace chequeiqa;

using apptest::App;

namespace {

constexpr int kNoCursor = -1;

int OverrideCursorShape() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr ? int(cursor->shape()) : kNoCursor;
}

// A page view that notes what the user saw at each load and hands the load to
// the window's own view.
class ProbeView : public IPageView {
public:
  IPageView* Real = nullptr;
  std::vector<int> CursorAtLoad;
  std::vector<bool> DialogAtLoad;  // a modal dialog still shown
  void LoadFromFile(const std::string& FileName, int32_t ImageNo) override {
    CursorAtLoad.push_back(OverrideCursorShape());
    DialogAtLoad.push_back(QApplication::activeModalWidget() != nullptr);
    Real->LoadFromFile(FileName, ImageNo);
  }
  int32_t ImageCountFromFile(const std::string& FileName) override { return Real->ImageCountFromFile(FileName); }
  void Clear() override { Real->Clear(); }
  bool IsEmpty() const override { return Real->IsEmpty(); }
  vcl::HGLOBAL AsDibHandle() const override { return Real->AsDibHandle(); }
};

struct Probes {
  ProbeView Front, Back;
  std::function<void()> AtEngineStart;
  int32_t EngineRuns = 0;
};

// The window's flows over the probed views.
class ProbedFlows : public Probes, public TMainFlows {
public:
  explicit ProbedFlows(const TMainViews& Views) : TMainFlows(Probed(Views)) {}

protected:
  void RunEngine(const iqa::TDIB& Front, const iqa::TDIB* Back, const std::string& FrontFileName,
                 const std::string& BackFileName) override {
    ++EngineRuns;
    if (AtEngineStart) AtEngineStart();
    TMainFlows::RunEngine(Front, Back, FrontFileName, BackFileName);
  }

private:
  TMainViews Probed(TMainViews Views) {
    Front.Real = Views.Front;
    Back.Real = Views.Back;
    Views.Front = &Front;
    Views.Back = &Back;
    return Views;
  }
};

class ProbedWindow : public TMainWindow {
public:
  ProbedWindow()
      : TMainWindow(nullptr, [](const TMainViews& Views) { return std::make_unique<ProbedFlows>(Views); }) {}
  ProbedFlows* Probe() { return dynamic_cast<ProbedFlows*>(&Flows()); }
  std::vector<std::string> Errors;
  void ShowError(const std::string& Message) override { Errors.push_back(Message); }
};

// The answers to the modal dialogs the window shows next, in order. Each runs
// on its dialog once the dialog is shown; a dialog left over when the script
// is done, or when an answer failed, is rejected so that no test hangs.
class DialogScript {
public:
  using TAnswer = std::function<void(QWidget*)>;
  explicit DialogScript(std::deque<TAnswer> Answers) : FAnswers(std::move(Answers)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start(10);
  }
  bool Done() const { return FAnswers.empty(); }
  std::vector<int> CursorAtDialog;  // the override cursor while each dialog showed

private:
  void Poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || dialog == FLast.data() || !dialog->isVisible()) return;
    FLast = dialog;
    CursorAtDialog.push_back(OverrideCursorShape());
    if (FAnswers.empty()) {
      ADD_FAILURE() << "an unexpected dialog: " << dialog->windowTitle().toStdString();
    } else {
      TAnswer answer = std::move(FAnswers.front());
      FAnswers.pop_front();
      answer(dialog);
    }
    if (!FLast.isNull() && FLast->isVisible()) {
      if (auto* d = qobject_cast<QDialog*>(FLast.data())) d->reject();
    }
  }
  std::deque<TAnswer> FAnswers;
  QTimer FTimer;
  QPointer<QWidget> FLast;
};

// Pastes the name into the file name field of Qt's file dialog and presses Enter.
DialogScript::TAnswer ChooseFile(const std::string& Name) {
  return [Name](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), kOpenDialogTitle);
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->setText(QString::fromStdString(Name));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible()) << Name;
  };
}

DialogScript::TAnswer CancelFile() {
  return [](QWidget* w) {
    ASSERT_NE(qobject_cast<QFileDialog*>(w), nullptr);
    QTest::keyClick(w, Qt::Key_Escape);
  };
}

DialogScript::TAnswer Answer(QMessageBox::StandardButton Button) {
  return [Button](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), kAskForBackSide);
    ASSERT_NE(box->button(Button), nullptr);
    QTest::mouseClick(box->button(Button), Qt::LeftButton);
  };
}

// Sets "Process Also Back Side" as asked, toggling it with the space bar when
// it is not so already, and closes the parameters dialog with Enter (OK).
DialogScript::TAnswer AlsoBack(bool Ticked) {
  return [Ticked](QWidget* w) {
    auto* dialog = dynamic_cast<TDialogIQAParameters*>(w);
    ASSERT_NE(dialog, nullptr);
    QCheckBox* box = dialog->CheckBoxAlsoBack;
    box->setFocus(Qt::TabFocusReason);
    if (box->isChecked() != Ticked) QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(box->isChecked(), Ticked);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
  };
}

// A file under the temporary folder, removed with the object.
struct TempFile {
  TempFile(const std::string& Name, const std::string& Bytes) {
    Path = (std::filesystem::temp_directory_path() /
            ("chequeiqa_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + Name))
               .string();
    std::ofstream(Path, std::ios::binary) << Bytes;
  }
  ~TempFile() { std::filesystem::remove(Path); }
  std::string Path;
};

// The application is made before the window.
struct WithApp {
  WithApp() { App(); }
};

class DialogFlows : public ::testing::Test, WithApp {
protected:
  void SetUp() override {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_NE(window.Probe(), nullptr);
  }

  // Opens the File menu with Alt+F, walks down to the item and presses Enter.
  // Returns the menu, still open while its key event is handled.
  QMenu* PressInFileMenu(const QString& Item) {
    // The window is the active one again once a dialog has closed.
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window)) ADD_FAILURE() << "the window is not active";
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
      ADD_FAILURE() << "Alt+F opened no menu";
      return nullptr;
    }
    for (int i = 0; i < 8 && (menu->activeAction() == nullptr || menu->activeAction()->text() != Item); ++i)
      QTest::keyClick(menu, Qt::Key_Down);
    if (menu->activeAction() == nullptr || menu->activeAction()->text() != Item) {
      ADD_FAILURE() << "no item " << Item.toStdString();
      return nullptr;
    }
    QTest::keyClick(menu, Qt::Key_Return);
    return menu;
  }

  // Chooses the item and lets the window run its work, dialogs answered by
  // the script.
  void Choose(const QString& Item, DialogScript* Script = nullptr) {
    PressInFileMenu(Item);
    QApplication::processEvents();
    if (Script != nullptr) {
      EXPECT_TRUE(Script->Done()) << Item.toStdString() << ": dialogs left unanswered";
    }
  }

  void Open(std::deque<DialogScript::TAnswer> Answers) {
    DialogScript script(std::move(Answers));
    Choose("&Open...", &script);
    for (int cursor : script.CursorAtDialog) EXPECT_EQ(cursor, kNoCursor) << "a wait cursor over a dialog";
  }

  ProbedWindow window;
};

// The back view holds another cheque's back; the user opens a front, answers
// Yes and picks a back that does not load: the back is cleared as after No,
// and "Process !" reports no back. Cancelling the second dialog instead keeps
// the back.
TEST_F(DialogFlows, AFailedBackIsClearedACancelledOneKept) {
  const std::string front1 = TestDataPath("cheques/x9item_check1_F.tif");
  const std::string back1 = TestDataPath("cheques/x9item_check1_R.tif");
  const std::string front10 = TestDataPath("cheques/x9item_check10_F.tif");
  TempFile broken("broken_back.bmp", "BMnot an image");

  Open({ChooseFile(front10), Answer(QMessageBox::Yes), ChooseFile(back1)});
  ASSERT_TRUE(window.Errors.empty());
  ASSERT_FALSE(window.BackView()->IsEmpty());

  Open({ChooseFile(front1), Answer(QMessageBox::Yes), ChooseFile(broken.Path)});
  ASSERT_EQ(window.Errors.size(), 1u);  // the reader's message is shown
  EXPECT_FALSE(window.FrontView()->IsEmpty());
  EXPECT_TRUE(window.BackView()->IsEmpty());
  EXPECT_TRUE(window.BackView()->Shown().isNull());
  EXPECT_EQ(window.Flows().FileNameFront(), front1);
  EXPECT_EQ(window.Flows().FileNameBack(), "");

  window.Flows().QC().FParameters.ProcessBackAlso = 1;
  Choose("Process !");
  ASSERT_EQ(window.Probe()->EngineRuns, 1);
  const QString report = window.RichEdit()->toPlainText();
  EXPECT_TRUE(report.contains("  Back Size = not measurable\n")) << report.toStdString();
  EXPECT_TRUE(report.contains("  Image Width Differece = not measurable\n"));
  EXPECT_TRUE(report.contains("  Front Rear Dimension Mismatch Flag = 0\n"));
  EXPECT_EQ(window.Errors.size(), 1u);

  // Cancel keeps the back that is shown.
  Open({ChooseFile(front10), Answer(QMessageBox::Yes), ChooseFile(back1)});
  Open({ChooseFile(front1), Answer(QMessageBox::Yes), CancelFile()});
  EXPECT_FALSE(window.BackView()->IsEmpty());
  EXPECT_EQ(window.Flows().FileNameFront(), front1);
  EXPECT_EQ(window.Flows().FileNameBack(), back1);
  EXPECT_EQ(window.Errors.size(), 1u);
}

// The user processes a cheque front and back with "Process Also Back Side"
// ticked, unticks it, opens another cheque front and back and processes it:
// the report gives no back size of the first cheque beside the second's front.
TEST_F(DialogFlows, UntickingTheBackLeavesNoEarlierChequesBackSize) {
  Open({ChooseFile(TestDataPath("cheques/x9item_check10_F.tif")), Answer(QMessageBox::Yes),
        ChooseFile(TestDataPath("cheques/x9item_check10_R.tif"))});
  {
    DialogScript tick({AlsoBack(true)});
    Choose("Settings...", &tick);
  }
  ASSERT_EQ(window.Flows().QC().FParameters.ProcessBackAlso, 1);
  Choose("Process !");
  QString report = window.RichEdit()->toPlainText();
  ASSERT_TRUE(report.contains("  Back Size = 8.4\" x 3.5\"\n")) << report.toStdString();

  Open({ChooseFile(TestDataPath("cheques/x9item_check1_F.tif")), Answer(QMessageBox::Yes),
        ChooseFile(TestDataPath("cheques/x9item_check1_R.tif"))});
  {
    DialogScript untick({AlsoBack(false)});
    Choose("Settings...", &untick);
  }
  ASSERT_EQ(window.Flows().QC().FParameters.ProcessBackAlso, 0);
  Choose("Process !");
  ASSERT_EQ(window.Probe()->EngineRuns, 2);
  report = window.RichEdit()->toPlainText();
  EXPECT_TRUE(report.contains("  Front Size = 6.2\" x 2.8\"\n")) << report.toStdString();
  EXPECT_TRUE(report.contains("  Back Size = 0\" x 0\"\n")) << report.toStdString();
  EXPECT_TRUE(report.contains("  Image Width Differece = 0\"\n"));
  EXPECT_TRUE(report.contains("  Process Also Back Side = 0\n"));
  EXPECT_TRUE(window.Errors.empty());
}

// Every page loads under the wait cursor, once its dialog has gone; the
// dialogs themselves show the normal cursor (Open checks that).
TEST_F(DialogFlows, PagesLoadUnderTheWaitCursor) {
  const std::string two = TestDataPath("tiff/multipage.tif");
  Open({ChooseFile(TestDataPath("cheques/x9item_check1_F.tif")), Answer(QMessageBox::Yes),
        ChooseFile(TestDataPath("cheques/x9item_check1_R.tif"))});
  Open({ChooseFile(two)});
  Open({ChooseFile(TestDataPath("bmp/g/pal8.bmp")), Answer(QMessageBox::No)});
  const ProbedFlows& p = *window.Probe();
  EXPECT_EQ(p.Front.CursorAtLoad, std::vector<int>(3, int(Qt::WaitCursor)));
  EXPECT_EQ(p.Back.CursorAtLoad, std::vector<int>(2, int(Qt::WaitCursor)));
  EXPECT_EQ(p.Front.DialogAtLoad, std::vector<bool>(3, false));
  EXPECT_EQ(p.Back.DialogAtLoad, std::vector<bool>(2, false));
  EXPECT_EQ(OverrideCursorShape(), kNoCursor);
  EXPECT_TRUE(window.Errors.empty());
}

// "Process !" starts once the menu's key event is over and the window has
// been painted again (so the screen shows it where the menu was, not the
// menu), under the wait cursor.
TEST_F(DialogFlows, ProcessStartsOnceTheMenuHasClosed) {
  window.FrontView()->LoadFromFile(TestDataPath("cheques/x9item_check1_F.tif"), 1);

  struct PaintCounter : QObject {
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* Event) override {
      if (Event->type() == QEvent::Paint) ++Paints;
      return false;
    }
  } counter;
  window.installEventFilter(&counter);
  QApplication::processEvents();

  int paintsWhenClosed = -1, paintsAtStart = -1, cursorAtStart = kNoCursor;
  QWidget* popupAtStart = nullptr;
  window.Probe()->AtEngineStart = [&] {
    paintsAtStart = counter.Paints;
    cursorAtStart = OverrideCursorShape();
    popupAtStart = QApplication::activePopupWidget();
  };
  QMenu* menu = window.menuBar()->actions().at(0)->menu();
  QObject::connect(menu, &QMenu::aboutToHide, [&] { paintsWhenClosed = counter.Paints; });

  ASSERT_NE(PressInFileMenu("Process !"), nullptr);
  EXPECT_EQ(window.Probe()->EngineRuns, 0) << "the work ran inside the menu's key event";
  EXPECT_FALSE(menu->isVisible());
  QApplication::processEvents();
  ASSERT_EQ(window.Probe()->EngineRuns, 1);
  EXPECT_EQ(popupAtStart, nullptr);
  EXPECT_GE(paintsWhenClosed, 0);
  EXPECT_GT(paintsAtStart, paintsWhenClosed) << "the window was not painted again before the work";
  EXPECT_EQ(cursorAtStart, int(Qt::WaitCursor));
  EXPECT_EQ(OverrideCursorShape(), kNoCursor);
  EXPECT_TRUE(window.RichEdit()->toPlainText().contains("*Image Quality Flags*"));
}

// Qt's file dialog keeps its last folder and history in the user's
// QtProject.conf; after Opens through it, cancelled ones too, the program has
// written nothing into the configuration folder.
TEST_F(DialogFlows, OpenThroughTheDialogWritesNoSettings) {
  Open({ChooseFile(TestDataPath("tiff/multipage.tif"))});
  Open({CancelFile()});
  Open({ChooseFile(TestDataPath("bmp/g/pal8.bmp")), Answer(QMessageBox::Yes), CancelFile()});
  ASSERT_FALSE(window.FrontView()->IsEmpty());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(apptest::ConfigHome()))
    written.push_back(entry.path().string());
  EXPECT_TRUE(written.empty()) << written.front();
}

// The report line that starts with Prefix, or a marker naming what is missing.
std::string ReportLine(const QTextEdit& Edit, const std::string& Prefix) {
  for (const QString& line : Edit.toPlainText().split('\n'))
    if (line.toStdString().rfind(Prefix, 0) == 0) return line.toStdString();
  return "<missing " + Prefix + ">";
}

int32_t FileSize(const std::string& Path) { return int32_t(std::filesystem::file_size(Path)); }

// A large colour front and a small bitonal back from two files, the back
// assessed too: each side is judged by its own file's size, whichever file
// was chosen last. Then a two-page TIFF: the one file for both sides.
TEST_F(DialogFlows, EachSideIsJudgedByTheSizeOfItsOwnFile) {
  const std::string front = TestDataPath("cheques/idrbt_cheque_120611.jpg");
  const std::string back = TestDataPath("cheques/x9item_check10_R.tif");
  const std::string both = TestDataPath("tiff/multipage.tif");
  ASSERT_EQ(FileSize(front), 1128064);
  ASSERT_EQ(FileSize(back), 2968);
  {
    DialogScript tick({AlsoBack(true)});
    Choose("Settings...", &tick);
  }
  Open({ChooseFile(front), Answer(QMessageBox::Yes), ChooseFile(back)});
  Choose("Process !");
  ASSERT_EQ(window.Probe()->EngineRuns, 1);
  EXPECT_EQ(ReportLine(*window.RichEdit(), "  Compressed Image Size"), "  Compressed Image Size = 1128064");
  EXPECT_EQ(ReportLine(*window.RichEdit(), "  Below Compressed Size Flag"), "  Below Compressed Size Flag = 2");
  EXPECT_EQ(ReportLine(*window.RichEdit(), "  Above Compressed Size Flag"), "  Above Compressed Size Flag = 1");
  const iqa::TMeasuresSet& b = window.Flows().QC().FMeasuresBack;
  EXPECT_EQ(b.CompressedImageSize, 2968);
  EXPECT_EQ(b.BelowCompressedSizeFlag, 1);  // a bitonal back under 10000 bytes
  EXPECT_EQ(b.AboveCompressedSizeFlag, 2);

  Open({ChooseFile(both)});
  ASSERT_FALSE(window.BackView()->IsEmpty());
  Choose("Process !");
  ASSERT_EQ(window.Probe()->EngineRuns, 2);
  const iqa::TQC& qc = window.Flows().QC();
  EXPECT_EQ(qc.FMeasuresFront.CompressedImageSize, FileSize(both));
  EXPECT_EQ(qc.FMeasuresBack.CompressedImageSize, FileSize(both));
  EXPECT_EQ(ReportLine(*window.RichEdit(), "  Compressed Image Size"),
            "  Compressed Image Size = " + std::to_string(FileSize(both)));
  EXPECT_TRUE(window.Errors.empty()) << window.Errors.front();
}

// A PDF that draws text but holds no image.
std::string PdfWithoutImages() {
  return fixtures::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      fixtures::StreamObject("", "BT /F1 24 Tf 72 700 Td (No picture here) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// A PDF without images typed into the open dialog, as the front and then as
// the back: the user is told which file holds no image, the front keeps the
// page it showed and "Process !" still judges it by its own file; the back
// goes as a back that cannot be read does.
TEST_F(DialogFlows, AFileWithoutAnImageIsNamedAndThePageShownStays) {
  const std::string front = TestDataPath("cheques/x9item_check1_F.tif");
  TempFile pdf("no_image.pdf", PdfWithoutImages());
  Open({ChooseFile(front), Answer(QMessageBox::Yes), ChooseFile(TestDataPath("cheques/x9item_check1_R.tif"))});
  ASSERT_TRUE(window.Errors.empty());
  const qint64 shown = window.FrontView()->Shown().cacheKey();

  Open({ChooseFile(pdf.Path)});
  ASSERT_EQ(window.Errors.size(), 1u);
  EXPECT_EQ(window.Errors[0], "The file \"" + pdf.Path + "\" holds no image");
  EXPECT_FALSE(window.FrontView()->IsEmpty());
  EXPECT_EQ(window.FrontView()->Shown().cacheKey(), shown);
  EXPECT_FALSE(window.BackView()->IsEmpty());
  EXPECT_EQ(window.Flows().FileNameFront(), front);
  Choose("Process !");
  ASSERT_EQ(window.Probe()->EngineRuns, 1);
  EXPECT_EQ(window.Errors.size(), 1u) << window.Errors.back();
  EXPECT_EQ(ReportLine(*window.RichEdit(), "  Compressed Image Size"),
            "  Compressed Image Size = " + std::to_string(FileSize(front)));

  Open({ChooseFile(front), Answer(QMessageBox::Yes), ChooseFile(pdf.Path)});
  ASSERT_EQ(window.Errors.size(), 2u);
  EXPECT_EQ(window.Errors[1], "The file \"" + pdf.Path + "\" holds no image");
  EXPECT_FALSE(window.FrontView()->IsEmpty());
  EXPECT_TRUE(window.BackView()->IsEmpty());
  EXPECT_EQ(window.Flows().FileNameBack(), "");
}

// The window's views asked for a page beyond a file's last: a TIFF page, an
// image of a PDF. Each names the file and the page, and keeps its page.
TEST_F(DialogFlows, AViewAskedForAPageBeyondTheLastNamesItAndKeepsItsPage) {
  const std::string tiff = TestDataPath("tiff/multipage.tif");
  TempFile pdf("no_image.pdf", PdfWithoutImages());
  const int32_t pages = window.BackView()->ImageCountFromFile(tiff);
  ASSERT_GT(pages, 1);
  struct Case {
    std::string file;
    int32_t page;
    std::string message;
  } cases[] = {
      {tiff, pages + 1, "The file \"" + tiff + "\" holds no page " + std::to_string(pages + 1)},
      {pdf.Path, 1, "The file \"" + pdf.Path + "\" holds no image"},
      {pdf.Path, 2, "The file \"" + pdf.Path + "\" holds no page 2"},
  };
  for (TPageWidget* view : {window.FrontView(), window.BackView()}) {
    view->LoadFromFile(tiff, 2);
    const qint64 shown = view->Shown().cacheKey();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file + " page " + std::to_string(c.page));
      std::string message;
      try {
        view->LoadFromFile(c.file, c.page);
      } catch (const std::exception& e) {
        message = e.what();
      }
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(view->Shown().cacheKey(), shown);
      EXPECT_FALSE(view->IsEmpty());
    }
  }
}

// Another program that holds a file's exclusive lock (flock) from its start
// until Release.
class LockHolder {
public:
  explicit LockHolder(const std::string& Path) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    FPid = ::fork();
    if (FPid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
      char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'L' : 'F';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      (void)!::read(release[0], &byte, 1);  // a byte, or the end when the test goes
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    FRelease = release[1];
    char byte = 0;
    Locked = ::read(ready[0], &byte, 1) == 1 && byte == 'L';
    ::close(ready[0]);
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (FRelease < 0) return;
    ::close(FRelease);
    FRelease = -1;
    int status = 0;
    ::waitpid(FPid, &status, 0);
  }
  bool Locked = false;

private:
  pid_t FPid = -1;
  int FRelease = -1;
};

struct PaintCounter : QObject {
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// A file that another program holds locked, chosen through the open dialog:
// while the load waits for the lock, the status bar names the file, the
// window paints again when asked to (as when another window moved over it),
// under the busy cursor; once the other program lets go, the page is shown. Held beyond the wait's bound, the message names the
// file and the window shows what it showed before.
TEST_F(DialogFlows, TheWindowPaintsWhileAnotherProgramHoldsTheFileLocked) {
  TempFile file("held.tif", ReadWholeFile(TestDataPath("tiff/multipage.tif")));
  PaintCounter counter;
  window.installEventFilter(&counter);
  const QString waiting = WaitingForFileMessage(file.Path);
  EXPECT_TRUE(waiting.contains(QString::fromStdString(file.Path)));
  {
    LockHolder holder(file.Path);
    ASSERT_TRUE(holder.Locked);
    // Polled on the window's thread while the load waits; the holder lets go
    // once a paint asked for meanwhile has come.
    int paintsAsked = -1, polls = 0;
    bool sawStatus = false, sawCursor = false;
    QLabel* label = window.FileWait().Label();
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      ++polls;
      if (!window.FileWait().Waiting()) return;
      if (paintsAsked < 0) {
        sawCursor = OverrideCursorShape() == int(Qt::BusyCursor);
        paintsAsked = counter.Paints;
        window.update();
      } else if (counter.Paints > paintsAsked) {
        // Shown beside the maker's notice, not under it; whole where the
        // window is wide enough for both (a long temporary folder is not).
        const int room = window.statusBar()->width() - window.MakerNotice()->sizeHint().width();
        sawStatus = label->isVisible() && label->text() == waiting && label->width() > 0 &&
                    label->width() >= std::min(label->sizeHint().width(), room / 2) &&
                    label->geometry().right() < window.MakerNotice()->geometry().left() &&
                    window.MakerNotice()->isVisible();
        holder.Release();
      }
    });
    poll.start(5);
    Open({ChooseFile(file.Path)});
    poll.stop();
    EXPECT_GE(paintsAsked, 0) << "the load never waited with the window's events running (" << polls << " polls)";
    EXPECT_GT(counter.Paints, paintsAsked) << "the window was not painted while the load waited";
    EXPECT_TRUE(sawStatus) << "the status bar did not name the file";
    EXPECT_TRUE(sawCursor);
    EXPECT_TRUE(window.isVisible());
  }
  EXPECT_TRUE(window.Errors.empty()) << window.Errors.front();
  EXPECT_FALSE(window.FrontView()->IsEmpty());
  EXPECT_FALSE(window.BackView()->IsEmpty());
  EXPECT_EQ(window.Flows().FileNameFront(), file.Path);
  EXPECT_FALSE(window.FileWait().Label()->isVisible());
  EXPECT_EQ(OverrideCursorShape(), kNoCursor);

  // Held beyond the bound.
  const qint64 shown = window.FrontView()->Shown().cacheKey();
  const int64_t bound = vcl::TLockedFile::LockWait();
  vcl::TLockedFile::SetLockWait(200);
  const auto restore = qScopeGuard([bound] { vcl::TLockedFile::SetLockWait(bound); });
  LockHolder holder(file.Path);
  ASSERT_TRUE(holder.Locked);
  Open({ChooseFile(file.Path)});
  ASSERT_EQ(window.Errors.size(), 1u);
  EXPECT_NE(window.Errors[0].find("\"" + file.Path + "\""), std::string::npos) << window.Errors[0];
  EXPECT_NE(window.Errors[0].find("Another program holds a lock on the file"), std::string::npos) << window.Errors[0];
  EXPECT_EQ(window.FrontView()->Shown().cacheKey(), shown);
  EXPECT_FALSE(window.FileWait().Label()->isVisible());
}

}  // namespace

namespace {

// Runs Step on the window's thread while a read of the window waits, once
// the wait has begun, again on each tick until it returns true.
class DuringWait {
public:
  DuringWait(TMainWindow& Window, std::function<bool()> Step) : FStep(std::move(Step)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this, &Window] {
      if (Done || !Window.FileWait().Waiting()) return;
      Done = FStep();
    });
    FTimer.start(5);
  }
  bool Done = false;

private:
  std::function<bool()> FStep;
  QTimer FTimer;
};

// Until no read given up is left running (bounded: a read waits for a lock
// no longer than its bound).
bool NoReadLeft() {
  return QTest::qWaitFor([] { return TFileWait::WorkRunning() == 0; }, 30000);
}

class WaitingWindow : public DialogFlows {
protected:
  // The file is held by another program for longer than a test lasts; the
  // test lets it go when it is done.
  void SetUp() override {
    DialogFlows::SetUp();
    FBound = vcl::TLockedFile::LockWait();
    vcl::TLockedFile::SetLockWait(5000);
  }
  void TearDown() override {
    holder.reset();
    EXPECT_TRUE(NoReadLeft());
    vcl::TLockedFile::SetLockWait(FBound);
  }
  void Hold() {
    holder = std::make_unique<LockHolder>(file.Path);
    ASSERT_TRUE(holder->Locked);
  }

  TempFile file{"held.tif", ReadWholeFile(TestDataPath("tiff/multipage.tif"))};
  std::unique_ptr<LockHolder> holder;

private:
  int64_t FBound = 0;
};

// The user closes the window while the file waits for another program,
// by the window's close (as its title bar's button does) or by "Exit"
// chosen with the keyboard: the wait ends then, while the other program
// still holds the file; nothing of the file is shown or kept, no message
// comes, and what the read does once the file is let go reaches nothing.
TEST_F(WaitingWindow, AWindowCloseEndsTheWaitAndTakesNothing) {
  Hold();
  DuringWait close(window, [this] {
    window.close();
    return true;
  });
  Open({ChooseFile(file.Path)});
  EXPECT_TRUE(close.Done);
  EXPECT_TRUE(window.Errors.empty()) << window.Errors.front();  // the bound's message, had the wait gone on
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.FileWait().Waiting());
  EXPECT_EQ(TFileWait::WorkRunning(), 1);  // the read still waits for the file in its thread
  EXPECT_TRUE(window.FrontView()->IsEmpty());
  EXPECT_TRUE(window.FrontView()->Shown().isNull());
  EXPECT_TRUE(window.BackView()->IsEmpty());
  EXPECT_EQ(window.Flows().FileNameFront(), "");
  EXPECT_FALSE(window.FileWait().Label()->isVisible());
  EXPECT_EQ(OverrideCursorShape(), kNoCursor);

  holder.reset();
  EXPECT_TRUE(NoReadLeft());
  EXPECT_TRUE(window.FrontView()->IsEmpty());
  EXPECT_TRUE(window.FrontView()->Shown().isNull());
}

TEST_F(WaitingWindow, ExitEndsTheWaitAndTakesNothing) {
  Hold();
  DuringWait exit(window, [this] {
    PressInFileMenu("Exit");
    return true;
  });
  Open({ChooseFile(file.Path)});
  EXPECT_TRUE(exit.Done);
  EXPECT_TRUE(window.Errors.empty()) << window.Errors.front();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(TFileWait::WorkRunning(), 1);
  EXPECT_TRUE(window.FrontView()->IsEmpty());
  EXPECT_EQ(window.Flows().FileNameFront(), "");
  holder.reset();
  EXPECT_TRUE(NoReadLeft());
  EXPECT_TRUE(window.FrontView()->Shown().isNull());
}

// While the file waits, the user's clicks and keys are handled at once:
// the File menu opens, with the items that would start other work off and
// "Exit" on; the report's text can be selected; an item chosen meanwhile
// starts nothing. Once the file is read, the items are on again.
TEST_F(WaitingWindow, TheWindowIsInUseWhileTheFileWaits) {
  Hold();
  std::vector<std::pair<std::string, bool>> items;  // the File menu's, as shown meanwhile
  bool selected = false;
  DuringWait use(window, [&] {
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* item : menu->actions())
        if (!item->isSeparator()) items.emplace_back(item->text().toStdString(), item->isEnabled());
      QTest::keyClick(menu, Qt::Key_Escape);
    }
    window.RichEdit()->setFocus();
    QTest::keyClick(window.RichEdit(), Qt::Key_A, Qt::ControlModifier);
    selected = window.RichEdit()->textCursor().hasSelection();
    // As a queued choice of an item would, before the items went off: no
    // dialog may come (the script would find one it did not expect).
    window.OpenImage();
    window.Settings();
    holder.reset();
    return true;
  });
  Open({ChooseFile(file.Path)});
  ASSERT_TRUE(use.Done);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"&Open...", false}, {"Settings...", false}, {"Process !", false}, {"Exit", true}};
  EXPECT_EQ(items, expected);
  EXPECT_TRUE(selected);
  EXPECT_TRUE(window.Errors.empty()) << window.Errors.front();
  EXPECT_FALSE(window.FrontView()->IsEmpty());
  EXPECT_EQ(window.Flows().FileNameFront(), file.Path);
  for (QAction* item : window.WorkActions()) EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
  EXPECT_TRUE(window.isVisible());
}

// A file deep in folders, at the window's first size: the status bar shows
// the file's name whole, the middle of the folders left out, beside the
// maker's notice.
TEST_F(WaitingWindow, TheStatusBarShowsTheWaitedFilesNameWhole) {
  const std::string folder = file.Path + ".d/scans of the branch offices in the north/2026/december/fourteenth";
  std::filesystem::create_directories(folder);
  const auto removeFolder = qScopeGuard([this] { std::filesystem::remove_all(file.Path + ".d"); });
  const std::string name = "branch_04_front_and_back.tif";
  const std::string path = folder + "/" + name;
  std::filesystem::copy_file(file.Path, path);
  window.resize(854, 581);
  holder = std::make_unique<LockHolder>(path);
  ASSERT_TRUE(holder->Locked);

  QString shown, notice;
  bool fits = false, beside = false, noticeFits = false;
  TWaitLabel* label = window.FileWait().Label();
  TNoticeLabel* maker = window.MakerNotice();
  DuringWait look(window, [&] {
    QApplication::processEvents();
    if (!label->isVisible() || label->width() == 0) return false;
    shown = label->ShownText();
    fits = label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width();
    beside = label->geometry().right() < maker->geometry().left() && maker->isVisible();
    // The notice takes what is left, cut short with "…" (or left out
    // where not even that fits), not cut off in a letter.
    notice = maker->ShownText();
    noticeFits = maker->fontMetrics().horizontalAdvance(notice) <= maker->contentsRect().width();
    holder.reset();
    return true;
  });
  Open({ChooseFile(path)});
  ASSERT_TRUE(look.Done);
  EXPECT_GT(QFontMetrics(label->font()).horizontalAdvance(WaitingForFileMessage(path)), window.width())
      << "the path is not long enough to need shortening";
  EXPECT_TRUE(shown.startsWith("Waiting for the file \"" + QString::fromStdString(file.Path).left(4)))
      << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("/" + QString::fromStdString(name) + "\"...")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(fits) << shown.toStdString();
  EXPECT_TRUE(beside);
  EXPECT_TRUE(noticeFits) << notice.toStdString();
  EXPECT_TRUE(notice.isEmpty() || notice == kMakerNotice ||
              (notice.endsWith(QChar(0x2026)) && QString(kMakerNotice).startsWith(notice.chopped(1))))
      << notice.toStdString();
  QApplication::processEvents();
  EXPECT_EQ(maker->ShownText(), kMakerNotice);  // whole again once the wait is over
  EXPECT_TRUE(window.Errors.empty()) << window.Errors.front();
  EXPECT_EQ(window.Flows().FileNameFront(), path);
}

}  // namespace
