// The pass over one cheque side.
//
//   TQC::ExecuteInternal   working copies, binarisation and clean-up, then the
//                          quality tests in order: size, skew, framing, spot
//                          noise, streaks, folds, tone and focus, file size,
//                          and against the other side dimensions and carbon strip
//
// Notes
//  1. Three working images: W, the side's copy (its resolution completed,
//     8-bit gray unless it is two-level), which the size, tone and file-size
//     tests judge; B, the two-level image (W itself for a 1-bit side), on
//     which the spot noise is counted; C, B cleaned, deskewed and cropped to
//     the document, on which skew, framing, streaks and folds are measured.
//  2. Each measuring test runs under its own guard: an exception resets the
//     test's flags to 0 (untested) and the pass goes on. The preparing steps
//     (binarisation, cleaning, deskew, crop, file size) are not guarded: their
//     exceptions end the request. The working images are owned here, so they
//     are freed on every way out.
//  3. StopAfterFails > 0 ends the pass, normally, at that many defects; the
//     flags not reached stay 0.
//  4. A failed skew detection leaves C unrotated; a failed border search
//     leaves C uncropped.
//  5. A resolution of 0 or below in a header (a BMP's negative pixels per
//     metre, a JPEG density read as a negative number) is no resolution: the
//     width guess fills it in. Every length and margin below is then
//     positive, and the streak scan stays inside its row buffer whatever
//     margin a resolution gives.
//  6. The carbon-strip bands step up one row at a time from hp rows above
//     the bottom edge of the other side to hp rows below its top edge; their
//     black share is CountBlackPixelsPercentage's, from row counts taken once.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "ChequeMeasures.h"
#include "IQACore.h"

namespace iqa {

namespace {

using newvcl32::THistoValues;
using vcl::Extended;
using vcl::FDiv;
using vcl::Round;
using vcl::TRect;

// Thrown when StopAfterFails is reached: ends the pass without an error.
struct PassStopped {};

// Dots per inch, as the header gives them.
int32_t XDpi(const TDIB& d) { return d.XResolution(); }
int32_t YDpi(const TDIB& d) { return d.YResolution(); }

// A length in hundredths of an inch: Round(pixels x 100 / dpi). The size
// test divides first (SizeInHundredths): the two orders round exact halves
// differently, since 1 / dpi is inexact.
int32_t Hundredths(Extended pixels, int32_t dpi) {
  return vcl::CheckedCast<int32_t>(Round(FDiv(pixels * 100, Extended(dpi))));
}
int32_t SizeInHundredths(Extended pixels, int32_t dpi) {
  return vcl::CheckedCast<int32_t>(Round(FDiv(pixels, Extended(dpi)) * 100));
}

// The horizontal resolution of a scan without one, from its width: the
// nearest of the usual cheque widths at 100, 150, 200 and 300 dpi; a tie
// goes to the higher resolution.
int32_t GuessDpi(int64_t w) {
  if (std::llabs(w - 600) < std::llabs(w - 900)) return 100;
  if (std::llabs(w - 900) < std::llabs(w - 1200)) return 150;
  if (std::llabs(w - 1200) < std::llabs(w - 1800)) return 200;
  return 300;
}

// Size of the named file in bytes (low 32 bits), or -1 when there is none.
int64_t FileSizeOf(const std::string& name) {
  if (name.empty()) return -1;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(name, ec);
  if (ec || !std::filesystem::exists(st)) return -1;
  if (!std::filesystem::is_regular_file(st)) return 0;  // a directory entry without a size
  const uintmax_t size = std::filesystem::file_size(name, ec);
  if (ec) return 0;
  return int64_t(uint32_t(size & 0xFFFFFFFFu));
}

// One pass: the defect rule and the guards.
class SidePass {
public:
  SidePass(const TParameters& p, TMeasuresSet& m, std::function<void(TQCStep)> stepStarting)
      : P(p), M(m), StepStarting(std::move(stepStarting)) {}

  const TParameters& P;
  TMeasuresSet& M;

  // Flag := 1, counted against StopAfterFails.
  void Defect(int32_t& flag) {
    flag = kFlagDefect;
    if (P.StopAfterFails > 0 && ++Fails >= P.StopAfterFails) throw PassStopped{};
  }
  void Judge(int32_t& flag, bool defect) {
    if (defect)
      Defect(flag);
    else
      flag = kFlagPassed;
  }

  // A measuring test: its exceptions reset its results and the pass goes on.
  template <class Body, class Reset>
  void Guarded(TQCStep step, Body body, Reset reset) {
    try {
      StepStarting(step);
      body();
    } catch (const PassStopped&) {
      throw;
    } catch (...) {
      reset();
    }
  }
  // A preparing step: its exceptions end the request.
  template <class Body>
  void Unguarded(TQCStep step, Body body) {
    StepStarting(step);
    body();
  }

private:
  std::function<void(TQCStep)> StepStarting;
  int32_t Fails = 0;
};

// The binarisation chosen in the settings, on B (a duplicate of the 8-bit W).
void Binarise(const TDIB& w, TDIB& b, int32_t algo) {
  switch (algo) {
    case 1:
      b.AutoThreshold(newvcl32::tmOtsuSafe, 0, 255, true, 0, 255);
      break;
    case 2: {
      const THistoValues h = w.CalcHisto(0, 0, 0, 0, newvcl32::gcWeighed);
      const uint8_t t = uint8_t(std::clamp(newvcl32::LeastSquaresThreshold(h), 0, 255));
      b.SpreadThresholdError(t, 5, 5, true, true);
      b.Threshold(t, true, 0, 255);
      break;
    }
    default: {
      // Tiles of a quarter of the height; fewer than 3 rows give tiles of 0
      // rows and a division by zero.
      const int32_t height = vcl::CheckedCast<int32_t>(b.Height());
      const int32_t tile = int32_t(Round(Extended(height) / 4.0L));
      const int32_t width = vcl::CheckedCast<int32_t>(b.Width());
      b.MultiThreshold(newvcl32::tmOtsuSafe, vcl::IntDiv(width, tile), vcl::IntDiv(height, tile), 10.0, 0, 255,
                       true, 0, 255);
      break;
    }
  }
}

}  // namespace

void TQC::ExecuteInternal(const TDIB& OriginalDIB, const TDIB* BackDIB, const std::string& SavedFileName,
                          TMeasuresSet& Measures) {
  const TParameters& p = FParameters;
  TMeasuresSet& m = Measures;
  m.Clear();
  SidePass pass(p, m, [this](TQCStep step) { StepStarting(step); });
  const TDIB* other = BackDIB;

  try {
    // ---- Working copy and its resolution
    std::unique_ptr<TDIB> w = OriginalDIB.Duplicate();
    if (XDpi(*w) <= 0) w->SetXResolution(GuessDpi(w->Width()));
    if (YDpi(*w) <= 0) w->SetYResolution(XDpi(*w));
    const int32_t xdpi = XDpi(*w), ydpi = YDpi(*w);

    // ---- Two-level image B and clean copy C
    std::unique_ptr<TDIB> ownB;
    TDIB* b = w.get();
    pass.Unguarded(TQCStep::Binarisation, [&] {
      if (w->PixelFormat() == vcl::pf1bit) return;
      w->SetPixelFormat(vcl::pf8bit);
      ownB = w->Duplicate();
      b = ownB.get();
      Binarise(*w, *b, p.ThresholdingAlgo);
    });
    std::unique_ptr<TDIB> c = b->Duplicate();
    pass.Unguarded(TQCStep::Cleaning, [&] {
      if (p.ThresholdingAlgo == 2) return;
      c->RemoveWhiteWires(true, true);
      // White specks up to a millimetre (at least 3 pixels) become paper.
      const int32_t wl = std::max<int32_t>(3, int32_t(Round(Extended(xdpi) / 25.4L)));
      const int32_t hl = std::max<int32_t>(3, int32_t(Round(Extended(ydpi) / 25.4L)));
      c->RemoveSmallElements(wl, hl, c->GetWhiteValue(), true, nullptr);
    });

    // ---- Size
    pass.Guarded(
        TQCStep::Size,
        [&] {
          m.Width = SizeInHundredths(w->Width(), xdpi);
          m.Height = SizeInHundredths(w->Height(), ydpi);
        },
        [&] { m.Width = m.Height = 0; });
    const TPoint& lo = p.MinimumImageThreshold;
    if (lo.X == 0 && lo.Y == 0)
      m.UndersizeImageFlag = kFlagUntested;
    else
      pass.Judge(m.UndersizeImageFlag, m.Width < lo.X || m.Height < lo.Y);
    const TPoint& hi = p.MaximumImageThreshold;
    if ((hi.X == 0 && hi.Y == 0) || (hi.X == INT32_MAX && hi.Y == INT32_MAX))
      m.OversizeImageFlag = kFlagUntested;
    else
      pass.Judge(m.OversizeImageFlag, m.Width > hi.X || m.Height > hi.Y);

    // ---- Skew, then deskew
    double angle = 0;
    bool skewFound = false;
    pass.Guarded(
        TQCStep::Skew,
        [&] {
          angle = c->DetectSkewNew(15, TRect{0, 0, 0, 0}, 0.1);
          skewFound = true;
          m.SkewAngle = vcl::CheckedCast<int32_t>(Round(Extended(angle) * 100));
          pass.Judge(m.DocumentSkewFlag,
                     m.SkewAngle > p.PositiveSkewAngleThreshold || m.SkewAngle < p.NegativeSkewAngleThreshold);
        },
        [&] { m.DocumentSkewFlag = kFlagUntested; });
    pass.Unguarded(TQCStep::Deskew, [&] {
      if (skewFound) c->CorrectSkew(angle, angle, c->GetBlackValue(), false, true);
    });

    // ---- Framing: the black scanner border around the document
    TRect document{0, 0, int32_t(c->Width()) - 1, int32_t(c->Height()) - 1};
    pass.Guarded(
        TQCStep::Framing,
        [&] {
          const int32_t left = c->FindBlackBorderLeft(1.0, 0);
          const int32_t right = c->FindBlackBorderRight(1.0, 0);
          const int32_t top = c->FindBlackBorderTop(1.0, 0);
          const int32_t bottom = c->FindBlackBorderBottom(1.0, 0);
          document = TRect{left, top, right, bottom};
          const int64_t cw = c->Width(), ch = c->Height();
          m.LeftEdgeOverscan = Hundredths(left, xdpi);
          m.RightEdgeOverscan = Hundredths(Extended(cw - 1 - right), xdpi);
          m.TopEdgeOverscan = Hundredths(top, ydpi);
          m.BottomEdgeOverscan = Hundredths(Extended(ch - 1 - bottom), ydpi);
          pass.Judge(m.FramingErrorFlag, m.LeftEdgeOverscan > p.MaximumLeftEdgeOverscanThreshold ||
                                             m.RightEdgeOverscan > p.MaximumRightEdgeOverscanThreshold ||
                                             m.TopEdgeOverscan > p.MaximumTopEdgeOverscanThreshold ||
                                             m.BottomEdgeOverscan > p.MaximumBottomEdgeOverscanThreshold);
        },
        [&] { m.FramingErrorFlag = kFlagUntested; });

    // ---- Spot noise, on the two-level image as binarised
    pass.Guarded(
        TQCStep::SpotNoise,
        [&] {
          // Specks of at most 3 x 3 pixels per square inch.
          m.AverageSpotNoiseCount = CalcNoise(*b, 3, 3);
          pass.Judge(m.SpotNoiseFlag, m.AverageSpotNoiseCount > p.MaximumSpotNoiseCountThreshold);
        },
        [&] { m.SpotNoiseFlag = kFlagUntested; });

    // ---- From here on C is the document alone
    pass.Unguarded(TQCStep::Crop, [&] { c->Crop(document); });

    // ---- Horizontal streaks: runs of fully black rows
    pass.Guarded(
        TQCStep::Streaks,
        [&] {
          const int32_t h = vcl::CheckedCast<int32_t>(c->Height());
          const int64_t width = c->Width();
          std::vector<int64_t> rows(size_t(std::max(h, 0)));
          c->CalcHorzProjectionsIntoBuffer(1.0, false, rows.data());
          m.HorizontalStreakFlag = kFlagPassed;
          // A quarter of an inch at the top and at the bottom is not examined.
          const int32_t q = int32_t(Round(Extended(ydpi) * 0.25L));
          const int32_t first = std::max(0, std::min(q, h - 1)), last = std::min(h - 1, std::max(0, h - 1 - q));
          int32_t run = 0, streaks = 0;
          for (int32_t y = first; y <= last; ++y) {
            const bool full = rows[size_t(y)] == width;
            if (full) ++run;
            if (full && y != last) continue;
            const Extended runHeight = FDiv(Extended(run), Extended(ydpi)) * 100;
            if (runHeight > p.MaxStreakHeightThreshold && ++streaks > p.MaxStreakCountThreshold) {
              pass.Defect(m.HorizontalStreakFlag);
              break;
            }
            run = 0;
          }
        },
        [&] { m.HorizontalStreakFlag = kFlagUntested; });

    // ---- Folded corners, edge folds and piggy-back
    pass.Guarded(
        TQCStep::Folds,
        [&] {
          bool piggyBack = false;
          Check21(*c, m.TopLeftFoldedCorner, m.TopRightFoldedCorner, m.BottomRightFoldedCorner,
                  m.BottomLeftFoldedCorner, m.TopEdgeFoldedZone, m.RightEdgeFoldedZone, m.BottomEdgeFoldedZone,
                  m.LeftEdgeFoldedZone, piggyBack);
          pass.Judge(m.PiggyBackDocumentFlag, piggyBack);
          UpdateFoldedCornersFlag(m, p);
          if (m.FoldedCornersFlag == kFlagDefect) pass.Defect(m.FoldedCornersFlag);
          UpdateFoldedEdgesFlag(m, p);
          if (m.FoldedEdgesFlag == kFlagDefect) pass.Defect(m.FoldedEdgesFlag);
        },
        [&] { m.FoldedCornersFlag = m.FoldedEdgesFlag = m.PiggyBackDocumentFlag = kFlagUntested; });

    // ---- Tone and focus, on W
    const bool twoLevel = w->PixelFormat() == vcl::pf1bit;
    pass.Guarded(
        TQCStep::Tone,
        [&] {
          if (twoLevel) {
            const TRect all{0, 0, int32_t(w->Width()) - 1, int32_t(w->Height()) - 1};
            m.PercentBlackPixels =
                vcl::CheckedCast<int32_t>(Round(Extended(w->CountBlackPixelsPercentage(all)) * 100));
            pass.Judge(m.ImageTooLightFlag, m.PercentBlackPixels < p.MinimumPercentageBlackPixelThreshold);
            pass.Judge(m.ImageTooDarkFlag, m.PercentBlackPixels > p.MaximumPercentageBlackPixelThreshold);
            return;
          }
          double brightness = 0, contrast = 0;
          w->CalcContrastAndBrightnessOnChecks(brightness, contrast);
          m.PercentBrigthness = vcl::CheckedCast<int32_t>(Round(Extended(brightness) * 100));
          m.PercentContrast = vcl::CheckedCast<int32_t>(Round(Extended(contrast) * 100));
          // Light paper alone is no defect; light paper without contrast is.
          pass.Judge(m.ImageTooLightFlag, m.PercentBrigthness > p.MaximumPercentBrigthnessThreshold &&
                                              m.PercentContrast < p.MinimumPercentContrastThreshold);
          pass.Judge(m.ImageTooDarkFlag, m.PercentBrigthness < p.MinimumPercentBrigthnessThreshold);
          m.ImageFocusScore = vcl::CheckedCast<int32_t>(Round(Extended(w->CalcFocus()) * 100));
          pass.Judge(m.OutOfFocusFlag, m.ImageFocusScore < p.MinimumFocusThreshold);
        },
        [&] { m.ImageTooLightFlag = m.ImageTooDarkFlag = m.OutOfFocusFlag = kFlagUntested; });

    // ---- Size of the stored file
    pass.Unguarded(TQCStep::FileSize, [&] {
      const int64_t size = FileSizeOf(SavedFileName);
      if (size < 0) return;
      m.CompressedImageSize = int32_t(uint32_t(size));
      const int32_t minSize =
          twoLevel ? p.MinimumBitonalCompressedImageSizeThreshold : p.MinimumGraylevelCompressedImageSizeThreshold;
      const int32_t maxSize =
          twoLevel ? p.MaximumBitonalCompressedImageSizeThreshold : p.MaximumGraylevelCompressedImageSizeThreshold;
      pass.Judge(m.BelowCompressedSizeFlag, m.CompressedImageSize < minSize);
      pass.Judge(m.AboveCompressedSizeFlag, m.CompressedImageSize > maxSize);
    });

    if (other == nullptr) return;

    // ---- Against the other side
    const int32_t odx = XDpi(*other) > 0 ? XDpi(*other) : xdpi;
    const int32_t ody = YDpi(*other) > 0 ? YDpi(*other) : ydpi;
    pass.Guarded(
        TQCStep::Dimensions,
        [&] {
          m.ImageWidthDifferece = std::abs(Hundredths(other->Width(), odx) - m.Width);
          m.ImageHeightDifference = std::abs(Hundredths(other->Height(), ody) - m.Height);
          pass.Judge(m.FrontRearDimensionMismatchFlag, m.ImageWidthDifferece > p.MaximumImageWidthDifference ||
                                                           m.ImageHeightDifference > p.MaximumImageHeightDifference);
        },
        [&] { m.FrontRearDimensionMismatchFlag = kFlagUntested; });

    pass.Guarded(
        TQCStep::CarbonStrip,
        [&] {
          m.CarbonStripFlag = kFlagPassed;
          // Bands of hp rows over the middle 80 percent of the width, the
          // other side as it is (not binarised).
          const int32_t hp = vcl::CheckedCast<int32_t>(
              Round(Extended(p.MinimumHeightCarbonStriptThreshold) / 100 * Extended(ody)));
          const int32_t oh = vcl::CheckedCast<int32_t>(other->Height());
          const int32_t ow = vcl::CheckedCast<int32_t>(other->Width());
          const int32_t x0 = int32_t(Round(Extended(ow) * 0.1L)), x1 = int32_t(Round(Extended(ow) * 0.9L));
          if (hp <= 0) throw vcl::EInvalidOp();  // a band without rows: its black share is 0 / 0
          const int32_t area = vcl::CheckedMul(x1 - x0 + 1, hp);
          // Black pixels of each row over the band's columns, counted once
          // when the first band is examined; a band sums hp of them.
          std::vector<int64_t> blackAbove;  // blackAbove[y]: rows 0 .. y - 1
          for (int64_t k = hp; k <= int64_t(oh) - 2 * int64_t(hp); ++k) {
            const int64_t bottom = oh - 1 - k, top = bottom - (hp - 1);  // top >= hp
            if (blackAbove.empty()) {
              const newvcl32::PIntArray rows = other->CreateXHistBlack(TRect{x0, 0, x1, oh - 1}, true);
              if (!rows) throw vcl::Exception("This operation requires 1, 8 or 24 bit per pixel bitmap !");
              blackAbove.assign(size_t(oh) + 1, 0);
              for (int32_t y = 0; y < oh; ++y) blackAbove[size_t(y) + 1] = blackAbove[size_t(y)] + rows[size_t(y)];
            }
            const int64_t black = blackAbove[size_t(bottom) + 1] - blackAbove[size_t(top)];
            if (double(FDiv(Extended(black), Extended(area)) * 100) > 50.0) {
              pass.Defect(m.CarbonStripFlag);
              break;
            }
          }
        },
        [&] { m.CarbonStripFlag = kFlagUntested; });
  } catch (const PassStopped&) {
    // StopAfterFails reached: a normal end of the pass.
  }
}

}  // namespace iqa
