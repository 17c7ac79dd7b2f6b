// Gray, sepia, composition from channels, channel images and HSL edits.
#include <gtest/gtest.h>

#include <functional>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// Gives each test its own freshly made image. The tests lean on what New leaves behind: pixels of
// value 0 and, on palette formats, a gray ramp.
std::unique_ptr<TDIB> Image(TPixelFormat pf, int w = 4, int h = 3, int dpi = 300) {
  auto dib = std::make_unique<TDIB>();
  dib->New(w, h, pf, dpi, dpi);
  return dib;
}


std::unique_ptr<TDIB> Filled(TPixelFormat pf, int32_t value, int w = 4, int h = 3) {
  auto dib = Image(pf, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dib->SetPixelValue(x, y, value);
  return dib;
}

constexpr const char* kNeeds24 = "This operation requires 24 bit per pixel bitmap !";

}  // namespace

// ---- Gray and sepia -------------------------------------------------------

TEST(Channels, ConvertToGrayScale) {
  // White comes out as 254 because each channel's share is rounded before the sum: 0.30, 0.59 and
  // 0.11 of 255 give 76 + 150 + 28.
  auto white = Filled(pf24bit, 0xFFFFFF);
  white->ConvertToGrayScale();
  EXPECT_EQ(white->GetPixelValue(3, 2), Rgb(254, 254, 254));

  // On the untouched 8-bit ramp the gray of entry 7 is 7, so the pixel keeps its value.
  auto ramp = Image(pf8bit);
  ramp->SetPixelValue(0, 0, 7);
  ramp->ConvertToGrayScale();
  EXPECT_EQ(ramp->GetPixelValue(0, 0), 7);

  // RGBQUAD is ordered blue, green, red, so this entry is pure red. Its weighed gray is 76, and
  // the pixel must move from index 7 to index 76 while the palette returns to the plain ramp.
  ramp->SetPaletteEntry(7, RGBQUAD{0, 0, 255, 0});
  ramp->ConvertToGrayScale();
  EXPECT_EQ(ramp->GetPixelValue(0, 0), 76);
  EXPECT_TRUE(ramp->IsPaletteNormalized());

  auto d4 = Image(pf4bit);  // New's ramp: each entry goes to its nearest level
  for (int x = 0; x < 4; ++x) d4->SetPixelValue(x, 0, 15 - x);
  d4->SetPaletteEntry(14, RGBQUAD{255, 255, 255, 0});  // weighed 254: beyond 240
  d4->ConvertToGrayScale();
  // The 4-bit palette keeps its steps of 16 and only the pixels move. Entry 14, now white, is
  // nearest to 240 and so joins index 15, while 13 and 12 already sit on their own levels.
  EXPECT_EQ(d4->PaletteEntry(15).rgbRed, 240);
  EXPECT_EQ(d4->GetPixelValue(0, 0), 15);
  EXPECT_EQ(d4->GetPixelValue(1, 0), 15);
  EXPECT_EQ(d4->GetPixelValue(2, 0), 13);
  EXPECT_EQ(d4->GetPixelValue(3, 0), 12);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(d4->GetPixelValue(x, 1), 0);  // the neighbour nibble is intact

  // A 16-bit image is passed over without an exception, and its words stay as they were.
  auto d16 = Filled(pf16bit, 1234);
  d16->ConvertToGrayScale();
  EXPECT_EQ(d16->GetPixelValue(0, 0), 1234);
  // A width of zero raises an exception here; it is not treated as an image with nothing to do.
  EXPECT_THROW(Image(pf24bit, 0, 3)->ConvertToGrayScale(), EIntOverflow);
}

TEST(Channels, ConvertToSepia) {
  auto dib = Image(pf24bit, 3, 1);
  dib->SetPixelValue(0, 0, 0xFFFFFF);
  dib->SetPixelValue(1, 0, 0);
  dib->SetPixelValue(2, 0, Rgb(90, 60, 30));
  // The depth is added twice to red and once to green, on top of the plain mean. For (90, 60, 30)
  // the mean is 60, giving 60 + 40, 60 + 20 and 60. White would exceed 255 in red and green, so it
  // is clamped.
  dib->ConvertToSepia(20);
  EXPECT_EQ(dib->GetPixelValue(0, 0), 0xFFFFFF);
  EXPECT_EQ(dib->GetPixelValue(1, 0), Rgb(40, 20, 0));
  EXPECT_EQ(dib->GetPixelValue(2, 0), Rgb(100, 80, 60));

  // An 8-bit image cannot hold the tint, so it becomes 24-bit on the way. The 16-bit image below
  // is left unchanged instead.
  auto d8 = Image(pf8bit);
  d8->ConvertToSepia(20);
  EXPECT_EQ(d8->PixelFormat(), pf24bit);
  EXPECT_EQ(d8->GetPixelValue(0, 0), Rgb(40, 20, 0));
  auto d16 = Filled(pf16bit, 99);
  d16->ConvertToSepia(20);
  EXPECT_EQ(d16->GetPixelValue(0, 0), 99);
}

// ---- Composition ----------------------------------------------------------

TEST(Channels, NewColorImageFromChannels) {
  // A 4-bit channel value is scaled from 0 .. 15 to 0 .. 255. It is not read through the palette,
  // where New's entry 15 is only 240.
  auto fifteen = Filled(pf4bit, 15);
  TDIB out;
  out.NewColorImageFromChannels(*fifteen, *fifteen, *fifteen);
  EXPECT_EQ(out.PixelFormat(), pf24bit);
  EXPECT_EQ(out.GetPixelValue(0, 0), 0xFFFFFF);

  // The result covers the area the three channels share: the smallest width is 90, from green, and
  // the smallest height is 70, from blue. The changed resolution on red shows which channel
  // supplies it.
  auto r = Filled(pf8bit, 10, 100, 80), g = Filled(pf8bit, 20, 90, 120), b = Filled(pf8bit, 30, 110, 70);
  r->SetXResolution(150);
  out.NewColorImageFromChannels(*r, *g, *b);
  EXPECT_EQ(out.Width(), 90u);
  EXPECT_EQ(out.Height(), 70u);
  EXPECT_EQ(out.XResolution(), 150);
  EXPECT_EQ(out.GetPixelValue(89, 69), Rgb(10, 20, 30));

  ExpectMessage([&] { out.NewColorImageFromChannels(*r, *g, *fifteen); }, "R, G and B channels havent same bit depth !");
  // This image as one of its own channels.
  TDIB self;
  // The target is rebuilt as 24-bit while it is also the source, so the channel pixels must still
  // be readable after the new layout is made.
  self.New(2, 2, pf8bit, 300, 300);
  self.SetPixelValue(1, 1, 77);
  self.NewColorImageFromChannels(self, self, self);
  EXPECT_EQ(self.GetPixelValue(1, 1), Rgb(77, 77, 77));
}

TEST(Channels, SetRgbChannelsChecksFormatAndSizes) {
  auto target = Image(pf24bit, 4, 3);
  // Channels may be larger than the target, whose own size stays in force. The small one is 3 wide
  // against 4, which is enough to be refused even though its height fits.
  auto big = Filled(pf8bit, 5, 6, 6), small = Filled(pf8bit, 5, 3, 3);
  target->SetRGBChannels(*big, *big, *big);
  EXPECT_EQ(target->GetPixelValue(3, 2), Rgb(5, 5, 5));
  ExpectMessage([&] { target->SetRGBChannels(*big, *small, *big); }, "Channel image smaller than the image !");
  // The channels are valid here, so the refusal can come only from the 8-bit target.
  auto d8 = Image(pf8bit, 4, 3);
  ExpectMessage([&] { d8->SetRGBChannels(*big, *big, *big); }, kNeeds24);
  ExpectMessage([&] { target->SetRGBChannels(*big, *big, *Filled(pf4bit, 1, 6, 6)); },
                "R, G and B channels havent same bit depth !");
}

TEST(Channels, NewColorImageFromPR2Channels) {
  // The third channel is scaled by 1.1, from 100 to 110. With all three inputs equal the pixel
  // counts as near neutral, and that 110 becomes blue directly.
  auto c = Filled(pf8bit, 100);
  TDIB out;
  out.NewColorImageFromPR2Channels(*c, *c, *c);
  EXPECT_EQ(out.GetPixelValue(0, 0), Rgb(100, 100, 110));

  // Far from neutral: blue from the table of weighed blue levels.
  auto r = Filled(pf8bit, 200), g = Filled(pf8bit, 50), rg = Filled(pf8bit, 100);
  // The weighed blue levels end at 28, the share of 255, so a difference of 98 has no entry in the
  // table and is used as blue itself.
  out.NewColorImageFromPR2Channels(*r, *g, *rg);
  // rg 110, m 200, d = 200 - Round(29.5 + 60 + 12.1) = 98: no weighed blue is 98.
  EXPECT_EQ(out.GetPixelValue(0, 0), Rgb(200, 50, 98));
  // Several levels share the weighed value 4, from 32 (3.52) to 40 (4.4), and the highest of them
  // is expected.
  auto rg2 = Filled(pf8bit, 150);
  out.NewColorImageFromPR2Channels(*r, *r, *rg2);
  // rg 165, d = 200 - Round(118 + 60 + 18.15) = 4: levels 32 .. 40 weigh 4 in blue.
  EXPECT_EQ(out.GetPixelValue(0, 0), Rgb(200, 200, 40));
  ExpectMessage([&] { out.NewColorImageFromPR2Channels(*r, *g, *Filled(pf4bit, 1)); },
                "R, G and RG channels havent same bit depth !");
}

// ---- Channel images -------------------------------------------------------

TEST(ChannelImages, RedGreenBlue) {
  // Red sits in the low byte of a pixel value, green in the next and blue in the third. Three
  // different numbers expose any swap of channels.
  auto src = Filled(pf24bit, 64 + 128 * 256 + 255 * 65536, 5, 4);
  src->SetXResolution(200);
  struct Case {
    std::unique_ptr<TDIB> (TDIB::*get)() const;
    int value;
  };
  const Case cases[] = {{&TDIB::GetRedChannel, 64}, {&TDIB::GetGreenChannel, 128}, {&TDIB::GetBlueChannel, 255}};
  for (const Case& c : cases) {
    auto ch = ((*src).*c.get)();
    EXPECT_EQ(ch->PixelFormat(), pf8bit);
    EXPECT_EQ(ch->Width(), 5u);
    EXPECT_EQ(ch->Height(), 4u);
    // X and Y resolution differ, so a getter that copied one into both would fail.
    EXPECT_EQ(ch->XResolution(), 200);
    EXPECT_EQ(ch->YResolution(), 300);
    EXPECT_EQ(ch->GetPixelValue(4, 3), c.value);
  }
  // Unlike the single getters, GetRGBChannels writes into images the caller has already made. They
  // may be larger than the source, and what lies outside it, such as column 5 of red, is not
  // written.
  auto r = Image(pf8bit, 6, 4), g = Image(pf8bit, 5, 5), b = Image(pf8bit, 5, 4);
  src->GetRGBChannels(*r, *g, *b);
  EXPECT_EQ(r->GetPixelValue(4, 3), 64);
  EXPECT_EQ(g->GetPixelValue(4, 3), 128);
  EXPECT_EQ(b->GetPixelValue(4, 3), 255);
  EXPECT_EQ(r->GetPixelValue(5, 3), 0);
  auto narrow = Image(pf8bit, 4, 4);
  ExpectMessage([&] { src->GetRGBChannels(*r, *narrow, *b); }, "Channel image smaller than the image !");
  auto colour = Image(pf24bit, 5, 4);
  ExpectMessage([&] { src->GetRGBChannels(*r, *g, *colour); }, "This operation requires 8 bit per pixel bitmap !");
}

TEST(ChannelImages, LuminosityHueSaturation) {
  struct Case {
    uint32_t colour;
    int lum, hue, sat;
  };
  // Luminosity is the mean of the largest and smallest channel, so a pure colour gives 127.5,
  // rounded to 128. Hue maps the full circle to 255, which puts green at 85 and blue at 170. Grays
  // have hue and saturation 0.
  const Case cases[] = {{Rgb(255, 0, 0), 128, 0, 255},  {0xFFFFFF, 255, 0, 0},        {0, 0, 0, 0},
                        {Rgb(0, 255, 0), 128, 85, 255}, {Rgb(0, 0, 255), 128, 170, 255}, {Rgb(128, 128, 128), 128, 0, 0}};
  for (const Case& c : cases) {
    auto src = Filled(pf24bit, c.colour, 2, 2);
    EXPECT_EQ(src->GetLuminosity()->GetPixelValue(1, 1), c.lum) << c.colour;
    EXPECT_EQ(src->GetHue()->GetPixelValue(1, 1), c.hue) << c.colour;
    EXPECT_EQ(src->GetHueByte()->GetPixelValue(1, 1), c.hue) << c.colour;
    EXPECT_EQ(src->GetSaturation(1, 1)->GetPixelValue(1, 1), c.sat) << c.colour;
    // These start empty: GetHSLChannels makes the 8-bit images itself, whereas GetRGBChannels
    // needs them ready.
    TDIB h, s, l;
    src->GetHSLChannels(h, s, l);
    EXPECT_EQ(h.PixelFormat(), pf8bit);
    EXPECT_EQ(l.GetPixelValue(1, 1), c.lum);
    EXPECT_EQ(h.GetPixelValue(1, 1), c.hue);
    EXPECT_EQ(s.GetPixelValue(1, 1), c.sat);
  }
}

TEST(ChannelImages, GetSaturationSamples) {
  // Only pixels with both coordinates even are red. With steps of 2 just those are read, so a
  // single wrong sample would show as 0.
  auto src = Filled(pf24bit, 0, 5, 5);
  for (int y = 0; y < 5; y += 2)
    for (int x = 0; x < 5; x += 2) src->SetPixelValue(x, y, Rgb(255, 0, 0));
  // Steps below 1 act as 1, so the size is kept.
  auto same = src->GetSaturation(0, -3);
  EXPECT_EQ(same->Width(), 5u);
  EXPECT_EQ(same->Height(), 5u);
  // The size is divided by the step and rounded down, 5 / 2 = 2, and the resolution falls with it
  // from 300 to 150.
  auto half = src->GetSaturation(2, 2);
  EXPECT_EQ(half->Width(), 2u);
  EXPECT_EQ(half->Height(), 2u);
  EXPECT_EQ(half->XResolution(), 150);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(half->GetPixelValue(x, y), 255);
  EXPECT_EQ(Image(pf24bit, 0, 0)->GetSaturation(1, 1)->Width(), 0u);
}

TEST(ChannelImages, EditsInPlace) {
  auto src = Image(pf24bit, 2, 1);
  src->SetPixelValue(0, 0, Rgb(128, 128, 128));
  src->SetPixelValue(1, 0, 0xFFFFFF);
  // Gray has hue 0, so full saturation turns it red. Luminosity 128 is kept: 128 + 127 = 255 and
  // 128 - 127 = 1. White has no room for colour and stays white.
  src->Saturate();
  EXPECT_EQ(src->GetPixelValue(0, 0), Rgb(255, 1, 1));
  EXPECT_EQ(src->GetPixelValue(1, 0), 0xFFFFFF);

  src->SetPixelValue(0, 0, Rgb(10, 200, 30));
  src->Desaturate();
  EXPECT_EQ(src->GetPixelValue(0, 0), Rgb(10, 10, 10));

  // Luminosity 255 gives white and 0 gives black whatever the hue. The channel is larger than the
  // image, which is allowed.
  auto lum = Filled(pf8bit, 0, 3, 2);
  lum->SetPixelValue(0, 0, 255);
  src->SetPixelValue(1, 0, Rgb(255, 0, 0));
  src->SetLuminosity(*lum);
  EXPECT_EQ(src->GetPixelValue(0, 0), 0xFFFFFF);
  EXPECT_EQ(src->GetPixelValue(1, 0), 0);
  ExpectMessage([&] { src->SetLuminosity(*Image(pf8bit, 1, 1)); }, "Channel image smaller than the image !");
  ExpectMessage([&] { src->SetLuminosity(*Image(pf24bit, 2, 1)); }, "This operation requires 8 bit per pixel bitmap !");
}

TEST(ChannelImages, EveryOperationNeedsTwentyFourBits) {
  // The source has the wrong depth for each operation below. Passing it to SetLuminosity as a
  // valid 8-bit channel leaves the target as the only reason to refuse.
  auto d8 = Image(pf8bit);
  TDIB a, b, c;
  const std::function<void()> ops[] = {
      [&] { d8->GetRedChannel(); },     [&] { d8->GetGreenChannel(); },       [&] { d8->GetBlueChannel(); },
      [&] { d8->GetLuminosity(); },     [&] { d8->GetHue(); },                [&] { d8->GetHueByte(); },
      [&] { d8->GetSaturation(1, 1); }, [&] { d8->GetHSLChannels(a, b, c); }, [&] { d8->GetRGBChannels(a, b, c); },
      [&] { d8->SetLuminosity(*d8); },  [&] { d8->Saturate(); },              [&] { d8->Desaturate(); },
  };
  for (const auto& op : ops) ExpectMessage(op, kNeeds24);
  // The format check comes before any output is created, so the caller's images are still empty.
  EXPECT_TRUE(a.Empty());
  EXPECT_THROW(Image(pf24bit, 0, 3)->GetRedChannel(), EIntOverflow);
}
