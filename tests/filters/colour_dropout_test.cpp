#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Blank;
using fixtures::Block;
using fixtures::ExpectMessage;
using fixtures::Image;
using fixtures::Rgb;
using fixtures::Rows;

namespace {

// A 1-bit image of New's palette (0 black, 1 white), all black.
std::unique_ptr<TDIB> Ink(int32_t w, int32_t h, int32_t dpi) { return Image(w, h, pf1bit, 0, dpi); }
std::unique_ptr<TDIB> Paper(int32_t w, int32_t h, int32_t dpi) { return Image(w, h, pf1bit, 1, dpi); }

// The inclusive box of the pixels of value v; (-1, -1, -1, -1) when none.
TRect BoxOf(const TDIB& d, int32_t v, int32_t* count = nullptr) {
  TRect r{-1, -1, -1, -1};
  int32_t n = 0;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) {
      if (d.GetPixelValue(x, y) != v) continue;
      if (n++ == 0) r = TRect{x, y, x, y};
      r.Left = std::min(r.Left, x);
      r.Right = std::max(r.Right, x);
      r.Top = std::min(r.Top, y);
      r.Bottom = std::max(r.Bottom, y);
    }
  if (count) *count = n;
  return r;
}

uint32_t Value(const TDIB& d, int32_t x, int32_t y) { return uint32_t(d.GetPixelValue(x, y)); }

}  // namespace

// ---- RemoveForm -----------------------------------------------------------------

TEST(RemoveForm, SquareOfHalfAMillimetreAtTheMastersResolution) {
  struct Case {
    int32_t dpi, side;
  };
  for (Case c : {Case{200, 9}, Case{300, 13}, Case{100, 5}}) {
    auto filled = Ink(40, 40, 72);  // the receiver's own resolution plays no part
    auto master = Paper(40, 40, c.dpi);
    master->SetPixelValue(20, 17, 0);
    filled->RemoveForm(*master, 0, 0);
    int32_t n = 0;
    TRect box = BoxOf(*filled, 1, &n);
    const int32_t g = c.side / 2;
    EXPECT_EQ(n, c.side * c.side) << c.dpi;
    EXPECT_EQ(box.Left, 20 - g);
    EXPECT_EQ(box.Right, 20 + g);
    EXPECT_EQ(box.Top, 17 - g);
    EXPECT_EQ(box.Bottom, 17 + g);
  }
}

TEST(RemoveForm, AnIdenticalMasterWhitensAllInkAwayFromTheEdges) {
  auto pattern = [](int32_t x, int32_t y) { return ((x * 7 + y * 3) % 5 == 0 || (x + y) % 11 == 0) ? 0 : 1; };
  auto filled = Image(50, 30, pf1bit, pattern, 200);
  auto master = Image(50, 30, pf1bit, pattern, 200);
  filled->RemoveForm(*master, 0, 0);
  const int32_t g = 4;
  for (int32_t y = g + 1; y < 30 - g - 1; ++y)
    for (int32_t x = g + 1; x < 50 - g - 1; ++x) ASSERT_EQ(filled->GetPixelValue(x, y), 1) << x << "," << y;
}

TEST(RemoveForm, TheReceiverAsItsOwnMasterReadsTheInkBeforePainting) {
  auto pattern = [](int32_t x, int32_t y) { return ((x * 7 + y * 3) % 5 == 0 || (x + y) % 11 == 0) ? 0 : 1; };
  auto self = Image(50, 30, pf1bit, pattern, 200);
  auto filled = Image(50, 30, pf1bit, pattern, 200);
  auto master = Image(50, 30, pf1bit, pattern, 200);
  self->RemoveForm(*self, 0, 0);
  filled->RemoveForm(*master, 0, 0);
  EXPECT_EQ(Rows(*self, 1), Rows(*filled, 1));
}

TEST(RemoveForm, OffsetsPlaceTheMasterAndCutTheOverlap) {
  // At 100 dpi g = 2. Master ink at (5, 6) lands at (8, 4) with offset (3, -2).
  {
    auto filled = Ink(20, 20, 100);
    auto master = Paper(20, 20, 100);
    master->SetPixelValue(5, 6, 0);
    filled->RemoveForm(*master, 3, -2);
    int32_t n = 0;
    TRect box = BoxOf(*filled, 1, &n);
    EXPECT_EQ(n, 25);
    EXPECT_EQ(box.Left, 6);
    EXPECT_EQ(box.Top, 2);
    EXPECT_EQ(box.Right, 10);
    EXPECT_EQ(box.Bottom, 6);
  }
  // Positive offsets: the overlap ends at the smaller width, so master ink
  // that would land within g of column 19 is skipped.
  {
    auto filled = Ink(20, 20, 100);
    auto master = Paper(20, 20, 100);
    master->SetPixelValue(15, 10, 0);  // lands at (18, 10), 1 from the edge: skipped
    master->SetPixelValue(14, 10, 0);  // lands at (17, 10), exactly g = 2 from it: the last tested
    master->SetPixelValue(18, 3, 0);   // beyond the overlap once moved
    filled->RemoveForm(*master, 3, 0);
    int32_t n = 0;
    TRect box = BoxOf(*filled, 1, &n);
    EXPECT_EQ(n, 25);
    EXPECT_EQ(box.Left, 15);
    EXPECT_EQ(box.Right, 19);
    EXPECT_EQ(box.Top, 8);
    EXPECT_EQ(box.Bottom, 12);
  }
  // Ink exactly g + 1 inside the overlap is painted up to the last column.
  {
    auto filled = Ink(20, 20, 100);
    auto master = Paper(20, 20, 100);
    master->SetPixelValue(2, 2, 0);  // receiver (2, 2): the first position tested
    filled->RemoveForm(*master, 0, 0);
    TRect box = BoxOf(*filled, 1);
    EXPECT_EQ(box.Left, 0);
    EXPECT_EQ(box.Top, 0);
    EXPECT_EQ(box.Right, 4);
  }
  // An offset past the master leaves everything as it was.
  {
    auto filled = Ink(20, 20, 100);
    auto master = Ink(20, 20, 100);
    auto before = Block(*filled);
    filled->RemoveForm(*master, 25, 0);
    filled->RemoveForm(*master, 0, -30);
    EXPECT_EQ(Block(*filled), before);
  }
}

TEST(RemoveForm, WorksThroughTheWhiteAndBlackValuesOfEitherPalette) {
  auto filled = Ink(20, 20, 100);
  auto master = Paper(20, 20, 100);
  // The master with white at 0 and black at 1, its ink bit 1.
  master->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  master->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  master->FillRect(TRect{0, 0, 19, 19}, 0);
  master->SetPixelValue(10, 10, 1);
  // The receiver likewise: all black is bit 1, white is painted as bit 0.
  filled->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  filled->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  filled->FillRect(TRect{0, 0, 19, 19}, 1);
  filled->RemoveForm(*master, 0, 0);
  int32_t n = 0;
  BoxOf(*filled, 0, &n);
  EXPECT_EQ(n, 25);
  EXPECT_EQ(filled->GetPixelValue(10, 10), 0);
}

TEST(RemoveForm, OffsetsThatOverflowRaiseIntegerOverflow) {
  auto filled = Ink(8, 8, 100);
  auto master = Ink(8, 8, 100);
  auto before = Block(*filled);
  EXPECT_THROW(filled->RemoveForm(*master, INT32_MAX, 0), EIntOverflow);
  EXPECT_THROW(filled->RemoveForm(*master, 0, INT32_MAX - 3), EIntOverflow);
  EXPECT_EQ(Block(*filled), before);
}

TEST(RemoveForm, BothImagesMustBeOneBit) {
  const std::string kNeeds1Bit = "This operation requires 1 bit per pixel bitmap !";
  auto mono = Ink(8, 8, 100);
  auto gray = Image(8, 8, pf8bit, 0, 100);
  ExpectMessage([&] { gray->RemoveForm(*mono, 0, 0); }, kNeeds1Bit);
  ExpectMessage([&] { mono->RemoveForm(*gray, 0, 0); }, kNeeds1Bit);
}

// ---- AddColor ---------------------------------------------------------------------

TEST(AddColor, AddsEachComponentCappedAt255) {
  auto d = Image(3, 2, pf24bit, [](int32_t x, int32_t) { return x == 0 ? Rgb(250, 10, 10) : Rgb(0, 200, 250); });
  d->AddColor(RGBQUAD{3, 60, 40, 0});  // blue 3, green 60, red 40
  EXPECT_EQ(Value(*d, 0, 0), Rgb(255, 70, 13));
  EXPECT_EQ(Value(*d, 2, 1), Rgb(40, 255, 253));
}

TEST(AddColor, EightBitImagesChangeOnlyThroughThePalette) {
  auto d = fixtures::Gray(4, 1, [](int32_t x, int32_t) { return 100 + x; });
  d->AddColor(RGBQUAD{0, 0, 200, 9});
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(d->GetPixelValue(x, 0), 100 + x);
  EXPECT_EQ(d->PaletteEntry(0).rgbRed, 200);
  EXPECT_EQ(d->PaletteEntry(0).rgbGreen, 0);
  EXPECT_EQ(d->PaletteEntry(100).rgbRed, 255);
  EXPECT_EQ(d->PaletteEntry(100).rgbBlue, 100);
  EXPECT_EQ(d->PaletteEntry(100).rgbReserved, 0);
}

// ---- DropColors -------------------------------------------------------------------

TEST(DropColors, RecoloursThePixelsInsideTheWindow) {
  auto d = Image(3, 1, pf24bit, [](int32_t x, int32_t) {
    return x == 0 ? Rgb(255, 0, 0) : x == 1 ? Rgb(0, 0, 255) : Rgb(255, 128, 128);
  });
  d->DropColors(0, 0.05, 0.5, 1, 0.3, 0.7, 0, 0, 1);
  EXPECT_EQ(Value(*d, 0, 0), Rgb(255, 255, 255));  // H 0, S 1, L 0.5
  EXPECT_EQ(Value(*d, 1, 0), Rgb(0, 0, 255));      // H 2/3
  EXPECT_EQ(Value(*d, 2, 0), Rgb(255, 128, 128));  // L 0.75, above the window
}

TEST(DropColors, TheWindowIsInclusiveAndTheNewColourComesFromHSL) {
  // Pure blue is H 2/3, S 1, L 0.5 exactly; the window ends there. The new
  // colour H 1/3 (green), S 1, L 0.25 is (0, 128, 0): 0.5 x 255 rounds to even.
  auto d = Image(2, 2, pf24bit, [](int32_t x, int32_t y) { return x == y ? Rgb(0, 0, 255) : Rgb(0, 0, 254); });
  d->DropColors(2.0 / 3, 2.0 / 3, 0, 1, 0.5, 0.5, 1.0 / 3, 1, 0.25);
  EXPECT_EQ(Value(*d, 0, 0), Rgb(0, 128, 0));
  EXPECT_EQ(Value(*d, 1, 1), Rgb(0, 128, 0));
  EXPECT_EQ(Value(*d, 1, 0), Rgb(0, 0, 254));  // L just below 0.5
}

TEST(DropColors, NewValuesOutsideTheRangeAreTakenAtItsEnds) {
  auto d = Image(1, 1, pf24bit, Rgb(10, 20, 30));
  d->DropColors(0, 1, 0, 1, 0, 1, 0, 0, 1.7);
  EXPECT_EQ(Value(*d, 0, 0), Rgb(255, 255, 255));
  d->DropColors(0, 1, 0, 1, 0, 1, 0, -3, -0.2);
  EXPECT_EQ(Value(*d, 0, 0), Rgb(0, 0, 0));
}

// ---- DropColoredInkChannel -------------------------------------------------------

TEST(DropColoredInkChannel, EachFlagSetSelectsItsInk) {
  // Six inks on white paper, far apart; T 128 (D = 127). Each flag set
  // selects exactly one of them, which takes the paper's gray: white is
  // 254 in the gcWeighed gray.
  const std::vector<uint32_t> inks = {Rgb(200, 50, 40),  Rgb(40, 200, 50),   Rgb(40, 50, 200),
                                      Rgb(30, 200, 210), Rgb(200, 30, 210), Rgb(210, 200, 30)};
  struct Case {
    bool r, g, b;
    int chosen;
  };
  const std::vector<Case> cases = {{true, false, false, 0}, {false, true, false, 1}, {false, false, true, 2},
                                   {false, true, true, 3},  {true, false, true, 4},  {true, true, false, 5}};
  for (const Case& c : cases) {
    auto d = Image(6 * 12, 12, pf24bit, Rgb(255, 255, 255));
    for (size_t i = 0; i < inks.size(); ++i) d->SetPixelValue(int32_t(6 + 12 * i), 6, int32_t(inks[i]));
    d->SetPixelValue(0, 0, 0);  // black ink is never taken
    d->DropColoredInkChannel(c.r, c.g, c.b, 128);
    for (size_t i = 0; i < inks.size(); ++i) {
      const uint32_t expected = int(i) == c.chosen ? Rgb(254, 254, 254) : inks[i];
      EXPECT_EQ(Value(*d, int32_t(6 + 12 * i), 6), expected) << "case " << c.chosen << " ink " << i;
    }
    EXPECT_EQ(Value(*d, 0, 0), 0u);
    EXPECT_EQ(Value(*d, 1, 1), Rgb(255, 255, 255));
  }
}

TEST(DropColoredInkChannel, TheThresholdDecidesHowPaleTheInkMayBe) {
  auto d = Image(20, 20, pf24bit, Rgb(255, 255, 255));
  d->SetPixelValue(5, 5, int32_t(Rgb(200, 50, 40)));   // differences 160 and 150
  d->SetPixelValue(14, 14, int32_t(Rgb(150, 50, 40)));  // 110 and 100
  d->DropColoredInkChannel(true, false, false, 128);
  EXPECT_EQ(Value(*d, 5, 5), Rgb(254, 254, 254));
  EXPECT_EQ(Value(*d, 14, 14), Rgb(150, 50, 40));
  d->DropColoredInkChannel(true, false, false, 160);  // D = 95
  EXPECT_EQ(Value(*d, 14, 14), Rgb(254, 254, 254));
}

TEST(DropColoredInkChannel, TheBackgroundIsTheLargestPackedValueOfTheNineByNineWindow) {
  // Gray paper (100, 100, 100) outweighs the red ink in the packed value
  // (blue counts most), so the ink takes gray 100. A second, blue-heavy
  // pixel 4 columns away is inside the window and wins there; 5 columns
  // away it is not.
  auto d = Image(30, 30, pf24bit, Rgb(100, 100, 100));
  d->SetPixelValue(10, 10, int32_t(Rgb(200, 50, 40)));
  d->SetPixelValue(20, 20, int32_t(Rgb(200, 50, 40)));
  d->SetPixelValue(24, 20, int32_t(Rgb(0, 0, 200)));  // gray 22
  d->SetPixelValue(15, 10, int32_t(Rgb(0, 0, 200)));
  d->DropColoredInkChannel(true, false, false, 128);
  EXPECT_EQ(Value(*d, 10, 10), Rgb(100, 100, 100));
  EXPECT_EQ(Value(*d, 20, 20), Rgb(22, 22, 22));
}

TEST(DropColoredInkChannel, AllFlagsTakeEveryPixelNoneChangesNothing) {
  auto d = Image(12, 12, pf24bit, [](int32_t x, int32_t y) { return x < 6 ? Rgb(0, 0, 0) : Rgb(255, 255, 255); });
  auto before = Block(*d);
  d->DropColoredInkChannel(false, false, false, 255);
  EXPECT_EQ(Block(*d), before);
  d->DropColoredInkChannel(true, true, true, 0);
  EXPECT_EQ(Value(*d, 0, 0), Rgb(0, 0, 0));       // no white within 4 columns
  EXPECT_EQ(Value(*d, 2, 5), Rgb(254, 254, 254)); // white 4 columns away
  EXPECT_EQ(Value(*d, 11, 11), Rgb(254, 254, 254));
}

// ---- DropColoredInk ---------------------------------------------------------------

TEST(DropColoredInk, GrayOfTheStrongerOfRedAndBlue) {
  auto d = Image(5, 1, pf24bit, [](int32_t x, int32_t) {
    const uint32_t c[] = {Rgb(255, 0, 0), Rgb(0, 0, 255), Rgb(0, 0, 0), Rgb(0, 255, 0), Rgb(90, 200, 60)};
    return c[x];
  });
  RGBQUAD result = d->DropColoredInk();
  EXPECT_EQ(Value(*d, 0, 0), Rgb(255, 255, 255));
  EXPECT_EQ(Value(*d, 1, 0), Rgb(255, 255, 255));
  EXPECT_EQ(Value(*d, 2, 0), Rgb(0, 0, 0));
  EXPECT_EQ(Value(*d, 3, 0), Rgb(0, 0, 0));
  EXPECT_EQ(Value(*d, 4, 0), Rgb(90, 90, 90));
  EXPECT_EQ(result.rgbRed, 0);
  EXPECT_EQ(result.rgbGreen, 0);
  EXPECT_EQ(result.rgbBlue, 0);
  EXPECT_EQ(result.rgbReserved, 0);
}

TEST(DropColoredInk, EightBitImagesChangeOnlyThroughThePalette) {
  auto d = fixtures::Gray(3, 1, [](int32_t x, int32_t) { return x; });
  d->SetPaletteEntry(1, RGBQUAD{30, 200, 70, 5});  // blue 30, green 200, red 70
  d->DropColoredInk();
  EXPECT_EQ(d->GetPixelValue(1, 0), 1);
  const RGBQUAD e = d->PaletteEntry(1);
  EXPECT_EQ(e.rgbRed, 70);
  EXPECT_EQ(e.rgbGreen, 70);
  EXPECT_EQ(e.rgbBlue, 70);
  EXPECT_EQ(e.rgbReserved, 5);
}

// ---- Formats and empty images --------------------------------------------------

TEST(ColourDropout, OtherFormatsAreLeftAsTheyAre) {
  const std::vector<std::pair<const char*, std::function<void(TDIB&)>>> ops = {
      {"AddColor", [](TDIB& d) { d.AddColor(RGBQUAD{50, 50, 50, 0}); }},
      {"DropColors", [](TDIB& d) { d.DropColors(0, 1, 0, 1, 0, 1, 0, 0, 1); }},
      {"DropColoredInkChannel", [](TDIB& d) { d.DropColoredInkChannel(true, true, true, 255); }},
      {"DropColoredInk", [](TDIB& d) { d.DropColoredInk(); }},
  };
  for (const auto& [name, op] : ops)
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit, pf32bit}) {
      const bool palette8 = pf == pf8bit && (std::string(name) == "AddColor" || std::string(name) == "DropColoredInk");
      if (palette8) continue;
      auto d = Image(5, 3, pf, 1);
      auto before = Block(*d);
      op(*d);
      EXPECT_EQ(Block(*d), before) << name << " " << pf;
    }
}

TEST(ColourDropout, TrueColourImagesWithoutPixelsRaiseIntegerOverflow) {
  const std::vector<std::function<void(TDIB&)>> ops = {
      [](TDIB& d) { d.AddColor(RGBQUAD{50, 50, 50, 0}); },
      [](TDIB& d) { d.DropColors(0, 1, 0, 1, 0, 1, 0, 0, 1); },
      [](TDIB& d) { d.DropColoredInkChannel(true, false, false, 128); },
      [](TDIB& d) { d.DropColoredInk(); },
  };
  for (const auto& op : ops) {
    auto noRows = Blank(4, 0, pf24bit);
    auto noColumns = Blank(0, 4, pf24bit);
    EXPECT_THROW(op(*noRows), EIntOverflow);
    EXPECT_THROW(op(*noColumns), EIntOverflow);
  }
}
