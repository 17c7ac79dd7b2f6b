// Keeping freed heap memory with the process while a codec works in rounds.
//
//   THeapKept   while it lives, the calling thread's heap keeps the memory
//               freed within its reach instead of handing it back to the
//               system
//
// The C heap gives the free memory at its top back to the system as soon as
// it exceeds a threshold of its own (128 KiB to 64 MiB, moving with what the
// process did before). A library that allocates a hundred megabytes in small
// pieces and frees them all, again and again (a JPEG 2000 codec decoding a
// large picture area by area), then faults every page in afresh each round,
// which on a virtual machine costs several times the work itself. Memory
// below a block in use is never handed back: THeapKept grows the heap by
// Bytes, keeps the piece at its top and frees the rest, so that the rounds
// reuse the same pages; only the pieces' first pages are touched, the rest
// is address space until used. When it goes, the heap trims as before.
// Builds with AddressSanitizer keep nothing (their allocator is not the C
// heap's).
#pragma once

#include <cstddef>

namespace vcl {

class THeapKept {
 public:
  explicit THeapKept(size_t Bytes);
  ~THeapKept();
  THeapKept(const THeapKept&) = delete;
  THeapKept& operator=(const THeapKept&) = delete;

 private:
  void* Top = nullptr;
};

}  // namespace vcl
