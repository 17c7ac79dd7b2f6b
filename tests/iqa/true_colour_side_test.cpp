// A side read from a 32-bit BMP of one pure colour, built here byte by byte
// as other programs write it: the engine measures the weighed gray of that
// colour (red 76, green 150, blue 28) as the side's brightness.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DIBUnit.h"
#include "iqa/IQACore.h"

using namespace newvcl32;
using namespace iqa;

namespace {

void PutLe(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A 32-bit BMP file of Width x Height pixels of one colour at 200 dpi: file
// header, 40-byte info header, rows of blue, green, red and a zero byte.
std::vector<uint8_t> OneColourBmp(int32_t Width, int32_t Height, uint8_t R, uint8_t G, uint8_t B) {
  const uint32_t pixels = uint32_t(Width) * uint32_t(Height) * 4;
  std::vector<uint8_t> f = {'B', 'M'};
  PutLe(f, 54 + pixels, 4);
  PutLe(f, 0, 4);
  PutLe(f, 54, 4);
  PutLe(f, 40, 4);
  PutLe(f, uint32_t(Width), 4);
  PutLe(f, uint32_t(Height), 4);
  PutLe(f, 1, 2);
  PutLe(f, 32, 2);
  PutLe(f, 0, 4);
  PutLe(f, pixels, 4);
  PutLe(f, 7874, 4);  // 200 dpi
  PutLe(f, 7874, 4);
  PutLe(f, 0, 4);
  PutLe(f, 0, 4);
  for (uint32_t i = 0; i < uint32_t(Width) * uint32_t(Height); ++i) f.insert(f.end(), {B, G, R, 0});
  return f;
}

}  // namespace

TEST(TrueColourSide, BrightnessIsTheWeighedGrayOfTheColour) {
  const struct {
    const char* Name;
    uint8_t R, G, B;
    int32_t Gray;
  } cases[] = {{"red", 255, 0, 0, 76}, {"green", 0, 255, 0, 150}, {"blue", 0, 0, 255, 28}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = OneColourBmp(400, 200, c.R, c.G, c.B);
    TMemoryStream s;
    s.WriteBuffer(file.data(), int64_t(file.size()));
    s.SetPosition(0);
    TDIB side;
    side.LoadFromStream(s);
    ASSERT_EQ(side.PixelFormat(), pf32bit);
    TQC qc;
    qc.Execute(side, nullptr, "");
    // Percent of 255 in hundredths: red gives 2980, blue would give 1098.
    EXPECT_EQ(qc.GetMeasure(135, 0), int32_t(Round(Extended(c.Gray) * 100 * 100 / 255)));
  }
}
