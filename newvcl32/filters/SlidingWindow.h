// The window of padded row copies that the in-place window filters read
// (filters/rank_convolution.cpp, filters/smoothing.cpp).
//
//   SlidingWindow<C>   rows y - hy .. y - hy + rows - 1 around output row y,
//                      clamped to the image, each widened by `pad` repeated
//                      edge pixels of C bytes on both sides
//
// Each image row is copied before the output row that first needs it is
// written, so the filters may write output row y into the image as soon as
// it is computed: rows still to come, and rows already overwritten, are read
// from their copies. Only `rows` rows are held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

template <int C>
class SlidingWindow {
public:
  // 0 <= hy < rows.
  SlidingWindow(const TDIB& dib, int32_t pad, int32_t rows, int32_t hy)
      : FDib(dib), FWidth(int32_t(dib.Width())), FHeight(int32_t(dib.Height())), FPad(pad), FRows(rows), FHy(hy),
        FStride((std::size_t(FWidth) + 2 * std::size_t(pad)) * C), FStore(FStride * std::size_t(rows)),
        FRow(std::size_t(rows)) {
    for (int32_t i = 0; i <= std::min(FHeight - 1, FRows - 1 - FHy); ++i) Load(i);
  }

  // Makes the rows of output row y available; call for y = 0, 1, ... in
  // turn, before row y is written.
  void MoveTo(int32_t y) {
    const int64_t entering = int64_t(y) - FHy + FRows - 1;
    if (y > 0 && entering < FHeight) Load(int32_t(entering));
    for (int32_t r = 0; r < FRows; ++r) {
      const int32_t i = int32_t(std::clamp<int64_t>(int64_t(y) - FHy + r, 0, FHeight - 1));
      FRow[std::size_t(r)] = FStore.data() + Slot(i);
    }
  }

  // Window row r: pixel x + d of the image (|d| <= pad) at [(x + pad + d) x C].
  const uint8_t* Row(int32_t r) const { return FRow[std::size_t(r)]; }

private:
  // Rows in the window are consecutive, so row i % rows never collides.
  std::size_t Slot(int32_t i) const { return std::size_t(i % FRows) * FStride; }

  void Load(int32_t i) {
    uint8_t* dst = FStore.data() + Slot(i);
    const uint8_t* src = FDib.ScanLine(i);
    std::copy_n(src, std::size_t(FWidth) * C, dst + std::size_t(FPad) * C);
    const uint8_t* last = src + std::size_t(FWidth - 1) * C;
    uint8_t* right = dst + (std::size_t(FPad) + std::size_t(FWidth)) * C;
    for (int32_t p = 0; p < FPad; ++p) {
      std::copy_n(src, C, dst + std::size_t(p) * C);
      std::copy_n(last, C, right + std::size_t(p) * C);
    }
  }

  const TDIB& FDib;
  int32_t FWidth, FHeight, FPad, FRows, FHy;
  std::size_t FStride;
  std::vector<uint8_t> FStore;
  std::vector<const uint8_t*> FRow;
};

}  // namespace newvcl32
