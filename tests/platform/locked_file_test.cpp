// TLockedFile: the pending writes as a stream, Commit in place, CommitWhole
// by a rename, the lock,
// write permission from the mode bits, and a full disk (a file size limit in
// a child process) leaving the file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/LockedFile.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

// Keyed on the process: ctest runs the tests of this file side by side.
std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "locked_" + std::to_string(::getpid()) + "_" + name;
}

std::string ReadAll(TStream& s) {
  std::string out(size_t(s.Size()), '\0');
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(out.data(), int64_t(out.size()));
  return out;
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

std::vector<std::string> LeftBeside(const std::string& path) {
  std::vector<std::string> names;
  const std::string prefix = fs::path(path).filename().string() + ".";
  for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().string());
  return names;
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
