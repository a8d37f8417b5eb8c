/*
 * Times reading the message of one task-not-found error, built once before the loop.
 */
#include <benchmark/benchmark.h>

#include "util/error.h"

namespace {

void BM_ErrorMessage(benchmark::State& state) {
  const auto error = corvanite::Error::task_not_found("3f0c6a1e-0000-4000-8000-000000000000");
  for (auto _ : state) benchmark::DoNotOptimize(error.message());
}
BENCHMARK(BM_ErrorMessage);

}  // namespace
