/*
 * Both draws advance the one shared RandSeed, so integer and floating calls consume a single
 * sequence.
 */
#include "platform/Random.h"

#include <chrono>

namespace vcl {

uint32_t RandSeed = 0;

namespace {
uint32_t NextSeed() {
  RandSeed = RandSeed * 134775813u + 1u;
  return RandSeed;
}
struct SeedAtStartUp {
  SeedAtStartUp() { Randomize(); }
} seedAtStartUp;
}  // namespace

void Randomize() {
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  RandSeed = static_cast<uint32_t>(ticks ^ (uint64_t(ticks) >> 32));
}

int32_t Random(int32_t n) {
  uint32_t s = NextSeed();
  if (n <= 0) return 0;
  // The high half of the product scales s to 0..n-1: s = 2^31, n = 10 gives 5.
  return static_cast<int32_t>((uint64_t(s) * uint32_t(n)) >> 32);
}

double RandomFloat() { return double(NextSeed()) / 4294967296.0; }

}  // namespace vcl
