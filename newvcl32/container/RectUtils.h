// Rectangle helpers, TPointD, 3x3 kernels and the small shared types.
//
//   ArInteger, ArRGbQUAD, pTDIB, TPointD, Tdelta_w     small shared types
//   MakeRGBQuad, RGBQuadGreen/DarkGreen/White/Black    colour constants
//   TripleGreen/DarkGreen/White/Black                  the same as B, G, R bytes
//   RectsEqual, IsZeroRect                             equality, the no-area marker
//   SameColumnBand, SameRowBand, RectsOverlapVert      shared columns or rows
//   RectsIntersect, RectsOverlapPercent, RectInRect    pixel overlap and containment
//   RectsUnion, PointInRect                            bounding box, point test
//   TKernel, CreateKernel, SetKernel3x3, FreeKernel    convolution kernels
//   CopyWithMask                                       masked copy of an image
//
// Rectangles are inclusive: Right and Bottom name the last column and row.
// The predicates answer for well-formed rectangles (Left <= Right,
// Top <= Bottom); for others they apply their tests as written.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/ImageTypes.h"
#include "platform/BitmapTypes.h"

namespace newvcl32 {

class TDIB;

// ---- Small shared types --------------------------------------------------

using ArInteger = std::vector<int32_t>;
using ArRGbQUAD = std::vector<RGBQUAD>;
// An optional image argument: nullptr when the caller passes none.
using pTDIB = TDIB*;

struct TPointD {
  double X = 0;
  double Y = 0;
};

// Weights of one offset of a distance-weighted filter.
struct Tdelta_w {
  int32_t delta = 0;
  std::vector<int32_t> diffs;
  std::vector<double> weigths;
  double sum_weigths = 0;
  int32_t size = 0;
  bool signum = false;
};

constexpr RGBQUAD MakeRGBQuad(uint8_t R, uint8_t G, uint8_t B) { return RGBQUAD{B, G, R, 0}; }

inline constexpr RGBQUAD RGBQuadGreen = MakeRGBQuad(0, 255, 0);
inline constexpr RGBQUAD RGBQuadDarkGreen = MakeRGBQuad(0, 155, 55);
inline constexpr RGBQUAD RGBQuadWhite = MakeRGBQuad(255, 255, 255);
inline constexpr RGBQUAD RGBQuadBlack = MakeRGBQuad(0, 0, 0);

// Blue, green, red, as 24-bit pixels are stored.
using TColorTriple = std::array<uint8_t, 3>;
inline constexpr TColorTriple TripleGreen{0, 255, 0};
inline constexpr TColorTriple TripleDarkGreen{55, 155, 0};
inline constexpr TColorTriple TripleWhite{255, 255, 255};
inline constexpr TColorTriple TripleBlack{0, 0, 0};

// ---- Rectangle predicates and measures -------------------------------------

inline bool RectsEqual(const TRect& A, const TRect& B) { return A == B; }
inline bool IsZeroRect(const TRect& R) { return R == TRect{}; }

bool SameColumnBand(const TRect& A, const TRect& B);
bool SameRowBand(const TRect& A, const TRect& B);
bool RectsOverlapVert(const TRect& A, const TRect& B);
// True when the rectangles share at least one pixel.
bool RectsIntersect(const TRect& A, const TRect& B);

// The overlap in percent of the smaller rectangle's area.
// Notes:
//  1. The intersection is the platform's half-open one, so an overlap one
//     column or one row thin counts as none (0); a thicker one is then
//     measured inclusively: (0,0,9,9) with (8,0,19,9) gives 20.
//  2. Areas are formed in 32 bits and raise EIntOverflow beyond that.
double RectsOverlapPercent(const TRect& A, const TRect& B);

// A is well formed and lies inside B.
bool RectInRect(const TRect& A, const TRect& B);

// Least Left and Top, greatest Right and Bottom; every rectangle counts,
// the (0,0,0,0) marker included.
void RectsUnion(const TRect& A, const TRect& B, TRect& R);
inline TRect RectsUnion(const TRect& A, const TRect& B) {
  TRect R;
  RectsUnion(A, B, R);
  return R;
}

// Both ends of each range included (unlike the platform's PtInRect).
inline bool PointInRect(const TRect& R, const TPoint& P) {
  return R.Left <= P.X && P.X <= R.Right && R.Top <= P.Y && P.Y <= R.Bottom;
}

// ---- 3x3 kernels -----------------------------------------------------------

// Values[x][y] is the weight of column x, row y.
struct TKernel {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<std::vector<double>> Values;
};

// Width columns of Height zeros, then a preset for KernelType 1..6:
// 1, 2 Sobel left minus right and right minus left; 3, 4 Sobel bottom minus
// top and top minus bottom; 5, 6 Prewitt. Other types keep the zeros.
// A negative size, or a preset on a kernel smaller than 3 x 3, raises
// ERangeError.
void CreateKernel(TKernel& K, int32_t Width, int32_t Height, uint8_t KernelType);
// Stores the values column by column: [0][0], [0][1], [0][2], [1][0], ...
// Raises ERangeError on a kernel smaller than 3 x 3.
void SetKernel3x3(TKernel& K, double V00, double V01, double V02, double V10, double V11, double V12,
                  double V20, double V21, double V22);
void FreeKernel(TKernel& K);

// ---- Masked copy -----------------------------------------------------------

// A new image of Area's half-open size (Right - Left) x (Bottom - Top), with
// Source's pixel format and resolution, holding Source's pixels from its
// top-left corner on; Area gives only the size. Where Mask (optional) has a
// non-zero pixel, white is written instead: 16777215 on a 24-bit image, the
// value 255 on any other. Mask pixels outside the mask image count as unset.
// The caller owns the result.
std::unique_ptr<TDIB> CopyWithMask(const TDIB& Source, const TDIB* Mask, const TRect& Area);

}  // namespace newvcl32
