// The measuring loops of the model benchmarks: bytes per second of reading a
// fixed text, and of writing a value.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace corvanite::bench {

template <class Read>
void measure_reading(benchmark::State& state, const std::string& text, Read read) {
  for (auto _ : state) {
    auto value = read(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

template <class Write>
void measure_writing(benchmark::State& state, Write write) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = write();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace corvanite::bench
