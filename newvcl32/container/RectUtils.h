// Rectangle helpers, TPointD and 3x3 kernels.
#pragma once

#include "container/ImageTypes.h"

namespace newvcl32 {

}  // namespace newvcl32
