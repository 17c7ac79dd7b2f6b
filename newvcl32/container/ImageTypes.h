// Small types of the image container.
//
//   TBlockHandle    a movable-memory handle passed to TDIB::New for a copy
//   TPaperFormat, PaperFormats, FindPaperFormat
//   CalcDIBLayout, IntPower, IntMax, IntMin
#pragma once

#include <cstdint>
#include <string>

#include "platform/Geometry.h"
#include "platform/GlobalMemory.h"

namespace newvcl32 {

using namespace vcl;

// A distinct type, so that New(0) cannot be taken for a copy of a block.
struct TBlockHandle {
  explicit TBlockHandle(HGLOBAL h) : Value(h) {}
  HGLOBAL Value;
};

struct TPaperFormat {
  const char* Name;
  double Width;   // inches
  double Height;  // inches
};

extern const TPaperFormat PaperFormats[11];

bool FindPaperFormat(const std::string& Name, double& Width, double& Height);

// The layout New would give; raises a clear Exception when the sizes do not
// fit in 32 bits. Leaves its outputs untouched for pfDevice and pfCustom.
void CalcDIBLayout(uint32_t Width, int32_t Height, TPixelFormat PixelFormat, uint32_t& BytesPerLine,
                   uint32_t& UsedBytesPerLine, uint32_t& TotalSize);

// Stored bits per pixel, header-and-palette bytes and palette entries of a
// format; false for pfDevice and pfCustom.
bool StoredLayoutOf(TPixelFormat format, uint32_t& bitsPerPixel, uint32_t& headerBytes, int32_t& colors);

int32_t IntPower(int32_t Base, int32_t Exponent);
inline int32_t IntMax(int32_t A, int32_t B) { return B < A ? A : B; }
inline int32_t IntMin(int32_t A, int32_t B) { return B > A ? A : B; }

// ---- Gray and colour types --------------------------------------------

// ---- Look-up tables ----------------------------------------------------

// ---- Page type ---------------------------------------------------------

}  // namespace newvcl32
