#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::Mono;
using fixtures::Noise;

namespace {

// '#' for the value black, '.' for white, '?' for any other value.
std::vector<std::string> PictureAs(const TDIB& d, int32_t black, int32_t white) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) {
    std::string row;
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) {
      const int32_t v = d.GetPixelValue(x, y);
      row += v == black ? '#' : v == white ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Picture(const TDIB& d) { return PictureAs(d, d.GetBlackValue(), d.GetWhiteValue()); }

// Raw values of every pixel.
std::vector<int32_t> Values(const TDIB& d) {
  std::vector<int32_t> v;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) v.push_back(d.GetPixelValue(x, y));
  return v;
}

// A 1-bit image with about `percent` black pixels.
std::unique_ptr<TDIB> RandomMono(int32_t w, int32_t h, int32_t seed, bool whiteFirst, int32_t percent = 30) {
  std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (Noise(x, y, seed) * 100 < percent * 256) rows[size_t(y)][size_t(x)] = '#';
  return Mono(rows, whiteFirst);
}

// Pixel value with the outside reading as `outside`.
int32_t At(const TDIB& d, int32_t x, int32_t y, int32_t outside) {
  if (x < 0 || y < 0 || x >= int32_t(d.Width()) || y >= int32_t(d.Height())) return outside;
  return d.GetPixelValue(x, y);
}

struct Size {
  int32_t w, h;
};
// Widths on both sides of the 64-pixel words and of the bytes.
const std::vector<Size> kSizes = {{1, 1}, {1, 4}, {3, 3}, {7, 2}, {9, 6}, {63, 5}, {64, 4}, {65, 7}, {130, 3}, {200, 9}};

// Erode and Dilate against their pixel rule.
void ExpectErodeDilateRule(const TDIB& src) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  const int32_t white = src.GetWhiteValue(), black = src.GetBlackValue();
  auto eroded = src.Erode();
  auto dilated = src.Dilate();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t a = src.GetPixelValue(x, y);
      const int32_t nb[4] = {At(src, x - 1, y, white), At(src, x + 1, y, white), At(src, x, y - 1, white),
                             At(src, x, y + 1, white)};
      int32_t e = a, d = a;
      for (int32_t n : nb) {
        if (a != white && n != black) e = white;
        if (a != black && n == black) d = black;
      }
      ASSERT_EQ(eroded->GetPixelValue(x, y), e) << x << "," << y;
      ASSERT_EQ(dilated->GetPixelValue(x, y), d) << x << "," << y;
    }
}

// ErodeAscent and DilateAscent on copies of src against their 3 x 3 rule.
void ExpectAscentRule(const TDIB& src) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  for (bool dilate : {false, true}) {
    auto d = src.Duplicate();
    const int32_t target = dilate ? d->GetBlackValue() : d->GetWhiteValue();
    if (dilate) d->DilateAscent(); else d->ErodeAscent();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t a = src.GetPixelValue(x, y);
        int32_t expected = a;
        if (x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2) {
          int32_t like = 0;
          for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i)
              if ((i || j) && src.GetPixelValue(x + i, y + j) == a) ++like;
          if (like < 8) expected = target;
        }
        ASSERT_EQ(d->GetPixelValue(x, y), expected) << "dilate " << dilate << " at " << x << "," << y;
      }
  }
}

// Smooth on copies of src, every limit and both modes, against its count rule.
void ExpectSmoothRule(const TDIB& src) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  const int32_t white = src.GetWhiteValue(), black = src.GetBlackValue();
  for (int32_t min = 1; min <= 4; ++min)
    for (bool onlyBlack : {false, true}) {
      auto d = src.Duplicate();
      int32_t expectedChanges = 0;
      std::vector<int32_t> expected;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const int32_t a = src.GetPixelValue(x, y);
          int32_t like = 0;
          for (auto [i, j] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
            like += At(src, x + i, y + j, white) == a;
          const bool flip = like < min && (!onlyBlack || a == black);
          expectedChanges += flip;
          expected.push_back(flip ? 1 - a : a);
        }
      ASSERT_EQ(d->Smooth(min, onlyBlack), expectedChanges) << min << " " << onlyBlack;
      ASSERT_EQ(Values(*d), expected) << min << " " << onlyBlack;
    }
}

}  // namespace

// ---- Neighbour readers -------------------------------------------------------

TEST(NeighbourReaders, OutsideReadsWhiteInsideReadsTheNeighbour) {
  for (bool whiteFirst : {false, true}) {
    auto d = Mono({"#.#", "..#", "##."}, whiteFirst);
    const int32_t white = d->GetWhiteValue(), black = d->GetBlackValue();
    EXPECT_EQ(d->GetWest(0, 0), white);
    EXPECT_EQ(d->GetWest(-5, 1), white);
    EXPECT_EQ(d->GetEast(2, 0), white);
    EXPECT_EQ(d->GetEast(7, 1), white);
    EXPECT_EQ(d->GetNorth(0, 0), white);
    EXPECT_EQ(d->GetSouth(1, 2), white);
    EXPECT_EQ(d->GetWest(1, 2), black);
    EXPECT_EQ(d->GetEast(1, 0), black);
    EXPECT_EQ(d->GetNorth(2, 1), black);
    EXPECT_EQ(d->GetSouth(0, 1), black);
    EXPECT_EQ(d->GetSouth(0, 0), white);
  }
}

TEST(NeighbourReaders, EastWithoutColumnsAndSouthWithoutRowsOverflow) {
  TDIB noColumns, noRows;
  noColumns.New(0, 3, pf1bit, 300, 300);
  noRows.New(3, 0, pf1bit, 300, 300);
  EXPECT_THROW(noColumns.GetEast(0, 0), EIntOverflow);
  EXPECT_THROW(noRows.GetSouth(0, 0), EIntOverflow);
}

// ---- Erode and Dilate ----------------------------------------------------------

TEST(ErodeDilate, TheStatedShapes) {
  for (bool whiteFirst : {false, true}) {
    auto square = Mono({".....", ".###.", ".###.", ".###.", "....."}, whiteFirst);
    auto single = Mono({".....", ".....", "..#..", ".....", "....."}, whiteFirst);
    auto all = Mono({"####", "####", "####", "####"}, whiteFirst);
    // The results hold the source's values: read them with the source's white and black.
    const int32_t black = square->GetBlackValue(), white = square->GetWhiteValue();
    EXPECT_EQ(PictureAs(*square->Erode(), black, white), (std::vector<std::string>{".....", ".....", "..#..", ".....", "....."}));
    EXPECT_EQ(PictureAs(*single->Dilate(), black, white), (std::vector<std::string>{".....", "..#..", ".###.", "..#..", "....."}));
    EXPECT_EQ(PictureAs(*all->Erode(), black, white), (std::vector<std::string>{"....", ".##.", ".##.", "...."}));
  }
}

TEST(ErodeDilate, NewOneBitImageOfTheSourceSizeAndResolution) {
  auto src = fixtures::Image(pf1bit, 13, 7, [](int32_t x, int32_t y) { return (x + y) & 1; });
  src->SetXResolution(200);
  src->SetYResolution(150);
  std::unique_ptr<TDIB> results[] = {src->Erode(), src->Dilate()};
  for (const auto& result : results) {
    EXPECT_EQ(result->PixelFormat(), pf1bit);
    EXPECT_EQ(result->Width(), 13u);
    EXPECT_EQ(result->Height(), 7u);
    EXPECT_EQ(result->XResolution(), 200);
    EXPECT_EQ(result->YResolution(), 150);
    EXPECT_EQ(result->GetBlackValue(), 0);  // New's palette, whatever the source's
  }
}

TEST(ErodeDilate, MatchThePixelRuleOnRandomImages) {
  for (bool whiteFirst : {false, true})
    for (Size s : kSizes) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " white first " << whiteFirst);
      ExpectErodeDilateRule(*RandomMono(s.w, s.h, s.w * 31 + s.h, whiteFirst, 60));
    }
}

TEST(ErodeDilate, GraySourceValuesGoThroughTheOneBitWriter) {
  // 8-bit: white 255 becomes 1, black 0 stays 0, and a gray counts as not white and not black.
  auto src = fixtures::Gray(5, 3, [](int32_t x, int32_t y) { return x == 2 && y == 1 ? 0 : (x == 4 ? 128 : 255); });
  auto eroded = src->Erode();
  auto dilated = src->Dilate();
  EXPECT_EQ(Values(*eroded), (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Values(*dilated), (std::vector<int32_t>{1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1}));
}

TEST(ErodeDilate, ImageWithoutRowsOrColumnsOverflows) {
  TDIB noColumns, noRows;
  noColumns.New(0, 3, pf1bit, 300, 300);
  noRows.New(3, 0, pf1bit, 300, 300);
  EXPECT_THROW(noColumns.Erode(), EIntOverflow);
  EXPECT_THROW(noRows.Dilate(), EIntOverflow);
}

// ---- ErodeAscent and DilateAscent ----------------------------------------------

TEST(AscentSteps, TheStatedShapes) {
  for (bool whiteFirst : {false, true}) {
    const std::vector<std::string> single = {".....", ".....", "..#..", ".....", "....."};
    auto d = Mono(single, whiteFirst);
    d->DilateAscent();
    EXPECT_EQ(Picture(*d), (std::vector<std::string>{".....", ".###.", ".###.", ".###.", "....."}));
    auto e = Mono(single, whiteFirst);
    e->ErodeAscent();
    EXPECT_EQ(Picture(*e), (std::vector<std::string>{".....", ".....", ".....", ".....", "....."}));

    const std::vector<std::string> topRow = {"..#..", ".....", ".....", "....."};
    auto t1 = Mono(topRow, whiteFirst), t2 = Mono(topRow, whiteFirst);
    t1->DilateAscent();
    t2->ErodeAscent();
    EXPECT_EQ(Picture(*t1), (std::vector<std::string>{"..#..", ".###.", ".....", "....."}));
    EXPECT_EQ(Picture(*t2), topRow);
  }
}

TEST(AscentSteps, MatchThe3x3RuleOnRandomImages) {
  for (bool whiteFirst : {false, true})
    for (Size s : kSizes) {
      if (s.h < 2 || (s.h >= 3 && s.w < 2)) continue;
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " white first " << whiteFirst);
      ExpectAscentRule(*RandomMono(s.w, s.h, s.w + 7 * s.h, whiteFirst, 20));
    }
}

TEST(AscentSteps, OtherFormatsAreLeftAlone) {
  auto g = fixtures::Gray(5, 5, [](int32_t x, int32_t y) { return x == 2 && y == 2 ? 0 : 255; });
  const auto before = Values(*g);
  g->DilateAscent();
  g->ErodeAscent();
  EXPECT_EQ(Values(*g), before);
}

TEST(AscentSteps, TooFewRowsOrColumnsOverflow) {
  struct Case {
    int32_t w, h;
    bool raises;
  };
  for (Case c : {Case{5, 1, true}, Case{5, 0, true}, Case{1, 3, true}, Case{0, 4, true}, Case{1, 2, false},
                 Case{0, 2, false}, Case{2, 3, false}, Case{4, 2, false}}) {
    TDIB d;
    d.New(c.w, c.h, pf1bit, 300, 300);
    if (c.raises) {
      EXPECT_THROW(d.DilateAscent(), EIntOverflow) << c.w << "x" << c.h;
      EXPECT_THROW(d.ErodeAscent(), EIntOverflow) << c.w << "x" << c.h;
    } else {
      EXPECT_NO_THROW(d.DilateAscent()) << c.w << "x" << c.h;
      EXPECT_NO_THROW(d.ErodeAscent()) << c.w << "x" << c.h;
    }
  }
}

// ---- Smooth --------------------------------------------------------------------

TEST(Smooth, RemovesSpecksAndFillsHoles) {
  for (bool whiteFirst : {false, true}) {
    auto speck = Mono({".....", ".....", "..#..", ".....", "....."}, whiteFirst);
    EXPECT_EQ(speck->Smooth(1, true), 1);
    EXPECT_EQ(Picture(*speck), std::vector<std::string>(5, "....."));

    const std::vector<std::string> hole = {"#####", "#####", "##.##", "#####", "#####"};
    auto onlyBlack = Mono(hole, whiteFirst);
    EXPECT_EQ(onlyBlack->Smooth(1, true), 0);
    EXPECT_EQ(Picture(*onlyBlack), hole);
    auto both = Mono(hole, whiteFirst);
    EXPECT_EQ(both->Smooth(1, false), 1);
    EXPECT_EQ(Picture(*both), std::vector<std::string>(5, "#####"));
  }
}

TEST(Smooth, FiveFlipsEveryPixelAndZeroNone) {
  auto d = RandomMono(70, 6, 3, false);
  const auto before = Values(*d);
  EXPECT_EQ(d->Smooth(0, false), 0);
  EXPECT_EQ(Values(*d), before);
  EXPECT_EQ(d->Smooth(5, false), 70 * 6);
  const auto after = Values(*d);
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], 1 - before[i]);
}

TEST(Smooth, TheOutsideIsWhiteOnEverySide) {
  // The white pixels of the first and last columns have the white outside as
  // their one like neighbour; the lone black corners of the last row have none.
  for (bool whiteFirst : {false, true}) {
    auto d = Mono({"####", ".##.", "####", "....", "#..#"}, whiteFirst);
    EXPECT_EQ(d->Smooth(1, false), 2);
    EXPECT_EQ(Picture(*d), (std::vector<std::string>{"####", ".##.", "####", "....", "...."}));
  }
}

TEST(Smooth, MatchesTheCountRuleOnRandomImages) {
  for (bool whiteFirst : {false, true})
    for (Size s : kSizes) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " white first " << whiteFirst);
      ExpectSmoothRule(*RandomMono(s.w, s.h, s.w * 5 + s.h, whiteFirst, 45));
    }
}

TEST(Smooth, OtherFormatsChangeNothing) {
  auto g = fixtures::Gray(5, 5, [](int32_t x, int32_t y) { return x == 2 && y == 2 ? 0 : 255; });
  const auto before = Values(*g);
  EXPECT_EQ(g->Smooth(5, false), 0);
  EXPECT_EQ(Values(*g), before);
}

// ---- ReduceDark ----------------------------------------------------------------

TEST(ReduceDark, BlocksWithAnyBlackBecomeBlack) {
  for (bool whiteFirst : {false, true}) {
    auto src = Mono({".....", "...#.", ".....", ".....", "#...#"}, whiteFirst);
    src->SetXResolution(300);
    src->SetYResolution(200);
    auto r = src->ReduceDark(2, 2);
    EXPECT_EQ(r->PixelFormat(), pf1bit);
    EXPECT_EQ(r->Width(), 2u);
    EXPECT_EQ(r->Height(), 2u);
    EXPECT_EQ(r->XResolution(), 150);
    EXPECT_EQ(r->YResolution(), 100);
    // The partial blocks of the last row and column (holding black) are dropped.
    EXPECT_EQ(Picture(*r), (std::vector<std::string>{".#", ".."}));
    EXPECT_EQ(r->GetBlackValue(), 0);
    auto none = src->ReduceDark(6, 1);  // no whole block across
    EXPECT_EQ(none->Width(), 0u);
    EXPECT_EQ(none->Height(), 5u);
  }
}

TEST(ReduceDark, MatchesTheBlockRuleOnRandomImages) {
  for (bool whiteFirst : {false, true})
    for (auto [bw, bh] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{8, 1}, std::pair{7, 5}, std::pair{64, 3}, std::pair{70, 2}}) {
      auto src = RandomMono(200, 11, bw * 13 + bh, whiteFirst, 1);
      auto r = src->ReduceDark(bw, bh);
      ASSERT_EQ(r->Width(), uint32_t(200 / bw));
      ASSERT_EQ(r->Height(), uint32_t(11 / bh));
      for (int32_t Y = 0; Y < int32_t(r->Height()); ++Y)
        for (int32_t X = 0; X < int32_t(r->Width()); ++X) {
          bool dark = false;
          for (int32_t j = 0; j < bh; ++j)
            for (int32_t i = 0; i < bw; ++i) dark |= src->GetPixelValue(X * bw + i, Y * bh + j) == src->GetBlackValue();
          ASSERT_EQ(r->GetPixelValue(X, Y) == r->GetBlackValue(), dark) << bw << "x" << bh << " " << X << "," << Y;
        }
    }
}

TEST(ReduceDark, Failures) {
  auto src = Mono({"....", "...."});
  EXPECT_THROW(src->ReduceDark(0, 2), EDivByZero);
  EXPECT_THROW(src->ReduceDark(2, 0), EDivByZero);
  EXPECT_THROW(src->ReduceDark(-1, 2), ERangeError);
  auto gray = fixtures::Gray(4, 4, [](int32_t, int32_t) { return 255; });
  EXPECT_EQ(MessageOf([&] { gray->ReduceDark(2, 2); }), "This operation requires 1 bit per pixel bitmap !");
}

// ---- Real bitmaps ----------------------------------------------------------------

TEST(MorphologyOnRealBitmaps, WordKernelsFollowThePixelRules) {
  // 127 pixels wide, so the rows end in padding bits; pal1wb.bmp holds black
  // at palette index 1, pal1.bmp at index 0.
  for (const char* name : {"pal1.bmp", "pal1wb.bmp"}) {
    SCOPED_TRACE(name);
    std::ifstream in(TestDataPath(std::string("bmp/g/") + name), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TDIB d;
    d.InitFromFilePointer(bytes.data());
    ASSERT_EQ(d.PixelFormat(), pf1bit);
    ExpectErodeDilateRule(d);
    ExpectAscentRule(d);
    ExpectSmoothRule(d);
  }
}
