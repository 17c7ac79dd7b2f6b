/*
 * Keeps contexts, bitmaps and palettes in maps keyed by handle, and carries out drawing calls by
 * copying raw pixel values from packed bitmaps into stored sections. A context holds only handles,
 * which are looked up again on each call, so a deleted bitmap is simply not found. Drawing checks
 * the source description, takes the lock, finds a target of equal bit count, and then moves pixels
 * through GetRaw and Plot, which convert picture rows to bottom-up storage. The public functions
 * take one non-recursive mutex, so none may call another while holding it; the helpers leave
 * locking to their callers.
 */
#include "platform/DeviceContext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Exceptions.h"

namespace vcl {
namespace {

// Sections and device bitmaps alike: bottom-up rows of `stride` bytes.
struct Section {
  // CreateDIBSection and GetSectionBits hand out raw pointers into this vector, so it must not be
  // resized once the section is registered.
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;  // rows stored
  uint16_t bitCount = 0;
  uint64_t stride = 0;
  // Stays empty for sections from CreateDIBSection and for more than 8 bits per pixel.
  std::vector<RGBQUAD> colors;
};

struct Context {
  HBITMAP selected = 0;
  int stretchMode = BLACKONWHITE;
  POINT brushOrigin{0, 0};
  // Zero means nothing was selected yet; SelectPalette then reports the stock palette as the
  // previous one.
  HPALETTE palette = 0;
  int realized = 0;
};

// One counter numbers contexts, bitmaps and palettes, so a handle occurs in only one map and
// DeleteObject can try both of its maps. Counting from 0x100 keeps clear of the two stock handles,
// which have no map entry: drawing on the stock bitmap finds no target.
struct Objects {
  std::mutex mutex;
  std::map<HDC, Context> contexts;
  std::map<HBITMAP, Section> sections;
  std::map<HPALETTE, std::vector<PALETTEENTRY>> palettes;
  uintptr_t next = 0x100;
  // Each context starts with a stock 1x1 bitmap selected, as on the platform.
  HBITMAP stock = 0x10;
  HPALETTE stockPalette = 0x18;
  int screenColors = 0;
  int screenDpi = 96;
};

// Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which round up to 128, or 16
// bytes.
uint64_t StrideOf(int32_t width, uint16_t bitCount) {
  return ((uint64_t(uint32_t(width)) * bitCount + 31) / 32) * 4;
}

// A negative height marks a top-down bitmap. It is widened before negation because the lowest
// 32-bit value has no positive counterpart.
uint64_t StoredRows(int32_t height) { return height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height); }

uint32_t BytesPerPixel(uint16_t bitCount) { return (bitCount + 7u) / 8u; }

// Pixels of 1 and 4 bits are packed from the high end of the byte: at 1 bit, x = 10 is read from
// byte 1, shifted right by 5. Whole-byte pixels are joined low byte first. The caller must have
// checked x against the width.
uint32_t GetRaw(const uint8_t* row, uint16_t bitCount, uint32_t x) {
  switch (bitCount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? row[x >> 1] & 0x0Fu : row[x >> 1] >> 4;
    default: {
      uint32_t v = 0, n = BytesPerPixel(bitCount);
      for (uint32_t i = 0; i < n; ++i) v |= uint32_t(row[x * n + i]) << (8 * i);
      return v;
    }
  }
}

// The counterpart of GetRaw; for 1 and 4 bits it rewrites only the pixel's own bits and keeps its
// neighbours in the same byte.
void SetRaw(uint8_t* row, uint16_t bitCount, uint32_t x, uint32_t v) {
  switch (bitCount) {
    case 1: {
      uint8_t m = uint8_t(0x80u >> (x & 7));
      row[x >> 3] = uint8_t(v & 1 ? row[x >> 3] | m : row[x >> 3] & ~m);
      break;
    }
    case 4:
      row[x >> 1] = uint8_t((x & 1) ? (row[x >> 1] & 0xF0u) | (v & 0x0Fu) : (row[x >> 1] & 0x0Fu) | ((v & 0x0Fu) << 4));
      break;
    default: {
      uint32_t n = BytesPerPixel(bitCount);
      for (uint32_t i = 0; i < n; ++i) row[x * n + i] = uint8_t(v >> (8 * i));
    }
  }
}

// A packed bitmap given by its description and bits, read in picture
// coordinates (row 0 at the top).
struct SourceBits {
  const uint8_t* bits;
  int32_t width;
  int64_t rows;
  bool topDown;
  uint16_t bitCount;
  uint64_t stride;
  // In a bottom-up bitmap of 10 rows, picture row 0 is stored row 9.
  const uint8_t* Row(int64_t pictureRow) const {
    return bits + uint64_t(topDown ? pictureRow : rows - 1 - pictureRow) * stride;
  }
};

// Accepts uncompressed bitmaps only and fills `s` only on success. The size of the buffer is not
// known here, so `bits` must cover all rows at the padded stride. No shared state is touched, so
// callers run it before locking.
bool SourceOf(const void* bits, const BITMAPINFO* info, SourceBits& s) {
  if (!bits || !info) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biWidth < 0 || h.biBitCount == 0 || h.biBitCount > 32 || h.biCompression != BI_RGB) return false;
  s = SourceBits{static_cast<const uint8_t*>(bits), h.biWidth, int64_t(StoredRows(h.biHeight)), h.biHeight < 0,
                 h.biBitCount, StrideOf(h.biWidth, h.biBitCount)};
  return true;
}

// The section selected in a context that can receive pixels of `bitCount`.
Section* TargetOf(Objects& o, HDC dc, uint16_t bitCount) {
  // The caller must hold the mutex for as long as it uses the result, since DeleteObject could
  // otherwise erase the section.
  auto c = o.contexts.find(dc);
  if (c == o.contexts.end()) return nullptr;
  auto s = o.sections.find(c->second.selected);
  if (s == o.sections.end() || s->second.bitCount != bitCount) return nullptr;
  return &s->second;
}

// Clips against the target, so the drawing loops may pass destinations that are negative or too
// large. y counts from the top and is turned into a bottom-up row here.
void Plot(Section& t, int64_t x, int64_t y, uint32_t v) {
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  SetRaw(t.pixels.data() + uint64_t(t.height - 1 - y) * t.stride, t.bitCount, uint32_t(x), v);
}

// Leaves the pixels unallocated; both callers check the size first and then allocate. A colour
// table, if given, must hold the full set for the bit count, such as 16 entries for 4 bits.
Section MakeSection(const BITMAPINFOHEADER& h, const RGBQUAD* colors) {
  Section s;
  s.width = h.biWidth;
  s.height = int32_t(StoredRows(h.biHeight));
  s.bitCount = h.biBitCount;
  s.stride = StrideOf(h.biWidth, h.biBitCount);
  if (h.biBitCount <= 8 && colors) s.colors.assign(colors, colors + (size_t(1) << h.biBitCount));
  return s;
}

Objects& objects() {
  static Objects o;
  return o;
}

}  // namespace

HDC CreateCompatibleDC(HDC) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  HDC h = o.next++;
  // With the stock bitmap selected, the first SelectObject returns a nonzero handle that can be
  // selected again later.
  o.contexts[h] = Context{o.stock};
  return h;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, unsigned, void** bits) {
  if (!info) throw EOSError(EINVAL);
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biWidth < 0 || h.biBitCount == 0 || h.biBitCount > 32) throw EOSError(EINVAL);
  uint64_t stride = ((uint64_t(uint32_t(h.biWidth)) * h.biBitCount + 31) / 32) * 4;
  uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
  uint64_t size = stride * rows;
  // The 64-bit product cannot wrap even at the largest width, height and bit count, so this check
  // is reliable: 20000 by 30000 at 32 bits is 2.4 billion bytes and is refused.
  if (size > 0x7FFFFFFF) throw EOSError(ENOMEM);
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  HBITMAP b = o.next++;
  Section& s = o.sections[b];
  // Callers may pass a bare header: the colour table is not read.
  s = MakeSection(h, nullptr);
  // An empty bitmap still gets one byte, so that its pixel pointer is not null.
  s.pixels.assign(size ? size : 1, 0);
  // The pointer stays valid until the bitmap is deleted: map entries do not move when others are
  // added.
  if (bits) *bits = s.pixels.data();
  return b;
}

// The new handle is stored unchecked; one that names no section shows up later, when drawing finds
// no target.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto it = o.contexts.find(dc);
  if (it == o.contexts.end()) throw EOSError(EBADF);
  HGDIOBJ old = it->second.selected;
  it->second.selected = object;
  return old;
}

// A bitmap may be deleted while selected: the context keeps the dead handle, and later lookups
// fail. Handles are not reused, so it cannot come to mean another object.
bool DeleteObject(HGDIOBJ object) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  return o.sections.erase(object) == 1 || o.palettes.erase(object) == 1;
}

bool DeleteDC(HDC dc) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  return o.contexts.erase(dc) == 1;
}

void* GetSectionBits(HDC dc) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto it = o.contexts.find(dc);
  if (it == o.contexts.end()) return nullptr;
  auto s = o.sections.find(it->second.selected);
  return s == o.sections.end() ? nullptr : s->second.pixels.data();
}

size_t LiveDeviceObjects() {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  return o.contexts.size() + o.sections.size() + o.palettes.size();
}

HDC GetDC(uintptr_t) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  HDC h = o.next++;
  // Unlike a memory context, this one has not even the stock bitmap selected.
  o.contexts[h] = Context{0};
  return h;
}

int ReleaseDC(uintptr_t, HDC dc) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  return o.contexts.erase(dc) == 1 ? 1 : 0;
}

// The answers come from the shared screen settings and are the same for every live context. An
// unknown context and an unknown index both give 0.
int GetDeviceCaps(HDC dc, int index) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  if (o.contexts.find(dc) == o.contexts.end()) return 0;
  switch (index) {
    case BITSPIXEL: return o.screenColors > 0 ? 8 : 24;
    case NUMCOLORS: return o.screenColors > 0 ? o.screenColors : -1;
    case SIZEPALETTE: return o.screenColors > 0 ? 256 : 0;
    case RASTERCAPS: return o.screenColors > 0 ? RC_PALETTE : 0;
    case LOGPIXELSX:
    case LOGPIXELSY: return o.screenDpi;
    default: return 0;
  }
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, uint32_t w, uint32_t h, int xSrc, int ySrc, uint32_t startScan,
                      uint32_t lines, const void* bits, const BITMAPINFO* info, unsigned) {
  SourceBits src;
  if (!SourceOf(bits, info, src) || startScan != 0) return 0;
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  Section* t = TargetOf(o, dc, src.bitCount);
  if (!t) return 0;
  const int64_t rows = std::min<int64_t>(src.rows, lines);
  // (xSrc, ySrc) is the lower-left corner of the source rectangle, counted
  // from the bitmap's last picture row.
  for (int64_t j = 0; j < int64_t(h); ++j) {
    // With 10 source rows, ySrc = 0 and h = 4, the destination rows 0 to 3 take picture rows 6 to
    // 9. Rows and columns outside the source are skipped, leaving the target's pixels as they
    // were.
    int64_t sy = src.rows - 1 - (int64_t(ySrc) + int64_t(h) - 1 - j);
    if (sy < 0 || sy >= rows) continue;
    const uint8_t* row = src.Row(sy);
    for (int64_t i = 0; i < int64_t(w); ++i) {
      int64_t sx = int64_t(xSrc) + i;
      if (sx < 0 || sx >= src.width) continue;
      Plot(*t, xDest + i, yDest + j, GetRaw(row, src.bitCount, uint32_t(sx)));
    }
  }
  return int(rows);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, unsigned, uint32_t rop) {
  SourceBits src;
  // Only plain copies with positive extents are drawn; negative extents are refused, not mirrored.
  if (!SourceOf(bits, info, src) || rop != SRCCOPY || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 ||
      srcHeight <= 0)
    return 0;
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  Section* t = TargetOf(o, dc, src.bitCount);
  if (!t) return 0;
  // The source's lower edge is turned into its top picture row: 10 rows, ySrc = 2 and srcHeight =
  // 4 give row 4.
  const int64_t top = src.rows - (int64_t(ySrc) + srcHeight);
  for (int64_t j = 0; j < destHeight; ++j) {
    // Rounding down picks the source row: stretching 4 rows to 8, destination row 5 takes source
    // row 5 * 4 / 8 = 2. The 64-bit counter keeps the product from overflowing.
    int64_t sy = top + j * srcHeight / destHeight;
    if (sy < 0 || sy >= src.rows) continue;
    const uint8_t* row = src.Row(sy);
    for (int64_t i = 0; i < destWidth; ++i) {
      int64_t sx = xSrc + i * srcWidth / destWidth;
      if (sx < 0 || sx >= src.width) continue;
      Plot(*t, xDest + i, yDest + j, GetRaw(row, src.bitCount, uint32_t(sx)));
    }
  }
  return destHeight;
}

int GetStretchBltMode(HDC dc) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto c = o.contexts.find(dc);
  return c == o.contexts.end() ? 0 : c->second.stretchMode;
}

// Valid modes run from 1 to 4, so 0 is unambiguous as failure. StretchDIBits does not consult the
// mode.
int SetStretchBltMode(HDC dc, int mode) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto c = o.contexts.find(dc);
  if (c == o.contexts.end() || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  int old = c->second.stretchMode;
  c->second.stretchMode = mode;
  return old;
}

bool SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto c = o.contexts.find(dc);
  if (c == o.contexts.end()) return false;
  if (previous) *previous = c->second.brushOrigin;
  c->second.brushOrigin = POINT{x, y};
  return true;
}

// Reports failure by 0 where CreateDIBSection throws. The header sets the new bitmap's shape,
// while `info` describes the source bits and supplies the colours, even when no bits are copied.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* info, unsigned) {
  if (!header || header->biWidth < 0 || header->biBitCount == 0 || header->biBitCount > 32) return 0;
  uint64_t size = StrideOf(header->biWidth, header->biBitCount) * StoredRows(header->biHeight);
  if (size > 0x7FFFFFFF) return 0;
  SourceBits src{};
  const bool copy = (init & CBM_INIT) != 0;
  if (copy && (!SourceOf(bits, info, src) || src.bitCount != header->biBitCount)) return 0;
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  if (o.contexts.find(dc) == o.contexts.end()) return 0;
  Section s = MakeSection(*header, info && header->biBitCount <= 8 ? info->bmiColors : nullptr);
  s.pixels.assign(size ? size : 1, 0);
  if (copy) {
    // Reading picks picture rows and writing goes bottom-up, so a top-down source is flipped. The
    // two minimums keep the copy within both bitmaps when `info` and `header` differ in size.
    for (int64_t y = 0; y < std::min<int64_t>(src.rows, s.height); ++y)
      std::copy_n(src.Row(y), std::min<uint64_t>(src.stride, s.stride),
                  s.pixels.data() + uint64_t(s.height - 1 - y) * s.stride);
  }
  HBITMAP b = o.next++;
  o.sections[b] = std::move(s);
  return b;
}

int GetObject(HGDIOBJ object, int size, void* out) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto it = o.sections.find(object);
  if (it == o.sections.end() || size < int(sizeof(BITMAP)) || !out) return 0;
  const Section& s = it->second;
  // The width in bytes is rounded to 16 bits here, unlike the section's stride: one pixel of 8
  // bits gives 2, while the stored row takes 4. The pixel pointer is null, so rows have to be
  // fetched with GetDIBits.
  BITMAP bm{0, s.width, s.height, int32_t(((uint64_t(uint32_t(s.width)) * s.bitCount + 15) / 16) * 2), 1,
            s.bitCount, nullptr};
  std::memcpy(out, &bm, sizeof(bm));
  return int(sizeof(BITMAP));
}

int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t startScan, uint32_t lines, void* bits, BITMAPINFO* info, unsigned) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto it = o.sections.find(bitmap);
  if (!info || o.contexts.find(dc) == o.contexts.end() || it == o.sections.end()) return 0;
  const Section& s = it->second;
  BITMAPINFOHEADER& h = info->bmiHeader;
  // Only the bitmap's own layout is delivered.
  if (h.biWidth != s.width || h.biHeight != s.height || h.biBitCount != s.bitCount) return 0;
  // First pass of the usual two: the caller learns the image size, allocates, and calls again with
  // a buffer. `info` needs room for the whole colour table, up to 256 entries at 8 bits.
  if (!bits) {
    h.biCompression = BI_RGB;
    h.biSizeImage = uint32_t(s.stride * uint64_t(s.height));
    for (size_t i = 0; i < s.colors.size(); ++i) info->bmiColors[i] = s.colors[i];
    return 1;
  }
  // Checked before the subtraction below, which would wrap otherwise. With 10 rows, startScan = 8
  // and lines = 5, two rows are copied.
  if (startScan >= uint32_t(s.height)) return 0;
  uint32_t n = std::min<uint32_t>(lines, uint32_t(s.height) - startScan);
  std::memcpy(bits, s.pixels.data() + startScan * s.stride, size_t(n * s.stride));
  return int(n);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return 0;
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  HPALETTE p = o.next++;
  // The entries are copied, so the caller may free its structure. They must follow it in memory,
  // beyond the single one the type declares.
  o.palettes[p].assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return p;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto c = o.contexts.find(dc);
  if (c == o.contexts.end()) return 0;
  // A palette that was deleted or never created is refused, and the current selection stays.
  if (palette != o.stockPalette && o.palettes.find(palette) == o.palettes.end()) return 0;
  HPALETTE old = c->second.palette ? c->second.palette : o.stockPalette;
  c->second.palette = palette;
  return old;
}

// Returns the number of entries in the selected palette, or 0 if it is the stock one, none or
// deleted; the call is counted in each of these cases. No colours are mapped.
uint32_t RealizePalette(HDC dc) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto c = o.contexts.find(dc);
  if (c == o.contexts.end()) return 0xFFFFFFFFu;
  ++c->second.realized;
  auto p = o.palettes.find(c->second.palette);
  return p == o.palettes.end() ? 0 : uint32_t(p->second.size());
}

namespace DeviceTesting {

// Takes effect at once, also for contexts that are already open, because GetDeviceCaps reads these
// values on each call.
void SetScreen(int colors, int dpi) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  o.screenColors = colors;
  o.screenDpi = dpi;
}

HPALETTE SelectedPalette(HDC dc) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto c = o.contexts.find(dc);
  return c == o.contexts.end() ? 0 : c->second.palette;
}

int RealizeCount(HDC dc) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto c = o.contexts.find(dc);
  return c == o.contexts.end() ? 0 : c->second.realized;
}

}  // namespace DeviceTesting

}  // namespace vcl
