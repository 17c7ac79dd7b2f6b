// The program's start: the application object, the main window, one
// parameters dialog that nothing uses (Settings makes its own each time), and
// the event loop until the main window closes.
#include <QApplication>

#include "qt/MainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(chequeiqa::kProgramCaption);
  chequeiqa::TMainWindow window;
  chequeiqa::TDialogIQAParameters unused(&window);
  window.show();
  return app.exec();
}
