/*
 * Times vcl::Round on values climbing by quarters from 0.5, so exact halves recur.
 */
#include <benchmark/benchmark.h>

#include "platform/Runtime.h"

static void BM_Round(benchmark::State& state) {
  vcl::Extended x = 0.5L;
  int64_t sum = 0;
  for (auto _ : state) {
    sum += vcl::Round(x);
    x += 0.25L;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Round);
