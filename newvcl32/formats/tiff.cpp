// TIFF reading and writing through libtiff, opened on our streams.
//
//   TDIB::LoadTIFFFromStream        one page (directory) into the image; returns its compression
//   TDIB::SaveTIFFToStream          one page, as a new TIFF or appended to the pages there
//   TDIB::SaveTIFFToFile            the same on a file, appending only to an existing non-empty one
//   TDIB::CountTIFFPagesFromStream  the number of directories
//   unit routines                   stream adapter (OpenTIFF), ReadTIFF, WriteTIFF, the read routes
//                                   ReadTIFFScanlines, ReadTIFF16BitScanlines, ReadTIFFRGBAImage,
//                                   ReadTIFFStrips; ReadTIFFColormap, ColormapBitsPerEntry,
//                                   ScaleColormapEntry, SwapRGBRow, IsCCITTCompression
//
// Notes
//  1. libtiff reports through per-handle handlers that print nothing; a
//     libtiff failure surfaces as one of our exceptions.
//  2. Sizes come from the file: a page is refused before anything is
//     allocated when its pixels could not come from a stream of its length
//     (see CheckPageSize).
//  3. Layouts that the row-copying routes cannot represent (extra samples,
//     2-, 3-, 5- to 7- or 16-bit palettes, 4-bit RGB, CIE Lab ...) go through
//     libtiff's RGBA reader into a 24-bit image instead of being copied as
//     raw bytes.
//  4. A page looks like the image it was written from. Black-and-white 1-bit
//     images and 4- and 8-bit images with the gray ramp are stored as gray
//     levels; any other palette is stored as a colour map, an inverted ramp
//     as min-is-white gray. JPEG compression takes no colour map: such
//     images are stored as 8-bit gray or RGB through their palette.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "DIBUnit.h"
#include "formats/StoredPalette.h"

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

// libtiff's own allocations (strip tables, codec buffers) stay below this.
constexpr tmsize_t kMaxLibtiffAllocation = tmsize_t(256) << 20;

TIFF* OpenTIFF(TStream& stream, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietHandler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxLibtiffAllocation);
  TIFF* tif = TIFFClientOpenExt("", mode, &stream, StreamRead, StreamWrite, StreamSeek, StreamClose, StreamSize,
                                StreamMap, StreamUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

// Reading without strip chopping: libtiff would otherwise cut a single
// uncompressed strip into pieces and report their rows per strip instead of
// the file's.
constexpr const char* kReadMode = "rc";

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
// pages, Deflate, JPEG) comes near, and never more than a fixed cap. The
// RGBA raster counts a quarter, so that smooth JPEG pages pass.
constexpr uint64_t kMinDecodedLimit = uint64_t(64) << 20;
constexpr uint64_t kMaxDecodedRatio = 1024;
constexpr uint64_t kMaxDecodedBytes = uint64_t(1) << 30;
constexpr uint32_t kMaxSide = uint32_t(1) << 24;

void CheckPageSize(const TPageLayout& p, int64_t streamSize) {
  const auto refuse = [&p] {
    throw Exception(Format("TIFF page size not supported: %u x %u pixels", p.width, p.height));
  };
  // Sides below 2^24 keep every product below in 64 bits.
  if (p.width == 0 || p.height == 0 || p.width > kMaxSide || p.height > kMaxSide) refuse();
  uint32_t bpp = 0, header = 0;
  int32_t colors = 0;
  StoredLayoutOf(p.format, bpp, header, colors);
  const uint64_t rowBytes = (uint64_t(p.width) * bpp + 31) / 32 * 4;
  const uint64_t image = rowBytes * p.height;
  const uint64_t raster = p.route == TReadRoute::RGBAImage ? uint64_t(p.width) * p.height * 4 : 0;
  const uint64_t limit = std::max(uint64_t(streamSize > 0 ? streamSize : 0) * kMaxDecodedRatio, kMinDecodedLimit);
  if (image + raster / 4 > limit || image + raster > kMaxDecodedBytes) refuse();
}

uint16_t ResolutionDpi(TIFF* tif, ttag_t tag, uint16_t unit) {
  float value = 0;
  if (!TIFFGetField(tif, tag, &value)) return 0;
  Extended dpi = unit == RESUNIT_INCH || unit == RESUNIT_NONE ? Extended(value) : Extended(value) * 2.54L;
  if (!std::isfinite(dpi) || dpi < 0 || dpi >= 9.0e18L) return 0;
  return uint16_t(Round(dpi));
}

void ReadTIFFScanlines(TIFF* tif, TDIB& dib, const TPageLayout& p) {
  std::vector<uint8_t> buf(size_t(p.scanlineSize));
  const size_t n = std::min<size_t>(buf.size(), dib.BytesPerLine());
  for (uint32_t y = 0; y < p.height; ++y) {
    if (TIFFReadScanline(tif, buf.data(), y, 0) < 0) throw Exception(Format("TIFFReadScanline, row %u", y));
    std::memcpy(dib.ScanLine(int32_t(y)), buf.data(), n);
  }
}

void ReadTIFF16BitScanlines(TIFF* tif, TDIB& dib, const TPageLayout& p) {
  std::vector<uint16_t> buf(size_t(p.scanlineSize + 1) / 2);
  for (uint32_t y = 0; y < p.height; ++y) {
    if (TIFFReadScanline(tif, buf.data(), y, 0) < 0) throw Exception(Format("TIFFReadScanline, row %u", y));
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

void ReadTIFFRGBAImage(TIFF* tif, TDIB& dib, const TPageLayout& p) {
  std::vector<uint32_t> raster(size_t(p.width) * p.height);
  if (!TIFFReadRGBAImage(tif, p.width, p.height, raster.data(), 1)) throw Exception("TIFFReadRGBAImage");
  // The raster starts with the bottom row.
  for (uint32_t r = 0; r < p.height; ++r) {
    const uint32_t* src = raster.data() + size_t(r) * p.width;
    uint8_t* row = dib.ScanLine(int32_t(p.height - 1 - r));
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

void ReadTIFFStrips(TIFF* tif, TDIB& dib, const TPageLayout& p, uint32_t rowsPerStrip) {
  if (rowsPerStrip == 0 || rowsPerStrip > p.height) rowsPerStrip = p.height;
  std::vector<uint8_t> buf(size_t(std::max<tmsize_t>(TIFFStripSize(tif), 0)));
  if (buf.size() < size_t(p.scanlineSize) * rowsPerStrip) buf.resize(size_t(p.scanlineSize) * rowsPerStrip);
  const size_t s = size_t(p.scanlineSize);
  const size_t n = std::min<size_t>(s, dib.BytesPerLine());
  for (uint32_t y0 = 0; y0 < p.height; y0 += rowsPerStrip) {
    const uint32_t rows = std::min(rowsPerStrip, p.height - y0);
    if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, 0), buf.data(), tmsize_t(s * rows)) < 0)
      throw Exception("TIFFReadEncodedStrip");
    for (uint32_t i = 0; i < rows; ++i) {
      const uint8_t* src = buf.data() + s * i;
      uint8_t* row = dib.ScanLine(int32_t(y0 + i));
      if (p.bytesPerPixel != 3 && p.bytesPerPixel != 4) {
        std::memcpy(row, src, n);
      } else {
        for (uint32_t x = 0; x < p.width; ++x) {
          const uint8_t* px = src + size_t(x) * p.bytesPerPixel;
          PixelRow<24>::Set(row, x, RGB(px[0], px[1], px[2]));
        }
      }
    }
  }
}

TTiffCompression ReadTIFF(TDIB& dib, TStream& stream, int32_t page, int32_t* rowsPerStripOut,
                          std::string& author) {
  TIFF* tif = OpenTIFF(stream, kReadMode);
  if (tif == nullptr) {
    stream.SetPosition(0);
    tif = OpenTIFF(stream, kReadMode);
    if (tif == nullptr) throw Exception("TIFFOpen");
  }
  TIFFCloser closer{tif};
  // A page beyond the last would otherwise read whichever directory libtiff holds.
  if (page < 0 || !TIFFSetDirectory(tif, tdir_t(page))) throw Exception(Format("TIFFSetDirectory, page %d", page));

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
  uint32_t rowsPerStrip = 0;
  if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == uint32_t(-1))
    rowsPerStrip = p.height;
  if (rowsPerStripOut != nullptr) *rowsPerStripOut = int32_t(rowsPerStrip > uint32_t(INT32_MAX) ? p.height : rowsPerStrip);

  switch (p.route) {
    case TReadRoute::Scanlines16: ReadTIFF16BitScanlines(tif, dib, p); break;
    case TReadRoute::Scanlines: ReadTIFFScanlines(tif, dib, p); break;
    case TReadRoute::RGBAImage: ReadTIFFRGBAImage(tif, dib, p); break;
    case TReadRoute::Strips: ReadTIFFStrips(tif, dib, p, rowsPerStrip); break;
  }

  const char* software = nullptr;
  author = TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software != nullptr ? software : "";
  if (p.invert) dib.Invert();
  return result;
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

}  // namespace

// ---- TDIB ------------------------------------------------------------------

TTiffCompression TDIB::LoadTIFFFromStream(TStream& InputStream, int32_t Page, int32_t* RowsPerStrip,
                                          std::string* Author) {
  std::string author;
  const TTiffCompression result = ReadTIFF(*this, InputStream, Page, RowsPerStrip, author);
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
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(FileName, ec);
  const uintmax_t size = exists ? std::filesystem::file_size(FileName, ec) : 0;
  const bool reopen = Append && exists && !ec && size > 0;
  TFileStream stream(FileName, reopen ? fmOpenReadWrite | fmShareDenyWrite : fmCreate);
  SaveTIFFToStream(stream, Append && exists, Compression, RowsPerStrip, Author);
}

int32_t TDIB::CountTIFFPagesFromStream(TStream& InputStream) {
  TIFF* tif = OpenTIFF(InputStream, kReadMode);
  if (tif == nullptr) throw Exception("TIFFOpen");
  TIFFCloser closer{tif};
  TIFFSetDirectory(tif, 0);
  int32_t count = 1;
  while (TIFFReadDirectory(tif)) ++count;
  return count;
}

}  // namespace newvcl32
