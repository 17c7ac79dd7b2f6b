// Black and white border finders.
//
//   TDIB::FindBlackBorderLeft/Top/Right/Bottom   one side of the dark scanner border
//   TDIB::FindBlackBorder                        the page inside it, four sides at once
//   TDIB::FindWhiteBorder                        the content inside light margins
//   TDIB::FindBlackBorderSoft                    the black border moved out by a variance rule
//   TDIB::CountV/HGrayPixelInRange               bytes of a column / row in a range (8 bits)
//   TDIB::CountV/HColorPixelInRange              gray levels of a column / row in a range (24 bits)
//   TDIB::ScanBorder{Left,Top,Right,Bottom}{1,8,24}Bit   the twelve side walks
//   TDIB::ScanBorders1Bit/8Bit/24Bit             the four walks of one depth
//
// Notes
//  1. Every walk is the same: lines from the edge inwards, a line whose
//     counted pixels are at most Round(L x Percent / 100) is a border line,
//     and more than MaxHoles consecutive other lines end the walk. Only the
//     count of a line differs, so one template carries the walk and the
//     named walks hand it their counter.
//  2. The counts come from the pixel counters: 1-bit rows by popcount, the
//     rest through the run counters, which bind the depth once per line.
#include <algorithm>
#include <cfloat>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

enum class Side { Left, Top, Right, Bottom };

// The walk of one side. count(i) gives the counted pixels of line i (a
// column for left and right, a row for top and bottom).
template <class Count>
int32_t WalkSide(const TDIB& dib, Side side, int32_t maxHoles, double percent, Count count) {
  const bool columns = side == Side::Left || side == Side::Right;
  const int64_t lines = columns ? dib.Width() : dib.Height();
  const int64_t length = columns ? dib.Height() : dib.Width();
  if (lines == 0) throw EIntOverflow();  // no line to walk
  if (maxHoles < 0) maxHoles = int32_t(Round(Extended(columns ? dib.XResolution() : dib.YResolution()) / 25));
  const int64_t limit = Round(Extended(length) * Extended(percent) / 100);
  const bool forward = side == Side::Left || side == Side::Top;

  int64_t result = forward ? 0 : lines - 1;
  int64_t holes = 0;
  for (int64_t k = 0; k < lines; ++k) {
    const int64_t i = forward ? k : lines - 1 - k;
    if (int64_t(count(int32_t(i))) <= limit) {
      result = forward ? i + 1 : i - 1;
      holes = 0;
    } else if (++holes > maxHoles) {
      break;
    }
  }
  return int32_t(result);
}

// Pixel counts of a 1-bit line that equal LightValue.
int32_t Count1BitColumn(const TDIB& dib, int32_t lightValue, int32_t x) {
  const int32_t ones = dib.CountVOnePixel1Bit(x);
  return lightValue == 1 ? ones : int32_t(dib.Height()) - ones;
}

int32_t Count1BitRow(const TDIB& dib, int32_t lightValue, int32_t y) {
  const int32_t ones = dib.CountHOnePixel1Bit(y);
  return lightValue == 1 ? ones : int32_t(dib.Width()) - ones;
}

// An inclusive level range cut to 0..255; false when nothing is left of it.
bool LevelRange(int32_t Min, int32_t Max, uint8_t& lo, uint8_t& hi) {
  if (Max < 0 || Min > 255 || Min > Max) return false;
  lo = uint8_t(std::max(Min, 0));
  hi = uint8_t(std::min(Max, 255));
  return true;
}

// Half the Otsu level of a histogram, halves to even (101 gives 50).
int32_t HalfOtsu(const THistoValues& histo) { return int32_t(Round(Extended(OtsuThreshold(histo, 0)) * 0.5L)); }

// The light levels of the black-border operations on an 8-bit image.
void BlackBorderRange8(const TDIB& dib, int32_t& lo, int32_t& hi) {
  const int32_t h = HalfOtsu(dib.CalcHisto(0, 0, 0, 0, gcWeighed));
  if (dib.GetWhiteValue() == 255) {
    lo = h;
    hi = 255;
  } else {  // a palette that runs from white at 0
    lo = 0;
    hi = 255 - h;
  }
}

// The light levels (by gcLuminanceSaturated) of the black-border operations on a 24-bit image.
int32_t BlackBorderLow24(const TDIB& dib) { return HalfOtsu(dib.CalcHistoOnPixels(dib.ImageRect(), gcLuminanceSaturated)); }

}  // namespace

// ---- Counters of a whole column or row -----------------------------------

int32_t TDIB::CountVGrayPixelInRange(int32_t X, int32_t Min, int32_t Max) const {
  uint8_t lo, hi;
  if (!LevelRange(Min, Max, lo, hi)) return 0;
  return CountVPixelSegmentInRange8Bit(X, 0, int32_t(Height()), lo, hi);
}

int32_t TDIB::CountHGrayPixelInRange(int32_t Y, int32_t Min, int32_t Max) const {
  uint8_t lo, hi;
  if (!LevelRange(Min, Max, lo, hi)) return 0;
  return CountHPixelSegmentInRange8Bit(0, Y, int32_t(Width()), lo, hi);
}

int32_t TDIB::CountVColorPixelInRange(int32_t X, int32_t Min, int32_t Max, TGrayConversionMode Mode) const {
  uint8_t lo, hi;
  if (!LevelRange(Min, Max, lo, hi)) return 0;
  return CountVPixelSegmentInRange24Bit(X, 0, int32_t(Height()), lo, hi, Mode);
}

int32_t TDIB::CountHColorPixelInRange(int32_t Y, int32_t Min, int32_t Max, TGrayConversionMode Mode) const {
  uint8_t lo, hi;
  if (!LevelRange(Min, Max, lo, hi)) return 0;
  return CountHPixelSegmentInRange24Bit(0, Y, int32_t(Width()), lo, hi, Mode);
}

// ---- Side walks ------------------------------------------------------------

int32_t TDIB::ScanBorderLeft1Bit(int32_t LightValue, int32_t MaxHoles, double Percent) const {
  return WalkSide(*this, Side::Left, MaxHoles, Percent, [&](int32_t x) { return Count1BitColumn(*this, LightValue, x); });
}

int32_t TDIB::ScanBorderRight1Bit(int32_t LightValue, int32_t MaxHoles, double Percent) const {
  return WalkSide(*this, Side::Right, MaxHoles, Percent, [&](int32_t x) { return Count1BitColumn(*this, LightValue, x); });
}

int32_t TDIB::ScanBorderTop1Bit(int32_t LightValue, int32_t MaxHoles, double Percent) const {
  return WalkSide(*this, Side::Top, MaxHoles, Percent, [&](int32_t y) { return Count1BitRow(*this, LightValue, y); });
}

int32_t TDIB::ScanBorderBottom1Bit(int32_t LightValue, int32_t MaxHoles, double Percent) const {
  return WalkSide(*this, Side::Bottom, MaxHoles, Percent, [&](int32_t y) { return Count1BitRow(*this, LightValue, y); });
}

int32_t TDIB::ScanBorderLeft8Bit(int32_t Min, int32_t Max, int32_t MaxHoles, double Percent) const {
  return WalkSide(*this, Side::Left, MaxHoles, Percent, [&](int32_t x) { return CountVGrayPixelInRange(x, Min, Max); });
}

int32_t TDIB::ScanBorderRight8Bit(int32_t Min, int32_t Max, int32_t MaxHoles, double Percent) const {
  return WalkSide(*this, Side::Right, MaxHoles, Percent, [&](int32_t x) { return CountVGrayPixelInRange(x, Min, Max); });
}

int32_t TDIB::ScanBorderTop8Bit(int32_t Min, int32_t Max, int32_t MaxHoles, double Percent) const {
  return WalkSide(*this, Side::Top, MaxHoles, Percent, [&](int32_t y) { return CountHGrayPixelInRange(y, Min, Max); });
}

int32_t TDIB::ScanBorderBottom8Bit(int32_t Min, int32_t Max, int32_t MaxHoles, double Percent) const {
  return WalkSide(*this, Side::Bottom, MaxHoles, Percent, [&](int32_t y) { return CountHGrayPixelInRange(y, Min, Max); });
}

int32_t TDIB::ScanBorderLeft24Bit(int32_t Min, int32_t Max, TGrayConversionMode Mode, int32_t MaxHoles,
                                  double Percent) const {
  return WalkSide(*this, Side::Left, MaxHoles, Percent,
                  [&](int32_t x) { return CountVColorPixelInRange(x, Min, Max, Mode); });
}

int32_t TDIB::ScanBorderRight24Bit(int32_t Min, int32_t Max, TGrayConversionMode Mode, int32_t MaxHoles,
                                   double Percent) const {
  return WalkSide(*this, Side::Right, MaxHoles, Percent,
                  [&](int32_t x) { return CountVColorPixelInRange(x, Min, Max, Mode); });
}

int32_t TDIB::ScanBorderTop24Bit(int32_t Min, int32_t Max, TGrayConversionMode Mode, int32_t MaxHoles,
                                 double Percent) const {
  return WalkSide(*this, Side::Top, MaxHoles, Percent,
                  [&](int32_t y) { return CountHColorPixelInRange(y, Min, Max, Mode); });
}

int32_t TDIB::ScanBorderBottom24Bit(int32_t Min, int32_t Max, TGrayConversionMode Mode, int32_t MaxHoles,
                                    double Percent) const {
  return WalkSide(*this, Side::Bottom, MaxHoles, Percent,
                  [&](int32_t y) { return CountHColorPixelInRange(y, Min, Max, Mode); });
}

// ---- Four-side scans -------------------------------------------------------

void TDIB::ScanBorders1Bit(int32_t LightValue, int32_t MaxHoles, TRect& R, double Percent) const {
  R.Left = ScanBorderLeft1Bit(LightValue, MaxHoles, Percent);
  R.Top = ScanBorderTop1Bit(LightValue, MaxHoles, Percent);
  R.Right = ScanBorderRight1Bit(LightValue, MaxHoles, Percent);
  R.Bottom = ScanBorderBottom1Bit(LightValue, MaxHoles, Percent);
}

void TDIB::ScanBorders8Bit(int32_t Min, int32_t Max, TRect& R, int32_t MaxHoles, double Percent) const {
  R.Left = ScanBorderLeft8Bit(Min, Max, MaxHoles, Percent);
  R.Top = ScanBorderTop8Bit(Min, Max, MaxHoles, Percent);
  R.Right = ScanBorderRight8Bit(Min, Max, MaxHoles, Percent);
  R.Bottom = ScanBorderBottom8Bit(Min, Max, MaxHoles, Percent);
}

void TDIB::ScanBorders24Bit(int32_t Min, int32_t Max, TRect& R, TGrayConversionMode Mode, int32_t MaxHoles,
                            double Percent) const {
  R.Left = ScanBorderLeft24Bit(Min, Max, Mode, MaxHoles, Percent);
  R.Top = ScanBorderTop24Bit(Min, Max, Mode, MaxHoles, Percent);
  R.Right = ScanBorderRight24Bit(Min, Max, Mode, MaxHoles, Percent);
  R.Bottom = ScanBorderBottom24Bit(Min, Max, Mode, MaxHoles, Percent);
}

// ---- Black border ----------------------------------------------------------
// Each side builds its own histogram and threshold (8 and 24 bits);
// FindBlackBorder builds them once for all four.

int32_t TDIB::FindBlackBorderLeft(double MaxWhitePercent, int32_t MaxHoles) const {
  int32_t lo, hi;
  switch (FPixelFormat) {
    case pf1bit: return ScanBorderLeft1Bit(GetWhiteValue(), MaxHoles, MaxWhitePercent);
    case pf8bit: BlackBorderRange8(*this, lo, hi); return ScanBorderLeft8Bit(lo, hi, MaxHoles, MaxWhitePercent);
    case pf24bit:
      return ScanBorderLeft24Bit(BlackBorderLow24(*this), 255, gcLuminanceSaturated, MaxHoles, MaxWhitePercent);
    default: return 0;
  }
}

int32_t TDIB::FindBlackBorderTop(double MaxWhitePercent, int32_t MaxHoles) const {
  int32_t lo, hi;
  switch (FPixelFormat) {
    case pf1bit: return ScanBorderTop1Bit(GetWhiteValue(), MaxHoles, MaxWhitePercent);
    case pf8bit: BlackBorderRange8(*this, lo, hi); return ScanBorderTop8Bit(lo, hi, MaxHoles, MaxWhitePercent);
    case pf24bit:
      return ScanBorderTop24Bit(BlackBorderLow24(*this), 255, gcLuminanceSaturated, MaxHoles, MaxWhitePercent);
    default: return 0;
  }
}

int32_t TDIB::FindBlackBorderRight(double MaxWhitePercent, int32_t MaxHoles) const {
  if (Width() == 0) throw EIntOverflow();
  int32_t lo, hi;
  switch (FPixelFormat) {
    case pf1bit: return ScanBorderRight1Bit(GetWhiteValue(), MaxHoles, MaxWhitePercent);
    case pf8bit: BlackBorderRange8(*this, lo, hi); return ScanBorderRight8Bit(lo, hi, MaxHoles, MaxWhitePercent);
    case pf24bit:
      return ScanBorderRight24Bit(BlackBorderLow24(*this), 255, gcLuminanceSaturated, MaxHoles, MaxWhitePercent);
    default: return int32_t(Width()) - 1;
  }
}

int32_t TDIB::FindBlackBorderBottom(double MaxWhitePercent, int32_t MaxHoles) const {
  if (Height() == 0) throw EIntOverflow();
  int32_t lo, hi;
  switch (FPixelFormat) {
    case pf1bit: return ScanBorderBottom1Bit(GetWhiteValue(), MaxHoles, MaxWhitePercent);
    case pf8bit: BlackBorderRange8(*this, lo, hi); return ScanBorderBottom8Bit(lo, hi, MaxHoles, MaxWhitePercent);
    case pf24bit:
      return ScanBorderBottom24Bit(BlackBorderLow24(*this), 255, gcLuminanceSaturated, MaxHoles, MaxWhitePercent);
    default: return int32_t(Height()) - 1;
  }
}

TRect TDIB::FindBlackBorder(double MaxWhitePercent, int32_t MaxHoles) const {
  TRect r = ImageRect();  // raises without rows or columns
  int32_t lo, hi;
  switch (FPixelFormat) {
    case pf1bit: ScanBorders1Bit(GetWhiteValue(), MaxHoles, r, MaxWhitePercent); break;
    case pf8bit:
      BlackBorderRange8(*this, lo, hi);
      ScanBorders8Bit(lo, hi, r, MaxHoles, MaxWhitePercent);
      break;
    case pf24bit:
      ScanBorders24Bit(BlackBorderLow24(*this), 255, r, gcLuminanceSaturated, MaxHoles, MaxWhitePercent);
      break;
    default: break;
  }
  return r;
}

// ---- White border ----------------------------------------------------------
// The same walks counting dark pixels. The dark range is the light range
// mirrored about mid-gray (0..255 - H), not its complement.

TRect TDIB::FindWhiteBorder(double MaxBlackPercent, int32_t MaxHoles) const {
  TRect r = ImageRect();  // raises without rows or columns
  switch (FPixelFormat) {
    case pf1bit: ScanBorders1Bit(GetBlackValue(), MaxHoles, r, MaxBlackPercent); break;
    case pf8bit: {
      const int32_t h = HalfOtsu(CalcHisto(0, 0, 0, 0, gcWeighed));
      if (GetBlackValue() == 0)
        ScanBorders8Bit(0, 255 - h, r, MaxHoles, MaxBlackPercent);
      else
        ScanBorders8Bit(h, 255, r, MaxHoles, MaxBlackPercent);
      break;
    }
    case pf24bit: {
      const int32_t h = HalfOtsu(CalcHisto(0, 0, 0, 0, gcLuminanceSaturated));
      ScanBorders24Bit(0, 255 - h, r, gcLuminanceSaturated, MaxHoles, MaxBlackPercent);
      break;
    }
    default: break;
  }
  return r;
}

// ---- Soft black border -----------------------------------------------------
// FindBlackBorder(50, 10), then each side moves outwards while the variance
// of the lines keeps more than half of the previous line's. The column walks
// also stop where the variance jumps above twice the least met so far. All
// walks measure across R, the rectangle before any side moved. A side whose
// first line lies outside the image (every line was border) keeps R's value.
TRect TDIB::FindBlackBorderSoft() const {
  if (Width() < 2 || Height() < 2) throw EIntOverflow();
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const TRect R = FindBlackBorder(50, 10);
  TRect result = R;

  if (R.Top <= h - 1) {
    Extended prev = 0;
    for (int32_t y = R.Top; y >= 1; --y) {
      const double v = CalcRowVariance(y, R.Left, R.Right);
      if (prev * 0.5L >= v) {
        result.Top = y - 1;
        break;
      }
      prev = v;
    }
  }
  if (R.Bottom >= 0) {
    Extended prev = 0;
    for (int32_t y = R.Bottom; y <= h - 2; ++y) {
      const double v = CalcRowVariance(y, R.Left, R.Right);
      if (prev * 0.5L >= v) {
        result.Bottom = y + 1;
        break;
      }
      prev = v;
    }
  }
  if (R.Left <= w - 1) {
    Extended prev = 0, minV = DBL_MAX;
    for (int32_t x = R.Left; x >= 1; --x) {
      const double v = CalcColVariance(x, R.Top, R.Bottom);
      if (prev * 0.5L >= v || v > minV * 2) {
        result.Left = x - 1;
        break;
      }
      minV = std::min<Extended>(minV, v);
      prev = v;
    }
  }
  if (R.Right >= 0) {
    Extended prev = 0, minV = DBL_MAX;
    for (int32_t x = R.Right; x <= w - 2; ++x) {
      const double v = CalcColVariance(x, R.Top, R.Bottom);
      if (prev * 0.5L >= v || v > minV * 2) {
        result.Right = x + 1;
        break;
      }
      minV = std::min<Extended>(minV, v);
      prev = v;
    }
  }
  return result;
}

}  // namespace newvcl32
