// Types of the TIFF reader and writer.
//
//   TTiffCompression   how a TIFF page is coded; also the high word of the
//                      load result code of LoadFromStream
#pragma once

#include <cstdint>

#include "platform/Streams.h"  // the readers and writers work on streams

namespace newvcl32 {

// Ordinals are stored in load result codes: keep them.
enum TTiffCompression : uint8_t {
  tcDefault,    // writer: chosen by the pixel format; reader: a coding not listed here
  tcNone,
  tcPackbits,
  tcGroup3_1d,
  tcGroup3_2d,
  tcGroup4,
  tcZLib,
  tcJPEG,
  tcLZW,
  tcJPEG2000,   // names JPEG 2000 files; the TIFF writer stores it uncompressed
};

}  // namespace newvcl32
