// The Hough skew vote on real pages against its straightforward version,
// kept here as it stood before the vote learnt to skip angles: every voter
// votes for every trial angle over whole tables, and the twenty best cells
// come from a scan of the whole accumulator. The twenty entries and the
// skew angle must be bit for bit the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"
#include "geometry/PlainHoughVote.h"
#include "geometry/skew_fixtures.h"

using namespace newvcl32;

namespace {

using plainhough::kVotedLines;
using plainhough::PlainDetectSkewLines;

double PlainDetectSkewNew(const TLineArray& lines) {
  if (lines.front().Count == 0) return 0;
  double sum = 0;
  for (const THoughLine& l : lines) sum += l.Alpha;
  return -sum / kVotedLines;
}

struct Args {
  int32_t maxAngle;
  TRect area;
  double accuracy;
};

void ExpectSameVote(const std::string& name, const TDIB& d, const Args& c) {
  const TLineArray fast = d.DetectSkewLines(c.maxAngle, c.area, c.accuracy);
  const TLineArray plain = PlainDetectSkewLines(d, c.maxAngle, c.area, c.accuracy);
  const std::string what = name + " MaxAngle " + std::to_string(c.maxAngle) + " accuracy " +
                           std::to_string(c.accuracy) + " area " + std::to_string(c.area.Left) + "," +
                           std::to_string(c.area.Top) + "," + std::to_string(c.area.Right) + "," +
                           std::to_string(c.area.Bottom);
  ASSERT_EQ(fast.size(), plain.size()) << what;
  for (size_t i = 0; i < fast.size(); ++i) {
    EXPECT_EQ(fast[i].Count, plain[i].Count) << what << " entry " << i;
    EXPECT_EQ(fast[i].Index, plain[i].Index) << what << " entry " << i;
    EXPECT_EQ(fast[i].Alpha, plain[i].Alpha) << what << " entry " << i;
    EXPECT_EQ(fast[i].D, plain[i].D) << what << " entry " << i;
  }
  EXPECT_EQ(d.DetectSkewNew(c.maxAngle, c.area, c.accuracy), PlainDetectSkewNew(plain)) << what;
}

std::shared_ptr<TDIB> Load(const std::string& relative) {
  auto d = std::make_shared<TDIB>();
  d->LoadFromFile(TestDataPath(relative));
  return d;
}

std::shared_ptr<TDIB> Otsu(const std::string& relative) {
  auto d = Load(relative);
  d->SetPixelFormat(pf8bit);
  d->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
  return d;
}

// The engine's call and its neighbours; a narrow band, a coarse one, and
// wide ones whose chunks reach over more than two cells.
const Args kCases[] = {
    {15, TRect{0, 0, 0, 0}, 0.1},       {7, TRect{0, 0, 0, 0}, 0.1},     {4, TRect{37, 21, 700, 400}, 0.05},
    {20, TRect{100, 50, 900, 500}, 0.25}, {45, TRect{0, 0, 0, 0}, 0.5}, {90, TRect{200, 0, 1000, 300}, 1},
};

}  // namespace

TEST(SkewHoughRealPages, OneBitChequesMatchThePlainVote) {
  const std::vector<std::string> files = FirstWhenSanitized<std::string>(
      {"cheques/moov_check_front_g4_200dpi.tif", "cheques/x9item_check1_F.tif", "cheques/moov_check_back_g4_200dpi.tif",
       "cheques/x9item_check1_R.tif", "cheques/x9item_check10_F.tif", "cheques/x9item_check10_R.tif"},
      2);
  for (const std::string& f : files) {
    const auto d = Load(f);
    for (const Args& c : kCases) ExpectSameVote(f, *d, c);
  }
}

TEST(SkewHoughRealPages, BinarisedColourChequesMatchThePlainVote) {
  const std::vector<std::string> files = FirstWhenSanitized<std::string>(
      {"cheques/idrbt_cheque_083654.jpg", "cheques/tml_photo_dark_surround.jpg", "cheques/idrbt_cheque_100828.jpg",
       "cheques/idrbt_cheque_120611.jpg", "cheques/idrbt_cheque_120616.jpg", "cheques/idrbt_cheque_309061.jpg",
       "cheques/idrbt_cheque_309107.jpg", "cheques/idrbt_cheque_309144.jpg", "cheques/tml_test_check_a_1.jpg",
       "cheques/wikimedia_check1005_lowres.jpg", "cheques/wikimedia_sri_check_with_micr.jpg"},
      2);
  for (const std::string& f : files) {
    const auto d = Otsu(f);
    ExpectSameVote(f, *d, kCases[0]);
    ExpectSameVote(f, *d, kCases[2]);
  }
}

TEST(SkewHoughRealPages, GrayAndColourChequesMatchThePlainVote) {
  const std::vector<std::string> files = FirstWhenSanitized<std::string>(
      {"cheques/idrbt_cheque_309144.jpg", "cheques/wikimedia_sri_check_with_micr.jpg"}, 1);
  for (const std::string& f : files) {
    const auto colour = Load(f);
    auto gray = colour->Duplicate();
    gray->SetPixelFormat(pf8bit);
    ExpectSameVote(f, *colour, kCases[0]);
    ExpectSameVote(f, *gray, kCases[0]);
    ExpectSameVote(f, *gray, kCases[3]);
  }
}

TEST(SkewHoughRealPages, FaxAndDocumentPagesMatchThePlainVote) {
  const std::vector<std::string> files = FirstWhenSanitized<std::string>(
      {"tiff/fax2d.tif", "tiff/bitonal.tif", "tiff/tiger-minisblack-01_g4.tif", "tiff/g3test.tif",
       "tiff/ccitt_rle_fax.tif", "tiff/jim___ah.tif", "tiff/tm_58-plexustiff-binary-ccitt-group4.tif",
       "tiff/CCITT_1.TIF", "tiff/multipage.tif", "tiff/go_bw-deflate.tiff"},
      3);
  for (const std::string& f : files) {
    const auto d = Load(f);
    ExpectSameVote(f, *d, kCases[0]);
    ExpectSameVote(f, *d, kCases[3]);
    ExpectSameVote(f, *d, kCases[4]);
  }
}

// Small drawn pages where many angles come close to the twentieth entry, so
// that an angle skipped on too low a bound would show: long bars whose
// neighbouring angles nearly tie, dashed bars of short runs, and speckle
// whose cells tie everywhere.
TEST(SkewHoughRealPages, DrawnPagesWhereAnglesNearlyTieMatchThePlainVote) {
  using skewtest::Bar;
  using skewtest::Page;
  std::vector<std::pair<std::string, std::shared_ptr<TDIB>>> pages;
  for (double angle : {0.0, 0.37, -2.2, 7.9}) {
    std::shared_ptr<TDIB> d = Page(360, 220, pf1bit);
    Bar(*d, 20, 339, 180, 60, angle, 2, 0);
    Bar(*d, 60, 299, 180, 120, angle, 1, 0);
    Bar(*d, 100, 259, 180, 170, angle, 3, 0);
    pages.push_back({"bars " + std::to_string(angle), d});
  }
  for (int32_t dash : {1, 2, 3, 5, 7}) {
    std::shared_ptr<TDIB> d = Page(300, 200, pf1bit);
    for (int32_t line = 0; line < 6; ++line)
      for (int32_t x = 10; x < 290; x += dash + 2) Bar(*d, x, x + dash - 1, 150, 25 + 28 * line, -1.3, 2, 0);
    pages.push_back({"dashes " + std::to_string(dash), d});
  }
  {
    std::shared_ptr<TDIB> d = Page(256, 160, pf1bit);
    uint32_t seed = 12345;
    for (int32_t k = 0; k < 1500; ++k) {
      seed = seed * 1103515245u + 12345u;
      d->SetPixelValue(int32_t((seed >> 8) % 256), int32_t((seed >> 20) % 160), 0);
    }
    pages.push_back({"speckle", d});
  }
  const Args cases[] = {{15, TRect{0, 0, 0, 0}, 0.1}, {2, TRect{0, 0, 0, 0}, 0.01}, {10, TRect{30, 10, 250, 150}, 0.05},
                        {60, TRect{0, 0, 0, 0}, 0.5}, {90, TRect{0, 0, 0, 0}, 2}};
  for (const auto& [name, d] : pages)
    for (const Args& c : cases) ExpectSameVote(name, *d, c);
}

// Pages drawn against the bound's window: dashes at several slopes, near
// 0 (where a chunk's voters share a cell), near the change from wide to
// narrow chunks (about 16 degrees) and well beyond it; short bars at many
// angles at once, so that the best cells of far-apart angles tie; and the
// same pages through sub-areas whose corners cut the dashes.
TEST(SkewHoughRealPages, DashesAtManySlopesMatchThePlainVote) {
  using skewtest::Bar;
  using skewtest::Page;
  std::vector<std::pair<std::string, std::shared_ptr<TDIB>>> pages;
  for (double slope : {-14.9, -6.0, 0.05, 3.3, 12.0, 15.8, -16.3, 31.0, -58.0}) {
    for (int32_t dash : {2, 11, 13}) {
      std::shared_ptr<TDIB> d = Page(320, 240, pf1bit);
      for (int32_t line = 0; line < 5; ++line)
        for (int32_t x = 4; x < 316; x += dash + 3) Bar(*d, x, x + dash - 1, 160, 40 + 40 * line, slope, 1 + line % 2, 0);
      pages.push_back({"dashes " + std::to_string(slope) + " / " + std::to_string(dash), d});
    }
  }
  {
    // Equal bars, each at its own angle: many angles share the best count.
    std::shared_ptr<TDIB> d = Page(400, 300, pf1bit);
    int32_t k = 0;
    for (double slope : {-12.0, -7.5, -3.1, -0.2, 0.0, 0.3, 2.9, 7.4, 11.9, 14.6})
      Bar(*d, 20 + 35 * (k % 2), 20 + 35 * (k % 2) + 300, 200, 20 + 27 * k, slope, 1, 0), ++k;
    pages.push_back({"bars at many angles", d});
  }
  const Args cases[] = {{15, TRect{0, 0, 0, 0}, 0.1},      {7, TRect{0, 0, 0, 0}, 0.1},
                        {4, TRect{37, 21, 290, 200}, 0.05}, {20, TRect{13, 7, 301, 233}, 0.25},
                        {45, TRect{0, 0, 0, 0}, 0.5},       {90, TRect{50, 0, 300, 150}, 1},
                        {2, TRect{0, 0, 0, 0}, 0.01}};
  for (const auto& [name, d] : pages)
    for (const Args& c : cases) ExpectSameVote(name, *d, c);
}
