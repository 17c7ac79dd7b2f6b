// Types of the border finders, the border-corner sweeps and the border
// cleaning.
//
//   TAggressivity                 how far FindSkewedBlackBorder cuts into a turned border
//   TLineCountData                what a sweep hands to the line-count procedures
//   LineCountProc1Bit/8Bit/24Bit  count the light pixels of a segment (TDIB::TLineProc)
//   SkewFromBorderAngles          the overall angle from a horizontal and a vertical one
//   RectFromBorderCorners         the page rectangle from four corners, by aggressivity
#pragma once

#include <cstdint>

#include "container/ImageTypes.h"
#include "platform/Geometry.h"

namespace newvcl32 {

class TDIB;

enum TAggressivity : uint8_t { aLow, aMedium, aHigh };

struct TLineCountData {
  const TDIB* Image = nullptr;
  int32_t Lo = 0;
  int32_t Hi = 0;
  int32_t Count = 0;
  TGrayConversionMode Mode = gcLuminanceSaturated;
};

// Each adds 1 to Count of the TLineCountData that CustomData points at when
// the pixel (X, Y) is light: its bit equals Lo (1 bit), its byte lies in
// Lo..Hi (8 bits), its gray level by Mode lies in Lo..Hi (24 bits). Points
// outside the image count nothing.
void LineCountProc1Bit(int32_t X, int32_t Y, void* CustomData);
void LineCountProc8Bit(int32_t X, int32_t Y, void* CustomData);
void LineCountProc24Bit(int32_t X, int32_t Y, void* CustomData);

// 0 when the two angles have opposite signs, else their mean.
double SkewFromBorderAngles(double HSkewAngle, double VSkewAngle);

// P1 top-left, P2 top-right, P3 bottom-right, P4 bottom-left. aLow: the
// rectangle holding all four corners; aMedium: the one inside all four;
// aHigh (and any other value): the mean of each side's two corners.
vcl::TRect RectFromBorderCorners(const vcl::TPoint& P1, const vcl::TPoint& P2, const vcl::TPoint& P3,
                                 const vcl::TPoint& P4, TAggressivity Aggressivity);

}  // namespace newvcl32
