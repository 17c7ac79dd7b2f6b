// Finding the straight horizontal and vertical lines of a document image as
// rectangles.
//
//   RectsTouchHorz                        items in the same or adjacent columns
//   FindHLines, FindVLines, FindGrayHLines    runs of line pixels, breaks bridged
//   FindUniqueHLines, FindUniqueVLines, FindUniqueGrayHLines
//                                         one rectangle per line, thin ones dropped
//
// Notes
//  1. Each row (column) is first read into one flag per pixel, so the run
//     scan probes and steps back over plain bytes; the scan itself follows
//     the pixel-by-pixel rule exactly.
//  2. Breaks are counted per pixel, and the tolerance grows with the run: a
//     long ruling line scanned with small gaps, dust or a crossing white
//     stroke keeps going, while a short run stops at its first gaps.
//  3. The unique finders merge a run into the first touching item only and
//     never merge grown items with each other, so the list order (the scan
//     order, after the caller's own items) decides which line takes a run.
//  4. FindGrayHLines compares raw values (palette indices at 4 bits) with
//     its range; FindUniqueGrayHLines looks for dark gray levels, so at 4
//     bits it reads each index's palette entry (its weighed gray).
#include <algorithm>
#include <array>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "container/PixelRow.h"

namespace newvcl32 {

bool RectsTouchHorz(const TBlobItem& A, const TBlobItem& B) {
  TRect grown = A.Rect;
  grown.Left = CheckedSub<int32_t>(grown.Left, 1);
  grown.Right = CheckedAdd<int32_t>(grown.Right, 1);
  return RectsIntersect(grown, B.Rect);
}

namespace {

const char* const kNeeds4Bit = "This operation requires 4 bit per pixel bitmap !";

// The runs of one row or column given as one flag per pixel (non-zero: a
// line pixel); Emit(start, end) receives each run at least MinLen long.
template <class Emit>
void ScanRuns(const uint8_t* f, int32_t n, int32_t MinLen, int32_t MaxBreaks, Emit emit) {
  int64_t x = 0;
  while (x < n) {
    if (!f[x]) {
      ++x;
      continue;
    }
    const int64_t x0 = x;
    int64_t p = x0 + 1, k = 0;
    for (;;) {
      while (p < n && f[p]) ++p;
      if (p >= n) break;
      ++k;  // the break pixel is stepped over
      ++p;
      if (k > MaxBreaks && (p - x0 + 1) / 64 < k) break;
    }
    int64_t e = std::min<int64_t>(p, int64_t(n) - 1);
    while (e >= x0 && !f[e]) --e;
    if (e - x0 + 1 >= MinLen) emit(int32_t(x0), int32_t(e));
    x = e + 2;  // the pixel after the run is never a start
  }
}

// Which raw pixel values (bits, palette indices or bytes) are line pixels.
using TLineValues = std::array<uint8_t, 256>;

// The raw value lies in Lo..Hi.
TLineValues RawValuesIn(int32_t Lo, int32_t Hi) {
  TLineValues t{};
  for (int32_t v = 0; v < 256; ++v) t[size_t(v)] = v >= Lo && v <= Hi;
  return t;
}

// The weighed gray of the value's palette entry lies in Lo..Hi; an index
// beyond the palette has no colour and is no line pixel.
TLineValues PaletteGraysIn(const TDIB& dib, int32_t Lo, int32_t Hi) {
  TLineValues t{};
  for (int32_t v = 0; v < std::min(dib.Colors(), 256); ++v) {
    const RGBQUAD e = dib.GetPaletteEntry(v);
    const int32_t gray = GrayOfColor(e.rgbRed, e.rgbGreen, e.rgbBlue, gcWeighed);
    t[size_t(v)] = gray >= Lo && gray <= Hi;
  }
  return t;
}

// Flags of row y: the pixel's value is a line value.
template <int Bits>
void RowFlags(const TDIB& dib, int32_t y, const TLineValues& line, std::vector<uint8_t>& f) {
  const uint8_t* row = dib.ScanLine(y);
  for (size_t x = 0; x < f.size(); ++x) f[x] = line[PixelRow<Bits>::Get(row, uint32_t(x))];
}

void FindRowRuns(const TDIB& dib, int32_t MinLen, int32_t MaxBreaks, TBlobList& list, const TLineValues& line) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::vector<uint8_t> f(size_t(std::max(w, 0)));
  for (int32_t y = 0; y < h; ++y) {
    switch (dib.BitCount()) {
      case 1: RowFlags<1>(dib, y, line, f); break;
      case 4: RowFlags<4>(dib, y, line, f); break;
      default: RowFlags<8>(dib, y, line, f); break;
    }
    ScanRuns(f.data(), w, MinLen, MaxBreaks, [&](int32_t s, int32_t e) { list.Add(s, y, e, y); });
  }
}

// Each run joins the first line it touches (Vertical: beside it, else above
// or below), or becomes a line of its own.
void MergeIntoLines(const TBlobList& runs, TBlobList& lines, bool Vertical) {
  for (int32_t r = 0; r < runs.Count(); ++r) {
    const TBlobItem& run = *runs.GetItem(r);
    bool merged = false;
    for (int32_t i = 0; i < lines.Count() && !merged; ++i) {
      TBlobItem& line = *lines.GetItem(i);
      if (Vertical ? RectsTouchHorz(line, run) : RectsTouchVert(line, run)) {
        line.Rect = RectsUnion(line.Rect, run.Rect);
        merged = true;
      }
    }
    if (!merged) lines.AddRect(run.Rect, 0, 0, 0, 0, 0);
  }
}

// Deletes, from the last down, the lines whose length over thickness
// (Vertical: height over width) is below MinRatio.
void DropThinLines(TBlobList& lines, double MinRatio, bool Vertical) {
  for (int32_t i = lines.Count() - 1; i >= 0; --i) {
    const TRect& r = lines.GetItem(i)->Rect;
    const int32_t w = CheckedAdd<int32_t>(CheckedSub<int32_t>(r.Right, r.Left), 1);
    const int32_t h = CheckedAdd<int32_t>(CheckedSub<int32_t>(r.Bottom, r.Top), 1);
    const Extended ratio = Vertical ? FDiv<Extended>(h, w) : FDiv<Extended>(w, h);
    if (ratio < MinRatio) lines.Delete(i);
  }
}

}  // namespace

int32_t TDIB::FindHLines(int32_t MinLen, int32_t MaxBreaks, TBlobList& ListaLinee) const {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  const int32_t black = GetBlackValue();
  FindRowRuns(*this, MinLen, MaxBreaks, ListaLinee, RawValuesIn(black, black));
  return ListaLinee.Count();
}

int32_t TDIB::FindGrayHLines(int32_t MinLen, int32_t MaxBreaks, TBlobList& ListaLinee, int32_t MinColor,
                             int32_t MaxColor) const {
  if (FPixelFormat != pf4bit && FPixelFormat != pf8bit) throw Exception(kNeeds4Bit);
  FindRowRuns(*this, MinLen, MaxBreaks, ListaLinee, RawValuesIn(MinColor, MaxColor));
  return ListaLinee.Count();
}

int32_t TDIB::FindVLines(int32_t MinLen, int32_t MaxBreaks, TBlobList& ListaLinee) const {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const uint8_t black = GetBlackValue() ? 0xFF : 0x00;
  // Eight columns at a time: the column of bytes they share, then each bit.
  std::vector<uint8_t> bytes(size_t(std::max(h, 0))), f(bytes.size());
  for (int32_t bx = 0; int64_t(bx) * 8 < w; ++bx) {
    for (int32_t y = 0; y < h; ++y) bytes[size_t(y)] = uint8_t(~(ScanLine(y)[bx] ^ black));  // 1 bits: black
    for (int32_t bit = 0; bit < 8 && bx * 8 + bit < w; ++bit) {
      const int32_t x = bx * 8 + bit;
      const uint8_t mask = uint8_t(0x80u >> bit);
      for (size_t y = 0; y < f.size(); ++y) f[y] = (bytes[y] & mask) != 0;
      ScanRuns(f.data(), h, MinLen, MaxBreaks, [&](int32_t s, int32_t e) { ListaLinee.Add(x, s, x, e); });
    }
  }
  return ListaLinee.Count();
}

int32_t TDIB::FindUniqueHLines(int32_t MinLen, int32_t MaxBreaks, double MinRatio, TBlobList& ListaLinee) const {
  TBlobList runs;
  FindHLines(MinLen, MaxBreaks, runs);
  MergeIntoLines(runs, ListaLinee, false);
  DropThinLines(ListaLinee, MinRatio, false);
  return ListaLinee.Count();
}

int32_t TDIB::FindUniqueVLines(int32_t MinLen, int32_t MaxBreaks, double MinRatio, TBlobList& ListaLinee) const {
  TBlobList runs;
  FindVLines(MinLen, MaxBreaks, runs);
  MergeIntoLines(runs, ListaLinee, true);
  DropThinLines(ListaLinee, MinRatio, true);
  return ListaLinee.Count();
}

// The dark levels 0..128 are gray levels: an 8-bit image's bytes, a 4-bit
// image's palette entries (its indices 0..15 would all pass).
int32_t TDIB::FindUniqueGrayHLines(int32_t MinLen, int32_t MaxBreaks, TBlobList& ListaLinee) const {
  TBlobList runs;
  if (FPixelFormat == pf4bit)
    FindRowRuns(*this, MinLen, MaxBreaks, runs, PaletteGraysIn(*this, 0, 128));
  else
    FindGrayHLines(MinLen, MaxBreaks, runs, 0, 128);
  MergeIntoLines(runs, ListaLinee, false);
  return ListaLinee.Count();
}

}  // namespace newvcl32
