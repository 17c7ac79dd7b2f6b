// Other programs' locks on a file: a save waits for every lock another
// program holds on it (flock's shared and exclusive, fcntl's and lockf's
// byte-range locks) and its refusal says which; a reader waits only for a
// writer (an exclusive flock lock), never for a byte-range lock that
// happens to cover the gate's byte; a lease is waited for as a blocking
// opening waits for it to be let go, within the bound, on the file and on
// the hidden files beside it alike, and the refusal says what it is on;
// so does the opening again of a file already open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "LockedFileSupport.h"
#include "TestSupport.h"
#include "platform/HiddenNames.h"
#include "platform/LockedFile.h"
#include "platform/ReadLock.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

std::string TempFolder(const std::string& name) {
  return FreshFolder(std::string(::testing::TempDir()), "other_locks_", name);
}

std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EFileLockedError& e) {
    return e.Message;
  } catch (const std::exception& e) {
    return std::string("not a lock error: ") + e.what();
  }
  return "no failure";
}

// Another process that holds a lock of the file until it is let go:
// Take runs in the child on its own descriptor (0, or the errno).
class THolder {
public:
  THolder(const std::string& path, int flags, const std::function<int(int)>& Take) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
      const int code = fd < 0 ? errno : Take(fd);
      (void)!::write(ready[1], &code, sizeof code);
      char c;
      (void)!::read(done[0], &c, 1);  // until the parent lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    FDone = done[1];
    if (::read(ready[0], &FCode, sizeof FCode) != sizeof FCode) FCode = EIO;
    ::close(ready[0]);
  }
  ~THolder() { LetGo(); }
  void LetGo() {
    if (FDone >= 0) ::close(FDone);
    FDone = -1;
    if (FPid > 0) ::waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
  int Code() const { return FCode; }
  pid_t Pid() const { return FPid; }

private:
  pid_t FPid = -1;
  int FDone = -1;
  int FCode = ECHILD;
};

int RangeLock(int fd, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;  // the whole file, as far as it may ever go
  return ::fcntl(fd, F_SETLK, &range) == 0 ? 0 : errno;
}

void Save(const std::string& path, const std::string& content) {
  TLockedFile f(path);
  f.SetSize(0);
  f.WriteBuffer(content.data(), int64_t(content.size()));
  f.Commit();
}

std::string Read(const std::string& path) {
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  return ReadAll(file);
}

// Another process's write lease on path, which it lets go delayMs after
// the system asks it to (or after 20 s): its process, with code 0, or the
// errno of the refusal of the lease. The child holds the lease in its own
// loop rather than through THolder, which would wait on a pipe and never
// answer the system's request. Shared: a descriptor of this process on
// which the child takes the lease instead (the same open file, so that it
// may keep it open meanwhile).
pid_t HoldLease(const std::string& path, int delayMs, int& code, int shared = -1) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    sigset_t io;
    ::sigemptyset(&io);
    ::sigaddset(&io, SIGIO);
    ::sigprocmask(SIG_BLOCK, &io, nullptr);
    const int fd = shared >= 0 ? shared : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int c = fd < 0 ? errno : ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
    (void)!::write(ready[1], &c, sizeof c);
    ::close(ready[1]);
    if (c != 0) ::_exit(0);
    const timespec far{20, 0};
    if (::sigtimedwait(&io, nullptr, &far) == SIGIO) {
      const timespec delay{0, delayMs * 1000000L};
      ::nanosleep(&delay, nullptr);
    }
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(0);
  }
  ::close(ready[1]);
  if (::read(ready[0], &code, sizeof code) != sizeof code) code = EIO;
  ::close(ready[0]);
  return pid;
}

}  // namespace

// Each lock another program may hold: the save waits for it and is refused
// at its bound with a message that names the lock; a reader that may not
// wait at all reads at once unless the lock is an exclusive flock one.
TEST(OtherProgramsLocks, ASaveWaitsForEveryLockAndAReaderOnlyForAWriter) {
  const std::string dir = TempFolder("kinds");
  const std::string path = dir + "/page.bin";
  struct TCase {
    const char* Name;
    int Flags;
    std::function<int(int)> Take;
    std::string Lock;  // its words in the refusal; "%d" the holder's process
    bool ReaderWaits;
  };
  const TCase cases[] = {
      {"flock shared", O_RDONLY, [](int fd) { return ::flock(fd, LOCK_SH) == 0 ? 0 : errno; },
       "Another program holds a lock", false},
      {"flock exclusive", O_RDONLY, [](int fd) { return ::flock(fd, LOCK_EX) == 0 ? 0 : errno; },
       "Another program holds a lock", true},
      {"fcntl read lock", O_RDONLY, [](int fd) { return RangeLock(fd, F_RDLCK); },
       "Another program (process %d) holds a byte-range read lock (fcntl)", false},
      {"fcntl write lock", O_RDWR, [](int fd) { return RangeLock(fd, F_WRLCK); },
       "Another program (process %d) holds a byte-range write lock (fcntl or lockf)", false},
      {"lockf", O_RDWR, [](int fd) { return ::lockf(fd, F_TLOCK, 0) == 0 ? 0 : errno; },
       "Another program (process %d) holds a byte-range write lock (fcntl or lockf)", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWholeFile(path, "old");
    THolder holder(path, c.Flags, c.Take);
    ASSERT_EQ(holder.Code(), 0) << std::strerror(holder.Code());
    std::string lock = c.Lock;
    if (const size_t at = lock.find("%d"); at != std::string::npos)
      lock.replace(at, 2, std::to_string(holder.Pid()));
    {
      const TLockWaitFor wait(200);
      EXPECT_EQ(FailureOf([&] { Save(path, "new"); }),
                "Cannot open file \"" + path + "\". " + lock + " on the file (waited 0.2 s); nothing was written");
    }
    EXPECT_EQ(ReadWholeFile(path), "old");
    {
      const TLockWaitFor wait(0);  // a reader that waits at all is refused
      if (c.ReaderWaits) {
        EXPECT_EQ(FailureOf([&] { Read(path); }), "Cannot open file \"" + path +
                                                      "\". Another program holds a lock on the file (waited 0 s); "
                                                      "nothing was read");
      } else {
        std::string read;
        EXPECT_EQ(FailureOf([&] { read = Read(path); }), "no failure");
        EXPECT_EQ(read, "old");
      }
    }
    holder.LetGo();
    {
      const TLockWaitFor wait(5000);
      EXPECT_EQ(FailureOf([&] { Save(path, "new"); }), "no failure");
    }
    EXPECT_EQ(ReadWholeFile(path), "new");
  }
  fs::remove_all(dir);
}

// A process holds a write lease and lets it go some time after it is told
// to: a reader and a writer wait for it and get in within their bound; a
// bound shorter than the holder's delay refuses with the lease named.
TEST(OtherProgramsLocks, ALeaseIsWaitedForAsABlockingOpeningWaits) {
  const std::string dir = TempFolder("lease");
  const std::string path = dir + "/page.bin";
  // The holder lets go kDelayMs after the system asks it to.
  constexpr int kDelayMs = 300;
  WriteWholeFile(path, "old");
  int code = 0;
  pid_t pid = HoldLease(path, kDelayMs, code);
  ASSERT_GT(pid, 0);
  if (code != 0) {
    ::waitpid(pid, nullptr, 0);
    GTEST_SKIP() << "this system grants no lease here (" << std::strerror(code) << ")";
  }
  {
    const TLockWaitFor wait(5000);
    std::string read;
    EXPECT_EQ(FailureOf([&] { read = Read(path); }), "no failure");
    EXPECT_EQ(read, "old");
  }
  ::waitpid(pid, nullptr, 0);
  // A writer, the same.
  pid = HoldLease(path, kDelayMs, code);
  ASSERT_EQ(code, 0);
  {
    const TLockWaitFor wait(5000);
    EXPECT_EQ(FailureOf([&] { Save(path, "new"); }), "no failure");
  }
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(ReadWholeFile(path), "new");
  // A bound shorter than the holder's delay.
  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "writer" : "reader");
    pid = HoldLease(path, kDelayMs, code);
    ASSERT_EQ(code, 0);
    {
      const TLockWaitFor wait(100);
      EXPECT_EQ(FailureOf([&] {
                  if (writer)
                    Save(path, "later");
                  else
                    Read(path);
                }),
                "Cannot open file \"" + path + "\". Another program holds a lease on the file (waited 0.1 s)" +
                    (writer ? "; nothing was written" : ""));
    }
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(ReadWholeFile(path), "new");
  fs::remove_all(dir);
}

// A lease on one of the hidden files beside a file (a killed writer's
// stand-in of a new file, the undo record of an interrupted change) is
// waited for as a lease on the file itself: the first save, and the
// reading that puts the file back, get in within their bound.
TEST(OtherProgramsLocks, ALeaseOnAHiddenFileIsWaitedForToo) {
  constexpr int kDelayMs = 300;
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record ? "an undo record" : "a stand-in");
    const std::string dir = TempFolder(record ? "lease_record" : "lease_stand_in");
    const std::string path = dir + "/page.bin", old(4000, 'o');
    std::string hidden;
    if (record) {
      WriteWholeFile(path, old);
      // A change killed at its first write of the file, after its record.
      const pid_t killed = ::fork();
      if (killed == 0) {
        LockedFileCalls().PWrite = [](int, const void*, size_t, off_t) -> ssize_t {
          ::raise(SIGKILL);
          return -1;
        };
        try {
          Save(path, std::string(4000, 'n'));
        } catch (...) {
        }
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(killed, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
      for (const auto& e : fs::directory_iterator(dir))
        if (HiddenKindOf(e.path().filename().string(), path) == THiddenKind::UndoRecord) hidden = e.path().string();
      if (hidden.empty()) GTEST_SKIP() << "no undo record here (a file system without user attributes)";
    } else {
      hidden = HiddenName(path, THiddenKind::StandIn);
      WriteWholeFile(hidden, "");
    }
    int code = 0;
    const pid_t pid = HoldLease(hidden, kDelayMs, code);
    ASSERT_GT(pid, 0);
    if (code != 0) {
      ::waitpid(pid, nullptr, 0);
      GTEST_SKIP() << "this system grants no lease here (" << std::strerror(code) << ")";
    }
    {
      const TLockWaitFor wait(5000);
      if (record) {
        std::string read;
        EXPECT_EQ(FailureOf([&] { read = Read(path); }), "no failure");
        EXPECT_EQ(read, old);
      } else {
        EXPECT_EQ(FailureOf([&] { Save(path, "new"); }), "no failure");
        EXPECT_EQ(ReadWholeFile(path), "new");
      }
    }
    ::waitpid(pid, nullptr, 0);
    if (!record) {
      // A bound shorter than the holder's delay: the refusal says that the
      // lease is on the stand-in, and the name stays free.
      fs::remove(path);
      WriteWholeFile(hidden, "");
      const pid_t again = HoldLease(hidden, kDelayMs, code);
      ASSERT_EQ(code, 0);
      {
        const TLockWaitFor wait(100);
        EXPECT_EQ(FailureOf([&] { Save(path, "later"); }),
                  "Cannot open file \"" + path + "\". Another program holds a lease on the file's hidden stand-in \"" +
                      hidden + "\" (waited 0.1 s); nothing was written");
      }
      ::waitpid(again, nullptr, 0);
      EXPECT_FALSE(fs::exists(path));
    }
    fs::remove_all(dir);
  }
}

// A reading that goes on opens its file again through the process's own
// view of its descriptor (OpenAgainUnlocked): a lease on the file is
// waited for within the bound there too, not for the system's lease-break
// time; a bound shorter than the holder's delay refuses with EWOULDBLOCK.
TEST(OtherProgramsLocks, OpeningAFileAgainWaitsForALeaseWithinTheBound) {
  constexpr int kDelayMs = 300;
  const std::string dir = TempFolder("lease_again");
  const std::string path = dir + "/page.bin";
  WriteWholeFile(path, "old");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int code = 0;
  const pid_t pid = HoldLease(path, kDelayMs, code, fd);
  ASSERT_GT(pid, 0);
  if (code != 0) {
    ::waitpid(pid, nullptr, 0);
    ::close(fd);
    GTEST_SKIP() << "this system grants no lease here (" << std::strerror(code) << ")";
  }
  {
    const TLockWaitFor wait(100);
    errno = 0;
    const int again = OpenAgainUnlocked(fd);
    const int error = errno;
    EXPECT_EQ(again, -1);
    EXPECT_EQ(error, EWOULDBLOCK);
    if (again >= 0) ::close(again);
  }
  {
    const TLockWaitFor wait(5000);
    const int again = OpenAgainUnlocked(fd);
    EXPECT_GE(again, 0);
    if (again >= 0) ::close(again);
  }
  ::waitpid(pid, nullptr, 0);
  ::close(fd);
  fs::remove_all(dir);
}
