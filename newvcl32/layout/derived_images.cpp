// New images made from the receiver, which stays unchanged.
//
//   GetScaledBlackDIB              1-bit, every S x S block with ink -> one black pixel
//   GetQuarterResolutionBlackDIB   the same by 2
//   GetSmallBlackDIB               the same by 8, whole bytes at a time; keeps the resolution
//   Voronoi                        8-bit distance to the nearest pixel of one value
//   GetScaleToGrayDIB              1-bit to 4- or 8-bit gray by counting each block's pixels
//
// The block reductions read the rows as packed bits (leftmost pixel in the
// high bit); ink is any bit other than the white value. Columns and rows
// past the last whole block are not read.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

// The blocks' rows are tested a byte at a time: a byte of white pixels only
// is passed over whole.
std::unique_ptr<TDIB> BlockReduction(const TDIB& dib, int32_t s, int32_t xRes, int32_t yRes) {
  // Rows of any other depth hold no packed bits.
  if (dib.PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  const int32_t W = int32_t(dib.Width()), H = int32_t(dib.Height());
  const int32_t w = IntDiv(W, s), h = IntDiv(H, s);
  if (h == 0 || w == 0) throw EIntOverflow();
  auto result = std::make_unique<TDIB>();
  result->New(w, h, pf1bit, xRes, yRes);
  result->BlankAll();
  const uint32_t black = uint32_t(result->GetBlackValue());
  const uint8_t whiteBit = uint8_t(dib.GetWhiteValue());
  const uint8_t whiteByte = whiteBit ? 0xFF : 0x00;
  const int32_t columns = w * s;  // pixels read per row
  const int32_t bytes = (columns + 7) / 8;
  std::vector<uint8_t> ink(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    std::fill(ink.begin(), ink.end(), uint8_t(0));
    for (int32_t r = y * s; r < y * s + s; ++r) {
      const uint8_t* row = dib.ScanLine(r);
      for (int32_t j = 0; j < bytes; ++j) {
        if (row[j] == whiteByte) continue;
        const int32_t x1 = std::min(columns, j * 8 + 8);
        for (int32_t x = j * 8; x < x1; ++x)
          if (((row[j] >> (7 - (x & 7))) & 1) != whiteBit) ink[size_t(x / s)] = 1;
      }
    }
    uint8_t* out = result->ScanLine(y);
    for (int32_t x = 0; x < w; ++x)
      if (ink[size_t(x)]) PixelRow<1>::Set(out, uint32_t(x), black);
  }
  return result;
}

}  // namespace

std::unique_ptr<TDIB> TDIB::GetScaledBlackDIB(int32_t ScaleFactor) const {
  return BlockReduction(*this, ScaleFactor, IntDiv(XResolution(), ScaleFactor), IntDiv(YResolution(), ScaleFactor));
}

std::unique_ptr<TDIB> TDIB::GetQuarterResolutionBlackDIB() const {
  return BlockReduction(*this, 2, XResolution() / 2, YResolution() / 2);
}

// Blocks are eight pixels wide and byte-aligned: one byte of each of the
// eight rows tells the whole block.
std::unique_ptr<TDIB> TDIB::GetSmallBlackDIB() const {
  if (PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  const int32_t w = int32_t(Width()) / 8, h = int32_t(Height()) / 8;
  if (h == 0) throw EIntOverflow();
  auto result = std::make_unique<TDIB>();
  result->New(w, h, pf1bit, XResolution(), YResolution());
  if (w == 0) return result;
  result->BlankAll();
  const uint32_t black = uint32_t(result->GetBlackValue());
  const uint8_t whiteByte = GetWhiteValue() ? 0xFF : 0x00;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = result->ScanLine(y);
    for (int32_t x = 0; x < w; ++x)
      for (int32_t r = y * 8; r < y * 8 + 8; ++r)
        if (ScanLine(r)[x] != whiteByte) {
          PixelRow<1>::Set(out, uint32_t(x), black);
          break;
        }
  }
  return result;
}

std::unique_ptr<TDIB> TDIB::Voronoi(int32_t MaxDist, int32_t Colore) const {
  if (Width() == 0 || Height() == 0) throw EIntOverflow();
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  const int32_t farthest = std::max(CheckedMul(2, CheckedMul(MaxDist, MaxDist)), 65025);
  const uint32_t colour = uint32_t(Colore == -1 ? GetBlackValue() : Colore);
  std::vector<uint8_t> hit(size_t(W) * size_t(H));
  DispatchBitCount(BitCount(), [&](auto px) {
    for (int32_t y = 0; y < H; ++y) {
      const uint8_t* row = ScanLine(y);
      for (int32_t x = 0; x < W; ++x) hit[size_t(y) * size_t(W) + size_t(x)] = px.Get(row, uint32_t(x)) == colour;
    }
  });
  auto result = std::make_unique<TDIB>();
  result->New(W, H, pf8bit, XResolution(), YResolution());
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* out = result->ScanLine(y);
    const int32_t v0 = std::max(y - MaxDist, 0), v1 = std::min(y + MaxDist, H - 1);
    for (int32_t x = 0; x < W; ++x) {
      const int32_t u0 = std::max(x - MaxDist, 0), u1 = std::min(x + MaxDist, W - 1);
      int32_t best = farthest;
      for (int32_t v = v0; v <= v1; ++v) {
        const uint8_t* h = hit.data() + size_t(v) * size_t(W);
        const int32_t dy2 = (y - v) * (y - v);
        for (int32_t u = u0; u <= u1; ++u)
          if (h[u]) best = std::min(best, (x - u) * (x - u) + dy2);
      }
      out[x] = uint8_t(std::min<int64_t>(Round(std::sqrt(Extended(best))), 255));
    }
  }
  return result;
}

std::unique_ptr<TDIB> TDIB::GetScaleToGrayDIB(double Zoom, int32_t GrayLevels) const {
  if (PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  if (!(Zoom >= 1)) Zoom = 1.0;
  if (Zoom > 100) Zoom = 100.0;
  const int32_t G = std::clamp(GrayLevels, 4, 256);
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  const Extended step = Extended(100) / Zoom;
  const int32_t n = int32_t(std::min<int64_t>(Trunc(step + 0.5L), 8));
  const int32_t w = int32_t(Round(Extended(W) / 100 * Zoom)), h = int32_t(Round(Extended(H) / 100 * Zoom));

  // Block bounds, clamped to the last column or row.
  auto bounds = [&](int32_t count, int32_t limit) {
    std::vector<std::pair<int32_t, int32_t>> b(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      int32_t first = int32_t(Round(Extended(i) * step));
      int32_t last = first + n - 1;
      if (first >= limit) first = limit - 1;
      if (last >= limit) last = limit - 1;
      b[size_t(i)] = {first, last};
    }
    return b;
  };
  const auto columns = bounds(w, W), rows = bounds(h, H);
  const int32_t area = n * n;
  std::vector<uint8_t> level(size_t(area) + 1);
  for (int32_t c = 0, i = 0; c <= area; ++c) {
    while (i < G - 1 && !(Extended(c) <= Extended(i + 1) * area / G)) ++i;
    level[size_t(c)] = uint8_t(i);
  }

  auto result = std::make_unique<TDIB>();
  try {
    result->New(w, h, G >= 17 ? pf8bit : pf4bit, XResolution(), YResolution());
    const bool indexZeroBlack = GetPaletteEntry(0).rgbRed == 0;
    for (int32_t i = 0; i < G; ++i) {
      const int32_t v = std::min(255, i * (256 / (G - 1)));
      const uint8_t gray = uint8_t(indexZeroBlack ? v : 255 - v);
      result->SetPaletteEntry(i, RGBQUAD{gray, gray, gray, 0});
    }
    const bool eightBit = G >= 17;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* out = result->ScanLine(y);
      const auto [y0, y1] = rows[size_t(y)];
      for (int32_t x = 0; x < w; ++x) {
        const auto [x0, x1] = columns[size_t(x)];
        int32_t c = 0;
        for (int32_t r = y0; r <= y1; ++r) {
          const uint8_t* row = ScanLine(r);
          for (int32_t u = x0; u <= x1; ++u) c += PixelRow<1>::Get(row, uint32_t(u)) != 0;
        }
        if (eightBit)
          PixelRow<8>::Set(out, uint32_t(x), level[size_t(c)]);
        else
          PixelRow<4>::Set(out, uint32_t(x), level[size_t(c)]);
      }
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  return result;
}

}  // namespace newvcl32
