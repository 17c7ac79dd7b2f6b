// Colour spaces: RGB, HSV, CIE XYZ and CIE L*a*b*, the CIE 1994 colour
// difference, and THSVqHisto, a histogram over quantised HSV bins.
//
//   THSV, ArHSV, THSVq                       HSV colours and bin indices
//   HsvToRgb, RgbToHsv, RgbToHsvQ            RGB <-> HSV, RGB -> default bins
//   SrgbToLinear, RgbToXyz, XyzToLab         RGB -> XYZ -> L*a*b* (D65 white)
//   DeltaE94, ColorDistance                  CIE 1994 difference (graphic arts)
//   THSVqHisto                               counts per bin, bin conversions,
//                                            distances, most frequent bins, plots
//
// Colours travel as 32-bit RGBQUAD values, as TDIB palettes and SetPixelRGB
// take them: blue in the lowest byte, then green, then red. Hue is in
// degrees (0 up to 360), saturation and value in 0 .. 1.
//
// Notes
//  1. Like the library's other small units these routines do not check their
//     arithmetic: components outside 0 .. 255 spill into their neighbours'
//     bytes (the sums wrap, they do not trap).
//  2. The histogram's methods read sizeH, sizeS and sizeV, which getSize
//     (and Init) set; before that the bin conversions divide by zero and
//     raise EDivByZero.
//  3. plotAllBins writes an image file, so it is built with the file formats
//     (support/colour_spaces_file.cpp) and needs them linked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/RectUtils.h"
#include "platform/BitmapTypes.h"
#include "platform/Geometry.h"

namespace newvcl32 {

class TDIB;

struct THSV {
  double Hue = 0;
  double Saturation = 0;
  double Value = 0;
};
using ArHSV = std::vector<THSV>;

struct THSVq {
  int32_t Hue = 0;
  int32_t Saturation = 0;
  int32_t Value = 0;
};

inline constexpr double HSVqDefaultHueStep = 12;
inline constexpr double HSVqDefaultSaturationStep = 0.125;
inline constexpr double HSVqDefaultValueStep = 0.125;
inline constexpr int32_t HSVqPlotSquareSize = 10;
inline constexpr int32_t HSVqPlotMargin = 10;

int32_t HsvToRgb(const THSV& HSV);
void RgbToHsv(int32_t RGB, THSV& HSV);
void SrgbToLinear(double& C);
// Each channel / 255, linearised, times 100.
void RgbToXyz(int32_t RGB, double& X, double& Y, double& Z);
void XyzToLab(double& L, double& A, double& B, double X, double Y, double Z);
// The first colour's chroma sets the weights: the order matters.
double DeltaE94(double L1, double A1, double B1, double L2, double A2, double B2);
double ColorDistance(int32_t RGB1, int32_t RGB2);
// Bins of the default steps (12 degrees, 0.125, 0.125) whatever a
// histogram's own steps; each of H, S, V above 0.01 is lowered by 0.01 first.
void RgbToHsvQ(int32_t RGB, THSVq& HSVq);

// Bin index h + sizeH x (s + sizeS x v); with the default steps 30 x 8 x 8 =
// 1920 bins.
struct THSVqHisto {
  std::vector<int32_t> values;
  double hQ = HSVqDefaultHueStep;
  double sQ = HSVqDefaultSaturationStep;
  double vQ = HSVqDefaultValueStep;
  int32_t sizeH = 0;
  int32_t sizeS = 0;
  int32_t sizeV = 0;
  int32_t nBins = 0;

  // Sets sizeH, sizeS and sizeV from the steps (a step that does not divide
  // its range evenly adds a bin); returns their product.
  int32_t getSize();
  // Default steps, nBins 0, values resized to getSize (counts already
  // there are kept, new ones are 0).
  void Init();
  THSVq HsvToHsvQ(const THSV& hsv) const;
  // The upper edge of the bin, kept below 360 and 1 (359.99, 0.99).
  THSV HsvQToHsv(const THSVq& hsvq) const;
  int32_t HsvqToIdx(const THSVq& hsvq) const;
  int32_t RgbToIdx(RGBQUAD rgb) const;
  RGBQUAD IdxToRgb(int32_t idx) const;
  THSVq IdxToHsvq(int32_t i) const;
  // Two gray bins (saturation index 0): the squared difference of their
  // value indices; otherwise ColorDistance of the bins' colours, H1 first.
  double dstHSVq(const THSVq& H1, const THSVq& H2) const;
  double dstBins(int32_t i, int32_t j, int32_t power) const;  // power plays no part
  double dstHsvBins(const THSV& hsv, int32_t i) const;        // the bin first
  // At most howmany bins, one per distinct count (the lowest index holding
  // it), in descending order of count; counts of 0 qualify, negative ones not.
  void getBests(int32_t howmany, ArInteger& Bests) const;
  // The best trunc(w x h / 121) bins as 10 x 10 squares in rows inside
  // Where, 11 pixels apart; only squares wholly inside OutDib are drawn.
  void plotTo(TDIB& OutDib, const TRect& Where) const;
  // dib (masked by mask, may be nullptr) widened by 28 white columns on the
  // right, which hold the plot. The caller owns the result.
  std::unique_ptr<TDIB> plotToRigh(const TDIB& dib, pTDIB mask) const;
  // Every bin as a 2 x 2 square, 100 to a row, into a 24-bit image 211 wide
  // saved as s (its extension chooses the format).
  void plotAllBins(const std::string& s);
};

}  // namespace newvcl32
