// Watershed segmentation by immersion: the image is flooded from its lowest
// gray level up, every regional minimum starting a basin, and the pixels
// where basins meet are drawn in pure red on the image turned 24-bit.
//
//   Watershed
//
// Notes
//  1. A pixel's height is the low byte of its pixel value: the gray level of
//     an 8-bit gray image, the red channel of a 24-bit one.
//  2. Pixels are visited level by level in order of height, within a level
//     in row order (a counting sort, so ties are settled the same way every
//     time). Each level is masked, then grown from the basins and watershed
//     pixels around it breadth first with geodesic distances, and what stays
//     unreached starts new basins, one per plateau.
//  3. The flooding graph is implicit: a pixel is its index in row order, its
//     neighbours are found from its position (east, north-east, south-east,
//     west, north-west, south-west, north, south, those inside the image),
//     and label, distance and sorted order are flat arrays. A page therefore
//     costs a fixed twelve bytes per pixel plus the queue, which holds at
//     most one level's pixels, and nothing recurses.
//  4. A watershed pixel is drawn red only when some neighbour is not a
//     watershed pixel; one surrounded by watershed pixels keeps its colour.
//  5. An image without pixels raises EIntOverflow before any change.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

constexpr int32_t kUnreached = -1;
constexpr int32_t kMasked = -2;
constexpr int32_t kWatershed = 0;
constexpr int32_t kMarker = -1;  // the queue's level separator; never a pixel index

// The pixels of the image in order of height, and where each level's run
// starts: level h holds order[start[h]] .. order[start[h + 1] - 1].
struct SortedPixels {
  std::vector<int32_t> order;
  std::array<uint32_t, 257> start{};
};

SortedPixels SortByHeight(const TDIB& dib) {
  const uint32_t w = dib.Width(), h = dib.Height();
  SortedPixels s;
  s.order.resize(size_t(w) * h);
  DispatchBitCount(dib.BitCount(), [&](auto px) {
    std::array<uint32_t, 256> count{};
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = dib.ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x) ++count[px.Get(row, x) & 0xFF];
    }
    for (size_t v = 0; v < 256; ++v) s.start[v + 1] = s.start[v] + count[v];
    std::array<uint32_t, 256> next{};
    std::copy(s.start.begin(), s.start.end() - 1, next.begin());
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = dib.ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x) s.order[next[px.Get(row, x) & 0xFF]++] = int32_t(y * w + x);
    }
  });
  return s;
}

class Flooding {
 public:
  Flooding(uint32_t w, uint32_t h)
      : w_(int32_t(w)), h_(int32_t(h)), label_(size_t(w) * h, kUnreached), dist_(size_t(w) * h, 0) {}

  void Run(const SortedPixels& s) {
    for (size_t level = 0; level < 256; ++level) {
      const int32_t* first = s.order.data() + s.start[level];
      const int32_t* last = s.order.data() + s.start[level + 1];
      if (first == last) continue;
      Mask(first, last);
      Grow();
      NewMinima(first, last);
    }
    // Only the labels are needed from here on; the page is about to grow
    // to 24 bits.
    std::vector<int32_t>().swap(dist_);
    std::deque<int32_t>().swap(queue_);
  }

  // Calls f(q) for each neighbour q of p inside the image, in the order
  // east, north-east, south-east, west, north-west, south-west, north, south.
  template <class F>
  void ForNeighbours(int32_t p, F f) const {
    const int32_t x = p % w_, y = p / w_;
    const bool up = y > 0, down = y + 1 < h_;
    if (x + 1 < w_) {
      f(p + 1);
      if (up) f(p + 1 - w_);
      if (down) f(p + 1 + w_);
    }
    if (x > 0) {
      f(p - 1);
      if (up) f(p - 1 - w_);
      if (down) f(p - 1 + w_);
    }
    if (up) f(p - w_);
    if (down) f(p + w_);
  }

  const std::vector<int32_t>& Labels() const { return label_; }

  // A watershed pixel with a neighbour that is not one.
  bool IsDrawn(int32_t p) const {
    if (label_[size_t(p)] != kWatershed) return false;
    bool drawn = false;
    ForNeighbours(p, [&](int32_t q) { drawn |= label_[size_t(q)] != kWatershed; });
    return drawn;
  }

 private:
  int32_t Pop() {
    const int32_t p = queue_.front();
    queue_.pop_front();
    return p;
  }

  // Pixels of the level are masked; those touching a basin or a watershed
  // pixel start the growth at distance 1.
  void Mask(const int32_t* first, const int32_t* last) {
    for (const int32_t* it = first; it != last; ++it) label_[size_t(*it)] = kMasked;
    for (const int32_t* it = first; it != last; ++it) {
      const int32_t p = *it;
      bool touches = false;
      ForNeighbours(p, [&](int32_t q) { touches |= label_[size_t(q)] >= 0; });
      if (touches) {
        dist_[size_t(p)] = 1;
        queue_.push_back(p);
      }
    }
  }

  void Grow() {
    queue_.push_back(kMarker);
    int32_t d = 1;
    for (;;) {
      int32_t p = Pop();
      if (p == kMarker) {
        if (queue_.empty()) break;
        queue_.push_back(kMarker);
        ++d;
        p = Pop();
      }
      int32_t& lp = label_[size_t(p)];
      ForNeighbours(p, [&](int32_t q) {
        const int32_t lq = label_[size_t(q)];
        if (dist_[size_t(q)] <= d && lq >= 0) {
          if (lq > 0) {
            if (lp == kMasked) lp = lq;
            else if (lp != lq) lp = kWatershed;
          } else if (lp == kMasked) {
            lp = kWatershed;
          }
        } else if (lq == kMasked && dist_[size_t(q)] == 0) {
          dist_[size_t(q)] = CheckedAdd(d, 1);
          queue_.push_back(q);
        }
      });
    }
  }

  // What the growth did not reach is a new minimum: each plateau of it
  // becomes a basin of its own.
  void NewMinima(const int32_t* first, const int32_t* last) {
    for (const int32_t* it = first; it != last; ++it) {
      const int32_t p = *it;
      dist_[size_t(p)] = 0;
      if (label_[size_t(p)] != kMasked) continue;
      basins_ = CheckedAdd(basins_, 1);
      label_[size_t(p)] = basins_;
      queue_.push_back(p);
      while (!queue_.empty()) {
        ForNeighbours(Pop(), [&](int32_t q) {
          if (label_[size_t(q)] == kMasked) {
            label_[size_t(q)] = basins_;
            queue_.push_back(q);
          }
        });
      }
    }
  }

  int32_t w_, h_;
  std::vector<int32_t> label_;
  std::vector<int32_t> dist_;
  std::deque<int32_t> queue_;
  int32_t basins_ = 0;
};

}  // namespace

void TDIB::Watershed() {
  const uint32_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  CheckedMul(int32_t(w), int32_t(h));  // pixel indices are 32-bit

  Flooding flooding(w, h);
  flooding.Run(SortByHeight(*this));

  SetPixelFormat(pf24bit);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = ScanLine(int32_t(y));
    for (uint32_t x = 0; x < w; ++x)
      if (flooding.IsDrawn(int32_t(y * w + x))) PixelRow<24>::Set(row, x, 255);
  }
}

}  // namespace newvcl32
