// What every routine with several row kernels shares: the choice of the
// widest kernel the processor has, and the testing hook that forces one.
//
//   rowkernels::Contains  whether a list of kernels holds one
//   rowkernels::InUse     the kernel this thread's next call takes
//   rowkernels::TForce    testing hook: one kernel for this thread while it lives
//
// A routine names its kernels in an enum of its own (plain first) and gives
// the list its processor runs, widest last; WeighedGrayKernels.h and
// ThresholdBitKernels.h are the two. The library itself never forces a
// kernel: the hook only exists so that the tests can hold each kernel to
// the plain one on any processor.
#pragma once

#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace newvcl32::rowkernels {

// The kernel a test forces on this thread, -1 for none; one per routine,
// since each routine has an enum of its own.
template <typename TKernel>
inline thread_local int forced = -1;

template <typename TKernel>
bool Contains(const std::vector<TKernel>& Kernels, TKernel Kernel) {
  for (TKernel k : Kernels)
    if (k == Kernel) return true;
  return false;
}

// The forced kernel, else the processor's widest, looked up once.
template <typename TKernel, std::vector<TKernel> (*Supported)()>
TKernel InUse() {
  static const TKernel widest = Supported().back();
  return forced<TKernel> >= 0 ? TKernel(forced<TKernel>) : widest;
}

// While it lives, the calls this thread starts use Kernel instead of the
// processor's widest (other threads are not affected); the previous choice
// comes back when it ends, so they nest. A kernel the processor lacks
// raises Exception.
template <typename TKernel, std::vector<TKernel> (*Supported)(), const char* (*Name)(TKernel)>
class TForce {
 public:
  explicit TForce(TKernel Kernel) : FPrevious(forced<TKernel>) {
    if (!Contains(Supported(), Kernel))
      throw Exception(std::string("The processor has no ") + Name(Kernel) + " kernel");
    forced<TKernel> = int(Kernel);
  }
  ~TForce() { forced<TKernel> = FPrevious; }
  TForce(const TForce&) = delete;
  TForce& operator=(const TForce&) = delete;

 private:
  int FPrevious;
};

}  // namespace newvcl32::rowkernels
