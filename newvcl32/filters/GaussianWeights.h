// The truncated Gaussian weight table of TDIB::GaussianBlur
// (filters/smoothing.cpp), open to callers that want to know its reach.
//
//   TGaussianWeights        Size and the weights of offsets -100..+100
//   MakeGaussianWeights     the table for a standard deviation Radius
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace newvcl32 {

struct TGaussianWeights {
  static constexpr int MaxTaps = 100;
  // Offsets -Size..+Size are used (1 <= Size <= 99); their weights sum to 1.
  int32_t Size = 0;
  std::array<float, 2 * MaxTaps + 1> Weights{};
  float Weight(int k) const { return Weights[std::size_t(k + MaxTaps)]; }
};

// Radius 0 raises EZeroDivide; a negative Radius gives its absolute value's table.
TGaussianWeights MakeGaussianWeights(int32_t Radius);

}  // namespace newvcl32
