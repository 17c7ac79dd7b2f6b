// Saves that change a file in place, killed at each of their steps: a BMP
// saved over a file with a second hard link, a page appended to a TIFF,
// and a BMP saved by an ordinary user over their file in a folder they
// may not write. After the next holder of the file's lock (a
// load through the library), the file is byte for byte the old one or the
// complete new one, never a mix, and a hard link's names share it. Also
// saves by a writer whose access the system does not list (an access
// list's entry, or a group given to its process alone), killed at each of
// their writes and syncs in turn, then loaded by the super-user, and saves
// killed at each step after which the file's folder or its parent is
// renamed; a file whose undo record is nowhere, only replaced whole.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "KillAtStep.h"
#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "platform/LockedFile.h"
#include "platform/UndoRecord.h"
#include "platform/UserAccess.h"

using namespace newvcl32;
namespace fs = std::filesystem;

namespace {

std::string TempFolder(const std::string& name) {
  return FreshFolder((fs::temp_directory_path() / "").string(), "in_place_kill_", name);
}

std::string BmpBytes(const TDIB& d) {
  vcl::TMemoryStream s;
  d.SaveBMPToStream(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

enum TOutcome { kOld, kNew, kMixed };

}  // namespace

namespace {


// A TIFF after a page was appended to old: old's bytes but its last link,
// two pages, the second the page appended (its time stamp may differ).
TOutcome AppendedOutcome(const std::string& path, const std::string& old, const TDIB& page) {
  const std::string now = ReadWholeFile(path);
  if (now.size() <= old.size()) return kMixed;
  size_t differ = 0;
  for (size_t i = 0; i < old.size(); ++i) differ += now[i] != old[i];
  if (differ > 4) return kMixed;
  try {
    if (TDIB::CountPagesFromFile(path, false) != 2) return kMixed;
    TDIB second;
    second.LoadFromFile(path, 1);
    if (second.Width() != page.Width() || second.Height() != page.Height()) return kMixed;
    for (int32_t y = 0; y < int32_t(page.Height()); y += 7)
      for (int32_t x = 0; x < int32_t(page.Width()); x += 5)
        if (second.GetPixelValue(x, y) != page.GetPixelValue(x, y)) return kMixed;
    return kNew;
  } catch (...) {
    return kMixed;
  }
}

// What the next holder of the lock (a load through the library) leaves of
// a save, killed or not: the old file, the new one (newBytes, or page
// appended to a TIFF) or a mix.
TOutcome OutcomeAfterALoad(const std::string& path, const std::string& oldBytes, const std::string& newBytes,
                           bool tiff, const TDIB& page) {
  try {
    TDIB d;
    d.LoadFromFile(path, 0);
  } catch (...) {
  }
  const std::string now = ReadWholeFile(path);
  return now == oldBytes ? kOld : tiff ? AppendedOutcome(path, oldBytes, page) : now == newBytes ? kNew : kMixed;
}

// The saves of a test killed at each step, and what they left.
struct TKillTally {
  int Kills = 0, Olds = 0, News = 0, Mixed = 0;
  void Add(bool killed, TOutcome outcome, const std::string& path) {
    if (killed) {
      ++Kills;
      ++(outcome == kOld ? Olds : outcome == kNew ? News : Mixed);
    } else {
      EXPECT_EQ(outcome, kNew);
    }
    EXPECT_NE(outcome, kMixed) << "a mixed file of " << fs::file_size(path) << " bytes";
  }
  // Says what the kills left: never a mix, and both the old file and the
  // new one, so that the kills fell before and after the change.
  void Expect(const char* what) const;
};
void TKillTally::Expect(const char* what) const {
  std::cout << what << ": " << Kills << ", old " << Olds << ", new " << News << ", mixed " << Mixed << "\n";
  EXPECT_EQ(Mixed, 0);
  EXPECT_GT(Olds, 0);
  EXPECT_GT(News, 0);
}

// Saves as user with these supplementary groups, killed at step killAt;
// true when it was killed.
bool KilledAtStep(uid_t user, const std::vector<gid_t>& groups, int killAt, const std::function<void()>& save) {
  return KilledAt(killAt, save, [&] {
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(user, user, user) == 0 &&
           ::setresuid(user, user, user) == 0;
  });
}

}  // namespace

// Saves in place killed at each of their writes, truncations and syncs in
// turn: a BMP saved over a file with a second hard link, a page appended to
// a TIFF, and a BMP saved by an ordinary user over their file in a folder
// they may not write. After the next holder of the file's lock (a load
// through the library), the file is byte for byte the old one or the
// complete new one, never a mix, a hard link's names share it and nothing
// is left beside it.
TEST(InPlaceSaveKill, ASaveKilledAtEachStepLeavesTheOldFileOrTheNew) {
  const auto oldImage = fixtures::Image(600, 400, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 77 + y; }, 300);
  const auto newImage =
      fixtures::Image(600, 400, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 5 + y * 131 + 7; }, 300);
  const auto page = fixtures::Image(500, 300, vcl::pf8bit, [](int32_t x, int32_t y) { return (x ^ y) & 255; }, 300);
  const std::string oldBmp = BmpBytes(*oldImage), newBmp = BmpBytes(*newImage);
  const bool asUser = ::geteuid() == 0 && ::getpwuid(1) != nullptr;
  struct TCase {
    const char* Name;
    uid_t Writer;
    bool Tiff;  // a page appended to a TIFF, else a BMP saved over
    bool Linked;
  };
  const TCase cases[] = {
      {"BMP over a hard-linked file", 0, false, true},
      {"a page appended to a TIFF", 0, true, false},
      {"an ordinary user's BMP in a folder the user may not write", 1, false, false},
  };
  TKillTally tally;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Writer != 0 && !asUser) {
      std::cout << "[ skipped  ] " << c.Name << ": an ordinary user's save needs the super-user and user 1\n";
      continue;
    }
    const std::string dir = TempFolder("case");
    const std::string path = dir + (c.Tiff ? "/scan.tif" : "/scan.bmp"), second = dir + "/second.bmp";
    std::string oldBytes = oldBmp;
    if (c.Tiff) {
      oldImage->SaveTIFFToFile(path, false, tcLZW, 0, "");
      oldBytes = ReadWholeFile(path);
    }
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE("killed at step " + std::to_string(killAt));
      WriteWholeFile(path, oldBytes);
      if (c.Linked && !fs::exists(second)) fs::create_hard_link(path, second);
      if (c.Writer != 0) {
        ::chown(path.c_str(), c.Writer, c.Writer);
        ::chmod(dir.c_str(), 0755);
      }
      const bool killed = KilledAt(
          killAt,
          [&] {
            if (c.Tiff)
              page->SaveTIFFToFile(path, true, tcNone, 0, "");
            else
              newImage->SaveBMPToFile(path);
          },
          [&] { return ActAsUser(c.Writer); });
      finished = !killed;
      // The next holder of the lock: a load through the library.
      tally.Add(killed, OutcomeAfterALoad(path, oldBytes, newBmp, c.Tiff, *page), path);
      if (c.Linked) {
        EXPECT_EQ(ReadWholeFile(second), ReadWholeFile(path));
      }
      EXPECT_TRUE(LeftBeside(path).empty());
    }
    EXPECT_TRUE(finished);
    fs::remove_all(dir);
  }
  tally.Expect("kills at each step");
}

TEST(InPlaceSaveKill, SavesOfWritersTheSystemDoesNotListAreUndoneByTheSuperUser) {
  // sync: a user whose folder of records no other test uses.
  constexpr uid_t kUser = 4;
  constexpr gid_t kGroup = 4242;  // given to the writer's process alone
  if (::geteuid() != 0 || ::getpwuid(kUser) == nullptr) GTEST_SKIP() << "needs the super-user and user 4";
  if (vcl::IsMember(kUser, kGroup)) GTEST_SKIP() << "the system lists group 4242 for user 4";
  const auto oldImage = fixtures::Image(600, 400, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 77 + y; }, 300);
  const auto newImage =
      fixtures::Image(600, 400, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 5 + y * 131 + 7; }, 300);
  const auto page = fixtures::Image(500, 300, vcl::pf8bit, [](int32_t x, int32_t y) { return (x ^ y) & 255; }, 300);
  const std::string oldBmp = BmpBytes(*oldImage), newBmp = BmpBytes(*newImage);
  struct TCase {
    const char* Name;
    bool AccessList;      // else the group
    bool ReadOnlyFolder;  // else a hard link in a folder open to all
    bool Tiff;            // a page appended to a TIFF, else a BMP saved over
  };
  const TCase cases[] = {
      {"access list, BMP over a hard-linked file", true, false, false},
      {"access list, TIFF append in a read-only folder", true, true, true},
      {"unlisted group, BMP in a read-only folder", false, true, false},
      {"unlisted group, TIFF append to a hard-linked file", false, false, true},
  };
  TKillTally tally;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = TempFolder("unlisted");
    ::chmod(dir.c_str(), c.ReadOnlyFolder ? 0755 : 0777);
    const std::string path = dir + (c.Tiff ? "/scan.tif" : "/scan.bmp");
    std::string oldBytes = oldBmp;
    const std::string& newBytes = newBmp;
    if (c.Tiff) {
      oldImage->SaveTIFFToFile(path, false, tcLZW, 0, "");
      oldBytes = ReadWholeFile(path);
    }
    WriteWholeFile(path, oldBytes);
    if (c.AccessList) {
      ::chmod(path.c_str(), 0644);
      if (std::system(("setfacl -m u:" + std::to_string(kUser) + ":rw '" + path + "' 2>/dev/null").c_str()) != 0) {
        std::cout << "[ skipped  ] " << c.Name << ": setfacl or access lists are missing here\n";
        fs::remove_all(dir);
        continue;
      }
    } else {
      ASSERT_EQ(::chown(path.c_str(), 0, kGroup), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    }
    if (!c.ReadOnlyFolder) fs::create_hard_link(path, dir + "/second" + (c.Tiff ? ".tif" : ".bmp"));
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE(killAt);
      WriteWholeFile(path, oldBytes);
      const bool killed = KilledAtStep(kUser, {kGroup}, killAt, [&] {
        if (c.Tiff)
          page->SaveTIFFToFile(path, true, tcNone, 0, "");
        else
          newImage->SaveBMPToFile(path);
      });
      finished = !killed;
      // The super-user's load is the next holder of the lock.
      tally.Add(killed, OutcomeAfterALoad(path, oldBytes, newBytes, c.Tiff, *page), path);
    }
    EXPECT_TRUE(finished);
    fs::remove_all(dir);
  }
  tally.Expect("kills at each step");
}

// Saves in place killed at each of their writes and syncs in turn, after
// which the file's folder, or that folder's parent, is renamed (as a user
// tidies up, or a disk comes back mounted elsewhere): a load through the
// library by the new name finds the undo record by what it holds and puts
// the file back, the old one or the new one, never a mix.
TEST(InPlaceSaveKill, ASaveKilledThenItsFolderRenamedLeavesTheOldFileOrTheNew) {
  const auto oldImage = fixtures::Image(600, 400, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 77 + y; }, 300);
  const auto newImage =
      fixtures::Image(600, 400, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 5 + y * 131 + 7; }, 300);
  const auto page = fixtures::Image(500, 300, vcl::pf8bit, [](int32_t x, int32_t y) { return (x ^ y) & 255; }, 300);
  const std::string oldBmp = BmpBytes(*oldImage), newBmp = BmpBytes(*newImage);
  struct TCase {
    const char* Name;
    bool Tiff;    // a page appended to a TIFF, else a BMP saved over a hard-linked file
    bool Parent;  // the parent renamed, else the folder
  };
  const TCase cases[] = {
      {"BMP, folder renamed", false, false},
      {"BMP, parent renamed", false, true},
      {"TIFF append, folder renamed", true, false},
      {"TIFF append, parent renamed", true, true},
  };
  TKillTally tally;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string top = TempFolder("moved");
    std::string oldBytes = oldBmp;
    bool finished = false;
    for (int killAt = 1; !finished && killAt < 200; ++killAt) {
      SCOPED_TRACE(killAt);
      fs::remove_all(top + "/parent");
      fs::remove_all(top + "/renamed");
      fs::create_directories(top + "/parent/dir");
      const std::string name = c.Tiff ? "/scan.tif" : "/scan.bmp";
      std::string path = top + "/parent/dir" + name;
      if (c.Tiff && oldBytes == oldBmp) {
        oldImage->SaveTIFFToFile(path, false, tcLZW, 0, "");
        oldBytes = ReadWholeFile(path);
      }
      WriteWholeFile(path, oldBytes);
      if (!c.Tiff) fs::create_hard_link(path, top + "/parent/dir/second.bmp");
      const bool killed = KilledAt(killAt, [&] {
        if (c.Tiff)
          page->SaveTIFFToFile(path, true, tcNone, 0, "");
        else
          newImage->SaveBMPToFile(path);
      });
      finished = !killed;
      if (c.Parent) {
        fs::rename(top + "/parent", top + "/renamed");
        path = top + "/renamed/dir" + name;
      } else {
        fs::rename(top + "/parent/dir", top + "/parent/renamed");
        path = top + "/parent/renamed" + name;
      }
      tally.Add(killed, OutcomeAfterALoad(path, oldBytes, newBmp, c.Tiff, *page), path);
      EXPECT_TRUE(LeftBeside(path).empty());
    }
    EXPECT_TRUE(finished);
    fs::remove_all(top);
  }
  tally.Expect("kills at each step, then the folder renamed");
}

// A TIFF whose pointer names an undo record that is nowhere to be found (a
// writer's private "/var/tmp", a record removed by hand): a load, a page
// count and an append are refused and leave the file as it is, the load
// and the count with a message that says the file may hold an interrupted
// change and where its record was; a save that replaces the file whole
// goes ahead, after which the file is read again.
TEST(InPlaceSaveKill, AFileWhoseRecordIsNowhereIsOnlyReplacedWhole) {
  const auto image = fixtures::Image(300, 200, vcl::pf8bit, [](int32_t x, int32_t y) { return (x + y) & 255; }, 300);
  const auto page = fixtures::Image(200, 100, vcl::pf8bit, [](int32_t x, int32_t y) { return (x ^ y) & 255; }, 300);
  const std::string dir = TempFolder("nowhere");
  const std::string path = dir + "/scan.tif";
  image->SaveTIFFToFile(path, false, tcLZW, 0, "");
  const std::string before = ReadWholeFile(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // As this library's writer names its record (its token's mark in the
  // top 16 bits), the record gone.
  const std::string record = dir + "/.scan.tif.vantrel-undo-1-" + std::to_string(st.st_ino);
  const std::string value = "0123456789abcdef 5654456789abcdef 0 " + record;
  if (::setxattr(path.c_str(), vcl::kUndoPointer, value.data(), value.size(), 0) != 0)
    GTEST_SKIP() << "the file system keeps no user attributes";
  auto refusal = [&](const std::function<void()>& use) {
    try {
      use();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("not refused");
  };
  struct TUse {
    const char* Name;
    bool Told;  // the append's reader (the TIFF library) tells only that it failed
    std::function<void()> Use;
  };
  const TUse uses[] = {
      {"load", true, [&] {
         TDIB d;
         d.LoadFromFile(path, 0);
       }},
      {"page count", true, [&] { TDIB::CountPagesFromFile(path, false); }},
      {"append", false, [&] { page->SaveTIFFToFile(path, true, tcNone, 0, ""); }},
  };
  for (const TUse& u : uses) {
    SCOPED_TRACE(u.Name);
    const std::string said = refusal(u.Use);
    EXPECT_NE(said, "not refused");
    if (u.Told) {
      EXPECT_NE(said.find("the file may hold an interrupted change"), std::string::npos) << said;
      EXPECT_NE(said.find("\"" + record + "\""), std::string::npos) << said;
    }
    EXPECT_EQ(ReadWholeFile(path), before);
  }
  page->SaveTIFFToFile(path, false, tcNone, 0, "");
  EXPECT_EQ(TDIB::CountPagesFromFile(path, false), 1);
  TDIB d;
  d.LoadFromFile(path, 0);
  EXPECT_EQ(d.Width(), page->Width());
  fs::remove_all(dir);
}
