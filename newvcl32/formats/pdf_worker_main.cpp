// The PDF worker program (newvcl32_pdf_worker): started by the PDF
// component, it serves its requests (formats/PdfWorker.h).
//
//   operator new/delete   allocations that note a refusal before raising
//   main
#include <cstdlib>
#include <new>

#include "formats/PdfWorker.h"

namespace {

void* Allocate(size_t Size) {
  void* p = std::malloc(Size ? Size : 1);
  if (!p) newvcl32::pdfrender::NoteRefusedAllocation();
  return p;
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

int main(int argc, char** argv) { return newvcl32::pdfrender::ServeWorker(argc, argv); }
