// Tone look-up tables and contrast correction.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

template <class F>
std::unique_ptr<TDIB> Image(int w, int h, TPixelFormat f, F value, int dpi = 300) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, f, dpi, dpi);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d->SetPixelValue(x, y, int32_t(value(x, y)));
  return d;
}

// One row per level 0..255: the image shows every entry of an applied table.
std::unique_ptr<TDIB> Ramp() { return Image(256, 1, pf8bit, [](int x, int) { return x; }); }

TGrayLut Identity() {
  TGrayLut l{};
  for (int i = 0; i < 256; ++i) l[size_t(i)] = uint8_t(i);
  return l;
}

TGrayLut Row(const TDIB& d) {
  TGrayLut l{};
  for (int i = 0; i < 256; ++i) l[size_t(i)] = uint8_t(d.GetPixelValue(i, 0));
  return l;
}

int Rgb(int r, int g, int b) { return r + g * 256 + b * 65536; }

}  // namespace

TEST(StretchContrast, OccupiedRangeGoesToFullRange) {
  // Levels 50..200, 3 pixels each.
  auto d = Image(151, 3, pf8bit, [](int x, int) { return 50 + x; });
  const TGrayLut lut = d->CalcStretchContrastLUT(0);
  for (int i = 0; i < 256; ++i) {
    const int expected = i <= 50 ? 0 : i >= 200 ? 255 : int(Round(Extended(i - 50) * (255.0 / 150)));
    ASSERT_EQ(lut[size_t(i)], expected) << i;
  }
  d->StretchContrast(0);
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);
  EXPECT_EQ(d->GetPixelValue(150, 2), 255);
  EXPECT_EQ(d->GetPixelValue(10, 1), 17);  // 10 x 1.7
}

TEST(StretchContrast, SparseEndsAreCutAndTheLevelHalved) {
  // 3 pixels at 20 and at 240, 20 at each level 60..200: the level 100 is
  // halved to 50, 25 and 12, which the bins 60..200 exceed.
  std::vector<int> px;
  for (int i = 0; i < 3; ++i) px.insert(px.end(), {20, 240});
  for (int v = 60; v <= 200; ++v) px.insert(px.end(), 20, v);
  auto d = Image(int(px.size()), 1, pf8bit, [&](int x, int) { return px[size_t(x)]; });
  const TGrayLut cut = d->CalcStretchContrastLUT(100);
  EXPECT_EQ(cut, d->CalcStretchContrastLUT(12));
  EXPECT_EQ(cut[59], 0);
  EXPECT_EQ(cut[60], 0);
  EXPECT_EQ(cut[200], 255);
  EXPECT_EQ(cut[131], 129);  // 71 x 255 / 140
  EXPECT_EQ(d->CalcStretchContrastLUT(0)[20], 0);
  EXPECT_EQ(d->CalcStretchContrastLUT(0)[60], 46);  // 40 x 255 / 220
}

TEST(StretchContrast, NegativeLevelIsOneSquareCentimetre) {
  // At 2 dpi a square centimetre holds Round(0.62) = 1 pixel; single pixels at 0 and 255 are cut.
  auto d = Image(102, 1, pf8bit, [](int x, int) { return x == 0 ? 0 : x == 1 ? 255 : 100 + x % 50; }, 2);
  ASSERT_EQ(d->XResolution(), 2);
  EXPECT_EQ(d->CalcStretchContrastLUT(-1), d->CalcStretchContrastLUT(1));
  EXPECT_NE(d->CalcStretchContrastLUT(-1), d->CalcStretchContrastLUT(0));
  EXPECT_EQ(d->CalcStretchContrastLUT(-5)[100], 0);
  EXPECT_EQ(d->CalcStretchContrastLUT(-5)[149], 255);
  // One level only: scale 1, a step at that level.
  auto flat = Image(4, 4, pf8bit, [](int, int) { return 90; });
  const TGrayLut step = flat->CalcStretchContrastLUT(0);
  EXPECT_EQ(step[89], 0);
  EXPECT_EQ(step[90], 0);
  EXPECT_EQ(step[91], 255);
}

TEST(ChangeContrast, Tables) {
  auto d = Ramp();
  EXPECT_EQ(d->CalcContrastLUT1(0), Identity());
  EXPECT_EQ(d->CalcContrastLUT2(0), Identity());
  const TGrayLut threshold = d->CalcContrastLUT1(100);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(threshold[size_t(i)], i <= 127 ? 0 : 255) << i;
  for (uint8_t v : d->CalcContrastLUT2(-100)) EXPECT_EQ(v, 127);
  // -50 %: n = -64, h = 319, s = 255 / 383.
  const TGrayLut soft = d->CalcContrastLUT1(-50);
  EXPECT_EQ(soft[0], 43);
  EXPECT_EQ(soft[255], 212);
  // +20 %: n = Round(25.5) = 26 levels clipped at each end, s = 255 / 203.
  const TGrayLut hard = d->CalcContrastLUT1(20);
  EXPECT_EQ(hard[25], 0);
  EXPECT_EQ(hard[26], 0);
  EXPECT_EQ(hard[128], Round(Extended(102) * (255.0 / 203)));
  EXPECT_EQ(hard[229], 255);
  EXPECT_EQ(hard[230], 255);
  EXPECT_EQ(d->CalcContrastLUT2(50)[200], 236);  // Round(236.5), even
  EXPECT_EQ(d->CalcContrastLUT2(50)[240], 255);  // 296.5, limited
}

TEST(ChangeContrast, ClippedEndsPastOneHundredPercent) {
  // 150 %: n = Round(191.25) = 191 and h = 64; the ends overlap and the high
  // end, written last, wins: 0..64 to 0, 65..255 to 255.
  const TGrayLut t = Ramp()->CalcContrastLUT1(150);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[size_t(i)], i <= 64 ? 0 : 255) << i;
  // Bounds outside the Integer range raise: n itself, and h + 1 when h is
  // the largest Integer (n = 255 - 2147483647).
  EXPECT_THROW(Ramp()->CalcContrastLUT1(2e9), EIntOverflow);
  EXPECT_THROW(Ramp()->CalcContrastLUT1(-2e9), EIntOverflow);
  EXPECT_THROW(Ramp()->CalcContrastLUT1(-1684300699.6078432), EIntOverflow);
  // Just inside, the tones are squeezed onto 127.5: 127 below it, 128 above.
  const TGrayLut flat = Ramp()->CalcContrastLUT1(-1684300698.0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(flat[size_t(i)], i < 128 ? 127 : 128) << i;
}

TEST(ChangeContrast, AppliesTheChosenTable) {
  auto a = Ramp(), b = Ramp(), c = Ramp();
  a->ChangeContrast(0, false);
  b->ChangeContrast(0, true);
  EXPECT_EQ(Row(*a), Identity());
  EXPECT_EQ(Row(*b), Identity());
  a->ChangeContrast(100, false);
  EXPECT_EQ(Row(*a), c->CalcContrastLUT1(100));
  c->ChangeContrast(-100, true);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(c->GetPixelValue(i, 0), 127);
}

TEST(ChangeBrigthness, Tables) {
  auto dark = Ramp(), bright = Ramp();
  dark->ChangeBrigthness(-100);
  bright->ChangeBrigthness(100);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(dark->GetPixelValue(i, 0), 0);
    EXPECT_EQ(bright->GetPixelValue(i, 0), std::min(2 * i, 255));
  }
  auto d = Ramp();
  EXPECT_EQ(d->CalcBrightnessLUTOnLUT(Identity(), 37), d->CalcBrightnessLUT(37));
  const TGrayLut half = d->CalcBrightnessLUTOnLUT(d->CalcContrastLUT1(100), -50);  // 0 or 255, halved
  EXPECT_EQ(half[10], 0);
  EXPECT_EQ(half[200], 128);  // Round(127.5)
  EXPECT_EQ(d->CalcBrightnessLUT(10)[25], 28);  // Round(27.5), even
  EXPECT_EQ(d->CalcBrightnessLUT(10)[35], 38);  // Round(38.5), even
}

TEST(ChangeGamma, Tables) {
  auto d = Ramp();
  d->ChangeGamma(1);
  EXPECT_EQ(Row(*d), Identity());
  const TGrayLut g2 = d->CalcGammaLUT(2);
  EXPECT_EQ(g2[64], 128);
  EXPECT_EQ(g2[0], 0);
  EXPECT_EQ(g2[255], 255);
  EXPECT_EQ(d->CalcGammaLUT(0.5)[128], 64);  // Round(128^2 / 255) = Round(64.25)
  EXPECT_THROW(d->CalcGammaLUT(0), EZeroDivide);
  EXPECT_THROW(d->ChangeGamma(0), EZeroDivide);
  EXPECT_EQ(Row(*d), Identity());
}

TEST(EqualizeContrast, CumulativeCounts) {
  auto d = Image(4, 1, pf8bit, [](int x, int) { return x < 2 ? 0 : x == 2 ? 100 : 200; });
  const TGrayLut lut = d->CalcEqualizeContrastLUT();
  EXPECT_EQ(lut[0], 128);   // Round(2 x 255 / 4 = 127.5)
  EXPECT_EQ(lut[99], 128);
  EXPECT_EQ(lut[100], 191);  // 191.25
  EXPECT_EQ(lut[199], 191);
  EXPECT_EQ(lut[200], 255);
  d->EqualizeContrast();
  EXPECT_EQ(d->GetPixelValue(0, 0), 128);
  EXPECT_EQ(d->GetPixelValue(2, 0), 191);
  EXPECT_EQ(d->GetPixelValue(3, 0), 255);
}

TEST(EqualizeContrast, FullPagesDoNotOverflow) {
  // 4000 x 2200 = 8.8 million pixels, past the 8,421,504 a 32-bit product allows.
  auto d = std::make_unique<TDIB>();
  d->New(4000, 2200, pf8bit, 300, 300);
  for (int y = 0; y < 2200; ++y) std::fill_n(d->ScanLine(y), 4000, uint8_t(y < 1100 ? 10 : 240));
  const TGrayLut lut = d->CalcEqualizeContrastLUT();
  EXPECT_EQ(lut[9], 0);
  EXPECT_EQ(lut[10], 128);  // Round(127.5)
  EXPECT_EQ(lut[240], 255);
}

TEST(EqualizeContrast, ImagesWithoutPixelsRaise) {
  for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
    TDIB d;
    d.New(w, h, pf8bit, 300, 300);
    EXPECT_THROW(d.CalcEqualizeContrastLUT(), EIntOverflow);
    EXPECT_THROW(d.EqualizeContrast(), EIntOverflow);
  }
}

TEST(AutoContrast, PercentilesThatMeetLeaveTheImage) {
  // K above half the pixels: the low level is not below the high one, and
  // nothing is written back (not even through the luminosity).
  auto g = Image(256, 2, pf8bit, [](int x, int) { return x; });
  auto c = Image(5, 3, pf24bit, [](int x, int y) { return Rgb(30 * x, 200 - 40 * y, 90 + x * y); });
  for (double p : {51.0, 80.0, 150.0}) {
    auto a = g->Duplicate(), b = c->Duplicate();
    a->AutoContrast(p);
    b->AutoContrast(p);
    EXPECT_EQ(Row(*a), Identity()) << p;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(b->GetPixelValue(x, y), c->GetPixelValue(x, y)) << p;
  }
}

TEST(AutoContrast, PercentilesGoToTheEnds) {
  // Ten pixels per level; 1 % of 2560 is 26 pixels: levels 2 and 253.
  auto d = Image(256, 10, pf8bit, [](int x, int) { return x; });
  auto same = d->Duplicate();
  same->AutoContrast(0);
  EXPECT_EQ(Row(*same), Identity());
  d->AutoContrast(1);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(d->GetPixelValue(i, 9), std::clamp<int64_t>(Round(Extended((i - 2) * 255) / 251), 0, 255)) << i;
  EXPECT_EQ(d->GetPixelValue(2, 0), 0);
  EXPECT_EQ(d->GetPixelValue(253, 0), 255);
}

TEST(AutoContrast, ColourThroughLuminosityOthersUnchanged) {
  auto c = Image(4, 2, pf24bit, [](int x, int) { return x < 2 ? Rgb(50, 50, 50) : Rgb(200, 200, 200); });
  c->AutoContrast(10);
  EXPECT_EQ(c->GetPixelValue(0, 0), 0);
  EXPECT_EQ(c->GetPixelValue(3, 1), 0xFFFFFF);
  auto mono = Image(9, 2, pf1bit, [](int x, int) { return x & 1; });
  auto four = Image(9, 2, pf4bit, [](int x, int) { return x; });
  for (TDIB* d : {mono.get(), four.get()}) {
    const auto before = d->Duplicate();
    d->AutoContrast(5);
    d->AutoContrastMultiChannel(5);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(d->GetPixelValue(x, 1), before->GetPixelValue(x, 1));
  }
  // Gray images are left to AutoContrast: the multi-channel form only takes pf24bit.
  auto g = Image(2, 1, pf8bit, [](int x, int) { return x ? 200 : 50; });
  g->AutoContrastMultiChannel(10);
  EXPECT_EQ(g->GetPixelValue(0, 0), 50);
}

TEST(AutoContrastMultiChannel, EachChannelOnItsOwn) {
  // Red spans 50..150, green 0..255 already, blue 100..200.
  auto c = Image(2, 2, pf24bit, [](int x, int) { return x ? Rgb(150, 255, 200) : Rgb(50, 0, 100); });
  c->AutoContrastMultiChannel(50);  // K = 2 of 4 pixels
  EXPECT_EQ(c->GetPixelValue(0, 0), Rgb(0, 0, 0));
  EXPECT_EQ(c->GetPixelValue(1, 1), Rgb(255, 255, 255));
  auto m = Image(3, 1, pf24bit, [](int x, int) { return Rgb(50 + 50 * x, 10 * x, 7); });
  m->AutoContrastMultiChannel(0);  // 0 %: every channel unchanged
  EXPECT_EQ(m->GetPixelValue(1, 0), Rgb(100, 10, 7));
}

TEST(AutoWhiteBalance, HalfStretchHalfCentring) {
  auto full = Image(2, 1, pf8bit, [](int x, int) { return x ? 255 : 0; });
  full->AutoWhiteBalance();
  EXPECT_EQ(full->GetPixelValue(0, 0), 0);
  EXPECT_EQ(full->GetPixelValue(1, 0), 255);
  // Lo 50, Hi 150: stretch 0 / 255 / 128, centring Round(j + 27.5).
  auto d = Image(3, 1, pf8bit, [](int x, int) { return 50 + 50 * x; });
  d->AutoWhiteBalance();
  EXPECT_EQ(d->GetPixelValue(0, 0), (0 + 78) / 2);
  EXPECT_EQ(d->GetPixelValue(1, 0), (128 + 128) / 2);  // Round(127.5), Round(127.5)
  EXPECT_EQ(d->GetPixelValue(2, 0), (255 + 178) / 2);
  auto flat = Image(3, 1, pf8bit, [](int, int) { return 77; });
  flat->AutoWhiteBalance();
  EXPECT_EQ(flat->GetPixelValue(1, 0), 77);
  // Colour: per channel; green already spans 0..255, blue is one level.
  auto c = Image(3, 1, pf24bit, [](int x, int) { return Rgb(50 + 50 * x, x ? 255 : 0, 9); });
  c->AutoWhiteBalance();
  EXPECT_EQ(c->GetPixelValue(0, 0), Rgb(39, 0, 9));
  EXPECT_EQ(c->GetPixelValue(2, 0), Rgb(216, 255, 9));
  auto four = Image(3, 1, pf4bit, [](int x, int) { return x; });
  try {
    four->AutoWhiteBalance();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "This operation require different bit per pixel bitmap !");
  }
}
