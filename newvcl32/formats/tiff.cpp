// TIFF reading and writing through libtiff, opened on our streams.
//
//   TDIB::LoadTIFFFromStream        one page (directory) into the image; returns its compression;
//                                   a failed read leaves the image as it was
//   TDIB::SaveTIFFToStream          one page, as a new TIFF or appended to the pages there
//   TDIB::SaveTIFFToFile            the same on a file, appending only to an existing non-empty one
//   TDIB::CountTIFFPagesFromStream  the number of directories
//   unit routines                   stream adapter (OpenTIFF), TFileBytes, ReadTIFF, WriteTIFF, the read routes
//                                   ReadTIFFGroup4 (decoder in g4), ReadTIFFScanlines,
//                                   ReadTIFF16BitScanlines, ReadTIFFRGBAImage,
//                                   ReadTIFFStrips; ReadTIFFColormap, ColormapBitsPerEntry,
//                                   ScaleColormapEntry, SwapRGBRow, IsCCITTCompression;
//                                   WalkDirectories, CheckAppendedPage (appending to a file);
//                                   ReadHeader, WalkChain, CheckTagData, SidesAdmitted (the directory chain);
//                                   RefuseDirectories, RefusePageSize, RefuseDamagedRow (messages);
//                                   TExactTileBuffer (note 10)
//
// Notes
//  1. libtiff reports through per-handle handlers that print nothing; a
//     libtiff failure surfaces as one of our exceptions.
//  2. Sizes come from the file: a page is refused before anything is
//     allocated when its pixels could not come from a stream of its length
//     or would make a picture beyond the largest a reader returns (see
//     CheckPageSize). Beyond the picture a page holds pieces of itself only:
//     a large strip is read row by row into the picture (ReadTIFFStrips), the
//     RGBA reader works in bands of whole strips or rows of tiles
//     (ReadTIFFRGBAImage).
//  3. Layouts that the row-copying routes cannot represent (extra samples,
//     2-, 3-, 5- to 7- or 16-bit palettes, 4-bit RGB, CIE Lab ...) go through
//     libtiff's RGBA reader into a 24-bit image instead of being copied as
//     raw bytes.
//  4. A page looks like the image it was written from. Black-and-white 1-bit
//     images and 4- and 8-bit images with the gray ramp are stored as gray
//     levels; any other palette is stored as a colour map, an inverted ramp
//     as min-is-white gray. JPEG compression takes no colour map: such
//     images are stored as 8-bit gray or RGB through their palette.
//  5. Group 4 pages, the usual cheque scans, are decoded here when their
//     data keeps to the coding's rules, and by libtiff otherwise (see
//     ReadTIFFGroup4): the result is the same either way.
//  6. A file of up to a megabyte is read whole and libtiff reads the page
//     from memory, by the file's rules (see TFileBytes).
//  7. A file is written under an exclusive lock, so that two writers do not
//     append over each other, and its changes land only once the page is
//     complete and checked (platform/LockedFile.h): a failed write, a full
//     disk included, leaves the file as it was. A new file takes the name
//     by a rename (CommitWhole); an append only adds to the end and then
//     changes the old last link, after keeping the old length and link in
//     an undo record, so that the next holder of the lock undoes an append
//     that was killed half made. An append is checked to add
//     one page that reads back and to change nothing of the pages already
//     there but the link to the new page (WalkDirectories,
//     CheckAppendedPage).
//  8. A page costs what its own directory holds, whatever the other
//     directories hold: libtiff opens on the header alone, the page's
//     directory is found by walking the chain of directory offsets (the
//     counts and the links only, with a loop check: WalkChain), and the data
//     of its tags is weighed against the page's pixels before libtiff reads
//     it (CheckTagData; the budget is in formats/ReaderBudgets.h). Pages are
//     counted by the same walk, up to an allowance of directories.
//  9. A page of one uncompressed strip, as some encoders write a whole
//     picture, is cut by libtiff into strips of a few KB as it reads the
//     directory, so that no route holds the strip whole (a 256 MiB strip
//     passed libtiff's allocation cap); the rows per strip reported are the
//     file's, from its directory entry.
// 10. libtiff takes an uncompressed tile read from a stream only into a
//     buffer of exactly one tile, while the buffers it makes itself are
//     rounded up to 1,024 bytes, so tiles such as 16 x 16 in colour were
//     refused at any size: such pages are read through a tile buffer of
//     ours.
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "DIBUnit.h"
#include "formats/PictureCeiling.h"
#include "formats/ReaderBudgets.h"
#include "formats/StagedRead.h"
#include "formats/StoredPalette.h"
#include "formats/WholeFile.h"
#include "platform/LockedFile.h"

namespace newvcl32 {

namespace {

// ---- Stream adapter ------------------------------------------------------

// libtiff is C: nothing may be thrown through it, so stream failures become
// short transfers and failed seeks, which libtiff reports as its own errors.
tmsize_t StreamRead(thandle_t h, void* buf, tmsize_t size) {
  try {
    return tmsize_t(static_cast<TStream*>(h)->Read(buf, int64_t(size)));
  } catch (...) {
    return -1;
  }
}

tmsize_t StreamWrite(thandle_t h, void* buf, tmsize_t size) {
  try {
    return tmsize_t(static_cast<TStream*>(h)->Write(buf, int64_t(size)));
  } catch (...) {
    return -1;
  }
}

toff_t StreamSeek(thandle_t h, toff_t off, int whence) {
  try {
    TSeekOrigin origin = whence == SEEK_CUR ? soCurrent : whence == SEEK_END ? soEnd : soBeginning;
    return toff_t(static_cast<TStream*>(h)->Seek(int64_t(off), origin));
  } catch (...) {
    return toff_t(-1);
  }
}

// The stream stays open and belongs to the caller.
int StreamClose(thandle_t) { return 0; }

toff_t StreamSize(thandle_t h) {
  try {
    return toff_t(static_cast<TStream*>(h)->Size());
  } catch (...) {
    return 0;
  }
}

int StreamMap(thandle_t, void**, toff_t*) { return 0; }
void StreamUnmap(thandle_t, void*, toff_t) {}

int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// What a page may cost: formats/ReaderBudgets.h.
using readerbudgets::kTiffMaxDecodedRatio;
using readerbudgets::kTiffMaxDirectories;
using readerbudgets::kTiffMaxLibtiffAllocation;
using readerbudgets::kTiffMaxSide;
using readerbudgets::kTiffMaxTagDataBytes;
using readerbudgets::kTiffMinDecodedLimit;
using readerbudgets::kTiffRasterBandBytes;
using readerbudgets::kTiffStripPieceBytes;
using readerbudgets::kTiffTagDataAllowance;
using readerbudgets::kTiffTagDataPerPixel;

TIFF* OpenTIFF(TStream& stream, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietHandler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(kTiffMaxLibtiffAllocation));
  TIFF* tif = TIFFClientOpenExt("", mode, &stream, StreamRead, StreamWrite, StreamSeek, StreamClose, StreamSize,
                                StreamMap, StreamUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

// Reading without strip chopping, for the appends' walk of the pages.
constexpr const char* kReadMode = "rc";
// A page is read with libtiff's header alone (note 8), its single
// uncompressed strip cut into pieces by libtiff (note 9).
constexpr const char* kPageReadMode = "rh";

// Closes the handle on every path; closing a write handle finishes the page.
struct TIFFCloser {
  TIFF* tif;
  ~TIFFCloser() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

// ---- Compressions --------------------------------------------------------

bool IsCCITTCompression(uint16_t c) {
  return c == COMPRESSION_CCITTRLE || c == COMPRESSION_CCITTFAX3 || c == COMPRESSION_CCITTFAX4 ||
         c == COMPRESSION_CCITTRLEW;
}

TTiffCompression CompressionOfPage(TIFF* tif, uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE: return tcNone;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW: return tcGroup3_1d;
    case COMPRESSION_CCITTFAX3: {
      uint32_t options = 0;
      TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
      return (options & GROUP3OPT_2DENCODING) != 0 ? tcGroup3_2d : tcGroup3_1d;
    }
    case COMPRESSION_CCITTFAX4: return tcGroup4;
    case COMPRESSION_LZW: return tcLZW;
    case COMPRESSION_JPEG: return tcJPEG;
    case COMPRESSION_PACKBITS: return tcPackbits;
    case COMPRESSION_DEFLATE: return tcZLib;
    default: return tcDefault;
  }
}

uint16_t TIFFCodeOf(TTiffCompression c) {
  switch (c) {
    case tcPackbits: return COMPRESSION_PACKBITS;
    case tcGroup3_1d:
    case tcGroup3_2d: return COMPRESSION_CCITTFAX3;
    case tcGroup4: return COMPRESSION_CCITTFAX4;
    case tcZLib: return COMPRESSION_DEFLATE;
    case tcJPEG: return COMPRESSION_JPEG;
    case tcLZW: return COMPRESSION_LZW;
    default: return COMPRESSION_NONE;
  }
}

// ---- Palette record ------------------------------------------------------

// A logical palette with room for 256 entries.
struct TPaletteRecord {
  uint16_t palVersion = 0x300;
  uint16_t palNumEntries = 0;
  PALETTEENTRY palPalEntry[256] = {};
  const LOGPALETTE* Log() const { return reinterpret_cast<const LOGPALETTE*>(this); }
};
static_assert(offsetof(TPaletteRecord, palPalEntry) == offsetof(LOGPALETTE, palPalEntry));

void MakeGrayLogPalette(TPaletteRecord& pal, int32_t entries, int32_t step) {
  pal.palNumEntries = uint16_t(entries);
  for (int32_t i = 0; i < entries; ++i) {
    auto g = uint8_t(i * step);
    pal.palPalEntry[i] = PALETTEENTRY{g, g, g, 0};
  }
}
void MakeMonoLogPalette(TPaletteRecord& pal) { MakeGrayLogPalette(pal, 2, 255); }
void MakeGray16LogPalette(TPaletteRecord& pal) { MakeGrayLogPalette(pal, 16, 17); }
void MakeGray256LogPalette(TPaletteRecord& pal) { MakeGrayLogPalette(pal, 256, 1); }

// Old writers stored 8-bit colour maps in the 16-bit fields.
int32_t ColormapBitsPerEntry(int32_t n, const uint16_t* r, const uint16_t* g, const uint16_t* b) {
  for (int32_t i = 0; i < n; ++i)
    if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256) return 16;
  return 8;
}

uint16_t ScaleColormapEntry(uint16_t v) { return uint16_t(uint32_t(v) * 255 / 65535); }

// Only called for 1-, 4- and 8-bit palettes (see ChooseLayout).
void ReadTIFFColormap(TIFF* tif, uint16_t bitsPerSample, TPaletteRecord& pal) {
  const int32_t n = 1 << bitsPerSample;
  pal.palNumEntries = uint16_t(n);
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) throw Exception("TIFFGetField: Tag = 320");
  const bool scale = ColormapBitsPerEntry(n, r, g, b) == 16;
  for (int32_t i = 0; i < n; ++i) {
    auto c = [scale](uint16_t v) { return uint8_t(scale ? ScaleColormapEntry(v) : v); };
    pal.palPalEntry[i] = PALETTEENTRY{c(r[i]), c(g[i]), c(b[i]), 0};
  }
}

// ---- The directory chain -------------------------------------------------

// libtiff reads no directory of more entries than this.
constexpr uint64_t kMaxDirectoryEntries = 4096;

// A TIFF's header as libtiff reads it, at the position the handle is opened at.
struct TTiffHeader {
  bool big = false;       // BigTIFF: 8-byte counts and offsets, 20-byte entries
  bool motorola = false;  // "MM": the most significant byte first
  uint64_t first = 0;     // the first directory's offset
  int CountBytes() const { return big ? 8 : 2; }
  int EntryBytes() const { return big ? 20 : 12; }
  int OffsetBytes() const { return big ? 8 : 4; }
};

// One directory of the chain: where it lies and how many entries it has.
struct TDirectory {
  uint64_t offset = 0;
  uint64_t entries = 0;
};

// The unsigned value of `n` bytes in the file's byte order.
uint64_t FileValue(const uint8_t* b, int n, bool motorola) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[motorola ? i : n - 1 - i];
  return v;
}

// `n` bytes at `offset`, counted from the stream's start; false when they are not all there.
bool ReadAt(TStream& stream, uint64_t offset, void* buffer, int64_t n) {
  if (offset > uint64_t(INT64_MAX)) return false;
  return stream.Seek(int64_t(offset), soBeginning) == int64_t(offset) && stream.Read(buffer, n) == n;
}

bool ReadHeader(TStream& stream, int64_t at, TTiffHeader& h) {
  uint8_t b[16] = {};
  if (at < 0 || !ReadAt(stream, uint64_t(at), b, 8) || b[0] != b[1] || (b[0] != 'I' && b[0] != 'M')) return false;
  h.motorola = b[0] == 'M';
  const uint64_t version = FileValue(b + 2, 2, h.motorola);
  if (version == 42) {
    h.first = FileValue(b + 4, 4, h.motorola);
    return true;
  }
  if (version != 43 || stream.Read(b + 8, 8) != 8 || FileValue(b + 4, 2, h.motorola) != 8 ||
      FileValue(b + 6, 2, h.motorola) != 0)
    return false;
  h.big = true;
  h.first = FileValue(b + 8, 8, h.motorola);
  return true;
}

// The directories of the chain, at most `most` of them, as libtiff reads
// them one after the other: a directory whose entries cannot all be read
// (or are none, or more than libtiff takes) ends the chain, and so does a
// link back to a directory already met. Only the counts and the links are
// read, so that the walk costs the same whatever the directories' tags hold.
std::vector<TDirectory> WalkChain(TStream& stream, const TTiffHeader& h, uint64_t most) {
  std::vector<TDirectory> chain;
  std::unordered_set<uint64_t> seen;
  const uint64_t size = uint64_t(std::max<int64_t>(stream.Size(), 0));
  uint64_t offset = h.first;
  uint8_t b[8] = {};
  while (offset != 0 && chain.size() < most && seen.insert(offset).second) {
    if (!ReadAt(stream, offset, b, h.CountBytes())) break;
    const uint64_t entries = FileValue(b, h.CountBytes(), h.motorola);
    if (entries == 0 || entries > kMaxDirectoryEntries) break;
    const uint64_t link = offset + uint64_t(h.CountBytes()) + entries * uint64_t(h.EntryBytes());
    if (link < offset || link > size) break;
    chain.push_back(TDirectory{offset, entries});
    // A link that cannot be read ends the chain after this directory.
    offset = ReadAt(stream, link, b, h.OffsetBytes()) ? FileValue(b, h.OffsetBytes(), h.motorola) : 0;
  }
  return chain;
}

// Bytes of one value of a field type; 0 for a type libtiff does not read.
uint64_t TypeBytes(uint64_t type) {
  switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT: case TIFF_SSHORT: return 2;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: case TIFF_IFD: return 4;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE: case TIFF_LONG8: case TIFF_SLONG8: case TIFF_IFD8:
      return 8;
    default: return 0;
  }
}

// Beyond the pages counted and found (formats/ReaderBudgets.h).
[[noreturn]] void RefuseDirectories() {
  throw Exception(Format("TIFF error: the file holds more than %llu pages, more than are read",
                         static_cast<unsigned long long>(kTiffMaxDirectories)));
}

// A page the reader does not read for its sides: none, one beyond the
// longest side taken, or a picture beyond the largest a reader returns.
[[noreturn]] void RefusePageSize(uint64_t width, uint64_t height) {
  const auto w = static_cast<unsigned long long>(width), h = static_cast<unsigned long long>(height);
  if (width == 0 || height == 0) throw Exception(Format("TIFF error: a %llu x %llu page has no pixels", w, h));
  if (width > kTiffMaxSide || height > kTiffMaxSide)
    throw Exception(Format("TIFF error: a %llu x %llu page has a side longer than the %llu pixels read", w, h,
                           static_cast<unsigned long long>(kTiffMaxSide)));
  throw Exception(PictureTooLarge("TIFF", "page", width, height));
}

// Whether a page of these sides may be read at all: within kTiffMaxSide and
// the largest picture a reader returns.
bool SidesAdmitted(uint64_t width, uint64_t height) {
  return width != 0 && height != 0 && width <= kTiffMaxSide && height <= kTiffMaxSide &&
         width * height <= readerbudgets::PictureCeilingInForce().Pixels;
}

// libtiff reads the data of every tag of a directory, each bounded only by
// its allocation cap, and keeps it: a page whose tags hold more than its
// pixels and the stream's size allow (formats/ReaderBudgets.h) is refused
// before libtiff reads them, and so is a page whose sides, as its entries
// give them, no picture may have, so that the allowance follows the pixels
// the page may have. Data that lies beyond the stream's end costs nothing
// and is not counted; tags sharing one array are each counted, as libtiff
// reads each.
//
// Returns the page's rows-per-strip entry as the file gives it (note 9).
struct TRowsPerStripEntry {
  bool Present = false;  // the page has the tag
  bool Plain = false;    // ... as one integer held in the entry: Value
  uint64_t Value = 0;
};
TRowsPerStripEntry CheckTagData(TStream& stream, const TTiffHeader& h, const TDirectory& dir, int32_t page) {
  std::vector<uint8_t> entries(size_t(dir.entries) * size_t(h.EntryBytes()));
  TRowsPerStripEntry rowsPerStrip;
  if (!ReadAt(stream, dir.offset + uint64_t(h.CountBytes()), entries.data(), int64_t(entries.size()))) return rowsPerStrip;
  const uint64_t size = uint64_t(std::max<int64_t>(stream.Size(), 0));
  const int countBytes = h.big ? 8 : 4;
  uint64_t data = 0, width = 0, height = 0;
  for (size_t i = 0; i < size_t(dir.entries); ++i) {
    const uint8_t* e = entries.data() + i * size_t(h.EntryBytes());
    const uint64_t tag = FileValue(e, 2, h.motorola), unit = TypeBytes(FileValue(e + 2, 2, h.motorola));
    const uint64_t count = FileValue(e + 4, countBytes, h.motorola);
    const uint8_t* value = e + 4 + countBytes;
    if (tag == TIFFTAG_ROWSPERSTRIP) rowsPerStrip.Present = true;
    if (unit == 0 || count == 0) continue;
    if (count <= uint64_t(h.OffsetBytes()) / unit) {  // held in the entry itself
      if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH)
        (tag == TIFFTAG_IMAGEWIDTH ? width : height) = FileValue(value, int(unit), h.motorola);
      const uint64_t type = FileValue(e + 2, 2, h.motorola);
      if (tag == TIFFTAG_ROWSPERSTRIP && count == 1 &&
          (type == TIFF_SHORT || type == TIFF_LONG || type == TIFF_LONG8)) {
        rowsPerStrip.Plain = true;
        rowsPerStrip.Value = FileValue(value, int(unit), h.motorola);
      }
      continue;
    }
    const uint64_t at = FileValue(value, h.OffsetBytes(), h.motorola);
    const uint64_t held = at < size ? size - at : 0;
    data += count > held / unit ? held : count * unit;
  }
  // Sides the entries do not give are libtiff's to refuse.
  if (width != 0 && height != 0 && !SidesAdmitted(width, height)) RefusePageSize(width, height);
  const uint64_t pixels = width * height;  // at most the ceiling's pixels
  const uint64_t allowed =
      std::min(kTiffTagDataAllowance + kTiffTagDataPerPixel * pixels + size, kTiffMaxTagDataBytes);
  if (data > allowed)
    throw Exception(Format("TIFF page %d refused: its tags hold %llu bytes of data, more than the %llu allowed for "
                           "%llu x %llu pixels",
                           page, static_cast<unsigned long long>(data), static_cast<unsigned long long>(allowed),
                           static_cast<unsigned long long>(width), static_cast<unsigned long long>(height)));
  return rowsPerStrip;
}

// ---- Reading -------------------------------------------------------------

enum class TReadRoute { Scanlines, Scanlines16, RGBAImage, Strips };

struct TPageLayout {
  uint32_t width = 0, height = 0;
  uint16_t photometric = 0, compression = COMPRESSION_NONE, bitsPerSample = 1, samplesPerPixel = 1;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint64_t scanlineSize = 0;  // s
  uint32_t bytesPerPixel = 1;  // b
  TPixelFormat format = pf24bit;
  bool hasPalette = false, invert = false;
  TReadRoute route = TReadRoute::Strips;
};

// Rows can be copied as they are decoded only when the image can hold them
// byte for byte: one 1-, 4- or 8-bit gray or palette sample, or 8-bit RGB.
bool RowsCopyable(const TPageLayout& p) {
  if (p.samplesPerPixel == 1)
    return (p.bitsPerSample == 1 || p.bitsPerSample == 4 || p.bitsPerSample == 8) && p.photometric <= 3 &&
           p.photometric != PHOTOMETRIC_RGB;
  return p.samplesPerPixel == 3 && p.bitsPerSample == 8 && p.photometric == PHOTOMETRIC_RGB;
}

void ChooseLayout(TIFF* tif, TPageLayout& p) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const uint64_t m = uint64_t(p.bytesPerPixel) * p.bitsPerSample;
  bool wholeImage = p.compression == COMPRESSION_JPEG || tiled || p.photometric == PHOTOMETRIC_SEPARATED ||
                    p.photometric == PHOTOMETRIC_YCBCR || p.bitsPerSample > 8 || p.planar > 1 ||
                    (m != 1 && m != 4 && m != 8 && m != 24);
  if (!RowsCopyable(p)) wholeImage = true;

  const bool ccitt = IsCCITTCompression(p.compression);
  if (ccitt && p.photometric == PHOTOMETRIC_MINISBLACK) p.photometric = PHOTOMETRIC_MINISWHITE;

  const uint16_t bits = p.bitsPerSample, photo = p.photometric;
  const bool gray = photo == PHOTOMETRIC_MINISWHITE || photo == PHOTOMETRIC_MINISBLACK;
  bool sixteen = false;
  if (gray && (bits == 1 || bits == 4 || bits == 8)) {
    p.format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : pf8bit;
    p.hasPalette = true;
    // The RGBA reader already turns min-is-white into display values.
    p.invert = photo == PHOTOMETRIC_MINISWHITE && !wholeImage;
  }
  if (photo == PHOTOMETRIC_PALETTE && !wholeImage) {
    p.format = bits > 4 ? pf8bit : bits == 1 ? pf1bit : pf4bit;
    p.hasPalette = true;
  }
  if (gray && bits == 16) {
    p.format = pf8bit;
    p.hasPalette = true;
    sixteen = p.samplesPerPixel == 1 && p.planar == PLANARCONFIG_CONTIG && !tiled;
    p.invert = photo == PHOTOMETRIC_MINISWHITE && sixteen;
  }

  if (sixteen)
    p.route = TReadRoute::Scanlines16;
  else if (ccitt && !wholeImage)
    p.route = TReadRoute::Scanlines;
  else if (wholeImage)
    p.route = TReadRoute::RGBAImage;
  else
    p.route = TReadRoute::Strips;
}

// The most bytes a page may decode to: a fixed floor for small files,
// otherwise a ratio to the stream's length that no real coding (CCITT
// pages, Deflate, JPEG) passes, and never a picture beyond the ceiling of
// every reader. The data the rows are decoded from counts as decoded (an
// odd width's picture pads its rows); the RGBA raster counts a quarter, so
// that smooth JPEG pages pass.
void CheckPageSize(const TPageLayout& p, int64_t streamSize) {
  const auto refuse = [&p] { RefusePageSize(p.width, p.height); };
  // Sides below 2^24 and at most the ceiling's pixels keep every product below in 64 bits.
  if (!SidesAdmitted(p.width, p.height)) refuse();
  uint32_t bpp = 0, header = 0;
  int32_t colors = 0;
  StoredLayoutOf(p.format, bpp, header, colors);
  const uint64_t rowBytes = (uint64_t(p.width) * bpp + 31) / 32 * 4;
  const uint64_t image = rowBytes * p.height;
  if (image > readerbudgets::PictureCeilingInForce().Bytes) refuse();
  uint64_t decoded = image;
  if (p.route == TReadRoute::RGBAImage)
    decoded += uint64_t(p.width) * p.height;
  else if (p.scanlineSize > 0 && p.scanlineSize <= UINT32_MAX)
    decoded = std::min(image, p.scanlineSize * p.height);
  const uint64_t limit =
      std::max(uint64_t(streamSize > 0 ? streamSize : 0) * kTiffMaxDecodedRatio, kTiffMinDecodedLimit);
  if (decoded > limit) throw Exception(TooLittleData("TIFF", "page", p.width, p.height, streamSize));
}

uint16_t ResolutionDpi(TIFF* tif, ttag_t tag, uint16_t unit) {
  float value = 0;
  if (!TIFFGetField(tif, tag, &value)) return 0;
  Extended dpi = unit == RESUNIT_INCH || unit == RESUNIT_NONE ? Extended(value) : Extended(value) * 2.54L;
  if (!std::isfinite(dpi) || dpi < 0 || dpi >= 9.0e18L) return 0;
  return uint16_t(Round(dpi));
}

// ---- Group 4 pages -------------------------------------------------------

// Group 4 strips are decoded here rather than by libtiff's scanline reader,
// which spends several times longer on a cheque side. Only strips that keep
// every rule of the coding are taken: each row ends exactly at the page
// width, every change lies past the one before it (a zero-length run only
// at the row's end), no extension or end-of-line code comes before the last
// row, and the data does not run out. For such a strip the rows are fixed by
// the coding alone, so they are the ones libtiff decodes; for anything else
// the page goes back to libtiff's reader, errors and leniencies included.
namespace g4 {

struct TCode {
  uint16_t Code;
  uint8_t Bits;
  uint16_t Run;
};

// The run-length codes: terminating codes 0-63, make-up codes 64-1728, and
// the make-up codes 1792-2560 both colours share.
constexpr TCode kWhite[] = {
    {0x35, 8, 0},     {0x7, 6, 1},      {0x7, 4, 2},      {0x8, 4, 3},      {0xB, 4, 4},      {0xC, 4, 5},
    {0xE, 4, 6},      {0xF, 4, 7},      {0x13, 5, 8},     {0x14, 5, 9},     {0x7, 5, 10},     {0x8, 5, 11},
    {0x8, 6, 12},     {0x3, 6, 13},     {0x34, 6, 14},    {0x35, 6, 15},    {0x2A, 6, 16},    {0x2B, 6, 17},
    {0x27, 7, 18},    {0xC, 7, 19},     {0x8, 7, 20},     {0x17, 7, 21},    {0x3, 7, 22},     {0x4, 7, 23},
    {0x28, 7, 24},    {0x2B, 7, 25},    {0x13, 7, 26},    {0x24, 7, 27},    {0x18, 7, 28},    {0x2, 8, 29},
    {0x3, 8, 30},     {0x1A, 8, 31},    {0x1B, 8, 32},    {0x12, 8, 33},    {0x13, 8, 34},    {0x14, 8, 35},
    {0x15, 8, 36},    {0x16, 8, 37},    {0x17, 8, 38},    {0x28, 8, 39},    {0x29, 8, 40},    {0x2A, 8, 41},
    {0x2B, 8, 42},    {0x2C, 8, 43},    {0x2D, 8, 44},    {0x4, 8, 45},     {0x5, 8, 46},     {0xA, 8, 47},
    {0xB, 8, 48},     {0x52, 8, 49},    {0x53, 8, 50},    {0x54, 8, 51},    {0x55, 8, 52},    {0x24, 8, 53},
    {0x25, 8, 54},    {0x58, 8, 55},    {0x59, 8, 56},    {0x5A, 8, 57},    {0x5B, 8, 58},    {0x4A, 8, 59},
    {0x4B, 8, 60},    {0x32, 8, 61},    {0x33, 8, 62},    {0x34, 8, 63},    {0x1B, 5, 64},    {0x12, 5, 128},
    {0x17, 6, 192},   {0x37, 7, 256},   {0x36, 8, 320},   {0x37, 8, 384},   {0x64, 8, 448},   {0x65, 8, 512},
    {0x68, 8, 576},   {0x67, 8, 640},   {0xCC, 9, 704},   {0xCD, 9, 768},   {0xD2, 9, 832},   {0xD3, 9, 896},
    {0xD4, 9, 960},   {0xD5, 9, 1024},  {0xD6, 9, 1088},  {0xD7, 9, 1152},  {0xD8, 9, 1216},  {0xD9, 9, 1280},
    {0xDA, 9, 1344},  {0xDB, 9, 1408},  {0x98, 9, 1472},  {0x99, 9, 1536},  {0x9A, 9, 1600},  {0x18, 6, 1664},
    {0x9B, 9, 1728},
};
constexpr TCode kBlack[] = {
    {0x37, 10, 0},    {0x2, 3, 1},      {0x3, 2, 2},      {0x2, 2, 3},      {0x3, 3, 4},      {0x3, 4, 5},
    {0x2, 4, 6},      {0x3, 5, 7},      {0x5, 6, 8},      {0x4, 6, 9},      {0x4, 7, 10},     {0x5, 7, 11},
    {0x7, 7, 12},     {0x4, 8, 13},     {0x7, 8, 14},     {0x18, 9, 15},    {0x17, 10, 16},   {0x18, 10, 17},
    {0x8, 10, 18},    {0x67, 11, 19},   {0x68, 11, 20},   {0x6C, 11, 21},   {0x37, 11, 22},   {0x28, 11, 23},
    {0x17, 11, 24},   {0x18, 11, 25},   {0xCA, 12, 26},   {0xCB, 12, 27},   {0xCC, 12, 28},   {0xCD, 12, 29},
    {0x68, 12, 30},   {0x69, 12, 31},   {0x6A, 12, 32},   {0x6B, 12, 33},   {0xD2, 12, 34},   {0xD3, 12, 35},
    {0xD4, 12, 36},   {0xD5, 12, 37},   {0xD6, 12, 38},   {0xD7, 12, 39},   {0x6C, 12, 40},   {0x6D, 12, 41},
    {0xDA, 12, 42},   {0xDB, 12, 43},   {0x54, 12, 44},   {0x55, 12, 45},   {0x56, 12, 46},   {0x57, 12, 47},
    {0x64, 12, 48},   {0x65, 12, 49},   {0x52, 12, 50},   {0x53, 12, 51},   {0x24, 12, 52},   {0x37, 12, 53},
    {0x38, 12, 54},   {0x27, 12, 55},   {0x28, 12, 56},   {0x58, 12, 57},   {0x59, 12, 58},   {0x2B, 12, 59},
    {0x2C, 12, 60},   {0x5A, 12, 61},   {0x66, 12, 62},   {0x67, 12, 63},   {0xF, 10, 64},    {0xC8, 12, 128},
    {0xC9, 12, 192},  {0x5B, 12, 256},  {0x33, 12, 320},  {0x34, 12, 384},  {0x35, 12, 448},  {0x6C, 13, 512},
    {0x6D, 13, 576},  {0x4A, 13, 640},  {0x4B, 13, 704},  {0x4C, 13, 768},  {0x4D, 13, 832},  {0x72, 13, 896},
    {0x73, 13, 960},  {0x74, 13, 1024}, {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216}, {0x52, 13, 1280},
    {0x53, 13, 1344}, {0x54, 13, 1408}, {0x55, 13, 1472}, {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664},
    {0x65, 13, 1728},
};
constexpr TCode kSharedMakeUp[] = {
    {0x8, 11, 1792},  {0xC, 11, 1856},  {0xD, 11, 1920},  {0x12, 12, 1984}, {0x13, 12, 2048}, {0x14, 12, 2112},
    {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368}, {0x1D, 12, 2432}, {0x1E, 12, 2496},
    {0x1F, 12, 2560},
};

// The codes of one colour by their next Peek bits (12 for white, 13 for
// black: their longest codes): run << 4 | length, 0 for no code. Sixteen
// bits an entry keep both tables in the first-level cache beside the
// rows.
template <int Peek>
using TRunTable = std::array<uint16_t, size_t(1) << Peek>;
constexpr int kWhitePeek = 12, kBlackPeek = 13;

template <int Peek, size_t N>
constexpr void AddCodes(TRunTable<Peek>& t, const TCode (&codes)[N]) {
  for (const TCode& c : codes) {
    const uint32_t first = uint32_t(c.Code) << (Peek - c.Bits), count = 1u << (Peek - c.Bits);
    for (uint32_t i = 0; i < count; ++i) t[first + i] = uint16_t(c.Run << 4 | c.Bits);
  }
}

template <int Peek, size_t N>
constexpr TRunTable<Peek> RunTable(const TCode (&codes)[N]) {
  TRunTable<Peek> t{};
  AddCodes<Peek>(t, codes);
  AddCodes<Peek>(t, kSharedMakeUp);
  return t;
}

constexpr TRunTable<kWhitePeek> kWhiteRuns = RunTable<kWhitePeek>(kWhite);
constexpr TRunTable<kBlackPeek> kBlackRuns = RunTable<kBlackPeek>(kBlack);

// The coding modes by their next 7 bits: a vertical mode carries a1 - b1.
enum TMode : uint8_t { mNone, mPass, mHorizontal, mVertical };
struct TModeCode {
  TMode Mode;
  uint8_t Bits;
  int8_t Offset;
};
constexpr std::array<TModeCode, 128> kModes = [] {
  std::array<TModeCode, 128> t{};
  const auto add = [&t](uint32_t code, uint8_t bits, TMode mode, int8_t offset) {
    for (uint32_t i = 0; i < (1u << (7 - bits)); ++i) t[(code << (7 - bits)) + i] = TModeCode{mode, bits, offset};
  };
  add(0x1, 1, mVertical, 0);
  add(0x3, 3, mVertical, 1);
  add(0x2, 3, mVertical, -1);
  add(0x1, 3, mHorizontal, 0);
  add(0x1, 4, mPass, 0);
  add(0x3, 6, mVertical, 2);
  add(0x2, 6, mVertical, -2);
  add(0x3, 7, mVertical, 3);
  add(0x2, 7, mVertical, -3);
  return t;  // 0000001 (extensions) and 0000000 (end of line) stay mNone
}();

// Bits of a strip, first bit in the top of each byte; past the end it reads
// zeros and counts them.
class TBitReader {
public:
  TBitReader(const uint8_t* data, size_t size) : P(data), End(data + size), Available(uint64_t(size) * 8) { Fill(); }
  uint32_t Peek(int n) const { return uint32_t(Acc >> (64 - n)); }
  void Skip(int n) {
    Acc <<= n;
    Count -= n;
    Used += uint64_t(n);
    if (Count < 32) Fill();
  }
  // True when codes took bits past the strip's end.
  bool Overrun() const { return Used > Available; }

private:
  const uint8_t* P;
  const uint8_t* End;
  uint64_t Available;
  uint64_t Used = 0;
  uint64_t Acc = 0;
  int Count = 0;  // bits in Acc, from its top
  // Eight bytes at once while they last: the bits below the whole bytes
  // taken are the next byte's own, so the next fill ORs the same bits over
  // them.
  void Fill() {
    if (End - P >= 8) {
      uint64_t next;
      std::memcpy(&next, P, 8);
      Acc |= __builtin_bswap64(next) >> Count;
      const int bytes = (63 - Count) >> 3;
      P += bytes;
      Count += bytes * 8;
      return;
    }
    for (; Count <= 56; Count += 8) Acc |= uint64_t(P < End ? *P++ : 0) << (56 - Count);
  }
};

// One run of the given colour: make-up codes and a terminating code. False
// for a bad code or a run past `limit`.
template <int Peek>
bool ReadRun(TBitReader& bits, const TRunTable<Peek>& table, int32_t limit, int32_t& run) {
  run = 0;
  for (;;) {
    const uint32_t e = table[bits.Peek(Peek)];
    if (e == 0) return false;
    bits.Skip(int(e & 15));
    run += int32_t(e >> 4);
    if (run > limit) return false;
    if ((e >> 4) < 64) return true;
  }
}

inline bool ReadRun(TBitReader& bits, bool black, int32_t limit, int32_t& run) {
  return black ? ReadRun<kBlackPeek>(bits, kBlackRuns, limit, run) : ReadRun<kWhitePeek>(bits, kWhiteRuns, limit, run);
}

// Black pixels [from, to) of a row whose bits are cleared. Runs are short:
// the whole bytes are stored one by one rather than through memset.
inline void SetBlack(uint8_t* row, int32_t from, int32_t to) {
  if (from >= to) return;
  const int32_t first = from >> 3, last = (to - 1) >> 3;
  const uint8_t head = uint8_t(0xFFu >> (from & 7)), tail = uint8_t(0xFF00u >> (((to - 1) & 7) + 1));
  if (first == last) {
    row[first] |= uint8_t(head & tail);
    return;
  }
  row[first] |= head;
  for (int32_t k = first + 1; k < last; ++k) row[k] = 0xFF;
  row[last] |= tail;
}

// Decodes `rows` rows of `width` pixels into out(y) (each cleared to n
// bytes first). Changes are kept as positions where the colour flips: even
// entries white to black, odd ones black to white; the reference row ends
// in three entries at the width so that b1 and b2 always exist.
template <class RowOut>
bool DecodeStrip(const uint8_t* data, size_t size, int32_t width, uint32_t rows, size_t n, RowOut out) {
  TBitReader bits(data, size);
  std::vector<int32_t> refBuf(size_t(width) + 8), curBuf(size_t(width) + 8);
  int32_t* ref = refBuf.data();
  int32_t* cur = curBuf.data();
  ref[0] = ref[1] = ref[2] = width;  // the row above the first is white
  for (uint32_t y = 0; y < rows; ++y) {
    // Every change lies right of a0, which is at or right of the last
    // change: the changes grow strictly, but for a zero-length run ending
    // the row at the width, so a row holds at most width + 2 of them.
    int32_t a0 = -1, nc = 0, i = 0;
    bool black = false;
    while (a0 < width) {
      // b1: the first change right of a0 to the colour opposite a0's.
      while (i > 0 && ref[i - 1] > a0) --i;
      if ((i & 1) != int(black)) ++i;
      while (ref[i] <= a0) i += 2;
      const TModeCode m = kModes[bits.Peek(7)];
      bits.Skip(m.Bits);
      if (m.Mode == mVertical) {
        const int32_t a1 = ref[i] + m.Offset;
        if (a1 <= a0 || a1 > width) return false;
        cur[nc++] = a0 = a1;
        black = !black;
        continue;
      }
      if (m.Mode == mPass) {
        a0 = ref[i + 1];
        continue;
      }
      if (m.Mode == mNone) return false;
      int32_t r1 = 0, r2 = 0;
      if (!ReadRun(bits, black, width, r1) || !ReadRun(bits, !black, width, r2)) return false;
      // A zero-length run only first in the row (a black first pixel) or
      // last, at the width.
      const int32_t a1 = std::max(a0, 0) + r1, a2 = a1 + r2;
      if ((r1 == 0 && a0 >= 0) || (r2 == 0 && a1 < width) || a2 > width) return false;
      cur[nc++] = a1;
      cur[nc++] = a0 = a2;
    }
    if (bits.Overrun()) return false;
    uint8_t* row = out(y);
    std::memset(row, 0, n);
    for (int32_t k = 0; k < nc; k += 2) SetBlack(row, cur[k], k + 1 < nc ? cur[k + 1] : width);
    cur[nc] = cur[nc + 1] = cur[nc + 2] = width;
    std::swap(ref, cur);
  }
  return true;
}

}  // namespace g4

// A Group 4 page by strips, into the image's rows as the scanline reader
// would leave them. False, with the rows cleared again, when a strip is not
// one this decoder takes; the page is then read by libtiff.
bool ReadTIFFGroup4(TIFF* tif, TDIB& dib, const TPageLayout& p, uint32_t rowsPerStrip) {
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  if (p.compression != COMPRESSION_CCITTFAX4 || (fillOrder != FILLORDER_MSB2LSB && fillOrder != FILLORDER_LSB2MSB) ||
      p.bitsPerSample != 1 || p.samplesPerPixel != 1 || TIFFIsTiled(tif) || p.width > uint32_t(INT32_MAX) - 16)
    return false;
  if (rowsPerStrip == 0 || rowsPerStrip > p.height) rowsPerStrip = p.height;
  const size_t n = std::min<size_t>(size_t(p.scanlineSize), dib.BytesPerLine());
  std::vector<uint8_t> raw;
  uint32_t done = 0;  // rows written
  bool ok = size_t(p.scanlineSize) == (size_t(p.width) + 7) / 8;
  for (uint32_t y0 = 0; ok && y0 < p.height; y0 += rowsPerStrip) {
    const uint32_t strip = TIFFComputeStrip(tif, y0, 0);
    const uint64_t bytes = TIFFGetStrileByteCount(tif, strip);
    if (bytes == 0 || bytes > uint64_t(p.scanlineSize) * rowsPerStrip * 2 + 65536) {  // libtiff judges odd ones
      ok = false;
      break;
    }
    raw.resize(size_t(bytes));
    if (TIFFReadRawStrip(tif, strip, raw.data(), tmsize_t(bytes)) != tmsize_t(bytes)) {
      ok = false;
      break;
    }
    if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(raw.data(), tmsize_t(bytes));  // first pixel in the low bit
    const uint32_t rows = std::min(rowsPerStrip, p.height - y0);
    ok = g4::DecodeStrip(raw.data(), raw.size(), int32_t(p.width), rows, n, [&](uint32_t y) {
      done = std::max(done, y0 + y + 1);
      return dib.ScanLine(int32_t(y0 + y));
    });
  }
  if (!ok)
    for (uint32_t y = 0; y < done; ++y) std::memset(dib.ScanLine(int32_t(y)), 0, n);
  return ok;
}

// The rows from Row on cannot be decoded: the page's data is cut short or
// damaged.
[[noreturn]] void RefuseDamagedRow(uint32_t Row) {
  throw Exception(Format("TIFF error: the page's data is damaged or cut short at row %u", Row));
}

void ReadTIFFScanlines(TIFF* tif, TDIB& dib, const TPageLayout& p) {
  std::vector<uint8_t> buf(size_t(p.scanlineSize));
  const size_t n = std::min<size_t>(buf.size(), dib.BytesPerLine());
  for (uint32_t y = 0; y < p.height; ++y) {
    if (TIFFReadScanline(tif, buf.data(), y, 0) < 0) RefuseDamagedRow(y);
    std::memcpy(dib.ScanLine(int32_t(y)), buf.data(), n);
  }
}

void ReadTIFF16BitScanlines(TIFF* tif, TDIB& dib, const TPageLayout& p) {
  std::vector<uint16_t> buf(size_t(p.scanlineSize + 1) / 2);
  for (uint32_t y = 0; y < p.height; ++y) {
    if (TIFFReadScanline(tif, buf.data(), y, 0) < 0) RefuseDamagedRow(y);
    uint8_t* row = dib.ScanLine(int32_t(y));
    for (uint32_t x = 0; x < p.width; ++x) row[x] = uint8_t(buf[x] >> 8);
  }
}

// Gray value to palette index of a 1- or 4-bit gray image whose page took
// the RGBA reader (gray ramps 0, 255 and 17 x i).
template <int Bits>
void StoreGrayRow(uint8_t* row, const uint32_t* src, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t gray = TIFFGetR(src[x]);
    const uint32_t index = Bits == 1 ? gray >> 7 : (gray + 8) / 17;
    PixelRow<Bits>::Set(row, x, index);
  }
}

// Releases what TIFFRGBAImageBegin set up, on every path.
struct TRGBAImageEnder {
  TIFFRGBAImage* img;
  ~TRGBAImageEnder() { TIFFRGBAImageEnd(img); }
};

// Note 10: libtiff reads each uncompressed tile into a buffer of exactly
// one tile, ours, for as long as the page is read; then it has a buffer of
// its own again.
class TExactTileBuffer {
public:
  explicit TExactTileBuffer(TIFF* tif) : Tif(tif) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const tmsize_t size = TIFFIsTiled(tif) && compression == COMPRESSION_NONE ? TIFFTileSize(tif) : 0;
    if (size <= 0) return;
    Bytes.resize(size_t(size));
    Installed = TIFFReadBufferSetup(tif, Bytes.data(), size) != 0;
  }
  ~TExactTileBuffer() {
    if (Installed) TIFFReadBufferSetup(Tif, nullptr, 1024);
  }
  TExactTileBuffer(const TExactTileBuffer&) = delete;
  TExactTileBuffer& operator=(const TExactTileBuffer&) = delete;

private:
  TIFF* Tif;
  std::vector<uint8_t> Bytes;
  bool Installed = false;
};

// The page by libtiff's RGBA reader, as TIFFReadRGBAImage reads it, but in
// bands of whole strips or rows of tiles (formats/ReaderBudgets.h), so that
// its 4 bytes a pixel are not held for the whole page beside the picture:
// each strip or tile is decoded once, as for the whole page. The reader
// turns each band as it would the whole page (bottom row first unless the
// file's orientation puts its first row at the bottom already), so a band's
// rows land where the whole page's would.
void ReadTIFFRGBAImage(TIFF* tif, TDIB& dib, const TPageLayout& p) {
  char message[1024] = "";
  TIFFRGBAImage img{};
  if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&img, tif, 1, message))
    throw Exception(std::string("TIFF error: the page's layout cannot be read: ") +
                    (message[0] != 0 ? message : "libtiff gives no reason"));
  TRGBAImageEnder ender{&img};
  TExactTileBuffer tileBuffer(tif);
  img.req_orientation = ORIENTATION_BOTLEFT;
  // The orientations whose first row is the top: those libtiff turns upside down.
  const bool turned = img.orientation == ORIENTATION_TOPLEFT || img.orientation == ORIENTATION_TOPRIGHT ||
                      img.orientation == ORIENTATION_LEFTTOP || img.orientation == ORIENTATION_RIGHTTOP;
  uint32_t unit = p.height;  // rows a strip or a row of tiles spans
  if (TIFFIsTiled(tif)) {
    uint32_t tileLength = 0;
    if (TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) && tileLength > 0) unit = tileLength;
  } else {
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip > 0) unit = rowsPerStrip;
  }
  unit = std::min(unit, p.height);
  const uint64_t fit = kTiffRasterBandBytes / 4 / p.width / unit;
  const uint32_t band = uint32_t(std::min<uint64_t>(std::max<uint64_t>(fit, 1) * unit, p.height));
  std::vector<uint32_t> raster(size_t(p.width) * band);
  for (uint32_t y0 = 0; y0 < p.height; y0 += band) {
    const uint32_t rows = std::min(band, p.height - y0);
    img.row_offset = int(y0);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), p.width, rows)) RefuseDamagedRow(y0);
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t* src = raster.data() + size_t(r) * p.width;
      const uint32_t fileRow = turned ? y0 + rows - 1 - r : y0 + r;
      uint8_t* row = dib.ScanLine(int32_t(turned ? fileRow : p.height - 1 - fileRow));
      switch (p.format) {
        case pf1bit: StoreGrayRow<1>(row, src, p.width); break;
        case pf4bit: StoreGrayRow<4>(row, src, p.width); break;
        case pf8bit:
          for (uint32_t x = 0; x < p.width; ++x) row[x] = uint8_t(TIFFGetR(src[x]));
          break;
        default:
          for (uint32_t x = 0; x < p.width; ++x) PixelRow<24>::Set(row, x, src[x] & 0xFFFFFFu);
          break;
      }
    }
  }
}

// Strips of up to kTiffStripPieceBytes are decoded whole; a larger one is
// read row by row into the picture (libtiff then reads its coded data in
// pieces too), so that a page of one large strip is not held twice.
void ReadTIFFStrips(TIFF* tif, TDIB& dib, const TPageLayout& p, uint32_t rowsPerStrip) {
  if (rowsPerStrip == 0 || rowsPerStrip > p.height) rowsPerStrip = p.height;
  const size_t s = size_t(p.scanlineSize);
  const size_t n = std::min<size_t>(s, dib.BytesPerLine());
  const auto store = [&](const uint8_t* src, uint32_t y) {
    uint8_t* row = dib.ScanLine(int32_t(y));
    if (p.bytesPerPixel != 3 && p.bytesPerPixel != 4) {
      std::memcpy(row, src, n);
    } else {
      for (uint32_t x = 0; x < p.width; ++x) {
        const uint8_t* px = src + size_t(x) * p.bytesPerPixel;
        PixelRow<24>::Set(row, x, RGB(px[0], px[1], px[2]));
      }
    }
  };
  if (uint64_t(s) * rowsPerStrip > kTiffStripPieceBytes) {
    std::vector<uint8_t> buf(s);
    for (uint32_t y = 0; y < p.height; ++y) {
      if (TIFFReadScanline(tif, buf.data(), y, 0) < 0) RefuseDamagedRow(y);
      store(buf.data(), y);
    }
    return;
  }
  std::vector<uint8_t> buf(size_t(std::max<tmsize_t>(TIFFStripSize(tif), 0)));
  if (buf.size() < s * rowsPerStrip) buf.resize(s * rowsPerStrip);
  for (uint32_t y0 = 0; y0 < p.height; y0 += rowsPerStrip) {
    const uint32_t rows = std::min(rowsPerStrip, p.height - y0);
    if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, 0), buf.data(), tmsize_t(s * rows)) < 0)
      throw Exception("TIFFReadEncodedStrip");
    for (uint32_t i = 0; i < rows; ++i) store(buf.data() + s * i, y0 + i);
  }
}

TTiffCompression ReadTIFFFrom(TDIB& dib, TStream& stream, int32_t page, int32_t* rowsPerStripOut,
                              std::string& author) {
  // Note 8: libtiff reads the header alone, and the page's directory is
  // found by the chain walk. Data whose header or first directory cannot be
  // read where the stream stands is tried once more from position 0.
  TIFF* tif = nullptr;
  TTiffHeader header;
  std::vector<TDirectory> chain;
  const uint64_t wanted = uint64_t(std::max(page, 0)) + 1;
  if (wanted > kTiffMaxDirectories) RefuseDirectories();
  for (const bool fromStart : {false, true}) {
    if (fromStart) stream.SetPosition(0);
    const int64_t at = stream.Position();
    tif = OpenTIFF(stream, kPageReadMode);
    if (tif == nullptr) continue;
    if (ReadHeader(stream, at, header)) chain = WalkChain(stream, header, wanted);
    if (!chain.empty()) break;
    TIFFClose(tif);
    tif = nullptr;
  }
  if (tif == nullptr) throw Exception("TIFFOpen");
  TIFFCloser closer{tif};
  // A page beyond the last would otherwise read whichever directory libtiff holds.
  if (page < 0 || chain.size() <= size_t(page)) throw Exception(Format("TIFFSetDirectory, page %d", page));
  const TRowsPerStripEntry fileRowsPerStrip = CheckTagData(stream, header, chain[size_t(page)], page);
  if (!TIFFSetSubDirectory(tif, chain[size_t(page)].offset))
    throw page == 0 ? Exception("TIFFOpen") : Exception(Format("TIFFSetDirectory, page %d", page));

  TPageLayout p;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
  if (p.compression == COMPRESSION_OJPEG) throw Exception("Old JPEG compression is not supported!");
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  uint16_t unit = RESUNIT_INCH;
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  const uint16_t xdpi = ResolutionDpi(tif, TIFFTAG_XRESOLUTION, unit);
  const uint16_t ydpi = ResolutionDpi(tif, TIFFTAG_YRESOLUTION, unit);

  p.scanlineSize = uint64_t(TIFFScanlineSize64(tif));
  if (p.width != 0) {
    const int64_t b = Round(Extended(p.scanlineSize) / p.width);
    p.bytesPerPixel = uint32_t(b < 1 ? 1 : b > 64 ? 64 : b);
  }
  ChooseLayout(tif, p);
  CheckPageSize(p, stream.Size());

  TPaletteRecord pal;
  if (p.hasPalette) {
    if (p.photometric == PHOTOMETRIC_PALETTE)
      ReadTIFFColormap(tif, p.bitsPerSample, pal);
    else if (p.format == pf1bit)
      MakeMonoLogPalette(pal);
    else if (p.format == pf4bit)
      MakeGray16LogPalette(pal);
    else
      MakeGray256LogPalette(pal);
  }
  dib.New(int32_t(p.width), int32_t(p.height), p.format, xdpi, ydpi);
  if (p.format != pf24bit) dib.SetPaletteFromLogPalette(pal.Log());

  const TTiffCompression result = CompressionOfPage(tif, p.compression);
  // Note 9: strips as libtiff reads them, rows per strip as the file says.
  uint32_t rowsPerStrip = 0;
  const bool stated = TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 0;
  if (!stated || rowsPerStrip == uint32_t(-1)) rowsPerStrip = p.height;
  uint64_t reported = rowsPerStrip;
  if (!fileRowsPerStrip.Present) reported = p.height;
  else if (fileRowsPerStrip.Plain) reported = fileRowsPerStrip.Value;
  if (reported == uint32_t(-1) || reported > uint64_t(INT32_MAX)) reported = p.height;
  if (rowsPerStripOut != nullptr) *rowsPerStripOut = int32_t(reported);

  switch (p.route) {
    case TReadRoute::Scanlines16: ReadTIFF16BitScanlines(tif, dib, p); break;
    case TReadRoute::Scanlines:
      if (!ReadTIFFGroup4(tif, dib, p, rowsPerStrip)) ReadTIFFScanlines(tif, dib, p);
      break;
    case TReadRoute::RGBAImage: ReadTIFFRGBAImage(tif, dib, p); break;
    case TReadRoute::Strips: ReadTIFFStrips(tif, dib, p, rowsPerStrip); break;
  }

  const char* software = nullptr;
  author = TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software != nullptr ? software : "";
  if (p.invert) dib.Invert();
  return result;
}

// A small file's bytes, read in one piece, with a file's seek and read
// rules: a seek before the start fails and leaves the position, one past the
// end is allowed, and a read there gives nothing. libtiff fetches a page's
// header, directories and strips in many small reads, each with its seek,
// and on a file each is a system call.
class TFileBytes : public TStream {
public:
  explicit TFileBytes(int64_t size) : Bytes(size_t(size)) {}
  uint8_t* Data() { return Bytes.data(); }
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t size = int64_t(Bytes.size());
    if (count <= 0 || Pos >= size) return 0;
    const int64_t n = std::min(count, size - Pos);
    std::memcpy(buffer, Bytes.data() + Pos, size_t(n));
    Pos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }  // as a file opened for reading
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? Pos : int64_t(Bytes.size());
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    Pos = target;
    return Pos;
  }
  void SetSize(int64_t) override { throw EWriteError(); }
  int64_t Size() override { return int64_t(Bytes.size()); }

private:
  std::vector<uint8_t> Bytes;
  int64_t Pos = 0;
};

// Files up to this size are read whole before libtiff opens them.
constexpr int64_t kWholeFileBytes = int64_t(1) << 20;

// The page from a small file is read from its bytes in memory; the file is
// left where libtiff's last seek or read left it, as when libtiff reads the
// file itself. Anything else, and a file that does not read whole, is read
// directly.
TTiffCompression ReadTIFF(TDIB& dib, TStream& stream, int32_t page, int32_t* rowsPerStripOut, std::string& author) {
  auto* file = dynamic_cast<TFileStream*>(&stream);
  const int64_t start = file != nullptr ? file->Position() : -1;
  const int64_t size = start >= 0 ? file->Size() : -1;
  if (size <= 0 || size > kWholeFileBytes) return ReadTIFFFrom(dib, stream, page, rowsPerStripOut, author);
  TFileBytes bytes(size);
  file->SetPosition(0);
  if (file->Read(bytes.Data(), size) != size) {
    file->SetPosition(start);
    return ReadTIFFFrom(dib, stream, page, rowsPerStripOut, author);
  }
  bytes.SetPosition(start);
  try {
    const TTiffCompression result = ReadTIFFFrom(dib, bytes, page, rowsPerStripOut, author);
    file->SetPosition(bytes.Position());
    return result;
  } catch (...) {
    file->SetPosition(bytes.Position());
    throw;
  }
}

// ---- Writing -------------------------------------------------------------

void SetIntField(TIFF* tif, uint32_t tag, uint32_t value) {
  if (!TIFFSetField(tif, tag, value)) throw Exception(Format("TIFFSetIntField: Tag = %u", tag));
}

void SetFloatField(TIFF* tif, uint32_t tag, double value) {
  if (!TIFFSetField(tif, tag, value)) throw Exception(Format("TIFFSetFloatField: Tag = %u", tag));
}

void SetTextField(TIFF* tif, uint32_t tag, const std::string& value) {
  if (!TIFFSetField(tif, tag, value.c_str())) throw Exception(Format("TIFFSetField: Tag = %u", tag));
}

void SwapRGBRow(uint8_t* row, uint32_t groups) {
  for (uint32_t i = 0; i < groups; ++i) std::swap(row[3 * i], row[3 * i + 2]);
}

// Entry i of the image's palette, as 16-bit components (v x 257, so that
// 255 is 65535); entries the palette lacks are black.
void SetColormap(TIFF* tif, const TDIB& dib) {
  const size_t n = size_t(1) << dib.BitCount();
  std::vector<uint16_t> red(n, 0), green(n, 0), blue(n, 0);
  for (size_t i = 0; i < n && int32_t(i) < dib.Colors(); ++i) {
    const RGBQUAD e = dib.GetPaletteEntry(int32_t(i));
    red[i] = uint16_t(e.rgbRed * 257);
    green[i] = uint16_t(e.rgbGreen * 257);
    blue[i] = uint16_t(e.rgbBlue * 257);
  }
  if (!TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()))
    throw Exception(Format("TIFFSetField: Tag = %u", unsigned(TIFFTAG_COLORMAP)));
}

std::string DateTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &t);
  return text;
}

void WriteTIFF(const TDIB& dib, TStream& stream, bool append, TTiffCompression compression, int32_t rowsPerStrip,
               const std::string& author) {
  // Checked before the handle opens, so that a refused image leaves no partial page.
  const uint32_t lastRow = CheckedSub<uint32_t>(dib.Height(), 1);
  const int32_t bitCount = dib.BitCount();

  TIFF* tif = OpenTIFF(stream, append ? "a" : "w");
  if (tif == nullptr) throw Exception("TIFFOpen");
  TIFFCloser closer{tif};

  const uint16_t code = TIFFCodeOf(compression);
  if (compression == tcJPEG) rowsPerStrip = 8;
  SetIntField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip < 1 ? dib.Height() : uint32_t(rowsPerStrip));
  SetIntField(tif, TIFFTAG_COMPRESSION, code);
  if (code == COMPRESSION_CCITTFAX3)
    SetIntField(tif, TIFFTAG_GROUP3OPTIONS, compression == tcGroup3_2d ? GROUP3OPT_2DENCODING : 0);
  SetIntField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (!author.empty()) SetTextField(tif, TIFFTAG_SOFTWARE, author);
  SetTextField(tif, TIFFTAG_DATETIME, DateTimeNow());
  SetIntField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  SetFloatField(tif, TIFFTAG_XRESOLUTION, double(Round(Extended(dib.Header()->biXPelsPerMeter) / 39.37L)));
  SetFloatField(tif, TIFFTAG_YRESOLUTION, double(Round(Extended(dib.Header()->biYPelsPerMeter) / 39.37L)));
  SetIntField(tif, TIFFTAG_IMAGEWIDTH, dib.Width());
  SetIntField(tif, TIFFTAG_IMAGELENGTH, dib.Height());

  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  const TStoredPalette kind = StoredPaletteOf(dib);
  switch (bitCount) {
    case 1:
      if (compression == tcGroup3_1d || compression == tcGroup3_2d || compression == tcGroup4)
        photometric = PHOTOMETRIC_MINISWHITE;
      [[fallthrough]];
    case 4:
    case 8:
      // Note 4: only black and white and the gray ramp are plain gray levels.
      if (kind == TStoredPalette::InvertedRamp) photometric = PHOTOMETRIC_MINISWHITE;
      else if (kind != TStoredPalette::BlackWhite && kind != TStoredPalette::WhiteBlack &&
               kind != TStoredPalette::GrayRamp)
        photometric = PHOTOMETRIC_PALETTE;
      SetIntField(tif, TIFFTAG_BITSPERSAMPLE, uint32_t(bitCount));
      SetIntField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      SetIntField(tif, TIFFTAG_PHOTOMETRIC, photometric);
      if (photometric == PHOTOMETRIC_PALETTE) SetColormap(tif, dib);
      break;
    case 24:
      SetIntField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      SetIntField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      SetIntField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      break;
    default: throw Exception(Format("TIFF cannot hold %d bits per pixel", bitCount));
  }

  // The file's bit 0 must mean what the photometric value says.
  const bool invert1 = bitCount == 1 && photometric != PHOTOMETRIC_PALETTE &&
                       (photometric == PHOTOMETRIC_MINISWHITE) != dib.IsPaletteNormalized();
  std::vector<uint8_t> buf;
  if (bitCount == 24 || invert1) buf.resize(dib.BytesPerLine());
  for (uint32_t y = 0; y <= lastRow; ++y) {
    uint8_t* row = dib.ScanLine(int32_t(y));
    if (!buf.empty()) {
      std::memcpy(buf.data(), row, buf.size());
      if (bitCount == 24)
        SwapRGBRow(buf.data(), uint32_t(buf.size() / 3));
      else
        for (uint8_t& v : buf) v = uint8_t(~v);
      row = buf.data();
    }
    if (TIFFWriteScanline(tif, row, y, 0) < 0) throw Exception(Format("TIFFWriteScanLine, row %u", y));
  }
  // A page that cannot be finished must not pass for a written one.
  if (!TIFFFlush(tif)) throw Exception("TIFFFlush");
}

// TIFF has no 5-5-5 or 32-bit layout of ours: such images are written as RGB.
std::unique_ptr<TDIB> TrueColorCopy(const TDIB& src) {
  if (src.PixelFormat() == pf32bit) {
    std::unique_ptr<TDIB> rgb = src.Duplicate();
    rgb->SetPixelFormat(pf24bit);
    return rgb;
  }
  auto rgb = std::make_unique<TDIB>();
  rgb->New(int32_t(src.Width()), int32_t(src.Height()), pf24bit, 0, 0);
  rgb->Header()->biXPelsPerMeter = src.Header()->biXPelsPerMeter;
  rgb->Header()->biYPelsPerMeter = src.Header()->biYPelsPerMeter;
  for (uint32_t y = 0; y < src.Height(); ++y) {
    const uint8_t* from = src.ScanLine(int32_t(y));
    uint8_t* to = rgb->ScanLine(int32_t(y));
    for (uint32_t x = 0; x < src.Width(); ++x) {
      const RGBQUAD q = Color555ToRGB(uint32_t(from[2 * x]) | (uint32_t(from[2 * x + 1]) << 8));
      to[3 * x] = q.rgbBlue;
      to[3 * x + 1] = q.rgbGreen;
      to[3 * x + 2] = q.rgbRed;
    }
  }
  return rgb;
}

// ---- Appending to a file -------------------------------------------------

// Where a TIFF's directory chain ends: its page count and the last page's
// link to a next page, the field an append fills in.
struct TDirectoryChain {
  int32_t Pages = 0;
  int64_t LinkOffset = 0;
  int64_t LinkSize = 0;
};

[[noreturn]] void RefuseAppend(const std::string& why) { throw Exception("Cannot append to this TIFF: " + why); }

// Follows the chain as an append does. A link that leads to no valid page
// (into pixel data, past the end, in a loop) is refused: libtiff would
// follow it and write its link wherever the walk stopped.
TDirectoryChain WalkDirectories(TStream& stream) {
  stream.SetPosition(0);
  TIFF* tif = OpenTIFF(stream, kReadMode);
  if (tif == nullptr) throw Exception("TIFFOpen");
  TIFFCloser closer{tif};
  TDirectoryChain chain;
  chain.Pages = 1;
  while (!TIFFLastDirectory(tif)) {
    if (!TIFFReadDirectory(tif))
      RefuseAppend(Format("the link after page %d leads to no valid page", chain.Pages));
    ++chain.Pages;
  }
  const bool big = TIFFIsBigTIFF(tif) != 0;
  const auto dirOffset = int64_t(TIFFCurrentDirOffset(tif));
  uint8_t order[2] = {}, raw[8] = {};
  const int64_t countSize = big ? 8 : 2;
  stream.SetPosition(0);
  const bool read = stream.Read(order, 2) == 2 && stream.Seek(dirOffset, soBeginning) == dirOffset &&
                    stream.Read(raw, countSize) == countSize;
  if (!read) RefuseAppend("its last page cannot be read");
  uint64_t entries = 0;  // in the file's byte order: "II" little-endian, "MM" big-endian
  for (int64_t i = 0; i < countSize; ++i) entries = entries << 8 | raw[order[0] == 'I' ? countSize - 1 - i : i];
  if (entries > 65535) RefuseAppend("its last page cannot be read");
  chain.LinkOffset = dirOffset + (big ? 8 + 20 * int64_t(entries) : 2 + 12 * int64_t(entries));
  chain.LinkSize = big ? 8 : 4;
  return chain;
}

// The appended page is kept only when the chain now holds one more page,
// the new page reads back, and no byte of the pages already there changed
// but the old last page's link.
void CheckAppendedPage(TLockedFile& file, const TDirectoryChain& before) {
  const TDirectoryChain after = WalkDirectories(file);
  if (after.Pages != before.Pages + 1)
    RefuseAppend(Format("%d pages after the append instead of %d", after.Pages, before.Pages + 1));
  for (const auto& [offset, length] : file.ChangedRanges())
    if (offset < before.LinkOffset || offset + length > before.LinkOffset + before.LinkSize)
      RefuseAppend(Format("the append would change %lld bytes at offset %lld of the pages already there",
                          static_cast<long long>(length), static_cast<long long>(offset)));
  TDIB check;
  std::string author;
  file.SetPosition(0);
  ReadTIFFFrom(check, file, before.Pages, nullptr, author);
}

}  // namespace

// ---- TDIB ------------------------------------------------------------------

TTiffCompression TDIB::LoadTIFFFromStream(TStream& InputStream, int32_t Page, int32_t* RowsPerStrip,
                                          std::string* Author) {
  // A failed read leaves the image as it was.
  std::string author;
  const TTiffCompression result =
      ReadStaged(*this, [&](TDIB& fresh) { return ReadTIFF(fresh, InputStream, Page, RowsPerStrip, author); });
  if (Author != nullptr) *Author = std::move(author);
  return result;
}

void TDIB::SaveTIFFToStream(TStream& Stream, bool Append, TTiffCompression Compression, int32_t RowsPerStrip,
                            const std::string& Author) const {
  if (Compression == tcDefault) {
    switch (FPixelFormat) {
      case pf1bit: Compression = tcGroup4; break;
      case pf4bit: Compression = tcPackbits; break;
      case pf8bit:
      case pf15bit:
      case pf16bit:
      case pf24bit: Compression = tcJPEG; break;
      default: Compression = tcNone; break;
    }
  }
  if (Append) Stream.SetPosition(0);
  const TStoredPalette kind = StoredPaletteOf(*this);
  if (FPixelFormat == pf15bit || FPixelFormat == pf16bit || FPixelFormat == pf32bit) {
    WriteTIFF(*TrueColorCopy(*this), Stream, Append, Compression, RowsPerStrip, Author);
  } else if (Compression == tcJPEG && (FPixelFormat == pf4bit || FPixelFormat == pf8bit) &&
             (kind == TStoredPalette::InvertedRamp || kind == TStoredPalette::Gray || kind == TStoredPalette::Colour)) {
    // Note 4: JPEG data holds gray levels or colours, never indices.
    const bool gray = kind != TStoredPalette::Colour;
    WriteTIFF(gray ? *PaletteGrayCopy(*this) : *PaletteColourCopy(*this), Stream, Append, Compression, RowsPerStrip,
              Author);
  } else {
    WriteTIFF(*this, Stream, Append, Compression, RowsPerStrip, Author);
  }
}

void TDIB::SaveTIFFToFile(const std::string& FileName, bool Append, TTiffCompression Compression,
                          int32_t RowsPerStrip, const std::string& Author) const {
  if (HasNoPixels(*this)) throw Exception(kEmptyImageMessage);  // before the file is touched
  // Note 7: the file stays locked from the first read to the last write.
  TLockedFile file(FileName);
  if (!Append || file.Size() == 0) {
    file.SetSize(0);
    // An existing empty file is opened in append mode, where libtiff starts a new file.
    SaveTIFFToStream(file, Append && !file.Created(), Compression, RowsPerStrip, Author);
    file.CommitWhole();
    return;
  }
  const TDirectoryChain before = WalkDirectories(file);
  SaveTIFFToStream(file, true, Compression, RowsPerStrip, Author);
  CheckAppendedPage(file, before);
  file.Commit();
}

int32_t TDIB::CountTIFFPagesFromStream(TStream& InputStream) {
  // Note 8: the chain walk alone, no directory's tags read, as far as the
  // allowance reaches.
  TTiffHeader header;
  std::vector<TDirectory> chain;
  if (ReadHeader(InputStream, InputStream.Position(), header))
    chain = WalkChain(InputStream, header, kTiffMaxDirectories + 1);
  if (chain.empty()) throw Exception("TIFFOpen");
  if (chain.size() > kTiffMaxDirectories) RefuseDirectories();
  return int32_t(chain.size());
}

}  // namespace newvcl32
