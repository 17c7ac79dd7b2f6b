// Ways for the tests to disturb the PDF worker (formats/pdf/worker_calls.cpp);
// no program of the library uses them.
//
//   TTrial, SetTrial   what the next requests ask a worker to do wrong
//   IdleWorkers        the process ids of the idle workers
//   StopIdleWorkers    the idle workers ended
//   SetDrawingContentBytes   the content the checks before drawing walk
//   SetOpenMemoryBytes the opening's memory cap
//   OpeningsAsked      the openings asked of a worker so far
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
// Sets the content the checks before drawing walk at most for the
// renderings that follow (pdflimits::kMaxContentBytes; 0 restores it), so
// that a small page reaches the refusal a large one would; returns the
// bound before. Only lowers it.
uint64_t SetDrawingContentBytes(uint64_t Bytes);
// Sets the opening's memory cap (pdflimits::kMaxOpenMemoryBytes; 0
// restores it) for the openings that follow, so that a small file reaches
// the refusal a large one would; returns the cap before. Only lowers it.
uint64_t SetOpenMemoryBytes(uint64_t Bytes);
// The openings of a document asked of a worker since the program began
// (what the component's loading asks, remembered refusals not counted).
uint64_t OpeningsAsked();
// Sets the memory bound of the writings that follow (kWriteMemoryBytes,
// formats/pdf/PdfLimits.h), so that a test reaches a writing's refusal on a
// file of a fraction of the size; returns the bound before.
uint64_t SetWriteMemoryBytes(uint64_t Bytes);

}  // namespace pdfrender
}  // namespace newvcl32
