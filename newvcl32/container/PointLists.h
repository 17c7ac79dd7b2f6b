// Point, rectangle and element lists.
#pragma once

#include "container/ImageTypes.h"

namespace newvcl32 {

}  // namespace newvcl32
