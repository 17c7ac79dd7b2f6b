// The PDF worker program (newvcl32_pdf_worker): started by the PDF
// component, it serves its requests (formats/pdf/worker/PdfWorkerProgram.h).
//
//   operator new/delete   allocations counted against the request's cap,
//                         a refusal noted before raising
//   main                  the heap's policy, then the requests
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "formats/pdf/worker/PdfWorkerProgram.h"

namespace {

void* Allocate(size_t Size) {
  using namespace newvcl32::pdfrender;
  const uint64_t cap = HeapCap().load(std::memory_order_relaxed);
  if (cap != 0 && HeapHeld().load(std::memory_order_relaxed) + Size > cap) {
    NoteRefusedAllocation();
    return nullptr;
  }
  void* p = std::malloc(Size ? Size : 1);
  if (!p) {
    NoteRefusedAllocation();
    return nullptr;
  }
  HeapHeld().fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}

void Release(void* p) {
  if (!p) return;
  newvcl32::pdfrender::HeapHeld().fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

// qpdf takes an object it cannot allocate for a damaged one; the worker
// must know that its cap was met.
void* operator new(size_t Size) {
  if (void* p = Allocate(Size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t Size) {
  if (void* p = Allocate(Size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

int main(int argc, char** argv) {
  // Poppler allocates a page's bitmap afresh for every page (26 MB for A4
  // at 300 dpi) and copies it once more; from fresh mappings each of their
  // pages faults in again, which made drawing three times slower than
  // poppler's own tools. Blocks up to 32 MiB come from the heap, and the
  // heap keeps what was freed for the next page (a worker that grew far
  // beyond that leaves, see formats/pdf/worker/worker.cpp).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  return newvcl32::pdfrender::ServeWorker(argc, argv);
}
