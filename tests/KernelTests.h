// Tests run once per row kernel of a routine. The fixture forces the
// parameter's kernel on the test's thread through the routine's testing
// hook, and skips, naming it, a kernel this processor lacks; the kernel's
// name ends the test's name, so the output tells which kernels ran.
//
//   KERNEL_TEST_SUITE(MySuite, newvcl32::weighedgray);
//   TEST_P(MySuite, Case) { ... }
//
// The routine's namespace gives TKernel, AllKernels, KernelName,
// SupportedKernels, IsSupported and TForceKernel.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// "Plain SSSE3 ...": the names of a list of kernels.
template <class Kernel>
std::string KernelNames(const std::vector<Kernel>& kernels) {
  std::string names;
  for (Kernel k : kernels) names += (names.empty() ? "" : " ") + std::string(KernelName(k));
  return names;
}

// A test's kernel, printed by its name.
template <class Kernel>
struct KernelParam {
  Kernel Value;
  friend void PrintTo(const KernelParam& p, std::ostream* os) { *os << KernelName(p.Value); }
};

template <class Kernel, size_t N>
std::vector<KernelParam<Kernel>> KernelParams(const Kernel (&all)[N]) {
  std::vector<KernelParam<Kernel>> params;
  for (Kernel k : all) params.push_back({k});
  return params;
}

template <class Kernel, class Force, std::vector<Kernel> (*Supported)()>
class KernelTest : public testing::TestWithParam<KernelParam<Kernel>> {
 protected:
  void SetUp() override {
    const Kernel k = this->GetParam().Value;
    if (!IsSupported(k))
      GTEST_SKIP() << "kernel " << KernelName(k) << " skipped: this processor lacks it (it runs "
                   << KernelNames(Supported()) << ")";
    forced_.emplace(k);
  }
  void TearDown() override { forced_.reset(); }

 private:
  std::optional<Force> forced_;
};

struct KernelParamName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return KernelName(info.param.Value);
  }
};

#define KERNEL_TEST_SUITE(Suite, ns)                                                          \
  class Suite : public KernelTest<ns::TKernel, ns::TForceKernel, &ns::SupportedKernels> {}; \
  INSTANTIATE_TEST_SUITE_P(, Suite, testing::ValuesIn(KernelParams(ns::AllKernels)), KernelParamName())
