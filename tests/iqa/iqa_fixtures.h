// Shared helpers of the quality-engine tests.
//
//   MeasureFields   every field of a measure set by name (points as .X/.Y,
//                   zone lists as their counts), in declaration order
//   FillEveryField  a distinct non-zero value in every field, two zones per list
//   ScriptedQC      an engine that records the steps of its passes and runs a
//                   script at each (to raise, or to plant measures)
//   WhitePage       a 1-bit all-white page
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "iqa/IQACore.h"

namespace iqa_fixtures {

using Field = std::pair<std::string, int32_t>;

inline std::vector<Field> MeasureFields(const iqa::TMeasuresSet& m) {
  return {
      {"UndersizeImageFlag", m.UndersizeImageFlag},
      {"OversizeImageFlag", m.OversizeImageFlag},
      {"Width", m.Width},
      {"Height", m.Height},
      {"FramingErrorFlag", m.FramingErrorFlag},
      {"LeftEdgeOverscan", m.LeftEdgeOverscan},
      {"RightEdgeOverscan", m.RightEdgeOverscan},
      {"TopEdgeOverscan", m.TopEdgeOverscan},
      {"BottomEdgeOverscan", m.BottomEdgeOverscan},
      {"FoldedCornersFlag", m.FoldedCornersFlag},
      {"FoldedEdgesFlag", m.FoldedEdgesFlag},
      {"TopLeftFoldedCorner.X", m.TopLeftFoldedCorner.X},
      {"TopLeftFoldedCorner.Y", m.TopLeftFoldedCorner.Y},
      {"TopRightFoldedCorner.X", m.TopRightFoldedCorner.X},
      {"TopRightFoldedCorner.Y", m.TopRightFoldedCorner.Y},
      {"BottomLeftFoldedCorner.X", m.BottomLeftFoldedCorner.X},
      {"BottomLeftFoldedCorner.Y", m.BottomLeftFoldedCorner.Y},
      {"BottomRightFoldedCorner.X", m.BottomRightFoldedCorner.X},
      {"BottomRightFoldedCorner.Y", m.BottomRightFoldedCorner.Y},
      {"TopEdgeFoldedZone.Count", m.TopEdgeFoldedZone.Count()},
      {"BottomEdgeFoldedZone.Count", m.BottomEdgeFoldedZone.Count()},
      {"RightEdgeFoldedZone.Count", m.RightEdgeFoldedZone.Count()},
      {"LeftEdgeFoldedZone.Count", m.LeftEdgeFoldedZone.Count()},
      {"DocumentSkewFlag", m.DocumentSkewFlag},
      {"SkewAngle", m.SkewAngle},
      {"PiggyBackDocumentFlag", m.PiggyBackDocumentFlag},
      {"ImageTooLightFlag", m.ImageTooLightFlag},
      {"ImageTooDarkFlag", m.ImageTooDarkFlag},
      {"PercentBrigthness", m.PercentBrigthness},
      {"PercentContrast", m.PercentContrast},
      {"PercentBlackPixels", m.PercentBlackPixels},
      {"SpotNoiseFlag", m.SpotNoiseFlag},
      {"AverageSpotNoiseCount", m.AverageSpotNoiseCount},
      {"OutOfFocusFlag", m.OutOfFocusFlag},
      {"ImageFocusScore", m.ImageFocusScore},
      {"HorizontalStreakFlag", m.HorizontalStreakFlag},
      {"BelowCompressedSizeFlag", m.BelowCompressedSizeFlag},
      {"AboveCompressedSizeFlag", m.AboveCompressedSizeFlag},
      {"CompressedImageSize", m.CompressedImageSize},
      {"FrontRearDimensionMismatchFlag", m.FrontRearDimensionMismatchFlag},
      {"CarbonStripFlag", m.CarbonStripFlag},
      {"ImageWidthDifferece", m.ImageWidthDifferece},
      {"ImageHeightDifference", m.ImageHeightDifference},
  };
}

// A set with a distinct non-zero value in every field and two zones per list.
inline void FillEveryField(iqa::TMeasuresSet& m) {
  int32_t v = 1;
  for (int32_t* f : {&m.UndersizeImageFlag, &m.OversizeImageFlag, &m.Width, &m.Height, &m.FramingErrorFlag,
                     &m.LeftEdgeOverscan, &m.RightEdgeOverscan, &m.TopEdgeOverscan, &m.BottomEdgeOverscan,
                     &m.FoldedCornersFlag, &m.FoldedEdgesFlag, &m.TopLeftFoldedCorner.X, &m.TopLeftFoldedCorner.Y,
                     &m.TopRightFoldedCorner.X, &m.TopRightFoldedCorner.Y, &m.BottomLeftFoldedCorner.X,
                     &m.BottomLeftFoldedCorner.Y, &m.BottomRightFoldedCorner.X, &m.BottomRightFoldedCorner.Y,
                     &m.DocumentSkewFlag, &m.SkewAngle, &m.PiggyBackDocumentFlag, &m.ImageTooLightFlag,
                     &m.ImageTooDarkFlag, &m.PercentBrigthness, &m.PercentContrast, &m.PercentBlackPixels,
                     &m.SpotNoiseFlag, &m.AverageSpotNoiseCount, &m.OutOfFocusFlag, &m.ImageFocusScore,
                     &m.HorizontalStreakFlag, &m.BelowCompressedSizeFlag, &m.AboveCompressedSizeFlag,
                     &m.CompressedImageSize, &m.FrontRearDimensionMismatchFlag, &m.CarbonStripFlag,
                     &m.ImageWidthDifferece, &m.ImageHeightDifference})
    *f = v++;
  for (newvcl32::TBlobList* l : {&m.TopEdgeFoldedZone, &m.BottomEdgeFoldedZone, &m.RightEdgeFoldedZone,
                                 &m.LeftEdgeFoldedZone}) {
    l->Add(1, 2, 3, 4);
    l->Add(5, 6, 7, 8);
  }
}

// Pass 1 is the front, pass 2 the back.
class ScriptedQC : public iqa::TQC {
public:
  std::function<void(int32_t pass, iqa::TQCStep step)> Script;
  std::vector<std::pair<int32_t, iqa::TQCStep>> Steps;
  int32_t Pass = 0;

  // The steps of one pass, in the order they started.
  std::vector<iqa::TQCStep> StepsOf(int32_t pass) const {
    std::vector<iqa::TQCStep> r;
    for (const auto& [p, s] : Steps)
      if (p == pass) r.push_back(s);
    return r;
  }

protected:
  void StepStarting(iqa::TQCStep Step) override {
    if (Step == iqa::TQCStep::Binarisation) ++Pass;
    Steps.emplace_back(Pass, Step);
    if (Script) Script(Pass, Step);
  }
};

inline std::unique_ptr<newvcl32::TDIB> WhitePage(int32_t w, int32_t h, int32_t dpi) {
  auto d = std::make_unique<newvcl32::TDIB>();
  d->New(w, h, vcl::pf1bit, dpi, dpi);
  d->FillRect(vcl::TRect{0, 0, w - 1, h - 1}, uint32_t(d->GetWhiteValue()));
  return d;
}

// A clean cheque side: white paper with lines of "words" (black blocks
// 12 pixels high at 200 dpi, scaled with the resolution) from a quarter inch
// to three quarters of the height, so that skew detection finds level text.
inline void DrawText(newvcl32::TDIB& d, int32_t ink) {
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  const int32_t dpi = std::max(d.XResolution(), 1);
  const int32_t unit = std::max(1, dpi / 50);  // 4 pixels at 200 dpi
  for (int32_t y = dpi / 4 + 10; y + 3 * unit < h * 3 / 4; y += 12 * unit)
    for (int32_t x = dpi / 4 + 10; x + 10 * unit < w - dpi / 4; x += 14 * unit)
      d.FillRect(vcl::TRect{x, y, x + 10 * unit - 1, y + 3 * unit - 1}, uint32_t(ink));
}

inline std::unique_ptr<newvcl32::TDIB> ChequePage(int32_t w, int32_t h, int32_t dpi) {
  auto d = WhitePage(w, h, dpi);
  DrawText(*d, d->GetBlackValue());
  return d;
}

// The same on 8-bit gray paper (level 230, ink 20).
inline std::unique_ptr<newvcl32::TDIB> GrayChequePage(int32_t w, int32_t h, int32_t dpi) {
  auto d = std::make_unique<newvcl32::TDIB>();
  d->New(w, h, vcl::pf8bit, dpi, dpi);
  d->FillRect(vcl::TRect{0, 0, w - 1, h - 1}, 230);
  DrawText(*d, 20);
  return d;
}

}  // namespace iqa_fixtures
