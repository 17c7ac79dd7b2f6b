#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "layout/BookBinding.h"

using namespace newvcl32;
using fixtures::ExpectMessage;
using fixtures::Image;

namespace {

constexpr const char* kNeeds1 = "This operation requires 1 bits per pixel images";
constexpr const char* kNeeds24 = "This operation requires 24 bit per pixel bitmap !";

// A 1-bit image whose columns are drawn from strings, top row first: '#'
// black, anything else white. Every column string has the image's height.
std::unique_ptr<TDIB> Columns(const std::vector<std::string>& cols) {
  auto d = Image(int32_t(cols.size()), int32_t(cols[0].size()), vcl::pf1bit, 0);
  const int32_t black = d->GetBlackValue(), white = d->GetWhiteValue();
  for (size_t x = 0; x < cols.size(); ++x)
    for (size_t y = 0; y < cols[x].size(); ++y) d->SetPixelValue(int32_t(x), int32_t(y), cols[x][y] == '#' ? black : white);
  return d;
}

// n copies of c.
std::string Rows(size_t n, char c) { return std::string(n, c); }

// An open book scanned as one 24-bit image (about 300 dpi): a dark scanner
// border at the top and bottom whose inner edge sinks towards the spine (the
// shadow of the curved paper), two pages of justified text lines, and a
// dark spine line and a picture. The spine's column at row y is spineX + (y - h / 2) x tilt.
struct Spread {
  int32_t w = 800, h = 500, spineX = 430;
  double tilt = 0;
  int32_t shadowDepth = 12;
  bool spine = true, text = true, border = true;

  double SpineAt(double y) const { return spineX + (y - h / 2.0) * tilt; }

  std::unique_ptr<TDIB> Build() const {
    return Image(w, h, vcl::pf24bit, [&](int32_t x, int32_t y) {
      // A little scanner noise: 0..3 levels above the ink and paper bases.
      const uint32_t v = uint32_t(x * 7 + y * 13) % 40 / 10;
      const uint32_t paper = fixtures::Rgb(200 + v, 205 + v, 200 + v), ink = fixtures::Rgb(10 + v, 10 + v, 20 + v);
      const double sx = SpineAt(y);
      const double dist = std::fabs(x - sx);
      if (border) {
        const int32_t dent = std::max(0, shadowDepth - int32_t(dist / 2));
        if (y < 16 + dent || y >= h - 16 - dent) return ink;
      }
      if (spine && dist <= 1.5) return ink;
      // A gray ramp (a picture on the left page) fills the levels between
      // ink and paper, as a real scan's histogram has them.
      if (x >= 100 && x < 250 && y >= 200 && y < 300) {
        const uint32_t level = 60 + uint32_t(x - 100) * 140 / 150;
        return fixtures::Rgb(level, level, level);
      }
      if (text) {
        // Lines of 12 rows every 30 rows; words of 7 columns with 3 blank
        // ones between them, shifted from line to line; the justified
        // columns end 20 columns short of the spine on either side.
        const int32_t row = y - 60, shift = (row / 30) % 3;
        const bool inLine = row >= 0 && y < h - 60 && row % 30 < 12;
        const int32_t inner = int32_t(std::lround(sx));
        if (inLine && x >= 30 && x <= inner - 21 && (inner - 21 - x + shift) % 10 < 7) return ink;
        if (inLine && x >= inner + 21 && x < w - 30 && (x - inner - 21 + shift) % 10 < 7) return ink;
      }
      return paper;
    });
  }
};

// ---- Border paths ------------------------------------------------------------

struct PathCase {
  const char* name;
  std::string column;
  int32_t maxNoise;
  int32_t top;  // expected path value with Area = the whole column
};

TEST(BlackBorderPath, WalksEachColumnAndBridgesNarrowGaps) {
  const std::vector<PathCase> cases = {
      {"white first run too long", Rows(40, '.') + Rows(60, '#'), 5, 0},
      {"black past the bottom", Rows(100, '#'), 5, 100},
      {"black then a long gap", Rows(10, '#') + Rows(90, '.'), 5, 10},
      {"percent gap bridged at 15", Rows(10, '#') + Rows(15, '.') + Rows(20, '#') + Rows(55, '.'), -50, 45},
      {"percent gap of 16 ends", Rows(10, '#') + Rows(16, '.') + Rows(20, '#') + Rows(54, '.'), -50, 10},
      {"gap of 12, run behind 11", Rows(10, '#') + Rows(12, '.') + Rows(11, '#') + Rows(67, '.'), 20, 10},
      {"gap of 12, run behind 12", Rows(10, '#') + Rows(12, '.') + Rows(12, '#') + Rows(66, '.'), 20, 34},
      {"white start bridged", Rows(3, '.') + Rows(10, '#') + Rows(87, '.'), 5, 13},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Columns({c.column});
    std::vector<int32_t> path(1, -7);
    d->GetBlackBorderPathTop(Rect(0, 0, 0, 99), c.maxNoise, path);
    EXPECT_EQ(path[0], c.top);
    // The bottom walk of the flipped column is the mirror image.
    d->FlipVertical();
    d->GetBlackBorderPathBottom(Rect(0, 0, 0, 99), c.maxNoise, path);
    EXPECT_EQ(path[0], 99 - c.top);
  }
}

TEST(BlackBorderPath, WritesOnlyTheAreaColumns) {
  const std::string c = Rows(20, '#') + Rows(80, '.');
  auto d = Columns({c, c, c, c, c});
  std::vector<int32_t> path(5, -7);
  d->GetBlackBorderPathTop(Rect(1, 5, 3, 90), 0, path);
  EXPECT_EQ(path, (std::vector<int32_t>{-7, 20, 20, 20, -7}));
  d->GetBlackBorderPathBottom(Rect(1, 5, 3, 90), 0, path);
  // From row 90 up: no black at the bottom, a long white run ends the walk.
  EXPECT_EQ(path, (std::vector<int32_t>{-7, 90, 90, 90, -7}));
}

TEST(BlackBorderPath, RefusesOtherDepthsShortPathsAndOutsideAreas) {
  auto gray = Image(4, 4, vcl::pf8bit, 0);
  std::vector<int32_t> path(4, -7);
  ExpectMessage([&] { gray->GetBlackBorderPathTop(Rect(0, 0, 3, 3), 0, path); }, kNeeds1);
  ExpectMessage([&] { gray->GetBlackBorderPathBottom(Rect(0, 0, 3, 3), 0, path); }, kNeeds1);
  EXPECT_EQ(path, std::vector<int32_t>(4, -7));

  auto mono = Image(4, 4, vcl::pf1bit, 0);
  std::vector<int32_t> shortPath(3, 0);
  EXPECT_THROW(mono->GetBlackBorderPathTop(Rect(0, 0, 3, 3), 0, shortPath), ERangeError);
  ExpectMessage([&] { mono->GetBlackBorderPathTop(Rect(0, 0, 3, 4), 0, path); }, "Invalid rect !");
  ExpectMessage([&] { mono->GetBlackBorderPathBottom(Rect(2, 0, 1, 3), 0, path); }, "Invalid rect !");
}

// ---- FindBindingByValleys ----------------------------------------------------

// A 1-bit page 601 x 400 with a black border of 20 rows at the top and the
// bottom; `notches` deepen the top border to 30 rows over the given columns.
std::unique_ptr<TDIB> NotchedBorders(const std::vector<std::pair<int32_t, int32_t>>& notches) {
  auto d = Image(601, 400, vcl::pf1bit, 0);
  const int32_t black = d->GetBlackValue(), white = d->GetWhiteValue();
  for (int32_t y = 0; y < 400; ++y)
    for (int32_t x = 0; x < 601; ++x) {
      bool b = y < 20 || y >= 380;
      for (auto [from, to] : notches) b = b || (x >= from && x <= to && y < 30);
      d->SetPixelValue(x, y, b ? black : white);
    }
  return d;
}

TEST(FindBindingByValleys, FlatBordersGiveTheMiddleColumn) {
  auto d = NotchedBorders({});
  int32_t top = -1, bottom = -1;
  d->FindBindingByValleys(Rect(0, 0, 600, 399), 2, top, bottom);
  EXPECT_EQ(top, 300);
  EXPECT_EQ(bottom, 300);
  d->FindBindingByValleys(Rect(100, 0, 401, 399), 2, top, bottom);
  EXPECT_EQ(top, 250);
  EXPECT_EQ(bottom, 250);
}

TEST(FindBindingByValleys, APlateauMovesToItsMiddleUnlessAnEqualOneFollows) {
  int32_t top = -1, bottom = -1;
  // Three columns share the largest top sum: the middle one is taken.
  NotchedBorders({{299, 301}})->FindBindingByValleys(Rect(0, 0, 600, 399), 2, top, bottom);
  EXPECT_EQ(top, 300);
  EXPECT_EQ(bottom, 300);
  // A later notch with the same sums, not adjacent, cancels the move.
  NotchedBorders({{299, 301}, {500, 502}})->FindBindingByValleys(Rect(0, 0, 600, 399), 2, top, bottom);
  EXPECT_EQ(top, 299);
  EXPECT_EQ(bottom, 300);
}

TEST(FindBindingByValleys, TwoPointsOnOneRowGiveTheMiddleColumn) {
  // A one-row area: both border points lie on that row, no slope exists.
  auto d = NotchedBorders({{299, 301}});
  int32_t top = -1, bottom = -1;
  d->FindBindingByValleys(Rect(0, 200, 600, 200), 2, top, bottom);
  EXPECT_EQ(top, 300);
  EXPECT_EQ(bottom, 300);
}

TEST(FindBindingByValleys, FindsTheSpineWhereTheBorderShadowDips) {
  for (double tilt : {0.0, 0.05}) {
    SCOPED_TRACE(tilt);
    Spread s;
    s.tilt = tilt;
    s.spine = false;
    auto colour = s.Build();
    int32_t top = 0, bottom = 0;
    colour->FindBindingByValleys(Rect(0, 0, s.w - 1, s.h - 1), 3, top, bottom);
    EXPECT_NEAR(top, s.SpineAt(0), 3);
    EXPECT_NEAR(bottom, s.SpineAt(s.h - 1), 3);
    // The same on gray and on 1-bit copies.
    auto gray = colour->Duplicate();
    gray->SetPixelFormat(vcl::pf8bit);
    int32_t grayTop = 0, grayBottom = 0;
    gray->FindBindingByValleys(Rect(0, 0, s.w - 1, s.h - 1), 3, grayTop, grayBottom);
    EXPECT_EQ(grayTop, top);
    EXPECT_EQ(grayBottom, bottom);
  }
}

TEST(FindBindingByValleys, RefusesAnAreaOutsideTheImage) {
  auto d = NotchedBorders({});
  int32_t top = -1, bottom = -1;
  ExpectMessage([&] { d->FindBindingByValleys(Rect(0, 0, 601, 399), 2, top, bottom); }, "Invalid rect !");
}

// ---- Line finders ------------------------------------------------------------

TEST(FindBindingByLine, BothFindersFindADarkSpine) {
  for (double tilt : {0.0, 0.08}) {
    SCOPED_TRACE(tilt);
    Spread s;
    s.tilt = tilt;
    s.border = false;
    auto d = s.Build();
    const TRect area = Rect(100, 40, 699, 459);
    int32_t top = -1, bottom = -1;
    d->FindBindingByLineOld(area, top, bottom);
    EXPECT_NEAR(top, s.SpineAt(40), 3);
    EXPECT_NEAR(bottom, s.SpineAt(459), 3);
    top = bottom = -1;
    d->FindBindingByLine(area, 0, top, bottom);
    EXPECT_NEAR(top, s.SpineAt(40), 3);
    EXPECT_NEAR(bottom, s.SpineAt(459), 3);
    if (tilt == 0) {
      EXPECT_EQ(top, bottom);
    }
  }
}

TEST(FindBindingByLine, LeaveTheCallersValuesWithoutALine) {
  Spread s;
  s.spine = s.text = s.border = false;
  auto d = s.Build();
  int32_t top = -5, bottom = -6;
  d->FindBindingByLineOld(Rect(0, 0, s.w - 1, s.h - 1), top, bottom);
  EXPECT_EQ(top, -5);
  EXPECT_EQ(bottom, -6);
  d->FindBindingByLine(Rect(0, 0, s.w - 1, s.h - 1), 0, top, bottom);
  EXPECT_EQ(top, -5);
  EXPECT_EQ(bottom, -6);
}

TEST(FindBindingByLine, RefuseOtherDepths) {
  for (vcl::TPixelFormat pf : {vcl::pf1bit, vcl::pf8bit}) {
    auto d = Image(50, 50, pf, 0);
    int32_t top = -5, bottom = -6;
    ExpectMessage([&] { d->FindBindingByLineOld(Rect(0, 0, 49, 49), top, bottom); }, kNeeds24);
    ExpectMessage([&] { d->FindBindingByLine(Rect(0, 0, 49, 49), 0, top, bottom); }, kNeeds24);
    EXPECT_EQ(top, -5);
    EXPECT_EQ(bottom, -6);
  }
}

// ---- FindBindingByText -------------------------------------------------------

TEST(FindBindingByText, AStraightVerticalGutterIsReportedVertical) {
  Spread s;
  s.spine = s.border = false;
  auto d = s.Build();
  int32_t top = -1, bottom = -1;
  d->FindBindingByText(Rect(0, 0, s.w - 1, s.h - 1), top, bottom);
  EXPECT_EQ(top, 430);
  EXPECT_EQ(bottom, 430);
  // In the receiver's coordinates when the area starts further in.
  d->FindBindingByText(Rect(20, 10, s.w - 21, s.h - 11), top, bottom);
  EXPECT_EQ(top, 430);
  EXPECT_EQ(bottom, 430);
}

TEST(FindBindingByText, ASlantedGutterGivesItsLine) {
  Spread s;
  s.spine = s.border = false;
  s.tilt = 0.1;
  auto d = s.Build();
  int32_t top = -1, bottom = -1;
  d->FindBindingByText(Rect(0, 0, s.w - 1, s.h - 1), top, bottom);
  EXPECT_NEAR(top, s.SpineAt(0), 6);
  EXPECT_NEAR(bottom, s.SpineAt(s.h - 1), 6);
}

TEST(FindBindingByText, LowAreasEndAndFallBackToTheMiddle) {
  Spread s;
  s.spine = s.border = false;
  auto d = s.Build();
  // Areas under 180 rows make more strips than a fixed table of 20, areas
  // under 20 rows a strip step of 0; both are read whole.
  for (int32_t rows : {170, 100, 25, 19, 12, 10}) {
    SCOPED_TRACE(rows);
    int32_t top = -1, bottom = -1;
    d->FindBindingByText(Rect(0, 60, s.w - 1, 60 + rows - 1), top, bottom);
    EXPECT_EQ(top, 430);
    EXPECT_EQ(bottom, 430);
  }
  // Two strips leave only a point paired with itself: no line, the middle.
  for (int32_t rows : {1, 2, 3}) {
    SCOPED_TRACE(rows);
    int32_t top = -1, bottom = -1;
    d->FindBindingByText(Rect(100, 60, 301, 60 + rows - 1), top, bottom);
    EXPECT_EQ(top, 200);
    EXPECT_EQ(bottom, 200);
  }
}

TEST(FindBindingByText, ABlankAreaIsOneGapAcross) {
  auto d = Image(300, 200, vcl::pf8bit, 255);
  int32_t top = -1, bottom = -1;
  d->FindBindingByText(Rect(0, 0, 299, 199), top, bottom);
  EXPECT_EQ(top, 150);
  EXPECT_EQ(bottom, 150);
}

TEST(GuessLine, StartsEmpty) {
  const TGuessLine g;
  EXPECT_EQ(g.A, 0);
  EXPECT_EQ(g.B, 0);
  EXPECT_EQ(g.hits, 0);
  EXPECT_FALSE(g.Vertical);
}

}  // namespace
