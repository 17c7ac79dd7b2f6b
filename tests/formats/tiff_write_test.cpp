// TIFF writing: round trips for every depth and coding, the photometric
// value of 1-bit pages, the Software and DateTime tags, appending pages, and
// streams that refuse the data.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>

#include "tiff_fixtures.h"

using namespace tifftest;

// ---- Writing -------------------------------------------------------------------

TEST(TiffWrite, EveryDepthAndCodingRoundTrips) {
  // c is the coding asked for and reported the one the loader must name afterwards. They differ
  // where the writer chooses for itself: at 1 bit tcDefault comes back as tcGroup4 and tcJPEG2000
  // as tcNone, while at 4 bits tcDefault comes back as tcPackbits.
  struct Case {
    TPixelFormat f;
    TTiffCompression c, reported;
  };
  const Case cases[] = {
      {pf1bit, tcNone, tcNone},           {pf1bit, tcPackbits, tcPackbits}, {pf1bit, tcGroup3_1d, tcGroup3_1d},
      {pf1bit, tcGroup3_2d, tcGroup3_2d}, {pf1bit, tcGroup4, tcGroup4},     {pf1bit, tcZLib, tcZLib},
      {pf1bit, tcLZW, tcLZW},             {pf1bit, tcDefault, tcGroup4},    {pf1bit, tcJPEG2000, tcNone},
      {pf4bit, tcNone, tcNone},           {pf4bit, tcDefault, tcPackbits},  {pf4bit, tcLZW, tcLZW},
      {pf4bit, tcZLib, tcZLib},           {pf8bit, tcNone, tcNone},         {pf8bit, tcPackbits, tcPackbits},
      {pf8bit, tcLZW, tcLZW},             {pf8bit, tcZLib, tcZLib},         {pf24bit, tcNone, tcNone},
      {pf24bit, tcPackbits, tcPackbits},  {pf24bit, tcLZW, tcLZW},          {pf24bit, tcZLib, tcZLib},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(int(k.f)) + " / " + std::to_string(int(k.c)));
    auto src = Pattern(k.f);
    // Starts as tcDefault, which no row of the table expects, so a result that is never filled in
    // fails the comparison.
    TTiffCompression reported = tcDefault;
    auto back = RoundTrip(*src, k.c, &reported);
    EXPECT_EQ(reported, k.reported);
    EXPECT_EQ(back->PixelFormat(), k.f);
    EXPECT_TRUE(SamePixels(*src, *back));
    EXPECT_EQ(back->XResolution(), 200);
    EXPECT_EQ(back->YResolution(), 150);
    if (k.f == pf1bit) {
      EXPECT_TRUE(SameAppearance(*src, *back));
    }
  }
}

TEST(TiffWrite, JpegIsCloseAndReportsEightRowsPerStrip) {
  for (TPixelFormat f : {pf8bit, pf24bit}) {
    auto src = std::make_unique<TDIB>();
    src->New(48, 40, f, 300, 300);
    // The ramps stay inside a byte: x * 4 ends at 188, x * 5 at 235 and y * 6 at 234. A wrap from
    // 255 to 0 would put a hard edge in the picture, which JPEG reproduces badly.
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 48; ++x) src->SetPixelValue(x, y, f == pf8bit ? x * 4 : int32_t(RGB(uint8_t(x * 5), uint8_t(y * 6), 90)));
    TTiffCompression reported = tcNone;
    int32_t rps = 0;
    auto back = RoundTrip(*src, tcDefault, &reported, &rps, 32);
    EXPECT_EQ(reported, tcJPEG);
    EXPECT_EQ(rps, 8);
    ASSERT_EQ(back->PixelFormat(), f);
    // JPEG is lossy, so pixels are not compared for equality. The largest difference of a single
    // channel over the whole picture is kept and checked once against the limit.
    int32_t worst = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 48; ++x) {
        RGBQUAD a = src->GetPixelRGB(x, y), b = back->GetPixelRGB(x, y);
        worst = std::max({worst, std::abs(a.rgbRed - b.rgbRed), std::abs(a.rgbGreen - b.rgbGreen),
                          std::abs(a.rgbBlue - b.rgbBlue)});
      }
    EXPECT_LE(worst, 24);
  }
}

// The page comes back as pf24bit, so stored pixel values have another layout than the source and
// the comparison is by displayed colour.
TEST(TiffWrite, FifteenSixteenAndThirtyTwoBitImagesAreWrittenAsRgb) {
  for (TPixelFormat f : {pf15bit, pf16bit, pf32bit}) {
    SCOPED_TRACE(int(f));
    auto src = Pattern(f);
    TTiffCompression reported = tcDefault;
    auto back = RoundTrip(*src, tcLZW, &reported);
    EXPECT_EQ(reported, tcLZW);
    EXPECT_EQ(back->PixelFormat(), pf24bit);
    EXPECT_TRUE(SameAppearance(*src, *back));
    EXPECT_EQ(back->XResolution(), 200);
  }
}

TEST(TiffWrite, OneBitPhotometricFollowsTheCodingAndTheAppearanceIsKept) {
  // The fax codings must store white as 0 and the other two black as 0. tcDefault belongs with the
  // fax codings because it means Group 4 at 1 bit.
  struct Case {
    TTiffCompression c;
    uint16_t photometric;
  };
  for (const Case& k : {Case{tcDefault, PHOTOMETRIC_MINISWHITE}, Case{tcGroup3_1d, PHOTOMETRIC_MINISWHITE},
                        Case{tcNone, PHOTOMETRIC_MINISBLACK}, Case{tcLZW, PHOTOMETRIC_MINISBLACK}}) {
    // Both palette orders must give the same tag, so the tag depends on the coding alone and the
    // writer has to adapt the bits to keep the look.
    for (bool normalized : {false, true}) {
      SCOPED_TRACE(std::to_string(int(k.c)) + (normalized ? " white first" : " black first"));
      auto src = Pattern(pf1bit);
      if (normalized) src->InvertPaletteAnPixels();  // same look, palette white, black
      ASSERT_EQ(src->IsPaletteNormalized(), normalized);
      TempFile f(std::to_string(int(k.c)) + std::to_string(normalized));
      src->SaveTIFFToFile(f.Path(), false, k.c, 0, "");
      TIFF* t = OpenQuiet(f.Path(), "r");
      ASSERT_NE(t, nullptr);
      // 99 is neither photometric value (white-is-zero is 0, black-is-zero is 1), so a tag that
      // cannot be read fails the check.
      uint16_t photo = 99;
      TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
      TIFFClose(t);
      EXPECT_EQ(photo, k.photometric);
      EXPECT_TRUE(SameAppearance(*src, *LoadFile(f.Path())));
    }
  }
}

TEST(TiffWrite, ColourPalettesAreWrittenAsColourMaps) {
  auto src = Pattern(pf8bit);
  // RGBQUAD lists blue, green, red, so this entry has blue 10 and red 30. Unequal channels reveal
  // a swap of red and blue on the way through the colour map; entry 4, left alone, must keep its
  // value.
  src->SetPaletteEntry(3, RGBQUAD{10, 200, 30, 0});
  auto back = RoundTrip(*src, tcNone);
  EXPECT_TRUE(SamePixels(*src, *back));
  EXPECT_TRUE(SameAppearance(*src, *back));
  EXPECT_EQ(back->PaletteEntry(3).rgbGreen, 200);
  EXPECT_EQ(back->PaletteEntry(3).rgbRed, 30);
  EXPECT_EQ(back->PaletteEntry(4).rgbGreen, 4);
}

TEST(TiffWrite, LongSoftwareTextIsReadWhole) {
  // No caller can size a buffer before loading: the text arrives whole in a
  // string, here 1,000 characters; no string at all is fine too.
  const std::string text = std::string(1000, 'a') + "z";
  TMemoryStream m;
  Pattern(pf1bit)->SaveTIFFToStream(m, false, tcNone, 0, text);
  std::string author = "before";
  m.SetPosition(0);
  TDIB d;
  d.LoadTIFFFromStream(m, 0, nullptr, &author);
  EXPECT_EQ(author, text);
  m.SetPosition(0);
  EXPECT_EQ(d.LoadTIFFFromStream(m, 0, nullptr, nullptr), tcNone);
  // Emptied so that the text left by the first load cannot satisfy the check on the general
  // loader.
  author.clear();
  m.SetPosition(0);
  d.LoadFromStream(m, 0, 0, nullptr, false, nullptr, &author);
  EXPECT_EQ(author, text);
}

TEST(TiffWrite, SoftwareAndDateTimeTags) {
  auto src = Pattern(pf1bit);
  TempFile f("tags"), g("none");
  const std::time_t before = std::time(nullptr);
  src->SaveTIFFToFile(f.Path(), false, tcGroup4, 0, "Vantrel Imaging Library");
  src->SaveTIFFToFile(g.Path(), false, tcGroup4, 0, "");
  TIFF* t = OpenQuiet(f.Path(), "r");
  ASSERT_NE(t, nullptr);
  const char* software = nullptr;
  const char* when = nullptr;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_SOFTWARE, &software));
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_DATETIME, &when));
  EXPECT_STREQ(software, "Vantrel Imaging Library");
  // The strings returned by TIFFGetField belong to the open TIFF handle, so the stamp is copied
  // before TIFFClose.
  const std::string stamp = when;
  TIFFClose(t);
  // Each d stands for a digit and the other characters must match exactly, 19 in all. The length
  // is asserted first because the loop indexes stamp by positions of shape.
  const std::string shape = "dddd:dd:dd dd:dd:dd";
  ASSERT_EQ(stamp.size(), shape.size()) << stamp;
  for (size_t i = 0; i < shape.size(); ++i)
    EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0 : stamp[i] == shape[i])
        << stamp;
  std::tm tm{};
  localtime_r(&before, &tm);
  EXPECT_EQ(stamp.substr(0, 4), std::to_string(tm.tm_year + 1900));

  std::string author = "x";
  LoadFile(f.Path(), 0, nullptr, nullptr, &author);
  EXPECT_EQ(author, "Vantrel Imaging Library");
  // author still holds the text of the first file here, so a load without a Software tag must
  // clear it, not leave it alone.
  LoadFile(g.Path(), 0, nullptr, nullptr, &author);
  EXPECT_EQ(author, "");
  t = OpenQuiet(g.Path(), "r");
  EXPECT_FALSE(TIFFGetField(t, TIFFTAG_SOFTWARE, &software));
  TIFFClose(t);
}

TEST(TiffWrite, AppendingAddsPages) {
  // Depths and sizes differ, so pages stored or read in the wrong order do not compare equal.
  auto a = Pattern(pf1bit), b = Pattern(pf8bit, 20, 30), c = Pattern(pf24bit, 9, 9);
  TempFile f("append");
  a->SaveTIFFToFile(f.Path(), true, tcDefault, 0, "");  // missing file: created
  EXPECT_EQ(PagesOf(f.Path()), 1);
  b->SaveTIFFToFile(f.Path(), true, tcLZW, 0, "");
  c->SaveTIFFToFile(f.Path(), true, tcNone, 0, "");
  EXPECT_EQ(PagesOf(f.Path()), 3);
  EXPECT_TRUE(SameAppearance(*a, *LoadFile(f.Path(), 0)));
  EXPECT_TRUE(SamePixels(*b, *LoadFile(f.Path(), 1)));
  EXPECT_TRUE(SamePixels(*c, *LoadFile(f.Path(), 2)));

  c->SaveTIFFToFile(f.Path(), false, tcNone, 0, "");  // no append: replaced
  EXPECT_EQ(PagesOf(f.Path()), 1);

  // The stream lives in a scope of its own, so the file is closed with zero bytes before the page
  // is appended.
  TempFile e("empty");
  { TFileStream make(e.Path(), fmCreate); }
  b->SaveTIFFToFile(e.Path(), true, tcNone, 0, "");  // empty file: a new TIFF
  EXPECT_EQ(PagesOf(e.Path()), 1);
  EXPECT_TRUE(SamePixels(*b, *LoadFile(e.Path())));

  // On a memory stream, as the PDF writer does it.
  TMemoryStream m;
  // The first append meets an empty stream and starts a TIFF; the second follows without a rewind
  // in between.
  a->SaveTIFFToStream(m, true, tcGroup4, 0, "");
  b->SaveTIFFToStream(m, true, tcPackbits, 0, "");
  m.SetPosition(0);
  EXPECT_EQ(TDIB::CountTIFFPagesFromStream(m), 2);
}

TEST(TiffWrite, AnImageWithoutRowsRaisesIntegerOverflow) {
  TDIB empty;
  TMemoryStream m;
  EXPECT_THROW(empty.SaveTIFFToStream(m, false, tcNone, 0, ""), EIntOverflow);
  TDIB noRows;
  noRows.New(10, 0, pf8bit, 0, 0);
  EXPECT_THROW(noRows.SaveTIFFToStream(m, false, tcNone, 0, ""), EIntOverflow);
  // Both refusals must come before a byte reaches the stream.
  EXPECT_EQ(m.Size(), 0);
  TDIB noColumns;
  noColumns.New(0, 4, pf8bit, 0, 0);
  EXPECT_THROW(noColumns.SaveTIFFToStream(m, false, tcNone, 0, ""), vcl::Exception);
}

// A memory stream that takes only its first `room` bytes.
class TShortStream : public TMemoryStream {
public:
  explicit TShortStream(int64_t room) : room_(room) {}
  // The limit is on position, not on the total written, so going back to overwrite earlier bytes
  // still works. With room 5000 at position 4990, a write of 100 takes 10 and returns 10; at or
  // past the limit it returns 0.
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, room_ - Position()));
    return n == 0 ? 0 : TMemoryStream::Write(buffer, n);
  }

private:
  int64_t room_;
};

TEST(TiffWrite, AStreamThatCannotTakeThePageRaises) {
  auto big = Pattern(pf24bit, 300, 200);
  // The pixels alone need 300 x 200 x 3 = 180,000 bytes uncompressed, so even 179,000 is too
  // little. The smaller sizes run out at the start, just after the 8-byte TIFF header, and among
  // the early rows of 900 bytes.
  for (int64_t room : {int64_t(0), int64_t(16), int64_t(5000), int64_t(179000)}) {
    SCOPED_TRACE(room);
    TShortStream s(room);
    EXPECT_THROW(big->SaveTIFFToStream(s, false, tcNone, 0, ""), vcl::Exception);
  }
}

TEST(TiffWrite, CodingsTheDepthCannotTakeAreRefused) {
  auto gray = Pattern(pf8bit);
  TMemoryStream m;
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text. Group 4 codes two-level rows, and the refusal is expected at the first row.
  EXPECT_EQ(MessageOf([&] { gray->SaveTIFFToStream(m, false, tcGroup4, 0, ""); }).rfind("TIFFWriteScanLine, row 0", 0),
            0u);
}

