// The sync cycle against the fake cloud server on loopback, over a cloud project of
// 100,000 events (1,000 tasks of 100 events) that the local store already holds:
//   BM_SyncFullWalkOfKnownEvents    the full walk a cycle makes at engine start and
//                                   every 30 minutes: 100 pages, nothing imported
// beside its peers in the same run:
//   BM_SyncCycleAfterCursor         the 10-second cycle when nothing is new
//   BM_SyncPullPagesOnly            the walk's 100 page requests, read but not imported
//   BM_SyncFirstPullOfNewEvents     the first cycle of a project that holds none of them
// The server's side (building and sending the pages) is inside every figure.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "store/registry.h"
#include "support/fake_cloud_server.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "sync/sync_cycle.h"
#include "sync/sync_transport.h"

namespace corvanite {
namespace {

constexpr int kTasks = 1000;
constexpr int kEventsPerTask = 100;
constexpr int kEvents = kTasks * kEventsPerTask;
constexpr const char* kCloudProject = "bench-cloud";

nlohmann::json pulled_event(int task, int seq) {
  const std::string task_id = "bench-task-" + std::to_string(task);
  const std::int64_t wall = 1'600'000'000'000 + static_cast<std::int64_t>(task) * kEventsPerTask + seq;
  const std::string payload =
      seq == 1 ? R"({"type":"task_created","number":)" + std::to_string(task + 1) +
                     R"(,"title":"Show the sync status in the header","parentId":null})"
               : R"({"type":"comment_added","commentId":"c-)" + std::to_string(seq) +
                     R"(","body":"The status moves to synced once the cycle ends, offline when the server is gone.",)"
                     R"("kind":null})";
  return {{"id", task_id + "-" + std::to_string(seq)}, {"taskId", task_id}, {"seq", seq}, {"hlcWall", wall},
          {"hlcCounter", 0}, {"replicaId", "elsewhere"}, {"actorKind", "user"}, {"actorId", nullptr},
          {"eventType", seq == 1 ? "task_created" : "comment_added"}, {"payload", payload}, {"timestamp", wall}};
}

// The server with its 100,000 events and one linked project that has pulled them
// all (and pushed them back, as its second cycle does), built on first use.
class BenchSync {
 public:
  static BenchSync& get() {
    static BenchSync instance;
    return instance;
  }

  const SyncTransport& transport() const { return transport_; }
  const std::string& project() const { return project_; }
  const std::string& failure() const { return failure_; }

  // A new project linked to the same cloud project, holding nothing yet.
  std::string new_linked_project() {
    auto registry = open_registry();
    if (!registry) return {};
    const std::string key = "BEN" + std::string(1, static_cast<char>('A' + projects_++));
    auto project = registry->insert_project("Bench", key, {}, 1);
    if (!project || !registry->save_cloud_link(project->id, kCloudProject, cloud_.url(), kToken)) return {};
    return project->id;
  }

 private:
  static constexpr const char* kToken = testing::FakeCloudServer::kToken;

  BenchSync() : transport_(new_sync_transport(cloud_.url(), kToken)) {
    env_.set("CORVANITE_DATA_DIR", (folder_.path() / "data").string());
    cloud_.add_project(kCloudProject, "Bench", "BEN");
    for (int task = 0; task < kTasks; ++task) {
      for (int seq = 1; seq <= kEventsPerTask; ++seq) cloud_.add_event(kCloudProject, pulled_event(task, seq));
    }
    project_ = new_linked_project();
    if (project_.empty()) {
      failure_ = "cannot register the project";
      return;
    }
    for (int cycle = 0; cycle < 2; ++cycle) {
      if (auto done = sync_once(transport_, project_, kCloudProject, {}); !done) {
        failure_ = "the first cycles failed: " + done.error().message;
        return;
      }
    }
  }

  testing::TempFolder folder_;
  testing::ScopedEnv env_;
  testing::FakeCloudServer cloud_;
  SyncTransport transport_;
  std::string project_;
  std::string failure_;
  int projects_ = 0;
};

BenchSync* bench_sync(benchmark::State& state) {
  BenchSync& bench = BenchSync::get();
  if (!bench.failure().empty()) {
    state.SkipWithError(bench.failure().c_str());
    return nullptr;
  }
  return &bench;
}

void run_cycles(benchmark::State& state, PullStart pull_start) {
  BenchSync* bench = bench_sync(state);
  if (bench == nullptr) return;
  for (auto _ : state) {
    if (!sync_once(bench->transport(), bench->project(), kCloudProject, {}, pull_start)) {
      state.SkipWithError("the cycle failed");
      return;
    }
  }
}

void BM_SyncFullWalkOfKnownEvents(benchmark::State& state) {
  run_cycles(state, PullStart::FullWalk);
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(kEvents) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncFullWalkOfKnownEvents)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SyncCycleAfterCursor(benchmark::State& state) { run_cycles(state, PullStart::AfterCursor); }
BENCHMARK(BM_SyncCycleAfterCursor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncPullPagesOnly(benchmark::State& state) {
  BenchSync* bench = bench_sync(state);
  if (bench == nullptr) return;
  for (auto _ : state) {
    SyncCursor cursor;
    for (bool more = true; more;) {
      auto page = bench->transport().pull(kCloudProject, cursor, kPullPageSize);
      if (!page || page->events.empty()) break;
      const PulledEvent& last = page->events.back();
      cursor = {last.hlc_wall, last.hlc_counter, last.replica_id, last.id};
      more = page->has_more;
    }
  }
}
BENCHMARK(BM_SyncPullPagesOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SyncFirstPullOfNewEvents(benchmark::State& state) {
  BenchSync* bench = bench_sync(state);
  if (bench == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string fresh = bench->new_linked_project();
    state.ResumeTiming();
    if (fresh.empty() || !sync_once(bench->transport(), fresh, kCloudProject, {})) {
      state.SkipWithError("the first cycle failed");
      return;
    }
  }
}
BENCHMARK(BM_SyncFirstPullOfNewEvents)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace corvanite
