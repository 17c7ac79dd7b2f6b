/*
 * Checks the engine's numbered access: measures are named and read by id, and parameters are
 * written and read by index. Two tables pair the numbers with struct fields, so a test can compare
 * what a call returns with the field itself. Measure tests plant values directly in the front and
 * back sets, then read them through GetMeasure; no analysis pass runs. Each test builds its own
 * engine, so nothing carries over from one to the next, and parameter tests start from the
 * defaults the engine was constructed with.
 */
#include <gtest/gtest.h>

#include <string>

#include "ImageFixtures.h"
#include "iqa/IQACore.h"

using namespace iqa;
using fixtures::MessageOf;

namespace {

// Every front measure id with a plain field: id, name, the field.
struct PlainCase {
  int32_t id;
  const char* name;
  // Null for the corner ids 106 to 113: a pointer to an int32_t member of the set cannot reach a
  // coordinate inside a point. Loops that go through this pointer must test it first; the name
  // check needs no such test.
  int32_t TMeasuresSet::*field;
};

// Shared by the name test, the filler and the read test, so a row added here is covered by all
// three. Row order also decides which value FillSets gives a field, but no test depends on those
// numbers because they compare with the field.
const PlainCase kPlain[] = {
    {1, "UndersizeImageFlag", &TMeasuresSet::UndersizeImageFlag},
    {2, "FoldedCornersFlag", &TMeasuresSet::FoldedCornersFlag},
    {3, "FoldedEdgesFlag", &TMeasuresSet::FoldedEdgesFlag},
    {4, "FramingErrorFlag", &TMeasuresSet::FramingErrorFlag},
    {5, "DocumentSkewFlag", &TMeasuresSet::DocumentSkewFlag},
    {6, "OversizeImageFlag", &TMeasuresSet::OversizeImageFlag},
    {7, "PiggyBackDocumentFlag", &TMeasuresSet::PiggyBackDocumentFlag},
    {8, "ImageTooLightFlag", &TMeasuresSet::ImageTooLightFlag},
    {9, "ImageTooDarkFlag", &TMeasuresSet::ImageTooDarkFlag},
    {10, "HorizontalStreakFlag", &TMeasuresSet::HorizontalStreakFlag},
    {11, "BelowCompressedSizeFlag", &TMeasuresSet::BelowCompressedSizeFlag},
    {12, "AboveCompressedSizeFlag", &TMeasuresSet::AboveCompressedSizeFlag},
    {13, "SpotNoiseFlag", &TMeasuresSet::SpotNoiseFlag},
    {14, "FrontRearDimensionMismatchFlag", &TMeasuresSet::FrontRearDimensionMismatchFlag},
    {15, "CarbonStripFlag", &TMeasuresSet::CarbonStripFlag},
    {16, "OutOfFocusFlag", &TMeasuresSet::OutOfFocusFlag},
    {100, "Width", &TMeasuresSet::Width},
    {101, "Height", &TMeasuresSet::Height},
    {102, "LeftEdgeOverscan", &TMeasuresSet::LeftEdgeOverscan},
    {103, "RightEdgeOverscan", &TMeasuresSet::RightEdgeOverscan},
    {104, "TopEdgeOverscan", &TMeasuresSet::TopEdgeOverscan},
    {105, "BottomEdgeOverscan", &TMeasuresSet::BottomEdgeOverscan},
    {106, "TopLeftFoldedCornerWidth", nullptr},
    {107, "TopLeftFoldedCornerHeight", nullptr},
    {108, "TopRightFoldedCornerWidth", nullptr},
    {109, "TopRightFoldedCornerHeight", nullptr},
    {110, "BottomLeftFoldedCornerWidth", nullptr},
    {111, "BottomLeftFoldedCornerHeight", nullptr},
    {112, "BottomRightFoldedCornerWidth", nullptr},
    {113, "BottomRightFoldedCornerHeight", nullptr},
    {134, "SkewAngle", &TMeasuresSet::SkewAngle},
    {135, "PercentBrigthness", &TMeasuresSet::PercentBrigthness},
    {136, "PercentContrast", &TMeasuresSet::PercentContrast},
    {137, "PercentBlackPixels", &TMeasuresSet::PercentBlackPixels},
    {138, "AverageSpotNoiseCount", &TMeasuresSet::AverageSpotNoiseCount},
    {139, "ImageFocusScore", &TMeasuresSet::ImageFocusScore},
};

// Distinct values in both sets: front v, back v + 5000.
void FillSets(TQC& qc) {
  int32_t v = 1;
  // Numbering restarts for each set, so a back field is its front twin plus 5000. Width is the
  // 17th row with a field: it gets 17 in front and 5017 on the back. A read from the wrong side or
  // the wrong field therefore gives a different number.
  for (TMeasuresSet* m : {&qc.FMeasuresFront, &qc.FMeasuresBack}) {
    const int32_t base = m == &qc.FMeasuresBack ? 5000 : 0;
    v = 1;
    for (const PlainCase& c : kPlain)
      if (c.field) m->*(c.field) = base + v++;
    // Corners are skipped by the loop above, so they get fixed values here. 61 to 68 lie clear of
    // the 28 values the loop hands out, and they run in id order, which lets the read test compute
    // what it expects.
    m->TopLeftFoldedCorner = {base + 61, base + 62};
    m->TopRightFoldedCorner = {base + 63, base + 64};
    m->BottomLeftFoldedCorner = {base + 65, base + 66};
    m->BottomRightFoldedCorner = {base + 67, base + 68};
  }
}

}  // namespace

// ---- GetMeasureName ---------------------------------------------------------

TEST(GetMeasureName, NamesEveryPlainId) {
  const TQC qc;
  for (const PlainCase& c : kPlain) EXPECT_EQ(qc.GetMeasureName(c.id, 0), c.name) << c.id;
}

TEST(GetMeasureName, ZoneNamesCarryTheIndexAndCountsDifferByEdge) {
  const TQC qc;
  struct Case { int32_t id, index; const char* name; };
  const Case cases[] = {
      {114, 0, "TopEdgeFoldedZoneCount"},
      {115, 2, "TopEdgeFoldedZone[2]Left"},
      {116, 2, "TopEdgeFoldedZone[2]Top"},
      {117, 2, "TopEdgeFoldedZone[2]Right"},
      {118, 2, "TopEdgeFoldedZone[2]Bottom"},
      {119, 0, "BottomEdgeFoldedZoneCount"},
      {120, 7, "BottomEdgeFoldedZone[7]Left"},  // whether or not zone 7 exists
      {123, 0, "BottomEdgeFoldedZone[0]Bottom"},
      {124, 0, "RightEdgeFoldedZone.Count"},
      {126, 11, "RightEdgeFoldedZone[11]Top"},
      {129, 0, "LeftEdgeFoldedZone.Count"},
      {132, -3, "LeftEdgeFoldedZone[-3]Right"},
  };
  // No zone was ever added to this engine, yet indices 7, 11 and even -3 yield names: the index is
  // only put into the text. GetMeasure, in contrast, raises for a coordinate of a zone that does
  // not exist.
  for (const auto& c : cases) EXPECT_EQ(qc.GetMeasureName(c.id, c.index), c.name) << c.id;
}

TEST(GetMeasureName, OtherIdsAndBackIdsAreNameless) {
  const TQC qc;
  // 17, 99 and 140 sit just outside the two ranges of front ids. 1001, 1100 and 1139 are ids that
  // GetMeasure does read, so an empty name does not prove that an id is unknown.
  for (int32_t id : {0, -1, 17, 99, 140, 999, 1000, 1001, 1100, 1139, 2000})
    EXPECT_EQ(qc.GetMeasureName(id, 0), "") << id;
}

// ---- GetMeasure -------------------------------------------------------------

TEST(GetMeasure, ReadsFrontIdsAndBackIdsPlusAThousand) {
  TQC qc;
  FillSets(qc);
  for (const PlainCase& c : kPlain) {
    // Corner rows have no field pointer to compare with; the loop over k below covers them.
    if (!c.field) continue;
    EXPECT_EQ(qc.GetMeasure(c.id, 0), qc.FMeasuresFront.*(c.field)) << c.id;
    EXPECT_EQ(qc.GetMeasure(c.id + 1000, 0), qc.FMeasuresBack.*(c.field)) << c.id + 1000;
  }
  // Corners: width then height, top-left, top-right, bottom-left, bottom-right.
  for (int32_t k = 0; k < 8; ++k) {
    // With k = 3 the id is 109, the top-right height, planted as 64 = 61 + 3. Width comes from the
    // point's X and height from its Y.
    EXPECT_EQ(qc.GetMeasure(106 + k, 0), 61 + k) << 106 + k;
    EXPECT_EQ(qc.GetMeasure(1106 + k, 0), 5061 + k) << 1106 + k;
  }
  // GetMeasureName(1001) is empty, but GetMeasure(1001) is the back's flag.
  EXPECT_EQ(qc.GetMeasure(1001, 0), qc.FMeasuresBack.UndersizeImageFlag);
}

TEST(GetMeasure, UnknownIdsGiveZero) {
  TQC qc;
  // The sets are filled first so that a zero means the id was not recognised, not that it hit a
  // field still at zero.
  FillSets(qc);
  // The probes sit at the edges of the ranges on both sides. 2001 shows that the thousand is taken
  // off only once, and -1001 that a negative id is not mirrored to the back.
  for (int32_t id : {0, -1, -1001, 17, 99, 140, 999, 1000, 1017, 1099, 1140, 2001, 2100})
    EXPECT_EQ(qc.GetMeasure(id, 0), 0) << id;
}

TEST(GetMeasure, ZonesByIndexInListOrder) {
  TQC qc;
  qc.FMeasuresFront.TopEdgeFoldedZone.Add(1, 2, 3, 4);
  qc.FMeasuresFront.TopEdgeFoldedZone.Add(5, 6, 7, 8);
  qc.FMeasuresFront.BottomEdgeFoldedZone.Add(10, 11, 12, 13);
  qc.FMeasuresFront.RightEdgeFoldedZone.Add(20, 21, 22, 23);
  qc.FMeasuresFront.LeftEdgeFoldedZone.Add(30, 31, 32, 33);
  qc.FMeasuresBack.TopEdgeFoldedZone.Add(40, 41, 42, 43);
  struct Case { int32_t id, index, value; };
  const Case cases[] = {
      {114, 0, 2}, {115, 0, 1}, {116, 0, 2}, {117, 0, 3}, {118, 0, 4}, {115, 1, 5}, {118, 1, 8},
      {119, 0, 1}, {120, 0, 10}, {121, 0, 11}, {122, 0, 12}, {123, 0, 13},
      {124, 0, 1}, {125, 0, 20}, {128, 0, 23},
      {129, 0, 1}, {130, 0, 30}, {133, 0, 33},
      {1114, 0, 1}, {1115, 0, 40}, {1118, 0, 43}, {1119, 0, 0}, {1124, 0, 0}, {1129, 0, 0},
  };
  // Each edge takes five ids in a row: the count, then left, top, right and bottom. The edges go
  // top, bottom, right, left, so 128 = 124 + 4 is the bottom of a right-edge zone, here 23.
  for (const auto& c : cases) EXPECT_EQ(qc.GetMeasure(c.id, c.index), c.value) << c.id << "[" << c.index << "]";
}

TEST(GetMeasure, ZoneIndexOutsideItsListRaises) {
  TQC qc;
  // No top zones: the count is 0 and zone 0 does not exist.
  EXPECT_EQ(qc.GetMeasure(114, 0), 0);
  // An unknown id quietly gives 0, but a known zone id with a bad index raises. The text repeats
  // the id as the caller passed it, so back ids keep their thousand, as in the 1115 case below.
  EXPECT_EQ(MessageOf([&] { qc.GetMeasure(115, 0); }), "Index 0 is not valid for measure 115");
  // The back's list is asked, whatever the front holds.
  qc.FMeasuresFront.TopEdgeFoldedZone.Add(1, 2, 3, 4);
  EXPECT_EQ(MessageOf([&] { qc.GetMeasure(1115, 0); }), "Index 0 is not valid for measure 1115");
  qc.FMeasuresBack.TopEdgeFoldedZone.Add(1, 2, 3, 4);
  // The back list now holds one zone, so only index 0 is valid and 3 is past its end. The next
  // check covers the other side, a negative index on a list that is not empty.
  EXPECT_EQ(MessageOf([&] { qc.GetMeasure(1117, 3); }), "Index 3 is not valid for measure 1117");
  EXPECT_EQ(MessageOf([&] { qc.GetMeasure(116, -1); }), "Index -1 is not valid for measure 116");
  EXPECT_THROW(qc.GetMeasure(133, 0), vcl::Exception);
  // Counts never raise, whatever the index.
  EXPECT_EQ(qc.GetMeasure(129, -5), 0);
}

// ---- SetParameter and GetParameter -------------------------------------------

TEST(Parameters, EveryIndexReachesItsField) {
  struct Case { int32_t index; int32_t* x; int32_t* y; };  // y: the point's other coordinate
  TQC qc;
  TParameters& p = qc.FParameters;
  // The pointers lead into this engine's own FParameters, so they show what SetParameter stores
  // without going through GetParameter. They are valid only while qc lives.
  const Case cases[] = {
      {0, &p.LeftMargin, nullptr},
      {1, &p.TopMargin, nullptr},
      {2, &p.RightMargin, nullptr},
      {3, &p.BottomMargin, nullptr},
      {4, &p.MinimumImageThreshold.X, nullptr},
      {5, &p.MinimumImageThreshold.Y, nullptr},
      {6, &p.MaximumImageThreshold.X, nullptr},
      {7, &p.MaximumImageThreshold.Y, nullptr},
      {8, &p.MaximumLeftEdgeOverscanThreshold, nullptr},
      {9, &p.MaximumRightEdgeOverscanThreshold, nullptr},
      {10, &p.MaximumTopEdgeOverscanThreshold, nullptr},
      {11, &p.MaximumBottomEdgeOverscanThreshold, nullptr},
      {12, &p.MaximumTopLeftCornerFoldThreshold.X, &p.MaximumTopLeftCornerFoldThreshold.Y},
      {13, &p.MaximumTopRightCornerFoldThreshold.X, &p.MaximumTopRightCornerFoldThreshold.Y},
      {14, &p.MaximumBottomLeftCornerFoldThreshold.X, &p.MaximumBottomLeftCornerFoldThreshold.Y},
      {15, &p.MaximumBottomRightCornerFoldThreshold.X, &p.MaximumBottomRightCornerFoldThreshold.Y},
      {16, &p.MaximumTopBorderFoldThreshod.X, &p.MaximumTopBorderFoldThreshod.Y},
      {17, &p.MaximumLeftBorderFoldThreshod.X, &p.MaximumLeftBorderFoldThreshod.Y},
      {18, &p.MaximumBottomBorderFoldThreshod.X, &p.MaximumBottomBorderFoldThreshod.Y},
      {19, &p.MaximumRightBorderFoldThreshod.X, &p.MaximumRightBorderFoldThreshod.Y},
      {20, &p.NegativeSkewAngleThreshold, nullptr},
      {21, &p.PositiveSkewAngleThreshold, nullptr},
      {22, &p.MinimumPercentageBlackPixelThreshold, nullptr},
      {23, &p.MaximumPercentageBlackPixelThreshold, nullptr},
      {24, &p.MinimumPercentBrigthnessThreshold, nullptr},
      {25, &p.MaximumPercentBrigthnessThreshold, nullptr},
      {26, &p.MinimumPercentContrastThreshold, nullptr},
      {27, &p.MaximumSpotNoiseCountThreshold, nullptr},
      {28, &p.MinimumFocusThreshold, nullptr},
      {29, &p.MinimumBitonalCompressedImageSizeThreshold, nullptr},
      {30, &p.MaximumBitonalCompressedImageSizeThreshold, nullptr},
      {31, &p.MinimumGraylevelCompressedImageSizeThreshold, nullptr},
      {32, &p.MaximumGraylevelCompressedImageSizeThreshold, nullptr},
      {33, &p.MaximumImageWidthDifference, nullptr},
      {34, &p.MaximumImageHeightDifference, nullptr},
      {35, &p.MaxStreakHeightThreshold, nullptr},
      {36, &p.MaxStreakCountThreshold, nullptr},
      {1000, &p.ProcessBackAlso, nullptr},
      {1001, &p.ThresholdingAlgo, nullptr},
      {1002, &p.ReportAllZones, nullptr},
      {1003, &p.StopAfterFails, nullptr},
  };
  for (const auto& c : cases) {
    // Before anything is written to this index, the getter must agree with the default in the
    // field.
    EXPECT_EQ(qc.GetParameter(c.index), *c.x) << c.index;
    const int32_t value = 7000 + c.index;
    EXPECT_TRUE(qc.SetParameter(c.index, value)) << c.index;
    // The field is checked directly before the getter is used again; a setter and getter that
    // shared the same wrong field would otherwise agree with each other. 7000 plus the index is
    // different for every row, such as 7012 for index 12.
    EXPECT_EQ(*c.x, value) << c.index;
    if (c.y) {
      // For a point index, one value goes into both coordinates.
      EXPECT_EQ(*c.y, value) << c.index;
    }
    EXPECT_EQ(qc.GetParameter(c.index), value) << c.index;
  }
}

TEST(Parameters, PointIndicesFollowTheirOwnOrder) {
  TQC qc;
  EXPECT_TRUE(qc.SetParameter(17, 40));
  // Border folds run top, left, bottom, right from 16 to 19, unlike the zone measures, which run
  // top, bottom, right, left. Index 17 is thus the left border, and the bottom one must keep its
  // default of 30, 30.
  EXPECT_EQ(qc.FParameters.MaximumLeftBorderFoldThreshod, (TPoint{40, 40}));
  EXPECT_EQ(qc.FParameters.MaximumBottomBorderFoldThreshod, (TPoint{30, 30}));
  EXPECT_EQ(qc.GetParameter(17), 40);
  // Read through X alone.
  qc.FParameters.MaximumTopLeftCornerFoldThreshold = {11, 99};
  // SetParameter makes both coordinates equal, so the point is assigned directly to tell them
  // apart: the answer is 11, and the 99 in Y cannot be seen through the index.
  EXPECT_EQ(qc.GetParameter(12), 11);
}

TEST(Parameters, UnknownIndicesChangeNothing) {
  TQC qc;
  // A default-constructed set serves as the state before the loop, which relies on a new engine
  // starting from the same defaults.
  const TParameters before;
  for (int32_t index : {-1, 37, 99, 999, 1004, 2000}) {
    // 37, 999 and 1004 border the two index ranges. The false result is the clear sign of an
    // unknown index, since the getter's -1 could also be a stored value.
    EXPECT_FALSE(qc.SetParameter(index, 1)) << index;
    EXPECT_EQ(qc.GetParameter(index), -1) << index;
  }
  // The carbon-strip band height has no index.
  EXPECT_EQ(qc.FParameters.MinimumHeightCarbonStriptThreshold, before.MinimumHeightCarbonStriptThreshold);
  qc.FParameters.StopAfterFails = 3;
  // The getter follows a field that was assigned directly, without SetParameter.
  EXPECT_EQ(qc.GetParameter(1003), 3);
  // No validation: any value is stored.
  EXPECT_TRUE(qc.SetParameter(1001, -77));
  EXPECT_EQ(qc.FParameters.ThresholdingAlgo, -77);
}
