// Saving by file name in every format writes the whole file beside the old
// one and renames it over: a save that fails (a full disk, an image the
// writer refuses, an image without pixels) leaves the old file byte for
// byte, or no file where there was none; a save that succeeds writes the
// bytes a fresh file stream gets; a file another program holds locked is
// given up after the wait, unchanged.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "LockedFileSupport.h"
#include "TestSupport.h"
#include "platform/LockedFile.h"

using namespace newvcl32;
namespace fs = std::filesystem;

namespace {

std::string Temp(const std::string& name) {
  return (fs::temp_directory_path() / ("whole_file_" + std::to_string(::getpid()) + "_" + name)).string();
}

// A picture that compresses badly, so that its file is large.
std::unique_ptr<TDIB> Noise(int32_t size, vcl::TPixelFormat format) {
  return fixtures::Image(size, size, format, [](int32_t x, int32_t y) {
    uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    v ^= v >> 13;
    return int32_t(v * 2246822519u >> 8);
  });
}

struct TFormat {
  const char* Name;
  const char* Extension;
  std::function<void(TDIB&, const std::string&)> SaveFile;
  // Today's route: a fresh file stream and the stream writer (none where the
  // file holds the time of writing).
  std::function<void(TDIB&, vcl::TStream&)> SaveStream;
  std::function<std::unique_ptr<TDIB>()> Small, Big, Refused;
  const char* RefusedMessage;  // the start of it
  const char* EmptyMessage;
};

const std::vector<TFormat>& Formats() {
  static const std::vector<TFormat> formats = {
      {"BMP", ".bmp", [](TDIB& d, const std::string& p) { d.SaveBMPToFile(p); },
       [](TDIB& d, vcl::TStream& s) { d.SaveBMPToStream(s); },
       [] { return fixtures::Image(20, 10, vcl::pf8bit, 7); }, [] { return Noise(200, vcl::pf24bit); },
       nullptr, nullptr, "The image is empty"},
      {"PNG", ".png", [](TDIB& d, const std::string& p) { d.SavePNGToFile(p); },
       [](TDIB& d, vcl::TStream& s) { d.SavePNGToStream(s); },
       [] { return fixtures::Image(20, 10, vcl::pf8bit, 7); }, [] { return Noise(200, vcl::pf8bit); },
       [] { return fixtures::Blank(1000001, 1, vcl::pf1bit); }, "PNG error: ", "Unable to save an empty DIB !"},
      {"GIF", ".gif", [](TDIB& d, const std::string& p) { d.SaveGIFToFile(p); },
       [](TDIB& d, vcl::TStream& s) { d.SaveGIFToStream(s); },
       [] { return fixtures::Image(20, 10, vcl::pf8bit, 7); }, [] { return Noise(200, vcl::pf8bit); },
       [] { return fixtures::Blank(65536, 1, vcl::pf1bit); }, "GIF error: a 65536 x 1 image cannot be stored as GIF",
       "Unable to save an empty DIB !"},
      {"JPEG", ".jpg", [](TDIB& d, const std::string& p) { d.SaveJPEGToFile(p, false, 80); },
       [](TDIB& d, vcl::TStream& s) { d.SaveJPEGToStream(s, false, 80); },
       [] { return fixtures::Image(20, 10, vcl::pf8bit, 7); }, [] { return Noise(200, vcl::pf24bit); },
       [] { return fixtures::Blank(8, 8, vcl::pf1bit); }, "Invalid bit depth !", "The image is empty"},
      {"JPEG 2000", ".jp2", [](TDIB& d, const std::string& p) { d.SaveJPEG2000ToFile(p, true, 80); },
       [](TDIB& d, vcl::TStream& s) { d.SaveJPEG2000ToStream(s, true, 80); },
       [] { return fixtures::Image(20, 10, vcl::pf8bit, 7); }, [] { return Noise(128, vcl::pf8bit); },
       [] { return fixtures::Blank(8, 8, vcl::pf15bit); }, "Failed to create JPEG 2000 image struct for saving",
       "Failed to create JPEG 2000 image struct for saving"},
      // The refused image: 1-bit pixels with JPEG coding, which libtiff refuses.
      {"TIFF", ".tif",
       [](TDIB& d, const std::string& p) {
         d.SaveTIFFToFile(p, false, d.PixelFormat() == vcl::pf1bit ? tcJPEG : tcNone, 0, "");
       },
       nullptr,
       [] { return fixtures::Image(20, 10, vcl::pf8bit, 7); }, [] { return Noise(200, vcl::pf8bit); },
       [] { return fixtures::Blank(8, 8, vcl::pf1bit); }, "TIFFWriteScanLine, row 0", "The image is empty"},
      {"PDF", ".pdf", [](TDIB& d, const std::string& p) { d.SavePDFToFile(p, false, 80, nullptr, "", false); },
       nullptr, [] { return fixtures::Image(20, 10, vcl::pf8bit, 7); }, [] { return Noise(200, vcl::pf8bit); },
       [] { return fixtures::Blank(8, 8, vcl::pf16bit); }, "Invalid bit depth !", "The image is empty"},
  };
  return formats;
}

}  // namespace

// Every format x {a full disk part-way, a refused image, an image without
// pixels} x {over an existing file, where there is none}.
TEST(WholeFileSave, AFailedSaveLeavesTheOldFileOrNone) {
  enum TFailure { DiskFull, Refused, NoPixels, NoColumns };
  const char* const failureNames[] = {"disk full", "refused image", "empty image", "image without columns"};
  for (const TFormat& f : Formats()) {
    for (const TFailure failure : {DiskFull, Refused, NoPixels, NoColumns}) {
      for (const bool existing : {true, false}) {
        SCOPED_TRACE(std::string(f.Name) + ", " + failureNames[failure] + (existing ? ", over a file" : ", no file"));
        if (failure == Refused && !f.Refused) continue;  // BMP takes every image with pixels
        const std::string path = Temp(std::string("fail") + f.Extension);
        fs::remove(path);
        if (existing) f.SaveFile(*f.Small(), path);
        const std::string before = ReadWholeFile(path);
        ASSERT_EQ(fs::exists(path), existing);
        std::unique_ptr<TDIB> image = failure == DiskFull  ? f.Big()
                                      : failure == Refused ? f.Refused()
                                      : failure == NoPixels ? std::make_unique<TDIB>()
                                                            : fixtures::Blank(0, 5, vcl::pf8bit);
        if (failure == DiskFull) {
          const int code = RunInChild(
              [&] {
                const std::string message = fixtures::MessageOf([&] { f.SaveFile(*image, path); });
                return message.find("File too large") != std::string::npos ? 0 : 1;
              },
              rlim_t(before.size() + 4096));
          EXPECT_EQ(code, 0);
        } else {
          const std::string message = fixtures::MessageOf([&] { f.SaveFile(*image, path); });
          const std::string expected = failure == Refused ? f.RefusedMessage : f.EmptyMessage;
          EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
        }
        EXPECT_EQ(fs::exists(path), existing);
        EXPECT_TRUE(ReadWholeFile(path) == before) << "the file was changed";
        EXPECT_TRUE(LeftBeside(path).empty());
        fs::remove(path);
      }
    }
  }
}

// A save that succeeds writes what the writer gives a fresh file stream,
// over an old file as where there was none, and takes the old file's
// permissions.
TEST(WholeFileSave, ASaveWritesTheSameBytesAsAFileStream) {
  for (const TFormat& f : Formats()) {
    if (!f.SaveStream) continue;
    SCOPED_TRACE(f.Name);
    const std::string path = Temp(std::string("same") + f.Extension), plain = Temp(std::string("plain") + f.Extension);
    fs::remove(path);
    auto big = f.Big(), small = f.Small();
    const auto today = [&](TDIB& d) {
      {
        vcl::TFileStream stream(plain, vcl::fmCreate);
        f.SaveStream(d, stream);
      }
      const std::string bytes = ReadWholeFile(plain);
      fs::remove(plain);
      return bytes;
    };
    const std::string bigBytes = today(*big), smallBytes = today(*small);
    f.SaveFile(*big, path);
    EXPECT_TRUE(ReadWholeFile(path) == bigBytes);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    f.SaveFile(*small, path);  // shorter: nothing of the old file stays
    EXPECT_TRUE(ReadWholeFile(path) == smallBytes);
    f.SaveFile(*big, path);
    EXPECT_TRUE(ReadWholeFile(path) == bigBytes);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(LeftBeside(path).empty());
    fs::remove(path);
  }
}

// The library's own reader keeps a shared lock while it holds the file
// open: a save in every format gives up after the wait, saying why, and
// leaves the file as it was; an image without pixels is refused before the
// lock is even asked for.
TEST(WholeFileSave, AFileHeldOpenByAReaderIsGivenUpAfterTheWait) {
  const TLockWaitFor wait(100);
  for (const TFormat& f : Formats()) {
    SCOPED_TRACE(f.Name);
    const std::string path = Temp(std::string("held") + f.Extension);
    f.SaveFile(*f.Small(), path);
    const std::string before = ReadWholeFile(path);
    {
      vcl::TFileStream reader(path, vcl::fmOpenRead | vcl::fmShareDenyWrite);
      const std::string message = fixtures::MessageOf([&] { f.SaveFile(*f.Big(), path); });
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find("Another program holds a lock on the file (waited 0.1 s); nothing was written"),
                std::string::npos)
          << message;
      TDIB empty;
      const std::string expected = f.EmptyMessage;
      EXPECT_EQ(fixtures::MessageOf([&] { f.SaveFile(empty, path); }).substr(0, expected.size()), expected);
    }
    EXPECT_TRUE(ReadWholeFile(path) == before) << "the file was changed";
    f.SaveFile(*f.Big(), path);  // once the reader is gone
    EXPECT_FALSE(ReadWholeFile(path) == before);
    fs::remove(path);
  }
}
