#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using fixtures::ExpectMessage;
using fixtures::Gray;
using fixtures::Image;
using fixtures::Rgb;
using vcl::TPoint;

namespace {

// A bright page (220) on a dark ground (30).
std::unique_ptr<TDIB> Page(int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b) {
  return Gray(w, h, [=](int32_t x, int32_t y) { return x >= l && x <= r && y >= t && y <= b ? 220 : 30; });
}

// Share of the pixels at or above Level.
double BrightShare(const TDIB& d, int32_t Level) {
  int64_t n = 0;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) n += int32_t(d.GetPixelValue(x, y)) >= Level;
  return double(n) / (double(d.Width()) * d.Height());
}

TEST(CorrectPerspectiveAndCrop, AxisAlignedRectangleIsShiftedByOne) {
  // Every pixel names its own position: red = column, green = row.
  auto img = Image(150, 250, vcl::pf24bit, [](int32_t x, int32_t y) { return Rgb(uint32_t(x), uint32_t(y), 7); });
  img->CorrectPerspectiveAndCrop(TPoint{10, 20}, TPoint{110, 20}, TPoint{110, 220}, TPoint{10, 220});
  ASSERT_EQ(img->Width(), 101u);
  ASSERT_EQ(img->Height(), 201u);
  EXPECT_EQ(img->PixelFormat(), vcl::pf24bit);
  for (int32_t y = 0; y < 201; y += 20)
    for (int32_t x = 0; x < 101; x += 10) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(img->GetPixelValue(x, y), Rgb(uint32_t(x + 9), uint32_t(y + 19), 7));
    }
}

TEST(CorrectPerspectiveAndCrop, TrapezoidBecomesItsBoundingRectangle) {
  // A page narrower at the top, as photographed from below its lower edge.
  const TPoint P1{60, 20}, P2{140, 20}, P3{180, 150}, P4{20, 150};
  auto img = Gray(200, 170, [&](int32_t x, int32_t y) {
    if (y < 20 || y > 150) return 30;
    const double t = (y - 20) / 130.0;
    const double l = 60 + (20 - 60) * t, r = 140 + (180 - 140) * t;
    return x >= l && x <= r ? 220 : 30;
  });
  img->CorrectPerspectiveAndCrop(P1, P2, P3, P4);
  EXPECT_EQ(img->Width(), 161u);   // 20..180
  EXPECT_EQ(img->Height(), 131u);  // 20..150
  EXPECT_GT(BrightShare(*img, 128), 0.97);
}

TEST(ConvertPhotoToDocument, WithoutEdgesTheReducedImageCornersAreUsed) {
  // A flat photograph: the finders fall back to the borders of the 20 x 10
  // copy, the corners (0, 0) .. (19, 9) times 8 crop 153 x 73 pixels, which
  // are then scaled to the expected width.
  for (int32_t expectedHeight : {5, 5000}) {
    SCOPED_TRACE(expectedHeight);
    auto img = Image(160, 80, vcl::pf8bit, 128);
    img->ConvertPhotoToDocument(100, expectedHeight, 200, 300, false);
    EXPECT_EQ(img->Width(), 100u);
    EXPECT_EQ(img->Height(), 48u);  // Round(73 / 153 * 100)
    EXPECT_EQ(img->PixelFormat(), vcl::pf8bit);
    EXPECT_EQ(img->Header()->biXPelsPerMeter, 7874);
    EXPECT_EQ(img->Header()->biYPelsPerMeter, 11811);
  }
}

TEST(ConvertPhotoToDocument, FindsASyntheticPage) {
  auto img = Page(800, 640, 120, 100, 679, 539);
  img->ConvertPhotoToDocument(280, 0, 200, 200, false);
  EXPECT_EQ(img->Width(), 280u);
  EXPECT_NEAR(double(img->Height()), 280.0 * 440 / 560, 12);
  EXPECT_GT(BrightShare(*img, 128), 0.95);
  EXPECT_EQ(img->Header()->biXPelsPerMeter, 7874);
}

// Photographs of cheques on a background, at half their size.
TEST(ConvertPhotoToDocument, PhotographedCheques) {
  for (const char* file : {"cheques/tml_photo_dark_surround.jpg", "cheques/tml_test_check_a_1.jpg"}) {
    SCOPED_TRACE(file);
    TDIB photo;
    photo.LoadFromFile(TestDataPath(file));
    photo.Scale(int32_t(photo.Width()) / 2, int32_t(photo.Height()) / 2, true);
    const auto format = photo.PixelFormat();
    photo.ConvertPhotoToDocument(1700, 777, 200, 200, false);
    EXPECT_EQ(photo.Width(), 1700u);
    EXPECT_EQ(photo.PixelFormat(), format);
    EXPECT_EQ(photo.Header()->biXPelsPerMeter, 7874);
    EXPECT_EQ(photo.Header()->biYPelsPerMeter, 7874);
    // A cheque is about 2.2 to 2.6 times as wide as it is high.
    // The dark ground is cut away: the outermost rows and columns show the
    // cheque's paper.
    const int32_t h = int32_t(photo.Height());
    const auto red = [&](int32_t x, int32_t y) { return double(photo.GetPixelValue(x, y) & 0xFF); };
    double top = 0, bottom = 0, left = 0, right = 0;
    for (int32_t x = 100; x < 1600; ++x) top += red(x, 2) / 1500, bottom += red(x, h - 3) / 1500;
    for (int32_t y = 50; y < h - 50; ++y) left += red(2, y) / (h - 100), right += red(1697, y) / (h - 100);
    EXPECT_GT(top, 120);
    EXPECT_GT(bottom, 120);
    EXPECT_GT(left, 120);
    EXPECT_GT(right, 120);
    const double aspect = 1700.0 / photo.Height();
    EXPECT_GT(aspect, 2.0);
    EXPECT_LT(aspect, 2.8);
  }
}

// An opened booklet on a dark ground: both pages' top and bottom edges sag
// by Sag pixels towards the spine at column Spine.
std::unique_ptr<TDIB> Booklet(int32_t Spine, int32_t Sag) {
  const int32_t l = 80, r = 719, t = 80, height = 440;
  return Gray(800, 640, [=](int32_t x, int32_t y) {
    if (x < l || x > r) return 30;
    const double along = x <= Spine ? double(x - l) / (Spine - l) : double(r - x) / (r - Spine);
    const double top = t + Sag * along;
    return y >= top && y <= top + height ? 220 : 30;
  });
}

TEST(ConvertPhotoToDocument, BookletPagesSideBySide) {
  auto img = Booklet(400, 40);
  auto flat = img->Duplicate();
  img->ConvertPhotoToDocument(400, 0, 200, 200, true);
  flat->ConvertPhotoToDocument(400, 0, 200, 200, false);
  EXPECT_EQ(img->Width(), 400u);
  // Split at the sagging spine, each page is straightened and no wedge of
  // the ground is left; one page around the whole booklet keeps the wedges.
  // Rows of ground above the page at a column.
  const auto depth = [](const TDIB& d, int32_t x) {
    int32_t y = 0;
    while (y < int32_t(d.Height()) && d.GetPixelValue(x, y) < 128) ++y;
    return y;
  };
  // Cut at the middle of the outer corners, the wedge of ground above the
  // spine stays whole; the spine found at 1/8 of the size removes most of it.
  const int32_t sag = depth(*flat, 200) - depth(*flat, 30);
  EXPECT_GE(sag, 15);
  EXPECT_LT(std::abs(depth(*img, 200) - depth(*img, 30)) * 3, sag * 2);
  EXPECT_LT(std::abs(depth(*img, 200) - depth(*img, 370)) * 3, sag * 2);
  EXPECT_GT(BrightShare(*img, 128), 0.94);
  EXPECT_NEAR(double(img->Height()), 400.0 * 440 / 640, 20);
}

TEST(ConvertPhotoToDocument, SpineFarOffTheMiddleTakesTheOnePagePath) {
  // The spine 20 percent of the page width left of the middle.
  auto book = Booklet(272, 40);
  auto page = book->Duplicate();
  book->ConvertPhotoToDocument(400, 0, 200, 200, true);
  page->ConvertPhotoToDocument(400, 0, 200, 200, false);
  EXPECT_TRUE(fixtures::SamePixels(*book, *page));
}

TEST(FindPageByEdges, FindsTheCornersOfAPage) {
  auto img = Page(400, 300, 60, 40, 339, 259);
  TPoint P1, P2, P3, P4;
  img->FindPageByEdges(P1, P2, P3, P4, 10, 4);
  for (const TPoint* p : {&P1, &P2, &P3, &P4}) {
    EXPECT_EQ(p->X % 4, 0);
    EXPECT_EQ(p->Y % 4, 0);
  }
  EXPECT_NEAR(P1.X, 60, 8);
  EXPECT_NEAR(P1.Y, 40, 8);
  EXPECT_NEAR(P2.X, 339, 8);
  EXPECT_NEAR(P2.Y, 40, 8);
  EXPECT_NEAR(P3.X, 339, 8);
  EXPECT_NEAR(P3.Y, 259, 8);
  EXPECT_NEAR(P4.X, 60, 8);
  EXPECT_NEAR(P4.Y, 259, 8);
  EXPECT_EQ(img->GetPixelValue(0, 0), 30u);  // receiver unchanged
  EXPECT_EQ(img->Width(), 400u);
}

TEST(FindPageByEdges, FindsATiltedPage) {
  auto img = Page(400, 300, 60, 40, 339, 259);
  img->RotateAffine(4, 200, 150, 30);
  TPoint P1, P2, P3, P4;
  img->FindPageByEdges(P1, P2, P3, P4, 10, 2);
  const auto length = [](const TPoint& p, const TPoint& q) { return std::hypot(double(q.X - p.X), double(q.Y - p.Y)); };
  EXPECT_NEAR(length(P1, P2), 280, 10);
  EXPECT_NEAR(length(P4, P3), 280, 10);
  EXPECT_NEAR(length(P1, P4), 220, 10);
  EXPECT_NEAR(length(P2, P3), 220, 10);
  // Turned by 4 degrees: the top edge climbs or falls about 20 pixels.
  EXPECT_NEAR(std::fabs(double(P2.Y - P1.Y)), 280 * std::tan(4 * M_PI / 180), 6);
  EXPECT_NEAR(std::fabs(double(P3.X - P2.X)), 220 * std::tan(4 * M_PI / 180), 6);
}

TEST(FindPageByEdges, WithoutEdgesTheReducedImageCornersAreReturned) {
  // No combination inside the copy without its last column and row: the
  // defaults, the corners of the 25 x 20 copy, times 4.
  auto img = Image(100, 80, vcl::pf8bit, 128);
  TPoint P1, P2, P3, P4;
  img->FindPageByEdges(P1, P2, P3, P4, 10, 4);
  EXPECT_EQ(P1, (TPoint{0, 0}));
  EXPECT_EQ(P2, (TPoint{96, 0}));
  EXPECT_EQ(P3, (TPoint{96, 76}));
  EXPECT_EQ(P4, (TPoint{0, 76}));
}

TEST(FindPageByEdges, ZeroReductionFactorRaises) {
  auto img = Image(40, 30, vcl::pf8bit, 128);
  TPoint P1, P2, P3, P4;
  EXPECT_THROW(img->FindPageByEdges(P1, P2, P3, P4, 10, 0), vcl::EZeroDivide);
  EXPECT_THROW(img->CropPageByEdges(10, 0), vcl::EZeroDivide);
  EXPECT_EQ(img->Width(), 40u);
}

TEST(CropPageByEdges, CropsToThePage) {
  auto img = Page(400, 300, 60, 40, 339, 259);
  img->CropPageByEdges(10, 4);
  EXPECT_NEAR(double(img->Width()), 280, 10);
  EXPECT_NEAR(double(img->Height()), 220, 10);
  EXPECT_GT(BrightShare(*img, 128), 0.93);
}

}  // namespace
