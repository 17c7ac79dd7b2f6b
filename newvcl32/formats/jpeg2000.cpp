// JPEG 2000 reading and writing, through OpenJPEG 2.
//
//   ReadJP2BoxHeader, WriteJP2BoxHeader    JP2 box headers
//   ReadJP2Resolution, WriteJP2Resolution  the resolution box, which the codec leaves to us
//   GetJPEG2000StreamType                  JP2 file, raw codestream or neither
//   Jpeg2000Allowances, TJpeg2000AllowancesScope  the reader's allowances, lowered by tests
//   TStreamSource                          the caller's stream a window at a time, for the codec
//   TCodestreamReader                      the headers' bytes, markers counted
//   CheckJPEG2000Budget                    a codestream's structure against its picture
//   CountJP2Boxes                          the boxes before a codestream, counted
//   JP2ColourSpace                         the colour space a whole decoding gives
//   TJ2kBands, BandsOf                     the bands of rows a large picture is decoded in
//   DecodeTileByTile                       a large picture of several tiles, one tile at a time
//   JPEG2000CompressionRate                the encoder's ratio for a quality
//   TDIB::LoadJPEG2000FromStream           JP2 files and codestreams into 8-, 24- and 32-bit images
//   TDIB::SaveJPEG2000ToStream / ToFile    8-, 24- and 32-bit images as JP2 files (a file
//                                          written whole, formats/WholeFile.h)
//
// Notes
//  1. The codec reports through handlers of our own and never prints; its
//     last error becomes the Detail of the EJpeg2000Error raised.
//  2. Headers are checked before anything is decoded: an image larger than
//     the largest picture a reader returns (the ceiling every reader checks,
//     kMaxPicturePixels and kMaxPictureBytes unless a test lowers it), or
//     whose components hold more than kJpeg2000MaxSamples samples in all, is
//     refused, so that a few bytes cannot ask for gigabytes
//     (formats/ReaderBudgets.h).
//  3. Components are typed from the codec's colour space and alpha flags:
//     sRGB gives red, green, blue; gray and sYCC give Y (Cb, Cr); an alpha
//     channel is opacity; the rest is untyped. Three untyped components fill
//     red, green and blue, and a fourth one the fourth byte.
//  4. Resolutions above what a 16-bit numerator holds at denominator 2 and
//     exponent 1 (832 dpi) are written with exponent 2 and the largest
//     denominator that keeps the numerator in 16 bits. A zero denominator or
//     an absurd value reads as no resolution.
//  5. Images smaller than the 6 resolution levels allow (32 pixels) are
//     written with as many levels as their smaller side permits.
//  6. The writer looks for the JP2 header from where its own file starts,
//     so a file written after other data gets its resolution box too; the
//     reader hands the codec a JP2 file up to the end of its codestream box,
//     so a file followed by other data reads too.
//  7. 8-bit images with a palette of grays other than the gray ramp are
//     written through an 8-bit copy of their grays; other 8-bit palettes, 1-
//     and 4-bit images through a true-colour copy of their palette's
//     colours; 16-bit images through a true-colour copy of the colours of
//     their 5-5-5 words; 15-bit images are refused.
//  8. A 32-bit pixel is a word with red in its low byte, then green, blue
//     and the fourth byte; 24-bit pixels are stored blue, green, red. The
//     reader places the components in the 24-bit order and turns 32-bit
//     pixels into words at the end.
//  9. The codec's work and memory follow the codestream's structure, not its
//     size: a hundred bytes may declare 30,000 tiles (300 MB of tile
//     records when the header is read), precincts of 2 x 2 samples and code
//     blocks of 4 x 4 (gigabytes and minutes for a 2048 x 2048 picture), or
//     65,535 layers. Before the codec sees it, the codestream's headers
//     (SIZ, and COD and COC of the main and tile-part headers) are read, its
//     tile-components, precincts, code blocks and packets counted as the
//     codec lays them out, and each held to the allowance of
//     formats/ReaderBudgets.h (CheckCodestreamBudget).
// 10. The codec decodes into 4 bytes a sample, and a picture of 2^27 pixels
//     may take a hundred bytes. A picture whose components are not
//     subsampled and whose samples would take more than the codec's
//     allowance is decoded in bands of rows (TJ2kBands): one codec decodes
//     the area of each band in turn when the codestream has one tile, for
//     it keeps the coded data and decodes each code block once; with
//     several tiles each band is whole rows of tiles, decoded by a codec of
//     its own that passes over the other tiles. The pixels are those of a
//     whole decoding. While the bands are decoded the heap keeps what the
//     codec frees between them (vcl::THeapKept), which it would otherwise
//     hand back to the system and fault in again for the next band.
// 11. A codec that decodes a band reads again what it read for the bands
//     before: the packets of a picture of one tile (its coding, for each
//     band), the records of every tile of a codestream of several (a codec
//     a band reads the whole header). So a picture of several tiles is
//     decoded one tile at a time by the one codec that read its header,
//     each tile's samples placed where the tile lies (DecodeTileByTile),
//     unless a JP2 file's palette or channel definitions, which the codec
//     applies to a whole decoding only, need the bands; a picture of one
//     tile whose packets its bands would read too often is decoded in fewer,
//     larger bands (up to the codec's allowance of samples each). What the
//     bands still read again, packets and tile records, is counted before
//     anything is decoded and held to formats/ReaderBudgets.h.
// 12. The file is read through the caller's stream, a window of it at a
//     time, never whole: data after the codestream costs nothing. What the
//     codec walks one item at a time is counted first: JP2 boxes before the
//     codestream (CountJP2Boxes), the marker segments of the headers and the
//     bytes of the headers it passes over between them (TCodestreamReader),
//     each held to its allowance of formats/ReaderBudgets.h.
// 13. A picture decoded in pieces is what the whole decoding gives: tile by
//     tile the colour space comes from the JP2 header (the codec sets it
//     only when it decodes a whole picture), and a palette or channel
//     definitions, which change the image the codec decodes into, are
//     decoded by a codec a band. The picture is made aside and replaces the
//     image only once whole, so that a failed read leaves the image as it
//     was.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "DIBUnit.h"
#include "formats/ReaderBudgets.h"
#include "formats/StoredPalette.h"
#include "formats/WholeFile.h"
#include "platform/HeapKept.h"

namespace newvcl32 {

namespace {

constexpr Extended kInchesPerMetre = 39.37L;
// Note 2: the largest picture and the codec's samples.
using readerbudgets::kMaxPicturePixels;
constexpr uint64_t kMaxSamples = readerbudgets::kJpeg2000MaxSamples;
constexpr int32_t kMaxDpi = 1000000;
// Note 9: the structure's allowances.
using readerbudgets::kJpeg2000MinTileComponents;
using readerbudgets::kJpeg2000SamplesPerPrecinct;
using readerbudgets::kJpeg2000MinPrecincts;
using readerbudgets::kJpeg2000SamplesPerCodeBlock;
using readerbudgets::kJpeg2000MinCodeBlocks;
using readerbudgets::kJpeg2000SamplesPerPacket;
using readerbudgets::kJpeg2000MinPackets;
constexpr const char* kCannotCreateImage = "Failed to create JPEG 2000 image struct for saving";

// The allowances of formats/ReaderBudgets.h, as a test may lower them.
thread_local TJpeg2000Allowances gAllowances = {
    readerbudgets::kJpeg2000WholeDecodeBytes,
    readerbudgets::kJpeg2000MaxBoxes,
    readerbudgets::kJpeg2000MaxMarkers,
    readerbudgets::kJpeg2000MaxSkippedBytes,
};

// ---- Big-endian helpers ---------------------------------------------------

uint32_t GetBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t GetBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void PutBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Restores a stream's position when it goes out of scope.
class TPositionKeeper {
public:
  explicit TPositionKeeper(TStream& s) : stream_(s), position_(s.Position()) {}
  ~TPositionKeeper() { stream_.SetPosition(position_); }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;
  int64_t Saved() const { return position_; }

private:
  TStream& stream_;
  int64_t position_;
};

// One box found by a walk: where its payload starts and ends.
struct TBoxSpan {
  uint32_t Type = 0;
  int64_t Start = 0;  // the header's first byte
  int32_t HeaderBytes = 0;
  int64_t PayloadStart = 0;
  int64_t PayloadEnd = 0;
  bool ToEnd = false;
};

// Walks the boxes of [from, to) until Want is found. A box that runs to the
// end of its parent, or is shorter than its own header, ends the walk.
bool FindBox(TStream& s, int64_t from, int64_t to, uint32_t want, TBoxSpan& found) {
  int64_t pos = from;
  while (pos + 8 <= to) {
    s.SetPosition(pos);
    TBoxSpan box;
    int64_t payload = 0;
    bool toEnd = false;
    if (!ReadJP2BoxHeader(s, box.Type, box.HeaderBytes, payload, &toEnd)) return false;
    if (payload < 0) return false;
    box.Start = pos;
    box.PayloadStart = pos + box.HeaderBytes;
    box.ToEnd = toEnd;
    box.PayloadEnd = toEnd ? to : box.PayloadStart + payload;
    if (box.Type == want) {
      found = box;
      return true;
    }
    if (toEnd) return false;
    pos = box.PayloadEnd;
  }
  return false;
}

// Dots per inch of a resolution pair; 0 for a pair that cannot be one.
int32_t PairToDpi(uint16_t numerator, uint16_t denominator, int8_t exponent) {
  if (denominator == 0) return 0;
  const Extended dpi = Extended(numerator) / denominator * std::pow(10.0L, Extended(exponent)) / kInchesPerMetre;
  if (!(dpi >= 0) || dpi > kMaxDpi) return 0;
  return int32_t(Round(dpi));
}

// A resolution pair for a dpi value: numerator, denominator, exponent.
void DpiToPair(int32_t dpi, uint16_t& numerator, uint16_t& denominator, int8_t& exponent) {
  const Extended metres = Extended(std::max(dpi, 0)) * kInchesPerMetre;
  const int64_t plain = Round(metres * 2 / 10);
  if (plain <= 0xFFFF) {
    numerator = uint16_t(plain);
    denominator = 2;
    exponent = 1;
    return;
  }
  // Past 832 dpi: hundreds of points per metre, with the finest denominator.
  exponent = 2;
  int64_t d = std::clamp<int64_t>(int64_t(0xFFFF * 100 / metres), 1, 0xFFFF);
  while (d > 1 && Round(metres * d / 100) > 0xFFFF) --d;
  denominator = uint16_t(d);
  numerator = uint16_t(std::min<int64_t>(Round(metres * d / 100), 0xFFFF));
}

}  // namespace

// ---- Box routines -----------------------------------------------------------

bool ReadJP2BoxHeader(TStream& Stream, uint32_t& BoxType, int32_t& HeaderBytes, int64_t& PayloadLength,
                      bool* ToEndOfStream) {
  uint8_t head[8];
  HeaderBytes = 0;
  PayloadLength = 0;
  if (ToEndOfStream) *ToEndOfStream = false;
  if (Stream.Read(head, 8) != 8) return false;
  HeaderBytes = 8;
  BoxType = GetBE32(head + 4);
  uint64_t length = GetBE32(head);
  if (length == 1) {
    uint8_t xl[8];
    if (Stream.Read(xl, 8) != 8) return false;
    HeaderBytes = 16;
    length = uint64_t(GetBE32(xl)) << 32 | GetBE32(xl + 4);
    // Lengths past 2^63 cannot be a box of any stream.
    if (length > uint64_t(INT64_MAX)) return false;
  }
  if (length == 0) {
    if (ToEndOfStream) *ToEndOfStream = true;
    PayloadLength = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
    return true;
  }
  PayloadLength = int64_t(length) - HeaderBytes;
  return true;
}

void WriteJP2BoxHeader(TStream& Stream, uint32_t BoxType, int64_t PayloadLength) {
  if (PayloadLength < 0 || PayloadLength > int64_t(UINT32_MAX) - 8) throw Exception("Unmanaged JPEG2000 box data size !");
  uint8_t head[8];
  PutBE32(head, uint32_t(PayloadLength + 8));
  PutBE32(head + 4, BoxType);
  Stream.WriteBuffer(head, 8);
}

void ReadJP2Resolution(TStream& Stream, int32_t& XDpi, int32_t& YDpi) {
  XDpi = 0;
  YDpi = 0;
  TPositionKeeper keep(Stream);
  const int64_t end = Stream.Size();
  TBoxSpan jp2h, res;
  if (!FindBox(Stream, keep.Saved(), end, kJP2Box_jp2h, jp2h)) return;
  if (!FindBox(Stream, jp2h.PayloadStart, jp2h.PayloadEnd, kJP2Box_res, res)) return;
  int64_t pos = res.PayloadStart;
  while (pos + 8 <= res.PayloadEnd) {
    Stream.SetPosition(pos);
    uint32_t type;
    int32_t headerBytes;
    int64_t payload;
    bool toEnd;
    if (!ReadJP2BoxHeader(Stream, type, headerBytes, payload, &toEnd) || payload < 0) return;
    const int64_t payloadEnd = toEnd ? res.PayloadEnd : pos + headerBytes + payload;
    if (type == kJP2Box_resc || type == kJP2Box_resd) {
      uint8_t b[10];
      if (payload < 10 || Stream.Read(b, 10) != 10) throw Exception("No enough data in RESC box !");
      XDpi = PairToDpi(GetBE16(b), GetBE16(b + 2), int8_t(b[8]));
      YDpi = PairToDpi(GetBE16(b + 4), GetBE16(b + 6), int8_t(b[9]));
      // Capture resolution wins over the display resolution.
      if (type == kJP2Box_resc) return;
    }
    if (toEnd) return;
    pos = payloadEnd;
  }
}

void WriteJP2Resolution(TStream& Stream, int32_t XDpi, int32_t YDpi, int64_t FileStart) {
  TPositionKeeper keep(Stream);
  const int64_t end = Stream.Size();
  TBoxSpan jp2h, res;
  if (!FindBox(Stream, FileStart, end, kJP2Box_jp2h, jp2h)) return;
  if (FindBox(Stream, jp2h.PayloadStart, jp2h.PayloadEnd, kJP2Box_res, res)) return;

  constexpr int64_t kResPayload = 8 + 10;
  constexpr int64_t kAdded = 8 + kResPayload;
  const int64_t grown = jp2h.PayloadEnd - jp2h.PayloadStart + kAdded;
  // Refuse before anything is written.
  if (!jp2h.ToEnd && jp2h.HeaderBytes == 8) {
    if (grown > int64_t(UINT32_MAX) - 8) throw Exception("Unmanaged JPEG2000 box data size !");
  }

  std::vector<uint8_t> tail(size_t(end - jp2h.PayloadEnd));
  Stream.SetPosition(jp2h.PayloadEnd);
  if (!tail.empty()) Stream.ReadBuffer(tail.data(), int64_t(tail.size()));

  uint8_t pairs[10];
  uint16_t n, d;
  int8_t e;
  DpiToPair(XDpi, n, d, e);
  PutBE16(pairs, n);
  PutBE16(pairs + 2, d);
  pairs[8] = uint8_t(e);
  DpiToPair(YDpi, n, d, e);
  PutBE16(pairs + 4, n);
  PutBE16(pairs + 6, d);
  pairs[9] = uint8_t(e);

  Stream.SetPosition(jp2h.PayloadEnd);
  WriteJP2BoxHeader(Stream, kJP2Box_res, kResPayload);
  WriteJP2BoxHeader(Stream, kJP2Box_resc, 10);
  Stream.WriteBuffer(pairs, 10);
  if (!tail.empty()) Stream.WriteBuffer(tail.data(), int64_t(tail.size()));

  // A header box that runs to the end needs no length; an extended length
  // stays extended.
  if (jp2h.ToEnd) return;
  Stream.SetPosition(jp2h.Start);
  if (jp2h.HeaderBytes == 8) {
    WriteJP2BoxHeader(Stream, kJP2Box_jp2h, grown);
  } else {
    uint8_t head[16];
    const uint64_t length = uint64_t(grown) + 16;
    PutBE32(head, 1);
    PutBE32(head + 4, kJP2Box_jp2h);
    PutBE32(head + 8, uint32_t(length >> 32));
    PutBE32(head + 12, uint32_t(length));
    Stream.WriteBuffer(head, 16);
  }
}

int32_t GetJPEG2000StreamType(TStream& Stream) {
  uint8_t b[8];
  const int64_t got = Stream.Read(b, 8);
  Stream.Seek(-got, soCurrent);
  if (got != 8) return 0;
  static const uint8_t kSignature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  static const uint8_t kCodestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  if (std::memcmp(b, kSignature, 8) == 0) return 1;
  if (std::memcmp(b, kCodestream, 4) == 0) return 2;
  return 0;
}

const TJpeg2000Allowances& Jpeg2000Allowances() { return gAllowances; }

TJpeg2000AllowancesScope::TJpeg2000AllowancesScope(const TJpeg2000Allowances& Lowered) : FSaved(gAllowances) {
  gAllowances = Lowered;
}

TJpeg2000AllowancesScope::~TJpeg2000AllowancesScope() { gAllowances = FSaved; }

float JPEG2000CompressionRate(int32_t Width, int32_t Height, int32_t Components, uint8_t Quality) {
  // Held in single precision at each step, as the rate always was.
  const int32_t q = 115 - int32_t(Quality);
  const float f = float(FDiv<Extended>(100, Extended(q) * q));
  // Products past 2^31 samples are kept whole rather than wrapped.
  const int64_t x = int64_t(Width) * Height * Components;
  const float denominator = float(Extended(x) * f + 550 + 142 * (Components - 1));
  return float(Extended(x) / denominator);
}

// ---- The codec --------------------------------------------------------------

namespace {

// Keeps the codec quiet and remembers its last error.
struct TCodecMessages {
  std::string LastError;
};

void IgnoreMessage(const char*, void*) {}

void KeepError(const char* msg, void* data) {
  std::string text = msg ? msg : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  static_cast<TCodecMessages*>(data)->LastError = text;
}

struct TCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TOpjStreamPtr = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageDeleter>;

void Quieten(opj_codec_t* codec, TCodecMessages& messages) {
  opj_set_info_handler(codec, IgnoreMessage, nullptr);
  opj_set_warning_handler(codec, IgnoreMessage, nullptr);
  opj_set_error_handler(codec, KeepError, &messages);
}

// ---- Memory streams for the codec -------------------------------------------

// A window of the caller's stream at a time: the file is never read whole.
constexpr size_t kSourceWindow = size_t(64) << 10;

// The bytes [Base, Base + Size) of the caller's stream, read through a
// window; Furthest is the end of the bytes handed to the codec.
struct TStreamSource {
  TStream* Stream;
  int64_t Base;
  uint64_t Size;
  uint64_t Position = 0;
  uint64_t Furthest = 0;
  std::vector<uint8_t> Window;
  uint64_t WindowStart = 0;
  TStreamSource(TStream& S, int64_t B, uint64_t N) : Stream(&S), Base(B), Size(N) {}
  // Up to Count bytes at Position into Buffer; the number copied.
  uint64_t Copy(uint8_t* buffer, uint64_t count) {
    uint64_t done = 0;
    while (done < count && Position < Size) {
      if (Position < WindowStart || Position >= WindowStart + Window.size()) {
        if (count - done >= kSourceWindow) {
          // A large read goes straight to the caller's buffer.
          const uint64_t want = std::min<uint64_t>(count - done, Size - Position);
          Stream->SetPosition(Base + int64_t(Position));
          const int64_t got = Stream->Read(buffer + done, int64_t(want));
          if (got <= 0) break;
          Position += uint64_t(got);
          done += uint64_t(got);
          continue;
        }
        Window.resize(size_t(std::min<uint64_t>(kSourceWindow, Size - Position)));
        Stream->SetPosition(Base + int64_t(Position));
        const int64_t got = Stream->Read(Window.data(), int64_t(Window.size()));
        Window.resize(size_t(std::max<int64_t>(got, 0)));
        WindowStart = Position;
        if (Window.empty()) break;
      }
      const uint64_t n = std::min<uint64_t>(count - done, WindowStart + Window.size() - Position);
      std::memcpy(buffer + done, Window.data() + (Position - WindowStart), size_t(n));
      Position += n;
      done += n;
    }
    return done;
  }
};

OPJ_SIZE_T SourceRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* src = static_cast<TStreamSource*>(user);
  const uint64_t n = src->Copy(static_cast<uint8_t*>(buffer), count);
  if (n == 0) return OPJ_SIZE_T(-1);
  src->Furthest = std::max(src->Furthest, src->Position);
  return OPJ_SIZE_T(n);
}

OPJ_OFF_T SourceSkip(OPJ_OFF_T count, void* user) {
  auto* src = static_cast<TStreamSource*>(user);
  if (count < 0 && uint64_t(-count) > src->Position) return OPJ_OFF_T(-1);
  src->Position = uint64_t(OPJ_OFF_T(src->Position) + count);
  return count;
}

OPJ_BOOL SourceSeek(OPJ_OFF_T offset, void* user) {
  auto* src = static_cast<TStreamSource*>(user);
  if (offset < 0 || uint64_t(offset) > src->Size) return OPJ_FALSE;
  src->Position = uint64_t(offset);
  return OPJ_TRUE;
}

struct TMemorySink {
  std::vector<uint8_t> Data;
  uint64_t Position = 0;
};

OPJ_SIZE_T SinkWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* sink = static_cast<TMemorySink*>(user);
  const uint64_t end = sink->Position + count;
  if (end > sink->Data.size()) sink->Data.resize(size_t(end));
  std::memcpy(sink->Data.data() + sink->Position, buffer, count);
  sink->Position = end;
  return count;
}

OPJ_OFF_T SinkSkip(OPJ_OFF_T count, void* user) {
  auto* sink = static_cast<TMemorySink*>(user);
  if (count < 0 && uint64_t(-count) > sink->Position) return OPJ_OFF_T(-1);
  sink->Position = uint64_t(OPJ_OFF_T(sink->Position) + count);
  return count;
}

OPJ_BOOL SinkSeek(OPJ_OFF_T offset, void* user) {
  if (offset < 0) return OPJ_FALSE;
  static_cast<TMemorySink*>(user)->Position = uint64_t(offset);
  return OPJ_TRUE;
}

// ---- Decoding -----------------------------------------------------------------

[[noreturn]] void DecodingFailed(const std::string& detail) {
  throw EJpeg2000Error("JPEG 2000 image decoding failed", detail);
}

TJ2kComponentType ComponentType(const opj_image_t& image, uint32_t index) {
  if (image.comps[index].alpha != 0) return COMPTYPE_OPACITY;
  switch (image.color_space) {
    case OPJ_CLRSPC_SRGB:
      return index == 0 ? COMPTYPE_R : index == 1 ? COMPTYPE_G : index == 2 ? COMPTYPE_B : COMPTYPE_UNKNOWN;
    case OPJ_CLRSPC_GRAY:
      return index == 0 ? COMPTYPE_Y : COMPTYPE_UNKNOWN;
    case OPJ_CLRSPC_SYCC:
      return index == 0 ? COMPTYPE_Y : index == 1 ? COMPTYPE_CB : index == 2 ? COMPTYPE_CR : COMPTYPE_UNKNOWN;
    default:
      return COMPTYPE_UNKNOWN;
  }
}

int32_t DestOffsetOf(TJ2kComponentType type, uint32_t index, uint32_t count, OPJ_COLOR_SPACE space) {
  switch (type) {
    case COMPTYPE_R:
      return 2;
    case COMPTYPE_G:
    case COMPTYPE_CB:
      return 1;
    case COMPTYPE_B:
    case COMPTYPE_CR:
      return 0;
    case COMPTYPE_Y:
      return space == OPJ_CLRSPC_SYCC ? 2 : 0;
    case COMPTYPE_OPACITY:
      return 3;
    case COMPTYPE_UNKNOWN:
      break;
  }
  // Untyped: red, green, blue from the first three, the fourth byte from a fourth.
  if (count == 4) return index == 3 ? 3 : 2 - int32_t(index);
  return int32_t(count) - int32_t(index) - 1;
}

// ---- The work a codestream asks for (note 9) ---------------------------------

[[noreturn]] void Refused(const std::string& bound) {
  throw EJpeg2000Error("JPEG 2000 image refused: " + bound, bound);
}

// The coding of one tile-component: levels, code block and precinct sizes as
// exponents; layers come from COD only.
struct TJ2kCoding {
  uint32_t Levels = 0;
  uint32_t CodeBlockX = 4, CodeBlockY = 4;  // exponents less 2, as coded
  uint8_t PrecinctX[33], PrecinctY[33];
  TJ2kCoding() {
    std::fill(std::begin(PrecinctX), std::end(PrecinctX), uint8_t(15));
    std::fill(std::begin(PrecinctY), std::end(PrecinctY), uint8_t(15));
  }
};

struct TJ2kHeaderCoding {
  bool HasCod = false;
  TJ2kCoding Cod;
  uint32_t Layers = 1;
  std::vector<bool> HasCoc;
  std::vector<TJ2kCoding> Coc;
};

// A codestream in memory, or in the caller's stream read a window at a
// time. It counts the marker segments walked and the bytes passed over
// between them, as the codec walks and passes over them, against
// TJpeg2000Allowances.
class TCodestreamReader {
public:
  TCodestreamReader(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  TCodestreamReader(TStream& S, int64_t Start, uint64_t Size) : FData(nullptr), FSize(size_t(Size)), FSource(std::in_place, S, Start, Size) {}
  bool Has(size_t at, size_t n) const { return at <= FSize && n <= FSize - at; }
  uint32_t U8(size_t at) const {
    const uint8_t* p = Bytes(at, 1);
    return p ? p[0] : 0;
  }
  uint32_t U16(size_t at) const {
    const uint8_t* p = Bytes(at, 2);
    return p ? uint32_t(GetBE16(p)) : 0;
  }
  uint32_t U32(size_t at) const {
    const uint8_t* p = Bytes(at, 4);
    return p ? GetBE32(p) : 0;
  }
  void CountMarker() const {
    if (++FMarkers > Jpeg2000Allowances().MaxMarkers)
      Refused(Format("its headers hold more than %llu marker segments",
                     (unsigned long long)Jpeg2000Allowances().MaxMarkers));
  }
  void CountSkipped(uint64_t bytes) const {
    FSkipped += bytes;
    if (FSkipped > Jpeg2000Allowances().MaxSkippedBytes)
      Refused(Format("its headers hold more than %llu bytes outside any marker segment",
                     (unsigned long long)Jpeg2000Allowances().MaxSkippedBytes));
  }

private:
  const uint8_t* Bytes(size_t at, size_t n) const {
    if (!Has(at, n)) return nullptr;
    if (FData) return FData + at;
    TStreamSource& src = *FSource;
    if (at < src.WindowStart || at + n > src.WindowStart + src.Window.size()) {
      src.WindowStart = at;
      src.Window.resize(std::min<size_t>(kSourceWindow, FSize - at));
      src.Stream->SetPosition(src.Base + int64_t(at));
      const int64_t got = src.Stream->Read(src.Window.data(), int64_t(src.Window.size()));
      src.Window.resize(size_t(std::max<int64_t>(got, 0)));
      if (src.Window.size() < n) return nullptr;
    }
    return src.Window.data() + (at - src.WindowStart);
  }
  const uint8_t* FData;
  size_t FSize;
  mutable std::optional<TStreamSource> FSource;
  mutable uint64_t FMarkers = 0, FSkipped = 0;
};

// SPcod or SPcoc at `at` (Precincts: the style's bit for given sizes).
void ReadCodingStyle(const TCodestreamReader& r, size_t at, bool precincts, TJ2kCoding& c) {
  c.Levels = std::min<uint32_t>(r.U8(at), 32);
  c.CodeBlockX = r.U8(at + 1) & 0x0F;
  c.CodeBlockY = r.U8(at + 2) & 0x0F;
  for (uint32_t i = 0; i <= c.Levels; ++i) {
    const uint32_t v = precincts ? r.U8(at + 5 + i) : 0xFF;
    c.PrecinctX[i] = uint8_t(std::min<uint32_t>(v & 0x0F, 15));
    c.PrecinctY[i] = uint8_t(std::min<uint32_t>(v >> 4, 15));
  }
}

// A COD or COC marker segment whose body starts at `at`.
void ReadCodingMarker(const TCodestreamReader& r, uint32_t marker, size_t at, uint32_t components,
                      TJ2kHeaderCoding& h) {
  if (marker == 0xFF52) {
    const bool precincts = (r.U8(at) & 1) != 0;
    h.HasCod = true;
    h.Layers = std::max<uint32_t>(r.U16(at + 2), 1);
    ReadCodingStyle(r, at + 5, precincts, h.Cod);
  } else {
    const bool wide = components > 256;
    const uint32_t c = wide ? r.U16(at) : r.U8(at);
    const size_t next = at + (wide ? 2 : 1);
    if (c >= components) return;
    h.HasCoc[c] = true;
    ReadCodingStyle(r, next + 1, (r.U8(next) & 1) != 0, h.Coc[c]);
  }
}

// The markers the codec reads by their length. It passes over any other
// two bytes at a time, up to the next of these.
bool KnownMarker(uint32_t m) {
  switch (m) {
    case 0xFF50: case 0xFF51: case 0xFF52: case 0xFF53: case 0xFF55: case 0xFF57: case 0xFF58: case 0xFF59:
    case 0xFF5C: case 0xFF5D: case 0xFF5E: case 0xFF5F: case 0xFF60: case 0xFF61: case 0xFF63: case 0xFF64:
    case 0xFF74: case 0xFF75: case 0xFF77: case 0xFF78: case 0xFF90: case 0xFF91: case 0xFF93: case 0xFFD9:
      return true;
    default:
      return false;
  }
}

// Where the codec goes on from the marker at `at`, as it does.
size_t NextMarker(const TCodestreamReader& r, size_t at) {
  r.CountMarker();
  if (KnownMarker(r.U16(at))) return at + 2 + r.U16(at + 2);
  const size_t from = at;
  for (at += 2; r.Has(at, 2) && !KnownMarker(r.U16(at));) {
    at += 2;
    if (((at - from) & 0xFFFF) == 0) r.CountSkipped(0x10000);
  }
  return at;
}

// The size the reader refuses, whoever reads it first: beyond the ceiling
// every reader checks (as a test may have lowered it), named in MiB, or in
// bytes when a lowered one is no whole number of MiB.
void CheckPictureSize(uint64_t w, uint64_t h, uint32_t components) {
  const uint32_t bitsPerPixel = components == 3 ? 24 : components == 4 ? 32 : 8;
  if (w > uint64_t(INT32_MAX) || h > uint64_t(INT32_MAX) || !readerbudgets::WithinPictureCeiling(w, h, bitsPerPixel)) {
    const readerbudgets::TPictureCeiling& c = readerbudgets::PictureCeilingInForce();
    const bool mib = c.Bytes % (uint64_t(1) << 20) == 0;
    Refused(Format("the picture of %llu x %llu pixels is larger than the largest one read (%llu pixels, %llu %s)",
                   (unsigned long long)w, (unsigned long long)h, (unsigned long long)c.Pixels,
                   (unsigned long long)(mib ? c.Bytes >> 20 : c.Bytes), mib ? "MiB" : "bytes"));
  }
}
std::string TooManySamples(uint64_t samples) {
  return Format("its components hold %llu samples, more than the largest picture has (%llu)",
                (unsigned long long)samples, (unsigned long long)kMaxSamples);
}

uint64_t CeilShift(uint64_t v, uint32_t s) { return s >= 63 ? (v ? 1 : 0) : (v + (uint64_t(1) << s) - 1) >> s; }

struct TJ2kCounts {
  uint64_t Precincts = 0, CodeBlocks = 0, Packets = 0;
};

uint64_t FloorShift(uint64_t v, uint32_t s) { return s >= 64 ? 0 : v >> s; }

// The code blocks of a band [x0, x1) x [y0, y1) of code blocks 2^cx x 2^cy.
// Precinct bounds fall on code block bounds, so the band's code blocks are
// the cells of the code block grid it meets.
uint64_t CodeBlocksOf(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, uint32_t cx, uint32_t cy) {
  if (x1 <= x0 || y1 <= y0) return 0;
  return (CeilShift(x1, cx) - FloorShift(x0, cx)) * (CeilShift(y1, cy) - FloorShift(y0, cy));
}

// The precincts, code blocks and packets of the tile-component [x0, x1) x
// [y0, y1) (in its component's samples), laid out as the codec lays them.
void CountTileComponent(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, const TJ2kCoding& c, uint32_t Layers,
                        TJ2kCounts& n) {
  for (uint32_t res = 0; res <= c.Levels; ++res) {
    const uint32_t level = c.Levels - res;
    const uint64_t rx0 = CeilShift(x0, level), ry0 = CeilShift(y0, level);
    const uint64_t rx1 = CeilShift(x1, level), ry1 = CeilShift(y1, level);
    if (rx1 <= rx0 || ry1 <= ry0) continue;
    const uint32_t px = c.PrecinctX[res], py = c.PrecinctY[res];
    const uint64_t precincts = (CeilShift(rx1, px) - FloorShift(rx0, px)) * (CeilShift(ry1, py) - FloorShift(ry0, py));
    n.Precincts += precincts;
    n.Packets += precincts * Layers;
    // Code blocks stay inside a precinct, which a band halves beyond the
    // lowest resolution.
    const uint32_t bandPx = res == 0 ? px : (px > 0 ? px - 1 : 0);
    const uint32_t bandPy = res == 0 ? py : (py > 0 ? py - 1 : 0);
    const uint32_t cx = std::min(c.CodeBlockX + 2, bandPx), cy = std::min(c.CodeBlockY + 2, bandPy);
    if (res == 0) {
      n.CodeBlocks += CodeBlocksOf(rx0, ry0, rx1, ry1, cx, cy);
      continue;
    }
    // The high-pass bands: offset by half a sample of the level above in x,
    // in y, or in both.
    const uint64_t half = level >= 63 ? 0 : uint64_t(1) << level;
    auto bandStart = [&](uint64_t v, bool high) {
      return high ? (v > half ? CeilShift(v - half, level + 1) : 0) : CeilShift(v, level + 1);
    };
    for (int b = 1; b <= 3; ++b) {
      const bool hx = (b & 1) != 0, hy = (b & 2) != 0;
      n.CodeBlocks += CodeBlocksOf(bandStart(x0, hx), bandStart(y0, hy), bandStart(x1, hx), bandStart(y1, hy), cx, cy);
    }
  }
}

void CheckCount(uint64_t count, uint64_t samples, uint64_t perSamples, uint64_t floor, const char* what) {
  const uint64_t allowed = std::max(floor, samples / perSamples);
  if (count > allowed)
    Refused(Format("%llu %s for %llu samples, more than one per %llu (at least %llu allowed)",
                   (unsigned long long)count, what, (unsigned long long)samples, (unsigned long long)perSamples,
                   (unsigned long long)floor));
}

// Refuses a codestream whose structure would cost the codec far more than
// its picture (note 9). Codestreams it cannot read are left to the codec.
// A picture beyond the reader's size is refused as the reader refuses it
// after the codec's reading (Sized), or left unchecked for a caller that
// bounds the picture's memory itself.
TJ2kCounts CheckCodestreamBudget(const TCodestreamReader& r, bool Sized = true) {
  if (r.U16(0) != 0xFF4F) return {};
  const size_t sizMarker = KnownMarker(r.U16(2)) ? 2 : NextMarker(r, 2);
  if (r.U16(sizMarker) != 0xFF51) return {};
  const size_t siz = sizMarker + 2;
  const uint64_t x1 = r.U32(siz + 4), y1 = r.U32(siz + 8), x0 = r.U32(siz + 12), y0 = r.U32(siz + 16);
  const uint64_t tw = r.U32(siz + 20), th = r.U32(siz + 24), tx0 = r.U32(siz + 28), ty0 = r.U32(siz + 32);
  const uint32_t components = r.U16(siz + 36);
  if (x1 <= x0 || y1 <= y0 || tw == 0 || th == 0 || components == 0 || tx0 > x0 || ty0 > y0) return {};
  if (!r.Has(siz + 38, 3 * size_t(components))) return {};
  // No count below can overflow within the reader's size.
  const uint64_t w = x1 - x0, h = y1 - y0;
  if (!Sized && (w > uint64_t(INT32_MAX) || h > uint64_t(INT32_MAX) || w * h > kMaxPicturePixels)) return {};
  CheckPictureSize(w, h, components);
  std::vector<uint32_t> dx(components), dy(components);
  uint64_t samples = 0;
  for (uint32_t c = 0; c < components; ++c) {
    dx[c] = std::max<uint32_t>(r.U8(siz + 39 + 3 * c), 1);
    dy[c] = std::max<uint32_t>(r.U8(siz + 40 + 3 * c), 1);
    samples += ((x1 + dx[c] - 1) / dx[c] - (x0 + dx[c] - 1) / dx[c]) * ((y1 + dy[c] - 1) / dy[c] - (y0 + dy[c] - 1) / dy[c]);
    if (samples > kMaxSamples) {
      if (!Sized) return {};
      Refused(TooManySamples(samples));
    }
  }
  const uint64_t across = (x1 - tx0 + tw - 1) / tw, down = (y1 - ty0 + th - 1) / th;
  if (across > (uint64_t(1) << 24) || down > (uint64_t(1) << 24))
    Refused(Format("%llu x %llu tiles", (unsigned long long)across, (unsigned long long)down));
  {
    // As many as tiles of the smallest side normal encoders write make, a
    // row and a column more for a grid that starts before the picture.
    const uint64_t side = readerbudgets::kJpeg2000SmallestTileSide;
    const uint64_t allowed = std::max<uint64_t>(kJpeg2000MinTileComponents,
                                                ((w + side - 1) / side + 1) * ((h + side - 1) / side + 1) * components);
    if (across * down * components > allowed)
      Refused(Format("%llu tile-components for %llu samples, more than tiles of %llu x %llu make (%llu)",
                     (unsigned long long)(across * down * components), (unsigned long long)samples,
                     (unsigned long long)side, (unsigned long long)side, (unsigned long long)allowed));
  }
  const uint32_t tiles = uint32_t(across * down);

  // The main header, then each tile-part header.
  TJ2kHeaderCoding main;
  main.HasCoc.assign(components, false);
  main.Coc.resize(components);
  std::vector<TJ2kHeaderCoding> tileCoding(tiles);
  std::vector<bool> tileHas(tiles, false);
  size_t at = siz + r.U16(siz);
  TJ2kHeaderCoding* header = &main;
  for (;;) {
    if (!r.Has(at, 4)) break;
    const uint32_t marker = r.U16(at);
    if (marker == 0xFF90) {  // SOT: a tile-part header follows
      const uint32_t tile = r.U16(at + 4), length = r.U32(at + 6);
      if (tile >= tiles) break;
      if (!tileHas[tile]) {
        tileHas[tile] = true;
        tileCoding[tile].HasCoc.assign(components, false);
        tileCoding[tile].Coc.resize(components);
      }
      header = &tileCoding[tile];
      const size_t start = at;
      at = NextMarker(r, at);
      // Its markers up to SOD; the next tile-part starts Psot bytes on.
      while (r.Has(at, 4) && r.U16(at) != 0xFF93) {
        const uint32_t m = r.U16(at);
        if (m == 0xFF52 || m == 0xFF53) ReadCodingMarker(r, m, at + 4, components, *header);
        at = NextMarker(r, at);
      }
      if (length == 0) break;
      at = start + length;
      continue;
    }
    if ((marker & 0xFF00) != 0xFF00 || marker == 0xFFD9) break;
    if (marker == 0xFF52 || marker == 0xFF53) ReadCodingMarker(r, marker, at + 4, components, main);
    at = NextMarker(r, at);
  }

  TJ2kCounts counts;
  for (uint32_t t = 0; t < tiles; ++t) {
    const uint64_t p = t % across, q = t / across;
    const uint64_t left = std::max(tx0 + p * tw, x0), right = std::min(tx0 + (p + 1) * tw, x1);
    const uint64_t top = std::max(ty0 + q * th, y0), bottom = std::min(ty0 + (q + 1) * th, y1);
    if (right <= left || bottom <= top) continue;
    const TJ2kHeaderCoding* tile = tileHas[t] ? &tileCoding[t] : nullptr;
    const uint32_t layers = tile && tile->HasCod ? tile->Layers : main.Layers;
    for (uint32_t c = 0; c < components; ++c) {
      const TJ2kCoding& coding = tile && tile->HasCoc[c] ? tile->Coc[c]
                                 : tile && tile->HasCod  ? tile->Cod
                                 : main.HasCoc[c]        ? main.Coc[c]
                                                         : main.Cod;
      CountTileComponent((left + dx[c] - 1) / dx[c], (top + dy[c] - 1) / dy[c], (right + dx[c] - 1) / dx[c],
                         (bottom + dy[c] - 1) / dy[c], coding, layers, counts);
    }
  }
  CheckCount(counts.Precincts, samples, kJpeg2000SamplesPerPrecinct, kJpeg2000MinPrecincts, "precincts");
  CheckCount(counts.CodeBlocks, samples, kJpeg2000SamplesPerCodeBlock, kJpeg2000MinCodeBlocks, "code blocks");
  CheckCount(counts.Packets, samples, kJpeg2000SamplesPerPacket, kJpeg2000MinPackets, "packets (precincts times layers)");
  return counts;
}

// Where the bands of rows of a decoding end (note 10): one band, the whole
// picture, when its samples fit the codec's allowance; else bands of
// about kJpeg2000BandBytes of the codec's samples, all decoded by one codec
// when the codestream has one tile (the codec keeps its coded data and
// decodes only the code blocks each band needs), else each band by a codec
// of its own, its rows whole rows of tiles so that no tile is decoded
// twice.
struct TJ2kBands {
  bool Banded = false;
  bool OneCodec = false;
  uint64_t Height = 0, Rows = 0;
  // Tile rows: the grid's first row and height, relative to the picture.
  bool TileRows = false;
  int64_t GridTop = 0;
  // Several tiles of at most kJpeg2000TileRowBytes of the codec's samples
  // each, decoded one at a time (note 11).
  bool ByTile = false;
  uint64_t TileHeight = 0;
  // What the heap keeps while the bands are decoded.
  uint64_t HeapKept = 0;
  // The codecs' passes over the picture: one a band.
  uint64_t Count() const {
    uint64_t n = 0;
    for (uint64_t top = 0; top < Height; top = Bottom(top)) ++n;
    return n;
  }
  uint64_t Bottom(uint64_t top) const {
    if (!Banded) return Height;
    if (!TileRows) return std::min(Height, top + Rows);
    const uint64_t tilesDone = uint64_t(int64_t(top) - GridTop) / TileHeight;
    const uint64_t tiles = std::max<uint64_t>(1, Rows / TileHeight);
    return std::min<uint64_t>(Height, uint64_t(GridTop + int64_t((tilesDone + tiles) * TileHeight)));
  }
};

TJ2kBands BandsOf(opj_codec_t& codec, bool plain, bool mapped, uint64_t samples, uint64_t height, OPJ_UINT32 first,
                  uint32_t components, const TJ2kCounts& counts) {
  const uint64_t packets = counts.Packets;
  using namespace readerbudgets;
  TJ2kBands bands;
  bands.Height = height;
  const uint64_t wholeDecodeBytes = Jpeg2000Allowances().WholeDecodeBytes;
  if (!plain || samples * sizeof(OPJ_INT32) <= wholeDecodeBytes) return bands;
  bands.Banded = true;
  const uint64_t rowBytes = samples / height * sizeof(OPJ_INT32);
  const uint64_t bandBytes = std::max(std::min(kJpeg2000BandBytes, wholeDecodeBytes / 8),
                                      samples * sizeof(OPJ_INT32) / kJpeg2000BandShare);
  bands.Rows = std::max<uint64_t>(kJpeg2000BandAlignment,
                                  bandBytes / rowBytes / kJpeg2000BandAlignment * kJpeg2000BandAlignment);
  // No more than the codec's samples of the whole picture.
  // The codec's records of the whole tile: an eighth of a byte a sample, or
  // its code blocks' and precincts' when more.
  const uint64_t records = std::max(samples / 8, counts.CodeBlocks * kJpeg2000CodeBlockHeapBytes +
                                                     counts.Precincts * kJpeg2000PrecinctHeapBytes);
  auto heapKept = [&](uint64_t rows) {
    return std::min(kJpeg2000BandHeapRatio * (rows + kJpeg2000BandMarginRows) * rowBytes + records,
                    samples * sizeof(OPJ_INT32)) +
           kJpeg2000HeapAllowance;
  };
  bands.HeapKept = heapKept(bands.Rows);
  opj_codestream_info_v2_t* info = opj_get_cstr_info(&codec);
  if (!info) return bands;
  const uint64_t tiles = uint64_t(info->tw) * info->th;
  const uint64_t tileHeight = info->tdy;
  const uint64_t tileWidth = info->tdx;
  const int64_t gridTop = int64_t(info->ty0) - int64_t(first);
  opj_destroy_cstr_info(&info);
  const uint64_t width = std::max<uint64_t>(samples / height / std::max<uint32_t>(components, 1), 1);
  const uint64_t tileBytes = std::min(tileWidth, width) * std::min(tileHeight, height) * (rowBytes / width);
  // A JP2 header's palette or channel definitions change the image the
  // codec decodes into, which its next band cannot take: a codec a band.
  if (tiles <= 1 && !mapped) {
    bands.OneCodec = true;
    // Each band reads every packet again: bands of up to
    // kJpeg2000WholeDecodeBytes of samples, as few as keep the packets read
    // within kJpeg2000MaxPacketReads.
    if (packets > 0 && bands.Count() * packets > kJpeg2000MaxPacketReads) {
      const uint64_t fewest = (samples * sizeof(OPJ_INT32) + wholeDecodeBytes - 1) / wholeDecodeBytes;
      const uint64_t count = std::max<uint64_t>({fewest, kJpeg2000MaxPacketReads / packets, 1});
      const uint64_t rows = (height + count - 1) / count;
      bands.Rows = std::max(bands.Rows, (rows + kJpeg2000BandAlignment - 1) / kJpeg2000BandAlignment * kJpeg2000BandAlignment);
      bands.HeapKept = heapKept(bands.Rows);
    }
    // And sets up every code block again for each band: as few bands as
    // keep that within kJpeg2000MaxCodeBlockReads.
    if (counts.CodeBlocks > 0 && bands.Count() * counts.CodeBlocks > kJpeg2000MaxCodeBlockReads) {
      const uint64_t fewest = (samples * sizeof(OPJ_INT32) + wholeDecodeBytes - 1) / wholeDecodeBytes;
      const uint64_t count = std::max<uint64_t>({fewest, kJpeg2000MaxCodeBlockReads / counts.CodeBlocks, 1});
      const uint64_t rows = (height + count - 1) / count;
      bands.Rows = std::max(bands.Rows, (rows + kJpeg2000BandAlignment - 1) / kJpeg2000BandAlignment * kJpeg2000BandAlignment);
      bands.HeapKept = heapKept(bands.Rows);
    }
  } else if (tileHeight > 0 && gridTop <= 0 && tileHeight * rowBytes <= kJpeg2000TileRowBytes) {
    bands.TileRows = true;
    bands.GridTop = gridTop;
    bands.TileHeight = tileHeight;
  }
  // A codec of its own for each band reads the records of every tile:
  // bands of up to kJpeg2000WholeDecodeBytes of samples, as few as keep the
  // tile records read within kJpeg2000MaxTileReads (used where the tiles
  // cannot be decoded one at a time, note 11).
  if (tiles > 1 && bands.Count() * tiles > kJpeg2000MaxTileReads) {
    const uint64_t fewest = (samples * sizeof(OPJ_INT32) + wholeDecodeBytes - 1) / wholeDecodeBytes;
    const uint64_t count = std::max<uint64_t>({fewest, kJpeg2000MaxTileReads / tiles, 1});
    const uint64_t rows = (height + count - 1) / count;
    bands.Rows = std::max(bands.Rows, (rows + kJpeg2000BandAlignment - 1) / kJpeg2000BandAlignment * kJpeg2000BandAlignment);
    bands.HeapKept = heapKept(bands.Rows);
  }
  if (bands.TileRows) bands.HeapKept = heapKept(std::max<uint64_t>(1, bands.Rows / tileHeight) * tileHeight);
  if (tiles > 1 && tileBytes <= kJpeg2000TileRowBytes && !mapped) {
    bands.ByTile = true;
    bands.HeapKept = std::max(bands.HeapKept, std::min(kJpeg2000BandHeapRatio * tileBytes + records,
                                                       samples * sizeof(OPJ_INT32)) +
                                                  kJpeg2000HeapAllowance);
  }
  return bands;
}

// One codec reading a whole codestream from memory, its header read.
struct TJ2kDecoder {
  TCodecMessages Messages;
  TCodecPtr Codec;
  TStreamSource Source;
  TOpjStreamPtr Stream;
  TImagePtr Image;
  TJ2kDecoder(int32_t Type, TStream& S, int64_t Start, int64_t End)
      : Source(S, Start, uint64_t(std::max<int64_t>(End - Start, 0))) {
    Codec.reset(opj_create_decompress(Type == 1 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!Codec) DecodingFailed("no decoder");
    Quieten(Codec.get(), Messages);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(Codec.get(), &parameters)) DecodingFailed(Messages.LastError);
    // A one-byte buffer makes the codec read exactly what it consumes, so the
    // stream can be left right after it.
    Stream.reset(opj_stream_create(1, OPJ_TRUE));
    if (!Stream) DecodingFailed("no stream");
    opj_stream_set_user_data(Stream.get(), &Source, nullptr);
    opj_stream_set_user_data_length(Stream.get(), Source.Size);
    opj_stream_set_read_function(Stream.get(), SourceRead);
    opj_stream_set_skip_function(Stream.get(), SourceSkip);
    opj_stream_set_seek_function(Stream.get(), SourceSeek);
    opj_image_t* raw = nullptr;
    const bool headerRead = opj_read_header(Stream.get(), Codec.get(), &raw);
    Image.reset(raw);
    if (!headerRead || !Image) DecodingFailed(Messages.LastError);
  }
};

// Refuses headers the reader cannot or should not allocate for.
void CheckDecodable(const opj_image_t& image) {
  if (image.x1 <= image.x0 || image.y1 <= image.y0 || image.numcomps == 0)
    DecodingFailed("the image has no pixels");
  const uint64_t w = image.x1 - image.x0, h = image.y1 - image.y0;
  CheckPictureSize(w, h, image.numcomps);
  uint64_t samples = 0;
  for (uint32_t c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    if (comp.dx == 0 || comp.dy == 0 || comp.prec == 0 || comp.prec > 31)
      DecodingFailed(Format("component %u has no usable sampling or precision", c));
    samples += (w + comp.dx - 1) / comp.dx * ((h + comp.dy - 1) / comp.dy);
  }
  if (samples > kMaxSamples) Refused(TooManySamples(samples));
}

// Writes one component into its byte of every pixel it covers.
// Rows Top to Bottom of the image: a band decoded alone (its samples start
// at row Top), or the whole picture.
void PlaceComponent(TDIB& dib, const opj_image_comp_t& comp, const TChannelInfo& info, int32_t bytesPerPixel,
                    int64_t Top, int64_t Bottom) {
  const int64_t width = dib.Width(), height = Bottom;
  const int64_t dx = comp.dx, dy = comp.dy;
  const int64_t cols = std::min<int64_t>(comp.w, (width + dx - 1) / dx);
  const int64_t rows = std::min<int64_t>(comp.h, (height - Top + dy - 1) / dy);
  const int32_t shift = info.Shift;
  const int64_t maxValue = info.MaxValue;
  const bool eightBit = comp.prec == 8;
  // Neither subsampled nor scaled, the usual component: one byte a sample.
  if (dx == 1 && dy == 1 && eightBit) {
    for (int64_t i = 0; i < rows; ++i) {
      const OPJ_INT32* samples = comp.data + i * int64_t(comp.w);
      uint8_t* out = dib.ScanLine(int32_t(Top + i)) + info.DestOffset;
      for (int64_t j = 0; j < cols; ++j, out += bytesPerPixel) *out = uint8_t(int64_t(samples[j]) + shift);
    }
    return;
  }
  // Chroma halved across, as 4:2:2 and 4:2:0 pictures hold it: a sample a
  // pair of pixels, the last pixel of an odd row alone.
  if (dx == 2 && eightBit) {
    const int64_t pairs = std::min(cols, width / 2);
    for (int64_t i = 0; i < rows; ++i) {
      const OPJ_INT32* samples = comp.data + i * int64_t(comp.w);
      const int64_t yEnd = std::min(height, Top + (i + 1) * dy);
      for (int64_t y = Top + i * dy; y < yEnd; ++y) {
        uint8_t* out = dib.ScanLine(int32_t(y)) + info.DestOffset;
        for (int64_t j = 0; j < pairs; ++j, out += 2 * bytesPerPixel) {
          const uint8_t byte = uint8_t(int64_t(samples[j]) + shift);
          out[0] = byte;
          out[bytesPerPixel] = byte;
        }
        if (pairs < cols) *out = uint8_t(int64_t(samples[pairs]) + shift);
      }
    }
    return;
  }
  for (int64_t i = 0; i < rows; ++i) {
    const OPJ_INT32* samples = comp.data + i * int64_t(comp.w);
    const int64_t yEnd = std::min(height, Top + (i + 1) * dy);
    for (int64_t y = Top + i * dy; y < yEnd; ++y) {
      uint8_t* row = dib.ScanLine(int32_t(y)) + info.DestOffset;
      for (int64_t j = 0; j < cols; ++j) {
        const int64_t v = int64_t(samples[j]) + shift;
        const uint8_t byte = eightBit ? uint8_t(v) : uint8_t(v * 255 / maxValue);
        const int64_t xEnd = std::min(width, (j + 1) * dx);
        for (int64_t x = j * dx; x < xEnd; ++x) row[x * bytesPerPixel] = byte;
      }
    }
  }
}

uint8_t ClampByte(Extended v) { return uint8_t(std::clamp<int64_t>(Round(v), 0, 255)); }

// Each byte of a sYCC pixel is Y plus a term of Cb and Cr (the formula's
// product, or for green its two products taken in turn), rounded half to
// even and clamped. Y being whole, that is Y plus the term rounded wherever
// the term lies further than a hair from a half, for the formula's own
// rounding errors stay below 1e-15; there the formula itself decides. So
// the terms are kept rounded (green's two as fixed-point numbers, whose sum
// lies within 2^-31 of theirs) and every byte is the formula's.
struct TSYCCTables {
  static constexpr int32_t kNearHalfMark = INT32_MIN;
  static constexpr int64_t kOne = int64_t(1) << 32, kHalf = kOne / 2, kHair = int64_t(1) << 12;
  Extended GreenCb[256], GreenCr[256];
  int32_t RedAdded[256], BlueAdded[256];            // [Cr], [Cb]; kNearHalfMark near a half
  int64_t GreenCbTaken[256], GreenCrTaken[256];     // in units of 2^-32
  static int32_t Rounded(Extended term) {
    return std::fabs(term - std::floor(term) - 0.5L) < 1e-9L ? kNearHalfMark : int32_t(std::floor(term + 0.5L));
  }
  static uint8_t Clamped(int32_t v) { return uint8_t(std::clamp<int32_t>(v, 0, 255)); }
  TSYCCTables() {
    for (int32_t v = 0; v < 256; ++v) {
      const Extended c = Extended(v) - 128;
      GreenCb[v] = 0.34414L * c;
      GreenCr[v] = 0.71414L * c;
      RedAdded[v] = Rounded(1.402L * c);
      BlueAdded[v] = Rounded(1.772L * c);
      GreenCbTaken[v] = std::llround(GreenCb[v] * Extended(kOne));
      GreenCrTaken[v] = std::llround(GreenCr[v] * Extended(kOne));
    }
  }
  uint8_t Red(uint8_t Y, uint8_t Cr) const {
    const int32_t added = RedAdded[Cr];
    return added != kNearHalfMark ? Clamped(Y + added) : ClampByte(Extended(Y) + 1.402L * (Extended(Cr) - 128));
  }
  uint8_t Blue(uint8_t Y, uint8_t Cb) const {
    const int32_t added = BlueAdded[Cb];
    return added != kNearHalfMark ? Clamped(Y + added) : ClampByte(Extended(Y) + 1.772L * (Extended(Cb) - 128));
  }
  static bool NearHalf(int64_t Taken) { return std::abs((Taken & (kOne - 1)) - kHalf) < kHair; }
  uint8_t Green(uint8_t Y, uint8_t Cb, uint8_t Cr) const {
    const int64_t taken = GreenCbTaken[Cb] + GreenCrTaken[Cr];
    if (NearHalf(taken)) return ClampByte(Extended(Y) - GreenCb[Cb] - GreenCr[Cr]);
    return Clamped(Y - int32_t((taken + kHalf) >> 32));
  }
};

const TSYCCTables& SYCCTables() {
  static const TSYCCTables tables;
  return tables;
}

// Rows Top to Bottom, their bytes placed as Y, Cb and Cr, turned to RGB.
void SYCCToRGB(TDIB& dib, int32_t bytesPerPixel, int64_t Top, int64_t Bottom) {
  const TSYCCTables& tables = SYCCTables();
  const int32_t width = int32_t(dib.Width());
  for (int64_t y = Top; y < Bottom; ++y) {
    uint8_t* p = dib.ScanLine(int32_t(y));
    for (int32_t x = 0; x < width; ++x, p += bytesPerPixel) {
      const uint8_t Y = p[2], cb = p[1], cr = p[0];
      p[2] = tables.Red(Y, cr);
      p[1] = tables.Green(Y, cb, cr);
      p[0] = tables.Blue(Y, cb);
    }
  }
}

// The terms of one chroma sample, taken once for the pixels that share it
// (a row of them at a time); a sample with a term near a half is left to
// the formula.
struct TSYCCTerms {
  std::vector<int32_t> Red, Green, Blue;  // added, taken, added
  std::vector<uint8_t> Cb, Cr, Formula;
  explicit TSYCCTerms(size_t Count) : Red(Count), Green(Count), Blue(Count), Cb(Count), Cr(Count), Formula(Count) {}
};

template <int64_t Across>
void PlaceSYCCRows(TDIB& dib, const opj_image_t& image, const std::vector<TChannelInfo>& channels, int64_t Top,
                   int64_t Bottom, int64_t Down) {
  const TSYCCTables& tables = SYCCTables();
  const opj_image_comp_t &luma = image.comps[0], &blue = image.comps[1], &red = image.comps[2];
  const int64_t width = dib.Width(), chromaWidth = (width + Across - 1) / Across;
  const int32_t ys = channels[0].Shift, bs = channels[1].Shift, rs = channels[2].Shift;
  TSYCCTerms terms{size_t(chromaWidth)};
  int64_t termsRow = -1;
  for (int64_t i = 0; i < Bottom - Top; ++i) {
    if (i / Down != termsRow) {
      termsRow = i / Down;
      const OPJ_INT32* b = blue.data + termsRow * int64_t(blue.w);
      const OPJ_INT32* r = red.data + termsRow * int64_t(red.w);
      for (int64_t j = 0; j < chromaWidth; ++j) {
        const uint8_t cb = uint8_t(int64_t(b[j]) + bs), cr = uint8_t(int64_t(r[j]) + rs);
        const int64_t taken = tables.GreenCbTaken[cb] + tables.GreenCrTaken[cr];
        terms.Cb[j] = cb;
        terms.Cr[j] = cr;
        terms.Red[j] = tables.RedAdded[cr];
        terms.Blue[j] = tables.BlueAdded[cb];
        terms.Green[j] = int32_t((taken + TSYCCTables::kHalf) >> 32);
        terms.Formula[j] = terms.Red[j] == TSYCCTables::kNearHalfMark ||
                           terms.Blue[j] == TSYCCTables::kNearHalfMark || TSYCCTables::NearHalf(taken);
      }
    }
    const OPJ_INT32* y = luma.data + i * int64_t(luma.w);
    uint8_t* p = dib.ScanLine(int32_t(Top + i));
    for (int64_t x = 0; x < width; ++x, p += 3) {
      const int64_t j = x / Across;
      const uint8_t Y = uint8_t(int64_t(y[x]) + ys);
      if (!terms.Formula[j]) {
        p[2] = TSYCCTables::Clamped(Y + terms.Red[j]);
        p[1] = TSYCCTables::Clamped(Y - terms.Green[j]);
        p[0] = TSYCCTables::Clamped(Y + terms.Blue[j]);
      } else {
        p[2] = tables.Red(Y, terms.Cr[j]);
        p[1] = tables.Green(Y, terms.Cb[j], terms.Cr[j]);
        p[0] = tables.Blue(Y, terms.Cb[j]);
      }
    }
  }
}

// A 24-bit sYCC picture's rows Top to Bottom straight from its samples, in
// one pass: every byte as placing the samples (PlaceComponent) and turning
// them to RGB would make it. False, with nothing written, for any other
// layout: chroma not halved across or whole, 8 bits or not, or components
// that do not cover the rows.
bool PlaceSYCC(TDIB& dib, const opj_image_t& image, const std::vector<TChannelInfo>& channels, int64_t Top,
               int64_t Bottom) {
  if (image.numcomps < 3 || channels.size() != 3 || channels[0].DestOffset != 2 || channels[1].DestOffset != 1 ||
      channels[2].DestOffset != 0)
    return false;
  const opj_image_comp_t &luma = image.comps[0], &blue = image.comps[1], &red = image.comps[2];
  if (luma.prec != 8 || blue.prec != 8 || red.prec != 8 || luma.dx != 1 || luma.dy != 1 || blue.dx != red.dx ||
      blue.dy != red.dy || (blue.dx != 1 && blue.dx != 2) || blue.dy == 0)
    return false;
  const int64_t width = dib.Width(), rows = Bottom - Top, across = blue.dx, down = blue.dy;
  const int64_t chromaWidth = (width + across - 1) / across, chromaRows = (rows + down - 1) / down;
  if (luma.w < width || luma.h < rows || blue.w < chromaWidth || red.w < chromaWidth || blue.h < chromaRows ||
      red.h < chromaRows)
    return false;
  if (across == 1)
    PlaceSYCCRows<1>(dib, image, channels, Top, Bottom, down);
  else
    PlaceSYCCRows<2>(dib, image, channels, Top, Bottom, down);
  return true;
}

// Note 12: refuses a JP2 file with more than the allowance of boxes before
// its codestream, the boxes of its header and of their resolution box
// counted too: each costs the codec and our walks a read. The position is
// left anywhere.
void CountJP2Boxes(TStream& s, int64_t Start, int64_t End) {
  const uint64_t allowed = Jpeg2000Allowances().MaxBoxes;
  uint64_t count = 0;
  auto walk = [&](int64_t from, int64_t to, auto& self, int depth) -> bool {
    for (int64_t pos = from; pos + 8 <= to;) {
      s.SetPosition(pos);
      uint32_t type;
      int32_t headerBytes;
      int64_t payload;
      bool toEnd;
      if (!ReadJP2BoxHeader(s, type, headerBytes, payload, &toEnd) || payload < 0) return false;
      if (++count > allowed)
        Refused(Format("the file holds more than %llu boxes before its codestream", (unsigned long long)allowed));
      const int64_t payloadEnd = toEnd ? to : pos + headerBytes + payload;
      if (depth == 0 && type == JP2BoxType('j', 'p', '2', 'c')) return true;
      if ((depth == 0 && type == kJP2Box_jp2h) || (depth == 1 && type == kJP2Box_res))
        self(pos + headerBytes, std::min(payloadEnd, to), self, depth + 1);
      if (toEnd) return false;
      pos = payloadEnd;
    }
    return false;
  };
  walk(Start, End, walk, 0);
}

// Whether the JP2 file in [Start, End) of the stream holds a palette, a
// component mapping or channel definitions in its header: the codec applies
// them to a whole decoding only (note 11). The position is left anywhere.
bool HasChannelBoxes(TStream& s, int64_t Start, int64_t End) {
  TBoxSpan jp2h, found;
  if (!FindBox(s, Start, End, kJP2Box_jp2h, jp2h)) return false;
  for (const uint32_t type : {JP2BoxType('p', 'c', 'l', 'r'), JP2BoxType('c', 'm', 'a', 'p'), JP2BoxType('c', 'd', 'e', 'f')})
    if (FindBox(s, jp2h.PayloadStart, jp2h.PayloadEnd, type, found)) return true;
  return false;
}

// The colour space a whole decoding of the JP2 file in [Start, End) of the
// stream gives its image: the codec takes it from the header's first colour
// box (an enumerated space) only when it decodes the whole picture, and
// leaves the header's image unspecified. The position is left anywhere.
OPJ_COLOR_SPACE JP2ColourSpace(TStream& s, int64_t Start, int64_t End) {
  TBoxSpan jp2h, colr;
  if (!FindBox(s, Start, End, kJP2Box_jp2h, jp2h)) return OPJ_CLRSPC_UNKNOWN;
  if (!FindBox(s, jp2h.PayloadStart, jp2h.PayloadEnd, JP2BoxType('c', 'o', 'l', 'r'), colr)) return OPJ_CLRSPC_UNKNOWN;
  uint8_t b[7];
  s.SetPosition(colr.PayloadStart);
  if (colr.PayloadEnd - colr.PayloadStart < 7 || s.Read(b, 7) != 7 || b[0] != 1) return OPJ_CLRSPC_UNKNOWN;
  switch (GetBE32(b + 3)) {
    case 16:
      return OPJ_CLRSPC_SRGB;
    case 17:
      return OPJ_CLRSPC_GRAY;
    case 18:
      return OPJ_CLRSPC_SYCC;
    case 24:
      return OPJ_CLRSPC_EYCC;
    case 12:
      return OPJ_CLRSPC_CMYK;
    default:
      return OPJ_CLRSPC_UNKNOWN;
  }
}

// Sample I of a tile as the codec hands it over (opj_decode_tile_data):
// 1, 2 or 4 bytes a sample by its precision, signed as the component is.
int64_t TileSample(const uint8_t* p, uint32_t bytes, bool sgnd, size_t i) {
  if (bytes == 1) return sgnd ? int64_t(int8_t(p[i])) : int64_t(p[i]);
  if (bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return sgnd ? int64_t(int16_t(v)) : int64_t(v);
  }
  int32_t v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

// Each byte of a decoded component's sample, as PlaceComponent makes it.
uint8_t SampleByte(int64_t sample, const TChannelInfo& info, bool eightBit) {
  const int64_t v = sample + info.Shift;
  return eightBit ? uint8_t(v) : uint8_t(v * 255 / info.MaxValue);
}

// Note 11: the tiles of a picture whose components are neither subsampled
// nor mapped by a JP2 header, decoded one at a time by the codec that read
// the header, each placed where it lies. A tile the codestream lacks is
// zero samples, as in a whole decoding; sYCC is turned to RGB tile by tile.
void DecodeTileByTile(TDIB& dib, TJ2kDecoder& d, const std::vector<TChannelInfo>& channels, int32_t bytesPerPixel,
                      bool sycc) {
  const opj_image_t& image = *d.Image;
  const uint32_t count = image.numcomps;
  std::vector<uint32_t> sampleBytes(count);
  for (uint32_t c = 0; c < count; ++c) {
    const uint32_t b = (image.comps[c].prec + 7) / 8;
    sampleBytes[c] = b == 3 ? 4 : b;
  }
  const int64_t width = dib.Width(), height = dib.Height();
  auto toRgb = [&](int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (!sycc) return;
    const TSYCCTables& tables = SYCCTables();
    for (int64_t y = top; y < bottom; ++y) {
      uint8_t* p = dib.ScanLine(int32_t(y)) + left * bytesPerPixel;
      for (int64_t x = left; x < right; ++x, p += bytesPerPixel) {
        const uint8_t Y = p[2], cb = p[1], cr = p[0];
        p[2] = tables.Red(Y, cr);
        p[1] = tables.Green(Y, cb, cr);
        p[0] = tables.Blue(Y, cb);
      }
    }
  };
  // Zero samples everywhere first where they are not zero bytes.
  bool zeroBytes = !sycc;
  for (const TChannelInfo& info : channels) zeroBytes = zeroBytes && info.Shift == 0;
  if (!zeroBytes) {
    for (int64_t y = 0; y < height; ++y) {
      uint8_t* row = dib.ScanLine(int32_t(y));
      for (size_t c = 0; c < channels.size(); ++c) {
        const uint8_t byte = SampleByte(0, channels[c], image.comps[c].prec == 8);
        for (int64_t x = 0; x < width; ++x) row[x * bytesPerPixel + channels[c].DestOffset] = byte;
      }
    }
    toRgb(0, 0, width, height);
  }
  std::vector<uint8_t> tile;
  for (;;) {
    OPJ_UINT32 index = 0, size = 0, components = 0;
    OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    OPJ_BOOL more = OPJ_FALSE;
    if (!opj_read_tile_header(d.Codec.get(), d.Stream.get(), &index, &size, &x0, &y0, &x1, &y1, &components, &more))
      DecodingFailed(d.Messages.LastError);
    if (!more) break;
    const int64_t left = int64_t(x0) - int64_t(image.x0), top = int64_t(y0) - int64_t(image.y0);
    const int64_t w = int64_t(x1) - int64_t(x0), h = int64_t(y1) - int64_t(y0);
    uint64_t expected = 0;
    for (uint32_t c = 0; c < count; ++c) expected += uint64_t(sampleBytes[c]) * uint64_t(std::max<int64_t>(w, 0)) * uint64_t(std::max<int64_t>(h, 0));
    if (components != count || left < 0 || top < 0 || w <= 0 || h <= 0 || left + w > width || top + h > height ||
        expected != size)
      DecodingFailed(Format("tile %u does not lie within the picture", index));
    tile.resize(size);
    if (!opj_decode_tile_data(d.Codec.get(), index, tile.data(), size, d.Stream.get()))
      DecodingFailed(d.Messages.LastError);
    const uint8_t* data = tile.data();
    for (uint32_t c = 0; c < count; ++c) {
      if (c < channels.size()) {
        const TChannelInfo& info = channels[c];
        const bool eightBit = image.comps[c].prec == 8, sgnd = image.comps[c].sgnd != 0;
        for (int64_t i = 0; i < h; ++i) {
          uint8_t* out = dib.ScanLine(int32_t(top + i)) + left * bytesPerPixel + info.DestOffset;
          for (int64_t j = 0; j < w; ++j, out += bytesPerPixel)
            *out = SampleByte(TileSample(data, sampleBytes[c], sgnd, size_t(i * w + j)), info, eightBit);
        }
      }
      data += size_t(sampleBytes[c]) * size_t(w) * size_t(h);
    }
    toRgb(left, top, left + w, top + h);
  }
}

// Note 8: the first and third byte of every pixel exchanged.
void BlueGreenRedToWords(TDIB& dib) {
  for (int32_t y = 0; y < int32_t(dib.Height()); ++y) {
    uint8_t* p = dib.ScanLine(y);
    for (uint32_t x = 0; x < dib.Width(); ++x, p += 4) std::swap(p[0], p[2]);
  }
}

// ---- Encoding -----------------------------------------------------------------

// The colours of the 5-5-5 words of a 16-bit image, as a 24-bit copy.
std::unique_ptr<TDIB> ColoursOf555(const TDIB& src) {
  auto rgb = std::make_unique<TDIB>();
  rgb->New(int32_t(src.Width()), int32_t(src.Height()), pf24bit, 0, 0);
  rgb->Header()->biXPelsPerMeter = src.Header()->biXPelsPerMeter;
  rgb->Header()->biYPelsPerMeter = src.Header()->biYPelsPerMeter;
  for (int32_t y = 0; y < int32_t(src.Height()); ++y) {
    uint8_t* to = rgb->ScanLine(y);
    for (int32_t x = 0; x < int32_t(src.Width()); ++x, to += 3) {
      const RGBQUAD q = src.GetPixelRGB(x, y);
      to[0] = q.rgbBlue;
      to[1] = q.rgbGreen;
      to[2] = q.rgbRed;
    }
  }
  return rgb;
}

[[noreturn]] void EncodingFailed(const std::string& detail) {
  throw EJpeg2000Error("JPEG 2000 image encoding failed", detail);
}

}  // namespace

void CheckJPEG2000Budget(const uint8_t* Data, size_t Size) {
  // A codec tries a codestream where one starts, else a JP2 file's.
  if (Size >= 2 && Data[0] == 0xFF && Data[1] == 0x4F) {
    CheckCodestreamBudget(TCodestreamReader(Data, Size), false);
    return;
  }
  TMemoryStream s;
  s.WriteBuffer(Data, int64_t(Size));
  TBoxSpan codestream;
  if (!FindBox(s, 0, int64_t(Size), JP2BoxType('j', 'p', '2', 'c'), codestream)) return;
  const int64_t end = codestream.ToEnd ? int64_t(Size) : std::min<int64_t>(codestream.PayloadEnd, int64_t(Size));
  if (codestream.PayloadStart < end)
    CheckCodestreamBudget(TCodestreamReader(Data + codestream.PayloadStart, size_t(end - codestream.PayloadStart)),
                          false);
}

void TDIB::LoadJPEG2000FromStream(TStream& InputStream) {
  const int32_t type = GetJPEG2000StreamType(InputStream);
  if (type != 1 && type != 2) throw EJpeg2000Error("Unknown JPEG 2000 file type");
  const int64_t start = InputStream.Position();
  // Note 12: the boxes every walk below passes, counted first.
  if (type == 1) {
    CountJP2Boxes(InputStream, start, InputStream.Size());
    InputStream.SetPosition(start);
  }
  int32_t xDpi = 0, yDpi = 0;
  ReadJP2Resolution(InputStream, xDpi, yDpi);

  int64_t end = InputStream.Size();
  // A JP2 file ends with its codestream box as far as the decoder is
  // concerned; what follows may be another file the codec would refuse.
  TBoxSpan codestream;
  if (type == 1 && FindBox(InputStream, start, end, JP2BoxType('j', 'p', '2', 'c'), codestream) && !codestream.ToEnd)
    end = std::min(end, codestream.PayloadEnd);
  // Note 9: a JP2 file's codestream is its codestream box's payload.
  TJ2kCounts counts;
  if (type == 2) {
    counts = CheckCodestreamBudget(TCodestreamReader(InputStream, start, uint64_t(end - start)));
  } else if (codestream.PayloadStart > start && codestream.PayloadStart <= end) {
    counts = CheckCodestreamBudget(
        TCodestreamReader(InputStream, codestream.PayloadStart, uint64_t(end - codestream.PayloadStart)));
  }
  InputStream.SetPosition(start);

  // Note 10: a picture whose decoding would need more than
  // readerbudgets::kJpeg2000WholeDecodeBytes is decoded in bands of rows.
  TJ2kDecoder header(type, InputStream, start, end);
  CheckDecodable(*header.Image);
  const opj_image_t& declared = *header.Image;
  const OPJ_UINT32 left = declared.x0, right = declared.x1, first = declared.y0;
  const uint64_t width = declared.x1 - declared.x0, height = declared.y1 - declared.y0;
  bool plain = true;
  uint64_t samples = 0;
  for (uint32_t c = 0; c < declared.numcomps; ++c) {
    plain = plain && declared.comps[c].dx == 1 && declared.comps[c].dy == 1;
    samples += uint64_t(declared.comps[c].w) * declared.comps[c].h;
  }
  const bool mapped = type == 1 && HasChannelBoxes(InputStream, start, end);
  const TJ2kBands bands = BandsOf(*header.Codec, plain, mapped, samples, height, first, declared.numcomps, counts);

  // Note 11: what the bands read again, counted before any is decoded.
  const bool byTile = bands.ByTile;
  {
    using namespace readerbudgets;
    // One codec passes over all packets for each band it decodes, as codecs
    // of their own for bands of rows that cut tiles do; rows of tiles, or
    // tiles one at a time, are read once.
    const bool again = bands.Banded && !byTile && (bands.OneCodec || !bands.TileRows);
    const uint64_t passes = again ? bands.Count() : 1;
    if (passes * counts.Packets > kJpeg2000MaxPacketReads)
      Refused(Format("%llu packets read by each of %llu bands of rows, more than %llu packet reads",
                     (unsigned long long)counts.Packets, (unsigned long long)passes,
                     (unsigned long long)kJpeg2000MaxPacketReads));
    if (again && bands.OneCodec && passes * counts.CodeBlocks > kJpeg2000MaxCodeBlockReads)
      Refused(Format("%llu code blocks set up by each of %llu bands of rows, more than %llu code-block set-ups",
                     (unsigned long long)counts.CodeBlocks, (unsigned long long)passes,
                     (unsigned long long)kJpeg2000MaxCodeBlockReads));
  }
  if (bands.Banded && !byTile) {
    using namespace readerbudgets;
    // A codec of its own for each band reads the records of every tile.
    const uint64_t passes = bands.Count();
    opj_codestream_info_v2_t* info = bands.OneCodec ? nullptr : opj_get_cstr_info(header.Codec.get());
    const uint64_t tiles = info ? uint64_t(info->tw) * info->th : 1;
    if (info) opj_destroy_cstr_info(&info);
    if (!bands.OneCodec && passes * tiles > kJpeg2000MaxTileReads)
      Refused(Format("%llu tiles read by each of %llu bands of rows, more than %llu tile reads",
                     (unsigned long long)tiles, (unsigned long long)passes, (unsigned long long)kJpeg2000MaxTileReads));
  }
  // The picture is made aside and replaces the image only once whole, so
  // that a failed read leaves the image as it was.
  TDIB result;
  auto adopt = [&] {
    const HGLOBAL block = result.Handle();
    result.SetFreeMemory(false);
    result.Deallocate();
    try {
      SetHandle(block);
    } catch (...) {
      FFreeMemory = true;
      throw;
    }
    FFreeMemory = true;
  };
  std::optional<THeapKept> kept;
  if (bands.Banded) kept.emplace(size_t(bands.HeapKept));
  uint64_t furthest = 0;
  TPixelFormat format = pf8bit;
  uint32_t used = 0;
  int32_t bytesPerPixel = 1;
  std::vector<TChannelInfo> channels;
  OPJ_COLOR_SPACE space = OPJ_CLRSPC_UNKNOWN;
  // The picture's layout, from the first band decoded or from the header.
  auto setUp = [&](const opj_image_t& image) {
    const uint32_t count = image.numcomps;
    used = count == 3 || count == 4 ? count : 1;
    format = count == 3 ? pf24bit : count == 4 ? pf32bit : pf8bit;
    bytesPerPixel = count == 3 ? 3 : count == 4 ? 4 : 1;
    space = image.color_space;
    channels.assign(used, TChannelInfo{});
    for (uint32_t c = 0; c < used; ++c) {
      const opj_image_comp_t& comp = image.comps[c];
      TChannelInfo& info = channels[c];
      info.CompType = ComponentType(image, c);
      info.DestOffset = format == pf8bit ? 0 : DestOffsetOf(info.CompType, c, count, image.color_space);
      info.MaxValue = int32_t((uint64_t(1) << comp.prec) - 1);
      info.Shift = comp.sgnd ? int32_t(uint64_t(1) << (comp.prec - 1)) : 0;
    }
    result.New(int32_t(width), int32_t(height), format, xDpi, yDpi);
    if (format == pf8bit) result.FixGrayPalette();
  };
  // Note 11: several tiles, each decoded alone by the codec that read the header.
  if (byTile) {
    // The colour space a whole decoding would give, which the header leaves out.
    if (type == 1) header.Image->color_space = JP2ColourSpace(InputStream, start, end);
    InputStream.SetPosition(start);
    setUp(declared);
    DecodeTileByTile(result, header, channels, bytesPerPixel, space == OPJ_CLRSPC_SYCC && used >= 3);
    if (format == pf32bit) BlueGreenRedToWords(result);
    adopt();
    InputStream.SetPosition(start + int64_t(header.Source.Furthest));
    return;
  }
  InputStream.SetPosition(start);
  for (uint64_t top = 0; top < height;) {
    const uint64_t bottom = bands.Bottom(top);
    std::unique_ptr<TJ2kDecoder> band;
    TJ2kDecoder* d = &header;
    if (top > 0 && !bands.OneCodec) {
      band = std::make_unique<TJ2kDecoder>(type, InputStream, start, end);
      d = band.get();
    }
    if (bands.Banded &&
        !opj_set_decode_area(d->Codec.get(), d->Image.get(), OPJ_INT32(left), OPJ_INT32(first + top),
                             OPJ_INT32(right), OPJ_INT32(first + bottom)))
      DecodingFailed(d->Messages.LastError);
    opj_image_t* image = d->Image.get();
    if (!opj_decode(d->Codec.get(), d->Stream.get(), image)) DecodingFailed(d->Messages.LastError);
    if (!bands.Banded && !opj_end_decompress(d->Codec.get(), d->Stream.get()))
      DecodingFailed(d->Messages.LastError);
    for (uint32_t c = 0; c < image->numcomps; ++c)
      if (!image->comps[c].data) DecodingFailed(Format("component %u was not decoded", c));
    furthest = std::max(furthest, d->Source.Furthest);

    if (top == 0) {
      setUp(*image);
    } else if (image->numcomps < used) {
      DecodingFailed("a band of rows decoded to fewer components");
    }
    const bool sycc = space == OPJ_CLRSPC_SYCC && used >= 3;
    if (!sycc || format != pf24bit || !PlaceSYCC(result, *image, channels, int64_t(top), int64_t(bottom))) {
      for (uint32_t c = 0; c < used; ++c)
        PlaceComponent(result, image->comps[c], channels[c], bytesPerPixel, int64_t(top), int64_t(bottom));
      if (sycc) SYCCToRGB(result, bytesPerPixel, int64_t(top), int64_t(bottom));
    }
    // One band's samples at a time; a codec that decodes the next band
    // keeps only its coded data and the blocks the next band shares.
    if (band) {
      band.reset();
    } else if (bottom < height && !bands.OneCodec) {
      header.Image.reset();
      header.Stream.reset();
      header.Codec.reset();
    } else if (bottom < height) {
      for (uint32_t c = 0; c < image->numcomps; ++c) {
        opj_image_data_free(image->comps[c].data);
        image->comps[c].data = nullptr;
      }
    }
    top = bottom;
  }
  if (format == pf32bit) BlueGreenRedToWords(result);
  adopt();
  InputStream.SetPosition(start + int64_t(furthest));
}

void TDIB::SaveJPEG2000ToStream(TStream& OutputStream, bool Lossless, uint8_t Quality) {
  const TDIB* src = this;
  std::unique_ptr<TDIB> converted;
  // Note 7: indices of a palette that is not the gray ramp would lose the picture.
  const TStoredPalette kind = StoredPaletteOf(*this);
  const bool direct = PixelFormat() == pf24bit || PixelFormat() == pf32bit ||
                      (PixelFormat() == pf8bit && kind == TStoredPalette::GrayRamp);
  if (PixelFormat() == pf8bit && (kind == TStoredPalette::Gray || kind == TStoredPalette::InvertedRamp)) {
    converted = PaletteGrayCopy(*this);
    src = converted.get();
  } else if (PixelFormat() == pf1bit || PixelFormat() == pf4bit || PixelFormat() == pf8bit) {
    if (!direct) {
      converted = PaletteColourCopy(*this);
      src = converted.get();
    }
  } else if (!direct) {
    // 15-bit images have no true-colour conversion; their words must not be
    // read as three-byte pixels.
    if (PixelFormat() == pf15bit)
      throw EJpeg2000Error(kCannotCreateImage,
                           "15-bit images have no true-colour copy");
    if (PixelFormat() != pf16bit)
      throw EJpeg2000Error(kCannotCreateImage,
                           Format("images of %d bits per pixel have no true-colour copy", BitCount()));
    converted = ColoursOf555(*this);
    src = converted.get();
  }
  const int32_t width = int32_t(src->Width()), height = int32_t(src->Height());
  const int32_t count = src->PixelFormat() == pf8bit ? 1 : src->PixelFormat() == pf24bit ? 3 : 4;
  const float rate = Lossless ? 0.0f : JPEG2000CompressionRate(width, height, count, Quality);

  opj_image_cmptparm_t params[4];
  std::memset(params, 0, sizeof(params));
  for (int32_t c = 0; c < count; ++c) {
    params[c].dx = 1;
    params[c].dy = 1;
    params[c].w = uint32_t(width);
    params[c].h = uint32_t(height);
    params[c].prec = 8;
    params[c].sgnd = 0;
  }
  TImagePtr image(width > 0 && height > 0 ? opj_image_create(uint32_t(count), params, OPJ_CLRSPC_SRGB) : nullptr);
  if (!image) throw EJpeg2000Error(kCannotCreateImage);
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = uint32_t(width);
  image->y1 = uint32_t(height);
  if (count == 4) image->comps[3].alpha = 1;

  // Component c from its byte of the pixel: red, green, blue, the fourth
  // byte (note 8).
  static const int32_t kSourceByte24[3] = {2, 1, 0};
  static const int32_t kSourceByte32[4] = {0, 1, 2, 3};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = src->ScanLine(y);
    for (int32_t c = 0; c < count; ++c) {
      OPJ_INT32* out = image->comps[c].data + int64_t(y) * width;
      const uint8_t* p = row + (count == 1 ? 0 : count == 3 ? kSourceByte24[c] : kSourceByte32[c]);
      for (int32_t x = 0; x < width; ++x, p += count) out[x] = *p;
    }
  }

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.cod_format = 1;  // JP2
  parameters.numresolution = 6;
  while (parameters.numresolution > 1 && (1 << (parameters.numresolution - 1)) > std::min(width, height))
    --parameters.numresolution;
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_rates[0] = rate;

  TCodecMessages messages;
  TCodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
  if (!codec) EncodingFailed("no encoder");
  Quieten(codec.get(), messages);
  TMemorySink sink;
  TOpjStreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) EncodingFailed("no stream");
  opj_stream_set_user_data(stream.get(), &sink, nullptr);
  opj_stream_set_write_function(stream.get(), SinkWrite);
  opj_stream_set_skip_function(stream.get(), SinkSkip);
  opj_stream_set_seek_function(stream.get(), SinkSeek);
  if (!opj_setup_encoder(codec.get(), &parameters, image.get()) ||
      !opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get()))
    EncodingFailed(messages.LastError);
  stream.reset();

  const int64_t fileStart = OutputStream.Position();
  OutputStream.WriteBuffer(sink.Data.data(), int64_t(sink.Data.size()));
  // Our own file's header, not whatever the stream held before it.
  WriteJP2Resolution(OutputStream, src->XResolution(), src->YResolution(), fileStart);
}

void TDIB::SaveJPEG2000ToFile(const std::string& FileName, bool Lossless, uint8_t Quality) {
  // The writer's own message for an image it cannot make a codec image of.
  if (HasNoPixels(*this)) throw EJpeg2000Error(kCannotCreateImage, kEmptyImageMessage);
  SaveWholeFile(FileName, [&](TStream& file) { SaveJPEG2000ToStream(file, Lossless, Quality); });
}

}  // namespace newvcl32
