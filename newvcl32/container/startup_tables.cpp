// Tables the whole library reads without computing products per pixel.
//
//   WeighedGrayRed, WeighedGrayGreen, WeighedGrayBlue   gray weights 0.30, 0.59, 0.11
//   IntSqrtTable                                        integer square roots 0 .. 16641
//
// The tables are constant-initialised: they exist before any code of any
// translation unit runs, so no start-up order can see them unbuilt, and there
// is no heap block to free at exit.
#include "container/ImageTypes.h"

namespace newvcl32 {

namespace {

// Half-to-even rounding of a non-negative value, usable at compile time.
constexpr int64_t RoundHalfEvenNonNegative(long double x) {
  int64_t whole = static_cast<int64_t>(x);
  long double frac = x - static_cast<long double>(whole);
  if (frac > 0.5L) return whole + 1;
  if (frac < 0.5L) return whole;
  return (whole & 1) ? whole + 1 : whole;
}

// The weight is an 80-bit constant and i x weight an 80-bit product: 0.30L is
// a little above 0.3, so red 95, 175 and 195 round up where the exact
// decimal product (an exact half) would round to even; 0.59L likewise gives
// green 50 = 29.
constexpr std::array<uint8_t, 256> BuildWeighTable(long double weight) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(RoundHalfEvenNonNegative(i * weight));
  return t;
}

constexpr std::array<int32_t, IntSqrtTableSize> BuildIntSqrtTable() {
  std::array<int32_t, IntSqrtTableSize> t{};
  int32_t k = 0;
  for (int32_t j = 0; j < IntSqrtTableSize; ++j) {
    while ((k + 1) * (k + 1) <= j) ++k;
    t[size_t(j)] = k;
  }
  return t;
}

}  // namespace

constexpr std::array<uint8_t, 256> WeighedGrayRed = BuildWeighTable(0.30L);
constexpr std::array<uint8_t, 256> WeighedGrayGreen = BuildWeighTable(0.59L);
constexpr std::array<uint8_t, 256> WeighedGrayBlue = BuildWeighTable(0.11L);
constexpr std::array<int32_t, IntSqrtTableSize> IntSqrtTable = BuildIntSqrtTable();

static_assert(WeighedGrayRed[255] + WeighedGrayGreen[255] + WeighedGrayBlue[255] == 254);
static_assert(IntSqrtTable[IntSqrtTableSize - 1] == 129);

}  // namespace newvcl32
