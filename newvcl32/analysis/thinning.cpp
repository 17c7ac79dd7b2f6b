// Thinning, thickening and outline of two-level images, in place.
//
//   ThinCHR   layer peeling with pruning; can hand back each skeleton pixel's layer
//   Thin      parallel two-sub-iteration thinning, optionally keeping only the
//             pixels 8-connection needs
//   Thick     every black pixel blackens the square of a radius around it
//   Outline   keeps the black pixels that touch white
//
// Notes
//  1. Black and white are the image's own values; every result is written
//     back with those two values, so either 1-bit palette polarity works.
//  2. ThinCHR's peeling and codes read a neighbour outside the image as the
//     pixel's own value. Its 3 x 3 indicator matrix, from which the pruning
//     and the corner clean-up judge a pixel, leaves the outside clear: with
//     the outside set, a line along the image's edge looks like a corner
//     and loses its pixels next to the corner and its ends.
//  3. ThinCHR ends its peeling when a layer after the first removes no pixel:
//     every later layer would repeat it unchanged (an image black to its
//     edges has interior pixels in every layer). The pixels still inside at
//     that point are labelled with that layer and kept.
//  4. ThinCHR walks only the pixels not white at the start, kept in row order
//     and dropped as they are peeled away; white pixels never change.
//  5. Thin works on a byte per pixel with a white frame; it visits only the
//     black pixels left, and judges a pixel by its 8-neighbour code through
//     one table per sub-iteration.
//  6. Thick and Outline work on whole words of 64 pixels (analysis/BitRows.h).
//     Thick spreads along rows and then along columns by doubling spans, so
//     a radius r costs about log2(r) passes per direction. On images of more
//     than one bit the pixels Thick does not blacken become white.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "DIBUnit.h"
#include "analysis/BitRows.h"

namespace newvcl32 {

using bitrows::FromHigher;
using bitrows::FromLower;
using bitrows::MaskImage;

namespace {

void RequireRowsAndColumns(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();  // Width - 1, Height - 1 of nothing
}

// ---- ThinCHR -------------------------------------------------------------------

// Neighbour order of the transition count: NW, N, NE, E, SE, S, SW, W.
constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
enum { NW, N, NE, E, SE, S, SW, W };

// One work plane of ThinCHR with the "outside is the pixel's own value" rule.
template <class T>
class Plane {
public:
  Plane(int32_t w, int32_t h) : w_(w), h_(h), v_(size_t(w) * size_t(h), T(0)) {}
  T& at(int32_t x, int32_t y) { return v_[size_t(y) * size_t(w_) + size_t(x)]; }
  T at(int32_t x, int32_t y) const { return v_[size_t(y) * size_t(w_) + size_t(x)]; }
  // The eight neighbours in NW .. W order; outside the image `outside`, by
  // default the pixel's own value.
  void Neighbours(int32_t x, int32_t y, int32_t (&n)[8], int32_t outside = -1) const {
    const int32_t own = outside < 0 ? int32_t(at(x, y)) : outside;
    if (x > 0 && y > 0 && x + 1 < w_ && y + 1 < h_) {
      for (int k = 0; k < 8; ++k) n[k] = at(x + kDx[k], y + kDy[k]);
      return;
    }
    for (int k = 0; k < 8; ++k) {
      const int32_t nx = x + kDx[k], ny = y + kDy[k];
      n[k] = nx < 0 || ny < 0 || nx >= w_ || ny >= h_ ? own : at(nx, ny);
    }
  }

private:
  int32_t w_, h_;
  std::vector<T> v_;
};

// Changes between zero and nonzero going once around NW .. W and back.
int Transitions(const int32_t (&n)[8]) {
  int t = 0;
  for (int k = 0; k < 8; ++k) t += (n[k] != 0) != (n[(k + 1) & 7] != 0);
  return t;
}

// The peeling's deletion rule: one run of nonzero neighbours, and not all
// four direct neighbours set.
bool Deletable(const int32_t (&n)[8]) {
  return Transitions(n) == 2 && !(n[N] && n[W] && n[S] && n[E]);
}

// The pixels of A that are not 0, in row order. Pixels only ever leave it.
using LivePixels = std::vector<TPoint>;

// Forward and backward walks over the live pixels.
template <class F>
void Forward(const LivePixels& live, F f) {
  for (const TPoint& p : live) f(p.X, p.Y);
}
template <class F>
void Backward(const LivePixels& live, F f) {
  for (auto it = live.rbegin(); it != live.rend(); ++it) f(it->X, it->Y);
}

// Peels the shapes of A layer by layer, labelling into L.
void Peel(Plane<int16_t>& A, Plane<uint16_t>& L, LivePixels& live) {
  int32_t n[8];
  for (int32_t k = 1;; ++k) {
    const int32_t m = k == 1 ? 4 : 2;
    const uint16_t label = CheckedCast<uint16_t>(k);
    bool interior = false;
    Forward(live, [&](int32_t x, int32_t y) {
      A.Neighbours(x, y, n);
      if (std::all_of(std::begin(n), std::end(n), [](int32_t v) { return v != 0; })) {
        A.at(x, y) = int16_t(m + 1);
        interior = true;
      } else if (L.at(x, y) == 0) {
        L.at(x, y) = label;
      }
    });
    if (!interior) return;

    Forward(live, [&](int32_t x, int32_t y) {
      int16_t& a = A.at(x, y);
      if (a > m) return;
      A.Neighbours(x, y, n);
      a = int16_t(std::max({int32_t(a), n[NW] - 1, n[N] - 1, n[NE] - 1, n[W] - 1}));
    });
    Backward(live, [&](int32_t x, int32_t y) {
      int16_t& a = A.at(x, y);
      if (a >= m) return;
      A.Neighbours(x, y, n);
      a = int16_t(std::max({int32_t(a), n[E] - 1, n[SE] - 1, n[S] - 1, n[SW] - 1}));
    });

    bool deleted = false;
    Forward(live, [&](int32_t x, int32_t y) {
      int16_t& a = A.at(x, y);
      if (a < 2 || a > m) return;
      A.Neighbours(x, y, n);
      if (Deletable(n)) {
        a = 0;
        L.at(x, y) = 0;
        deleted = true;
      }
    });
    Backward(live, [&](int32_t x, int32_t y) {
      int16_t& a = A.at(x, y);
      if (a < 2) return;
      if (a > m) {
        a = 1;
        return;
      }
      A.Neighbours(x, y, n);
      if (Deletable(n)) {
        a = 0;
        L.at(x, y) = 0;
        deleted = true;
      } else {
        a = 1;
      }
    });
    if (deleted) std::erase_if(live, [&](const TPoint& p) { return A.at(p.X, p.Y) == 0; });

    if (!deleted && k > 1) {
      // Every further layer would be this one again: keep what is left.
      Forward(live, [&](int32_t x, int32_t y) {
        if (L.at(x, y) == 0) L.at(x, y) = label;
      });
      return;
    }
  }
}

// The 3 x 3 indicator matrix sees only the image: its entries outside are
// clear, so a line along the image's edge reads as a line, not as a corner
// or a spur. The pruning takes its transition count from the matrix too.
template <class T>
void IndicatorMatrix(const Plane<T>& p, int32_t x, int32_t y, int32_t (&n)[8]) {
  p.Neighbours(x, y, n, 0);
}

// Pruning on the neighbourhood codes: spurs and steps of the skeleton go.
void Prune(Plane<uint8_t>& C, Plane<uint16_t>& L, const LivePixels& live) {
  int32_t n[8];
  for (const TPoint& p : live) {
    const int32_t x = p.X, y = p.Y;
    const int32_t c = C.at(x, y);
    if (c == 0) continue;
    C.Neighbours(x, y, n);
    if (std::all_of(std::begin(n), std::end(n), [c](int32_t v) { return c >= v; })) continue;
    IndicatorMatrix(C, x, y, n);
    const int t = Transitions(n);
    bool m[8];
    for (int k = 0; k < 8; ++k) m[k] = n[k] != 0;
    if (m[N] && m[E] && m[S] && m[W]) continue;
    const int direct = m[N] + m[E] + m[S] + m[W];
    bool remove = false;
    switch (t) {
      case 2: remove = std::count(std::begin(m), std::end(m), true) != 1; break;
      case 4: {
        const int open = (m[N] && m[W] && !m[NW]) + (m[N] && m[E] && !m[NE]) + (m[S] && m[E] && !m[SE]) +
                         (m[S] && m[W] && !m[SW]);
        remove = open == 1 && direct < 3;
        break;
      }
      case 6: remove = direct == 3; break;
      default: break;
    }
    if (remove) {
      C.at(x, y) = 0;
      L.at(x, y) = 0;
    }
  }
}

// Corner clean-up on the labels: the inner pixel of an L-shaped step goes.
void CleanCorners(Plane<uint16_t>& L, const LivePixels& live) {
  int32_t n[8];
  for (const TPoint& p : live) {
    const int32_t x = p.X, y = p.Y;
    if (L.at(x, y) == 0) continue;
    L.Neighbours(x, y, n);
    if (n[N] && n[E] && n[S] && n[W]) continue;
    IndicatorMatrix(L, x, y, n);
    bool m[8];
    for (int k = 0; k < 8; ++k) m[k] = n[k] != 0;
    if ((m[E] && m[S] && !(!m[N] && !m[W] && m[NW])) || (m[W] && m[S] && !(!m[N] && !m[E] && m[NE])) ||
        (m[W] && m[N] && !(!m[E] && !m[S] && m[SE])) || (m[N] && m[E] && !(!m[W] && !m[S] && m[SW])))
      L.at(x, y) = 0;
  }
}

// ---- Thin --------------------------------------------------------------------

// Neighbour code bits, P2 .. P9 = N, NE, E, SE, S, SW, W, NW as bits 0 .. 7.
struct ZhangSuenTables {
  std::array<uint8_t, 256> first{}, second{};
  ZhangSuenTables() {
    for (int code = 0; code < 256; ++code) {
      int p[10];
      for (int k = 0; k < 8; ++k) p[k + 2] = (code >> k) & 1;
      const int b = p[2] + p[3] + p[4] + p[5] + p[6] + p[7] + p[8] + p[9];
      int a = 0;
      for (int k = 2; k <= 9; ++k) a += p[k] == 0 && p[k == 9 ? 2 : k + 1] == 1;
      const bool common = b >= 2 && b <= 6 && a == 1;
      first[size_t(code)] = common && p[2] * p[4] * p[6] == 0 && p[4] * p[6] * p[8] == 0;
      second[size_t(code)] = common && p[2] * p[4] * p[8] == 0 && p[2] * p[6] * p[8] == 0;
    }
  }
};

// Entry [r][c]: 255 keeps the pixel, 0 and 1 whiten it.
// r = NW x 8 + W x 4 + SW x 2 + S, c = SE x 8 + E x 4 + NE x 2 + N.
constexpr uint8_t kConnection[16][16] = {
    {255, 255, 255, 1, 255, 0, 1, 1, 255, 255, 255, 255, 1, 0, 1, 1},
    {255, 255, 255, 255, 0, 255, 0, 0, 1, 255, 255, 255, 1, 0, 1, 1},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {1, 255, 255, 255, 0, 0, 0, 0, 1, 255, 255, 255, 1, 0, 1, 1},
    {255, 0, 255, 0, 255, 255, 255, 0, 255, 255, 255, 255, 255, 0, 255, 0},
    {0, 255, 255, 0, 255, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255},
    {1, 0, 255, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255, 0, 255, 0},
    {1, 0, 255, 0, 0, 255, 0, 255, 1, 0, 255, 0, 1, 255, 1, 255},
    {255, 1, 255, 1, 255, 0, 255, 1, 255, 255, 255, 255, 255, 0, 255, 1},
    {255, 255, 255, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255, 0, 255, 1},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255, 0, 255, 0},
    {1, 1, 255, 1, 255, 0, 255, 1, 255, 255, 255, 255, 255, 0, 255, 1},
    {0, 0, 255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255},
    {1, 1, 255, 1, 255, 0, 255, 1, 255, 255, 255, 255, 255, 0, 255, 0},
    {1, 1, 255, 1, 0, 255, 0, 255, 1, 1, 255, 0, 1, 255, 0, 255},
};

// ---- Thick -------------------------------------------------------------------

// Each row's bits spread r pixels both ways.
void SpreadRows(MaskImage& m, int64_t r) {
  const uint32_t words = m.Words();
  std::vector<uint64_t> a(words), b(words);
  for (uint32_t y = 0; y < m.Height(); ++y) {
    uint64_t* row = m.Row(y);
    for (int64_t span = 0; span < r;) {
      const int64_t t = std::min(span + 1, r - span);
      bitrows::ShiftFromHigher(row, a.data(), words, uint64_t(t), 0);
      bitrows::ShiftFromLower(row, b.data(), words, uint64_t(t), 0);
      for (uint32_t i = 0; i < words; ++i) row[i] |= a[i] | b[i];
      span += t;
    }
    m.FillTail(row);
  }
}

// Each column's bits spread r rows both ways.
void SpreadColumns(MaskImage& m, int64_t r) {
  const uint32_t words = m.Words(), h = m.Height();
  MaskImage prev = m;
  for (int64_t span = 0; span < r;) {
    const int64_t t = std::min(span + 1, r - span);
    for (uint32_t y = 0; y < h; ++y) {
      uint64_t* out = m.Row(y);
      if (int64_t(y) >= t) {
        const uint64_t* up = prev.Row(uint32_t(int64_t(y) - t));
        for (uint32_t i = 0; i < words; ++i) out[i] |= up[i];
      }
      if (int64_t(y) + t < int64_t(h)) {
        const uint64_t* down = prev.Row(uint32_t(int64_t(y) + t));
        for (uint32_t i = 0; i < words; ++i) out[i] |= down[i];
      }
    }
    span += t;
    if (span < r) prev = m;
  }
}

}  // namespace

// ---- ThinCHR -----------------------------------------------------------------

void TDIB::ThinCHR(TDIB* Labels) {
  RequireRowsAndColumns(*this);
  const int32_t w = CheckedCast<int32_t>(Width()), h = CheckedCast<int32_t>(Height());
  const uint32_t white = uint32_t(GetWhiteValue()), black = uint32_t(GetBlackValue());

  Plane<int16_t> A(w, h);
  Plane<uint16_t> L(w, h);
  Plane<uint8_t> C(w, h);
  LivePixels live;
  DispatchBitCount(BitCount(), [&](auto px) {
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = ScanLine(y);
      for (int32_t x = 0; x < w; ++x)
        if (px.Get(row, uint32_t(x)) != white) {
          A.at(x, y) = 1;
          live.push_back(TPoint{x, y});
        }
    }
  });

  Peel(A, L, live);

  int32_t n[8];
  const auto on = [](int32_t v) { return v != 0 ? 1 : 0; };
  Forward(live, [&](int32_t x, int32_t y) {
    A.Neighbours(x, y, n);
    C.at(x, y) = uint8_t(2 * (on(n[W]) + on(n[N])) + on(n[E]) + on(n[S]) + 1);
  });
  Prune(C, L, live);
  CleanCorners(L, live);

  DispatchBitCount(BitCount(), [&](auto px) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = ScanLine(y);
      for (int32_t x = 0; x < w; ++x) px.Set(row, uint32_t(x), L.at(x, y) >= 1 ? black : white);
    }
  });

  if (Labels) {
    Labels->New(w, h, pf16bit, XResolution(), YResolution());
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = Labels->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) PixelRow<16>::Set(row, uint32_t(x), L.at(x, y));
    }
  }
}

// ---- Thin --------------------------------------------------------------------

void TDIB::Thin(bool Retain8Connection) {
  const uint32_t w = Width(), h = Height();
  if (w == 0 || h == 0) return;
  const uint32_t white = uint32_t(GetWhiteValue()), black = uint32_t(GetBlackValue());
  const size_t pw = size_t(w) + 2;
  std::vector<uint8_t> P(pw * (size_t(h) + 2), 0);
  std::vector<size_t> live;  // the black pixels of P
  DispatchBitCount(BitCount(), [&](auto px) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = ScanLine(int32_t(y));
      uint8_t* p = &P[(y + 1) * pw + 1];
      for (uint32_t x = 0; x < w; ++x)
        if (px.Get(row, x) == black) {
          p[x] = 1;
          live.push_back(size_t(p + x - P.data()));
        }
    }
  });

  // Offsets of P2 .. P9 (N, NE, E, SE, S, SW, W, NW).
  const std::ptrdiff_t sw = std::ptrdiff_t(pw);
  const std::ptrdiff_t off[8] = {-sw, -sw + 1, 1, sw + 1, sw, sw - 1, -1, -sw - 1};
  const auto code = [&](size_t i) {
    const uint8_t* c = P.data() + i;
    unsigned v = 0;
    for (int k = 0; k < 8; ++k) v |= unsigned(c[off[k]]) << k;
    return v;
  };

  static const ZhangSuenTables tables;
  std::vector<size_t> marked;
  for (;;) {
    size_t whitened = 0;
    for (const auto* table : {&tables.first, &tables.second}) {
      marked.clear();
      for (size_t i : live)
        if ((*table)[code(i)]) marked.push_back(i);
      for (size_t i : marked) P[i] = 0;
      whitened += marked.size();
      if (!marked.empty()) std::erase_if(live, [&](size_t i) { return P[i] == 0; });
    }
    if (whitened == 0) break;
  }

  if (Retain8Connection && w >= 3 && h >= 3) {
    // Inner pixels of the image: rows and columns 2 .. n - 1 of P.
    for (uint32_t y = 2; y <= h - 1; ++y) {
      uint8_t* p = &P[y * pw];
      for (uint32_t x = 2; x <= w - 1; ++x) {
        if (!p[x]) continue;
        const uint8_t* up = p - pw;
        const uint8_t* down = p + pw;
        const unsigned r = up[x - 1] * 8u + p[x - 1] * 4u + down[x - 1] * 2u + down[x];
        const unsigned c = down[x + 1] * 8u + p[x + 1] * 4u + up[x + 1] * 2u + up[x];
        if (kConnection[r][c] != 255) p[x] = 0;
      }
    }
  }

  DispatchBitCount(BitCount(), [&](auto px) {
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* row = ScanLine(int32_t(y));
      const uint8_t* p = &P[(y + 1) * pw + 1];
      for (uint32_t x = 0; x < w; ++x) px.Set(row, x, p[x] ? black : white);
    }
  });
}

// ---- Thick -------------------------------------------------------------------

void TDIB::Thick(int32_t Radius) {
  if (Radius < 0) throw ERangeError();
  // The padded extent of the image must stay a 32-bit size.
  CheckedAdd<int32_t>(CheckedCast<int32_t>(Width()), CheckedMul<int32_t>(2, Radius));
  CheckedAdd<int32_t>(CheckedCast<int32_t>(Height()), CheckedMul<int32_t>(2, Radius));
  if (Radius == 0 || Width() == 0 || Height() == 0) return;
  const uint32_t black = uint32_t(GetBlackValue());
  // A 1-bit image's other pixels take the other index; deeper images' take white.
  const uint32_t other = BitCount() == 1 ? (black ^ 1u) : uint32_t(GetWhiteValue());
  MaskImage m = MaskImage::Of(*this, black, false);
  SpreadRows(m, Radius);
  SpreadColumns(m, Radius);
  m.WriteTwoLevel(*this, black, other);
}

// ---- Outline -----------------------------------------------------------------

void TDIB::Outline(bool NoStrong) {
  RequireRowsAndColumns(*this);
  const uint32_t white = uint32_t(GetWhiteValue()), black = uint32_t(GetBlackValue());
  const MaskImage B = MaskImage::Of(*this, black, false);
  const MaskImage Wt = MaskImage::Of(*this, white, true);  // the outside counts as white
  MaskImage r(B.Width(), B.Height(), false);
  const uint32_t words = B.Words(), h = B.Height();
  const std::vector<uint64_t> outside(words, ~uint64_t(0));
  const uint64_t fill = ~uint64_t(0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint64_t* up = y > 0 ? Wt.Row(y - 1) : outside.data();
    const uint64_t* cur = Wt.Row(y);
    const uint64_t* down = y + 1 < h ? Wt.Row(y + 1) : outside.data();
    const uint64_t* b = B.Row(y);
    uint64_t* out = r.Row(y);
    for (uint32_t i = 0; i < words; ++i) {
      uint64_t touch = up[i] | down[i] | FromHigher(cur, i, words, fill) | FromLower(cur, i, fill);
      if (!NoStrong)
        touch |= FromHigher(up, i, words, fill) | FromLower(up, i, fill) | FromHigher(down, i, words, fill) |
                 FromLower(down, i, fill);
      out[i] = b[i] & touch;
    }
  }
  r.WriteTwoLevel(*this, black, white);
}

}  // namespace newvcl32
