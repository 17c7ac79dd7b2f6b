// A small reproducible pseudo-random generator.
//
//   TPseudoRandomGenerator    linear congruential generator,
//                             seed := (seed x 134775813 + 1) mod 2^32
//
// Every instance starts from seed 0, so its sequence is the same every time:
// the first seeds are 1, 134775814, 3698175007, 870078620.
#pragma once

#include <cstdint>

namespace newvcl32 {

class TPseudoRandomGenerator {
public:
  int64_t FRandomSeed = 0;

  // Advances the seed and returns it.
  // Notes:
  //  1. The remainder keeps the sign of the dividend, so a negative seed set
  //     by a caller stays negative (above -2^32).
  //  2. A seed set by a caller outside 0 .. 2^32 - 1 may make the product
  //     leave the 64-bit range; it wraps (two's complement), so every seed
  //     gives a defined next seed within (-2^32, 2^32).
  int64_t GetRandom();
  // Advances the seed and returns floor(seed x N / 2^32): 0 .. N - 1 for
  // N >= 1 (a negative seed first has 1 added to its fraction of 2^32).
  int32_t GetRandom(int32_t N);
};

}  // namespace newvcl32
