// Skew correction by two shears, one along the rows and one along the columns.
//
//   BlendRGB                                per-channel blend of two 24-bit values
//   TDIB::CorrectSkew                       chooses the variant
//   TDIB::CorrectSkewGenericNoInterpolation whole-pixel shears, any format
//   TDIB::CorrectSkew1Bit, 8Bit, 24Bit      two-neighbour interpolated shears
//
// Notes
//  1. DX = Round(sin(vertical angle) x W0) is how far the rightmost column
//     moves, DY = Round(sin(horizontal angle) x H0) how far the bottom row
//     moves; line i moves by about i x |DX| / W0 or i x |DY| / H0. With a
//     positive angle the rows move left and the columns down: the page turns
//     clockwise, which levels content that rises to the right.
//  2. The enlargement (IncreaseSize) adds |DY| columns and |DX| rows on the
//     sides towards which the shears move the content, so nothing is cut off.
//     It takes per-line edge values for every negative FillColor; the shears
//     only for -1 and fill white for the other negative values.
//  3. A line shift as long as its line or longer turns the whole line into
//     fill: no pixel outside the image is read or written.
//  4. The generic variant keeps one code path for every pixel format, bound
//     once per image to the depth's row kernel; columns are sheared row by
//     row (every column moves by its own amount), so that the image is read
//     in memory order.
//  5. The interpolated variants read the two old neighbours of the source
//     position S - 1 + F: each line moves by its fractional offset less one
//     pixel, lines whose offset is below one do not move.
#include <algorithm>
#include <cstring>
#include <numbers>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

int32_t BlendRGB(int32_t A, int32_t B, double WeightA, double WeightB) {
  int32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t a = (A >> shift) & 0xFF, b = (B >> shift) & 0xFF;
    const int64_t c = Round(Extended(a) * WeightA + Extended(b) * WeightB);
    out |= int32_t(c & 0xFF) << shift;
  }
  return out;
}

namespace {

constexpr Extended kDegToRad = std::numbers::pi_v<Extended> / 180;

struct Shear {
  int32_t DX = 0, DY = 0;
  double KV = 0, KH = 0;
};

int32_t DisplacementX(double vAngle, int32_t w0) {
  return CheckedCast<int32_t>(Round(std::sin(Extended(vAngle) * kDegToRad) * w0));
}

int32_t DisplacementY(double hAngle, int32_t h0) {
  return CheckedCast<int32_t>(Round(std::cos((Extended(hAngle) - 90) * kDegToRad) * h0));
}

// The shear factors; an image without columns or rows gives 0 / 0 (EInvalidOp).
void Factors(Shear& s, int32_t w0, int32_t h0) {
  s.KV = double(FDiv(Extended(std::abs(s.DX)), Extended(w0)));
  s.KH = double(FDiv(Extended(std::abs(s.DY)), Extended(h0)));
}

// ---- Pixel spans of one depth ------------------------------------------

template <class Px>
constexpr size_t BytesPerPixel() {
  return Px::Bits >= 8 ? size_t(Px::Bits / 8) : 0;
}

// 1-bit spans a byte at a time. Pixels x0 .. x1 - 1 (x0 < x1) of dst take
// byteAt(i), the eight pixels due in byte i; the bits outside the span,
// the row's padding among them, are kept.
template <class ByteAt>
void WriteBits(uint8_t* dst, int32_t x0, int32_t x1, ByteAt byteAt) {
  const size_t f = size_t(x0) >> 3, l = size_t(x1 - 1) >> 3;
  const uint8_t fm = uint8_t(0xFFu >> (x0 & 7)), lm = uint8_t(0xFF00u >> (((x1 - 1) & 7) + 1));
  auto put = [&](size_t i, uint8_t mask) { dst[i] = uint8_t((dst[i] & ~mask) | (byteAt(i) & mask)); };
  if (f == l) {
    put(f, uint8_t(fm & lm));
    return;
  }
  put(f, fm);
  for (size_t i = f + 1; i < l; ++i) dst[i] = byteAt(i);
  put(l, lm);
}

// Pixels x0 .. x1 - 1 of dst take those of src at the same columns.
template <class Px>
void CopySpan(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t x1) {
  if (x1 <= x0) return;
  if constexpr (BytesPerPixel<Px>() > 0) {
    constexpr size_t n = BytesPerPixel<Px>();
    std::memcpy(dst + size_t(x0) * n, src + size_t(x0) * n, size_t(x1 - x0) * n);
  } else if constexpr (Px::Bits == 1) {
    WriteBits(dst, x0, x1, [src](size_t i) { return src[i]; });
  } else {
    for (int32_t x = x0; x < x1; ++x) Px::Set(dst, uint32_t(x), Px::Get(src, uint32_t(x)));
  }
}

template <class Px>
void FillSpan(uint8_t* row, int32_t x0, int32_t x1, uint32_t v) {
  if constexpr (Px::Bits == 1) {
    const uint8_t all = v & 1u ? 0xFF : 0x00;
    if (x0 < x1) WriteBits(row, x0, x1, [all](size_t) { return all; });
  } else {
    for (int32_t x = x0; x < x1; ++x) Px::Set(row, uint32_t(x), v);
  }
}

// Pixels of a 1-bit row moved by `by` columns (right when positive): the
// pixels x0 .. x1 - 1 take those of x - by, read from a copy of the row
// with a spare byte before and after it.
void ShiftBits(uint8_t* row, int32_t w, int32_t x0, int32_t x1, int32_t by) {
  std::vector<uint8_t> copy(size_t(w + 7) / 8 + 2, 0);
  std::memcpy(copy.data() + 1, row, copy.size() - 2);
  WriteBits(row, x0, x1, [&](size_t i) {
    const int64_t bit = int64_t(i) * 8 - by + 8;  // first source pixel of byte i, in the copy
    const size_t b = size_t(bit >> 3);
    const unsigned o = unsigned(bit & 7);
    return uint8_t((copy[b] << o) | (o ? copy[b + 1] >> (8 - o) : 0));
  });
}

// Moves pixels 0 .. w - 1 - s of a row right by s (s < w).
template <class Px>
void MoveRight(uint8_t* row, int32_t w, int32_t s) {
  if constexpr (BytesPerPixel<Px>() > 0) {
    constexpr size_t n = BytesPerPixel<Px>();
    std::memmove(row + size_t(s) * n, row, size_t(w - s) * n);
  } else if constexpr (Px::Bits == 1) {
    ShiftBits(row, w, s, w, s);
  } else {
    for (int32_t x = w - 1; x >= s; --x) Px::Set(row, uint32_t(x), Px::Get(row, uint32_t(x - s)));
  }
}

// Moves pixels s .. w - 1 of a row left by s (s < w).
template <class Px>
void MoveLeft(uint8_t* row, int32_t w, int32_t s) {
  if constexpr (BytesPerPixel<Px>() > 0) {
    constexpr size_t n = BytesPerPixel<Px>();
    std::memmove(row, row + size_t(s) * n, size_t(w - s) * n);
  } else if constexpr (Px::Bits == 1) {
    ShiftBits(row, w, 0, w - s, -s);
  } else {
    for (int32_t x = 0; x + s < w; ++x) Px::Set(row, uint32_t(x), Px::Get(row, uint32_t(x + s)));
  }
}

// ---- Enlargement -------------------------------------------------------

// Resizes to W0 + |DY| by H0 + |DX| and moves the content to the sides the
// shears will move it away from, filling the new lines.
template <class Px>
void Enlarge(TDIB& dib, const Shear& s, int32_t fillColor, uint32_t fill) {
  const int32_t w0 = int32_t(dib.Width()), h0 = int32_t(dib.Height());
  const int32_t adx = std::abs(s.DX), ady = std::abs(s.DY);
  dib.Resize(CheckedAdd(w0, ady), CheckedAdd(h0, adx), 0);
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  const bool perLine = fillColor < 0;
  const size_t stride = dib.BytesPerLine();

  if (adx > 0) {
    int32_t first, last, edge;
    if (s.DX < 0) {
      dib.ShiftVertical(adx, 0);
      first = 0, last = adx, edge = adx;
    } else {
      first = h0, last = h, edge = h0 - 1;
    }
    for (int32_t y = first; y < last; ++y) {
      if (perLine) std::memcpy(dib.ScanLine(y), dib.ScanLine(edge), stride);
      else FillSpan<Px>(dib.ScanLine(y), 0, w, fill);
    }
  }
  if (ady > 0) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = dib.ScanLine(y);
      if (s.DY > 0) {
        MoveRight<Px>(row, w, ady);
        FillSpan<Px>(row, 0, ady, perLine ? Px::Get(row, uint32_t(ady)) : fill);
      } else {
        FillSpan<Px>(row, w0, w, perLine ? Px::Get(row, uint32_t(w0 - 1)) : fill);
      }
    }
  }
}

// ---- Whole-pixel shears ------------------------------------------------

template <class Px>
void ShearGeneric(TDIB& dib, const Shear& s, bool positive, bool perLine, uint32_t fill) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  if (w == 0 || h == 0) return;
  const size_t stride = dib.BytesPerLine();

  // Rows: positive angles move row y left by Round(y x KH), negative right.
  for (int32_t y = 0; y < h; ++y) {
    const int32_t shift = int32_t(std::min<int64_t>(Round(Extended(y) * s.KH), w));
    if (shift == 0) continue;
    uint8_t* row = dib.ScanLine(y);
    if (positive) {
      const uint32_t v = perLine ? Px::Get(row, uint32_t(w - 1)) : fill;
      if (shift < w) MoveLeft<Px>(row, w, shift);
      FillSpan<Px>(row, w - shift, w, v);
    } else {
      const uint32_t v = perLine ? Px::Get(row, 0) : fill;
      if (shift < w) MoveRight<Px>(row, w, shift);
      FillSpan<Px>(row, 0, shift, v);
    }
  }

  // Columns: positive angles move column x down by Round(x x KV), negative
  // up. The shift grows with x, so columns of one shift form runs.
  std::vector<int32_t> shift(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x) shift[size_t(x)] = int32_t(std::min<int64_t>(Round(Extended(x) * s.KV), h));
  struct Run {
    int32_t x0, x1, shift;
  };
  std::vector<Run> runs;
  for (int32_t x = 0; x < w;) {
    int32_t e = x + 1;
    while (e < w && shift[size_t(e)] == shift[size_t(x)]) ++e;
    if (shift[size_t(x)] > 0) runs.push_back({x, e, shift[size_t(x)]});
    x = e;
  }
  if (runs.empty()) return;
  // The edge a column's fill repeats: its top pixel (moving down) or its
  // bottom pixel (moving up), taken before anything moves.
  std::vector<uint8_t> edge(stride);
  if (perLine) std::memcpy(edge.data(), dib.ScanLine(positive ? 0 : h - 1), stride);
  auto fillRun = [&](uint8_t* row, const Run& r) {
    if (perLine) CopySpan<Px>(row, edge.data(), r.x0, r.x1);
    else FillSpan<Px>(row, r.x0, r.x1, fill);
  };
  if (positive) {
    for (int32_t y = h - 1; y >= 0; --y) {
      uint8_t* row = dib.ScanLine(y);
      for (const Run& r : runs) {
        if (y >= r.shift) CopySpan<Px>(row, dib.ScanLine(y - r.shift), r.x0, r.x1);
        else fillRun(row, r);
      }
    }
  } else {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = dib.ScanLine(y);
      for (const Run& r : runs) {
        if (y + r.shift < h) CopySpan<Px>(row, dib.ScanLine(y + r.shift), r.x0, r.x1);
        else fillRun(row, r);
      }
    }
  }
}

// ---- Interpolated shears -----------------------------------------------

// Blends of the three interpolating depths: F weighs the first old value,
// 1 - F the second.
struct Blend1 {
  using Px = PixelRow<1>;
  static uint32_t Mix(double f, uint32_t a, uint32_t b) {
    return Round(Extended(f) * a + (1 - Extended(f)) * b) != 0 ? 1u : 0u;
  }
  static uint32_t FillValue(int32_t fill) { return fill != 0 ? 1u : 0u; }
};
struct Blend8 {
  using Px = PixelRow<8>;
  static uint32_t Mix(double f, uint32_t a, uint32_t b) {
    return uint32_t(uint8_t(Round(Extended(f) * a + (1 - Extended(f)) * b)));
  }
  static uint32_t FillValue(int32_t fill) { return uint8_t(fill); }
};
struct Blend24 {
  using Px = PixelRow<24>;
  static uint32_t Mix(double f, uint32_t a, uint32_t b) { return uint32_t(BlendRGB(int32_t(a), int32_t(b), f, 1 - f)); }
  static uint32_t FillValue(int32_t fill) { return uint32_t(fill) & 0xFFFFFFu; }
};

struct LineStep {
  int32_t S;
  double F;
};

std::vector<LineStep> LineSteps(int32_t n, double k) {
  std::vector<LineStep> steps(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const Extended v = Extended(i) * k;
    steps[size_t(i)] = {int32_t(Trunc(v)), double(Frac(v))};
  }
  return steps;
}

template <class B>
void ShearRowsInterpolated(TDIB& dib, double kh, bool right, bool perLine, uint32_t fill) {
  using Px = typename B::Px;
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  const std::vector<LineStep> steps = LineSteps(h, kh);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t S = std::min(steps[size_t(y)].S, w);
    const double F = steps[size_t(y)].F;
    if (S == 0) continue;
    uint8_t* row = dib.ScanLine(y);
    if (right) {
      const uint32_t v = perLine ? Px::Get(row, 0) : fill;
      for (int32_t x = w - 1; x >= S; --x)
        Px::Set(row, uint32_t(x), B::Mix(F, Px::Get(row, uint32_t(x - S)), Px::Get(row, uint32_t(x - S + 1))));
      FillSpan<Px>(row, 0, S, v);
    } else {
      const uint32_t v = perLine ? Px::Get(row, uint32_t(w - 1)) : fill;
      for (int32_t x = 0; x + S < w; ++x)
        Px::Set(row, uint32_t(x), B::Mix(F, Px::Get(row, uint32_t(x + S)), Px::Get(row, uint32_t(x + S - 1))));
      FillSpan<Px>(row, w - S, w, v);
    }
  }
}

// Columns are walked row by row: upwards moves read rows at or below the
// one written, so the walk goes top-down; downward moves the other way.
template <class B>
void ShearColumnsInterpolated(TDIB& dib, double kv, bool up, bool perLine, uint32_t fill) {
  using Px = typename B::Px;
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::vector<LineStep> steps = LineSteps(w, kv);
  std::vector<int32_t> cols;
  for (int32_t x = 0; x < w; ++x) {
    steps[size_t(x)].S = std::min(steps[size_t(x)].S, h);
    if (steps[size_t(x)].S > 0) cols.push_back(x);
  }
  if (cols.empty()) return;
  const size_t stride = dib.BytesPerLine();
  std::vector<uint8_t> edge(stride);
  std::memcpy(edge.data(), dib.ScanLine(up ? h - 1 : 0), stride);
  auto fillAt = [&](uint8_t* row, int32_t x) {
    Px::Set(row, uint32_t(x), perLine ? Px::Get(edge.data(), uint32_t(x)) : fill);
  };
  if (up) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = dib.ScanLine(y);
      for (int32_t x : cols) {
        const auto [S, F] = steps[size_t(x)];
        if (y + S < h)
          Px::Set(row, uint32_t(x),
                  B::Mix(F, Px::Get(dib.ScanLine(y + S), uint32_t(x)), Px::Get(dib.ScanLine(y + S - 1), uint32_t(x))));
        else
          fillAt(row, x);
      }
    }
  } else {
    for (int32_t y = h - 1; y >= 0; --y) {
      uint8_t* row = dib.ScanLine(y);
      for (int32_t x : cols) {
        const auto [S, F] = steps[size_t(x)];
        if (y >= S)
          Px::Set(row, uint32_t(x),
                  B::Mix(F, Px::Get(dib.ScanLine(y - S), uint32_t(x)), Px::Get(dib.ScanLine(y - S + 1), uint32_t(x))));
        else
          fillAt(row, x);
      }
    }
  }
}

uint32_t FillOf(const TDIB& dib, int32_t fillColor) {
  return uint32_t(fillColor >= 0 ? fillColor : dib.GetWhiteValue());
}

template <class B>
void CorrectInterpolated(TDIB& dib, int bits, double hAngle, double vAngle, int32_t fillColor, bool increaseSize) {
  if (dib.BitCount() != bits) throw Exception(Format("This operation requires %d bit per pixel bitmap !", bits));
  const int32_t w0 = int32_t(dib.Width()), h0 = int32_t(dib.Height());
  Shear s;
  s.DX = DisplacementX(vAngle, w0);
  s.DY = DisplacementY(hAngle, h0);
  Factors(s, w0, h0);
  if (s.DX == 0 && s.DY == 0) return;
  const uint32_t fill = B::FillValue(int32_t(FillOf(dib, fillColor)));
  if (increaseSize) Enlarge<typename B::Px>(dib, s, fillColor, fill);
  const bool perLine = fillColor == -1;
  if (hAngle < 0) ShearRowsInterpolated<B>(dib, s.KH, true, perLine, fill);
  if (vAngle < 0) ShearColumnsInterpolated<B>(dib, s.KV, true, perLine, fill);
  if (hAngle > 0) ShearRowsInterpolated<B>(dib, s.KH, false, perLine, fill);
  if (vAngle > 0) ShearColumnsInterpolated<B>(dib, s.KV, false, perLine, fill);
}

}  // namespace

// CorrectSkew
//   Interpolate False: CorrectSkewGenericNoInterpolation(HAngle), any format,
//   VAngle unused. Interpolate True: the interpolated variant of pf1bit,
//   pf8bit or pf24bit; other formats are left unchanged.
void TDIB::CorrectSkew(double HAngle, double VAngle, int32_t FillColor, bool Interpolate, bool IncreaseSize) {
  if (!Interpolate) {
    CorrectSkewGenericNoInterpolation(HAngle, FillColor, IncreaseSize);
    return;
  }
  switch (PixelFormat()) {
    case pf1bit: CorrectSkew1Bit(HAngle, VAngle, FillColor, IncreaseSize); break;
    case pf8bit: CorrectSkew8Bit(HAngle, VAngle, FillColor, IncreaseSize); break;
    case pf24bit: CorrectSkew24Bit(HAngle, VAngle, FillColor, IncreaseSize); break;
    default: break;
  }
}

// CorrectSkewGenericNoInterpolation
//   Both shears by Angle, whole pixels, every pixel format. Nothing changes
//   when Round(sin(Angle) x Width) is 0. An image with columns but no rows
//   raises EInvalidOp.
void TDIB::CorrectSkewGenericNoInterpolation(double Angle, int32_t FillColor, bool IncreaseSize) {
  const int32_t w0 = int32_t(Width()), h0 = int32_t(Height());
  struct Shear s;  // the member Shear() hides the type here
  s.DX = DisplacementX(Angle, w0);
  if (s.DX == 0) return;
  s.DY = DisplacementY(Angle, h0);
  Factors(s, w0, h0);
  const uint32_t fill = FillOf(*this, FillColor);
  DispatchBitCount(BitCount(), [&](auto px) {
    using Px = decltype(px);
    if (IncreaseSize) Enlarge<Px>(*this, s, FillColor, fill);
    ShearGeneric<Px>(*this, s, Angle >= 0, FillColor == -1, fill);
  });
}

// CorrectSkew1Bit, CorrectSkew8Bit, CorrectSkew24Bit
//   The row shear by HAngle and the column shear by VAngle, each blending
//   two neighbours; no change when both displacements round to 0. Raise for
//   an image of another depth, and EInvalidOp for one without rows or columns.
void TDIB::CorrectSkew1Bit(double HAngle, double VAngle, int32_t FillColor, bool IncreaseSize) {
  CorrectInterpolated<Blend1>(*this, 1, HAngle, VAngle, FillColor, IncreaseSize);
}

void TDIB::CorrectSkew8Bit(double HAngle, double VAngle, int32_t FillColor, bool IncreaseSize) {
  CorrectInterpolated<Blend8>(*this, 8, HAngle, VAngle, FillColor, IncreaseSize);
}

void TDIB::CorrectSkew24Bit(double HAngle, double VAngle, int32_t FillColor, bool IncreaseSize) {
  CorrectInterpolated<Blend24>(*this, 24, HAngle, VAngle, FillColor, IncreaseSize);
}

}  // namespace newvcl32
