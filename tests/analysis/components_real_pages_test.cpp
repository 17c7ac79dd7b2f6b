// Connected components of real pages against a plain breadth-first growth
// over the pixels, as the components were found before the labelling was
// tuned for speed: the lists must be the same item for item.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "RealPages.h"

using namespace newvcl32;

namespace {

// Seeds column by column (SegmentBlob) or row by row (SegmentBlobRect) over
// `area`, growth over the 3 x 3 block taken column by column, clipped to the
// area; done(points) gets each component in order of discovery.
template <class Done>
void PlainComponents(const TDIB& d, uint32_t color, const TRect& area, bool rowByRow, Done done) {
  const int32_t w = area.Right - area.Left + 1, h = area.Bottom - area.Top + 1;
  std::vector<char> visited(size_t(w) * size_t(h), 0);
  // There is no bounds check, so callers must clip x and y to the area first.
  auto seen = [&](int32_t x, int32_t y) -> char& { return visited[size_t(y - area.Top) * size_t(w) + size_t(x - area.Left)]; };
  auto same = [&](int32_t x, int32_t y) { return uint32_t(d.GetPixelValue(x, y)) == color; };
  std::vector<TPoint> points;
  auto seed = [&](int32_t sx, int32_t sy) {
    if (seen(sx, sy) || !same(sx, sy)) return;
    // The list is both the result and the queue: the loop below reads at i while new pixels are
    // appended behind it.
    points.assign(1, Point(sx, sy));
    seen(sx, sy) = 1;
    for (size_t i = 0; i < points.size(); ++i) {
      // A copy, because push_back may move the storage while p is still in use.
      const TPoint p = points[i];
      // Clipping to the area cuts a component that crosses its edge, and the parts left inside may
      // count as separate ones. With x outside and y inside, neighbours join column by column,
      // which fixes the order of the points.
      for (int32_t x = std::max(p.X - 1, area.Left); x <= std::min(p.X + 1, area.Right); ++x)
        for (int32_t y = std::max(p.Y - 1, area.Top); y <= std::min(p.Y + 1, area.Bottom); ++y)
          if (!seen(x, y) && same(x, y)) {
            // Marked when queued, not when visited, so a pixel next to several queued ones enters
            // the list once.
            seen(x, y) = 1;
            points.push_back(Point(x, y));
          }
    }
    // The same vector is reused for the next component, so done must copy whatever it wants to
    // keep.
    done(points);
  };
  // The scan order decides which component is found first, and so the order of the items in the
  // list.
  if (rowByRow) {
    for (int32_t y = area.Top; y <= area.Bottom; ++y)
      for (int32_t x = area.Left; x <= area.Right; ++x) seed(x, y);
  } else {
    for (int32_t x = area.Left; x <= area.Right; ++x)
      for (int32_t y = area.Top; y <= area.Bottom; ++y) seed(x, y);
  }
}

// Right and Bottom start at 0, which relies on coordinates not being negative. The box is
// inclusive: a lone pixel (5, 7) gives 5, 7, 5, 7. An empty list would give an inverted box, but a
// component has at least its seed.
TRect BoxOf(const std::vector<TPoint>& points) {
  TRect box{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 0, 0};
  for (const TPoint& p : points) {
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X);
    box.Bottom = std::max(box.Bottom, p.Y);
  }
  return box;
}

void ExpectSameItem(const TBlobItem& a, const TBlobItem& b, const std::string& where) {
  EXPECT_EQ(a.Rect, b.Rect) << where;
  EXPECT_EQ(a.Wheight, b.Wheight) << where;
  EXPECT_EQ(a.XCentroid, b.XCentroid) << where;
  EXPECT_EQ(a.YCentroid, b.YCentroid) << where;
  EXPECT_EQ(a.Tag, b.Tag) << where;
  // Stops here on unequal counts, so that the loop does not index past the end of b. It leaves
  // only this helper; the calling test goes on with the next item.
  ASSERT_EQ(a.Points.Count(), b.Points.Count()) << where;
  EXPECT_EQ(a.Points.Capacity(), b.Points.Capacity()) << where;
  for (int32_t i = 0; i < a.Points.Count(); ++i) {
    const TPointItem p = a.Points.Point(i), q = b.Points.Point(i);
    ASSERT_TRUE(p.X == q.X && p.Y == q.Y && p.E == q.E) << where << " point " << i;
  }
}

}  // namespace

TEST(ComponentsRealPages, SegmentBlobRectMatchesThePlainGrowth) {
  struct Args {
    TRect area;  // (0, 0, 0, 0): the whole page
    int32_t wMin, hMin, pMin, percentMin, color;
  } const cases[] = {{TRect{0, 0, 0, 0}, 0, 0, 0, 0, -1},
                     {TRect{0, 0, 0, 0}, 2, 3, 5, 20, -1},
                     {TRect{67, 45, 901, 333}, 0, 0, 0, 0, -1},
                     {TRect{3, 0, 500, 200}, 0, 0, 10, 0, 1},
                     {TRect{0, 1, 130, 64}, 0, 0, 0, 0, 0}};
  for (const realpages::Page& p : realpages::OneBitPages()) {
    const TDIB& d = *p.Dib;
    for (const Args& c : cases) {
      // Taken literally, the zero rectangle would be the single pixel (0, 0), so it is replaced by
      // the page's rectangle before either side sees it.
      const TRect area = c.area == TRect{0, 0, 0, 0} ? d.ImageRect() : c.area;
      TBlobList fast, plain;
      d.SegmentBlobRect(area, c.wMin, c.hMin, c.pMin, c.percentMin, &fast, c.color);
      // SegmentBlobRect gets the -1 itself, so its own choice of black is tested against
      // GetBlackValue.
      const uint32_t color = uint32_t(c.color == -1 ? d.GetBlackValue() : c.color);
      PlainComponents(d, color, area, true, [&](const std::vector<TPoint>& points) {
        const TRect box = BoxOf(points);
        const int32_t n = int32_t(points.size()), w = box.Right - box.Left + 1, h = box.Bottom - box.Top + 1;
        // All limits are exclusive here: a minimum width of 2 needs 3 columns. The fill limit uses
        // whole-number division: a 5 x 6 box at 20 percent gives 600 / 100 = 6, so 7 pixels are
        // needed.
        if (n > std::max(c.pMin, 0) && w > c.wMin && h > c.hMin && n > w * c.percentMin * h / 100)
          plain.AddRect(box, 0, 0, 0, 0, 0);
      });
      const std::string where = p.Name + " area " + std::to_string(area.Left) + "," + std::to_string(area.Top);
      ASSERT_EQ(fast.Count(), plain.Count()) << where;
      for (int32_t i = 0; i < fast.Count(); ++i) ExpectSameItem(*fast.Item(i), *plain.Item(i), where);
    }
  }
}

TEST(ComponentsRealPages, SegmentBlobMatchesThePlainGrowth) {
  const std::vector<realpages::Page>& pages = realpages::OneBitPages();
  int32_t compared = 0;  // (page, colour) cases: each page's black and white
  for (const realpages::Page& p : pages) {
    const TDIB& d = *p.Dib;
    // Black (-1, the page's own) and white: a few very large components.
    const std::vector<int32_t> colors = {-1, int32_t(d.GetWhiteValue())};
    for (const int32_t& color : colors) {
      TBlobList fast, plain;
      d.SegmentBlob(ctFull, 2, 2, 3, &fast, color);
      PlainComponents(d, uint32_t(color == -1 ? d.GetBlackValue() : color), d.ImageRect(), false,
                      [&](const std::vector<TPoint>& points) {
                        const TRect box = BoxOf(points);
                        // Unlike in the rectangle test, these limits are inclusive: 3 pixels in a
                        // 2 x 2 box stay, while a stroke one pixel wide is dropped however long it
                        // is.
                        if (int32_t(points.size()) < 3 || box.Right - box.Left + 1 < 2 || box.Bottom - box.Top + 1 < 2)
                          return;
                        auto item = std::make_unique<TBlobItem>();
                        // 64-bit sums, as a large white component can pass the 32-bit range: a
                        // million pixels at a mean x of 3000 add up to 3,000,000,000.
                        int64_t sx = 0, sy = 0;
                        for (const TPoint& q : points) {
                          // Points are added one at a time in order of discovery, because
                          // ExpectSameItem compares both their order and the list's capacity.
                          item->Points.Add(q.X, q.Y, false);
                          sx += q.X;
                          sy += q.Y;
                        }
                        item->Rect = box;
                        item->Wheight = int32_t(points.size());
                        // Halves round to the even neighbour: a sum of 10 over 4 points is 2.5 and
                        // gives 2.
                        item->XCentroid = int32_t(Round(Extended(sx) / Extended(points.size())));
                        item->YCentroid = int32_t(Round(Extended(sy) / Extended(points.size())));
                        plain.AddBlob(std::move(item));
                      });
      const std::string where = p.Name + " colour " + std::to_string(color);
      ASSERT_EQ(fast.Count(), plain.Count()) << where;
      for (int32_t i = 0; i < fast.Count(); ++i) ExpectSameItem(*fast.Item(i), *plain.Item(i), where);
      ++compared;
    }
  }
  // Six pages in two colours. An empty page set would otherwise pass unnoticed, and a change in
  // the number of pages must be matched here.
  EXPECT_EQ(compared, 12);
}
