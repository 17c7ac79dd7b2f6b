// Where a small image, the target, sits inside the receiver, and whole-image
// colour and moment measures.
//
//   GetDominantPrimaryColor   name of the primary or secondary colour most pixels lean to
//   GetDominantRGBColor       the mean colour, red in the low byte
//   FindTargetByPixelMatch    window with the fewest differing raw values
//   FindTargetByCorrelation   window with the highest correlation (coarse grid, then refined)
//   FindOffsetXor             1-bit placement or shift agreeing best with the target
//   CalcGeometricMoment       sum of x^P y^q value
//
// Both target searches first reject windows whose black count, read from an
// integral image of the receiver, is too far from the target's; ties go to
// the window nearest the position that centres the target in the search area.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "layout/ComparisonSupport.h"

namespace newvcl32 {

namespace {

void RequirePixels(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
}

int32_t SquaredDistance(TPoint a, TPoint b) {
  const int32_t dx = CheckedSub(a.X, b.X), dy = CheckedSub(a.Y, b.Y);
  return CheckedAdd(CheckedMul(dx, dx), CheckedMul(dy, dy));
}

// Centre of the search area, not offset by its origin.
TPoint SearchCentre(const TRect& roi, int32_t tw, int32_t th) {
  return TPoint{CheckedSub(CheckedAdd(CheckedSub(roi.Right, roi.Left), 1), tw) / 2,
                CheckedSub(CheckedAdd(CheckedSub(roi.Bottom, roi.Top), 1), th) / 2};
}

// Windows whose black count U lies outside Lower .. Upper are not compared.
struct BlackCountFilter {
  int32_t lower = 0, upper = 0;
  std::unique_ptr<TDIB> integral;
  int32_t tw = 0, th = 0;

  BlackCountFilter(const TDIB& receiver, const TDIB& target, int32_t minSimilarityPercent)
      : tw(int32_t(target.Width())), th(int32_t(target.Height())) {
    const int32_t m = target.CountBlackPixels(Rect(0, 0, tw - 1, th - 1));
    const int32_t area = CheckedMul(tw, th);
    const Extended share = Extended(minSimilarityPercent) / 100;
    lower = CheckedCast<int32_t>(Round(share * m));
    upper = CheckedSub(area, CheckedCast<int32_t>(Round(share * (Extended(area) - m))));
    integral = receiver.GetIntegralImage();
  }
  bool Passes(int32_t x, int32_t y) const {
    const int32_t u = integral->CountPixelsAsIntegralImage(Rect(x, y, x + tw - 1, y + th - 1));
    return lower <= u && u <= upper;
  }
};

// Raw values of the target, row after row.
std::vector<uint32_t> RawValues(const TDIB& dib) {
  const uint32_t w = dib.Width(), h = dib.Height();
  std::vector<uint32_t> v(size_t(w) * h);
  DispatchBitCount(dib.BitCount(), [&](auto px) {
    uint32_t* o = v.data();
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = dib.ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x) *o++ = px.Get(row, x);
    }
  });
  return v;
}

// Number of 1-bit pixels where the target and the receiver agree when the
// receiver is read at (u - dx, v - dy), white where that lies outside it.
int64_t AgreeingPixels(const TDIB& receiver, const TDIB& target, int32_t dx, int32_t dy) {
  const int32_t W = int32_t(receiver.Width()), H = int32_t(receiver.Height());
  const int32_t tw = int32_t(target.Width()), th = int32_t(target.Height());
  const uint32_t white = uint32_t(receiver.GetWhiteValue());
  int64_t agree = 0;
  for (int32_t v = 0; v < th; ++v) {
    const uint8_t* t = target.ScanLine(v);
    const int32_t sy = v - dy;
    if (sy < 0 || sy >= H) {
      for (int32_t u = 0; u < tw; ++u) agree += PixelRow<1>::Get(t, uint32_t(u)) == white;
      continue;
    }
    const uint8_t* r = receiver.ScanLine(sy);
    for (int32_t u = 0; u < tw; ++u) {
      const int32_t sx = u - dx;
      const uint32_t value = sx < 0 || sx >= W ? white : PixelRow<1>::Get(r, uint32_t(sx));
      agree += PixelRow<1>::Get(t, uint32_t(u)) == value;
    }
  }
  return agree;
}

// Agreeing pixels of the target and the receiver's window at (x, y), which
// lies inside the receiver: eight pixels at a time. A window that can no
// longer reach `atLeast` even if all its remaining rows agreed stops early
// with a count below it.
int64_t AgreeingInWindow(const TDIB& receiver, const TDIB& target, int32_t x, int32_t y, int64_t atLeast) {
  const int32_t tw = int32_t(target.Width()), th = int32_t(target.Height());
  const uint32_t rowBytes = receiver.UsedBytesPerLine();
  const uint32_t first = uint32_t(x) / 8, shift = uint32_t(x) % 8;
  const int32_t wholeBytes = tw / 8, rest = tw % 8;
  const uint8_t lastMask = uint8_t(0xFF00 >> rest);
  int64_t agree = 0;
  for (int32_t v = 0; v < th; ++v) {
    const uint8_t* r = receiver.ScanLine(y + v) + first;
    const uint8_t* t = target.ScanLine(v);
    auto windowByte = [&](int32_t j) {
      const uint32_t hi = uint32_t(r[j]) << shift;
      const uint32_t lo = shift != 0 && first + uint32_t(j) + 1 < rowBytes ? uint32_t(r[j + 1]) >> (8 - shift) : 0u;
      return uint8_t(hi | lo);
    };
    for (int32_t j = 0; j < wholeBytes; ++j) agree += std::popcount(uint8_t(~(windowByte(j) ^ t[j])));
    if (rest != 0) agree += std::popcount(uint8_t(~(windowByte(wholeBytes) ^ t[wholeBytes]) & lastMask));
    if (agree + int64_t(th - 1 - v) * tw < atLeast) return agree;
  }
  return agree;
}

}  // namespace

std::string TDIB::GetDominantPrimaryColor(int32_t T) const {
  RequirePixels(*this);
  T = std::clamp(T, 0, 255);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  int64_t red = 0, green = 0, blue = 0, cyan = 0, magenta = 0, yellow = 0;
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      const RGBQUAD c = GetPixelRGB(x, y);
      const int32_t R = c.rgbRed, G = c.rgbGreen, B = c.rgbBlue;
      red += R - G > T && R - B > T;
      green += G - B > T && G - R > T;
      blue += B - R > T && B - G > T;
      cyan += G - R > T && B - R > T;
      magenta += R - G > T && B - G > T;
      yellow += G - B > T && R - B > T;
    }
  const int64_t none = Round(Extended(int64_t(w) * h - (red + green + blue + cyan + magenta + yellow)) / 10000);
  const int64_t counters[6] = {red, green, blue, cyan, magenta, yellow};
  static const char* const names[6] = {"RED", "GREEN", "BLUE", "CYAN", "MAGENTA", "YELLOW"};
  for (int i = 0; i < 6; ++i) {
    bool greatest = counters[i] > none;
    for (int j = 0; j < 6 && greatest; ++j)
      if (j != i && counters[i] <= counters[j]) greatest = false;
    if (greatest) return names[i];
  }
  return "NONE";
}

int32_t TDIB::GetDominantRGBColor() const {
  RequirePixels(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  int64_t r = 0, g = 0, b = 0;
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      const RGBQUAD c = GetPixelRGB(x, y);
      r += c.rgbRed;
      g += c.rgbGreen;
      b += c.rgbBlue;
    }
  const Extended count = Extended(int64_t(w) * h);
  return int32_t(Round(r / count)) + int32_t(Round(g / count)) * 256 + int32_t(Round(b / count)) * 65536;
}

TPoint TDIB::FindTargetByPixelMatch(const TDIB& Target, TRect Roi, int32_t MinSimilarityPercent,
                                    double& SimilarityPercentage) const {
  RequirePixels(*this);
  RequirePixels(Target);
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  const int32_t tw = int32_t(Target.Width()), th = int32_t(Target.Height());
  const TPoint centre = SearchCentre(Roi, tw, th);
  TPoint result = centre;
  SimilarityPercentage = 0;
  int32_t best = CheckedMul(tw, th), bestDistance = 0;
  const BlackCountFilter filter(*this, Target, MinSimilarityPercent);
  const std::vector<uint32_t> target = RawValues(Target);
  const int32_t area = best;
  const bool packed = PixelFormat() == pf1bit && Target.PixelFormat() == pf1bit;
  auto compete = [&](int32_t r, int32_t x, int32_t y) {
    if (r > best) return;
    const TPoint here{x, y};
    const int32_t distance = SquaredDistance(here, centre);
    if (r < best || distance < bestDistance) {
      best = r;
      result = here;
      bestDistance = distance;
    }
  };
  DispatchBitCount(BitCount(), [&](auto px) {
    // Only windows with a column and a row inside the receiver are tried.
    const int32_t xFirst = std::max(Roi.Left, 1 - tw), xLast = std::min(Roi.Right, W - 1);
    const int32_t yFirst = std::max(Roi.Top, 1 - th), yLast = std::min(Roi.Bottom, H - 1);
    for (int32_t x = xFirst; x <= xLast; ++x) {
      for (int32_t y = yFirst; y <= yLast; ++y) {
        if (!filter.Passes(x, y)) continue;
        // Columns and rows outside the receiver count as mismatches; the
        // count stops once it passes the best, which it can no longer beat.
        const int32_t c0 = std::max(0, -x), c1 = std::min(tw, W - x);
        const int32_t r0 = std::max(0, -y), r1 = std::min(th, H - y);
        if (packed && c0 == 0 && c1 == tw && r0 == 0 && r1 == th) {
          // Two-level windows inside the receiver compare eight pixels at a time.
          const int32_t r = area - int32_t(AgreeingInWindow(*this, Target, x, y, int64_t(area) - best));
          compete(r, x, y);
          continue;
        }
        int32_t r = (tw - (c1 - c0)) * th + (th - (r1 - r0)) * (c1 - c0);
        for (int32_t cy = r0; cy < r1 && r <= best; ++cy) {
          const uint8_t* row = ScanLine(y + cy);
          const uint32_t* t = target.data() + size_t(cy) * size_t(tw);
          for (int32_t cx = c0; cx < c1; ++cx) r += px.Get(row, uint32_t(x + cx)) != t[cx];
        }
        compete(r, x, y);
      }
    }
  });
  SimilarityPercentage = 100.0 - double(CheckedMul(best, 100)) / (double(tw) * th);
  return result;
}

TPoint TDIB::FindTargetByCorrelation(const TDIB& Target, TRect Roi, int32_t MinSimilarityPercent,
                                     double& SimilarityPercentage) const {
  RequirePixels(*this);
  RequirePixels(Target);
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  const int32_t tw = int32_t(Target.Width()), th = int32_t(Target.Height());
  const TPoint centre = SearchCentre(Roi, tw, th);
  TPoint result = centre;
  SimilarityPercentage = 0;
  double bestCorrelation = 0;
  int32_t bestDistance = 0;
  std::vector<double> a, b;
  ReadNormalisedValues(Target, 0, 0, tw, th, a);
  // The window must leave the receiver's last column and row free.
  auto inside = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && int64_t(x) + tw <= W - 1 && int64_t(y) + th <= H - 1;
  };
  auto compete = [&](int32_t x, int32_t y) {
    ReadNormalisedValues(*this, x, y, tw, th, b);
    const double k = CorrelationOfValues(a, b, nullptr);
    const TPoint here{x, y};
    const int32_t distance = SquaredDistance(here, centre);
    if (k > bestCorrelation || (k == bestCorrelation && distance < bestDistance)) {
      result = here;
      bestDistance = distance;
      bestCorrelation = k;
    }
  };
  {
    const BlackCountFilter filter(*this, Target, MinSimilarityPercent);
    for (int64_t x = Roi.Left; x < Roi.Right; x += 2)
      for (int64_t y = Roi.Top; y < Roi.Bottom; y += 2)
        if (inside(int32_t(x), int32_t(y)) && filter.Passes(int32_t(x), int32_t(y))) compete(int32_t(x), int32_t(y));
  }
  const int32_t rx = result.X;
  for (int32_t x = rx - 1; x <= rx + 1; ++x) {
    const int32_t ry = result.Y;
    for (int32_t y = ry - 1; y <= ry + 1; ++y)
      if (inside(x, y)) compete(x, y);
  }
  SimilarityPercentage = 100 * bestCorrelation;
  return result;
}

// The score of a candidate is the number of pixels where it agrees with the
// target; it is counted in place rather than on cut-out or shifted copies.
TPoint TDIB::FindOffsetXor(TDIB& Target, int32_t XRange, int32_t YRange) const {
  if (PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  // A target of another depth has rows of another layout: its bytes cannot
  // be set against the receiver's.
  if (Target.PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  RequirePixels(*this);
  RequirePixels(Target);
  TPoint result{0, 0};
  int64_t best = 0;
  Target.BlankUnusedPixel(true);
  const int32_t W = int32_t(Width()), H = int32_t(Height());
  const int32_t tw = int32_t(Target.Width()), th = int32_t(Target.Height());
  if (tw > W || th > H) throw EIntOverflow();
  const TPoint centre{(W - tw) / 2, (H - th) / 2};
  if (tw < W && th < H) {
    for (int32_t x = 0; x <= W - tw; ++x)
      for (int32_t y = 0; y <= H - th; ++y) {
        const int64_t score = AgreeingInWindow(*this, Target, x, y, best);
        const TPoint here{x, y};
        if (score > best || (score == best && SquaredDistance(here, centre) < SquaredDistance(result, centre))) {
          best = score;
          result = here;
        }
      }
  } else if (tw == W && th == H) {
    const int32_t xr = XRange / 2, yr = YRange / 2;
    for (int32_t dx = -xr; dx <= xr; ++dx)
      for (int32_t dy = -yr; dy <= yr; ++dy) {
        const int64_t score = AgreeingPixels(*this, Target, dx, dy);
        if (score > best) {
          best = score;
          result = TPoint{dx, dy};
        }
      }
  }
  return result;
}

// A negative exponent of column or row 0 would divide by zero.
Extended TDIB::CalcGeometricMoment(int32_t P, int32_t q) const {
  RequirePixels(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  auto power = [](int32_t base, int32_t e) -> float {
    if (e == 0) return 1.0f;
    if (base == 0 && e < 0) throw EZeroDivide();
    return std::pow(float(base), float(e));
  };
  std::vector<float> py(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) py[size_t(y)] = power(y, q);
  const std::vector<uint32_t> values = RawValues(*this);
  Extended sum = 0;
  for (int32_t x = 0; x < w; ++x) {
    const Extended px = power(x, P);
    for (int32_t y = 0; y < h; ++y) sum += px * Extended(py[size_t(y)]) * Extended(values[size_t(y) * w + x]);
  }
  return sum;
}

}  // namespace newvcl32
