// Types of the statistics and binarisation operations.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "container/ImageTypes.h"

namespace newvcl32 {

// ---- Gray histograms and threshold methods -----------------------------
//   THistoValues        256 signed 64-bit counts, indexed by gray level
//   TThresholdMethod    how CalcAutoThreshold and MultiThreshold choose a level
//   OtsuThreshold ... MinimumErrorThreshold, FindHistoLimits   (thresholds.cpp)
// The routines read the histogram only. Empty histograms: Otsu answers 128;
// Lloyd, Ridler-Calvard, MinMax, LeastSquares and FBC answer 127; Knee raises
// EZeroDivide, Sigma and MinimumError raise EInvalidOp. 64-bit sums raise
// EIntOverflow when they overflow.

using THistoValues = std::array<int64_t, 256>;

enum TThresholdMethod : uint8_t { tmOtsu, tmLloyd, tmRidCal, tmUniErr, tmSigma, tmFBC, tmMinMax, tmOtsuSafe };

// Margin 0 tries every level, 0.25 only 64..191; the lowest best level wins.
int32_t OtsuThreshold(const THistoValues& Histo, double Margin);
// May answer a level outside 0..255; callers that need a byte keep the low 8 bits.
int32_t LloydThreshold(const THistoValues& Histo);
int32_t KneeThreshold(const THistoValues& Histo);
int32_t RidlerCalvardThreshold(const THistoValues& Histo);
// Lowest and highest occupied levels go to the outputs that are given.
int32_t MinMaxThreshold(const THistoValues& Histo, uint8_t* LowLevel = nullptr, uint8_t* HighLevel = nullptr);
// The level t (t in the bright class) of the smallest squared distance of
// each level to its class's end of the occupied range; 127 when the bright
// class would be the top level alone (one or two neighbouring levels).
int32_t LeastSquaresThreshold(const THistoValues& Histo);
// The final class means go to the outputs that are given.
int32_t FBCThreshold(const THistoValues& Histo, uint8_t* LowMean = nullptr, uint8_t* HighMean = nullptr);
int32_t SigmaThreshold(const THistoValues& Histo, double K);
int32_t MinimumErrorThreshold(const THistoValues& Histo);
// First and last bins whose count exceeds Level; each left as it was when none does.
void FindHistoLimits(const THistoValues& Histo, int32_t Level, int32_t& Low, int32_t& High);

// Error spreading (threshold_spread.cpp): the sum of 1 / distance over the
// offsets of a window (half sizes Width div 2, Height div 2), centre excluded;
// 0 for a window of size 1 or less.
double SpreadWeightSumWH(int32_t Width, int32_t Height);
double SpreadWeightSum(int32_t Size);

// ---- Tiled binarisation ------------------------------------------------

// One tile of MultiThreshold: its threshold and the pixel at its centre.
struct TThresholdInfo {
  int32_t T;
  int32_t X;
  int32_t Y;
};

// ---- Profile histograms ------------------------------------------------

// A profile: one signed 32-bit entry per row, column or run length, owned by
// whoever receives it. Its length is not stored; the caller knows it from the
// rectangle or image it asked about. Operations that only read or rewrite a
// profile take a plain pointer and a length.
using TIntArray = int32_t;
using PIntArray = std::unique_ptr<int32_t[]>;
// A projection buffer of 64-bit entries, owned by the caller.
using PInt64Array = int64_t*;

// Sum of squared deviations of Count values from their truncated mean.
int64_t CalcHistSquaredDeviation(const int32_t* Values, int32_t Count);

// Best offsets (and stretches) that align this image's projection blocks
// (Source) with the target's. A negative range asks for a tenth (offsets) or
// a twentieth (stretches) of the shorter profile.
void MatchProjectionProfiles(HGLOBAL TargetHorz, HGLOBAL TargetVert, HGLOBAL SourceHorz, HGLOBAL SourceVert,
                             int32_t XRange, int32_t YRange, int32_t XStretchRange, int32_t YStretchRange,
                             int32_t& BestXOffset, int32_t& BestYOffset, int32_t& BestXStretch, int32_t& BestYStretch);

// Moves the end points of the segment P1-P2 that lie outside R (by the
// platform's half-open PtInRect) onto R's border; raises when the segment
// meets no edge of R.
void ForceLineInRect(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, const TRect& R);

// Whether segments (X1, Y1)-(X2, Y2) and (X3, Y3)-(X4, Y4) meet, end points
// included; if so, X and Y receive a point on both.
bool SegmentsIntersection(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
                          Extended Y4, Extended& X, Extended& Y);

// ---- Connected components ----------------------------------------------

// Neighbourhood of a component: ctStrong joins the 4 direct neighbours,
// ctFull the whole 3 x 3 block.
enum TConnectionType : uint8_t { ctStrong, ctFull };

class TBlobItem;
class TBlobList;

}  // namespace newvcl32
