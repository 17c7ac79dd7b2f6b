// BMP files on streams, files and buffers, and the image on a device context.
//
//   LoadBMPFromStream                         a BMP file into the image's block; a
//                                             failed read leaves the image as it was
//   TRunLengthSource, DecodeRunLength,        run-length data read as the picture
//   RunLengthAllowance                        needs it (note 2)
//   SaveBMPToStream, SaveBMPToFile, SaveBMPToBuffer (a file is written
//                                             whole, formats/WholeFile.h)
//   Show, Stretch                             the packed bitmap drawn on a device
//   ExportToDDB, ImportFromDDB                device bitmaps and logical palettes
//   BitCountToPixelFormat
//
// Notes
//  1. A 32-bit pixel of the image is a word with red in its low byte, while
//     BMP files and devices store blue, green, red and the fourth byte. Every
//     path between the two exchanges the first and third byte of each pixel
//     (SwapRedBlue32); the other depths are stored alike on both sides.
//  2. No picture beyond the largest a reader returns is read, and its
//     run-length data is read a block at a time, up to its last row or the
//     end of the bitmap, and no further than a picture of its size can use
//     (formats/ReaderBudgets.h): whatever lies beyond is never read.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "DIBUnit.h"
#include "formats/PictureCeiling.h"
#include "formats/ReaderBudgets.h"
#include "formats/StagedRead.h"
#include "formats/WholeFile.h"

namespace newvcl32 {

namespace {

constexpr uint16_t kBitmapType = 0x4D42;  // "BM"
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
// V5 headers are 124 bytes; anything far longer is not a bitmap header.
constexpr uint32_t kMaxHeaderSize = 1024;
// What a truncated or run-length file may leave missing: formats/ReaderBudgets.h.
using readerbudgets::kBmpMaxMissingBytes;
using readerbudgets::kBmpMaxRunLengthRatio;
using readerbudgets::kBmpRunLengthBytesPerPixel;
using readerbudgets::kBmpRunLengthBytesPerRow;
using readerbudgets::kBmpRunLengthSlack;

const char* const kHeaderIncomplete = "BMP error: the bitmap header is incomplete !";
const char* const kEmptyImage = kEmptyImageMessage;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The most run-length data a Width x Height picture can use: each pixel
// a run of its own (2 bytes, an encoder's costliest coding), each row's end,
// and a block for what ends the bitmap (formats/ReaderBudgets.h).
uint64_t RunLengthAllowance(uint64_t width, uint64_t height) {
  return kBmpRunLengthBytesPerPixel * width * height + kBmpRunLengthBytesPerRow * height + kBmpRunLengthSlack;
}

// Reads until `count` bytes or the stream's end; returns the bytes read.
uint64_t ReadUpTo(TStream& s, void* buffer, uint64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  uint64_t total = 0;
  while (total < count) {
    int64_t n = s.Read(p + total, int64_t(count - total));
    if (n <= 0) break;
    total += uint64_t(n);
  }
  return total;
}

uint64_t Remaining(TStream& s) {
  int64_t r = s.Size() - s.Position();
  return r > 0 ? uint64_t(r) : 0;
}

// Moves forward by up to `count` bytes, never past the stream's end.
void SkipForward(TStream& s, uint64_t count) {
  count = std::min(count, Remaining(s));
  if (count > 0) s.Seek(int64_t(count), soCurrent);
}

// Run-length data as the decoder asks for it, a block at a time, never
// more than Limit bytes of it: the data is read only as far as the picture
// needs it.
class TRunLengthSource {
public:
  TRunLengthSource(TStream& Stream, uint64_t Limit) : S(Stream), Left(Limit), Start(Stream.Position()) {}
  // The next byte; false once the data or its allowance is spent.
  bool Next(uint8_t& b) {
    if (At == Held && !Fill()) return false;
    b = Buffer[At++];
    return true;
  }
  // The stream left right after the last byte taken.
  void Settle() {
    S.SetPosition(Start + int64_t(Taken - (Held - At)));
    At = Held = 0;
  }

private:
  bool Fill() {
    const uint64_t want = std::min<uint64_t>(sizeof Buffer, Left);
    if (want == 0) return false;
    const uint64_t got = ReadUpTo(S, Buffer, want);
    Left = got < want ? 0 : Left - got;
    Taken += got;
    At = 0;
    Held = size_t(got);
    return got > 0;
  }
  TStream& S;
  uint64_t Left;
  int64_t Start;
  uint64_t Taken = 0;
  size_t At = 0, Held = 0;
  uint8_t Buffer[64 * 1024];
};

// Decodes RLE8 (bitCount 8) or RLE4 (bitCount 4) data into zeroed bottom-up
// rows. Pixels outside the image are dropped, each run at the cost of one
// whatever its length; data may end anywhere, leaving the rest of the image
// at index 0. Decoding ends with the last row, the end of the bitmap, or
// the data.
void DecodeRunLength(TRunLengthSource& in, uint16_t bitCount, uint64_t width, uint64_t height, uint64_t stride,
                     uint8_t* rows) {
  uint64_t x = 0, y = 0;
  // Pixel k of a run of count pixels starting at x; RLE4 runs alternate the
  // two nibbles of their value.
  auto run = [&](unsigned count, uint8_t value) {
    if (y < height && x < width) {
      uint8_t* row = rows + y * stride;
      const uint64_t end = std::min<uint64_t>(x + count, width);
      if (bitCount == 8) {
        std::memset(row + x, value, size_t(end - x));
      } else {
        for (uint64_t p = x; p < end; ++p) {
          const uint8_t v = ((p - x) & 1) ? value & 0x0Fu : value >> 4;
          row[p >> 1] = uint8_t((p & 1) ? (row[p >> 1] & 0xF0u) | v : (row[p >> 1] & 0x0Fu) | (v << 4));
        }
      }
    }
    x += count;
  };
  uint8_t count = 0, value = 0;
  while (y < height && in.Next(count) && in.Next(value)) {
    if (count > 0) {
      run(count, value);
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // skip right and up
      uint8_t dx = 0, dy = 0;
      if (!in.Next(dx) || !in.Next(dy)) return;
      x += dx;
      y += dy;
    } else {  // literal pixels, padded to a 16-bit boundary
      const unsigned bytes = bitCount == 8 ? value : (value + 1u) / 2u;
      uint8_t b = 0;
      for (unsigned k = 0; k < bytes; ++k) {
        if (!in.Next(b)) return;
        if (bitCount == 8) {
          run(1, b);
        } else {
          run(1, b);  // the high nibble
          if (2 * k + 1 < value) run(1, uint8_t(b << 4));  // the low one
        }
      }
      if (bytes & 1) in.Next(b);
    }
  }
}

// Note 1: the exchange is its own inverse, so it serves both directions.
void SwapRedBlue32(uint8_t* row, uint64_t width) {
  for (uint64_t x = 0; x < width; ++x, row += 4) std::swap(row[0], row[2]);
}

void SwapRedBlue32Rows(uint8_t* rows, uint64_t count, uint64_t stride, uint64_t width) {
  for (uint64_t y = 0; y < count; ++y) SwapRedBlue32(rows + y * stride, width);
}

// The rows as a device takes them: the image's own for every depth but 32
// bits, whose copy in Scratch is in the device's byte order.
const uint8_t* DeviceBits(const TDIB& Image, std::vector<uint8_t>& Scratch) {
  if (Image.BitCount() != 32) return Image.Bits();
  Scratch.assign(Image.Bits(), Image.Bits() + uint64_t(Image.Height()) * Image.BytesPerLine());
  SwapRedBlue32Rows(Scratch.data(), Image.Height(), Image.BytesPerLine(), Image.Width());
  return Scratch.data();
}

void ReverseRows(uint8_t* rows, uint64_t count, uint64_t stride) {
  std::vector<uint8_t> tmp(stride);
  for (uint64_t a = 0, b = count ? count - 1 : 0; a < b; ++a, --b) {
    std::memcpy(tmp.data(), rows + a * stride, stride);
    std::memcpy(rows + a * stride, rows + b * stride, stride);
    std::memcpy(rows + b * stride, tmp.data(), stride);
  }
}

}  // namespace

TPixelFormat BitCountToPixelFormat(int32_t BitCount) {
  switch (BitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 15: return pf15bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfCustom;
  }
}

// The file is turned into the packed bitmap the image holds: a 40-byte
// header, the full palette of the bit count, bottom-up rows. Short palettes
// are completed with black, OS/2 headers and palettes widened, top-down and
// run-length rows laid out bottom-up, bit fields of the plain layout taken
// as plain rows. Sizes come from the info header, never from bfSize, and are
// checked against the stream before the block is allocated.
void TDIB::LoadBMPFromStream(TStream& InputStream) {
  // A failed read leaves the image as it was: the file is read into a fresh
  // image, which this one takes over once complete.
  if (!Empty() || GetHandle() != 0) {
    ReadStaged(*this, [&](TDIB& fresh) { fresh.LoadBMPFromStream(InputStream); });
    return;
  }
  Deallocate();
  FFreeMemory = true;
  const int64_t start = InputStream.Position();
  auto relative = [&] { return uint64_t(InputStream.Position() - start); };

  uint8_t fileHeader[kFileHeaderSize];
  const uint64_t got = ReadUpTo(InputStream, fileHeader, kFileHeaderSize);
  if (got < 2 || Le16(fileHeader) != kBitmapType) throw Exception("Invalid bitmap file !");
  if (got < kFileHeaderSize) throw Exception("BMP error: the bitmap file header is incomplete !");
  const uint32_t bfSize = Le32(fileHeader + 2);
  const uint32_t bfOffBits = Le32(fileHeader + 10);

  uint8_t sizeField[4];
  if (ReadUpTo(InputStream, sizeField, 4) < 4) throw Exception(kHeaderIncomplete);
  const uint32_t biSize = Le32(sizeField);
  if (biSize != kCoreHeaderSize && (biSize < 40 || biSize > kMaxHeaderSize))
    throw Exception("BMP error: invalid BitmapInfoHeader size !");
  std::vector<uint8_t> raw(std::max<uint32_t>(biSize, 40), 0);
  std::memcpy(raw.data(), sizeField, 4);
  if (ReadUpTo(InputStream, raw.data() + 4, biSize - 4) < biSize - 4) throw Exception(kHeaderIncomplete);
  uint64_t paletteStart = kFileHeaderSize + biSize;

  const bool core = biSize == kCoreHeaderSize;
  BITMAPINFOHEADER h{};
  if (core) {
    h.biWidth = Le16(raw.data() + 4);
    h.biHeight = Le16(raw.data() + 6);
    h.biPlanes = Le16(raw.data() + 8);
    h.biBitCount = Le16(raw.data() + 10);
    h.biCompression = BI_RGB;
  } else {
    std::memcpy(&h, raw.data(), sizeof(h));
  }
  h.biSize = 40;

  uint32_t compression = h.biCompression;
  if (compression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)) {
    uint8_t masks[12];
    if (biSize >= 52) {
      std::memcpy(masks, raw.data() + 40, 12);
    } else {
      if (ReadUpTo(InputStream, masks, 12) < 12) throw Exception(kHeaderIncomplete);
      paletteStart += 12;
    }
    const uint32_t r = Le32(masks), g = Le32(masks + 4), b = Le32(masks + 8);
    const bool plain = h.biBitCount == 16 ? (r == 0x7C00 && g == 0x03E0 && b == 0x001F)
                                          : (r == 0xFF0000 && g == 0xFF00 && b == 0xFF);
    if (plain) compression = BI_RGB;
  }
  const bool runLength =
      (compression == BI_RLE8 && h.biBitCount == 8) || (compression == BI_RLE4 && h.biBitCount == 4);
  // Anything else keeps its compression, which the header parser refuses.
  if (runLength || compression == BI_RGB) h.biCompression = BI_RGB;

  bool topDown = false;
  if (h.biHeight < 0 && h.biCompression == BI_RGB && !runLength) {
    if (h.biHeight == INT32_MIN) throw Exception("BMP error: invalid bitmap size !");
    h.biHeight = -h.biHeight;
    topDown = true;
  }

  const bool paletted = h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8;
  const uint32_t colors = paletted ? 1u << h.biBitCount : 0;
  const uint32_t entryBytes = core ? 3 : 4;
  uint32_t fileColors = colors;
  if (!core && h.biClrUsed != 0 && h.biClrUsed < colors) fileColors = h.biClrUsed;
  if (core && bfOffBits > paletteStart && (bfOffBits - paletteStart) / 3 < colors)
    fileColors = uint32_t((bfOffBits - paletteStart) / 3);
  // The counts keep what the file says as far as the image's palette holds
  // it; above 8 bits no palette is kept, so none is announced.
  if (core || h.biClrUsed > colors) h.biClrUsed = fileColors < colors ? fileColors : 0;
  if (h.biClrImportant > colors) h.biClrImportant = 0;

  // A block of header and palette first: the parser checks the header and
  // gives the size the bitmap needs before anything large is allocated.
  AttachBlock(GlobalAlloc(GHND, 40 + 4 * size_t(colors)));
  try {
    Lock();
    std::memcpy(FPointer, &h, sizeof(h));
    ParseHeader(0);
    if (!readerbudgets::WithinPictureCeiling(Width(), Height(), uint32_t(BitCount())))
      throw Exception(PictureTooLarge("BMP", "image", Width(), Height()));

    std::vector<uint8_t> palette(size_t(fileColors) * entryBytes);
    ReadUpTo(InputStream, palette.data(), palette.size());
    for (uint32_t i = 0; i < fileColors; ++i) {
      const uint8_t* e = palette.data() + size_t(i) * entryBytes;
      FPalette[i] = RGBQUAD{e[0], e[1], e[2], 0};
    }

    // Rows begin right after the palette, or later when the file says so.
    const uint64_t pixelStart = std::max<uint64_t>(bfOffBits, paletteStart + uint64_t(fileColors) * entryBytes);
    if (pixelStart > relative()) SkipForward(InputStream, pixelStart - relative());
    const uint64_t available = Remaining(InputStream);
    const uint64_t pixelBytes = uint64_t(Height()) * FBytesPerLine;
    uint64_t present = std::min(available, pixelBytes);
    uint64_t covered = present;
    if (runLength) {
      present = h.biSizeImage != 0 ? std::min<uint64_t>(available, h.biSizeImage) : available;
      // Whatever lies beyond what the picture can use is never read.
      present = std::min(present, RunLengthAllowance(Width(), Height()));
      covered = std::min(pixelBytes, present * kBmpMaxRunLengthRatio);
    }
    if (pixelBytes - covered > std::max(covered, kBmpMaxMissingBytes))
      throw Exception("BMP error: the file is too short for its bitmap size !");

    // 15-bit rows are read as 16-bit words: the top row reaches past its stride.
    uint64_t blockSize = FMemorySize;
    if (h.biBitCount == 15 && Height() > 0 && uint64_t(Width()) * 2 > FBytesPerLine)
      blockSize += uint64_t(Width()) * 2 - FBytesPerLine;
    FullUnlock();
    GlobalReAlloc(FHandle, size_t(blockSize), GHND);
    Lock();
    ParseHeader(0);
    if (runLength) {
      const int64_t dataStart = InputStream.Position();
      TRunLengthSource data(InputStream, present);
      DecodeRunLength(data, h.biBitCount, Width(), Height(), FBytesPerLine, FBits);
      data.Settle();
      FInfoHeader->biSizeImage = uint32_t(pixelBytes);
      // The stream is left after the data the header gives, as far as it reaches.
      if (h.biSizeImage != 0 && uint64_t(dataStart) + h.biSizeImage > uint64_t(InputStream.Position()))
        SkipForward(InputStream, uint64_t(dataStart) + h.biSizeImage - uint64_t(InputStream.Position()));
    } else {
      ReadUpTo(InputStream, FBits, present);
      if (topDown) ReverseRows(FBits, Height(), FBytesPerLine);
      if (h.biBitCount == 32) SwapRedBlue32Rows(FBits, Height(), FBytesPerLine, Width());
    }
    BuildLineTable();
    // Leave the stream after the file, as far as its header and the data reach.
    if (bfSize > relative()) SkipForward(InputStream, bfSize - relative());
  } catch (...) {
    Deallocate();
    throw;
  }
}

int32_t TDIB::SaveBMPToBuffer(void* OutputBuffer) const {
  if (Empty()) throw Exception(kEmptyImage);
  const int32_t total = CheckedCast<int32_t>(uint64_t(FMemorySize) + kFileHeaderSize);
  if (!OutputBuffer) return total;
  auto* out = static_cast<uint8_t*>(OutputBuffer);
  const uint64_t headerAndPalette = uint64_t(FInfoHeader->biSize) + 4u * uint32_t(FColors);
  PutLe16(out, kBitmapType);
  PutLe32(out + 2, uint32_t(total));
  PutLe16(out + 6, 0);
  PutLe16(out + 8, 0);
  PutLe32(out + 10, uint32_t(kFileHeaderSize + headerAndPalette));
  std::memcpy(out + kFileHeaderSize, FPointer, headerAndPalette);
  // The rows are taken where the image keeps them (a viewed file may have a
  // gap before them), and written right after the palette.
  uint8_t* rows = out + kFileHeaderSize + headerAndPalette;
  std::memcpy(rows, FBits, size_t(Height()) * FBytesPerLine);
  if (BitCount() == 32) SwapRedBlue32Rows(rows, Height(), FBytesPerLine, Width());
  return total;
}

void TDIB::SaveBMPToStream(TStream& OutputStream) const {
  if (Empty()) throw Exception(kEmptyImage);
  const uint64_t headerAndPalette = uint64_t(FInfoHeader->biSize) + 4u * uint32_t(FColors);
  uint8_t fileHeader[kFileHeaderSize];
  PutLe16(fileHeader, kBitmapType);
  PutLe32(fileHeader + 2, uint32_t(CheckedCast<int32_t>(uint64_t(FMemorySize) + kFileHeaderSize)));
  PutLe16(fileHeader + 6, 0);
  PutLe16(fileHeader + 8, 0);
  PutLe32(fileHeader + 10, uint32_t(kFileHeaderSize + headerAndPalette));
  OutputStream.WriteBuffer(fileHeader, kFileHeaderSize);
  OutputStream.WriteBuffer(FPointer, int64_t(headerAndPalette));
  if (BitCount() != 32) {
    OutputStream.WriteBuffer(FBits, int64_t(uint64_t(Height()) * FBytesPerLine));
    return;
  }
  std::vector<uint8_t> row(FBytesPerLine);
  for (uint32_t y = 0; y < Height(); ++y) {
    std::memcpy(row.data(), FBits + uint64_t(y) * FBytesPerLine, row.size());
    SwapRedBlue32(row.data(), Width());
    OutputStream.WriteBuffer(row.data(), int64_t(row.size()));
  }
}

void TDIB::SaveBMPToFile(const std::string& FileName) const {
  if (HasNoPixels(*this)) throw Exception(kEmptyImage);
  SaveWholeFile(FileName, [&](TStream& file) { SaveBMPToStream(file); });
}

void TDIB::Show(HDC ADC, int32_t X, int32_t Y) const {
  if (Empty()) return;
  std::vector<uint8_t> scratch;
  SetDIBitsToDevice(ADC, X, Y, Width(), Height(), 0, 0, 0, Height(), DeviceBits(*this, scratch),
                    reinterpret_cast<const BITMAPINFO*>(FInfoHeader), DIB_RGB_COLORS);
}

void TDIB::Stretch(HDC ADC, int32_t X, int32_t Y, int32_t W, int32_t H, TStretchMode Mode) const {
  if (Empty()) return;
  static constexpr int kModes[] = {COLORONCOLOR, BLACKONWHITE, WHITEONBLACK, HALFTONE};
  const int oldMode = GetStretchBltMode(ADC);
  SetStretchBltMode(ADC, kModes[Mode]);
  POINT oldOrigin{0, 0};
  const bool halftone = Mode == smHalfTones;
  if (halftone) SetBrushOrgEx(ADC, 0, 0, &oldOrigin);
  auto restore = [&] {
    if (halftone) SetBrushOrgEx(ADC, oldOrigin.x, oldOrigin.y, nullptr);
    SetStretchBltMode(ADC, oldMode);
  };
  try {
    std::vector<uint8_t> scratch;
    StretchDIBits(ADC, X, Y, W, H, 0, 0, int32_t(Width()), int32_t(Height()), DeviceBits(*this, scratch),
                  reinterpret_cast<const BITMAPINFO*>(FInfoHeader), DIB_RGB_COLORS, SRCCOPY);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TDIB::ExportToDDB(HBITMAP& HandleBitmap, HPALETTE& HandlePalette) const {
  if (Empty()) throw Exception(kEmptyImage);
  std::vector<uint8_t> scratch;
  const uint8_t* bits = DeviceBits(*this, scratch);
  HDC screen = vcl::GetDC(0);
  HandleBitmap = CreateDIBitmap(screen, FInfoHeader, CBM_INIT, bits,
                                reinterpret_cast<const BITMAPINFO*>(FInfoHeader), DIB_RGB_COLORS);
  vcl::ReleaseDC(0, screen);
  HandlePalette = 0;
  if (BitCount() > 8) return;
  std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(FColors));
  auto* logical = reinterpret_cast<LOGPALETTE*>(buffer.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = uint16_t(FColors);
  PALETTEENTRY* entries = logical->palPalEntry;
  for (int32_t i = 0; i < FColors; ++i)
    entries[i] = PALETTEENTRY{FPalette[i].rgbRed, FPalette[i].rgbGreen, FPalette[i].rgbBlue, 0};
  HandlePalette = CreatePalette(logical);
}

// The pixel indices GetDIBits delivers refer to the colour table it returns
// with them, so that table becomes the image's palette.
void TDIB::ImportFromDDB(HBITMAP HandleBitmap, HPALETTE HandlePalette) {
  if (HandleBitmap == 0) return;
  HDC screen = vcl::GetDC(0);
  HPALETTE oldPalette = 0;
  bool selected = false;
  auto release = [&] {
    if (selected) {
      SelectPalette(screen, oldPalette, true);
      RealizePalette(screen);
    }
    vcl::ReleaseDC(0, screen);
  };
  try {
    int32_t n = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) ? GetDeviceCaps(screen, NUMCOLORS) : 0;
    n = std::clamp(n, 0, 256);
    BITMAP bm{};
    if (GetObject(HandleBitmap, int(sizeof(bm)), &bm) == 0) {
      release();
      return;
    }
    if (bm.bmBitsPixel <= 8 && n < (1 << bm.bmBitsPixel)) n = 1 << bm.bmBitsPixel;
    std::vector<uint8_t> buffer(sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * size_t(std::max(n, 1)));
    auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
    info->bmiHeader.biSize = 40;
    info->bmiHeader.biWidth = bm.bmWidth;
    info->bmiHeader.biHeight = bm.bmHeight;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = bm.bmBitsPixel;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biClrUsed = uint32_t(n);
    info->bmiHeader.biClrImportant = uint32_t(n);
    if (n > 0) {
      oldPalette = SelectPalette(screen, HandlePalette, true);
      selected = true;
      RealizePalette(screen);
    }
    GetDIBits(screen, HandleBitmap, 0, uint32_t(bm.bmHeight), nullptr, info, DIB_RGB_COLORS);
    New(bm.bmWidth, bm.bmHeight, BitCountToPixelFormat(bm.bmBitsPixel), GetDeviceCaps(screen, LOGPIXELSX),
        GetDeviceCaps(screen, LOGPIXELSY));
    const int copied = GetDIBits(screen, HandleBitmap, 0, Height(), FBits, info, DIB_RGB_COLORS);
    if (copied > 0 && BitCount() <= 8) std::copy_n(info->bmiColors, FColors, FPalette);
    if (BitCount() == 32) SwapRedBlue32Rows(FBits, Height(), FBytesPerLine, Width());
  } catch (...) {
    release();
    throw;
  }
  release();
}

}  // namespace newvcl32
