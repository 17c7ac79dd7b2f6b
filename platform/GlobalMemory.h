// Movable global memory: blocks reached through a handle, locked to get an
// address. Reallocation keeps the handle; a block that grows moves its bytes,
// so addresses taken before it are stale afterwards, while one that shrinks
// (or keeps its size) stays where it is and keeps its memory until it grows
// or is freed. Every block comes zeroed, and a block that grows is zero past
// its old size, whatever the flags.
//
// Freed blocks of 1 MiB or more are kept for the next allocations of at least
// half their size (at most 6 blocks, 64 MiB together; the first block of each
// new greatest size goes back to the heap all the same): an image's blocks are
// allocated afresh for every page, and faulting their pages in again costs
// more than clearing them. Builds with AddressSanitizer keep none, so that a
// use after free is still caught.
//
//   GlobalAlloc, GlobalReAlloc   raise EOSError on failure (never return 0)
//   GlobalAllocForOverwrite      as GlobalAlloc, bytes left unspecified for a caller writing all
//   GlobalShrink                 cuts a block to fewer bytes; never fails, never injected
//   GlobalLock                   counted; raises EOSError on a bad handle
//   GlobalUnlock                 false when the count reached 0
//   GlobalSize                   bytes of the block, 0 for a bad handle
//   GlobalFree                   0 on success, the handle back on failure
//   GlobalHandle                 handle of the block holding an address, 0 when none
//   GlobalBytesFrom              bytes from an address to the end of its block, 0 when none
//   GlobalLockCount              for tests
//   GlobalMemoryTesting          failure injection, leak counts and the kept blocks, for tests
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

// The bounds of the freed blocks kept for reuse.
constexpr size_t GlobalSpareMinBlockSize = size_t(1) << 20;
constexpr size_t GlobalSpareMaxBlocks = 6;
constexpr size_t GlobalSpareMaxBytes = size_t(64) << 20;

HGLOBAL GlobalAlloc(unsigned flags, size_t bytes);
// For a caller that writes every byte of the block before reading any: a
// kept block is then handed out without being cleared first.
HGLOBAL GlobalAllocForOverwrite(size_t bytes);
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
// Freed blocks kept for reuse, and their bytes (counted at their full size).
size_t SpareBlocks();
size_t SpareBytes();
// Gives the kept blocks back to the heap.
void ReleaseSpareBlocks();
// Whether freed blocks are kept at all (not under AddressSanitizer).
bool ReusesFreedBlocks();
}  // namespace GlobalMemoryTesting

}  // namespace vcl
