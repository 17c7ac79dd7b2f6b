// Small types of the file formats and the signature tests of the loaders.
//
//   TStretchMode       how TDIB::Stretch reduces an image on a device
//   BitCountToPixelFormat
//   IsBMPStream, IsTIFFStream, IsPNGStream, IsGIFStream, IsJPEGStream,
//   IsPDFStream, IsJPEG2000Stream   first-byte tests; each leaves the
//                      stream's position where it found it
//   Load result codes (file type in the low word, compression in the high word)
#pragma once

#include <cstdint>

#include "platform/Geometry.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "formats/TiffTypes.h"

namespace newvcl32 {

using namespace vcl;

enum TStretchMode : uint8_t { smDeleteLines, smPreserveBlack, smPreserveWhite, smHalfTones };

// 1, 4, 8, 15, 16, 24, 32 bits to their formats; anything else pfCustom.
TPixelFormat BitCountToPixelFormat(int32_t BitCount);

// File types of the load result code (its low word).
constexpr int32_t ftTIFF = 1;
constexpr int32_t ftBMP = 2;
constexpr int32_t ftJPEG = 3;
constexpr int32_t ftPNG = 4;
constexpr int32_t ftPDF = 5;
constexpr int32_t ftGIF = 6;
constexpr int32_t ftJPEG2000 = 7;

constexpr int32_t LoadResultCode(int32_t FileType, int32_t CompressionOrdinal) {
  return FileType + (CompressionOrdinal & 127) * 65536;
}

bool IsBMPStream(TStream& Stream);
bool IsTIFFStream(TStream& Stream);
bool IsPNGStream(TStream& Stream);
bool IsGIFStream(TStream& Stream);
bool IsJPEGStream(TStream& Stream);
bool IsPDFStream(TStream& Stream);  // "%PDF-" within the first 1024 bytes
bool IsJPEG2000Stream(TStream& Stream);

}  // namespace newvcl32
