// The 8-connected members (SegmentBlob with ctFull, SegmentBlob2 and the
// engine's ForEachFullConnected) on real pages against the plain growth they
// replaced: seeds column by column, breadth-first growth over the 3 x 3 block
// taken column by column, a pixel at a time. The lists must be the same item
// for item, their points in the same order. Each page set is loaded once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"
#include "blob_fixtures.h"
#include "analysis/components_engine.h"

using namespace newvcl32;

namespace {

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

struct Page {
  std::string Name;
  std::shared_ptr<TDIB> Dib;
};

// The pages of Files; under a sanitizer only the first Sanitized of them
// (one of each kind), whose checks, not the number of pages, that run adds.
std::vector<Page> Load(const std::vector<const char*>& Files, size_t Sanitized) {
  std::vector<Page> v;
  for (const char* f : FirstWhenSanitized(Files, Sanitized)) {
    auto d = std::make_shared<TDIB>();
    d->LoadFromFile(TestDataPath(f));
    if (d->PixelFormat() != pf1bit) {
      d->SetPixelFormat(pf8bit);
      d->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
    }
    v.push_back({f, d});
  }
  return v;
}

// The 1-bit cheques and a few 1-bit TIFF pages (one of them min-is-black),
// as decoded; under a sanitizer a large cheque, a small one (its white
// compared too), the min-is-black page and a fax page.
const std::vector<Page>& OneBitPages() {
  static const std::vector<Page> pages =
      Load({"cheques/moov_check_front_g4_200dpi.tif", "cheques/x9item_check1_F.tif", "tiff/bitonal_minisblack_g4.tif",
            "tiff/G31D.TIF", "cheques/moov_check_back_g4_200dpi.tif", "cheques/x9item_check1_R.tif",
            "cheques/x9item_check10_F.tif", "cheques/x9item_check10_R.tif", "tiff/G4.TIF", "tiff/CCITT_1.TIF",
            "tiff/fax2d.tif"},
           4);
  return pages;
}

// The colour cheques, turned gray and binarised by Otsu, in two sets so that
// each test decodes only its own (under a sanitizer the first two of each).
const std::vector<Page>& OtsuIdrbtPages() {
  static const std::vector<Page> pages =
      Load({"cheques/idrbt_cheque_083654.jpg", "cheques/idrbt_cheque_100828.jpg", "cheques/idrbt_cheque_120611.jpg",
            "cheques/idrbt_cheque_120616.jpg", "cheques/idrbt_cheque_309061.jpg", "cheques/idrbt_cheque_309107.jpg",
            "cheques/idrbt_cheque_309144.jpg"},
           2);
  return pages;
}

const std::vector<Page>& OtsuOtherPages() {
  static const std::vector<Page> pages =
      Load({"cheques/wikimedia_check1005_lowres.jpg", "cheques/tml_test_check_a_1.jpg",
            "cheques/tml_photo_dark_surround.jpg", "cheques/wikimedia_sri_check_with_micr.jpg"},
           2);
  return pages;
}

// The page's pixels equal to `color`, one byte each, column by column as the
// seeds are scanned.
struct Plane {
  int32_t W, H;
  std::vector<uint8_t> On;
  Plane(const TDIB& d, uint32_t color) : W(int32_t(d.Width())), H(int32_t(d.Height())), On(size_t(W) * size_t(H)) {
    for (int32_t y = 0; y < H; ++y) {
      const uint8_t* row = d.ScanLine(y);
      for (int32_t x = 0; x < W; ++x) On[size_t(x) * size_t(H) + size_t(y)] = ((row[x >> 3] >> (7 - (x & 7))) & 1) == color;
    }
  }
};

// Seeds column by column over `seeds` (inclusive, inside the page), growth
// over the whole page; done(points) gets each component in order of discovery.
template <class Done>
void PlainFullConnected(const Plane& plane, const TRect& seeds, Done done) {
  static std::vector<uint8_t> open;  // cleared as the pixels are found; kept from call to call
  open.assign(plane.On.begin(), plane.On.end());
  const int32_t w = plane.W, h = plane.H;
  auto at = [&](int32_t x, int32_t y) -> uint8_t& { return open[size_t(x) * size_t(h) + size_t(y)]; };
  std::vector<TPoint> points;
  for (int32_t sx = seeds.Left; sx <= seeds.Right; ++sx)
    for (int32_t sy = seeds.Top; sy <= seeds.Bottom; ++sy) {
      if (!at(sx, sy)) continue;
      points.assign(1, Point(sx, sy));
      at(sx, sy) = 0;
      for (size_t i = 0; i < points.size(); ++i) {
        const TPoint p = points[i];
        for (int32_t x = std::max(p.X - 1, 0); x <= std::min(p.X + 1, w - 1); ++x)
          for (int32_t y = std::max(p.Y - 1, 0); y <= std::min(p.Y + 1, h - 1); ++y)
            if (at(x, y)) {
              at(x, y) = 0;
              points.push_back(Point(x, y));
            }
      }
      done(points);
    }
}

struct Shape {
  TRect Box;
  int32_t N, W, H;
};

Shape ShapeOf(const std::vector<TPoint>& points) {
  TRect box{kMaxInt, kMaxInt, 0, 0};
  for (const TPoint& p : points) {
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X);
    box.Bottom = std::max(box.Bottom, p.Y);
  }
  return Shape{box, int32_t(points.size()), box.Right - box.Left + 1, box.Bottom - box.Top + 1};
}

// The list must hold, item for item, the chosen components as the plain
// code recorded them: box, pixel count, rounded mean position, tag 0, and
// the points in order of discovery, not examined, in a list whose capacity
// is what adding them one at a time leaves.
void ExpectSameList(const TBlobList& fast, const std::vector<const std::vector<TPoint>*>& chosen,
                    const std::string& where) {
  ASSERT_EQ(fast.Count(), int32_t(chosen.size())) << where;
  for (int32_t i = 0; i < fast.Count(); ++i) {
    const TBlobItem& a = *fast.Item(i);
    const std::vector<TPoint>& points = *chosen[size_t(i)];
    const std::string item = where + " item " + std::to_string(i);
    const int32_t n = int32_t(points.size());
    int64_t sx = 0, sy = 0;
    for (const TPoint& q : points) {
      sx += q.X;
      sy += q.Y;
    }
    int32_t capacity = 0;
    while (capacity < n) capacity += std::max(8, capacity / 10);
    ASSERT_EQ(a.Rect, ShapeOf(points).Box) << item;
    ASSERT_EQ(a.Wheight, n) << item;
    ASSERT_EQ(a.XCentroid, int32_t(Round(Extended(sx) / Extended(n)))) << item;
    ASSERT_EQ(a.YCentroid, int32_t(Round(Extended(sy) / Extended(n)))) << item;
    ASSERT_EQ(a.Tag, 0) << item;
    ASSERT_EQ(a.Points.Count(), n) << item;
    ASSERT_EQ(a.Points.Capacity(), capacity) << item;
    for (int32_t k = 0; k < n; ++k) {
      const TPointItem p = a.Points.Point(k);
      ASSERT_TRUE(p.X == points[size_t(k)].X && p.Y == points[size_t(k)].Y && !p.E) << item << " point " << k;
    }
  }
}

std::string Where(const Page& p, const std::string& what) { return p.Name + " " + what; }

// SegmentBlob(ctFull, ...) with the black (-1) and, on the smaller pages, the
// white, whose components are few and large; several size limits.
void CheckSegmentBlob(const Page& p) {
  struct Limits {
    int32_t wMin, hMin, pMin;
  } const limits[] = {{0, 0, 0}, {1, 6, -4}, {12, 1, 40}};
  const TDIB& d = *p.Dib;
  std::vector<int32_t> colors = {-1};
  if (int64_t(d.Width()) * d.Height() <= 700'000) colors.push_back(int32_t(d.GetWhiteValue()));
  for (int32_t color : colors) {
    const uint32_t value = uint32_t(color == -1 ? d.GetBlackValue() : color);
    std::vector<std::vector<TPoint>> found;
    PlainFullConnected(Plane(d, value), d.ImageRect(),
                       [&](const std::vector<TPoint>& points) { found.push_back(points); });
    for (const Limits& l : limits) {
      TBlobList fast;
      d.SegmentBlob(ctFull, l.wMin, l.hMin, l.pMin, &fast, color);
      std::vector<const std::vector<TPoint>*> chosen;
      for (const std::vector<TPoint>& points : found) {
        const Shape s = ShapeOf(points);
        if (s.N >= std::max(l.pMin, 0) && s.W >= l.wMin && s.H >= l.hMin) chosen.push_back(&points);
      }
      ExpectSameList(fast, chosen,
                     Where(p, "colour " + std::to_string(color) + " limits " + std::to_string(l.wMin) + "," +
                                  std::to_string(l.hMin) + "," + std::to_string(l.pMin)));
    }
  }
}

// SegmentBlob2 seeded in the whole page, the spot-noise area, an area that
// leaves the page and three pixels, with the spot-noise limits and others.
void CheckSegmentBlob2(const Page& p) {
  struct Args {
    int32_t wMin, hMin, pMin, wMax, hMax, pMax;
  } const limits[] = {{0, 0, 0, 4, 4, kMaxInt},  // the spot-noise count at 200 dpi
                      {0, 0, 0, kMaxInt, kMaxInt, kMaxInt},
                      {3, 2, 5, 40, 30, 300},
                      {0, 0, -7, 1, 1, 1}};
  const TDIB& d = *p.Dib;
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  const TRect rois[] = {TRect{0, 0, 0, 0},                     // the whole page
                        TRect{50, 50, w - 50, h - 50},         // the spot-noise area
                        TRect{w / 3, -20, w + 40, h / 2 + 1},  // leaving the page
                        TRect{w / 2, h / 2, w / 2 + 2, h / 2}};  // three pixels
  const Plane black(d, uint32_t(d.GetBlackValue()));
  for (const TRect& roi : rois) {
    const TRect r0 = roi == TRect{0, 0, 0, 0} ? TRect{0, 0, w - 1, h - 1} : roi;
    const TRect seeds{std::max(r0.Left, 0), std::max(r0.Top, 0), std::min(r0.Right, w - 1), std::min(r0.Bottom, h - 1)};
    std::vector<std::vector<TPoint>> found;
    PlainFullConnected(black, seeds, [&](const std::vector<TPoint>& points) { found.push_back(points); });
    for (const Args& a : limits) {
      TBlobList fast;
      d.SegmentBlob2(a.wMin, a.hMin, a.pMin, a.wMax, a.hMax, a.pMax, &fast, roi);
      std::vector<const std::vector<TPoint>*> chosen;
      for (const std::vector<TPoint>& points : found) {
        const Shape s = ShapeOf(points);
        if (std::max(a.pMin, 0) <= s.N && s.N <= a.pMax && a.wMin <= s.W && s.W <= a.wMax && a.hMin <= s.H &&
            s.H <= a.hMax)
          chosen.push_back(&points);
      }
      ExpectSameList(fast, chosen,
                     Where(p, "ROI " + std::to_string(roi.Left) + "," + std::to_string(roi.Top) + "," +
                                  std::to_string(roi.Right) + "," + std::to_string(roi.Bottom) + " limits " +
                                  std::to_string(a.wMax) + "," + std::to_string(a.pMax)));
    }
  }
}

// The engine without a list (element removal's), both values. A page of
// more than 700,000 pixels is compared in a centred area of about that many,
// cut out as a page of its own so that the plain growth stays quick (under
// the sanitizers too); its edges cut through components, and its rows'
// padding keeps what lay right of the area. Returns the colours compared.
int32_t CheckEngine(const Page& p) {
  constexpr double kLargest = 700'000;
  std::shared_ptr<const TDIB> page = p.Dib;
  std::string where = p.Name;
  const int32_t pw = int32_t(p.Dib->Width()), ph = int32_t(p.Dib->Height());
  if (double(pw) * ph > kLargest) {
    const double scale = std::sqrt(kLargest / (double(pw) * ph));
    const int32_t w = int32_t(pw * scale), h = int32_t(ph * scale), left = (pw - w) / 2, top = (ph - h) / 2;
    std::shared_ptr<TDIB> area = p.Dib->Duplicate();
    area->Crop(TRect{left, top, left + w - 1, top + h - 1});
    EXPECT_TRUE(int32_t(area->Width()) == w && int32_t(area->Height()) == h && area->PixelFormat() == pf1bit)
        << where;
    page = area;
    where += " area " + std::to_string(left) + "," + std::to_string(top) + " " + std::to_string(w) + "x" +
             std::to_string(h);
  }
  const TDIB& d = *page;
  int32_t compared = 0;
  for (uint32_t color : {0u, 1u}) {
    std::vector<std::vector<TPoint>> fast, plain;
    components::ForEachFullConnected(d, color, [&](const std::vector<TPoint>& points) { fast.push_back(points); });
    PlainFullConnected(Plane(d, color), d.ImageRect(),
                       [&](const std::vector<TPoint>& points) { plain.push_back(points); });
    const std::string what = where + " colour " + std::to_string(color);
    EXPECT_EQ(fast.size(), plain.size()) << what;
    if (fast.size() != plain.size()) continue;
    size_t i = 0;
    while (i < fast.size() && fast[i] == plain[i]) ++i;
    EXPECT_EQ(i, fast.size()) << what << ": component " << i << " differs";
    ++compared;
  }
  return compared;
}

}  // namespace

TEST(ComponentsSpeedRealPages, OneBitPagesMatchThePlainGrowth) {
  int32_t compared = 0;
  for (const Page& p : OneBitPages()) {
    CheckSegmentBlob(p);
    CheckSegmentBlob2(p);
    compared += CheckEngine(p);
  }
  EXPECT_EQ(compared, 2 * (kSanitizedBuild ? 4 : 11));  // both colours of every page
}

TEST(ComponentsSpeedRealPages, OtsuBinarisedChequesMatchThePlainGrowth) {
  int32_t compared = 0;
  for (const Page& p : OtsuIdrbtPages()) {
    CheckSegmentBlob(p);
    CheckSegmentBlob2(p);
    compared += CheckEngine(p);
  }
  EXPECT_EQ(compared, 2 * (kSanitizedBuild ? 2 : 7));  // both colours of every page
}

TEST(ComponentsSpeedRealPages, OtherOtsuBinarisedChequesMatchThePlainGrowth) {
  int32_t compared = 0;
  for (const Page& p : OtsuOtherPages()) {
    CheckSegmentBlob(p);
    CheckSegmentBlob2(p);
    compared += CheckEngine(p);
  }
  EXPECT_EQ(compared, 2 * (kSanitizedBuild ? 2 : 4));  // both colours of every page
}

// Noise pages of sizes around the 64-pixel words (a block then spans two
// words at the right edge and inside), of several densities, with black
// either palette entry.
TEST(ComponentsSpeedRealPages, NoisePagesOfAwkwardSizesMatchThePlainGrowth) {
  int32_t compared = 0;
  for (int32_t w : {1, 2, 63, 64, 65, 130})
    for (int32_t h : {1, 3, 67})
      for (int32_t density : {60, 128, 200}) {
        std::shared_ptr<TDIB> d = fixtures::Image(pf1bit, w, h, [&](int32_t x, int32_t y) {
          return fixtures::Noise(x, y, w * 7 + h) < density ? 0 : 1;
        });
        if (density == 128) {  // black at palette entry 1
          d->Palette()[0] = RGBQUAD{255, 255, 255, 0};
          d->Palette()[1] = RGBQUAD{0, 0, 0, 0};
        }
        const Page p{"noise " + std::to_string(w) + "x" + std::to_string(h) + " density " + std::to_string(density), d};
        CheckSegmentBlob(p);
        CheckSegmentBlob2(p);
        compared += CheckEngine(p);
      }
  EXPECT_EQ(compared, 2 * 6 * 3 * 3);
}
