// Changes made in place that a crash cannot leave half made: a writer
// killed at every write and sync of the change (a hard-linked file, an
// ordinary user's file in a folder the user may not write, growing,
// shrinking), after which the next holder of the lock (a writer or a
// reader) finds the old file or the new one; a change killed through one
// hard link's name, found by a writer that comes by another name (in the
// same folder or another) before it changes the file; undo records that are
// incomplete, of another file or of an untrusted owner; a record the file
// does not name, which stops neither a reader who may not write the file
// nor a writer who may not change its folder; a failed change
// under a file-size limit that says "damaged" only when it is; writers
// whose access the system does not list (an access list's entry, a group
// given to the process only), undone by the super-user; a change killed
// through a name that another program then replaces; a third user who puts
// back a second user's change, and one told who may read a record it may
// not; pointers whose record is gone; records found after their folder,
// its parent or their device number changed; a writer's private
// "/var/tmp", never read past; the owner after a sharer's change; an older
// writer's pointer left after its change; a folder of records of another
// user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "KillAtStep.h"
#include "TestSupport.h"
#include "platform/HiddenNames.h"
#include "platform/LockedFile.h"
#include "platform/UndoRecord.h"
#include "platform/UserAccess.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

std::string TempPath(const std::string& name) {
  return std::string(::testing::TempDir()) + "in_place_" + std::to_string(::getpid()) + "_" + name;
}

ino_t InodeOf(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The undo record a change of the file at path keeps beside it.
std::string RecordBeside(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &sx) != 0) return path + ".missing";
  return UndoRecordName(path, (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor, sx.stx_ino);
}

// The same in the writer's folder of records.
std::string RecordInFolder(uid_t user, const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &sx) != 0) return path + ".missing";
  return UndoRecordFolders() + std::to_string(user) + "/" +
         std::to_string((uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor) + "-" + std::to_string(sx.stx_ino);
}

// Folders of records of this test's own while the object lives
// (UndoRecordFolders), under a sticky folder that every user may make a
// folder in: tests of other files that run beside it write as the same
// users, and what they leave in "/var/tmp" is not this test's.
class TOwnRecordFolders {
public:
  explicit TOwnRecordFolders(const std::string& name) : FRoot(TempPath(name)), FBefore(UndoRecordFolders()) {
    fs::remove_all(FRoot);
    fs::create_directory(FRoot);
    ::chmod(FRoot.c_str(), 01777);
    UndoRecordFolders() = FRoot + "/vantrel-undo-";
  }
  ~TOwnRecordFolders() {
    UndoRecordFolders() = FBefore;
    fs::remove_all(FRoot);
  }
  TOwnRecordFolders(const TOwnRecordFolders&) = delete;
  TOwnRecordFolders& operator=(const TOwnRecordFolders&) = delete;
  // The folder of the user's records.
  static std::string Of(uid_t user) { return UndoRecordFolders() + std::to_string(user); }

private:
  std::string FRoot, FBefore;
};

bool HasPointer(const std::string& path) {
  return ::getxattr(path.c_str(), kUndoPointer, nullptr, 0) >= 0 || errno != ENODATA;
}

// What the killed writers left: the old file, the new one or a mix. Both
// the old and the new must be among them, or the kills missed the change.
struct TKills {
  int Kills = 0, Olds = 0, News = 0, Mixed = 0;
  void Count(bool Old, bool New) {
    ++Kills;
    ++(Old ? Olds : New ? News : Mixed);
  }
  void Expect(const char* What) const {
    std::cout << What << ": " << Kills << ", old " << Olds << ", new " << News << ", mixed " << Mixed << "\n";
    ::testing::Test::RecordProperty("kills", Kills);
    ::testing::Test::RecordProperty("mixed", Mixed);
    EXPECT_EQ(Mixed, 0);
    EXPECT_GT(Olds, 0);
    EXPECT_GT(News, 0);
    EXPECT_EQ(Kills, Olds + News + Mixed);
  }
};


// Runs body in a child as the given user (0: as is); true when it was
// killed, false when it ran to its end (its result in *code).
// Groups: the writer's supplementary groups (none by default).
bool KilledInChild(uid_t user, int killAt, const std::function<int()>& body, int* code = nullptr,
                   const std::vector<gid_t>& groups = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!ActAsUser(user, groups)) ::_exit(2);
    KillAtStep(killAt);
    int result = 99;
    try {
      result = body();
    } catch (...) {
    }
    ::_exit(result);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Whether the super-user here can act as an ordinary user (a user
// namespace may map no other).
bool CanBeUser(uid_t user, std::string& why) {
  if (::geteuid() != 0) {
    why = "writing as a second user needs the super-user";
    return false;
  }
  if (::getpwuid(user) == nullptr) {
    why = "no user " + std::to_string(user) + " to write as";
    return false;
  }
  const std::string probe = TempPath("user_probe");
  WriteWholeFile(probe, "");
  const bool mapped = ::chown(probe.c_str(), user, user) == 0;
  fs::remove(probe);
  if (!mapped) why = "the super-user here cannot give a file to another user";
  return mapped;
}

std::string Pattern(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char(seed + char((i * 7) % 23));
  return s;
}

// The file made to hold bytes, through a commit in place or a whole one.
int Save(const std::string& path, const std::string& bytes, bool whole) {
  TLockedFile f(path);
  f.SetSize(0);
  f.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  if (whole) f.CommitWhole(); else f.Commit();
  return 0;
}

// The next holder of the file's lock, gone at once: a reader of the library
// or a writer that changes nothing.
void HoldOnce(const std::string& path, bool reader) {
  if (reader) {
    TFileStream r(path, fmOpenRead | fmShareDenyWrite);
  } else {
    TLockedFile f(path);
  }
}

}  // namespace

// A writer killed before each of its writes, truncations and syncs in turn:
// the next holder of the lock, a writer or a reader, finds the old file or
// the complete new one, never a mix, and both names of a hard-linked file
// keep sharing it.
TEST(InPlaceCrash, AWriterKilledAtEveryStepLeavesTheOldFileOrTheNew) {
  constexpr uid_t kUser = 1;  // daemon: an ordinary user of every Debian-like system
  // Other tests save as this user in folders it may not write too.
  const TOwnRecordFolders folders("killed_records");
  std::string why;
  const bool asUser = CanBeUser(kUser, why);
  const std::string old = Pattern(20000, 'a');
  std::string patched = old;
  patched.replace(100, 50, std::string(50, 'P'));
  patched.replace(15000, 10, std::string(10, 'Q'));
  struct TCase {
    const char* Name;
    bool ReadOnlyFolder;  // an ordinary user's file in a folder the user may not write
    bool Whole;           // CommitWhole, changed in place for its hard link or its folder
    std::string New;
  };
  const TCase cases[] = {
      {"hard link, patched", false, false, patched},
      {"hard link, grown and patched", false, true, patched + Pattern(30000, 'g')},
      {"hard link, shortened and patched", false, true, patched.substr(0, 9000)},
      {"read-only folder, rewritten", true, true, Pattern(26000, 'r')},
      {"read-only folder, shortened", true, true, Pattern(5000, 's')},
  };
  TKills kills;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.ReadOnlyFolder && !asUser) {
      std::cout << "[ skipped  ] " << c.Name << ": " << why << "\n";
      continue;
    }
    const std::string dir = TempPath("killed");
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = dir + "/page.bin", other = dir + "/second_name.bin";
    WriteWholeFile(path, old);
    const uid_t writer = c.ReadOnlyFolder ? kUser : 0;
    if (c.ReadOnlyFolder) {
      ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // the super-user's: the user makes no file in it
    } else {
      fs::create_hard_link(path, other);
    }
    const ino_t inode = InodeOf(path);
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE(killAt);
      WriteWholeFile(path, old);  // the same file, truncated and rewritten
      int code = -1;
      const bool killed = KilledInChild(writer, killAt, [&] { return Save(path, c.New, c.Whole); }, &code);
      if (!killed) {
        ASSERT_EQ(code, 0);
        finished = true;
      }
      // The next holder of the lock: by turns a writer that changes nothing
      // and a reader of the library, as the writer's user or the super-user.
      const bool reader = killAt % 2 == 0;
      const uid_t holder = c.ReadOnlyFolder && killAt % 4 < 2 ? kUser : 0;
      const int held = RunInChild([&] {
        if (!ActAsUser(holder)) return 2;
        HoldOnce(path, reader);
        return 0;
      });
      ASSERT_EQ(held, 0);
      const std::string now = ReadWholeFile(path);
      if (killed) {
        kills.Count(now == old, now == c.New);
      } else {
        EXPECT_EQ(now, c.New);
      }
      EXPECT_TRUE(now == old || now == c.New) << "a mixed file of " << now.size() << " bytes";
      EXPECT_EQ(InodeOf(path), inode);
      if (!c.ReadOnlyFolder) {
        EXPECT_EQ(ReadWholeFile(other), now);
      }
      std::vector<std::string> left = LeftBeside(path);
      EXPECT_TRUE(left.empty()) << left[0];
      if (c.ReadOnlyFolder) {
        const std::string records = TOwnRecordFolders::Of(kUser);
        std::string inRecords;
        if (fs::exists(records))
          for (const auto& e : fs::directory_iterator(records)) inRecords += " " + e.path().filename().string();
        EXPECT_EQ(inRecords, "") << "left in " << records;
      }
    }
    EXPECT_TRUE(finished);
    fs::remove_all(dir);
  }
  kills.Expect("in-place kills");
}

// A writer killed at every step of a change through one name of a
// hard-linked file; then a second writer saves other content through a
// second name (beside the first, or in another folder), and last a holder
// comes by the first name. The second writer finds the old file or the
// killed writer's complete new one, and its save is what both names share
// in the end: no record of the killed change is applied over it.
TEST(InPlaceCrash, AChangeKilledThroughOneNameIsUndoneThroughEveryOther) {
  const std::string old = Pattern(20000, 'a'), second = Pattern(17000, 'B');
  std::string patched = old;
  patched.replace(100, 50, std::string(50, 'P'));
  patched.replace(15000, 10, std::string(10, 'Q'));
  struct TCase {
    const char* Name;
    bool OtherFolder;  // the second name in a folder of its own
    bool Whole;        // CommitWhole, changed in place for the hard link
    std::string New;
  };
  const TCase cases[] = {
      {"same folder, patched", false, false, patched},
      {"other folder, patched", true, false, patched},
      {"other folder, grown and patched", true, true, patched + Pattern(30000, 'g')},
      {"other folder, shortened and patched", true, true, patched.substr(0, 9000)},
  };
  TKills kills;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = TempPath("two_names"), otherDir = TempPath("two_names_other");
    fs::remove_all(dir);
    fs::remove_all(otherDir);
    fs::create_directory(dir);
    fs::create_directory(otherDir);
    const std::string path = dir + "/page.bin", other = (c.OtherFolder ? otherDir : dir) + "/second_name.bin";
    WriteWholeFile(path, old);
    fs::create_hard_link(path, other);
    const ino_t inode = InodeOf(path);
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE(killAt);
      WriteWholeFile(path, old);
      int code = -1;
      const bool killed = KilledInChild(0, killAt, [&] { return Save(path, c.New, c.Whole); }, &code);
      if (!killed) {
        ASSERT_EQ(code, 0);
        finished = true;
      }
      // The second writer, by the second name: what it finds, then its save.
      const std::string found = TempPath("two_names_found");
      const int saved = RunInChild([&] {
        TLockedFile f(other);
        std::string before(size_t(f.Size()), '\0');
        f.ReadBuffer(before.data(), int64_t(before.size()));
        WriteWholeFile(found, before);
        f.SetSize(0);
        f.SetPosition(0);
        f.WriteBuffer(second.data(), int64_t(second.size()));
        f.CommitWhole();
        return 0;
      });
      ASSERT_EQ(saved, 0);
      const std::string before = ReadWholeFile(found);
      fs::remove(found);
      if (!killed) {
        EXPECT_TRUE(before == c.New);
      }
      EXPECT_TRUE(before == old || before == c.New) << "found a mixed file of " << before.size() << " bytes";
      // Last, by the first name: by turns a writer that changes nothing and
      // a reader of the library.
      const bool reader = killAt % 2 == 0;
      ASSERT_EQ(RunInChild([&] {
        HoldOnce(path, reader);
        return 0;
      }), 0);
      const std::string now = ReadWholeFile(path);
      if (killed) kills.Count(before == old && now == second, before == c.New && now == second);
      EXPECT_TRUE(now == second) << "a file of " << now.size() << " bytes, not the second writer's";
      EXPECT_TRUE(ReadWholeFile(other) == now);
      EXPECT_EQ(InodeOf(path), inode);
      EXPECT_EQ(InodeOf(other), inode);
      for (const std::string& name : {path, other}) {
        std::vector<std::string> left = LeftBeside(name);
        EXPECT_TRUE(left.empty()) << left[0];
      }
      EXPECT_LT(::getxattr(path.c_str(), "user.vantrel-undo", nullptr, 0), 0);
    }
    EXPECT_TRUE(finished);
    fs::remove_all(dir);
    fs::remove_all(otherDir);
  }
  kills.Expect("kills through another name");
}

// A record cut short (its writer killed while writing it, before the file
// changed), a record of a file whose name another file took, and a record
// made by a user who may not write the file: the file is left as it is;
// the first goes, the second stays unless its file is certainly gone (its
// inode taken by the new file), the third stays (and the file, which names
// its own writer's record, is not read past it).
TEST(InPlaceCrash, RecordsThatMustNotBeAppliedAreNot) {
  const std::string dir = TempPath("records");
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/scan.bin";
  std::string record;
  const std::string old = Pattern(5000, 'a'), changed = Pattern(5000, 'c');
  // A real record: kept by a writer killed at the sync of the file.
  const auto recordOf = [&](const std::string& from) {
    fs::remove(dir + "/link");
    WriteWholeFile(path, old);
    record = RecordBeside(path);
    fs::create_hard_link(path, dir + "/link");
    for (int killAt = 1;; ++killAt) {
      // A fresh start: neither the last kill's record nor its pointer.
      fs::remove(record);
      ::removexattr(path.c_str(), kUndoPointer);
      WriteWholeFile(path, old);
      const bool killed = KilledInChild(0, killAt, [&] {
        TLockedFile f(path);
        f.SetSize(0);
        f.WriteBuffer(changed.data(), int64_t(changed.size()));
        f.CommitWhole();
        return 0;
      });
      if (!killed) return std::string();
      if (ReadWholeFile(path) == changed && fs::exists(record)) break;
    }
    fs::remove(dir + "/link");
    const std::string bytes = ReadWholeFile(record);
    fs::remove(record);
    WriteWholeFile(path, from);
    return bytes;
  };
  const std::string bytes = recordOf(changed);
  ASSERT_GT(bytes.size(), old.size());
  {
    // Whole, it puts the old file back.
    WriteWholeFile(record, bytes);
    TLockedFile f(path);
    EXPECT_EQ(ReadWholeFile(path), old);
    EXPECT_FALSE(fs::exists(record));
  }
  {
    SCOPED_TRACE("cut short");
    WriteWholeFile(path, changed);
    WriteWholeFile(record, bytes.substr(0, bytes.size() - 9));
    TLockedFile f(path);
    EXPECT_EQ(ReadWholeFile(path), changed);
    EXPECT_FALSE(fs::exists(record));
  }
  {
    SCOPED_TRACE("another file under the name");
    const ino_t before = InodeOf(path);
    fs::remove(path);
    WriteWholeFile(path, changed);
    WriteWholeFile(record, bytes);
    TLockedFile f(path);
    EXPECT_EQ(ReadWholeFile(path), changed);
    EXPECT_EQ(fs::exists(record), InodeOf(path) != before);
    fs::remove(record);
  }
  std::string why;
  if (CanBeUser(1, why)) {
    SCOPED_TRACE("a user who may not write the file");
    const std::string again = recordOf(changed);
    WriteWholeFile(record, again);
    ASSERT_EQ(::chown(record.c_str(), 1, 1), 0);  // the file is the super-user's, 0644
    // The file still names its writer's record, which this one is not: it
    // is neither applied nor read past.
    EXPECT_THROW({ TFileStream r(path, fmOpenRead | fmShareDenyWrite); }, EFileUpdateError<EFOpenError>);
    {
      TLockedFile f(path);
      char first = 0;
      EXPECT_THROW(f.ReadBuffer(&first, 1), EFileUpdateError<EReadError>);
    }
    EXPECT_EQ(ReadWholeFile(path), changed);
    EXPECT_TRUE(fs::exists(record));
  } else {
    std::cout << "[ skipped  ] the untrusted record: " << why << "\n";
  }
  fs::remove_all(dir);
}

// A writer killed after keeping its record but before the file names it
// leaves the file untouched, and one killed after the file stopped naming
// it leaves the change complete; where the file system keeps user
// attributes such a record is never applied: it must not stop a user who
// may only read the file from reading it, nor a user who may write the
// file but not its folder (and so cannot remove the record) from opening
// it. The next holder who may remove the record removes it unapplied.
TEST(InPlaceCrash, ARecordTheFileDoesNotNameStopsNoOne) {
  std::string why;
  if (!CanBeUser(1, why)) GTEST_SKIP() << why;
  const std::string dir = TempPath("unnamed");
  fs::remove_all(dir);
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  const std::string path = dir + "/scan.bin";
  const std::string old = Pattern(5000, 'a'), changed = Pattern(5000, 'c');
  WriteWholeFile(path, old);
  if (::setxattr(path.c_str(), "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "the file system keeps no user attributes: a record beside the name is applied there";
  ::removexattr(path.c_str(), "user.probe");
  int before = 0, after = 0;
  for (int killAt = 1;; ++killAt) {
    fs::remove(RecordBeside(path));
    fs::remove(path);
    WriteWholeFile(path, old);
    const std::string record = RecordBeside(path);
    const bool killed = KilledInChild(0, killAt, [&] {
      TLockedFile f(path);
      f.WriteBuffer(changed.data(), int64_t(changed.size()));
      f.Commit();
      return 0;
    });
    if (!killed) break;
    char value[8];
    const bool named = ::getxattr(path.c_str(), kUndoPointer, value, sizeof value) >= 0 || errno != ENODATA;
    if (named || !fs::exists(record)) continue;
    SCOPED_TRACE("killed at step " + std::to_string(killAt));
    const std::string left = ReadWholeFile(path);
    ASSERT_TRUE(left == old || left == changed) << "a mixed file of " << left.size() << " bytes";
    ++(left == old ? before : after);
    for (const mode_t mode : {mode_t(0644), mode_t(0666)}) {
      SCOPED_TRACE(mode == 0644 ? "a reader who may not write the file" : "a writer who may not change the folder");
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      int code = -1;
      EXPECT_FALSE(KilledInChild(1, 0, [&] {
        if (mode == 0644) {
          TFileStream r(path, fmOpenRead | fmShareDenyWrite);
          std::string bytes(left.size() + 1, '\0');
          bytes.resize(size_t(r.Read(bytes.data(), int64_t(bytes.size()))));
          return bytes == left ? 0 : 1;
        }
        TLockedFile f(path);
        return f.Size() == int64_t(left.size()) ? 0 : 1;
      }, &code));
      EXPECT_EQ(code, 0);
      EXPECT_EQ(ReadWholeFile(path), left);
      EXPECT_TRUE(fs::exists(record));
    }
    HoldOnce(path, false);
    EXPECT_EQ(ReadWholeFile(path), left);
    EXPECT_FALSE(fs::exists(record));
  }
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
  fs::remove_all(dir);
}

// Under a file-size limit smaller than the old file, a change that would
// grow the file fails before any old byte is written: the file is untouched
// and the error does not say it may be damaged; the next holder finds
// nothing to put back.
TEST(InPlaceCrash, AFailedChangePutsBackOnlyWhatItChanged) {
  const std::string path = TempPath("limit.bin"), other = TempPath("limit_link.bin");
  fs::remove(path);
  fs::remove(other);
  const std::string old = Pattern(64000, 'o');
  struct TCase {
    const char* Name;
    bool Whole;
  };
  for (const TCase c : {TCase{"patch and growth", false}, TCase{"whole rewrite in place", true}}) {
    SCOPED_TRACE(c.Name);
    WriteWholeFile(path, old);
    fs::create_hard_link(path, other);
    std::string message;
    const int result = RunInChild([&] {
      TLockedFile f(path);
      if (c.Whole) {
        f.SetSize(0);
        const std::string fresh = Pattern(70000, 'n');
        f.WriteBuffer(fresh.data(), int64_t(fresh.size()));
      } else {
        f.SetPosition(100);
        f.WriteBuffer("changed", 7);
        f.SetPosition(64000);
        f.WriteBuffer("grown", 5);
      }
      try {
        c.Whole ? f.CommitWhole() : f.Commit();
      } catch (const EFileRestoreError&) {
        return 3;
      } catch (const EFileUpdateError<EWriteError>& e) {
        return e.ErrorCode == EFBIG && e.Message == "Cannot write file \"" + path + "\". File too large" ? 0 : 4;
      }
      return 1;
    }, 16384);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadWholeFile(path), old);
    EXPECT_TRUE(LeftBeside(path).empty());
    fs::remove(other);
  }
  fs::remove(path);
}

namespace {

// Adds an entry to the file's access list; false where setfacl or the file
// system's access lists are missing.
bool AddAccessEntry(const std::string& path, const std::string& entry) {
  return std::system(("setfacl -m '" + entry + "' '" + path + "' 2>/dev/null").c_str()) == 0;
}

// Runs body in a child as user (0: as is) with these supplementary groups.
int AsUser(uid_t user, const std::function<int()>& body, const std::vector<gid_t>& groups = {}) {
  return RunInChild([&] {
    if (!ActAsUser(user, groups)) return 2;
    return body();
  });
}

}  // namespace

// A writer whose access to the file the system does not list (an entry of
// the file's access list, or a group given to its process alone) killed at
// every step of a change in place, of a hard-linked file or of a file in a
// folder the writer may not change: the super-user, next holder of the
// lock, finds the old file or the new one, and no record or pointer is
// left behind.
TEST(InPlaceCrash, AWriterWhoseAccessTheSystemDoesNotListIsUndone) {
  // sys: a user whose folder of records no other test uses.
  constexpr uid_t kUser = 3;
  constexpr gid_t kGroup = 4242;  // given to the writer's process alone
  std::string why;
  if (!CanBeUser(kUser, why)) GTEST_SKIP() << why;
  if (IsMember(kUser, kGroup)) GTEST_SKIP() << "the system lists group " << kGroup << " for user " << kUser;
  const std::string old = Pattern(20000, 'a');
  std::string patched = old;
  patched.replace(100, 50, std::string(50, 'P'));
  patched.replace(15000, 10, std::string(10, 'Q'));
  struct TCase {
    const char* Name;
    bool AccessList;      // else the group
    bool ReadOnlyFolder;  // else a hard link in a folder open to all
    bool Whole;
    std::string New;
  };
  const TCase cases[] = {
      {"access list, hard link, patched", true, false, false, patched},
      {"access list, read-only folder, grown", true, true, true, patched + Pattern(9000, 'g')},
      {"unlisted group, hard link, shortened", false, false, true, patched.substr(0, 9000)},
      {"unlisted group, read-only folder, patched", false, true, true, patched},
  };
  TKills kills;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = TempPath("unlisted");
    fs::remove_all(dir);
    fs::create_directory(dir);
    ASSERT_EQ(::chmod(dir.c_str(), c.ReadOnlyFolder ? 0755 : 0777), 0);
    const std::string path = dir + "/page.bin", other = dir + "/second.bin";
    WriteWholeFile(path, old);
    if (c.AccessList) {
      ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
      if (!AddAccessEntry(path, "u:" + std::to_string(kUser) + ":rw")) {
        std::cout << "[ skipped  ] " << c.Name << ": setfacl or access lists are missing here\n";
        fs::remove_all(dir);
        continue;
      }
    } else {
      ASSERT_EQ(::chown(path.c_str(), 0, kGroup), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    }
    if (!c.ReadOnlyFolder) fs::create_hard_link(path, other);
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE(killAt);
      WriteWholeFile(path, old);
      int code = -1;
      const bool killed = KilledInChild(kUser, killAt, [&] { return Save(path, c.New, c.Whole); }, &code, {kGroup});
      if (!killed) {
        ASSERT_EQ(code, 0);
        finished = true;
      }
      // A writer killed before the file named its record left the file
      // untouched, and the record to its next save (the system does not
      // show the writer as one who may write the file).
      const bool named = HasPointer(path);
      const bool reader = killAt % 2 == 0;
      ASSERT_EQ(AsUser(0, [&] {
        HoldOnce(path, reader);
        return 0;
      }), 0);
      const std::string now = ReadWholeFile(path);
      if (killed) kills.Count(now == old, now == c.New);
      else EXPECT_EQ(now, c.New);
      EXPECT_TRUE(now == old || now == c.New) << "a mixed file of " << now.size() << " bytes";
      if (!c.ReadOnlyFolder) {
        EXPECT_EQ(ReadWholeFile(other), now);
      }
      if (named || !killed) {
        std::vector<std::string> left = LeftBeside(path);
        EXPECT_TRUE(left.empty()) << left[0];
        EXPECT_FALSE(fs::exists(RecordInFolder(kUser, path)));
      }
      EXPECT_FALSE(HasPointer(path));
    }
    EXPECT_TRUE(finished);
    fs::remove_all(dir);
  }
  kills.Expect("kills of unlisted writers");
}

// A writer killed at every step of a change through one name of a
// hard-linked file, after which another program replaces that name by a
// rename (as editors save): a holder of the new file under the name takes
// nothing of the old file's record, and the next holder by the other name
// finds the old file or the new one.
TEST(InPlaceCrash, AChangeKilledBeforeItsNameWasReplacedIsUndoneByTheOtherName) {
  const std::string old = Pattern(20000, 'a'), replacement = Pattern(7000, 'E');
  std::string patched = old;
  patched.replace(100, 50, std::string(50, 'P'));
  patched.replace(15000, 10, std::string(10, 'Q'));
  struct TCase {
    const char* Name;
    bool Whole;
    std::string New;
  };
  const TCase cases[] = {{"patched", false, patched}, {"grown and patched", true, patched + Pattern(30000, 'g')}};
  TKills kills;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = TempPath("replaced");
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = dir + "/page.bin", other = dir + "/second.bin", edited = dir + "/edited.tmp";
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE(killAt);
      fs::remove(path);
      fs::remove(other);
      WriteWholeFile(path, old);
      fs::create_hard_link(path, other);
      int code = -1;
      const bool killed = KilledInChild(0, killAt, [&] { return Save(path, c.New, c.Whole); }, &code);
      if (!killed) {
        ASSERT_EQ(code, 0);
        finished = true;
      }
      WriteWholeFile(edited, replacement);
      ASSERT_EQ(::rename(edited.c_str(), path.c_str()), 0);
      const bool reader = killAt % 2 == 0;
      ASSERT_EQ(AsUser(0, [&] {
        HoldOnce(path, reader);
        return 0;
      }), 0);
      EXPECT_EQ(ReadWholeFile(path), replacement);
      ASSERT_EQ(AsUser(0, [&] {
        HoldOnce(other, !reader);
        return 0;
      }), 0);
      const std::string now = ReadWholeFile(other);
      if (killed) kills.Count(now == old, now == c.New);
      else EXPECT_EQ(now, c.New);
      EXPECT_TRUE(now == old || now == c.New) << "a mixed file of " << now.size() << " bytes";
      EXPECT_FALSE(HasPointer(other));
    }
    EXPECT_TRUE(finished);
    fs::remove_all(dir);
  }
  kills.Expect("kills before a rename over the name");
}

// A second user's change of a file open to all, in a folder that takes no
// new file, killed at every step: its record waits in that user's folder
// of records, which others may pass through, and may be read by whoever
// may read the file. A third user who may write the file puts the file
// back, as a reader or a writer, and is never refused; a record left
// after the file stopped naming it is never applied.
TEST(InPlaceCrash, AThirdUserPutsBackASecondUsersChange) {
  // games and man: users whose folders of records no other test uses.
  constexpr uid_t kWriter = 5, kThird = 6;
  std::string why;
  if (!CanBeUser(kWriter, why) || !CanBeUser(kThird, why)) GTEST_SKIP() << why;
  const std::string dir = TempPath("third");
  fs::remove_all(dir);
  fs::create_directory(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const std::string path = dir + "/page.bin";
  const std::string old = Pattern(20000, 'a'), fresh = Pattern(26000, 'n');
  WriteWholeFile(path, old);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  int withRecord = 0, recordOnly = 0;
  for (int killAt = 1; killAt < 200; ++killAt) {
    SCOPED_TRACE(killAt);
    WriteWholeFile(path, old);
    if (!KilledInChild(kWriter, killAt, [&] { return Save(path, fresh, true); })) break;
    const bool named = HasPointer(path), kept = fs::exists(RecordInFolder(kWriter, path));
    if (named) {
      EXPECT_TRUE(kept);
      ++withRecord;
    } else if (kept) {
      ++recordOnly;
    }
    const std::string left = ReadWholeFile(path);
    const bool reader = killAt % 2 == 0;
    EXPECT_EQ(AsUser(kThird, [&] {
      HoldOnce(path, reader);
      TFileStream r(path, fmOpenRead | fmShareDenyWrite);
      std::string bytes(fresh.size() + 1, '\0');
      bytes.resize(size_t(r.Read(bytes.data(), int64_t(bytes.size()))));
      return bytes == old || bytes == fresh ? 0 : 1;
    }), 0);
    const std::string now = ReadWholeFile(path);
    EXPECT_TRUE(now == old || now == fresh) << "a mixed file of " << now.size() << " bytes";
    if (!named) {
      EXPECT_EQ(now, left);  // a record the file does not name is never applied
    }
    EXPECT_FALSE(HasPointer(path));
    HoldOnce(path, false);
    EXPECT_EQ(ReadWholeFile(path), now);
  }
  EXPECT_GT(withRecord, 0);
  EXPECT_GT(recordOnly, 0);
  fs::remove_all(dir);
}

// A user who may not read a pending record is refused, and told the user
// who may: the owner of a folder of records closed to others (as an older
// writer made it), or the owner of a record beside the file in a folder
// that shows it (a record an older writer kept for itself alone), not the
// owner of that folder. The file is left as it is, for that user or the
// super-user to put back.
TEST(InPlaceCrash, AUserWhoMayNotReadTheRecordIsToldWhoMay) {
  // backup and list: this test closes the writer's folder of records, which
  // no test running beside it may use
  constexpr uid_t kWriter = 34, kThird = 38;
  std::string why;
  if (!CanBeUser(kWriter, why) || !CanBeUser(kThird, why)) GTEST_SKIP() << why;
  const TOwnRecordFolders folders("told_records");
  const std::string old = Pattern(20000, 'a'), fresh = Pattern(26000, 'n');
  const std::string records = TOwnRecordFolders::Of(kWriter);
  struct TCase {
    const char* Name;
    bool Beside;  // else in the writer's folder of records, closed
  };
  for (const TCase& c : {TCase{"a folder of records closed to others", false},
                         TCase{"a record beside the file, in the third user's folder", true}}) {
    SCOPED_TRACE(c.Name);
    const std::string dir = TempPath("told");
    fs::remove_all(dir);
    fs::create_directory(dir);
    // Beside: the third user's folder, open to the writer; else the
    // super-user's, which takes no file of the writer's.
    ASSERT_EQ(::chmod(dir.c_str(), c.Beside ? 0777 : 0755), 0);
    if (c.Beside) {
      ASSERT_EQ(::chown(dir.c_str(), kThird, kThird), 0);
    }
    const std::string path = dir + "/page.bin", other = dir + "/second.bin";
    WriteWholeFile(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    if (c.Beside) fs::create_hard_link(path, other);
    if (::setxattr(path.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes here";
    ::removexattr(path.c_str(), "user.probe");
    int cases = 0;
    for (int killAt = 1; killAt < 200; ++killAt) {
      SCOPED_TRACE(killAt);
      WriteWholeFile(path, old);
      if (!KilledInChild(kWriter, killAt, [&] { return Save(path, fresh, true); })) break;
      if (!HasPointer(path)) continue;
      ++cases;
      const std::string record = c.Beside ? RecordBeside(path) : RecordInFolder(kWriter, path);
      ASSERT_TRUE(fs::exists(record));
      if (c.Beside) {
        ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
      } else {
        ASSERT_EQ(::chmod(records.c_str(), 0700), 0);
      }
      const std::string left = ReadWholeFile(path);
      for (const bool reader : {true, false}) {
        SCOPED_TRACE(reader ? "reader" : "writer");
        EXPECT_EQ(AsUser(kThird, [&] {
          try {
            if (reader) {
              TFileStream r(path, fmOpenRead | fmShareDenyWrite);
            } else {
              TLockedFile f(path);
              char first = 0;
              f.ReadBuffer(&first, 1);
            }
          } catch (const TFileErrorReason& e) {
            const bool writer = e.Reason.find("\"" + UserName(kWriter) + "\"") != std::string::npos;
            const bool self = e.Reason.find("as \"" + UserName(kThird) + "\"") != std::string::npos;
            if (!writer || self) std::cout << e.Reason << "\n";
            return writer && !self ? 0 : 1;
          }
          return 3;
        }), 0);
        EXPECT_EQ(ReadWholeFile(path), left);
      }
      ASSERT_EQ(::chmod(records.c_str(), 0711), 0);
      HoldOnce(path, true);
      const std::string now = ReadWholeFile(path);
      EXPECT_TRUE(now == old || now == fresh) << "a mixed file of " << now.size() << " bytes";
      EXPECT_FALSE(HasPointer(path));
    }
    EXPECT_GT(cases, 0);
    fs::remove_all(dir);
  }
}

// A pointer whose record is gone (a writer killed between removing its
// record and its pointer) is dropped by a reader who may write the file,
// and left, without refusing the reading, by one who may not.
TEST(InPlaceCrash, APointerWhoseRecordIsGoneStopsNoOne) {
  const std::string dir = TempPath("stale");
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/page.bin";
  WriteWholeFile(path, "the whole file");
  const std::string value = "0123456789abcdef 0123456789abcdef 0 " + RecordBeside(path);
  if (::setxattr(path.c_str(), kUndoPointer, value.data(), value.size(), 0) != 0)
    GTEST_SKIP() << "the file system keeps no user attributes";
  std::string why;
  if (CanBeUser(1, why)) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(AsUser(1, [&] {
      TFileStream r(path, fmOpenRead | fmShareDenyWrite);
      return r.Size() == 14 ? 0 : 1;
    }), 0);
    EXPECT_TRUE(HasPointer(path));
  }
  { TFileStream r(path, fmOpenRead | fmShareDenyWrite); }
  EXPECT_FALSE(HasPointer(path));
  EXPECT_EQ(ReadWholeFile(path), "the whole file");
  fs::remove_all(dir);
}

namespace {

// What the next holder of the lock finds: the file's bytes, or "refused: "
// and the reason.
std::string HeldBytes(const std::string& path, bool reader) {
  try {
    std::string bytes;
    if (reader) {
      TFileStream r(path, fmOpenRead | fmShareDenyWrite);
      bytes.resize(size_t(r.Size()));
      r.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    } else {
      TLockedFile f(path);
      bytes.resize(size_t(f.Size()));
      f.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    }
    return bytes;
  } catch (const TFileErrorReason& e) {
    return "refused: " + e.Reason;
  }
}

// The same in a child, as user (0: as is) with these groups; before, when
// given, runs first in the child as the super-user.
std::string HeldBytesAs(uid_t user, const std::string& path, bool reader, const std::vector<gid_t>& groups = {},
                        const std::function<bool()>& before = nullptr) {
  const std::string out = TempPath("held");
  const int code = RunInChild([&] {
    if (before && !before()) return 5;
    if (!ActAsUser(user, groups)) return 2;
    WriteWholeFile(out, HeldBytes(path, reader));
    return 0;
  });
  std::string bytes = code == 0 ? ReadWholeFile(out) : "refused: the child failed";
  fs::remove(out);
  return bytes;
}

const std::string kInterrupted = "the file may hold an interrupted change";

// The pointer of the file at path: its parts, false when it has none.
bool PointerOf(const std::string& path, std::string& head, std::string& record) {
  std::vector<char> value(8192);
  const ssize_t n = ::getxattr(path.c_str(), kUndoPointer, value.data(), value.size());
  if (n < 0) return false;
  const std::string text(value.data(), size_t(n));
  const size_t at = text.find(" /");
  if (at == std::string::npos) return false;
  head = text.substr(0, at + 1);
  record = text.substr(at + 1);
  return true;
}

// Makes the file's pending record look kept under another device number,
// as when its disk comes back under another: the record's device field,
// checksum and name, and the file's pointer to it. False when the file
// names no record.
bool AsIfOnAnotherDevice(const std::string& path) {
  std::string head, record;
  if (!PointerOf(path, head, record)) return false;
  std::string bytes = ReadWholeFile(record);
  if (bytes.size() < 80) return false;
  constexpr size_t kDeviceAt = 24;  // after the magic and the token
  uint64_t device = 0;
  std::memcpy(&device, bytes.data() + kDeviceAt, 8);
  device ^= 0x5a5a;
  std::memcpy(bytes.data() + kDeviceAt, &device, 8);
  uint64_t sum = 14695981039346656037ull;  // FNV-1a of all before the sum
  for (size_t i = 0; i + 16 < bytes.size(); ++i) {
    sum ^= static_cast<unsigned char>(bytes[i]);
    sum *= 1099511628211ull;
  }
  std::memcpy(bytes.data() + bytes.size() - 16, &sum, 8);
  // "<device>-<inode>" at the end of the name, beside the file or in a
  // folder of records.
  const std::string base = BaseOf(record);
  const size_t inodeDash = base.rfind('-');
  const size_t deviceDash = inodeDash == std::string::npos || inodeDash == 0 ? std::string::npos
                                                                             : base.rfind('-', inodeDash - 1);
  const std::string moved = FolderOf(record) + "/" +
                            (deviceDash == std::string::npos ? std::string() : base.substr(0, deviceDash + 1)) +
                            std::to_string(device) + base.substr(inodeDash);
  const int fd = ::open(record.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
  ::close(fd);
  if (!written || ::rename(record.c_str(), moved.c_str()) != 0) return false;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(sum));
  const std::string value = digits + head.substr(16) + moved;
  return ::setxattr(path.c_str(), kUndoPointer, value.data(), value.size(), 0) == 0;
}

}  // namespace

// A change killed at every step whose record then lies elsewhere than the
// file's pointer says, or under another device number: the folder renamed,
// its parent renamed, the parent mounted elsewhere (its old path hidden, in
// a mount namespace of the holder's), the disk back under another device
// number; beside the file or in the writer's folder of records. The next
// holder, a reader or a writer, finds its record by what it holds and puts
// the file back: the old file or the new one, never a mix, never a
// refusal.
TEST(InPlaceCrash, ARecordIsFoundWhereverItsFolderWent) {
  constexpr uid_t kUser = 2;  // bin: a user whose folder of records no other test uses
  std::string why;
  const bool asUser = CanBeUser(kUser, why);
  const std::string old = Pattern(20000, 'a');
  std::string patched = old;
  patched.replace(100, 50, std::string(50, 'P'));
  patched.replace(15000, 10, std::string(10, 'Q'));
  enum class TMove { Folder, Parent, Mount, Device };
  // The parent seen only at another path: bound there, its own path hidden.
  const std::string top = TempPath("moved");
  auto mountElsewhere = [&] {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount((top + "/parent").c_str(), (top + "/elsewhere").c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount("vantrel-hidden", (top + "/parent").c_str(), "tmpfs", 0, nullptr) == 0;
  };
  fs::remove_all(top);
  fs::create_directories(top + "/parent");
  fs::create_directories(top + "/elsewhere");
  const bool canMount = RunInChild([&] { return mountElsewhere() ? 0 : 1; }) == 0;
  struct TCase {
    const char* Name;
    TMove Move;
    bool ReadOnlyFolder;  // the record in the writer's folder of records
    std::string New;
  };
  const TCase cases[] = {
      {"folder renamed", TMove::Folder, false, patched},
      {"parent folder renamed", TMove::Parent, false, patched + Pattern(9000, 'g')},
      {"parent mounted elsewhere", TMove::Mount, false, patched},
      {"another device number", TMove::Device, false, patched.substr(0, 9000)},
      {"folder renamed, writer's folder of records", TMove::Folder, true, patched},
      {"another device number, writer's folder of records", TMove::Device, true, Pattern(26000, 'r')},
  };
  TKills kills;
  int moved = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.ReadOnlyFolder && !asUser) {
      std::cout << "[ skipped  ] " << c.Name << ": " << why << "\n";
      continue;
    }
    if (c.Move == TMove::Mount && !canMount) {
      std::cout << "[ skipped  ] " << c.Name << ": no mount namespace here (needs the super-user)\n";
      continue;
    }
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE(killAt);
      fs::remove_all(top);
      fs::create_directories(top + "/parent/dir");
      fs::create_directories(top + "/elsewhere");
      std::string dir = top + "/parent/dir", path = dir + "/page.bin";
      WriteWholeFile(path, old);
      const uid_t writer = c.ReadOnlyFolder ? kUser : 0;
      if (c.ReadOnlyFolder) {
        ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
      } else {
        fs::create_hard_link(path, dir + "/second.bin");
      }
      int code = -1;
      const bool killed = KilledInChild(writer, killAt, [&] { return Save(path, c.New, true); }, &code);
      if (!killed) {
        ASSERT_EQ(code, 0);
        finished = true;
      }
      const bool named = HasPointer(path);
      switch (c.Move) {
        case TMove::Folder:
          fs::rename(dir, top + "/parent/renamed");
          dir = top + "/parent/renamed";
          break;
        case TMove::Parent:
          fs::rename(top + "/parent", top + "/renamed");
          dir = top + "/renamed/dir";
          break;
        case TMove::Mount:
          break;
        case TMove::Device:
          if (named) {
            ASSERT_TRUE(AsIfOnAnotherDevice(path));
          }
          break;
      }
      path = dir + "/page.bin";
      const std::string seen = c.Move == TMove::Mount ? top + "/elsewhere/dir/page.bin" : path;
      moved += named ? 1 : 0;
      // By turns a reader and a writer, as the super-user or the writer.
      const bool reader = killAt % 2 == 0;
      const uid_t holder = c.ReadOnlyFolder && killAt % 4 < 2 ? kUser : 0;
      const std::string found = c.Move == TMove::Mount ? HeldBytesAs(holder, seen, reader, {}, mountElsewhere)
                                                       : HeldBytesAs(holder, path, reader);
      const std::string now = ReadWholeFile(path);
      if (killed) kills.Count(found == old && now == old, found == c.New && now == c.New);
      EXPECT_TRUE(found == old || found == c.New) << found.substr(0, 300);
      EXPECT_FALSE(HasPointer(path));
      std::vector<std::string> left = LeftBeside(path);
      EXPECT_TRUE(left.empty()) << left[0];
    }
    EXPECT_TRUE(finished);
    fs::remove_all(top);
  }
  EXPECT_GT(moved, 0);
  kills.Expect("kills, then the record's folder moved");
}

// A writer whose "/var/tmp" is its own (a service in a mount namespace of
// its own) killed at every step of a change of a file in a folder that
// takes no new file: nobody else can find its record. Every later reader
// and writer gets the old file, the new one, or is refused with a reason
// that says the file may hold an interrupted change, never a mix; a save
// that replaces the file whole goes ahead, and the file is read again.
TEST(InPlaceCrash, APointerWhoseRecordNoOneCanFindIsNeverReadPast) {
  constexpr uid_t kUser = 2;
  std::string why;
  if (!CanBeUser(kUser, why)) GTEST_SKIP() << why;
  // A mount namespace with a "/var/tmp" of its own, as the writer's.
  auto privateTmp = [] {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("vantrel-private", "/var/tmp", "tmpfs", 0, "mode=1777") == 0;
  };
  if (RunInChild([&] { return privateTmp() ? 0 : 1; }) != 0)
    GTEST_SKIP() << "no mount namespace with a private /var/tmp here (needs the super-user)";
  const std::string old = Pattern(20000, 'a'), fresh = Pattern(26000, 'n'), whole = Pattern(3000, 'w');
  const std::string dir = TempPath("private");
  // The writer's folder of records that everyone else sees, without the
  // record: no reason to take the pointer for one left after a change
  // that completed.
  const std::string records = "/var/tmp/vantrel-undo-" + std::to_string(kUser);
  ::mkdir(records.c_str(), 0711);
  ASSERT_EQ(::chown(records.c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(records.c_str(), 0711), 0);
  int refused = 0, kills = 0;
  bool finished = false;
  for (int killAt = 1; !finished && killAt < 200; ++killAt) {
    SCOPED_TRACE(killAt);
    fs::remove_all(dir);
    fs::create_directory(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string path = dir + "/page.bin";
    WriteWholeFile(path, old);
    ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
    int code = -1;
    const bool killed = KilledInChild(0, killAt, [&] {
      if (!privateTmp() || !ActAsUser(kUser)) return 2;
      return Save(path, fresh, true);
    }, &code);
    if (!killed) {
      ASSERT_EQ(code, 0);
      finished = true;
    }
    kills += killed ? 1 : 0;
    for (const uid_t holder : {uid_t(0), kUser}) {
      for (const bool reader : {true, false}) {
        SCOPED_TRACE(std::string(reader ? "reader " : "writer ") + std::to_string(holder));
        const std::string found = HeldBytesAs(holder, path, reader);
        EXPECT_TRUE(found == old || found == fresh || found.find(kInterrupted) != std::string::npos)
            << found.substr(0, 300);
        if (found.find(kInterrupted) != std::string::npos) {
          ++refused;
          EXPECT_NE(found.find("\"/var/tmp/vantrel-undo-" + std::to_string(kUser) + "/"), std::string::npos)
              << found;
        }
      }
    }
    const std::string now = ReadWholeFile(path);
    if (HasPointer(path)) {
      // A whole new file takes the name; the pointer goes with the old one.
      ASSERT_EQ(RunInChild([&] { return Save(path, whole, true); }), 0);
      EXPECT_FALSE(HasPointer(path));
      EXPECT_EQ(HeldBytesAs(kUser, path, true), whole);
    } else {
      EXPECT_TRUE(now == old || now == fresh) << "a mixed file of " << now.size() << " bytes";
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(kills, 0);
  EXPECT_GT(refused, 0);
  fs::remove_all(dir);
}

// The owner of a file shared with another user (by an access list's entry,
// or by a group folder) after that user's change was killed at every step:
// the record the sharer kept takes the file's readers, so the owner, as a
// reader or a writer, finds the old file or the new one, never a refusal
// or a mix.
TEST(InPlaceCrash, TheOwnerPutsBackASharersChange) {
  // www-data and proxy: users whose folders of records no other test uses.
  constexpr uid_t kOwner = 33, kSharer = 13;
  constexpr gid_t kGroup = 4244;  // given to both processes alone
  std::string why;
  if (!CanBeUser(kOwner, why) || !CanBeUser(kSharer, why)) GTEST_SKIP() << why;
  const std::string old = Pattern(20000, 'a');
  std::string patched = old;
  patched.replace(100, 50, std::string(50, 'P'));
  struct TCase {
    const char* Name;
    bool AccessList;      // else a group folder
    bool ReadOnlyFolder;  // the record in the sharer's folder of records
    std::string New;
  };
  const TCase cases[] = {
      {"access list, folder that takes no new file", true, true, patched},
      {"access list, hard link", true, false, patched + Pattern(9000, 'g')},
      {"group folder, hard link", false, false, patched.substr(0, 9000)},
  };
  TKills kills;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = TempPath("shared");
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string path = dir + "/page.bin", other = dir + "/second.bin";
    WriteWholeFile(path, old);
    if (c.AccessList) {
      ASSERT_EQ(::chmod(dir.c_str(), c.ReadOnlyFolder ? 0755 : 0777), 0);
      ASSERT_EQ(::chown(path.c_str(), kOwner, kOwner), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
      if (!AddAccessEntry(path, "u:" + std::to_string(kSharer) + ":rw")) {
        std::cout << "[ skipped  ] " << c.Name << ": setfacl or access lists are missing here\n";
        fs::remove_all(dir);
        continue;
      }
    } else {
      ASSERT_EQ(::chown(dir.c_str(), 0, kGroup), 0);
      ASSERT_EQ(::chmod(dir.c_str(), 02770), 0);
      ASSERT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    }
    if (!c.ReadOnlyFolder) fs::create_hard_link(path, other);
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE(killAt);
      WriteWholeFile(path, old);
      int code = -1;
      const bool killed = KilledInChild(kSharer, killAt, [&] { return Save(path, c.New, true); }, &code, {kGroup});
      if (!killed) {
        ASSERT_EQ(code, 0);
        finished = true;
      }
      const bool reader = killAt % 2 == 0;
      const std::string found = HeldBytesAs(kOwner, path, reader, {kGroup});
      const std::string now = ReadWholeFile(path);
      if (killed) kills.Count(found == old && now == old, found == c.New && now == c.New);
      EXPECT_TRUE(found == old || found == c.New) << found.substr(0, 300);
      EXPECT_FALSE(HasPointer(path));
    }
    EXPECT_TRUE(finished);
    fs::remove_all(dir);
  }
  kills.Expect("kills of a sharer's change, put back by the owner");
}

// A pointer an older writer left after its change completed (it removed
// its record first) into its folder of records: a third user who may
// write the file and a user who may only read it are not refused where
// the folder shows that the record is gone, and the writer drops the
// pointer; where the folder is closed to them, they are refused with the
// name of that folder's user.
TEST(InPlaceCrash, AnOlderWritersPointerLeftBehindStopsNoOne) {
  // uucp, news, mail: users whose folders of records no other test uses.
  constexpr uid_t kWriter = 10, kThird = 9, kReader = 8;
  constexpr gid_t kGroup = 4245;  // the writer's and the third user's
  std::string why;
  if (!CanBeUser(kWriter, why) || !CanBeUser(kThird, why) || !CanBeUser(kReader, why)) GTEST_SKIP() << why;
  const TOwnRecordFolders folders("older_records");
  const std::string dir = TempPath("older_pointer"), records = TOwnRecordFolders::Of(kWriter);
  fs::remove_all(dir);
  fs::create_directory(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const std::string path = dir + "/page.bin";
  WriteWholeFile(path, "the whole file");
  ASSERT_EQ(::chown(path.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  fs::remove_all(records);
  ASSERT_EQ(::mkdir(records.c_str(), 0700), 0);
  ASSERT_EQ(::chown(records.c_str(), kWriter, kWriter), 0);
  // The record's name as the older writer gave it, its owner unpadded.
  const std::string value = "0123456789abcdef 0123456789abcdef " + std::to_string(kWriter) + " " +
                            RecordInFolder(kWriter, path);
  if (::setxattr(path.c_str(), kUndoPointer, value.data(), value.size(), 0) != 0)
    GTEST_SKIP() << "the file system keeps no user attributes";
  for (const mode_t mode : {mode_t(0700), mode_t(0711)}) {
    SCOPED_TRACE(mode == 0700 ? "folder closed to others" : "folder others may pass through");
    ASSERT_EQ(::chmod(records.c_str(), mode), 0);
    for (const auto& [user, reader] : {std::pair{kReader, true}, std::pair{kThird, true}, std::pair{kThird, false}}) {
      SCOPED_TRACE(std::string(reader ? "reader " : "writer ") + UserName(user));
      const std::string found = HeldBytesAs(user, path, reader, user == kThird ? std::vector<gid_t>{kGroup}
                                                                                : std::vector<gid_t>{});
      if (mode == 0711) {
        EXPECT_EQ(found, "the whole file");
      } else {
        EXPECT_NE(found.find("in a folder of \"" + UserName(kWriter) + "\""), std::string::npos) << found;
        EXPECT_EQ(found.find("as \"" + UserName(user) + "\""), std::string::npos) << found;
      }
    }
    EXPECT_EQ(HasPointer(path), mode == 0700);
  }
  fs::remove_all(records);
  fs::remove_all(dir);
}

// A folder of records in "/var/tmp" that another user made first, or that
// others may change, is not used: a change that needs it is refused with a
// reason that says so, and the file is left as it was.
TEST(InPlaceCrash, AFolderOfRecordsOfAnotherUserIsRefused) {
  // lp and irc: users whose folders of records no other test uses.
  constexpr uid_t kUser = 7, kOther = 39;
  std::string why;
  if (!CanBeUser(kUser, why) || !CanBeUser(kOther, why)) GTEST_SKIP() << why;
  const TOwnRecordFolders folders("taken_records");
  const std::string dir = TempPath("taken"), records = TOwnRecordFolders::Of(kUser);
  fs::remove_all(dir);
  fs::create_directory(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const std::string path = dir + "/page.bin", old = Pattern(5000, 'a');
  struct TCase {
    const char* Name;
    uid_t Owner;
    mode_t Mode;
    const char* Said;
  };
  const std::string other = "was made by \"" + UserName(kOther) + "\"";
  for (const TCase& c : {TCase{"made by another user", kOther, 0711, other.c_str()},
                         TCase{"open to others' changes", kUser, 0777, "may be changed by other users"}}) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(records);
    ASSERT_EQ(::mkdir(records.c_str(), 0700), 0);
    ASSERT_EQ(::chown(records.c_str(), c.Owner, c.Owner), 0);
    ASSERT_EQ(::chmod(records.c_str(), c.Mode), 0);
    WriteWholeFile(path, old);
    ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
    const std::string out = TempPath("taken_reason");
    EXPECT_EQ(AsUser(kUser, [&] {
      try {
        Save(path, Pattern(6000, 'n'), true);
      } catch (const TFileErrorReason& e) {
        WriteWholeFile(out, e.Reason);
        return 0;
      }
      return 1;
    }), 0);
    const std::string said = ReadWholeFile(out);
    fs::remove(out);
    EXPECT_NE(said.find(c.Said), std::string::npos) << said;
    EXPECT_NE(said.find("\"" + records + "\""), std::string::npos) << said;
    EXPECT_EQ(ReadWholeFile(path), old);
    EXPECT_FALSE(HasPointer(path));
    EXPECT_TRUE(fs::is_empty(records));
  }
  fs::remove_all(records);
  fs::remove_all(dir);
}
