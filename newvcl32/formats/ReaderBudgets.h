// What each reader may spend on a file, the one list of them: a reader's
// time and memory are at most a small multiple of the picture it returns
// plus a fixed allowance, and whatever a file would have it read beyond that
// is skipped or refused with a message naming what is too costly. The PDF
// component's own bounds (the document, its content, the worker) are
// formats/pdf/PdfLimits.h.
//
// One section a reader; each states its allowance and how the reader
// keeps to it.
#pragma once

#include <cstdint>

namespace newvcl32 {
namespace readerbudgets {

// ---- BMP ---------------------------------------------------------------


// ---- TIFF --------------------------------------------------------------


// ---- JPEG --------------------------------------------------------------


// ---- PNG ---------------------------------------------------------------


// ---- GIF ---------------------------------------------------------------


// ---- JPEG 2000 ---------------------------------------------------------
// JPEG 2000 (formats/jpeg2000.cpp). The codec's work follows the
// codestream's structure, not its size, so the structure is read before the
// codec sees it and refused beyond what its picture is worth. The elements
// are counted as the codec lays them out, and each kind is held to one per
// so many samples, with a floor for small pictures: the codec's work for
// one element, in samples' worth of its decoding of a picture (time and
// memory alike, the larger), divided by kJpeg2000StructureShare, the times
// its picture's own decoding that each kind of element may cost. Measured
// on OpenJPEG 2.5: a tile-component about 2,400 samples' worth (70 us and
// 10 KB of tile records), a precinct 160 (7 us, 500 bytes), a code block
// 96 (2.3 us, 380 bytes), a packet 8 (0.2 us, and 9 bytes of the codec's
// table of packets); a sample 45 ns and 4 bytes. So every encoding a
// normal encoder writes (tiles of 256 x 256 and up, precincts of 32 x 32
// and up, code blocks of 16 x 16 and up, up to the 100 layers OpenJPEG's
// encoder takes, about one packet per 8 samples) is read, and tiles of 8 x
// 8, precincts of 2 x 2, code blocks of 4 x 4 or 65,535 layers are refused.
// Each ratio is the largest power of two within its work over the share.
constexpr uint64_t kJpeg2000StructureShare = 2;
constexpr uint64_t kJpeg2000TileComponentWork = 2400, kJpeg2000PrecinctWork = 160, kJpeg2000CodeBlockWork = 96,
                   kJpeg2000PacketWork = 8;
constexpr uint64_t Jpeg2000Ratio(uint64_t Work) {
  uint64_t r = 1;
  while (r * 2 <= Work / kJpeg2000StructureShare) r *= 2;
  return r;
}
constexpr uint64_t kJpeg2000SamplesPerTileComponent = Jpeg2000Ratio(kJpeg2000TileComponentWork);  // 1024
constexpr uint64_t kJpeg2000MinTileComponents = 1024;
constexpr uint64_t kJpeg2000SamplesPerPrecinct = Jpeg2000Ratio(kJpeg2000PrecinctWork);  // 64
constexpr uint64_t kJpeg2000MinPrecincts = 4096;
constexpr uint64_t kJpeg2000SamplesPerCodeBlock = Jpeg2000Ratio(kJpeg2000CodeBlockWork);  // 32
constexpr uint64_t kJpeg2000MinCodeBlocks = 65536;
constexpr uint64_t kJpeg2000SamplesPerPacket = Jpeg2000Ratio(kJpeg2000PacketWork);  // 4
constexpr uint64_t kJpeg2000MinPackets = 65536;
// The codec decodes into 4 bytes a sample. A picture whose samples take
// more than kJpeg2000WholeDecodeBytes of them is decoded in bands of rows,
// a multiple of kJpeg2000BandAlignment rows (the usual height of a code
// block) holding about kJpeg2000BandBytes of samples, or a
// 1/kJpeg2000BandShare of the picture's when that is more; the codec reads
// the codestream once and decodes each code block once. A codestream of
// several tiles is decoded in whole rows of tiles when one row of them takes
// at most kJpeg2000TileRowBytes.
constexpr uint64_t kJpeg2000WholeDecodeBytes = uint64_t(64) << 20;
constexpr uint64_t kJpeg2000BandBytes = uint64_t(8) << 20;
constexpr uint64_t kJpeg2000BandShare = 32;
constexpr uint64_t kJpeg2000BandAlignment = 64;
constexpr uint64_t kJpeg2000TileRowBytes = uint64_t(64) << 20;


// ---- JBIG2 (images of a PDF) -------------------------------------------


}  // namespace readerbudgets
}  // namespace newvcl32
