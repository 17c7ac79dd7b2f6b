// Resizing, scaling and resampling of TDIB, in place.
//
//   TDIB::Resize     new canvas size; the top-left picture stays, new area gets a fill byte
//   TDIB::Scale      the picture mapped onto a new size: nearest neighbour or box average
//   TDIB::Resample   Scale to the size a new resolution (dpi) gives, then store it
#include <algorithm>
#include <cstring>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// The stride and block size of this image's format at a new size; the block
// keeps the image's own header and palette bytes.
struct Layout {
  uint32_t Stride;
  uint32_t BlockSize;
};

Layout LayoutFor(const BITMAPINFOHEADER& hdr, int32_t colors, int32_t width, int32_t height) {
  uint64_t stride = ((uint64_t(uint32_t(width)) * hdr.biBitCount + 31) / 32) * 4;
  uint64_t size = uint64_t(hdr.biSize) + 4 * uint64_t(colors) + stride * uint64_t(uint32_t(height));
  if (stride > 0xFFFFFFFFu || size > GlobalMaxBlockSize)
    throw Exception(Format("Image size %d x %d does not fit in memory", width, height));
  return {uint32_t(stride), uint32_t(size)};
}

}  // namespace

// Resize
//   NewWidth, NewHeight >= 0; any format. Pixel (x, y) keeps its value for x
//   below both widths and y below both heights.
// Notes
//   1. Only bytes beyond the old stride and the new bottom rows receive
//      FillByte; new columns inside the old stride keep the old padding bytes,
//      which callers that widen within one 32-bit group can observe.
//   2. When the block cannot be reallocated the image is left empty: its rows
//      were already rearranged, so no consistent picture remains to keep.
void TDIB::Resize(int32_t NewWidth, int32_t NewHeight, uint8_t FillByte) {
  if (NewWidth < 0 || NewHeight < 0) throw EIntOverflow();
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  if (NewWidth == W && NewHeight == H) return;
  if (Empty()) throw Exception("Resize of an image without a block");

  const size_t S = FBytesPerLine;
  const Layout next = LayoutFor(*FInfoHeader, FColors, NewWidth, NewHeight);
  const size_t S2 = next.Stride;
  const size_t kept = size_t(std::min(H, NewHeight));

  if (NewHeight < H)  // the top rows are the last ones of the bottom-up block
    std::memmove(FBits, FBits + size_t(H - NewHeight) * S, size_t(NewHeight) * S);
  if (S2 < S) {
    if (H == 0) throw EIntOverflow();
    for (size_t r = 0; r < kept; ++r) std::memmove(FBits + r * S2, FBits + r * S, S2);
  }

  FullUnlock();
  HGLOBAL h;
  try {
    h = GlobalReAlloc(FHandle, next.BlockSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
  } catch (...) {
    Deallocate();
    throw;
  }
  if (h != FHandle) {
    bool owned = FFreeMemory;
    FHandle = h;
    if (!owned) {
      Deallocate();
      throw Exception("Ops, DIB handle changed but FreeMemory = False !");
    }
  }
  Lock();
  FInfoHeader = reinterpret_cast<BITMAPINFOHEADER*>(FPointer);
  FInfoHeader->biWidth = NewWidth;
  FInfoHeader->biHeight = NewHeight;
  FInfoHeader->biSizeImage = uint32_t(NewHeight) * uint32_t(S2);
  ParseHeader(0);
  BuildLineTable();

  if (S2 > S) {
    for (size_t r = kept; r-- > 0;) {
      std::memmove(FBits + r * S2, FBits + r * S, S);
      std::memset(FBits + r * S2 + S, FillByte, S2 - S);
    }
  }
  if (NewHeight > H) {
    const size_t added = size_t(NewHeight - H);
    std::memmove(FBits + added * S2, FBits, size_t(H) * S2);
    std::memset(FBits, FillByte, added * S2);
  }
}

namespace {

// Source column (or row) of target index i at ratio r: Round(i x r), the
// product taken in extended precision.
inline int32_t NearestIndex(int32_t i, double r) { return int32_t(Round(Extended(i) * Extended(r))); }

}  // namespace

// Scale
//   NewWidth, NewHeight > 0 unless the old size is also 0; any format.
//   Interpolate False: nearest neighbour, source index Round(i x ratio).
//   Interpolate True: each new pixel is the average of the old box it covers;
//   palette indices and 16/32-bit words are averaged as numbers, 24-bit
//   pixels channel by channel.
// Notes
//   1. The ratios are formed before anything changes, so a size of 0 raises
//      the floating-point division error on an untouched image.
//   2. Enlarging by nearest neighbour can ask for the column W or row H (for
//      example Round(1.5) = 2 at W = 2): that index is clamped to the last
//      column or row, which holds a real pixel rather than canvas filler.
void TDIB::Scale(int32_t NewWidth, int32_t NewHeight, bool Interpolate) {
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  if (NewWidth == W && NewHeight == H) return;
  const double rW = FDiv(double(W), double(NewWidth));
  const double rH = FDiv(double(H), double(NewHeight));
  if (NewWidth < 0 || NewHeight < 0) throw EIntOverflow();

  if (!Interpolate) {
    DispatchBitCount(BitCount(), [&](auto px) {
      if (NewWidth < W) {
        std::vector<int32_t> src(static_cast<size_t>(NewWidth));
        for (int32_t x = 0; x < NewWidth; ++x) src[size_t(x)] = NearestIndex(x, rW);
        for (int32_t y = 0; y < H; ++y) {
          uint8_t* row = ScanLine(y);
          for (int32_t x = 0; x < NewWidth; ++x) px.Set(row, uint32_t(x), px.Get(row, uint32_t(src[size_t(x)])));
        }
      }
    });
    if (NewHeight < H) {
      for (int32_t y = 0; y < NewHeight; ++y) {
        int32_t sy = NearestIndex(y, rH);
        if (sy != y) std::memcpy(ScanLine(y), ScanLine(sy), FBytesPerLine);
      }
    }
    Resize(NewWidth, NewHeight, 0);
    DispatchBitCount(BitCount(), [&](auto px) {
      if (NewWidth > W && W > 0) {
        std::vector<int32_t> src(static_cast<size_t>(NewWidth));
        for (int32_t x = 0; x < NewWidth; ++x) src[size_t(x)] = std::min(NearestIndex(x, rW), W - 1);
        for (int32_t y = 0; y < NewHeight; ++y) {
          uint8_t* row = ScanLine(y);
          for (int32_t x = NewWidth - 1; x >= 0; --x) px.Set(row, uint32_t(x), px.Get(row, uint32_t(src[size_t(x)])));
        }
      }
    });
    if (NewHeight > H && H > 0) {
      for (int32_t y = NewHeight - 1; y >= 0; --y) {
        int32_t sy = std::min(NearestIndex(y, rH), H - 1);
        if (sy != y) std::memcpy(ScanLine(y), ScanLine(sy), FBytesPerLine);
      }
    }
    return;
  }

  // Box average, read from a snapshot of the old rows (same layout, row y at
  // offset (H - 1 - y) x stride as in the block).
  const size_t oldStride = FBytesPerLine;
  std::vector<uint8_t> old(FBits, FBits + size_t(H) * oldStride);
  auto oldRow = [&](int32_t y) { return old.data() + size_t(H - 1 - y) * oldStride; };
  Resize(NewWidth, NewHeight, 0);

  const double oX = NewWidth > W ? 0.5 : -1;
  const double oY = NewHeight > H ? 0.5 : -1;
  struct Span { int32_t Lo, Hi; };
  auto spans = [](int32_t count, int32_t old, double r, double o) {
    std::vector<Span> s(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      int32_t lo = int32_t(Trunc(Extended(i) * Extended(r)));
      int32_t hi = int32_t(Trunc(Extended(i + 1) * Extended(r) + Extended(o)));
      if (hi >= old) hi = old - 1;
      s[size_t(i)] = {lo, hi};
    }
    return s;
  };
  const std::vector<Span> xs = spans(NewWidth, W, rW, oX);
  const std::vector<Span> ys = spans(NewHeight, H, rH, oY);
  const bool rgb = BitCount() == 24;

  // Byte values divided by the box size, kept per size: the same quotients
  // as dividing each time, without a division per pixel.
  Extended quotient[256];
  Extended quotientOf = -1;
  auto byteOver = [&](uint32_t v, Extended n) {
    if (n != quotientOf) {
      for (int i = 0; i < 256; ++i) quotient[i] = Extended(i) / n;
      quotientOf = n;
    }
    return quotient[v];
  };

  // Every new pixel depends on the snapshot only, so rows may be visited in
  // any order; inside a box the sums run column by column, which fixes the
  // order of the floating additions.
  DispatchBitCount(BitCount(), [&](auto px) {
    constexpr bool bytes = decltype(px)::Bits <= 8;
    for (int32_t y = 0; y < NewHeight; ++y) {
      uint8_t* dst = ScanLine(y);
      const Span sy = ys[size_t(y)];
      for (int32_t x = 0; x < NewWidth; ++x) {
        const Span sx = xs[size_t(x)];
        if (sx.Hi < sx.Lo || sy.Hi < sy.Lo) {
          px.Set(dst, uint32_t(x), 0);
          continue;
        }
        const Extended n = Extended(sx.Hi - sx.Lo + 1) * Extended(sy.Hi - sy.Lo + 1);
        uint32_t value;
        if (rgb) {
          double s0 = 0, s1 = 0, s2 = 0;
          for (int32_t i = sx.Lo; i <= sx.Hi; ++i)
            for (int32_t j = sy.Lo; j <= sy.Hi; ++j) {
              uint32_t v = px.Get(oldRow(j), uint32_t(i));
              s0 = double(s0 + byteOver((v >> 16) & 255, n));
              s1 = double(s1 + byteOver((v >> 8) & 255, n));
              s2 = double(s2 + byteOver(v & 255, n));
            }
          value = (uint32_t(Round(s0)) << 16) | (uint32_t(Round(s1)) << 8) | uint32_t(Round(s2));
        } else {
          double sum = 0;
          for (int32_t i = sx.Lo; i <= sx.Hi; ++i)
            for (int32_t j = sy.Lo; j <= sy.Hi; ++j) {
              const uint32_t v = px.Get(oldRow(j), uint32_t(i));
              sum = double(sum + (bytes ? byteOver(v, n) : Extended(v) / n));
            }
          value = uint32_t(Round(sum));
        }
        px.Set(dst, uint32_t(x), value);
      }
    }
  });
}

// Resample
//   NewXResolution, NewYResolution in dpi; the image needs a resolution.
//   The new size is Round(size x new dpi / old dpi), the product in 64 bits.
void TDIB::Resample(int32_t NewXResolution, int32_t NewYResolution, bool Interpolate) {
  const int32_t dpiX = XResolution(), dpiY = YResolution();
  const int64_t hy = int64_t(Height()) * NewYResolution;
  const int64_t wx = int64_t(Width()) * NewXResolution;
  const int32_t newHeight = CheckedCast<int32_t>(Round(FDiv(Extended(hy), Extended(dpiY))));
  const int32_t newWidth = CheckedCast<int32_t>(Round(FDiv(Extended(wx), Extended(dpiX))));
  Scale(newWidth, newHeight, Interpolate);
  SetXResolution(NewXResolution);
  SetYResolution(NewYResolution);
}

}  // namespace newvcl32
