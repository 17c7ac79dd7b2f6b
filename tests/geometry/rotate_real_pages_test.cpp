// Rotate by any angle on real pages against its straightforward version,
// kept here as it stood before the sums were rounded two at a time: every
// target pixel's two sums rounded one by one through RoundSum. The whole
// block (header, palette, pixels and padding bytes) must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;

namespace {

// Rounds a + b with halves to even. Below 2^20 the double sum is off by at most 2^-34, so a sum
// more than 2^-20 away from a half rounds like the exact one. 2.4 gives k = 2, lies 0.1 from the
// half and returns at once; 2.5 lies on it and goes on to the Extended sum.
inline int64_t PlainRoundSum(double a, double b) {
#if defined(__SSE2__)
  const double d = a + b;
  if (std::fabs(d) < 0x1p20) {
    const int64_t k = _mm_cvtsd_si64(_mm_set_sd(d));
    if (std::fabs(std::fabs(d - double(k)) - 0.5) > 0x1p-20) return k;
  }
#endif
  return Round(Extended(a) + b);
}

// Walks the target and fetches for each pixel the source pixel it came from, so the turned picture
// has no gaps. The result is built in tmp because d is still being read.
void PlainRotate(TDIB& d, double DegAngle, bool CanResize, int32_t BackgroundColor) {
  const Extended pi = 3.14159265358979323846264338327950288L;
  double t = double(Extended(DegAngle) * pi / 180);
  double s = double(sinl(t)), c = double(cosl(t));
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  const int32_t cx = w / 2, cy = h / 2;

  int32_t nw = w, nh = h;
  if (CanResize) {
    // The new size spans the four turned corners, since any of them may be the extreme one. At 90
    // degrees a 100 x 60 page has X from 21 to 80 and Y from -20 to 79, which gives 60 x 100.
    const TPoint corners[4] = {{0, 0}, {0, h - 1}, {w - 1, h - 1}, {w - 1, 0}};
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const TPoint& p : corners) {
      const Extended ex = Extended(p.X - cx), ey = Extended(p.Y - cy);
      const int64_t X = Round(ex * c - ey * s + cx);
      const int64_t Y = Round(ex * s + ey * c + cy);
      minX = std::min(minX, X), maxX = std::max(maxX, X);
      minY = std::min(minY, Y), maxY = std::max(maxY, Y);
    }
    nw = CheckedCast<int32_t>(maxX - minX + 1);
    nh = CheckedCast<int32_t>(maxY - minY + 1);
  }
  const int32_t cx2 = nw / 2, cy2 = nh / 2;
  const int32_t dx = cx - cx2, dy = cy - cy2;
  TDIB tmp;
  tmp.New(nw, nh, d.PixelFormat(), d.XResolution(), d.YResolution());
  // The corners were turned forward; the pixel loop goes back from target to source and needs the
  // opposite angle.
  t = -t;
  s = double(sinl(t));
  c = double(cosl(t));

  std::vector<double> A(static_cast<size_t>(nw)), B(static_cast<size_t>(nw));
  for (int32_t x = 0; x < nw; ++x) {
    // The column's share of both sums, rounded to double once here. Rounding elsewhere could push
    // a sum across a half and pick a neighbouring pixel.
    A[size_t(x)] = double(Extended(x - cx2) * c);
    B[size_t(x)] = double(Extended(x - cx2) * s);
  }
  DispatchBitCount(d.BitCount(), [&](auto px) {
    for (int32_t y = 0; y < nh; ++y) {
      // cx2 + dx is cx, so the target's centre lands on the source's centre whatever the new size.
      const double oX = double(-Extended(y - cy2) * s + cx2 + dx);
      const double oY = double(Extended(y - cy2) * c + cy2 + dy);
      uint8_t* dst = tmp.ScanLine(y);
      for (int32_t x = 0; x < nw; ++x) {
        const int64_t sx = PlainRoundSum(A[size_t(x)], oX);
        const int64_t sy = PlainRoundSum(B[size_t(x)], oY);
        // The range is tested on the 64-bit values, before they are narrowed to index a row.
        const uint32_t v = (sx >= 0 && sx < w && sy >= 0 && sy < h) ? px.Get(d.ScanLine(int32_t(sy)), uint32_t(sx))
                                                                     : uint32_t(BackgroundColor);
        px.Set(dst, uint32_t(x), v);
      }
    }
  });
  d.Resize(int32_t(tmp.Width()), int32_t(tmp.Height()), 0);
  // The rows are copied whole, padding included; the palette of d stays, as only pixel bytes come
  // from tmp.
  std::memcpy(d.Bits(), tmp.Bits(), size_t(tmp.BytesPerLine()) * tmp.Height());
}

struct Page {
  std::string Name;
  std::shared_ptr<TDIB> Dib;
  // A raw pixel value in the page's own depth: a palette index up to 8 bits, a packed colour
  // above.
  int32_t Background;
};

std::shared_ptr<TDIB> Load(const std::string& file) {
  auto d = std::make_shared<TDIB>();
  d->LoadFromFile(TestDataPath(file));
  return d;
}

std::shared_ptr<TDIB> Gray(std::shared_ptr<TDIB> d) {
  d->SetPixelFormat(pf8bit);
  return d;
}

// A part of a page, of odd sizes, so that the references stay quick.
std::shared_ptr<TDIB> Part(std::shared_ptr<TDIB> d, int32_t w, int32_t h) {
  // Crops the given image itself. The rectangle includes its right and bottom lines, hence the -
  // 1.
  d->Crop(Rect(0, 0, std::min(w, int32_t(d->Width())) - 1, std::min(h, int32_t(d->Height())) - 1));
  return d;
}

const std::vector<Page>& Pages() {
  // Loaded once, at the first call; tests must work on duplicates to leave these images unchanged.
  static const std::vector<Page> pages = [] {
    std::vector<Page> v;
    v.push_back({"gray cheque 100828 (whole)", Gray(Load("cheques/idrbt_cheque_100828.jpg")), 255});
    v.push_back({"gray cheque a_1 (701 x 403)", Part(Gray(Load("cheques/tml_test_check_a_1.jpg")), 701, 403), 0x5A});
    v.push_back({"gray cheque 309061 (600 x 333)", Part(Gray(Load("cheques/idrbt_cheque_309061.jpg")), 600, 333), 255});
    v.push_back({"G4 front (1 bit)", Load("cheques/moov_check_front_g4_200dpi.tif"), 1});
    v.push_back({"colour cheque (24 bits, 601 x 403)", Part(Load("cheques/tml_test_check_a_1.jpg"), 601, 403), 0x123456});
    v.push_back({"pal4.bmp (4 bits)", Load("bmp/g/pal4.bmp"), 3});
    v.push_back({"rgb16.bmp (16 bits)", Load("bmp/g/rgb16.bmp"), 0x7C00});
    v.push_back({"rgb32.bmp (32 bits)", Load("bmp/g/rgb32.bmp"), 0x00ABCDEF});
    return v;
  }();
  return pages;
}

TEST(RotateRealPages, MatchesTheSumsRoundedOneByOne) {
  for (const Page& page : Pages())
    for (const double angle : {-1.5, 0.3, 7.0, 45.0, 90.0, 180.0, -33.3})
      for (const bool canResize : {false, true}) {
        SCOPED_TRACE(page.Name + ", " + std::to_string(angle) + (canResize ? ", resized" : ", kept"));
        auto plain = page.Dib->Duplicate();
        auto fast = page.Dib->Duplicate();
        PlainRotate(*plain, angle, canResize, page.Background);
        fast->Rotate(angle, canResize, page.Background);
        EXPECT_EQ(fast->Width(), plain->Width());
        EXPECT_EQ(fast->Height(), plain->Height());
        EXPECT_TRUE(fixtures::Block(*fast) == fixtures::Block(*plain));
      }
}

}  // namespace
