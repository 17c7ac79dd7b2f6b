// Watermark: a mark image blended into the image in place.
//
//   Watermark(Mark, Mask, X, Y, Opacity)
//
// Notes
//  1. The mark is first brought to the image's own kind of pixel on a copy
//     (the caller's mark is never changed): gray levels for 4- and 8-bit
//     images, colour for 24-bit ones, and for 1-bit images a dithered copy
//     of the gray mark darkened by the opacity, since there is no
//     intermediate level to blend to. A mark that is already 1-bit reaches a
//     1-bit image as its raw indices.
//  2. The blend is Round(image x b + mark x o) with o = Opacity / 100 and
//     b = 1 - o, on pixel values (palette indices on palette images), per
//     channel on 24-bit images. On 1-bit images a weak mark (b above one
//     half) only lands on white image pixels, a strong one replaces them.
//  3. The mask is aligned with the mark: mark pixel (k, l) is blended when the
//     mask's pixel (k, l) is not the mask's white.
//  4. The part of the mark that lies outside the image, or outside the mask,
//     is left out rather than written past the rows. The position sums of the
//     whole mark are checked first, so an overflowing position raises
//     EIntOverflow before any pixel changes; so does a mark without pixels.
//  5. Images of other depths are left as they are.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// The mark converted to the pixels the image's depth blends with.
std::unique_ptr<TDIB> ConvertedMark(const TDIB& mark, int32_t bits, Extended o) {
  auto m = mark.Duplicate();
  switch (bits) {
    case 1:
      if (m->BitCount() == 24) m->TrueColorToGray256(gcWeighed, true, true, true);
      if (m->BitCount() == 4) m->Gray16ToGray256();
      if (m->BitCount() == 8) {
        const uint32_t w = m->Width();
        for (uint32_t y = 0; y < m->Height(); ++y) {
          uint8_t* row = m->ScanLine(int32_t(y));
          for (uint32_t x = 0; x < w; ++x) row[x] = uint8_t(Round(Extended(row[x]) * o));
        }
        m->DitherErrorDiffusion(true, 0, 255);
      }
      break;
    case 4:
      if (m->BitCount() == 24) m->TrueColorToGray256(gcWeighed, true, true, true);
      if (m->BitCount() == 8) m->Gray256ToGray16();
      if (m->BitCount() == 1) m->MonoToGray16();
      break;
    case 8:
      if (m->BitCount() == 24) m->TrueColorToGray256(gcWeighed, true, true, true);
      if (m->BitCount() == 4) m->Gray16ToGray256();
      if (m->BitCount() == 1) m->MonoToGray256();
      break;
    case 24:
      if (m->BitCount() == 1) m->MonoToGray256();
      if (m->BitCount() == 4) m->Gray16ToGray256();
      if (m->BitCount() == 8) m->Gray256ToTrueColor();
      break;
  }
  return m;
}

// Mark columns [k0, k1) and rows [l0, l1) that are blended: inside the
// image at (X, Y) and inside the mask.
struct Span {
  int64_t k0, k1, l0, l1;
};

Span Clip(const TDIB& dib, const TDIB& m, const TDIB* mask, int32_t X, int32_t Y) {
  int64_t k1 = std::min<int64_t>(m.Width(), int64_t(dib.Width()) - X);
  int64_t l1 = std::min<int64_t>(m.Height(), int64_t(dib.Height()) - Y);
  if (mask) {
    k1 = std::min<int64_t>(k1, mask->Width());
    l1 = std::min<int64_t>(l1, mask->Height());
  }
  return {std::max<int64_t>(0, -int64_t(X)), k1, std::max<int64_t>(0, -int64_t(Y)), l1};
}

// value written at (X + k, Y + l) := blend(image value, mark value), row by
// row; each depth is bound once.
template <class Blend>
void Place(TDIB& dib, const TDIB& m, const TDIB* mask, int32_t X, int32_t Y, Blend blend) {
  const Span s = Clip(dib, m, mask, X, Y);
  const int32_t maskWhite = mask ? mask->GetWhiteValue() : 0;
  DispatchBitCount(dib.BitCount(), [&](auto own) {
    DispatchBitCount(m.BitCount(), [&](auto mk) {
      for (int64_t l = s.l0; l < s.l1; ++l) {
        uint8_t* row = dib.ScanLine(int32_t(Y + l));
        const uint8_t* mrow = m.ScanLine(int32_t(l));
        for (int64_t k = s.k0; k < s.k1; ++k) {
          if (mask && mask->GetPixelValue(int32_t(k), int32_t(l)) == maskWhite) continue;
          const uint32_t x = uint32_t(X + k);
          own.Set(row, x, blend(own.Get(row, x), mk.Get(mrow, uint32_t(k)), int32_t(k), int32_t(l)));
        }
      }
    });
  });
}

}  // namespace

void TDIB::Watermark(const TDIB& Mark, const TDIB* Mask, int32_t X, int32_t Y, double Opacity) {
  const int32_t bits = BitCount();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return;
  if (Mark.Width() == 0 || Mark.Height() == 0) throw EIntOverflow();
  CheckedAdd(X, int32_t(Mark.Width() - 1));
  CheckedAdd(Y, int32_t(Mark.Height() - 1));

  const Extended opacity = Opacity >= 100 ? 100.0L : Opacity >= 0 ? Extended(Opacity) : 0.0L;
  const Extended o = opacity / 100.0L, b = (100.0L - opacity) / 100.0L;
  const uint32_t white = uint32_t(GetWhiteValue());
  const std::unique_ptr<TDIB> m = ConvertedMark(Mark, bits, o);
  auto mix = [&](uint32_t v, uint32_t w) { return Round(Extended(v) * b + Extended(w) * o); };

  switch (bits) {
    case 1: {
      const bool onWhiteOnly = b > 0.5L;
      Place(*this, *m, Mask, X, Y, [&](uint32_t v, uint32_t w, int32_t, int32_t) {
        return onWhiteOnly && v != white ? v : w;
      });
      break;
    }
    case 4:
      Place(*this, *m, Mask, X, Y, [&](uint32_t v, uint32_t w, int32_t, int32_t) {
        return uint32_t(std::clamp<int64_t>(mix(v, w), 0, 15));
      });
      break;
    case 8:
      Place(*this, *m, Mask, X, Y, [&](uint32_t v, uint32_t w, int32_t, int32_t) {
        return uint32_t(std::clamp<int64_t>(mix(v, w), 0, 255));
      });
      break;
    case 24: {
      // A 24-bit mark's values are its channels (red in the low byte); marks
      // of 15, 16 or 32 bits are read through their own colour decoding.
      const bool packed = m->BitCount() == 24;
      Place(*this, *m, Mask, X, Y, [&](uint32_t v, uint32_t w, int32_t k, int32_t l) {
        if (!packed) {
          const RGBQUAD c = m->GetPixelRGB(k, l);
          w = uint32_t(c.rgbRed) | uint32_t(c.rgbGreen) << 8 | uint32_t(c.rgbBlue) << 16;
        }
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const int64_t c = mix((v >> shift) & 0xFF, (w >> shift) & 0xFF);
          out |= uint32_t(std::clamp<int64_t>(c, 0, 255)) << shift;
        }
        return out;
      });
      break;
    }
  }
}

}  // namespace newvcl32
