// The writes of a file by name other than the images' (tested with their
// formats): the text dumps (TDIB::SaveHist, TBlobList::SaveAsTxt) and a
// memory stream's SaveToFile land whole. A dump killed at any step leaves the
// old file or the new one, never a cut or empty one, and two dumps at once
// leave one of them whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "KillAtStep.h"
#include "TestSupport.h"
#include "platform/LockedFile.h"
#include "platform/Streams.h"

using namespace newvcl32;

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with the object.
struct TempFolder {
  explicit TempFolder(std::string Name) {
    std::replace(Name.begin(), Name.end(), ':', '_');
    Path = ::testing::TempDir() + "writes_by_name_" + Name + "_" + std::to_string(::getpid());
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  ~TempFolder() { fs::remove_all(Path); }
  std::string Path;
};

// The file as a reader of the library sees it: under the reader's lock, a
// change that a killed writer left half made put back first.
std::string ReadLocked(const std::string& Name) {
  vcl::TFileStream in(Name, vcl::fmOpenRead | vcl::fmShareDenyWrite);
  std::string bytes(size_t(in.Size()), '\0');
  if (!bytes.empty()) in.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

// One dump, writing content number Which (0, 1, ...) of about Lines lines
// to a file.
struct TDump {
  const char* Name;
  std::function<void(int Which, int32_t Lines, const std::string& FileName)> Save;
  bool InOutErrors;  // its failures are the platform's input/output errors
};

// Entries enough that the new content is many times the old one.
std::vector<int32_t> HistFor(int Which, int32_t Count) {
  std::vector<int32_t> h(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) h[size_t(i)] = (i * 7919 + Which * 104729) % 2000003 - 1000000;
  return h;
}

const TDump kDumps[] = {
    {"SaveHist",
     [](int Which, int32_t Lines, const std::string& FileName) {
       const std::vector<int32_t> h = HistFor(Which, Lines + Which * 37);
       TDIB::SaveHist(h.data(), int32_t(h.size()), FileName);
     },
     true},
    {"SaveAsTxt",
     [](int Which, int32_t Lines, const std::string& FileName) {
       TBlobList list;
       const int32_t n = Lines + Which * 29;
       for (int32_t i = 0; i < n; ++i) list.AddRectWithTag(Rect(i, -i, i + Which, 2 * i), Which - i);
       list.SaveAsTxt(FileName);
     },
     true},
    {"TMemoryStream::SaveToFile",
     [](int Which, int32_t Lines, const std::string& FileName) {
       vcl::TMemoryStream stream;
       for (int32_t i = 0; i < Lines + Which * 31; ++i) {
         const std::string line = std::to_string(i * 31 + Which) + "\n";
         stream.WriteBuffer(line.data(), int64_t(line.size()));
       }
       stream.SaveToFile(FileName);
     },
     false},
};

// Content number Which, as a dump that nothing interrupted writes it.
std::string Expected(const TDump& Dump, int Which, int32_t Lines, const std::string& Folder) {
  const std::string name = Folder + "/expected_" + std::to_string(Which) + ".txt";
  Dump.Save(Which, Lines, name);
  std::string bytes = ReadWholeFile(name);
  fs::remove(name);
  return bytes;
}

// A dump killed before each of its writes, truncations and syncs in turn,
// over a file of one name (replaced whole) and over one with a second hard
// link (changed in place): the file then reads as the old dump or the new
// one, under both names, never cut or empty; the next dump succeeds.
TEST(WritesByName, AKilledDumpLeavesTheOldFileOrTheNew) {
  constexpr int32_t kLines = 2000;
  for (const TDump& dump : kDumps) {
    SCOPED_TRACE(dump.Name);
    TempFolder folder(dump.Name);
    const std::string name = folder.Path + "/dump.txt", second = folder.Path + "/second.txt";
    const std::string old = Expected(dump, 0, 2, folder.Path), fresh = Expected(dump, 1, kLines, folder.Path);
    ASSERT_FALSE(old.empty());
    ASSERT_GT(fresh.size(), old.size() * 10);
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(linked ? "a second hard link" : "one name");
      int kills = 0, olds = 0;
      bool finished = false;
      for (int killAt = 1; !finished && killAt < 100; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        fs::remove(name);
        fs::remove(second);
        dump.Save(0, 2, name);
        if (linked) fs::create_hard_link(name, second);
        finished = !KilledAt(killAt, [&] { dump.Save(1, kLines, name); });
        if (!finished) ++kills;
        std::string now;
        ASSERT_NO_THROW(now = ReadLocked(name));
        if (now == old) {
          ++olds;
        } else {
          ASSERT_EQ(now.size(), fresh.size());
          ASSERT_TRUE(now == fresh) << "neither the old dump nor the new one";
        }
        if (linked) {
          EXPECT_EQ(ReadWholeFile(second), now);
        }
      }
      EXPECT_TRUE(finished);
      EXPECT_GT(kills, 0);
      EXPECT_GT(olds, 0);
      // What a killed dump left beside the file does not stand in the way.
      dump.Save(2, kLines, name);
      EXPECT_EQ(ReadLocked(name), Expected(dump, 2, kLines, folder.Path));
    }
  }
}

// Two processes dump different contents to one name at the same moment,
// again and again: the file always ends as one of the two dumps, whole, and
// a read meanwhile (without the lock) finds one dump whole, never a cut or
// mixed file.
TEST(WritesByName, TwoDumpsAtOnceLeaveOneOfThemWhole) {
  // Dumps long enough to take many writes each, so that two overlap.
  constexpr int kRounds = 3, kDumpsEach = 2;
  constexpr int32_t kLines = kSanitizedBuild ? 20000 : 60000;
  for (const TDump& dump : kDumps) {
    SCOPED_TRACE(dump.Name);
    TempFolder folder(dump.Name);
    const std::string name = folder.Path + "/dump.txt";
    const std::string first = Expected(dump, 1, kLines, folder.Path), other = Expected(dump, 2, kLines, folder.Path);
    ASSERT_NE(first, other);
    dump.Save(0, 2, name);
    const std::string old = ReadWholeFile(name);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      dump.Save(0, 2, name);
      // Both children start together once the parent writes to the pipe.
      int go[2];
      ASSERT_EQ(::pipe(go), 0);
      pid_t children[2];
      for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        if (children[c] == 0) {
          ::close(go[1]);
          char byte;
          int code = ::read(go[0], &byte, 1) == 1 ? 0 : 3;
          try {
            for (int i = 0; code == 0 && i < kDumpsEach; ++i) dump.Save(1 + c, kLines, name);
          } catch (...) {
            code = 1;
          }
          ::_exit(code);
        }
      }
      ::close(go[0]);
      const char bytes[2] = {'g', 'g'};
      EXPECT_EQ(::write(go[1], bytes, 2), 2);
      ::close(go[1]);
      // Meanwhile the file, read without any lock, is always one dump whole.
      int running = 2, reads = 0, cut = 0;
      while (running > 0) {
        const std::string seen = ReadWholeFile(name);
        ++reads;
        if (seen != old && seen != first && seen != other) ++cut;
        for (pid_t& child : children) {
          int status = 0;
          if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            child = -1;
            --running;
          }
        }
      }
      EXPECT_EQ(cut, 0) << "of " << reads << " reads";
      const std::string now = ReadWholeFile(name);
      EXPECT_TRUE(now == first || now == other) << "a mix of " << now.size() << " bytes";
      EXPECT_TRUE(LeftBeside(name).empty()) << LeftBeside(name).front();
    }
  }
}

// Another holder of the file's lock beyond the wait: the write is refused
// with a message that names the file and says why, the dumps' as the
// input/output error with EWOULDBLOCK; the file is left as it was.
TEST(WritesByName, ALockHeldBeyondTheWaitRefusesAndLeavesTheFile) {
  struct TNoWait {
    const int64_t Old = vcl::TLockedFile::LockWait();
    TNoWait() { vcl::TLockedFile::SetLockWait(0); }
    ~TNoWait() { vcl::TLockedFile::SetLockWait(Old); }
  } noWait;
  for (const TDump& dump : kDumps) {
    SCOPED_TRACE(dump.Name);
    TempFolder folder(dump.Name);
    const std::string name = folder.Path + "/dump.txt";
    dump.Save(0, 2, name);
    const std::string old = ReadWholeFile(name);
    const int held = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::string message;
    int code = 0;
    try {
      dump.Save(1, 50, name);
    } catch (const vcl::EInOutError& e) {
      message = e.Message;
      code = e.ErrorCode;
    } catch (const vcl::Exception& e) {
      message = e.Message;
      code = -1;
    }
    ::close(held);
    EXPECT_EQ(code, dump.InOutErrors ? EWOULDBLOCK : -1) << message;
    EXPECT_NE(message.find("\"" + name + "\""), std::string::npos) << message;
    EXPECT_NE(message.find("Another program holds a lock on the file"), std::string::npos) << message;
    EXPECT_EQ(ReadWholeFile(name), old);
  }
}

}  // namespace
