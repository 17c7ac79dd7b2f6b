// Types of the skew detection and correction operations.
//
//   THoughLine    one accumulator cell of the Hough skew vote, as the result list holds it
//   TLineArray    a growable array of THoughLine
//   BlendRGB      per-channel weighted blend of two 24-bit pixel values
#pragma once

#include <cstdint>
#include <vector>

namespace newvcl32 {

// Count: votes; Index: cell number (distance step x angles + angle index);
// Alpha: the cell's trial angle in degrees; D: its distance step less the
// area's width less one.
struct THoughLine {
  int32_t Count = 0;
  int32_t Index = 0;
  double Alpha = 0;
  double D = 0;
};

using TLineArray = std::vector<THoughLine>;

// Each byte channel (bits 0-7, 8-15, 16-23) becomes
// Round(A's x WeightA + B's x WeightB), kept to its low 8 bits.
int32_t BlendRGB(int32_t A, int32_t B, double WeightA, double WeightB);

}  // namespace newvcl32
