// A small reproducible pseudo-random generator.
//
//   TPseudoRandomGenerator::GetRandom()     next seed
//   TPseudoRandomGenerator::GetRandom(N)    next value in 0 .. N - 1
#include "support/PseudoRandom.h"

#include "platform/Runtime.h"

namespace newvcl32 {

using namespace vcl;

namespace {
constexpr int64_t kModulus = int64_t(1) << 32;
}

int64_t TPseudoRandomGenerator::GetRandom() {
  const int64_t product = int64_t(uint64_t(FRandomSeed) * 134775813u + 1u);
  FRandomSeed = product % kModulus;
  return FRandomSeed;
}

int32_t TPseudoRandomGenerator::GetRandom(int32_t N) {
  Extended r = Extended(GetRandom()) / kModulus;
  if (r < 0) r = r + 1;
  return int32_t(Trunc(r * N));
}

}  // namespace newvcl32
