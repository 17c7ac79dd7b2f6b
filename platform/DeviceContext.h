// A memory device context over a bitmap section, standing in for the
// platform's drawing surface. A context is an opaque handle; a section is a
// block of pixel memory laid out like the bitmap described by its header.
// Nothing here draws on a screen: the section's pixels are what callers and
// tests read and write through GetSectionBits.
//
//   CreateCompatibleDC   a new context with no section selected
//   CreateDIBSection     a section for a header (and palette); gives its pixels
//   SelectObject         selects a section, returns the one it displaced
//   DeleteObject, DeleteDC
//   GetSectionBits       pixel memory of the section selected in a context
// Failures raise EOSError.
//
// Device output of packed bitmaps, on the same stand-in:
//   GetDC(0), ReleaseDC  the screen's context (no section: drawing on it is a no-op)
//   GetDeviceCaps        RASTERCAPS, NUMCOLORS, SIZEPALETTE, LOGPIXELSX/Y, BITSPIXEL
//   SetDIBitsToDevice, StretchDIBits   copy raw pixel values of a packed bitmap
//                        into the section selected in a context (same bit count
//                        only; nearest pixel when stretching); 0 when nothing drawn
//   Get/SetStretchBltMode, SetBrushOrgEx   recorded per context
//   CreateDIBitmap       a device bitmap (kept as a section) from a packed bitmap
//   GetObject, GetDIBits description and rows of a device bitmap
//   CreatePalette, SelectPalette, RealizePalette   logical palettes
// These report failure by their result, as the platform does, and never raise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/BitmapTypes.h"

namespace vcl {

using HDC = uintptr_t;
using HBITMAP = uintptr_t;
using HGDIOBJ = uintptr_t;
using HPALETTE = uintptr_t;

constexpr unsigned DIB_RGB_COLORS = 0;

HDC CreateCompatibleDC(HDC reference);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
bool DeleteObject(HGDIOBJ object);
bool DeleteDC(HDC dc);
void* GetSectionBits(HDC dc);
size_t LiveDeviceObjects();  // for tests: contexts and sections not yet deleted

// ---- Device output --------------------------------------------------------

constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t CBM_INIT = 4;

constexpr int BITSPIXEL = 12;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int RC_PALETTE = 0x0100;

struct POINT {
  int32_t x;
  int32_t y;
};

struct BITMAP {
  int32_t bmType;
  int32_t bmWidth;
  int32_t bmHeight;
  int32_t bmWidthBytes;
  uint16_t bmPlanes;
  uint16_t bmBitsPixel;
  void* bmBits;
};

HDC GetDC(uintptr_t window);  // 0: the screen
int ReleaseDC(uintptr_t window, HDC dc);
int GetDeviceCaps(HDC dc, int index);

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, uint32_t w, uint32_t h, int xSrc, int ySrc, uint32_t startScan,
                      uint32_t lines, const void* bits, const BITMAPINFO* info, unsigned usage);
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, unsigned usage, uint32_t rop);
int GetStretchBltMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);  // the previous mode, 0 on failure
bool SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* info, unsigned usage);
int GetObject(HGDIOBJ object, int size, void* out);  // bytes written; BITMAP of a bitmap
// bits nullptr: completes info (image size, colour table); otherwise copies
// rows startScan .. startScan + lines - 1 (bottom-up). Lines copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t startScan, uint32_t lines, void* bits, BITMAPINFO* info,
              unsigned usage);

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
uint32_t RealizePalette(HDC dc);

namespace DeviceTesting {
// The screen the stand-in reports: a palette device of `colors` colours
// (0: a true-colour device without palette) at `dpi` dots per inch.
void SetScreen(int colors, int dpi);
// The palette selected in a context and the number of RealizePalette calls on it.
HPALETTE SelectedPalette(HDC dc);
int RealizeCount(HDC dc);
}  // namespace DeviceTesting

}  // namespace vcl
