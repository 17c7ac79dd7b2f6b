// Correlation pieces shared by the image comparison and the template search.
//
//   ReadNormalisedValues  the w x h window at (x0, y0), raw values / 255
//                         (/ 1 for 1-bit images), row after row
//   CorrelationOfValues   coefficient of two value sets, means over all of
//                         them, sums over the mask's black pixels when a mask
//                         of the same size is given; 0 when a set is uniform
#pragma once

#include <cstdint>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

void ReadNormalisedValues(const TDIB& dib, int32_t x0, int32_t y0, int32_t w, int32_t h, std::vector<double>& out);
double CorrelationOfValues(const std::vector<double>& a, const std::vector<double>& b, const TDIB* mask);

}  // namespace newvcl32
