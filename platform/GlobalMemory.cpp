#include "platform/GlobalMemory.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/Exceptions.h"

// AddressSanitizer must see freed image blocks go back to the heap, or a use
// after free would read a kept block unnoticed.
#if defined(__SANITIZE_ADDRESS__)
#define VCL_KEEP_FREED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VCL_KEEP_FREED_BLOCKS 0
#endif
#endif
#ifndef VCL_KEEP_FREED_BLOCKS
#define VCL_KEEP_FREED_BLOCKS 1
#endif

namespace vcl {
namespace {

constexpr int kNotEnoughMemory = ENOMEM;
constexpr int kInvalidHandle = EBADF;
constexpr bool kKeepFreedBlocks = VCL_KEEP_FREED_BLOCKS != 0;

// The bytes past `size` (up to `capacity`) are never shown: a block only grows
// by moving to another block, cleared past the old size.
struct Block {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  unsigned locks = 0;
};

// Freed big blocks, oldest first. A side of a cheque allocates and frees
// blocks of 2-10 MB (a colour copy, a gray copy, integral images); the heap
// gives such blocks back to the system on free, and the next page faults
// every one of their pages in again, which on a virtual machine costs several
// times a clear of memory already mapped.
struct SpareList {
  struct Spare {
    uint8_t* data;
    size_t capacity;
  };
  std::array<Spare, GlobalSpareMaxBlocks> list{};
  size_t count = 0;
  size_t bytes = 0;
  size_t largestGivenBack = 0;

  SpareList() = default;
  SpareList(const SpareList&) = delete;
  SpareList& operator=(const SpareList&) = delete;

  void releaseAll() {
    while (count > 0) dropOldest();
  }

  void dropOldest() {
    std::free(list[0].data);
    bytes -= list[0].capacity;
    for (size_t i = 1; i < count; ++i) list[i - 1] = list[i];
    --count;
  }

  // The smallest kept block that holds `wanted` bytes and is not more than
  // twice as big (a small request would tie up a big block the next big
  // request needs), taken off the list; nullptr when none fits.
  uint8_t* take(size_t wanted, size_t& capacity) {
    size_t best = count;
    for (size_t i = 0; i < count; ++i) {
      const size_t c = list[i].capacity;
      if (c >= wanted && wanted >= c - c / 2 && (best == count || c < list[best].capacity)) best = i;
    }
    if (best == count) return nullptr;
    uint8_t* data = list[best].data;
    capacity = list[best].capacity;
    bytes -= capacity;
    for (size_t i = best + 1; i < count; ++i) list[i - 1] = list[i];
    --count;
    return data;
  }

  // Keeps a freed block if the bounds allow, giving older ones back to make
  // room. The first block of a new greatest size goes back to the heap all the
  // same: glibc's heap, on seeing a big block come back, raises the size from
  // which it maps blocks afresh to that block's; hiding every big block from it
  // would have every smaller buffer of the page (vectors of runs, vote tables)
  // mapped and faulted in anew on each page.
  bool keep(uint8_t* data, size_t capacity) {
    if (!kKeepFreedBlocks || capacity < GlobalSpareMinBlockSize || capacity > GlobalSpareMaxBytes) return false;
    if (capacity > largestGivenBack) {
      largestGivenBack = capacity;
      return false;
    }
    while (count == list.size() || bytes + capacity > GlobalSpareMaxBytes) dropOldest();
    list[count++] = Spare{data, capacity};
    bytes += capacity;
    return true;
  }
};

struct Table {
  std::mutex mutex;
  std::unordered_map<HGLOBAL, Block> blocks;
  SpareList spares;
  HGLOBAL next = 0x10000;
  int failAfter = -1;
};

// Never destroyed: an image held by another file's static object is freed
// at exit, possibly after this file's statics are gone, and must still find
// its block. Live and kept blocks stay reachable through it, so a leak
// checker does not count them.
Table& table() {
  static Table* const t = new Table;
  return *t;
}

// Consumes one allocation of the injected-failure countdown.
bool injectedFailure(Table& t) {
  if (t.failAfter < 0) return false;
  if (t.failAfter == 0) {
    t.failAfter = -1;
    return true;
  }
  --t.failAfter;
  return false;
}

// Memory for a block of `bytes` bytes whose bytes from `zeroFrom` on are
// zero (none of them when zeroFrom >= bytes); its full size in `capacity`.
// nullptr for an injected failure or a size above the bound.
uint8_t* allocBytes(Table& t, size_t bytes, size_t zeroFrom, size_t& capacity) {
  if (bytes > GlobalMaxBlockSize || injectedFailure(t)) return nullptr;
  if (uint8_t* kept = t.spares.take(bytes, capacity)) {
    if (zeroFrom < bytes) std::memset(kept + zeroFrom, 0, bytes - zeroFrom);
    return kept;
  }
  // One byte at least, so that an empty block still has an address.
  capacity = bytes ? bytes : 1;
  void* p = zeroFrom < bytes ? std::calloc(capacity, 1) : std::malloc(capacity);
  return static_cast<uint8_t*>(p);
}

void freeBytes(Table& t, uint8_t* data, size_t capacity) {
  if (!t.spares.keep(data, capacity)) std::free(data);
}

// Keeps the first `bytes` bytes of b. The memory beyond stays with the block
// until it grows or is freed: giving it back to the heap here would have the
// system unmap pages that the next image of the same size faults in again,
// which costs more than converting the pixels.
void shrinkBlock(Block& b, size_t bytes) { b.size = bytes; }

HGLOBAL addBlock(size_t bytes, size_t zeroFrom) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  size_t capacity = 0;
  uint8_t* p = allocBytes(t, bytes, zeroFrom, capacity);
  if (!p) throw EOSError(kNotEnoughMemory);
  HGLOBAL h = t.next;
  t.next += 8;
  t.blocks[h] = Block{p, bytes, capacity, 0};
  return h;
}

}  // namespace

HGLOBAL GlobalAlloc(unsigned flags, size_t bytes) { return addBlock(bytes, 0); }

HGLOBAL GlobalAllocForOverwrite(size_t bytes) { return addBlock(bytes, bytes); }

HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, unsigned flags) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.blocks.find(h);
  if (it == t.blocks.end()) throw EOSError(kInvalidHandle);
  Block& b = it->second;
  if (bytes <= b.size) {
    // A block that does not grow stays where it is: the image converters
    // shrink blocks of many megabytes, which a move would copy into memory
    // faulted in afresh. The countdown of injected failures counts this one
    // as any other.
    if (injectedFailure(t)) throw EOSError(kNotEnoughMemory);
    shrinkBlock(b, bytes);
    return h;
  }
  // A growing block always moves: a caller that keeps an old address is found at once.
  size_t capacity = 0;
  uint8_t* p = allocBytes(t, bytes, b.size, capacity);
  if (!p) throw EOSError(kNotEnoughMemory);
  std::memcpy(p, b.data, b.size);
  freeBytes(t, b.data, b.capacity);
  b.data = p;
  b.size = bytes;
  b.capacity = capacity;
  return h;
}

bool GlobalShrink(HGLOBAL h, size_t bytes) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.blocks.find(h);
  if (it == t.blocks.end() || bytes > it->second.size) return false;
  shrinkBlock(it->second, bytes);
  return true;
}

void* GlobalLock(HGLOBAL h) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.blocks.find(h);
  if (it == t.blocks.end()) throw EOSError(kInvalidHandle);
  ++it->second.locks;
  return it->second.data;
}

bool GlobalUnlock(HGLOBAL h) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.blocks.find(h);
  if (it == t.blocks.end() || it->second.locks == 0) return false;
  return --it->second.locks != 0;
}

size_t GlobalSize(HGLOBAL h) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.blocks.find(h);
  return it == t.blocks.end() ? 0 : it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.blocks.find(h);
  if (it == t.blocks.end()) return h;
  freeBytes(t, it->second.data, it->second.capacity);
  t.blocks.erase(it);
  return 0;
}

namespace {
// The block whose bytes hold address a; blocks.end() when none.
auto findBlockHolding(Table& t, uintptr_t a) {
  for (auto it = t.blocks.begin(); it != t.blocks.end(); ++it) {
    auto start = reinterpret_cast<uintptr_t>(it->second.data);
    if (a >= start && a < start + (it->second.size ? it->second.size : 1)) return it;
  }
  return t.blocks.end();
}
}  // namespace

HGLOBAL GlobalHandle(const void* p) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = findBlockHolding(t, reinterpret_cast<uintptr_t>(p));
  return it == t.blocks.end() ? 0 : it->first;
}

size_t GlobalBytesFrom(const void* p) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto a = reinterpret_cast<uintptr_t>(p);
  auto it = findBlockHolding(t, a);
  if (it == t.blocks.end()) return 0;
  return reinterpret_cast<uintptr_t>(it->second.data) + it->second.size - a;
}

unsigned GlobalLockCount(HGLOBAL h) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.blocks.find(h);
  return it == t.blocks.end() ? 0 : it->second.locks;
}

namespace GlobalMemoryTesting {
void FailAfter(int n) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.failAfter = n;
}
size_t LiveBlocks() {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return t.blocks.size();
}
size_t SpareBlocks() {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return t.spares.count;
}
size_t SpareBytes() {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  return t.spares.bytes;
}
void ReleaseSpareBlocks() {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.spares.releaseAll();
}
bool ReusesFreedBlocks() { return kKeepFreedBlocks; }
}  // namespace GlobalMemoryTesting

}  // namespace vcl
