// Types of the statistics and binarisation operations.
#pragma once

#include <cstdint>
#include <memory>

#include "container/ImageTypes.h"

namespace newvcl32 {

// ---- Gray histograms and threshold methods -----------------------------

// ---- Tiled binarisation ------------------------------------------------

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

// ---- Connected components ----------------------------------------------

// Neighbourhood of a component: ctStrong joins the 4 direct neighbours,
// ctFull the whole 3 x 3 block.
enum TConnectionType : uint8_t { ctStrong, ctFull };

}  // namespace newvcl32
