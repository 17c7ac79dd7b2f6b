#include "platform/GlobalMemory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/Exceptions.h"

namespace vcl {
namespace {

constexpr int kNotEnoughMemory = ENOMEM;
constexpr int kInvalidHandle = EBADF;

struct Block {
  uint8_t* data = nullptr;
  size_t size = 0;
  unsigned locks = 0;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<HGLOBAL, Block> blocks;
  HGLOBAL next = 0x10000;
  int failAfter = -1;
};

Table& table() {
  static Table t;
  return t;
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

uint8_t* allocBytes(Table& t, size_t bytes) {
  if (bytes > GlobalMaxBlockSize || injectedFailure(t)) return nullptr;
  // One byte at least, so that an empty block still has an address.
  return static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
}

// Keeps the first `bytes` bytes of b. The memory beyond stays with the block
// until it grows or is freed: giving it back to the heap here would have the
// system unmap pages that the next image of the same size faults in again,
// which costs more than converting the pixels.
void shrinkBlock(Block& b, size_t bytes) { b.size = bytes; }

}  // namespace

HGLOBAL GlobalAlloc(unsigned flags, size_t bytes) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  uint8_t* p = allocBytes(t, bytes);
  if (!p) throw EOSError(kNotEnoughMemory);
  HGLOBAL h = t.next;
  t.next += 8;
  t.blocks[h] = Block{p, bytes, 0};
  return h;
}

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
  uint8_t* p = allocBytes(t, bytes);
  if (!p) throw EOSError(kNotEnoughMemory);
  std::memcpy(p, b.data, b.size < bytes ? b.size : bytes);
  std::free(b.data);
  b.data = p;
  b.size = bytes;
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
  std::free(it->second.data);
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
}  // namespace GlobalMemoryTesting

}  // namespace vcl
