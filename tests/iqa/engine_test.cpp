#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "TestSupport.h"
#include "iqa/IQACore.h"
#include "iqa_fixtures.h"

using namespace iqa;
using namespace iqa_fixtures;
using vcl::TRect;

namespace {

TRect RectOf(const TBlobList& l, int32_t i) { return l.GetItem(i)->Rect; }

}  // namespace

// ---- MinAreaPoint -----------------------------------------------------------

TEST(MinAreaPoint, BothTakeTheSmallerAreaAndTiesGoToB) {
  struct Case { TPoint a, b, expected; };
  const Case cases[] = {
      {{30, 60}, {50, 40}, {30, 60}},  // 1800 < 2000: A wins
      {{50, 40}, {30, 60}, {30, 60}},  // B smaller
      {{20, 50}, {50, 20}, {50, 20}},  // equal areas: B
      {{0, 0}, {50, 40}, {0, 0}},      // no fold on one side: no fold on both
      {{50, 40}, {0, 0}, {0, 0}},
      {{0, 90}, {5, 5}, {0, 90}},      // area 0 beats 25
  };
  for (const auto& c : cases) {
    TPoint a = c.a, b = c.b;
    MinAreaPoint(a, b);
    EXPECT_EQ(a, c.expected);
    EXPECT_EQ(b, c.expected);
  }
}

// ---- UpdateFoldedCornersFlag --------------------------------------------------

TEST(UpdateFoldedCornersFlag, BothCoordinatesMustExceedTheirThreshold) {
  TParameters p;
  p.MaximumBottomLeftCornerFoldThreshold = {10, 20};
  struct Case { const char* name; TPoint TMeasuresSet::*corner; TPoint size; int32_t flag; };
  const Case cases[] = {
      {"none", &TMeasuresSet::TopLeftFoldedCorner, {0, 0}, 2},
      {"over in X only", &TMeasuresSet::TopLeftFoldedCorner, {31, 30}, 2},
      {"over in Y only", &TMeasuresSet::TopRightFoldedCorner, {30, 99}, 2},
      {"over in both", &TMeasuresSet::TopRightFoldedCorner, {31, 31}, 1},
      {"bottom-right", &TMeasuresSet::BottomRightFoldedCorner, {31, 31}, 1},
      {"bottom-left, own threshold", &TMeasuresSet::BottomLeftFoldedCorner, {11, 21}, 1},
      {"bottom-left at its threshold", &TMeasuresSet::BottomLeftFoldedCorner, {11, 20}, 2},
  };
  for (const auto& c : cases) {
    TMeasuresSet m;
    m.*(c.corner) = c.size;
    UpdateFoldedCornersFlag(m, p);
    EXPECT_EQ(m.FoldedCornersFlag, c.flag) << c.name;
  }
}

// ---- UpdateFoldedEdgesFlag -----------------------------------------------------

TEST(UpdateFoldedEdgesFlag, ZonesUnderTheirThresholdAreDropped) {
  TParameters p;  // (30, 30) for every edge
  p.MaximumLeftBorderFoldThreshod = {5, 50};
  TMeasuresSet m;
  m.TopEdgeFoldedZone.Add(100, 0, 131, 31);     // 31 x 31: over
  m.TopEdgeFoldedZone.Add(100, 0, 130, 40);     // width exactly 30: not over
  m.TopEdgeFoldedZone.Add(200, 0, 240, 31);     // over
  m.BottomEdgeFoldedZone.Add(10, 100, 20, 200); // narrow
  m.RightEdgeFoldedZone.Add(131, 0, 100, 31);   // reversed: sizes taken as magnitudes
  m.LeftEdgeFoldedZone.Add(0, 0, 6, 50);        // height exactly 50: not over
  UpdateFoldedEdgesFlag(m, p);
  EXPECT_EQ(m.FoldedEdgesFlag, 1);
  ASSERT_EQ(m.TopEdgeFoldedZone.Count(), 2);
  EXPECT_EQ(RectOf(m.TopEdgeFoldedZone, 0), (TRect{100, 0, 131, 31}));
  EXPECT_EQ(RectOf(m.TopEdgeFoldedZone, 1), (TRect{200, 0, 240, 31}));
  EXPECT_EQ(m.BottomEdgeFoldedZone.Count(), 0);
  EXPECT_EQ(m.RightEdgeFoldedZone.Count(), 1);
  EXPECT_EQ(m.LeftEdgeFoldedZone.Count(), 0);
}

TEST(UpdateFoldedEdgesFlag, EmptyListsGiveTwoAndReportAllZonesKeepsSmallOnes) {
  TParameters p;
  TMeasuresSet empty;
  UpdateFoldedEdgesFlag(empty, p);
  EXPECT_EQ(empty.FoldedEdgesFlag, 2);

  p.ReportAllZones = 1;
  TMeasuresSet m;
  m.BottomEdgeFoldedZone.Add(0, 0, 10, 10);
  m.LeftEdgeFoldedZone.Add(0, 0, 10, 10);
  UpdateFoldedEdgesFlag(m, p);
  EXPECT_EQ(m.FoldedEdgesFlag, 2);  // kept, but they raise nothing
  EXPECT_EQ(m.BottomEdgeFoldedZone.Count(), 1);
  EXPECT_EQ(m.LeftEdgeFoldedZone.Count(), 1);
}

// ---- TQC construction ------------------------------------------------------------

TEST(TQC, NewEngineHasClearedSetsAndDefaultSettings) {
  const TQC qc;
  for (const auto& [name, value] : MeasureFields(qc.FMeasuresFront)) EXPECT_EQ(value, 0) << name;
  for (const auto& [name, value] : MeasureFields(qc.FMeasuresBack)) EXPECT_EQ(value, 0) << name;
  EXPECT_EQ(qc.FParameters.ThresholdingAlgo, 2);
  EXPECT_EQ(qc.FParameters.MinimumImageThreshold, (TPoint{600, 240}));
}

// ---- Execute: which passes run -----------------------------------------------------

TEST(Execute, BackIsAssessedOnlyWhenAskedAndPresent) {
  auto front = ChequePage(1200, 560, 200);
  auto back = ChequePage(1100, 560, 200);
  struct Case { const char* name; int32_t processBack; bool withBack; int32_t passes; };
  const Case cases[] = {
      {"front only", 0, false, 1},
      {"back image but not asked", 0, true, 1},
      {"asked but no back image", 1, false, 1},
      {"both", 1, true, 2},
  };
  for (const auto& c : cases) {
    ScriptedQC qc;
    qc.FParameters.ProcessBackAlso = c.processBack;
    FillEveryField(qc.FMeasuresBack);
    const auto before = MeasureFields(qc.FMeasuresBack);
    qc.Execute(*front, c.withBack ? back.get() : nullptr, "");
    EXPECT_EQ(qc.Pass, c.passes) << c.name;
    EXPECT_EQ(qc.FMeasuresFront.Width, 600) << c.name;
    if (c.passes == 1) {
      // A request that does not assess the back leaves no back, zones included.
      EXPECT_NE(MeasureFields(qc.FMeasuresBack), before) << c.name;
      for (const auto& [name, value] : MeasureFields(qc.FMeasuresBack)) EXPECT_EQ(value, 0) << c.name << ": " << name;
    } else {
      EXPECT_EQ(qc.FMeasuresBack.Width, 550) << c.name;
      // The back is compared with the front as its other side.
      EXPECT_EQ(qc.FMeasuresBack.ImageWidthDifferece, 50) << c.name;
    }
    // The front compares its size with the back image even when the back is not assessed.
    EXPECT_EQ(qc.FMeasuresFront.ImageWidthDifferece, c.withBack ? 50 : 0) << c.name;
  }
}

namespace {

// Every back measure id as the numbered access answers it at index 0: the
// value, or the message when it raises.
std::vector<std::string> BackByNumber(const TQC& qc) {
  std::vector<std::string> answers;
  for (int32_t id = 1001; id <= 1139; ++id) {
    if (id > 1016 && id < 1100) continue;
    std::string answer;
    const std::string message = fixtures::MessageOf([&] { answer = std::to_string(qc.GetMeasure(id, 0)); });
    answers.push_back(std::to_string(id) + ": " + (message.empty() ? answer : "raises " + message));
  }
  return answers;
}

}  // namespace

// One cheque with its back assessed, then another whose back is not: nothing
// of the first cheque's back is left to read beside the second's front, by
// field or by number.
TEST(Execute, ARequestWithoutTheBackLeavesTheBackAsNeverAssessed) {
  auto front1 = ChequePage(1680, 700, 200);  // 8.4" x 3.5"
  auto back1 = ChequePage(1680, 700, 200);
  auto front2 = ChequePage(1240, 560, 200);  // 6.2" x 2.8"
  auto back2 = ChequePage(1200, 560, 200);   // 6" wide
  const std::vector<std::string> neverAssessed = BackByNumber(TQC());
  struct Case { const char* name; int32_t processBack; bool withBack; bool frontFails; };
  const Case cases[] = {
      {"box unticked, a back image", 0, true, false},
      {"box ticked, no back image", 1, false, false},
      {"front pass fails", 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQC qc;
    qc.FParameters.ProcessBackAlso = 1;
    // A fold and a corner that both sides show, so that the back keeps them.
    qc.Script = [&](int32_t pass, TQCStep step) {
      if (step != TQCStep::Tone) return;
      TMeasuresSet& m = pass == 1 ? qc.FMeasuresFront : qc.FMeasuresBack;
      m.TopEdgeFoldedZone.Add(pass == 1 ? 100 : 640, 0, pass == 1 ? 200 : 740, 40);
      (pass == 1 ? m.TopRightFoldedCorner : m.TopLeftFoldedCorner) = {50, 40};
    };
    qc.Execute(*front1, back1.get(), "");
    ASSERT_EQ(qc.FMeasuresBack.Width, 840);
    ASSERT_EQ(qc.FMeasuresBack.TopEdgeFoldedZone.Count(), 1);
    ASSERT_EQ(qc.FMeasuresBack.FoldedEdgesFlag, 1);
    ASSERT_NE(BackByNumber(qc), neverAssessed);

    qc.FParameters.ProcessBackAlso = c.processBack;
    qc.Script = [&](int32_t, TQCStep step) {
      if (c.frontFails && step == TQCStep::Crop) throw vcl::Exception("crop failed");
    };
    const std::string message = fixtures::MessageOf([&] { qc.Execute(*front2, c.withBack ? back2.get() : nullptr, ""); });
    EXPECT_EQ(message, c.frontFails ? "crop failed" : "");
    EXPECT_EQ(qc.Pass, 3);  // the second request ran its front pass only
    for (const auto& [name, value] : MeasureFields(qc.FMeasuresBack)) EXPECT_EQ(value, 0) << name;
    EXPECT_EQ(BackByNumber(qc), neverAssessed);
    EXPECT_EQ(fixtures::MessageOf([&] { qc.GetMeasure(1115, 0); }), "Index 0 is not valid for measure 1115");
    if (c.frontFails) continue;
    // The front is this cheque's, compared with this cheque's back image when there is one.
    EXPECT_EQ(qc.FMeasuresFront.Width, 620);
    EXPECT_EQ(qc.GetMeasure(100, 0), 620);
    EXPECT_EQ(qc.FMeasuresFront.ImageWidthDifferece, c.withBack ? 20 : 0);
    EXPECT_EQ(qc.FMeasuresFront.FrontRearDimensionMismatchFlag, c.withBack ? 1 : 0);
    EXPECT_EQ(qc.FMeasuresFront.TopEdgeFoldedZone.Count(), 0);
  }
}

TEST(Execute, ExceptionInTheBackPassSkipsTheReconciliation) {
  auto front = ChequePage(1200, 560, 200);
  auto back = ChequePage(1200, 560, 200);
  ScriptedQC qc;
  qc.FParameters.ProcessBackAlso = 1;
  qc.Script = [&](int32_t pass, TQCStep step) {
    if (pass == 1 && step == TQCStep::FileSize) qc.FMeasuresFront.TopLeftFoldedCorner = {50, 40};
    if (pass == 2 && step == TQCStep::Crop) throw vcl::Exception("crop failed");
  };
  EXPECT_EQ(fixtures::MessageOf([&] { qc.Execute(*front, back.get(), ""); }), "crop failed");
  // Without a back corner the reconciliation would have cleared this one.
  EXPECT_EQ(qc.FMeasuresFront.TopLeftFoldedCorner, (TPoint{50, 40}));
}

// ---- Execute: the file size each side is judged by ---------------------------------

// A front and a back from two files of different sizes: each side's size and
// its two size flags are its own file's. Without the back's name both sides
// take the one name given, as for a cheque whose two sides share a file; a
// back name given empty is no file, not the front's.
TEST(Execute, EachSideIsJudgedByItsOwnFilesSize) {
  const std::string small = TestDataPath("cheques/x9item_check1_F.tif");   // below the bitonal minimum
  const std::string large = TestDataPath("cheques/idrbt_cheque_120611.jpg");  // above the bitonal maximum
  const auto smallSize = int32_t(std::filesystem::file_size(small));
  const auto largeSize = int32_t(std::filesystem::file_size(large));
  auto front = ChequePage(1200, 560, 200);  // 1-bit: judged by the bitonal thresholds
  auto back = ChequePage(1200, 560, 200);
  struct Sizes { int32_t size, below, above; };
  const Sizes ofSmall{smallSize, 1, 2}, ofLarge{largeSize, 2, 1}, ofNone{0, 0, 0};
  struct Case { const char* name; std::string frontFile; std::optional<std::string> backFile; Sizes front, back; };
  const Case cases[] = {
      {"small front, large back", small, large, ofSmall, ofLarge},
      {"large front, small back", large, small, ofLarge, ofSmall},
      {"one name for both", large, std::nullopt, ofLarge, ofLarge},
      {"back without a file", small, std::string(), ofSmall, ofNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TQC qc;
    qc.FParameters.ProcessBackAlso = 1;
    qc.FParameters.StopAfterFails = 0;
    ASSERT_LT(smallSize, qc.FParameters.MinimumBitonalCompressedImageSizeThreshold);
    ASSERT_GT(largeSize, qc.FParameters.MaximumBitonalCompressedImageSizeThreshold);
    qc.Execute(*front, back.get(), c.frontFile, c.backFile);
    for (const auto& [m, expected] : {std::pair{&qc.FMeasuresFront, c.front}, std::pair{&qc.FMeasuresBack, c.back}}) {
      SCOPED_TRACE(m == &qc.FMeasuresFront ? "front" : "back");
      EXPECT_EQ(m->CompressedImageSize, expected.size);
      EXPECT_EQ(m->BelowCompressedSizeFlag, expected.below);
      EXPECT_EQ(m->AboveCompressedSizeFlag, expected.above);
    }
  }
}

// ---- Execute: reconciliation of the two sides -----------------------------------------

namespace {

// Plants corners and zones into each side's set after its fold test.
struct Planted {
  std::function<void(TMeasuresSet&)> front, back;
};

void RunWithPlanted(ScriptedQC& qc, const Planted& planted, int32_t frontW = 1200, int32_t backW = 1100) {
  auto front = ChequePage(frontW, 560, 200);
  auto back = ChequePage(backW, 560, 200);
  qc.FParameters.ProcessBackAlso = 1;
  qc.Script = [&](int32_t pass, TQCStep step) {
    if (step != TQCStep::Tone) return;
    if (pass == 1 && planted.front) planted.front(qc.FMeasuresFront);
    if (pass == 2 && planted.back) planted.back(qc.FMeasuresBack);
  };
  qc.Execute(*front, back.get(), "");
}

}  // namespace

TEST(Reconciliation, MirroredCornersTakeTheSmallerFold) {
  ScriptedQC qc;
  RunWithPlanted(qc, {[](TMeasuresSet& f) {
                        f.TopRightFoldedCorner = {50, 40};
                        f.TopLeftFoldedCorner = {20, 50};
                        f.BottomLeftFoldedCorner = {60, 60};
                        f.BottomRightFoldedCorner = {45, 45};
                      },
                      [](TMeasuresSet& b) {
                        b.TopLeftFoldedCorner = {30, 60};     // behind the front's top-right
                        b.TopRightFoldedCorner = {50, 20};    // equal area: the front's wins
                        b.BottomRightFoldedCorner = {40, 40}; // behind the front's bottom-left
                        b.BottomLeftFoldedCorner = {0, 0};    // none behind the front's bottom-right
                      }});
  const TMeasuresSet& f = qc.FMeasuresFront;
  const TMeasuresSet& b = qc.FMeasuresBack;
  EXPECT_EQ(f.TopRightFoldedCorner, (TPoint{30, 60}));
  EXPECT_EQ(b.TopLeftFoldedCorner, (TPoint{30, 60}));
  EXPECT_EQ(f.TopLeftFoldedCorner, (TPoint{20, 50}));
  EXPECT_EQ(b.TopRightFoldedCorner, (TPoint{20, 50}));
  EXPECT_EQ(f.BottomLeftFoldedCorner, (TPoint{40, 40}));
  EXPECT_EQ(b.BottomRightFoldedCorner, (TPoint{40, 40}));
  EXPECT_EQ(f.BottomRightFoldedCorner, (TPoint{0, 0}));
  EXPECT_EQ(b.BottomLeftFoldedCorner, (TPoint{0, 0}));
  EXPECT_EQ(f.FoldedCornersFlag, 1);  // of the four only (40, 40) exceeds (30, 30) in both
  EXPECT_EQ(b.FoldedCornersFlag, 1);
}

TEST(Reconciliation, AFoldSeenFromOneSideOnlyIsNoFold) {
  ScriptedQC qc;
  RunWithPlanted(qc, {[](TMeasuresSet& f) { f.TopRightFoldedCorner = {50, 40}; }, nullptr});
  EXPECT_EQ(qc.FMeasuresFront.TopRightFoldedCorner, (TPoint{0, 0}));
  EXPECT_EQ(qc.FMeasuresBack.TopLeftFoldedCorner, (TPoint{0, 0}));
  EXPECT_EQ(qc.FMeasuresFront.FoldedCornersFlag, 2);
  EXPECT_EQ(qc.FMeasuresBack.FoldedCornersFlag, 2);
}

TEST(Reconciliation, ZonesSurviveWhereTheMirroredZoneCoversNinetyPercent) {
  // Both sides 1100 pixels at 200 dpi: Width 550. The back's zone
  // (350, 0, 450, 40) mirrors to (100, 0, 200, 40), and the front's to the back's.
  ScriptedQC qc;
  RunWithPlanted(qc, {[](TMeasuresSet& f) { f.TopEdgeFoldedZone.Add(100, 0, 200, 40); },
                      [](TMeasuresSet& b) { b.TopEdgeFoldedZone.Add(350, 0, 450, 40); }},
                 1100, 1100);
  ASSERT_EQ(qc.FMeasuresBack.Width, 550);
  ASSERT_EQ(qc.FMeasuresFront.TopEdgeFoldedZone.Count(), 1);
  ASSERT_EQ(qc.FMeasuresBack.TopEdgeFoldedZone.Count(), 1);
  EXPECT_EQ(RectOf(qc.FMeasuresFront.TopEdgeFoldedZone, 0), (TRect{100, 0, 200, 40}));
  EXPECT_EQ(qc.FMeasuresFront.FoldedEdgesFlag, 1);
  EXPECT_EQ(qc.FMeasuresBack.FoldedEdgesFlag, 1);
}

TEST(Reconciliation, NinetyPercentIsTheLimit) {
  // Shifting the back zone by s columns leaves an overlap of the smaller zone
  // that falls below 90 percent at some s; the zones go exactly there.
  for (int32_t s = 0; s <= 20; ++s) {
    const TRect front{100, 0, 200, 40};
    const TRect mirrored{100 + s, 0, 200 + s, 40};
    const double overlap = newvcl32::RectsOverlapPercent(front, mirrored);
    ScriptedQC qc;
    RunWithPlanted(qc, {[&](TMeasuresSet& f) { f.TopEdgeFoldedZone.Add(front.Left, 0, front.Right, 40); },
                        [&](TMeasuresSet& b) { b.TopEdgeFoldedZone.Add(350 - s, 0, 450 - s, 40); }},
                   1100, 1100);
    const int32_t expected = overlap >= 90.0 ? 1 : 0;
    EXPECT_EQ(qc.FMeasuresFront.TopEdgeFoldedZone.Count(), expected) << "shift " << s << ", " << overlap << "%";
    EXPECT_EQ(qc.FMeasuresBack.TopEdgeFoldedZone.Count(), expected) << "shift " << s;
  }
  // Both sides of the limit are reached by the shifts above.
  EXPECT_GE(newvcl32::RectsOverlapPercent({100, 0, 200, 40}, {109, 0, 209, 40}), 90.0);
  EXPECT_LT(newvcl32::RectsOverlapPercent({100, 0, 200, 40}, {112, 0, 212, 40}), 90.0);
}

TEST(Reconciliation, ZonesAreMatchedEdgeByEdgeAndOneMatchIsEnough) {
  ScriptedQC qc;
  RunWithPlanted(qc, {[](TMeasuresSet& f) {
                        f.TopEdgeFoldedZone.Add(100, 0, 200, 40);     // matched by the back's second zone
                        f.TopEdgeFoldedZone.Add(300, 0, 400, 40);     // no match
                        f.BottomEdgeFoldedZone.Add(100, 200, 200, 280);  // the back has it on its top edge only
                        f.LeftEdgeFoldedZone.Add(0, 50, 40, 150);     // mirrors onto the back's left edge list
                      },
                      [](TMeasuresSet& b) {
                        b.TopEdgeFoldedZone.Add(0, 0, 40, 40);
                        b.TopEdgeFoldedZone.Add(350, 0, 450, 40);
                        b.TopEdgeFoldedZone.Add(350, 200, 450, 280);
                        b.LeftEdgeFoldedZone.Add(510, 50, 550, 150);  // mirrors to (0, 50, 40, 150)
                      }});
  const TMeasuresSet& f = qc.FMeasuresFront;
  const TMeasuresSet& b = qc.FMeasuresBack;
  ASSERT_EQ(f.TopEdgeFoldedZone.Count(), 1);
  EXPECT_EQ(RectOf(f.TopEdgeFoldedZone, 0), (TRect{100, 0, 200, 40}));
  EXPECT_EQ(f.BottomEdgeFoldedZone.Count(), 0);
  EXPECT_EQ(f.LeftEdgeFoldedZone.Count(), 1);
  // The back's zones are matched against the front lists already pruned,
  // mirrored across the front's Width (600).
  ASSERT_EQ(b.TopEdgeFoldedZone.Count(), 0);
  EXPECT_EQ(b.LeftEdgeFoldedZone.Count(), 0);  // (510, 50, 550, 150) mirrors to (50, 50, 90, 150) on the front
}

TEST(Reconciliation, ReportAllZonesKeepsSmallMatchedZonesButNotUnmatchedOnes) {
  ScriptedQC qc;
  qc.FParameters.ReportAllZones = 1;
  RunWithPlanted(qc, {[](TMeasuresSet& f) {
                        f.TopEdgeFoldedZone.Add(100, 0, 110, 10);  // small, matched
                        f.TopEdgeFoldedZone.Add(300, 0, 310, 10);  // small, unmatched
                      },
                      [](TMeasuresSet& b) { b.TopEdgeFoldedZone.Add(440, 0, 450, 10); }},
                 1100, 1100);
  ASSERT_EQ(qc.FMeasuresFront.TopEdgeFoldedZone.Count(), 1);
  EXPECT_EQ(RectOf(qc.FMeasuresFront.TopEdgeFoldedZone, 0), (TRect{100, 0, 110, 10}));
  EXPECT_EQ(qc.FMeasuresBack.TopEdgeFoldedZone.Count(), 1);
  EXPECT_EQ(qc.FMeasuresFront.FoldedEdgesFlag, 2);
}

TEST(Reconciliation, FoldFlagsAreRecomputedEvenWhereTheFoldTestFailed) {
  ScriptedQC qc;
  qc.FParameters.ProcessBackAlso = 1;
  auto front = ChequePage(1200, 560, 200);
  auto back = ChequePage(1200, 560, 200);
  qc.Script = [](int32_t, TQCStep step) {
    if (step == TQCStep::Folds) throw vcl::EIntOverflow();
  };
  qc.Execute(*front, back.get(), "");
  for (const TMeasuresSet* m : {&qc.FMeasuresFront, &qc.FMeasuresBack}) {
    EXPECT_EQ(m->FoldedCornersFlag, 2);
    EXPECT_EQ(m->FoldedEdgesFlag, 2);
    EXPECT_EQ(m->PiggyBackDocumentFlag, 0);  // not recomputed
  }
}

TEST(Reconciliation, APassStoppedBeforeItsFoldTestLeavesTheOtherSideNoZones) {
  ScriptedQC qc;
  qc.FParameters.StopAfterFails = 1;  // the undersized back stops at its size judgement
  RunWithPlanted(qc, {[](TMeasuresSet& f) { f.TopEdgeFoldedZone.Add(100, 0, 200, 40); }, nullptr}, 1300, 600);
  EXPECT_EQ(qc.FMeasuresBack.UndersizeImageFlag, 1);
  EXPECT_EQ(qc.FMeasuresFront.TopEdgeFoldedZone.Count(), 0);
  EXPECT_EQ(qc.FMeasuresFront.FoldedEdgesFlag, 2);
  EXPECT_EQ(qc.FMeasuresBack.FoldedEdgesFlag, 2);
}
