// The row kernels of the threshold straight to 1 bit (TDIB::Threshold with
// Convert1Bit) and the testing hook that picks one of them. Internal to the
// library and its tests.
//
//   TKernel             the kernels: plain byte compares, SSSE3, AVX-512BW
//   KernelName          a short name of each, letters and digits only
//   SupportedKernels    those this processor runs, plain first, widest last
//   KernelInUse         the one this thread's next threshold takes
//   TForceKernel        testing hook: one kernel for this thread while it lives
//
// The threshold takes the widest kernel the processor has, chosen once per
// image; every kernel gives the bits of the plain compares. The hook only
// exists so that the tests can hold each kernel to them on any processor:
// the library itself never forces one.
#pragma once

#include <vector>

#include "support/RowKernels.h"

namespace newvcl32::thresholdbits {

enum class TKernel { Plain, Ssse3, Avx512Bw };
inline constexpr TKernel AllKernels[] = {TKernel::Plain, TKernel::Ssse3, TKernel::Avx512Bw};

const char* KernelName(TKernel Kernel);
std::vector<TKernel> SupportedKernels();
inline bool IsSupported(TKernel Kernel) { return rowkernels::Contains(SupportedKernels(), Kernel); }
inline TKernel KernelInUse() { return rowkernels::InUse<TKernel, &SupportedKernels>(); }

// Testing hook: the thresholds this thread starts while it lives use Kernel.
using TForceKernel = rowkernels::TForce<TKernel, &SupportedKernels, &KernelName>;

}  // namespace newvcl32::thresholdbits
