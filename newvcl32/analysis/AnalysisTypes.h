// Types of the statistics and binarisation operations.
#pragma once

#include <cstdint>

#include "container/ImageTypes.h"

namespace newvcl32 {

// ---- Gray histograms and threshold methods -----------------------------

// ---- Tiled binarisation ------------------------------------------------

// ---- Profile histograms ------------------------------------------------

// ---- Connected components ----------------------------------------------

}  // namespace newvcl32
