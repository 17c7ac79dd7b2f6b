// Choosing the reader from the first bytes, the load result code, page
// counting and choosing the writer from the file name.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using fixtures::ExpectMessage;
using fixtures::Image;

namespace {

// A memory stream that remembers the lowest position any read started at.
class WatchedStream : public TMemoryStream {
public:
  int64_t Read(void* buffer, int64_t count) override {
    lowest = std::min(lowest, Position());
    return TMemoryStream::Read(buffer, count);
  }
  int64_t lowest = INT64_MAX;
};

void Fill(TMemoryStream& s, const std::vector<uint8_t>& bytes, int64_t position = 0) {
  s.Write(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(position);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

std::vector<uint8_t> BmpBytes(const TDIB& d) {
  TMemoryStream s;
  d.SaveBMPToStream(s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& name) { return std::ifstream(name).good(); }

std::string Temp(const std::string& name) { return testing::TempDir() + "load_save_" + name; }

// "%PDF-" starting at `at`, in a block of spaces one byte longer than the test reads.
std::vector<uint8_t> PdfMarkerAt(size_t at) {
  std::vector<uint8_t> v(1100, ' ');
  std::memcpy(v.data() + at, "%PDF-", 5);
  return v;
}

using SignatureTest = bool (*)(TStream&);

}  // namespace

// ---- Signature tests -------------------------------------------------------

TEST(SignatureTests, MatchTheirSignatureAndPutThePositionBack) {
  struct Case { const char* name; SignatureTest test; std::vector<uint8_t> match, shortOrWrong; };
  const std::vector<Case> cases = {
      {"BMP", IsBMPStream, Bytes({'B', 'M'}), Bytes({'B'})},
      {"BMP wrong", IsBMPStream, Bytes({'B', 'M', 0}), Bytes({'M', 'B', 0, 0})},
      {"TIFF II", IsTIFFStream, Bytes({'I', 'I'}), Bytes({'I'})},
      {"TIFF MM", IsTIFFStream, Bytes({'M', 'M', 0, 0}), Bytes({'I', 'M', 0, 42})},
      {"PNG", IsPNGStream, Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), Bytes({0x89, 'P', 'N', 'G', 13, 10, 26})},
      {"GIF", IsGIFStream, Bytes({'G', 'I', 'F'}), Bytes({'G', 'I'})},
      {"GIF any version", IsGIFStream, Bytes({'G', 'I', 'F', '0', '0', '0'}), Bytes({'g', 'i', 'f'})},
      {"JPEG", IsJPEGStream, Bytes({0xFF, 0xD8}), Bytes({0xFF})},
      {"JP2", IsJPEG2000Stream, Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10}),
       Bytes({0, 0, 0, 12, 'j', 'P', ' '})},
      {"J2K", IsJPEG2000Stream, Bytes({0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0}), Bytes({0xFF, 0x4F, 0xFF, 0x52})},
      {"PDF", IsPDFStream, Bytes({'%', 'P', 'D', 'F', '-'}), Bytes({'%', 'P', 'D', 'F'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool expected : {true, false}) {
      // Seven bytes of other data before the position the test starts at.
      std::vector<uint8_t> bytes(7, 0x00);
      const std::vector<uint8_t>& tail = expected ? c.match : c.shortOrWrong;
      bytes.insert(bytes.end(), tail.begin(), tail.end());
      TMemoryStream s;
      Fill(s, bytes, 7);
      EXPECT_EQ(c.test(s), expected);
      EXPECT_EQ(s.Position(), 7);
    }
  }
}

TEST(SignatureTests, PdfMarkerMustEndWithinTheFirst1024Bytes) {
  for (auto [at, expected] : {std::pair{0, true}, std::pair{500, true}, std::pair{1019, true},
                              std::pair{1020, false}, std::pair{1090, false}}) {
    TMemoryStream s;
    Fill(s, PdfMarkerAt(size_t(at)));
    EXPECT_EQ(IsPDFStream(s), expected) << at;
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(SignatureTests, EmptyStreamMatchesNothing) {
  TMemoryStream s;
  for (SignatureTest t : {IsBMPStream, IsTIFFStream, IsPNGStream, IsGIFStream, IsJPEGStream, IsPDFStream, IsJPEG2000Stream})
    EXPECT_FALSE(t(s));
}

TEST(LoadResultCodes, LowWordTypeHighWordCompression) {
  EXPECT_EQ(LoadResultCode(ftBMP, 0), 2);
  EXPECT_EQ(LoadResultCode(ftTIFF, tcLZW), 524289);
  EXPECT_EQ(LoadResultCode(ftJPEG, tcJPEG), 458755);
  EXPECT_EQ(LoadResultCode(ftJPEG2000, tcJPEG2000), 589831);
  EXPECT_EQ(LoadResultCode(ftPNG, 0), 4);
  EXPECT_EQ(LoadResultCode(ftPDF, 0), 5);
  EXPECT_EQ(LoadResultCode(ftGIF, 0), 6);
  EXPECT_EQ(LoadResultCode(ftTIFF, 128 + tcGroup4), 1 + 5 * 65536);  // low seven bits only
}

// ---- Loading -----------------------------------------------------------------

TEST(LoadFromStream, ABitmapInTheMiddleOfAStream) {
  auto d = Image(9, 4, pf8bit, [](int32_t x, int32_t y) { return x * 20 + y; });
  std::vector<uint8_t> bytes(100, 'I');  // data that would pass for TIFF, never looked at
  std::vector<uint8_t> bmp = BmpBytes(*d);
  bytes.insert(bytes.end(), bmp.begin(), bmp.end());
  WatchedStream s;
  Fill(s, bytes, 100);
  TDIB back;
  EXPECT_EQ(back.LoadFromStream(s, 0, 0, nullptr, false, nullptr, nullptr), 2);
  EXPECT_GE(s.lowest, 100);
  EXPECT_EQ(fixtures::Block(back), fixtures::Block(*d));
}

TEST(LoadFromStream, NoSignatureLeavesTheImage) {
  auto d = Image(3, 3, pf8bit, 9);
  const std::vector<uint8_t> before = fixtures::Block(*d);
  for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{}, Bytes({'B'}), Bytes({0xFF}), Bytes({'x', 'y', 'z', 0}),
                                     PdfMarkerAt(1020)}) {
    TMemoryStream s;
    Fill(s, bytes);
    ExpectMessage([&] { d->LoadFromStream(s); }, "Invalid file format !");
    EXPECT_EQ(fixtures::Block(*d), before);
  }
}

TEST(LoadFromStream, ReaderFailuresPassThrough) {
  TDIB d;
  TMemoryStream s;
  Fill(s, Bytes({'B', 'M', 1, 2, 3}));
  ExpectMessage([&] { d.LoadFromStream(s); }, "BMP error: the bitmap file header is incomplete !");
}

TEST(LoadFromFile, LoadsAndReportsTheType) {
  TDIB d;
  EXPECT_EQ(d.LoadFromFile(TestDataPath("bmp/g/pal8.bmp")), 2);
  EXPECT_EQ(d.Width(), 127u);
  EXPECT_EQ(d.Height(), 64u);
  EXPECT_EQ(d.BitCount(), 8);
}

TEST(LoadFromFile, AMissingFileRaisesTheFileError) {
  TDIB d;
  EXPECT_THROW(d.LoadFromFile(Temp("does_not_exist.bmp")), EFOpenError);
  EXPECT_THROW(TDIB::CountPagesFromFile(Temp("does_not_exist.bmp"), false), EFOpenError);
}

// ---- Page counting -----------------------------------------------------------

TEST(CountPages, SingleImageFormatsCountOne) {
  auto d = Image(2, 2, pf1bit, 1);
  const std::vector<std::vector<uint8_t>> singles = {
      BmpBytes(*d),
      Bytes({0xFF, 0xD8, 0xFF, 0xE0}),
      Bytes({'G', 'I', 'F', '8', '9', 'a'}),
      Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10}),
      Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10}),
      Bytes({0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0}),
  };
  for (const auto& bytes : singles) {
    TMemoryStream s;
    Fill(s, bytes);
    EXPECT_EQ(TDIB::CountPagesFromStream(s, false), 1);
    EXPECT_EQ(TDIB::CountPagesFromStream(s, true), 1);
  }
  EXPECT_EQ(TDIB::CountPagesFromFile(TestDataPath("bmp/g/rgb24.bmp"), false), 1);
}

TEST(CountPages, NoSignatureIsRefused) {
  for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{}, Bytes({'B'}), Bytes({1, 2, 3, 4}), PdfMarkerAt(1020)}) {
    TMemoryStream s;
    Fill(s, bytes);
    ExpectMessage([&] { TDIB::CountPagesFromStream(s, false); }, "Invalid graphic file type !");
  }
}

// ---- Saving by file name ----------------------------------------------------

TEST(SaveToFile, BitmapExtensionsInAnyCase) {
  auto d = Image(5, 3, pf24bit, [](int32_t x, int32_t y) { return x * 1000 + y; });
  for (const char* name : {"a.bmp", "b.BMP", "c.Bmp"}) {
    const std::string path = Temp(name);
    d->SaveToFile(path, "", tcDefault);
    EXPECT_EQ(FileBytes(path), BmpBytes(*d)) << name;
    std::remove(path.c_str());
  }
}

TEST(SaveToFile, DefaultExtensionChoosesTheFormatNotTheName) {
  auto d = Image(4, 4, pf8bit, 3);
  const std::string path = Temp("picture.dat");
  d->SaveToFile(path, ".BMP", tcNone);
  EXPECT_EQ(FileBytes(path), BmpBytes(*d));
  EXPECT_FALSE(FileExists(path + ".bmp"));
  std::remove(path.c_str());
}

TEST(SaveToFile, SavingTwiceToABitmapLeavesTheSecondImage) {
  const std::string path = Temp("twice.bmp");
  auto first = Image(30, 30, pf24bit, 1);
  auto second = Image(2, 3, pf8bit, 7);
  first->SaveToFile(path);
  second->SaveToFile(path);
  TDIB back;
  EXPECT_EQ(back.LoadFromFile(path), 2);
  EXPECT_EQ(fixtures::Block(back), fixtures::Block(*second));
  std::remove(path.c_str());
}

TEST(SaveToFile, UnknownExtensionsAreRefusedAndNothingIsWritten) {
  auto d = Image(2, 2, pf8bit, 0);
  struct Case { std::string name, defaultExt, message; };
  const Case cases[] = {
      {"noext", "", " is unknown extension type!"},
      {"picture.xyz", "", ".xyz is unknown extension type!"},
      {"picture.bmp", ".Raw", ".Raw is unknown extension type!"},
      {"dir.d/picture", "", " is unknown extension type!"},  // a dot in a folder name is no extension
      {"picture.bmp.", "", ". is unknown extension type!"},
  };
  for (const Case& c : cases) {
    const std::string path = Temp(c.name);
    ExpectMessage([&] { d->SaveToFile(path, c.defaultExt, tcDefault); }, c.message);
    EXPECT_FALSE(FileExists(path)) << c.name;
  }
}

TEST(SaveToFile, AnUncreatableFileRaisesTheFileError) {
  auto d = Image(2, 2, pf8bit, 0);
  EXPECT_THROW(d->SaveToFile(Temp("no_such_folder/a.bmp")), EFCreateError);
}

// ---- Every reader and writer through the dispatch -----------------------------

TEST(LoadFromFile, EachFormatReportsItsTypeAndCompression) {
  struct Case { const char* file; int32_t code; uint32_t width, height; int32_t bits; };
  const Case cases[] = {
      {"cheques/moov_check_front_g4_200dpi.tif", LoadResultCode(ftTIFF, tcGroup4), 0, 0, 1},
      {"cheques/idrbt_cheque_083654.jpg", LoadResultCode(ftJPEG, tcJPEG), 0, 0, 24},
      {"png/basn3p08.png", LoadResultCode(ftPNG, 0), 32, 32, 8},
      {"gif/giflib_porsche.gif", LoadResultCode(ftGIF, 0), 0, 0, 8},
      {"jpeg2000/conf_file8.jp2", LoadResultCode(ftJPEG2000, tcJPEG2000), 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDIB d;
    EXPECT_EQ(d.LoadFromFile(TestDataPath(c.file)), c.code) << c.file;
    EXPECT_GT(d.Width(), 0u) << c.file;
    EXPECT_GT(d.Height(), 0u) << c.file;
    if (c.width) {
      EXPECT_EQ(d.Width(), c.width) << c.file;
    }
    if (c.height) {
      EXPECT_EQ(d.Height(), c.height) << c.file;
    }
    if (c.bits) {
      EXPECT_EQ(d.BitCount(), c.bits) << c.file;
    }
  }
}

TEST(CountPages, TiffFilesCountTheirPages) {
  EXPECT_EQ(TDIB::CountPagesFromFile(TestDataPath("tiff/multipage.tif"), false), 3);
  EXPECT_EQ(TDIB::CountPagesFromFile(TestDataPath("cheques/x9item_check1_F.tif"), false), 1);
}

TEST(SaveToFile, EachExtensionWritesAFileItsReaderTakesBack) {
  auto d = Image(40, 30, pf8bit, [](int32_t x, int32_t y) { return (x * 7 + y * 3) % 256; });
  d->ConvertToGrayScale();
  struct Case { const char* name; int32_t type; bool exact; };
  const Case cases[] = {{"r.tif", ftTIFF, true}, {"r.png", ftPNG, true}, {"r.gif", ftGIF, true},
                        {"r.jpg", ftJPEG, false}, {"r.bmp", ftBMP, true}};
  for (const Case& c : cases) {
    const std::string path = Temp(c.name);
    std::remove(path.c_str());
    d->SaveToFile(path, "", tcLZW);  // the default coding of 8-bit TIFF pages is JPEG
    TDIB back;
    EXPECT_EQ(back.LoadFromFile(path) & 0xFFFF, c.type) << c.name;
    EXPECT_EQ(back.Width(), 40u) << c.name;
    EXPECT_EQ(back.Height(), 30u) << c.name;
    for (int32_t y = 0; c.exact && y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        ASSERT_EQ(back.GetPixelGray(x, y, gcWeighed), d->GetPixelGray(x, y, gcWeighed)) << c.name;
      }
    std::remove(path.c_str());
  }
}
