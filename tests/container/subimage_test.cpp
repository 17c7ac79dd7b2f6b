// GetSubImage, Merge and MergeTransparent.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// Never 255, so that white stands out.
uint32_t Pattern(int32_t x, int32_t y) { return uint32_t(x * 7 + y * 13 + 1) % 250; }
// The pattern repeats every 7 columns, out of step with the 8 pixels of a byte, so a copy that is
// off by some bits gives other values.
uint32_t Bits(int32_t x, int32_t y) { return uint32_t((x * 3 + y * 5) % 7 < 3); }

}  // namespace

TEST(GetSubImage, InsideRectangleCopiesItsPixels) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    auto value = [&](int32_t x, int32_t y) { return pf == pf1bit ? Bits(x, y) : pf == pf4bit ? Pattern(x, y) & 15 : Pattern(x, y); };
    auto d = Image(100, 100, pf, value, 200);
    // Both ends are included, so 10 to 19 is ten pixels. At 1 bit, column 10 starts inside a byte
    // and the copy has to shift.
    auto s = d->GetSubImage(Rect(10, 10, 19, 19), false);
    ASSERT_EQ(s->Width(), 10u);
    ASSERT_EQ(s->Height(), 10u);
    EXPECT_EQ(s->PixelFormat(), pf);
    EXPECT_EQ(s->XResolution(), 200);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(uint32_t(s->GetPixelValue(x, y)), value(x + 10, y + 10));
  }
}

TEST(GetSubImage, ClipsWithoutBlanking) {
  auto d = Image(100, 100, pf8bit, Pattern);
  // Without blanking, the result shrinks to the part inside, 0 to 4, and source pixel (0, 0) stays
  // at (0, 0).
  auto s = d->GetSubImage(Rect(-5, -5, 4, 4), false);
  ASSERT_EQ(s->Width(), 5u);
  ASSERT_EQ(s->Height(), 5u);
  EXPECT_EQ(uint32_t(s->GetPixelValue(4, 4)), Pattern(4, 4));
}

TEST(GetSubImage, BlanksWhatLiesOutside) {
  auto d = Image(100, 100, pf8bit, Pattern);
  // With blanking, the requested 10 x 10 size is kept: source pixel (0, 0) moves to (5, 5) and
  // everything left of or above it is white.
  auto s = d->GetSubImage(Rect(-5, -5, 4, 4), true);
  ASSERT_EQ(s->Width(), 10u);
  ASSERT_EQ(s->Height(), 10u);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(uint32_t(s->GetPixelValue(x, y)), x >= 5 && y >= 5 ? Pattern(x - 5, y - 5) : 255u) << x << "," << y;
  auto corner = d->GetSubImage(Rect(95, 95, 104, 104), true);
  ASSERT_EQ(corner->Width(), 10u);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(uint32_t(corner->GetPixelValue(x, y)), x < 5 && y < 5 ? Pattern(x + 95, y + 95) : 255u);
}

TEST(GetSubImage, CopiesThePaletteAndBlanksOneBitInItsPolarity) {
  auto d = Image(20, 20, pf1bit, Bits);
  // The palette is reversed so that white is index 0. Blanking has to write GetWhiteValue; a fixed
  // 1 would paint black here.
  d->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  d->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  auto s = d->GetSubImage(Rect(15, 15, 24, 24), true);
  EXPECT_EQ(s->GetWhiteValue(), 0);
  // (9, 9) stands for source pixel (24, 24), beyond the 20 x 20 image, while (1, 2) below is (16,
  // 17) and still inside.
  EXPECT_EQ(s->GetPixelValue(9, 9), 0);
  EXPECT_EQ(uint32_t(s->GetPixelValue(1, 2)), Bits(16, 17));
}

TEST(GetSubImage, IllFormedRectanglesReadNothingOutside) {
  auto d = Image(10, 10, pf8bit, Pattern);
  // No pixel of the rectangle exists, so the result shows white and not memory past the rows.
  auto off = d->GetSubImage(Rect(200, 200, 300, 300), false);
  EXPECT_EQ(off->GetPixelValue(0, 0), 255);
  auto reversed = d->GetSubImage(Rect(9, 0, 0, 0), true);  // passes the inside test, reads columns 9 ..
  ASSERT_EQ(reversed->Width(), 10u);
  // Column 0 reads source column 9, the last one; column 1 would be column 10 and is left white.
  EXPECT_EQ(uint32_t(reversed->GetPixelValue(0, 0)), Pattern(9, 0));
  EXPECT_EQ(reversed->GetPixelValue(1, 0), 255);
}

TEST(GetSubImage, SourceWithoutRowsRaises) {
  TDIB d;
  d.New(10, 0, pf8bit, 300, 300);
  EXPECT_THROW(d.GetSubImage(Rect(0, 0, 3, 3), false), EIntOverflow);
  EXPECT_THROW(d.GetSubImage(Rect(0, 0, 3, 3), true), EIntOverflow);
  // The overload for a blob must raise in the same way, even when the blob is empty.
  TBlobItem blob;
  EXPECT_THROW(d.GetSubImage(blob), EIntOverflow);
}

TEST(GetSubImage, BlobTakesOnlyItsOwnPoints) {
  auto d = Image(30, 30, pf8bit, Pattern);
  TBlobItem blob;
  blob.Rect = Rect(10, 20, 12, 22);
  blob.Points.Add(10, 20, false);
  blob.Points.Add(12, 22, false);
  blob.Points.Add(40, 21, false);  // outside the source
  blob.Points.Add(5, 21, false);   // outside the rectangle
  // The size comes from blob.Rect, 3 x 3, and not from the points. Only listed points that lie in
  // both the rectangle and the source are copied; the rest stays white.
  auto s = d->GetSubImage(blob);
  ASSERT_EQ(s->Width(), 3u);
  ASSERT_EQ(s->Height(), 3u);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const uint32_t want = x == 0 && y == 0 ? Pattern(10, 20) : x == 2 && y == 2 ? Pattern(12, 22) : 255u;
      EXPECT_EQ(uint32_t(s->GetPixelValue(x, y)), want);
    }
}

TEST(Merge, ClipsTheSourceToThisImage) {
  auto d = Image(100, 100, pf8bit, [](int32_t, int32_t) { return 255u; });
  auto s = Image(10, 10, pf8bit, Pattern);
  // Source columns 3 to 9 land in columns 0 to 6 and source rows 0 to 4 in rows 95 to 99; the
  // other parts fall off the left and bottom edges.
  d->Merge(*s, -3, 95);
  for (int32_t y = 90; y < 100; ++y)
    for (int32_t x = 0; x < 12; ++x)
      EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), x <= 6 && y >= 95 ? Pattern(x + 3, y - 95) : 255u) << x << "," << y;
}

TEST(Merge, WritesRawValuesIntoAnotherFormat) {
  auto d = Image(4, 4, pf24bit, [](int32_t, int32_t) { return 0u; });
  auto s = Image(2, 2, pf8bit, [](int32_t, int32_t) { return 255u; });
  d->Merge(*s, 1, 1);
  EXPECT_EQ(d->GetPixelValue(1, 1), 255);  // R = 255, G = B = 0
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);
  auto bits = Image(20, 3, pf1bit, Bits);
  auto gray = Image(20, 3, pf8bit, [](int32_t, int32_t) { return 7u; });
  // The 1-bit values arrive as levels 0 and 1, not as black and white, because no palette is
  // consulted. The 20 source columns at offset 3 are also cut to 17.
  gray->Merge(*bits, 3, 0);
  EXPECT_EQ(uint32_t(gray->GetPixelValue(5, 1)), Bits(2, 1));
  EXPECT_EQ(gray->GetPixelValue(2, 1), 7);
}

TEST(MergeTransparent, LeavesTheTransparentValueOut) {
  auto d = Image(6, 6, pf8bit, [](int32_t, int32_t) { return 40u; });
  auto s = Image(3, 3, pf8bit, [](int32_t x, int32_t y) { return x == y ? 0u : 255u; });
  // The skipped value is 255, so only the zeros on the source diagonal are written and the
  // background 40 shows through elsewhere.
  d->MergeTransparent(*s, 2, 2, s->GetWhiteValue());
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(d->GetPixelValue(x, y), x == y && x >= 2 && x <= 4 ? 0 : 40);
}

TEST(Merge, SourceWithoutRowsOrColumnsRaises) {
  auto d = Image(4, 4, pf8bit, Pattern);
  TDIB noRows, noCols;
  noRows.New(3, 0, pf8bit, 300, 300);
  noCols.New(0, 3, pf8bit, 300, 300);
  EXPECT_THROW(d->Merge(noRows, 0, 0), EIntOverflow);
  EXPECT_THROW(d->Merge(noCols, 0, 0), EIntOverflow);
  // At y = 10 each source row lies below the 4 rows of the target, and the missing columns raise
  // only when there is a row to copy.
  EXPECT_NO_THROW(d->Merge(noCols, 0, 10));  // no row falls inside
}

TEST(Merge, AnImagePastedIntoItselfCopiesEachRowAsItWas) {
  // Each row span is read whole before it is written, never smeared.
  TDIB d;
  d.New(5, 1, pf8bit, 300, 300);
  for (int32_t x = 0; x < 5; ++x) d.SetPixelValue(x, 0, x + 1);
  // 1 2 3 4 5 becomes 1 1 2 3 4. Copying pixel by pixel from the left would repeat the 1 across
  // the whole row.
  d.Merge(d, 1, 0);
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(d.GetPixelValue(x, 0), x == 0 ? 1 : x) << x;
  d.Merge(d, -2, 0);
  // The last three values, 2 3 4, move to the front, and columns 3 and 4 keep their 3 4.
  const int32_t left[5] = {2, 3, 4, 3, 4};
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(d.GetPixelValue(x, 0), left[x]) << x;
}
