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
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/BitmapTypes.h"

namespace vcl {

using HDC = uintptr_t;
using HBITMAP = uintptr_t;
using HGDIOBJ = uintptr_t;

constexpr unsigned DIB_RGB_COLORS = 0;

HDC CreateCompatibleDC(HDC reference);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, unsigned usage, void** bits);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
bool DeleteObject(HGDIOBJ object);
bool DeleteDC(HDC dc);
void* GetSectionBits(HDC dc);
size_t LiveDeviceObjects();  // for tests: contexts and sections not yet deleted

}  // namespace vcl
