#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/blob_fixtures.h"
#include "platform/Random.h"

using namespace newvcl32;
using fixtures::MessageOf;

namespace {

const char* const kNeeds1Bit = "This operation requires 1 bit per pixel bitmap !";

// A white 1-bit page (New's palette: black 0, white 1) with black boxes.
std::unique_ptr<TDIB> Page(int32_t w, int32_t h, int32_t xdpi, int32_t ydpi, const std::vector<TRect>& blacks) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf1bit, xdpi, ydpi);
  d->FillRect(Rect(0, 0, w - 1, h - 1), uint32_t(d->GetWhiteValue()));
  for (const TRect& r : blacks) d->FillRect(r, uint32_t(d->GetBlackValue()));
  return d;
}

bool AllBlack(const TDIB& d, const TRect& r) {
  for (int32_t y = r.Top; y <= r.Bottom; ++y)
    for (int32_t x = r.Left; x <= r.Right; ++x)
      if (d.GetPixelValue(x, y) != d.GetBlackValue()) return false;
  return true;
}

bool AllWhite(const TDIB& d, const TRect& r) {
  for (int32_t y = r.Top; y <= r.Bottom; ++y)
    for (int32_t x = r.Left; x <= r.Right; ++x)
      if (d.GetPixelValue(x, y) != d.GetWhiteValue()) return false;
  return true;
}

int32_t BlackCount(const TDIB& d) {
  int32_t n = 0;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) n += d.GetPixelValue(x, y) == d.GetBlackValue();
  return n;
}

// Boxes w x h pixels placed along a row from x = 10, 20 pixels apart.
std::vector<TRect> Boxes(const std::vector<std::pair<int32_t, int32_t>>& sizes, int32_t top) {
  std::vector<TRect> r;
  int32_t x = 10;
  for (auto [w, h] : sizes) {
    r.push_back(Rect(x, top, x + w - 1, top + h - 1));
    x += w + 20;
  }
  return r;
}

}  // namespace

// ---- Despeckle ---------------------------------------------------------------------

TEST(Despeckle, DefaultSizesFollowTheResolution) {
  struct Case {
    int32_t dpi, limit;
  };
  // Half a millimetre: 6 pixels at 300 dpi, 12 at 600, 2 without a resolution.
  for (const Case& c : {Case{300, 6}, Case{600, 12}, Case{0, 2}}) {
    const auto boxes = Boxes({{c.limit, c.limit}, {c.limit + 1, 1}, {1, c.limit + 1}, {1, 1}}, 10);
    auto d = Page(200, 60, c.dpi, c.dpi, boxes);
    EXPECT_EQ(d->Despeckle(0, -3), 2) << c.dpi;
    EXPECT_TRUE(AllWhite(*d, boxes[0])) << c.dpi;
    EXPECT_TRUE(AllBlack(*d, boxes[1])) << c.dpi;
    EXPECT_TRUE(AllBlack(*d, boxes[2])) << c.dpi;
    EXPECT_TRUE(AllWhite(*d, boxes[3])) << c.dpi;
  }
}

TEST(Despeckle, ErasesTheWholeBoundingBoxOfEachSpeck) {
  // An L-shaped speck whose box holds a corner of a long bar: the corner
  // goes with it. Limits given explicitly.
  auto d = fixtures::Mono({"..........", ".#.######.", ".#........", ".###......", "..........", "......#...",
                           "......#...", ".........."});
  EXPECT_EQ(d->Despeckle(3, 3), 2);
  EXPECT_EQ(BlackCount(*d), 5);
  EXPECT_EQ(d->GetPixelValue(3, 1), d->GetWhiteValue());
  EXPECT_EQ(d->GetPixelValue(4, 1), d->GetBlackValue());
}

TEST(Despeckle, GrayAndColourImagesAreJudgedOnTheirOtsuBinarisation) {
  struct Case {
    TPixelFormat pf;
    int32_t dark, light;
  };
  for (const Case& c : {Case{pf8bit, 40, 230}, Case{pf24bit, 0x282828, 0xE6E6E6}, Case{pf32bit, 0x282828, 0xE6E6E6}}) {
    // A 3 x 3 dark speck and a dark bar 30 pixels long on a light page.
    auto d = fixtures::Image(c.pf, 60, 20, [&](int32_t x, int32_t y) {
      const bool speck = x >= 5 && x <= 7 && y >= 5 && y <= 7;
      const bool bar = x >= 20 && x <= 49 && y >= 10 && y <= 12;
      return speck || bar ? c.dark : c.light;
    });
    EXPECT_EQ(d->Despeckle(0, 0), 1);
    EXPECT_EQ(d->PixelFormat(), c.pf);
    EXPECT_EQ(d->GetPixelValue(6, 6), d->GetWhiteValue());
    EXPECT_EQ(d->GetPixelValue(30, 11), c.dark);
    EXPECT_EQ(d->GetPixelValue(0, 0), c.light);
  }
}

// ---- AutoDespeckle -----------------------------------------------------------------

TEST(AutoDespeckle, ErasesWeightsUntilTheirCountRises) {
  // Ten dots, four pairs, six triples: weights 1 and 2 go, 3 stays.
  std::vector<TRect> boxes;
  for (int32_t i = 0; i < 10; ++i) boxes.push_back(Rect(5 + 10 * i, 5, 5 + 10 * i, 5));
  for (int32_t i = 0; i < 4; ++i) boxes.push_back(Rect(5 + 10 * i, 20, 6 + 10 * i, 20));
  for (int32_t i = 0; i < 6; ++i) boxes.push_back(Rect(5 + 10 * i, 35, 7 + 10 * i, 35));
  auto d = Page(120, 50, 300, 300, boxes);
  EXPECT_EQ(d->AutoDespeckle(), 14);
  EXPECT_EQ(BlackCount(*d), 18);
  for (size_t i = 14; i < boxes.size(); ++i) EXPECT_TRUE(AllBlack(*d, boxes[i]));
}

TEST(AutoDespeckle, SizeLimitsFollowTheResolution) {
  // One horizontal line of each length 1 .. 30 and one vertical line of each
  // length 2 .. 30: the counts never rise, so every listed line goes, and
  // the first length past a limit is not listed and stops nothing but itself.
  struct Case {
    int32_t width, xdpi, ydpi, w, h;
  };
  // A twenty-fifth of an inch; without a resolution a 250th of the width
  // (at least 3) and the same height limit.
  for (const Case& c : {Case{400, 300, 300, 12, 12}, Case{400, 300, 600, 12, 24}, Case{400, 600, 600, 24, 24},
                        Case{1000, 0, 0, 4, 4}, Case{400, 0, 0, 3, 3}, Case{1500, 0, 300, 6, 12}}) {
    std::vector<TRect> lines;
    for (int32_t len = 1; len <= 30; ++len) lines.push_back(Rect(5, 5 + 2 * len, 4 + len, 5 + 2 * len));
    for (int32_t len = 2; len <= 30; ++len) lines.push_back(Rect(40 + 2 * len, 5, 40 + 2 * len, 4 + len));
    auto d = Page(c.width, 70, c.xdpi, c.ydpi, lines);
    const int32_t erased = d->AutoDespeckle();
    for (int32_t len = 1; len <= 30; ++len)
      EXPECT_EQ(AllWhite(*d, lines[size_t(len - 1)]), len <= c.w) << "horizontal " << len << " dpi " << c.xdpi;
    for (int32_t len = 2; len <= 30; ++len)
      EXPECT_EQ(AllWhite(*d, lines[size_t(30 + len - 2)]), len <= c.h) << "vertical " << len << " dpi " << c.ydpi;
    EXPECT_EQ(erased, c.w + c.h - 1);
  }
}

TEST(AutoDespeckle, ErasesOnlyTheComponentsPixels) {
  // A dot inside a ring: the dot goes, the ring (weight 16, no weight 2
  // follows) stays and so does nothing else of its box.
  auto d = fixtures::Mono({".......", ".#####.", ".#...#.", ".#.#.#.", ".#...#.", ".#####.", "......."});
  EXPECT_EQ(d->AutoDespeckle(), 1);
  EXPECT_EQ(BlackCount(*d), 16);
}

// ---- DespeckleUsingZones -----------------------------------------------------------

TEST(DespeckleUsingZones, ErasesCrowdedZonesOnly) {
  // Zones of 20: (0..20) x (0..20) holds three specks, (20..40) x (0..20)
  // one, and one speck crosses the border x = 40 into the next zone.
  const std::vector<TRect> specks = {Rect(2, 2, 3, 3),   Rect(8, 8, 9, 9),     Rect(14, 3, 15, 4),
                                     Rect(25, 5, 26, 6), Rect(39, 10, 41, 11)};
  for (auto [minPoints, erased] : {std::pair{1, 4}, {3, 3}, {4, 0}}) {
    auto d = Page(80, 40, 300, 300, specks);
    EXPECT_EQ(d->DespeckleUsingZones(5, 5, minPoints, 20), erased) << minPoints;
    EXPECT_TRUE(AllBlack(*d, specks[4])) << minPoints;
    EXPECT_EQ(AllWhite(*d, specks[0]), erased >= 3) << minPoints;
    EXPECT_EQ(AllWhite(*d, specks[3]), erased == 4) << minPoints;
  }
}

TEST(DespeckleUsingZones, ZonesShareTheirBorderLine) {
  // A speck on the line x = 20 lies inside the first zone of its row.
  auto d = Page(60, 30, 300, 300, {Rect(18, 4, 20, 5), Rect(40, 20, 42, 22)});
  EXPECT_EQ(d->DespeckleUsingZones(4, 4, 1, 20), 2);
  EXPECT_EQ(BlackCount(*d), 0);
}

TEST(DespeckleUsingZones, LargeComponentsAreNotZoned) {
  auto d = Page(60, 30, 300, 300, {Rect(2, 2, 12, 3), Rect(30, 2, 31, 3)});
  EXPECT_EQ(d->DespeckleUsingZones(5, 5, 1, 20), 1);
  EXPECT_TRUE(AllBlack(*d, Rect(2, 2, 12, 3)));
}

TEST(DespeckleUsingZones, FailuresChangeNothing) {
  auto d = Page(30, 30, 300, 300, {Rect(2, 2, 3, 3)});
  EXPECT_THROW(d->DespeckleUsingZones(5, 5, 1, 0), EDivByZero);
  EXPECT_EQ(BlackCount(*d), 4);
  auto gray = fixtures::Gray(10, 10, [](int32_t x, int32_t) { return x * 20; });
  EXPECT_EQ(MessageOf([&] { gray->DespeckleUsingZones(5, 5, 1, 4); }), kNeeds1Bit);
}

// ---- DespeckleSmart ----------------------------------------------------------------

TEST(DespeckleSmart, ErasesLoneDotsAndKeepsTheDotOfAnI) {
  // "li": an l, the stem of the i and its dot; far off, three lone dots.
  const TRect l = Rect(10, 0, 12, 29), stem = Rect(30, 10, 32, 29), dot = Rect(30, 3, 32, 5);
  const std::vector<TRect> lone = {Rect(200, 100, 202, 102), Rect(207, 100, 209, 102), Rect(214, 100, 216, 102)};
  std::vector<TRect> all = {l, stem, dot};
  all.insert(all.end(), lone.begin(), lone.end());
  auto d = Page(300, 150, 300, 300, all);
  EXPECT_EQ(d->DespeckleSmart(0, 0, false), 3);
  EXPECT_TRUE(AllBlack(*d, l));
  EXPECT_TRUE(AllBlack(*d, stem));
  EXPECT_TRUE(AllBlack(*d, dot));
  for (const TRect& r : lone) EXPECT_TRUE(AllWhite(*d, r));
}

TEST(DespeckleSmart, DefaultSpeckSizeFollowsTheResolution) {
  // Small means Right - Left and Bottom - Top at most a millimetre: 12
  // pixels at 300 dpi, 24 at 600, 4 without a resolution.
  struct Case {
    int32_t dpi, limit;
  };
  for (const Case& c : {Case{300, 12}, Case{600, 24}, Case{0, 4}}) {
    const TRect small = Rect(10, 10, 10 + c.limit, 10 + c.limit);
    const TRect wide = Rect(10, 200, 11 + c.limit, 200 + c.limit);
    const TRect tall = Rect(300, 10, 300 + c.limit, 11 + c.limit);
    auto d = Page(400, 300, c.dpi, c.dpi, {small, wide, tall});
    EXPECT_EQ(d->DespeckleSmart(0, 0, false), 1) << c.dpi;
    EXPECT_TRUE(AllWhite(*d, small)) << c.dpi;
    EXPECT_TRUE(AllBlack(*d, wide)) << c.dpi;
    EXPECT_TRUE(AllBlack(*d, tall)) << c.dpi;
  }
}

TEST(DespeckleSmart, LineGapFollowsTheResolution) {
  // A dot beside a tall bar joins the bar's line (and stays) while it lies
  // within half the line gap: 29 pixels at 300 dpi (gap 59), 10 without a
  // resolution (gap 20).
  for (auto [dpi, reach] : {std::pair{300, 29}, {0, 10}}) {
    for (int32_t extra : {0, 1}) {
      const TRect bar = Rect(10, 10, 12, 49), dot = Rect(12 + reach + extra, 20, 13 + reach + extra, 21);
      auto d = Page(200, 60, dpi, dpi, {bar, dot});
      EXPECT_EQ(d->DespeckleSmart(2, 2, false), extra) << dpi << " " << extra;
      EXPECT_EQ(AllBlack(*d, dot), extra == 0) << dpi << " " << extra;
    }
  }
}

TEST(DespeckleSmart, RunsOfDotsInsideALine) {
  // Between two tall bars: five dots below the middle, then four above it;
  // after the second bar a final run of five dots below the middle that
  // nothing ends.
  const TRect bar1 = Rect(10, 0, 12, 29), bar2 = Rect(80, 0, 82, 29);
  std::vector<TRect> below, above, tail;
  for (int32_t i = 0; i < 5; ++i) below.push_back(Rect(20 + 6 * i, 25, 21 + 6 * i, 26));
  for (int32_t i = 0; i < 4; ++i) above.push_back(Rect(50 + 6 * i, 2, 51 + 6 * i, 3));
  for (int32_t i = 0; i < 5; ++i) tail.push_back(Rect(90 + 6 * i, 25, 91 + 6 * i, 26));
  std::vector<TRect> all = {bar1, bar2};
  for (auto* v : {&below, &above, &tail}) all.insert(all.end(), v->begin(), v->end());
  for (bool inLine : {false, true}) {
    auto d = Page(200, 40, 300, 300, all);
    EXPECT_EQ(d->DespeckleSmart(0, 0, inLine), inLine ? 4 : 0) << inLine;
    for (size_t i = 0; i < below.size(); ++i) EXPECT_EQ(AllWhite(*d, below[i]), inLine && i >= 3) << "below " << i;
    for (size_t i = 0; i < above.size(); ++i) EXPECT_EQ(AllWhite(*d, above[i]), inLine && i >= 2) << "above " << i;
    for (const TRect& r : tail) EXPECT_TRUE(AllBlack(*d, r));
  }
}

TEST(DespeckleSmart, ALineThatGrowsUpwardIsFoundInItsNewRows) {
  // A dot starts a line low down; a tall bar joins it and stretches the line
  // up; a dot near the top of the bar then joins the same line and stays.
  const TRect low = Rect(10, 100, 12, 102), bar = Rect(20, 10, 22, 140), high = Rect(40, 20, 41, 21);
  auto d = Page(120, 200, 300, 300, {low, bar, high});
  EXPECT_EQ(d->DespeckleSmart(0, 0, false), 0);
  EXPECT_TRUE(AllBlack(*d, high));
  EXPECT_TRUE(AllBlack(*d, low));
}

TEST(DespeckleSmart, RefusesOtherFormats) {
  auto gray = fixtures::Gray(10, 10, [](int32_t x, int32_t) { return x < 5 ? 0 : 255; });
  EXPECT_EQ(MessageOf([&] { gray->DespeckleSmart(0, 0, true); }), kNeeds1Bit);
  EXPECT_EQ(MessageOf([&] { gray->AutoDespeckle(); }), kNeeds1Bit);
  EXPECT_EQ(gray->GetPixelValue(0, 0), 0);
}

// ---- AddSpeckle --------------------------------------------------------------------

TEST(AddSpeckle, DrawsFromTheSharedGenerator) {
  struct Case {
    int32_t points, connections;
    bool noStrong;
  };
  for (const Case& c : {Case{40, 0, false}, Case{30, 3, true}, Case{30, 4, false}}) {
    const int32_t w = 23, h = 17;
    // The expected pixels, drawn in the same order from the same seed.
    vcl::RandSeed = 12345;
    std::set<std::pair<int32_t, int32_t>> want;
    const int32_t dx[9] = {0, -1, -1, 1, 1, -1, 0, 1, 0}, dy[9] = {0, -1, 1, -1, 1, 0, 1, 0, -1};
    for (int32_t p = 0; p < c.points; ++p) {
      const int32_t x = 1 + vcl::Random(w - 2), y = 1 + vcl::Random(h - 2);
      EXPECT_TRUE(x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2);
      want.insert({x, y});
      for (int32_t k = 0; k < c.connections; ++k) {
        const int32_t r = vcl::Random(c.noStrong ? 5 : 9);
        if (r) want.insert({x + dx[r], y + dy[r]});
      }
    }
    vcl::RandSeed = 12345;
    auto d = Page(w, h, 300, 300, {});
    d->AddSpeckle(c.points, c.connections, c.noStrong);
    std::set<std::pair<int32_t, int32_t>> got;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (d->GetPixelValue(x, y) == d->GetBlackValue()) got.insert({x, y});
    EXPECT_EQ(got, want) << c.points << " " << c.connections;
  }
}

TEST(AddSpeckle, WorksOnAnyFormatWithItsBlackValue) {
  for (TPixelFormat pf : {pf8bit, pf24bit}) {
    auto d = fixtures::Image(pf, 12, 12, [&](int32_t, int32_t) { return pf == pf8bit ? 255 : 0xFFFFFF; });
    d->AddSpeckle(5, 0, false);
    int32_t blacks = 0;
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 12; ++x) blacks += d->GetPixelValue(x, y) == 0;
    EXPECT_GE(blacks, 1);
    EXPECT_LE(blacks, 5);
  }
}

TEST(AddSpeckle, TinyImages) {
  // Narrower or lower than 2 pixels: no place for a speck.
  for (auto [w, h] : {std::pair{1, 5}, {5, 1}}) {
    auto d = Page(w, h, 300, 300, {});
    EXPECT_THROW(d->AddSpeckle(1, 0, false), EIntOverflow);
    EXPECT_NO_THROW(d->AddSpeckle(0, 3, false));
    EXPECT_EQ(BlackCount(*d), 0);
  }
  // Two pixels wide: the speck sits in column 1 and its neighbours beyond
  // the right edge are skipped, so the bits after the row's two pixels
  // (white-first palette: black is 1) stay clear.
  auto d = Page(2, 6, 300, 300, {});
  d->Palette()[0] = RGBQUAD{255, 255, 255, 0};
  d->Palette()[1] = RGBQUAD{0, 0, 0, 0};
  for (int32_t y = 0; y < 6; ++y) d->ScanLine(y)[0] = 0;
  vcl::RandSeed = 99;
  d->AddSpeckle(20, 8, false);
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(d->ScanLine(y)[0] & 0x3F, 0) << y;
  for (int32_t y = 1; y <= 4; ++y) EXPECT_EQ(d->GetPixelValue(1, y), 1) << y;
}
