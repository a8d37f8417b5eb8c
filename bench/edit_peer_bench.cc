// The peer of a title edit as the page times it (ui/e2e/list_board.bench.ts): the
// store's own commit of the same event, one row of set_title's event inserted and
// committed as a transaction of its own into a bare copy of the events table (no
// index), with the stores' connection settings (write-ahead log, SQLite's default
// full synchronisation), in a file under $TMPDIR, which the browser benchmark points
// at the file system of its host's data. The median and 95th percentile of 300
// commits, after 20 not counted. Alone: build/corvanite_bench --benchmark_filter=^BM_EditPeerCommit/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_store_log.h"
#include "peer_timing.h"
#include "model/event_payload.h"
#include "support/temp_folder.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

constexpr int kWarmUpCommits = 20;
constexpr int kTimedCommits = 300;

void BM_EditPeerCommit(benchmark::State& state) {
  testing::TempFolder root;
  auto peer = bench::open_bare_peer(root.path() / "edit-peer.db");
  if (!peer) return state.SkipWithError(peer.error().message().c_str());
  const std::string task_id = new_uuid();
  std::vector<double> commit_ms;
  for (auto _ : state) {
    for (int n = 0; n < kWarmUpCommits + kTimedCommits; ++n) {
      const std::int64_t now = now_millis();
      const TitleChanged renamed{"Benchmark rename " + std::to_string(n) + " done"};
      const Event row{new_uuid(), task_id, n + 1, Hlc{now, 0}, "edit-peer", Actor::user(), now, renamed};
      bool done = false;
      const double ms =
          bench::time_ms([&] { done = bench::insert_into_bare_peer(*peer, row, event_payload_to_json(renamed)).has_value(); });
      if (!done) return state.SkipWithError("the insert and commit failed");
      if (n >= kWarmUpCommits) commit_ms.push_back(ms);
    }
    state.SetIterationTime(bench::median(commit_ms) / 1e3);
  }
  std::sort(commit_ms.begin(), commit_ms.end());
  state.counters["commit_median_ms"] = bench::median(commit_ms);
  state.counters["commit_p95_ms"] = commit_ms[commit_ms.size() * 95 / 100];
}
BENCHMARK(BM_EditPeerCommit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace corvanite
