// What the window says of a file it cannot read: every reader's refusal,
// written into a file here, reaches the user with the file named and the
// reader's own words kept, while the library's callers still get the
// library's message as it stands. The old and the new message of each
// case are printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QtApp.h"
#include "TestSupport.h"
#include "core/LibraryPageView.h"
#include "formats/Jpeg2000.h"
#include "formats/decoder_budget_fixtures.h"
#include "formats/pdf_hostile_fixtures.h"
#include "formats/tiff_budget_fixtures.h"
#include "qt/PageWidget.h"

using namespace chequeiqa;
using newvcl32::TDIB;

namespace {

std::string Path(const std::string& Name) {
  return (std::filesystem::temp_directory_path() / ("chequeiqa_" + std::to_string(::getpid()) + "_" + Name)).string();
}

struct TWrittenFile {
  TWrittenFile(const std::string& Name, const std::string& Bytes) : Path(::Path(Name)) {
    std::ofstream(Path, std::ios::binary) << Bytes;
  }
  ~TWrittenFile() { std::remove(Path.c_str()); }
  std::string Path;
};

std::string Text(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// An uncompressed 8-bit gray TIFF page of Width x Height whose one strip
// holds StripBytes bytes at the end of the file, however many the page needs.
std::string GrayTiff(uint32_t Width, uint32_t Height, uint32_t StripBytes, uint32_t StripDeclared) {
  using namespace fixtures::tiffbytes;
  const size_t dir = 8, strip = dir + DirectoryBytes(8);
  std::vector<uint8_t> b = Header();
  b.resize(strip + StripBytes, 0x80);
  PutDirectory(b, dir,
               {{256, 4, 1, Width},
                {257, 4, 1, Height},
                {258, 3, 1, 8},
                {259, 3, 1, 1},
                {262, 3, 1, 1},
                {273, 4, 1, uint32_t(strip)},
                {278, 4, 1, Height},
                {279, 4, 1, StripDeclared}},
               0);
  return Text(b);
}

// What the library's callers get from a load by name: the reader's message
// as it stands.
std::string LibraryMessage(const std::string& FileName) {
  try {
    TDIB image;
    image.LoadFromFile(FileName);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<loaded>";
}

// The reader's words as the window gives them: a JPEG 2000 reader's
// detail beside its message.
std::string ReadersWords(const std::string& FileName) {
  try {
    TDIB image;
    image.LoadFromFile(FileName);
  } catch (const newvcl32::EJpeg2000Error& e) {
    return e.Detail.empty() ? std::string(e.what()) : std::string(e.what()) + " (" + e.Detail + ")";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<loaded>";
}

// A PNG header of Width x Height over a picture of one pixel.
std::string PngClaim(uint32_t Width, uint32_t Height) {
  std::vector<uint8_t> png = fixtures::ZeroPng(1, 1, 8, 0, false);
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = uint8_t(Width >> (24 - 8 * i));
    png[20 + i] = uint8_t(Height >> (24 - 8 * i));
  }
  const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return Text(png);
}

struct TCase {
  const char* Name;       // of the file, whose extension says what it claims to be
  std::string Bytes;
  const char* Refusal;    // a part of the reader's message, to make sure the case is the one meant
};

std::vector<TCase> Cases() {
  using namespace fixtures;
  return {
      {"garbage.tif.txt", "This is no picture at all, only a text", "Invalid file format !"},
      {"empty.bmp", "", "Invalid file format !"},
      {"strip cut short.tif", GrayTiff(64, 64, 100, 64 * 64), ""},
      {"cut in half.tif", ReadWholeFile(TestDataPath("tiff/G4.TIF")).substr(0, 57300 / 2), ""},
      {"broken.bmp", "BMnot an image", ""},
      {"huge.png", PngClaim(40000, 40000), ""},
      {"huge.jpg", Text(JpegFrame(0xC0, 30000, 30000)), ""},
      {"huge.tif", GrayTiff(30000, 30000, 1000, 30000u * 30000u), ""},
      {"huge.j2k", Text(J2kCodestream([] {
         TJ2kLayout l;
         l.Width = 11586;
         l.Height = 11586;
         return l;
       }())),
       ""},
      {"huge.pdf", HugeImagePdf(30000), ""},
  };
}

TEST(FailedLoadMessages, EveryRefusalNamesTheFileAndKeepsTheReadersWords) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const TWrittenFile file(c.Name, c.Bytes);
    const std::string library = LibraryMessage(file.Path);
    ASSERT_NE(library, "<loaded>");
    EXPECT_NE(library.find(c.Refusal), std::string::npos) << library;
    // The library's callers keep the message as it is (no file named).
    EXPECT_EQ(library.find(file.Path), std::string::npos) << library;
    const std::string expected = "The file \"" + file.Path + "\" cannot be read: " + ReadersWords(file.Path);

    TLibraryPageView view;
    std::string shown;
    try {
      view.LoadFromFile(file.Path, 1);
    } catch (const vcl::Exception& e) {
      shown = e.what();
    }
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(view.IsEmpty());
    std::printf("%-16s %s\n%16s -> %s\n", c.Name, library.c_str(), "", shown.c_str());
  }
}

// A message that names the file already goes on as it is; the count of
// pages names the file as the load does.
TEST(FailedLoadMessages, AMessageNamingTheFileIsNotNamedTwice) {
  const std::string missing = Path("no such file.tif");
  std::string shown;
  try {
    TLibraryPageView().LoadFromFile(missing, 1);
  } catch (const vcl::Exception& e) {
    shown = e.what();
  }
  EXPECT_NE(shown.find("\"" + missing + "\""), std::string::npos) << shown;
  EXPECT_EQ(shown, LibraryMessage(missing));
  EXPECT_EQ(FailedReadMessage("a.tif", "Cannot open file \"a.tif\". No such file or directory"),
            "Cannot open file \"a.tif\". No such file or directory");
  EXPECT_EQ(FailedReadMessage("a.tif", "TIFFOpen"), "The file \"a.tif\" cannot be read: TIFFOpen");

  const TWrittenFile garbage("count.dat", "II*\0 no directory here");
  shown.clear();
  try {
    TLibraryPageView::CountImages(garbage.Path);
  } catch (const vcl::Exception& e) {
    shown = e.what();
  }
  EXPECT_EQ(shown.rfind("The file \"" + garbage.Path + "\" cannot be read: ", 0), 0u) << shown;
}

// The window's page view says the same, its picture kept.
TEST(FailedLoadMessages, ThePageViewSaysTheSame) {
  apptest::App();
  const TWrittenFile good("good.bmp", "");
  {
    TDIB image;
    image.New(8, 8, vcl::pf8bit, 300, 300);
    image.SaveBMPToFile(good.Path);
  }
  const TWrittenFile garbage("garbage.jpg", "\xFF\xD8 but then nothing a JPEG reader takes");
  TPageWidget view;
  view.LoadFromFile(good.Path, 1);
  const qint64 shown = view.Shown().cacheKey();
  std::string message;
  try {
    view.LoadFromFile(garbage.Path, 1);
  } catch (const vcl::Exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "The file \"" + garbage.Path + "\" cannot be read: " + ReadersWords(garbage.Path));
  EXPECT_EQ(view.Shown().cacheKey(), shown);
  EXPECT_FALSE(view.IsEmpty());
}

}  // namespace
