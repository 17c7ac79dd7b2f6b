// TIFF reading: the real cheque scans and the TIFF conformance files, pages
// crafted with libtiff for the cases no sample covers, page counting, and
// malformed data.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "formats/ReaderBudgets.h"
#include "tiff_fixtures.h"

using namespace tifftest;

// ---- The cheque scans ------------------------------------------------------

TEST(TiffCheques, LoadAsOneBitPagesOfTheirSizeAndResolution) {
  struct Case {
    const char* file;
    uint32_t width, height;
    int32_t dpi;
    const char* author;
  };
  const Case cases[] = {
      {"moov_check_front_g4_200dpi.tif", 1200, 550, 200, "ImageMan by Data Techniques, Inc."},
      {"moov_check_back_g4_200dpi.tif", 1200, 550, 200, ""},
      {"x9item_check1_F.tif", 1488, 672, 240, ""},
      {"x9item_check1_R.tif", 1488, 672, 240, ""},
      {"x9item_check10_F.tif", 2016, 840, 240, ""},
      {"x9item_check10_R.tif", 2016, 840, 240, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The out-values start at settings that the checks below do not accept (tcDefault, -1), so a
    // loader that left them unwritten would fail here instead of passing by chance.
    TTiffCompression comp = tcDefault;
    int32_t rps = -1;
    std::string author;
    auto d = LoadFile(TestDataPath(std::string("cheques/") + c.file), 0, &comp, &rps, &author);
    EXPECT_EQ(comp, tcGroup4);
    EXPECT_EQ(d->PixelFormat(), pf1bit);
    EXPECT_EQ(d->Width(), c.width);
    EXPECT_EQ(d->Height(), c.height);
    EXPECT_EQ(d->XResolution(), c.dpi);
    EXPECT_EQ(d->YResolution(), c.dpi);
    // One strip holds the whole page. The same number also comes back when a file has no
    // rows-per-strip tag, so this check does not tell the two apart.
    EXPECT_EQ(rps, int32_t(c.height));
    EXPECT_EQ(author, c.author);
    // Min-is-white pages: palette black, white; paper reads as index 1.
    EXPECT_TRUE(IsBlack(d->PaletteEntry(0)));
    EXPECT_TRUE(IsWhite(d->PaletteEntry(1)));
    // The lower bound catches an inverted page: paper and ink swapped would leave less than a
    // fifth of the pixels white. The upper bound catches a blank one, which a decoder that lost
    // the black runs would give.
    EXPECT_GT(WhiteShare1Bit(*d), 0.80);
    EXPECT_LT(WhiteShare1Bit(*d), 0.995);
    EXPECT_EQ(PagesOf(TestDataPath(std::string("cheques/") + c.file)), 1);
  }
}

// ---- Multi-page files --------------------------------------------------------

TEST(TiffPages, CountsAndReadsEveryPage) {
  EXPECT_EQ(PagesOf(TestDataPath("tiff/tm_fivepages-scan-causingerrors.tif")), 5);
  EXPECT_EQ(PagesOf(TestDataPath("tiff/multipage.tif")), 3);
  EXPECT_EQ(PagesOf(TestDataPath("tiff/doc-1211625-8-1.tiff")), 2);
  EXPECT_EQ(PagesOf(TestDataPath("tiff/loop.tif")), 2);  // the chain loops back: counting stops
  EXPECT_EQ(PagesOf(TestDataPath("tiff/G4.TIF")), 1);

  for (int32_t page = 0; page < 5; ++page) {
    SCOPED_TRACE(page);
    TTiffCompression c = tcDefault;
    auto d = LoadFile(TestDataPath("tiff/tm_fivepages-scan-causingerrors.tif"), page, &c);
    EXPECT_EQ(c, tcGroup4);
    EXPECT_EQ(d->PixelFormat(), pf1bit);
    EXPECT_EQ(d->XResolution(), 300);
    // An A4 sheet at 300 dpi is 210 / 25.4 * 300 = 2480 by 297 / 25.4 * 300 = 3508 pixels. The 40
    // pixels of tolerance let each scanned page differ a little from that.
    EXPECT_NEAR(double(d->Width()), 2480, 40);
    EXPECT_NEAR(double(d->Height()), 3508, 40);
  }
  // Pages of different sizes each keep their own.
  auto p0 = LoadData("tiff/multipage.tif", 0);
  auto p1 = LoadData("tiff/multipage.tif", 1);
  auto p2 = LoadData("tiff/multipage.tif", 2);
  EXPECT_EQ(p0->Width(), 184u);
  EXPECT_EQ(p0->Height(), 808u);
  // Fails when pages 1 and 2 both have the size of page 0, as they would if the page argument were
  // ignored. One page that differs is enough to pass.
  EXPECT_FALSE(p1->Width() == p0->Width() && p1->Height() == p0->Height() && p2->Width() == p0->Width() &&
               p2->Height() == p0->Height());
}

TEST(TiffPages, APageBeyondTheLastIsRefused) {
  TDIB d;
  // A small picture of known size is put in first, so that the last check can tell a refused load
  // from one that had already replaced or cleared the image.
  d.New(3, 3, pf8bit, 0, 0);
  TFileStream s(TestDataPath("tiff/multipage.tif"), fmOpenRead);
  // Pages count from 0, so in this file of three pages index 3 is the first that does not exist.
  // The second call reuses the stream wherever the first one left it, and a negative index takes
  // the same refusal.
  EXPECT_EQ(MessageOf([&] { d.LoadTIFFFromStream(s, 3, nullptr, nullptr); }), "TIFFSetDirectory, page 3");
  EXPECT_EQ(MessageOf([&] { d.LoadTIFFFromStream(s, -1, nullptr, nullptr); }), "TIFFSetDirectory, page -1");
  EXPECT_EQ(d.Width(), 3u);  // untouched
}

// Pages are counted by walking the chain of directory offsets; on every real
// TIFF that gives the count of directories libtiff reads one after the other.
TEST(TiffPages, EveryRealFileCountsTheDirectoriesLibtiffReadsInTurn) {
  int32_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(IQA_TESTDATA_DIR)) {
    std::string ext = e.path().extension().string();
    // The cast to unsigned char is needed: std::tolower has undefined behaviour for negative
    // values, which a plain char can hold for bytes above 127.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!e.is_regular_file() || (ext != ".tif" && ext != ".tiff")) continue;
    const std::string path = e.path().string();
    SCOPED_TRACE(path);
    // Stays 0 when libtiff cannot open the file, which selects the check for a refusal further
    // down.
    int32_t directories = 0;
    if (TIFF* t = OpenQuiet(path, "rc")) {
      // Opening has already read the first directory, so the count starts at 1 and each further
      // successful read adds one. For three directories the call succeeds twice, then returns 0,
      // and the loop leaves 3.
      for (directories = 1; TIFFReadDirectory(t);) ++directories;
      TIFFClose(t);
    }
    // A file that libtiff will not open has to be refused by the page counter as well. Returning 0
    // pages for it would fail here.
    if (directories == 0)
      EXPECT_EQ(MessageOf([&] { PagesOf(path); }), "TIFFOpen");
    else
      EXPECT_EQ(PagesOf(path), directories);
    ++files;
  }
  // Guards against an empty pass: with a wrong or incomplete test data folder the loop would check
  // little or nothing and still succeed.
  EXPECT_GT(files, 50);
}

// ---- The conformance files -----------------------------------------------------

TEST(TiffFiles, LoadWithTheirSizeDepthCodingAndResolution) {
  // The bits are those of the picture in memory, not of the file's samples: the 16-bit gray file
  // is expected at 8, and the 16-bit RGB and the CMYK files at 24. A new row needs the depth after
  // conversion.
  struct Case {
    const char* file;
    TTiffCompression c;
    uint32_t w, h;
    int32_t bits, xdpi, ydpi;
  };
  const Case cases[] = {
      {"G4.TIF", tcGroup4, 2464, 3248, 1, 300, 300},
      {"G31D.TIF", tcGroup3_1d, 2464, 3248, 1, 300, 300},
      {"G32D.TIF", tcGroup3_2d, 2464, 3248, 1, 300, 300},
      {"2.tif", tcGroup4, 2040, 3360, 1, 240, 240},
      {"ccitt_rle_fax.tif", tcGroup3_1d, 1728, 1146, 1, 204, 98},
      {"fax2d.tif", tcGroup3_1d, 1728, 1082, 1, 204, 98},
      {"StripoffsetsAboveShortMaxValue.tif", tcGroup4, 4963, 3609, 1, 300, 300},
      {"tm_CCITT-G4-300dpi-StripByteCounts0.tif", tcGroup4, 2480, 3507, 1, 300, 300},
      {"jim___ah.tif", tcNone, 664, 813, 1, 300, 300},
      {"bitmap-zip-pc.tif", tcDefault, 100, 100, 1, 300, 300},  // Adobe Deflate is not listed
      {"palette1bpp.tif", tcZLib, 100, 100, 1, 0, 0},
      {"flower-minisblack-04.tif", tcNone, 73, 43, 4, 72, 72},
      {"flower-palette-04.tif", tcNone, 73, 43, 4, 72, 72},
      {"flower-palette-08.tif", tcNone, 73, 43, 8, 72, 72},
      {"flower-minisblack-16.tif", tcNone, 73, 43, 8, 72, 72},
      {"cramps.tif", tcPackbits, 800, 607, 8, 72, 72},
      {"gray8-lzw-mac.tif", tcLZW, 100, 100, 8, 300, 300},
      {"gray16-lzw-pc.tif", tcLZW, 100, 100, 8, 300, 300},
      {"jello.tif", tcPackbits, 256, 192, 8, 0, 0},
      {"doc-1211625-8-1.tiff", tcJPEG, 1216, 380, 8, 152, 152},
      {"rgb8-lzw-pc.tif", tcLZW, 100, 100, 24, 300, 300},
      {"rgb8-jpeg-RGB.tif", tcJPEG, 100, 100, 24, 300, 300},
      {"rgb8-jpeg-YCrCb.tif", tcJPEG, 100, 100, 24, 300, 300},
      {"ycbcr-cat.tif", tcLZW, 250, 325, 24, 0, 0},
      {"quad-tile.tif", tcLZW, 512, 384, 24, 0, 0},
      {"oxford.tif", tcLZW, 601, 81, 24, 0, 0},
      {"flower-rgb-contig-16.tif", tcNone, 73, 43, 24, 72, 72},
      {"cmyk8-lzw.tif", tcLZW, 100, 100, 24, 300, 300},
      {"lab8-lzw.tif", tcLZW, 100, 100, 24, 300, 300},
      {"chevron.tif", tcLZW, 56, 149, 24, 96, 96},
      {"unknown-tags.tif", tcPackbits, 100, 37, 24, 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // No row expects tcJPEG2000, so an out-value left unwritten is noticed in every case.
    // tcDefault would not do here, because the Adobe Deflate row expects exactly that.
    TTiffCompression got = tcJPEG2000;
    auto d = LoadFile(TestDataPath(std::string("tiff/") + c.file), 0, &got);
    EXPECT_EQ(got, c.c);
    EXPECT_EQ(d->Width(), c.w);
    EXPECT_EQ(d->Height(), c.h);
    EXPECT_EQ(d->BitCount(), c.bits);
    EXPECT_EQ(d->XResolution(), c.xdpi);
    EXPECT_EQ(d->YResolution(), c.ydpi);
  }
}

TEST(TiffFiles, EveryCodingOfOnePictureGivesTheSamePixels) {
  // Each inner list holds one picture in several codings or layouts. Its first file is the
  // reference for the rest, so if that one decodes wrongly, the whole group fails together.
  const std::vector<std::vector<const char*>> groups = {
      {"go_bw-uncompressed.tiff", "go_bw-packbits.tiff", "go_bw-deflate.tiff", "go_bw-gopher_ccittGroup3.tiff",
       "go_bw-gopher_ccittGroup4.tiff"},
      {"G4.TIF", "G31D.TIF", "G32D.TIF"},
      {"tm_group4.tif", "tm_group3_1d.tif", "tm_group3_2d.tif", "tm_group3_2d_lsb2msb.tif"},
      {"tiger-minisblack-01_g4.tif", "tiger-minisblack-01_g3_1d.tif", "tiger-minisblack-01_g3_2d_fill.tif"},
      {"gray8-packbits-le.tif", "gray8-packbits-be.tif", "gray8-lzw-mac.tif", "gray8-zip-pc.tif"},
      // contiguous strips, planar (whole-image route), FillOrder 2
      {"rgb8-lzw-pc.tif", "rgb8-lzw-mac.tif", "rgb8-zip-pc.tif", "rgb8-separate.tif", "rgb8-lsb2msb.tif"},
  };
  for (const auto& g : groups) {
    auto first = LoadData(std::string("tiff/") + g[0]);
    for (size_t i = 1; i < g.size(); ++i) {
      SCOPED_TRACE(g[i]);
      EXPECT_TRUE(SamePixels(*first, *LoadData(std::string("tiff/") + g[i])));
    }
  }
}

TEST(TiffFiles, SixteenBitGrayKeepsTheHighByte) {
  // The same picture stored with 16 and 8 bits per sample.
  auto g16 = LoadData("tiff/gray16-lzw-pc.tif");
  auto g8 = LoadData("tiff/gray8-lzw-mac.tif");
  EXPECT_EQ(g16->PixelFormat(), pf8bit);
  EXPECT_TRUE(g16->IsPaletteGray());
  int32_t maxDiff = 0;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x)
      maxDiff = std::max(maxDiff, std::abs(g16->GetPixelValue(x, y) - g8->GetPixelValue(x, y)));
  // A difference of one level is allowed because the 8-bit file may have been rounded where the
  // reader cuts off the low byte: 0x12FF gives 0x12 by its high byte, but 0x13 when rounded to the
  // nearest level. A swapped byte order would give far larger differences.
  EXPECT_LE(maxDiff, 1);
}

TEST(TiffFiles, OldJpegIsRefusedAndTheImageKept) {
  for (const char* f : {"tiff/smallliz.tif", "tiff/zackthecat.tif"}) {
    TDIB d;
    // The size and format are chosen to be recognised afterwards. Both are checked, since a load
    // that failed halfway might have changed either one.
    d.New(5, 4, pf1bit, 0, 0);
    TFileStream s(TestDataPath(f), fmOpenRead);
    EXPECT_EQ(MessageOf([&] { d.LoadTIFFFromStream(s, 0, nullptr, nullptr); }),
              "Old JPEG compression is not supported!");
    EXPECT_EQ(d.Width(), 5u);
    EXPECT_EQ(d.PixelFormat(), pf1bit);
  }
}

// ---- Crafted pages ------------------------------------------------------------------

TEST(TiffCrafted, MinIsWhiteBitsAreInvertedUnderABlackWhitePalette) {
  TempFile f("miw");
  TCraft c;
  c.width = 8, c.height = 2, c.bits = 1, c.photometric = PHOTOMETRIC_MINISWHITE;
  // The highest bit of a byte is the leftmost pixel, so 0x80 blackens pixel 0 of row 0 and 0x01
  // blackens pixel 7 of row 1. In the picture index 0 is black, so the bits arrive flipped: 0x80
  // becomes 0x7F, and 0x01 becomes 0xFE.
  Craft(f.Path(), c, {{0x80}, {0x01}});  // bit 1 = black in the file
  auto d = LoadFile(f.Path());
  ASSERT_EQ(d->PixelFormat(), pf1bit);
  EXPECT_TRUE(IsBlack(d->PaletteEntry(0)));
  EXPECT_TRUE(IsWhite(d->PaletteEntry(1)));
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);
  EXPECT_EQ(d->GetPixelValue(1, 0), 1);
  EXPECT_EQ(d->GetPixelValue(7, 1), 0);
  EXPECT_EQ(d->GetPixelValue(6, 1), 1);
}

TEST(TiffCrafted, CcittPagesSayingMinIsBlackReadLikeMinIsWhite) {
  TempFile white("w"), black("b");
  TCraft c;
  c.width = 40, c.height = 6, c.bits = 1, c.compression = COMPRESSION_CCITTFAX4;
  std::vector<std::vector<uint8_t>> rows(6, std::vector<uint8_t>(5, 0));
  // Five bytes make a row of 40 pixels. Byte 1 of row 2 set to 0xF0 marks pixels 8 to 11, and byte
  // 4 of row 3 set to 0x0F marks pixels 36 to 39, the end of the row.
  rows[2][1] = 0xF0, rows[3][4] = 0x0F;
  c.photometric = PHOTOMETRIC_MINISWHITE;
  Craft(white.Path(), c, rows);
  c.photometric = PHOTOMETRIC_MINISBLACK;
  Craft(black.Path(), c, rows);
  auto a = LoadFile(white.Path()), b = LoadFile(black.Path());
  // The same bits went into both files and just the photometric tag differs. CCITT data codes runs
  // of white and black by themselves, so the tag must not turn the picture over.
  EXPECT_TRUE(SamePixels(*a, *b));
  EXPECT_EQ(a->GetPixelValue(8, 2), 0);  // black
  EXPECT_EQ(a->GetPixelValue(0, 0), 1);  // white
}

TEST(TiffCrafted, SixteenBitGrayTakesTheHighByteInvertedWhenMinIsWhite) {
  for (uint16_t photo : {uint16_t(PHOTOMETRIC_MINISBLACK), uint16_t(PHOTOMETRIC_MINISWHITE)}) {
    TempFile f(std::to_string(photo));
    TCraft c;
    c.width = 3, c.height = 1, c.bits = 16, c.photometric = photo;
    // The high and low bytes of each sample differ clearly, so taking the wrong one shows at once:
    // the low bytes would give 0x34, 0x01 and 0xFF instead of 0x12, 0xFF and 0x00.
    const uint16_t samples[3] = {0x1234, 0xFF01, 0x00FF};
    std::vector<uint8_t> row(6);
    // Copied in the machine's own byte order, which is how libtiff takes 16-bit samples from its
    // caller.
    std::memcpy(row.data(), samples, 6);
    Craft(f.Path(), c, {row});
    auto d = LoadFile(f.Path());
    ASSERT_EQ(d->PixelFormat(), pf8bit);
    // Values for min-is-black. For min-is-white each is taken from 255, so 0x12 becomes 0xED.
    // Inverting the full sample first gives the same: 0xFFFF - 0x1234 = 0xEDCB, whose high byte is
    // 0xED.
    const int32_t expect[3] = {0x12, 0xFF, 0x00};
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(d->GetPixelValue(x, 0), photo == PHOTOMETRIC_MINISWHITE ? 255 - expect[x] : expect[x]);
  }
}

TEST(TiffCrafted, TwoBitGrayBecomesTwentyFourBitGray) {
  TempFile f("g2");
  TCraft c;
  c.width = 4, c.height = 1, c.bits = 2;
  Craft(f.Path(), c, {{0x1B}});  // 0, 1, 2, 3
  auto d = LoadFile(f.Path());
  ASSERT_EQ(d->PixelFormat(), pf24bit);
  // The four levels spread evenly over the byte range: v * 255 / 3, or 85 a step.
  const uint8_t expect[4] = {0, 85, 170, 255};
  for (int32_t x = 0; x < 4; ++x) {
    RGBQUAD q = d->GetPixelRGB(x, 0);
    EXPECT_EQ(q.rgbRed, expect[x]);
    EXPECT_EQ(q.rgbGreen, expect[x]);
    EXPECT_EQ(q.rgbBlue, expect[x]);
  }
}

TEST(TiffCrafted, ColourMapsAreScaledOnlyWhenTheyUseSixteenBits) {
  struct Case {
    uint16_t bits;
    uint16_t top;  // a value of entry 1
    TPixelFormat format;
    uint8_t expect;  // its colour in the palette
  };
  // A value of 256 or more marks the map as 16-bit, and it is then scaled by 255 / 65535, rounding
  // down: 32768 gives 127 and 256 gives 0. Below that the values are taken as bytes already, so
  // 200 and 100 stay as they are. The cases lie on both sides of that edge, at 255 and 256.
  const Case cases[] = {
      {8, 200, pf8bit, 200},    {8, 255, pf8bit, 255},    {8, 65535, pf8bit, 255}, {8, 32768, pf8bit, 127},
      {4, 256, pf4bit, 0},      {4, 100, pf4bit, 100},    {1, 65535, pf1bit, 255},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.bits) + " bits, value " + std::to_string(k.top));
    TempFile f(std::to_string(k.bits) + "_" + std::to_string(k.top));
    TCraft c;
    c.width = 2, c.height = 1, c.bits = k.bits, c.photometric = PHOTOMETRIC_PALETTE;
    // A colour map has one entry for each possible index in each of its three channels: 256 for 8
    // bits, 16 for 4 bits and 2 for 1 bit. libtiff reads that many from each array, so shorter
    // vectors would be read past their end.
    const size_t n = size_t(1) << k.bits;
    std::vector<uint16_t> r(n, 0), g(n, 0), b(n, 0);
    r[1] = k.top, g[1] = uint16_t(k.top / 2), b[0] = 7;
    // The lambda holds the vectors by reference, so they must stay alive until the page has been
    // written.
    c.extra = [&](TIFF* t) { TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data()); };
    // pixel 0 = index 0, pixel 1 = index 1
    const std::vector<uint8_t> row = k.bits == 8 ? std::vector<uint8_t>{0, 1}
                                     : k.bits == 4 ? std::vector<uint8_t>{0x01} : std::vector<uint8_t>{0x40};
    // Pixels are packed from the high bits down: at 4 bits 0x01 holds the indexes 0 and 1, and at
    // 1 bit 0x40 is binary 01 followed by padding.
    Craft(f.Path(), c, {row});
    auto d = LoadFile(f.Path());
    ASSERT_EQ(d->PixelFormat(), k.format);
    // The choice is made for the map as a whole, not for each entry. The blue 7 of entry 0 shows
    // it: once entry 1 holds a 16-bit value, the 7 is scaled as well, and 7 * 255 / 65535 rounds
    // down to 0.
    const bool scaled = k.top >= 256;
    const uint8_t g1 = scaled ? uint8_t(uint32_t(k.top / 2) * 255 / 65535) : uint8_t(k.top / 2);
    EXPECT_EQ(d->PaletteEntry(1).rgbRed, k.expect);
    EXPECT_EQ(d->PaletteEntry(1).rgbGreen, g1);
    EXPECT_EQ(d->PaletteEntry(0).rgbBlue, scaled ? 0 : 7);
    EXPECT_EQ(d->GetPixelValue(1, 0), 1);
  }
}

TEST(TiffCrafted, PalettesOfOtherDepthsBecomeTrueColour) {
  TempFile f("p2");
  TCraft c;
  c.width = 4, c.height = 1, c.bits = 2, c.photometric = PHOTOMETRIC_PALETTE;
  // Read down the columns, the entries are blue, red, green and white. The row byte 0x1B holds the
  // indexes 0, 1, 2, 3 in that order, so each pixel shows one entry.
  std::vector<uint16_t> r = {0, 65535, 0, 65535}, g = {0, 0, 65535, 65535}, b = {65535, 0, 0, 65535};
  c.extra = [&](TIFF* t) { TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data()); };
  Craft(f.Path(), c, {{0x1B}});
  auto d = LoadFile(f.Path());
  ASSERT_EQ(d->PixelFormat(), pf24bit);
  EXPECT_EQ(d->GetPixelRGB(0, 0).rgbBlue, 255);
  EXPECT_EQ(d->GetPixelRGB(0, 0).rgbRed, 0);
  EXPECT_EQ(d->GetPixelRGB(1, 0).rgbRed, 255);
  EXPECT_EQ(d->GetPixelRGB(2, 0).rgbGreen, 255);
  EXPECT_TRUE(IsWhite(d->GetPixelRGB(3, 0)));
}

TEST(TiffCrafted, TiledOneAndFourBitGrayKeepTheirDepth) {
  for (uint16_t bits : {uint16_t(1), uint16_t(4)}) {
    for (uint16_t photo : {uint16_t(PHOTOMETRIC_MINISWHITE), uint16_t(PHOTOMETRIC_MINISBLACK)}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, photometric " + std::to_string(photo));
      TempFile f(std::to_string(bits) + "_" + std::to_string(photo));
      TIFF* t = OpenQuiet(f.Path(), "w");
      ASSERT_NE(t, nullptr);
      // A page of 20 x 18 in tiles of 16 x 16 takes four tiles. The right ones carry 4 columns of
      // the page and the lower ones 2 rows, so the reader has to clip at both edges.
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 20);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, 18);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo);
      // Compressed: libtiff 4.5.0 refuses uncompressed tiles without a file mapping.
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
      // The size is asked for once the depth and the tile sides are set, because libtiff works it
      // out from those tags: 32 bytes at 1 bit and 128 at 4 bits.
      std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
      const uint32_t maxv = (1u << bits) - 1;
      // The value the file holds at a page position, used both to write and to check. At 4 bits
      // the pixel at 5, 2 holds (15 + 2) % 16 = 1. The step of 3 from column to column makes a
      // shifted or mirrored tile show.
      auto stored = [&](uint32_t x, uint32_t y) { return (x * 3 + y) % (maxv + 1); };
      for (uint32_t ty = 0; ty < 18; ty += 16)
        for (uint32_t tx = 0; tx < 20; tx += 16) {
          // The pixels are merged in with OR below, so bits left from the previous tile would
          // spoil this one.
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
              // Finds the pixel's place in the packed row. At 4 bits, x = 3 starts at bit 12,
              // which is byte 1 with a shift of 8 - 4 - 4 = 0, the low half. x = 2 starts at bit 8
              // and is shifted by 4 into the high half.
              const uint32_t v = stored(tx + x, ty + y), bit = x * bits;
              tile[y * (16 * bits / 8) + bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
            }
          ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
        }
      TIFFClose(t);
      auto d = LoadFile(f.Path());
      ASSERT_EQ(d->BitCount(), bits);
      for (int32_t y = 0; y < 18; ++y)
        for (int32_t x = 0; x < 20; ++x) {
          const uint32_t v = stored(uint32_t(x), uint32_t(y));
          const uint32_t level = photo == PHOTOMETRIC_MINISWHITE ? maxv - v : v;  // 0 = black
          // Compares gray levels instead of stored indexes, so the test does not depend on how the
          // reader orders its palette. At 4 bits level 5 must show as 5 * 255 / 15 = 85, and at 1
          // bit the levels are 0 and 255.
          ASSERT_EQ(d->GetPixelGray(x, y, gcAverage), level * 255 / maxv) << x << "," << y;
        }
    }
  }
}

TEST(TiffCrafted, CentimetreResolutionsAreConvertedToInches) {
  TempFile f("cm");
  TCraft c;
  c.width = 2, c.height = 2;
  c.extra = [](TIFF* t) {
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 100.0);
  };
  Craft(f.Path(), c, {{1, 2}, {3, 4}});
  auto d = LoadFile(f.Path());
  // An inch is 2.54 cm, so 300 dots per centimetre are 762 per inch, and 100 are 254. The two
  // differ so that swapped axes would be noticed.
  EXPECT_EQ(d->XResolution(), 762);
  EXPECT_EQ(d->YResolution(), 254);
}

TEST(TiffCrafted, RowsPerStripIsTheFilesOrTheHeight) {
  // One variable serves all three loads. The expected values differ from each other, so a load
  // that did not write it would leave a stale number and fail.
  int32_t rps = -1;
  LoadFile(TestDataPath("tiff/go_no_rps.tiff"), 0, nullptr, &rps);
  EXPECT_EQ(rps, 15);  // no tag: the page height
  LoadFile(TestDataPath("tiff/bitonal.tif"), 0, nullptr, &rps);
  EXPECT_EQ(rps, 57);
  LoadFile(TestDataPath("tiff/tiger-minisblack-strip-01.tif"), 0, nullptr, &rps);
  EXPECT_EQ(rps, 819);  // as stored (beyond the height), not the rows of pieces cut by libtiff
}

TEST(TiffCrafted, MinIsWhiteJpegGrayIsNotInvertedTwice) {
  TempFile f("jpg");
  TCraft c;
  c.width = 16, c.height = 16, c.photometric = PHOTOMETRIC_MINISWHITE, c.compression = COMPRESSION_JPEG;
  std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(16, 0));  // all white
  // The border between black and white falls at column 8, where one 8 x 8 JPEG block ends and the
  // next begins, so each block holds a single level and the coding hardly disturbs it.
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 16; ++y) rows[size_t(y)][size_t(x)] = 255;  // left half black
  Craft(f.Path(), c, rows);
  auto d = LoadFile(f.Path());
  ASSERT_EQ(d->PixelFormat(), pf8bit);
  // JPEG is lossy, so the levels are held to limits instead of exact values, at points away from
  // the border. A second inversion would swap the two halves and break both checks.
  EXPECT_LT(d->GetPixelGray(2, 8, gcAverage), 20);
  EXPECT_GT(d->GetPixelGray(13, 8, gcAverage), 235);
}

// ---- Streams and malformed data -------------------------------------------------

TEST(TiffStreams, DataAtPositionZeroIsFoundFromAnyPosition) {
  TMemoryStream m;
  m.LoadFromFile(TestDataPath("cheques/moov_check_front_g4_200dpi.tif"));
  // Leaves the stream in the middle of the data. The load has to go back to the start by itself,
  // or it would take the bytes at 1000 for a header.
  m.SetPosition(1000);
  TDIB d;
  EXPECT_EQ(d.LoadTIFFFromStream(m, 0, nullptr, nullptr), tcGroup4);
  EXPECT_EQ(d.Width(), 1200u);
}

TEST(TiffStreams, NonTiffDataRaisesTIFFOpen) {
  TMemoryStream m;
  // Starts with II, the mark of a little-endian TIFF, but the number 42 that must follow is
  // missing. A check of the first two bytes alone would accept it.
  const char junk[] = "II junk that is not a TIFF at all";
  m.Write(junk, sizeof junk);
  m.SetPosition(0);
  TDIB d;
  EXPECT_EQ(MessageOf([&] { d.LoadTIFFFromStream(m, 0, nullptr, nullptr); }), "TIFFOpen");
  m.SetPosition(0);
  EXPECT_EQ(MessageOf([&] { TDIB::CountTIFFPagesFromStream(m); }), "TIFFOpen");
  TMemoryStream empty;
  EXPECT_EQ(MessageOf([&] { d.LoadTIFFFromStream(empty, 0, nullptr, nullptr); }), "TIFFOpen");
  // Appending to data that is not a TIFF.
  m.SetPosition(0);
  EXPECT_EQ(MessageOf([&] { Pattern(pf1bit)->SaveTIFFToStream(m, true, tcNone, 0, ""); }), "TIFFOpen");
}

TEST(TiffStreams, MalformedFilesRaiseClearExceptionsQuietly) {
  const char* files[] = {"tiff/G3_Premature_EOL.tif", "tiff/tm_incorrect-compression-rle-as-g3.tif",
                         "tiff/tiger-rgb-strip-contig-04.tif"};
  // Capturing begins before the first load and ends at the last check, so it covers the files that
  // raise as well as those that load. Each capture has to be ended by GetCapturedStderr before
  // another can begin.
  testing::internal::CaptureStderr();
  for (const char* f : files) {
    SCOPED_TRACE(f);
    TDIB d;
    TFileStream s(TestDataPath(f), fmOpenRead);
    // The type matters: callers get the library's own exception, whichever step of the reading
    // fails.
    EXPECT_THROW(d.LoadTIFFFromStream(s, 0, nullptr, nullptr), vcl::Exception);
  }
  // Damaged but readable: libtiff's complaints stay quiet.
  EXPECT_EQ(LoadData("tiff/127.tif")->Width(), 2464u);
  EXPECT_EQ(LoadData("tiff/go_invalid-palette-ref.tiff")->Width(), 150u);
  EXPECT_EQ(LoadData("tiff/loop.tif", 1)->Width(), 640u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A file cut short either raises the library's exception or, when the cut
// spares the page's data, loads at its full size; it never crashes.
TEST(TiffStreams, TruncatedFilesNeverCrash) {
  struct Case {
    const char* file;
    const char* whole;        // the size of the untouched page
    const char* outcomes[5];  // cut after 8 and 100 bytes, a third, a half, all but 10 bytes
  };
  const Case cases[] = {
      {"cheques/moov_check_front_g4_200dpi.tif", "1200 x 550",
       {"TIFFOpen", "TIFFOpen", "TIFFOpen", "TIFFOpen", "1200 x 550"}},
      {"tiff/rgb8-lzw-pc.tif", "100 x 100", {"TIFFOpen", "TIFFOpen", "100 x 100", "100 x 100", "100 x 100"}},
      {"tiff/jim___ah.tif", "664 x 813",
       {"TIFFOpen", "TIFFOpen", "TIFFReadEncodedStrip", "TIFFReadEncodedStrip", "TIFFReadEncodedStrip"}},
      {"tiff/quad-jpeg.tif", "512 x 384", {"TIFFOpen", "TIFFOpen", "TIFFOpen", "TIFFOpen", "512 x 384"}},
      {"tiff/multipage.tif", "184 x 808", {"TIFFOpen", "TIFFOpen", "TIFFOpen", "184 x 808", "184 x 808"}},
  };
  // The size of the page read, or the message of the library's exception;
  // any other exception fails the test.
  auto outcome = [](TMemoryStream& s) -> std::string {
    // A new image for each call, so the size returned comes from this load and cannot be left over
    // from an earlier one.
    TDIB d;
    try {
      d.LoadTIFFFromStream(s, 0, nullptr, nullptr);
    } catch (const vcl::Exception& e) {
      return e.what();
    }
    return std::to_string(d.Width()) + " x " + std::to_string(d.Height());
  };
  for (const Case& c : cases) {
    TMemoryStream whole;
    whole.LoadFromFile(TestDataPath(c.file));
    whole.SetPosition(0);
    // The untouched file is read first. If this fails, the results for the cut copies say nothing
    // about truncation.
    EXPECT_EQ(outcome(whole), c.whole) << c.file;
    // The order must match that of outcomes, which is looked up by the same index. Eight bytes
    // leave just the header of a classic TIFF, so no directory can be read from them.
    const int64_t cuts[] = {8, 100, whole.Size() / 3, whole.Size() / 2, whole.Size() - 10};
    for (size_t i = 0; i < std::size(cuts); ++i) {
      SCOPED_TRACE(std::string(c.file) + " cut at " + std::to_string(cuts[i]));
      TMemoryStream part;
      part.Write(whole.Memory(), cuts[i]);
      part.SetPosition(0);
      // The message tells how far reading came: TIFFOpen when the first directory could not be
      // read, TIFFReadEncodedStrip when the directory was found but the data of a strip was not
      // complete.
      EXPECT_EQ(outcome(part), c.outcomes[i]);
    }
  }
}

TEST(TiffStreams, HugePagesAreRefusedBeforeAllocating) {
  // A 200000 x 100000 gray page claimed by a file of a few hundred bytes.
  TMemoryStream m;
  {
    TDIB small;
    small.New(8, 8, pf8bit, 0, 0);
    small.SaveTIFFToStream(m, false, tcLZW, 0, "");
  }
  TempFile f("huge");
  TCraft c;
  // Both sides are within the longest side read, so it is the pixel count that refuses the page:
  // 20,000,000,000 pixels, about 149 times the limit. The product does not fit in 32 bits.
  c.width = 200000, c.height = 100000, c.compression = COMPRESSION_LZW;
  {
    TIFF* t = OpenQuiet(f.Path(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // With one row in each strip, a single written row completes a strip, and the file stays small
    // although it claims 100,000 rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<uint8_t> row(c.width, 0);
    TIFFWriteScanline(t, row.data(), 0, 0);  // one row only; the rest is missing
    TIFFClose(t);
  }
  TDIB d;
  d.New(2, 2, pf1bit, 0, 0);
  TFileStream s(f.Path(), fmOpenRead);
  EXPECT_EQ(MessageOf([&] { d.LoadTIFFFromStream(s, 0, nullptr, nullptr); }),
            "TIFF error: a 200000 x 100000 page is larger than the largest picture read (134217728 pixels, 512 MiB)");
  EXPECT_EQ(d.Width(), 2u);
}

// ---- Pages read in pieces ------------------------------------------------------

// A page of gray and alpha (which takes libtiff's RGBA reader), written
// with libtiff in strips of 64 rows or tiles of 128 x 128, the file's rows
// in the given orientation; each pixel tells its row and column apart.
void WriteGrayAlphaPage(const std::string& path, uint32_t width, uint32_t height, uint16_t orientation, bool tiled) {
  TIFF* t = OpenQuiet(path, "w");
  // In a helper such as this, ASSERT_NE leaves just the helper. The calling test goes on, and then
  // meets a missing or incomplete file.
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 2);
  const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  // The sum is cut to its low byte: at column 10, row 20 it is 70 + 260 + 5 = 335, stored as 79.
  // The last term changes every 16 rows and makes the pattern of the rows less regular, so that
  // misplaced bands show.
  const auto value = [](uint32_t x, uint32_t y) { return uint8_t(x * 7 + y * 13 + (y >> 4) * 5); };
  if (!tiled) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    std::vector<uint8_t> row(size_t(width) * 2);
    for (uint32_t y = 0; y < height; ++y) {
      // Alpha is 255 throughout. libtiff's RGBA reader multiplies unassociated alpha into the
      // colour, and full opacity leaves the gray as it was written.
      for (uint32_t x = 0; x < width; ++x) row[2 * x] = value(x, y), row[2 * x + 1] = 255;
      ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
    }
  } else {
    constexpr uint32_t kTile = 128;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
    std::vector<uint8_t> tile(size_t(kTile) * kTile * 2);
    for (uint32_t ty = 0; ty < height; ty += kTile)
      for (uint32_t tx = 0; tx < width; tx += kTile) {
        for (uint32_t y = 0; y < kTile; ++y)
          for (uint32_t x = 0; x < kTile; ++x) {
            // Tiles are written whole. In the bottom row of tiles the pattern simply runs on below
            // the page, and readers ignore that part.
            tile[2 * (size_t(y) * kTile + x)] = value(tx + x, ty + y);
            tile[2 * (size_t(y) * kTile + x) + 1] = 255;
          }
        ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, 0), 0);
      }
  }
  TIFFClose(t);
}

// Pages larger than one band of the RGBA reader are read band by band into
// the rows that libtiff's reading of the whole page gives, whatever their
// orientation, in strips and in tiles (a band holds 4 Mi pixels of the
// reader: one band and part of a second here).
TEST(TiffPieces, RgbaPagesReadInBandsAsLibtiffReadsTheWholePage) {
  // At 1,536 pixels a row, 4 Mi pixels hold 2,730 full rows, so at least 270 rows are left for a
  // second band. The height also leaves 56 rows in the last strip of 64 and in the last tiles of
  // 128.
  constexpr uint32_t kWidth = 1536, kHeight = 3000;  // 4,608,000 pixels, neither strips nor tiles end at the bottom
  struct Case {
    uint16_t orientation;
    bool tiled;
  };
  // Strips go through all eight orientations. Tiles are tried with the first row at the top and at
  // the bottom.
  const Case cases[] = {{ORIENTATION_TOPLEFT, false},  {ORIENTATION_TOPRIGHT, false}, {ORIENTATION_BOTRIGHT, false},
                        {ORIENTATION_BOTLEFT, false},  {ORIENTATION_LEFTTOP, false},  {ORIENTATION_RIGHTTOP, false},
                        {ORIENTATION_RIGHTBOT, false}, {ORIENTATION_LEFTBOT, false},  {ORIENTATION_TOPLEFT, true},
                        {ORIENTATION_BOTLEFT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (c.tiled ? ", tiles" : ", strips"));
    TempFile f("bands");
    WriteGrayAlphaPage(f.Path(), kWidth, kHeight, c.orientation, c.tiled);
    std::vector<uint32_t> raster(size_t(kWidth) * kHeight);
    {
      TIFF* t = OpenQuiet(f.Path(), "r");
      ASSERT_NE(t, nullptr);
      ASSERT_TRUE(TIFFReadRGBAImage(t, kWidth, kHeight, raster.data(), 1));
      TIFFClose(t);
    }
    const std::unique_ptr<TDIB> d = LoadFile(f.Path());
    // The sides are expected as stored even for the orientations that exchange rows and columns,
    // since the comparison is with libtiff's raster, which keeps them so.
    ASSERT_EQ(d->Width(), kWidth);
    ASSERT_EQ(d->Height(), kHeight);
    ASSERT_EQ(d->PixelFormat(), pf8bit);
    // Differences are counted and checked once for each page, because an expectation for each of
    // 4.6 million pixels would be slow and could flood the output.
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = d->ScanLine(int32_t(y));
      // libtiff fills the raster from the bottom up, so picture row 0 is compared with raster row
      // 2,999.
      const uint32_t* whole = raster.data() + size_t(kHeight - 1 - y) * kWidth;  // bottom row first
      // Red alone is enough, as the three colours of a gray pixel are equal.
      for (uint32_t x = 0; x < kWidth; ++x) wrong += row[x] != TIFFGetR(whole[x]);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// A strip larger than the reader decodes whole is read row by row into the
// picture, to the same pixels: gray and colour in one strip, and strips of
// many rows of which the last is short.
TEST(TiffPieces, LargeStripsAreReadRowByRow) {
  struct Case {
    uint32_t width, height;
    uint16_t samples, compression;
    // Zero leaves the tag to the crafting helper, and the page is then expected to be one strip of
    // its full height.
    uint32_t rowsPerStrip;
  };
  // The third page is cut into strips of 2,000, 2,000 and 1 rows, the fourth into 4,097 and 103.
  // The first two are a single strip each, of 17,220,000 and 18,000,000 bytes decoded.
  const Case cases[] = {{4100, 4200, 1, COMPRESSION_LZW, 0},
                        {3000, 2000, 3, COMPRESSION_ADOBE_DEFLATE, 0},
                        {3000, 4001, 3, COMPRESSION_NONE, 2000},
                        {4096, 4200, 1, COMPRESSION_PACKBITS, 4097}};
  // The term k * 85 keeps the three samples of a pixel apart, so swapped channels show. Without x
  // >> 8 the pattern would repeat every 256 columns, and a shift by that much would go unseen.
  const auto value = [](uint32_t x, uint32_t y, uint32_t k) { return uint8_t(x * 3 + y * 11 + k * 85 + (x >> 8)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.samples);
    // Proves that the case is about large strips. If the limit were raised above these sizes, the
    // pages would be decoded whole and the test would pass without reaching the reading by rows.
    ASSERT_GT(uint64_t(c.width) * c.samples * (c.rowsPerStrip == 0 ? c.height : c.rowsPerStrip),
              readerbudgets::kTiffStripPieceBytes);
    TempFile f("strip");
    TCraft craft;
    craft.width = c.width, craft.height = c.height, craft.samples = c.samples, craft.compression = c.compression;
    craft.photometric = c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (c.rowsPerStrip != 0) craft.extra = [&c](TIFF* t) { TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip); };
    std::vector<std::vector<uint8_t>> rows(c.height, std::vector<uint8_t>(size_t(c.width) * c.samples));
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        for (uint32_t k = 0; k < c.samples; ++k) rows[y][size_t(x) * c.samples + k] = value(x, y, k);
    Craft(f.Path(), craft, rows);
    int32_t rps = 0;
    const std::unique_ptr<TDIB> d = LoadFile(f.Path(), 0, nullptr, &rps);
    ASSERT_EQ(d->Width(), c.width);
    ASSERT_EQ(d->Height(), c.height);
    EXPECT_EQ(rps, int32_t(c.rowsPerStrip == 0 ? c.height : c.rowsPerStrip));
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < c.height; ++y) {
      // Rows are taken straight from the picture's memory, where colour lies as blue, green, red.
      // Byte 3 * x is therefore compared with sample 2 of the file, and byte 3 * x + 2 with sample
      // 0.
      const uint8_t* row = d->ScanLine(int32_t(y));
      for (uint32_t x = 0; x < c.width; ++x)
        if (c.samples == 1)
          wrong += row[x] != value(x, y, 0);
        else  // blue, green, red
          wrong += row[3 * x] != value(x, y, 2) || row[3 * x + 1] != value(x, y, 1) || row[3 * x + 2] != value(x, y, 0);
    }
    EXPECT_EQ(wrong, 0u);
  }
}
