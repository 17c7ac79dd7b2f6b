// The main window.
//
//   TQtReportView, TQtOpenFileDialog, TQtQuestionBox, TQtBusyIndicator,
//   QtFileFilter
//   TNoticeLabel
//   TMainWindow   layout, menus run once closed, guarded handlers, halves on
//                 resize, file reads with the window in use meanwhile (the
//                 items that start work off), a close that gives a read up
#include "MainWindow.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTextCursor>
#include <QWindow>
#include <exception>

namespace chequeiqa {

const char* const kProgramCaption = "Cheque Image Quality Assessment 3.0";
const char* const kMakerNotice = "Cheque Image Quality Assessment - built on the newvcl32 image library";

TQtReportView::TQtReportView(QTextEdit* Edit) : FEdit(Edit) {
  FLines = FEdit->document()->isEmpty() ? 0 : FEdit->document()->blockCount();
}

void TQtReportView::Clear() {
  FEdit->clear();
  FLines = 0;
}

void TQtReportView::AddLine(const TReportLine& Line) {
  QTextCharFormat format;
  if (Line.Kind == TReportLineKind::Title) {
    format.setFontWeight(QFont::Bold);
    format.setFontUnderline(true);
  } else if (Line.Kind == TReportLineKind::Flag) {
    format.setForeground(QColor(QRgb(Line.Colour)));
  }
  QTextCursor cursor(FEdit->document());
  cursor.movePosition(QTextCursor::End);
  if (FLines++ > 0) cursor.insertBlock(QTextBlockFormat(), format);
  cursor.setBlockCharFormat(format);
  cursor.insertText(QString::fromStdString(Line.Text), format);
}

void TQtReportView::ShowStart() {
  QTextCursor cursor = FEdit->textCursor();
  cursor.movePosition(QTextCursor::Start);
  FEdit->setTextCursor(cursor);
  FEdit->horizontalScrollBar()->setValue(0);
  FEdit->verticalScrollBar()->setValue(0);
  FEdit->viewport()->update();
}

QString QtFileFilter(const std::string& Filter) {
  const QStringList parts = QString::fromStdString(Filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + " (" + parts[i + 1].split(';').join(' ') + ")";
  return filters.join(";;");
}

namespace {

// QFileDialog writes its last folder, history, side bar and view into the
// user's QtProject.conf (native format, user scope) when it is destroyed, and
// offers no switch against it. With that format's user folder in the
// resources, which live in memory and cannot be written, the write fails
// quietly and no file is touched; the dialog then remembers its last folder
// only while the program runs. The program keeps no QSettings of its own.
void KeepQtSettingsOffDisk() {
  static const bool done = [] {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ":/chequeiqa-no-settings");
    return true;
  }();
  (void)done;
}

}  // namespace

TQtOpenFileDialog::TQtOpenFileDialog(QWidget* Owner) : FOwner(Owner) { KeepQtSettingsOffDisk(); }

bool TQtOpenFileDialog::Execute(std::string& FileName) {
  const QString name = QFileDialog::getOpenFileName(FOwner, kOpenDialogTitle, QString(), QtFileFilter(kOpenDialogFilter));
  if (name.isEmpty()) return false;
  FileName = name.toStdString();
  return true;
}

bool TQtQuestionBox::AskYesNo(const std::string& Question) {
  return QMessageBox::question(FOwner, QApplication::applicationName(), QString::fromStdString(Question),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// The work that follows keeps the event loop from handling the window
// system's requests to paint what a closed menu or dialog uncovered, so the
// screen went on showing them: the whole window is painted and handed to the
// screen before the work starts.
void TQtBusyIndicator::Begin() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FWindow->repaint();
  QBackingStore* store = FWindow->backingStore();
  if (store != nullptr && FWindow->windowHandle() != nullptr)
    store->flush(QRegion(FWindow->rect()), FWindow->windowHandle());
}

void TQtBusyIndicator::End() { QApplication::restoreOverrideCursor(); }

QString TNoticeLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TNoticeLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, ShownText());
}

TMainWindow::TMainWindow(QWidget* Parent, const TFlowsFactory& MakeFlows) : QMainWindow(Parent) {
  setObjectName("Form1");
  setWindowTitle(kProgramCaption);
  resize(854, 581);

  FSplitter1 = new QSplitter(Qt::Horizontal, this);
  FRichEdit = new QTextEdit(FSplitter1);
  FRichEdit->setObjectName("RichEdit1");
  FRichEdit->setReadOnly(true);
  // Lines wrap at the panel's edge and only a vertical scroll bar is offered:
  // without wrapping the cursor left at the end of the last hint scrolled the
  // view sideways, and the half-width panel cut the longer lines off.
  FRichEdit->setLineWrapMode(QTextEdit::WidgetWidth);
  FRichEdit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  FRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont mono("Courier New", 9);
  mono.setStyleHint(QFont::Monospace);
  FRichEdit->setFont(mono);
  for (const char* line : kStartLines) FRichEdit->append(line);

  FSplitter2 = new QSplitter(Qt::Vertical, FSplitter1);
  FFront = new TPageWidget(FSplitter2);
  FFront->setObjectName("ImageScrollBoxFronte");
  FBack = new TPageWidget(FSplitter2);
  FBack->setObjectName("ImageScrollBoxRetro");
  FSplitter1->setHandleWidth(5);
  FSplitter2->setHandleWidth(5);
  setCentralWidget(FSplitter1);
  // A permanent widget: the status tips of the menus replace temporary
  // messages, and would take the notice away at the first menu use.
  FMakerNotice = new TNoticeLabel(kMakerNotice, statusBar());
  FMakerNotice->setObjectName("StatusBarNotice");
  statusBar()->addPermanentWidget(FMakerNotice, 1);
  FFileWait = std::make_unique<TFileWait>(statusBar());
  FFront->SetFileWait(FFileWait.get());
  FBack->SetFileWait(FFileWait.get());
  FFileWait->OnWaiting = [this](bool Waiting) { ShowWaiting(Waiting); };

  FReport = std::make_unique<TQtReportView>(FRichEdit);
  FReport->ShowStart();
  FOpenDialog = std::make_unique<TQtOpenFileDialog>(this);
  FQuestion = std::make_unique<TQtQuestionBox>(this);
  FParametersDialog = std::make_unique<TQtParametersDialog>(this);
  FBusy = std::make_unique<TQtBusyIndicator>(this);
  TMainViews views;
  views.Front = FFront;
  views.Back = FBack;
  views.OpenDialog = FOpenDialog.get();
  views.Question = FQuestion.get();
  views.ParametersDialog = FParametersDialog.get();
  views.Report = FReport.get();
  views.Busy = FBusy.get();
  FFlows = MakeFlows ? MakeFlows(views) : std::make_unique<TMainFlows>(views);

  // The items that start work run once their menu has closed and the event
  // loop is back: run from inside the menu's own key or mouse event, a long
  // piece of work kept the menu painted open until it ended.
  QMenu* file = menuBar()->addMenu("&File");
  const auto addWork = [this, file](const char* Text, void (TMainWindow::*Handler)()) {
    QAction* action = file->addAction(Text);
    connect(action, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); }, Qt::QueuedConnection);
    FWorkActions.push_back(action);
  };
  addWork("&Open...", &TMainWindow::OpenImage);
  file->addSeparator();
  addWork("Settings...", &TMainWindow::Settings);
  addWork("Process !", &TMainWindow::Process);
  file->addSeparator();
  file->addAction("Exit", this, [this] { close(); });
  QMenu* help = menuBar()->addMenu("?");
  help->addAction("About", this, [this] { About(); });
}

TMainWindow::~TMainWindow() = default;

// A read given up by a close has nothing to say: the window is going.
// While a read waits, an item chosen before it began (its call queued)
// starts nothing.
template <typename F>
void TMainWindow::Guarded(F&& Work) {
  if (FFileWait->Waiting()) return;
  try {
    Work();
  } catch (const EFileWaitAbandoned&) {
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Unknown error");
  }
}

void TMainWindow::OpenImage() { Guarded([this] { FFlows->OpenImage(); }); }
void TMainWindow::Settings() { Guarded([this] { FFlows->Settings(); }); }
void TMainWindow::Process() { Guarded([this] { FFlows->Process(); }); }

void TMainWindow::About() { QMessageBox::information(this, kProgramCaption, kMakerNotice); }

void TMainWindow::ShowError(const std::string& Message) {
  QMessageBox::critical(this, kProgramCaption, QString::fromStdString(Message));
}

// The read cannot be stopped inside the library; the wait for it is given
// up, so that the flow that waited unwinds without taking anything of the
// file (FileWait.h, note 4), and the window closes at once.
void TMainWindow::closeEvent(QCloseEvent* Event) {
  FFileWait->Abandon();
  QMainWindow::closeEvent(Event);
}

// While a read waits, the items that would start other work are off, and
// the file's name takes the status bar's room before the maker's notice:
// the notice yields what the name needs (its own width then counts for
// nothing) and comes back whole once the wait is over.
void TMainWindow::ShowWaiting(bool Waiting) {
  for (QAction* action : FWorkActions) action->setEnabled(!Waiting);
  FMakerNotice->setSizePolicy(Waiting ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TMainWindow::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  // The report and the views share the width in halves, the two views the height.
  const int w = FSplitter1->width(), h = FSplitter2->height();
  const int left = (w - FSplitter1->handleWidth()) / 2;
  FSplitter1->setSizes({left, w - FSplitter1->handleWidth() - left});
  const int top = (h - FSplitter2->handleWidth()) / 2;
  FSplitter2->setSizes({top, h - FSplitter2->handleWidth() - top});
}

}  // namespace chequeiqa
