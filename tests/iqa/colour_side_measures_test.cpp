// The whole assessment of colour cheques under the engine's defaults (error
// spreading, then the threshold) against the measures it gave before its
// error spreading and focus measure were tuned for speed: every numbered
// measure of the side, zones included, must be the same.
#include <gtest/gtest.h>

#include <string>

#include "DIBUnit.h"
#include "TestSupport.h"
#include "iqa/IQACore.h"

using namespace newvcl32;
using namespace iqa;

namespace {

// Every numbered measure of one side (front: base 0, back: base 1000): the
// flags, sizes, overscans, corners and tone, then each zone list as its
// count and rectangles.
std::string MeasureLine(const TQC& qc, int32_t base) {
  std::string s;
  const int32_t ids[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  100, 101,
                         102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 134, 135, 136, 137, 138, 139};
  for (int32_t id : ids) s += std::to_string(qc.GetMeasure(base + id, 0)) + " ";
  for (int32_t group : {114, 119, 124, 129}) {
    const int32_t n = qc.GetMeasure(base + group, 0);
    s += "|" + std::to_string(n);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t side = 1; side <= 4; ++side) s += " " + std::to_string(qc.GetMeasure(base + group + side, i));
  }
  return s;
}

}  // namespace

TEST(ColourSideMeasures, FrontsAsBeforeTheSpeedWork) {
  const struct {
    const char* File;
    const char* Measures;
  } cases[] = {
      {"cheques/idrbt_cheque_100828.jpg",
       "2 2 2 2 2 1 2 2 2 2 0 0 2 0 0 2 796 364 0 0 0 0 595 2 1 179 1 185 596 2 -12 8895 2994 0 21 6732 |0|0|0|0"},
      {"cheques/idrbt_cheque_083654.jpg",
       "2 2 2 2 2 1 2 2 2 2 0 0 1 0 0 2 791 364 0 0 0 0 591 2 1 179 1 185 592 2 -12 9136 2522 0 86 5927 |0|0|0|0"},
      {"cheques/idrbt_cheque_120611.jpg",
       "2 2 2 2 2 1 2 2 2 2 0 0 1 0 0 2 788 367 0 0 0 0 591 2 1 181 1 185 591 2 -9 8647 2456 0 79 6030 |0|0|0|0"},
      {"cheques/idrbt_cheque_309144.jpg",
       "2 2 2 2 1 1 2 1 2 2 0 0 2 0 0 2 788 360 0 0 0 0 4 326 754 9 747 9 4 326 61 9431 2410 0 5 9764 |0|0|0|0"},
      {"cheques/tml_test_check_a_1.jpg",
       "2 2 2 2 1 1 1 2 2 2 0 0 1 0 0 2 725 332 0 0 0 0 685 8 4 297 4 314 691 8 -60 8396 3076 0 52 8248 |0|0|0|0"},
      {"cheques/wikimedia_check1005_lowres.jpg",
       "1 2 2 2 2 2 2 2 1 2 0 0 2 0 0 2 589 273 0 0 0 0 0 0 4 11 0 0 0 0 2 6735 3989 0 21 7430 |0|0|0|0"},
  };
  for (const auto& c : cases) {
    TDIB d;
    d.LoadFromFile(TestDataPath(c.File));
    TQC qc;
    qc.Execute(d, nullptr, "");
    EXPECT_EQ(MeasureLine(qc, 0), c.Measures) << c.File;
  }
}

TEST(ColourSideMeasures, FrontAndBackAsBeforeTheSpeedWork) {
  TDIB front, back;
  front.LoadFromFile(TestDataPath("cheques/idrbt_cheque_309061.jpg"));
  back.LoadFromFile(TestDataPath("cheques/idrbt_cheque_309107.jpg"));
  TQC qc;
  qc.FParameters.ProcessBackAlso = 1;
  qc.Execute(front, &back, "");
  EXPECT_EQ(MeasureLine(qc, 0),
            "2 2 2 2 2 1 2 1 2 2 0 0 2 2 2 2 788 360 0 0 0 0 0 0 0 0 0 0 0 0 1 9421 2326 0 6 9843 |0|0|0|0");
  EXPECT_EQ(MeasureLine(qc, 1000),
            "2 2 2 2 2 1 2 1 2 2 0 0 2 2 2 2 788 360 0 0 0 0 0 0 0 0 0 0 0 0 -49 9366 2430 0 7 9803 |0|0|0|0");
}
