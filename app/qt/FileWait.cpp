// File work in a thread of its own, the window in use meanwhile.
//
//   WaitingForFileMessage, ElidedWaitingMessage
//   TWaitLabel       the message fitted to the label's width
//   TFileWait::Run   the thread, the event loop, the status, the busy cursor
//   TFileWait::Abandon, WorkRunning
#include "FileWait.h"

#include <QApplication>
#include <QPainter>
#include <QScopeGuard>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace chequeiqa {

namespace {

QString MessageFor(const QString& Path) { return QString("Waiting for the file \"%1\"...").arg(Path); }

std::atomic<int> gWorkRunning{0};

// What a wait and its work share. The work's thread wakes the wait's event
// loop only while the wait still runs (Loop set, under Lock): a wait given
// up leaves nothing for the work to reach but this.
struct TSharedWait {
  std::mutex Lock;
  QEventLoop* Loop = nullptr;
  bool Done = false;
  std::exception_ptr Failure;
};

}  // namespace

QString WaitingForFileMessage(const std::string& FileName) { return MessageFor(QString::fromStdString(FileName)); }

QString ElidedWaitingMessage(const QFontMetrics& Metrics, const std::string& FileName, int Width) {
  const QString path = QString::fromStdString(FileName);
  const QString whole = MessageFor(path);
  if (Metrics.horizontalAdvance(whole) <= Width) return whole;
  const qsizetype cut = path.lastIndexOf('/') + 1;
  const QString folders = path.left(cut), name = path.mid(cut);
  if (!folders.isEmpty()) {
    const int room = Width - Metrics.horizontalAdvance(MessageFor(name));
    const QString shortened = room > 0 ? Metrics.elidedText(folders, Qt::ElideMiddle, room) : QString();
    if (!shortened.isEmpty()) {
      const QString message = MessageFor(shortened + name);
      if (Metrics.horizontalAdvance(message) <= Width) return message;
    }
  }
  const int room = std::max(0, Width - Metrics.horizontalAdvance(MessageFor(QString())));
  const QString shortened = Metrics.elidedText(path, Qt::ElideMiddle, room);
  return MessageFor(shortened.isEmpty() ? QString(QChar(0x2026)) : shortened);
}

void TWaitLabel::SetFileName(const std::string& FileName) {
  FFileName = FileName;
  setText(WaitingForFileMessage(FileName));
}

QString TWaitLabel::ShownText() const {
  return ElidedWaitingMessage(fontMetrics(), FFileName, contentsRect().width());
}

// Narrower than the whole message: the status bar may give it less room
// than the whole path takes, and the message is then fitted, not cut off.
QSize TWaitLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return QSize(fontMetrics().horizontalAdvance(MessageFor(QString(QChar(0x2026)))) + m.left() + m.right(),
               QLabel::minimumSizeHint().height());
}

void TWaitLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, ShownText());
}

TFileWait::TFileWait(QStatusBar* Status) {
  if (Status == nullptr) return;
  FLabel = new TWaitLabel(Status);
  FLabel->setObjectName("StatusBarWait");
  Status->insertPermanentWidget(0, FLabel);
  FLabel->hide();
}

int TFileWait::WorkRunning() { return gWorkRunning.load(); }

void TFileWait::Abandon() {
  if (FLoop != nullptr) FLoop->exit(1);
}

void TFileWait::Run(const std::string& FileName, const std::function<void()>& Work) {
  if (FLoop != nullptr) {
    Work();
    return;
  }
  auto shared = std::make_shared<TSharedWait>();
  QEventLoop loop;
  shared->Loop = &loop;
  ++gWorkRunning;
  try {
    std::thread([shared, Work]() mutable {
      std::exception_ptr failure;
      {
        // What the work captured goes before it counts as over.
        std::function<void()> work = std::move(Work);
        try {
          work();
        } catch (...) {
          failure = std::current_exception();
        }
      }
      {
        const std::lock_guard<std::mutex> hold(shared->Lock);
        shared->Failure = failure;
        shared->Done = true;
        // Posted to the window's thread, so it is seen once the loop runs,
        // however soon the work is over.
        if (shared->Loop != nullptr) QMetaObject::invokeMethod(shared->Loop, "quit", Qt::QueuedConnection);
      }
      --gWorkRunning;
    }).detach();
  } catch (...) {
    --gWorkRunning;
    throw;
  }

  FLoop = &loop;
  if (FLabel != nullptr) {
    FLabel->SetFileName(FileName);
    FLabel->show();
  }
  // The wait cursor of the work around the wait says that nothing can be
  // used; meanwhile the window can (note 1): the busy one says so.
  const bool waitCursor =
      QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  if (waitCursor) QApplication::changeOverrideCursor(Qt::BusyCursor);
  if (OnWaiting) OnWaiting(true);
  const auto over = qScopeGuard([this, waitCursor] {
    FLoop = nullptr;
    if (FLabel != nullptr) {
      FLabel->hide();
      FLabel->clear();
    }
    if (waitCursor && QApplication::overrideCursor() != nullptr) QApplication::changeOverrideCursor(Qt::WaitCursor);
    if (OnWaiting) OnWaiting(false);
  });
  const int how = loop.exec();
  bool done = false;
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> hold(shared->Lock);
    shared->Loop = nullptr;
    done = shared->Done;
    failure = shared->Failure;
  }
  // Given up (exit(1)), or ended before the work was (the application
  // quitting): nothing of the work is taken.
  if (how != 0 || !done) throw EFileWaitAbandoned(FileName);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace chequeiqa
