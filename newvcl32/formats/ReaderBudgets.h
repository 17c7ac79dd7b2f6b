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

// The largest picture any reader returns.
constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 27;
constexpr uint64_t kMaxPictureBytes = uint64_t(512) << 20;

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
// No picture is larger than the ceiling below (the 1-bit to 32-bit
// layouts alike), and its run-length data is read as the decoder needs it,
// a block at a time, up to the last row or the end of the bitmap, and never
// more of it than the picture can use: every pixel in a run of its own (2
// bytes), each row's end (2 bytes, 2 more for a skip), and a block: a 1 x 1
// picture followed by 512 MB of runs, or by 2 GB of zeros, reads 64 KiB of
// them. Each run costs one step whatever its length, drawn or not. The
// worst admitted, 11,585 x 11,585 in runs of one pixel (268 MB of data):
// see bench/hostile_files.
constexpr uint64_t kBmpRunLengthBytesPerPixel = 2;
constexpr uint64_t kBmpRunLengthBytesPerRow = 4;
constexpr uint64_t kBmpRunLengthSlack = uint64_t(64) << 10;

// ---- TIFF --------------------------------------------------------------
// A page's pixels may come to no more than kTiffMaxDecodedRatio bytes per
// byte of the stream (kTiffMinDecodedLimit at least; libtiff's RGBA raster
// counting a quarter, so that smooth JPEG pages pass), with sides below
// kTiffMaxSide, and never to a picture of more than kMaxPicturePixels
// pixels or kMaxPictureBytes bytes; libtiff's codecs then decode in time
// proportional to what they produce. The ratio is Deflate's largest (1032
// to 1), so that no valid Deflate page is refused by it.
constexpr uint64_t kTiffMinDecodedLimit = uint64_t(64) << 20;
constexpr uint64_t kTiffMaxDecodedRatio = 1032;
constexpr uint32_t kTiffMaxSide = uint32_t(1) << 24;
// libtiff's own allocations (strip tables, codec buffers) stay below this.
constexpr int64_t kTiffMaxLibtiffAllocation = int64_t(256) << 20;
// Beyond the picture a page's decoding holds pieces of it, never the whole
// page a second time: a strip of more than kTiffStripPieceBytes decoded is
// read row by row into the picture (libtiff then reads its coded data in
// pieces too; a single uncompressed strip is cut into pieces by libtiff
// as it reads the directory); a page that takes libtiff's RGBA reader is read in bands of
// whole strips or rows of tiles, each about kTiffRasterBandBytes of the
// reader's 4 bytes a pixel (a page of one strip in one band), so that the
// band, libtiff's buffers (each below kTiffMaxLibtiffAllocation) and the
// tags' data (below) are all it holds besides the picture: a few MiB for
// the pages of many strips or tiles and for one strip read row by row
// (16384 x 8192 in colour in one Deflate strip, with 127 MiB of tags: 529
// MB, 5 s), at most the reader's 4 bytes a pixel of the page and a strip of
// libtiff's for a page of one strip through the RGBA reader (2-bit gray of
// 16384 x 8192 in one strip of random Deflate data, with 127 MiB of tags,
// the worst found: 1,087 MB, 10 s; gray and alpha, a 256 MiB strip: 922
// MB).
constexpr uint64_t kTiffStripPieceBytes = uint64_t(16) << 20;
constexpr uint64_t kTiffRasterBandBytes = uint64_t(16) << 20;
// The data of a page's tags (the arrays and texts held outside the
// directory's entries, all of which libtiff reads with the directory and
// keeps) add up to at most kTiffTagDataAllowance, plus kTiffTagDataPerPixel
// bytes per pixel of the page, plus the stream's size, and never more than
// kTiffMaxTagDataBytes; a page holding more is refused ("TIFF page N
// refused: its tags hold ..."). A tag's data lying in the file (an ICC
// profile, an editor's private data) is so always read, while tags sharing
// one array are each counted, as libtiff reads each. The page's sides are
// checked against the ceiling above first (from the directory's entries),
// so that the allowance follows the pixels the page may have, not those it
// declares. Counting pages and finding one walk the chain of directory
// offsets alone, reading no directory's arrays.
constexpr uint64_t kTiffTagDataAllowance = uint64_t(16) << 20;
constexpr uint64_t kTiffTagDataPerPixel = 4;
constexpr uint64_t kTiffMaxTagDataBytes = uint64_t(128) << 20;
// Directories: counting the pages and finding one walk the chain one
// directory after the other, at a seek and two reads each, some 1-10 us a
// directory (a million tiny ones counted in 6 s on a quiet machine, 10 s on
// a loaded one, 27 s at its busiest). The walk stops at kTiffMaxDirectories
// and a file of more pages is refused ("TIFF error: the file holds more
// than 65536 pages, more than are read"), so that no count or page takes
// more than about 0.7 s of walking; multi-page scans and fax archives hold
// tens to thousands of pages.
constexpr uint64_t kTiffMaxDirectories = uint64_t(1) << 16;

// ---- JPEG --------------------------------------------------------------
// Each 8 x 8 block of the fullest component costs at least one bit of
// Huffman-coded data (512 pixels a byte): a Huffman-coded header is refused
// when its pixels exceed this many per byte of the data that follows.
// Arithmetic coding adapts until a blank block costs next to nothing (a
// blank page may come to a few thousand pixels a byte, and a larger one to
// more), so no ratio holds for it: it is bounded by the largest picture
// alone (WithinPictureCeiling). Measured (bench/reader_budgets_bench.cpp,
// processor time on a shared machine under load): the largest picture from
// zero data takes 1.2-1.5 s in gray (Huffman or arithmetic), 3.3-3.7 s in
// colour, in little more memory than the picture; 100 progressive scans of
// 11,264 x 11,264 take 3.6 s and 380 MB (libjpeg's coefficients, 2 bytes a
// sample, beside the picture).
constexpr uint64_t kJpegMaxPixelsPerByte = 1024;
// libjpeg's memory beside a multi-scan picture's coefficients, which are
// counted on top (2 bytes a sample, as the picture's size, within the
// ceiling, gives them: 768 MiB for 11,585 x 11,585 in 4:4:4 colour, beside
// its 384 MiB picture); beyond that libjpeg would need a backing store,
// which it has none of, and fails cleanly. The worst admitted, 11,585 x
// 11,585 in 4:4:4 colour, progressive, at quality 95: 8.5 s of processor
// and 1,213 MB at its peak on a loaded machine (bench/hostile_files).
constexpr long kJpegMaxCodecMemory = 512L * 1024 * 1024;
// Each scan of a progressive (or multi-scan) JPEG revisits every block of its
// components, and a scan of a dozen bytes can cover the whole picture: at
// most this many scans, so that decoding costs at most this many passes
// over the picture ("JPEG error: the image has more than 100 scans").
constexpr int kJpegMaxScans = 100;

// ---- PNG ---------------------------------------------------------------
// Deflate never expands more than 1032 to 1: a header is refused when its
// rows could not come from the rest of the stream at that ratio.
constexpr uint64_t kPngMaxInflateRatio = 1032;
// Once the last row is complete, at most this many bytes of the stream are
// read to check the rest of the image data, its chunk checksums and the
// chunks up to the end; whatever lies beyond is ignored, as trailing data
// is by the other readers. It bounds what inflating the rest of the image
// data can cost (kPngMaxInflateRatio times it).
constexpr int64_t kPngTrailerAllowance = int64_t(64) << 10;
// Rows: libpng's own limit of a million rows (and columns) holds, and a row
// costs libpng about 40 ns beside its pixels (a million rows of one pixel
// in 37 ms). Rows that need converting (2-bit pixels, alpha) pass through a
// buffer of one row, or of the whole image in libpng's layout when
// interlaced (at most 4/3 of the picture). The largest picture of zero rows
// takes 1.4-1.8 s in gray and 4.2-5.4 s with alpha, measured as for JPEG.

// Chunks: the reader uses none of the text, profile and unknown chunks,
// which libpng would inflate (up to its 8 MB a chunk) and keep (up to its
// 1000 chunks: a 1.17 MB picture of 64 x 64 held 1.2 GB); they are skipped
// unread. libpng's own limit on the chunks it keeps stands behind that:
// at most kPngMaxKeptChunks. Its limit on a chunk's length (8 MB) is left
// as it is: it refuses any longer chunk, skipped or not, and an editor's
// metadata may be a few MB.
constexpr uint32_t kPngMaxKeptChunks = 64;

// ---- GIF ---------------------------------------------------------------
// One 12-bit LZW code stands for at most 4096 pixels: the frame may hold
// at most this many pixels per byte of the rest of the stream; it is
// decoded one row at a time.
constexpr uint64_t kGifMaxLzwRatio = 4096 * 8 / 12 + 1;
// Screen area beyond the frames costs no data; this much of it is allowed
// whatever the data's size. Neither the screen nor the frame may be larger
// than the largest picture; only the first frame is read, so the frames
// after it cost nothing. The largest screen behind one pixel takes 0.2 s.
constexpr uint64_t kGifFreeScreenPixels = uint64_t(1) << 24;


// ---- JPEG 2000 ---------------------------------------------------------
// No picture beyond kMaxPicturePixels (at 4 bytes a pixel within
// kMaxPictureBytes too), and its components, subsampled or not, hold at
// most this many samples in all: four components of the largest picture
// (11,585 x 11,585 of next to no data in one tile, measured as below: in
// colour 5.9 s, 636 MB; with opacity 8.1 s, 864 MB; in colour in tiles of
// 512, 4.5 s, 410 MB).
constexpr uint64_t kJpeg2000MaxSamples = kMaxPicturePixels * 4;
// JPEG 2000 (formats/jpeg2000.cpp). The codec's work follows the
// codestream's structure, not its size, so the structure is read before the
// codec sees it and refused beyond what its picture is worth. The elements
// are counted as the codec lays them out, and each kind is held to one per
// so many samples, with a floor for small pictures: the reader's work for
// one element, in samples' worth of its decoding of a picture, divided by
// kJpeg2000StructureShare. Measured with bench/reader_budgets_bench.cpp on
// OpenJPEG 2.5 (processor time, a shared 8-core machine under load),
// decoding the worst file each allowance admits at the largest picture:
// a sample 17-26 ns (11,585 x 11,585 gray of next to no data in one tile,
// 3.5 s), a tile-component 45-65 us (tiles decoded one at a time: 65,280
// tiles of 32 x 32 over 8,160 x 8,192 in 4.0 s, 33,124 tiles of 64 x 64 over
// the largest picture in 3.8 s), a precinct about 4 us, a code block about
// 2 us (2.1 million of 8 x 8 in 7.4 s), a packet 0.1 us empty to 0.4 us
// coded each time a codec passes over it. Normal encoders' smallest
// structures set the allowances: opj_compress writes tiles down to 32 x 32 (a 2,000 x 1,500 colour page in
// tiles of 32: 8,883 tile-components), and halves the precinct it is given
// at each lower resolution, so that precincts of 32 (-c [32,32]), like
// tiles of 32, come to one precinct per 169 samples and one code block per
// 63 (down to code blocks of 1 x 1 at the lowest resolutions). So
// tile-components are held to as many as tiles of kJpeg2000SmallestTileSide
// make over the picture (a row and a column more), precincts to one per 128
// samples and code blocks to one per 32: every tiling, precinct and code
// block size opj_compress writes is read at every size up to the largest
// picture, unless its bands (below) would read its structure too often.
// The worst admitted, near-empty data, measured (processor time, the
// machine loaded at 20 on 8 cores, /usr/bin/time -v): 65,280 tiles of 32 x
// 32 in colour over 8,160 x 8,192 (195,840 tile-components, the most a
// codestream's 65,535 tiles allow): 10 s, 996 MB (the codec's records of
// every tile); 11,584 x 11,584 in colour in tiles of 128 with precincts of
// 16: 8.1 s, 538 MB. Dense data costs the codec more than its structure:
// 2,000 x 1,500 in colour coded losslessly from a textured picture takes
// 1.5-1.8 s (opj_decompress alike), 120-190 ns a sample on this loaded
// machine, so that a lossless colour picture of fine texture at the largest
// size takes the codec itself past 20 s whatever its structure. Packets
// are held to one per 4 samples (100 layers of precincts of 32 x 32), and the packets read, over
// every pass the codec makes (a picture of one tile decoded in bands passes
// over all its packets for each band), to kJpeg2000MaxPacketReads: an A4
// page in colour coded at the densest (precincts 32, code blocks 16, 100
// layers: 3.4 million packets) is decoded in two bands. A codestream of
// several tiles is decoded one tile at a time by the one codec that read
// its header; where a JP2 file's palette or channel definitions need the
// whole picture, each band's codec reads the records of every tile (about
// 10 us a tile: 4,096 tiles read by 32 bands in 1.5 s), held to
// kJpeg2000MaxTileReads by bands made larger (up to
// kJpeg2000WholeDecodeBytes of samples each), which the tile allowance at
// the largest picture meets.
constexpr uint64_t kJpeg2000StructureShare = 1;
constexpr uint64_t kJpeg2000SmallestTileSide = 32;
constexpr uint64_t kJpeg2000PrecinctWork = 128, kJpeg2000CodeBlockWork = 32, kJpeg2000PacketWork = 4;
constexpr uint64_t Jpeg2000Ratio(uint64_t Work) {
  uint64_t r = 1;
  while (r * 2 <= Work / kJpeg2000StructureShare) r *= 2;
  return r;
}
constexpr uint64_t kJpeg2000MinTileComponents = 1024;
constexpr uint64_t kJpeg2000SamplesPerPrecinct = Jpeg2000Ratio(kJpeg2000PrecinctWork);  // 128
constexpr uint64_t kJpeg2000MinPrecincts = 4096;
constexpr uint64_t kJpeg2000SamplesPerCodeBlock = Jpeg2000Ratio(kJpeg2000CodeBlockWork);  // 32
constexpr uint64_t kJpeg2000MinCodeBlocks = 65536;
constexpr uint64_t kJpeg2000SamplesPerPacket = Jpeg2000Ratio(kJpeg2000PacketWork);  // 4
constexpr uint64_t kJpeg2000MinPackets = 65536;
constexpr uint64_t kJpeg2000MaxPacketReads = uint64_t(8) << 20;
constexpr uint64_t kJpeg2000MaxTileReads = uint64_t(128) << 10;
// The one codec of a picture of one tile decoded in bands sets up the
// records of every code block of the tile again for each band, some 0.45
// us a code block a band (11,585 x 11,585 gray with code blocks of 16,
// 525,625 of them over 32 bands: 10.4 s beside 2.7 s for its samples). The
// code blocks set up over all bands are held to kJpeg2000MaxCodeBlockReads
// (about 2 s of it) by bands made larger (up to kJpeg2000WholeDecodeBytes
// of samples each): the largest gray picture with code blocks of 16 in one
// tile is read in 8 bands, a colour one up to about 6,700 x 6,700; code
// blocks of 32 and up, or tiles, at every size.
constexpr uint64_t kJpeg2000MaxCodeBlockReads = uint64_t(9) << 19;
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
// Between bands the codec frees what it allocated for one and allocates as
// much for the next: the heap keeps (vcl::THeapKept) what a band needs at
// most, measured on OpenJPEG 2.5 at under 5 times its samples' bytes with
// kJpeg2000BandMarginRows rows more (its filters' reach into the bands
// around it), plus the codec's records of the whole tile (an eighth of a
// byte per sample of the picture, or kJpeg2000CodeBlockHeapBytes a code
// block and kJpeg2000PrecinctHeapBytes a precinct when more), never more
// than the codec's samples of the whole picture, and
// kJpeg2000HeapAllowance. Its peak is then about the picture and 150 MiB
// for 8,192 x 8,192 in colour. The records of small code blocks outweigh
// the eighth: 9,459 x 9,459 in colour in one tile with precincts of 32 and
// code blocks of 16 (1.05 million code blocks) took 56-64 s, most of it
// faulting in again what the heap gave back between bands, and 11 s with
// the records kept.
constexpr uint64_t kJpeg2000BandHeapRatio = 6;
constexpr uint64_t kJpeg2000BandMarginRows = 128;
constexpr uint64_t kJpeg2000HeapAllowance = uint64_t(32) << 20;
constexpr uint64_t kJpeg2000CodeBlockHeapBytes = 512, kJpeg2000PrecinctHeapBytes = 256;
// The file is read through the stream, a window of it at a time, never
// whole: 2,000 x 1,500 in colour followed by 2 GB of zeros took 37 s and
// 2.2 GB, and now 1.4 s and 65 MB (the same picture alone: 1.6 s, 65 MB).
// JP2 boxes walked before the codestream (by the codec and by the
// resolution's walk, a seek and a read each: 10 million empty boxes took
// 109 s) are held to kJpeg2000MaxBoxes (65,536 before that picture: 2.2 s,
// 65 MB; 10 million refused in 0.4 s); the marker segments of the main and
// tile-part headers (each an entry of the codec's index, about 0.5 us and
// 24 bytes: 4 million comments before that picture 3.4 s, 164 MB) to
// kJpeg2000MaxMarkers; and the bytes of those headers the codec passes
// over, looking for a marker it knows, to kJpeg2000MaxSkippedBytes (60 MiB
// of them before that picture: 1.5 s, 65 MB). Measured as above.
constexpr uint64_t kJpeg2000MaxBoxes = uint64_t(1) << 16;
constexpr uint64_t kJpeg2000MaxMarkers = uint64_t(1) << 22;
constexpr uint64_t kJpeg2000MaxSkippedBytes = uint64_t(64) << 20;


// ---- The largest picture, as the readers check it ----------------------
// The bytes of a picture's rows as the image lays them out, each row a whole
// number of 4-byte words.
constexpr uint64_t PictureBytes(uint64_t Width, uint64_t Height, uint32_t BitsPerPixel) {
  return (Width * BitsPerPixel + 31) / 32 * 4 * Height;
}
// The ceiling the readers check: kMaxPicturePixels and kMaxPictureBytes,
// unless a test has lowered it (TLoweredPictureCeiling) to reach it with
// small files. Whatever depends on the largest picture (libjpeg's memory,
// BMP's run-length data) follows the ceiling in force.
struct TPictureCeiling {
  uint64_t Pixels = kMaxPicturePixels;
  uint64_t Bytes = kMaxPictureBytes;
};
inline TPictureCeiling& PictureCeilingInForce() {
  static TPictureCeiling ceiling;
  return ceiling;
}
// For tests only: the ceiling lowered for the object's life.
class TLoweredPictureCeiling {
public:
  TLoweredPictureCeiling(uint64_t Pixels, uint64_t Bytes) : Saved(PictureCeilingInForce()) {
    PictureCeilingInForce() = TPictureCeiling{Pixels, Bytes};
  }
  ~TLoweredPictureCeiling() { PictureCeilingInForce() = Saved; }
  TLoweredPictureCeiling(const TLoweredPictureCeiling&) = delete;
  TLoweredPictureCeiling& operator=(const TLoweredPictureCeiling&) = delete;

private:
  TPictureCeiling Saved;
};
// Whether a picture is within the ceiling in force: every reader refuses a
// larger one before it allocates anything, whatever its data would admit,
// naming its size and these bounds (PictureTooLarge, formats/PictureCeiling.h).
inline bool WithinPictureCeiling(uint64_t Width, uint64_t Height, uint32_t BitsPerPixel) {
  const TPictureCeiling& c = PictureCeilingInForce();
  if (Width > c.Pixels || Height > c.Pixels || Width * Height > c.Pixels) return false;
  return PictureBytes(Width, Height, BitsPerPixel) <= c.Bytes;
}
// The bounds as the readers' messages name them.
constexpr unsigned long long kMaxPictureMiB = kMaxPictureBytes >> 20;


// ---- JBIG2 (images of a PDF) -------------------------------------------


}  // namespace readerbudgets
}  // namespace newvcl32
