// Contrast measures built on neighbour differences and edges.
//
//   TDIB::CalcDeltaHisto, CalcDeltaHistoFull, CalcDeltaHistoStrong
//                                         histograms of neighbour differences
//   TDIB::CalcContrast                    mean neighbour difference above Delta
//   TDIB::CalcContrastCMSLOnArea, CalcContrastCMSLOnImage
//                                         squared sums of neighbour differences
//   TDIB::CalcContrastByEdges             mean Sobel strength of edge pixels
//   TDIB::CalcContrastByThreshold         distance of the light and dark means
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {


// Adds the differences between each inner pixel of the gray rows and its
// four direct neighbours: rows 1..h-2, columns 1..w-2. RowOf(y, buffer)
// gives gray row y, using buffer when it has to convert.
template <class RowOf>
void AddStrongDeltas(THistoValues& histo, uint32_t w, uint32_t h, RowOf rowOf) {
  if (w < 3 || h < 3) return;
  std::vector<uint8_t> buffers(size_t(w) * 3);
  // Row r converts into slot r mod 3, so rows y - 1, y and y + 1 never meet.
  uint8_t* slot[3] = {buffers.data(), buffers.data() + w, buffers.data() + 2 * size_t(w)};
  const uint8_t* up = rowOf(0, slot[0]);
  const uint8_t* mid = rowOf(1, slot[1]);
  for (uint32_t y = 1; y + 1 < h; ++y) {
    const uint8_t* down = rowOf(y + 1, slot[(y + 1) % 3]);
    for (uint32_t x = 1; x + 1 < w; ++x) {
      const int p = mid[x];
      ++histo[std::abs(p - down[x])];
      ++histo[std::abs(p - up[x])];
      ++histo[std::abs(p - mid[x + 1])];
      ++histo[std::abs(p - mid[x - 1])];
    }
    up = mid;
    mid = down;
  }
}

}  // namespace

THistoValues TDIB::CalcDeltaHisto(TConnectionType ConnectionType) const {
  THistoValues histo{};
  if (ConnectionType == ctFull) CalcDeltaHistoFull(histo);
  else CalcDeltaHistoStrong(histo);
  return histo;
}

// CalcDeltaHistoFull
//   pf8bit only; at least 2 used bytes and 2 rows (else EIntOverflow). Every
//   inner pixel adds |p - q| for each of its 8 neighbours q.
void TDIB::CalcDeltaHistoFull(THistoValues& Histo) const {
  if (PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  const uint32_t w = UsedBytesPerLine(), h = Height();
  if (w < 2 || h < 2) throw EIntOverflow();
  Histo = THistoValues{};
  for (uint32_t y = 1; y + 1 < h; ++y) {
    const uint8_t* up = ScanLine(int32_t(y - 1));
    const uint8_t* mid = ScanLine(int32_t(y));
    const uint8_t* down = ScanLine(int32_t(y + 1));
    for (uint32_t x = 1; x + 1 < w; ++x) {
      const int p = mid[x];
      for (const uint8_t* row : {up, mid, down}) {
        ++Histo[std::abs(p - row[x - 1])];
        ++Histo[std::abs(p - row[x + 1])];
      }
      ++Histo[std::abs(p - up[x])];
      ++Histo[std::abs(p - down[x])];
    }
  }
}

// CalcDeltaHistoStrong
//   pf8bit (the bytes; at least 2 x 2, else EIntOverflow) or pf24bit (the
//   gcWeighed gray levels). Every inner pixel adds |p - q| for its 4 direct
//   neighbours q.
void TDIB::CalcDeltaHistoStrong(THistoValues& Histo) const {
  const uint32_t w = Width(), h = Height();
  if (PixelFormat() == pf8bit) {
    if (w < 2 || h < 2) throw EIntOverflow();
    Histo = THistoValues{};
    AddStrongDeltas(Histo, w, h, [this](uint32_t y, uint8_t*) -> const uint8_t* { return ScanLine(int32_t(y)); });
  } else if (PixelFormat() == pf24bit) {
    Histo = THistoValues{};
    AddStrongDeltas(Histo, w, h, [this, w](uint32_t y, uint8_t* buffer) -> const uint8_t* {
      const uint8_t* src = ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x, src += 3)
        buffer[x] = uint8_t(WeighedGrayBlue[src[0]] + WeighedGrayGreen[src[1]] + WeighedGrayRed[src[2]]);
      return buffer;
    });
  } else {
    throw Exception(kNeeds8Bit);
  }
}

// CalcContrast
//   pf8bit or pf24bit (ctFull: pf8bit). The mean of the neighbour differences
//   above Delta, or 0 when fewer than MinPixels (and at least one) lie there.
//   Delta < 0: the middle of the occupied range of differences (0 when there
//   is none); above 254: 254. MinPixels < 0: Width x Height div 1000.
double TDIB::CalcContrast(TConnectionType ConnectionType, int32_t Delta, int32_t MinPixels) const {
  if (PixelFormat() != pf8bit && PixelFormat() != pf24bit) throw Exception(kNeeds8Bit);
  if (MinPixels < 0) MinPixels = CheckedMul(CheckedCast<int32_t>(Width()), CheckedCast<int32_t>(Height())) / 1000;
  const THistoValues d = CalcDeltaHisto(ConnectionType);
  if (Delta < 0) {
    int32_t low = 0, high = 0;  // an empty histogram leaves them: Delta 0
    FindHistoLimits(d, 0, low, high);
    Delta = (low + high) / 2;
  }
  if (Delta > 254) Delta = 254;
  int64_t sum = 0, n = 0;
  for (int32_t i = Delta + 1; i <= 255; ++i) {
    sum = CheckedAdd(sum, CheckedMul<int64_t>(i, d[i]));
    n = CheckedAdd<int64_t>(n, d[i]);
  }
  if (n == 0 || n < MinPixels) return 0;
  return double(Extended(sum) / Extended(n));
}

// CalcContrastCMSLOnArea
//   Any depth; r (inclusive) must lie inside the image and hold a pixel, else
//   "Invalid rect !". Per pixel s = the sum of |p - q| over the 4 direct
//   neighbours q, a neighbour outside r counting as p; the result is the mean
//   of s^2 over r (pixel values squared).
double TDIB::CalcContrastCMSLOnArea(const TRect& r) const {
  const int64_t w = Width(), h = Height();
  if (r.Left < 0 || r.Top < 0 || r.Right < r.Left || r.Bottom < r.Top || r.Right >= w || r.Bottom >= h)
    throw Exception(kInvalidRect);
  int64_t total = 0;
  DispatchBitCount(BitCount(), [&](auto px) {
    for (int32_t y = r.Top; y <= r.Bottom; ++y) {
      const uint8_t* row = ScanLine(y);
      const uint8_t* up = y > r.Top ? ScanLine(y - 1) : row;
      const uint8_t* down = y < r.Bottom ? ScanLine(y + 1) : row;
      for (int32_t x = r.Left; x <= r.Right; ++x) {
        const uint32_t ux = uint32_t(x);
        const int64_t p = px.Get(row, ux);
        int64_t s = std::abs(p - int64_t(px.Get(up, ux))) + std::abs(p - int64_t(px.Get(down, ux)));
        if (x > r.Left) s += std::abs(p - int64_t(px.Get(row, ux - 1)));
        if (x < r.Right) s += std::abs(p - int64_t(px.Get(row, ux + 1)));
        total = CheckedAdd(total, CheckedMul(s, s));
      }
    }
  });
  const int64_t area = (int64_t(r.Right) - r.Left + 1) * (int64_t(r.Bottom) - r.Top + 1);
  return double(Extended(total) / Extended(area));
}

// CalcContrastCMSLOnImage
//   Rates windows of AreaPercent percent of the width and height (at least
//   3 x 3), overlapping by half, cut at the image edges; returns the highest
//   rating (0 for an image without pixels). The first window rated highest
//   and the first rated lowest go to MaxContrastedArea and MinContrastedArea
//   when given.
double TDIB::CalcContrastCMSLOnImage(double AreaPercent, TRect* MinContrastedArea, TRect* MaxContrastedArea) const {
  const int32_t w = CheckedCast<int32_t>(Width()), h = CheckedCast<int32_t>(Height());
  int64_t aw = Round(Extended(w) * AreaPercent / 100);
  int64_t ah = Round(Extended(AreaPercent) * h / 100);
  if (aw < 3) aw = 3;
  if (ah < 3) ah = 3;
  const int64_t stepX = aw / 2, stepY = ah / 2;
  double best = 0, lowest = 2147483647.0;
  for (int64_t x = 0; x < w; x += stepX) {
    for (int64_t y = 0; y < h; y += stepY) {
      const TRect window = Rect(int32_t(x), int32_t(y), int32_t(std::min<int64_t>(x + aw - 1, w - 1)),
                                int32_t(std::min<int64_t>(y + ah - 1, h - 1)));
      const double rating = CalcContrastCMSLOnArea(window);
      if (rating > best) {
        best = rating;
        if (MaxContrastedArea) *MaxContrastedArea = window;
      }
      if (rating < lowest) {
        lowest = rating;
        if (MinContrastedArea) *MinContrastedArea = window;
      }
    }
  }
  return best;
}

// CalcContrastByEdges
//   pf8bit (else Sobel's message). The mean Sobel magnitude of the pixels
//   above the magnitudes' Otsu threshold, divided by 255; 0 when none is.
double TDIB::CalcContrastByEdges() const {
  TDIB edges;
  edges.New(CheckedCast<int32_t>(Width()), CheckedCast<int32_t>(Height()), pf8bit, XResolution(), YResolution());
  Sobel(&edges, nullptr, nullptr);
  const int32_t t = OtsuThreshold(edges.CalcHisto(0, 0, 0, 0, gcWeighed), 0);
  int64_t sum = 0, count = 0;
  for (uint32_t y = 0; y < edges.Height(); ++y) {
    const uint8_t* row = edges.ScanLine(int32_t(y));
    for (uint32_t x = 0; x < edges.Width(); ++x) {
      if (row[x] > t) {
        sum += row[x];
        ++count;
      }
    }
  }
  if (count == 0) return 0;
  return double(Extended(sum) / count / 255);
}

// CalcContrastByThreshold
//   With ThresholdedImage (1-bit, at least this image's size, else an
//   Exception): its white pixels mark the light class. Without it the Otsu
//   threshold of the gray histogram splits the levels (the threshold level
//   is dark). Pixels count by their byte on pf8bit, else by their gray level
//   (gcWeighed; the palette entry's red for palette images). The result is
//   |light mean - dark mean| / 255, or 0 when a class is empty.
double TDIB::CalcContrastByThreshold(const TDIB* ThresholdedImage) const {
  int64_t sumLight = 0, nLight = 0, sumDark = 0, nDark = 0;
  if (ThresholdedImage) {
    const TDIB& mask = *ThresholdedImage;
    if (mask.Width() < Width() || mask.Height() < Height())
      throw Exception("The thresholded image must be at least as large as the image !");
    const uint32_t white = uint32_t(mask.GetWhiteValue()) & 1u;
    const bool bytes = PixelFormat() == pf8bit;
    for (uint32_t y = 0; y < Height(); ++y) {
      const uint8_t* maskRow = mask.ScanLine(int32_t(y));
      const uint8_t* row = ScanLine(int32_t(y));
      for (uint32_t x = 0; x < Width(); ++x) {
        const int64_t v = bytes ? row[x] : GetPixelGray(int32_t(x), int32_t(y), gcWeighed);
        if (PixelRow<1>::Get(maskRow, x) == white) {
          sumLight += v;
          ++nLight;
        } else {
          sumDark += v;
          ++nDark;
        }
      }
    }
  } else {
    const THistoValues h = CalcHisto(0, 0, 0, 0, gcWeighed);
    const int32_t t = OtsuThreshold(h, 0);
    for (int32_t i = 0; i < 256; ++i) {
      if (i <= t) {
        sumDark = CheckedAdd(sumDark, CheckedMul<int64_t>(i, h[i]));
        nDark = CheckedAdd<int64_t>(nDark, h[i]);
      } else {
        sumLight = CheckedAdd(sumLight, CheckedMul<int64_t>(i, h[i]));
        nLight = CheckedAdd<int64_t>(nLight, h[i]);
      }
    }
  }
  if (nLight == 0 || nDark == 0) return 0;
  const Extended light = Extended(sumLight) / nLight, dark = Extended(sumDark) / nDark;
  return double(std::abs(light - dark) / 255);
}

}  // namespace newvcl32
