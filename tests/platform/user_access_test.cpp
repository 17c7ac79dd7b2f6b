// Who may write a file, as the undo records judge their writers: mode
// bits, an access list's entries under its mask, the groups the system
// lists for a user (a group the system does not list is not counted); and
// who may read a record that takes a file's readers. Each case is checked
// against what the system itself lets that user do.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/UserAccess.h"

using namespace vcl;
namespace fs = std::filesystem;

TEST(UserAccess, MayWriteFollowsTheModeBitsAndTheAccessList) {
  constexpr uid_t kUser = 1;  // daemon, whose own group is 1
  constexpr gid_t kUnlisted = 4242;
  if (::geteuid() != 0 || ::getpwuid(kUser) == nullptr) GTEST_SKIP() << "needs the super-user and user 1";
  if (IsMember(kUser, kUnlisted)) GTEST_SKIP() << "the system lists group 4242 for user 1";
  const std::string path = std::string(::testing::TempDir()) + "user_access_" + std::to_string(::getpid());
  struct TCase {
    const char* Name;
    gid_t Group;
    mode_t Mode;
    const char* AccessList;  // setfacl's entries, or nullptr
    bool Writes;
  };
  const TCase cases[] = {
      {"others may not", 0, 0644, nullptr, false},
      {"others may", 0, 0646, nullptr, true},
      {"the user's own group may", 1, 0664, nullptr, true},
      {"the user's group may not, though others may", 1, 0646, nullptr, false},
      {"an unlisted group may", kUnlisted, 0664, nullptr, false},
      {"a named user's entry", 0, 0644, "u:1:rw", true},
      {"a named user's entry under a mask without writing", 0, 0644, "u:1:rw,m::r", false},
      {"a named user's entry without writing, others writing", 0, 0646, "u:1:r", false},
      {"a named group's entry of the user's group", 0, 0644, "g:1:rw", true},
      {"a named group's entry of an unlisted group", 0, 0644, "g:4242:rw", false},
      {"the owning group's entry under the mask", 1, 0664, "u:2:r,m::r", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(path);
    WriteWholeFile(path, "x");
    ASSERT_EQ(::chown(path.c_str(), 0, c.Group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.Mode), 0);
    if (c.AccessList != nullptr &&
        std::system(("setfacl -m '" + std::string(c.AccessList) + "' '" + path + "' 2>/dev/null").c_str()) != 0) {
      std::cout << "[ skipped  ] " << c.Name << ": setfacl or access lists are missing here\n";
      continue;
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(MayWrite(kUser, fd, st), c.Writes);
    ::close(fd);
    // The system agrees, for the user with the groups it lists.
    const int opened = RunInChild([&] {
      const passwd* entry = ::getpwuid(kUser);
      if (entry == nullptr || ::initgroups(entry->pw_name, entry->pw_gid) != 0 ||
          ::setresgid(entry->pw_gid, entry->pw_gid, entry->pw_gid) != 0 || ::setresuid(kUser, kUser, kUser) != 0)
        return 2;
      const int w = ::open(path.c_str(), O_WRONLY);
      if (w >= 0) ::close(w);
      return w >= 0 ? 1 : 0;
    });
    EXPECT_EQ(opened, c.Writes ? 1 : 0);
  }
  fs::remove(path);
}

namespace {

// Runs body in a child as user, with the groups the system lists for it.
int AsListedUser(uid_t user, const std::function<int()>& body) {
  return RunInChild([&] {
    const passwd* entry = ::getpwuid(user);
    if (entry == nullptr || ::initgroups(entry->pw_name, entry->pw_gid) != 0 ||
        ::setresgid(entry->pw_gid, entry->pw_gid, entry->pw_gid) != 0 || ::setresuid(user, user, user) != 0)
      return 2;
    return body();
  });
}

// 1 when the user may open path this way, 0 when not (as the system says).
int Opens(uid_t user, const std::string& path, int flags) {
  return AsListedUser(user, [&] {
    const int fd = ::open(path.c_str(), flags);
    if (fd >= 0) ::close(fd);
    return fd >= 0 ? 1 : 0;
  });
}

}  // namespace

// A record of another file's old bytes made by a writer of that file: the
// users who may read the file (its owner, its group, the named users and
// groups of its access list, the others) may read the record, and no one
// else; no one but its maker may write it. Each case is checked against
// what the system lets each user do.
TEST(UserAccess, ShareReadingGivesTheFilesReadersAndNoOneElse) {
  // daemon, bin (the record's maker, a writer of every file here), sys.
  constexpr uid_t kWriter = 2;
  const uid_t users[] = {1, 2, 3};
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user";
  for (const uid_t user : users)
    if (::getpwuid(user) == nullptr) GTEST_SKIP() << "no user " << user;
  const std::string dir = std::string(::testing::TempDir()) + "share_reading_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directory(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const std::string path = dir + "/file", record = dir + "/record";
  struct TCase {
    const char* Name;
    uid_t Owner;
    gid_t Group;
    mode_t Mode;
    const char* AccessList;  // setfacl's entries, or nullptr
  };
  const TCase cases[] = {
      {"the owner's 0600 file shared by an access list", 1, 0, 0600, "u:2:rw"},
      {"the group may read", 1, 3, 0640, "u:2:rw"},
      {"a named user may read", 1, 0, 0600, "u:2:rw,u:3:r"},
      {"a named group may read", 1, 0, 0600, "u:2:rw,g:3:r"},
      {"a named user's reading under a mask without it", 1, 0, 0600, "u:2:rw,u:3:r,m::w"},
      {"others may read", 1, 0, 0644, "u:2:rw"},
      {"the writer's own file, a group it is not in", 2, 3, 0640, nullptr},
      {"the writer's own file, no one else", 2, 2, 0600, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(path);
    fs::remove(record);
    WriteWholeFile(path, "old bytes");
    ASSERT_EQ(::chown(path.c_str(), c.Owner, c.Group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.Mode), 0);
    if (c.AccessList != nullptr &&
        std::system(("setfacl -m '" + std::string(c.AccessList) + "' '" + path + "' 2>/dev/null").c_str()) != 0) {
      std::cout << "[ skipped  ] " << c.Name << ": setfacl or access lists are missing here\n";
      continue;
    }
    ASSERT_EQ(AsListedUser(kWriter, [&] {
      const int file = ::open(path.c_str(), O_WRONLY);
      const int out = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (file < 0 || out < 0) return 3;
      struct stat st {};
      const int code = ::fstat(file, &st) == 0 ? ShareReading(file, st, out) : errno;
      ::close(file);
      ::close(out);
      return code == 0 ? 0 : 4;
    }), 0);
    for (const uid_t user : users) {
      SCOPED_TRACE("user " + std::to_string(user));
      const int readsFile = Opens(user, path, O_RDONLY);
      EXPECT_EQ(Opens(user, record, O_RDONLY), user == kWriter ? 1 : readsFile);
      EXPECT_EQ(Opens(user, record, O_WRONLY), user == kWriter ? 1 : 0);
    }
  }
  fs::remove_all(dir);
}
