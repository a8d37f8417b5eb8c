#include <benchmark/benchmark.h>

#include "util/store_error.h"

namespace {

void BM_StoreErrorMessage(benchmark::State& state) {
  const auto error = corvanite::StoreError::task_not_found("3f0c6a1e-0000-4000-8000-000000000000");
  for (auto _ : state) benchmark::DoNotOptimize(error.message());
}
BENCHMARK(BM_StoreErrorMessage);

}  // namespace
