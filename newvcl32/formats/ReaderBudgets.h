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
// The picture is the file's rows, read once into the image: time and memory
// follow the picture, and the header and palette are of fixed size. A
// truncated file still loads (its missing rows zero), but the rows it lacks
// may not outweigh what it holds by more than kBmpMaxMissingBytes, so that a
// few bytes cannot make the reader allocate a huge block.
constexpr uint64_t kBmpMaxMissingBytes = uint64_t(64) << 20;
// Run-length data describes at most this many pixel bytes per byte it holds
// (runs of 255 pixels in 2 bytes) before row skips; beyond that, see above.
constexpr uint64_t kBmpMaxRunLengthRatio = 256;

// ---- TIFF --------------------------------------------------------------


// ---- JPEG --------------------------------------------------------------
// Each 8 x 8 block of the fullest component costs at least one bit of
// Huffman-coded data (512 pixels a byte): a header is refused when its
// pixels exceed this many per byte of the data that follows. Arithmetic
// coding can go below, but is held to the same bound.
constexpr uint64_t kJpegMaxPixelsPerByte = 1024;
// Beyond this libjpeg would need a backing store, which it has none of: a
// header claiming a huge progressive image fails cleanly instead.
constexpr long kJpegMaxCodecMemory = 512L * 1024 * 1024;
// Each scan of a progressive (or multi-scan) JPEG revisits every block of its
// components, and a scan of a dozen bytes can cover the whole picture: at
// most this many scans, so that decoding costs at most this many passes
// over the picture ("JPEG error: the image has more than 100 scans").
constexpr int kJpegMaxScans = 100;

// ---- PNG ---------------------------------------------------------------


// ---- GIF ---------------------------------------------------------------
// One 12-bit LZW code stands for at most 4096 pixels: the frame may hold
// at most this many pixels per byte of the rest of the stream; it is
// decoded one row at a time.
constexpr uint64_t kGifMaxLzwRatio = 4096 * 8 / 12 + 1;
// Screen area beyond the frames costs no data; this much of it is allowed
// whatever the data's size.
constexpr uint64_t kGifFreeScreenPixels = uint64_t(1) << 24;


// ---- JPEG 2000 ---------------------------------------------------------


// ---- JBIG2 (images of a PDF) -------------------------------------------


}  // namespace readerbudgets
}  // namespace newvcl32
