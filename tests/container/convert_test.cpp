// Pixel-format conversion: the setter's chains and the one-step converters.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "KernelTests.h"
#include "TestSupport.h"
#include "container/WeighedGrayKernels.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// The two resolutions differ so that a conversion that swaps or merges them is noticed.
// ExpectLayoutOf relies on these same numbers.
std::unique_ptr<TDIB> Image(TPixelFormat pf, int w = 5, int h = 3) {
  auto dib = std::make_unique<TDIB>();
  dib->New(w, h, pf, 300, 150);
  return dib;
}


std::unique_ptr<TDIB> Filled24(int32_t value, int w = 5, int h = 3) {
  auto dib = Image(pf24bit, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dib->SetPixelValue(x, y, value);
  return dib;
}

// The layout New gives for the format, with the format's standard palette.
void ExpectLayoutOf(const TDIB& dib, TPixelFormat pf) {
  // The expected sizes come from a fresh image of the same dimensions instead of being computed
  // here. The checked image must come from Image or Filled24, since the resolutions 300 and 150
  // are expected below.
  auto ref = Image(pf, int(dib.Width()), int(dib.Height()));
  EXPECT_EQ(dib.PixelFormat(), pf == pf15bit ? pf16bit : pf);
  EXPECT_EQ(dib.MemorySize(), ref->MemorySize());
  EXPECT_EQ(dib.BytesPerLine(), ref->BytesPerLine());
  EXPECT_EQ(dib.Header()->biSizeImage, ref->Header()->biSizeImage);
  EXPECT_EQ(dib.Header()->biClrUsed, uint32_t(dib.Colors()));
  EXPECT_EQ(dib.XResolution(), 300);
  EXPECT_EQ(dib.YResolution(), 150);
}

// A bitmap file of the test data, read whole and copied into a block of its
// own, since a view of the file's bytes cannot be converted in place.
std::unique_ptr<TDIB> LoadBitmap(const std::string& name) {
  // Binary mode matters: on Windows, text mode would change line-end bytes inside the pixel data.
  std::ifstream in(TestDataPath("bmp/g/" + name), std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The view only refers to the bytes, so it is declared after them and goes first. The duplicate
  // owns its block and can outlive both.
  TDIB view;
  view.InitFromFilePointer(bytes.data());
  return view.Duplicate();
}

// The reserved byte is left out because it is not part of the colour.
bool SameColour(const RGBQUAD& a, const RGBQUAD& b) {
  return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

}  // namespace

TEST(Convert, TwentyFourToEightUsesTheWeighedTables) {
  auto white = Filled24(0xFFFFFF);
  white->SetPixelFormat(pf8bit);
  ExpectLayoutOf(*white, pf8bit);
  EXPECT_TRUE(white->IsPaletteNormalized());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(white->GetPixelValue(x, y), 254);
  // Red weighs 0.30, and 76.5 comes out as 76.
  auto red = Filled24(Rgb(255, 0, 0));
  red->SetPixelFormat(pf8bit);
  EXPECT_EQ(red->GetPixelValue(4, 2), 76);
}

TEST(Convert, TwentyFourToOneAndFour) {
  // Ten pixels need two bytes per row, so the check at x = 9 also covers a partly filled last
  // byte. The limit between black and white lies exactly between the two grays set below.
  auto dib = Filled24(0xFFFFFF, 10, 2);
  dib->SetPixelValue(0, 0, Rgb(127, 127, 127));  // weighed 127: black
  dib->SetPixelValue(1, 0, Rgb(128, 128, 128));  // weighed 128: white
  dib->SetPixelFormat(pf1bit);
  ExpectLayoutOf(*dib, pf1bit);
  EXPECT_EQ(dib->GetPixelValue(0, 0), 0);
  EXPECT_EQ(dib->GetPixelValue(1, 0), 1);
  EXPECT_EQ(dib->GetPixelValue(9, 1), 1);
  // Conversion to one bit gives the black-first palette.
  EXPECT_EQ(dib->GetWhiteValue(), 1);
  EXPECT_EQ(dib->GetBlackValue(), 0);

  auto ramp = Image(pf8bit);
  // The nearest level is 200 / 17 = 11.8, so 12, whose gray is 12 x 17 = 204.
  ramp->SetPixelValue(0, 0, 200);
  ramp->SetPixelFormat(pf4bit);
  ExpectLayoutOf(*ramp, pf4bit);
  EXPECT_EQ(ramp->GetPixelValue(0, 0), 12);
  EXPECT_EQ(ramp->PaletteEntry(12).rgbRed, 204);
  EXPECT_TRUE(ramp->IsPaletteNormalized());
}

TEST(Convert, ToSixteenBitIsFiveFiveFive) {
  auto dib = Filled24(Rgb(255, 128, 0));
  dib->SetPixelFormat(pf16bit);
  ExpectLayoutOf(*dib, pf16bit);
  // Each channel loses its lowest three bits: 255 gives 31, 128 gives 16 and 0 stays 0. The word
  // is 31 x 1024 + 16 x 32 = 32256.
  EXPECT_EQ(dib->GetPixelValue(2, 1), 32256);

  // A gray goes into all three five-bit fields: 255 becomes 31 in each, and 100 becomes 100 / 8 =
  // 12.
  auto gray = Image(pf8bit);
  gray->SetPixelValue(0, 0, 255);
  gray->SetPixelValue(1, 0, 100);
  gray->SetPixelFormat(pf16bit);
  EXPECT_EQ(gray->GetPixelValue(0, 0), 32767);
  EXPECT_EQ(gray->GetPixelValue(1, 0), 12 * 1024 + 12 * 32 + 12);
}

TEST(Convert, SixteenToEightIsTheWeighedGrayOfTheWord) {
  auto dib = Image(pf16bit);
  dib->SetPixelValue(0, 0, 32767);
  // Full red in five bits must widen to 255 before weighing to reach 76; a plain shift to 248
  // would give 74.
  dib->SetPixelValue(1, 0, 31 << 10);
  dib->SetPixelValue(2, 0, 0x8000);  // the unused top bit alone is black
  dib->SetPixelFormat(pf8bit);
  EXPECT_EQ(dib->GetPixelValue(0, 0), 254);
  EXPECT_EQ(dib->GetPixelValue(1, 0), 76);
  EXPECT_EQ(dib->GetPixelValue(2, 0), 0);
  EXPECT_TRUE(dib->IsPaletteNormalized());
}

TEST(Convert, ToTwentyFourThroughThePalette) {
  auto d8 = Image(pf8bit);
  // RGBQUAD lists blue first, so this is red 3, green 2, blue 1. The unequal parts show whether
  // the order survives.
  d8->SetPaletteEntry(7, RGBQUAD{1, 2, 3, 0});
  d8->SetPixelValue(4, 2, 7);
  d8->SetPixelValue(3, 2, 200);
  d8->SetPixelFormat(pf24bit);
  ExpectLayoutOf(*d8, pf24bit);
  EXPECT_EQ(d8->GetPixelValue(4, 2), Rgb(3, 2, 1));
  EXPECT_EQ(d8->GetPixelValue(3, 2), Rgb(200, 200, 200));

  auto d4 = Image(pf4bit);  // ramp 0, 16 .. 240: index x 16
  d4->SetPixelValue(1, 1, 9);
  d4->SetPixelFormat(pf24bit);
  EXPECT_EQ(d4->GetPixelValue(1, 1), Rgb(144, 144, 144));

  auto d1 = Image(pf1bit, 10, 2);
  d1->SetPixelValue(3, 1, 1);
  d1->SetPixelFormat(pf24bit);
  EXPECT_EQ(d1->GetPixelValue(3, 1), 0xFFFFFF);
  EXPECT_EQ(d1->GetPixelValue(2, 1), 0);

  auto d32 = Image(pf32bit);
  // The fourth byte is set to show that it is dropped and does not leak into the colour.
  d32->SetPixelValue(0, 0, int32_t(0xAB102030u));
  d32->SetPixelFormat(pf24bit);
  EXPECT_EQ(d32->GetPixelValue(0, 0), 0x102030);
  d32 = Image(pf32bit);
  // Red weighs 76, which is below 128, so it ends as black.
  d32->SetPixelValue(0, 0, Rgb(255, 0, 0));
  d32->SetPixelFormat(pf1bit);  // through 24 and 8 bits
  EXPECT_EQ(d32->PixelFormat(), pf1bit);
  EXPECT_EQ(d32->GetPixelValue(0, 0), 0);
}

TEST(Convert, BothOneBitPolaritiesGiveTheSamePicture) {
  // The same picture is stored twice, once with each palette order and with the indices inverted
  // to match. A converter that read the bit and ignored the palette would give one of them as a
  // negative.
  auto blackFirst = Image(pf1bit, 11, 3);
  auto whiteFirst = Image(pf1bit, 11, 3);
  whiteFirst->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  whiteFirst->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x) {
      // A period of three does not line up with bytes, so a shifted bit or byte changes the
      // result. The width of 11 leaves the last byte partly used.
      bool black = (x + y) % 3 == 0;
      blackFirst->SetPixelValue(x, y, black ? 0 : 1);
      whiteFirst->SetPixelValue(x, y, black ? 1 : 0);
    }
  for (TPixelFormat pf : {pf8bit, pf4bit, pf24bit, pf16bit}) {
    auto a = blackFirst->Duplicate();
    auto b = whiteFirst->Duplicate();
    a->SetPixelFormat(pf);
    b->SetPixelFormat(pf);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 11; ++x) {
        ASSERT_EQ(a->GetPixelValue(x, y), b->GetPixelValue(x, y)) << int(pf) << " at " << x << "," << y;
        // Comparing the two results with each other would miss an error common to both, so the
        // gray is also checked against the pattern itself.
        ASSERT_EQ(a->GetPixelGray(x, y, gcAverage), (x + y) % 3 == 0 ? 0 : 255) << int(pf);
      }
  }
}

TEST(Convert, FourBitGrayAndMono) {
  auto d4 = Image(pf4bit);
  d4->SetPixelValue(0, 0, 15);
  d4->SetPixelValue(1, 0, 1);
  // The mean of this colour is 60 while its weighed gray would be 65, so the value tells which
  // rule a palette entry follows.
  d4->SetPaletteEntry(1, RGBQUAD{30, 60, 90, 0});
  auto toEight = d4->Duplicate();
  toEight->SetPixelFormat(pf8bit);
  EXPECT_EQ(toEight->GetPixelValue(0, 0), 240);
  EXPECT_EQ(toEight->GetPixelValue(1, 0), 60);  // (30 + 60 + 90) div 3
  // This step does not go by a gray limit of 128: index 1 shows gray 60 and still becomes 1, while
  // index 0 stays 0.
  d4->SetPixelFormat(pf1bit);
  EXPECT_EQ(d4->GetPixelValue(0, 0), 1);
  EXPECT_EQ(d4->GetPixelValue(1, 0), 1);
  EXPECT_EQ(d4->GetPixelValue(2, 0), 0);

  // The two values go to the ends of the 4-bit range, 0 and 15.
  auto d1 = Image(pf1bit, 3, 1);
  d1->SetPixelValue(1, 0, 1);
  d1->SetPixelFormat(pf4bit);
  EXPECT_EQ(d1->GetPixelValue(0, 0), 0);
  EXPECT_EQ(d1->GetPixelValue(1, 0), 15);
  EXPECT_TRUE(d1->IsPaletteNormalized());
}

TEST(Convert, SilentNoOpsAndRefusals) {
  struct Case {
    TPixelFormat from, to;
  };
  // For these pairs the setter returns without an exception and without a change, so a caller must
  // read PixelFormat to learn whether anything happened. Pairs with equal formats belong here too.
  const Case noOps[] = {{pf15bit, pf1bit}, {pf15bit, pf4bit}, {pf15bit, pf16bit}, {pf15bit, pf24bit},
                        {pf16bit, pf1bit}, {pf16bit, pf4bit}, {pf16bit, pf24bit}, {pf32bit, pf16bit},
                        {pf32bit, pf32bit}, {pf15bit, pf15bit}, {pf24bit, pf24bit}};
  for (const Case& c : noOps) {
    auto dib = Image(c.from);
    dib->SetPixelValue(1, 1, 0x1234);
    dib->SetPixelFormat(c.to);
    EXPECT_EQ(dib->PixelFormat(), c.from) << int(c.from) << " -> " << int(c.to);
    EXPECT_EQ(dib->GetPixelValue(1, 1), 0x1234) << int(c.from) << " -> " << int(c.to);
  }
  // These targets are refused with an exception, and the image must keep its format.
  for (TPixelFormat to : {pf15bit, pf32bit, pfDevice, pfCustom}) {
    auto dib = Image(pf8bit);
    ExpectMessage([&] { dib->SetPixelFormat(to); }, "Function not available :-(");
    EXPECT_EQ(dib->PixelFormat(), pf8bit);
  }
  // From 15 bits only this target throws; the others tried above are ignored silently.
  auto fifteen = Image(pf15bit);
  ExpectMessage([&] { fifteen->SetPixelFormat(pf8bit); }, "This operation requires 8 bit per pixel bitmap !");
}

TEST(Convert, ConvertersRefuseOtherSources) {
  // One 8-bit image serves for the converters that need another depth, and a 24-bit one below for
  // those that need 8, 4 or 1.
  auto d8 = Image(pf8bit);
  ExpectMessage([&] { d8->TrueColor32ToTrueColor(); }, "This operation requires 32 bit per pixel bitmap !");
  ExpectMessage([&] { d8->TrueColorToGray256(gcWeighed, true, true, true); },
                "This operation requires 24 bit per pixel bitmap !");
  ExpectMessage([&] { d8->TrueColorToTwoByte(); }, "This operation requires 24 bit per pixel bitmap !");
  ExpectMessage([&] { d8->TwoByteToGray256(); }, "This operation requires 16 bit per pixel bitmap !");
  ExpectMessage([&] { d8->Gray16ToTrueColor(); }, "This operation requires 4 bit per pixel bitmap !");
  ExpectMessage([&] { d8->MonoToGray256(); }, "This operation requires 1 bit per pixel bitmap !");
  auto d24 = Image(pf24bit);
  // The converters share one signature, so the list can hold them as member pointers and run the
  // same check on each.
  for (auto f : {&TDIB::Gray256ToTwoByte, &TDIB::Gray256ToTrueColor, &TDIB::Gray256ToMono, &TDIB::Gray256ToGray16})
    ExpectMessage([&] { ((*d24).*f)(); }, "This operation requires 8 bit per pixel bitmap !");
  for (auto f : {&TDIB::Gray16ToMono, &TDIB::Gray16ToGray256})
    ExpectMessage([&] { ((*d24).*f)(); }, "This operation requires 4 bit per pixel bitmap !");
  ExpectMessage([&] { d24->MonoToGray16(); }, "This operation requires 1 bit per pixel bitmap !");
  // After all these refusals the image must still have its first format.
  EXPECT_EQ(d24->PixelFormat(), pf24bit);
}

TEST(Convert, TrueColorToGrayRules) {
  struct Case {
    TGrayConversionMode mode;
    bool r, g, b;
    int gray;
  };
  // The pixel is (R 10, G 200, B 31).
  const Case cases[] = {
      {gcWeighed, true, true, true, 3 + 118 + 3},
      {gcAverage, true, true, true, 80},
      {gcAverage, true, false, true, 20},  // Round(41 / 2)
      {gcWeighed, true, false, true, 3 + 3},
      {gcMax, false, false, false, 200},
      {gcLuminance, true, false, false, 105},
      {gcRedComponent, true, true, true, 10},
      {gcGreenComponent, false, false, false, 200},
      {gcBlueComponent, true, false, false, 10},  // a single channel flag comes first
      {gcWeighed, false, true, false, 200},
      {gcAverage, false, false, true, 31},
  };
  // The converter changes the image, so each case starts from a new one. The mean of all three is
  // 241 / 3 = 80, and 20.5 rounds to the even 20. With one flag set, gcWeighed returns that
  // channel unweighed. gcLuminance ignores the flag and gives (10 + 200) / 2 = 105, and gcMax
  // needs no flag at all.
  for (const Case& c : cases) {
    auto dib = Filled24(Rgb(10, 200, 31));
    dib->TrueColorToGray256(c.mode, c.r, c.g, c.b);
    EXPECT_EQ(dib->GetPixelValue(0, 0), c.gray) << int(c.mode) << c.r << c.g << c.b;
  }
  auto dib = Filled24(0);
  // Averaging no channels has no result, so it is refused before the image is touched.
  ExpectMessage([&] { dib->TrueColorToGray256(gcAverage, false, false, false); },
                "Unable to convert RGB to Gray without one channel selected !");
  EXPECT_EQ(dib->PixelFormat(), pf24bit);
}

TEST(Convert, AddressesMoveAndTheRowTableFollows) {
  auto dib = Filled24(0xFFFFFF, 40, 30);
  // Kept only for comparison: the conversion moves the pixels, so this address must not be read
  // afterwards. Callers have to fetch Bits and ScanLine again.
  const uint8_t* before = dib->Bits();
  dib->SetPixelFormat(pf8bit);
  EXPECT_NE(dib->Bits(), before);
  // Rows are stored bottom-up, so the last row lies at the start of the pixels and row 0 lies 29
  // rows further on.
  EXPECT_EQ(dib->ScanLine(29), dib->Bits());
  EXPECT_EQ(dib->ScanLine(0), dib->Bits() + 29 * dib->BytesPerLine());
  // The memory block itself must shrink to the new size, not just the sizes in the header.
  EXPECT_EQ(GlobalSize(dib->Handle()), dib->MemorySize());
}

TEST(Convert, ViewOfCallerMemoryCannotBeResized) {
  auto owner = Image(pf24bit, 4, 2);
  TDIB view;
  // The view works on the owner's block, which must therefore outlive it. It may not resize memory
  // it did not allocate, so the conversion throws and leaves format and size as they were.
  view.InitFromDIBPointer(owner->DibInfoPointer());
  EXPECT_THROW(view.SetPixelFormat(pf8bit), EOSError);
  EXPECT_EQ(view.PixelFormat(), pf24bit);
  EXPECT_EQ(view.Width(), 4u);
}

// An object without a block has no palette to read: conversions refuse it
// instead of reading through a null palette.
TEST(Convert, EmptyImagesAreRefused) {
  for (TPixelFormat target : {pf1bit, pf4bit, pf16bit, pf24bit}) {
    TDIB empty;
    EXPECT_THROW(empty.SetPixelFormat(target), Exception) << int(target);
  }
  TDIB empty;
  EXPECT_THROW(empty.ConvertToSepia(20), Exception);
  EXPECT_THROW(empty.FixGrayPalette(), Exception);
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit}) {
    // Unlike an image that was never filled, this one had a format and pixels before its block was
    // released.
    TDIB released;
    released.New(3, 3, pf, 300, 300);
    released.Deallocate();
    // The target has to differ from the current format, because asking for the same one returns
    // silently and would never reach the missing palette.
    EXPECT_THROW(released.SetPixelFormat(pf == pf1bit ? pf24bit : pf1bit), Exception);
    if (pf == pf1bit) {
      EXPECT_THROW(released.FixMonoPalette(), Exception);
    }
  }
}

// Real files of every depth: 24 bits shows the colour each pixel had, 8 bits
// its gray (a 1-bit palette colour by its mean, a colour pixel by the weighed
// tables, by each row kernel of the weighed gray this processor has).
// pal1wb.bmp is pal1.bmp with the white-first palette.
KERNEL_TEST_SUITE(ConvertByGrayKernel, newvcl32::weighedgray);

// Runs once for each kernel of the suite, so each must give the same grays on the same files.
TEST_P(ConvertByGrayKernel, RealBitmapsKeepTheirColours) {
  struct Case {
    const char* file;
    TPixelFormat format;
  };
  const Case cases[] = {{"pal1.bmp", pf1bit},  {"pal1wb.bmp", pf1bit}, {"pal1bg.bmp", pf1bit}, {"pal8-0.bmp", pf8bit},
                        {"rgb16.bmp", pf16bit}, {"rgb24.bmp", pf24bit}, {"rgb32.bmp", pf32bit}};
  for (const Case& c : cases) {
    // Adds the file name to any failure in the loop, since the assertions print only coordinates.
    SCOPED_TRACE(c.file);
    auto src = LoadBitmap(c.file);
    ASSERT_EQ(src->PixelFormat(), c.format);
    const int w = int(src->Width()), h = int(src->Height());
    // Both conversions start from a duplicate because they work in place and the source is still
    // needed for comparison.
    auto colour = src->Duplicate();
    colour->SetPixelFormat(pf24bit);
    auto gray = src->Duplicate();
    gray->SetPixelFormat(pf8bit);
    EXPECT_EQ(colour->PixelFormat(), c.format == pf16bit ? pf16bit : pf24bit);  // 16 to 24 is not converted
    EXPECT_EQ(gray->IsPaletteNormalized(), c.format != pf8bit);  // the current format is left alone
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const RGBQUAD was = src->GetPixelRGB(x, y);
        const uint8_t mean = uint8_t((was.rgbRed + was.rgbGreen + was.rgbBlue) / 3);
        // 1 bit reaches 24 bits through 8-bit gray: its colours become their mean.
        const RGBQUAD shown = c.format == pf1bit ? RGBQUAD{mean, mean, mean, 0} : was;
        ASSERT_TRUE(SameColour(colour->GetPixelRGB(x, y), shown)) << x << "," << y;
        // An 8-bit file was not converted, so its pixel values are still palette indices and
        // cannot be compared with grays.
        if (c.format == pf8bit) continue;
        // The weighed gray is read pixel by pixel from the source, which gives a reference for the
        // row kernels.
        const int expected = c.format == pf1bit ? mean : src->GetPixelGray(x, y, gcWeighed);
        ASSERT_EQ(gray->GetPixelValue(x, y), expected) << x << "," << y;
      }
  }
  auto blackFirst = LoadBitmap("pal1.bmp"), whiteFirst = LoadBitmap("pal1wb.bmp");
  // Confirms that the second file really has the opposite palette order; without that the
  // comparison would prove nothing.
  ASSERT_EQ(whiteFirst->GetWhiteValue(), 0);
  blackFirst->SetPixelFormat(pf8bit);
  whiteFirst->SetPixelFormat(pf8bit);
  // Must stop the test on failure, as memcmp below reads the length of the first image from both.
  ASSERT_EQ(blackFirst->MemorySize(), whiteFirst->MemorySize());
  // Compares whole rows, so the padding bytes have to agree as well.
  EXPECT_EQ(std::memcmp(blackFirst->Bits(), whiteFirst->Bits(), size_t(blackFirst->Height()) * blackFirst->BytesPerLine()), 0);
}
