// Black counts of real bitmaps: the counters, projections and profiles must
// all agree with a pixel-by-pixel count under each format's rule of black.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"

using namespace newvcl32;

namespace {

struct TBitmapFile {
  std::vector<char> Bytes;
  TDIB Dib;
  explicit TBitmapFile(const std::string& name) {
    std::ifstream in(TestDataPath("bmp/g/" + name), std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Dib.InitFromFilePointer(Bytes.data());
  }
};

// Black by the rule of the black profiles: the black index in 1 bit, the
// dark half of the levels in 8 bits, a truncated mean below 128 in 24 bits.
bool ProfileBlack(const TDIB& d, int32_t x, int32_t y) {
  uint32_t v = uint32_t(d.GetPixelValue(x, y));
  switch (d.PixelFormat()) {
    case pf1bit: return v == uint32_t(d.GetBlackValue());
    case pf8bit: return d.GetBlackValue() == 0 ? v <= 127 : v >= 128;
    default: return ((v & 0xFF) + ((v >> 8) & 0xFF) + (v >> 16)) / 3 <= 127;
  }
}

// Black by the rule of the black-segment counters: below 128, in 24 bits
// the rounded mean.
bool SegmentBlack(const TDIB& d, int32_t x, int32_t y) {
  uint32_t v = uint32_t(d.GetPixelValue(x, y));
  switch (d.PixelFormat()) {
    case pf1bit: return v == uint32_t(d.GetBlackValue());
    case pf8bit: return v < 128;
    default: return Round(Extended((v & 0xFF) + ((v >> 8) & 0xFF) + (v >> 16)) / 3) < 128;
  }
}

}  // namespace

TEST(BlackCountsOnRealBitmaps, CountersProfilesAndProjectionsAgree) {
  // pal1wb.bmp holds black at palette index 1, pal1.bmp at index 0; all are
  // 127 pixels wide, so 1-bit rows end in padding bits.
  for (const char* name : {"pal1.bmp", "pal1wb.bmp", "pal8gs.bmp", "rgb24.bmp"}) {
    SCOPED_TRACE(name);
    TBitmapFile f(name);
    TDIB& d = f.Dib;
    const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
    ASSERT_GT(w, 0);
    std::vector<int32_t> rowsP(static_cast<size_t>(h)), colsP(static_cast<size_t>(w)), rowsS(rowsP), colsS(colsP);
    int64_t profileTotal = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        if (ProfileBlack(d, x, y)) ++rowsP[size_t(y)], ++colsP[size_t(x)], ++profileTotal;
        if (SegmentBlack(d, x, y)) ++rowsS[size_t(y)], ++colsS[size_t(x)];
      }
    // The page has ink and paper, or the comparison would prove little.
    ASSERT_GT(profileTotal, 0);
    ASSERT_LT(profileTotal, int64_t(w) * h);

    const TRect all = Rect(0, 0, w - 1, h - 1);
    auto rowProfile = d.CreateXHistBlack(all, true);
    auto colProfile = d.CreateYHistBlack(all, true);
    EXPECT_EQ(std::vector<int32_t>(rowProfile.get(), rowProfile.get() + h), rowsP);
    EXPECT_EQ(std::vector<int32_t>(colProfile.get(), colProfile.get() + w), colsP);
    for (int32_t y = 0; y < h; ++y) ASSERT_EQ(d.CountHBlackPixelSegment(0, y, w), rowsS[size_t(y)]) << y;
    for (int32_t x = 0; x < w; ++x) ASSERT_EQ(d.CountVBlackPixelSegment(x, 0, h), colsS[size_t(x)]) << x;

    if (d.PixelFormat() == pf1bit) {
      std::vector<int64_t> hp(static_cast<size_t>(h)), vp(static_cast<size_t>(w));
      d.CalcHorzProjectionsIntoBuffer(1.0, false, hp.data());
      d.CalcVertProjectionsIntoBuffer(1.0, false, vp.data());
      EXPECT_EQ(hp, std::vector<int64_t>(rowsP.begin(), rowsP.end()));
      EXPECT_EQ(vp, std::vector<int64_t>(colsP.begin(), colsP.end()));
    }
  }
}
