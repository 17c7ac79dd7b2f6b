// Error spreading on real pages against the plain version it had before the
// spreading went band by band: one error map and one visited map of the
// whole image, the pixels listed pair by pair in scan order, e / d divided
// for every cell. The whole image (header, palette, bytes), the sum returned
// and the exception raised, if any, must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using fixtures::Block;
using fixtures::MessageOf;

namespace {

// Holds one error cell and one visited flag for each pixel of the image. Spread chooses the order,
// its callback marks the pixel and returns the error to share out, and SpreadFrom adds the parts
// to neighbours not yet visited. The image is only referenced and its levels are read again at
// each step, so it must outlive the spreader and keep its pixels unchanged until Spread returns.
class PlainSpreader {
public:
  PlainSpreader(TDIB& dib, int32_t halfW, int32_t halfH)
      : FDib(dib),
        FW(int32_t(dib.Width())),
        FH(int32_t(CheckedSub<uint32_t>(dib.Height(), 1) + 1)),
        FHalfW(halfW),
        FHalfH(halfH),
        FError(static_cast<size_t>(CheckedMul(FW, FH)), 0.0),
        FVisited(size_t(FW) * size_t(FH), 0) {
    // One distance per window offset, row by row: half sizes 2 and 1 give a 5 x 3 table with
    // offset (-2, -1) at index 0 and the centre at 1 * 5 + 2 = 7. A negative half size counts as 0
    // here, so the table never gets a negative size.
    const int32_t ww = 2 * std::max(halfW, 0) + 1, wh = 2 * std::max(halfH, 0) + 1;
    FDistance.resize(size_t(ww) * size_t(wh));
    for (int32_t dy = -FHalfH; dy <= FHalfH; ++dy)
      for (int32_t dx = -FHalfW; dx <= FHalfW; ++dx)
        FDistance[size_t((dy + FHalfH) * ww + dx + FHalfW)] = std::sqrt(double(dx) * dx + double(dy) * dy);
  }

  // A counting sort by level pair: one scan counts, a second places the pixel indices, and the
  // visits then follow that list. Pixels whose level is not active are never listed, so the
  // callback never sees them.
  template <class Visit>
  void Spread(const std::array<bool, 256>& active, Visit visit) {
    // Pair k is counted in slot k + 1, so after the running sum start[k] is the first place of
    // pair k and start[128] the number of pixels listed.
    std::vector<int64_t> start(129, 0);
    for (int32_t y = 0; y < FH; ++y)
      for (int32_t x = 0; x < FW; ++x)
        if (active[FDib.ScanLine(y)[x]]) ++start[PairOf(FDib.ScanLine(y)[x]) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<int32_t> order(static_cast<size_t>(start[128]));
    std::vector<int64_t> next(start.begin(), start.end() - 1);
    // Scanning in the same order as the count keeps scan order within a pair, with the levels p
    // and 255 - p interleaved as they occur.
    for (int32_t y = 0; y < FH; ++y)
      for (int32_t x = 0; x < FW; ++x)
        if (active[FDib.ScanLine(y)[x]]) order[size_t(next[PairOf(FDib.ScanLine(y)[x])]++)] = y * FW + x;
    for (int32_t index : order) {
      const int32_t y = index / FW, x = index % FW;
      // The callback must mark the pixel before its error is shared out; later pixels then add
      // nothing to it.
      const double e = visit(x, y, FDib.ScanLine(y)[x]);
      if (e != 0) SpreadFrom(x, y, e);
    }
  }

  void MarkVisited(int32_t x, int32_t y) { FVisited[size_t(y) * size_t(FW) + size_t(x)] = 1; }
  double ErrorAt(int32_t x, int32_t y) const { return FError[size_t(y) * size_t(FW) + size_t(x)]; }
  int32_t Width() const { return FW; }
  int32_t Height() const { return FH; }

private:
  // Folds the levels from both ends: 0 and 255 give pair 0, 127 and 128 give pair 127. The
  // extremes are therefore visited first and the middle grays last.
  static size_t PairOf(uint8_t p) { return p < 128 ? p : size_t(255 - p); }

  void SpreadFrom(int32_t x, int32_t y, double e) {
    // The window is cut at the image edges and the share of the cells outside is lost, not given
    // to the others.
    const int32_t x0 = std::max(0, x - FHalfW), x1 = std::min(FW - 1, x + FHalfW);
    const int32_t y0 = std::max(0, y - FHalfH), y1 = std::min(FH - 1, y + FHalfH);
    const int32_t ww = 2 * FHalfW + 1;
    for (int32_t yy = y0; yy <= y1; ++yy) {
      const size_t base = size_t(yy) * size_t(FW);
      // Points at the middle of the table row, so dist[xx - x] is valid for negative offsets down
      // to -FHalfW.
      const double* dist = &FDistance[size_t((yy - y + FHalfH) * ww + FHalfW)];
      for (int32_t xx = x0; xx <= x1; ++xx) {
        // The pixel's own cell has distance 0 and must be left out whatever its visited flag says.
        if (FVisited[base + size_t(xx)] || (xx == x && yy == y)) continue;
        FError[base + size_t(xx)] += e / dist[xx - x];
      }
    }
  }

  TDIB& FDib;
  // The sizes must stay declared before the maps: members are initialised in this order, and the
  // maps take their lengths from FW and FH.
  int32_t FW, FH, FHalfW, FHalfH;
  std::vector<double> FError;
  std::vector<uint8_t> FVisited;
  std::vector<double> FDistance;
};

struct Sums {
  int64_t Sum = 0, Count = 0;
};

// A class without pixels has no mean, so both callers check that Count is not 0 first.
int64_t Mean(const Sums& s) { return Round(FDiv(double(s.Sum), double(s.Count))); }

void Gray8(TDIB& d) {
  if (d.PixelFormat() != pf8bit) {
    d.SetPixelFormat(pf8bit);
    d.ConvertToGrayScale();
  }
}

// Splits the histogram at T, derives one error per level, spreads the errors and adds the rounded
// map to the pixels. Returns the sum of the rounded errors. A 1-bit image is returned untouched
// with 0.
int64_t PlainSpreadThresholdError(TDIB& d, uint8_t T, int32_t ww, int32_t wh, bool useMean, bool withVariance) {
  if (d.PixelFormat() == pf1bit) return 0;
  Gray8(d);
  const THistoValues h = d.CalcHisto(0, 0, 0, 0, gcWeighed);
  Sums dark, bright;
  for (int32_t i = 0; i < 256; ++i) {
    Sums& s = i < T ? dark : bright;
    // Level 200 with 5 pixels and T = 100 adds 1000 with useMean, or 5 * 100 = 500 without it.
    s.Sum = CheckedAdd(s.Sum, CheckedMul<int64_t>(useMean ? i : std::abs(i - int32_t(T)), h[size_t(i)]));
    s.Count = CheckedAdd(s.Count, h[size_t(i)]);
  }
  // The conversion to gray has already happened here, so a colour image stays 8-bit even though no
  // error is spread.
  if (dark.Count == 0 || bright.Count == 0) return 0;
  const int64_t lowM = Mean(dark), highM = Mean(bright);
  int64_t lowSD = 0, highSD = 0;
  if (withVariance) {
    int64_t lowSq = 0, highSq = 0;
    for (int32_t i = 0; i < 256; ++i) {
      // The deviation is that of the bin count, not of the level, from the class mean, and empty
      // bins take part. With 100 pixels at level 0 and none elsewhere below T, lowM is 0 and lowSD
      // is sqrt(100 * 100 / 100) = 10.
      const int64_t dev = CheckedSub(h[size_t(i)], i < T ? lowM : highM);
      int64_t& sq = i < T ? lowSq : highSq;
      sq = CheckedAdd(sq, CheckedMul(dev, dev));
    }
    lowSD = Round(FSqrt(FDiv(double(lowSq), double(dark.Count))));
    highSD = Round(FSqrt(FDiv(double(highSq), double(bright.Count))));
  }
  std::array<int64_t, 256> E;
  // All dark levels share one error of 0 or more; a bright level errs by 0 or less. With useMean,
  // highM 200 and highSD 10, level 150 errs by 150 - 190 = -40, while level 195 would give 5 and
  // is cut to 0.
  for (int32_t i = 0; i < 256; ++i)
    E[size_t(i)] = i < T ? std::max<int64_t>(lowM + lowSD, 0)
                         : std::min<int64_t>(useMean ? i - (highM - highSD) : (i - 255) + highM + highSD, 0);
  const double S = SpreadWeightSumWH(ww, wh);
  std::array<bool, 256> erring;
  // Levels without error are not visited, so their pixels go on receiving error to the end.
  for (size_t p = 0; p < 256; ++p) erring[p] = E[p] != 0;
  PlainSpreader spreader(d, ww / 2, wh / 2);
  spreader.Spread(erring, [&](int32_t x, int32_t y, uint8_t p) -> double {
    spreader.MarkVisited(x, y);
    // The division sits inside the callback so that a weight sum of 0 fails only when some pixel
    // errs, and before any pixel is changed.
    return FDiv(double(E[p]), S);
  });
  int64_t total = 0;
  for (int32_t y = 0; y < spreader.Height(); ++y) {
    uint8_t* row = d.ScanLine(y);
    for (int32_t x = 0; x < spreader.Width(); ++x) {
      const int64_t c = Round(spreader.ErrorAt(x, y));
      row[x] = uint8_t(std::clamp<int64_t>(row[x] + c, 0, 255));
      // The total takes the error before clamping: level 250 with error 10 becomes 255 but still
      // counts 10.
      total = CheckedAdd(total, c);
    }
  }
  return total;
}

// Unlike the function above, this one measures the means as distances from value, has no deviation
// term and visits every pixel. It replaces each pixel by lo or hi instead of adding the error to
// it.
void PlainThresholdSpreadingError(TDIB& d, uint8_t value, int32_t size, bool convert, uint8_t lo, uint8_t hi) {
  if (d.PixelFormat() == pf1bit) return;
  Gray8(d);
  const THistoValues h = d.CalcHisto(0, 0, 0, 0, gcWeighed);
  Sums dark, bright;
  for (int32_t i = 0; i < 256; ++i) {
    Sums& s = i < value ? dark : bright;
    s.Sum = CheckedAdd(s.Sum, CheckedMul<int64_t>(std::abs(i - int32_t(value)), h[size_t(i)]));
    s.Count = CheckedAdd(s.Count, h[size_t(i)]);
  }
  // Stays all zero when one class is empty, which leaves a plain threshold.
  std::array<int64_t, 256> E{};
  if (dark.Count != 0 && bright.Count != 0) {
    const int64_t lowM = Mean(dark), highM = Mean(bright);
    for (int32_t p = 0; p < 256; ++p)
      E[size_t(p)] = p < value ? std::max<int64_t>(p - lowM, 0) : std::min<int64_t>((p - 255) + highM, 0);
  }
  const int32_t half = size / 2;
  const double S = SpreadWeightSum(size);
  std::array<bool, 256> all;
  // Pixels without error are listed too: once visited they stop receiving, which changes the map.
  all.fill(true);
  PlainSpreader spreader(d, half, half);
  spreader.Spread(all, [&](int32_t x, int32_t y, uint8_t p) -> double {
    spreader.MarkVisited(x, y);
    // Returning before the division lets windows of 0 and 1, whose weight sum is 0, pass without
    // an exception.
    if (E[p] == 0 || half <= 0) return 0;
    return FDiv(double(E[p]), S);
  });
  for (int32_t y = 0; y < spreader.Height(); ++y) {
    uint8_t* row = d.ScanLine(y);
    // The sum is compared unclamped, and a sum equal to value gives lo, although a level equal to
    // value was counted as bright above.
    for (int32_t x = 0; x < spreader.Width(); ++x)
      row[x] = row[x] + Round(spreader.ErrorAt(x, y)) > value ? hi : lo;
  }
  if (convert) d.SetPixelFormat(pf1bit);
}

// The colour pages turned 8-bit gray as the engine does, kept for the run.
const TDIB& GrayPage(const std::string& name) {
  // The list owns the pages through shared pointers, so a returned reference stays valid when the
  // list grows.
  static std::vector<std::pair<std::string, std::shared_ptr<TDIB>>> pages;
  for (const auto& [n, d] : pages)
    if (n == name) return *d;
  auto d = std::make_shared<TDIB>();
  d->LoadFromFile(TestDataPath(name));
  d->SetPixelFormat(pf8bit);
  pages.emplace_back(name, d);
  return *d;
}

uint8_t EngineLevel(const TDIB& d) {
  return uint8_t(std::clamp(LeastSquaresThreshold(d.CalcHisto(0, 0, 0, 0, gcWeighed)), 0, 255));
}

// A part of a page, to vary widths and the band layout cheaply.
std::unique_ptr<TDIB> Part(const TDIB& page, const TRect& area) {
  auto d = page.Duplicate();
  if (area.Right >= area.Left) d->Crop(area);
  return d;
}

// Runs the operation on a copy; the copy, the result and the message of the
// exception raised ("" if none).
struct Outcome {
  std::vector<uint8_t> Image;
  int64_t Result = 0;
  std::string Thrown;
};

// Each run starts from its own copy. If op throws, Result stays 0 and the image is still taken, so
// changes made before the failure are compared as well.
template <class Op>
Outcome RunOn(const TDIB& page, Op op) {
  auto d = page.Duplicate();
  Outcome o;
  o.Thrown = MessageOf([&] { o.Result = op(*d); });
  o.Image = Block(*d);
  return o;
}

void ExpectSame(const Outcome& plain, const Outcome& fast, const std::string& what) {
  EXPECT_EQ(fast.Thrown, plain.Thrown) << what;
  EXPECT_EQ(fast.Result, plain.Result) << what;
  // Compared as a bool so that a mismatch does not print whole images.
  EXPECT_TRUE(fast.Image == plain.Image) << what;
}

struct Spread {
  const char* Page;
  TRect Area;  // Right < Left: the whole page
  int32_t Shift;  // added to the engine's level
  // Full window sizes, halved by integer division: 4 x 6 reaches 2 columns and 3 rows to each
  // side, like 5 x 7.
  int32_t W, H;
  bool UseMean, WithVariance;
};

const TRect kWhole{0, 0, -1, -1};

TEST(SpreadThresholdErrorRealPages, SameAsThePlainSpreading) {
  const Spread cases[] = {
      // The engine's call on whole cheques, and on half of a photograph.
      {"cheques/idrbt_cheque_100828.jpg", kWhole, 0, 5, 5, true, true},
      {"cheques/idrbt_cheque_083654.jpg", kWhole, 0, 5, 5, true, true},
      {"cheques/tml_test_check_a_1.jpg", kWhole, 0, 5, 5, true, true},
      {"cheques/tml_photo_dark_surround.jpg", {0, 0, 1399, 1327}, 0, 5, 5, true, true},
      {"cheques/wikimedia_check1005_lowres.jpg", kWhole, 0, 5, 5, true, true},
      // Other levels, windows and options on parts of pages.
      {"cheques/idrbt_cheque_100828.jpg", {300, 200, 1099, 699}, 0, 5, 5, false, false},
      {"cheques/idrbt_cheque_100828.jpg", {300, 200, 1099, 699}, 25, 5, 5, true, false},
      {"cheques/idrbt_cheque_100828.jpg", {300, 200, 1099, 699}, -25, 5, 5, false, true},
      {"cheques/idrbt_cheque_120611.jpg", {0, 100, 2299, 399}, 0, 3, 3, true, true},
      {"cheques/idrbt_cheque_120611.jpg", {0, 100, 2299, 399}, 10, 7, 3, false, true},
      {"cheques/idrbt_cheque_309107.jpg", {500, 0, 899, 1049}, 0, 3, 9, true, false},
      {"cheques/idrbt_cheque_309107.jpg", {500, 0, 899, 1049}, 0, 1, 5, true, true},
      {"cheques/idrbt_cheque_309144.jpg", {100, 300, 1999, 499}, 0, 5, 1, true, true},
      {"cheques/idrbt_cheque_309144.jpg", {100, 300, 1999, 499}, 0, 4, 6, false, false},
      // Halos taller than the band height, a window wider than the page, and
      // windows whose quotients are rebuilt per side of the threshold.
      {"cheques/idrbt_cheque_120616.jpg", {0, 0, 2364, 159}, 0, 1, 41, true, true},
      {"cheques/idrbt_cheque_120616.jpg", {1000, 400, 1039, 469}, 0, 101, 3, true, true},
      {"cheques/idrbt_cheque_120616.jpg", {1000, 400, 1199, 479}, 0, 33, 33, false, true},
      {"cheques/tml_photo_dark_surround.jpg", {200, 200, 499, 379}, 40, 25, 25, true, false},
      {"cheques/tml_photo_dark_surround.jpg", {0, 0, 5, 999}, 0, 5, 5, true, true},
      // No weight: the first erring pixel fails.
      {"cheques/tml_test_check_a_1.jpg", {0, 0, 299, 99}, 0, 1, 1, true, true},
      {"cheques/tml_test_check_a_1.jpg", {0, 0, 299, 99}, 0, -3, 5, false, true},
  };
  for (const Spread& c : cases) {
    const auto page = Part(GrayPage(c.Page), c.Area);
    // At least 1, because a threshold of 0 leaves the dark class empty and nothing would be
    // spread.
    const uint8_t T = uint8_t(std::clamp(EngineLevel(*page) + c.Shift, 1, 255));
    const Outcome plain = RunOn(*page, [&](TDIB& d) {
      return PlainSpreadThresholdError(d, T, c.W, c.H, c.UseMean, c.WithVariance);
    });
    const Outcome fast = RunOn(*page, [&](TDIB& d) {
      return d.SpreadThresholdError(T, c.W, c.H, c.UseMean, c.WithVariance);
    });
    ExpectSame(plain, fast,
               std::string(c.Page) + " " + std::to_string(c.Area.Left) + " T " + std::to_string(T) + " " +
                   std::to_string(c.W) + "x" + std::to_string(c.H) + " " + std::to_string(c.UseMean) +
                   std::to_string(c.WithVariance));
  }
}

TEST(SpreadThresholdErrorRealPages, ColourPagesAreTurnedGrayFirst) {
  auto page = std::make_shared<TDIB>();
  page->LoadFromFile(TestDataPath("cheques/wikimedia_check1005_lowres.jpg"));
  const Outcome plain = RunOn(*page, [](TDIB& d) { return PlainSpreadThresholdError(d, 120, 5, 5, true, true); });
  const Outcome fast = RunOn(*page, [](TDIB& d) { return d.SpreadThresholdError(120, 5, 5, true, true); });
  ExpectSame(plain, fast, "colour");
}

struct Binarise {
  const char* Page;
  TRect Area;
  int32_t Shift;
  int32_t Size;
  bool Convert;
  uint8_t Lo, Hi;
};

TEST(ThresholdSpreadingErrorRealPages, SameAsThePlainSpreading) {
  const Binarise cases[] = {
      {"cheques/idrbt_cheque_100828.jpg", kWhole, 0, 5, true, 0, 255},
      {"cheques/tml_photo_dark_surround.jpg", {400, 300, 1799, 999}, 0, 5, false, 0, 255},
      {"cheques/idrbt_cheque_083654.jpg", {0, 0, 1199, 599}, 0, 3, true, 0, 255},
      {"cheques/idrbt_cheque_083654.jpg", {0, 0, 1199, 599}, -30, 7, false, 9, 4},
      {"cheques/idrbt_cheque_309061.jpg", {700, 300, 1499, 899}, 20, 9, true, 255, 0},
      {"cheques/idrbt_cheque_309061.jpg", {700, 300, 1499, 899}, 0, 1, false, 0, 255},
      {"cheques/idrbt_cheque_309061.jpg", {700, 300, 1499, 899}, 0, 0, true, 0, 255},
      {"cheques/tml_test_check_a_1.jpg", {100, 100, 299, 219}, 0, 25, true, 0, 255},
      {"cheques/wikimedia_sri_check_with_micr.jpg", {0, 500, 2711, 579}, 0, 3, false, 0, 255},
  };
  for (const Binarise& c : cases) {
    const auto page = Part(GrayPage(c.Page), c.Area);
    const uint8_t V = uint8_t(std::clamp(EngineLevel(*page) + c.Shift, 1, 255));
    const Outcome plain = RunOn(*page, [&](TDIB& d) {
      PlainThresholdSpreadingError(d, V, c.Size, c.Convert, c.Lo, c.Hi);
      // The operation has no result of its own, so only the image and the exception message can
      // differ.
      return int64_t(0);
    });
    const Outcome fast = RunOn(*page, [&](TDIB& d) {
      d.ThresholdSpreadingError(V, c.Size, c.Convert, c.Lo, c.Hi);
      return int64_t(0);
    });
    ExpectSame(plain, fast, std::string(c.Page) + " " + std::to_string(c.Area.Left) + " V " + std::to_string(V) +
                                " size " + std::to_string(c.Size) + " " + std::to_string(c.Convert));
  }
}

}  // namespace
