// The 8-bit histogram held to a plain one-table count: real gray cheques and
// synthetic pages, whole and in sub-rectangles of every width modulo 8, on
// both sides of the area at which the counting switches to its pair table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// Inclusive rectangle inside the image.
struct Box {
  int32_t Left, Top, Right, Bottom;
};

THistoValues PlainCount(const TDIB& d, const Box& b) {
  THistoValues h{};
  for (int32_t y = b.Top; y <= b.Bottom; ++y)
    for (int32_t x = b.Left; x <= b.Right; ++x) ++h[d.ScanLine(y)[x]];
  return h;
}

Box Whole(const TDIB& d) { return {0, 0, int32_t(d.Width()) - 1, int32_t(d.Height()) - 1}; }

// Rectangles of a w x h page: odd offsets (unaligned words), every width
// modulo 8, areas below and above 2^18 pixels, and strips too narrow for a
// single 8-byte word.
std::vector<Box> Boxes(int32_t w, int32_t h) {
  std::vector<Box> v{{1, 3, w - 3, h - 2}, {7, 11, std::min(w - 1, 7 + 600), std::min(h - 1, 11 + 300)}};
  for (int32_t extra = 0; extra < 8; ++extra) v.push_back({5, 2, std::min(w - 1, 5 + 1015 + extra), h - 1});
  v.push_back({w - 7, 0, w - 1, h - 1});
  v.push_back({3, 0, 3, h - 1});
  return v;
}

void ExpectSameAsPlain(const TDIB& d, const std::string& name) {
  EXPECT_EQ(d.CalcHisto(0, 0, 0, 0, gcWeighed), PlainCount(d, Whole(d))) << name;
  for (const Box& b : Boxes(int32_t(d.Width()), int32_t(d.Height())))
    EXPECT_EQ(d.CalcHisto(b.Left, b.Top, b.Right, b.Bottom, gcWeighed), PlainCount(d, b))
        << name << " " << b.Left << "," << b.Top << "," << b.Right << "," << b.Bottom;
}

TEST(HistogramSpeed, RealGrayChequesCountAsAPlainLoop) {
  for (const char* f : {"cheques/idrbt_cheque_100828.jpg", "cheques/tml_test_check_a_1.jpg",
                        "cheques/wikimedia_sri_check_with_micr.jpg"}) {
    TDIB d;
    d.LoadFromFile(TestDataPath(f));
    d.SetPixelFormat(pf8bit);
    ASSERT_TRUE(d.IsPaletteNormalized()) << f;
    ExpectSameAsPlain(d, f);
  }
}

std::unique_ptr<TDIB> Page(int32_t w, int32_t h, uint32_t seed, int32_t maxRun) {
  auto d = Blank(w, h, vcl::pf8bit);
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (int32_t x = 0; x < w;) {
      const auto v = uint8_t(next());
      for (int32_t n = 1 + int32_t(next() % uint32_t(maxRun)); n > 0 && x < w; --n) row[x++] = v;
    }
  }
  return d;
}

TEST(HistogramSpeed, SyntheticPagesCountAsAPlainLoop) {
  struct Case {
    int32_t w, h, maxRun;  // maxRun 1: noise; large: long flat stretches
  };
  for (const Case& c : {Case{1031, 301, 1}, Case{1036, 263, 40}, Case{1029, 400, 5000}, Case{2387, 300, 3},
                        Case{7, 40000, 1}, Case{255, 1100, 2}}) {
    const auto d = Page(c.w, c.h, uint32_t(c.w * 7 + c.h), c.maxRun);
    ExpectSameAsPlain(*d, std::to_string(c.w) + "x" + std::to_string(c.h) + " run " + std::to_string(c.maxRun));
  }
  // One level everywhere: every pair lands in the same entry.
  auto flat = Blank(1024, 600, vcl::pf8bit);
  for (int32_t y = 0; y < 600; ++y) std::fill_n(flat->ScanLine(y), 1024, uint8_t(255));
  const THistoValues h = flat->CalcHisto(0, 0, 0, 0, gcWeighed);
  EXPECT_EQ(h[255], 1024 * 600);
  EXPECT_EQ(h[254], 0);
}

TEST(HistogramSpeed, PalettePathOfALargePageMapsTheCounts) {
  auto d = Page(1031, 400, 99, 4);
  for (int32_t i = 0; i < 256; ++i) d->Palette()[i] = RGBQUAD{uint8_t(255 - i), 0, 0, 0};  // reversed, blue bytes
  ASSERT_FALSE(d->IsPaletteNormalized());
  const THistoValues plain = PlainCount(*d, Whole(*d));
  const THistoValues h = d->CalcHisto(0, 0, 0, 0, gcWeighed);
  for (int32_t v = 0; v < 256; ++v) EXPECT_EQ(h[size_t(255 - v)], plain[size_t(v)]) << v;
  EXPECT_EQ(d->CalcHistoOnPixels(Rect(0, 0, 0, 0), gcWeighed), plain);
}

}  // namespace
