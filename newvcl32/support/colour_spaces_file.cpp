// The quantised HSV histogram's chart of all its bins, written to a file.
//
//   THSVqHisto::plotAllBins
//
// It writes through TDIB::SaveToFile, so this file is built into the file
// formats library rather than with the rest of the colour-space unit, which
// stays usable without the codecs.
#include "DIBUnit.h"
#include "support/ColorSpaces.h"

namespace newvcl32 {

// Bins in rows of 100 (a gap of one pixel after every 10), blocks of 1000
// rows apart by one pixel more; each block of 10 rows takes 21 pixel rows.
void THSVqHisto::plotAllBins(const std::string& s) {
  const int32_t n = getSize();
  const int32_t blocks = n / 1000 + 1;
  TDIB chart;
  chart.New(211, CheckedAdd(CheckedMul(21, blocks), 1), pf24bit, 100, 100);
  chart.FillAll(255);
  int32_t x = 1, y = 1;
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) {
      if (i % 1000 == 0) {
        x = 1;
        y += 3;
      } else if (i % 100 == 0) {
        x = 1;
        y += 2;
      } else if (i % 10 == 0) {
        ++x;
      }
    }
    const RGBQUAD colour = IdxToRgb(i);
    for (int32_t yy = y; yy < y + 2; ++yy)
      for (int32_t xx = x; xx < x + 2; ++xx) chart.SetPixelRGB(xx, yy, colour);
    x += 2;
  }
  chart.SaveToFile(s, "", tcDefault);
}

}  // namespace newvcl32
