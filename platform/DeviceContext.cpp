#include "platform/DeviceContext.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Exceptions.h"

namespace vcl {
namespace {

struct Section {
  std::vector<uint8_t> pixels;
};

struct Context {
  HBITMAP selected = 0;
};

struct Objects {
  std::mutex mutex;
  std::map<HDC, Context> contexts;
  std::map<HBITMAP, Section> sections;
  uintptr_t next = 0x100;
  // Each context starts with a stock 1x1 bitmap selected, as on the platform.
  HBITMAP stock = 0x10;
};

Objects& objects() {
  static Objects o;
  return o;
}

}  // namespace

HDC CreateCompatibleDC(HDC) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  HDC h = o.next++;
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
  if (size > 0x7FFFFFFF) throw EOSError(ENOMEM);
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  HBITMAP b = o.next++;
  Section& s = o.sections[b];
  s.pixels.assign(size ? size : 1, 0);
  if (bits) *bits = s.pixels.data();
  return b;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  auto it = o.contexts.find(dc);
  if (it == o.contexts.end()) throw EOSError(EBADF);
  HGDIOBJ old = it->second.selected;
  it->second.selected = object;
  return old;
}

bool DeleteObject(HGDIOBJ object) {
  Objects& o = objects();
  std::lock_guard<std::mutex> g(o.mutex);
  return o.sections.erase(object) == 1;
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
  return o.contexts.size() + o.sections.size();
}

}  // namespace vcl
