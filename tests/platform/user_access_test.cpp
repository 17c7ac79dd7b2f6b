// Who may write a file, as the undo records judge their writers: mode
// bits, an access list's entries under its mask, the groups the system
// lists for a user (a group the system does not list is not counted), each
// case checked against what the system itself lets that user do.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
