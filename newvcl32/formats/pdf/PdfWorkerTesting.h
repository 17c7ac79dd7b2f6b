// Ways for the tests to disturb the PDF worker (formats/pdf/worker_calls.cpp);
// no program of the library uses them.
//
//   TTrial, SetTrial   what the next requests ask a worker to do wrong
//   IdleWorkers        the process ids of the idle workers
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace newvcl32 {
namespace pdfrender {

// What the next requests ask the worker to do besides their work, for the
// tests: stay silent before taking a request up, stop after taking it up
// (forever, killed, aborted, gone without a reply).
enum TTrial : int32_t { trNone, trSilent, trLate, trKilled, trAborted, trLeaves };
void SetTrial(TTrial Trial);
// The process ids of the workers waiting for a request.
std::vector<pid_t> IdleWorkers();

}  // namespace pdfrender
}  // namespace newvcl32
