// The JPEG codec glue behind TDIB's JPEG methods, for writers that embed
// JPEG data in other files.
//
//   ReadJPEG    replaces Image by the JPEG at Stream's position; a failed read leaves
//               Image as it was
//   WriteJPEG   writes a pf8bit or pf24bit image as JPEG at Stream's position;
//               an 8-bit image without the gray ramp goes through its palette
#pragma once

#include <cstdint>

#include "DIBUnit.h"

namespace newvcl32 {

void ReadJPEG(TDIB& Image, TStream& Stream);
void WriteJPEG(const TDIB& Image, TStream& Stream, bool Progressive, bool OptimizeCoding, uint8_t Quality);

}  // namespace newvcl32
