// Timing helpers for benchmarks that measure an operation beside a peer in the same
// run (a git command, jq, the same operation on a smaller shape): wall-clock
// milliseconds of one call, medians, and the counters that report both.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace corvanite::bench {

// The wall-clock milliseconds one call of fn takes.
template <typename Fn>
double time_ms(Fn&& fn) {
  const auto started = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Counters <name>_median_ms and <peer>_median_ms, and `ratio`: ours over the peer's.
inline void report_beside_peer(benchmark::State& state, const std::string& name, const std::vector<double>& ours,
                               const std::string& peer, const std::vector<double>& theirs) {
  const double our_median = median(ours);
  const double peer_median = median(theirs);
  state.counters[name + "_median_ms"] = our_median;
  state.counters[peer + "_median_ms"] = peer_median;
  if (peer_median > 0.0) state.counters["ratio"] = our_median / peer_median;
}

}  // namespace corvanite::bench
