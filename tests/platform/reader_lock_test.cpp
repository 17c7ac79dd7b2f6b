// The reader's lock (TFileStream with fmShareDenyWrite): two readers, in
// one process or two, hold it at once while a writer waits for both; a
// reader waits for a writer, within the writers' bound and with their kind
// of message, and reads what the writer left; a reader that waited while a
// writer renamed a new file over the name reads the new file; two readers
// that found the same interrupted change put it back once, neither waiting
// for the other's reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "LockedFileSupport.h"
#include "TestSupport.h"
#include "platform/LockedFile.h"
#include "platform/ReadLock.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "reader_lock_" + std::to_string(::getpid()) + "_" + name;
}

// The message and error code of the failure of type E, or "no failure".
template <class E>
std::string FailureOf(const std::function<void()>& f, int* code = nullptr) {
  try {
    f();
  } catch (const E& e) {
    if (code != nullptr) *code = dynamic_cast<const TFileErrorReason&>(e).ErrorCode;
    return e.Message;
  }
  return "no failure";
}

std::string WriterLocked(const std::string& path) {
  return FailureOf<EFileLockedError>([&] {
    TLockedFile f(path);
    f.SetSize(0);
    f.CommitWhole();
  });
}

// A process that runs Hold (opening what it holds), says whether it
// succeeded through a pipe, and lets go when its pipe is closed.
struct TChild {
  explicit TChild(const std::function<bool()>& Hold) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    Pid = ::fork();
    if (Pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      bool held = false;
      try {
        held = Hold();
      } catch (...) {
      }
      if (::write(ready[1], held ? "y" : "n", 1) != 1) ::_exit(1);
      char c;
      while (::read(go[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    Go = go[1];
    char c = 0;
    Held = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~TChild() { Release(); }
  void Release() {
    if (Go >= 0) ::close(Go);
    Go = -1;
    int status = 0;
    if (Pid > 0) ::waitpid(Pid, &status, 0);
    Pid = -1;
  }
  pid_t Pid = -1;
  int Go = -1;
  bool Held = false;
};

// How many of this process's open files lead to path.
int OpenedAs(const std::string& path) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == path) ++n;
  }
  return n;
}

}  // namespace

// Readers share the lock: with no wait at all (only a free lock is taken),
// a second reader in this process and a third in another open the file
// while the first holds it; a writer waits for every one of them.
TEST(ReaderLock, TwoReadersNeverWaitForEachOtherAndAWriterWaitsForBoth) {
  const std::string path = TempPath("shared.bin");
  WriteWholeFile(path, "old");
  const TLockWaitFor wait(0);
  const std::string locked = "Cannot open file \"" + path +
                             "\". Another program holds a lock on the file (waited 0 s); nothing was written";
  {
    auto first = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
    std::unique_ptr<TFileStream> second;
    ASSERT_NO_THROW(second = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite));
    // Held open until the child is let go.
    TChild other([&] { return ReadAll(*new TFileStream(path, fmOpenRead | fmShareDenyWrite)) == "old"; });
    ASSERT_TRUE(other.Held);
    EXPECT_EQ(ReadAll(*first), "old");
    EXPECT_EQ(ReadAll(*second), "old");
    EXPECT_EQ(WriterLocked(path), locked);
    first.reset();
    EXPECT_EQ(WriterLocked(path), locked);
    second.reset();
    EXPECT_EQ(WriterLocked(path), locked);  // the other process still reads
    other.Release();
  }
  EXPECT_EQ(WriterLocked(path), "no failure");
  fs::remove(path);
}

// A writer holds the lock, in this process or another: a reader gives up
// after the wait with the writer's kind of message, saying that nothing was
// read; one let in within the wait reads what the writer saved.
TEST(ReaderLock, AReaderWaitsForAWriterABoundedTime) {
  const std::string path = TempPath("busy.bin");
  WriteWholeFile(path, "old");
  const std::string locked = "Cannot open file \"" + path +
                             "\". Another program holds a lock on the file (waited 0.2 s); nothing was read";
  {
    const TLockWaitFor wait(200);
    for (const bool otherProcess : {false, true}) {
      SCOPED_TRACE(otherProcess ? "another process" : "this process");
      std::unique_ptr<TLockedFile> writer;
      std::unique_ptr<TChild> child;
      if (otherProcess) {
        child = std::make_unique<TChild>([&] { return new TLockedFile(path) != nullptr; });
        ASSERT_TRUE(child->Held);
      } else {
        writer = std::make_unique<TLockedFile>(path);
      }
      int code = 0;
      EXPECT_EQ(FailureOf<EFileLockedError>([&] { TFileStream r(path, fmOpenRead | fmShareDenyWrite); }, &code),
                locked);
      EXPECT_EQ(code, EWOULDBLOCK);
      // The class is the writer's: an EFOpenError too.
      EXPECT_EQ(FailureOf<EFOpenError>([&] { TMemoryStream m; m.LoadFromFile(path); }), locked);
    }
  }
  // A writer that saves within the wait: the reader reads the saved file.
  const TLockWaitFor wait(60000);
  TChild writer([&] {
    auto* f = new TLockedFile(path);
    std::thread([f] {
      ::usleep(100000);
      f->SetSize(0);
      f->WriteBuffer("new", 3);
      f->Commit();
      delete f;
    }).detach();
    return true;
  });
  ASSERT_TRUE(writer.Held);
  TFileStream r(path, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(ReadAll(r), "new");
  fs::remove(path);
}

// A reader that opened the file while a writer held it, and waits, while the
// writer renames its new file over the name: once let in, the reader reads
// the new file, not the old one that lost the name.
TEST(ReaderLock, AWaitingReaderFollowsTheRename) {
  const std::string path = fs::weakly_canonical(TempPath("renamed.bin")).string();
  WriteWholeFile(path, "old");
  const TLockWaitFor wait(60000);
  static std::thread* reader = nullptr;
  static std::string read, name;
  static bool opened = false;
  name = path;
  read.clear();
  opened = false;
  const TLockedFileCalls before = LockedFileCalls();
  {
    TLockedFile writer(path);
    writer.SetSize(0);
    writer.WriteBuffer("new", 3);
    // Just before the rename, a reader opens the old file and waits.
    LockedFileCalls().BeforeRename = [](const char*) {
      reader = new std::thread([] {
        try {
          TFileStream r(name, fmOpenRead | fmShareDenyWrite);
          read = ReadAll(r);
        } catch (const std::exception& e) {
          read = e.what();
        }
      });
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!opened && std::chrono::steady_clock::now() < until) {
        opened = OpenedAs(name) == 2;  // the writer's and the reader's
        if (!opened) ::usleep(1000);
      }
    };
    writer.CommitWhole();
    LockedFileCalls() = before;
  }
  EXPECT_TRUE(opened) << "the reader did not open the file before the rename";
  reader->join();
  delete reader;
  EXPECT_EQ(read, "new");
  fs::remove(path);
}

// An interrupted change found by two readers at once, each holding the
// shared lock: one puts the file back, the other reads once nothing is
// pending, without waiting for the first to end its reading, and neither
// waits for the other for good.
TEST(ReaderLock, TwoReadersThatFindTheSameRecordPutItBackOnce) {
  const std::string dir = TempPath("record");
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/page.bin";
  const std::string old(20000, 'o');
  WriteWholeFile(path, old);
  fs::create_hard_link(path, dir + "/second.bin");
  // A writer killed after its first write in place: the record is left.
  const pid_t pid = ::fork();
  if (pid == 0) {
    LockedFileCalls().PWrite = [](int fd, const void* data, size_t count, off_t offset) -> ssize_t {
      const ssize_t n = ::pwrite(fd, data, count / 2, offset);
      ::raise(SIGKILL);
      return n;
    };
    TLockedFile f(path);
    f.SetSize(0);
    f.WriteBuffer(std::string(30000, 'n').data(), 30000);
    f.Commit();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_NE(ReadWholeFile(path), old);

  // Readers that waited for each other would wait until the end.
  const TLockWaitFor wait(10000);
  const TReadWait bound;
  int fds[2];
  for (int& fd : fds) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
  }
  std::atomic<int> done{0};
  std::string failures[2];
  std::thread readers[2];
  for (int i = 0; i < 2; ++i)
    readers[i] = std::thread([&, i] {
      try {
        if (!PutBackBeforeReading(path, fds[i], bound)) failures[i] = "the name led elsewhere";
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
      ++done;
    });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  EXPECT_EQ(ReadWholeFile(path), old);
  // Both hold the shared lock again: no writer may come in.
  const int writer = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(::flock(writer, LOCK_EX | LOCK_NB), 0);
  ::close(writer);
  for (int fd : fds) ::close(fd);
  fs::remove_all(dir);
}
