// Form boxes: end squares, closed boxes matched at their corners, their
// erasure, and the rectangles of crossing ruling lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;
using fixtures::MonoPage;

namespace {

constexpr int32_t kMaxInt = 2147483647;

struct Box {
  TRect Left, Top, Right, Bottom, Area;
};

Box BoxOf(const TRectBoxList& list, int32_t i) {
  const TRectBoxItem& b = *list.GetRectBox(i);
  return {b.Left, b.Top, b.Right, b.Bottom, b.Area};
}

void ExpectBox(const Box& b, TRect left, TRect top, TRect right, TRect bottom, TRect area) {
  EXPECT_EQ(b.Left, left);
  EXPECT_EQ(b.Top, top);
  EXPECT_EQ(b.Right, right);
  EXPECT_EQ(b.Bottom, bottom);
  EXPECT_EQ(b.Area, area);
}

int32_t BlackIn(const TDIB& d, const TRect& r) {
  int32_t n = 0;
  for (int32_t y = r.Top; y <= r.Bottom; ++y)
    for (int32_t x = r.Left; x <= r.Right; ++x) n += d.GetPixelValue(x, y) == d.GetBlackValue();
  return n;
}

// A box of 2-pixel lines from (10, 10) to (69, 49) whose ends overlap
// exactly at the corners.
const TRect kTop{10, 10, 69, 11}, kBottom{10, 48, 69, 49}, kLeft{10, 10, 11, 49}, kRight{68, 10, 69, 49};

// ---- End squares ---------------------------------------------------------

TEST(EndSquares, AsLongAsTheLineIsThick) {
  const TRect v{10, 20, 12, 60}, h{5, 7, 40, 8}, thin{5, 7, 40, 7};
  EXPECT_EQ(TopEndSquare(v), (TRect{10, 20, 12, 22}));
  EXPECT_EQ(BottomEndSquare(v), (TRect{10, 58, 12, 60}));
  EXPECT_EQ(LeftEndSquare(h), (TRect{5, 7, 6, 8}));
  EXPECT_EQ(RightEndSquare(h), (TRect{39, 7, 40, 8}));
  EXPECT_EQ(LeftEndSquare(thin), (TRect{5, 7, 5, 7}));
  EXPECT_EQ(RightEndSquare(thin), (TRect{40, 7, 40, 7}));
}

TEST(EndSquares, OverflowRaises) {
  EXPECT_THROW(TopEndSquare({0, kMaxInt - 1, 5, kMaxInt}), EIntOverflow);
  EXPECT_THROW(BottomEndSquare({-kMaxInt, 0, kMaxInt, 0}), EIntOverflow);  // Right - Left
  EXPECT_THROW(LeftEndSquare({kMaxInt, 0, kMaxInt, 3}), EIntOverflow);
  EXPECT_THROW(RightEndSquare({0, -kMaxInt, 0, kMaxInt}), EIntOverflow);
}

// ---- Closed boxes ----------------------------------------------------------

TEST(FindRects, OneBoxOfFourLines) {
  auto d = MonoPage(100, 80, {kTop, kBottom, kLeft, kRight});
  TRectBoxList boxes;
  boxes.Add({1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1});  // kept, first
  EXPECT_EQ(d->FindRects(20, 0, 20, 0, boxes), 2);
  ExpectBox(BoxOf(boxes, 1), kLeft, kTop, kRight, kBottom, {10, 10, 69, 49});
}

TEST(FindRects, ASharedLineServesOnlyTheUpperBox) {
  // Three 3-pixel lines; the upper box has 1-pixel sides in columns 10 and
  // 69, the lower box in columns 12 and 67, so the sides stay four lines.
  // The middle line is the upper box's bottom and the lower box's top.
  const TRect h0{10, 10, 69, 12}, h1{10, 47, 69, 49}, h2{10, 86, 69, 88};
  const TRect upperLeft{10, 10, 10, 49}, upperRight{69, 10, 69, 49};
  const TRect lowerLeft{12, 47, 12, 88}, lowerRight{67, 47, 67, 88};
  TRectBoxList both, lowerOnly;
  MonoPage(100, 100, {h0, h1, h2, upperLeft, upperRight, lowerLeft, lowerRight})->FindRects(20, 0, 20, 0, both);
  ASSERT_EQ(both.Count(), 1);
  ExpectBox(BoxOf(both, 0), upperLeft, h0, upperRight, h1, {10, 10, 69, 49});
  // Without the upper box's sides, the lower box is found on the same line.
  MonoPage(100, 100, {h0, h1, h2, lowerLeft, lowerRight})->FindRects(20, 0, 20, 0, lowerOnly);
  ASSERT_EQ(lowerOnly.Count(), 1);
  ExpectBox(BoxOf(lowerOnly, 0), lowerLeft, h1, lowerRight, h2, {10, 47, 69, 88});
}

TEST(FindRects, ThinLineMustReachTheCornerPixel) {
  // A 1-pixel top line: its end squares are its end pixels.
  const TRect top{10, 10, 69, 10};
  TRectBoxList meets, misses;
  MonoPage(100, 80, {top, kBottom, kLeft, kRight})->FindRects(20, 0, 20, 0, meets);
  EXPECT_EQ(meets.Count(), 1);
  // The left side one column in: the top line's end pixel (10, 10) is bare.
  MonoPage(100, 80, {top, kBottom, {11, 10, 12, 49}, kRight})->FindRects(20, 0, 20, 0, misses);
  EXPECT_EQ(misses.Count(), 0);
}

TEST(FindRects, OpenBoxesAndShortLinesGiveNothing) {
  TRectBoxList noBottom, tooShort;
  MonoPage(100, 80, {kTop, kLeft, kRight})->FindRects(20, 0, 20, 0, noBottom);
  EXPECT_EQ(noBottom.Count(), 0);
  MonoPage(100, 80, {kTop, kBottom, kLeft, kRight})->FindRects(20, 0, 41, 0, tooShort);  // sides 40 long
  EXPECT_EQ(tooShort.Count(), 0);
}

TEST(FindRects, OneBitOnly) {
  TRectBoxList boxes;
  auto g = fixtures::Image(pf8bit, 10, 10, [](int32_t, int32_t) { return 0; });
  EXPECT_EQ(MessageOf([&] { g->FindRects(5, 0, 5, 0, boxes); }), "This operation requires 1 bit per pixel bitmap !");
}

// ---- Box erasure -----------------------------------------------------------

TEST(RemoveRects, SidesGoStrokesAreReconnected) {
  // A stroke crossing the top line (column 40, rows 2..20) and a one-pixel
  // bump above the top line (column 20, row 9).
  const std::vector<TRect> page = {kTop, kBottom, kLeft, kRight, {40, 2, 41, 20}, {20, 9, 20, 9}};
  auto joined = MonoPage(100, 80, page);
  joined->RemoveRects(20, 0, 20, 0, true);
  EXPECT_EQ(BlackIn(*joined, joined->ImageRect()), 19 * 2);  // the stroke, whole
  EXPECT_EQ(BlackIn(*joined, {40, 2, 41, 20}), 19 * 2);

  auto cut = MonoPage(100, 80, page);
  cut->RemoveRects(20, 0, 20, 0, false);
  EXPECT_EQ(BlackIn(*cut, {40, 10, 41, 11}), 0);  // cut where the line ran
  EXPECT_EQ(BlackIn(*cut, {20, 9, 20, 9}), 0);    // the fringe is cleaned all the same
  EXPECT_EQ(BlackIn(*cut, cut->ImageRect()), 17 * 2);
}

TEST(RemoveRects, TwoPixelFringeStays) {
  auto d = MonoPage(100, 80, {kTop, kBottom, kLeft, kRight, {30, 8, 30, 9}});
  d->RemoveRects(20, 0, 20, 0, false);
  EXPECT_EQ(BlackIn(*d, d->ImageRect()), 2);
}

TEST(RemoveRects, RefusesOtherDepthsUnchanged) {
  auto g = fixtures::Image(pf8bit, 10, 10, [](int32_t x, int32_t) { return x; });
  EXPECT_EQ(MessageOf([&] { g->RemoveRects(5, 0, 5, 0, true); }), "This operation requires 1 bit per pixel bitmap !");
  EXPECT_EQ(g->GetPixelValue(7, 3), 7);
}

}  // namespace

// ---- Rectangles of crossing lines ------------------------------------------

namespace {

// Three horizontal lines (rows 20..21, 50..51, 80..81, columns 5..104) and
// three vertical ones (columns 10..11, 50..51, 90..91, rows 15..86): every
// line runs on beyond the corners.
std::unique_ptr<TDIB> Grid() {
  return MonoPage(120, 100, {{5, 20, 104, 21}, {5, 50, 104, 51}, {5, 80, 104, 81}, {10, 15, 11, 86},
                             {50, 15, 51, 86}, {90, 15, 91, 86}});
}

std::vector<TRect> AreasOf(const TRectBoxList& boxes) {
  std::vector<TRect> out;
  for (int32_t i = 0; i < boxes.Count(); ++i) out.push_back(boxes.GetRectBox(i)->Area);
  return out;
}

}  // namespace

TEST(FindFormRectsAndLines, GridOfThreeByThreeGivesNineTrimmedBoxes) {
  auto d = Grid();
  TRectBoxList boxes;
  TBlobList horz, vert;
  EXPECT_EQ(d->FindFormRectsAndLines(20, 0, 20, 0, boxes, horz, vert), 9);
  EXPECT_EQ(horz.Count(), 3);
  EXPECT_EQ(vert.Count(), 3);
  EXPECT_EQ(horz.GetItem(1)->Rect, (TRect{5, 50, 104, 51}));
  EXPECT_EQ(vert.GetItem(2)->Rect, (TRect{90, 15, 91, 86}));
  EXPECT_EQ(AreasOf(boxes), (std::vector<TRect>{{10, 20, 51, 51},
                                                {10, 20, 91, 51},
                                                {50, 20, 91, 51},
                                                {10, 20, 51, 81},
                                                {10, 20, 91, 81},
                                                {50, 20, 91, 81},
                                                {10, 50, 51, 81},
                                                {10, 50, 91, 81},
                                                {50, 50, 91, 81}}));
  // Sides trimmed to the box.
  ExpectBox(BoxOf(boxes, 4), {10, 20, 11, 81}, {10, 20, 91, 21}, {90, 20, 91, 81}, {10, 80, 91, 81},
            {10, 20, 91, 81});

  // Again with the same lists: the lines merge into themselves and every
  // area is already there.
  EXPECT_EQ(d->FindFormRectsAndLines(20, 0, 20, 0, boxes, horz, vert), 9);
  EXPECT_EQ(horz.Count(), 3);
  EXPECT_EQ(vert.Count(), 3);
}

TEST(FindFormRectsAndLines, BoxesAlreadyInTheListCount) {
  TRectBoxList boxes;
  boxes.Add({10, 20, 11, 51}, {10, 20, 51, 21}, {50, 20, 51, 51}, {10, 50, 51, 51});
  TBlobList horz, vert;
  EXPECT_EQ(Grid()->FindFormRectsAndLines(20, 0, 20, 0, boxes, horz, vert), 9);
}

TEST(FindFormRectsAndLines, LinesMustCrossBothSides) {
  // The right vertical line reaches only the upper horizontal line; the
  // third horizontal line lies beside the others' columns.
  auto d = MonoPage(200, 100, {{5, 20, 104, 21}, {5, 50, 104, 51}, {120, 80, 190, 81}, {10, 15, 11, 56},
                               {90, 15, 91, 40}});
  TRectBoxList boxes;
  TBlobList horz, vert;
  EXPECT_EQ(d->FindFormRectsAndLines(20, 0, 20, 0, boxes, horz, vert), 0);
  EXPECT_EQ(horz.Count(), 3);
  EXPECT_EQ(vert.Count(), 2);
}

TEST(FindFormRectsAndLines, OneBitOnly) {
  auto g = fixtures::Image(pf8bit, 10, 10, [](int32_t, int32_t) { return 0; });
  TRectBoxList boxes;
  TBlobList horz, vert;
  EXPECT_EQ(MessageOf([&] { g->FindFormRectsAndLines(5, 0, 5, 0, boxes, horz, vert); }),
            "This operation requires 1 bit per pixel bitmap !");
}
