// The process-wide pseudo-random generator: a linear congruential generator
// (seed := seed x 134775813 + 1 mod 2^32), seeded once from the clock at
// start-up. Tests set RandSeed to repeat a sequence.
#pragma once

#include <cstdint>

namespace vcl {

extern uint32_t RandSeed;

void Randomize();            // seeds from the clock
int32_t Random(int32_t n);   // 0 .. n-1 (0 when n <= 0)
double RandomFloat();        // [0, 1)

}  // namespace vcl
