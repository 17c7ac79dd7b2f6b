// JPEG 2000 types and the JP2 box routines of the reader and writer.
//
//   EJpeg2000Error          a failure of the JPEG 2000 reader or writer
//   TJ2kComponentType       what a component carries (red ... opacity)
//   TChannelInfo            where a decoded component goes in a pixel
//   jp2 box types           kJP2Box_jp2h, kJP2Box_res, kJP2Box_resc, kJP2Box_resd
//   ReadJP2BoxHeader, WriteJP2BoxHeader    box headers (big-endian)
//   ReadJP2Resolution, WriteJP2Resolution  the capture resolution box
//   GetJPEG2000StreamType   1 JP2 file, 2 raw codestream, 0 neither
//   CheckJPEG2000Budget     the structure's cost against its picture
//   JPEG2000CompressionRate the encoder's rate for a quality
//   TJpeg2000Allowances     the reader's allowances, lowered by tests
//
// TDIB's reader and writer themselves are declared in DIBUnit.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace newvcl32 {

// Raised by the JPEG 2000 reader and writer; an invalid graphic, so a caller
// that catches those catches these too. Message is the fixed text; Detail,
// when not empty, is the codec's own account of what it refused.
class EJpeg2000Error : public vcl::EInvalidGraphic {
public:
  explicit EJpeg2000Error(std::string message, std::string detail = std::string())
      : EInvalidGraphic(std::move(message)), Detail(std::move(detail)) {}
  std::string Detail;
};

enum TJ2kComponentType {
  COMPTYPE_UNKNOWN,
  COMPTYPE_R,
  COMPTYPE_G,
  COMPTYPE_B,
  COMPTYPE_Y,
  COMPTYPE_CB,
  COMPTYPE_CR,
  COMPTYPE_OPACITY
};

struct TChannelInfo {
  int32_t DestOffset = 0;  // byte of the pixel: 0 blue, 1 green, 2 red, 3 the fourth byte
  TJ2kComponentType CompType = COMPTYPE_UNKNOWN;
  int32_t MaxValue = 0;  // 2^precision - 1
  int32_t Shift = 0;     // 2^(precision - 1) for signed samples, else 0
};

constexpr uint32_t JP2BoxType(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}
constexpr uint32_t kJP2Box_jp2h = JP2BoxType('j', 'p', '2', 'h');
constexpr uint32_t kJP2Box_res = JP2BoxType('r', 'e', 's', ' ');
constexpr uint32_t kJP2Box_resc = JP2BoxType('r', 'e', 's', 'c');
constexpr uint32_t kJP2Box_resd = JP2BoxType('r', 'e', 's', 'd');

// Reads LBox and TBox, and XLBox when LBox is 1. PayloadLength is the box
// length less the header bytes read; 0 when LBox is 0 (the box runs to the
// end of the stream). False when the header could not be read whole.
bool ReadJP2BoxHeader(vcl::TStream& Stream, uint32_t& BoxType, int32_t& HeaderBytes, int64_t& PayloadLength,
                      bool* ToEndOfStream = nullptr);
// Writes LBox = PayloadLength + 8 and the type; raises "Unmanaged JPEG2000
// box data size !" when that does not fit in 32 bits.
void WriteJP2BoxHeader(vcl::TStream& Stream, uint32_t BoxType, int64_t PayloadLength);
// The capture (or else display) resolution of the JP2 data at the stream's
// position, in dots per inch; 0 when the data holds none. The position is
// kept. A resolution box of fewer than 10 bytes raises "No enough data in
// RESC box !".
void ReadJP2Resolution(vcl::TStream& Stream, int32_t& XDpi, int32_t& YDpi);
// Inserts a capture resolution box into the JP2 header of the JP2 file that
// starts at FileStart, unless it has one already or has no header; the
// position is kept.
void WriteJP2Resolution(vcl::TStream& Stream, int32_t XDpi, int32_t YDpi, int64_t FileStart = 0);
// 1 for a JP2 signature box, 2 for a raw codestream, 0 otherwise (also for
// fewer than 8 bytes); the position is kept.
int32_t GetJPEG2000StreamType(vcl::TStream& Stream);
// Refuses (EJpeg2000Error, "JPEG 2000 image refused: ...") JPEG 2000 data,
// a raw codestream or a JP2 file, whose structure would cost the codec far
// more than its picture, as the reader does before decoding; data it cannot
// read, and a picture beyond the reader's size (whose memory the caller
// bounds), are left to the codec.
void CheckJPEG2000Budget(const uint8_t* Data, size_t Size);
// The allowances the reader holds a file to, as formats/ReaderBudgets.h sets
// them. Jpeg2000Allowances() is what the reader reads (of its own thread);
// TJpeg2000AllowancesScope changes them for its lifetime, so that a test
// reaches a bound on a small fixture. The largest picture is not among them:
// the reader checks the ceiling every reader checks, which a test lowers with
// readerbudgets::TLoweredPictureCeiling.
struct TJpeg2000Allowances {
  uint64_t WholeDecodeBytes;   // the codec's samples decoded in one piece at most
  uint64_t MaxBoxes;           // JP2 boxes walked before the codestream
  uint64_t MaxMarkers;         // marker segments of the headers
  uint64_t MaxSkippedBytes;    // bytes of the headers the codec passes over two at a time
};
const TJpeg2000Allowances& Jpeg2000Allowances();
class TJpeg2000AllowancesScope {
public:
  explicit TJpeg2000AllowancesScope(const TJpeg2000Allowances& Lowered);
  ~TJpeg2000AllowancesScope();
  TJpeg2000AllowancesScope(const TJpeg2000AllowancesScope&) = delete;
  TJpeg2000AllowancesScope& operator=(const TJpeg2000AllowancesScope&) = delete;

private:
  TJpeg2000Allowances FSaved;
};
// The compression ratio asked of the encoder for a lossy image of Components
// 8-bit components; Quality 115 raises EZeroDivide.
float JPEG2000CompressionRate(int32_t Width, int32_t Height, int32_t Components, uint8_t Quality);

}  // namespace newvcl32
