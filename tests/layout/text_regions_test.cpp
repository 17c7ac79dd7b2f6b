#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::Mono;
using fixtures::MonoPage;

namespace {

// FindLinePitch and ClassifyRegion are internal to the class; reach them
// from a subclass.
class Regions : public TDIB {
public:
  using TDIB::ClassifyRegion;
  using TDIB::FindLinePitch;
};

void Paint(TDIB& d, const TRect& r, int32_t value) {
  for (int32_t y = r.Top; y <= r.Bottom; ++y)
    for (int32_t x = r.Left; x <= r.Right; ++x) d.SetPixelValue(x, y, value);
}

// A line of text-like words from (left, top): letters are hollow boxes
// 8 wide and h high with 2-pixel strokes, 3 pixels apart within a word,
// 13 to 15 between words (so that the word gap has a peak of its own).
// Returns the right end.
int32_t DrawTextLine(TDIB& d, int32_t left, int32_t top, int32_t h, const std::vector<int>& wordLengths) {
  const int32_t black = d.GetBlackValue();
  const int32_t wordGaps[4] = {14, 13, 14, 15};
  int32_t x = left;
  for (size_t w = 0; w < wordLengths.size(); ++w) {
    if (w > 0) x += wordGaps[w % 4] - 3;
    for (int i = 0; i < wordLengths[w]; ++i) {
      Paint(d, Rect(x, top, x + 7, top + h - 1), black);
      Paint(d, Rect(x + 2, top + 2, x + 5, top + h - 3), d.GetWhiteValue());
      x += 8 + 3;
    }
  }
  return x - 3 - 1;
}

// Words of 3 to 6 letters, a fixed sequence.
std::vector<int> Words(int count, int seed) {
  std::vector<int> w;
  for (int i = 0; i < count; ++i) w.push_back(3 + (i * 7 + seed) % 4);
  return w;
}

}  // namespace

// ---- FindBoundBox ------------------------------------------------------------

TEST(FindBoundBox, ExactBoxWithoutNoiseLimits) {
  auto page = MonoPage(100, 100, {Rect(37, 52, 37, 52)});
  EXPECT_EQ(page->FindBoundBox(Rect(0, 0, 99, 99), 0, 0), Rect(37, 52, 37, 52));
  auto two = MonoPage(100, 100, {Rect(10, 80, 12, 81), Rect(60, 5, 70, 5)});
  EXPECT_EQ(two->FindBoundBox(Rect(0, 0, 99, 99), 0, 0), Rect(10, 5, 70, 81));
  // Only the ink inside the rectangle counts.
  EXPECT_EQ(two->FindBoundBox(Rect(0, 40, 99, 99), 0, 0), Rect(10, 80, 12, 81));
}

TEST(FindBoundBox, NoInkGivesTheZeroRectangle) {
  auto page = MonoPage(100, 100, {Rect(37, 52, 37, 52)});
  EXPECT_EQ(page->FindBoundBox(Rect(0, 0, 30, 30), 0, 0), TRect{});
  EXPECT_EQ(MonoPage(100, 100)->FindBoundBox(Rect(0, 0, 99, 99), 0, 0), TRect{});
  // Clipping is the platform's half-open intersection: a rectangle one
  // column thin, or outside the image, holds nothing.
  EXPECT_EQ(page->FindBoundBox(Rect(37, 0, 37, 99), 0, 0), TRect{});
  EXPECT_EQ(page->FindBoundBox(Rect(200, 200, 300, 300), 0, 0), TRect{});
  // Beyond the image it is cut to the image.
  EXPECT_EQ(page->FindBoundBox(Rect(-50, -50, 500, 500), 0, 0), Rect(37, 52, 37, 52));
}

TEST(FindBoundBox, RowNoiseBacksUpToTheFirstInkedRow) {
  // Rows 10 and 11 hold two black pixels each; the text starts at row 40.
  auto page = MonoPage(100, 100, {Rect(20, 10, 21, 11), Rect(5, 40, 90, 60)});
  // Two inked rows in a row exceed MaxNoiseV 1: the scan stops at row 11
  // and backs up to row 10.
  EXPECT_EQ(page->FindBoundBox(Rect(0, 0, 99, 99), 2, 1).Top, 10);
  // With MaxNoiseV 2 they are noise.
  EXPECT_EQ(page->FindBoundBox(Rect(0, 0, 99, 99), 2, 2), Rect(5, 40, 90, 60));
  // A row of three pixels is more than MaxNoiseH 2 allows.
  auto three = MonoPage(100, 100, {Rect(20, 10, 22, 10), Rect(5, 40, 90, 60)});
  EXPECT_EQ(three->FindBoundBox(Rect(0, 0, 99, 99), 2, 2).Top, 10);
  // The same from below.
  auto below = MonoPage(100, 100, {Rect(20, 88, 21, 89), Rect(5, 40, 90, 60)});
  EXPECT_EQ(below->FindBoundBox(Rect(0, 0, 99, 99), 2, 1).Bottom, 89);
  EXPECT_EQ(below->FindBoundBox(Rect(0, 0, 99, 99), 2, 2).Bottom, 60);
}

TEST(FindBoundBox, ColumnsSwapTheTwoLimits) {
  // Columns 10 and 11 hold two black pixels each, the text starts at column 40.
  auto page = MonoPage(100, 100, {Rect(10, 50, 11, 51), Rect(40, 20, 90, 80)});
  // For columns MaxNoiseV bounds the count (2 is noise) and MaxNoiseH the
  // run of inked columns (two exceed 1): the scan backs up to column 10.
  EXPECT_EQ(page->FindBoundBox(Rect(0, 0, 99, 99), 1, 2).Left, 10);
  EXPECT_EQ(page->FindBoundBox(Rect(0, 0, 99, 99), 2, 2), Rect(40, 20, 90, 80));
  // MaxNoiseV 1: a column of two pixels is ink.
  EXPECT_EQ(page->FindBoundBox(Rect(0, 0, 99, 99), 2, 1).Left, 10);
  auto right = MonoPage(100, 100, {Rect(95, 50, 96, 51), Rect(40, 20, 90, 80)});
  EXPECT_EQ(right->FindBoundBox(Rect(0, 0, 99, 99), 1, 2).Right, 96);
  EXPECT_EQ(right->FindBoundBox(Rect(0, 0, 99, 99), 2, 2).Right, 90);
}

TEST(FindBoundBox, WhiteFirstPaletteAndEmptyImage) {
  auto d = Mono({"......", "..#...", "...##.", "......"}, true);
  EXPECT_EQ(d->FindBoundBox(Rect(0, 0, 5, 3), 0, 0), Rect(2, 1, 4, 2));
  TDIB empty;
  EXPECT_THROW(empty.FindBoundBox(Rect(0, 0, 5, 5), 0, 0), vcl::EIntOverflow);
}

// ---- IsTextLine -----------------------------------------------------------------

TEST(IsTextLine, WordsReadAsALineOfText) {
  auto page = MonoPage(900, 60);
  const int32_t right = DrawTextLine(*page, 10, 20, 20, Words(12, 1));
  ASSERT_LT(right, 890);
  EXPECT_TRUE(page->IsTextLine(Rect(0, 0, 899, 59)));
}

TEST(IsTextLine, OtherRhythmsDoNot) {
  // No ink: no gaps, no peaks.
  EXPECT_FALSE(MonoPage(200, 40)->IsTextLine(Rect(0, 0, 199, 39)));
  // One solid block: no gaps, and too dense.
  EXPECT_FALSE(MonoPage(200, 40, {Rect(10, 10, 150, 30)})->IsTextLine(Rect(0, 0, 199, 39)));
  // One word only: the letter gap is the only gap length.
  auto word = MonoPage(200, 40);
  DrawTextLine(*word, 10, 10, 20, {8});
  EXPECT_FALSE(word->IsTextLine(Rect(0, 0, 199, 39)));
  // A text line drawn too light: the same gaps at a density of 15 or less.
  auto light = MonoPage(900, 60);
  DrawTextLine(*light, 10, 20, 20, Words(12, 1));
  for (int32_t y = 20; y < 40; ++y)
    for (int32_t x = 0; x < 900; ++x)
      if ((y % 4) != 0 && light->GetPixelValue(x, y) == light->GetBlackValue()) light->SetPixelValue(x, y, 1);
  EXPECT_FALSE(light->IsTextLine(Rect(0, 0, 899, 59)));
}

// ---- FindLinePitch ------------------------------------------------------------------

TEST(FindLinePitch, EmptyRangeAndMisfittingPitches) {
  std::vector<int32_t> hist(100, 1);
  EXPECT_EQ(Regions::FindLinePitch(hist.data(), 100, 31, 30), 0);
  // Zeros every 30 rows: 30 would fit best, but 100 mod 30 = 10 is more
  // than a tenth of 30; of the pitches that fit (10, 11, 20, 25) 20 and 25
  // meet 3 inked samples, and the tie goes to the smaller.
  for (int32_t i = 0; i < 100; i += 30) hist[size_t(i)] = 0;
  EXPECT_EQ(Regions::FindLinePitch(hist.data(), 100, 10, 30), 20);
  // Zeros every 25 rows: 25 samples no ink.
  std::vector<int32_t> h25(100, 1);
  for (int32_t i = 0; i < 100; i += 25) h25[size_t(i)] = 0;
  EXPECT_EQ(Regions::FindLinePitch(h25.data(), 100, 10, 30), 25);
  // Ties everywhere: the smallest pitch that fits.
  std::vector<int32_t> flat(100, 0);
  EXPECT_EQ(Regions::FindLinePitch(flat.data(), 100, 10, 30), 10);
  // A pitch longer than the profile never fits; pitches below 1 are not tried.
  EXPECT_EQ(Regions::FindLinePitch(flat.data(), 5, 6, 9), 0);
  EXPECT_EQ(Regions::FindLinePitch(flat.data(), 5, -3, 0), 0);
  EXPECT_EQ(Regions::FindLinePitch(flat.data(), 5, -3, 1), 1);
}

// ---- ClassifyRegion --------------------------------------------------------------------

TEST(ClassifyRegion, TagsAndTheBlobsBeneath) {
  TRegionPyramid p;
  for (int k = 0; k < 4; ++k) p.Blobs.push_back(std::make_unique<TBlobList>());
  // Level 1: a text blob, an untagged one (a picture there) and one off aside.
  p.Blobs[1]->AddRectWithTag(Rect(0, 0, 99, 49), rcText);
  p.Blobs[1]->AddRectWithTag(Rect(0, 50, 99, 99), rcUnknown);
  p.Blobs[1]->AddRectWithTag(Rect(500, 500, 599, 599), rcUnknown);
  // Level 2: over the text only, over both, and over nothing.
  p.Blobs[2]->AddRectWithTag(Rect(0, 0, 99, 52), rcUnknown);
  p.Blobs[2]->AddRectWithTag(Rect(0, 0, 99, 99), rcUnknown);
  p.Blobs[2]->AddRectWithTag(Rect(300, 0, 399, 99), rcUnknown);
  p.Blobs[2]->AddRectWithTag(Rect(0, 50, 99, 101), rcUnknown);
  p.Blobs[2]->AddRectWithTag(Rect(700, 0, 799, 99), rcPicture);

  EXPECT_EQ(Regions::ClassifyRegion(p, 0, 2), rcText);
  EXPECT_EQ(Regions::ClassifyRegion(p, 1, 2), rcUnknown);  // mixed
  EXPECT_EQ(Regions::ClassifyRegion(p, 3, 2), rcPicture);
  EXPECT_EQ(p.Blobs[1]->GetItem(1)->Tag, rcPicture);  // an untagged finest blob becomes a picture
  EXPECT_EQ(p.Blobs[1]->GetItem(0)->Tag, rcText);
  // Nothing beneath: text (no picture area beneath either).
  EXPECT_EQ(Regions::ClassifyRegion(p, 2, 2), rcText);
  // A tag wins; the classes of level 2 and up are not stored in the tags.
  EXPECT_EQ(Regions::ClassifyRegion(p, 4, 2), rcPicture);
  EXPECT_EQ(p.Blobs[2]->GetItem(0)->Tag, rcUnknown);
  // An empty level beneath gives 0.
  p.Blobs[3]->AddRectWithTag(Rect(0, 0, 99, 99), rcUnknown);
  p.Blobs[2]->Clear();
  EXPECT_EQ(Regions::ClassifyRegion(p, 0, 3), rcUnknown);
}

TEST(ClassifyRegion, ManyOverlappingBlobsStayCheap) {
  // Every blob of a level covers every blob of the level beneath: a walk of
  // every path would take 60^9 steps.
  TRegionPyramid p;
  p.Blobs.push_back(std::make_unique<TBlobList>());
  for (int k = 1; k <= 10; ++k) {
    p.Blobs.push_back(std::make_unique<TBlobList>());
    for (int i = 0; i < 60; ++i) p.Blobs[size_t(k)]->AddRectWithTag(Rect(0, 0, 99 + i, 99), rcUnknown);
  }
  EXPECT_EQ(Regions::ClassifyRegion(p, 0, 10), rcPicture);
}

// ---- FindImageAndTextRects ----------------------------------------------------------

TEST(FindImageAndTextRects, SmallPagesHaveNoLevels) {
  TBlobList text, image;
  text.AddRect(Rect(1, 1, 2, 2), 0, 0, 0, 0, 0);
  image.AddRect(Rect(1, 1, 2, 2), 0, 0, 0, 0, 0);
  int reports = 0;
  for (auto size : {std::pair{100, 900}, std::pair{900, 100}}) {
    auto page = MonoPage(size.first, size.second, {Rect(10, 10, 60, 60)});
    page->FindImageAndTextRects(text, image, [&](std::intptr_t) { ++reports; });
    EXPECT_EQ(text.Count(), 0);
    EXPECT_EQ(image.Count(), 0);
  }
  EXPECT_EQ(reports, 0);
}

TEST(FindImageAndTextRects, TextBlockAndPicture) {
  // 100 dpi: MinW = MinH = 2, pitches 8 to 30, noise limits 1.
  auto page = MonoPage(800, 600);
  page->SetXResolution(100);
  page->SetYResolution(100);
  int32_t right = 0;
  for (int line = 0; line < 8; ++line)
    right = std::max(right, DrawTextLine(*page, 60 + line % 3 * 6, 60 + line * 22, 18, Words(9, line)));
  // A picture: a dense irregular pattern.
  for (int32_t y = 300; y < 520; ++y)
    for (int32_t x = 420; x < 740; ++x)
      if (fixtures::Noise(x, y) < 150) page->SetPixelValue(x, y, page->GetBlackValue());

  TBlobList text, image;
  std::vector<std::intptr_t> reports;
  page->FindImageAndTextRects(text, image, [&](std::intptr_t i) { reports.push_back(i); });
  ASSERT_EQ(text.Count(), 1);
  EXPECT_EQ(text.GetItem(0)->Rect, Rect(60, 60, right, 60 + 7 * 22 + 17));
  ASSERT_EQ(image.Count(), 1);
  EXPECT_EQ(image.GetItem(0)->Rect, Rect(420, 300, 739, 519));
  // Centroids are the rectangles' centres.
  EXPECT_EQ(image.GetItem(0)->XCentroid, (420 + 739) / 2);
  // Progress: each level's blob indices, counting down to 0.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 0);
  for (size_t i = 1; i < reports.size(); ++i)
    EXPECT_TRUE(reports[i] == reports[i - 1] - 1 || reports[i - 1] == 0) << i;
}

// A scanned business letter (200 dpi): a round logo at the top, the text,
// and a signature.
TEST(FindImageAndTextRects, ScannedLetter) {
  TDIB page;
  page.LoadFromFile(TestDataPath("tiff/CCITT_1.TIF"));
  TBlobList text, image;
  page.FindImageAndTextRects(text, image, nullptr);
  auto holding = [](const TBlobList& l, TRect r) {
    int found = 0;
    for (int i = 0; i < l.Count(); ++i) found += RectInRect(r, l.GetItem(i)->Rect);
    return found;
  };
  ASSERT_EQ(image.Count(), 2);
  EXPECT_EQ(holding(image, Rect(820, 40, 860, 80)), 1);      // the logo
  EXPECT_EQ(holding(image, Rect(930, 1640, 1070, 1700)), 1);  // the signature
  // The body of the letter, the letterhead and the footer are text.
  EXPECT_EQ(holding(text, Rect(250, 1070, 1440, 1550)), 1);
  EXPECT_EQ(holding(text, Rect(430, 180, 1270, 300)), 1);
  EXPECT_EQ(holding(text, Rect(580, 2240, 1140, 2280)), 1);
  for (int i = 0; i < text.Count(); ++i)
    for (int j = 0; j < image.Count(); ++j)
      EXPECT_FALSE(RectsIntersect(text.GetItem(i)->Rect, image.GetItem(j)->Rect));
}

TEST(FindImageAndTextRects, TheReceiverIsNotChanged) {
  auto page = MonoPage(400, 300, {Rect(50, 50, 200, 60), Rect(50, 100, 300, 250)});
  auto before = page->Duplicate();
  TBlobList text, image;
  page->FindImageAndTextRects(text, image, nullptr);
  EXPECT_TRUE(fixtures::SamePixels(*page, *before));
}

// ---- FindImageAndTextRectsOld ------------------------------------------------------

TEST(FindImageAndTextRectsOld, OneBitPagesOnly) {
  auto gray = fixtures::Blank(64, 64, pf8bit);
  TBlobList text, image;
  text.AddRect(Rect(1, 2, 3, 4), 0, 0, 0, 0, 0);
  fixtures::ExpectMessage([&] { gray->FindImageAndTextRectsOld(6, 24, image, text); },
                          "This operation requires 1 bit per pixel bitmap !");
  EXPECT_EQ(text.Count(), 1);
  EXPECT_EQ(image.Count(), 0);
}

TEST(FindImageAndTextRectsOld, TextBlockPictureAndAFewMarks) {
  // 100 dpi: characters up to 24 points are 33 pixels high.
  auto page = MonoPage(800, 600);
  page->SetXResolution(100);
  page->SetYResolution(100);
  for (int line = 0; line < 6; ++line) DrawTextLine(*page, 40 + line % 3 * 6, 40 + line * 22, 18, Words(9, line));
  for (int32_t y = 300; y < 520; ++y)
    for (int32_t x = 420; x < 740; ++x)
      if (fixtures::Noise(x, y) < 150) page->SetPixelValue(x, y, page->GetBlackValue());
  Paint(*page, Rect(100, 400, 109, 417), page->GetBlackValue());  // two marks apart from the rest
  Paint(*page, Rect(112, 400, 121, 417), page->GetBlackValue());
  TBlobList text, image;
  EXPECT_EQ(page->FindImageAndTextRectsOld(99, 24, image, text), 1);
  ASSERT_EQ(text.Count(), 1);
  // The block of the eighth-size image, in whole blocks of 8 pixels.
  EXPECT_EQ(text.GetItem(0)->Rect, Rect(40, 40, 591, 167));
  ASSERT_EQ(image.Count(), 2);
  auto holds = [&](TRect r) {
    return RectInRect(r, image.GetItem(0)->Rect) || RectInRect(r, image.GetItem(1)->Rect);
  };
  EXPECT_TRUE(holds(Rect(420, 300, 739, 519)));  // the picture: a tall blob
  EXPECT_TRUE(holds(Rect(100, 400, 121, 417)));  // only two characters
}

TEST(FindDitheredRects, DoesNothing) {
  auto page = MonoPage(50, 50, {Rect(10, 10, 20, 20)});
  TBlobList list;
  list.AddRect(Rect(1, 2, 3, 4), 5, 0, 0, 0, 0);
  EXPECT_EQ(page->FindDitheredRects(1, 1, list), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetItem(0)->Rect, Rect(1, 2, 3, 4));
}
