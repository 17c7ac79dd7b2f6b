// The image object and its memory block.
//
//   construction and release   TDIB(), ~TDIB, Deallocate, FullUnlock
//   new images                 New (size and format, paper name, copy of a block)
//   adoption and views         SetHandle, AttachBlock, GetHandle, InitFromFilePointer, InitFromDIBPointer
//   block protocol             Lock, Unlock, ParseHeader, BuildLineTable, NormalizeHeader,
//                              BytesAvailable, CheckLayoutFits
//   resolution                 XResolution, YResolution and their setters
//   device context             GetDC, ReleaseDC
#include <cstdint>
#include <cstring>
#include <new>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// Pixels per metre per dot per inch, in extended precision.
constexpr Extended kInchesPerMetre = 39.37L;

int32_t DpiToPelsPerMeter(int32_t dpi) { return CheckedCast<int32_t>(Round(dpi * kInchesPerMetre)); }

int32_t PelsPerMeterToDpi(int32_t ppm) { return CheckedCast<int32_t>(Round(ppm / kInchesPerMetre)); }

}  // namespace

TDIB::TDIB() = default;

TDIB::~TDIB() {
  // A context left open by a caller would otherwise outlive the pixels it copied.
  try {
    ReleaseDC();
  } catch (...) {
  }
  Deallocate();
}

void TDIB::Deallocate() {
  FLinesBits.clear();
  FLinesBits.shrink_to_fit();
  FullUnlock();
  if (FHandle != 0 && FFreeMemory) GlobalFree(FHandle);
  FHandle = 0;
  FInfoHeader = nullptr;
  FPalette = nullptr;
  FBits = nullptr;
}

void TDIB::FullUnlock() {
  if (FHandle == 0) return;
  while (FLockCount > 0) Unlock();
}

uint8_t* TDIB::Lock() {
  if (FLockCount == 0) FPointer = static_cast<uint8_t*>(GlobalLock(FHandle));
  ++FLockCount;
  return FPointer;
}

void TDIB::Unlock() {
  if (FLockCount <= 0) return;
  if (--FLockCount == 0) {
    GlobalUnlock(FHandle);
    FPointer = nullptr;
  }
}

void TDIB::New(int32_t AWidth, int32_t AHeight, TPixelFormat APixelFormat, int32_t XRes, int32_t YRes) {
  Deallocate();
  uint32_t bpp, headerBytes;
  int32_t colors;
  if (!StoredLayoutOf(APixelFormat, bpp, headerBytes, colors)) throw Exception("Bit depht not allowed");
  if (AWidth < 0 || AHeight < 0)
    throw Exception(Format("Invalid image size: %d x %d pixels", AWidth, AHeight));
  uint32_t stride = 0, used = 0, total = 0;
  CalcDIBLayout(uint32_t(AWidth), AHeight, APixelFormat, stride, used, total);
  int32_t xppm = DpiToPelsPerMeter(XRes), yppm = DpiToPelsPerMeter(YRes);

  FMemorySize = total;
  FColors = colors;
  FBytesPerLine = stride;
  FUsedBytesPerLine = used;
  BindPixelAccess(APixelFormat == pf15bit ? 15 : int32_t(bpp));
  FPixelFormat = APixelFormat;

  FHandle = GlobalAlloc(GHND, total);
  Lock();
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(FPointer);
  h->biSize = 40;
  h->biWidth = AWidth;
  h->biHeight = AHeight;
  h->biPlanes = 1;
  h->biBitCount = uint16_t(bpp);
  h->biCompression = BI_RGB;
  h->biSizeImage = uint32_t(AHeight) * stride;
  h->biXPelsPerMeter = xppm;
  h->biYPelsPerMeter = yppm;
  h->biClrUsed = uint32_t(colors);
  h->biClrImportant = uint32_t(colors);
  FInfoHeader = h;
  FPalette = reinterpret_cast<RGBQUAD*>(FPointer + 40);
  if (colors == 2) {
    FPalette[1] = RGBQUAD{255, 255, 255, 0};
  } else {
    for (int32_t i = 0; i < colors; ++i) {
      auto g = uint8_t(Round(Extended(i) * 256 / colors));
      FPalette[i] = RGBQUAD{g, g, g, 0};
    }
  }
  FBits = reinterpret_cast<uint8_t*>(FPalette) + 4 * colors;
  BuildLineTable();
}

void TDIB::New(const std::string& PaperName, TPixelFormat APixelFormat, int32_t Resolution) {
  double w, h;
  if (!FindPaperFormat(PaperName, w, h)) throw Exception("Invalid paper format !");
  New(CheckedCast<int32_t>(Round(Extended(Resolution) * w)), CheckedCast<int32_t>(Round(Extended(Resolution) * h)),
      APixelFormat, Resolution, Resolution);
}

void TDIB::New(TBlockHandle CopyFromHandle) {
  size_t size = GlobalSize(CopyFromHandle.Value);
  HGLOBAL copy = GlobalAlloc(GHND, size);
  try {
    void* dst = GlobalLock(copy);
    void* src = GlobalLock(CopyFromHandle.Value);
    std::memcpy(dst, src, size);
    GlobalUnlock(CopyFromHandle.Value);
    GlobalUnlock(copy);
  } catch (...) {
    GlobalFree(copy);
    throw;
  }
  try {
    SetHandle(copy);
  } catch (...) {
    // The object holds the copy now; it is ours to free whatever FreeMemory said.
    FFreeMemory = true;
    throw;
  }
  FFreeMemory = true;
}

void TDIB::SetHandle(HGLOBAL AHandle) {
  Deallocate();
  FHandle = AHandle;
  if (AHandle == 0) return;
  Lock();
  ParseHeader(0);
  BuildLineTable();
  NormalizeHeader();
}

void TDIB::AttachBlock(HGLOBAL AHandle) {
  Deallocate();
  FHandle = AHandle;
}

HGLOBAL TDIB::GetHandle() const {
  if (FHandle != 0) return FHandle;
  return FPointer ? GlobalHandle(FPointer) : 0;
}

void TDIB::InitFromFilePointer(void* FilePointer) {
  Deallocate();
  auto* file = static_cast<uint8_t*>(FilePointer);
  // A file image inside a block must hold at least both headers.
  size_t inBlock = GlobalBytesFrom(file);
  if (inBlock != 0 && inBlock < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))
    throw Exception("BMP error: the bitmap is larger than its memory block !");
  uint32_t offset;
  std::memcpy(&offset, file + 10, 4);
  FPointer = file + 14;
  // Offsets past 2 GB cannot be a bitmap we can view; treat them as absent.
  ParseHeader(offset > 0x7FFFFFFFu ? 0 : int32_t(offset));
  BuildLineTable();
}

void TDIB::InitFromDIBPointer(void* FilePointer) {
  Deallocate();
  FPointer = static_cast<uint8_t*>(FilePointer);
  ParseHeader(0);
  BuildLineTable();
}

uint64_t TDIB::BytesAvailable() const {
  if (FHandle != 0) return GlobalSize(FHandle);
  size_t inBlock = FPointer ? GlobalBytesFrom(FPointer) : 0;
  // Caller memory outside any block has no known end: it is trusted.
  return inBlock != 0 ? inBlock : UINT64_MAX;
}

void TDIB::CheckLayoutFits(uint64_t available) {
  if (!FInfoHeader) return;
  const uint64_t rows = Height();
  const uint64_t paletteEnd = uint64_t(FInfoHeader->biSize) + 4u * uint32_t(FColors);
  uint64_t pixelEnd = uint64_t(FBits - FPointer) + rows * FBytesPerLine;
  // 15-bit rows are packed at 15 bits but read as 16-bit words, so the top
  // row (stored last) reaches up to 2 x Width bytes past its start.
  const uint64_t wordReach = uint64_t(Width()) * 2;
  if (FInfoHeader->biBitCount == 15 && rows > 0 && wordReach > FBytesPerLine)
    pixelEnd += wordReach - FBytesPerLine;
  if (paletteEnd > available || pixelEnd > available) {
    // Usable for Deallocate only, like an image whose header was refused.
    FInfoHeader = nullptr;
    throw Exception("BMP error: the bitmap is larger than its memory block !");
  }
}

// Only the header itself must lie in the block here: a file reader parses
// first to learn the size the bitmap needs, then grows the block. The row
// table, which gives pixel access, is built only over a layout that fits.
void TDIB::ParseHeader(int32_t BitsOffset) {
  FInfoHeader = nullptr;
  // Rows of the previous layout may point into memory that has moved.
  FLinesBits.clear();
  if (BytesAvailable() < sizeof(BITMAPINFOHEADER))
    throw Exception("BMP error: the bitmap is larger than its memory block !");
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(FPointer);
  if (h->biSize < 40) throw Exception("BMP error: invalid BitmapInfoHeader size !");
  if (h->biCompression != BI_RGB) throw Exception("BMP error: usupported BitmapInfoHeader compression !");
  switch (h->biBitCount) {
    case 1: case 4: case 8: case 15: case 16: case 24: case 32: break;
    default: throw Exception(std::to_string(h->biBitCount) + " bits per pixel format is not supported ");
  }
  if (h->biHeight < 0) throw Exception("BMP error: top-down bitmaps are not supported !");
  if (h->biWidth < 0) throw Exception("BMP error: invalid bitmap width !");

  const int32_t colors = h->biBitCount <= 8 ? IntPower(2, h->biBitCount) : 0;
  const uint64_t bits = uint64_t(uint32_t(h->biWidth)) * h->biBitCount;
  const uint64_t stride = ((bits + 31) / 32) * 4;
  const uint64_t paletteEnd = uint64_t(h->biSize) + 4u * uint32_t(colors);
  uint64_t bitsStart = paletteEnd;
  if (BitsOffset > 0 && uint64_t(BitsOffset) > 54u + 4u * uint32_t(colors)) bitsStart = uint64_t(BitsOffset) - 14;
  const uint64_t rows = uint32_t(h->biHeight);
  // The header may come from anywhere: sizes past 32 bits would wrap into a
  // short layout and send pixel access outside the block.
  // (Row count and stride are bounded first, so that their product cannot wrap.)
  if (stride > 0xFFFFFFFFu || rows > MaxDIBRows || paletteEnd + rows * stride > 0xFFFFFFFFu ||
      bitsStart + rows * stride > 0xFFFFFFFFu)
    throw Exception("BMP error: invalid bitmap size !");

  FColors = colors;
  FColorsUsed = int32_t(h->biClrUsed);
  FBytesPerLine = uint32_t(stride);
  FUsedBytesPerLine = uint32_t((bits + 7) / 8);
  FPalette = reinterpret_cast<RGBQUAD*>(FPointer + h->biSize);
  FBits = FPointer + bitsStart;
  BindPixelAccess(h->biBitCount);
  FPixelFormat = h->biBitCount == 1    ? pf1bit
                 : h->biBitCount == 4  ? pf4bit
                 : h->biBitCount == 8  ? pf8bit
                 : h->biBitCount == 15 ? pf15bit
                 : h->biBitCount == 16 ? pf16bit
                 : h->biBitCount == 24 ? pf24bit
                                       : pf32bit;
  FMemorySize = uint32_t(paletteEnd + rows * stride);
  FInfoHeader = h;
}

void TDIB::BuildLineTable() {
  FLinesBits.clear();
  CheckLayoutFits(BytesAvailable());
  uint32_t rows = Height();
  if (rows == 0) {
    FLinesBits.shrink_to_fit();
    return;
  }
  try {
    FLinesBits.resize(rows);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  for (uint32_t y = 0; y < rows; ++y) FLinesBits[y] = FBits + uint64_t(rows - 1 - y) * FBytesPerLine;
}

void TDIB::NormalizeHeader() {
  // A view of caller memory is never rearranged (nor has a block to shrink).
  if (!FInfoHeader || FHandle == 0 || FInfoHeader->biSize <= 40) return;
  CheckLayoutFits(GlobalSize(FHandle));
  uint32_t d = FInfoHeader->biSize - 40;
  size_t payload = 4u * size_t(FColors) + size_t(Height()) * FBytesPerLine;
  std::memmove(FPointer + 40, FPointer + FInfoHeader->biSize, payload);
  FInfoHeader->biSize = 40;
  size_t newSize = GlobalSize(FHandle) - d;
  FullUnlock();
  try {
    GlobalReAlloc(FHandle, newSize, GHND);
  } catch (...) {
    // The block keeps its size but already holds a 40-byte header: re-bind to it.
    Lock();
    ParseHeader(0);
    BuildLineTable();
    throw;
  }
  Lock();
  ParseHeader(0);
  BuildLineTable();
}

int32_t TDIB::XResolution() const { return FInfoHeader ? PelsPerMeterToDpi(FInfoHeader->biXPelsPerMeter) : 0; }
int32_t TDIB::YResolution() const { return FInfoHeader ? PelsPerMeterToDpi(FInfoHeader->biYPelsPerMeter) : 0; }

void TDIB::SetXResolution(int32_t Value) {
  if (FInfoHeader) FInfoHeader->biXPelsPerMeter = DpiToPelsPerMeter(Value);
}

void TDIB::SetYResolution(int32_t Value) {
  if (FInfoHeader) FInfoHeader->biYPelsPerMeter = DpiToPelsPerMeter(Value);
}

HDC TDIB::GetDC() {
  if (FDCHandle != 0) return FDCHandle;
  if (!FInfoHeader) throw Exception("The image is empty");
  HDC dc = CreateCompatibleDC(0);
  try {
    void* bits = nullptr;
    FDCBitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(FInfoHeader), DIB_RGB_COLORS, &bits);
    if (!bits) throw EOSError(12);
    FDCBits = bits;
  } catch (...) {
    if (FDCBitmap != 0) DeleteObject(FDCBitmap);
    FDCBitmap = 0;
    DeleteDC(dc);
    throw;
  }
  FDCHandle = dc;
  FDCOldBitmap = SelectObject(dc, FDCBitmap);
  FDCBytes = size_t(Height()) * FBytesPerLine;
  std::memcpy(FDCBits, FBits, FDCBytes);
  return FDCHandle;
}

void TDIB::ReleaseDC() {
  if (FDCHandle == 0) return;
  SelectObject(FDCHandle, FDCOldBitmap);
  FDCOldBitmap = 0;
  // An image rebuilt while the context was open (new size or format) has
  // rows the section does not match: they are kept, not overwritten.
  if (FBits && size_t(Height()) * FBytesPerLine == FDCBytes) std::memcpy(FBits, FDCBits, FDCBytes);
  FDCBytes = 0;
  DeleteObject(FDCBitmap);
  FDCBitmap = 0;
  FDCBits = nullptr;
  DeleteDC(FDCHandle);
  FDCHandle = 0;
}

}  // namespace newvcl32
