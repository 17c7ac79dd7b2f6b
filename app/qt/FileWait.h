// Work on a file that may have to wait (for another program's lock on the
// file, or for the PDF worker), with the window painting meanwhile.
//
//   WaitingForFileMessage   the status bar's text meanwhile
//   TFileWait               runs the work in a thread of its own while the
//                           event loop goes on without the user's input, and
//                           names the file in the status bar
//
// Notes
//  1. A read waits up to the file layer's bound (30 s) for a lock that
//     another program holds; run on the window's thread, that wait kept the
//     window from painting until the message came. The work now runs in a
//     thread while the window's thread handles every event but the user's
//     input (QEventLoop::ExcludeUserInputEvents): the window paints, and
//     the menu cannot start another piece of work meanwhile. Input given
//     meanwhile is handled once the work is over.
//  2. The work must touch no widget: it may only read the file into objects
//     that nothing on the window's thread uses until it returns.
//  3. What the work raises is raised again on the window's thread, so the
//     message at the bound names the file as before.
//  4. The wait is named in a label of its own, the status bar's first
//     permanent widget, shown only meanwhile: a temporary message of the
//     status bar would lie under the maker's notice, which takes the whole
//     width.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <functional>
#include <string>

namespace chequeiqa {

// 'Waiting for the file "NAME"...'
QString WaitingForFileMessage(const std::string& FileName);

class TFileWait {
public:
  // Status: where the wait is shown (note 4); nullptr shows it nowhere.
  explicit TFileWait(QStatusBar* Status);
  TFileWait(const TFileWait&) = delete;
  TFileWait& operator=(const TFileWait&) = delete;

  // Runs Work (note 2) on FileName and returns once it is over, raising
  // what it raised; the status bar names the file meanwhile. A call made
  // while another runs does its work at once, on the caller's thread.
  void Run(const std::string& FileName, const std::function<void()>& Work);
  // True while a Run is in progress: the window is not closed meanwhile.
  bool Waiting() const { return FWaiting; }
  // The status bar's label that names the file; nullptr without a status bar.
  QLabel* Label() const { return FLabel; }

private:
  QLabel* FLabel = nullptr;  // owned by the status bar
  bool FWaiting = false;
};

}  // namespace chequeiqa
