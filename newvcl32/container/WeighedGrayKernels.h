// The row kernels of the weighed gray conversion (24 to 8 bits) and the
// testing hook that picks one of them. Internal to the library and its tests.
//
//   TKernel             the kernels: plain table look-ups, SSSE3, AVX-512 VBMI
//   KernelName          a short name of each, letters and digits only
//   SupportedKernels    those this processor runs, plain first, widest last
//   KernelInUse         the one this thread's next conversion takes
//   TForceKernel        testing hook: one kernel for this thread while it lives
//
// The conversion takes the widest kernel the processor has, chosen once per
// image; every kernel gives the bytes of the tables. The hook only exists so
// that the tests can hold each kernel to the tables on any processor: the
// library itself never forces one.
#pragma once

#include <vector>

#include "support/RowKernels.h"

namespace newvcl32::weighedgray {

enum class TKernel { Plain, Ssse3, Avx512Vbmi };
inline constexpr TKernel AllKernels[] = {TKernel::Plain, TKernel::Ssse3, TKernel::Avx512Vbmi};

const char* KernelName(TKernel Kernel);
std::vector<TKernel> SupportedKernels();
inline bool IsSupported(TKernel Kernel) { return rowkernels::Contains(SupportedKernels(), Kernel); }
inline TKernel KernelInUse() { return rowkernels::InUse<TKernel, &SupportedKernels>(); }

// Testing hook: the conversions this thread starts while it lives use Kernel.
using TForceKernel = rowkernels::TForce<TKernel, &SupportedKernels, &KernelName>;

}  // namespace newvcl32::weighedgray
