// The wire removals of 1-bit pages, 64 pixels a word, against the pixel
// loop they replaced: the same rows byte for byte (padding included) and the
// same count of writes, for every pass choice, on real pages under both
// palette orders and as negatives, and on narrow noisy images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "RealPages.h"
#include "blob_fixtures.h"

using namespace newvcl32;

namespace {

// The pixel loop: the vertical pass, then the horizontal one, both judged on
// a copy taken before either.
template <class Change>
int32_t PlainWirePasses(TDIB& dib, bool horz, bool vert, Change change) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  vert = vert && w >= 3;
  horz = horz && h >= 3;
  if (!vert && !horz) return 0;
  const std::unique_ptr<TDIB> copy = dib.Duplicate();
  int32_t writes = 0;
  uint32_t out = 0;
  if (vert)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 1; x <= w - 2; ++x)
        if (change(copy->GetPixelValue(x, y), copy->GetPixelValue(x - 1, y), copy->GetPixelValue(x + 1, y), out)) {
          dib.SetPixelValue(x, y, out);
          ++writes;
        }
  if (horz)
    for (int32_t y = 1; y <= h - 2; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (change(copy->GetPixelValue(x, y), copy->GetPixelValue(x, y - 1), copy->GetPixelValue(x, y + 1), out)) {
          dib.SetPixelValue(x, y, out);
          ++writes;
        }
  return writes;
}

int32_t PlainWhiteWires(TDIB& d, bool horz, bool vert) {
  const uint32_t black = uint32_t(d.GetBlackValue());
  return PlainWirePasses(d, horz, vert, [black](uint32_t p, uint32_t a, uint32_t b, uint32_t& out) {
    out = black;
    return p != black && a == black && b == black;
  });
}

int32_t PlainBlackWires(TDIB& d, bool horz, bool vert) {
  const uint32_t white = uint32_t(d.GetWhiteValue());
  return PlainWirePasses(d, horz, vert, [white](uint32_t p, uint32_t a, uint32_t b, uint32_t& out) {
    out = white;
    return p != white && a == white && b == white;
  });
}

int32_t PlainWires(TDIB& d, bool horz, bool vert) {
  return PlainWirePasses(d, horz, vert, [](uint32_t p, uint32_t a, uint32_t b, uint32_t& out) {
    out = a;
    return p != a && p != b;
  });
}

void ExpectSameRows(const TDIB& a, const TDIB& b, const std::string& what) {
  ASSERT_EQ(a.Height(), b.Height()) << what;
  for (int32_t y = 0; y < int32_t(a.Height()); ++y)
    ASSERT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), a.BytesPerLine()), 0) << what << " row " << y;
}

void ExpectSameWires(const TDIB& page, const std::string& name) {
  using Fast = int32_t (TDIB::*)(bool, bool);
  using Plain = int32_t (*)(TDIB&, bool, bool);
  const struct {
    const char* Name;
    Fast F;
    Plain P;
  } ops[] = {{"white", &TDIB::RemoveWhiteWires, PlainWhiteWires},
             {"black", &TDIB::RemoveBlackWires, PlainBlackWires},
             {"wires", &TDIB::RemoveWires, PlainWires}};
  for (const auto& op : ops)
    for (const bool horz : {false, true})
      for (const bool vert : {false, true}) {
        const std::string what = name + " " + op.Name + (horz ? " horz" : "") + (vert ? " vert" : "");
        std::unique_ptr<TDIB> fast = page.Duplicate(), plain = page.Duplicate();
        EXPECT_EQ(((*fast).*op.F)(horz, vert), op.P(*plain, horz, vert)) << what;
        ExpectSameRows(*fast, *plain, what);
      }
}

}  // namespace

TEST(WiresRealPages, SameAsThePixelLoop) {
  const std::vector<realpages::Page>& pages = realpages::OneBitPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    // Under a sanitizer every other page: a large scan, a small one and a
    // binarised colour cheque still run.
    if (kSanitizedBuild && i % 2 == 1) continue;
    const realpages::Page& page = pages[i];
    // The big colour pages cost the pixel loop dearly: a band of them is enough.
    std::unique_ptr<TDIB> d = page.Dib->Duplicate();
    if (d->Height() > 600) d->Crop(TRect{0, 300, int32_t(d->Width()) - 1, 599});
    ExpectSameWires(*d, page.Name);
    std::unique_ptr<TDIB> swapped = d->Duplicate();
    swapped->InvertPaletteAnPixels();
    ExpectSameWires(*swapped, page.Name + " swapped");
    std::unique_ptr<TDIB> negative = d->Duplicate();
    negative->Invert();
    ExpectSameWires(*negative, page.Name + " negative");
  }
}

// Every width up to two words and some past them, noise of several
// densities with padding bits set behind the last pixel.
TEST(WiresRealPages, SameOnNarrowNoisyImages) {
  for (int32_t w = 1; w <= 140; w += (w < 70 ? 1 : 7))
    for (int32_t ink : {60, 128, 200}) {
      auto d = std::make_unique<TDIB>();
      d->New(w, 9, pf1bit, 200, 200);
      for (int32_t y = 0; y < 9; ++y) {
        uint8_t* row = d->ScanLine(y);
        for (uint32_t i = 0; i < d->BytesPerLine(); ++i)
          row[i] = uint8_t(fixtures::Noise(int32_t(i), y, ink) < ink ? 0xFF : 0);
        for (int32_t x = 0; x < w; ++x) d->SetPixelValue(x, y, fixtures::Noise(x, y, w + ink) < ink ? 1 : 0);
      }
      ExpectSameWires(*d, "w " + std::to_string(w) + " ink " + std::to_string(ink));
    }
}
