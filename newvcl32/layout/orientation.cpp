// Orientation and inversion: whether a page is a negative, and by how many
// quarter turns its text lies turned from upright.
//
//   DetectInversion, AutoInvert        more than half of the pixels black
//   DetectOrientation, AutoOrient      text lines read as the page lies and
//                                      turned a quarter turn
//   DetectOrientationHandwritten       long white runs and profile slopes
//   DetectOrientationOld               shapes of tile profiles
//   CountHSimilarPixels, CountVSimilarPixels   runs of equal raw pixel values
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
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"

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


// What one reading pass of DetectOrientation concludes.
struct TextPass {
  double joinPct = 0;
  double avgGap = 0;
  bool upsideDown = false;
};

constexpr double kNoGap = 2147483647.0;

// One pass over the blobs of a page W x H at xdpi x ydpi as they now lie
// (note 3): characters joined into lines, then the score of alignments, ink
// centre and accent marks; S >= 2 reads as upside down.
TextPass ReadTextPass(const TDIB& dib, TBlobList& blobs, TBlobList& lines, int32_t W, int32_t H, int32_t xdpi,
                      int32_t ydpi, bool turned) {
  const int32_t marginX = std::min(W / 20, xdpi / 4), marginY = std::min(H / 20, ydpi / 4);
  const TRect area = Rect(marginX, marginY, W - marginX, H - marginY);
  const int32_t minH = RoundInt(Extended(ydpi) / 24.0L);
  const int32_t maxH = 2 * dib.CalcAverageCharSize(area, &blobs);
  // Top to bottom first: the adjacent exchanges of the reading-order sort
  // then move each blob only within its row, not across the page.
  blobs.SortByY();
  blobs.SortByReadingOrder();

  int64_t taken = 0, joins = 0, gapSum = 0, sumX = 0, sumY = 0, sumW = 0;
  TRect L = Rect(0, 0, 0, 0);
  for (int32_t i = 0; i < blobs.Count(); ++i) {
    const TBlobItem& b = *blobs.Item(i);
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
      for (int32_t k = 0; k < blobs.Count(); ++k) {
        const TRect& r = blobs.Item(k)->Rect;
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
    TBlobList blobs, lines;
    w.SegmentBlob(ctFull, 1, 1, 1, &blobs, -1);
    const int32_t W = int32_t(w.Width()), H = int32_t(w.Height());
    const int32_t xdpi = w.XResolution(), ydpi = w.YResolution();
    const TextPass upright = ReadTextPass(w, blobs, lines, W, H, xdpi, ydpi, false);

    // A quarter turn clockwise, as the turned page's W' = H columns read.
    for (int32_t i = 0; i < blobs.Count(); ++i) {
      TBlobItem& b = *blobs.Item(i);
      const TRect r = b.Rect;
      b.Rect = Rect(H - r.Bottom, r.Left, H - r.Top, r.Right);
      const int32_t x = b.XCentroid;
      b.XCentroid = H - b.YCentroid;
      b.YCentroid = x;
    }
    lines.Clear();
    const TextPass turned = ReadTextPass(w, blobs, lines, H, W, ydpi, xdpi, true);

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
