// PNG reading and writing through libpng on the caller's stream.
//
//   TDIB::LoadPNGFromStream   1, 4, 8 and 24 bits as stored; 2-bit files as
//                             pf4bit, 16-bit files scaled to 8 bits, alpha
//                             composited over white; a failed read leaves
//                             the image as it was
//   SkipUnusedChunks          the chunks the reader does not use (note 6)
//   TDIB::SavePNGToStream     pf1bit as 1-bit gray (or with its palette),
//                             pf4bit and pf8bit with their palette, the
//                             others as 8-bit RGB
//   TDIB::SavePNGToFile       the same as a file written whole (formats/WholeFile.h)
//
// Notes
//  1. libpng unwinds its errors by longjmp to the frame that called setjmp
//     (RunGuarded), which throws "PNG error: " and libpng's text. The stream
//     callbacks park our own exceptions and let libpng unwind; the skipped
//     frames own nothing that needs destroying. Warnings are dropped: libpng
//     never prints.
//  2. Sizes come from the file: before the image is allocated, the header's
//     size is checked against what the rest of the stream can hold at
//     deflate's best ratio, so a small file cannot claim a huge image.
//  3. A 1-bit image is stored as 1-bit gray when its palette is black and
//     white (its bits inverted when white comes first, since gray 0 is
//     black); any other 1-bit palette is stored as a two-entry palette, so
//     the file looks like the image.
//  4. Reading stops soon after the last row: what follows it (the rest of
//     the image data, which a small file can make inflate to gigabytes, and
//     the chunks up to the end) is read and checked, checksums included, up
//     to an allowance (formats/ReaderBudgets.h), and ignored beyond it.
//  5. No picture is larger than the largest a reader returns
//     (formats/ReaderBudgets.h), and little is held beside it: rows that need
//     converting (2-bit pixels, alpha) pass through a buffer of one row; an
//     interlaced file with alpha is read a pass at a time through it, each
//     pass's pixels composited into their places; an interlaced 2-bit file
//     through a buffer of the whole image in libpng's layout (half the
//     picture); libpng's user limits keep the rows below a million.
//  6. The reader uses the header, the palette, the physical pixel size and
//     the image data alone: the chunks libpng would otherwise inflate and
//     keep whatever their number (text, colour profiles: a 1 MB file of
//     compressed text held 1.2 GB) are skipped as they come, and libpng's
//     own limits on the chunks it keeps are set (formats/ReaderBudgets.h).
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <png.h>

#include "DIBUnit.h"
#include "formats/StoredPalette.h"
#include "formats/PictureCeiling.h"
#include "formats/ReaderBudgets.h"
#include "formats/StagedRead.h"
#include "formats/WholeFile.h"

namespace newvcl32 {

namespace {

constexpr Extended kInchesPerMetre = 39.37L;
// What the image data and what follows it may cost: formats/ReaderBudgets.h.
using readerbudgets::kPngMaxInflateRatio;
using readerbudgets::kPngTrailerAllowance;
// A resolution the image's pixels-per-metre field can hold.
constexpr int64_t kMaxDpi = int64_t(0x7FFFFFFF / 39.37L);

struct PngIo {
  TStream* stream = nullptr;
  std::exception_ptr pending;
  char message[256] = {};
  // Reading (note 4): the image's height and interlacing tell when its last
  // row is complete; from then on the bytes read are counted, and reading
  // stops once they pass the allowance.
  bool watchTrailer = false;
  png_uint_32 height = 0;
  bool interlaced = false;
  int64_t trailerBytes = 0;
  bool trailerCut = false;
};

PngIo& IoOf(png_structp png) { return *static_cast<PngIo*>(png_get_error_ptr(png)); }

[[noreturn]] void OnError(png_structp png, png_const_charp text) {
  std::snprintf(IoOf(png).message, sizeof IoOf(png).message, "PNG error: %s", text);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// After the last row of the last pass, libpng reads on to the end of the
// image data and of the chunk that holds it.
bool LastRowComplete(png_structp png, const PngIo& io) {
  return io.interlaced ? png_get_current_pass_number(png) >= 7 : png_get_current_row_number(png) >= io.height;
}

void ReadData(png_structp png, png_bytep data, size_t length) {
  PngIo& io = IoOf(png);
  int64_t got = 0;
  bool failed = false;
  try {
    got = io.stream->Read(data, int64_t(length));
  } catch (...) {
    io.pending = std::current_exception();
    failed = true;
  }
  if (failed) png_error(png, "stream read failed");
  if (got != int64_t(length)) png_error(png, "unexpected end of data");
  if (io.watchTrailer && LastRowComplete(png, io)) {
    io.trailerBytes += got;
    if (io.trailerBytes > kPngTrailerAllowance) {
      io.trailerCut = true;
      png_error(png, "the data after the image is not read");
    }
  }
}

void WriteData(png_structp png, png_bytep data, size_t length) {
  PngIo& io = IoOf(png);
  int64_t written = 0;
  bool failed = false;
  try {
    written = io.stream->Write(data, int64_t(length));
  } catch (...) {
    io.pending = std::current_exception();
    failed = true;
  }
  if (failed) png_error(png, "stream write failed");
  if (written != int64_t(length)) png_error(png, "stream write fell short");
}

void FlushData(png_structp) {}

template <class Step>
void RunGuarded(png_structp png, PngIo& io, Step&& step) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    if (io.pending) std::rethrow_exception(io.pending);
    if (io.trailerCut) return;  // note 4: the image is complete, the rest is ignored
    throw Exception(io.message);
  }
  step();
}

struct ReadObjects {
  PngIo io;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadObjects() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteObjects {
  PngIo io;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteObjects() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Note 6: text, profiles and chunks libpng does not know are passed over
// unread (their checksums too); libpng keeps none of them.
void SkipUnusedChunks(png_structp png) {
  static const png_byte kUnused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL\0hIST\0tIME";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, int(sizeof kUnused / 5));
  png_set_chunk_cache_max(png, readerbudgets::kPngMaxKeptChunks);
}

// How the decoded rows reach the image.
enum class RowKind { Direct, Composite, TwoBit };

// Pixels per unit: per metre converts to dots per inch, any other unit is
// taken as dots per inch. A value the image cannot hold reads as unknown.
int32_t PhysToDpi(png_uint_32 perUnit, int unit) {
  int64_t dpi = unit == PNG_RESOLUTION_METER ? Round(Extended(perUnit) / kInchesPerMetre) : int64_t(perUnit);
  return dpi <= kMaxDpi ? int32_t(dpi) : 0;
}

// Blue, green, red, alpha over white: c x a / 255 + 255 - a, rounded (no
// value falls on a half); the pixels Step pixels apart in the row written
// (an interlaced pass's pixels, 1 for a whole row).
void CompositeRow(const uint8_t* bgra, uint8_t* bgr, uint32_t width, uint32_t step = 1) {
  for (uint32_t x = 0; x < width; ++x, bgra += 4, bgr += 3 * step) {
    const uint32_t a = bgra[3];
    for (int c = 0; c < 3; ++c) bgr[c] = uint8_t((bgra[c] * a * 2 + 255) / 510 + 255 - a);
  }
}

// Four 2-bit pixels per byte into two 4-bit pixels per byte.
void WidenTwoBitRow(const uint8_t* src, uint8_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; x += 2) {
    const uint8_t in = src[x / 4];
    const int shift = 6 - 2 * int(x % 4);
    const uint8_t hi = uint8_t((in >> shift) & 3), lo = uint8_t((in >> (shift - 2)) & 3);
    dst[x / 2] = uint8_t(hi << 4 | (x + 1 < width ? lo : 0));
  }
}

// Row y of a 15-, 16- or 32-bit image as blue, green, red bytes. A 32-bit
// pixel is a word with red in its low byte.
void ToBlueGreenRed(const TDIB& image, uint32_t y, uint8_t* out) {
  const uint32_t width = image.Width();
  if (image.PixelFormat() == pf32bit) {
    const uint8_t* p = image.ScanLine(int32_t(y));
    for (uint32_t x = 0; x < width; ++x, p += 4, out += 3) {
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
    }
    return;
  }
  for (uint32_t x = 0; x < width; ++x, out += 3) {
    const RGBQUAD q = image.GetPixelRGB(int32_t(x), int32_t(y));
    out[0] = q.rgbBlue;
    out[1] = q.rgbGreen;
    out[2] = q.rgbRed;
  }
}

}  // namespace

void TDIB::LoadPNGFromStream(TStream& InputStream) {
  // A failed read leaves the image as it was: the file is read into a fresh
  // image, which this one takes over once complete.
  if (!Empty() || GetHandle() != 0) {
    ReadStaged(*this, [&](TDIB& fresh) { fresh.LoadPNGFromStream(InputStream); });
    return;
  }
  Deallocate();
  auto r = std::make_unique<ReadObjects>();
  r->io.stream = &InputStream;
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r->io, OnError, OnWarning);
  if (!r->png) throw EOutOfMemory();
  r->info = png_create_info_struct(r->png);
  if (!r->info) throw EOutOfMemory();
  png_structp png = r->png;
  png_infop info = r->info;
  SkipUnusedChunks(png);
  const int64_t available = InputStream.Size() - InputStream.Position();

  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  RunGuarded(png, r->io, [&] {
    png_set_read_fn(png, &r->io, ReadData);
    png_read_info(png, info);
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  });

  const uint64_t bitsPerRow = uint64_t(depth) * png_get_channels(png, info) * width;
  const uint64_t rawBytes = ((bitsPerRow + 7) / 8 + 1) * height;
  if (available < 0 || rawBytes / kPngMaxInflateRatio > uint64_t(available))
    throw Exception(TooLittleData("PNG", "image", width, height, available));

  TPixelFormat format = pf8bit;
  uint32_t bits = 8;
  RowKind kind = RowKind::Direct;
  if (depth == 1) {
    format = pf1bit;
    bits = 1;
  } else if (depth == 2) {
    format = pf4bit;
    bits = 4;
    kind = RowKind::TwoBit;
  } else if (depth == 4) {
    format = pf4bit;
    bits = 4;
  } else if (colourType == PNG_COLOR_TYPE_RGB) {
    format = pf24bit;
    bits = 24;
  } else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
    format = pf24bit;
    bits = 24;
    kind = RowKind::Composite;
  }
  if (!readerbudgets::WithinPictureCeiling(width, height, bits))
    throw Exception(PictureTooLarge("PNG", "image", width, height));
  // The gray palette to build, 0 when none.
  const int grayLevels = (colourType & PNG_COLOR_MASK_COLOR) == 0 && depth < 8 ? 1 << depth : 0;
  int32_t xDpi = 0, yDpi = 0;
  png_uint_32 xPerUnit = 0, yPerUnit = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPerUnit, &yPerUnit, &unit) != 0) {
    xDpi = PhysToDpi(xPerUnit, unit);
    yDpi = PhysToDpi(yPerUnit, unit);
  }
  png_colorp plte = nullptr;
  int plteCount = 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(png, info, &plte, &plteCount);

  size_t rowBytes = 0;
  RunGuarded(png, r->io, [&] {
    if (depth == 16) png_set_scale_16(png);
    if (format == pf24bit) png_set_bgr(png);
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_strip_alpha(png);
    // Composited pixels are placed pass by pass (note 5), the others'
    // passes combined by libpng.
    if (!(interlace != PNG_INTERLACE_NONE && kind == RowKind::Composite)) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rowBytes = png_get_rowbytes(png, info);
  });

  New(int32_t(width), int32_t(height), format, xDpi, yDpi);
  if (plte) {
    for (int i = 0; i < plteCount && i < Colors(); ++i)
      SetPaletteEntry(i, RGBQUAD{plte[i].blue, plte[i].green, plte[i].red, 0});
  } else if (grayLevels > 0) {
    for (int i = 0; i < grayLevels && i < Colors(); ++i) {
      const auto g = uint8_t(i * 255 / (grayLevels - 1));
      SetPaletteEntry(i, RGBQUAD{g, g, g, 0});
    }
  }

  // Rows decode straight into the image where the layouts agree; the others
  // pass through a buffer of one row, or of the whole image when
  // interlacing spreads each row over passes (note 5).
  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  auto convert = [&](const uint8_t* from, png_uint_32 y) {
    if (kind == RowKind::Composite) {
      CompositeRow(from, ScanLine(int32_t(y)), width);
    } else if (kind == RowKind::TwoBit) {
      WidenTwoBitRow(from, ScanLine(int32_t(y)), width);
    }
  };
  // An interlaced file composited over white is read a pass at a time, its
  // rows as the pass holds them: each pixel is composited once, into its
  // place, through a buffer of one row.
  const bool byPass = interlaced && kind == RowKind::Composite;
  std::vector<uint8_t> buffer;
  int placedPass = 0;         // the pass and row last read, by pass
  png_uint_32 placedRow = 0;
  bool placePending = false;  // ... and not yet placed
  auto placePassRow = [&](int pass, png_uint_32 row) {
    const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(row, pass), x = PNG_PASS_START_COL(pass);
    CompositeRow(buffer.data(), ScanLine(int32_t(y)) + 3 * size_t(x), PNG_PASS_COLS(width, pass),
                 1u << PNG_PASS_COL_SHIFT(pass));
  };
  std::vector<png_bytep> rows;
  if (byPass) {
    buffer.resize(rowBytes);
  } else if (interlaced) {
    rows.resize(height);
    if (kind == RowKind::Direct) {
      for (png_uint_32 y = 0; y < height; ++y) rows[y] = ScanLine(int32_t(y));
    } else {
      buffer.resize(rowBytes * height);
      for (png_uint_32 y = 0; y < height; ++y) rows[y] = buffer.data() + rowBytes * y;
    }
  } else if (kind != RowKind::Direct) {
    buffer.resize(rowBytes);
  }
  r->io.height = height;
  r->io.interlaced = interlaced;
  r->io.watchTrailer = true;
  png_uint_32 done = 0;  // rows read and placed, one at a time
  RunGuarded(png, r->io, [&] {
    if (byPass) {
      // libpng passes over the passes that hold no pixel.
      for (int pass = 0; pass < 7; ++pass) {
        if (PNG_PASS_COLS(width, pass) == 0 || PNG_PASS_ROWS(height, pass) == 0) continue;
        for (png_uint_32 row = 0; row < PNG_PASS_ROWS(height, pass); ++row) {
          placedPass = pass;
          placedRow = row;
          placePending = true;
          // The last row is complete before libpng reads on (note 4).
          png_read_row(png, buffer.data(), nullptr);
          placePassRow(pass, row);
          placePending = false;
        }
      }
    } else if (interlaced) {
      png_read_image(png, rows.data());
    } else {
      for (; done < height; ++done) {
        // The last row is complete before libpng reads on (note 4), which
        // may end this call before it is placed.
        png_read_row(png, kind == RowKind::Direct ? ScanLine(int32_t(done)) : buffer.data(), nullptr);
        convert(buffer.data(), done);
      }
    }
    png_read_end(png, nullptr);
  });
  if (byPass) {
    if (placePending) placePassRow(placedPass, placedRow);
  } else if (interlaced) {
    if (kind != RowKind::Direct)
      for (png_uint_32 y = 0; y < height; ++y) convert(rows[y], y);
  } else if (done < height) {
    convert(buffer.data(), done);
  }
}

void TDIB::SavePNGToStream(TStream& OutputStream) const {
  if (Empty()) throw Exception(kSaveEmptyDIBMessage);
  int colourType, depth;
  const TStoredPalette kind = StoredPaletteOf(*this);
  // Note 3.
  const bool invertBits = kind == TStoredPalette::WhiteBlack;
  switch (FPixelFormat) {
    case pf1bit:
      colourType = kind == TStoredPalette::BlackWhite || invertBits ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
      depth = 1;
      break;
    case pf4bit: colourType = PNG_COLOR_TYPE_PALETTE; depth = 4; break;
    case pf8bit: colourType = PNG_COLOR_TYPE_PALETTE; depth = 8; break;
    default: colourType = PNG_COLOR_TYPE_RGB; depth = 8; break;
  }
  auto w = std::make_unique<WriteObjects>();
  w->io.stream = &OutputStream;
  w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w->io, OnError, OnWarning);
  if (!w->png) throw EOutOfMemory();
  w->info = png_create_info_struct(w->png);
  if (!w->info) throw EOutOfMemory();
  png_structp png = w->png;
  png_infop info = w->info;

  std::vector<png_color> palette;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    for (int32_t i = 0; i < Colors(); ++i) {
      const RGBQUAD q = GetPaletteEntry(i);
      palette.push_back(png_color{q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
  }
  const auto toPerMetre = [](int32_t dpi) { return png_uint_32(dpi > 0 ? Round(Extended(dpi) * kInchesPerMetre) : 0); };
  const png_uint_32 xPerMetre = toPerMetre(XResolution()), yPerMetre = toPerMetre(YResolution());
  // 15-, 16- and 32-bit rows become blue, green, red rows first.
  const bool widen = FPixelFormat == pf15bit || FPixelFormat == pf16bit || FPixelFormat == pf32bit;
  std::vector<uint8_t> wide(widen ? size_t(Width()) * 3 : 0);
  std::vector<uint8_t> inverted(invertBits ? size_t(UsedBytesPerLine()) : 0);

  RunGuarded(png, w->io, [&] {
    png_set_write_fn(png, &w->io, WriteData, FlushData);
    png_set_IHDR(png, info, Width(), Height(), depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_set_pHYs(png, info, xPerMetre, yPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    if (colourType == PNG_COLOR_TYPE_RGB) png_set_bgr(png);
    for (uint32_t y = 0; y < Height(); ++y) {
      png_bytep row = ScanLine(int32_t(y));  // libpng copies before it transforms
      if (widen) {
        ToBlueGreenRed(*this, y, wide.data());
        row = wide.data();
      } else if (invertBits) {
        for (size_t i = 0; i < inverted.size(); ++i) inverted[i] = uint8_t(~row[i]);
        row = inverted.data();
      }
      png_write_row(png, row);
    }
    png_write_end(png, info);
  });
}

void TDIB::SavePNGToFile(const std::string& FileName) const {
  if (HasNoPixels(*this)) throw Exception(kSaveEmptyDIBMessage);
  SaveWholeFile(FileName, [&](TStream& file) { SavePNGToStream(file); });
}

}  // namespace newvcl32
