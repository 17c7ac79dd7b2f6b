// Unit routines of the image container.
//
//   PaperFormats, FindPaperFormat   paper sizes in inches
//   CalcDIBLayout                   stride, used bytes and block size of a format
//   IntPower                        unchecked 32-bit power
#include <cctype>

#include "DIBUnit.h"

namespace newvcl32 {

// Works out paper sizes by name and the memory a bitmap needs, without touching an image object.
// For a bitmap, the format first gives bit depth, header size and palette length, then width and
// depth give the row bytes, and CalcDIBLayout joins both into a block size that must fit in 32
// bits.
const TPaperFormat PaperFormats[11] = {
    {"A6", 4.13, 5.84},        {"A5", 5.84, 8.27},   {"A4", 8.27, 11.69},  {"A3", 11.69, 16.54},
    {"A2", 16.54, 23.39},      {"A1", 23.39, 33.11}, {"A0", 33.11, 46.81}, {"Statement", 5.5, 8.5},
    {"Letter", 8.5, 11},       {"Legal", 8.5, 14},   {"Ledger", 11, 17},
};

// Whole names match regardless of case, so "a4" finds "A4"; on false, Width and Height keep their
// previous values.
bool FindPaperFormat(const std::string& Name, double& Width, double& Height) {
  if (Name.empty()) return false;
  for (const TPaperFormat& p : PaperFormats) {
    std::string n = p.Name;
    if (n.size() != Name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(n[i])) == std::tolower(static_cast<unsigned char>(Name[i]));
    if (same) {
      Width = p.Width;
      Height = p.Height;
      return true;
    }
  }
  return false;
}

// The header counts 40 bytes plus 4 per palette entry, so 8 bits give 40 + 4 * 256 = 1064. On
// false the outputs are left unset.
bool StoredLayoutOf(TPixelFormat format, uint32_t& bitsPerPixel, uint32_t& headerBytes, int32_t& colors) {
  switch (format) {
    case pf1bit: bitsPerPixel = 1; colors = 2; break;
    case pf4bit: bitsPerPixel = 4; colors = 16; break;
    case pf8bit: bitsPerPixel = 8; colors = 256; break;
    case pf15bit:
    case pf16bit: bitsPerPixel = 16; colors = 0; break;
    case pf24bit: bitsPerPixel = 24; colors = 0; break;
    case pf32bit: bitsPerPixel = 32; colors = 0; break;
    default: return false;
  }
  headerBytes = 40 + 4 * uint32_t(colors);
  return true;
}

static bool ComputeRowLayout(uint64_t width, uint32_t bitsPerPixel, uint32_t& bytesPerLine, uint32_t& usedBytesPerLine) {
  uint64_t bits = width * bitsPerPixel;
  // Rows are padded to whole 4-byte units: 33 pixels at 1 bit take 8 bytes, 5 of them used.
  uint64_t stride = ((bits + 31) / 32) * 4;
  if (stride > 0xFFFFFFFFu) return false;
  bytesPerLine = uint32_t(stride);
  usedBytesPerLine = uint32_t((bits + 7) / 8);
  return true;
}

void CalcDIBLayout(uint32_t Width, int32_t Height, TPixelFormat PixelFormat, uint32_t& BytesPerLine,
                   uint32_t& UsedBytesPerLine, uint32_t& TotalSize) {
  uint32_t bpp, header;
  int32_t colors;
  // An unsupported format returns silently with all three outputs unchanged, unlike a bad size,
  // which throws.
  if (!StoredLayoutOf(PixelFormat, bpp, header, colors)) return;
  // Sizes come from callers and file headers: a layout that does not fit in
  // 32 bits would give a short block and writes past its end.
  uint32_t stride, used;
  // Order matters: ComputeRowLayout must succeed before the sum reads stride.
  if (Height < 0 || uint32_t(Height) > MaxDIBRows || !ComputeRowLayout(Width, bpp, stride, used) ||
      uint64_t(header) + uint64_t(uint32_t(Height)) * stride > 0xFFFFFFFFu)
    throw Exception(Format("Invalid image size: %u x %d pixels", Width, Height));
  BytesPerLine = stride;
  UsedBytesPerLine = used;
  TotalSize = header + uint32_t(Height) * stride;
}

// An Exponent of zero or less yields 1.
int32_t IntPower(int32_t Base, int32_t Exponent) {
  int32_t r = 1;
  for (int32_t i = 0; i < Exponent; ++i) r = WrapMul32(r, Base);
  return r;
}

}  // namespace newvcl32
