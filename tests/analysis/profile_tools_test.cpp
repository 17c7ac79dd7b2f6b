#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

using V = std::vector<int32_t>;

V Entries(const PIntArray& p, int32_t n) { return V(p.get(), p.get() + n); }

V Smooth(V h, int32_t size) {
  TDIB::SmoothHist(h.data(), int32_t(h.size()), size);
  return h;
}

V Gaussian(V h) {
  TDIB::SmoothHistGaussian(h.data(), int32_t(h.size()));
  return h;
}

V Marks(V h, bool globalOnly) {
  PIntArray m;
  TDIB::FindHistPicksAndValley(h.data(), int32_t(h.size()), m, globalOnly);
  return Entries(m, int32_t(h.size()));
}

}  // namespace

TEST(ProfileTools, SmoothHistLeavesTheEndsOutOfEveryWindow) {
  EXPECT_EQ(Smooth({0, 10, 10, 10, 0}, 3), (V{10, 10, 10, 10, 10}));
  EXPECT_EQ(Smooth({0, 10, 10, 10, 0}, 2), (V{10, 10, 10, 10, 10}));
  EXPECT_EQ(Smooth({100, 1, 2, 3, 4, 5, 100}, 5), (V{1, 2, 2, 3, 3, 4, 4}));
  EXPECT_EQ(Smooth({100, 7}, 3), (V{0, 0}));
  std::vector<int64_t> wide = {0, 10, 20, 30, 0};
  TDIB::SmoothHist(wide.data(), 5, 3);
  EXPECT_EQ(wide, (std::vector<int64_t>{10, 15, 20, 25, 30}));
}

TEST(ProfileTools, SixtyFourBitSmoothingSumsWholeEntries) {
  const int64_t big = int64_t(1) << 40;
  std::vector<int64_t> h = {0, big, big + 2, big + 4, 0};
  TDIB::SmoothHist(h.data(), 5, 3);
  EXPECT_EQ(h, (std::vector<int64_t>{big, big + 1, big + 2, big + 3, big + 4}));
  std::vector<int64_t> g(9, big);
  TDIB::SmoothHistGaussian(g.data(), 9);
  EXPECT_EQ(g, std::vector<int64_t>(9, big));
  const int64_t max = std::numeric_limits<int64_t>::max();
  std::vector<int64_t> over = {0, max, max, 0};
  EXPECT_THROW(TDIB::SmoothHist(over.data(), 4, 3), EIntOverflow);
  V over32 = {0, std::numeric_limits<int32_t>::max(), 5, 0};
  EXPECT_THROW(TDIB::SmoothHist(over32.data(), 4, 3), EIntOverflow);
}

TEST(ProfileTools, GaussianSmoothing) {
  EXPECT_EQ(Gaussian({7}), (V{7}));
  // One entry of 900 in nine: each entry gets its weight x 900 over the
  // weights inside the profile.
  EXPECT_EQ(Gaussian({0, 0, 0, 0, 900, 0, 0, 0, 0}), (V{900 / 25, 3 * 900 / 32, 5 * 900 / 37, 7 * 900 / 40, 900 * 9 / 41,
                                                       7 * 900 / 40, 5 * 900 / 37, 3 * 900 / 32, 900 / 25}));
  THistoValues histo{};
  histo[0] = 100;
  TDIB::SmoothHistoGaussian(histo);
  EXPECT_EQ((std::vector<int64_t>(histo.begin(), histo.begin() + 6)), (std::vector<int64_t>{36, 22, 14, 8, 2, 0}));
  THistoValues full{};
  full.fill(int64_t(1) << 40);  // products beyond 32 bits
  TDIB::SmoothHistoGaussian(full);
  EXPECT_EQ(full[0], int64_t(1) << 40);
  EXPECT_EQ(full[128], int64_t(1) << 40);
}

TEST(ProfileTools, DerivateAndRasterize) {
  V h = {3, 5, 4};
  TDIB::DerivateHist(h.data(), 3);
  EXPECT_EQ(h, (V{3, 2, -1}));
  V r = {5, 6, -1, 100};
  TDIB::RasterizeHist(r.data(), 4, 5, 0, 1);
  EXPECT_EQ(r, (V{0, 1, 0, 1}));
}

TEST(ProfileTools, MeanMaximumMinimum) {
  V a = {1, 2}, b = {-1, -2}, c = {4, -9, 7};
  EXPECT_EQ(TDIB::FindHistMedValue(a.data(), 2), 1);
  EXPECT_EQ(TDIB::FindHistMedValue(b.data(), 2), -1);
  EXPECT_EQ(TDIB::FindHistMaxValue(c.data(), 3), 7);
  EXPECT_EQ(TDIB::FindHistMinValue(c.data(), 3), -9);
  for (auto f : {&TDIB::FindHistMedValue, &TDIB::FindHistMaxValue, &TDIB::FindHistMinValue}) {
    try {
      f(c.data(), 0);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Invalid histo size");
    }
  }
}

TEST(ProfileTools, PeaksAndValleys) {
  const V expect = {-1, 0, 1, 0, -1, 0, 1, 0, -1};
  EXPECT_EQ(Marks({1, 4, 8, 4, 1, 4, 8, 4, 1}, false), expect);
  EXPECT_EQ(Marks({1, 4, 8, 4, 1, 4, 8, 4, 1}, true), expect);
  EXPECT_EQ(Marks({0, 5, 0, 5, 0}, false), (V{0, 0, 0, 0, 0}));
  // Too short to compare two entries away: no marks.
  EXPECT_EQ(Marks({0, 9, 0}, false), (V{0, 0, 0}));
  EXPECT_EQ(Marks({9, 0}, false), (V{0, 0}));
  // Two peaks (2 and 8) with only zeros between: the first lowest entry
  // between them becomes a valley. GlobalOnly drops the peak of 2, below the
  // mean 3, and with it the need for that valley.
  EXPECT_EQ(Marks({0, 0, 30, 0, 0, 0, 0, 1, 2}, false), (V{-1, 0, 1, -1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(Marks({0, 0, 30, 0, 0, 0, 0, 1, 2}, true), (V{-1, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(ProfileTools, NeighbouringAndRepeatedMarks) {
  // Two equal peaks side by side: the later keeps its mark.
  EXPECT_EQ(Marks({0, 0, 0, 9, 9, 0, 0, 0}, false), (V{0, -1, 0, 0, 1, 0, -1, 0}));
  // Equal valleys side by side at both ends keep the later one; the dip
  // between the two peaks, too shallow for the pattern, becomes a valley.
  EXPECT_EQ(Marks({0, 0, 9, 8, 7, 9, 0, 0}, false), (V{0, -1, 1, 0, -1, 1, 0, -1}));
}

TEST(ProfileTools, Frequencies) {
  V h = {0, 2, 2};
  PIntArray f;
  int32_t count = -1;
  TDIB::HistoFrequencies(h.data(), 3, f, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Entries(f, 3), (V{1, 0, 2}));
  V neg = {1, -1};
  PIntArray untouched;
  int32_t n = 7;
  try {
    TDIB::HistoFrequencies(neg.data(), 2, untouched, n);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Invalid negative histo value !");
  }
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(n, 7);
  EXPECT_THROW(TDIB::HistoFrequencies(neg.data(), 0, untouched, n), Exception);
}

TEST(ProfileTools, RunLengthCode) {
  struct Case {
    V hist;
    V runs;
  };
  const Case cases[] = {{{0, 0, 5, 5, 5, 0}, {-2, 3, -1}}, {{7}, {1}}, {{0}, {-1}}, {{1, 2, 2, 0}, {1, 2, -1}}};
  for (const Case& c : cases) {
    PIntArray out;
    int32_t len = -1;
    TDIB::QuantizeBiLevelHist(c.hist.data(), int32_t(c.hist.size()), out, len);
    EXPECT_EQ(Entries(out, len), c.runs);
  }
  PIntArray out;
  int32_t len = -1;
  TDIB::QuantizeBiLevelHist(nullptr, 0, out, len);
  EXPECT_EQ(len, 0);
}

TEST(ProfileTools, SaveHistWritesOneValuePerCrlfLine) {
  auto path = (std::filesystem::temp_directory_path() / "profile_tools_savehist.txt").string();
  V h = {12, -3, 0};
  TDIB::SaveHist(h.data(), 3, path);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "12\r\n-3\r\n0\r\n");
  std::remove(path.c_str());
  EXPECT_THROW(TDIB::SaveHist(h.data(), 3, "/nonexistent-dir/x.txt"), EInOutError);
}

TEST(ProfileTools, FreeHistReleasesAndAcceptsNothing) {
  PIntArray p(new int32_t[4]());
  TDIB::FreeHist(p);
  EXPECT_EQ(p, nullptr);
  TDIB::FreeHist(p);
}
