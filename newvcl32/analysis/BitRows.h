// Whole rows of one-bit-per-pixel masks, 64 pixels to a word, for the
// two-level shape operations (thickening, outline, erosion, dilation,
// smoothing). Internal to the analysis folder.
//
//   MaskImage                  Height rows of Words words; pixel x of a row is
//                              bit 63 - (x & 63) of word x >> 6, as in the
//                              image's own bytes, so "the neighbour at x + 1"
//                              is a left shift
//   MaskImage::Of              mask of the pixels equal to one value (any depth)
//   MaskImage::Raw             the raw bits of a 1-bit image
//   MaskImage::WriteTwoLevel   mask pixels take one value, the others another
//   MaskImage::WriteRaw        the raw bits back into a 1-bit image
//   FromHigher, FromLower      word w of a row shifted by one pixel, with the
//                              neighbouring words and the outside fill
//   ShiftFromHigher/Lower      a whole row shifted by any number of pixels
//
// Bits past the last pixel of a row hold the fill value the mask was made
// with, so the shifts bring the outside in as that value. Writing back keeps
// the padding bits of the image's rows as they were.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32::bitrows {

inline uint64_t LoadBE(const uint8_t* p, uint32_t n) {  // n <= 8 bytes, first byte highest
  uint64_t v = 0;
  if (n == 8) {
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  for (uint32_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (56 - 8 * i);
  return v;
}

inline void StoreBE(uint8_t* p, uint32_t n, uint64_t v) {
  if (n == 8) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
}

// Word w of a row seen one pixel further on: pixel x takes pixel x + 1.
inline uint64_t FromHigher(const uint64_t* r, uint32_t w, uint32_t words, uint64_t fill) {
  const uint64_t next = w + 1 < words ? r[w + 1] : fill;
  return (r[w] << 1) | (next >> 63);
}

// Word w of a row seen one pixel back: pixel x takes pixel x - 1.
inline uint64_t FromLower(const uint64_t* r, uint32_t w, uint64_t fill) {
  const uint64_t prev = w > 0 ? r[w - 1] : fill;
  return (r[w] >> 1) | (prev << 63);
}

// out(x) = in(x + t), with fill beyond the row; t >= 1.
inline void ShiftFromHigher(const uint64_t* in, uint64_t* out, uint32_t words, uint64_t t, uint64_t fill) {
  const uint64_t q = t >> 6;
  const unsigned s = unsigned(t & 63);
  for (uint32_t w = 0; w < words; ++w) {
    const uint64_t a = w + q < words ? in[w + q] : fill;
    const uint64_t b = w + q + 1 < words ? in[w + q + 1] : fill;
    out[w] = s == 0 ? a : (a << s) | (b >> (64 - s));
  }
}

// out(x) = in(x - t), with fill before the row; t >= 1.
inline void ShiftFromLower(const uint64_t* in, uint64_t* out, uint32_t words, uint64_t t, uint64_t fill) {
  const uint64_t q = t >> 6;
  const unsigned s = unsigned(t & 63);
  for (uint32_t w = 0; w < words; ++w) {
    const uint64_t a = w >= q ? in[w - q] : fill;
    const uint64_t b = w >= q + 1 ? in[w - q - 1] : fill;
    out[w] = s == 0 ? a : (a >> s) | (b << (64 - s));
  }
}

class MaskImage {
public:
  MaskImage(uint32_t width, uint32_t height, bool fill)
      : width_(width), height_(height), words_((width + 63) / 64), fill_(fill ? ~uint64_t(0) : 0),
        tail_(width % 64 ? ~uint64_t(0) >> (width % 64) : 0), bits_(size_t(words_) * height, fill_) {}

  // Bit set where the pixel's value equals `value`; bits past the row hold fill.
  static MaskImage Of(const TDIB& dib, uint32_t value, bool fill) {
    MaskImage m(dib.Width(), dib.Height(), fill);
    if (dib.BitCount() == 1) {
      m.LoadRaw(dib, value == 0);
      return m;
    }
    DispatchBitCount(dib.BitCount(), [&](auto px) {
      for (uint32_t y = 0; y < m.height_; ++y) {
        const uint8_t* row = dib.ScanLine(int32_t(y));
        uint64_t* out = m.Row(y);
        for (uint32_t w = 0; w < m.words_; ++w) {
          const uint32_t x0 = w * 64, n = std::min<uint32_t>(64, m.width_ - x0);
          uint64_t v = 0;
          for (uint32_t i = 0; i < n; ++i) v |= uint64_t(px.Get(row, x0 + i) == value) << (63 - i);
          out[w] = v;
        }
        m.FillTail(out);
      }
    });
    return m;
  }

  // The raw bits of a 1-bit image.
  static MaskImage Raw(const TDIB& dib, bool fill) {
    MaskImage m(dib.Width(), dib.Height(), fill);
    m.LoadRaw(dib, false);
    return m;
  }

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t Words() const { return words_; }
  uint64_t Fill() const { return fill_; }
  // Bits of the last word that lie past the row (0 when the row fills it).
  uint64_t Tail() const { return tail_; }
  uint64_t* Row(uint32_t y) { return bits_.data() + size_t(y) * words_; }
  const uint64_t* Row(uint32_t y) const { return bits_.data() + size_t(y) * words_; }
  void FillTail(uint64_t* row) const {
    if (tail_) row[words_ - 1] = (row[words_ - 1] & ~tail_) | (fill_ & tail_);
  }

  // Pixels whose bit is set take `on`, the others `off`, at any depth.
  void WriteTwoLevel(TDIB& dib, uint32_t on, uint32_t off) const {
    if (dib.BitCount() == 1) {
      const bool invert = (on & 1) == 0;
      if ((on & 1) == (off & 1)) {
        MaskImage constant(width_, height_, false);
        std::fill(constant.bits_.begin(), constant.bits_.end(), (on & 1) ? ~uint64_t(0) : 0);
        constant.WriteRaw(dib, false);
      } else {
        WriteRaw(dib, invert);
      }
      return;
    }
    DispatchBitCount(dib.BitCount(), [&](auto px) {
      for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* row = dib.ScanLine(int32_t(y));
        const uint64_t* in = Row(y);
        for (uint32_t x = 0; x < width_; ++x) px.Set(row, x, (in[x >> 6] >> (63 - (x & 63))) & 1 ? on : off);
      }
    });
  }

  // The bits (inverted when asked) into a 1-bit image of the same size.
  void WriteRaw(TDIB& dib, bool invert) const {
    const uint32_t bytes = (width_ + 7) / 8;
    const uint8_t keep = width_ % 8 ? uint8_t(0xFFu >> (width_ % 8)) : 0;  // padding bits of the last byte
    const uint64_t flip = invert ? ~uint64_t(0) : 0;
    for (uint32_t y = 0; y < height_; ++y) {
      uint8_t* row = dib.ScanLine(int32_t(y));
      const uint8_t last = bytes ? row[bytes - 1] : 0;
      const uint64_t* in = Row(y);
      for (uint32_t w = 0; w < words_; ++w) StoreBE(row + size_t(w) * 8, std::min<uint32_t>(8, bytes - w * 8), in[w] ^ flip);
      if (keep) row[bytes - 1] = uint8_t((row[bytes - 1] & ~keep) | (last & keep));
    }
  }

private:
  void LoadRaw(const TDIB& dib, bool invert) {
    const uint32_t bytes = (width_ + 7) / 8;
    const uint64_t flip = invert ? ~uint64_t(0) : 0;
    for (uint32_t y = 0; y < height_; ++y) {
      const uint8_t* row = dib.ScanLine(int32_t(y));
      uint64_t* out = Row(y);
      for (uint32_t w = 0; w < words_; ++w) out[w] = LoadBE(row + size_t(w) * 8, std::min<uint32_t>(8, bytes - w * 8)) ^ flip;
      FillTail(out);
    }
  }

  uint32_t width_, height_, words_;
  uint64_t fill_, tail_;
  std::vector<uint64_t> bits_;
};

}  // namespace newvcl32::bitrows
