// Blob items and the owning blob list.
#pragma once

#include "container/PointLists.h"

namespace newvcl32 {

}  // namespace newvcl32
