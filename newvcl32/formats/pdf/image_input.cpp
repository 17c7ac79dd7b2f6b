// The image files a PDF page is written from (formats/pdf/PdfPageImages.h).
//
//   TMemoryTiff, Mem...   a TIFF read from memory through libtiff
//   FromG4Tiff, FromBmp, FromJpeg, ReadImageFile
#include "formats/pdf/PdfPageImages.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace newvcl32 {
namespace pdfpageimages {

namespace {

// A TIFF read from memory through libtiff.
struct TMemoryTiff {
  // Borrowed from the string given to FromG4Tiff, so that string has to outlive the libtiff
  // handle.
  const uint8_t* Data;
  toff_t Size;
  // May lie beyond Size after a seek; MemRead checks for that before it subtracts.
  toff_t Pos;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* m = static_cast<TMemoryTiff*>(h);
  if (size <= 0 || m->Pos >= m->Size) return 0;
  // Cut to what is left: with Size 100 and Pos 90, a request for 64 bytes copies 10 and returns
  // 10.
  const toff_t n = std::min<toff_t>(toff_t(size), m->Size - m->Pos);
  std::memcpy(buf, m->Data + m->Pos, size_t(n));
  m->Pos += n;
  return tmsize_t(n);
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemoryTiff*>(h);
  const toff_t base = whence == SEEK_CUR ? m->Pos : whence == SEEK_END ? m->Size : 0;
  // toff_t is unsigned, so a backward seek arrives as a wrapped value and the sum wraps back: Pos
  // 10 with an offset of -4 gives 6.
  m->Pos = base + off;
  return m->Pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TMemoryTiff*>(h)->Size; }
// 0 tells libtiff that there is no mapping, so it reads through MemRead and MemSeek.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}
// Returning 1 marks the message as handled, which keeps libtiff from passing it on to its
// process-wide handler.
int QuietTiffHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first page of a TIFF held as one Group 4 strip: its data goes into the
// PDF as it is.
TImageData FromG4Tiff(const std::string& file) {
  TMemoryTiff mem{reinterpret_cast<const uint8_t*>(file.data()), toff_t(file.size()), 0};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) throw EImageFile("TIFFOpen");
  TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietTiffHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietTiffHandler, nullptr);
  // "c" turns off strip chopping, so the strip count tested below is the file's own.
  TIFF* tif = TIFFClientOpenExt("", "rc", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap, opts);
  TIFFOpenOptionsFree(opts);
  if (tif == nullptr) throw EImageFile("TIFFOpen");
  // Closes the handle on return and on each throw below. It is declared after mem, so it runs
  // while mem still exists.
  struct Closer {
    TIFF* t;
    ~Closer() { TIFFClose(t); }
  } closer{tif};
  uint32_t w = 0, h = 0;
  // These values stand when a tag is absent: no photometric tag counts as "min is white".
  uint16_t compression = 0, fillOrder = FILLORDER_MSB2LSB, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  uint64_t* counts = nullptr;
  // The strip's byte count is held to the file size before it sizes a buffer, so a damaged count
  // cannot ask for a huge allocation. The counts array belongs to libtiff and is not freed here.
  if (compression != COMPRESSION_CCITTFAX4 || TIFFNumberOfStrips(tif) != 1 || fillOrder != FILLORDER_MSB2LSB ||
      w < 1 || h < 1 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      counts == nullptr || counts[0] > file.size())
    throw EImageFile("TIFF data other than one Group 4 strip");
  TImageData out;
  out.Data.resize(size_t(counts[0]));
  if (!out.Data.empty() && TIFFReadRawStrip(tif, 0, out.Data.data(), tmsize_t(out.Data.size())) < 0)
    throw EImageFile("TIFFReadRawStrip");
  out.Width = int32_t(w);
  out.Height = int32_t(h);
  out.BitsPerComponent = 1;
  out.Filter = "/CCITTFaxDecode";
  out.ColourSpace = "/DeviceGray";
  // The fax decoder gives 1 for white (BlackIs1 false), which is white in
  // DeviceGray. With "min is black" the white runs are the black pixels.
  if (photometric == PHOTOMETRIC_MINISBLACK) out.Palette = std::string("\xFF\xFF\xFF\0\0\0", 6);
  return out;
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// An uncompressed 1-, 4-, 8- or 24-bit BMP: pixels top row first.
TImageData FromBmp(const std::string& file) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  const uint64_t size = file.size();
  // 54 is the 14-byte file header plus the 40-byte info header, which covers the fixed offsets
  // read below, the last being 46 to 49.
  if (size < 54) throw EImageFile("Invalid bitmap data");
  const uint64_t bitsOffset = Le32(p + 10);
  const uint64_t headerSize = Le32(p + 14);
  const auto width = int32_t(Le32(p + 18));
  const auto rawHeight = int32_t(Le32(p + 22));
  const uint32_t bitCount = Le16(p + 28);
  const uint32_t compression = Le32(p + 30);
  // INT32_MIN is refused because its negation on the next line would overflow.
  if (headerSize < 40 || compression != 0 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN ||
      (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24))
    throw EImageFile("Unsupported bitmap data");
  const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  const uint64_t rowBytes = (uint64_t(width) * bitCount + 7) / 8;
  // Stored rows are padded to 4 bytes: 10 pixels at 24 bits take 30 bytes in a stride of 32.
  const uint64_t stride = (rowBytes + 3) / 4 * 4;
  uint64_t colours = bitCount <= 8 ? Le32(p + 46) : 0;
  // A count of 0 means the full palette, 16 entries at 4 bits; a count too large for the depth is
  // cut to the same.
  if (bitCount <= 8 && (colours == 0 || colours > (1u << bitCount))) colours = 1u << bitCount;
  // bitsOffset is tested first so that the subtraction cannot wrap. The product fits 64 bits even
  // at the largest width and height, about 1.4e19.
  if (14 + headerSize + 4 * colours > size || bitsOffset > size || stride * uint64_t(height) > size - bitsOffset)
    throw EImageFile("Invalid bitmap data");
  TImageData out;
  out.Width = width;
  out.Height = height;
  out.BitsPerComponent = bitCount == 24 ? 8 : int32_t(bitCount);
  out.ColourSpace = "/DeviceRGB";
  const uint8_t* pal = p + 14 + headerSize;
  for (uint64_t i = 0; i < colours; ++i) {
    // Entries are stored blue, green, red, unused; the PDF palette takes red first.
    out.Palette.push_back(char(pal[4 * i + 2]));
    out.Palette.push_back(char(pal[4 * i + 1]));
    out.Palette.push_back(char(pal[4 * i]));
  }
  out.Data.reserve(size_t(rowBytes * uint64_t(height)));
  for (int32_t y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first: with 3 rows, y 0 reads stored row 2.
    const uint8_t* row = p + bitsOffset + stride * uint64_t(rawHeight > 0 ? height - 1 - y : y);
    if (bitCount == 24) {
      for (int32_t x = 0; x < width; ++x) {
        out.Data.push_back(char(row[3 * x + 2]));
        out.Data.push_back(char(row[3 * x + 1]));
        out.Data.push_back(char(row[3 * x]));
      }
    } else {
      // Copies rowBytes, not stride, which leaves the padding out.
      out.Data.append(reinterpret_cast<const char*>(row), size_t(rowBytes));
    }
  }
  return out;
}

// A JPEG goes in as it is; its frame header gives size and components.
TImageData FromJpeg(const std::string& file) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  const size_t size = file.size();
  // Skips the two-byte start marker that ReadImageFile has already matched.
  size_t i = 2;
  // The frame header is read up to p[i + 9], so that index has to lie inside the file.
  while (i + 9 < size) {
    if (p[i] != 0xFF) throw EImageFile("Invalid JPEG data");
    const uint8_t marker = p[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      TImageData out;
      // Height comes before width; the byte skipped at i + 4 is the sample precision.
      out.Height = int32_t(p[i + 5]) << 8 | p[i + 6];
      out.Width = int32_t(p[i + 7]) << 8 | p[i + 8];
      const int components = p[i + 9];
      if (out.Width < 1 || out.Height < 1 || (components != 1 && components != 3 && components != 4))
        throw EImageFile("Unsupported JPEG data");
      out.ColourSpace = components == 1 ? "/DeviceGray" : components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
      out.Filter = "/DCTDecode";
      out.Data = file;
      return out;
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 leads
    // to 20.
    i += 2 + length;
  }
  throw EImageFile("Invalid JPEG data");
}

}  // namespace

TImageData ReadImageFile(const std::string& file) {
  // The explicit length of 4 is needed because both signatures contain a zero byte.
  if (file.size() >= 4 && (file.compare(0, 4, "II*\0", 4) == 0 || file.compare(0, 4, "MM\0*", 4) == 0))
    return FromG4Tiff(file);
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return FromBmp(file);
  if (file.size() >= 2 && uint8_t(file[0]) == 0xFF && uint8_t(file[1]) == 0xD8) return FromJpeg(file);
  throw EImageFile("Unsupported image file");
}

}  // namespace pdfpageimages
}  // namespace newvcl32
