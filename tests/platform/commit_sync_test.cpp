// Every step of a save is the save's: a sync of the file or of its folder
// that fails fails the save, whole or in place, and leaves the old file or
// the new one whole, never "saved" over a change that may not last.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "LockedFileSupport.h"
#include "TestSupport.h"
#include "platform/LockedFile.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

// Which syncs fail: those of folders, or those of regular files.
bool gFailFolders = false, gFailFiles = false;

int FailingSync(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && ((S_ISDIR(st.st_mode) && gFailFolders) || (S_ISREG(st.st_mode) && gFailFiles))) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

struct TSyncFails {
  TSyncFails(bool folders, bool files) : Old(LockedFileCalls().FSync) {
    gFailFolders = folders;
    gFailFiles = files;
    LockedFileCalls().FSync = FailingSync;
  }
  ~TSyncFails() { LockedFileCalls().FSync = Old; }
  int (*Old)(int);
};

}  // namespace

TEST(CommitSync, AFailedSyncFailsTheSave) {
  const std::string dir = std::string(::testing::TempDir()) + "commit_sync_" + std::to_string(::getpid());
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string path = dir + "/page.bin", link = dir + "/link.bin";
  const std::string folderText =
      "Input/output error (syncing the folder; the new content has the name, but after a power cut the file may be "
      "the old one)";
  struct TCase {
    const char* Name;
    bool HardLink;  // changed in place, with an undo record
    bool Folders, Files;
    const char* After;  // what the name holds after the failed save
    std::string Reason;
  };
  const TCase cases[] = {
      {"whole, the folder after the rename", false, true, false, "new", folderText},
      {"whole, the new file", false, false, true, "old", "Input/output error"},
      {"in place, the record's folder", true, true, false, "old", "Input/output error"},
      {"in place, the file", true, false, true, "old", "Input/output error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(link);
    WriteWholeFile(path, "old");
    if (c.HardLink) fs::create_hard_link(path, link);
    std::string message = "no failure";
    {
      TLockedFile f(path);
      f.SetSize(0);
      f.WriteBuffer("new", 3);
      const TSyncFails fails(c.Folders, c.Files);
      try {
        f.CommitWhole();
      } catch (const EWriteError& e) {
        message = e.Message;
      }
    }
    EXPECT_EQ(message, "Cannot write file \"" + path + "\". " + c.Reason);
    EXPECT_EQ(ReadWholeFile(path), c.After);
    // Nothing beside it but the second name.
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "page.bin" || name == "link.bin") << name;
    }
    // The next save goes through.
    {
      TLockedFile f(path);
      f.SetSize(0);
      f.WriteBuffer("next", 4);
      f.CommitWhole();
    }
    EXPECT_EQ(ReadWholeFile(path), "next");
  }
  fs::remove_all(dir);
}
