// Image files the PDF component writes an embedded image or a rendered page
// as, and the one it reads a resolution from.
//
//   Put16, Put32         little-endian values
//   WriteBmp, GrayPalette        a BMP file and its gray palette
//   WriteCcittTiff       a TIFF around CCITT data
//   JfifResolution       the dots per inch of a JPEG's JFIF header
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/pdf/worker/PdfImages.h"

namespace newvcl32 {
namespace pdfimages {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// The low half goes first, so 0x12345678 comes out as 78 56 34 12.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void WriteBmp(TStream& Stream, int32_t Width, int32_t Height, int32_t Bits, const std::vector<uint32_t>& Palette,
              const uint8_t* Rows, size_t RowBytes, int32_t PelsPerMeter) {
  // Each BMP row is padded to a multiple of four bytes: 10 pixels at 24 bits are 240 bits, (240 +
  // 31) / 32 gives 8 words, so 32 bytes.
  const size_t stride = ((size_t(Width) * size_t(Bits) + 31) / 32) * 4;
  const size_t offset = 14 + 40 + Palette.size() * 4;
  const uint64_t fileSize = uint64_t(offset) + uint64_t(stride) * uint64_t(Height);
  std::vector<uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  // A size that does not fit 32 bits is written as 0, not as its truncated low half.
  Put32(head, fileSize > 0xFFFFFFFFu ? 0 : uint32_t(fileSize));
  Put32(head, 0);
  Put32(head, uint32_t(offset));
  Put32(head, 40);
  Put32(head, uint32_t(Width));
  // A positive height declares the rows bottom-up, which the loop below must match.
  Put32(head, uint32_t(Height));
  Put16(head, 1);
  Put16(head, uint32_t(Bits));
  Put32(head, 0);
  Put32(head, uint32_t(stride * size_t(Height)));
  Put32(head, uint32_t(PelsPerMeter));
  Put32(head, uint32_t(PelsPerMeter));
  Put32(head, uint32_t(Palette.size()));
  Put32(head, 0);
  for (uint32_t entry : Palette) Put32(head, entry);  // blue, green, red, 0
  Stream.WriteBuffer(head.data(), int64_t(head.size()));
  // The bytes past RowBytes keep these zeros as padding; the smaller of both sizes keeps the copy
  // inside this buffer.
  std::vector<uint8_t> row(stride, 0);
  for (int32_t y = Height - 1; y >= 0; --y) {
    std::memcpy(row.data(), Rows + size_t(y) * RowBytes, std::min(RowBytes, stride));
    Stream.WriteBuffer(row.data(), int64_t(stride));
  }
}

// Spreads the grays evenly from black to white: 4 entries give 0, 85, 170 and 255. Entries must be
// at least 2, as the divisor is one less.
std::vector<uint32_t> GrayPalette(int32_t Entries) {
  std::vector<uint32_t> p(size_t(Entries), 0);
  for (int32_t i = 0; i < Entries; ++i) {
    const uint32_t g = uint32_t(i * 255 / (Entries - 1));
    p[size_t(i)] = g | (g << 8) | (g << 16);
  }
  return p;
}

void WriteCcittTiff(TStream& Stream, const std::string& Data, uint32_t Columns, uint32_t Rows, int64_t K) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  Put32(b, 8);
  struct Entry {
    uint16_t Tag, Type;
    uint32_t Value;
  };
  // Header, entry count, ten 12-byte entries and the next-directory offset make 134, where the
  // data begins. Another entry changes this sum, the array and the count written below.
  const uint32_t dataOffset = 8 + 2 + 10 * 12 + 4;
  // TIFF wants the tags in ascending order. A negative K selects Group 4 and tag 293; otherwise it
  // is Group 3 and tag 292, whose value 1 marks two-dimensional coding for a positive K.
  const Entry entries[10] = {
      {256, 4, Columns},
      {257, 4, Rows},
      {258, 3, 1},
      {259, 3, uint32_t(K < 0 ? 4 : 3)},
      {262, 3, 0},
      {273, 4, dataOffset},
      {277, 3, 1},
      {278, 4, Rows},
      {279, 4, uint32_t(Data.size())},
      {uint16_t(K < 0 ? 293 : 292), 4, uint32_t(K > 0 ? 1 : 0)},
  };
  Put16(b, 10);
  for (const Entry& e : entries) {
    Put16(b, e.Tag);
    Put16(b, e.Type);
    Put32(b, 1);
    if (e.Type == 3) {
      // A 16-bit value sits in the first half of the four-byte field.
      Put16(b, e.Value);
      Put16(b, 0);
    } else {
      Put32(b, e.Value);
    }
  }
  Put32(b, 0);
  Stream.WriteBuffer(b.data(), int64_t(b.size()));
  Stream.WriteBuffer(Data.data(), int64_t(Data.size()));
}

void JfifResolution(const std::string& Data, int32_t& X, int32_t& Y) {
  X = Y = 0;
  const auto* d = reinterpret_cast<const uint8_t*>(Data.data());
  // The highest byte read below is 17, hence 18. Comparing five bytes includes the zero that ends
  // the identifier. On a mismatch both results stay 0.
  if (Data.size() < 18 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF || d[3] != 0xE0 ||
      std::memcmp(d + 6, "JFIF", 5) != 0)
    return;
  const int32_t units = d[13];
  const int32_t x = (d[14] << 8) | d[15], y = (d[16] << 8) | d[17];
  if (units == 1) {
    X = x, Y = y;
  } else if (units == 2) {
    // Dots per centimetre become dots per inch: 118 gives 299.72, rounded to 300. Other units
    // leave 0.
    X = int32_t(std::lround(x * 2.54)), Y = int32_t(std::lround(y * 2.54));
  }
}

}  // namespace pdfimages
}  // namespace newvcl32
