// Another user's plants in a shared sticky folder (a junk file or a
// dangling link under a file's record name; junk, a link, a pipe or a
// socket under a new file's stand-in name) stop no reading and no save,
// on a file system with user attributes and on one without (a ramfs in a
// private mount namespace). Without user attributes saves are whole: the
// name gets a new file, its other hard links keep the old one, no record is
// made, and where no new file can take the name the save is refused with
// its reason. A damaged record that the file names is called damaged, and
// a hard-linked file whose record is lost says what to do. What is no
// regular file under a new file's stand-in name, put there by anyone, is
// never followed or opened and stops no first save.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "LockedFileSupport.h"
#include "TestSupport.h"
#include "platform/HiddenNames.h"
#include "platform/LockedFile.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

// Users whose folders of undo records no other test uses: the crash tests
// check that theirs are left empty, and run beside this one.
constexpr uid_t kOwner = 65534, kPlanter = 100, kReader = 101;

// body's result in a child acting as user (0: as is); 100 when it did not
// end by itself, 99 when it raised.
int AsUser(uid_t user, const std::function<int()>& body) {
  return RunInChild([&] { return ActAsUser(user) ? body() : 98; });
}

std::string SkipReason() {
  if (::geteuid() != 0) return "other users' plants need the super-user to act as them";
  for (const uid_t user : {kOwner, kPlanter, kReader})
    if (::getpwuid(user) == nullptr) return "no user " + std::to_string(user) + " here";
  return "";
}

void Save(const std::string& path, const std::string& bytes, bool whole = false) {
  TLockedFile f(path);
  f.SetSize(0);
  f.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  if (whole)
    f.CommitWhole();
  else
    f.Commit();
}

std::string Read(const std::string& path) {
  TFileStream f(path, fmOpenRead | fmShareDenyWrite);
  return ReadAll(f);
}

// Puts a plant of this kind at name: "junk" (a regular file), "a dangling
// link", "a link to " victim, "a pipe", "a socket", "a folder" (empty) or
// "a full folder"; true when it stands there.
bool Plant(const std::string& name, const std::string& kind, const std::string& victim = "") {
  if (kind == "junk") {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ::close(fd) == 0;
  }
  if (kind == "a dangling link") return ::symlink("/nowhere/at/all", name.c_str()) == 0;
  if (kind == "a link to a file") return ::symlink(victim.c_str(), name.c_str()) == 0;
  if (kind == "a link to a pipe") return ::mkfifo(victim.c_str(), 0666) == 0 && ::symlink(victim.c_str(), name.c_str()) == 0;
  if (kind == "a pipe") return ::mkfifo(name.c_str(), 0666) == 0;
  if (kind == "a socket") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
  }
  if (kind == "a folder") return ::mkdir(name.c_str(), 0755) == 0;
  if (kind == "a full folder") {
    if (::mkdir(name.c_str(), 0755) != 0) return false;
    const int fd = ::open((name + "/inside").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ::close(fd) == 0;
  }
  return false;
}

// The plants in the sticky folder dir, on a file system with user
// attributes (bare false) or without; what went wrong, or "".
std::string Plants(const std::string& dir, bool bare) {
  std::string wrong;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) wrong += what + "; ";
  };
  ::chmod(dir.c_str(), 01777);
  const std::string path = dir + "/page.bin", second = dir + "/second.bin";
  expect(AsUser(kOwner, [&] {
           Save(path, "first");
           return ::link(path.c_str(), second.c_str()) == 0 ? 0 : 1;
         }) == 0,
         "the owner made the file");
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The device as the records count it (statx's major and minor).
  const std::string record =
      UndoRecordName(path, (uint64_t(major(st.st_dev)) << 32) | minor(st.st_dev), st.st_ino);
  std::string content = "first";
  for (const bool link : {false, true}) {
    const std::string kind = link ? "a dangling link" : "a junk file";
    expect(AsUser(kPlanter, [&] {
             if (link) return ::symlink("/nowhere/at/all", record.c_str()) == 0 ? 0 : 1;
             const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             return fd >= 0 && ::write(fd, "junk\n", 5) == 5 && ::close(fd) == 0 ? 0 : 1;
           }) == 0,
           "the plant of " + kind);
    expect(AsUser(kReader, [&] { return Read(path) == content ? 0 : 1; }) == 0, kind + " stopped a reader");
    const std::string next = content + "+";
    expect(AsUser(kOwner, [&] {
             Save(path, next);
             return Read(path) == next ? 0 : 1;
           }) == 0,
           kind + " stopped the owner's save");
    content = next;
    ::unlink(record.c_str());
  }
  // Junk, a link, a pipe or a socket under a new file's stand-in name,
  // which the owner may not remove: the first save still makes it.
  const std::string fresh = dir + "/fresh.bin", standIn = HiddenName(fresh, THiddenKind::StandIn);
  for (const std::string kind : {"junk", "a dangling link", "a pipe", "a socket"}) {
    expect(AsUser(kPlanter, [&] { return Plant(standIn, kind) ? 0 : 1; }) == 0, "the plant of " + kind);
    const TLockWaitFor wait(1000);
    expect(AsUser(kOwner, [&] {
             ::alarm(10);  // a writer that opened the pipe would hang
             ::umask(022);
             if (WhatFailed([&] { Save(fresh, "fresh", true); }) != "no failure") return 1;
             // This writer's file, not the planter's, and no more open.
             struct stat made {};
             return Read(fresh) == "fresh" && ::stat(fresh.c_str(), &made) == 0 && made.st_uid == kOwner &&
                            (made.st_mode & 0777) == 0644
                        ? 0
                        : 1;
           }) == 0,
           kind + " as a stand-in stopped the first save");
    ::unlink(standIn.c_str());
    ::unlink(fresh.c_str());
  }
  struct stat now {};
  ::stat(path.c_str(), &now);
  // Whole where no pointer is kept: the second name keeps the first file.
  expect((now.st_ino != st.st_ino) == bare, bare ? "a save in place without user attributes" : "a whole save");
  expect(ReadWholeFile(second) == (bare ? "first" : content), "the second name");
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    expect(name == "page.bin" || name == "second.bin", "left beside: " + name);
  }
  return wrong;
}

// Runs body in a child, in a mount namespace of its own with a ramfs at
// a fresh folder; what body says went wrong, or skip's reason.
std::string OnRamfs(const std::function<std::string(const std::string&)>& body, std::string& skip) {
  const std::string dir = std::string(::testing::TempDir()) + "bare_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directory(dir);
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string said;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", dir.c_str(), "ramfs", 0, "mode=1777") != 0) {
      said = std::string("S") + "no ramfs in a private mount namespace here (" + std::strerror(errno) + ")";
    } else {
      said = "R" + body(dir);
    }
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all(dir);
  if (said.empty()) return "the child said nothing";
  if (said[0] == 'S') {
    skip = said.substr(1);
    return "";
  }
  return said.substr(1);
}

}  // namespace

TEST(PlantsAndBareFileSystems, AnotherUsersPlantsStopNoReadingAndNoSave) {
  if (const std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
  const std::string dir = std::string(::testing::TempDir()) + "plants_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directory(dir);
  EXPECT_EQ(Plants(dir, false), "");
  fs::remove_all(dir);
  std::string skip;
  EXPECT_EQ(OnRamfs([](const std::string& bare) { return Plants(bare, true); }, skip), "");
  if (!skip.empty()) GTEST_SKIP() << skip;
}

// What is no regular file under a new file's stand-in name, put there by
// the writer's own user (or one it may remove anyway): never followed or
// opened (a link's target stays as it was, a pipe does not hang the
// writer), removed, or passed by where it may not be removed (a folder
// with something in it); the first save makes the file all the same.
TEST(PlantsAndBareFileSystems, WhatIsNoRegularFileUnderAStandInsNameStopsNoFirstSave) {
  const std::string dir = std::string(::testing::TempDir()) + "stand_in_" + std::to_string(::getpid());
  const std::string aside = dir + "_aside", victim = aside + "/victim";
  for (const std::string kind :
       {"a dangling link", "a link to a file", "a link to a pipe", "a pipe", "a socket", "a folder", "a full folder"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(dir);
    fs::remove_all(aside);
    fs::create_directory(dir);
    fs::create_directory(aside);
    if (kind == "a link to a file") WriteWholeFile(victim, "victim");
    const std::string fresh = dir + "/fresh.bin", standIn = HiddenName(fresh, THiddenKind::StandIn);
    ASSERT_TRUE(Plant(standIn, kind, victim));
    const TLockWaitFor wait(1000);
    // In a child, so that a writer hung on the pipe is stopped.
    EXPECT_EQ(AsUser(0, [&] {
                ::alarm(10);
                return WhatFailed([&] { Save(fresh, "fresh"); }) == "no failure" ? 0 : 1;
              }),
              0);
    EXPECT_EQ(ReadWholeFile(fresh), "fresh");
    if (kind == "a link to a file") {
      EXPECT_EQ(ReadWholeFile(victim), "victim");
    }
    // Removed, but for the full folder, which stays as it was.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
    const bool kept = kind == "a full folder";
    const std::set<std::string> expected =
        kept ? std::set<std::string>{"fresh.bin", BaseOf(standIn)} : std::set<std::string>{"fresh.bin"};
    EXPECT_EQ(left, expected) << "left beside";
    if (kept) {
      EXPECT_TRUE(fs::exists(standIn + "/inside"));
    }
  }
  // The other names a stand-in takes are a killed writer's leftovers too.
  const std::string fresh = dir + "/fresh.bin";
  EXPECT_EQ(HiddenKindOf(BaseOf(StandInName(fresh, kStandInChoices - 1)), fresh), THiddenKind::StandIn);
  EXPECT_EQ(HiddenKindOf(BaseOf(StandInName(fresh, kStandInChoices)), fresh), THiddenKind::None);
  fs::remove_all(dir);
  fs::remove_all(aside);
}

// Without user attributes, a folder that takes no new file takes no save:
// the file is refused whole and untouched, never changed in place.
TEST(PlantsAndBareFileSystems, WithoutUserAttributesNothingIsChangedInPlace) {
  if (const std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
  std::string skip;
  const std::string wrong = OnRamfs(
      [](const std::string& bare) {
        const std::string folder = bare + "/closed", path = folder + "/page.bin";
        ::mkdir(folder.c_str(), 0755);
        WriteWholeFile(path, "old");
        ::chown(path.c_str(), kOwner, kOwner);
        ::chmod(path.c_str(), 0644);
        std::string message;
        const int code = AsUser(kOwner, [&] {
          const std::string said = WhatFailed([&] { Save(path, "new"); });
          return said == "Cannot write file \"" + path +
                             "\". A new file cannot take its name (Permission denied), and this file system keeps "
                             "no user attributes, without which a change in place could not be undone after a crash"
                     ? 0
                     : 1;
        });
        std::string wrong;
        if (code != 0) wrong += "the refusal (" + std::to_string(code) + "); ";
        if (ReadWholeFile(path) != "old") wrong += "the file changed; ";
        if (std::distance(fs::directory_iterator(folder), fs::directory_iterator()) != 1) wrong += "left beside; ";
        return wrong;
      },
      skip);
  EXPECT_EQ(wrong, "");
  if (!skip.empty()) GTEST_SKIP() << skip;
}

// A change killed after its record and pointer were made: its record
// damaged, the file's reader and writer say so; lost, the writer of the
// hard-linked file says what to do.
TEST(PlantsAndBareFileSystems, ADamagedOrLostRecordIsToldAsSuch) {
  const std::string dir = std::string(::testing::TempDir()) + "damaged_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/page.bin", second = dir + "/second.bin";
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "lost" : "damaged");
    // The damaged case's record stays beside the file (nothing may remove
    // it): the folder starts empty, so that the record found below is this
    // case's own.
    fs::remove_all(dir);
    fs::create_directory(dir);
    WriteWholeFile(path, std::string(4000, 'o'));
    fs::create_hard_link(path, second);
    // Killed at its first write of the file, after the record and pointer.
    const int killed = AsUser(0, [&] {
      LockedFileCalls().PWrite = [](int, const void*, size_t, off_t) -> ssize_t {
        ::raise(SIGKILL);
        return -1;
      };
      Save(path, std::string(4000, 'n'));
      return 0;
    });
    ASSERT_EQ(killed, 100);
    // The record beside the name (its device as the record counts it).
    std::string record;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind(".page.bin.vantrel-undo-", 0) == 0) record = e.path().string();
    ASSERT_FALSE(record.empty());
    if (lost) {
      fs::remove(record);
    } else {
      // Its last byte changed: the checksum no longer holds.
      const int fd = ::open(record.c_str(), O_RDWR);
      const off_t end = ::lseek(fd, 0, SEEK_END);
      char c = 0;
      ASSERT_EQ(::pread(fd, &c, 1, end - 1), 1);
      c ^= 0x5A;
      ASSERT_EQ(::pwrite(fd, &c, 1, end - 1), 1);
      ::close(fd);
    }
    const std::string reading = WhatFailed([&] { Read(path); });
    const std::string saving = WhatFailed([&] { Save(path, "new"); });
    const std::string told =
        lost ? "is not found there" : "its undo record \"" + record + "\" is damaged and cannot put it back";
    EXPECT_NE(reading.find(told), std::string::npos) << reading;
    EXPECT_NE(saving.find(told), std::string::npos) << saving;
    EXPECT_NE(saving.find("the file has 1 other name(s) (hard links), which a new file under this name would not "
                          "replace: remove them (find them with find -samefile), or save under another name"),
              std::string::npos)
        << saving;
    EXPECT_EQ(ReadWholeFile(path), std::string(4000, 'o'));
  }
  fs::remove_all(dir);
}
