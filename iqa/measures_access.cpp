// Numbered access to the engine's measures and settings, for callers that
// handle the engine generically (scripts, table-driven reports).
//
//   TQC::GetMeasureName   name of a front measure id
//   TQC::GetMeasure       value of a front (id) or back (id + 1000) measure
//   TQC::SetParameter     writes a setting by index
//   TQC::GetParameter     reads a setting by index
//
// Notes
//  1. The ids and indices, the order of the corner and edge indices and the
//     names (with their differing count names) are an interface of their
//     own: they do not follow the field order.
#include <string>
#include <utility>

#include "IQACore.h"

namespace iqa {

namespace {

constexpr int32_t kBackOffset = 1000;

// The zone ids: a count id followed by the four sides of zone Indice.
struct ZoneGroup {
  int32_t countId;
  TBlobList TMeasuresSet::*list;
  const char* countName;
  const char* prefix;
};

const ZoneGroup kZoneGroups[] = {
    {114, &TMeasuresSet::TopEdgeFoldedZone, "TopEdgeFoldedZoneCount", "TopEdgeFoldedZone["},
    {119, &TMeasuresSet::BottomEdgeFoldedZone, "BottomEdgeFoldedZoneCount", "BottomEdgeFoldedZone["},
    {124, &TMeasuresSet::RightEdgeFoldedZone, "RightEdgeFoldedZone.Count", "RightEdgeFoldedZone["},
    {129, &TMeasuresSet::LeftEdgeFoldedZone, "LeftEdgeFoldedZone.Count", "LeftEdgeFoldedZone["},
};

const char* const kRectSides[] = {"]Left", "]Top", "]Right", "]Bottom"};

// The zone group an id falls in, or nullptr.
const ZoneGroup* ZoneGroupOf(int32_t id) {
  for (const ZoneGroup& g : kZoneGroups)
    if (id >= g.countId && id <= g.countId + 4) return &g;
  return nullptr;
}

// Ids with a plain name and an integer field.
struct PlainMeasure {
  int32_t id;
  const char* name;
  int32_t TMeasuresSet::*field;
};

const PlainMeasure kPlainMeasures[] = {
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
    {134, "SkewAngle", &TMeasuresSet::SkewAngle},
    {135, "PercentBrigthness", &TMeasuresSet::PercentBrigthness},
    {136, "PercentContrast", &TMeasuresSet::PercentContrast},
    {137, "PercentBlackPixels", &TMeasuresSet::PercentBlackPixels},
    {138, "AverageSpotNoiseCount", &TMeasuresSet::AverageSpotNoiseCount},
    {139, "ImageFocusScore", &TMeasuresSet::ImageFocusScore},
};

// Ids 106 to 113: width (X) and height (Y) of each corner, in this order.
struct CornerMeasure {
  const char* name;
  TPoint TMeasuresSet::*corner;
};

const CornerMeasure kCornerMeasures[] = {
    {"TopLeftFoldedCorner", &TMeasuresSet::TopLeftFoldedCorner},
    {"TopRightFoldedCorner", &TMeasuresSet::TopRightFoldedCorner},
    {"BottomLeftFoldedCorner", &TMeasuresSet::BottomLeftFoldedCorner},
    {"BottomRightFoldedCorner", &TMeasuresSet::BottomRightFoldedCorner},
};
constexpr int32_t kFirstCornerId = 106;

const PlainMeasure* PlainMeasureOf(int32_t id) {
  for (const PlainMeasure& m : kPlainMeasures)
    if (m.id == id) return &m;
  return nullptr;
}

// The setting of an index: an integer field, or a point threshold whose X
// is read and whose X and Y are written together.
template <class Params>
struct ParameterRef {
  decltype(&std::declval<Params&>().LeftMargin) value = nullptr;
  decltype(&std::declval<Params&>().MinimumImageThreshold) point = nullptr;
};

template <class Params>
ParameterRef<Params> ParameterOf(Params& p, int32_t index) {
  switch (index) {
    case 0: return {&p.LeftMargin};
    case 1: return {&p.TopMargin};
    case 2: return {&p.RightMargin};
    case 3: return {&p.BottomMargin};
    case 4: return {&p.MinimumImageThreshold.X};
    case 5: return {&p.MinimumImageThreshold.Y};
    case 6: return {&p.MaximumImageThreshold.X};
    case 7: return {&p.MaximumImageThreshold.Y};
    case 8: return {&p.MaximumLeftEdgeOverscanThreshold};
    case 9: return {&p.MaximumRightEdgeOverscanThreshold};
    case 10: return {&p.MaximumTopEdgeOverscanThreshold};
    case 11: return {&p.MaximumBottomEdgeOverscanThreshold};
    case 12: return {nullptr, &p.MaximumTopLeftCornerFoldThreshold};
    case 13: return {nullptr, &p.MaximumTopRightCornerFoldThreshold};
    case 14: return {nullptr, &p.MaximumBottomLeftCornerFoldThreshold};
    case 15: return {nullptr, &p.MaximumBottomRightCornerFoldThreshold};
    case 16: return {nullptr, &p.MaximumTopBorderFoldThreshod};
    case 17: return {nullptr, &p.MaximumLeftBorderFoldThreshod};
    case 18: return {nullptr, &p.MaximumBottomBorderFoldThreshod};
    case 19: return {nullptr, &p.MaximumRightBorderFoldThreshod};
    case 20: return {&p.NegativeSkewAngleThreshold};
    case 21: return {&p.PositiveSkewAngleThreshold};
    case 22: return {&p.MinimumPercentageBlackPixelThreshold};
    case 23: return {&p.MaximumPercentageBlackPixelThreshold};
    case 24: return {&p.MinimumPercentBrigthnessThreshold};
    case 25: return {&p.MaximumPercentBrigthnessThreshold};
    case 26: return {&p.MinimumPercentContrastThreshold};
    case 27: return {&p.MaximumSpotNoiseCountThreshold};
    case 28: return {&p.MinimumFocusThreshold};
    case 29: return {&p.MinimumBitonalCompressedImageSizeThreshold};
    case 30: return {&p.MaximumBitonalCompressedImageSizeThreshold};
    case 31: return {&p.MinimumGraylevelCompressedImageSizeThreshold};
    case 32: return {&p.MaximumGraylevelCompressedImageSizeThreshold};
    case 33: return {&p.MaximumImageWidthDifference};
    case 34: return {&p.MaximumImageHeightDifference};
    case 35: return {&p.MaxStreakHeightThreshold};
    case 36: return {&p.MaxStreakCountThreshold};
    case 1000: return {&p.ProcessBackAlso};
    case 1001: return {&p.ThresholdingAlgo};
    case 1002: return {&p.ReportAllZones};
    case 1003: return {&p.StopAfterFails};
    default: return {};
  }
}

}  // namespace

std::string TQC::GetMeasureName(int32_t Misura, int32_t Indice) const {
  if (const PlainMeasure* m = PlainMeasureOf(Misura)) return m->name;
  if (Misura >= kFirstCornerId && Misura < kFirstCornerId + 8) {
    const int32_t k = Misura - kFirstCornerId;
    return std::string(kCornerMeasures[k / 2].name) + (k % 2 == 0 ? "Width" : "Height");
  }
  if (const ZoneGroup* g = ZoneGroupOf(Misura)) {
    if (Misura == g->countId) return g->countName;
    return g->prefix + std::to_string(Indice) + kRectSides[Misura - g->countId - 1];
  }
  return "";
}

int32_t TQC::GetMeasure(int32_t Misura, int32_t Indice) const {
  // The back answers to the front's ids plus 1000; 1000 itself is no id.
  const bool back = Misura > kBackOffset;
  const TMeasuresSet& set = back ? FMeasuresBack : FMeasuresFront;
  const int32_t id = back ? Misura - kBackOffset : Misura;

  if (const PlainMeasure* m = PlainMeasureOf(id)) return set.*(m->field);
  if (id >= kFirstCornerId && id < kFirstCornerId + 8) {
    const int32_t k = id - kFirstCornerId;
    const TPoint& corner = set.*(kCornerMeasures[k / 2].corner);
    return k % 2 == 0 ? corner.X : corner.Y;
  }
  if (const ZoneGroup* g = ZoneGroupOf(id)) {
    const TBlobList& zones = set.*(g->list);
    if (id == g->countId) return zones.Count();
    if (Indice < 0 || Indice >= zones.Count())
      throw vcl::Exception(vcl::Format("Index %d is not valid for measure %d", Indice, Misura));
    const vcl::TRect& r = zones.GetItem(Indice)->Rect;
    switch (id - g->countId) {
      case 1: return r.Left;
      case 2: return r.Top;
      case 3: return r.Right;
      default: return r.Bottom;
    }
  }
  return 0;
}

bool TQC::SetParameter(int32_t Indice, int32_t Valore) {
  const auto ref = ParameterOf(FParameters, Indice);
  if (ref.point) {
    ref.point->X = Valore;
    ref.point->Y = Valore;
    return true;
  }
  if (!ref.value) return false;
  *ref.value = Valore;
  return true;
}

int32_t TQC::GetParameter(int32_t Indice) const {
  const auto ref = ParameterOf(FParameters, Indice);
  if (ref.point) return ref.point->X;
  return ref.value ? *ref.value : -1;
}

}  // namespace iqa
