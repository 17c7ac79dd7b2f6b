// TLockedFile and the names around a file: symbolic links (to a missing
// file, to an existing one, relative, absolute, a chain, a loop), names too
// long for a plain hidden name, what a killed writer left beside the file
// and what only looks like it, extended attributes and access lists kept.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/LockedFile.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

std::string TempFolder(const std::string& name) {
  return FreshFolder(std::string(::testing::TempDir()), "names_", name);
}

void Save(const std::string& path, const std::string& content, bool whole = true) {
  TLockedFile f(path);
  f.SetSize(0);
  f.WriteBuffer(content.data(), int64_t(content.size()));
  if (whole) f.CommitWhole(); else f.Commit();
}

// A save whose writer is killed just before its rename.
bool KilledBeforeRename(const std::string& path, const std::string& content) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    LockedFileCalls().BeforeRename = [](const char*) { ::raise(SIGKILL); };
    try {
      Save(path, content);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A link whose target is missing creates the target and stays a link; a
// link to an existing file keeps being a link while the file is replaced.
TEST(LockedFileNames, ASaveThroughALinkWritesTheFileItNames) {
  const std::string dir = TempFolder("links");
  fs::create_directory(dir + "/sub");
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Links;  // link name, what it holds
    std::string SavedAs, Target;
  };
  const TCase cases[] = {
      {"relative", {{"dang.png", "sub/missing.png"}}, "dang.png", "sub/missing.png"},
      {"absolute", {{"abs.png", dir + "/sub/absolute.png"}}, "abs.png", "sub/absolute.png"},
      {"chain", {{"first.png", "second.png"}, {"second.png", "sub/third.png"}, {"sub/third.png", "end.png"}},
       "first.png", "sub/end.png"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [link, to] : c.Links) fs::create_symlink(to, dir + "/" + link);
    for (const std::string content : {"first save", "second save"}) {
      Save(dir + "/" + c.SavedAs, content);
      for (const auto& [link, to] : c.Links) EXPECT_TRUE(fs::is_symlink(dir + "/" + link)) << link;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/" + c.Target)));
      EXPECT_EQ(ReadWholeFile(dir + "/" + c.Target), content);
    }
    // In place too.
    Save(dir + "/" + c.SavedAs, "third", false);
    EXPECT_EQ(ReadWholeFile(dir + "/" + c.Target), "third");
    EXPECT_TRUE(fs::is_symlink(dir + "/" + c.SavedAs));
  }
  // A loop: a clear error, and nothing made.
  fs::create_symlink("loop_b.png", dir + "/loop_a.png");
  fs::create_symlink("loop_a.png", dir + "/loop_b.png");
  const std::vector<std::string> before = Entries(dir);
  std::string message = "no failure";
  try {
    Save(dir + "/loop_a.png", "x");
  } catch (const EStreamError& e) {
    message = e.Message;
  }
  EXPECT_EQ(message, "Cannot open file \"" + dir + "/loop_a.png\". Too many levels of symbolic links");
  EXPECT_EQ(Entries(dir), before);
  fs::remove_all(dir);
}

// A name with no room beside it for ".<name>.vantrel-XXXXXX.tmp" keeps the
// protection under a cut-down hidden name: a killed first save leaves no
// file under the name, a killed save over an old file leaves it whole, and
// the next writer removes what the killed one left.
TEST(LockedFileNames, ALongNameKeepsTheProtection) {
  const std::string dir = TempFolder("long");
  for (const size_t length : {size_t(200), size_t(240), size_t(250), size_t(255)}) {
    SCOPED_TRACE(length);
    const std::string path = dir + "/" + std::string(length - 4, 'n') + ".bmp";
    ASSERT_TRUE(KilledBeforeRename(path, "first"));
    EXPECT_FALSE(fs::exists(path));
    for (const std::string& e : Entries(dir)) EXPECT_LE(e.size(), 255u);
    Save(path, "old");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{fs::path(path).filename().string()});
    ASSERT_TRUE(KilledBeforeRename(path, std::string(3000, 'k')));
    EXPECT_EQ(ReadWholeFile(path), "old");
    EXPECT_EQ(Entries(dir).size(), 2u);
    Save(path, "new");
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{fs::path(path).filename().string()});
    fs::remove(path);
  }
  // Two long names that begin alike keep apart.
  const std::string a = dir + "/" + std::string(250, 'm') + "a", b = dir + "/" + std::string(250, 'm') + "b";
  ASSERT_TRUE(KilledBeforeRename(a, "a"));
  Save(b, "b");
  EXPECT_EQ(Entries(dir).size(), 3u);  // a's hidden files stay for a's next writer
  Save(a, "a");
  EXPECT_EQ(Entries(dir).size(), 2u);
  fs::remove_all(dir);
}

// The next holder of the lock removes what a killed writer of the file
// left: its temporary and a stand-in that outlived its file's first save;
// files that only look alike stay: a user's ".report.bmp.backup.tmp" and
// ".report.bmp.Notes1.tmp", and an older writer's ".report.bmp.new" and
// ".report.bmp.a1B2c3.tmp", which this writer never makes nor removes.
TEST(LockedFileNames, OnlyAKilledWritersLeftoversAreRemoved) {
  const std::string dir = TempFolder("leftovers");
  const std::string path = dir + "/report.bmp";
  Save(path, "old");
  const std::vector<std::string> users = {".report.bmp.backup.tmp", ".report.bmp.Notes1.tmp", ".report.bmp.new",
                                          ".report.bmp.a1B2c3.tmp", ".report.bmp.vantrel-new.bak"};
  for (const std::string& u : users) WriteWholeFile(dir + "/" + u, "user's");
  ASSERT_TRUE(KilledBeforeRename(path, "killed"));
  // A first save killed between its rename and removing its stand-in.
  WriteWholeFile(dir + "/.report.bmp.vantrel-new", "");
  EXPECT_EQ(Entries(dir).size(), 1 + users.size() + 2);
  Save(path, "new");
  std::vector<std::string> expected = users;
  expected.push_back("report.bmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir), expected);
  for (const std::string& u : users) EXPECT_EQ(ReadWholeFile(dir + "/" + u), "user's");
  fs::remove_all(dir);
}

// A whole-file save keeps the extended attributes, an access list that
// grants a second user access among them; an attribute the writer may not
// copy keeps the file, changed in place.
TEST(LockedFileNames, AttributesAndAccessListsAreKept) {
  const std::string dir = TempFolder("attributes");
  const std::string path = dir + "/scan.tif";
  WriteWholeFile(path, "old");
  if (::setxattr(path.c_str(), "user.note", "checked", 7, 0) != 0)
    GTEST_SKIP() << "the file system of " << dir << " keeps no user attributes (" << std::strerror(errno) << ")";
  const auto attribute = [](const std::string& p, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(p.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("none") : std::string(value, size_t(n));
  };
  const auto inode = [](const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  };
  ino_t before = inode(path);
  Save(path, "new");
  EXPECT_NE(inode(path), before);
  EXPECT_EQ(attribute(path, "user.note"), "checked");
  EXPECT_EQ(ReadWholeFile(path), "new");

  if (::geteuid() != 0 || ::getpwuid(2) == nullptr) {
    std::cout << "[ skipped  ] the access list: it needs the super-user and user 2\n";
    fs::remove_all(dir);
    return;
  }
  // user:: rw, user 2 rw, group:: r, mask rw, other none (the stored form).
  struct TEntry {
    uint16_t Tag, Perm;
    uint32_t Id;
  };
  const uint32_t version = 2;
  const TEntry entries[] = {{0x01, 6, ~0u}, {0x02, 6, 2}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
  std::string acl(reinterpret_cast<const char*>(&version), 4);
  acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    std::cout << "[ skipped  ] the access list: the file system keeps none (" << std::strerror(errno) << ")\n";
    fs::remove_all(dir);
    return;
  }
  const auto secondUserWrites = [&] {
    return RunInChild([&] {
      if (!ActAsUser(2)) return 2;
      const int fd = ::open(path.c_str(), O_RDWR);
      if (fd < 0) return 1;
      ::close(fd);
      return 0;
    });
  };
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(secondUserWrites(), 0);
  before = inode(path);
  Save(path, "with access list");
  EXPECT_NE(inode(path), before);
  EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl);
  EXPECT_EQ(attribute(path, "user.note"), "checked");
  EXPECT_EQ(secondUserWrites(), 0);

  // An attribute only the super-user may set on the second user's own
  // file: the user cannot copy it to a new file, so changes the file in
  // place and keeps it.
  const std::string own = dir + "/own.tif";
  WriteWholeFile(own, "old");
  ASSERT_EQ(::chown(own.c_str(), 2, 2), 0);
  if (::setxattr(own.c_str(), "security.vantrel-test", "kept", 4, 0) != 0) {
    std::cout << "[ skipped  ] an attribute the writer cannot copy: " << std::strerror(errno) << "\n";
    fs::remove_all(dir);
    return;
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  before = inode(own);
  const int result = RunInChild([&] {
    if (!ActAsUser(2)) return 2;
    Save(own, "by its owner");
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(inode(own), before);
  EXPECT_EQ(ReadWholeFile(own), "by its owner");
  EXPECT_EQ(attribute(own, "security.vantrel-test"), "kept");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"own.tif", "scan.tif"}));
  fs::remove_all(dir);
}
