// Text and picture regions of a black-and-white page.
//
//   FindBoundBox             a rectangle shrunk to the ink it holds, thin noise skipped
//   IsTextLine               one line of text, told by the rhythm of its gaps
//   FindLinePitch            the line pitch of a row profile
//   ClassifyRegion           a blob's class from the blobs beneath it in the pyramid
//   FindImageAndTextRects    text blocks top-down, everything else bottom-up
//   FindImageAndTextRectsOld ink blocks of an eighth-size image, told apart by
//                            the heights of the characters in them
//   FindDitheredRects        no dithered areas are looked for
//
// Notes
//  1. The page is analysed on a pyramid of ever smaller black images (each
//     pixel black when any pixel of its 2 x 2 block is), so the coarse blocks
//     of the first levels are cheap to find. The first pass stops at the first
//     level whose blocks all read as text; accepted text is painted out of the
//     page copy so that finer levels do not meet it again.
//  2. ClassifyRegion recurses one level per call, so its depth is bounded by
//     the number of levels (at most 25 for a page of 2^31 pixels a side).
//     A blob below several overlapping larger ones is classified once: the
//     answer for a blob it cannot tag depends only on the blobs beneath it.
//  3. FindBoundBox clips with the platform's half-open intersection, as its
//     callers expect: a rectangle one row or one column thin, or outside the
//     image, has no ink.
#include <algorithm>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

using namespace vcl;

namespace {

constexpr int64_t kNoPitchYet = 2147483647;

int32_t RectWidth(const TRect& r) { return CheckedAdd(CheckedSub(r.Right, r.Left), 1); }
int32_t RectHeight(const TRect& r) { return CheckedAdd(CheckedSub(r.Bottom, r.Top), 1); }

// Profiles of the formats the counters read; other formats have none.
PIntArray NeedProfile(PIntArray p) {
  if (!p) throw Exception("Unsupported bit depth...");
  return p;
}

// The resolution in dots per inch; a missing one reads as 96.
int32_t DpiOr96(int32_t dpi) { return dpi < 1 ? 96 : dpi; }

}  // namespace

// ---- Bounding box of the ink -------------------------------------------------

TRect TDIB::FindBoundBox(TRect TheRect, int32_t MaxNoiseH, int32_t MaxNoiseV) const {
  TRect R;
  IntersectRect(R, TheRect, ImageRect());
  const int32_t w = RectWidth(R);

  // Rows: a row of at most MaxNoiseH black pixels is noise, and so is a run
  // of at most MaxNoiseV inked rows; the scan backs up to the run's start.
  int32_t run = 0, n = 0;
  for (;;) {
    n = CountHBlackPixelSegment(R.Left, R.Top, w);
    run = n == 0 ? 0 : run + 1;
    if (R.Top >= R.Bottom || n > MaxNoiseH || run > MaxNoiseV) break;
    ++R.Top;
  }
  if (run > MaxNoiseV) R.Top = CheckedSub(R.Top, MaxNoiseV);
  run = 0;
  for (;;) {
    n = CountHBlackPixelSegment(R.Left, R.Bottom, w);
    run = n == 0 ? 0 : run + 1;
    if (R.Bottom <= R.Top || n > MaxNoiseH || run > MaxNoiseV) break;
    --R.Bottom;
  }
  if (run > MaxNoiseV) R.Bottom = CheckedAdd(R.Bottom, MaxNoiseV);
  if (R.Bottom == R.Top && CountHBlackPixelSegment(R.Left, R.Top, w) == 0) return TRect{};

  // Columns: the same with the two limits in exchanged roles.
  const int32_t h = RectHeight(R);
  run = 0;
  for (;;) {
    n = CountVBlackPixelSegment(R.Left, R.Top, h);
    run = n == 0 ? 0 : run + 1;
    if (R.Left >= R.Right || run > MaxNoiseH || n > MaxNoiseV) break;
    ++R.Left;
  }
  if (run > MaxNoiseH) R.Left = CheckedSub(R.Left, MaxNoiseH);
  run = 0;
  for (;;) {
    n = CountVBlackPixelSegment(R.Right, R.Top, h);
    run = n == 0 ? 0 : run + 1;
    if (R.Right <= R.Left || run > MaxNoiseH || n > MaxNoiseV) break;
    --R.Right;
  }
  if (run > MaxNoiseH) R.Right = CheckedAdd(R.Right, MaxNoiseH);
  return R;
}

// ---- One line of text ----------------------------------------------------------

// A line of text has two typical gaps between inked columns, the one between
// letters and the one between words; a picture or a rule has another rhythm.
bool TDIB::IsTextLine(TRect TheRect) const {
  const TRect R = FindBoundBox(TheRect, 0, 0);
  const int32_t w = RectWidth(R), h = RectHeight(R);
  PIntArray P = NeedProfile(CreateYHistBlack(R, true));
  int64_t sum = 0;
  for (int32_t i = 0; i < w; ++i) sum += P[size_t(i)];
  const double density = double(FDiv<Extended>(Extended(sum) * 100, Extended(int64_t(w) * h)));

  RasterizeHist(P.get(), w, 1, 0, 1);
  PIntArray runs;
  int32_t runCount = 0;
  QuantizeBiLevelHist(P.get(), w, runs, runCount);
  FreeHist(P);
  for (int32_t i = 0; i < runCount; ++i) runs[size_t(i)] = runs[size_t(i)] < 0 ? -runs[size_t(i)] : 0;

  PIntArray F;
  int32_t size = 0;
  HistoFrequencies(runs.get(), runCount, F, size);
  FreeHist(runs);
  F[0] = 0;
  SmoothHist(F.get(), size, 3);
  PIntArray marks;
  FindHistPicksAndValley(F.get(), size, marks, false);
  const int32_t peaks = int32_t(std::count(marks.get(), marks.get() + size, 1));
  return peaks == 2 && density > 15 && density < 70;
}

// ---- Line pitch ------------------------------------------------------------------

// The pitch whose samples (rows 0, p, 2p, ...) hold the least ink: the rows
// between lines of text. Pitches that leave more than a tenth of a pitch over
// at the end of the profile do not fit; ties go to the smaller pitch.
int32_t TDIB::FindLinePitch(const int32_t* Hist, int32_t HistSize, int32_t MinPitch, int32_t MaxPitch) {
  int64_t best = kNoPitchYet;
  int32_t result = 0;
  // A pitch below 1 samples nothing (and would divide by zero).
  for (int32_t p = MaxPitch; p >= std::max(MinPitch, 1); --p) {
    if (p > HistSize || HistSize % p > p / 10) continue;
    int64_t s = 0;
    for (int64_t i = 0; i < HistSize; i += p) s += Hist[i];
    if (s <= best) {
      best = s;
      result = p;
    }
  }
  return result;
}

// ---- Region classes ----------------------------------------------------------------

int32_t TDIB::ClassifyRegion(TRegionPyramid& Pyramid, int32_t Index, int32_t Level) {
  TBlobItem& blob = *Pyramid.Blobs[size_t(Level)]->GetItem(Index);
  if (blob.Tag != rcUnknown || Level <= 1) {
    if (blob.Tag == rcUnknown) blob.Tag = rcPicture;
    return blob.Tag;
  }
  if (Pyramid.Classes.size() < Pyramid.Blobs.size()) Pyramid.Classes.resize(Pyramid.Blobs.size());
  std::vector<int8_t>& classes = Pyramid.Classes[size_t(Level)];
  if (classes.size() != size_t(Pyramid.Blobs[size_t(Level)]->Count()))
    classes.assign(size_t(Pyramid.Blobs[size_t(Level)]->Count()), int8_t(-1));
  int8_t& known = classes[size_t(Index)];
  if (known >= 0) return known;

  const TBlobList& children = *Pyramid.Blobs[size_t(Level) - 1];
  const int64_t A = int64_t(RectWidth(blob.Rect)) * RectHeight(blob.Rect);
  int64_t text = 0, picture = 0;
  for (int32_t i = 0; i < children.Count(); ++i) {
    const TRect& child = children.GetItem(i)->Rect;
    if (!(RectsOverlapPercent(child, blob.Rect) > 80.0)) continue;
    const int32_t c = ClassifyRegion(Pyramid, i, Level - 1);
    const int64_t area = int64_t(RectWidth(child)) * RectHeight(child);
    if (c == rcText) text += area;
    else if (c == rcPicture) picture += area;
  }
  int32_t result = rcUnknown;  // mixed, or nothing beneath
  if (children.Count() > 0) {
    if (picture < A / 20) result = rcText;
    else if (text < A / 20) result = rcPicture;
  }
  known = int8_t(result);
  return result;
}

// ---- Text and picture regions ----------------------------------------------------

void TDIB::FindImageAndTextRects(TBlobList& TextRects, TBlobList& ImageRects, const TNotifyEvent& Report) const {
  TextRects.Clear();
  ImageRects.Clear();
  const int32_t xdpi = DpiOr96(XResolution()), ydpi = DpiOr96(YResolution());
  const int32_t NoiseH = int32_t(Round(Extended(xdpi) / 100)), NoiseV = int32_t(Round(Extended(ydpi) / 100));
  const int32_t MinW = int32_t(Round(Extended(xdpi) / 50)), MinH = int32_t(Round(Extended(ydpi) / 50));
  const int32_t MinPitch = int32_t(Round(ydpi * 0.08L)), MaxPitch = int32_t(Round(ydpi * 0.3L));
  const TRect page = ImageRect();
  const int32_t W = page.Right + 1, H = page.Bottom + 1;

  int32_t L = 1;
  for (int32_t w = W, h = H; w > 100 && h > 100; w /= 2, h /= 2) ++L;
  std::vector<std::unique_ptr<TDIB>> levels;
  levels.push_back(Duplicate());
  for (int32_t k = 1; k < L; ++k) levels.push_back(levels.back()->GetQuarterResolutionBlackDIB());
  TDIB& base = *levels[0];
  const uint32_t white = uint32_t(base.GetWhiteValue());
  TRegionPyramid pyramid;
  for (int32_t k = 0; k < L; ++k) pyramid.Blobs.push_back(std::make_unique<TBlobList>());

  // Top-down: a block is text when its strips of one line pitch read as
  // lines of text (one may fail), or when it reads as one line itself.
  for (int32_t pos = L - 1; pos >= 1; --pos) {
    bool accepted = true;
    TBlobList& blobs = *pyramid.Blobs[size_t(pos)];
    levels[size_t(pos)]->SegmentBlob(ctStrong, 0, 0, 0, &blobs, -1);
    blobs.RemoveByWheightPercent(0, 5);
    blobs.MergeEnclosed();
    const int64_t f = int64_t(1) << pos;
    for (int32_t b = blobs.Count() - 1; b >= 0; --b) {
      if (Report) Report(std::intptr_t(b));
      TBlobItem& blob = *blobs.GetItem(b);
      const TRect scaled{CheckedCast<int32_t>(blob.Rect.Left * f), CheckedCast<int32_t>(blob.Rect.Top * f),
                         CheckedCast<int32_t>(std::min<int64_t>((blob.Rect.Right + int64_t(1)) * f - 1, W - 1)),
                         CheckedCast<int32_t>(std::min<int64_t>((blob.Rect.Bottom + int64_t(1)) * f - 1, H - 1))};
      const TRect R = FindBoundBox(scaled, NoiseH, NoiseV);
      blob.Rect = R;
      const int32_t rw = RectWidth(R), rh = RectHeight(R);
      if (rw < MinW || rh < MinH) continue;
      if (TextRects.Enclosed(R, 2) >= 0) {
        blob.Tag = rcText;
        continue;
      }
      PIntArray profile = NeedProfile(base.CreateXHistBlack(R, true));
      SmoothHistGaussian(profile.get(), rh);
      int32_t p = FindLinePitch(profile.get(), rh, MinPitch, MaxPitch);
      FreeHist(profile);
      if (p == 0) p = rh;
      const int32_t n = rh / p;
      int32_t j = 0;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t top = R.Top + i * p;
        if (base.IsTextLine(TRect{R.Left, top, R.Right, top + p - 1})) ++j;
        if (j < i - 1) break;
      }
      if (j >= n - 1 || base.IsTextLine(R)) {
        TextRects.AddRect(R, 0, 0, 0, 0, 0);
        base.FillRect(R, white);
        blob.Tag = rcText;
      } else {
        accepted = false;
      }
    }
    if (accepted) break;
  }
  TextRects.Clear();

  // Bottom-up: every block large enough gets the class of what lies beneath.
  for (int32_t pos = L - 1; pos >= 1; --pos) {
    const TBlobList& blobs = *pyramid.Blobs[size_t(pos)];
    for (int32_t b = 0; b < blobs.Count(); ++b) {
      const TRect R = blobs.GetItem(b)->Rect;
      if (RectWidth(R) < MinW || RectHeight(R) < MinH) continue;
      const int32_t c = ClassifyRegion(pyramid, b, pos);
      if (c == rcText) {
        if (ImageRects.Enclosed(R, 2) < 0 && TextRects.Enclosed(R, 2) < 0) TextRects.AddRect(R, 0, 0, 0, 0, 0);
      } else if (c == rcPicture) {
        if (TextRects.Enclosed(R, 2) < 0 && ImageRects.Enclosed(R, 2) < 0) ImageRects.AddRect(R, 0, 0, 0, 0, 0);
      }
    }
  }
  for (TBlobList* list : {&TextRects, &ImageRects}) {
    list->MergeOverlapped(50);
    list->CalcPseudoCentroid();
    list->SortByCentroid();
  }
}

// A block is a picture when the characters it meets are few (fewer than 3),
// or when more than one in a hundred of them is taller than a character.
int32_t TDIB::FindImageAndTextRectsOld(int32_t, int32_t MaxCharHeight, TBlobList& ImageRects,
                                       TBlobList& TextRects) const {
  if (PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  const int32_t xdpi = XResolution(), ydpi = YResolution();
  const int32_t MaxH = CheckedCast<int32_t>(Round(Extended(MaxCharHeight) / 72 * ydpi));
  std::unique_ptr<TDIB> work = Duplicate();
  work->RemoveLines(int32_t(Round(Extended(xdpi) / 3)), 0, 8.0, CheckedAdd(MaxH, 1), 0, 10.0, false, false);
  {
    std::unique_ptr<TDIB> small = work->GetSmallBlackDIB();
    small->SegmentBlob(ctFull, 0, 0, 0, &TextRects, -1);
  }
  TextRects.MergeOverlapped(0);
  TBlobList blobs;
  work->SegmentBlob(ctFull, 2, 2, 4, &blobs, -1);

  for (int32_t i = TextRects.Count() - 1; i >= 0; --i) {
    TBlobItem& item = *TextRects.GetItem(i);
    item.Rect = TRect{CheckedMul(item.Rect.Left, 8), CheckedMul(item.Rect.Top, 8),
                      CheckedAdd(CheckedMul(item.Rect.Right, 8), 7), CheckedAdd(CheckedMul(item.Rect.Bottom, 8), 7)};
    TRect R = item.Rect;
    int32_t tall = 0, small = 0;
    for (int32_t b = 0; b < blobs.Count(); ++b) {
      const TRect& blob = blobs.GetItem(b)->Rect;
      if (!RectsIntersect(blob, R)) continue;
      R = RectsUnion(R, blob);
      if (RectHeight(blob) > MaxH) ++tall;
      else ++small;
    }
    if (Extended(small) / 100 < tall || small < 3) {
      ImageRects.AddRect(R, 0, 0, 0, 0, 0);
      TextRects.Delete(i);
    }
  }
  TextRects.MergeOverlapped(0);
  return TextRects.Count();
}

int32_t TDIB::FindDitheredRects(int32_t, int32_t, TBlobList&) const { return 0; }

}  // namespace newvcl32
