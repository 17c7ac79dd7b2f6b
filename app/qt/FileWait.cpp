// File work in a thread of its own, the window painting meanwhile.
//
//   WaitingForFileMessage
//   TFileWait::Run   the thread, the event loop without user input, the status
#include "FileWait.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <exception>
#include <thread>

namespace chequeiqa {

QString WaitingForFileMessage(const std::string& FileName) {
  return QString("Waiting for the file \"%1\"...").arg(QString::fromStdString(FileName));
}

TFileWait::TFileWait(QStatusBar* Status) {
  if (Status == nullptr) return;
  FLabel = new QLabel(Status);
  FLabel->setObjectName("StatusBarWait");
  Status->insertPermanentWidget(0, FLabel);
  FLabel->hide();
}

void TFileWait::Run(const std::string& FileName, const std::function<void()>& Work) {
  if (FWaiting) {
    Work();
    return;
  }
  FWaiting = true;
  if (FLabel != nullptr) {
    FLabel->setText(WaitingForFileMessage(FileName));
    FLabel->show();
  }
  const auto over = qScopeGuard([this] {
    FWaiting = false;
    if (FLabel != nullptr) {
      FLabel->hide();
      FLabel->clear();
    }
  });
  QEventLoop loop;
  std::exception_ptr failure;
  // The quit is posted to the window's thread, so it is seen once the loop
  // runs, however soon the work is over.
  std::thread worker([&] {
    try {
      Work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace chequeiqa
