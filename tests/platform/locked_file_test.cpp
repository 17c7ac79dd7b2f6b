// TLockedFile: the pending writes as a stream (gaps read as zeros), Commit in
// place, CommitWhole by a rename, the lock and its bounded wait,
// write permission from the mode bits, and a full disk (a file size limit in
// a child process) leaving the file as it was; a failed putting back told as
// such, owner and group kept (two users), the hidden temporaries and their
// removal after a writer killed before its rename.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LockedFileSupport.h"
#include "TestSupport.h"
#include "platform/LockedFile.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

// Keyed on the process: ctest runs the tests of this file side by side.
std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "locked_" + std::to_string(::getpid()) + "_" + name;
}

void WriteAt(TStream& s, int64_t at, const std::string& bytes) {
  s.SetPosition(at);
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

// What one message would be: TLockedFile's text for a failure.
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

}  // namespace

TEST(LockedFile, WritesWaitForCommitAndReadsSeeThem) {
  const std::string path = TempPath("stream.bin");
  WriteWholeFile(path, "0123456789");
  {
    TLockedFile f(path);
    EXPECT_FALSE(f.Created());
    EXPECT_EQ(f.Size(), 10);
    WriteAt(f, 2, "ab");
    WriteAt(f, 3, "CD");  // overlaps the first patch
    WriteAt(f, 12, "xy");  // beyond the end: a gap of zeros
    EXPECT_EQ(ReadAll(f), std::string("01aCD56789\0\0xy", 14));
    EXPECT_EQ(ReadWholeFile(path), "0123456789");
    const std::vector<std::pair<int64_t, int64_t>> changed = {{2, 3}};
    EXPECT_EQ(f.ChangedRanges(), changed);
    f.Commit();
    EXPECT_EQ(ReadWholeFile(path), std::string("01aCD56789\0\0xy", 14));
    // A shorter content, rewritten from the start.
    f.SetSize(0);
    WriteAt(f, 0, "new");
    EXPECT_EQ(ReadAll(f), "new");
    f.Commit();
  }
  EXPECT_EQ(ReadWholeFile(path), "new");
  {
    TLockedFile f(path);
    WriteAt(f, 0, "n");  // the same byte: nothing changes
    EXPECT_TRUE(f.ChangedRanges().empty());
    f.SetSize(2);
    f.SetSize(5);
    EXPECT_EQ(ReadAll(f), std::string("ne\0\0\0", 5));
    // Freed without Commit: the file keeps its content.
  }
  EXPECT_EQ(ReadWholeFile(path), "new");
  fs::remove(path);
}

// Bytes once written and then cut off must not come back in a gap that a
// later growth or a seek beyond the end leaves: such gaps read as zeros, in
// the stream and in the file, whether it is new, replaced or changed in place.
TEST(LockedFile, GapsReadAsZerosAfterTheirBytesWereCutOff) {
  struct TCase {
    const char* Name;
    std::function<void(TLockedFile&)> Steps;
    std::string Expected;
  };
  const std::string written(4096, 'w');
  const std::vector<TCase> cases = {
      {"grown by SetSize",
       [&](TLockedFile& f) {
         WriteAt(f, 0, written);
         f.SetSize(0);
         f.SetSize(6);
         WriteAt(f, 0, "ab");
       },
       std::string("ab\0\0\0\0", 6)},
      {"a seek beyond the end",
       [&](TLockedFile& f) {
         WriteAt(f, 0, written);
         f.SetSize(0);
         WriteAt(f, 5, "z");
       },
       std::string("\0\0\0\0\0z", 6)},
      {"cut within the tail, then grown",
       [&](TLockedFile& f) {
         WriteAt(f, 0, written);
         f.SetSize(100);
         WriteAt(f, 200, "z");
       },
       std::string(100, 'w') + std::string(100, '\0') + "z"},
  };
  enum { kNew, kReplaced, kInPlace };
  for (const TCase& c : cases) {
    for (const int kind : {kNew, kReplaced, kInPlace}) {
      SCOPED_TRACE(std::string(c.Name) + (kind == kNew ? ", new file" : kind == kReplaced ? ", replaced" : ", in place"));
      const std::string path = TempPath("gaps.bin"), link = TempPath("gaps_link.bin");
      fs::remove(path);
      fs::remove(link);
      if (kind != kNew) WriteWholeFile(path, "old");
      if (kind == kInPlace) fs::create_hard_link(path, link);
      {
        TLockedFile f(path);
        f.SetSize(0);
        c.Steps(f);
        EXPECT_EQ(ReadAll(f), c.Expected);
        if (kind == kReplaced)
          f.CommitWhole();
        else
          f.Commit();
      }
      EXPECT_EQ(ReadWholeFile(path), c.Expected);
      fs::remove(path);
      fs::remove(link);
    }
  }
}

TEST(LockedFile, ANewFileStaysOnlyWhenCommitted) {
  const std::string path = TempPath("new.bin");
  fs::remove(path);
  {
    TLockedFile f(path);
    EXPECT_TRUE(f.Created());
    WriteAt(f, 0, "abc");
  }
  EXPECT_FALSE(fs::exists(path));
  {
    TLockedFile f(path);
    WriteAt(f, 0, "abc");
    f.Commit();
  }
  EXPECT_EQ(ReadWholeFile(path), "abc");
  fs::remove(path);
}

TEST(LockedFile, HardLinksKeepSharingTheFile) {
  const std::string path = TempPath("link_a.bin"), other = TempPath("link_b.bin");
  fs::remove(path);
  fs::remove(other);
  WriteWholeFile(path, "old");
  fs::create_hard_link(path, other);
  {
    TLockedFile f(other);
    WriteAt(f, 3, " and new");
    f.Commit();
  }
  EXPECT_EQ(ReadWholeFile(path), "old and new");
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  fs::remove(path);
  fs::remove(other);
}

// Write permission is the mode bits' also for the super-user.
TEST(LockedFile, FilesAndFoldersWithoutWritePermissionAreRefused) {
  const std::string dir = TempPath("perm_dir");
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/a.bin";
  WriteWholeFile(path, "keep");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  int code = 0;
  EXPECT_EQ(FailureOf<EFOpenError>([&] { TLockedFile f(path); }, &code),
            "Cannot open file \"" + path + "\". Permission denied");
  EXPECT_EQ(code, EACCES);
  EXPECT_EQ(ReadWholeFile(path), "keep");

  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(FailureOf<EFCreateError>([&] { TLockedFile f(dir + "/b.bin"); }),
            "Cannot create file \"" + dir + "/b.bin\". Permission denied");
  EXPECT_FALSE(fs::exists(dir + "/b.bin"));
  fs::permissions(dir, fs::perms::owner_all);

  EXPECT_EQ(FailureOf<EFOpenError>([&] { TLockedFile f(dir); }), "Cannot open file \"" + dir + "\". Is a directory");
  EXPECT_EQ(FailureOf<EFCreateError>([&] { TLockedFile f(dir + "/none/c.bin"); }),
            "Cannot create file \"" + dir + "/none/c.bin\". No such file or directory");
  fs::permissions(path, fs::perms::owner_all);
  fs::remove_all(dir);
}

TEST(LockedFile, AFullDiskLeavesTheFileAsItWas) {
  const std::string path = TempPath("full.bin");
  std::string before(5000, 'a');
  for (size_t i = 0; i < before.size(); ++i) before[i] = char('a' + i % 26);
  struct TCase {
    const char* Name;
    std::function<void(TLockedFile&)> Change;
  };
  const TCase cases[] = {
      // A link patched in the old bytes and a page after them: the growth fails first.
      {"patch and growth", [](TLockedFile& f) {
         WriteAt(f, 8, "LINK");
         WriteAt(f, 5000, std::string(20000, 'p'));
       }},
      // A whole new content, longer than the old one.
      {"rewrite", [](TLockedFile& f) {
         f.SetSize(0);
         WriteAt(f, 0, std::string(9000, 'r'));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWholeFile(path, before);
    const int result = RunInChild([&] {
      TLockedFile f(path);
      c.Change(f);
      int code = 0;
      const std::string message = FailureOf<EWriteError>([&] { f.Commit(); }, &code);
      return message == "Cannot write file \"" + path + "\". File too large" && code == EFBIG ? 0 : 1;
    }, 8192);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadWholeFile(path), before);
  }
  fs::remove(path);
}

TEST(LockedFile, TheLockIsHeldUntilTheObjectIsFreed) {
  const std::string path = TempPath("lock.bin");
  WriteWholeFile(path, "x");
  auto otherProcessCanLock = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(path.c_str(), O_RDWR);
      ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  {
    TLockedFile f(path);
    EXPECT_FALSE(otherProcessCanLock());
  }
  EXPECT_TRUE(otherProcessCanLock());
  fs::remove(path);
}

TEST(LockedFile, CommitWholeRenamesANewFileOverTheName) {
  const std::string path = TempPath("whole.bin"), link = TempPath("whole_link.bin");
  fs::remove(path);
  fs::remove(link);
  WriteWholeFile(path, "old content");
  ::chmod(path.c_str(), 0640);
  const auto inode = [](const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  };
  const ino_t before = inode(path);
  {
    TLockedFile f(path);
    f.SetSize(0);
    WriteAt(f, 0, "new");
    f.CommitWhole();
    EXPECT_EQ(ReadWholeFile(path), "new");
    // The new file is locked until the object is freed.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(path.c_str(), O_RDWR);
      ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_NE(inode(path), before);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(LeftBeside(path).empty());

  // Through a symbolic link: the file it names is replaced, the link stays.
  fs::create_symlink(path, link);
  {
    TLockedFile f(link);
    WriteAt(f, 3, " again");
    f.CommitWhole();
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadWholeFile(path), "new again");

  // With a second hard link the file is changed in place, so both names keep it.
  const std::string other = TempPath("whole_hard.bin");
  fs::remove(other);
  fs::create_hard_link(path, other);
  const ino_t shared = inode(path);
  {
    TLockedFile f(other);
    f.SetSize(0);
    WriteAt(f, 0, "both");
    f.CommitWhole();
  }
  EXPECT_EQ(inode(path), shared);
  EXPECT_EQ(ReadWholeFile(path), "both");
  EXPECT_EQ(ReadWholeFile(other), "both");
  fs::remove(other);

  // A full disk leaves the old file and nothing beside it.
  const int result = RunInChild([&] {
    TLockedFile f(path);
    f.SetSize(0);
    WriteAt(f, 0, std::string(9000, 'r'));
    int code = 0;
    FailureOf<EWriteError>([&] { f.CommitWhole(); }, &code);
    return code == EFBIG ? 0 : 1;
  }, 4096);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadWholeFile(path), "both");
  EXPECT_TRUE(LeftBeside(path).empty());
  fs::remove(link);
  fs::remove(path);
}

// A writer that opened the old file while another held it moves on to the
// file that took the name, so its change is made on the new content.
TEST(LockedFile, AWaitingWriterFollowsTheRename) {
  const std::string path = TempPath("follow.bin");
  WriteWholeFile(path, "0");
  // The child starts before the lock is taken, so that it shares no open
  // file (and so no lock) with the holder.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    char c = 0;
    int code = 1;
    if (::read(go[0], &c, 1) == 1) {
      try {
        TLockedFile f(path);
        f.SetPosition(f.Size());
        f.WriteBuffer("B", 1);
        f.CommitWhole();
        code = 0;
      } catch (...) {
      }
    }
    ::_exit(code);
  }
  auto holder = std::make_unique<TLockedFile>(path);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  // Give the child time to open the old file and wait for its lock.
  ::usleep(200000);
  holder->SetSize(0);
  holder->WriteBuffer("A", 1);
  holder->CommitWhole();
  holder.reset();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadWholeFile(path), "AB");
  fs::remove(path);
}

namespace {

// The system calls of one scope, put back at its end.
struct TCallsFor {
  TCallsFor() : Old(LockedFileCalls()) {}
  ~TCallsFor() { LockedFileCalls() = Old; }
  TLockedFileCalls Old;
};

// A process that takes a lock on the file, says so through the pipe it
// returns the reading end of, and lets go when its pipe is closed (or after
// a pause, with release_after_ms > 0).
struct THolderProcess {
  THolderProcess(const std::string& path, int operation, int release_after_ms = 0) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    Pid = ::fork();
    if (Pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      const int fd = ::open(path.c_str(), O_RDONLY);
      const bool locked = fd >= 0 && ::flock(fd, operation) == 0;
      if (::write(ready[1], locked ? "y" : "n", 1) != 1) ::_exit(1);
      if (release_after_ms > 0) {
        ::usleep(useconds_t(release_after_ms) * 1000);
      } else {
        char c;
        while (::read(go[0], &c, 1) > 0) {
        }
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    Go = go[1];
    char c = 0;
    Locked = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~THolderProcess() {
    if (Go >= 0) ::close(Go);
    int status = 0;
    if (Pid > 0) ::waitpid(Pid, &status, 0);
  }
  pid_t Pid = -1;
  int Go = -1;
  bool Locked = false;
};

}  // namespace

// A lock held by someone else, shared (a reader) or exclusive (a writer), in
// this process or another: the writer gives up after the wait with a message
// naming the file and why, and nothing is written.
TEST(LockedFile, TheLockIsWaitedForABoundedTime) {
  EXPECT_EQ(TLockedFile::LockWait(), 30000);
  const std::string path = TempPath("busy.bin");
  WriteWholeFile(path, "old");
  const TLockWaitFor wait(200);
  const struct {
    const char* Name;
    int Operation;
    bool OtherProcess;
  } cases[] = {
      {"shared, this process", LOCK_SH, false},
      {"exclusive, this process", LOCK_EX, false},
      {"shared, another process", LOCK_SH, true},
      {"exclusive, another process", LOCK_EX, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<THolderProcess> process;
    int fd = -1;
    if (c.OtherProcess) {
      process = std::make_unique<THolderProcess>(path, c.Operation);
      ASSERT_TRUE(process->Locked);
    } else {
      fd = ::open(path.c_str(), O_RDONLY);  // a second open file: its own lock
      ASSERT_EQ(::flock(fd, c.Operation), 0);
    }
    int code = 0;
    EXPECT_EQ(FailureOf<EFileLockedError>(
                  [&] {
                    TLockedFile f(path);
                    f.SetSize(0);
                    f.CommitWhole();
                  },
                  &code),
              "Cannot open file \"" + path +
                  "\". Another program holds a lock on the file (waited 0.2 s); nothing was written");
    EXPECT_EQ(code, EWOULDBLOCK);
    EXPECT_EQ(ReadWholeFile(path), "old");
    if (fd >= 0) ::close(fd);
  }
  // Let go within the wait: the writer goes on.
  const TLockWaitFor longer(60000);
  {
    THolderProcess holder(path, LOCK_SH, 100);
    ASSERT_TRUE(holder.Locked);
    TLockedFile f(path);
    f.SetSize(0);
    WriteAt(f, 0, "new");
    f.CommitWhole();
  }
  EXPECT_EQ(ReadWholeFile(path), "new");
  fs::remove(path);
}

// A commit that fails and then cannot put the old bytes back says that the
// file may be damaged, with both reasons; one that can put them back says
// only the first.
TEST(LockedFile, AFailedPuttingBackIsTold) {
  const std::string path = TempPath("restore.bin");
  const std::string before(6000, 'o');
  static int calls, failAt;
  static bool restoreFails;
  struct TCase {
    const char* Name;
    int FailAt;  // the write that fails: 1 the growth, 2 and 3 the two patches
    bool RestoreFails;
    const char* Message;
  };
  const TCase cases[] = {
      {"second patch, putting back fails", 3, true,
       "No space left on device; putting the old content back failed too (Input/output error): the file may be "
       "damaged"},
      // Nothing of the old content was written: only the length is put back.
      {"growth, nothing else to put back", 1, true, "No space left on device"},
      {"second patch, put back", 3, false, "No space left on device"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWholeFile(path, before);
    std::string message = "no failure", restoreReason;
    int code = 0, restoreCode = 0;
    bool restoreError = false;
    {
      const TCallsFor seam;
      calls = 0;
      failAt = c.FailAt;
      restoreFails = c.RestoreFails;
      LockedFileCalls().PWrite = [](int fd, const void* data, size_t count, off_t offset) -> ssize_t {
        ++calls;
        if (calls == failAt) {
          errno = ENOSPC;
          return -1;
        }
        if (calls > failAt && restoreFails) {
          errno = EIO;
          return -1;
        }
        return ::pwrite(fd, data, count, offset);
      };
      TLockedFile f(path);
      WriteAt(f, 6000, std::string(100, 'g'));
      WriteAt(f, 10, "AAAA");
      WriteAt(f, 3000, "BBBB");
      try {
        f.Commit();
      } catch (const EFileRestoreError& e) {
        restoreError = true;
        message = e.Message;
        code = e.ErrorCode;
        restoreCode = e.RestoreCode;
        restoreReason = e.RestoreReason;
      } catch (const EFileUpdateError<EWriteError>& e) {
        message = e.Message;
        code = e.ErrorCode;
      }
    }
    EXPECT_EQ(message, "Cannot write file \"" + path + "\". " + c.Message);
    EXPECT_EQ(code, ENOSPC);
    EXPECT_EQ(restoreError, c.FailAt == 3 && c.RestoreFails);
    if (restoreError) {
      EXPECT_EQ(restoreCode, EIO);
      EXPECT_EQ(restoreReason, "Input/output error");
      // It is told because it is so: the first patch stayed, and the undo
      // record with it, from which the next holder of the lock puts it back.
      EXPECT_EQ(ReadWholeFile(path).substr(10, 4), "AAAA");
      { TLockedFile again(path); }
    }
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_TRUE(LeftBeside(path).empty());
  }
  fs::remove(path);
}

// The new content is written to a hidden file named for the file; a writer
// killed just before its rename leaves the old file (or, for a first write,
// an empty one) and its temporary, which the next writer to hold the lock
// removes. A temporary locked by its writer, and names that only look
// alike, stay.
TEST(LockedFile, TemporariesAreHiddenAndAKilledWritersAreRemoved) {
  const std::string dir = TempPath("temporaries");
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/scan.pdf";
  WriteWholeFile(path, "old");
  {
    const TCallsFor seam;
    static std::string seen;
    LockedFileCalls().BeforeRename = [](const char* temporary) { seen = temporary; };
    TLockedFile f(path);
    WriteAt(f, 0, "new");
    f.CommitWhole();
    ASSERT_EQ(seen.size(), (dir + "/.scan.pdf.vantrel-XXXXXX.tmp").size());
    EXPECT_EQ(seen.substr(0, dir.size() + 19), dir + "/.scan.pdf.vantrel-");
    EXPECT_EQ(seen.substr(seen.size() - 4), ".tmp");
  }
  const auto killedWriter = [&](const std::string& name) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      LockedFileCalls().BeforeRename = [](const char*) { ::raise(SIGKILL); };
      try {
        TLockedFile f(name);
        f.SetSize(0);
        WriteAt(f, 0, std::string(5000, 'k'));
        f.CommitWhole();
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  ASSERT_TRUE(killedWriter(path));
  EXPECT_EQ(ReadWholeFile(path), "new");
  ASSERT_EQ(LeftBeside(path).size(), 1u);
  const std::string left = LeftBeside(path)[0];
  EXPECT_EQ(ReadWholeFile(left), std::string(5000, 'k'));
  // A live writer's temporary (locked), and names that only look alike,
  // an older writer's pattern among them.
  const std::vector<std::string> kept = {dir + "/.scan.pdf.vantrel-Live01.tmp", dir + "/.scan.pdf.abc.tmp",
                                         dir + "/scan.pdf.ABCDEF", dir + "/.scan.pdf.vantrel-AB-DEF.tmp",
                                         dir + "/.other.pdf.vantrel-ABCDEF.tmp", dir + "/.scan.pdf.ABCDEF.tmp"};
  for (const std::string& k : kept) WriteWholeFile(k, "x");
  const int live = ::open(kept[0].c_str(), O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  { TLockedFile f(path); }  // holding the lock is enough
  EXPECT_FALSE(fs::exists(left));
  for (const std::string& k : kept) EXPECT_TRUE(fs::exists(k)) << k;
  ::close(live);
  { TLockedFile f(path); }
  EXPECT_FALSE(fs::exists(kept[0]));
  for (size_t i = 1; i < kept.size(); ++i) fs::remove(kept[i]);

  // A first write killed before its rename leaves no file under the name,
  // only its hidden files, which the next writer removes.
  const std::string fresh = dir + "/first.tif";
  ASSERT_TRUE(killedWriter(fresh));
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(LeftBeside(fresh).size(), 2u);
  {
    TLockedFile f(fresh);
    EXPECT_TRUE(f.Created());
    EXPECT_EQ(LeftBeside(fresh), std::vector<std::string>{dir + "/.first.tif.vantrel-new"});  // its own
    WriteAt(f, 0, "first");
    f.CommitWhole();
  }
  EXPECT_EQ(ReadWholeFile(fresh), "first");
  EXPECT_TRUE(LeftBeside(fresh).empty());
  fs::remove_all(dir);
}

// Names with no room beside them for a longer hidden one are written too.
TEST(LockedFile, NamesTooLongForAHiddenFileAreStillWritten) {
  const std::string dir = TempPath("long_names");
  fs::remove_all(dir);
  fs::create_directory(dir);
  for (const size_t length : {size_t(240), size_t(246), size_t(250), size_t(255)}) {
    SCOPED_TRACE(length);
    const std::string path = dir + "/" + std::string(length, 'n');
    for (const char* content : {"first", "second"}) {
      TLockedFile f(path);
      f.SetSize(0);
      WriteAt(f, 0, content);
      f.CommitWhole();
    }
    EXPECT_EQ(ReadWholeFile(path), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
    fs::remove(path);
  }
  fs::remove_all(dir);
}

// Writers that find no file at once: one creates it, the others add to it.
TEST(LockedFile, WritersOfANewFileAtOnceKeepEveryWrite) {
  const std::string path = TempPath("created_at_once.bin");
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    fs::remove(path);
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (const char letter : {'a', 'b', 'c'}) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) > 0) {
        }
        int code = 1;
        try {
          TLockedFile f(path);
          f.SetPosition(f.Size());
          f.WriteBuffer(&letter, 1);
          if (letter == 'c') f.Commit(); else f.CommitWhole();
          code = 0;
        } catch (...) {
        }
        ::_exit(code);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string content = ReadWholeFile(path);
    std::sort(content.begin(), content.end());
    EXPECT_EQ(content, "abc");
    EXPECT_TRUE(LeftBeside(path).empty());
  }
  fs::remove(path);
}

// A rename refused with EPERM (another user's file in a sticky folder) is
// done in place, as when the folder takes no temporary.
TEST(LockedFile, ARenameRefusedIsDoneInPlace) {
  const std::string path = TempPath("refused_rename.bin");
  WriteWholeFile(path, "old content");
  const ino_t before = fs::exists(path) ? [&] {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  }() : 0;
  {
    const TCallsFor seam;
    LockedFileCalls().Rename = [](const char*, const char*) {
      errno = EPERM;
      return -1;
    };
    TLockedFile f(path);
    f.SetSize(0);
    WriteAt(f, 0, "new");
    f.CommitWhole();
  }
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_EQ(ReadWholeFile(path), "new");
  EXPECT_TRUE(LeftBeside(path).empty());
  fs::remove(path);
}

// Two users, so only where the tests run as the super-user: the new file
// keeps the owner where the writer may give it away, else the group; where
// that costs the old owner their access, or a sticky folder refuses the
// rename, the file is changed in place and keeps both.
TEST(LockedFile, OwnerAndGroupAreKeptOrTheFileIsChangedInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "writing as a second user needs the super-user";
  // daemon (1, group 1), bin (2, group 2), sync (4, group 65534): system
  // users of every Debian-like system, none a member of another's group.
  for (const uid_t u : {1u, 2u, 4u})
    if (::getpwuid(u) == nullptr) GTEST_SKIP() << "no user " << u << " to write as";
  {
    // A user namespace may map no other user: then nothing here can be shown.
    const std::string probe = TempPath("owner_probe");
    WriteWholeFile(probe, "");
    const bool mapped = ::chown(probe.c_str(), 1, 1) == 0;
    fs::remove(probe);
    if (!mapped) GTEST_SKIP() << "the super-user here cannot give a file to another user";
  }
  struct TCase {
    const char* Name;
    bool Sticky;
    uid_t FileUid;
    gid_t FileGid;
    mode_t Mode;
    uid_t Writer;
    std::vector<gid_t> WriterGroups;
    bool Renamed;
    uid_t NewUid;
    gid_t NewGid;
    mode_t NewMode;
  };
  const TCase cases[] = {
      {"super-user: owner and group kept", false, 1, 1, 0640, 0, {0}, true, 1, 1, 0640},
      {"group kept, the owner a member", false, 1, 1, 0660, 2, {2, 1}, true, 2, 1, 0660},
      {"set-user-ID dropped with the owner", false, 1, 1, 04660, 2, {2, 1}, true, 2, 1, 0660},
      {"group kept, the owner no member: in place", false, 4, 1, 0660, 2, {2, 1}, false, 4, 1, 0660},
      // The writer writes through the others' bits; in the writer's group the
      // old owner would get the group's, none.
      {"neither kept, access lost: in place", false, 4, 1, 0606, 2, {65534}, false, 4, 1, 0606},
      {"sticky folder refuses the rename: in place", true, 1, 1, 0666, 2, {2}, false, 1, 1, 0666},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = TempPath("owners");
    fs::remove_all(dir);
    fs::create_directory(dir);
    ::chmod(dir.c_str(), c.Sticky ? 01777 : 0777);
    const std::string path = dir + "/doc.bin";
    WriteWholeFile(path, "old content");
    ASSERT_EQ(::chown(path.c_str(), c.FileUid, c.FileGid), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.Mode), 0);
    struct stat before {};
    ::stat(path.c_str(), &before);
    const int result = RunInChild([&] {
      if (::setgroups(c.WriterGroups.size(), c.WriterGroups.data()) != 0 ||
          ::setresgid(c.WriterGroups[0], c.WriterGroups[0], c.WriterGroups[0]) != 0 ||
          ::setresuid(c.Writer, c.Writer, c.Writer) != 0)
        return 2;
      TLockedFile f(path);
      f.SetSize(0);
      f.WriteBuffer("new", 3);
      f.CommitWhole();
      return 0;
    });
    ASSERT_EQ(result, 0);
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(after.st_ino != before.st_ino, c.Renamed);
    EXPECT_EQ(after.st_uid, c.NewUid);
    EXPECT_EQ(after.st_gid, c.NewGid);
    EXPECT_EQ(after.st_mode & 07777, c.NewMode);
    EXPECT_TRUE(LeftBeside(path).empty());
    fs::remove_all(dir);
  }
}
