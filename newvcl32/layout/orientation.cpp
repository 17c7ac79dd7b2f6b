// Orientation and inversion: whether a page is a negative, and by how many
// quarter turns its text lies turned from upright.
//
//   DetectInversion, AutoInvert        more than half of the pixels black
//   DetectOrientation, AutoOrient      text lines read as the page lies and
//                                      turned a quarter turn
//   DetectOrientationHandwritten       long white runs and profile slopes
//   DetectOrientationOld               shapes of tile profiles
//   CountHSimilarPixels, CountVSimilarPixels   runs of equal raw pixel values
//   ReadingOrderExchangePermutation    the order TBlobList's reading-order
//                                      exchange sort gives, without its
//                                      passes over the whole list
//
// Notes
//  1. An orientation is the clockwise turn of the content from upright: 90
//     is undone by Rotate270, 270 by Rotate90.
//  2. The two text detectors read a 1-bit working image: the image itself
//     when it is 1-bit and already deskewed, else a copy, binarised by Otsu's
//     level and deskewed unless the caller says it is free of skew.
//  3. DetectOrientation reads each pass the same way with a few deliberate
//     differences the callers are tuned to: the upright pass lets a
//     character join a line across a gap as wide as the line is high, drops
//     short lines before merging and only those under half the largest
//     character; the turned pass joins across the character's own height
//     only and drops, after merging, every line under the largest character.
//  4. A page without a long white run in one direction gives that
//     direction an average run of 0 in the handwritten detector, so that the
//     other direction decides.
//  5. Each pass reads the characters in the order the exchange sort of
//     TBlobList::SortByReadingOrder leaves them, the upright pass from the
//     segmentation's order and the turned pass from the upright result. Its
//     comparison is not transitive, so that starting order is part of the
//     result.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DIBUnit.h"
#include "layout/ReadingOrder.h"

namespace newvcl32 {

namespace {

int32_t RoundInt(Extended v) { return CheckedCast<int32_t>(Round(v)); }

// The 1-bit working image of note 2; a copy is kept in `copy`.
const TDIB& TextWorkImage(const TDIB& dib, bool alreadyDeskewed, std::unique_ptr<TDIB>& copy) {
  if (dib.PixelFormat() == pf1bit && alreadyDeskewed) return dib;
  copy = dib.Duplicate();
  if (copy->PixelFormat() != pf1bit) copy->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
  if (!alreadyDeskewed) copy->AutoDeskew(5.0, 0.0, 0, 0, -1, true);
  return *copy;
}

// Long white runs along the rows (`rows`) or the columns of a 1-bit image:
// their number and total length.
void WhiteRuns(const TDIB& dib, bool rows, int32_t minRun, int64_t& runs, int64_t& sum) {
  const int32_t white = dib.GetWhiteValue();
  CheckedSub<uint32_t>(rows ? dib.Width() : dib.Height(), 1);
  const int32_t lines = int32_t(CheckedSub<uint32_t>(rows ? dib.Height() : dib.Width(), 1)) + 1;
  const int32_t length = int32_t(rows ? dib.Width() : dib.Height());
  runs = sum = 0;
  for (int32_t i = 0; i < lines; ++i) {
    bool isWhite = (rows ? dib.GetPixelValue(0, i) : dib.GetPixelValue(i, 0)) == white;
    for (int32_t p = 0; p < length;) {
      const int32_t c = rows ? dib.CountHSimilarPixels(p, i, 1) : dib.CountVSimilarPixels(i, p, 1);
      if (isWhite && c > minRun) {
        ++runs;
        sum += c;
      }
      p += c;
      isWhite = !isWhite;
    }
  }
}

// Peak analysis of DetectOrientationOld on profile p of n entries: for every
// band of entries >= mm at least 2 mm long and closed by a lower entry, the
// mass before the first half's peak against the mass after the second
// half's peak.
void ProfileShape(const int32_t* p, int32_t n, int32_t mm, int32_t& first, int32_t& second) {
  // Index of the first largest entry of p[from .. to]; 0 when none is above 0.
  auto peak = [p](int32_t from, int32_t to) {
    int32_t at = 0, best = 0;
    for (int32_t i = from; i <= to; ++i)
      if (p[i] > best) {
        best = p[i];
        at = i;
      }
    return at;
  };
  auto sum = [p](int32_t from, int32_t to) {
    int64_t s = 0;
    for (int32_t i = from; i <= to; ++i) s += p[i];
    return s;
  };
  int32_t start = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] >= mm) {
      if (start < 0) start = i;
      continue;
    }
    if (start < 0) continue;
    const int32_t s = start, k = i - start;
    start = -1;
    if (k < 2 * mm) continue;
    const int32_t m1 = peak(s, s + k / 2 - 1), m2 = peak(s + k / 2, s + k - 1);
    if (m1 <= 0 || m2 <= 0) continue;
    const int64_t s1 = sum(s, m1 - 1), s2 = sum(m1, m2), s3 = sum(m2 + 1, s + k - 1);
    if (s2 > s1 && s2 > s3) {
      if (s1 > s3) ++first;
      if (s1 < s3) ++second;
    }
  }
}

// Gaps of a tile profile: the zero runs after marking entries above
// `threshold` as ink.
int32_t ProfileGaps(int32_t* p, int32_t n, int32_t threshold) {
  TDIB::RasterizeHist(p, n, threshold, 0, 1);
  PIntArray runs;
  int32_t count = 0;
  TDIB::QuantizeBiLevelHist(p, n, runs, count);
  int32_t gaps = 0;
  for (int32_t i = 0; i < count; ++i) gaps += runs[size_t(i)] < 0;
  return gaps;
}


// What the text detector reads of a character: its box, ink and centre.
struct TCharBlob {
  TRect Rect;
  int32_t Wheight;
  int32_t XCentroid;
  int32_t YCentroid;
};

// What one reading pass of DetectOrientation concludes.
struct TextPass {
  double joinPct = 0;
  double avgGap = 0;
  bool upsideDown = false;
};

constexpr double kNoGap = 2147483647.0;

// The characters in reading order: the exchange sort of TBlobList, started
// from the order they are given in (note 5).
void SortByReadingOrder(std::vector<TCharBlob>& blobs) {
  std::vector<TRect> rects(blobs.size());
  for (size_t i = 0; i < blobs.size(); ++i) rects[i] = blobs[i].Rect;
  const std::vector<int32_t> order = ReadingOrderExchangePermutation(rects);
  std::vector<TCharBlob> sorted(blobs.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = blobs[size_t(order[i])];
  blobs.swap(sorted);
}

// One pass over the characters of a page W x H at xdpi x ydpi, already in
// reading order (note 3): characters joined into lines, then the score of
// alignments, ink centre and accent marks; S >= 2 reads as upside down. The
// character height comes from `heights`, in its own order.
TextPass ReadTextPass(const TDIB& dib, const std::vector<TCharBlob>& blobs, const TBlobList& heights,
                      TBlobList& lines, int32_t W, int32_t H, int32_t xdpi, int32_t ydpi, bool turned) {
  const int32_t marginX = std::min(W / 20, xdpi / 4), marginY = std::min(H / 20, ydpi / 4);
  const TRect area = Rect(marginX, marginY, W - marginX, H - marginY);
  const int32_t minH = RoundInt(Extended(ydpi) / 24.0L);
  const int32_t maxH = 2 * dib.CalcAverageCharSize(area, &heights);

  int64_t taken = 0, joins = 0, gapSum = 0, sumX = 0, sumY = 0, sumW = 0;
  TRect L = Rect(0, 0, 0, 0);
  for (const TCharBlob& b : blobs) {
    const TRect& r = b.Rect;
    const int32_t h = r.Bottom - r.Top + 1;
    if (r.Top < marginY || r.Left < marginX || r.Right > W - marginX || r.Bottom > H - marginY || h < minH ||
        h > maxH)
      continue;
    ++taken;
    sumX += int64_t(b.XCentroid) * b.Wheight;
    sumY += int64_t(b.YCentroid) * b.Wheight;
    sumW += b.Wheight;
    if (L.Bottom < 1) {
      L = r;
      continue;
    }
    const int32_t gap = r.Left - L.Right;
    const int32_t reach = turned ? h : std::max(L.Bottom - L.Top, h);
    if (gap >= 0 && gap <= reach && r.Bottom > L.Top && r.Top < L.Bottom) {
      gapSum += gap;
      ++joins;
      UnionRect(L, L, r);
    } else {
      lines.AddRect(L, 0, 0, 0, 0, 0);
      L = r;
    }
  }
  if (L.Bottom >= 1) lines.AddRect(L, 0, 0, 0, 0, 0);

  int32_t cx = W >> 1, cy = H >> 1;
  if (sumW > 0) {
    cx = RoundInt(Extended(sumX) / sumW);
    cy = RoundInt(Extended(sumY) / sumW);
  }
  TextPass pass;
  pass.joinPct = taken > 0 ? 100.0 * double(joins) / double(taken) : (turned ? 0.0 : 100.0);
  pass.avgGap = joins > 0 ? double(gapSum) / double(joins) : kNoGap;
  const bool gapped = pass.avgGap < kNoGap;

  auto dropShort = [&lines](int32_t minWidth) {
    for (int32_t i = lines.Count() - 1; i >= 0; --i)
      if (lines.Item(i)->Rect.Right - lines.Item(i)->Rect.Left < minWidth) lines.Delete(i);
  };
  if (!turned) dropShort(maxH / 2);
  if (gapped) lines.MergeSameHorizontalMaxH(-1, maxH);
  lines.MergeEnclosed();
  if (turned) dropShort(maxH);
  lines.CalcPseudoCentroid();
  lines.SortByCentroid();

  int64_t alignL = 1, alignR = 1, marksHigh = 1, marksLow = 1;
  TRect box = lines.Count() > 0 ? lines.Item(0)->Rect : Rect(0, 0, W - 1, H - 1);
  if (gapped)
    for (int32_t i = 0; i < lines.Count(); ++i) {
      const TRect li = lines.Item(i)->Rect;
      UnionRect(box, box, li);
      for (int32_t j = 0; j < lines.Count(); ++j) {
        if (j == i) continue;
        const TRect& lj = lines.Item(j)->Rect;
        if (std::abs(int64_t(li.Left) - lj.Left) <= pass.avgGap) ++alignL;
        if (std::abs(int64_t(li.Right) - lj.Right) <= pass.avgGap) ++alignR;
      }
      // Accents and dots: small marks above the line's body or below it.
      const int32_t lh = li.Bottom - li.Top;
      for (const TCharBlob& b : blobs) {
        const TRect& r = b.Rect;
        if (r.Left < li.Left || r.Right > li.Right || r.Top < li.Top - lh / 5 || r.Bottom > li.Bottom + lh / 5) continue;
        if (r.Right - r.Left >= lh / 4 || r.Bottom - r.Top >= lh / 4) continue;
        if (r.Bottom < li.Top + lh / 3) ++marksHigh;
        if (r.Top > li.Bottom - lh / 3) ++marksLow;
      }
    }
  // Marks are trusted between 2 and 20 percent of the joins.
  const double marks = double(marksHigh + marksLow);
  if (!(double(joins) * 2 / 100 <= marks && marks <= double(joins) * 20 / 100)) marksHigh = marksLow = 1;

  int64_t score = 0;
  if (alignL < alignR) score += 3 * Round(Extended(alignR) / alignL);
  if (alignL > alignR) score -= 3 * Round(Extended(alignL) / alignR);
  if (box.Right - box.Left >= 5)
    score += Round(Extended(cx - box.Left) / Round(Extended(box.Right - box.Left) / 5)) - 3;
  if (box.Bottom - box.Top >= 5)
    score += Round(Extended(cy - box.Top) / Round(Extended(box.Bottom - box.Top) / 5)) - 3;
  if (marksHigh < marksLow) score += Round(Extended(marksLow) / marksHigh);
  if (marksHigh > marksLow) score -= Round(Extended(marksHigh) / marksLow);
  pass.upsideDown = score >= 2;
  return pass;
}
}  // namespace

// ---- Reading order -----------------------------------------------------------
//
// The exchange sort of TBlobList::SortByReadingOrder takes a pass over the
// whole list per step a character moves up, which on a page of tens of
// thousands of specks and characters costs seconds. Its result is built here
// from three facts, each of which keeps every exchange the plain sort makes:
//
//  a. Only neighbours it has not compared since one of them moved can change
//     places (the comparison reads nothing but the two boxes), and when A
//     must follow B, B never must follow A (two boxes sharing no row are
//     ordered by one test, two sharing one by four keys). So a pass needs to
//     compare only the pairs made new since the last pass; the rest keep
//     their answer of "in order".
//  b. Within a pass an item that must follow its neighbour is carried along
//     until it meets one it need not follow; its run is one block move.
//  c. When the items fall into groups G1, G2, ... such that every item of a
//     later group must follow every item of an earlier one, an item of a
//     later group that meets a group-G item is carried past it and a group-G
//     item that meets one stops. Counting only G (0) against the later
//     groups (1), that is the exchange sort of zeros and ones: each zero
//     with ones before it has one one fewer before it after every pass.
//     Earlier groups pass under G without changing what G compares. So G's
//     items, in the order they start in, are sorted by passes over the first
//     k(p) of them only, k(p) being how many of them have at most p items of
//     later groups before them at the start; the groups end in group order.
//     Groups are cut where no item after the cut may come before or tie with
//     one before it; the test below may see such a pair where there is none,
//     which only makes the groups larger.

namespace {

// Minimum over prefixes of a set of positions, as a Fenwick tree.
class TPrefixMin {
public:
  explicit TPrefixMin(size_t n) : FMin(n + 1, INT32_MAX) {}
  void Lower(size_t at, int32_t v) {
    for (size_t i = at + 1; i < FMin.size(); i += i & (~i + 1)) FMin[i] = std::min(FMin[i], v);
  }
  int32_t Upto(size_t at) const {
    int32_t m = INT32_MAX;
    for (size_t i = at + 1; i > 0; i -= i & (~i + 1)) m = std::min(m, FMin[i]);
    return m;
  }

private:
  std::vector<int32_t> FMin;
};

// Counts over a range of small keys, as a Fenwick tree.
class TPrefixCount {
public:
  explicit TPrefixCount(size_t n) : FCount(n + 1, 0) {}
  void Add(size_t at) {
    for (size_t i = at + 1; i < FCount.size(); i += i & (~i + 1)) ++FCount[i];
  }
  int32_t Upto(size_t at) const {
    int32_t c = 0;
    for (size_t i = at + 1; i > 0; i -= i & (~i + 1)) c += FCount[i];
    return c;
  }

private:
  std::vector<int32_t> FCount;
};

// The items laid out nearly in order by a merge sort on the comparison
// (which the items need not obey: this only places groups of fact c).
std::vector<int32_t> RoughOrder(const std::vector<TRect>& r) {
  const size_t n = r.size();
  std::vector<int32_t> a(n), t(n);
  for (size_t i = 0; i < n; ++i) a[i] = int32_t(i);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo + width < n; lo += 2 * width) {
      const size_t mid = lo + width, hi = std::min(n, lo + 2 * width);
      size_t x = lo, y = mid, o = lo;
      while (x < mid && y < hi) t[o++] = ReadingOrderAfter(r[size_t(a[x])], r[size_t(a[y])]) ? a[y++] : a[x++];
      while (x < mid) t[o++] = a[x++];
      while (y < hi) t[o++] = a[y++];
      std::copy(t.begin() + std::ptrdiff_t(lo), t.begin() + std::ptrdiff_t(hi), a.begin() + std::ptrdiff_t(lo));
    }
  }
  return a;
}

// Group of every item (fact c), numbered along `path`.
std::vector<int32_t> Groups(const std::vector<TRect>& r, const std::vector<int32_t>& path) {
  const size_t n = path.size();
  // For the item at path position j, the lowest position i < j whose item
  // it may have to come before or tie with: one lying wholly below it
  // (Top > its Bottom), or one reaching down to its Top with a Left not
  // smaller (a superset of the pairs sharing a row with keys not smaller).
  std::vector<int32_t> reach(n);
  for (size_t j = 0; j < n; ++j) reach[j] = int32_t(j);

  std::vector<int32_t> topMax(n);
  for (size_t i = 0; i < n; ++i) {
    const int32_t t = r[size_t(path[i])].Top;
    topMax[i] = i == 0 ? t : std::max(topMax[i - 1], t);
  }
  for (size_t j = 0; j < n; ++j) {
    const size_t i = size_t(std::upper_bound(topMax.begin(), topMax.end(), r[size_t(path[j])].Bottom) - topMax.begin());
    if (i < j) reach[j] = int32_t(i);
  }

  std::vector<int32_t> lefts(n);
  for (size_t i = 0; i < n; ++i) lefts[i] = r[size_t(i)].Left;
  std::sort(lefts.begin(), lefts.end());
  lefts.erase(std::unique(lefts.begin(), lefts.end()), lefts.end());
  // Lefts from the largest down, so that "Left not smaller" is a prefix.
  auto leftRank = [&lefts](int32_t left) {
    return lefts.size() - 1 - size_t(std::lower_bound(lefts.begin(), lefts.end(), left) - lefts.begin());
  };
  std::vector<int32_t> byBottom(n), byTop(n);
  for (size_t i = 0; i < n; ++i) byBottom[i] = byTop[i] = int32_t(i);
  std::sort(byBottom.begin(), byBottom.end(), [&](int32_t a, int32_t b) {
    return r[size_t(path[size_t(a)])].Bottom > r[size_t(path[size_t(b)])].Bottom;
  });
  std::sort(byTop.begin(), byTop.end(), [&](int32_t a, int32_t b) {
    return r[size_t(path[size_t(a)])].Top > r[size_t(path[size_t(b)])].Top;
  });
  TPrefixMin first(lefts.size());
  size_t added = 0;
  for (const int32_t j : byTop) {
    const TRect& q = r[size_t(path[size_t(j)])];
    for (; added < n && r[size_t(path[size_t(byBottom[added])])].Bottom >= q.Top; ++added) {
      const int32_t i = byBottom[added];
      first.Lower(leftRank(r[size_t(path[size_t(i)])].Left), i);
    }
    reach[size_t(j)] = std::min(reach[size_t(j)], first.Upto(leftRank(q.Left)));
  }

  // No cut between i and j for any such pair.
  std::vector<int32_t> covered(n + 1, 0);
  for (size_t j = 0; j < n; ++j)
    if (size_t(reach[j]) < j) {
      ++covered[size_t(reach[j])];
      --covered[j];
    }
  std::vector<int32_t> group(n);
  int32_t g = 0, depth = 0;
  for (size_t i = 0; i < n; ++i) {
    group[size_t(path[i])] = g;
    depth += covered[i];
    if (depth == 0) ++g;
  }
  return group;
}

// The items of one group in their current order, as indices into their
// boxes, and whether each item has yet to be compared with its next
// neighbour since one of the two moved (fact a). A block move shifts only
// the indices and flags; a pass finds the pairs it must compare with memchr.
class TGroupItems {
public:
  void Assign(const std::vector<TRect>& rects, const std::vector<int32_t>& ids) {
    const size_t n = ids.size();
    FIds = ids;
    FBox.resize(n);
    FAt.resize(n);
    FTop.resize(n);
    FBottom.resize(n);
    FLeft.resize(n);
    for (size_t i = 0; i < n; ++i) {
      FBox[i] = rects[size_t(ids[i])];
      FAt[i] = int32_t(i);
      FTop[i] = FBox[i].Top;
      FBottom[i] = FBox[i].Bottom;
      FLeft[i] = FBox[i].Left;
    }
    FNew.assign(n, 1);
    if (n > 0) FNew[n - 1] = 0;
  }
  int32_t Count() const { return int32_t(FAt.size()); }
  int32_t Id(int32_t i) const { return FIds[size_t(FAt[size_t(i)])]; }

  // One pass over the first k items (facts a and b); whether anything moved.
  bool Pass(int32_t k) {
    bool moved = false;
    int32_t q = 0;
    for (;;) {
      if (q + 1 >= k) break;
      const void* at = std::memchr(&FNew[size_t(q)], 1, size_t(k - 1 - q));
      if (!at) break;
      q = int32_t(static_cast<const uint8_t*>(at) - FNew.data());
      FNew[size_t(q)] = 0;
      const int32_t item = FAt[size_t(q)];
      const TRect c = FBox[size_t(item)];
      if (!ReadingOrderAfter(c, FBox[size_t(FAt[size_t(q) + 1])])) {
        ++q;
        continue;
      }
      moved = true;
      // Item q is carried up to the first item it need not follow; the
      // items it passes move one place down with their pairs' state.
      const int32_t j = FirstStop(c, q + 2, k);
      for (std::vector<int32_t>* f : {&FAt, &FTop, &FBottom, &FLeft})
        std::copy(f->begin() + q + 1, f->begin() + j, f->begin() + q);
      std::copy(FNew.begin() + q + 1, FNew.begin() + j - 1, FNew.begin() + q);
      const size_t rest = size_t(j) - 1;
      FAt[rest] = item;
      FTop[rest] = c.Top;
      FBottom[rest] = c.Bottom;
      FLeft[rest] = c.Left;
      // Its own two pairs are in order, but for the one with the first item
      // beyond the pass; the item before q meets the first item passed in
      // the next pass.
      FNew[rest - 1] = 0;
      FNew[rest] = j == k && k < Count() ? 1 : 0;
      if (q >= 1) FNew[size_t(q) - 1] = 1;
      q = j;
    }
    return moved;
  }

private:
  // The first item from `j` on, below `k`, that c need not follow.
  int32_t FirstStop(const TRect& c, int32_t j, int32_t k) const {
    for (; j < k; ++j) {
      if (c.Bottom < FTop[size_t(j)]) break;     // wholly below c: c comes first
      if (FBottom[size_t(j)] < c.Top) continue;  // wholly above c
      if (c.Left != FLeft[size_t(j)]) {
        if (c.Left < FLeft[size_t(j)]) break;
        continue;
      }
      const TRect& x = FBox[size_t(FAt[size_t(j)])];
      if (c.Right != x.Right) {
        if (c.Right < x.Right) break;
      } else if (c.Top != x.Top) {
        if (c.Top < x.Top) break;
      } else if (c.Bottom <= x.Bottom) {
        break;
      }
    }
    return j;
  }

  std::vector<int32_t> FIds;  // the caller's index of each item
  std::vector<TRect> FBox;    // each item's box
  std::vector<int32_t> FAt;   // the item at each place
  std::vector<int32_t> FTop, FBottom, FLeft;  // what most scans read of its box
  std::vector<uint8_t> FNew;
};

// Sorts one group whose items start in `a`; waiting[i] is the number of
// items of later groups before item i at the start (ascending, fact c).
void SortGroup(TGroupItems& a, const std::vector<int32_t>& waiting) {
  const int32_t s = a.Count();
  if (s < 2) return;
  int64_t pass = 0;
  int32_t k = 0;
  for (;;) {
    while (k < s && waiting[size_t(k)] <= pass) ++k;
    const bool moved = k >= 2 && a.Pass(k);
    if (moved) {
      ++pass;
    } else if (k == s) {
      break;
    } else {
      // Nothing changes until the pass that lets the next item in.
      pass = waiting[size_t(k)];
    }
  }
}

}  // namespace

std::vector<int32_t> ReadingOrderExchangePermutation(const std::vector<TRect>& Rects) {
  const size_t n = Rects.size();
  std::vector<int32_t> result(n);
  for (size_t i = 0; i < n; ++i) result[i] = int32_t(i);
  if (n < 2) return result;

  const std::vector<int32_t> group = Groups(Rects, RoughOrder(Rects));
  const int32_t groups = *std::max_element(group.begin(), group.end()) + 1;

  // Items of later groups before each item, in the starting order.
  std::vector<int32_t> waiting(n);
  TPrefixCount seen{size_t(groups)};
  for (size_t i = 0; i < n; ++i) {
    waiting[i] = int32_t(i) - seen.Upto(size_t(group[i]));
    seen.Add(size_t(group[i]));
  }
  // Each group's items in their starting order.
  std::vector<int32_t> start(size_t(groups) + 1, 0);
  for (size_t i = 0; i < n; ++i) ++start[size_t(group[i]) + 1];
  for (size_t g = 0; g < size_t(groups); ++g) start[g + 1] += start[g];
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i) result[size_t(fill[size_t(group[i])]++)] = int32_t(i);

  TGroupItems items;
  std::vector<int32_t> ids, idsWaiting;
  for (size_t g = 0; g < size_t(groups); ++g) {
    const size_t from = size_t(start[g]), to = size_t(start[g + 1]);
    ids.assign(result.begin() + std::ptrdiff_t(from), result.begin() + std::ptrdiff_t(to));
    idsWaiting.clear();
    for (const int32_t id : ids) idsWaiting.push_back(waiting[size_t(id)]);
    items.Assign(Rects, ids);
    SortGroup(items, idsWaiting);
    for (size_t i = from; i < to; ++i) result[i] = items.Id(int32_t(i - from));
  }
  return result;
}

// ---- Inversion --------------------------------------------------------------

bool TDIB::DetectInversion() const {
  const int32_t right = int32_t(CheckedSub<uint32_t>(Width(), 1));
  const int32_t bottom = int32_t(CheckedSub<uint32_t>(Height(), 1));
  return CountBlackPixelsPercentage(Rect(0, 0, right, bottom)) > 50.0;
}

bool TDIB::AutoInvert() {
  const bool inverted = DetectInversion();
  if (inverted) Invert();
  return inverted;
}

// ---- Runs of equal pixels ---------------------------------------------------

int32_t TDIB::CountHSimilarPixels(int32_t X, int32_t Y, int32_t XIncrement) const {
  const int32_t last = XIncrement > 0 ? int32_t(CheckedSub<uint32_t>(Width(), 1)) : int32_t(Width()) - 1;
  if (XIncrement == 0 || X < 0 || X > last || Y < 0 || int64_t(Y) >= int64_t(Height())) throw ERangeError();
  const int32_t v = GetPixelValue(X, Y);
  int64_t b = int64_t(X) + XIncrement;
  if (XIncrement > 0) {
    while (b <= last && GetPixelValue(int32_t(b), Y) == v) b += XIncrement;
    return int32_t(b - X);
  }
  while (b >= 0 && GetPixelValue(int32_t(b), Y) == v) b += XIncrement;
  return int32_t(X - b);
}

int32_t TDIB::CountVSimilarPixels(int32_t X, int32_t Y, int32_t YIncrement) const {
  const int32_t last = YIncrement > 0 ? int32_t(CheckedSub<uint32_t>(Height(), 1)) : int32_t(Height()) - 1;
  if (YIncrement == 0 || Y < 0 || Y > last || X < 0 || int64_t(X) >= int64_t(Width())) throw ERangeError();
  const int32_t v = GetPixelValue(X, Y);
  int64_t b = int64_t(Y) + YIncrement;
  if (YIncrement > 0) {
    while (b <= last && GetPixelValue(X, int32_t(b)) == v) b += YIncrement;
    return int32_t(b - Y);
  }
  while (b >= 0 && GetPixelValue(X, int32_t(b)) == v) b += YIncrement;
  return int32_t(Y - b);
}

// ---- Text lines -------------------------------------------------------------

int32_t TDIB::DetectOrientation(bool AlreadyDeskewd) const {
  {
    std::unique_ptr<TDIB> copy;
    const TDIB& w = TextWorkImage(*this, AlreadyDeskewd, copy);
    TBlobList segmented, lines;
    w.SegmentBlob(ctFull, 1, 1, 1, &segmented, -1);
    const int32_t W = int32_t(w.Width()), H = int32_t(w.Height());
    const int32_t xdpi = w.XResolution(), ydpi = w.YResolution();
    std::vector<TCharBlob> blobs(size_t(segmented.Count()));
    for (int32_t i = 0; i < segmented.Count(); ++i) {
      const TBlobItem& b = *segmented.Item(i);
      blobs[size_t(i)] = TCharBlob{b.Rect, b.Wheight, b.XCentroid, b.YCentroid};
    }
    // The character height is read in the order the segmentation gives.
    SortByReadingOrder(blobs);
    const TextPass upright = ReadTextPass(w, blobs, segmented, lines, W, H, xdpi, ydpi, false);

    // A quarter turn clockwise, as the turned page's W' = H columns read;
    // the sort starts from the upright reading order, and the character
    // height is read in the turned reading order.
    for (TCharBlob& b : blobs) {
      const TRect r = b.Rect;
      b.Rect = Rect(H - r.Bottom, r.Left, H - r.Top, r.Right);
      const int32_t x = b.XCentroid;
      b.XCentroid = H - b.YCentroid;
      b.YCentroid = x;
    }
    SortByReadingOrder(blobs);
    TBlobList turnedHeights;
    for (const TCharBlob& b : blobs) turnedHeights.AddRect(b.Rect, b.Wheight, b.XCentroid, b.YCentroid, 0, 0);
    lines.Clear();
    const TextPass turned = ReadTextPass(w, blobs, turnedHeights, lines, H, W, ydpi, xdpi, true);

    const double joined = upright.joinPct + turned.joinPct;
    if (joined > 50.0 && upright.joinPct > turned.joinPct && upright.avgGap < turned.avgGap)
      return upright.upsideDown ? 180 : 0;
    if (joined > 50.0 && upright.joinPct < turned.joinPct && upright.avgGap > turned.avgGap)
      return turned.upsideDown ? 90 : 270;
  }
  return DetectOrientationHandwritten(false);
}

int32_t TDIB::AutoOrient() {
  const int32_t orientation = DetectOrientation(false);
  switch (orientation) {
    case 90: Rotate270(); break;
    case 180: Rotate180(); break;
    case 270: Rotate90(); break;
    default: break;
  }
  return orientation;
}

// ---- Handwritten pages -----------------------------------------------------

int32_t TDIB::DetectOrientationHandwritten(bool AlreadyDeskewd) const {
  std::unique_ptr<TDIB> copy;
  const TDIB& w = TextWorkImage(*this, AlreadyDeskewd, copy);

  int64_t runsH, sumH, runsV, sumV;
  WhiteRuns(w, true, RoundInt(Extended(w.XResolution()) / 6.0L), runsH, sumH);
  WhiteRuns(w, false, RoundInt(Extended(w.YResolution()) / 6.0L), runsV, sumV);
  const int64_t avgH = runsH > 0 ? Round(Extended(sumH) / runsH) : 0;
  const int64_t avgV = runsV > 0 ? Round(Extended(sumV) / runsV) : 0;

  // Text lines lie across the longer white runs; the ink profile across
  // them rises steeply where the lines start.
  const bool columns = avgV > avgH;
  const int32_t n = int32_t(columns ? w.Width() : w.Height());
  const int32_t last = int32_t(CheckedSub<uint32_t>(uint32_t(n), 2));
  std::vector<int64_t> p(size_t(n), 0);
  // The projections only read the image.
  TDIB& reader = const_cast<TDIB&>(w);
  if (columns)
    reader.CalcVertProjectionsIntoBuffer(1.0, false, p.data());
  else
    reader.CalcHorzProjectionsIntoBuffer(1.0, false, p.data());
  SmoothHist(p.data(), n, 5);
  int64_t rise = 0, fall = 0;
  for (int32_t i = 0; i <= last; ++i) {
    const int64_t d = p[size_t(i) + 1] - p[size_t(i)];
    if (d > 0) rise = CheckedAdd(rise, CheckedMul(d, d));
    if (d < 0) fall = CheckedAdd(fall, CheckedMul(d, d));
  }
  if (columns) return rise > fall ? 90 : 270;
  return fall > rise ? 0 : 180;
}

// ---- Tile profiles ----------------------------------------------------------

int32_t TDIB::DetectOrientationOld(int32_t TPL, int32_t TUD) const {
  // Formats without a black profile of their own are read as 8-bit gray.
  std::unique_ptr<TDIB> gray;
  const TDIB* src = this;
  if (PixelFormat() != pf1bit && PixelFormat() != pf8bit && PixelFormat() != pf24bit) {
    gray = Duplicate();
    gray->SetPixelFormat(pf8bit);
    src = gray.get();
  }
  const int32_t xdpi = XResolution(), ydpi = YResolution();
  const int32_t mm = RoundInt(Extended(xdpi) / 25.4L);
  const int32_t tileW = RoundInt(Extended(xdpi) * 1.5L), tileH = RoundInt(Extended(ydpi) * 1.5L);
  const int32_t nx = RoundInt(FDiv(Extended(Width()), Extended(tileW)));
  const int32_t ny = RoundInt(FDiv(Extended(Height()), Extended(tileH)));
  const int32_t colLevel = RoundInt(Extended(ydpi) / 50.0L), rowLevel = RoundInt(Extended(xdpi) / 50.0L);

  int32_t colFirst = 0, colSecond = 0, rowFirst = 0, rowSecond = 0;
  int64_t gapsCol = 0, gapsRow = 0;
  for (int32_t i = 1; i <= nx - 2; ++i)
    for (int32_t j = 1; j <= ny - 2; ++j) {
      const TRect tile = Rect(i * tileW, j * tileH, (i + 1) * tileW - 1, (j + 1) * tileH - 1);
      PIntArray p = src->CreateYHistBlack(tile, true);
      SmoothHistGaussian(p.get(), tileW);
      ProfileShape(p.get(), tileW, mm, colFirst, colSecond);
      gapsCol += ProfileGaps(p.get(), tileW, colLevel);

      p = src->CreateXHistBlack(tile, true);
      SmoothHistGaussian(p.get(), tileH);
      ProfileShape(p.get(), tileH, mm, rowFirst, rowSecond);
      gapsRow += ProfileGaps(p.get(), tileH, rowLevel);
    }

  const double pl = TPL / 100.0 + 1, ud = TUD / 100.0 + 1;
  int32_t result = 0;
  if (double(gapsCol) > pl * double(gapsRow)) result = 270;
  if (result == 0 && rowSecond >= ud * rowFirst) result = 180;
  if (result == 270 && colSecond >= ud * colFirst) result = 90;
  return result;
}

}  // namespace newvcl32
