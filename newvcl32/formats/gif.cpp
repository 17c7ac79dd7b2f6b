// GIF reading and writing through giflib on the caller's stream.
//
//   TDIB::LoadGIFFromStream   the first frame on its logical screen (the rest
//                             of the screen in the background colour), 72 dpi,
//                             pf1bit, pf4bit or pf8bit after the colour table;
//                             a failed read leaves the image as it was
//   TDIB::SaveGIFToStream     1-, 4- and 8-bit images with their palette; the
//                             others through their own colours when there are
//                             at most 256 of them, else a median-cut table
//   TDIB::SaveGIFToFile       the same as a file written whole (formats/WholeFile.h)
//
// Notes
//  1. giflib reports errors by return codes, so the stream callbacks only
//     park our exceptions and answer "nothing read"; they are raised again
//     once giflib has given up. giflib's own errors raise "GIF error: " and
//     its text.
//  2. Sizes come from the file: the screen and the frame are checked against
//     what the rest of the stream can hold at LZW's best ratio before
//     anything is allocated; the frame is decoded one row at a time.
//  3. Neither the screen, which is the picture returned, nor the frame,
//     whose pixels are all decoded even where they leave the screen, may be
//     larger than the largest picture a reader returns
//     (formats/ReaderBudgets.h), whatever the data would admit: a screen
//     beyond it is refused, not clipped to its frames. Only the first frame
//     is read, so the frames after it cost nothing.
#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

#include <gif_lib.h>

#include "DIBUnit.h"
#include "formats/PictureCeiling.h"
#include "formats/ReaderBudgets.h"
#include "formats/StagedRead.h"
#include "formats/WholeFile.h"

namespace newvcl32 {

namespace {

// The pixels a stream may hold: formats/ReaderBudgets.h.
using readerbudgets::kGifFreeScreenPixels;
using readerbudgets::kGifMaxLzwRatio;

struct GifIo {
  TStream* stream = nullptr;
  std::exception_ptr pending;
};

int ReadData(GifFileType* gif, GifByteType* data, int length) {
  auto* io = static_cast<GifIo*>(gif->UserData);
  try {
    return int(io->stream->Read(data, length));
  } catch (...) {
    io->pending = std::current_exception();
    return 0;
  }
}

int WriteData(GifFileType* gif, const GifByteType* data, int length) {
  auto* io = static_cast<GifIo*>(gif->UserData);
  try {
    return int(io->stream->Write(data, length));
  } catch (...) {
    io->pending = std::current_exception();
    return 0;
  }
}

[[noreturn]] void RaiseGifError(const GifIo& io, int code) {
  if (io.pending) std::rethrow_exception(io.pending);
  const char* text = GifErrorString(code);
  throw Exception(std::string("GIF error: ") + (text ? text : "unknown error"));
}

struct Decoder {
  GifFileType* gif = nullptr;
  ~Decoder() {
    int ignored;
    if (gif) DGifCloseFile(gif, &ignored);
  }
};

struct Encoder {
  GifFileType* gif = nullptr;
  ColorMapObject* map = nullptr;
  ~Encoder() {
    int ignored;
    if (gif) EGifCloseFile(gif, &ignored);
    if (map) GifFreeMapObject(map);
  }
};

TPixelFormat FormatOfMap(const ColorMapObject* map) {
  if (!map) return pf8bit;
  if (map->BitsPerPixel <= 1) return pf1bit;
  return map->BitsPerPixel <= 4 ? pf4bit : pf8bit;
}

// Writes Count indices into row from pixel X on, at the image's depth.
template <int Bits>
void StoreIndices(uint8_t* row, uint32_t x, const GifPixelType* indices, uint32_t count) {
  if constexpr (Bits == 8) {
    std::memcpy(row + x, indices, count);
  } else {
    constexpr uint32_t perByte = 8 / Bits;
    constexpr uint8_t mask = (1 << Bits) - 1;
    for (uint32_t i = 0; i < count; ++i, ++x) {
      const int shift = int(8 - Bits - Bits * (x % perByte));
      uint8_t& b = row[x / perByte];
      b = uint8_t((b & ~(mask << shift)) | ((indices[i] & mask) << shift));
    }
  }
}

using TStoreIndices = void (*)(uint8_t*, uint32_t, const GifPixelType*, uint32_t);

TStoreIndices StoreFor(TPixelFormat format) {
  switch (format) {
    case pf1bit: return StoreIndices<1>;
    case pf4bit: return StoreIndices<4>;
    default: return StoreIndices<8>;
  }
}

void SkipExtension(GifFileType* gif, const GifIo& io) {
  int code;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) RaiseGifError(io, gif->Error);
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) RaiseGifError(io, gif->Error);
  }
}

// A row's colours as 0xRRGGBB, whatever the depth above 8 bits. 24-bit
// pixels are stored blue, green, red; a 32-bit word holds red in its low byte.
void RowColours(const TDIB& image, uint32_t y, std::vector<uint32_t>& out) {
  const uint8_t* p = image.ScanLine(int32_t(y));
  const uint32_t width = image.Width();
  switch (image.PixelFormat()) {
    case pf24bit:
      for (uint32_t x = 0; x < width; ++x, p += 3) out[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      break;
    case pf32bit:
      for (uint32_t x = 0; x < width; ++x, p += 4) out[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      break;
    default:
      for (uint32_t x = 0; x < width; ++x) {
        const RGBQUAD q = image.GetPixelRGB(int32_t(x), int32_t(y));
        out[x] = uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
      }
  }
}

// Indices and colour table of an image above 8 bits: its own colours when
// they are 256 or fewer, else giflib's median cut.
void IndexColours(const TDIB& image, std::vector<GifPixelType>& indices, std::vector<GifColorType>& table) {
  const uint32_t width = image.Width(), height = image.Height();
  const size_t count = size_t(width) * height;
  indices.resize(count);
  std::vector<uint32_t> row(width);
  std::unordered_map<uint32_t, uint8_t> seen;
  bool fits = true;
  for (uint32_t y = 0; y < height && fits; ++y) {
    RowColours(image, y, row);
    for (uint32_t x = 0; x < width; ++x) {
      auto it = seen.find(row[x]);
      if (it == seen.end()) {
        if (seen.size() == 256) {
          fits = false;
          break;
        }
        it = seen.emplace(row[x], uint8_t(seen.size())).first;
        table.push_back(GifColorType{uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x])});
      }
      indices[size_t(y) * width + x] = it->second;
    }
  }
  if (fits) return;
  std::vector<GifByteType> red(count), green(count), blue(count);
  for (uint32_t y = 0; y < height; ++y) {
    RowColours(image, y, row);
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      red[i] = GifByteType(row[x] >> 16);
      green[i] = GifByteType(row[x] >> 8);
      blue[i] = GifByteType(row[x]);
    }
  }
  int size = 256;
  table.assign(256, GifColorType{0, 0, 0});
  if (GifQuantizeBuffer(width, height, &size, red.data(), green.data(), blue.data(), indices.data(), table.data()) ==
      GIF_ERROR)
    throw Exception("GIF error: the colours could not be reduced");
}

}  // namespace

void TDIB::LoadGIFFromStream(TStream& InputStream) {
  // A failed read leaves the image as it was: the file is read into a fresh
  // image, which this one takes over once complete.
  if (!Empty() || GetHandle() != 0) {
    ReadStaged(*this, [&](TDIB& fresh) { fresh.LoadGIFFromStream(InputStream); });
    return;
  }
  Deallocate();
  const int64_t available = InputStream.Size() - InputStream.Position();
  GifIo io;
  io.stream = &InputStream;
  Decoder d;
  int error = 0;
  d.gif = DGifOpen(&io, ReadData, &error);
  if (!d.gif) RaiseGifError(io, error);
  GifFileType* gif = d.gif;

  const uint64_t budget = available > 0 ? uint64_t(available) * kGifMaxLzwRatio : 0;
  const int32_t screenW = gif->SWidth, screenH = gif->SHeight;
  if (screenW <= 0 || screenH <= 0)
    throw Exception(Format("GIF error: invalid screen size %d x %d pixels", screenW, screenH));
  if (uint64_t(screenW) * uint64_t(screenH) > budget + kGifFreeScreenPixels)
    throw Exception(TooLittleData("GIF", "screen", uint64_t(screenW), uint64_t(screenH), available));
  // The screen is the picture (note 3); its depth is known only with the
  // frame's colour table, so it is held to the fullest.
  if (!readerbudgets::WithinPictureCeiling(uint64_t(screenW), uint64_t(screenH), 8))
    throw Exception(PictureTooLarge("GIF", "screen", uint64_t(screenW), uint64_t(screenH)));

  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) RaiseGifError(io, gif->Error);
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      SkipExtension(gif, io);
    } else {
      throw Exception("GIF error: the file holds no image");
    }
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) RaiseGifError(io, gif->Error);
  const GifImageDesc frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0)
    throw Exception(Format("GIF error: invalid frame size %d x %d pixels", frame.Width, frame.Height));
  if (uint64_t(frame.Width) * uint64_t(frame.Height) > budget)
    throw Exception(TooLittleData("GIF", "frame", uint64_t(frame.Width), uint64_t(frame.Height), available));
  if (uint64_t(frame.Width) * uint64_t(frame.Height) > readerbudgets::PictureCeilingInForce().Pixels)
    throw Exception(PictureTooLarge("GIF", "frame", uint64_t(frame.Width), uint64_t(frame.Height)));

  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  const TPixelFormat format = FormatOfMap(map);
  New(screenW, screenH, format, 72, 72);
  if (map) {
    for (int i = 0; i < map->ColorCount && i < Colors(); ++i) {
      const GifColorType& c = map->Colors[i];
      SetPaletteEntry(i, RGBQUAD{c.Blue, c.Green, c.Red, 0});
    }
  }
  const TStoreIndices store = StoreFor(format);

  // The screen's background shows where the frame does not reach.
  const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width >= screenW && frame.Height >= screenH;
  if (!covers) {
    std::vector<GifPixelType> background(size_t(screenW), GifPixelType(gif->SBackGroundColor));
    for (int32_t y = 0; y < screenH; ++y) store(ScanLine(y), 0, background.data(), uint32_t(screenW));
  }

  // Rows of the frame come in file order, which interlacing spreads over
  // four passes; parts outside the screen are decoded and dropped.
  static constexpr int kPassStart[] = {0, 4, 2, 1};
  static constexpr int kPassStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  std::vector<GifPixelType> line(size_t(frame.Width));
  const int32_t visibleLeft = frame.Left < screenW ? frame.Left : screenW;
  const uint32_t visible = uint32_t(std::min(frame.Width, screenW - visibleLeft));
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kPassStart[pass] : 0, step = frame.Interlace ? kPassStep[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) RaiseGifError(io, gif->Error);
      const int32_t y = frame.Top + row;
      if (y < screenH && visible > 0) store(ScanLine(y), uint32_t(visibleLeft), line.data(), visible);
    }
  }
}

void TDIB::SaveGIFToStream(TStream& OutputStream) const {
  if (Empty()) throw Exception(kSaveEmptyDIBMessage);
  const uint32_t width = Width(), height = Height();
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
    throw Exception(Format("GIF error: a %u x %u image cannot be stored as GIF", width, height));

  std::vector<GifColorType> table;
  std::vector<GifPixelType> indices;
  int bits = 8;
  const bool paletted = FPixelFormat == pf1bit || FPixelFormat == pf4bit || FPixelFormat == pf8bit;
  if (paletted) {
    bits = BitCount();
    for (int32_t i = 0; i < Colors(); ++i) {
      const RGBQUAD q = GetPaletteEntry(i);
      table.push_back(GifColorType{q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
  } else {
    IndexColours(*this, indices, table);
    bits = 1;
    while ((1u << bits) < table.size()) ++bits;
    table.resize(size_t(1) << bits, GifColorType{0, 0, 0});
  }

  GifIo io;
  io.stream = &OutputStream;
  Encoder e;
  int error = 0;
  e.map = GifMakeMapObject(int(table.size()), table.data());
  if (!e.map) throw EOutOfMemory();
  e.gif = EGifOpen(&io, WriteData, &error);
  if (!e.gif) RaiseGifError(io, error);
  GifFileType* gif = e.gif;
  if (EGifPutScreenDesc(gif, int(width), int(height), bits, 0, e.map) == GIF_ERROR ||
      EGifPutImageDesc(gif, 0, 0, int(width), int(height), false, nullptr) == GIF_ERROR)
    RaiseGifError(io, gif->Error);

  std::vector<GifPixelType> line(width);
  for (uint32_t y = 0; y < height; ++y) {
    GifPixelType* out = line.data();
    if (paletted) {
      const uint8_t* row = ScanLine(int32_t(y));
      if (bits == 1) {
        for (uint32_t x = 0; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
      } else if (bits == 4) {
        for (uint32_t x = 0; x < width; ++x) out[x] = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
      } else {
        std::memcpy(out, row, width);
      }
    } else {
      out = indices.data() + size_t(y) * width;
    }
    if (EGifPutLine(gif, out, int(width)) == GIF_ERROR) RaiseGifError(io, gif->Error);
  }
  // Closing writes the trailer; its failure is a failed save.
  e.gif = nullptr;
  if (EGifCloseFile(gif, &error) == GIF_ERROR) RaiseGifError(io, error);
}

void TDIB::SaveGIFToFile(const std::string& FileName) const {
  if (HasNoPixels(*this)) throw Exception(kSaveEmptyDIBMessage);
  SaveWholeFile(FileName, [&](TStream& file) { SaveGIFToStream(file); });
}

}  // namespace newvcl32
