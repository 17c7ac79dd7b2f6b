// The integral image of real pages and random images against the plain
// per-pixel table, as it was built before the rows were read a byte at a
// time: the tables must be the same word for word.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RealPages.h"
#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::Noise;

namespace {

std::vector<uint32_t> PlainIntegral(const TDIB& d) {
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  const int32_t black = d.GetBlackValue();
  std::vector<uint32_t> table(size_t(w) * size_t(h));
  std::vector<uint32_t> above(size_t(w), 0);
  for (int32_t y = 0; y < h; ++y) {
    uint32_t count = 0;
    for (int32_t x = 0; x < w; ++x) {
      count += d.GetPixelValue(x, y) == black;
      above[size_t(x)] += count;
      table[size_t(y) * size_t(w) + size_t(x)] = above[size_t(x)];
    }
  }
  return table;
}

void ExpectSameTable(const TDIB& d, const std::string& what) {
  auto ii = d.GetIntegralImage();
  ASSERT_EQ(ii->PixelFormat(), pf32bit) << what;
  ASSERT_EQ(ii->Width(), d.Width()) << what;
  ASSERT_EQ(ii->Height(), d.Height()) << what;
  const std::vector<uint32_t> plain = PlainIntegral(d);
  const size_t w = d.Width();
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) {
    const uint32_t* want = plain.data() + size_t(y) * w;
    ASSERT_EQ(std::memcmp(ii->ScanLine(y), want, w * 4), 0) << what << " row " << y;
  }
}

TEST(IntegralImageRealPages, EqualsThePlainTable) {
  for (const realpages::Page& page : realpages::OneBitPages()) ExpectSameTable(*page.Dib, page.Name);
}

// Every width of a byte's tail, both palette orders, sparse and dense ink,
// and the depths read pixel by pixel.
TEST(IntegralImageRealPages, EqualsThePlainTableOnRandomImages) {
  for (int32_t w : {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 203})
    for (bool whiteFirst : {false, true})
      for (int32_t ink : {0, 20, 128, 250, 256}) {
        auto d = std::make_unique<TDIB>();
        d->New(w, 13, pf1bit, 300, 300);
        if (whiteFirst) {
          d->Palette()[0] = RGBQUAD{255, 255, 255, 0};
          d->Palette()[1] = RGBQUAD{0, 0, 0, 0};
        }
        for (int32_t y = 0; y < 13; ++y)
          for (int32_t x = 0; x < w; ++x)
            d->SetPixelValue(x, y, Noise(x, y, w + ink) < ink ? d->GetBlackValue() : d->GetWhiteValue());
        ExpectSameTable(*d, "1 bit w " + std::to_string(w) + (whiteFirst ? " white first" : "") + " ink " +
                                std::to_string(ink));
      }
  for (TPixelFormat f : {pf4bit, pf8bit, pf24bit})
    for (int32_t w : {1, 9, 31}) {
      auto d = fixtures::Image(f, w, 11, [&](int32_t x, int32_t y) {
        const int32_t v = Noise(x, y, w);
        return f == pf4bit ? v & 0x0F : v < 100 ? 0 : v;
      });
      ExpectSameTable(*d, "format " + std::to_string(int(f)) + " w " + std::to_string(w));
    }
}

}  // namespace
