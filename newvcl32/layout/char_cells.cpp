// One-character cells of form fields: boxes divided by separators, combs,
// dashed baselines with ticks and rows of separate boxes.
//
//   RectCenterX, RectIsWide         small rectangle measures
//   CellBoundaryOffset              where a separator lies in an evenly divided row
//   FindCharRects                   boxes and their inner separators
//   FindCharSeparators              baselines and the ticks standing on them
//   FindDiscCharSeparators          dashed baselines joined, ticks just above them
//   RemoveCharRects, RemoveCharSeparators, RemoveDistCharSeparators
//                                   erase what the finders find
//   HasCellSeparators               strong strokes at the inner cell boundaries
//   RemoveDistCharRects             frames of separate boxes erased around the characters
//
// Notes
//  1. A row whose cell width rounds to 0 (narrower than about half a pixel
//     a cell) cannot place its separators: the boundary test raises
//     EDivByZero at the row's first separator, and what was erased before
//     stays erased. A count of cells below 1 asks for no boundary test.
//  2. HasCellSeparators asks for strokes at more than nine tenths of the
//     inner boundaries, counted exactly (count x 10 > (Cells - 1) x 9). A
//     rounded limit, count > Round((Cells - 1) x 0.9), could never be met by
//     two to five cells, so a box of three cells would be cut into as many
//     narrow cells as fit. The readings differ only where (Cells - 1) x 0.9
//     rounds up: two to five cells, and sixteen (13.5 rounds to 14).
//  3. The cell-count search of RemoveDistCharRects stops at cells one pixel
//     wide even when MinHLen allows narrower ones, so that it always ends.
//  4. A frame no thicker than the hole tolerance would be stepped over by the
//     tolerant white-margin walk of the second pass, which would then stop at
//     the character and erase its outer pixels. The tolerant walk is kept
//     only where the lines it steps over hold no frame line (a line that the
//     black border walk counts as border); elsewhere the strict walk's side
//     stands, so the frame is found and erased.
//  5. RemoveDistCharRects serves 1-bit images only, as its segmentation and
//     border walks read two levels; the stroke test reads the image itself,
//     the components and frames come from its (thickened) copy.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

// ---- Small measures ----------------------------------------------------------

int32_t RectCenterX(const TRect& R) {
  return CheckedAdd<int32_t>(R.Left, CheckedSub<int32_t>(R.Right, R.Left) / 2);
}

bool RectIsWide(const TRect& R) {
  return CheckedSub<int32_t>(R.Bottom, R.Top) < CheckedSub<int32_t>(R.Right, R.Left);
}

bool CellBoundaryOffset(int32_t A, int32_t B, int32_t C, int32_t Cells, Extended& U) {
  if (Cells < 1) return false;
  const Extended w = (Extended(B) - Extended(A)) / Extended(Cells);
  const int64_t offset = int64_t(C) - int64_t(A);
  const int64_t q = IntDiv<int64_t>(offset, Round(w));
  U = std::fabs(Extended(q) - Extended(offset) / w);
  return true;
}

namespace {

// Tolerances of the three removers around a cell boundary.
bool AtBoundaryStrict(int32_t A, int32_t B, int32_t C, int32_t Cells, Extended low, Extended high) {
  Extended u = 0;
  return CellBoundaryOffset(A, B, C, Cells, u) && (u < low || u > high);
}

bool AtBoundaryInclusive(int32_t A, int32_t B, int32_t C, int32_t Cells, Extended low, Extended high) {
  Extended u = 0;
  return CellBoundaryOffset(A, B, C, Cells, u) && (u <= low || u >= high);
}

// A rectangle that the border walks found inverted covers the whole image
// in that direction.
void RepairBorderRect(TRect& R, const TDIB& S) {
  if (R.Left > R.Right) {
    R.Left = 0;
    R.Right = int32_t(S.Width()) - 1;
  }
  if (R.Top > R.Bottom) {
    R.Top = 0;
    R.Bottom = int32_t(S.Height()) - 1;
  }
}

// Whether a line of S (row y over columns x0..x1, or column x over rows
// y0..y1) is frame: its white pixels are at most a tenth of its length, as
// the black border walk counts them.
bool IsFrameRow(const TDIB& S, int32_t y, int32_t x0, int32_t x1) {
  const int32_t white = S.GetWhiteValue();
  int64_t whites = 0;
  for (int32_t x = x0; x <= x1; ++x) whites += int32_t(S.GetPixelValue(x, y)) == white;
  return whites <= Round(Extended(x1 - x0 + 1) * 10.0L / 100.0L);
}

bool IsFrameColumn(const TDIB& S, int32_t x, int32_t y0, int32_t y1) {
  const int32_t white = S.GetWhiteValue();
  int64_t whites = 0;
  for (int32_t y = y0; y <= y1; ++y) whites += int32_t(S.GetPixelValue(x, y)) == white;
  return whites <= Round(Extended(y1 - y0 + 1) * 10.0L / 100.0L);
}

// The white margins of a cell image with the hole tolerance, each side kept
// at the strict walk's side where the tolerant walk stepped over a frame line.
TRect CellContent(const TDIB& S, int32_t holes) {
  TRect strict = S.FindWhiteBorder(10.0, 0);
  RepairBorderRect(strict, S);
  TRect a = S.FindWhiteBorder(10.0, holes);
  RepairBorderRect(a, S);
  for (int32_t y = strict.Top; y < a.Top; ++y)
    if (IsFrameRow(S, y, strict.Left, strict.Right)) {
      a.Top = strict.Top;
      break;
    }
  for (int32_t y = strict.Bottom; y > a.Bottom; --y)
    if (IsFrameRow(S, y, strict.Left, strict.Right)) {
      a.Bottom = strict.Bottom;
      break;
    }
  for (int32_t x = strict.Left; x < a.Left; ++x)
    if (IsFrameColumn(S, x, strict.Top, strict.Bottom)) {
      a.Left = strict.Left;
      break;
    }
  for (int32_t x = strict.Right; x > a.Right; --x)
    if (IsFrameColumn(S, x, strict.Top, strict.Bottom)) {
      a.Right = strict.Right;
      break;
    }
  if (a.Left > a.Right || a.Top > a.Bottom) a = strict;
  return a;
}

}  // namespace

// ---- Finders -------------------------------------------------------------------

int32_t TDIB::FindCharRects(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                            TRectBoxList& RectBoxList, TBlobList& SeparatorsList) const {
  FindRects(MinHLen, MaxHBreaks, MinVLen, MaxVBreaks, RectBoxList);
  TBlobList v;
  FindUniqueVLines(MinVLen, MaxVBreaks, 4.0, v);
  for (int32_t b = 0; b < RectBoxList.Count(); ++b) {
    const TRectBoxItem box = *RectBoxList.GetRectBox(b);
    const TRect topLeft = LeftEndSquare(box.Top), topRight = RightEndSquare(box.Top);
    const TRect bottomLeft = LeftEndSquare(box.Bottom), bottomRight = RightEndSquare(box.Bottom);
    for (int32_t j = 0; j < v.Count(); ++j) {
      const TRect r = v.GetItem(j)->Rect;
      const TRect head = TopEndSquare(r), foot = BottomEndSquare(r);
      if (!RectsIntersect(head, box.Top) || !RectsIntersect(foot, box.Bottom)) continue;
      // The box's own left and right sides.
      if (RectsIntersect(head, topLeft) || RectsIntersect(foot, bottomLeft) || RectsIntersect(head, topRight) ||
          RectsIntersect(foot, bottomRight))
        continue;
      SeparatorsList.AddRectWithTag(r, b);
    }
  }
  return RectBoxList.Count();
}

int32_t TDIB::FindCharSeparators(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                                 TBlobList& HorzLines, TBlobList& SeparatorsList) const {
  FindUniqueHLines(MinHLen, MaxHBreaks, 4.0, HorzLines);
  TBlobList v;
  FindUniqueVLines(MinVLen, MaxVBreaks, 4.0, v);
  for (int32_t i = 0; i < HorzLines.Count(); ++i) {
    const TRect line = HorzLines.GetItem(i)->Rect;
    for (int32_t j = 0; j < v.Count(); ++j) {
      const TRect r = v.GetItem(j)->Rect;
      if (RectsIntersect(BottomEndSquare(r), line)) SeparatorsList.AddRectWithTag(r, i);
    }
  }
  return HorzLines.Count();
}

int32_t TDIB::FindDiscCharSeparators(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                                     TBlobList& HorzLines, TBlobList& SeparatorsList, int32_t MaxDist) const {
  FindUniqueHLines(MinHLen, MaxHBreaks, 4.0, HorzLines);
  // The platform's intersection: a dash grown by d columns must overlap the
  // other by more than one column and one row, so one-pixel-thin dashes
  // never join.
  bool joined = true;
  while (joined) {
    joined = false;
    for (int32_t i = 0; i < HorzLines.Count(); ++i) {
      TRect& ri = HorzLines.GetItem(i)->Rect;
      if (IsZeroRect(ri)) continue;
      for (int32_t k = 0; k < HorzLines.Count(); ++k) {
        if (k == i) continue;
        TRect& rk = HorzLines.GetItem(k)->Rect;
        if (IsZeroRect(rk) || IsZeroRect(ri)) continue;
        const int32_t d = MaxDist != 0 ? MaxDist : CheckedSub<int32_t>(rk.Right, rk.Left) / 2;
        const TRect grown{CheckedSub<int32_t>(rk.Left, d), rk.Top, CheckedAdd<int32_t>(rk.Right, d), rk.Bottom};
        TRect common;
        if (IntersectRect(common, grown, ri)) {
          ri = RectsUnion(ri, rk);
          rk = TRect{};
          joined = true;
        }
      }
    }
  }
  for (int32_t i = HorzLines.Count() - 1; i >= 0; --i)
    if (IsZeroRect(HorzLines.GetItem(i)->Rect)) HorzLines.Delete(i);

  TBlobList v;
  FindUniqueVLines(MinVLen, MaxVBreaks, 4.0, v);
  for (int32_t i = 0; i < HorzLines.Count(); ++i) {
    const TRect line = HorzLines.GetItem(i)->Rect;
    for (int32_t j = 0; j < v.Count(); ++j) {
      const TRect r = v.GetItem(j)->Rect;
      const int64_t d = MaxDist != 0 ? MaxDist : CheckedSub<int32_t>(r.Bottom, r.Top) / 3;
      const int64_t above = int64_t(line.Top) - r.Bottom;
      if (0 <= above && above < d && int64_t(line.Left) - d < r.Right && r.Left < int64_t(line.Right) + d)
        SeparatorsList.AddRectWithTag(r, i);
    }
  }
  return HorzLines.Count();
}

// ---- Removers ----------------------------------------------------------------------

void TDIB::RemoveCharRects(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                           int32_t NumeOfChar, bool ReconnectChars) {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  TRectBoxList boxes;
  TBlobList separators;
  FindCharRects(MinHLen, MaxHBreaks, MinVLen, MaxVBreaks, boxes, separators);
  for (int32_t b = 0; b < boxes.Count(); ++b) {
    const TRectBoxItem box = *boxes.GetRectBox(b);
    EraseRectBox(box, ReconnectChars);
    const int32_t a = RectCenterX(box.Left), z = RectCenterX(box.Right);
    for (int32_t s = 0; s < separators.Count(); ++s) {
      const TBlobItem& sep = *separators.GetItem(s);
      if (sep.Tag != b) continue;
      if (NumeOfChar > 0 && !AtBoundaryStrict(a, z, RectCenterX(sep.Rect), NumeOfChar, 0.05L, 0.95L)) continue;
      EraseVLineRect(sep.Rect, true, ReconnectChars);
    }
  }
}

void TDIB::RemoveCharSeparators(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                                int32_t NumeOfChar) {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  TBlobList lines, ticks;
  FindCharSeparators(MinHLen, MaxHBreaks, MinVLen, MaxVBreaks, lines, ticks);
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const TRect line = lines.GetItem(i)->Rect;
    EraseHLineRect(line, true, false);
    for (int32_t s = 0; s < ticks.Count(); ++s) {
      const TBlobItem& tick = *ticks.GetItem(s);
      if (tick.Tag != i) continue;
      if (NumeOfChar > 0 &&
          !AtBoundaryStrict(line.Left, line.Right, RectCenterX(tick.Rect), NumeOfChar, 0.075L, 0.925L))
        continue;
      EraseVLineRect(tick.Rect, true, false);
    }
  }
}

void TDIB::RemoveDistCharSeparators(int32_t MinHLen, int32_t MaxHBreaks, int32_t MinVLen, int32_t MaxVBreaks,
                                    int32_t NumeOfChar, int32_t MaxDist) {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  TBlobList lines, ticks;
  FindDiscCharSeparators(MinHLen, MaxHBreaks, MinVLen, MaxVBreaks, lines, ticks, MaxDist);
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const TRect line = lines.GetItem(i)->Rect;
    // The row runs from the outermost ticks' centres where they stand
    // beyond the baseline's ends.
    int32_t a = line.Left, z = line.Right;
    for (int32_t s = 0; s < ticks.Count(); ++s) {
      const TBlobItem& tick = *ticks.GetItem(s);
      if (tick.Tag != i) continue;
      if (tick.Rect.Left < a) a = RectCenterX(tick.Rect);
      if (tick.Rect.Right > z) z = RectCenterX(tick.Rect);
    }
    bool erased = false;
    for (int32_t s = 0; s < ticks.Count(); ++s) {
      const TBlobItem& tick = *ticks.GetItem(s);
      if (tick.Tag != i) continue;
      if (NumeOfChar > 0 && !AtBoundaryInclusive(a, z, RectCenterX(tick.Rect), NumeOfChar, 0.1L, 0.9L)) continue;
      EraseVLineRect(tick.Rect, true, false);
      erased = true;
    }
    if (erased) EraseHLineRect(line, true, false);
  }
}

// ---- Separate boxes ------------------------------------------------------------------

bool TDIB::HasCellSeparators(const TRect& R, int32_t Cells, double Ratio) const {
  if (Cells == 1) return true;
  if (Cells < 1) return false;
  const int32_t width = CheckedAdd<int32_t>(CheckedSub<int32_t>(R.Right, R.Left), 1);
  const int32_t cw = width / Cells;
  if (cw < 1) return false;
  PIntArray p = CreateYHistBlack(R, true);
  if (!p) throw Exception(kNeeds1Bit);
  SmoothHistGaussian(p.get(), width);
  const int64_t limit = Round(Extended(FindHistMaxValue(p.get(), width)) * Extended(Ratio));
  int64_t count = 0;
  for (int32_t k = 1; k < Cells; ++k) count += p[size_t(int64_t(k) * cw)] >= limit;
  return count * 10 > (int64_t(Cells) - 1) * 9;
}

void TDIB::RemoveDistCharRects(int32_t MinHLen, int32_t MinVLen, bool LowQuality, TBlobList* SegmentedCharRects) {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  std::unique_ptr<TDIB> work = Duplicate();
  if (LowQuality) work->Thick(1);
  TBlobList blobs;
  work->SegmentBlob(ctFull, 0, 0, 0, &blobs, -1);
  blobs.MergeOverlapped(0);

  const uint32_t white = uint32_t(GetWhiteValue());
  const int64_t dpi = XResolution();
  const int32_t holes = int32_t(Round(Extended(dpi) / 25.4L / 4.0L));
  const int32_t narrowest = std::max(MinHLen, 1);

  for (int32_t bi = 0; bi < blobs.Count(); ++bi) {
    const TRect b = blobs.GetItem(bi)->Rect;
    const int32_t h = CheckedAdd<int32_t>(CheckedSub<int32_t>(b.Bottom, b.Top), 1);
    if (h <= MinVLen) continue;
    const int32_t w = CheckedAdd<int32_t>(CheckedSub<int32_t>(b.Right, b.Left), 1);

    int32_t n = 1;
    TRect r = b;
    for (;;) {
      if (!RectIsWide(r) && HasCellSeparators(b, n, 0.8)) break;
      if (w / CheckedAdd<int32_t>(n, 1) < narrowest) break;
      n = CheckedAdd<int32_t>(n, 1);
      r.Right = CheckedAdd<int32_t>(b.Left, w / n);
    }

    const Extended cw = Extended(w) / Extended(n);
    auto cell = [&](int32_t k) {
      return TRect{int32_t(Round(b.Left + k * cw)), b.Top, int32_t(Round(b.Left + (k + 1) * cw)) - 1, b.Bottom};
    };

    // First pass: the typical frame thickness of each side.
    int64_t sumTop = 0, sumBottom = 0, sumLeft = 0, sumRight = 0;
    for (int32_t k = 0; k < n; ++k) {
      std::unique_ptr<TDIB> s = work->GetSubImage(cell(k), false);
      TRect a = s->FindWhiteBorder(10.0, 0);
      RepairBorderRect(a, *s);
      s->Crop(a);
      TRect f = s->FindBlackBorder(10.0, holes);
      RepairBorderRect(f, *s);
      const int64_t sw = s->Width(), sh = s->Height();
      sumTop = CheckedAdd<int64_t>(sumTop, std::llabs(f.Top));
      sumBottom = CheckedAdd<int64_t>(sumBottom, std::llabs(sh - 1 - f.Bottom));
      sumLeft = CheckedAdd<int64_t>(sumLeft, std::llabs(f.Left));
      sumRight = CheckedAdd<int64_t>(sumRight, std::llabs(sw - 1 - f.Right));
    }
    const auto limitOf = [&](int64_t sum) { return Round(Extended(sum) / Extended(n) * 1.2L); };
    const int64_t topLimit = limitOf(sumTop), bottomLimit = limitOf(sumBottom);
    const int64_t leftLimit = limitOf(sumLeft), rightLimit = limitOf(sumRight);

    // Second pass: each cell's frame, held to the typical thickness, erased
    // on the image itself around the character.
    for (int32_t k = 0; k < n; ++k) {
      const TRect c = cell(k);
      std::unique_ptr<TDIB> s = work->GetSubImage(c, false);
      const TRect a = CellContent(*s, holes);
      s->Crop(a);
      TRect f = s->FindBlackBorder(10.0, holes);
      RepairBorderRect(f, *s);
      const int64_t sw = s->Width(), sh = s->Height();
      f.Left = int32_t(std::min<int64_t>(f.Left, leftLimit));
      f.Top = int32_t(std::min<int64_t>(f.Top, topLimit));
      if (sh - 1 - f.Bottom > bottomLimit) f.Bottom = CheckedCast<int32_t>(sh - 1 - bottomLimit);
      if (sw - 1 - f.Right > rightLimit) f.Right = CheckedCast<int32_t>(sw - 1 - rightLimit);
      const int32_t dx = CheckedAdd<int32_t>(c.Left, a.Left), dy = CheckedAdd<int32_t>(c.Top, a.Top);
      f = TRect{CheckedAdd<int32_t>(f.Left, dx), CheckedAdd<int32_t>(f.Top, dy), CheckedAdd<int32_t>(f.Right, dx),
                CheckedAdd<int32_t>(f.Bottom, dy)};
      FillRect(TRect{c.Left, c.Top, c.Right, f.Top}, white);
      FillRect(TRect{c.Left, f.Bottom, c.Right, c.Bottom}, white);
      FillRect(TRect{c.Left, c.Top, f.Left, c.Bottom}, white);
      FillRect(TRect{f.Right, c.Top, c.Right, c.Bottom}, white);
      if (SegmentedCharRects) SegmentedCharRects->AddRect(f, 0, 0, 0, 0, 0);
    }
  }
}

}  // namespace newvcl32
