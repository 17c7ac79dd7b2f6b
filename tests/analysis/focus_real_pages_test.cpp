// CalcFocus on real pages against the plain pixel-by-pixel version it had
// before its steps went sixteen pixels at a time: the same double, or the
// same exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <string>

#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;

namespace {

// The result is the largest brightness step to a right or lower neighbour, as a percentage of the
// gap between the mean of the 64 brightest and the 64 darkest pixels. The last column and row
// serve only as neighbours and are not counted themselves.
double PlainFocus(const TDIB& d) {
  if (d.PixelFormat() != pf8bit) throw Exception("This operation requires 8 bits images !");
  const uint32_t w = d.Width(), h = d.Height();
  if (w < 2 || h < 2) throw EIntOverflow();
  int64_t hist[256] = {};
  int maxStep = 0;
  for (uint32_t y = 0; y + 1 < h; ++y) {
    const uint8_t* row = d.ScanLine(int32_t(y));
    const uint8_t* below = d.ScanLine(int32_t(y + 1));
    for (uint32_t x = 0; x + 1 < w; ++x) {
      const int p = row[x];
      ++hist[p];
      maxStep = std::max({maxStep, std::abs(p - row[x + 1]), std::abs(p - below[x])});
    }
  }
  // An empty group gives 0 instead of a division by zero.
  const auto mean = [](int64_t sum, int64_t n) { return double(Extended(sum) / Extended(std::max<int64_t>(n, 1))); };
  int64_t sumDark = 0, nDark = 0, sumBright = 0, nBright = 0;
  // With 40 pixels at level 10 and 100 at level 20, this takes 40 and then 24, for a mean of 880 /
  // 64 = 13.75. Taken pixels leave the histogram, so the bright pass cannot count them again.
  for (int level = 0, k = 64; level < 256 && k > 0; ++level) {
    const int64_t take = std::min<int64_t>(hist[level], k);
    hist[level] -= take, k -= int(take), nDark += take, sumDark += take * level;
  }
  // With 64 counted pixels or fewer nothing is left here. The 32 by 2 area below counts 31, so its
  // spread is minus the dark mean.
  for (int level = 255, k = 64; level >= 0 && k > 0; --level) {
    const int64_t take = std::min<int64_t>(hist[level], k);
    hist[level] -= take, k -= int(take), nBright += take, sumBright += take * level;
  }
  const double spread = mean(sumBright, nBright) - mean(sumDark, nDark);
  // A step of 120 over a spread of 150 gives 120 / 1.5 = 80.
  return double(FDiv(Extended(maxStep), Extended(spread) * 0.01L));
}

TEST(CalcFocusRealPages, SameAsThePlainScan) {
  struct Case {
    const char* Page;
    TRect Area;  // Right < Left: the whole page
  } cases[] = {
      {"cheques/idrbt_cheque_100828.jpg", {0, 0, -1, -1}},
      {"cheques/tml_photo_dark_surround.jpg", {0, 0, -1, -1}},
      {"cheques/wikimedia_check1005_lowres.jpg", {0, 0, -1, -1}},
      {"cheques/idrbt_cheque_309061.jpg", {1000, 500, 1016, 530}},  // 17 columns: one step of sixteen
      {"cheques/idrbt_cheque_309061.jpg", {1000, 500, 1031, 501}},  // 32 columns, two rows
      {"cheques/idrbt_cheque_309061.jpg", {997, 400, 1012, 600}},   // 16 columns: none
      {"cheques/idrbt_cheque_120611.jpg", {3, 7, 1000, 8}},
      {"cheques/idrbt_cheque_120611.jpg", {0, 0, 0, 99}},           // one column
      {"cheques/idrbt_cheque_120611.jpg", {1200, 20, 1220, 20}},    // one row
      {"cheques/idrbt_cheque_120611.jpg", {2000, 1000, 2010, 1010}},  // paper alone, perhaps flat
  };
  std::string loaded;
  std::unique_ptr<TDIB> page;
  for (const Case& c : cases) {
    if (loaded != c.Page) {
      page = std::make_unique<TDIB>();
      page->LoadFromFile(TestDataPath(c.Page));
      page->SetPixelFormat(pf8bit);
      loaded = c.Page;
    }
    // Cropping a copy keeps the loaded page whole for the next case on the same file.
    auto d = page->Duplicate();
    if (c.Area.Right >= c.Area.Left) d->Crop(c.Area);
    // Both start at 0, so the bit comparison still holds when both calls throw.
    double plain = 0, fast = 0;
    const std::string plainThrown = fixtures::MessageOf([&] { plain = PlainFocus(*d); });
    const std::string fastThrown = fixtures::MessageOf([&] { fast = d->CalcFocus(); });
    EXPECT_EQ(fastThrown, plainThrown) << c.Page << " " << c.Area.Left;
    // Comparing bits tells 0 from -0 and lets identical NaNs match, which comparing doubles would
    // not.
    EXPECT_EQ(std::bit_cast<uint64_t>(fast), std::bit_cast<uint64_t>(plain)) << c.Page << " " << c.Area.Left;
  }
}

}  // namespace
