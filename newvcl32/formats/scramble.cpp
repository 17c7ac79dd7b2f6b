// Row-strip scrambling.
//
//   TDIB::Encrypt    exchanges strips of rows in pairs drawn from a keyed
//                    generator; the same call again restores the image
//
// Notes
//  1. The pairing depends on the key and the strip count only, and every
//     strip joins at most one pair, so the exchange is its own inverse.
//  2. The rows below the last whole strip never move.
//  3. A negative strip size has no strips: the image is left as it is.
#include <algorithm>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

void TDIB::Encrypt(int32_t Key, int32_t StripSize) {
  // A strip size of 0 is refused before anything changes.
  const int32_t strips = IntDiv(int32_t(Height()), StripSize);
  if (strips < 2) return;

  TDIBPseudoRandomGenerator generator;
  generator.FRandomSeed = Key;
  std::vector<uint8_t> paired(size_t(strips), 0);
  const size_t stride = BytesPerLine();
  const int32_t wantedPairs = strips / 2;
  int32_t pairs = 0;
  for (int32_t j = 0; j < strips && pairs < wantedPairs; ++j) {
    if (paired[size_t(j)]) continue;
    paired[size_t(j)] = 1;
    // Strip j is flagged, so the draw never pairs a strip with itself; an
    // unflagged partner above j always remains while pairs are wanted.
    int32_t c;
    do {
      c = j + generator.GetRandom(strips - j);
    } while (paired[size_t(c)]);
    for (int32_t k = 0; k < StripSize; ++k) {
      uint8_t* a = ScanLine(j * StripSize + k);
      uint8_t* b = ScanLine(c * StripSize + k);
      std::swap_ranges(a, a + stride, b);
    }
    paired[size_t(c)] = 1;
    ++pairs;
  }
}

}  // namespace newvcl32
