// Movable global memory: blocks reached through a handle, locked to get an
// address. Reallocation keeps the handle; a block that grows moves its bytes,
// so addresses taken before it are stale afterwards, while one that shrinks
// (or keeps its size) stays where it is and keeps its memory until it grows
// or is freed.
//
//   GlobalAlloc, GlobalReAlloc   raise EOSError on failure (never return 0)
//   GlobalShrink                 cuts a block to fewer bytes; never fails, never injected
//   GlobalLock                   counted; raises EOSError on a bad handle
//   GlobalUnlock                 false when the count reached 0
//   GlobalSize                   bytes of the block, 0 for a bad handle
//   GlobalFree                   0 on success, the handle back on failure
//   GlobalHandle                 handle of the block holding an address, 0 when none
//   GlobalBytesFrom              bytes from an address to the end of its block, 0 when none
//   GlobalLockCount              for tests
//   GlobalMemoryTesting          failure injection and leak counts for tests
#pragma once

#include <cstddef>
#include <cstdint>

namespace vcl {

using HGLOBAL = uintptr_t;

constexpr unsigned GMEM_FIXED = 0x0000;
constexpr unsigned GMEM_MOVEABLE = 0x0002;
constexpr unsigned GMEM_ZEROINIT = 0x0040;
constexpr unsigned GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// The largest block handed out; anything larger fails as out of memory,
// so a size taken from an untrusted header can never exhaust the machine.
constexpr size_t GlobalMaxBlockSize = size_t(0x7FFFFFFF);

HGLOBAL GlobalAlloc(unsigned flags, size_t bytes);
HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, unsigned flags);
// For a caller that has already passed its one GlobalReAlloc of an operation
// (so that an injected failure left everything as it was) and then cuts the
// block: the first Bytes bytes stay, at the same address. False for a bad
// handle or for Bytes above the block's size.
bool GlobalShrink(HGLOBAL h, size_t bytes);
void* GlobalLock(HGLOBAL h);
bool GlobalUnlock(HGLOBAL h);
size_t GlobalSize(HGLOBAL h);
HGLOBAL GlobalFree(HGLOBAL h);
HGLOBAL GlobalHandle(const void* p);
// Lets a view of memory inside a block know how far it may reach.
size_t GlobalBytesFrom(const void* p);
unsigned GlobalLockCount(HGLOBAL h);

namespace GlobalMemoryTesting {
// The next n allocations or reallocations succeed, the one after fails;
// a negative n switches failure injection off.
void FailAfter(int n);
size_t LiveBlocks();
}  // namespace GlobalMemoryTesting

}  // namespace vcl
