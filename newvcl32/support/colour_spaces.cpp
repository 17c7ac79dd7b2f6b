// Colour spaces and the quantised HSV histogram.
//
//   HsvToRgb, RgbToHsv, RgbToHsvQ
//   SrgbToLinear, RgbToXyz, XyzToLab
//   DeltaE94, ColorDistance
//   THSVqHisto: getSize, Init, bin conversions, distances, getBests,
//               plotTo, plotToRigh (plotAllBins: colour_spaces_file.cpp)
#include <algorithm>
#include <cmath>

#include "DIBUnit.h"
#include "support/ColorSpaces.h"

namespace newvcl32 {

namespace {

int32_t RedOf(int32_t rgb) { return (rgb >> 16) & 0xFF; }
int32_t GreenOf(int32_t rgb) { return (rgb >> 8) & 0xFF; }
int32_t BlueOf(int32_t rgb) { return rgb & 0xFF; }

// Components past a byte spill into the next one, as the unchecked sum would.
int32_t PackRgb(int64_t red, int64_t green, int64_t blue) {
  return int32_t(uint32_t(red) * 65536u + uint32_t(green) * 256u + uint32_t(blue));
}

int32_t RgbOfQuad(RGBQUAD c) { return (int32_t(c.rgbRed) << 16) | (int32_t(c.rgbGreen) << 8) | c.rgbBlue; }
RGBQUAD QuadOfRgb(int32_t rgb) { return RGBQUAD{uint8_t(BlueOf(rgb)), uint8_t(GreenOf(rgb)), uint8_t(RedOf(rgb)), 0}; }

// Near zero a straight line replaces the cube root, whose slope grows without limit there; the two
// pieces meet at about 0.207, so there is no visible jump.
double LabF(double t) { return t > 0.008856 ? std::pow(t, 1.0 / 3) : 7.787 * t + 16.0 / 116; }

void RgbToLab(int32_t rgb, double& L, double& A, double& B) {
  double x, y, z;
  RgbToXyz(rgb, x, y, z);
  XyzToLab(L, A, B, x, y, z);
}

}  // namespace

// ---- RGB and HSV ------------------------------------------------------------------

void RgbToHsv(int32_t RGB, THSV& HSV) {
  const double r = RedOf(RGB) / 255.0, g = GreenOf(RGB) / 255.0, b = BlueOf(RGB) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  HSV.Value = mx;
  HSV.Saturation = mx == 0 ? 0 : (mx - mn) / mx;
  if (HSV.Saturation == 0) {
    HSV.Hue = 0;
    return;
  }
  const double d = mx - mn;
  double h;
  // Exact comparison works because mx is a copy of one of the channels. Red wins ties: yellow
  // gives (1 - 0) / 1 = 1, so 60 degrees. Magenta gives (0 - 1) / 1 = -1, so -60, which is turned
  // round to 300.
  if (r == mx) h = (g - b) / d;
  else if (g != mx) h = 4 + (r - g) / d;
  else h = 2 + (b - r) / d;
  h *= 60;
  if (h < 0) h += 360;
  HSV.Hue = h;
}

// Gray: V x 255 rounded, halves to even. Colour: the six sectors of 60
// degrees, each channel truncated; a hue outside 0 .. 360 gives black.
int32_t HsvToRgb(const THSV& HSV) {
  if (HSV.Saturation == 0) {
    const int64_t v = Round(Extended(HSV.Value) * 255);
    return PackRgb(v, v, v);
  }
  // i picks the sector and f is the way through it. HsvQToHsv stops hue at 359.99, which stays in
  // sector 5; 360 itself gives 6 and so black.
  const double d = HSV.Hue / 60;
  const int64_t i = Trunc(d);
  const double f = d - double(i);
  // Each level is worked out in 80 bits and kept as a Double before it is
  // truncated, so a level that is whole on paper (bin 870: 0.5 x (1 - 0.75
  // x 0.8) x 255 = 51) is not cut to the integer below by the rounding
  // errors of Double steps.
  const Extended V = HSV.Value, S = HSV.Saturation, F = f;
  // v is the strongest channel and p the weakest, while q falls and t rises through a sector. Hue
  // 90 with S = V = 1 has i = 1 and f = 0.5: v = 255, p = 0 and q = 127.5 cut to 127, giving (127,
  // 255, 0).
  const int64_t v = Trunc(double(V * 255));
  const int64_t p = Trunc(double(V * (1 - S) * 255));
  const int64_t q = Trunc(double(V * (1 - S * F) * 255));
  const int64_t t = Trunc(double(V * (1 - S * (1 - F)) * 255));
  switch (i) {
    case 0: return PackRgb(v, t, p);
    case 1: return PackRgb(q, v, p);
    case 2: return PackRgb(p, v, t);
    case 3: return PackRgb(p, q, v);
    case 4: return PackRgb(t, p, v);
    case 5: return PackRgb(v, p, q);
    default: return 0;
  }
}

void RgbToHsvQ(int32_t RGB, THSVq& HSVq) {
  THSV hsv;
  RgbToHsv(RGB, hsv);
  // Pulls each component back from its upper edge: with a step of 0.25, say, a value of 1 would
  // give 4, one bin past the last, while 0.99 gives 3. The tests keep small components from going
  // negative.
  if (hsv.Hue > 0.01) hsv.Hue -= 0.01;
  if (hsv.Saturation > 0.01) hsv.Saturation -= 0.01;
  if (hsv.Value > 0.01) hsv.Value -= 0.01;
  HSVq.Hue = int32_t(Trunc(hsv.Hue / HSVqDefaultHueStep));
  HSVq.Saturation = int32_t(Trunc(hsv.Saturation / HSVqDefaultSaturationStep));
  HSVq.Value = int32_t(Trunc(hsv.Value / HSVqDefaultValueStep));
}

// ---- XYZ, L*a*b* and the colour difference -----------------------------------------

void SrgbToLinear(double& C) { C = C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4); }

void RgbToXyz(int32_t RGB, double& X, double& Y, double& Z) {
  double r = RedOf(RGB) / 255.0, g = GreenOf(RGB) / 255.0, b = BlueOf(RGB) / 255.0;
  SrgbToLinear(r);
  SrgbToLinear(g);
  SrgbToLinear(b);
  r *= 100;
  g *= 100;
  b *= 100;
  X = 0.4124 * r + 0.3576 * g + 0.1805 * b;
  Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  Z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
}

void XyzToLab(double& L, double& A, double& B, double X, double Y, double Z) {
  const double fx = LabF(X / 95.047), fy = LabF(Y / 100), fz = LabF(Z / 108.883);
  L = 116 * fy - 16;
  A = 500 * (fx - fy);
  B = 200 * (fy - fz);
}

double DeltaE94(double L1, double A1, double B1, double L2, double A2, double B2) {
  const double c1 = std::sqrt(A1 * A1 + B1 * B1), c2 = std::sqrt(A2 * A2 + B2 * B2);
  const double dL = L1 - L2, dC = c1 - c2;
  // The squared hue difference is what the chroma difference leaves of the whole A and B
  // difference; rounding can push it just below zero, hence the test before the root. (3,4)
  // against (0,0) gives 25 - 25 = 0, a pure chroma difference.
  const double dH2 = (A1 - A2) * (A1 - A2) + (B2 - B1) * (B2 - B1) - dC * dC;
  const double dH = dH2 > 0 ? std::sqrt(dH2) : 0;
  // The weights use the first colour's chroma alone, so swapping the two colours can change the
  // result.
  const double sC = dC / (1 + 0.045 * c1), sH = dH / (1 + 0.015 * c1);
  return std::sqrt(dL * dL + sC * sC + sH * sH);
}

double ColorDistance(int32_t RGB1, int32_t RGB2) {
  double l1, a1, b1, l2, a2, b2;
  RgbToLab(RGB1, l1, a1, b1);
  RgbToLab(RGB2, l2, a2, b2);
  return DeltaE94(l1, a1, b1, l2, a2, b2);
}

// ---- THSVqHisto: bins ---------------------------------------------------------------

int32_t THSVqHisto::getSize() {
  // Rounded up so that a last partial step has its own bin: a step of 50 degrees gives 7, and as
  // 350 < 360 an eighth. The index conversions use the sizes stored here, so this has to run
  // before them.
  sizeH = int32_t(Trunc(360 / hQ));
  if (sizeH * hQ < 360) ++sizeH;
  sizeS = int32_t(Trunc(1 / sQ));
  if (sizeS * sQ < 1) ++sizeS;
  sizeV = int32_t(Trunc(1 / vQ));
  if (sizeV * vQ < 1) ++sizeV;
  return sizeH * sizeS * sizeV;
}

void THSVqHisto::Init() {
  hQ = HSVqDefaultHueStep;
  sQ = HSVqDefaultSaturationStep;
  vQ = HSVqDefaultValueStep;
  nBins = 0;
  values.resize(size_t(getSize()), 0);
}

THSVq THSVqHisto::HsvToHsvQ(const THSV& hsv) const {
  THSVq q;
  q.Hue = int32_t(Trunc((hsv.Hue - 0.001) / hQ));
  q.Saturation = int32_t(Trunc((hsv.Saturation - 0.001) / sQ));
  q.Value = int32_t(Trunc((hsv.Value - 0.001) / vQ));
  return q;
}

THSV THSVqHisto::HsvQToHsv(const THSVq& hsvq) const {
  THSV hsv;
  // Each bin is represented by its upper edge, which the 0.001 taken off in HsvToHsvQ pulls back
  // into the same bin; the caps keep the top bins inside the range.
  hsv.Hue = (hsvq.Hue + 1) * hQ;
  if (hsv.Hue >= 359.99) hsv.Hue = 359.99;
  hsv.Saturation = (hsvq.Saturation + 1) * sQ;
  if (hsv.Saturation >= 1) hsv.Saturation = 0.99;
  hsv.Value = (hsvq.Value + 1) * vQ;
  if (hsv.Value >= 1) hsv.Value = 0.99;
  return hsv;
}

int32_t THSVqHisto::HsvqToIdx(const THSVq& hsvq) const {
  // Hue runs fastest, then saturation, then value. With sizes 10, 4 and 4, the bin (3, 2, 1) has
  // index 3 + 10 x (2 + 4 x 1) = 63.
  return hsvq.Hue + sizeH * (hsvq.Saturation + sizeS * hsvq.Value);
}

int32_t THSVqHisto::RgbToIdx(RGBQUAD rgb) const {
  THSVq q;
  // RgbToHsvQ works with the default steps, so the index fits only while the histogram has the
  // steps that Init sets.
  RgbToHsvQ(RgbOfQuad(rgb), q);
  return HsvqToIdx(q);
}

THSVq THSVqHisto::IdxToHsvq(int32_t i) const {
  // Undoes HsvqToIdx: with sizes 10, 4 and 4 a plane is 40, so 63 gives value 1 and remainder 23,
  // hence saturation 2 and hue 3.
  const int32_t plane = sizeH * sizeS;
  const int32_t r = IntMod(i, plane);
  THSVq q;
  q.Value = IntDiv(i, plane);
  q.Saturation = IntDiv(r, sizeH);
  q.Hue = IntMod(r, sizeH);
  return q;
}

RGBQUAD THSVqHisto::IdxToRgb(int32_t idx) const { return QuadOfRgb(HsvToRgb(HsvQToHsv(IdxToHsvq(idx)))); }

// ---- THSVqHisto: distances and the best bins -----------------------------------------

double THSVqHisto::dstHSVq(const THSVq& H1, const THSVq& H2) const {
  // Between two bins of the lowest saturation, hue is ignored and the squared gap in value bins is
  // returned, which is a different scale from the colour difference below.
  if (H1.Saturation == 0 && H2.Saturation == 0) {
    const double dv = double(H1.Value) - double(H2.Value);
    return dv * dv;
  }
  return ColorDistance(HsvToRgb(HsvQToHsv(H1)), HsvToRgb(HsvQToHsv(H2)));
}

double THSVqHisto::dstBins(int32_t i, int32_t j, int32_t power) const {
  return dstHSVq(IdxToHsvq(i), IdxToHsvq(j));
}

double THSVqHisto::dstHsvBins(const THSV& hsv, int32_t i) const { return dstHSVq(IdxToHsvq(i), HsvToHsvQ(hsv)); }

void THSVqHisto::getBests(int32_t howmany, ArInteger& Bests) const {
  Bests.clear();
  if (howmany <= 0) return;
  Bests.reserve(size_t(howmany));
  int64_t previous = INT64_MAX;  // none yet: any count qualifies
  while (int32_t(Bests.size()) < howmany) {
    int32_t best = -1;
    for (size_t i = 0; i < values.size(); ++i) {
      const int32_t n = values[i];
      // Each pass looks for the highest count strictly below the last one taken, so among equal
      // counts only the first bin is listed: 5, 9, 9, 2 gives bins 1, 0, 3. The list can therefore
      // be shorter than howmany.
      if (n < 0 || n >= previous) continue;
      if (best < 0 || n > values[size_t(best)]) best = int32_t(i);
    }
    if (best < 0) break;
    Bests.push_back(best);
    previous = values[size_t(best)];
  }
}

// ---- THSVqHisto: plots ---------------------------------------------------------------

// A square whose corner lies before the image's first row or column is
// skipped like one that runs past its last: only whole squares are drawn.
void THSVqHisto::plotTo(TDIB& OutDib, const TRect& Where) const {
  const int64_t w = int64_t(Where.Right) - Where.Left, h = int64_t(Where.Bottom) - Where.Top;
  const int64_t k = w * h / ((HSVqPlotSquareSize + 1) * (HSVqPlotSquareSize + 1));
  if (k <= 0) return;
  ArInteger bests;
  getBests(int32_t(std::min<int64_t>(k, INT32_MAX)), bests);
  const int64_t width = OutDib.Width(), height = OutDib.Height();
  int64_t x = int64_t(Where.Left) + 1, y = int64_t(Where.Top) + 1;
  for (int32_t bin : bests) {
    if (x >= 0 && y >= 0 && x + HSVqPlotSquareSize < width && y + HSVqPlotSquareSize < height) {
      const RGBQUAD colour = IdxToRgb(bin);
      for (int64_t yy = y; yy < y + HSVqPlotSquareSize; ++yy)
        for (int64_t xx = x; xx < x + HSVqPlotSquareSize; ++xx) OutDib.SetPixelRGB(int32_t(xx), int32_t(yy), colour);
    }
    // A skipped square still uses up its place, so the image's edges don't shift the squares after
    // it.
    x += HSVqPlotSquareSize + 1;
    if (x + HSVqPlotSquareSize > Where.Right) {
      x = Where.Left;
      y += HSVqPlotSquareSize + 1;
    }
  }
}

std::unique_ptr<TDIB> THSVqHisto::plotToRigh(const TDIB& dib, pTDIB mask) const {
  const int32_t w = CheckedCast<int32_t>(dib.Width()), h = CheckedCast<int32_t>(dib.Height());
  // The copy is made wider than the picture, and the most frequent colours are drawn in the added
  // strip, from column w on.
  const int32_t wide = CheckedAdd(w, 2 * HSVqPlotMargin + 8);
  std::unique_ptr<TDIB> result = CopyWithMask(dib, mask, Rect(0, 0, wide, h));
  plotTo(*result, Rect(w, 0, wide, h));
  return result;
}

}  // namespace newvcl32
