// What it costs to get a connection to a project store and to the registry, in one
// run: the first open in this process of an existing file (a copy of a set-up file,
// so the whole set-up runs on it, as it did on every open before set-ups were
// remembered), a later open of the same file, and a lease of a kept connection (the
// MCP tools and sync steps). Every open happens while another connection to the file
// stays open, as the command path keeps one. Medians in microseconds; the ratio is a
// later open's over a first open's.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peer_timing.h"
#include "store/connection_pool.h"
#include "store/project_store.h"
#include "store/registry.h"
#include "support/test_environment.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr int kOpensPerRun = 100;

template <typename Result>
std::optional<std::string> failure_of(const Result& result) {
  if (result) return std::nullopt;
  return result.error().message();
}

// The microseconds of kOpensPerRun calls of `open_one`, each after `prepare` (not
// timed); a failure ends the benchmark with its text and gives none.
std::optional<std::vector<double>> time_opens(benchmark::State& state,
                                              const std::function<std::optional<std::string>()>& open_one,
                                              const std::function<void()>& prepare = [] {}) {
  std::vector<double> micros;
  for (int i = 0; i < kOpensPerRun; ++i) {
    prepare();
    std::optional<std::string> failure;
    micros.push_back(1000.0 * bench::time_ms([&] { failure = open_one(); }));
    if (failure) {
      state.SkipWithError(failure->c_str());
      return std::nullopt;
    }
  }
  return micros;
}

struct OpenTimes {
  std::vector<double> first, later, lease;
};

void report(benchmark::State& state, const OpenTimes& times) {
  const double first = bench::median(times.first);
  state.counters["first_open_median_us"] = first;
  state.counters["later_open_median_us"] = bench::median(times.later);
  state.counters["lease_median_us"] = bench::median(times.lease);
  if (first > 0) state.counters["later_to_first_ratio"] = bench::median(times.later) / first;
}

// Runs the three measurements; `file` is where the store lies, `copy_into_place`
// puts a never-opened copy of it there.
template <typename Open, typename LeaseOne>
void measure(benchmark::State& state, Open&& open, LeaseOne&& lease_one,
             const std::function<void()>& copy_into_place) {
  OpenTimes times;
  for (auto _ : state) {
    auto first = time_opens(state, [&] { return failure_of(open()); }, copy_into_place);
    if (!first) return;
    auto kept = open();
    auto later = time_opens(state, [&] { return failure_of(open()); });
    auto lease = time_opens(state, [&] { return failure_of(lease_one()); });
    if (!later || !lease) return;
    times.first.insert(times.first.end(), first->begin(), first->end());
    times.later.insert(times.later.end(), later->begin(), later->end());
    times.lease.insert(times.lease.end(), lease->begin(), lease->end());
  }
  report(state, times);
}

// Puts a copy of a set-up store at `file` through a fresh file, so that it is a file
// this process has not set up, and keeps a plain connection to it that has read it.
class FreshCopies {
 public:
  FreshCopies(fs::path from, fs::path file) : from_(std::move(from)), file_(std::move(file)) {}

  void operator()() {
    kept_.reset();
    const fs::path fresh = file_.string() + ".copy";
    fs::copy_file(from_, fresh, fs::copy_options::overwrite_existing);
    fs::rename(fresh, file_);
    kept_ = std::make_shared<Database>(*Database::open(file_));
    // Only makes it read the file as the command path's does; the opens are timed anyway.
    (void)kept_->exec("SELECT COUNT(*) FROM sqlite_master");
  }

 private:
  fs::path from_;
  fs::path file_;
  std::shared_ptr<Database> kept_;
};

void BM_ProjectStoreOpens(benchmark::State& state) {
  testing::TestEnvironment env;
  const std::string project_id = new_uuid();
  const fs::path file = *project_store_file(project_id);
  if (auto made = open_project_store(project_id); !made) return state.SkipWithError(made.error().message().c_str());
  const fs::path set_up = env.root() / "set-up.db";
  fs::copy_file(file, set_up);
  measure(
      state, [&] { return open_project_store(project_id); }, [&] { return lease_project_store(project_id); },
      FreshCopies(set_up, file));
}
BENCHMARK(BM_ProjectStoreOpens)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegistryOpens(benchmark::State& state) {
  testing::TestEnvironment env;
  const fs::path file = *registry_file();
  if (auto made = open_registry(); !made) return state.SkipWithError(made.error().message().c_str());
  const fs::path set_up = env.root() / "set-up.db";
  fs::copy_file(file, set_up);
  measure(
      state, [] { return open_registry(); }, [] { return lease_registry(); }, FreshCopies(set_up, file));
}
BENCHMARK(BM_RegistryOpens)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvanite
