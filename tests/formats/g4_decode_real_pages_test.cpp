// Group 4 pages read by the library against libtiff's scanline reader, the
// way they were all read before: every Group 4 page of the test data, pages
// written by libtiff's encoder with every run length, several strip heights
// and both bit orders, and real pages with damaged data (which the library
// hands back to libtiff). Rows, padding and errors must be the same.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tiff_fixtures.h"

using namespace tifftest;

namespace {

// The rows as libtiff's scanline reader gives them, complemented as a
// min-is-white page is; or the message the reader's failure raised.
struct TReference {
  std::vector<std::vector<uint8_t>> Rows;
  std::string Error;
};

TReference ReadWithLibtiff(const std::string& path, int page) {
  TReference r;
  TIFF* t = OpenQuiet(path, "rc");
  if (t == nullptr || !TIFFSetDirectory(t, tdir_t(page))) {
    r.Error = "open";
    if (t) TIFFClose(t);
    return r;
  }
  uint32_t h = 0;
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint8_t> buf(size_t(TIFFScanlineSize(t)));
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(t, buf.data(), y, 0) < 0) {
      r.Error = Format("TIFFReadScanline, row %u", y);
      break;
    }
    std::vector<uint8_t> row(buf.size());
    for (size_t i = 0; i < buf.size(); ++i) row[i] = uint8_t(~buf[i]);
    r.Rows.push_back(row);
  }
  TIFFClose(t);
  return r;
}

// True for a page this comparison covers: 1-bit gray Group 4.
bool IsGroup4Page(const std::string& path, int page) {
  TIFF* t = OpenQuiet(path, "rc");
  if (t == nullptr) return false;
  uint16_t compression = 0, bits = 1, samples = 1, photometric = 0;
  const bool found = TIFFSetDirectory(t, tdir_t(page)) && TIFFGetField(t, TIFFTAG_COMPRESSION, &compression) &&
                     TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const bool tiled = TIFFIsTiled(t);
  TIFFClose(t);
  return found && compression == COMPRESSION_CCITTFAX4 && bits == 1 && samples == 1 && !tiled &&
         (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
}

// Loads the page and compares it with the reference: the used bytes of
// each row, and zeros behind them; or the same error.
void ExpectSameAs(const TReference& want, const std::string& path, int page, const std::string& what) {
  std::unique_ptr<TDIB> d;
  const std::string error = MessageOf([&] { d = LoadFile(path, page); });
  if (!want.Error.empty()) {
    EXPECT_EQ(error, want.Error) << what;
    return;
  }
  ASSERT_EQ(error, "<no exception>") << what;
  ASSERT_EQ(d->PixelFormat(), pf1bit) << what;
  ASSERT_EQ(d->Height(), want.Rows.size()) << what;
  const size_t n = want.Rows.empty() ? 0 : want.Rows[0].size();
  std::vector<uint8_t> zeros(d->BytesPerLine(), 0);
  for (uint32_t y = 0; y < d->Height(); ++y) {
    const uint8_t* row = d->ScanLine(int32_t(y));
    ASSERT_EQ(std::memcmp(row, want.Rows[y].data(), n), 0) << what << " row " << y;
    ASSERT_EQ(std::memcmp(row + n, zeros.data(), d->BytesPerLine() - n), 0) << what << " row " << y;
  }
}

void ExpectSameAsLibtiff(const std::string& path, int page, const std::string& what) {
  ExpectSameAs(ReadWithLibtiff(path, page), path, page, what);
}

std::vector<std::string> TestFiles() {
  std::vector<std::string> files;
  for (const char* dir : {"tiff", "cheques"})
    for (const auto& e : std::filesystem::directory_iterator(TestDataPath(dir))) {
      const std::string ext = e.path().extension().string();
      if (ext == ".tif" || ext == ".TIF" || ext == ".tiff") files.push_back(e.path().string());
    }
  std::sort(files.begin(), files.end());
  return files;
}

// The pages libtiff finds in the file; none when it cannot open it.
int LibtiffPageCount(const std::string& path) {
  TIFF* t = OpenQuiet(path, "rc");
  if (t == nullptr) return 0;
  const int n = int(TIFFNumberOfDirectories(t));
  TIFFClose(t);
  return n;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 1-bit row of `width` pixels from runs, white first (1 bits black).
std::vector<uint8_t> RowOfRuns(uint32_t width, const std::vector<uint32_t>& runs) {
  std::vector<uint8_t> row((width + 7) / 8, 0);
  uint32_t x = 0;
  bool black = false;
  for (uint32_t run : runs) {
    for (uint32_t k = 0; k < run && x < width; ++k, ++x)
      if (black) row[x >> 3] |= uint8_t(0x80u >> (x & 7));
    black = !black;
  }
  return row;
}

uint32_t Noise(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t v = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  return v ^ (v >> 13);
}

// Writes the rows as a Group 4 page with libtiff's encoder.
void WriteGroup4(const std::string& path, uint32_t width, const std::vector<std::vector<uint8_t>>& rows,
                 uint32_t rowsPerStrip, uint16_t fillOrder) {
  TCraft c;
  c.width = width;
  c.height = uint32_t(rows.size());
  c.bits = 1;
  c.photometric = PHOTOMETRIC_MINISWHITE;
  c.compression = COMPRESSION_CCITTFAX4;
  c.extra = [&](TIFF* t) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(t, TIFFTAG_FILLORDER, fillOrder);
  };
  Craft(path, c, rows);
}

}  // namespace

// Every Group 4 page of the test data, named "file page n": the list must be
// exactly the pages found, so that none drops out of the comparison unseen,
// and libtiff decodes every one of them.
TEST(Group4RealPages, EveryGroup4PageOfTheTestData) {
  const std::vector<std::string> expected = {
      "cheques/moov_check_back_g4_200dpi.tif page 0",
      "cheques/moov_check_front_g4_200dpi.tif page 0",
      "cheques/x9item_check10_F.tif page 0",
      "cheques/x9item_check10_R.tif page 0",
      "cheques/x9item_check1_F.tif page 0",
      "cheques/x9item_check1_R.tif page 0",
      "tiff/127.tif page 0",
      "tiff/2.tif page 0",
      "tiff/CCITT-bounds.tif page 0",
      "tiff/CCITT_1.TIF page 0",
      "tiff/G4.TIF page 0",
      "tiff/StripoffsetsAboveShortMaxValue.tif page 0",
      "tiff/bitonal.tif page 0",
      "tiff/bitonal_minisblack_g4.tif page 0",
      "tiff/go_bw-gopher_ccittGroup4.tiff page 0",
      "tiff/tiger-minisblack-01_g4.tif page 0",
      "tiff/tm_58-plexustiff-binary-ccitt-group4.tif page 0",
      "tiff/tm_CCITT-G4-300dpi-StripByteCounts0.tif page 0",
      "tiff/tm_ccitt-too-many-changes.tif page 0",
      "tiff/tm_fivepages-scan-causingerrors.tif page 0",
      "tiff/tm_fivepages-scan-causingerrors.tif page 1",
      "tiff/tm_fivepages-scan-causingerrors.tif page 2",
      "tiff/tm_fivepages-scan-causingerrors.tif page 3",
      "tiff/tm_fivepages-scan-causingerrors.tif page 4",
      "tiff/tm_group4.tif page 0",
  };
  const std::string root = std::string(IQA_TESTDATA_DIR) + "/";
  std::vector<std::string> found;
  for (const std::string& file : TestFiles()) {
    // Pages as libtiff counts them; the library must count the same.
    const int n = LibtiffPageCount(file);
    for (int page = 0; page < n; ++page) {
      if (!IsGroup4Page(file, page)) continue;
      const std::string what = file.substr(root.size()) + " page " + std::to_string(page);
      found.push_back(what);
      int32_t pages = -1;
      EXPECT_EQ(MessageOf([&] { pages = PagesOf(file); }), "<no exception>") << what;
      EXPECT_EQ(pages, n) << what;
      const TReference want = ReadWithLibtiff(file, page);
      EXPECT_EQ(want.Error, "") << what;
      ExpectSameAs(want, file, page, what);
    }
  }
  EXPECT_EQ(found, expected);
}

// Every run length up to 2600 of both colours (all terminating and make-up
// codes, the shared long ones included), behind a white row so that the
// encoder codes them horizontally; then noise, which takes the vertical and
// pass modes; at strip heights that restart the coding and in both bit
// orders.
TEST(Group4RealPages, PagesOfEveryRunLength) {
  const uint32_t width = 5300;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint32_t> lengths;
  for (uint32_t l = 0; l <= 130; ++l) lengths.push_back(l);
  for (uint32_t m = 64; m <= 2560; m += 64)
    for (uint32_t t : {0u, 1u, 37u, 63u}) lengths.push_back(m + t);
  for (uint32_t l : lengths) {
    rows.push_back(RowOfRuns(width, {}));
    rows.push_back(RowOfRuns(width, {l, l + 1, 2, l}));      // white l first, black l + 1, ...
    rows.push_back(RowOfRuns(width, {0, l, l + 3, 1, 5}));  // starting black
  }
  for (uint32_t y = 0; y < 60; ++y) {
    std::vector<uint8_t> row((width + 7) / 8);
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = uint8_t(Noise(uint32_t(i), y / 3, 7) & Noise(uint32_t(i), y / 2, 9));
    rows.push_back(row);
  }
  const TempFile file("runs");
  for (uint32_t rps : {uint32_t(rows.size()), 64u, 7u, 1u})
    for (uint16_t order : {uint16_t(FILLORDER_MSB2LSB), uint16_t(FILLORDER_LSB2MSB)}) {
      WriteGroup4(file.Path(), width, rows, rps, order);
      ExpectSameAsLibtiff(file.Path(), 0, "rows per strip " + std::to_string(rps) + " order " + std::to_string(order));
    }
}

// Narrow pages: the row's last byte partly used, one pixel wide, runs that
// end exactly on the last pixel.
TEST(Group4RealPages, NarrowPages) {
  const TempFile file("narrow");
  for (uint32_t width : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 100u})
    for (uint32_t seed : {1u, 2u, 3u}) {
      std::vector<std::vector<uint8_t>> rows;
      for (uint32_t y = 0; y < 40; ++y) {
        std::vector<uint8_t> row((width + 7) / 8, 0);
        for (uint32_t x = 0; x < width; ++x)
          if (Noise(x / seed, y / seed, seed) % 3 == 0) row[x >> 3] |= uint8_t(0x80u >> (x & 7));
        rows.push_back(row);
      }
      WriteGroup4(file.Path(), width, rows, 16, FILLORDER_MSB2LSB);
      ExpectSameAsLibtiff(file.Path(), 0, "width " + std::to_string(width) + " seed " + std::to_string(seed));
    }
}

// Real pages with bytes of their coded data changed, cut short with zeros
// or with ones: whatever libtiff made of them (rows or an error) stays.
TEST(Group4RealPages, DamagedRealPages) {
  const TempFile file("damaged");
  int changed = 0;
  for (const char* name : {"cheques/moov_check_front_g4_200dpi.tif", "cheques/moov_check_back_g4_200dpi.tif",
                           "cheques/x9item_check1_F.tif", "tiff/tiger-minisblack-01_g4.tif"}) {
    const std::string path = TestDataPath(name);
    TIFF* t = OpenQuiet(path, "rc");
    ASSERT_NE(t, nullptr) << name;
    const uint64_t offset = TIFFGetStrileOffset(t, 0), count = TIFFGetStrileByteCount(t, 0);
    TIFFClose(t);
    const std::vector<uint8_t> original = Bytes(path);
    ASSERT_LE(offset + count, original.size()) << name;
    for (uint32_t k = 0; k < 48; ++k) {
      std::vector<uint8_t> bytes = original;
      const size_t at = size_t(offset + count * k / 48);
      if (k % 12 == 10)
        std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(offset + count), uint8_t(0));
      else if (k % 12 == 11)
        std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(offset + count), uint8_t(0xFF));
      else
        bytes[at] ^= uint8_t(1u << (k % 8));
      Write(file.Path(), bytes);
      ExpectSameAsLibtiff(file.Path(), 0, std::string(name) + " damage " + std::to_string(k));
      ++changed;
    }
  }
  EXPECT_EQ(changed, 4 * 48);
}

// The complement of a decoded page a word at a time against the byte loop,
// on rows whose used bytes are no multiple of eight.
TEST(Group4RealPages, InvertEqualsTheByteLoop) {
  for (const char* name : {"cheques/moov_check_front_g4_200dpi.tif", "tiff/tiger-minisblack-01_g4.tif",
                           "tiff/palette1bpp.tif", "tiff/flower-palette-04.tif", "tiff/gray8-zip-pc.tif"}) {
    std::unique_ptr<TDIB> d = LoadData(name);
    std::unique_ptr<TDIB> inverted = d->Duplicate();
    inverted->Invert();
    for (uint32_t y = 0; y < d->Height(); ++y) {
      const uint8_t* a = d->ScanLine(int32_t(y));
      const uint8_t* b = inverted->ScanLine(int32_t(y));
      for (uint32_t i = 0; i < d->BytesPerLine(); ++i)
        ASSERT_EQ(b[i], i < d->UsedBytesPerLine() ? uint8_t(~a[i]) : a[i]) << name << " row " << y << " byte " << i;
    }
  }
}

// A small file is read whole and libtiff reads it from memory: the page,
// the error and the position the file is left at are those of libtiff
// reading the same bytes from a stream of its own.
TEST(Group4RealPages, SmallFilesReadWholeEndWhereLibtiffLeftThem) {
  int compared = 0;
  for (const std::string& path : TestFiles()) {
    const std::vector<uint8_t> bytes = Bytes(path);
    for (int64_t start : {int64_t(0), int64_t(3)}) {
      if (start != 0 && bytes.size() > 50000) continue;  // a header not at the start: small files suffice
      TFileStream file(path, fmOpenRead);
      file.SetPosition(start);
      TMemoryStream memory;
      memory.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      memory.SetPosition(start);
      TDIB fromFile, fromMemory;
      const std::string fileError = MessageOf([&] { fromFile.LoadTIFFFromStream(file, 0, nullptr, nullptr); });
      const std::string memoryError = MessageOf([&] { fromMemory.LoadTIFFFromStream(memory, 0, nullptr, nullptr); });
      EXPECT_EQ(fileError, memoryError) << path;
      EXPECT_EQ(file.Position(), memory.Position()) << path << " from " << start;
      if (fileError == "<no exception>") {
        EXPECT_TRUE(SamePixels(fromFile, fromMemory)) << path;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 90);
}
