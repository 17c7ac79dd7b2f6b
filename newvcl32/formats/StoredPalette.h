// What the writers store of a palette image whose layout knows only gray
// levels (TIFF, JPEG, JPEG 2000, 1-bit PNG): the kind of its palette, and
// copies that carry its picture through the palette's colours.
//
//   TStoredPalette      the palette kinds the writers tell apart
//   StoredPaletteOf     the kind of an image's palette
//   PaletteColourCopy   a 24-bit copy of a 1-, 4- or 8-bit image through its palette
//   PaletteGrayCopy     an 8-bit gray-ramp copy of a 1-, 4- or 8-bit image of grays
#pragma once

#include <memory>

#include "DIBUnit.h"

namespace newvcl32 {

enum class TStoredPalette {
  BlackWhite,    // 1 bit: entry 0 black, entry 1 white
  WhiteBlack,    // 1 bit: entry 0 white, entry 1 black
  GrayRamp,      // 4 and 8 bits: entry i is gray 17 x i (4 bits) or i (8 bits)
  InvertedRamp,  // 4 and 8 bits: entry i is gray 255 - 17 x i or 255 - i
  Gray,          // any other palette of grays only
  Colour,        // any other palette
  None           // no palette: 15 bits per pixel and above
};

TStoredPalette StoredPaletteOf(const TDIB& Image);

// Same size and resolution; the palette's reserved bytes play no part.
std::unique_ptr<TDIB> PaletteColourCopy(const TDIB& Image);
// Each pixel becomes the red component of its palette entry; the copy has
// the gray ramp of a new 8-bit image.
std::unique_ptr<TDIB> PaletteGrayCopy(const TDIB& Image);

}  // namespace newvcl32
