// Element, wire and background removal, and the box means they share.
//
//   CalcMeanArea8Bit, CalcMeanArea24Bit   clipped box means into a caller's image
//   RemoveBackground                      light background of a gray page to white
//   RemoveBlackWires, RemoveWhiteWires, RemoveWires
//                                         one-pixel lines and gaps, judged on a copy
//   RemoveIntrusions                      components reaching in from the top or bottom
//   RemoveSmallElements, RemoveLargeElements, RemoveLightElements, RemoveDarkElements
//                                         components painted white by size or weight
//
// Notes
//  1. The box means keep a running sum per column over the window's rows and
//     slide along the row over those column sums; every window sum equals the
//     direct one, so the rounding (halves to even) sees the same numbers.
//  2. The box means check both images: the source and Dest of the same size,
//     both 8-bit (24-bit). Their rows are read and written as bytes, so any
//     other layout would run past the rows.
//  3. The wire passes of a 1-bit image run 64 pixels at a time on the
//     pixel decision tabulated over its eight cases (see WirePasses1Bit).
//  4. Without a caller's list, the element removals take the image's own
//     components straight from the segmentation engine: nothing outside the
//     call could see the list, and a page's background alone holds millions
//     of points. Selected pieces are painted once the segmentation is over.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "analysis/components_engine.h"

namespace newvcl32 {

namespace {


// Round(s / c) with halves to the even neighbour, for s >= 0 and c > 0.
inline int64_t RoundQuotient(int64_t s, int64_t c) {
  const int64_t q = s / c, r2 = (s % c) * 2;
  if (r2 > c || (r2 == c && (q & 1))) return q + 1;
  return q;
}

// Box means of a source of C bytes per pixel into dest, channel by channel.
template <int C>
void BoxMeans(const TDIB& src, TDIB& dest, int32_t W, int32_t H, TPixelFormat format, const char* formatMessage) {
  if (src.PixelFormat() != format || dest.PixelFormat() != format) throw Exception(formatMessage);
  if (dest.Width() != src.Width() || dest.Height() != src.Height()) throw Exception(kSameSize);
  if (src.Width() == 0 || src.Height() == 0) throw EIntOverflow();
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  // Half sizes in 64 bits: W + 1 and x + hw must not wrap for huge windows.
  const int64_t hw = std::max<int64_t>((int64_t(W) + 1) / 2, 1), hh = std::max<int64_t>((int64_t(H) + 1) / 2, 1);
  const size_t rowBytes = size_t(w) * C;

  // Dest may be the source itself: then rows already written must not be
  // read back, so the source is read from a copy.
  std::vector<uint8_t> copy;
  std::vector<const uint8_t*> rows(static_cast<size_t>(h));
  if (&src == &dest) {
    copy.resize(rowBytes * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
      std::copy_n(src.ScanLine(y), rowBytes, copy.data() + rowBytes * size_t(y));
      rows[size_t(y)] = copy.data() + rowBytes * size_t(y);
    }
  } else {
    for (int32_t y = 0; y < h; ++y) rows[size_t(y)] = src.ScanLine(y);
  }

  std::vector<int64_t> colSum(rowBytes, 0), prefix((size_t(w) + 1) * C, 0);
  int32_t top = 0, bottom = -1;  // rows now summed in colSum
  for (int32_t y = 0; y < h; ++y) {
    const int32_t r0 = int32_t(std::max<int64_t>(y - hh, 0)), r1 = int32_t(std::min<int64_t>(y + hh, h - 1));
    while (bottom < r1) {
      const uint8_t* row = rows[size_t(++bottom)];
      for (size_t i = 0; i < rowBytes; ++i) colSum[i] += row[i];
    }
    while (top < r0) {
      const uint8_t* row = rows[size_t(top++)];
      for (size_t i = 0; i < rowBytes; ++i) colSum[i] -= row[i];
    }
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c)
        prefix[size_t(x + 1) * C + c] = prefix[size_t(x) * C + c] + colSum[size_t(x) * C + c];
    const int64_t rowsIn = r1 - r0 + 1;
    uint8_t* out = dest.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t c0 = int32_t(std::max<int64_t>(x - hw, 0)), c1 = int32_t(std::min<int64_t>(x + hw, w - 1));
      const int64_t count = rowsIn * (c1 - c0 + 1);
      for (int c = 0; c < C; ++c) {
        const int64_t sum = prefix[size_t(c1 + 1) * C + c] - prefix[size_t(c0) * C + c];
        if (sum > std::numeric_limits<int32_t>::max()) throw EIntOverflow();  // a 32-bit window sum
        out[size_t(x) * C + c] = uint8_t(RoundQuotient(sum, count));
      }
    }
  }
}

}  // namespace

// ---- Box means --------------------------------------------------------------

void TDIB::CalcMeanArea8Bit(TDIB& Dest, int32_t W, int32_t H) const {
  BoxMeans<1>(*this, Dest, W, H, pf8bit, kNeeds8Bit);
}

void TDIB::CalcMeanArea24Bit(TDIB& Dest, int32_t W, int32_t H) const {
  BoxMeans<3>(*this, Dest, W, H, pf24bit, kNeeds24Bit);
}


// ---- Background ---------------------------------------------------------------

// A pixel whose darkest 4-neighbour is at least its local 9 x 9 mean, or
// which is lighter than four fifths of the level range, is background: it
// turns white and hands the darkness it loses, in equal eighths, to its 8
// neighbours. Passes run in place until one changes nothing (at most 51).
void TDIB::RemoveBackground() {
  if (PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  if (Width() < 2 || Height() < 2) throw EIntOverflow();  // its inner loops end at Width - 2, Height - 2
  const THistoValues histo = CalcHisto(0, 0, 0, 0, gcWeighed);
  int32_t lo = 0, hi = 255;
  while (lo < 255 && histo[size_t(lo)] == 0) ++lo;
  while (hi > 0 && histo[size_t(hi)] == 0) --hi;
  const float limit = float(Extended(hi - lo) / 5 * 4 + lo);

  const int32_t w = int32_t(Width()), h = int32_t(Height());
  TDIB means;
  means.New(w, h, pf8bit, 100, 100);
  CalcMeanArea8Bit(means, 8, 8);

  const int32_t white = GetWhiteValue();
  static constexpr int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
  static constexpr int kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
  constexpr int kMaxPasses = 51;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool changed = false;
    for (int32_t y = 1; y <= h - 2; ++y) {
      const uint8_t* mean = means.ScanLine(y);
      for (int32_t x = 1; x <= w - 2; ++x) {
        uint8_t* row = ScanLine(y);
        const int32_t v = row[x];
        const int32_t mn = std::min({row[x - 1], row[x + 1], ScanLine(y + 1)[x], ScanLine(y - 1)[x]});
        if (!(mn >= mean[x] || float(v) > limit)) continue;
        row[x] = uint8_t(white);
        const float f = float(v - white) / 8;
        if (f == 0) continue;
        for (int k = 0; k < 8; ++k) {
          uint8_t& q = ScanLine(y + kDy[k])[x + kDx[k]];
          q = uint8_t(std::clamp<int64_t>(Round(Extended(q) + f), 0, 255));
        }
        changed = true;
      }
    }
    if (!changed) break;
  }
}

// ---- Wires --------------------------------------------------------------------

namespace {

// The decision of a 1-bit pixel tabulated over its eight cases: bit
// (p << 2 | a << 1 | b) of Changes when it changes, of Sets when it then
// becomes 1.
struct TBitRule {
  uint8_t Changes = 0, Sets = 0;
};

template <class Change>
TBitRule Tabulate(Change change) {
  TBitRule rule;
  for (uint32_t v = 0; v < 8; ++v) {
    uint32_t out = 0;
    if (!change(v >> 2, (v >> 1) & 1, v & 1, out)) continue;
    rule.Changes |= uint8_t(1u << v);
    if (out != 0) rule.Sets |= uint8_t(1u << v);  // as PixelRow<1>::Set stores it
  }
  return rule;
}

// The pixels of 64-pixel words p with neighbours a and b that the rule
// changes; their new bits go to `sets`.
inline uint64_t Apply(const TBitRule& rule, uint64_t p, uint64_t a, uint64_t b, uint64_t& sets) {
  uint64_t changes = 0;
  sets = 0;
  for (uint32_t cases = rule.Changes; cases != 0; cases &= cases - 1) {
    const int v = std::countr_zero(cases);
    const uint64_t in = ((v & 4) ? p : ~p) & ((v & 2) ? a : ~a) & ((v & 1) ? b : ~b);
    changes |= in;
    if (rule.Sets >> v & 1) sets |= in;
  }
  return changes;
}

// A 1-bit row as 64-pixel words, first pixel in the top bit, zeros past
// its used bytes; and back, its used bytes only.
void LoadWords(const uint8_t* row, size_t used, uint64_t* words, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    uint64_t w = 0;
    if (k * 8 + 8 <= used)
      std::memcpy(&w, row + k * 8, 8);
    else
      std::memcpy(&w, row + k * 8, used - k * 8);
    words[k] = __builtin_bswap64(w);
  }
}

void StoreWords(uint8_t* row, size_t used, const uint64_t* words, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const uint64_t w = __builtin_bswap64(words[k]);
    if (k * 8 + 8 <= used)
      std::memcpy(row + k * 8, &w, 8);
    else
      std::memcpy(row + k * 8, &w, used - k * 8);
  }
}

// Pixels [from, to) of a row of words.
uint64_t SpanMask(size_t k, int64_t from, int64_t to) {
  const int64_t lo = std::max<int64_t>(from - int64_t(k) * 64, 0), hi = std::min<int64_t>(to - int64_t(k) * 64, 64);
  if (lo >= hi) return 0;
  const uint64_t top = hi == 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> hi);  // pixels 0 .. hi - 1
  return top & (~uint64_t(0) >> lo);
}

// Both passes of a 1-bit image 64 pixels at a time, judged on the words of
// the image as it was; the same writes as the pixel loop, and the same count
// (a popcount of each word's changes).
int32_t WirePasses1Bit(TDIB& dib, bool horz, bool vert, const TBitRule& rule) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  const size_t used = (size_t(w) + 7) / 8, count = (size_t(w) + 63) / 64;
  std::vector<uint64_t> was(count * size_t(h)), row(count);
  for (int32_t y = 0; y < h; ++y) LoadWords(dib.ScanLine(y), used, was.data() + count * size_t(y), count);
  int32_t writes = 0;
  const auto write = [&](int32_t y, const std::vector<uint64_t>& changes, const std::vector<uint64_t>& sets) {
    LoadWords(dib.ScanLine(y), used, row.data(), count);
    for (size_t k = 0; k < count; ++k) {
      row[k] = (row[k] & ~changes[k]) | (sets[k] & changes[k]);
      writes += int32_t(std::popcount(changes[k]));
    }
    StoreWords(dib.ScanLine(y), used, row.data(), count);
  };
  std::vector<uint64_t> changes(count), sets(count), inner(count), all(count);
  for (size_t k = 0; k < count; ++k) {
    inner[k] = SpanMask(k, 1, int64_t(w) - 1);
    all[k] = SpanMask(k, 0, w);
  }
  if (vert) {
    for (int32_t y = 0; y < h; ++y) {
      const uint64_t* p = was.data() + count * size_t(y);
      for (size_t k = 0; k < count; ++k) {
        const uint64_t left = p[k] >> 1 | (k > 0 ? p[k - 1] << 63 : 0);
        const uint64_t right = p[k] << 1 | (k + 1 < count ? p[k + 1] >> 63 : 0);
        changes[k] = Apply(rule, p[k], left, right, sets[k]) & inner[k];
      }
      write(y, changes, sets);
    }
  }
  if (horz) {
    for (int32_t y = 1; y <= h - 2; ++y) {
      const uint64_t* p = was.data() + count * size_t(y);
      const uint64_t* above = p - count;
      const uint64_t* below = p + count;
      for (size_t k = 0; k < count; ++k) changes[k] = Apply(rule, p[k], above[k], below[k], sets[k]) & all[k];
      write(y, changes, sets);
    }
  }
  return writes;
}

// Runs the vertical pass (each pixel against its left and right neighbour)
// and then the horizontal one (upper and lower), judging on a copy taken
// before either, so no write influences a test. `change(p, a, b, out)`
// decides; every write counts, so a pixel changed by both passes counts twice.
// 1-bit images go through the same decision tabulated, a word at a time.
template <class Change>
int32_t WirePasses(TDIB& dib, bool horz, bool vert, Change change) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  vert = vert && w >= 3;
  horz = horz && h >= 3;
  if (!vert && !horz) return 0;
  if (dib.BitCount() == 1) return WirePasses1Bit(dib, horz, vert, Tabulate(change));
  const std::unique_ptr<TDIB> copy = dib.Duplicate();
  int32_t writes = 0;
  DispatchBitCount(dib.BitCount(), [&](auto px) {
    uint32_t out = 0;
    if (vert) {
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* ref = copy->ScanLine(y);
        uint8_t* row = dib.ScanLine(y);
        for (int32_t x = 1; x <= w - 2; ++x)
          if (change(px.Get(ref, uint32_t(x)), px.Get(ref, uint32_t(x - 1)), px.Get(ref, uint32_t(x + 1)), out)) {
            px.Set(row, uint32_t(x), out);
            ++writes;
          }
      }
    }
    if (horz) {
      for (int32_t y = 1; y <= h - 2; ++y) {
        const uint8_t* up = copy->ScanLine(y - 1);
        const uint8_t* ref = copy->ScanLine(y);
        const uint8_t* down = copy->ScanLine(y + 1);
        uint8_t* row = dib.ScanLine(y);
        for (int32_t x = 0; x < w; ++x)
          if (change(px.Get(ref, uint32_t(x)), px.Get(up, uint32_t(x)), px.Get(down, uint32_t(x)), out)) {
            px.Set(row, uint32_t(x), out);
            ++writes;
          }
      }
    }
  });
  return writes;
}

}  // namespace

int32_t TDIB::RemoveBlackWires(bool Horz, bool Vert) {
  const uint32_t white = uint32_t(GetWhiteValue());
  return WirePasses(*this, Horz, Vert, [white](uint32_t p, uint32_t a, uint32_t b, uint32_t& out) {
    out = white;
    return p != white && a == white && b == white;
  });
}

int32_t TDIB::RemoveWhiteWires(bool Horz, bool Vert) {
  const uint32_t black = uint32_t(GetBlackValue());
  return WirePasses(*this, Horz, Vert, [black](uint32_t p, uint32_t a, uint32_t b, uint32_t& out) {
    out = black;
    return p != black && a == black && b == black;
  });
}

// A pixel unlike both neighbours takes the left (vertical pass) or upper
// (horizontal pass) neighbour's value.
int32_t TDIB::RemoveWires(bool Horz, bool Vert) {
  return WirePasses(*this, Horz, Vert, [](uint32_t p, uint32_t a, uint32_t b, uint32_t& out) {
    out = a;
    return p != a && p != b;
  });
}

// ---- Components -----------------------------------------------------------------

// Components reaching into the page from its top or bottom edge that keep
// less than a third of their box inside the core band are filled white.
int32_t TDIB::RemoveIntrusions(double MaxPenetrationPercentFromBorder) {
  const double p = std::min(MaxPenetrationPercentFromBorder, 49.0);
  TBlobList blobs;
  SegmentBlob(ctFull, 0, 0, 0, &blobs, -1);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const int32_t margin = int32_t(Round(Extended(h) * p / 100));
  const TRect band{0, margin, w - 1, h - margin};
  const uint32_t white = uint32_t(GetWhiteValue());
  int32_t removed = 0;
  for (int32_t i = 0; i < blobs.Count(); ++i) {
    TBlobItem& blob = *blobs.GetItem(i);
    const TRect& b = blob.Rect;
    const TRect in{std::max(b.Left, band.Left), std::max(b.Top, band.Top), std::min(b.Right, band.Right),
                   std::min(b.Bottom, band.Bottom)};
    if (in.Right > in.Left && in.Bottom > in.Top) {
      const int32_t inside = CheckedMul(in.Right - in.Left + 1, in.Bottom - in.Top + 1);
      const int32_t whole = CheckedMul(b.Right - b.Left + 1, b.Bottom - b.Top + 1);
      if (inside >= whole / 3) continue;
    }
    if (b.Top == 0 || b.Bottom == h - 1) {
      FillRect(b, white);
      removed = CheckedAdd(removed, blob.Points.Count());
    }
  }
  return removed;
}

namespace {

int32_t BoxWidth(const TRect& r) { return r.Right - r.Left + 1; }
int32_t BoxHeight(const TRect& r) { return r.Bottom - r.Top + 1; }

// Paints white every item of a caller's list that `selected` picks: its box,
// or its own pixels (which the item must hold).
template <class Selected>
void PaintListed(TDIB& dib, const TBlobList& list, bool boundBoxes, Selected selected) {
  const uint32_t white = uint32_t(dib.GetWhiteValue());
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TBlobItem& item = *list.GetItem(i);
    if (!selected(item.Rect, item.Wheight)) continue;
    if (boundBoxes) dib.FillRect(item.Rect, white);
    else dib.DrawBlob(item, white);
  }
}

// The same over the image's own 8-connected components of `color`, which
// need no list: the selected boxes (or pixels) are gathered in component
// order and painted once the segmentation is over.
template <class Selected>
void PaintOwn(TDIB& dib, uint32_t color, bool boundBoxes, Selected selected) {
  if (dib.PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  std::vector<TRect> boxes;
  std::vector<TPoint> pixels;
  components::ForEachFullConnected(dib, color, [&](const std::vector<TPoint>& points) {
    TRect box{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 0, 0};
    for (const TPoint& p : points) {
      box.Left = std::min(box.Left, p.X);
      box.Top = std::min(box.Top, p.Y);
      box.Right = std::max(box.Right, p.X);
      box.Bottom = std::max(box.Bottom, p.Y);
    }
    if (!selected(box, int32_t(points.size()))) return;
    if (boundBoxes) boxes.push_back(box);
    else pixels.insert(pixels.end(), points.begin(), points.end());
  });
  const uint32_t white = uint32_t(dib.GetWhiteValue());
  for (const TRect& box : boxes) dib.FillRect(box, white);
  for (const TPoint& p : pixels) PixelRow<1>::Set(dib.ScanLine(p.Y), uint32_t(p.X), white);
}

uint32_t ResolveColor(const TDIB& dib, int32_t color) {
  return uint32_t(color == -1 ? dib.GetBlackValue() : color);
}

}  // namespace

// A caller's list is used as it is and stays the caller's; without one, the
// image's own components are taken.
void TDIB::RemoveSmallElements(int32_t WidthLimit, int32_t HeightLimit, int32_t Color, bool BoundBoxes,
                               TBlobList* BlobList) {
  const auto small = [&](const TRect& r, int32_t) { return BoxWidth(r) <= WidthLimit && BoxHeight(r) <= HeightLimit; };
  if (BlobList) PaintListed(*this, *BlobList, BoundBoxes, small);
  else PaintOwn(*this, ResolveColor(*this, Color), BoundBoxes, small);
}

void TDIB::RemoveLargeElements(int32_t WidthLimit, int32_t HeightLimit, int32_t Color, bool BoundBoxes,
                               TBlobList* BlobList) {
  TBlobList own;
  if (BlobList == nullptr) {
    constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
    SegmentBlob2(WidthLimit, HeightLimit, 0, kMaxInt, kMaxInt, kMaxInt, &own, TRect{0, 0, 0, 0});
    BlobList = &own;
  }
  PaintListed(*this, *BlobList, BoundBoxes,
              [&](const TRect& r, int32_t) { return BoxWidth(r) > WidthLimit && BoxHeight(r) > HeightLimit; });
}

void TDIB::RemoveLightElements(int32_t WeightLimit, bool BoundBoxes, TBlobList* BlobList) {
  const auto light = [&](const TRect&, int32_t weight) { return weight > 0 && weight <= WeightLimit; };
  if (BlobList) PaintListed(*this, *BlobList, BoundBoxes, light);
  else PaintOwn(*this, uint32_t(GetBlackValue()), BoundBoxes, light);
}

void TDIB::RemoveDarkElements(int32_t WeightLimit, bool BoundBoxes, TBlobList* BlobList) {
  const auto dark = [&](const TRect&, int32_t weight) { return weight >= WeightLimit; };
  if (BlobList) PaintListed(*this, *BlobList, BoundBoxes, dark);
  else PaintOwn(*this, uint32_t(GetBlackValue()), BoundBoxes, dark);
}

}  // namespace newvcl32
