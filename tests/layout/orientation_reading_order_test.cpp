// The reading order of the orientation detector against the plain exchange
// sort it must reproduce.
//
//   PlainExchangeSort      the exchange sort as passes over the whole list
//   ReadingOrderSort.*     synthetic lists: the comparison's corners, a
//                          starting order that decides the result, random
//                          lists with ties, cycles, bands and bad boxes
//   ReadingOrderRealPages  the characters and specks of real pages, upright
//                          and turned as the detector reads them
//   DetectOrientation.ReadsTheChequeInTheExchangeSortsOrder
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "layout/ReadingOrder.h"

using namespace newvcl32;

namespace {

// Rows that share no row go from the top; rows that share one by Left,
// Right, Top, then Bottom; all four equal is a tie.
int PlainCompare(const TRect& A, const TRect& B) {
  if (B.Bottom < A.Top || A.Bottom < B.Top) return A.Bottom < B.Top ? -1 : 1;
  if (A.Left != B.Left) return A.Left < B.Left ? -1 : 1;
  if (A.Right != B.Right) return A.Right < B.Right ? -1 : 1;
  if (A.Top != B.Top) return A.Top < B.Top ? -1 : 1;
  if (A.Bottom != B.Bottom) return A.Bottom < B.Bottom ? -1 : 1;
  return 0;
}

// Passes over the whole list, each exchanging every neighbour pair found
// out of order from the first pair on, until a pass exchanges nothing; the
// result as indices into `rects`.
std::vector<int32_t> PlainExchangeSort(const std::vector<TRect>& rects) {
  std::vector<int32_t> order(rects.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
  bool exchanged;
  do {
    exchanged = false;
    for (size_t i = 0; i + 1 < order.size(); ++i)
      if (PlainCompare(rects[size_t(order[i])], rects[size_t(order[i + 1])]) > 0) {
        std::swap(order[i], order[i + 1]);
        exchanged = true;
      }
  } while (exchanged);
  return order;
}

std::vector<TRect> Permuted(const std::vector<TRect>& rects, const std::vector<int32_t>& order) {
  std::vector<TRect> out;
  for (const int32_t i : order) out.push_back(rects[size_t(i)]);
  return out;
}

std::string Describe(const std::vector<TRect>& rects) {
  std::string s;
  for (const TRect& r : rects)
    s += "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom) + ") ";
  return s;
}

TEST(ReadingOrderSort, ComparisonCorners) {
  struct Case {
    TRect a, b;
    bool after;
  };
  const std::vector<Case> cases = {
      {Rect(0, 10, 5, 20), Rect(50, 0, 60, 9), true},     // b wholly above
      {Rect(50, 0, 60, 9), Rect(0, 10, 5, 20), false},    // a wholly above
      {Rect(10, 0, 20, 10), Rect(5, 10, 30, 30), true},   // one shared row: by Left
      {Rect(5, 0, 20, 10), Rect(5, 5, 19, 30), true},     // same Left: by Right
      {Rect(5, 6, 20, 10), Rect(5, 5, 20, 30), true},     // then Top
      {Rect(5, 5, 20, 31), Rect(5, 5, 20, 30), true},     // then Bottom
      {Rect(5, 5, 20, 30), Rect(5, 5, 20, 30), false},    // a tie stays
      {Rect(0, 5, 0, 0), Rect(0, 3, 0, 2), false},        // upside-down boxes: both
      {Rect(0, 3, 0, 2), Rect(0, 5, 0, 0), false},        // ways "a first"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe({c.a, c.b}));
    EXPECT_EQ(ReadingOrderAfter(c.a, c.b), c.after);
    EXPECT_EQ(ReadingOrderAfter(c.a, c.b), PlainCompare(c.a, c.b) > 0);
  }
}

TEST(ReadingOrderSort, TheStartingOrderDecides) {
  // a and b share rows, so do b and c, a and c do not: a before b (Left),
  // b before c (Left), c before a (above). Every starting order ends in
  // order pair by pair, in different orders.
  const TRect a = Rect(0, 10, 4, 20), b = Rect(10, 5, 14, 12), c = Rect(20, 0, 24, 8);
  const std::vector<std::vector<TRect>> starts = {{a, b, c}, {a, c, b}, {b, a, c}, {b, c, a}, {c, a, b}, {c, b, a}};
  std::vector<std::vector<TRect>> results;
  for (const auto& start : starts) {
    SCOPED_TRACE(Describe(start));
    const auto order = ReadingOrderExchangePermutation(start);
    EXPECT_EQ(order, PlainExchangeSort(start));
    results.push_back(Permuted(start, order));
  }
  EXPECT_EQ(results[0], (std::vector<TRect>{a, b, c}));
  EXPECT_EQ(results[1], (std::vector<TRect>{c, a, b}));
  EXPECT_EQ(results[2], (std::vector<TRect>{a, b, c}));
  EXPECT_EQ(results[3], (std::vector<TRect>{b, c, a}));
  EXPECT_EQ(results[4], (std::vector<TRect>{c, a, b}));
  EXPECT_EQ(results[5], (std::vector<TRect>{b, c, a}));
  EXPECT_TRUE(ReadingOrderExchangePermutation({}).empty());
  EXPECT_EQ(ReadingOrderExchangePermutation({a}), std::vector<int32_t>{0});
}

// Random lists: a few rows and columns so that ties, shared rows and cycles
// are common; bands of rows apart, joined now and then by a tall box, so
// that the list falls into groups; some boxes upside down or at the ends of
// the integer range.
TEST(ReadingOrderSort, RandomListsMatchThePlainSort) {
  std::mt19937 rng(20240605);
  auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  int32_t checked = 0;
  for (int32_t shape = 0; shape < 4; ++shape)
    for (int32_t trial = 0; trial < 6000; ++trial) {
      const int32_t n = pick(0, shape == 3 ? 60 : 14);
      std::vector<TRect> rects;
      for (int32_t i = 0; i < n; ++i) {
        int32_t top = pick(0, 12), left = pick(0, 12), h = pick(0, 4), w = pick(0, 4);
        if (shape == 1) top = 20 * pick(0, 3) + pick(0, 3);  // bands 20 rows apart
        if (shape == 1 && pick(0, 9) == 0) h = pick(10, 40);   // a tall box joins bands
        if (shape == 2 && pick(0, 3) == 0) h = -pick(1, 3);    // upside down
        if (shape == 3) {
          top = 15 * pick(0, 5) + pick(0, 6);
          left = pick(0, 30);
          if (pick(0, 15) == 0) h = pick(10, 50);
        }
        TRect r = Rect(left, top, left + w, top + h);
        if (shape == 2 && pick(0, 19) == 0) r = Rect(INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN);
        if (shape == 2 && pick(0, 19) == 0) r = Rect(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX);
        rects.push_back(r);
      }
      const auto expected = PlainExchangeSort(rects);
      const auto found = ReadingOrderExchangePermutation(rects);
      if (found != expected) {
        ADD_FAILURE() << "shape " << shape << ": " << Describe(rects);
        return;
      }
      ++checked;
    }
  EXPECT_EQ(checked, 24000);
}

// The boxes the detector sorts: every component of the binarised, deskewed
// page, in the segmentation's order, then turned a quarter turn clockwise
// from the upright result.
class ReadingOrderRealPages : public testing::TestWithParam<const char*> {};

TEST_P(ReadingOrderRealPages, UprightAndTurnedMatchThePlainSort) {
  TDIB page;
  page.LoadFromFile(TestDataPath(GetParam()));
  if (page.XResolution() == 0) {
    page.SetXResolution(300);
    page.SetYResolution(300);
  }
  auto w = page.Duplicate();
  if (w->PixelFormat() != pf1bit) w->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
  w->AutoDeskew(5.0, 0.0, 0, 0, -1, true);
  TBlobList blobs;
  w->SegmentBlob(ctFull, 1, 1, 1, &blobs, -1);
  std::vector<TRect> rects;
  for (int32_t i = 0; i < blobs.Count(); ++i) rects.push_back(blobs.Item(i)->Rect);
  ASSERT_GT(rects.size(), 100u);

  const int32_t H = int32_t(w->Height());
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "upright");
    const auto expected = PlainExchangeSort(rects);
    EXPECT_EQ(ReadingOrderExchangePermutation(rects), expected);
    rects = Permuted(rects, expected);
    for (TRect& r : rects) r = Rect(H - r.Bottom, r.Left, H - r.Top, r.Right);
  }
}

INSTANTIATE_TEST_SUITE_P(ChequesAndTextPages, ReadingOrderRealPages,
                         testing::Values("cheques/idrbt_cheque_309061.jpg", "cheques/idrbt_cheque_083654.jpg",
                                         "cheques/idrbt_cheque_120616.jpg", "cheques/wikimedia_sri_check_with_micr.jpg",
                                         "cheques/moov_check_front_g4_200dpi.tif", "cheques/x9item_check10_F.tif",
                                         "tiff/CCITT_1.TIF", "tiff/G4.TIF"
#ifndef IQA_SANITIZED_BUILD
                                         // The plain sort alone takes over a minute on it under the sanitizers.
                                         ,
                                         "tiff/127.tif"
#endif
                                         ),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The plain sort above is the list's own: the same order on a real page.
TEST(ReadingOrderSort, ThePlainSortIsTheListsSort) {
  TDIB page;
  page.LoadFromFile(TestDataPath("cheques/moov_check_front_g4_200dpi.tif"));
  TBlobList blobs;
  page.SegmentBlob(ctFull, 1, 1, 1, &blobs, -1);
  std::vector<TRect> rects;
  for (int32_t i = 0; i < blobs.Count(); ++i) rects.push_back(blobs.Item(i)->Rect);
  ASSERT_GT(rects.size(), 100u);
  blobs.SortByReadingOrder();
  std::vector<TRect> sorted;
  for (int32_t i = 0; i < blobs.Count(); ++i) sorted.push_back(blobs.Item(i)->Rect);
  EXPECT_EQ(Permuted(rects, PlainExchangeSort(rects)), sorted);
}

TEST(DetectOrientation, ReadsTheChequeInTheExchangeSortsOrder) {
  // Sorted top to bottom before the exchange sort, this scan read upside
  // down.
  TDIB page;
  page.LoadFromFile(TestDataPath("cheques/idrbt_cheque_309061.jpg"));
  page.SetXResolution(300);
  page.SetYResolution(300);
  EXPECT_EQ(page.DetectOrientation(false), 0);
}

}  // namespace
