// The fast kernels of the hot operations against their straightforward
// versions, kept here as references, on real pages and on random images:
// every result must be the same to the bit.
//
//   Scale (box average)   ReferenceBoxScale
//   Threshold, 8 -> 1 bit  ReferenceThreshold
//   Sobel magnitude        ReferenceSobel
//   Rotate                 ReferenceRotate
//   24 -> 8-bit gray       ReferenceGray
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// Returns a new image owned by the caller; name is relative to the test data directory.
std::unique_ptr<TDIB> Load(const std::string& name) {
  auto d = std::make_unique<TDIB>();
  d->LoadFromFile(TestDataPath(name));
  return d;
}

// The generator is passed by reference and moves on with each pixel, so an image depends on all
// draws made before it. Adding or reordering calls in a test changes the images that follow. A
// small top gives few distinct levels and thus many ties in averages.
std::unique_ptr<TDIB> RandomImage(std::mt19937& rng, int32_t w, int32_t h, TPixelFormat pf, uint32_t top) {
  std::uniform_int_distribution<uint32_t> level(0, top);
  return Image(w, h, pf, [&](int32_t, int32_t) {
    if (pf == vcl::pf24bit) return level(rng) | (level(rng) << 8) | (level(rng) << 16);
    // Cuts the drawn level down to what a pixel of the format can hold; a top of 255 still gives
    // both values of a 1 bit pixel.
    return level(rng) & (pf == vcl::pf1bit ? 1u : pf == vcl::pf4bit ? 15u : 255u);
  });
}

// Compares pixel values only, so padding bytes and palettes may differ. Size and depth are
// compared first, which keeps the loops within both images.
bool SameBits(const TDIB& a, const TDIB& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitCount() != b.BitCount()) return false;
  for (int32_t y = 0; y < int32_t(a.Height()); ++y)
    for (int32_t x = 0; x < int32_t(a.Width()); ++x)
      if (a.GetPixelValue(x, y) != b.GetPixelValue(x, y)) return false;
  return true;
}

// Box average as a chain of floating additions per new pixel, column by
// column, every sum rounded to double, then rounded half to even.
std::unique_ptr<TDIB> ReferenceBoxScale(const TDIB& src, int32_t NewWidth, int32_t NewHeight) {
  const int32_t W = int32_t(src.Width()), H = int32_t(src.Height());
  // The ratios are rounded to double before the box limits are computed from them. Keeping them in
  // extended precision could move a limit that falls close to a whole number.
  const double rW = double(W) / double(NewWidth), rH = double(H) / double(NewHeight);
  auto out = src.Duplicate();
  out->Resize(NewWidth, NewHeight, 0);
  // The offset sets the last source pixel of a box. Shrinking 10 to 5, target 1 covers 2 to
  // Trunc(4 - 1) = 3. Enlarging 2 to 4, target 1 covers 0 to Trunc(1 + 0.5) = 1, so neighbouring
  // boxes overlap. At equal size a box is the one pixel itself.
  const double oX = NewWidth > W ? 0.5 : -1, oY = NewHeight > H ? 0.5 : -1;
  auto lo = [](int32_t i, double r) { return int32_t(Trunc(Extended(i) * Extended(r))); };
  // The limit old - 1 matters when enlarging: from 2 to 4, target 3 would reach Trunc(2.5) = 2,
  // one past the last source pixel.
  auto hi = [](int32_t i, double r, double o, int32_t old) {
    return std::min(int32_t(Trunc(Extended(i + 1) * Extended(r) + Extended(o))), old - 1);
  };
  const bool rgb = src.BitCount() == 24;
  for (int32_t y = 0; y < NewHeight; ++y)
    for (int32_t x = 0; x < NewWidth; ++x) {
      const int32_t x0 = lo(x, rW), x1 = hi(x, rW, oX, W), y0 = lo(y, rH), y1 = hi(y, rH, oY, H);
      // An empty box becomes 0 here, so the pixel count n below is at least 1 and the division is
      // always defined.
      if (x1 < x0 || y1 < y0) {
        out->SetPixelValue(x, y, 0);
        continue;
      }
      const Extended n = Extended(x1 - x0 + 1) * Extended(y1 - y0 + 1);
      double s[3] = {0, 0, 0};
      for (int32_t i = x0; i <= x1; ++i)
        for (int32_t j = y0; j <= y1; ++j) {
          const uint32_t v = uint32_t(src.GetPixelValue(i, j));
          // Each pixel is divided by n before it is added, and the sum is cut to double every
          // time. Floating addition depends on its order, so swapping the two loops or dividing
          // once at the end can change the last bit, and with it how a near half rounds. Images
          // below 24 bits average their raw pixel values in s[0].
          for (int c = 0; c < (rgb ? 3 : 1); ++c) s[c] = double(s[c] + Extended((v >> (8 * c)) & 255) / n);
        }
      uint32_t value = 0;
      // Ties go to the even neighbour: 0.5 becomes 0, and 1.5 and 2.5 both become 2. A box of four
      // 1 bit pixels with two set therefore gives 0.
      for (int c = 0; c < (rgb ? 3 : 1); ++c) value |= uint32_t(Round(s[c])) << (8 * c);
      out->SetPixelValue(x, y, int32_t(value));
    }
  return out;
}

// The fast version works in place on a duplicate, so src is still the original when the reference
// reads it.
void ExpectSameBoxScale(const TDIB& src, int32_t NewWidth, int32_t NewHeight) {
  auto fast = src.Duplicate();
  fast->Scale(NewWidth, NewHeight, true);
  EXPECT_TRUE(SameBits(*fast, *ReferenceBoxScale(src, NewWidth, NewHeight)))
      << src.Width() << "x" << src.Height() << "x" << src.BitCount() << " -> " << NewWidth << "x" << NewHeight;
}

// Every byte of every row, padding included.
bool SameRows(const TDIB& a, const TDIB& b) {
  // The row length comes from a alone, so width and depth have to agree before memcmp may read the
  // rows of b.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitCount() != b.BitCount()) return false;
  for (int32_t y = 0; y < int32_t(a.Height()); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.BytesPerLine()) != 0) return false;
  return true;
}

// Each byte above Value becomes HiVal, any other LoVal; then, with
// Convert1Bit, bytes of 128 and above are bit 1, eight pixels a byte.
std::unique_ptr<TDIB> ReferenceThreshold(const TDIB& src, uint8_t Value, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  auto out = Blank(w, h, Convert1Bit ? vcl::pf1bit : vcl::pf8bit);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src.ScanLine(y);
    uint8_t* d = out->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      // The comparison is strict: with Value 255 no byte is above it and all become LoVal, with
      // Value 0 just the zero bytes do.
      const uint8_t v = s[x] > Value ? HiVal : LoVal;
      // Bits are only set, never cleared, so the target rows must start as zero. The leftmost
      // pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. When LoVal is 128 or
      // more and HiVal is less, the picture comes out inverted.
      if (!Convert1Bit) d[x] = v;
      else if (v >= 128) d[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    // SameRows compares padding too, so the reference has to carry over the source's. A width of 5
    // in a row of 8 bytes copies 3 bytes.
    if (!Convert1Bit) std::memcpy(d + w, s + w, out->BytesPerLine() - size_t(w));  // padding stays
  }
  return out;
}

void ExpectSameThreshold(const TDIB& src, uint8_t Value, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  auto fast = src.Duplicate();
  fast->Threshold(Value, Convert1Bit, LoVal, HiVal);
  EXPECT_TRUE(SameRows(*fast, *ReferenceThreshold(src, Value, Convert1Bit, LoVal, HiVal)))
      << src.Width() << "x" << src.Height() << " at " << int(Value) << " " << Convert1Bit << " " << int(LoVal) << "/"
      << int(HiVal);
}

// min(|Gx| + |Gy|, 255) of the 3 x 3 Sobel masks, rows and columns beyond
// the image reading the nearest edge ones; and floor(sqrt(magnitude) / 2).
void ReferenceSobel(const TDIB& src, TDIB& magnitude, TDIB& pseudo) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  // Clamping both coordinates stands in for a border. In an image of one row, the rows above and
  // below are the row itself, so gy is 0 throughout.
  auto at = [&](int32_t x, int32_t y) {
    return int32_t(src.ScanLine(std::clamp(y, 0, h - 1))[std::clamp(x, 0, w - 1)]);
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // With 0 in the left column and 50 in the right one, gx is 50 + 100 + 50 = 200 and gy is 0.
      // A step of 255 gives 1020, which the cap brings down to 255.
      const int32_t gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x - 1, y) -
                         at(x - 1, y + 1);
      const int32_t gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x, y - 1) -
                         at(x + 1, y - 1);
      const int32_t m = std::min(std::abs(gx) + std::abs(gy), 255);
      magnitude.ScanLine(y)[x] = uint8_t(m);
      // The root is truncated first and then halved as an integer: 255 gives 15 and then 7, the
      // highest value this image can hold.
      pseudo.ScanLine(y)[x] = uint8_t(int(std::sqrt(double(m))) / 2);
    }
}

void ExpectSameSobel(const TDIB& src) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  auto mag = Blank(w, h, vcl::pf8bit), pseudo = Blank(w, h, vcl::pf8bit);
  auto refMag = Blank(w, h, vcl::pf8bit), refPseudo = Blank(w, h, vcl::pf8bit);
  // The second output is passed as nullptr and isn't compared.
  src.Sobel(mag.get(), nullptr, pseudo.get());
  ReferenceSobel(src, *refMag, *refPseudo);
  EXPECT_TRUE(SameRows(*mag, *refMag)) << w << "x" << h;
  EXPECT_TRUE(SameRows(*pseudo, *refPseudo)) << w << "x" << h;
}

// Turn about (W div 2, H div 2); each target pixel samples the source pixel
// at the extended sums of the per-column and per-row terms, rounded half to
// even.
std::unique_ptr<TDIB> ReferenceRotate(const TDIB& src, double DegAngle, bool CanResize, int32_t BackgroundColor) {
  const Extended pi = 3.14159265358979323846264338327950288L;
  // Angle and trigonometry are computed in extended precision and rounded to double once. Calling
  // the double functions instead could differ in the last bit and shift samples that lie near a
  // half.
  double t = double(Extended(DegAngle) * pi / 180);
  double s = double(sinl(t)), c = double(cosl(t));
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  const int32_t cx = w / 2, cy = h / 2;
  int32_t nw = w, nh = h;
  // The new size spans the rounded positions of the four corner pixels, both ends included, hence
  // the + 1. A 4 x 2 image turned by 90 degrees has corners at X 2 to 3 and Y -1 to 2, which makes
  // it 2 x 4.
  if (CanResize) {
    const int32_t corners[4][2] = {{0, 0}, {0, h - 1}, {w - 1, h - 1}, {w - 1, 0}};
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const auto& p : corners) {
      const Extended ex = Extended(p[0] - cx), ey = Extended(p[1] - cy);
      const int64_t X = Round(ex * c - ey * s + cx), Y = Round(ex * s + ey * c + cy);
      minX = std::min(minX, X), maxX = std::max(maxX, X), minY = std::min(minY, Y), maxY = std::max(maxY, Y);
    }
    nw = int32_t(maxX - minX + 1), nh = int32_t(maxY - minY + 1);
  }
  const int32_t cx2 = nw / 2, cy2 = nh / 2, dx = cx - cx2, dy = cy - cy2;
  auto out = Blank(nw, nh, TPixelFormat(src.PixelFormat()));
  // From here on the angle is negated, because the loop goes from target to source. Each target
  // pixel then gets exactly one value; mapping source pixels forward would leave holes.
  s = double(sinl(-t)), c = double(cosl(-t));
  for (int32_t y = 0; y < nh; ++y) {
    // cx2 + dx is simply cx, so the centre of the target samples the centre of the source even
    // when the size has changed.
    const double oX = double(-Extended(y - cy2) * s + cx2 + dx), oY = double(Extended(y - cy2) * c + cy2 + dy);
    for (int32_t x = 0; x < nw; ++x) {
      // The column term is rounded to double before the extended addition. Without that inner
      // cast, sums close to a half could round to the neighbouring source pixel.
      const int64_t sx = Round(Extended(double(Extended(x - cx2) * c)) + oX);
      const int64_t sy = Round(Extended(double(Extended(x - cx2) * s)) + oY);
      // Samples outside the source take BackgroundColor as a raw pixel value, so it must fit the
      // depth of the image.
      const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
      out->SetPixelValue(x, y, inside ? src.GetPixelValue(int32_t(sx), int32_t(sy)) : BackgroundColor);
    }
  }
  return out;
}

void ExpectSameRotate(const TDIB& src, double DegAngle, bool CanResize, int32_t BackgroundColor) {
  auto fast = src.Duplicate();
  fast->Rotate(DegAngle, CanResize, BackgroundColor);
  EXPECT_TRUE(SameBits(*fast, *ReferenceRotate(src, DegAngle, CanResize, BackgroundColor)))
      << src.Width() << "x" << src.Height() << "x" << src.BitCount() << " by " << DegAngle << " " << CanResize;
}

// The weighed gray of every pixel: the sum of the three channel tables.
std::unique_ptr<TDIB> ReferenceGray(const TDIB& src) {
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  auto out = Blank(w, h, vcl::pf8bit);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = src.ScanLine(y) + 3 * size_t(x);
      // Pixels are stored blue, green, red, so the red table is indexed by the third byte.
      out->ScanLine(y)[x] = uint8_t(WeighedGrayRed[p[2]] + WeighedGrayGreen[p[1]] + WeighedGrayBlue[p[0]]);
    }
  return out;
}

// src must be a 24 bit image, as the reference steps through it three bytes a pixel. The
// conversion under test is the one SetPixelFormat performs.
void ExpectSameGray(const TDIB& src) {
  auto fast = src.Duplicate();
  fast->SetPixelFormat(vcl::pf8bit);
  EXPECT_TRUE(SameBits(*fast, *ReferenceGray(src))) << src.Width() << "x" << src.Height();
}

}  // namespace

TEST(KernelEquivalence, BoxScaleOfRealPages) {
  for (const char* name : {"cheques/moov_check_front_g4_200dpi.tif", "cheques/x9item_check1_F.tif",
                           "cheques/wikimedia_check1005_lowres.jpg"}) {
    SCOPED_TRACE(name);
    auto page = Load(name);
    ExpectSameBoxScale(*page, int32_t(page->Width()) / 2, int32_t(page->Height()) / 2);
    // Different factors for width and height show up any mix-up of the two axes, which equal
    // halving would hide.
    ExpectSameBoxScale(*page, int32_t(page->Width()) / 3, int32_t(page->Height()) / 5);
    if (page->BitCount() == 24) {
      auto gray = page->Duplicate();
      gray->ConvertToGrayScale();
      ExpectSameBoxScale(*gray, int32_t(gray->Width()) / 2, int32_t(gray->Height()) / 2);
      // Ratios of 7 / 2 and 4 / 3 give boxes of uneven size within one image.
      ExpectSameBoxScale(*gray, int32_t(gray->Width()) * 2 / 7, int32_t(gray->Height()) * 3 / 4);
    }
  }
}

TEST(KernelEquivalence, BoxScaleOfRandomImagesAtManySizesAndFactors) {
  // Levels up to 3 make many boxes average to an exact half, where only the
  // floating chain decides for box sizes other than powers of two.
  std::mt19937 rng(28);
  std::uniform_int_distribution<int32_t> size(1, 40), target(1, 90);
  for (TPixelFormat pf : {vcl::pf1bit, vcl::pf4bit, vcl::pf8bit, vcl::pf24bit})
    for (uint32_t top : {3u, 255u})
      for (int k = 0; k < 60; ++k) {
        const int32_t w = size(rng), h = size(rng);
        auto src = RandomImage(rng, w, h, pf, top);
        // The remainder plus 1 gives a target from 1 up to twice the source size, so the sizes
        // both shrink and grow and are never 0.
        ExpectSameBoxScale(*src, target(rng) % (2 * w) + 1, target(rng) % (2 * h) + 1);
        // A source one pixel wide or high would halve to 0, which the ratio can't be divided by.
        ExpectSameBoxScale(*src, std::max(1, w / 2), std::max(1, h / 2));
      }
}

TEST(KernelEquivalence, BoxScaleOfLargeBoxes) {
  // Boxes of 6, 200, 1.1 million and 1.2 million pixels; the last two lie
  // beyond the size for which integer sums are exact enough and take the
  // floating chain throughout.
  std::mt19937 rng(5);
  for (TPixelFormat pf : {vcl::pf8bit, vcl::pf24bit}) {
    // 600 / 200 by 4 / 2 makes boxes of 3 x 2 pixels; the next call averages a whole row of 200
    // into one pixel.
    ExpectSameBoxScale(*RandomImage(rng, 600, 4, pf, 3), 200, 2);
    ExpectSameBoxScale(*RandomImage(rng, 200, 2, pf, 3), 1, 2);
  }
  // Pixels are 0 or 1 with equal chance, so the average of the whole image lies close to one half,
  // where a small error in the sum could flip the result.
  ExpectSameBoxScale(*RandomImage(rng, 1100, 1000, vcl::pf8bit, 1), 1, 1);
  ExpectSameBoxScale(*RandomImage(rng, 1025, 1024, vcl::pf1bit, 1), 1, 1);
}

TEST(KernelEquivalence, OtsuThresholdOfRealPages) {
  for (const char* name : {"cheques/idrbt_cheque_083654.jpg", "cheques/wikimedia_sri_check_with_micr.jpg",
                           "cheques/tml_test_check_a_1.jpg"}) {
    SCOPED_TRACE(name);
    auto gray = Load(name);
    gray->SetPixelFormat(vcl::pf8bit);
    auto fast = gray->Duplicate();
    // The reference uses the level AutoThreshold returns, so the test checks how the level is
    // applied and not how it is chosen. The call converts its image in place, which is why gray is
    // kept aside for the reference.
    const int32_t t = fast->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
    EXPECT_TRUE(SameRows(*fast, *ReferenceThreshold(*gray, uint8_t(t), true, 0, 255)));
    ExpectSameThreshold(*gray, uint8_t(t), false, 0, 255);
  }
}

TEST(KernelEquivalence, ThresholdOfRandomImagesAtEveryKindOfLevel) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int32_t> size(1, 70);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int k = 0; k < 200; ++k) {
    auto src = RandomImage(rng, size(rng), size(rng), vcl::pf8bit, 255);
    // The periods 5 and 2 have no common factor, so the extreme levels 255 and 0 each meet both
    // output depths. LoVal and HiVal are drawn independently and may come in either order.
    const uint8_t value = k % 5 == 0 ? 255 : k % 5 == 1 ? 0 : uint8_t(byte(rng));
    ExpectSameThreshold(*src, value, k % 2 == 0, uint8_t(byte(rng)), uint8_t(byte(rng)));
  }
}

TEST(KernelEquivalence, SobelOfRealPagesAndRandomImages) {
  for (const char* name : {"cheques/idrbt_cheque_083654.jpg", "cheques/x9item_check1_F.tif"}) {
    SCOPED_TRACE(name);
    auto gray = Load(name);
    gray->SetPixelFormat(vcl::pf8bit);
    ExpectSameSobel(*gray);
  }
  std::mt19937 rng(10);
  std::uniform_int_distribution<int32_t> size(2, 40);
  // Heights start at 1 and widths at 2, which covers the single row whose neighbours are all
  // clamped. Every other image has just the levels 0 and 1, where magnitudes stay small.
  for (int k = 0; k < 100; ++k) ExpectSameSobel(*RandomImage(rng, size(rng), size(rng) - 1, vcl::pf8bit, k % 2 ? 255 : 1));
}

TEST(KernelEquivalence, RotateOfRealPagesAndRandomImages) {
  auto gray = Load("cheques/idrbt_cheque_083654.jpg");
  gray->SetPixelFormat(vcl::pf8bit);
  ExpectSameRotate(*gray, -1.5, false, 255);
  ExpectSameRotate(*gray, 2.25, true, 0);
  auto g4 = Load("cheques/moov_check_front_g4_200dpi.tif");
  // The background is 1 because this page has 1 bit pixels; 255 wouldn't fit.
  ExpectSameRotate(*g4, 1.5, false, 1);
  // Quarter and eighth turns put many samples on half-pixel boundaries.
  std::mt19937 rng(8);
  std::uniform_int_distribution<int32_t> size(1, 50);
  // 90 and -270 describe the same turn, but their computed sines and cosines differ slightly, so
  // samples near a half may fall differently.
  const double angles[] = {1.5, -1.5, 90, -90, 45, 180, 0.1, 33.3, -270};
  for (TPixelFormat pf : {vcl::pf1bit, vcl::pf8bit, vcl::pf24bit})
    for (double angle : angles)
      for (bool resize : {false, true}) ExpectSameRotate(*RandomImage(rng, size(rng), size(rng), pf, 255), angle, resize, 1);
}

TEST(KernelEquivalence, GrayOfRealPagesAndEveryChannelLevel) {
  for (const char* name : {"cheques/idrbt_cheque_083654.jpg", "cheques/wikimedia_sri_check_with_micr.jpg"}) {
    SCOPED_TRACE(name);
    ExpectSameGray(*Load(name));
  }
  // Rows where one channel runs through all 256 levels, the others random;
  // widths that leave every remainder of sixteen pixels.
  std::mt19937 rng(2);
  std::uniform_int_distribution<uint32_t> level(0, 255);
  for (int32_t w : {1, 15, 16, 17, 100, 256, 259}) {
    // The height shrinks as the width grows: 771 rows at width 1, 6 at width 256. In the latter
    // each row is one full sweep and each channel gets two.
    auto src = Image(w, 3 * 256 / std::min(w, 256) + 3, vcl::pf24bit, [&](int32_t x, int32_t y) {
      // The sweep counts on from row to row while the channel changes with every row. At width 1 a
      // channel sees every third level, and since 3 and 256 share no factor, its 257 rows still
      // reach all levels.
      const uint32_t sweep = uint32_t(y * w + x) & 255, channel = uint32_t(y % 3);
      uint32_t v = level(rng) | (level(rng) << 8) | (level(rng) << 16);
      // Clears the byte of the swept channel and puts the sweep there; in row 1 that is bits 8 to
      // 15, with the other two channels left random.
      return (v & ~(255u << (8 * channel))) | (sweep << (8 * channel));
    });
    ExpectSameGray(*src);
  }
}
