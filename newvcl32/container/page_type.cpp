// Page classification from a histogram of coarse colours.
//
//   TDIB::GetPageType    ptEmpty, ptMonochrome, ptGrayscale or ptColor
//
// Shares are parts of the page in thousandths of a percent (100000 is the
// whole page): Round(count x 500 / (N / 200)), the division in floating point.
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

constexpr int kCodes = 4096;  // R4 x 256 + G4 x 16 + B4
constexpr int kMaxClusters = 256;

struct TCluster {
  int64_t Code;
  int64_t Share;
};

uint32_t ColourCode(const RGBQUAD& c) {
  return (uint32_t(c.rgbRed >> 4) << 8) | (uint32_t(c.rgbGreen >> 4) << 4) | uint32_t(c.rgbBlue >> 4);
}

int Component(int64_t code, int shift) { return int((code >> shift) & 15); }

bool CodesAreNear(int64_t a, int64_t b) {
  for (int shift : {8, 4, 0}) {
    int d = Component(a, shift) - Component(b, shift);
    if (d < -1 || d > 1) return false;
  }
  return true;
}

}  // namespace

TPageType TDIB::GetPageType(double MinColorNotGraySaturation, double MinColorsCoveragePercent) const {
  if (FPixelFormat == pf1bit) return ptMonochrome;
  if ((FPixelFormat == pf4bit || FPixelFormat == pf8bit) && IsPaletteGray()) return ptGrayscale;

  std::vector<uint64_t> histogram(kCodes, 0);
  const uint32_t n = CheckedMul<uint32_t>(Width(), Height());
  const uint32_t lastRow = CheckedSub<uint32_t>(Height(), 1);
  const uint32_t lastColumn = CheckedSub<uint32_t>(Width(), 1);

  // The palette is looked up per pixel at 1, 4 and 8 bits; 15- and 16-bit
  // words are decoded as 5-5-5 colours; 24 and 32 bits carry red in the low
  // byte of the value.
  const RGBQUAD* palette = FPalette;
  const int bitCount = BitCount();
  DispatchBitCount(bitCount, [&](auto px) {
    for (uint32_t y = 0; y <= lastRow; ++y) {
      const uint8_t* row = ScanLine(int32_t(y));
      for (uint32_t x = 0; x <= lastColumn; ++x) {
        uint32_t v = px.Get(row, x);
        RGBQUAD c;
        if constexpr (decltype(px)::Bits <= 8) c = palette[v];
        else if constexpr (decltype(px)::Bits == 16) c = Color555ToRGB(v);
        else c = RGBQUAD{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0};
        ++histogram[ColourCode(c)];
      }
    }
  });

  const Extended perShare = Extended(n) / 200;
  auto shareOf = [&](uint64_t count) -> Extended {
    return Extended(CheckedMul<uint64_t>(count, 500)) / perShare;
  };

  std::vector<TCluster> clusters;
  clusters.reserve(kMaxClusters);
  for (int pass = 0; pass < kMaxClusters; ++pass) {
    int code = 0;
    for (int c = 1; c < kCodes; ++c)
      if (histogram[size_t(c)] > histogram[size_t(code)]) code = c;
    const uint64_t count = histogram[size_t(code)];
    histogram[size_t(code)] = 0;

    TCluster* near = nullptr;
    for (TCluster& cl : clusters)
      if (CodesAreNear(cl.Code, code)) {
        near = &cl;
        break;
      }
    if (near) {
      near->Share = Round(Extended(near->Share) + shareOf(count));
      continue;
    }
    int64_t share = Round(shareOf(count));
    if (share < 2) break;
    clusters.push_back(TCluster{code, share});
  }
  if (clusters.empty()) return ptEmpty;

  int32_t colourShare = 0;
  for (const TCluster& cl : clusters) {
    THSL hsl;
    RGBToHSL((Component(cl.Code, 8) * 16) << 16 | (Component(cl.Code, 4) * 16) << 8 | Component(cl.Code, 0) * 16, hsl);
    if (hsl.Saturation > MinColorNotGraySaturation)
      colourShare = CheckedAdd<int32_t>(colourShare, CheckedCast<int32_t>(cl.Share));
  }
  if (colourShare > Round(Extended(MinColorsCoveragePercent) * 1000)) return ptColor;
  if (clusters[0].Share <= 80000) return ptGrayscale;

  const int r0 = Component(clusters[0].Code, 8), g0 = Component(clusters[0].Code, 4), b0 = Component(clusters[0].Code, 0);
  for (size_t k = 1; k < clusters.size(); ++k) {
    int dr = Component(clusters[k].Code, 8) - r0;
    int dg = Component(clusters[k].Code, 4) - g0;
    int db = Component(clusters[k].Code, 0) - b0;
    if (clusters[k].Share > 120 && dr * dr + dg * dg + db * db > 100) return ptMonochrome;
  }
  return ptEmpty;
}

}  // namespace newvcl32
