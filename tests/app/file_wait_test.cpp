// The window's file wait on its own: the status text fitted to any width with
// the file's name whole, the work's failure raised again, and a wait given up
// while its work goes on, the work ending later on its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QtApp.h"
#include "qt/FileWait.h"

using namespace chequeiqa;

namespace {

class FileWait : public ::testing::Test {
protected:
  void SetUp() override { apptest::App(); }
};

// From the narrowest width to the whole message: the text never runs
// beyond the width once "…" fits, keeps the file's name whole wherever
// "…" and the name fit, and is the whole message wherever that fits.
TEST_F(FileWait, TheMessageFitsAnyWidthWithTheNameWhole) {
  const QFontMetrics m(QApplication::font());
  const std::vector<std::string> paths = {
      "/home/clerk/scans of the branch offices in the north/2026/december/branch_04_front.tif",
      "relative name without folders.tif", "/a.tif", "/deep/" + std::string(200, 'x') + "/y.tif"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    const QString whole = WaitingForFileMessage(path);
    const int wholeWidth = m.horizontalAdvance(whole);
    const int nameWidth = m.horizontalAdvance(WaitingForFileMessage("\u2026" + name));
    const int least = m.horizontalAdvance(WaitingForFileMessage("\u2026"));
    for (int width = 0; width <= wholeWidth + 20; width += 3) {
      const QString shown = ElidedWaitingMessage(m, path, width);
      SCOPED_TRACE(width);
      if (width >= least) {
        EXPECT_LE(m.horizontalAdvance(shown), width) << shown.toStdString();
      }
      if (width >= nameWidth) {
        EXPECT_TRUE(shown.endsWith(QString::fromStdString(name) + "\"...")) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith("Waiting for the file \"")) << shown.toStdString();
      }
      if (width >= wholeWidth) {
        EXPECT_EQ(shown, whole);
      } else {
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
      }
    }
  }
}

// The label paints what fits its width, its text the whole message.
TEST_F(FileWait, TheLabelShowsWhatFitsItsWidth) {
  QStatusBar bar;
  TFileWait wait(&bar);
  TWaitLabel* label = wait.Label();
  const std::string path = "/home/clerk/scans of the branch offices in the north/2026/branch_04.tif";
  label->SetFileName(path);
  label->resize(320, 20);
  EXPECT_EQ(label->text(), WaitingForFileMessage(path));
  EXPECT_EQ(label->ShownText(), ElidedWaitingMessage(label->fontMetrics(), path, label->contentsRect().width()));
  EXPECT_TRUE(label->ShownText().endsWith("/branch_04.tif\"...")) << label->ShownText().toStdString();
  EXPECT_LT(label->minimumSizeHint().width(), 320);
}

// What the work raises comes back on the window's thread, with its text;
// the window is told when the wait begins and when it ends.
TEST_F(FileWait, TheWorksFailureIsRaisedAgain) {
  TFileWait wait(nullptr);
  std::vector<bool> told;
  wait.OnWaiting = [&told](bool Waiting) { told.push_back(Waiting); };
  try {
    wait.Run("a.tif", [] { throw std::runtime_error("the reader's words"); });
    ADD_FAILURE() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the reader's words");
  }
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(wait.Waiting());
  const auto result = std::make_shared<int32_t>(0);
  wait.Run("a.tif", [result] { *result = 7; });
  EXPECT_EQ(*result, 7);
}

// Given up while its work still runs: Run raises EFileWaitAbandoned at once,
// the work goes on, and what it captured goes once it ends.
TEST_F(FileWait, AWaitGivenUpLeavesTheWorkToEndOnItsOwn) {
  TFileWait wait(nullptr);
  const int before = TFileWait::WorkRunning();
  // The work ends when released; a wait that is not given up sees it end
  // after a while (a failure, not a hang).
  const auto release = std::make_shared<std::atomic<bool>>(false);
  const auto ended = std::make_shared<std::atomic<bool>>(false);
  auto captured = std::make_shared<int>(1);
  const std::weak_ptr<int> watch = captured;
  QTimer::singleShot(20, [&wait] { wait.Abandon(); });
  QTimer::singleShot(3000, [release] { *release = true; });
  try {
    wait.Run("held.tif", [captured, release, ended] {
      while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      *ended = true;
    });
    ADD_FAILURE() << "the wait was not given up";
  } catch (const EFileWaitAbandoned& e) {
    EXPECT_NE(std::string(e.what()).find("\"held.tif\""), std::string::npos) << e.what();
  }
  captured.reset();
  EXPECT_FALSE(*ended);
  EXPECT_FALSE(wait.Waiting());
  EXPECT_EQ(TFileWait::WorkRunning(), before + 1);
  EXPECT_FALSE(watch.expired());
  *release = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return TFileWait::WorkRunning() == before; }, 10000));
  EXPECT_TRUE(*ended);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
