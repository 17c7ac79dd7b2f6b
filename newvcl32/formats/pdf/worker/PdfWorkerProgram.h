// The worker program's side of the PDF worker (formats/pdf/worker/worker.cpp): it
// serves the requests of one program, each under a memory cap and an alarm
// of its own.
//
//   ServeWorker            the program's whole work
//   NoteRefusedAllocation, HeapHeld, HeapCap   its operator new's bookkeeping
//   CameNearMemoryLimit    whether a request's cap may have refused a block
#pragma once

#include <atomic>
#include <cstdint>

namespace newvcl32 {
namespace pdfrender {

// The worker program's whole work: serves the requests arriving on the
// socket given by its arguments until the caller closes it. Returns the
// program's exit code.
int ServeWorker(int argc, char** argv);
// Called by the worker's operator new when an allocation is refused (qpdf
// goes on without some objects it cannot allocate).
void NoteRefusedAllocation();
// The worker's operator new counts the bytes it holds (HeapHeld) and
// refuses a block beyond HeapCap (0: none), which a request's memory cap
// sets: the cap holds where no address-space limit can be set (under a
// sanitizer) as well, for what qpdf allocates.
std::atomic<uint64_t>& HeapHeld();
std::atomic<uint64_t>& HeapCap();
// In the worker: whether its address space came so near its cap that a
// block of Block bytes may have been refused. Poppler goes on without some
// blocks it cannot get (the page's pixels among them) and may hand over a
// picture that is not the page.
bool CameNearMemoryLimit(uint64_t Block);

}  // namespace pdfrender
}  // namespace newvcl32
