// The processor time and peak memory of the processes of a tree (a program
// and the PDF workers it started), as the measurements of whole calls read
// them from /proc and from their resource usage.
//
//   PeakOf               a living process's peak resident set, in bytes
//   SecondsOf            a rusage time in seconds
//   ProcessorSecondsOf   a living process's processor time (0 when gone)
//   TTreeCost, CostSince what this process and the PDF workers it started
//                        took since a moment
#pragma once

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/pdf/PdfWorkerTesting.h"

namespace treecosts {

inline uint64_t PeakOf(pid_t Pid) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return uint64_t(std::strtoull(line.c_str() + 6, nullptr, 10)) * 1024;
  return 0;
}

inline double SecondsOf(const struct timeval& T) { return double(T.tv_sec) + double(T.tv_usec) * 1e-6; }

inline double ProcessorSecondsOf(pid_t Pid) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  double ticks = 0;
  for (int i = 0; i < 13 && rest >> field; ++i)
    if (i >= 11) ticks += std::atof(field.c_str());  // user, then system
  return ticks / double(::sysconf(_SC_CLK_TCK));
}

// This process's processor time since Before, and its workers' (ended and
// reaped, or idle), with the peaks of this process and of its workers.
struct TTreeCost {
  double Seconds = 0;
  uint64_t ProgramBytes = 0, WorkerBytes = 0;
};
inline TTreeCost CostSince(const struct rusage& Before) {
  struct rusage self, ended;
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &ended);
  TTreeCost cost;
  cost.Seconds = SecondsOf(self.ru_utime) + SecondsOf(self.ru_stime) - SecondsOf(Before.ru_utime) -
                 SecondsOf(Before.ru_stime) + SecondsOf(ended.ru_utime) + SecondsOf(ended.ru_stime);
  cost.ProgramBytes = uint64_t(self.ru_maxrss) * 1024;
  cost.WorkerBytes = uint64_t(ended.ru_maxrss) * 1024;
  for (pid_t idle : newvcl32::pdfrender::IdleWorkers()) {
    cost.WorkerBytes += PeakOf(idle);
    cost.Seconds += ProcessorSecondsOf(idle);
  }
  return cost;
}

}  // namespace treecosts
