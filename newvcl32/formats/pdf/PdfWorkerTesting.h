// Ways for the tests to disturb the PDF worker (formats/pdf/worker_calls.cpp);
// no program of the library uses them.
//
//   TTrial, SetTrial   what the next requests ask a worker to do wrong
//   IdleWorkers        the process ids of the idle workers
//   StopIdleWorkers    the idle workers ended
//   SetWriteMemoryBytes   the memory bound of the writings that follow
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace newvcl32 {
namespace pdfrender {

// What the workers of the next requests do besides their work, for the
// tests: stay silent before taking a request up, stop after taking it up
// (forever, killed, aborted, gone without a reply, gone after a line on its
// error output), work for ever after taking it up; hand over a page's
// picture cut to half its size (before the reply, or just after it), or
// with a header that claims twice its rows; answer the information with a
// metadata failure code beyond any; read the document's file as from
// storage that answers each read in 100 ms. A trial is given to a worker when it
// starts (an argument of its program, not a part of any request): the
// workers of another trial are not asked again.
enum TTrial : int32_t {
  trNone,
  trSilent,
  trLate,
  trKilled,
  trAborted,
  trLeaves,
  trTalks,
  trCutPicture,
  trCutPictureLater,
  trPictureHeadLies,
  trAnswerOutOfRange,
  trBusy,
  trSlowFile
};
void SetTrial(TTrial Trial);
// The process ids of the workers waiting for a request.
std::vector<pid_t> IdleWorkers();
// Ends the workers waiting for a request: the next request starts a worker
// of its own, which has served nothing before (its peak is the request's).
void StopIdleWorkers();
// Sets the memory bound of the writings that follow (kWriteMemoryBytes,
// formats/pdf/PdfLimits.h), so that a test reaches a writing's refusal on a
// file of a fraction of the size; returns the bound before.
uint64_t SetWriteMemoryBytes(uint64_t Bytes);

}  // namespace pdfrender
}  // namespace newvcl32
