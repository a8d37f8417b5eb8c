// The project event store on a store of 200,000 events over 2,000 tasks of 3 to 5 KB
// each, on one of a 200,000-event task beside a 10-event task, and on one of 5,000
// tasks of about 2.5 events; each built by bulk inserts and a rebuild, in a folder
// beside the data directory (on its file system, not tmpfs). Targets:
//   BM_StoreAppendEvent         append with its re-fold, on a task of 100 events: median at most 3 times a
//                               bare insert-and-commit of the same row (same connection, BEGIN IMMEDIATE),
//                               and at most 0.5 ms of CPU before the commit
//   BM_StoreAppendLongTask      append on the task of 200,000 events: median at most 2 times an append on
//                               the task of 10 events in the same file
//   BM_StoreSetTitle            set_title's store work (append with its fold, the folded task with its
//                               sub-task count and pending number) on a task of 100 events: median at most
//                               1.25 times a bare insert-and-commit of one row into a table without indexes
//                               in a file beside it; both with their pages written to the write-ahead log
//                               per commit, and the processor time of each (the flush's included)
//   BM_StoreBytesPerEvent       a store of 20,000 events appended over 500 tasks in turn, checkpointed: at
//                               most 2 times the events' JSON (as a task's history returns it)
//   BM_StoreListRootTasks       the 2,000 tasks: at most 25 ms
//   BM_StoreRebuildTaskState    200,000 events per second or more, on the large tasks and on the small
//   BM_StoreImportRemoteEvents  100 events over 10 tasks: at most 20 ms
//   BM_StoreEventsAfterCursor   one page of 100: at most 1 ms
//   BM_StoreTaskHistoryPages    the newest 200 events of the task of 200,000, and the events after an
//                               edit: each at most 10 ms (a tenth of the page's 150 ms and 50 ms)
// What these inner loops leave out, and where it is measured end to end: the append
// and set_title figures are the store's work on one kept connection, without the
// command's arguments and reply, the hop to the host's main thread and the HTTP
// round trip (BM_ServeEdit, serve_bench.cc, times set_title through a started host
// beside the same bare insert); the long-task figure is the median of appends on one
// connection, whose first append on a task reads the task's events for its highest
// sequence number and parses its stored row (later ones take both from the
// connection's memo, task_memo.h), which the median leaves out; BM_StoreAppendEvent
// appends inside a transaction of its own making, where the task's highest sequence
// number is read from the task's events (the memo learns only from appends that
// commit themselves, as every edit does); the history pages leave out the page's
// drawing (ui/e2e/task_history.bench.ts).
#include <benchmark/benchmark.h>
#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "bench_store_log.h"
#include "peer_timing.h"
#include "store/data_dir.h"
#include "store/event_append.h"
#include "store/sync_exchange.h"
#include "store/task_projection.h"
#include "store/task_reads.h"
#include "support/scoped_env.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using bench::median;
using bench::store_task_log;
using bench::text_of;
using bench::worked_task_payloads;

constexpr int kTasks = 2000;
constexpr int kEventsPerTask = 100;
constexpr std::int64_t kFirstWall = 1'600'000'000'000;  // the bulk log lies before any bench append
constexpr long kTmpfsMagic = 0x01021994;

std::string task_id_of(int task) { return "bench-task-" + std::to_string(task); }

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The folder beside the data directory (on its file system, not tmpfs) that holds
// the files of every store benchmark, made on first use and removed at exit.
class BenchFolder {
 public:
  static BenchFolder& get() {
    static BenchFolder instance;
    return instance;
  }
  const std::string& failure() const { return failure_; }

  ~BenchFolder() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

 private:
  BenchFolder() {
    auto data = data_dir();
    if (!data) {
      failure_ = data.error().message();
      return;
    }
    fs::path parent = fs::absolute(*data).parent_path();
    std::string pattern = (parent / ".corvanite-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      failure_ = "cannot make a folder in " + parent.string();
      return;
    }
    folder_ = pattern;
    struct statfs info {};
    if (::statfs(folder_.c_str(), &info) == 0 && static_cast<long>(info.f_type) == kTmpfsMagic) {
      failure_ = "the data directory's file system is tmpfs";
      return;
    }
    env_.set("CORVANITE_DATA_DIR", folder_.string());
  }

  testing::ScopedEnv env_;
  fs::path folder_;
  std::string failure_;
};

// One project store of the benchmarks: its log written by `build` in one transaction
// of inserts, then the projection rebuilt (timed).
class BenchStore {
 public:
  using Build = std::function<Result<void>(ProjectStore&)>;

  BenchStore(const std::string& project_id, const Build& build) {
    if (failure_ = BenchFolder::get().failure(); !failure_.empty()) return;
    auto opened = open_project_store(project_id);
    if (!opened) {
      failure_ = opened.error().message();
      return;
    }
    store_.emplace(std::move(*opened));
    if (auto built = fill(build); !built) failure_ = built.error().message();
  }

  ProjectStore* store() { return store_ ? &*store_ : nullptr; }
  const std::string& failure() const { return failure_; }
  double build_rebuild_ms() const { return build_rebuild_ms_; }
  std::size_t average_task_bytes() const { return average_task_bytes_; }

 private:
  Result<void> fill(const Build& build) {
    ProjectStore& store = *store_;
    {
      Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
      CORVANITE_TRY(build(store));
      CORVANITE_TRY(transaction.commit());
    }
    const auto started = std::chrono::steady_clock::now();
    CORVANITE_TRY(rebuild_task_state(store));
    build_rebuild_ms_ =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    Statement size = CORVANITE_TRY(store.database().prepare("SELECT AVG(LENGTH(data)) FROM task_state"));
    CORVANITE_TRY(size.step());
    average_task_bytes_ = static_cast<std::size_t>(CORVANITE_TRY(size.column_double(0)));
    return {};
  }

  std::optional<ProjectStore> store_;
  std::string failure_;
  double build_rebuild_ms_ = 0.0;
  std::size_t average_task_bytes_ = 0;
};

// The 2,000 tasks of 100 events each that most BM_Store benchmarks use.
BenchStore& large_tasks_store() {
  static BenchStore instance("bench", [](ProjectStore& store) -> Result<void> {
    std::int64_t wall = kFirstWall;
    for (int task = 0; task < kTasks; ++task) CORVANITE_TRY(store_task_log(store, task_id_of(task), worked_task_payloads(task), wall));
    return {};
  });
  return instance;
}

ProjectStore* bench_store(benchmark::State& state, BenchStore& bench) {
  if (bench.store() == nullptr || !bench.failure().empty()) {
    state.SkipWithError(bench.failure().c_str());
    return nullptr;
  }
  state.counters["task_json_bytes"] = static_cast<double>(bench.average_task_bytes());
  return bench.store();
}

ProjectStore* bench_store(benchmark::State& state) { return bench_store(state, large_tasks_store()); }

// The task the next append of BM_StoreAppendEvent uses: each in turn, so that each
// holds its 100 events.
int next_task() {
  static int next = 0;
  return next++ % kTasks;
}

// Each iteration: one bare insert-and-commit of the row an append writes, then one
// append (begin, the work before the commit, commit) on a task of 100 events.
void BM_StoreAppendEvent(benchmark::State& state) {
  ProjectStore* store = bench_store(state);
  if (store == nullptr) return;
  Database& db = store->database();
  const EventPayload payload = CommentAdded{"bench-comment", text_of(150, 1), std::nullopt};
  const std::string actor = actor_to_json(Actor::user());
  const std::string payload_json = event_payload_to_json(payload);
  const std::string insert =
      "INSERT INTO events (id, task_id, seq, type, actor, timestamp, payload, hlc_wall, hlc_counter, replica_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
  std::vector<double> bare_ms, append_ms, before_commit_cpu_ms;
  int baseline_row = 0;
  for (auto _ : state) {
    const std::int64_t now = now_millis();
    const std::string bare_id = "bare-" + std::to_string(now) + "-" + std::to_string(++baseline_row);
    auto started = std::chrono::steady_clock::now();
    {
      auto transaction = Transaction::begin(db);
      if (!transaction) return state.SkipWithError(transaction.error().message().c_str());
      auto inserted = db.execute(insert, bare_id, "bench-baseline", baseline_row, event_type_name(payload), actor, now,
                                 payload_json, now, 0, store->replica_id());
      if (!inserted) return state.SkipWithError(inserted.error().message().c_str());
      if (auto committed = transaction->commit(); !committed) return state.SkipWithError(committed.error().message().c_str());
    }
    bare_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());

    const std::string task = task_id_of(next_task());
    started = std::chrono::steady_clock::now();
    const double cpu_started = thread_cpu_ms();
    {
      auto transaction = Transaction::begin(db);
      if (!transaction) return state.SkipWithError(transaction.error().message().c_str());
      auto appended = append_event_in_transaction(*store, *transaction, task, Actor::user(), payload, now);
      if (!appended) return state.SkipWithError(appended.error().message().c_str());
      before_commit_cpu_ms.push_back(thread_cpu_ms() - cpu_started);
      if (auto committed = transaction->commit(); !committed) return state.SkipWithError(committed.error().message().c_str());
    }
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    append_ms.push_back(elapsed);
    state.SetIterationTime(elapsed / 1e3);
  }
  state.counters["append_median_ms"] = median(append_ms);
  state.counters["bare_median_ms"] = median(bare_ms);
  state.counters["ratio"] = median(append_ms) / median(bare_ms);
  state.counters["before_commit_cpu_median_ms"] = median(before_commit_cpu_ms);
}
BENCHMARK(BM_StoreAppendEvent)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(400);

void BM_StoreListRootTasks(benchmark::State& state) {
  ProjectStore* store = bench_store(state);
  if (store == nullptr) return;
  for (auto _ : state) {
    auto tasks = list_root_tasks(*store);
    if (!tasks || tasks->size() != kTasks) return state.SkipWithError("unexpected task list");
    benchmark::DoNotOptimize(tasks);
  }
}
BENCHMARK(BM_StoreListRootTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreRebuildTaskState(benchmark::State& state) {
  ProjectStore* store = bench_store(state);
  if (store == nullptr) return;
  state.counters["first_rebuild_ms"] = large_tasks_store().build_rebuild_ms();
  for (auto _ : state) {
    if (auto rebuilt = rebuild_task_state(*store); !rebuilt) return state.SkipWithError(rebuilt.error().message().c_str());
  }
  // Appends and imports of the other benchmarks add a few events; the log is counted as built.
  state.counters["events_per_second"] =
      benchmark::Counter(static_cast<double>(kTasks * kEventsPerTask), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StoreRebuildTaskState)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Each iteration: 100 new events, 10 for each of 10 tasks of the log, stamped after
// everything stored (as pulled events of another replica would be).
void BM_StoreImportRemoteEvents(benchmark::State& state) {
  ProjectStore* store = bench_store(state);
  if (store == nullptr) return;
  int page = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Event> events;
    const std::int64_t now = now_millis();
    ++page;
    for (int i = 0; i < 100; ++i) {
      const std::string task = task_id_of((page * 10 + i % 10) % kTasks);
      EventPayload payload = i % 2 ? EventPayload{TitleChanged{"remote title " + std::to_string(i)}}
                                   : EventPayload{CommentAdded{"remote-" + std::to_string(i), text_of(150, i), {}}};
      events.push_back(Event{"remote-" + std::to_string(now) + "-" + std::to_string(page) + "-" + std::to_string(i),
                             task, 101 + i / 10, Hlc{now + 60'000, static_cast<std::uint32_t>(i)}, "other-replica",
                             Actor::agent("remote"), now, std::move(payload)});
    }
    state.ResumeTiming();
    auto touched = import_remote_events(*store, events);
    if (!touched || touched->size() != 10) return state.SkipWithError("unexpected import");
  }
}
BENCHMARK(BM_StoreImportRemoteEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreEventsAfterCursor(benchmark::State& state) {
  ProjectStore* store = bench_store(state);
  if (store == nullptr) return;
  std::int64_t position = 0;
  for (auto _ : state) {
    // A cursor somewhere in the bulk log, as a push that stopped there left it.
    position = (position + 7919) % (kTasks * kEventsPerTask - 100);
    const SyncCursor cursor{kFirstWall + position, 0, store->replica_id(), ""};
    auto events = events_after_cursor(*store, cursor, 100);
    if (!events || events->size() != 100) return state.SkipWithError("unexpected page");
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_StoreEventsAfterCursor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Counts the pages each commit of a connection writes to its write-ahead log, and
// checkpoints as SQLite's own automatic checkpoint would (which the hook replaces
// while it is installed).
class WalPageCounter {
 public:
  explicit WalPageCounter(Database& db) : handle_(db.handle()) { sqlite3_wal_hook(handle_, &WalPageCounter::on_commit, this); }
  ~WalPageCounter() { sqlite3_wal_autocheckpoint(handle_, 1000); }
  WalPageCounter(const WalPageCounter&) = delete;
  WalPageCounter& operator=(const WalPageCounter&) = delete;

  // The pages written since the last call.
  int take() { return std::exchange(pages_, 0); }

 private:
  static int on_commit(void* self, sqlite3* handle, const char* name, int log_pages) {
    auto* counter = static_cast<WalPageCounter*>(self);
    // The log starts again from its beginning after a complete checkpoint.
    counter->pages_ += log_pages >= counter->log_pages_ ? log_pages - counter->log_pages_ : log_pages;
    counter->log_pages_ = log_pages;
    if (log_pages >= 1000) sqlite3_wal_checkpoint_v2(handle, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }

  sqlite3* handle_;
  int pages_ = 0;
  int log_pages_ = 0;
};

// Each iteration: one bare insert-and-commit in the peer file, then set_title's store
// work as the command does it: the append (its own transaction with the fold) and the
// folded task with the fields a read fills.
void BM_StoreSetTitle(benchmark::State& state) {
  ProjectStore* store = bench_store(state);
  if (store == nullptr) return;
  auto peer = bench::open_bare_peer(*data_dir() / "bare-peer.db");
  if (!peer) return state.SkipWithError(peer.error().message().c_str());
  WalPageCounter store_pages(store->database());
  WalPageCounter peer_pages(*peer);
  std::vector<double> bare_ms, edit_ms, bare_cpu_ms, edit_cpu_ms;
  int bare_pages = 0, edit_pages = 0, iteration = 0;
  for (auto _ : state) {
    ++iteration;
    const std::int64_t now = now_millis();
    const TitleChanged title{"Show the sync status of the task, take " + std::to_string(iteration)};
    bool done = true;
    const Event row{"bare-" + std::to_string(now) + "-" + std::to_string(iteration), "bench-baseline", iteration,
                    Hlc{now, 0}, store->replica_id(), Actor::user(), now, title};
    double cpu_started = thread_cpu_ms();
    bare_ms.push_back(
        bench::time_ms([&] { done = bench::insert_into_bare_peer(*peer, row, event_payload_to_json(title)).has_value(); }));
    bare_cpu_ms.push_back(thread_cpu_ms() - cpu_started);
    bare_pages += peer_pages.take();
    const std::string task = task_id_of(next_task());
    cpu_started = thread_cpu_ms();
    const double ms = bench::time_ms([&] {
      auto appended = append_event_with_task(*store, task, Actor::user(), title, now);
      done = done && appended && appended->task && with_read_fields(*store, std::move(*appended->task));
    });
    edit_cpu_ms.push_back(thread_cpu_ms() - cpu_started);
    if (!done) return state.SkipWithError("the insert or the edit failed");
    edit_ms.push_back(ms);
    edit_pages += store_pages.take();
    state.SetIterationTime(ms / 1e3);
  }
  bench::report_beside_peer(state, "set_title", edit_ms, "bare_insert", bare_ms);
  state.counters["set_title_cpu_median_ms"] = median(edit_cpu_ms);
  state.counters["bare_insert_cpu_median_ms"] = median(bare_cpu_ms);
  state.counters["set_title_wal_pages"] = static_cast<double>(edit_pages) / iteration;
  state.counters["bare_insert_wal_pages"] = static_cast<double>(bare_pages) / iteration;
}
BENCHMARK(BM_StoreSetTitle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(400);

// The file's size per event, checkpointed, and the JSON of the same events as a
// task's history returns it.
Result<std::pair<double, double>> bytes_per_event(ProjectStore& store, std::string_view project_id) {
  Database& db = store.database();
  CORVANITE_TRY(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  const auto file_bytes = static_cast<double>(fs::file_size(CORVANITE_TRY(project_store_file(project_id))));
  double json_bytes = 0;
  double events = 0;
  Statement tasks = CORVANITE_TRY(db.prepare("SELECT id FROM task_state"));
  CORVANITE_TRY(tasks.for_each_row([&](const Statement& row) -> Result<void> {
    const std::vector<Event> log = CORVANITE_TRY(load_task_events(store, CORVANITE_TRY(row.column_text(0))));
    json_bytes += static_cast<double>(events_to_json(log).size());
    events += static_cast<double>(log.size());
    return {};
  }));
  return std::pair(file_bytes / events, json_bytes / events);
}

// 500 tasks of 40 events, appended one task after the other in turn (as edits
// arrive), 500 appends to a transaction; then the file's size against the JSON.
void BM_StoreBytesPerEvent(benchmark::State& state) {
  constexpr int kSizeTasks = 500;
  constexpr int kSizeEvents = 40;
  if (!BenchFolder::get().failure().empty()) return state.SkipWithError(BenchFolder::get().failure().c_str());
  for (auto _ : state) {
    const std::string project = "bench-size-" + std::to_string(now_millis());
    auto measured = [&]() -> Result<std::pair<double, double>> {
      ProjectStore store = CORVANITE_TRY(open_project_store(project));
      std::vector<std::string> ids(kSizeTasks);
      for (std::string& id : ids) id = new_uuid();
      std::int64_t now = kFirstWall;
      for (int i = 0; i < kSizeEvents; ++i) {
        Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
        for (int task = 0; task < kSizeTasks; ++task) {
          const EventPayload payload = worked_task_payloads(task, i + 1).back();
          CORVANITE_TRY(append_event_in_transaction(store, transaction, ids[task], Actor::user(), payload, ++now));
        }
        CORVANITE_TRY(transaction.commit());
      }
      return bytes_per_event(store, project);
    }();
    if (!measured) return state.SkipWithError(measured.error().message().c_str());
    state.counters["store_bytes_per_event"] = measured->first;
    state.counters["event_json_bytes"] = measured->second;
    state.counters["ratio"] = measured->first / measured->second;
  }
}
BENCHMARK(BM_StoreBytesPerEvent)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

constexpr std::size_t kLongTaskEvents = 200'000;
constexpr std::size_t kShortTaskEvents = 10;

// A task of 200,000 events and one of 10 in one file.
BenchStore& long_task_store() {
  static BenchStore instance("bench-long-task", [](ProjectStore& store) -> Result<void> {
    std::int64_t wall = kFirstWall;
    CORVANITE_TRY(store_task_log(store, "long-task", worked_task_payloads(1, kLongTaskEvents), wall));
    return store_task_log(store, "short-task", worked_task_payloads(2, kShortTaskEvents), wall);
  });
  return instance;
}

// Each iteration: one append (its own transaction, fold and commit) on the task of
// 200,000 events, then one on the task of 10 events, its peer in the same file.
void BM_StoreAppendLongTask(benchmark::State& state) {
  ProjectStore* store = bench_store(state, long_task_store());
  if (store == nullptr) return;
  const EventPayload payload = ToolCallResolved{"Bash", ToolCallDecision::UserAccepted};
  std::vector<double> long_ms, short_ms;
  for (auto _ : state) {
    for (const char* task : {"long-task", "short-task"}) {
      bool appended = true;
      const double ms = bench::time_ms([&] { appended = append_event(*store, task, Actor::user(), payload, now_millis()).has_value(); });
      if (!appended) return state.SkipWithError("append failed");
      (task == std::string_view("long-task") ? long_ms : short_ms).push_back(ms);
    }
    state.SetIterationTime(long_ms.back() / 1e3);
  }
  bench::report_beside_peer(state, "long_task", long_ms, "short_task", short_ms);
}
BENCHMARK(BM_StoreAppendLongTask)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

// The reads of a task's history that its detail makes, on the task of 200,000
// events: its newest page of 200 (on opening), and what follows the event before
// its newest (after an edit), beside the whole log of the task of 10 events in the
// same file, the read the page made of a short task before it read in pages.
void BM_StoreTaskHistoryPages(benchmark::State& state) {
  ProjectStore* store = bench_store(state, long_task_store());
  if (store == nullptr) return;
  auto newest = load_task_events(*store, "long-task", EventWindow{std::nullopt, std::nullopt, 2});
  if (!newest || newest->size() != 2) return state.SkipWithError("no newest events");
  const EventWindow after_edit{newest->front().id, std::nullopt, std::nullopt};
  const EventWindow newest_page{std::nullopt, std::nullopt, 200};
  std::vector<double> page_ms, after_ms, short_ms;
  for (auto _ : state) {
    bool read = true;
    page_ms.push_back(bench::time_ms([&] { read = load_task_events(*store, "long-task", newest_page).has_value(); }));
    after_ms.push_back(bench::time_ms([&] { read = read && load_task_events(*store, "long-task", after_edit).has_value(); }));
    short_ms.push_back(bench::time_ms([&] { read = read && load_task_events(*store, "short-task").has_value(); }));
    if (!read) return state.SkipWithError("read failed");
    state.SetIterationTime(page_ms.back() / 1e3);
  }
  bench::report_beside_peer(state, "newest_page", page_ms, "short_task_whole", short_ms);
  state.counters["after_edit_median_ms"] = bench::median(after_ms);
}
BENCHMARK(BM_StoreTaskHistoryPages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

constexpr int kSmallTasks = 5000;

// 5,000 tasks of 2 or 3 events (2.5 on average).
std::vector<EventPayload> small_worked_task_payloads(int task) {
  std::vector<EventPayload> payloads = {TaskCreated{task + 1, "Small task " + std::to_string(task), std::nullopt},
                                        StateChanged{TaskState::Todo, std::nullopt}};
  if (task % 2 == 0) payloads.push_back(PriorityChanged{Priority::Medium});
  return payloads;
}

BenchStore& small_tasks_store() {
  static BenchStore instance("bench-small-tasks", [](ProjectStore& store) -> Result<void> {
    std::int64_t wall = kFirstWall;
    for (int task = 0; task < kSmallTasks; ++task) {
      CORVANITE_TRY(store_task_log(store, "small-task-" + std::to_string(task), small_worked_task_payloads(task), wall));
    }
    return {};
  });
  return instance;
}

void BM_StoreRebuildSmallTasks(benchmark::State& state) {
  BenchStore& bench = small_tasks_store();
  ProjectStore* store = bench_store(state, bench);
  if (store == nullptr) return;
  state.counters["first_rebuild_ms"] = bench.build_rebuild_ms();
  for (auto _ : state) {
    if (auto rebuilt = rebuild_task_state(*store); !rebuilt) return state.SkipWithError(rebuilt.error().message().c_str());
  }
  state.counters["events_per_second"] =
      benchmark::Counter(static_cast<double>(kSmallTasks * 5 / 2), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StoreRebuildSmallTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace
}  // namespace corvanite
