// The program's start: the application object, the main window, one
// parameters dialog that nothing uses (Settings makes its own each time), and
// the event loop until the main window closes.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "qt/MainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(chequeiqa::kProgramCaption);
  chequeiqa::TMainWindow window;
  chequeiqa::TDialogIQAParameters unused(&window);
  window.show();
  const int code = app.exec();
  // A file read whose wait the close gave up may still wait inside the
  // library (qt/FileWait.h, note 4): the program ends without it, before
  // anything it might reach is torn down. It writes no files.
  if (chequeiqa::TFileWait::WorkRunning() > 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
