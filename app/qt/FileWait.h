// Work on a file that may have to wait (for another program's lock on the
// file, or for the PDF worker), with the window in use meanwhile.
//
//   WaitingForFileMessage   the status bar's text meanwhile
//   ElidedWaitingMessage    that text fitted to a width, the file's name whole
//   TWaitLabel              the status bar's label that shows it
//   EFileWaitAbandoned      what a wait given up raises
//   TFileWait               runs the work in a thread of its own while the
//                           event loop goes on, names the file in the status
//                           bar, and gives the wait up when the window closes
//
// Notes
//  1. A read waits up to the file layer's bound (30 s) for a lock that
//     another program holds, and a PDF read for the worker, which may wait
//     for slow storage many times longer; run on the window's thread, that
//     wait kept the window from painting until the message came. The work
//     runs in a thread while the window's thread handles every event, the
//     user's input among them, at once: the menus open, the report can be
//     selected and copied, and the window can be closed. Only what would
//     start other work on the files waits: OnWaiting tells the window to
//     turn those items off meanwhile (a click on them does nothing, as on
//     any item that is off). Input is not held back for later: held back,
//     a click or a key given meanwhile reached whatever came next, a
//     question box among them, or was lost under it.
//  2. The work must touch no widget and nothing the caller owns: it reads
//     the file into objects of its own (captured by value) and hands them
//     over only by what it captured. It may outlive the wait (note 4).
//  3. What the work raises is raised again on the window's thread, so the
//     message at the bound names the file as before.
//  4. A close of the window meanwhile is honoured: Abandon ends the wait at
//     once and Run raises EFileWaitAbandoned, so the flow that waited
//     unwinds and nothing of the file is shown or kept. A wait whose event
//     loop is ended otherwise (the application quitting) is given up the
//     same way. The work itself cannot be stopped inside the library: it
//     goes on in its thread until it ends and then frees what it read.
//     WorkRunning tells the program's end whether such work is still
//     running; the program then ends without waiting for it (the program
//     writes no files, and a reader's work is safe to end at any moment).
//  5. The wait is named in a label of its own, the status bar's first
//     permanent widget, shown only meanwhile: a temporary message of the
//     status bar would lie under the maker's notice, which takes the whole
//     width. The label keeps the file's name whole and leaves out the middle
//     of its folders when the status bar is too narrow for the whole path.
#pragma once

#include <QEventLoop>
#include <QLabel>
#include <QStatusBar>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace chequeiqa {

// 'Waiting for the file "NAME"...'
QString WaitingForFileMessage(const std::string& FileName);

// WaitingForFileMessage(FileName) within Width pixels of Metrics: whole when
// it fits, else with the middle of the folders left out ("/home/…/scans/
// cheque.tif"), the file's name whole; the name itself is cut in its middle
// only when nothing of the folders is left and it still does not fit.
QString ElidedWaitingMessage(const QFontMetrics& Metrics, const std::string& FileName, int Width);

// Its text() is the whole message; it paints the message fitted to its width
// (ElidedWaitingMessage), and may be narrowed to a few characters.
class TWaitLabel : public QLabel {
public:
  explicit TWaitLabel(QWidget* Parent) : QLabel(Parent) {}
  void SetFileName(const std::string& FileName);
  // What is painted at the label's present width.
  QString ShownText() const;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  std::string FFileName;
};

// Raised by TFileWait::Run when the wait was given up (note 4).
class EFileWaitAbandoned : public std::runtime_error {
public:
  explicit EFileWaitAbandoned(const std::string& FileName)
      : std::runtime_error("The reading of the file \"" + FileName + "\" was given up") {}
};

class TFileWait {
public:
  // Status: where the wait is shown (note 5); nullptr shows it nowhere.
  explicit TFileWait(QStatusBar* Status);
  TFileWait(const TFileWait&) = delete;
  TFileWait& operator=(const TFileWait&) = delete;

  // Runs Work (note 2) on FileName and returns once it is over, raising
  // what it raised (note 3), or EFileWaitAbandoned when the wait was given
  // up (note 4); the status bar names the file meanwhile. A call made
  // while another runs does its work at once, on the caller's thread.
  void Run(const std::string& FileName, const std::function<void()>& Work);
  // True while a Run is in progress.
  bool Waiting() const { return FLoop != nullptr; }
  // Ends the wait in progress, if any (note 4).
  void Abandon();
  // Called with true as a wait begins and with false as it ends (note 1).
  std::function<void(bool Waiting)> OnWaiting;
  // The status bar's label that names the file; nullptr without a status bar.
  TWaitLabel* Label() const { return FLabel; }

  // The pieces of work still running, given up or not (note 4).
  static int WorkRunning();

private:
  TWaitLabel* FLabel = nullptr;  // owned by the status bar
  QEventLoop* FLoop = nullptr;   // the wait's, while it runs
};

}  // namespace chequeiqa
