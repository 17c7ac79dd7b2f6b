// Names that are not regular files: a named pipe (and a link to one), a
// folder, a device and a socket given to a load, a page count or a save by
// name are refused at once with a message that says what the name is;
// nothing waits on them. Each call runs in a child with a bound, so that
// one that blocked would fail here, not hang.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "child_run.h"
#include "platform/LockedFile.h"

using namespace newvcl32;
namespace fs = std::filesystem;

TEST(NotRegularNames, ARefusalComesAtOnceAndSaysWhatTheNameIs) {
  const std::string dir = (fs::temp_directory_path() / ("not_regular_" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  fs::create_directory(dir);
  const std::string pipe = dir + "/pipe.bmp", link = dir + "/link.bmp", folder = dir + "/folder.bmp",
                    socketName = dir + "/socket.bmp";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  fs::create_symlink(pipe, link);
  fs::create_directory(folder);
  // A socket bound to a name: opening the name fails, its kind tells why.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketName.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketName.c_str(), socketName.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct stat device {};
  const bool haveDevice = ::stat("/dev/null", &device) == 0 && S_ISCHR(device.st_mode);

  struct TName {
    const char* What;
    std::string Name;
    const char* Reason;  // after "Cannot open file "name". "
  };
  const TName names[] = {
      {"a named pipe", pipe, "It is a named pipe (FIFO), not a regular file"},
      {"a link to a named pipe", link, "It is a named pipe (FIFO), not a regular file"},
      {"a folder", folder, "Is a directory"},
      {"a device", "/dev/null", "It is a device, not a regular file"},
      {"a socket", socketName, "It is a socket, not a regular file"},
  };
  const auto picture = fixtures::Image(8, 8, vcl::pf24bit, [](int32_t x, int32_t y) { return x * 30 + y; });
  struct TCall {
    const char* What;
    const char* Verb;  // "open": a save too opens the name first, to lock it
    std::function<std::string(const std::string&)> Run;
  };
  const TCall calls[] = {
      {"LoadFromFile", "open",
       [](const std::string& n) {
         TDIB d;
         d.LoadFromFile(n);
         return std::string("loaded");
       }},
      {"CountPagesFromFile", "open",
       [](const std::string& n) { return std::to_string(TDIB::CountPagesFromFile(n, false)) + " pages"; }},
      {"SaveToFile", "open",
       [&](const std::string& n) {
         picture->SaveToFile(n, ".bmp");
         return std::string("saved");
       }},
      {"a TIFF append", "open",
       [&](const std::string& n) {
         picture->SaveTIFFToFile(n, true, tcNone, 0, "");
         return std::string("appended");
       }},
      {"TMemoryStream::LoadFromFile", "open",
       [](const std::string& n) {
         vcl::TMemoryStream m;
         m.LoadFromFile(n);
         return std::string("loaded");
       }},
      {"TMemoryStream::SaveToFile", "open",
       [](const std::string& n) {
         vcl::TMemoryStream m;
         m.WriteBuffer("x", 1);
         m.SaveToFile(n);
         return std::string("saved");
       }},
  };
  for (const TName& name : names) {
    SCOPED_TRACE(name.What);
    if (name.Name == "/dev/null" && !haveDevice) continue;
    for (const TCall& call : calls) {
      SCOPED_TRACE(call.What);
      // The processor time it takes is near none; a blocked call uses none
      // and is stopped by the wall-clock bound (20 times this).
      const TChildRun run = RunMeasuredInChild([&] { return call.Run(name.Name); }, 1.0);
      EXPECT_FALSE(run.Stopped) << "it waited on the name";
      EXPECT_EQ(run.Signal, 0);
      EXPECT_EQ(run.Outcome, std::string("Cannot ") + call.Verb + " file \"" + name.Name + "\". " + name.Reason);
    }
  }
  // Nothing was made or changed beside them.
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
  ::close(sock);
  fs::remove_all(dir);
}
