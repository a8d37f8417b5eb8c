// Timing helpers for benchmarks that measure an operation beside a peer in the same
// run (a git command, jq, the same operation on a smaller shape): wall-clock
// milliseconds of one call, the processor time of the child programs it ran, medians,
// and the counters that report both.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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

// The processor milliseconds (user and system) of the child programs that one call of
// fn started and waited for: a measure of their work that other load on the machine
// changes little.
template <typename Fn>
double children_cpu_ms(Fn&& fn) {
  const auto used_ms = [] {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
  };
  const double before = used_ms();
  fn();
  return used_ms() - before;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Counters <name><unit> and <peer><unit>, the two medians, and <ratio>: ours over the peer's.
inline void report_medians(benchmark::State& state, const std::string& name, const std::vector<double>& ours,
                           const std::string& peer, const std::vector<double>& theirs, const std::string& unit,
                           const std::string& ratio) {
  const double our_median = median(ours);
  const double peer_median = median(theirs);
  state.counters[name + unit] = our_median;
  state.counters[peer + unit] = peer_median;
  if (peer_median > 0.0) state.counters[ratio] = our_median / peer_median;
}

// Wall-clock times: <name>_median_ms, <peer>_median_ms and `ratio`.
inline void report_beside_peer(benchmark::State& state, const std::string& name, const std::vector<double>& ours,
                               const std::string& peer, const std::vector<double>& theirs) {
  report_medians(state, name, ours, peer, theirs, "_median_ms", "ratio");
}

// The child programs' processor times: <name>_cpu_median_ms, <peer>_cpu_median_ms
// and `cpu_ratio`.
inline void report_cpu_beside_peer(benchmark::State& state, const std::string& name, const std::vector<double>& ours,
                                   const std::string& peer, const std::vector<double>& theirs) {
  report_medians(state, name, ours, peer, theirs, "_cpu_median_ms", "cpu_ratio");
}

// The edits timed beside a long job of the host (`during`: "pull", "import") against the
// same edit with nothing running: edit_quiet_median_ms, edit_during_<during>_{median,p99,max}_ms,
// edits_during_<during>, edit_wait_ms (the slowest's wait) and how many waited past `target_ms`.
inline void report_edit_waits(benchmark::State& state, const std::string& during, const std::vector<double>& quiet_ms,
                              std::vector<double> during_ms, double target_ms) {
  const double quiet_median = median(quiet_ms);
  std::sort(during_ms.begin(), during_ms.end());
  const double slowest = during_ms.empty() ? 0.0 : during_ms.back();
  state.counters["edit_quiet_median_ms"] = quiet_median;
  state.counters["edit_during_" + during + "_median_ms"] = median(during_ms);
  state.counters["edit_during_" + during + "_p99_ms"] = during_ms.empty() ? 0.0 : during_ms[during_ms.size() * 99 / 100];
  state.counters["edit_during_" + during + "_max_ms"] = slowest;
  state.counters["edits_during_" + during] = static_cast<double>(during_ms.size());
  state.counters["edit_wait_ms"] = slowest - quiet_median;
  // How often the wait is past the target, beside how slow the slowest was.
  state.counters["edits_past_target"] = static_cast<double>(
      std::count_if(during_ms.begin(), during_ms.end(), [&](double ms) { return ms - quiet_median > target_ms; }));
  state.counters["target_wait_ms"] = target_ms;
}

// The machine's load over the last minute (/proc/loadavg) as the counter load_1min: on
// a machine others share, what the figures beside a peer's were measured at.
inline void report_load(benchmark::State& state) {
  std::ifstream loadavg("/proc/loadavg");
  double one_minute = 0.0;
  loadavg >> one_minute;
  state.counters["load_1min"] = one_minute;
}

}  // namespace corvanite::bench
