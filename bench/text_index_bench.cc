// The search index's cost to the import of realistic tasks, and to the user's edits
// while it catches up:
//   BM_RealisticImportBesideNoIndexWrites  50,000 tasks of another installation (a title,
//       a state, a 1,500-character description and six 1,200-character comments each:
//       450,000 events) imported as the pull imports them (parts of 25,000 events, each
//       in its transaction, the catch-up held), beside the same import into a store with
//       no index at all, alternated; then the catch-up's own time (off the import, on
//       its thread) until the index is whole
//   BM_EditBesideCatchUp  title edits on the user's connection, 20 ms apart, while the
//       catch-up indexes 10,000 such tasks, beside as many edits with none
// Through the browser host, the same import is BM_SyncFirstPullThroughHost's kind of
// figure; time it beside a build of an earlier version by running that bench with
// CORVANITE_BIN naming the other build's program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peer_timing.h"
#include "realistic_tasks.h"
#include "store/event_append.h"
#include "store/project_store.h"
#include "store/sync_exchange.h"
#include "store/task_text_index.h"
#include "store/task_text_index_catch_up.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

constexpr int kImportTasks = 50'000;
constexpr int kEditTasks = 10'000;
constexpr std::size_t kImportPart = 25'000;
constexpr int kRuns = 2;
constexpr auto kCatchUpLimit = std::chrono::minutes(5);
constexpr auto kEditGap = std::chrono::milliseconds(20);

std::vector<RemoteEvent> realistic_events(int tasks) {
  std::vector<RemoteEvent> events;
  for (Event& event : bench::realistic_task_events(tasks, new_uuid())) {
    std::string json = event_payload_to_json(event.payload);
    events.push_back({std::move(event), std::move(json)});
  }
  return events;
}

// The import as the pull runs it: a transaction per part; the milliseconds it took.
Result<double> import_in_parts(ProjectStore& store, const std::vector<RemoteEvent>& events) {
  Result<void> done;
  const double ms = bench::time_ms([&] {
    done = [&]() -> Result<void> {
      for (std::size_t first = 0; first < events.size(); first += kImportPart) {
        const std::size_t count = std::min(kImportPart, events.size() - first);
        Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
        CORVANITE_TRY(import_remote_events_within(store, std::span(events).subspan(first, count)));
        CORVANITE_TRY(transaction.commit());
      }
      return {};
    }();
  });
  if (!done) return std::unexpected(done.error());
  return ms;
}

Result<ProjectStore> fresh_store(const std::string& name, bool with_index) {
  ProjectStore store = CORVANITE_TRY(open_project_store(name));
  if (!with_index) CORVANITE_TRY(store.database().exec("DROP TABLE task_text_index"));
  return store;
}

// Until the catch-up is done; the milliseconds it took, or none past the limit.
std::optional<double> time_catch_up() {
  bool done = false;
  const double ms = bench::time_ms([&] { done = wait_for_task_text_index_catch_ups(kCatchUpLimit); });
  return done ? std::optional<double>(ms) : std::nullopt;
}

void BM_RealisticImportBesideNoIndexWrites(benchmark::State& state) {
  testing::TempFolder root;
  testing::ScopedEnv env;
  env.set("CORVANITE_DATA_DIR", (root.path() / "data").string());
  const std::vector<RemoteEvent> events = realistic_events(kImportTasks);
  std::vector<double> import_ms, bare_ms, catch_up_ms;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      for (const bool with_index : {true, false}) {
        const std::string name = (with_index ? "indexed-" : "bare-") + std::to_string(run);
        auto opened = fresh_store(name, with_index);
        if (!opened) return state.SkipWithError(opened.error().message().c_str());
        std::optional<ProjectStore> store(std::move(*opened));
        const std::filesystem::path folder = std::filesystem::path(database_file(store->database())).parent_path();
        std::optional<TaskTextIndexCatchUpHold> pulling(std::in_place, store->database());
        auto ms = import_in_parts(*store, events);
        if (!ms) return state.SkipWithError(ms.error().message().c_str());
        (with_index ? import_ms : bare_ms).push_back(*ms);
        if (with_index) {
          pulling.reset();
          const std::optional<double> caught_up = time_catch_up();
          if (!caught_up) return state.SkipWithError("the catch-up did not end within its limit");
          catch_up_ms.push_back(*caught_up);
          auto whole = task_text_index_is_whole(store->database());
          if (!whole || !*whole) return state.SkipWithError("the index is not whole after its catch-up");
        }
        store.reset();
        std::filesystem::remove_all(folder);
        pulling.reset();  // a store with no index is gone before its catch-up could start
        (void)wait_for_task_text_index_catch_ups(kCatchUpLimit);
      }
    }
    state.SetIterationTime(bench::median(import_ms) / 1e3);
  }
  bench::report_beside_peer(state, "import", import_ms, "no_index_import", bare_ms);
  state.counters["catch_up_after_median_ms"] = bench::median(catch_up_ms);
  state.counters["events"] = static_cast<double>(events.size());
  bench::report_load(state);
}
BENCHMARK(BM_RealisticImportBesideNoIndexWrites)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Title edits kEditGap apart (about as often as a user saves a field while typing, so
// that a step of the catch-up has grown when one comes) for as long as `keep_on`
// says, each timed from its call to its commit.
std::vector<double> edits(ProjectStore& store, const std::string& task_id, const std::function<bool()>& keep_on,
                          int at_least) {
  std::vector<double> ms;
  for (int edit = 0; edit < at_least || keep_on(); ++edit) {
    ms.push_back(bench::time_ms([&] {
      (void)append_event(store, task_id, Actor::user(), TitleChanged{"Edited " + std::to_string(edit)}, 2'000 + edit);
    }));
    std::this_thread::sleep_for(kEditGap);
  }
  return ms;
}

double largest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

void BM_EditBesideCatchUp(benchmark::State& state) {
  testing::TempFolder root;
  testing::ScopedEnv env;
  env.set("CORVANITE_DATA_DIR", (root.path() / "data").string());
  const std::vector<RemoteEvent> events = realistic_events(kEditTasks);
  std::vector<double> beside_ms, alone_ms;
  for (auto _ : state) {
    auto store = fresh_store("edits", true);
    if (!store) return state.SkipWithError(store.error().message().c_str());
    {
      const TaskTextIndexCatchUpHold pulling(store->database());
      if (auto ms = import_in_parts(*store, events); !ms) return state.SkipWithError(ms.error().message().c_str());
    }
    // The hold gone, the catch-up runs; the edits go on until the index is whole.
    beside_ms = edits(*store, events.front().event.task_id, [&] {
      const auto whole = task_text_index_is_whole(store->database());
      return whole && !*whole;
    }, 1);
    (void)wait_for_task_text_index_catch_ups(kCatchUpLimit);
    alone_ms = edits(*store, events.front().event.task_id, [] { return false; }, static_cast<int>(beside_ms.size()));
    state.SetIterationTime(largest(beside_ms) / 1e3);
  }
  bench::report_beside_peer(state, "edit_beside_catch_up", beside_ms, "edit_alone", alone_ms);
  for (const auto& [name, ms] : {std::pair{"edit_beside_catch_up", &beside_ms}, std::pair{"edit_alone", &alone_ms}}) {
    state.counters[std::string(name) + "_p99_ms"] = percentile(*ms, 0.99);
    state.counters[std::string(name) + "_max_ms"] = largest(*ms);
  }
  state.counters["edits"] = static_cast<double>(beside_ms.size());
  bench::report_load(state);
}
BENCHMARK(BM_EditBesideCatchUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace corvanite
