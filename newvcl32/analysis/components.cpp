// Connected components: labelling sets of equal pixels into blob lists.
//
//   SegmentBlob                  dispatch by connection type
//   SegmentBlobFullConnected     8-connected components of one value (1-bit)
//   SegmentBlobStrongConnected   4-connected components of one value (1-bit)
//   SegmentBlob2                 black components seeded in a ROI, bounded sizes
//   SegmentBlobRect              components inside a rectangle, boxes only
//   SegmentColorBlobs            regions of equal value, any format
//   GetBlobFromPoint             the 4-connected region of one pixel
//   SegmentBlobRecursive         depth-first fill capped at 10000 pixels a blob
//   SegmentBlobFullConnectedGray regions of similar gray flattened to their mean (8-bit)
//   SegmentBlobGray              no effect
//   components::ForEachFullConnected   the 8-connected engine without a list
//   components::ForEachGrayRegion      the similar-gray region engine without a list
//
// Notes
//  1. All members share one scheme: a visited map, seeds in a fixed scan
//     order (column by column, except SegmentBlobRect), breadth-first growth
//     over a point list that is at once the queue and the blob's pixels.
//  2. Seed areas are clipped to the image (after SegmentBlob2's (0,0,0,0)
//     whole-image rule), so no pixel outside the image is ever read.
//  3. The recursive member keeps its order of visits and its cap with an
//     explicit stack of frames, so no blob can exhaust the machine stack.
//  4. The 8-connected members (SegmentBlob with ctFull, SegmentBlob2, the
//     engine) label the components as runs first, which gives each its seed,
//     box, count and sums at a fraction of a pixel-by-pixel growth; only the
//     components they keep are grown into their points, breadth-first in the
//     same order as the plain growth (FullGrowth).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <smmintrin.h>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "analysis/components_engine.h"

namespace newvcl32 {

namespace {

constexpr const char* kNoList = "Unassigned blob list!";
constexpr const char* kPointOutside = "The point lies outside the image !";

// ---- The shared engine -----------------------------------------------------------

// An inclusive rectangle of pixel positions; empty when x1 < x0 or y1 < y0.
struct Bounds {
  int32_t x0, y0, x1, y1;
  static Bounds Of(const TRect& r) { return Bounds{r.Left, r.Top, r.Right, r.Bottom}; }
  bool Empty() const { return x1 < x0 || y1 < y0; }
  bool Contains(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  Bounds Clip(const Bounds& o) const {
    return Bounds{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// One bit per pixel of an area, indexed by image coordinates and stored
// column by column, so that the column-major seed scan reads whole words.
class PixelMask {
public:
  explicit PixelMask(const Bounds& area)
      : x0_(area.x0), y0_(area.y0), stride_((size_t(area.y1 - area.y0) + 64) / 64),
        bits_(stride_ * size_t(area.x1 - area.x0 + 1), 0) {}
  bool Test(int32_t x, int32_t y) const {
    const size_t j = size_t(y - y0_);
    return (bits_[size_t(x - x0_) * stride_ + (j >> 6)] >> (j & 63)) & 1u;
  }
  void Set(int32_t x, int32_t y) {
    const size_t j = size_t(y - y0_);
    bits_[size_t(x - x0_) * stride_ + (j >> 6)] |= uint64_t(1) << (j & 63);
  }
  // Word k of column x: rows y0 + 64k onwards, lowest bit first.
  uint64_t Word(int32_t x, size_t k) const { return bits_[size_t(x - x0_) * stride_ + k]; }
  int32_t Y0() const { return y0_; }

private:
  int32_t x0_, y0_;
  size_t stride_;
  std::vector<uint64_t> bits_;
};

using VisitedMap = PixelMask;

struct PixelRun;
void ColourRuns(const TDIB& dib, uint32_t color, const Bounds& area, std::vector<PixelRun>& runs,
                std::vector<size_t>& rowStart);

// The pixels of a 1-bit image equal to `color` inside `area`, set run by run.
PixelMask ColourMask(const TDIB& dib, uint32_t color, const Bounds& area);

// Calls seed(x, y) for every pixel of `seeds` whose bit is set in
// open(x, k) (word k of column x, see PixelMask::Word), column by column;
// the words may change inside the call.
template <class Open, class Seed>
void ScanColumns(int32_t y0, const Bounds& seeds, Open open, Seed seed) {
  const size_t firstWord = size_t(seeds.y0 - y0) >> 6, lastWord = size_t(seeds.y1 - y0) >> 6;
  for (int32_t x = seeds.x0; x <= seeds.x1; ++x) {
    for (size_t k = firstWord; k <= lastWord; ++k) {
      uint64_t range = ~uint64_t(0);
      if (k == firstWord) range &= ~uint64_t(0) << ((seeds.y0 - y0) & 63);
      if (k == lastWord && ((seeds.y1 - y0) & 63) != 63) range &= (uint64_t(1) << (((seeds.y1 - y0) & 63) + 1)) - 1;
      for (uint64_t m = open(x, k) & range; m != 0; m = open(x, k) & range) {
        const int bit = __builtin_ctzll(m);
        seed(x, y0 + int32_t(k * 64) + bit);
        range &= ~uint64_t(0) << bit << 1;  // later rows of this word only
      }
    }
  }
}

// Breadth-first growth from a seed over the 3 x 3 block clipped to `b`,
// the block taken column by column. `points` ends as the blob in order of
// discovery; it is at once the queue.
template <class Same>
void Grow8(int32_t sx, int32_t sy, const Bounds& b, VisitedMap& visited, Same same, std::vector<TPoint>& points) {
  points.clear();
  points.push_back(Point(sx, sy));
  visited.Set(sx, sy);
  for (size_t i = 0; i < points.size(); ++i) {
    const TPoint p = points[i];
    const int32_t xa = std::max(p.X - 1, b.x0), xb = std::min(p.X + 1, b.x1);
    const int32_t ya = std::max(p.Y - 1, b.y0), yb = std::min(p.Y + 1, b.y1);
    for (int32_t x = xa; x <= xb; ++x)
      for (int32_t y = ya; y <= yb; ++y)
        if (!visited.Test(x, y) && same(x, y)) {
          visited.Set(x, y);
          points.push_back(Point(x, y));
        }
  }
}

// The same over the left, right, upper and lower neighbour. A neighbour
// clamped into `b` would be the point itself, already visited: it is skipped.
template <class Same>
void Grow4(int32_t sx, int32_t sy, const Bounds& b, VisitedMap& visited, Same same, std::vector<TPoint>& points) {
  static constexpr int kDx[4] = {-1, 1, 0, 0};
  static constexpr int kDy[4] = {0, 0, -1, 1};
  points.clear();
  points.push_back(Point(sx, sy));
  visited.Set(sx, sy);
  for (size_t i = 0; i < points.size(); ++i) {
    const TPoint p = points[i];
    for (int k = 0; k < 4; ++k) {
      const int32_t x = p.X + kDx[k], y = p.Y + kDy[k];
      if (b.Contains(x, y) && !visited.Test(x, y) && same(x, y)) {
        visited.Set(x, y);
        points.push_back(Point(x, y));
      }
    }
  }
}

TRect BoundingBox(const std::vector<TPoint>& points) {
  TRect box{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 0, 0};
  for (const TPoint& p : points) {
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X);
    box.Bottom = std::max(box.Bottom, p.Y);
  }
  return box;
}

// A blob recorded in full: box, pixel count, rounded mean position, points.
std::unique_ptr<TBlobItem> MakeBlob(const std::vector<TPoint>& points, int32_t tag) {
  auto item = std::make_unique<TBlobItem>();
  item->Points.AddPoints(points.data(), int32_t(points.size()));
  TRect box{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 0, 0};
  int64_t sumX = 0, sumY = 0;
  for (const TPoint& p : points) {
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X);
    box.Bottom = std::max(box.Bottom, p.Y);
    sumX += p.X;
    sumY += p.Y;
  }
  const Extended n = Extended(points.size());
  item->Rect = box;
  item->Wheight = int32_t(points.size());
  item->XCentroid = int32_t(Round(Extended(sumX) / n));
  item->YCentroid = int32_t(Round(Extended(sumY) / n));
  item->Tag = tag;
  return item;
}

void AppendBlob(TBlobList& list, const std::vector<TPoint>& points, int32_t tag) {
  list.AddBlob(MakeBlob(points, tag));
}

void AppendBox(TBlobList& list, const TRect& box, int32_t weight, int32_t xc, int32_t yc) {
  list.AddRect(box, weight, xc, yc, 0, 0);
}

void Require1Bit(const TDIB& dib) {
  if (dib.PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
}

uint32_t ResolveColor(const TDIB& dib, int32_t color) {
  return uint32_t(color == -1 ? dib.GetBlackValue() : color);
}

// The image's rectangle; empty (Right < Left) for an image without pixels.
Bounds ImageBounds(const TDIB& dib) { return Bounds{0, 0, int32_t(dib.Width()) - 1, int32_t(dib.Height()) - 1}; }

// Grows every 4-connected 1-bit component of `color` seeded in `seeds`,
// column by column, over the 4 direct neighbours clipped to `growth`, and
// hands each to `done`.
template <class Done>
void SegmentStrong(const TDIB& dib, uint32_t color, const Bounds& seeds, const Bounds& growth, Done done) {
  if (seeds.Empty()) return;
  std::vector<TPoint> points;
  const PixelMask colour = ColourMask(dib, color, growth);
  VisitedMap visited(growth);
  const auto same = [&](int32_t x, int32_t y) { return colour.Test(x, y); };
  ScanColumns(colour.Y0(), seeds, [&](int32_t x, size_t k) { return colour.Word(x, k) & ~visited.Word(x, k); },
              [&](int32_t x, int32_t y) {
                Grow4(x, y, growth, visited, same, points);
                done(points);
              });
}

// ---- Components as runs -----------------------------------------------------------

// A horizontal run of pixels of one value: columns x0 .. x1 of row y.
struct PixelRun {
  int32_t y, x0, x1;
};

// The runs of pixels equal to `color` in each row of `area`, row by row, left
// to right; rowStart[k] is the first run of the area's row k, rowStart[rows]
// the end. A row is read a big-endian word at a time from a padded copy.
void ColourRuns(const TDIB& dib, uint32_t color, const Bounds& area, std::vector<PixelRun>& runs,
                std::vector<size_t>& rowStart) {
  runs.clear();
  rowStart.assign(size_t(area.y1 - area.y0) + 2, 0);
  const size_t firstByte = size_t(area.x0) >> 3, lastByte = size_t(area.x1) >> 3;
  const size_t words = (lastByte - firstByte) / 8 + 1;
  std::vector<uint8_t> copy(words * 8 + 8, 0);
  const uint64_t flip = color ? 0 : ~uint64_t(0);  // bits equal to color become 1
  const int32_t base0 = int32_t(firstByte * 8);
  std::vector<uint64_t> row(words + 1, 0);  // the row's words inside the area, then a clear word
  constexpr uint64_t kTop = uint64_t(1) << 63;
  for (int32_t y = area.y0; y <= area.y1; ++y) {
    rowStart[size_t(y - area.y0)] = runs.size();
    if (color > 1) continue;
    std::memcpy(copy.data(), dib.ScanLine(y) + firstByte, lastByte - firstByte + 1);
    for (size_t k = 0; k < words; ++k) {
      uint64_t m;
      std::memcpy(&m, copy.data() + 8 * k, 8);
      m = __builtin_bswap64(m) ^ flip;
      const int32_t base = base0 + int32_t(64 * k);
      if (base < area.x0) m &= ~uint64_t(0) >> (area.x0 - base);
      if (base + 63 > area.x1) m &= base + 63 - area.x1 >= 64 ? 0 : ~(~uint64_t(0) >> (area.x1 - base + 1));
      row[k] = m;
    }
    // Each word's first and last pixels of runs, as bits; a run's ends are
    // paired in order, so a row costs a count of leading zeros per run end
    // rather than a test per change of colour. A run that reaches a word's
    // last pixel while the next word's first is set goes on there.
    int32_t open = -1;    // first column of a run that goes on from the previous word
    uint64_t before = 0;  // the previous word's last pixel, in the highest bit
    for (size_t k = 0; k < words; ++k) {
      const uint64_t m = row[k];
      uint64_t starts = m & ~((m >> 1) | before);
      uint64_t ends = m & ~((m << 1) | (row[k + 1] >> 63));
      before = m << 63;
      const int32_t base = base0 + int32_t(64 * k);
      if (open >= 0) {
        if (ends == 0) continue;  // the whole word is the open run
        const int e = std::countl_zero(ends);
        ends ^= kTop >> e;
        runs.push_back({y, open, base + e});
        open = -1;
      }
      while (starts != 0) {
        const int b = std::countl_zero(starts);
        starts ^= kTop >> b;
        if (ends == 0) {
          open = base + b;
          break;
        }
        const int e = std::countl_zero(ends);
        ends ^= kTop >> e;
        runs.push_back({y, base + b, base + e});
      }
    }
  }
  rowStart.back() = runs.size();
}

PixelMask ColourMask(const TDIB& dib, uint32_t color, const Bounds& area) {
  PixelMask mask(area);
  std::vector<PixelRun> runs;
  std::vector<size_t> rowStart;
  ColourRuns(dib, color, area, runs, rowStart);
  for (const PixelRun& r : runs)
    for (int32_t x = r.x0; x <= r.x1; ++x) mask.Set(x, r.y);
  return mask;
}

// The 8-connected components of the runs, each named by its first run in
// scan order (row by row, left to right): label[i] is the first run of run
// i's component. Two runs of neighbouring rows touch when their columns
// overlap or meet at a corner.
std::vector<uint32_t> LabelRuns(const std::vector<PixelRun>& runs, const std::vector<size_t>& rowStart) {
  std::vector<uint32_t> label(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) label[i] = uint32_t(i);
  auto find = [&](uint32_t i) {
    while (label[i] != i) i = label[i] = label[label[i]];
    return i;
  };
  for (size_t row = 1; row + 1 < rowStart.size(); ++row) {
    size_t j = rowStart[row - 1];
    const size_t jEnd = rowStart[row];
    for (size_t i = rowStart[row]; i < rowStart[row + 1]; ++i) {
      const PixelRun& r = runs[i];
      while (j < jEnd && runs[j].x1 < r.x0 - 1) ++j;  // wholly left of this run and of every later one
      uint32_t a = uint32_t(i);  // the root of run i's set so far
      for (size_t k = j; k < jEnd && runs[k].x0 <= r.x1 + 1; ++k) {
        const uint32_t b = find(uint32_t(k));
        if (a < b) {
          label[b] = a;
        } else if (b < a) {
          label[a] = b;
          a = b;
        }
      }
    }
  }
  // A run's parent comes before it, so in scan order the parent already
  // names its root.
  for (size_t i = 0; i < runs.size(); ++i) label[i] = label[label[i]];
  return label;
}

// ---- 8-connected components: labelled as runs, grown where asked ----------------

// An 8-connected component as the run labelling knows it before any growth:
// its seed (its first pixel in the seed area, column by column), box, pixel
// count and coordinate sums.
struct FullComponent {
  uint64_t Seed;  // x in the high half, y in the low: ordered as the column-by-column scan meets the seeds
  TRect Box;
  int32_t N;
  int64_t SumX, SumY;
  int32_t SeedX() const { return int32_t(Seed >> 32); }
  int32_t SeedY() const { return int32_t(uint32_t(Seed)); }
  int32_t W() const { return Box.Right - Box.Left + 1; }
  int32_t H() const { return Box.Bottom - Box.Top + 1; }
};

// The pixels of one value not yet grown, row by row in 64-bit words, the
// leftmost pixel of a word in its highest bit, framed by clear pixels: a row
// above and below, a word on the left and at least one on the right. The
// 3 x 3 block of any pixel of the image is then read without clipping, and
// the frame stands for the image's edges. Whole aligned words are read and
// written, so a word just written is read back from the store at once
// (bytes read at shifting offsets would stall on every partial overlap).
class GrowthMask {
public:
  GrowthMask(const TDIB& dib, uint32_t color)
      : shift_(uint32_t(std::bit_width(size_t(dib.Width()) / 64 + 2))), stride_(size_t(1) << shift_),
        mask_(stride_ * (size_t(dib.Height()) + 2), 0) {
    const size_t bytes = (size_t(dib.Width()) + 7) / 8;
    const uint64_t flip = color ? 0 : ~uint64_t(0);
    const size_t words = (bytes + 7) / 8;
    const uint32_t tail = dib.Width() % 64;  // pixels of the last word inside the image (0: all)
    const uint64_t last = tail ? ~(~uint64_t(0) >> tail) : ~uint64_t(0);
    for (int32_t y = 0; y < int32_t(dib.Height()); ++y) {
      uint64_t* dst = mask_.data() + size_t(y + 1) * stride_ + 1;
      std::memcpy(dst, dib.ScanLine(y), bytes);
      for (size_t k = 0; k < words; ++k) dst[k] = __builtin_bswap64(dst[k]) ^ flip;
      dst[words - 1] &= last;
    }
  }
  void Clear(int32_t x, int32_t y) {
    mask_[size_t(y + 1) * stride_ + size_t(x + 64) / 64] &= ~(uint64_t(1) << (63 - (x & 63)));
  }
  // Reads and clears the 3 x 3 block of (x, y) of the mask at `bits`, rows
  // 2^rowShift words apart: bits 0-2 of the result hold row y - 1, 3-5 row y,
  // 6-8 row y + 1, each with column x - 1 in its highest bit. Static, so
  // the growth loop keeps the mask's address and stride in registers.
  static uint32_t Take(uint64_t* bits, uint32_t rowShift, int32_t x, int32_t y) {
    const size_t stride = size_t(1) << rowShift;
    const size_t c = size_t(x) + 63;  // column x - 1 in the framed row
    const uint32_t o = uint32_t(c & 63);
    uint64_t* w = bits + (size_t(y) << rowShift) + c / 64;
    // The whole block is cleared, whatever was set (a set pixel of the block
    // touches (x, y), so it is of the same component and found now): the
    // value stored does not wait for the value read, so a word read back by
    // the next point waits for one AND after the previous read.
    if (o <= 61) {  // the block's columns lie in one word
      const uint32_t shift = 61 - o;
      const uint64_t keep = ~(uint64_t(7) << shift);
      const auto take = [shift, keep](uint64_t& word) {
        const uint64_t v = word;
        word = v & keep;
        return uint32_t(v >> shift) & 7;
      };
      return take(w[0]) | take(w[stride]) << 3 | take(w[2 * stride]) << 6;
    }
    const uint32_t into = o - 61;  // the block's columns in the second word: 1 or 2
    const uint64_t keep0 = ~((uint64_t(1) << (3 - into)) - 1), keep1 = ~uint64_t(0) >> into;
    const auto take = [into, keep0, keep1](uint64_t* at) {
      const uint64_t v0 = at[0], v1 = at[1];
      at[0] = v0 & keep0;
      at[1] = v1 & keep1;
      return uint32_t((v0 << into) | (v1 >> (64 - into))) & 7;
    };
    return take(w) | take(w + stride) << 3 | take(w + 2 * stride) << 6;
  }
  uint64_t* Bits() { return mask_.data(); }
  uint32_t RowShift() const { return shift_; }

private:
  // Rows are a power of two of words apart: a shift, not a multiplication,
  // on the growth's chain of dependent steps.
  uint32_t shift_;
  size_t stride_;
  std::vector<uint64_t> mask_;
};

// The offsets (dx, dy) of the pixels of a 3 x 3 block as GrowthMask::Take
// codes them, in the order the growth lists them: column by column, each
// column from the top. A point's own bit (4) is never set: it was taken
// when the point was found, so a block holds at most 8 pixels.
struct GrowthStep {
  alignas(16) int8_t D[16];  // dx, dy of each pixel
};

constexpr std::array<GrowthStep, 512> MakeGrowthSteps() {
  std::array<GrowthStep, 512> steps{};
  for (uint32_t code = 0; code < 512; ++code) {
    uint32_t k = 0;
    for (int dx = -1; dx <= 1; ++dx)
      for (int row = 0; row < 3; ++row)
        if (((code >> (3 * row + 1 - dx)) & 1) && !(dx == 0 && row == 1)) {
          steps[code].D[2 * k] = int8_t(dx);
          steps[code].D[2 * k + 1] = int8_t(row - 1);
          ++k;
        }
  }
  return steps;
}

constexpr std::array<GrowthStep, 512> kGrowthSteps = MakeGrowthSteps();

// The 8-connected components of one value of a 1-bit image that have a pixel
// in a seed area, grown over the whole image. The components are labelled as
// runs first, which gives each its seed, box, count and sums; only the
// components a caller asks for are grown into their points.
//
// Exactness: growth is breadth-first from the seed, each point's 3 x 3 block
// taken column by column from the top, exactly as in a pixel-by-pixel growth
// that tests every neighbour; the order of discovery, the points' list, is
// the same. The block is read as one 9-bit code whose pixels come, in that
// order, from a table. A component holds the same pixels whether labelled
// as runs (two runs of neighbouring rows touch when their columns overlap or
// meet at a corner) or grown, so the counts agree, and the components ordered
// by seed come as the column-by-column scan of the seed area meets them.
class FullGrowth {
public:
  FullGrowth(const TDIB& dib, uint32_t color, const Bounds& seeds) : dib_(dib), color_(color) {
    const Bounds image = ImageBounds(dib);
    if (seeds.Empty() || color > 1) return;  // seeds are clipped to the image; other values have no pixels
    std::vector<PixelRun> runs;
    std::vector<size_t> rowStart;
    ColourRuns(dib, color, image, runs, rowStart);
    const std::vector<uint32_t> label = LabelRuns(runs, rowStart);
    constexpr uint64_t kNoSeed = ~uint64_t(0);
    std::vector<uint32_t> index(runs.size());  // of a run that names its component: the component's entry
    for (size_t i = 0; i < runs.size(); ++i) {
      const PixelRun& r = runs[i];
      if (label[i] == i) {  // the component's first run: its top row
        index[i] = uint32_t(components_.size());
        components_.push_back(FullComponent{kNoSeed, TRect{r.x0, r.y, r.x1, r.y}, 0, 0, 0});
      }
      FullComponent& c = components_[index[label[i]]];
      const int32_t len = r.x1 - r.x0 + 1;
      c.Box.Left = std::min(c.Box.Left, r.x0);
      c.Box.Right = std::max(c.Box.Right, r.x1);
      c.Box.Bottom = r.y;
      c.N += len;
      c.SumX += (int64_t(r.x0) + r.x1) * len / 2;
      c.SumY += int64_t(r.y) * len;
      if (r.y >= seeds.y0 && r.y <= seeds.y1 && r.x1 >= seeds.x0 && r.x0 <= seeds.x1)
        c.Seed = std::min(c.Seed, uint64_t(uint32_t(std::max(r.x0, seeds.x0))) << 32 | uint32_t(r.y));
    }
    std::erase_if(components_, [](const FullComponent& c) { return c.Seed == kNoSeed; });
    std::sort(components_.begin(), components_.end(),
              [](const FullComponent& a, const FullComponent& b) { return a.Seed < b.Seed; });
  }

  // In the order of the column-by-column seed scan.
  const std::vector<FullComponent>& Components() const { return components_; }

  // The points of c in order of discovery; valid until the next call.
  const TPoint* Grow(const FullComponent& c) {
    if (!mask_) mask_.emplace(dib_, color_);
    // Every step writes a whole block's 8 points, and the end moves on by
    // those found: room for N + 8 points, and none of them is read before
    // it is written.
    points_.Reserve(size_t(c.N) + 8);
    uint64_t* const bits = mask_->Bits();
    const uint32_t rowShift = mask_->RowShift();
    TPoint* const out = points_.Data();
    out[0] = Point(c.SeedX(), c.SeedY());
    mask_->Clear(c.SeedX(), c.SeedY());
    size_t end = 1;
    for (size_t i = 0; i < end; ++i) {
      const TPoint p = out[i];
      const uint32_t code = GrowthMask::Take(bits, rowShift, p.X, p.Y);
      // The run labelling counted the component's pixels and the growth
      // finds the same ones (see above), so `end` stays within N.
      const uint32_t found = uint32_t(std::popcount(code));
      const __m128i pt = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + i));
      const __m128i base = _mm_unpacklo_epi64(pt, pt);
      const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(kGrowthSteps[code].D));
      auto* at = reinterpret_cast<__m128i*>(out + end);
      _mm_storeu_si128(at, _mm_add_epi32(base, _mm_cvtepi8_epi32(d)));
      _mm_storeu_si128(at + 1, _mm_add_epi32(base, _mm_cvtepi8_epi32(_mm_srli_si128(d, 4))));
      if (found > 4) {
        _mm_storeu_si128(at + 2, _mm_add_epi32(base, _mm_cvtepi8_epi32(_mm_srli_si128(d, 8))));
        _mm_storeu_si128(at + 3, _mm_add_epi32(base, _mm_cvtepi8_epi32(_mm_srli_si128(d, 12))));
      }
      end += found;
    }
    return out;
  }

  // A blob recorded in full, as MakeBlob records the grown points.
  std::unique_ptr<TBlobItem> Blob(const FullComponent& c) {
    auto item = std::make_unique<TBlobItem>();
    item->Points.AddPoints(Grow(c), c.N);
    const Extended n = Extended(c.N);
    item->Rect = c.Box;
    item->Wheight = c.N;
    item->XCentroid = int32_t(Round(Extended(c.SumX) / n));
    item->YCentroid = int32_t(Round(Extended(c.SumY) / n));
    return item;
  }

private:
  const TDIB& dib_;
  uint32_t color_;
  std::vector<FullComponent> components_;
  std::optional<GrowthMask> mask_;  // made at the first growth
  // Storage for points that are all written before they are read: not
  // cleared when allocated, and kept from one component to the next.
  class PointBuffer {
  public:
    PointBuffer() = default;
    PointBuffer(const PointBuffer&) = delete;
    PointBuffer& operator=(const PointBuffer&) = delete;
    ~PointBuffer() { Free(); }
    void Reserve(size_t n) {
      if (n <= size_) return;
      Free();
      data_ = std::allocator<TPoint>().allocate(n);
      size_ = n;
    }
    TPoint* Data() const { return data_; }

  private:
    void Free() {
      if (data_) std::allocator<TPoint>().deallocate(data_, size_);
      data_ = nullptr;
      size_ = 0;
    }
    TPoint* data_ = nullptr;
    size_t size_ = 0;
  };
  PointBuffer points_;
};

// Items for the blob shapes the members keep.
struct Shape {
  TRect Box;
  int32_t N, W, H;
};

Shape ShapeOf(const std::vector<TPoint>& points) {
  const TRect box = BoundingBox(points);
  return Shape{box, int32_t(points.size()), box.Right - box.Left + 1, box.Bottom - box.Top + 1};
}

}  // namespace

void components::ForEachFullConnected(const TDIB& dib, uint32_t color,
                                      const std::function<void(const std::vector<TPoint>&)>& visit) {
  FullGrowth growth(dib, color, ImageBounds(dib));
  std::vector<TPoint> points;
  for (const FullComponent& c : growth.Components()) {
    const TPoint* p = growth.Grow(c);
    points.assign(p, p + c.N);
    visit(points);
  }
}

// Seeds column by column over the whole image, every unvisited pixel seeding
// a region whatever its gray; a neighbour of the 3 x 3 block joins when it
// lies within `tolerance` (strictly) of the seed's gray and of the running
// mean taken before its point is expanded. Pixels of a handed-out region are
// all visited, so `visit` may rewrite them.
void components::ForEachGrayRegion(const TDIB& dib, int32_t tolerance,
                                   const std::function<void(const std::vector<TPoint>&, int64_t)>& visit) {
  const Bounds image = ImageBounds(dib);
  if (image.Empty()) return;
  VisitedMap visited(image);
  std::vector<TPoint> points;
  for (int32_t sx = 0; sx <= image.x1; ++sx) {
    for (int32_t sy = 0; sy <= image.y1; ++sy) {
      if (visited.Test(sx, sy)) continue;
      const int32_t seed = dib.ScanLine(sy)[sx];
      int64_t sum = seed;
      points.clear();
      points.push_back(Point(sx, sy));
      visited.Set(sx, sy);
      for (size_t i = 0; i < points.size(); ++i) {
        const TPoint p = points[i];
        const int64_t mean = sum / int64_t(points.size());
        const int32_t xa = std::max(p.X - 1, 0), xb = std::min(p.X + 1, image.x1);
        const int32_t ya = std::max(p.Y - 1, 0), yb = std::min(p.Y + 1, image.y1);
        for (int32_t x = xa; x <= xb; ++x)
          for (int32_t y = ya; y <= yb; ++y) {
            if (visited.Test(x, y)) continue;
            const int32_t g = dib.ScanLine(y)[x];
            if (std::abs(g - seed) < tolerance && std::abs(int64_t(g) - mean) < tolerance) {
              visited.Set(x, y);
              points.push_back(Point(x, y));
              sum += g;
            }
          }
      }
      visit(points, sum);
    }
  }
}

// ---- Dispatch and the two whole-image workers ---------------------------------

void TDIB::SegmentBlob(TConnectionType ConnectionType, int32_t WMin, int32_t HMin, int32_t PMin, TBlobList* ListaBlob,
                       int32_t Color) const {
  if (ConnectionType == ctFull) SegmentBlobFullConnected(WMin, HMin, PMin, ListaBlob, Color);
  else SegmentBlobStrongConnected(WMin, HMin, PMin, ListaBlob, Color);
}

void TDIB::SegmentBlobFullConnected(int32_t WMin, int32_t HMin, int32_t PMin, TBlobList* ListaBlob,
                                    int32_t Color) const {
  Require1Bit(*this);
  if (ListaBlob == nullptr) throw Exception(kNoList);
  const int32_t pMin = std::max(PMin, 0);
  FullGrowth growth(*this, ResolveColor(*this, Color), ImageBounds(*this));
  for (const FullComponent& c : growth.Components())
    if (c.N >= pMin && c.W() >= WMin && c.H() >= HMin) ListaBlob->AddBlob(growth.Blob(c));
}

void TDIB::SegmentBlobStrongConnected(int32_t WMin, int32_t HMin, int32_t PMin, TBlobList* ListaBlob,
                                      int32_t Color) const {
  Require1Bit(*this);
  const int32_t pMin = std::max(PMin, 0);
  const Bounds image = ImageBounds(*this);
  SegmentStrong(*this, ResolveColor(*this, Color), image, image, [&](const std::vector<TPoint>& points) {
    const Shape s = ShapeOf(points);
    if (ListaBlob && s.N >= pMin && s.W >= WMin && s.H >= HMin) AppendBlob(*ListaBlob, points, 0);
  });
}

// ---- Seeded in an area ----------------------------------------------------------

void TDIB::SegmentBlob2(int32_t WMin, int32_t HMin, int32_t PMin, int32_t WMax, int32_t HMax, int32_t PMax,
                        TBlobList* ListaBlob, TRect ROI) const {
  Require1Bit(*this);
  const Bounds image = ImageBounds(*this);
  const TRect whole{0, 0, image.x1, image.y1};
  const Bounds seeds = Bounds::Of(ROI == TRect{0, 0, 0, 0} ? whole : ROI).Clip(image);
  const int32_t pMin = std::max(PMin, 0);
  if (ListaBlob == nullptr) return;  // the components would be traced for nothing
  // Components are grown over the whole image, so a box may leave the ROI;
  // only the kept ones are grown into their points.
  FullGrowth growth(*this, uint32_t(GetBlackValue()), seeds);
  for (const FullComponent& c : growth.Components())
    if (pMin <= c.N && c.N <= PMax && WMin <= c.W() && c.W() <= WMax && HMin <= c.H() && c.H() <= HMax)
      ListaBlob->AddBlob(growth.Blob(c));
}

void TDIB::SegmentBlobRect(TRect ARect, int32_t WMin, int32_t HMin, int32_t PMin, int32_t PercentMin,
                           TBlobList* ListaBlob, int32_t Color) const {
  Require1Bit(*this);
  const uint32_t color = ResolveColor(*this, Color);
  const Bounds area = Bounds::Of(ARect).Clip(ImageBounds(*this));
  if (area.Empty()) return;
  const int32_t pMin = std::max(PMin, 0);
  // Seeds row by row here, unlike the other members: a component's seed is
  // the start of its first run, so the components come in the order of
  // their first runs. Only the boxes are kept, so the growth order of the
  // pixels does not matter and the components are labelled as runs.
  std::vector<PixelRun> runs;
  std::vector<size_t> rowStart;
  ColourRuns(*this, color, area, runs, rowStart);
  const std::vector<uint32_t> label = LabelRuns(runs, rowStart);
  std::vector<Shape> shapes(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    const PixelRun& r = runs[i];
    Shape& s = shapes[label[i]];
    if (label[i] == i) s = Shape{TRect{r.x0, r.y, r.x1, r.y}, 0, 0, 0};
    s.Box.Left = std::min(s.Box.Left, r.x0);
    s.Box.Right = std::max(s.Box.Right, r.x1);
    s.Box.Bottom = r.y;
    s.N += r.x1 - r.x0 + 1;
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    if (label[i] != i) continue;
    Shape& s = shapes[i];
    s.W = s.Box.Right - s.Box.Left + 1;
    s.H = s.Box.Bottom - s.Box.Top + 1;
    if (s.N > pMin && s.W > WMin && s.H > HMin && s.N > CheckedMul(CheckedMul(s.W, PercentMin), s.H) / 100 &&
        ListaBlob)
      AppendBox(*ListaBlob, s.Box, 0, 0, 0);
  }
}

void TDIB::SegmentColorBlobs(TBlobList* ListaBlob, TRect Area) const {
  const Bounds area = Bounds::Of(Area).Clip(ImageBounds(*this));
  if (area.Empty()) return;
  VisitedMap visited(area);
  DispatchBitCount(BitCount(), [&](auto px) {
    std::vector<TPoint> points;
    for (int32_t x = area.x0; x <= area.x1; ++x) {
      for (int32_t y = area.y0; y <= area.y1; ++y) {
        if (visited.Test(x, y)) continue;
        const uint32_t value = px.Get(ScanLine(y), uint32_t(x));
        const auto same = [&](int32_t cx, int32_t cy) { return px.Get(ScanLine(cy), uint32_t(cx)) == value; };
        Grow8(x, y, area, visited, same, points);
        if (ListaBlob) AppendBlob(*ListaBlob, points, int32_t(value));
      }
    }
  });
}

// Area is tested half-open (Left <= x < Right, Top <= y < Bottom) and only for
// the neighbours: the seed itself is taken wherever it lies in the image.
std::unique_ptr<TBlobItem> TDIB::GetBlobFromPoint(int32_t X, int32_t Y, TRect Area) const {
  Require1Bit(*this);
  const Bounds image = ImageBounds(*this);
  if (!image.Contains(X, Y)) throw Exception(kPointOutside);
  const uint32_t color = PixelRow<1>::Get(ScanLine(Y), uint32_t(X));
  VisitedMap visited(image);
  const auto same = [&](int32_t x, int32_t y) {
    return x >= Area.Left && x < Area.Right && y >= Area.Top && y < Area.Bottom &&
           PixelRow<1>::Get(ScanLine(y), uint32_t(x)) == color;
  };
  std::vector<TPoint> points;
  Grow4(X, Y, image, visited, same, points);
  return MakeBlob(points, 0);
}

// ---- Depth-first fill with a cap -------------------------------------------------

void TDIB::SegmentBlobRecursive(TBlobList* ListaBlob, bool FullConnection) const {
  if (ListaBlob == nullptr) throw Exception(kNoList);
  if (Width() == 0 || Height() == 0) throw EIntOverflow();
  const Bounds image = ImageBounds(*this);
  const uint32_t black = uint32_t(GetBlackValue());
  VisitedMap visited(image);
  static constexpr int kDx[8] = {-1, 1, 0, 0, -1, 1, 1, -1};
  static constexpr int kDy[8] = {0, 0, -1, 1, -1, 1, -1, 1};
  const int neighbours = FullConnection ? 8 : 4;
  constexpr int32_t kMaxCalls = 10000;

  struct Frame {
    int32_t x, y;
    int next;  // the neighbour to try next
  };
  std::vector<Frame> stack;
  std::vector<TPoint> points;
  // Only the bit depth's reader decides what is black; there is no format check.
  DispatchBitCount(BitCount(), [&](auto px) {
    const auto isBlack = [&](int32_t x, int32_t y) { return px.Get(ScanLine(y), uint32_t(x)) == black; };
    for (int32_t x = 0; x <= image.x1; ++x) {
      for (int32_t y = 0; y <= image.y1; ++y) {
        if (visited.Test(x, y)) continue;
        visited.Set(x, y);
        if (!isBlack(x, y)) continue;
        points.clear();
        int32_t calls = 0;
        // Entering a frame is one call of the fill: past the cap it returns at once.
        auto enter = [&](int32_t fx, int32_t fy) {
          if (++calls > kMaxCalls) return;
          points.push_back(Point(fx, fy));
          stack.push_back(Frame{fx, fy, 0});
        };
        enter(x, y);
        while (!stack.empty()) {
          Frame& f = stack.back();
          if (f.next == neighbours) {
            stack.pop_back();
            continue;
          }
          const int32_t nx = f.x + kDx[f.next], ny = f.y + kDy[f.next];
          ++f.next;
          if (!image.Contains(nx, ny) || visited.Test(nx, ny)) continue;
          visited.Set(nx, ny);
          if (isBlack(nx, ny)) enter(nx, ny);  // may grow the stack: f is not used after this
        }
        AppendBox(*ListaBlob, BoundingBox(points), 0, 0, 0);
      }
    }
  });
}

// ---- Gray regions ----------------------------------------------------------------

// A neighbour joins a region when it lies within the tolerance of both the
// seed and the region's running mean; regions of at least PMin pixels are
// flattened to their mean. Painted pixels are visited, so no later growth
// reads a changed value.
void TDIB::SegmentBlobFullConnectedGray(int32_t WMin, int32_t HMin, int32_t PMin, TBlobList* ListaBlob) {
  if (PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  THistoValues deltas;
  CalcDeltaHistoFull(deltas);
  const int32_t tolerance = OtsuThreshold(deltas, 0);
  const int32_t pMin = std::max(PMin, 0);
  components::ForEachGrayRegion(*this, tolerance, [&](const std::vector<TPoint>& points, int64_t sum) {
    const Shape s = ShapeOf(points);
    if (s.N < pMin) return;
    const uint8_t mean = uint8_t(sum / s.N);
    for (const TPoint& p : points) ScanLine(p.Y)[p.X] = mean;
    if (ListaBlob && s.W >= WMin && s.H >= HMin) {
      int32_t sumX = 0, sumY = 0;  // 32-bit sums: an overflow raises
      for (const TPoint& p : points) {
        sumX = CheckedAdd(sumX, p.X);
        sumY = CheckedAdd(sumY, p.Y);
      }
      AppendBox(*ListaBlob, s.Box, s.N, int32_t(Round(Extended(sumX) / s.N)), int32_t(Round(Extended(sumY) / s.N)));
    }
  });
}

void TDIB::SegmentBlobGray(int32_t Threshold, TBlobList* ListBlob) const {}

}  // namespace newvcl32
