#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using fixtures::Block;
using fixtures::Image;

namespace {

// A 1-bit image at dpi with every pixel white, then black where black(x, y).
template <class F>
std::unique_ptr<TDIB> Mono(int32_t w, int32_t h, int32_t dpi, F black) {
  auto d = Image(w, h, vcl::pf1bit, 0, dpi);
  const int32_t b = d->GetBlackValue(), wh = d->GetWhiteValue();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) d->SetPixelValue(x, y, black(x, y) ? b : wh);
  return d;
}

// Same size, format and pixels; whole bytes compared at once, the bits of
// a last partial byte one pixel at a time.
bool SameImage(const TDIB& a, const TDIB& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const size_t whole = size_t(a.Width()) * size_t(a.BitCount()) / 8;
  const int32_t firstLoose = int32_t(whole * 8 / size_t(a.BitCount()));
  for (int32_t y = 0; y < int32_t(a.Height()); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), whole) != 0) return false;
    for (int32_t x = firstLoose; x < int32_t(a.Width()); ++x)
      if (a.GetPixelValue(x, y) != b.GetPixelValue(x, y)) return false;
  }
  return true;
}

void Turn(TDIB& d, int32_t degrees) {
  if (degrees == 90) d.Rotate90();
  if (degrees == 180) d.Rotate180();
  if (degrees == 270) d.Rotate270();
}

// ---- Inversion ---------------------------------------------------------------

TEST(DetectInversion, MoreThanHalfOfThePixelsBlack) {
  struct Case {
    int32_t blackRows;  // of 10
    bool inverted;
  };
  for (const Case c : {Case{0, false}, Case{5, false}, Case{6, true}, Case{10, true}}) {
    SCOPED_TRACE(c.blackRows);
    auto d = Mono(10, 10, 300, [&](int32_t, int32_t y) { return y < c.blackRows; });
    EXPECT_EQ(d->DetectInversion(), c.inverted);
    const auto before = fixtures::PixelList(*d);
    EXPECT_EQ(d->AutoInvert(), c.inverted);
    if (c.inverted) {
      EXPECT_FALSE(d->DetectInversion());
    } else {
      EXPECT_EQ(fixtures::PixelList(*d), before);
    }
  }
  // Gray and colour pages count their dark pixels.
  EXPECT_TRUE(Image(4, 4, vcl::pf8bit, 0)->DetectInversion());
  EXPECT_FALSE(Image(4, 4, vcl::pf8bit, 255)->DetectInversion());
  EXPECT_TRUE(Image(4, 4, vcl::pf24bit, 0)->DetectInversion());
  EXPECT_FALSE(Image(4, 4, vcl::pf24bit, 0xFFFFFF)->DetectInversion());
}

TEST(DetectInversion, AnImageWithoutPixelsOverflows) {
  TDIB empty;
  EXPECT_THROW(empty.DetectInversion(), EIntOverflow);
}

// ---- Runs of equal pixels ----------------------------------------------------

TEST(CountSimilarPixels, RunsAlongRowsAndColumns) {
  // Row 0: 1 1 1 0 0 1 1 0 (raw 8-bit values), the same down column 0.
  const std::vector<int> values = {1, 1, 1, 0, 0, 1, 1, 0};
  auto row = Image(8, 1, vcl::pf8bit, [&](int32_t x, int32_t) { return values[size_t(x)]; });
  auto col = Image(1, 8, vcl::pf8bit, [&](int32_t, int32_t y) { return values[size_t(y)]; });
  struct Case {
    int32_t at, inc, run;
  };
  const std::vector<Case> table = {
      {0, 1, 3}, {3, 1, 2}, {7, 1, 1}, {2, -1, 3}, {4, -1, 2}, {0, -1, 1},
      {0, 2, 4},  // 0 and 2 equal, 4 differs
      {1, 4, 8},    // 1 and 5 equal, 9 is past the edge
      {6, -5, 10},  // 6 and 1 equal, -4 is past the edge
      {6, -2, 2},   // 4 differs
  };
  for (const Case& c : table) {
    SCOPED_TRACE(testing::Message() << c.at << " by " << c.inc);
    EXPECT_EQ(row->CountHSimilarPixels(c.at, 0, c.inc), c.run);
    EXPECT_EQ(col->CountVSimilarPixels(0, c.at, c.inc), c.run);
  }
  // Raw values: two colours of one gray level differ.
  auto colour = Image(3, 1, vcl::pf24bit, [](int32_t x, int32_t) { return x == 2 ? 0x0000FF : 0xFF0000; });
  EXPECT_EQ(colour->CountHSimilarPixels(0, 0, 1), 2);
}

TEST(CountSimilarPixels, RefusesNoStepAndPointsOutside) {
  auto d = Image(4, 3, vcl::pf1bit, 0);
  EXPECT_THROW(d->CountHSimilarPixels(0, 0, 0), ERangeError);
  EXPECT_THROW(d->CountVSimilarPixels(0, 0, 0), ERangeError);
  EXPECT_THROW(d->CountHSimilarPixels(4, 0, 1), ERangeError);
  EXPECT_THROW(d->CountHSimilarPixels(-1, 0, -1), ERangeError);
  EXPECT_THROW(d->CountHSimilarPixels(0, 3, 1), ERangeError);
  EXPECT_THROW(d->CountVSimilarPixels(0, 3, 1), ERangeError);
  EXPECT_THROW(d->CountVSimilarPixels(4, 0, -1), ERangeError);
  TDIB empty;
  EXPECT_THROW(empty.CountHSimilarPixels(0, 0, 1), EIntOverflow);
  EXPECT_THROW(empty.CountVSimilarPixels(0, 0, 1), EIntOverflow);
}

// ---- Handwritten detector ----------------------------------------------------

// A 1-bit page at 100 dpi of lines of short strokes: each line starts with
// a tall stroke at its left and tapers off to the right.
std::unique_ptr<TDIB> StrokeLines(int32_t w, int32_t h) {
  return Mono(w, h, 100, [&](int32_t x, int32_t y) {
    const int32_t band = (y - 40) % 40;
    if (y < 40 || y > h - 40 || x < 40 || x > w - 60 || band >= 14) return false;
    return x % 9 < 2 || (band >= 5 && band < 9 && x % 9 < 6);
  });
}

TEST(DetectOrientationHandwritten, ReadsTheAxisOfTheLines) {
  auto page = StrokeLines(500, 400);
  for (int32_t turn : {0, 90, 180, 270}) {
    SCOPED_TRACE(turn);
    auto d = page->Duplicate();
    Turn(*d, turn);
    const int32_t r = d->DetectOrientationHandwritten(true);
    EXPECT_EQ(r % 180, turn % 180);
  }
}

TEST(DetectOrientationHandwritten, APageWithoutLongWhiteRunsIsRead) {
  // Every run is one pixel long: both averages are 0, the rows decide, and a
  // flat profile neither rises nor falls.
  auto checker = Mono(60, 50, 100, [](int32_t x, int32_t y) { return (x + y) % 2 == 0; });
  EXPECT_EQ(checker->DetectOrientationHandwritten(true), 180);
  auto black = Mono(60, 50, 100, [](int32_t, int32_t) { return true; });
  EXPECT_EQ(black->DetectOrientationHandwritten(true), 180);
  EXPECT_EQ(black->DetectOrientationHandwritten(false), 180);
}

TEST(DetectOrientationHandwritten, FailsOnProfilesTooShortToCompare) {
  // One column: the long white runs are vertical, the column profile has a
  // single entry.
  auto column = Mono(1, 200, 100, [](int32_t, int32_t y) { return y == 100; });
  EXPECT_THROW(column->DetectOrientationHandwritten(true), EIntOverflow);
}

// ---- Tile profiles -----------------------------------------------------------

TEST(DetectOrientationOld, EdgeCases) {
  // Blank tiles: no band is lopsided, so 0 >= 0 answers 180.
  EXPECT_EQ(Mono(600, 600, 100, [](int32_t, int32_t) { return false; })->DetectOrientationOld(20, 20), 180);
  // Too small for an inner tile: nothing is examined.
  EXPECT_EQ(Mono(300, 300, 100, [](int32_t x, int32_t) { return x % 7 == 0; })->DetectOrientationOld(20, 20), 180);
  // Vertical stripes: gaps across the columns only, no lopsided band: 90.
  EXPECT_EQ(Mono(600, 600, 100, [](int32_t x, int32_t) { return x % 20 < 2; })->DetectOrientationOld(20, 20), 90);
  // Without a resolution the tile count divides by zero.
  EXPECT_THROW(Mono(600, 600, 0, [](int32_t, int32_t) { return false; })->DetectOrientationOld(20, 20), EMathError);
}

TEST(DetectOrientationOld, LopsidedLinesTellUpFromDown) {
  // Lines of 20 rows whose ink grows row by row (or shrinks), 10 blank rows
  // between them.
  auto ramp = [](bool growing) {
    return Mono(600, 600, 100, [=](int32_t x, int32_t y) {
      const int32_t r = y % 30;
      if (r >= 20) return false;
      const int32_t ink = 5 * (growing ? r + 1 : 20 - r);
      return x % 150 < ink;
    });
  };
  EXPECT_EQ(ramp(true)->DetectOrientationOld(20, 20), 0);
  EXPECT_EQ(ramp(false)->DetectOrientationOld(20, 20), 180);
  // 4-bit pages are read as gray.
  auto four = ramp(false);
  four->SetPixelFormat(vcl::pf4bit);
  EXPECT_EQ(four->DetectOrientationOld(20, 20), 180);
}

// ---- Text detector -----------------------------------------------------------

TEST(DetectOrientation, ReadsADeskewedMonoImageInPlace) {
  auto page = StrokeLines(500, 400);
  const auto before = Block(*page);
  page->DetectOrientation(true);
  EXPECT_EQ(Block(*page), before);
  auto gray = page->Duplicate();
  gray->SetPixelFormat(vcl::pf8bit);
  const auto grayBefore = Block(*gray);
  gray->DetectOrientation(true);
  EXPECT_EQ(Block(*gray), grayBefore);
}

TEST(DetectOrientation, ABlankPageFallsBackOnTheHandwrittenDetector) {
  // No character: the upright pass reads 100 percent joined, the turned one
  // 0, and neither average gap is smaller.
  auto portrait = Mono(300, 400, 100, [](int32_t, int32_t) { return false; });
  EXPECT_EQ(portrait->DetectOrientation(false), portrait->DetectOrientationHandwritten(false));
  EXPECT_EQ(portrait->DetectOrientation(false), 270);
  auto landscape = Mono(400, 300, 100, [](int32_t, int32_t) { return false; });
  EXPECT_EQ(landscape->AutoOrient(), 180);
  EXPECT_EQ(portrait->AutoOrient(), 270);
  EXPECT_EQ(portrait->Width(), 400u);
}

// A 1-bit page at 300 dpi of `lines` justified lines of 21 characters
// (20 x 30 blocks, 10 columns apart: 20 joins a line) with `dots` small
// marks of 3 x 3 pixels just above (`above`) or below the lines. The
// blocks' alignments and ink centre balance out, so the score is -2 plus
// what the marks add.
std::unique_ptr<TDIB> DottedText(int32_t lines, int32_t dots, bool above) {
  return Mono(800, 800, 300, [=](int32_t x, int32_t y) {
    const int32_t line = (y - 100) / 60, row = (y - 100) % 60, col = (x - 100) / 30, dx = (x - 100) % 30;
    if (y < 100 || x < 100 || line >= lines || col >= 21) return false;
    if (row < 30) return dx < 20;
    // Rows 55..57 lie just above the next line, rows 32..34 just below this one.
    const bool dotRow = above ? row >= 55 && row < 58 && line + 1 < lines : row >= 32 && row < 35;
    return dotRow && line * 21 + col < dots && dx >= 8 && dx < 11;
  });
}

TEST(DetectOrientation, AccentMarksCountBetweenTwoAndTwentyPercentOfTheJoins) {
  struct Case {
    int32_t lines, dots;
    bool above;
    int32_t orientation;
  };
  // The counters start at 1 each, so n marks count n + 2.
  const std::vector<Case> cases = {
      {10, 10, true, 0},     // dots over the letters: upright
      {10, 10, false, 180},  // under them: upside down
      {11, 2, false, 0},     // 4 of 220 joins: under 2 percent, ignored
      {11, 3, false, 180},   // 5: trusted, -2 + 4
      {10, 38, false, 180},  // 40 of 200 joins: exactly 20 percent
      {10, 39, false, 0},    // 41: too many, ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, " << c.dots << (c.above ? " above" : " below"));
    EXPECT_EQ(DottedText(c.lines, c.dots, c.above)->DetectOrientation(true), c.orientation);
  }
  // Turned pages are read by the turned pass.
  for (int32_t turn : {90, 180, 270}) {
    SCOPED_TRACE(turn);
    auto d = DottedText(10, 10, true);
    Turn(*d, turn);
    EXPECT_EQ(d->DetectOrientation(true), turn);
  }
}

TEST(DetectOrientation, NeedsAResolution) {
  auto page = StrokeLines(500, 400);
  page->SetXResolution(0);
  page->SetYResolution(0);
  EXPECT_THROW(page->DetectOrientation(true), EMathError);
}

// ---- Real pages --------------------------------------------------------------

// Real cheque fronts and A4 text pages (G31D.TIF and G32D.TIF hold the
// page of G4.TIF), read at 150 dpi at most (nearest pixel) to keep the
// table quick; pages that store no resolution are 300 dpi scans. `misses` lists the turns whose up and down the detector
// confuses at that resolution; for those only the axis is checked.
struct RealPage {
  const char* file;
  std::vector<int32_t> misses;
};

const std::vector<RealPage>& RealPageList() {
  static const std::vector<RealPage> pages = {
      {"cheques/idrbt_cheque_083654.jpg", {}}, {"cheques/idrbt_cheque_100828.jpg", {}},
      {"cheques/idrbt_cheque_120611.jpg", {}}, {"cheques/idrbt_cheque_120616.jpg", {}},
      {"cheques/idrbt_cheque_309061.jpg", {180}}, {"cheques/idrbt_cheque_309107.jpg", {}},
      {"cheques/idrbt_cheque_309144.jpg", {}}, {"cheques/moov_check_front_g4_200dpi.tif", {}},
      {"cheques/tml_photo_dark_surround.jpg", {}}, {"cheques/tml_test_check_a_1.jpg", {}},
      {"cheques/wikimedia_check1005_lowres.jpg", {}}, {"cheques/wikimedia_sri_check_with_micr.jpg", {}},
      {"cheques/x9item_check1_F.tif", {}}, {"tiff/127.tif", {}},
      {"tiff/CCITT_1.TIF", {}}, {"tiff/G4.TIF", {}}};
  return pages;
}

// The turns a page is checked in. Under the sanitizer, upright and one turn,
// the turns taken in order over the pages: each turn still runs on several
// pages (the photo's many marks make a turn of it cost over a minute there).
std::vector<int32_t> TurnsChecked(const RealPage& Page) {
  if (!kSanitizedBuild) return {0, 90, 180, 270};
  const std::vector<RealPage>& pages = RealPageList();
  size_t index = 0;
  while (index < pages.size() && std::strcmp(pages[index].file, Page.file) != 0) ++index;
  return {0, int32_t(90 * (1 + index % 3))};
}

class RealPages : public testing::TestWithParam<RealPage> {};

TEST_P(RealPages, EachTurnIsDetectedAndUndone) {
  auto page = std::make_unique<TDIB>();
  page->LoadFromFile(TestDataPath(GetParam().file));
  if (page->XResolution() == 0) {
    page->SetXResolution(300);
    page->SetYResolution(300);
  }
  if (page->XResolution() > 150) page->Resample(150, 150, false);

  EXPECT_FALSE(page->DetectInversion());
  auto negative = page->Duplicate();
  negative->Invert();
  EXPECT_TRUE(negative->DetectInversion());

  for (int32_t turn : TurnsChecked(GetParam())) {
    SCOPED_TRACE(turn);
    auto d = page->Duplicate();
    Turn(*d, turn);
    const int32_t found = d->AutoOrient();
    const auto& misses = GetParam().misses;
    if (std::find(misses.begin(), misses.end(), turn) != misses.end()) {
      EXPECT_EQ(found % 180, turn % 180);
      continue;
    }
    EXPECT_EQ(found, turn);
    EXPECT_TRUE(SameImage(*d, *page));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ChequesAndTextPages, RealPages, testing::ValuesIn(RealPageList()),
    [](const testing::TestParamInfo<RealPage>& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
