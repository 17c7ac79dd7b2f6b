// The main window: the report on the left, the front and back page views on
// the right, the File and "?" menus. Every handler catches what its flow
// raises and shows the message, so no exception reaches the event loop.
//
//   TQtReportView, TQtOpenFileDialog, TQtQuestionBox, TQtBusyIndicator
//   QtFileFilter
//   TNoticeLabel   the maker's notice, cut short with "…" when narrowed
//   TMainWindow
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <vector>

#include "core/MainFlows.h"
#include "qt/FileWait.h"
#include "qt/PageWidget.h"
#include "qt/ParametersDialog.h"

namespace chequeiqa {

extern const char* const kProgramCaption;  // the name and version 3.0
extern const char* const kMakerNotice;     // status bar and About box

// The report view over a QTextEdit: titles bold and underlined, flag lines in
// their colour.
class TQtReportView : public IReportView {
public:
  explicit TQtReportView(QTextEdit* Edit);
  void Clear() override;
  void AddLine(const TReportLine& Line) override;
  void ShowStart() override;

private:
  QTextEdit* FEdit;
  int FLines = 0;  // lines in the edit, so that the first takes its empty block
};

// Qt's file dialog records its folder and history in a settings file shared
// by every Qt program; this one keeps that file unwritten (see the .cpp).
class TQtOpenFileDialog : public IOpenFileDialog {
public:
  explicit TQtOpenFileDialog(QWidget* Owner);
  bool Execute(std::string& FileName) override;

private:
  QWidget* FOwner;
};

class TQtQuestionBox : public IQuestionBox {
public:
  explicit TQtQuestionBox(QWidget* Owner) : FOwner(Owner) {}
  bool AskYesNo(const std::string& Question) override;

private:
  QWidget* FOwner;
};

// The wait cursor over the whole program, with the window shown again
// where a closed menu or dialog lay.
class TQtBusyIndicator : public IBusyIndicator {
public:
  explicit TQtBusyIndicator(QWidget* Window) : FWindow(Window) {}
  void Begin() override;
  void End() override;

private:
  QWidget* FWindow;
};

// "Image Files|*.tif;*.tiff" -> "Image Files (*.tif *.tiff)"
QString QtFileFilter(const std::string& Filter);

// The maker's notice in the status bar. While a file waits, the file's name
// takes the room it needs and the notice what is left: its text then ends
// in "…" where it is cut, instead of a stray letter or two.
class TNoticeLabel : public QLabel {
public:
  TNoticeLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {}
  // What is painted at the label's present width.
  QString ShownText() const;

protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TMainWindow : public QMainWindow {
public:
  // Makes the flows over the window's views; a test may put its own in.
  using TFlowsFactory = std::function<std::unique_ptr<TMainFlows>(const TMainViews&)>;

  explicit TMainWindow(QWidget* Parent = nullptr, const TFlowsFactory& MakeFlows = {});
  ~TMainWindow() override;

  // The menu's handlers.
  void OpenImage();
  void Settings();
  void Process();
  void About();

  TMainFlows& Flows() { return *FFlows; }
  QTextEdit* RichEdit() const { return FRichEdit; }
  TPageWidget* FrontView() const { return FFront; }
  TPageWidget* BackView() const { return FBack; }
  // The maker's notice, a permanent widget of the status bar.
  TNoticeLabel* MakerNotice() const { return FMakerNotice; }
  // The page views' file reads, the window in use while they wait.
  TFileWait& FileWait() { return *FFileWait; }
  // "&Open...", "Settings..." and "Process !": off while a read waits.
  const std::vector<QAction*>& WorkActions() const { return FWorkActions; }

  // A flow's failure: a message box by default; tests record it instead.
  virtual void ShowError(const std::string& Message);

protected:
  void resizeEvent(QResizeEvent* Event) override;
  // Closes at once, giving up a file read that waits.
  void closeEvent(QCloseEvent* Event) override;

private:
  template <typename F>
  void Guarded(F&& Work);
  void ShowWaiting(bool Waiting);

  QSplitter* FSplitter1 = nullptr;
  QSplitter* FSplitter2 = nullptr;
  QTextEdit* FRichEdit = nullptr;
  TPageWidget* FFront = nullptr;
  TPageWidget* FBack = nullptr;
  TNoticeLabel* FMakerNotice = nullptr;
  std::unique_ptr<TQtReportView> FReport;
  std::unique_ptr<TQtOpenFileDialog> FOpenDialog;
  std::unique_ptr<TQtQuestionBox> FQuestion;
  std::unique_ptr<TQtParametersDialog> FParametersDialog;
  std::unique_ptr<TQtBusyIndicator> FBusy;
  std::unique_ptr<TFileWait> FFileWait;
  std::unique_ptr<TMainFlows> FFlows;
  std::vector<QAction*> FWorkActions;
};

}  // namespace chequeiqa
