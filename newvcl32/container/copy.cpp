// Copies and bitwise inversion.
//
//   TDIB::Duplicate               an independent image with a byte copy of the block
//   TDIB::DuplicateEmpty          same geometry, New's palette, every byte one value
//   TDIB::Copy                    overwrite this block with another of the same size
//   TDIB::Invert                  complement every used byte of every row
//   TDIB::InvertPaletteAnPixels   Invert and reverse the palette: the look stays
#include <algorithm>
#include <cstring>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// Header and palette, then the rows: the rows are taken from Bits(), which
// is where they are even when a viewed bitmap file put them further out.
void CopyPackedBitmap(const TDIB& source, uint8_t* target) {
  const size_t headerAndPalette = size_t(source.Header()->biSize) + 4 * size_t(source.Colors());
  const size_t rows = size_t(source.MemorySize()) - headerAndPalette;
  std::memmove(target, source.DibInfoPointer(), headerAndPalette);
  if (rows > 0) std::memmove(target + headerAndPalette, source.Bits(), rows);
}

}  // namespace

std::unique_ptr<TDIB> TDIB::Duplicate() const {
  if (Empty()) throw Exception("Unable to duplicate an empty DIB !");
  auto dup = std::make_unique<TDIB>();
  // The copy writes every byte of the block, so a kept block need not be cleared first.
  dup->FHandle = GlobalAllocForOverwrite(FMemorySize);
  dup->Lock();
  CopyPackedBitmap(*this, dup->FPointer);
  dup->ParseHeader(0);
  dup->BuildLineTable();
  if (dup->FMemorySize != FMemorySize) throw Exception("DIB Duplicate error !");
  return dup;
}

// The palette is the one New makes for the format, not this image's.
std::unique_ptr<TDIB> TDIB::DuplicateEmpty(int32_t FillColor) const {
  auto dup = std::make_unique<TDIB>();
  dup->New(int32_t(Width()), int32_t(Height()), FPixelFormat, XResolution(), YResolution());
  dup->FillAll(uint8_t(FillColor));
  return dup;
}

// Equal sizes do not prove equal layouts (8 x 4 and 4 x 8 pixels at 8 bits),
// so the fields are derived again from the copied header.
void TDIB::Copy(const TDIB& Source) {
  if (Empty() || Source.Empty()) throw Exception("Unable to copy data from or into an empty DIB !");
  if (Source.FMemorySize != FMemorySize) throw Exception("Unable to copy data from differnt size DIBs !");
  if (&Source == this) return;
  CopyPackedBitmap(Source, FPointer);
  ParseHeader(0);
  BuildLineTable();
}

// The complement of an index is Colors - 1 - index at 1, 4 and 8 bits, and
// the complement of every component above.
// An image without rows or used bytes raises the integer-overflow error.
// The rows are complemented eight bytes at a time: a decoded page is
// inverted as a whole, and a byte loop costs as much as its decoding.
void TDIB::Invert() {
  const uint32_t rows = CheckedSub<uint32_t>(Height(), 1) + 1;
  const size_t used = size_t(CheckedSub<uint32_t>(FUsedBytesPerLine, 1)) + 1;
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* p = ScanLine(int32_t(y));
    size_t i = 0;
    for (; i + 8 <= used; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      word = ~word;
      std::memcpy(p + i, &word, 8);
    }
    for (; i < used; ++i) p[i] = uint8_t(~p[i]);
  }
}

void TDIB::InvertPaletteAnPixels() {
  Invert();
  for (int32_t i = 0; i < FColors / 2; ++i) std::swap(FPalette[i], FPalette[FColors - 1 - i]);
}

}  // namespace newvcl32
