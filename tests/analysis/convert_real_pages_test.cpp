// The pixel-format converters and the Otsu binarisation held to their
// straightforward versions, kept here as the reference: every target row
// computed pixel by pixel into a zeroed buffer, the block rebuilt as header,
// standard palette and rows. The converters now work inside the image's own
// block where the layout allows it and look the weighed gray up sixty-four
// pixels at a time; the whole block must come out byte for byte the same.
// The comparisons that reach a row kernel run once per kernel (the weighed
// gray's or the 1-bit threshold's), each this processor has, forced through
// the kernels' testing hook; the others are skipped by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "KernelTests.h"
#include "TestSupport.h"
#include "analysis/ThresholdBitKernels.h"
#include "container/WeighedGrayKernels.h"

using namespace newvcl32;

namespace {

// ---- The reference -----------------------------------------------------

using TRefRow = std::function<void(const uint8_t* src, uint8_t* dst, uint32_t width)>;

std::vector<RGBQUAD> RefPalette(int bits) {
  std::vector<RGBQUAD> p;
  if (bits == 1) p = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  if (bits == 4)
    for (int i = 0; i < 16; ++i) p.push_back(RGBQUAD{uint8_t(17 * i), uint8_t(17 * i), uint8_t(17 * i), 0});
  if (bits == 8)
    for (int i = 0; i < 256; ++i) p.push_back(RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0});
  return p;
}

// The block the converter must leave: the source's header with the target's
// fields, the standard palette, the rows in storage order with zero padding.
std::vector<uint8_t> RefBlock(const TDIB& src, int bits, const TRefRow& row) {
  const uint32_t w = src.Width(), h = src.Height();
  const uint32_t stride = uint32_t(((uint64_t(w) * bits + 31) / 32) * 4);
  const std::vector<RGBQUAD> pal = RefPalette(bits);
  BITMAPINFOHEADER header = *src.Header();
  header.biSize = sizeof header;
  header.biBitCount = uint16_t(bits);
  header.biSizeImage = h * stride;
  header.biClrUsed = header.biClrImportant = uint32_t(pal.size());
  std::vector<uint8_t> block(sizeof header + pal.size() * sizeof(RGBQUAD) + size_t(h) * stride, 0);
  std::memcpy(block.data(), &header, sizeof header);
  if (!pal.empty()) std::memcpy(block.data() + sizeof header, pal.data(), pal.size() * sizeof(RGBQUAD));
  uint8_t* rows = block.data() + sizeof header + pal.size() * sizeof(RGBQUAD);
  for (uint32_t y = 0; y < h; ++y) row(src.ScanLine(int32_t(y)), rows + size_t(h - 1 - y) * stride, w);
  return block;
}

uint8_t Weighed(uint8_t r, uint8_t g, uint8_t b) {
  return uint8_t(WeighedGrayRed[r] + WeighedGrayGreen[g] + WeighedGrayBlue[b]);
}
uint8_t AverageOf(const RGBQUAD& e) { return uint8_t((e.rgbBlue + e.rgbGreen + e.rgbRed) / 3); }

// One step of the old converters: its target depth and reference row.
struct Step {
  const char* Name;
  TPixelFormat From;
  int Bits;
  std::function<TRefRow(const TDIB&)> Ref;  // from the source (palette) before the step
  std::function<void(TDIB&)> Run;
};

const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      {"24 weighed", pf24bit, 8,
       [](const TDIB&) -> TRefRow {
         return [](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) d[x] = Weighed(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
         };
       },
       [](TDIB& d) { d.TrueColorToGray256(gcWeighed, true, true, true); }},
      {"24 maximum", pf24bit, 8,
       [](const TDIB&) -> TRefRow {
         return [](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) d[x] = GrayOfColor(s[3 * x + 2], s[3 * x + 1], s[3 * x], gcMax);
         };
       },
       [](TDIB& d) { d.TrueColorToGray256(gcMax, true, true, true); }},
      {"24 green only", pf24bit, 8,
       [](const TDIB&) -> TRefRow {
         return [](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) d[x] = s[3 * x + 1];
         };
       },
       [](TDIB& d) { d.TrueColorToGray256(gcWeighed, false, true, false); }},
      {"24 to 16", pf24bit, 16,
       [](const TDIB&) -> TRefRow {
         return [](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) PixelRow<16>::Set(d, x, RGBToColor555(s[3 * x + 2], s[3 * x + 1], s[3 * x]));
         };
       },
       [](TDIB& d) { d.TrueColorToTwoByte(); }},
      {"32 to 24", pf32bit, 24,
       [](const TDIB&) -> TRefRow {
         return [](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) {
             d[3 * x] = s[4 * x + 2];
             d[3 * x + 1] = s[4 * x + 1];
             d[3 * x + 2] = s[4 * x];
           }
         };
       },
       [](TDIB& d) { d.TrueColor32ToTrueColor(); }},
      {"16 to 8", pf16bit, 8,
       [](const TDIB&) -> TRefRow {
         return [](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) {
             const RGBQUAD c = Color555ToRGB(PixelRow<16>::Get(s, x));
             d[x] = Weighed(c.rgbRed, c.rgbGreen, c.rgbBlue);
           }
         };
       },
       [](TDIB& d) { d.TwoByteToGray256(); }},
      {"8 to 1", pf8bit, 1,
       [](const TDIB&) -> TRefRow {
         return [](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x)
             if (s[x] >= 128) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
         };
       },
       [](TDIB& d) { d.Gray256ToMono(); }},
      {"8 to 4", pf8bit, 4,
       [](const TDIB&) -> TRefRow {
         return [](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) PixelRow<4>::Set(d, x, s[x] >> 4);
         };
       },
       [](TDIB& d) { d.Gray256ToGray16(); }},
      {"8 to 24", pf8bit, 24,
       [](const TDIB& src) -> TRefRow {
         std::vector<RGBQUAD> pal(src.Palette(), src.Palette() + 256);
         return [pal](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) {
             d[3 * x] = pal[s[x]].rgbBlue;
             d[3 * x + 1] = pal[s[x]].rgbGreen;
             d[3 * x + 2] = pal[s[x]].rgbRed;
           }
         };
       },
       [](TDIB& d) { d.Gray256ToTrueColor(); }},
      {"4 to 8", pf4bit, 8,
       [](const TDIB& src) -> TRefRow {
         std::vector<RGBQUAD> pal(src.Palette(), src.Palette() + 16);
         return [pal](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) d[x] = AverageOf(pal[PixelRow<4>::Get(s, x)]);
         };
       },
       [](TDIB& d) { d.Gray16ToGray256(); }},
      {"4 to 1", pf4bit, 1,
       [](const TDIB&) -> TRefRow {
         return [](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x)
             if (PixelRow<4>::Get(s, x) != 0) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
         };
       },
       [](TDIB& d) { d.Gray16ToMono(); }},
      {"1 to 8", pf1bit, 8,
       [](const TDIB& src) -> TRefRow {
         const uint8_t g[2] = {AverageOf(src.Palette()[0]), AverageOf(src.Palette()[1])};
         return [g0 = g[0], g1 = g[1]](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) d[x] = PixelRow<1>::Get(s, x) ? g1 : g0;
         };
       },
       [](TDIB& d) { d.MonoToGray256(); }},
      {"1 to 4", pf1bit, 4,
       [](const TDIB& src) -> TRefRow {
         auto ramp = [](uint8_t g) { return uint8_t((g + 8) / 17); };
         const uint8_t i0 = ramp(AverageOf(src.Palette()[0])), i1 = ramp(AverageOf(src.Palette()[1]));
         return [i0, i1](const uint8_t* s, uint8_t* d, uint32_t w) {
           for (uint32_t x = 0; x < w; ++x) PixelRow<4>::Set(d, x, PixelRow<1>::Get(s, x) ? i1 : i0);
         };
       },
       [](TDIB& d) { d.MonoToGray16(); }},
  };
  return steps;
}

void ExpectBlock(const TDIB& d, const std::vector<uint8_t>& want, const std::string& what) {
  ASSERT_EQ(d.MemorySize(), want.size()) << what;
  EXPECT_EQ(GlobalSize(d.Handle()), want.size()) << what;
  const uint8_t* got = d.DibInfoPointer();
  size_t first = 0;
  while (first < want.size() && got[first] == want[first]) ++first;
  EXPECT_EQ(first, want.size()) << what << ": first differing byte";
  // The row table follows the new layout.
  if (d.Height() > 0) {
    EXPECT_EQ(d.ScanLine(int32_t(d.Height()) - 1), d.Bits()) << what;
    EXPECT_EQ(d.ScanLine(0), d.Bits() + size_t(d.Height() - 1) * d.BytesPerLine()) << what;
  }
}

void ExpectStep(const Step& step, const TDIB& source, const std::string& what) {
  auto d = source.Duplicate();
  const std::vector<uint8_t> want = RefBlock(*d, step.Bits, step.Ref(*d));
  step.Run(*d);
  ExpectBlock(*d, want, std::string(step.Name) + " " + what);
}

// ---- Pictures ----------------------------------------------------------

// Random pixel bytes in the used part of every row (padding stays 0) and,
// with a palette, random colours in it.
std::unique_ptr<TDIB> RandomImage(TPixelFormat pf, int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf, 300, 200);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (uint32_t i = 0; i < d->UsedBytesPerLine(); ++i) row[i] = uint8_t(rng());
    // Bits past the last pixel of a row are not part of the picture.
    const uint32_t bits = uint32_t(w) * uint32_t(d->BitCount()) % 8;
    if (bits) row[d->UsedBytesPerLine() - 1] &= uint8_t(0xFF00 >> bits);
  }
  for (int i = 0; i < d->Colors(); ++i) d->Palette()[i] = RGBQUAD{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
  return d;
}

const std::vector<const char*>& ColourCheques() {
  static const std::vector<const char*> files = {"cheques/idrbt_cheque_100828.jpg", "cheques/tml_test_check_a_1.jpg",
                                                 "cheques/wikimedia_check1005_lowres.jpg"};
  return files;
}

std::unique_ptr<TDIB> Load(const char* file) {
  auto d = std::make_unique<TDIB>();
  d->LoadFromFile(TestDataPath(file));
  return d;
}

// ---- Tests -------------------------------------------------------------

KERNEL_TEST_SUITE(ConvertRealPagesByGrayKernel, newvcl32::weighedgray);
KERNEL_TEST_SUITE(ConvertRealPagesByThresholdKernel, newvcl32::thresholdbits);

// The choice of a routine's kernel: the plain one runs on every processor
// and the widest is the default; a forced kernel holds until its hook ends,
// and one the processor lacks is refused. Prints the kernels that run here.
template <class Force, class Kernel, size_t N>
void ExpectKernelChoice(const char* routine, const Kernel (&all)[N], std::vector<Kernel> (*supported)(),
                        Kernel (*inUse)()) {
  SCOPED_TRACE(routine);
  const Kernel plain = all[0];
  const std::vector<Kernel> here = supported();
  ASSERT_FALSE(here.empty());
  EXPECT_STREQ(KernelName(plain), "Plain");
  EXPECT_STREQ(KernelName(here.front()), "Plain");
  EXPECT_STREQ(KernelName(inUse()), KernelName(here.back()));
  {
    Force forced(plain);
    EXPECT_STREQ(KernelName(inUse()), KernelName(plain));
    {
      Force widest(here.back());
      EXPECT_STREQ(KernelName(inUse()), KernelName(here.back()));
    }
    EXPECT_STREQ(KernelName(inUse()), KernelName(plain));
  }
  EXPECT_STREQ(KernelName(inUse()), KernelName(here.back()));
  std::vector<Kernel> lacking;
  for (Kernel k : all)
    if (std::find(here.begin(), here.end(), k) == here.end()) {
      EXPECT_THROW(Force{k}, Exception) << KernelName(k);
      lacking.push_back(k);
    }
  std::cout << "[ kernels  ] " << routine << ": run here " << KernelNames(here) << "; lacking "
            << (lacking.empty() ? std::string("none") : KernelNames(lacking)) << "\n";
}

TEST(ConvertRealPages, PlainKernelsRunEverywhereAndTheWidestIsTheDefault) {
  ExpectKernelChoice<weighedgray::TForceKernel>("weighed gray", weighedgray::AllKernels, &weighedgray::SupportedKernels,
                                                &weighedgray::KernelInUse);
  ExpectKernelChoice<thresholdbits::TForceKernel>("1-bit threshold", thresholdbits::AllKernels,
                                                  &thresholdbits::SupportedKernels, &thresholdbits::KernelInUse);
}

// Widths around the 16- and 64-pixel kernels and the four-byte padding, and
// heights that take both the copying path (narrow rows: the target's palette
// would reach past the first source row) and the in-block path.
TEST_P(ConvertRealPagesByGrayKernel, EveryStepOnSyntheticPicturesMatchesTheReference) {
  uint32_t seed = 1;
  for (const Step& step : Steps())
    for (int w : {1, 3, 7, 15, 16, 17, 63, 64, 65, 129, 513, 1001, 2387})
      for (int h : {1, 2, 5}) {
        auto src = RandomImage(step.From, w, h, seed++);
        ExpectStep(step, *src, std::to_string(w) + " x " + std::to_string(h));
      }
}

TEST_P(ConvertRealPagesByGrayKernel, EveryStepOnRealChequesMatchesTheReference) {
  for (const char* f : ColourCheques()) {
    auto colour = Load(f);
    ASSERT_EQ(colour->PixelFormat(), pf24bit) << f;
    auto gray = colour->Duplicate();
    gray->TrueColorToGray256(gcWeighed, true, true, true);
    auto mono = gray->Duplicate();
    mono->Gray256ToMono();
    auto four = gray->Duplicate();
    four->Gray256ToGray16();
    auto wide = colour->Duplicate();
    wide->TrueColorToTwoByte();
    for (const Step& step : Steps()) {
      const TDIB* src = step.From == pf24bit ? colour.get()
                        : step.From == pf8bit ? gray.get()
                        : step.From == pf4bit ? four.get()
                        : step.From == pf1bit ? mono.get()
                        : step.From == pf16bit ? wide.get()
                                               : nullptr;
      if (src) ExpectStep(step, *src, f);
    }
  }
  for (const char* f : {"cheques/moov_check_front_g4_200dpi.tif", "cheques/x9item_check1_F.tif"}) {
    auto mono = Load(f);
    ASSERT_EQ(mono->PixelFormat(), pf1bit) << f;
    for (const Step& step : Steps())
      if (step.From == pf1bit) ExpectStep(step, *mono, f);
  }
}

// Every colour once: 4099 x 4094 pixels hold the 2^24 colours in order (and a
// few again), the odd width leaves a tail after the 64-pixel steps.
TEST_P(ConvertRealPagesByGrayKernel, WeighedGrayOfEveryColourMatchesTheTables) {
  const int w = 4099, h = 4094;
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf24bit, 300, 300);
  uint32_t c = 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (int x = 0; x < w; ++x, c = (c + 1) & 0xFFFFFF) {
      row[3 * x] = uint8_t(c);
      row[3 * x + 1] = uint8_t(c >> 8);
      row[3 * x + 2] = uint8_t(c >> 16);
    }
  }
  d->SetPixelFormat(pf8bit);
  ASSERT_EQ(d->PixelFormat(), pf8bit);
  c = 0;
  int64_t wrong = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = d->ScanLine(y);
    for (int x = 0; x < w; ++x, c = (c + 1) & 0xFFFFFF)
      wrong += row[x] != Weighed(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    EXPECT_EQ(row[w], 0) << y;  // padding
  }
  EXPECT_EQ(wrong, 0);
}

// The setter chains reach the same blocks as the steps one after another.
TEST_P(ConvertRealPagesByGrayKernel, SetterToGrayOnRealChequesMatchesTheReference) {
  for (const char* f : ColourCheques()) {
    auto colour = Load(f);
    auto d = colour->Duplicate();
    const std::vector<uint8_t> want = RefBlock(*d, 8, Steps()[0].Ref(*d));
    d->SetPixelFormat(pf8bit);
    ExpectBlock(*d, want, f);
  }
}

// A view of another image's memory has no block of its own: the converters
// still build the rows aside and refuse to resize, leaving the view as it was.
TEST(ConvertRealPages, ViewsOfOtherMemoryAreNotConvertedInPlace) {
  auto owner = RandomImage(pf24bit, 2387, 3, 7);
  std::vector<uint8_t> before(owner->DibInfoPointer(), owner->DibInfoPointer() + owner->MemorySize());
  TDIB view;
  view.InitFromDIBPointer(owner->DibInfoPointer());
  EXPECT_THROW(view.SetPixelFormat(pf8bit), EOSError);
  EXPECT_EQ(view.PixelFormat(), pf24bit);
  EXPECT_EQ(std::memcmp(owner->DibInfoPointer(), before.data(), before.size()), 0);
}

// A reallocation that fails leaves the image as it was, on the in-block path
// too (it fails before any byte changes).
TEST(ConvertRealPages, FailedReallocationLeavesTheImageAsItWas) {
  for (TPixelFormat pf : {pf24bit, pf8bit}) {
    auto d = RandomImage(pf, 2387, 4, 11);
    std::vector<uint8_t> before(d->DibInfoPointer(), d->DibInfoPointer() + d->MemorySize());
    GlobalMemoryTesting::FailAfter(0);
    EXPECT_THROW(d->SetPixelFormat(pf == pf24bit ? pf8bit : pf1bit), EOSError);
    GlobalMemoryTesting::FailAfter(-1);
    EXPECT_EQ(d->PixelFormat(), pf);
    ASSERT_EQ(d->MemorySize(), before.size());
    EXPECT_EQ(std::memcmp(d->DibInfoPointer(), before.data(), before.size()), 0);
    EXPECT_EQ(d->LockCount(), 1);
  }
}

// ---- Otsu binarisation ---------------------------------------------------

// Threshold(T, true, LoVal, HiVal) of the old code: each byte to HiVal above
// T and LoVal otherwise, then 8 to 1 bit by the top bit of the result.
std::vector<uint8_t> RefThresholdBlock(const TDIB& gray, uint8_t T, uint8_t lo, uint8_t hi) {
  return RefBlock(gray, 1, [=](const uint8_t* s, uint8_t* d, uint32_t w) {
    for (uint32_t x = 0; x < w; ++x)
      if ((s[x] > T ? hi : lo) >= 128) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
  });
}

TEST_P(ConvertRealPagesByThresholdKernel, OtsuBinarisationOfRealChequesMatchesTheReference) {
  for (const char* f : ColourCheques()) {
    auto gray = Load(f);
    gray->SetPixelFormat(pf8bit);
    const THistoValues histo = gray->CalcHisto(0, 0, 0, 0, gcWeighed);
    const int32_t otsu = OtsuThreshold(histo, 0);
    auto d = gray->Duplicate();
    const std::vector<uint8_t> want = RefThresholdBlock(*gray, uint8_t(otsu), 0, 255);
    EXPECT_EQ(d->AutoThreshold(tmOtsu, 0, 255, true, 0, 255), otsu) << f;
    ExpectBlock(*d, want, f);
  }
}

TEST_P(ConvertRealPagesByThresholdKernel, ThresholdToOneBitMatchesTheReference) {
  struct Case {
    uint8_t T, Lo, Hi;
  };
  const Case cases[] = {{0, 0, 255}, {127, 0, 255}, {128, 0, 255}, {200, 0, 255}, {254, 0, 255}, {255, 0, 255},
                        {100, 255, 0}, {100, 127, 128}, {100, 128, 127}, {100, 200, 200}, {90, 10, 20}};
  auto cheque = Load(ColourCheques()[1]);
  cheque->SetPixelFormat(pf8bit);
  uint32_t seed = 100;
  std::vector<std::unique_ptr<TDIB>> pictures;
  pictures.push_back(cheque->Duplicate());
  for (int w : {1, 15, 16, 17, 33, 100, 2387}) pictures.push_back(RandomImage(pf8bit, w, 3, seed++));
  for (const auto& p : pictures)
    for (const Case& c : cases) {
      auto d = p->Duplicate();
      const std::vector<uint8_t> want = RefThresholdBlock(*p, c.T, c.Lo, c.Hi);
      d->Threshold(c.T, true, c.Lo, c.Hi);
      ExpectBlock(*d, want,
                  std::to_string(p->Width()) + " T " + std::to_string(c.T) + " " + std::to_string(c.Lo) + "/" +
                      std::to_string(c.Hi));
    }
}

}  // namespace

namespace {

// A block that does not take the 1-bit rows leaves the bytes thresholded at
// 8 bits, as the byte pass before the 8-to-1-bit step left them.
TEST(ConvertRealPages, ThresholdThatCannotResizeLeavesTheThresholdedBytes) {
  auto src = RandomImage(pf8bit, 37, 3, 5);
  auto want = src->Duplicate();
  want->Threshold(90, false, 10, 200);
  auto failing = src->Duplicate();
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_THROW(failing->Threshold(90, true, 10, 200), EOSError);
  GlobalMemoryTesting::FailAfter(-1);
  TDIB view;
  view.InitFromDIBPointer(src->DibInfoPointer());
  EXPECT_THROW(view.Threshold(90, true, 10, 200), EOSError);
  for (const TDIB* d : {failing.get(), &view}) {
    EXPECT_EQ(d->PixelFormat(), pf8bit);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(d->ScanLine(y), want->ScanLine(y), 37), 0) << y;
  }
}

}  // namespace
