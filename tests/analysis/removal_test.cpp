/*
 * Checks the operations that clean a scanned page: box means, removal of thin lines, of intrusions
 * from the edges and of elements chosen by size or pixel count, and whitening of the background.
 * Small pictures with known outcomes fix the limits and the number of changed pixels. For the box
 * mean and the background pass, slow and plain versions written here serve as the reference. Most
 * operations change the image in place, so expected values come from a separate image or are
 * computed beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::Gray;
using fixtures::MessageOf;
using fixtures::Noise;

namespace {

// Round(sum / count) with halves to even, over the clipped window of half sizes hw, hh.
int32_t BruteMean(const TDIB& d, int32_t x, int32_t y, int32_t hw, int32_t hh, int channel = -1) {
  // The count n grows with each pixel visited, so at the borders the sum is divided by the clipped
  // window and not by its full size. A channel of 0 to 2 picks one byte of the pixel, and -1 takes
  // the whole value.
  int64_t sum = 0, n = 0;
  for (int32_t j = std::max(y - hh, 0); j <= std::min(y + hh, int32_t(d.Height()) - 1); ++j)
    for (int32_t i = std::max(x - hw, 0); i <= std::min(x + hw, int32_t(d.Width()) - 1); ++i, ++n) {
      const int32_t v = d.GetPixelValue(i, j);
      sum += channel < 0 ? v : (v >> (8 * channel)) & 0xFF;
    }
  return int32_t(vcl::Round(vcl::Extended(sum) / n));
}

std::unique_ptr<TDIB> Blank(const TDIB& like) {
  auto d = std::make_unique<TDIB>();
  // Takes over size and pixel format, because the mean routines refuse a destination that differs
  // in either.
  d->New(int32_t(like.Width()), int32_t(like.Height()), like.PixelFormat(), 0, 0);
  return d;
}

}  // namespace

// ---- Box means ----------------------------------------------------------------

TEST(BoxMeans, HalfSizesAreWPlusOneDivTwoAtLeastOne) {
  auto src = Gray(19, 14, [](int32_t x, int32_t y) { return Noise(x, y, 7); });
  struct Case {
    int32_t W, H, hw, hh;
  };
  // W = 8 gives (8 + 1) div 2 = 4, a window 9 wide; 0 is raised to 1. W = 40 gives 20, more than
  // the 19 columns, so each window is clipped to the full width.
  for (Case c : {Case{8, 8, 4, 4}, Case{3, 0, 2, 1}, Case{0, 2, 1, 1}, Case{1, 5, 1, 3}, Case{40, 1, 20, 1}}) {
    auto dest = Blank(*src);
    src->CalcMeanArea8Bit(*dest, c.W, c.H);
    for (int32_t y = 0; y < 14; ++y)
      for (int32_t x = 0; x < 19; ++x)
        ASSERT_EQ(dest->GetPixelValue(x, y), BruteMean(*src, x, y, c.hw, c.hh)) << c.W << "x" << c.H << " " << x << "," << y;
  }
}

TEST(BoxMeans, RoundsHalvesToEven) {
  // Corner windows of W = H = 0 cover 2 x 2 pixels: sums 2 (0.5 -> 0) and 6 (1.5 -> 2).
  auto a = Gray(2, 2, [](int32_t x, int32_t y) { return x == 0 && y == 0 ? 2 : 0; });
  auto b = Gray(2, 2, [](int32_t x, int32_t y) { return x == 0 && y == 0 ? 6 : 0; });
  auto da = Blank(*a), db = Blank(*b);
  a->CalcMeanArea8Bit(*da, 0, 0);
  b->CalcMeanArea8Bit(*db, 0, 0);
  // Rounding halves up would give 1 here, so this pixel separates the two rules; 1.5 rounds to 2
  // under both.
  EXPECT_EQ(da->GetPixelValue(1, 1), 0);
  EXPECT_EQ(db->GetPixelValue(1, 1), 2);
}

TEST(BoxMeans, OnePixelIsItsOwnWindowAndDestMayBeTheSource) {
  auto one = Gray(1, 1, [](int32_t, int32_t) { return 77; });
  auto d = Blank(*one);
  one->CalcMeanArea8Bit(*d, 0, 0);
  EXPECT_EQ(d->GetPixelValue(0, 0), 77);

  auto src = Gray(9, 7, [](int32_t x, int32_t y) { return Noise(x, y, 2); });
  // The expected means are taken first, since the second call overwrites its own source. Equal
  // results show that no window read a mean that had already been stored.
  auto expected = Blank(*src);
  src->CalcMeanArea8Bit(*expected, 2, 2);
  src->CalcMeanArea8Bit(*src, 2, 2);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(src->GetPixelValue(x, y), expected->GetPixelValue(x, y));
}

TEST(BoxMeans, TwentyFourBitsAveragesEachByte) {
  auto src = fixtures::Image(pf24bit, 7, 5, [](int32_t x, int32_t y) {
    return Noise(x, y, 1) + 256 * Noise(x, y, 2) + 65536 * Noise(x, y, 3);
  });
  auto dest = Blank(*src);
  // W = 3 and H = 1 give half sizes 2 and 1, the ones passed to the reference below.
  src->CalcMeanArea24Bit(*dest, 3, 1);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ((dest->GetPixelValue(x, y) >> (8 * c)) & 0xFF, BruteMean(*src, x, y, 2, 1, c));
}

TEST(BoxMeans, CheckTheirImages) {
  auto src = Gray(4, 4, [](int32_t, int32_t) { return 9; });
  TDIB wide, rgb, mono;
  wide.New(5, 4, pf8bit, 0, 0);
  rgb.New(4, 4, pf24bit, 0, 0);
  mono.New(4, 4, pf1bit, 0, 0);
  EXPECT_EQ(MessageOf([&] { src->CalcMeanArea8Bit(wide, 1, 1); }), "This operation requires same size bitmaps !");
  EXPECT_EQ(MessageOf([&] { src->CalcMeanArea8Bit(rgb, 1, 1); }), "This operation requires 8 bit per pixel bitmap !");
  EXPECT_EQ(MessageOf([&] { mono.CalcMeanArea8Bit(*src, 1, 1); }), "This operation requires 8 bit per pixel bitmap !");
  EXPECT_EQ(MessageOf([&] { src->CalcMeanArea24Bit(rgb, 1, 1); }), "This operation requires 24 bit per pixel bitmap !");
  TDIB empty, emptyDest;
  // Size and depth agree, so both checks pass and the zero width leads to an overflow further on.
  empty.New(0, 3, pf8bit, 0, 0);
  emptyDest.New(0, 3, pf8bit, 0, 0);
  EXPECT_THROW(empty.CalcMeanArea8Bit(emptyDest, 1, 1), EIntOverflow);
}

// ---- Wires ----------------------------------------------------------------------

TEST(Wires, WhiteGapsBetweenBlackCloseAndCountEachWrite) {
  auto row = fixtures::Mono({"#.#"});
  // With a single row only the left and right neighbours can close the gap, so one pass writes
  // once.
  EXPECT_EQ(row->RemoveWhiteWires(true, true), 1);
  EXPECT_EQ(row->GetPixelValue(1, 0), row->GetBlackValue());
  // Black on all four sides: written by both passes.
  auto cross = fixtures::Mono({".#.", "#.#", ".#."}, true);
  EXPECT_EQ(cross->RemoveWhiteWires(true, true), 2);
  EXPECT_EQ(cross->GetPixelValue(1, 1), cross->GetBlackValue());
  // Tests read the image as it was: a filled gap does not close the next one.
  auto two = fixtures::Mono({"#..#"});
  EXPECT_EQ(two->RemoveWhiteWires(true, true), 0);
}

TEST(Wires, BlackLinesOneWideVanishInTheVerticalPass) {
  auto d = fixtures::Mono({"#.#..##.", "#.#..##.", "#.#..##."});
  // The second flag selects the pass that tests left and right neighbours. Column 2 has white on
  // both sides in three rows, hence 3 writes.
  EXPECT_EQ(d->RemoveBlackWires(false, true), 3);
  // Column 2 is gone; columns 5-6 (two wide) and column 0 (never tested) stay.
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(d->GetPixelValue(2, y), d->GetWhiteValue());
    EXPECT_EQ(d->GetPixelValue(0, y), d->GetBlackValue());
    EXPECT_EQ(d->GetPixelValue(5, y), d->GetBlackValue());
    EXPECT_EQ(d->GetPixelValue(6, y), d->GetBlackValue());
  }
  auto horizontal = fixtures::Mono({"....", "####", "...."});
  // The first flag compares the rows above and below, so the pixels at both ends of the line are
  // tested too and all four go. The next call finds nothing left.
  EXPECT_EQ(horizontal->RemoveBlackWires(true, false), 4);
  EXPECT_EQ(horizontal->RemoveBlackWires(true, true), 0);
}

TEST(Wires, RemoveWiresTakesTheLeftOrUpperNeighbour) {
  auto d = Gray(3, 1, [](int32_t x, int32_t) { return x + 1; });
  EXPECT_EQ(d->RemoveWires(true, true), 1);
  // The middle pixel takes the 1 on its left, not the 3 on its right; the column below takes its 5
  // from above in the same way.
  EXPECT_EQ(d->GetPixelValue(1, 0), 1);
  auto column = Gray(1, 3, [](int32_t, int32_t y) { return 10 * y + 5; });
  EXPECT_EQ(column->RemoveWires(true, true), 1);
  EXPECT_EQ(column->GetPixelValue(0, 1), 5);
  // With two rows and two columns no pixel has neighbours on both sides, so nothing is replaced.
  auto narrow = fixtures::Mono({"#.", ".#"});
  EXPECT_EQ(narrow->RemoveWires(true, true), 0);
}

TEST(Intrusions, OnlyComponentsFromTheTopOrBottomEdgeLeavingTheBandGo) {
  struct Case {
    TRect bar;
    double percent;
    int32_t removed;
  };
  // Band rows 30 to 70 for P = 30; 60 works as 49 (band rows 49 to 51).
  for (Case c : {Case{TRect{10, 0, 20, 24}, 30, 275}, Case{TRect{10, 0, 20, 49}, 30, 0},
                 Case{TRect{10, 40, 20, 60}, 30, 0}, Case{TRect{10, 80, 20, 99}, 30, 220},
                 Case{TRect{10, 0, 20, 49}, 60, 550}}) {
    auto d = fixtures::MonoPage(50, 100, {c.bar});
    EXPECT_EQ(d->RemoveIntrusions(c.percent), c.removed) << c.bar.Top << "-" << c.bar.Bottom;
    // Ties the count to the picture: the bar's top row must be white exactly when something was
    // reported as removed.
    EXPECT_EQ(d->GetPixelValue(15, c.bar.Top) == d->GetWhiteValue(), c.removed > 0);
  }
}


// ---- Elements -------------------------------------------------------------------

TEST(Elements, SmallSpecksVanishWholeBoxes) {
  // The boxes measure 3 x 3, 4 x 3 and 2 x 1. The limits are inclusive and both sides must fit, so
  // a width of 4 is enough to save the second.
  auto d = fixtures::MonoPage(20, 12, {TRect{1, 1, 3, 3}, TRect{8, 1, 11, 3}, TRect{15, 8, 16, 8}});
  d->RemoveSmallElements(3, 3, -1, true, nullptr);
  TBlobList left;
  // Segmenting again shows what is left as whole components, which also proves that the survivor
  // kept its full box.
  d->SegmentBlobFullConnected(0, 0, 0, &left, -1);
  ASSERT_EQ(left.Count(), 1);
  EXPECT_EQ(left.GetItem(0)->Rect, (TRect{8, 1, 11, 3}));
}

TEST(Elements, WhiteColourBoxFillsEraseBlackInsideTheBox) {
  // Two white pixels touching at a corner form one small white component
  // whose box also holds two black pixels: the fill turns them white.
  auto d = fixtures::Mono({"####", "#.##", "##.#", "####"});
  d->RemoveSmallElements(3, 3, d->GetWhiteValue(), true, nullptr);
  EXPECT_EQ(d->GetPixelValue(2, 1), d->GetWhiteValue());
  EXPECT_EQ(d->GetPixelValue(1, 2), d->GetWhiteValue());
  // The box covers only columns and rows 1 to 2, so the corner pixel lies outside the fill.
  EXPECT_EQ(d->GetPixelValue(0, 0), d->GetBlackValue());
}

TEST(Elements, LargeElementsNeedBothSidesAboveTheLimits) {
  auto d = fixtures::MonoPage(20, 12, {TRect{1, 1, 3, 5}, TRect{8, 1, 11, 4}});
  // Here the limits are exclusive: a width of 3 is not above 3 and saves the first box despite its
  // height of 5.
  d->RemoveLargeElements(3, 3, 0, true, nullptr);
  EXPECT_EQ(d->GetPixelValue(2, 2), d->GetBlackValue());  // 3 x 5 stays
  EXPECT_EQ(d->GetPixelValue(9, 2), d->GetWhiteValue());  // 4 x 4 goes
}

TEST(Elements, LightAndDarkByPixelCount) {
  // Components of 9, 10 and 11 pixels.
  auto page = [] { return fixtures::MonoPage(40, 5, {TRect{0, 0, 8, 0}, TRect{12, 0, 21, 0}, TRect{25, 0, 35, 0}}); };
  // Each removal changes its page, so the two halves of the test start from fresh copies. Both
  // limits include the component of exactly 10 pixels, which goes either way.
  auto light = page();
  light->RemoveLightElements(10, false, nullptr);
  EXPECT_EQ(light->GetPixelValue(0, 0), light->GetWhiteValue());
  EXPECT_EQ(light->GetPixelValue(12, 0), light->GetWhiteValue());
  EXPECT_EQ(light->GetPixelValue(25, 0), light->GetBlackValue());
  auto dark = page();
  dark->RemoveDarkElements(10, false, nullptr);
  EXPECT_EQ(dark->GetPixelValue(0, 0), dark->GetBlackValue());
  EXPECT_EQ(dark->GetPixelValue(12, 0), dark->GetWhiteValue());
  EXPECT_EQ(dark->GetPixelValue(25, 0), dark->GetWhiteValue());
}

TEST(Elements, ACallersListIsUsedAndKept) {
  auto d = fixtures::MonoPage(10, 4, {TRect{0, 0, 1, 1}, TRect{5, 0, 9, 3}});
  TBlobList list;
  // The list names only the small block and holds a box without points, so the test depends on box
  // painting. The count checked afterwards shows that the call neither adds its own components nor
  // empties the list.
  list.AddRect(TRect{0, 0, 1, 1}, 4, 0, 0, 0, 0);
  d->RemoveSmallElements(2, 2, -1, true, &list);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(d->GetPixelValue(1, 1), d->GetWhiteValue());
  // Without points only boxes can be painted.
  EXPECT_EQ(MessageOf([&] { d->RemoveSmallElements(2, 2, -1, false, &list); }), "No point in the blob list to draw!");
  // An 8-bit image must be refused by each of these, whether or not it contains anything to
  // remove.
  auto gray = Gray(4, 4, [](int32_t, int32_t) { return 0; });
  for (const auto& own : std::vector<std::function<void()>>{
           [&] { gray->RemoveSmallElements(2, 2, -1, true, nullptr); },
           [&] { gray->RemoveLargeElements(2, 2, -1, true, nullptr); },
           [&] { gray->RemoveLightElements(2, true, nullptr); }, [&] { gray->RemoveDarkElements(2, true, nullptr); },
           [&] { gray->RemoveIntrusions(20); }})
    EXPECT_EQ(MessageOf(own), "This operation requires 1 bit per pixel bitmap !");
}

// ---- Background -----------------------------------------------------------------

TEST(Background, LightPaperTurnsWhiteAndInkStays) {
  auto d = Gray(30, 30, [](int32_t x, int32_t y) { return x >= 12 && x <= 17 && y >= 12 && y <= 17 ? 20 : 200; });
  d->RemoveBackground();
  EXPECT_EQ(d->GetPixelValue(3, 3), 255);
  EXPECT_EQ(d->GetPixelValue(26, 20), 255);
  // Whitened neighbours pass their difference on to the edge of the ink, so its exact level is not
  // fixed; it only has to stay dark.
  EXPECT_LT(d->GetPixelValue(14, 14), 128);
}

namespace {

// The background pass written out plainly: 9 x 9 clipped means of the
// unchanged image, then in-place passes over the inner pixels.
void ReferenceRemoveBackground(TDIB& d) {
  const THistoValues histo = d.CalcHisto(0, 0, 0, 0, gcWeighed);
  // Both ends move inward to the darkest and lightest levels in use. The loops have no bound of
  // their own and rely on at least one non-empty entry.
  int32_t lo = 0, hi = 255;
  while (histo[size_t(lo)] == 0) ++lo;
  while (histo[size_t(hi)] == 0) --hi;
  // Four fifths of the way from darkest to lightest: levels 20 and 200 give 180 / 5 x 4 + 20 =
  // 164. The value is narrowed to float because the comparison below is made in float.
  const float limit = float(vcl::Extended(hi - lo) / 5 * 4 + lo);
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  // The means must be complete before the first pass, since the passes modify d while the test
  // keeps using the original surroundings.
  std::vector<int32_t> mean(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) mean[size_t(y) * w + x] = BruteMean(d, x, y, 4, 4);
  const int32_t white = d.GetWhiteValue();
  const int dx[8] = {1, -1, 0, 0, 1, 1, -1, -1}, dy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
  for (int pass = 0; pass < 51; ++pass) {
    bool changed = false;
    for (int32_t y = 1; y <= h - 2; ++y)
      for (int32_t x = 1; x <= w - 2; ++x) {
        const int32_t v = d.GetPixelValue(x, y);
        const int32_t mn = std::min({d.GetPixelValue(x - 1, y), d.GetPixelValue(x + 1, y), d.GetPixelValue(x, y + 1),
                                     d.GetPixelValue(x, y - 1)});
        // A pixel is left alone only if one of its four side neighbours is darker than the local
        // mean and it is not itself above the limit. Diagonal neighbours play no part in this
        // test.
        if (mn < mean[size_t(y) * w + x] && !(float(v) > limit)) continue;
        d.SetPixelValue(x, y, white);
        // Each of the eight neighbours receives an eighth of the difference. Paper of 200 whitened
        // to 255 gives -55 / 8 = -6.875, so the surroundings get darker.
        const float f = float(v - white) / 8;
        // A pixel that was already white spreads nothing and does not count as a change; otherwise
        // the loop would never stop early.
        if (f == 0) continue;
        for (int k = 0; k < 8; ++k) {
          const int32_t q = d.GetPixelValue(x + dx[k], y + dy[k]);
          // Neighbours to the right and below are visited later in the same pass and see this new
          // value, so the scan order is part of the result. Clamping keeps dark pixels from going
          // below 0.
          d.SetPixelValue(x + dx[k], y + dy[k],
                          int32_t(std::clamp<int64_t>(vcl::Round(vcl::Extended(q) + f), 0, 255)));
        }
        changed = true;
      }
    if (!changed) break;
  }
}

}  // namespace

TEST(Background, FollowsTheNineByNineMeanAndInPlacePasses) {
  // Uneven paper with dark strokes: several passes, each seeing the last one's changes.
  auto make = [] {
    return Gray(41, 33, [](int32_t x, int32_t y) {
      // Vertical strokes stand at columns 5, 16, 27 and 38, crossed by one in row 16, so many
      // pixels have dark neighbours on one side only.
      if ((x % 11 == 5 && y > 4 && y < 28) || (y == 16 && x > 8 && x < 34)) return 20 + Noise(x, y, 3) / 8;
      return 120 + Noise(x, y, 4) / 3;
    });
  };
  auto d = make(), expected = make();
  d->RemoveBackground();
  ReferenceRemoveBackground(*expected);
  int32_t changed = 0;
  for (int32_t y = 0; y < 33; ++y)
    for (int32_t x = 0; x < 41; ++x) {
      ASSERT_EQ(d->GetPixelValue(x, y), expected->GetPixelValue(x, y)) << x << "," << y;
      // Counts the pixels that differ from a fresh copy. Without it, two images that nothing had
      // touched would also compare equal.
      changed += d->GetPixelValue(x, y) != make()->GetPixelValue(x, y);
    }
  EXPECT_GT(changed, 500);
}

// The passes cover columns 1 to width - 2, which is an empty range at width 2, so the image comes
// back as it was. At width 1 the call raises an overflow instead.
TEST(Background, TwoPixelImagesHaveNoInnerPixels) {
  auto two = Gray(2, 5, [](int32_t x, int32_t y) { return 50 + x + y; });
  two->RemoveBackground();
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(two->GetPixelValue(x, y), 50 + x + y);
  auto one = Gray(1, 5, [](int32_t, int32_t) { return 9; });
  EXPECT_THROW(one->RemoveBackground(), EIntOverflow);
  // Its rows are read as one byte a pixel: other layouts are refused.
  auto mono = fixtures::MonoPage(16, 16, {TRect{3, 3, 5, 5}});
  EXPECT_EQ(MessageOf([&] { mono->RemoveBackground(); }), "This operation requires 8 bit per pixel bitmap !");
}
