// Types of the statistics and binarisation operations.
#pragma once

#include <cstdint>

#include "container/ImageTypes.h"

namespace newvcl32 {

// ---- Gray histograms and threshold methods -----------------------------

// ---- Tiled binarisation ------------------------------------------------

// ---- Profile histograms ------------------------------------------------

// ---- Connected components ----------------------------------------------

// Neighbourhood of a component: ctStrong joins the 4 direct neighbours,
// ctFull the whole 3 x 3 block.
enum TConnectionType : uint8_t { ctStrong, ctFull };

}  // namespace newvcl32
