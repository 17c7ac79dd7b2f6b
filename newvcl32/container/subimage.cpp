// Sub-images and merging of TDIB.
//
//   TDIB::GetSubImage(Rect, BlankIfOutside)   a new image of a rectangle of this one
//   TDIB::GetSubImage(Blob)                   a new image of a blob's own pixels
//   TDIB::Merge                               another image pasted at an offset
//   TDIB::MergeTransparent                    the same, one source value left out
//
// Pixel values are copied raw: nothing here converts between formats.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// A new image of this format, resolution (through dpi) and palette.
std::unique_ptr<TDIB> NewLike(const TDIB& src, int32_t w, int32_t h) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, src.PixelFormat(), src.XResolution(), src.YResolution());
  for (int32_t i = 0; i < src.Colors(); ++i) d->SetPaletteEntry(i, src.GetPaletteEntry(i));
  return d;
}

// abs(b - a) + 1, overflow-checked.
int32_t SpanOf(int32_t a, int32_t b) {
  const int32_t d = CheckedSub(b, a);
  return CheckedAdd(d < 0 ? CheckedNeg(d) : d, 1);
}

// Copies every pixel (j, i) of dst whose source (left + j, top + i) lies in
// src; both images have the same format.
void CopyOverlap(const TDIB& src, TDIB& dst, int64_t left, int64_t top) {
  const int64_t j0 = std::max<int64_t>(0, -left), j1 = std::min<int64_t>(dst.Width(), int64_t(src.Width()) - left);
  const int64_t i0 = std::max<int64_t>(0, -top), i1 = std::min<int64_t>(dst.Height(), int64_t(src.Height()) - top);
  if (j1 <= j0) return;
  DispatchBitCount(src.BitCount(), [&](auto px) {
    constexpr int bits = decltype(px)::Bits;
    for (int64_t i = i0; i < i1; ++i) {
      const uint8_t* from = src.ScanLine(int32_t(top + i));
      uint8_t* to = dst.ScanLine(int32_t(i));
      if constexpr (bits >= 8) {
        std::memcpy(to + j0 * (bits / 8), from + (left + j0) * (bits / 8), size_t(j1 - j0) * (bits / 8));
      } else {
        for (int64_t j = j0; j < j1; ++j) px.Set(to, uint32_t(j), px.Get(from, uint32_t(left + j)));
      }
    }
  });
}

}  // namespace

// GetSubImage(Rect, BlankIfOutside)
//   BlankIfOutside False, or a rectangle wholly inside: the rectangle clipped
//   to the image, abs(Right - Left) + 1 by abs(Bottom - Top) + 1 pixels.
//   BlankIfOutside True and a rectangle reaching outside: the rectangle's
//   full size on a white image, the part inside the image copied.
//   The caller owns the result.
// Notes
//   1. A rectangle that after clipping is reversed or lies off the image
//      keeps the size the formula gives, but only source pixels inside the
//      image are copied and the rest is white: nothing outside is read.
std::unique_ptr<TDIB> TDIB::GetSubImage(const TRect& Rect, bool BlankIfOutside) const {
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  TRect r = Rect;
  const bool inside = !BlankIfOutside || (r.Left >= 0 && r.Top >= 0 && r.Right < w && r.Bottom < h);
  if (inside) {
    r.Left = std::max(r.Left, 0);
    r.Top = std::max(r.Top, 0);
    if (r.Right >= w) {
      if (w == 0) throw EIntOverflow();
      r.Right = w - 1;
    }
    if (r.Bottom >= h) {
      if (h == 0) throw EIntOverflow();
      r.Bottom = h - 1;
    }
  }
  const int32_t nw = SpanOf(r.Left, r.Right), nh = SpanOf(r.Top, r.Bottom);
  auto result = NewLike(*this, nw, nh);
  const bool covered = r.Left >= 0 && r.Top >= 0 && int64_t(r.Left) + nw <= w && int64_t(r.Top) + nh <= h;
  if (!covered) {
    if (w == 0 || h == 0) throw EIntOverflow();
    result->BlankAll();
  }
  CopyOverlap(*this, *result, r.Left, r.Top);
  return result;
}

// GetSubImage(Blob)
//   A white image of the blob's rectangle holding the source pixels of the
//   blob's points. Points outside the source or outside the rectangle are
//   skipped. The caller owns the result.
std::unique_ptr<TDIB> TDIB::GetSubImage(const TBlobItem& Blob) const {
  const TRect& r = Blob.Rect;
  auto result = NewLike(*this, SpanOf(r.Left, r.Right), SpanOf(r.Top, r.Bottom));
  result->BlankAll();
  const int64_t w = Width(), h = Height(), nw = result->Width(), nh = result->Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  for (int32_t i = 0; i < Blob.Points.Count(); ++i) {
    const TPointItem p = Blob.Points.GetPoint(i);
    const int64_t tx = int64_t(p.X) - r.Left, ty = int64_t(p.Y) - r.Top;
    if (p.X < 0 || p.Y < 0 || p.X >= w || p.Y >= h || tx < 0 || ty < 0 || tx >= nw || ty >= nh) continue;
    result->SetPixelValue(int32_t(tx), int32_t(ty), GetPixelValue(p.X, p.Y));
  }
  return result;
}

namespace {

// Pastes src into dst at (X, Y), clipped; a source value equal to
// *transparent (when given) leaves the target pixel as it is. Values pass
// raw from the source's reader to the target's writer, so formats may differ.
void Paste(TDIB& dst, const TDIB& src, int32_t X, int32_t Y, const uint32_t* transparent) {
  const int64_t sw = src.Width(), sh = src.Height(), w = dst.Width(), h = dst.Height();
  if (sh == 0) throw EIntOverflow();
  CheckedAdd<int32_t>(Y, int32_t(sh - 1));
  const int64_t i0 = std::max<int64_t>(0, -int64_t(Y)), i1 = std::min<int64_t>(sh, h - Y);
  if (i1 <= i0) return;
  if (sw == 0) throw EIntOverflow();
  CheckedAdd<int32_t>(X, int32_t(sw - 1));
  const int64_t j0 = std::max<int64_t>(0, -int64_t(X)), j1 = std::min<int64_t>(sw, w - X);
  if (j1 <= j0) return;
  if (!transparent && src.BitCount() == dst.BitCount() && src.BitCount() >= 8) {
    // memmove: an image pasted into itself overlaps its own rows.
    const int64_t bytes = src.BitCount() == 15 ? 2 : src.BitCount() / 8;
    for (int64_t i = i0; i < i1; ++i)
      std::memmove(dst.ScanLine(int32_t(Y + i)) + (X + j0) * bytes, src.ScanLine(int32_t(i)) + j0 * bytes,
                  size_t((j1 - j0) * bytes));
    return;
  }
  std::vector<uint32_t> values(static_cast<size_t>(j1 - j0));
  for (int64_t i = i0; i < i1; ++i) {
    DispatchBitCount(src.BitCount(), [&](auto px) {
      const uint8_t* row = src.ScanLine(int32_t(i));
      for (int64_t j = j0; j < j1; ++j) values[size_t(j - j0)] = px.Get(row, uint32_t(j));
    });
    DispatchBitCount(dst.BitCount(), [&](auto px) {
      uint8_t* row = dst.ScanLine(int32_t(Y + i));
      for (int64_t j = j0; j < j1; ++j) {
        const uint32_t v = values[size_t(j - j0)];
        if (!transparent || v != *transparent) px.Set(row, uint32_t(X + j), v);
      }
    });
  }
}

}  // namespace

// Merge
//   Source's raw values written with its top-left pixel at (X, Y); rows and
//   columns outside this image are skipped, X and Y may be negative. A
//   Source without rows raises the integer-overflow error, as does one
//   without columns that has a row inside this image.
void TDIB::Merge(const TDIB& Source, int32_t X, int32_t Y) { Paste(*this, Source, X, Y, nullptr); }

// MergeTransparent: as Merge, but source values equal to Transparent are not pasted.
void TDIB::MergeTransparent(const TDIB& Source, int32_t X, int32_t Y, int32_t Transparent) {
  const uint32_t t = uint32_t(Transparent);
  Paste(*this, Source, X, Y, &t);
}

}  // namespace newvcl32
