// The first sync of a large project as the user meets it: through a started browser
// host's /api/invoke, from enable_cloud_sync until get_sync_status says synced, on a
// cloud project of 100,000 events (25,000 tasks, each created and renamed three times)
// served by the fake cloud server on loopback:
//   BM_SyncFirstPullThroughHost   a project that holds none of them joins the cloud
//                                 project: one cycle pulls the 100 pages and imports them
//   BM_SyncFirstPushThroughHost   a project that holds all of them as its own joins an
//                                 empty cloud project: one cycle pushes them in 1,000
//                                 requests of 100, then walks the 100 pages back
//   BM_SyncEditDuringFirstPull    the user's edits of a task of the project joining, during
//                                 that first pull, beside the same edits with no pull
//   BM_DataFolderAfterLargePull   what 1,000,000 pulled events of 100,000 tasks leave in the
//                                 data folder, beside the bytes the pull brought
//   BM_RealisticFirstPullThroughHost  the first pull of 20,000 realistic tasks (180,000
//                                 events with their descriptions and comments), and the
//                                 time after it until the search index holds their texts
// each beside its peer in the same run, a raw loopback transfer of the same bytes to
// and from the same fake server on one kept-alive connection (the pages fetched; for
// the push, its request bodies posted and then the pages fetched), with the ratio and
// the target: 50,000 events per second. The status is asked for every 2 ms, so a
// figure may be up to that late.
// Before and after the pull's rework, one run each on this machine, one after the
// other (load about 3 of 8 cores): pull 8,515 ms (11,700 events/s) -> 2,582 ms
// (38,700 events/s), raw transfer 112-120 ms; push 3,892 ms (25,700 events/s) ->
// 3,079 ms (32,500 events/s), raw transfer 2,344-2,776 ms. Neither target is met here.
// The pull's import, on one thread, takes 2.1-2.5 s of it: SQLite's inserts into the
// two indexes keyed by random ids (the events' ids, the tasks' ids) and the commits
// that write back every index page a run of pages touched, about half of it in SQLite
// itself and a fifth in the kernel's writes. The push is held by the fake server: the
// raw posting of the same request bodies to it takes 2.3-2.8 s (its JSON parsing and
// its set of ids), and the push through the host is 1.3 times that.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_store_log.h"
#include "peer_timing.h"
#include "realistic_tasks.h"
#include "started_host.h"
#include "store/event_append.h"
#include "store/registry.h"
#include "store/sync_exchange.h"
#include "store/task_projection.h"
#include "store/task_text_index.h"
#include "support/fake_cloud_server.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "sync/sync_cycle.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

constexpr int kTasks = 25'000;
constexpr int kRenames = 3;
constexpr int kEvents = kTasks * (1 + kRenames);
constexpr double kTargetEventsPerSecond = 50'000;
constexpr int kRuns = 3;
constexpr auto kStatusPoll = std::chrono::milliseconds(2);
constexpr auto kSyncTimeLimit = std::chrono::minutes(3);

// The cloud project's events as another installation made them: task after task, each
// its creation and three renames a millisecond apart, with random ids as every
// installation makes them.
std::vector<Event> cloud_events(const std::string& replica_id) {
  std::vector<Event> events;
  events.reserve(kEvents);
  std::int64_t wall = 1'700'000'000'000;
  for (int task = 0; task < kTasks; ++task) {
    const std::string task_id = new_uuid();
    for (int step = 0; step <= kRenames; ++step, ++wall) {
      const std::string title = "Show the sync status in the header, take " + std::to_string(task) + "." +
                                std::to_string(step);
      EventPayload payload = step == 0 ? EventPayload(TaskCreated{task + 1, title, std::nullopt})
                                       : EventPayload(TitleChanged{title});
      events.push_back(Event{new_uuid(), task_id, step + 1, Hlc{wall, 0}, replica_id, Actor::user(), wall,
                             std::move(payload)});
    }
  }
  return events;
}

// An event in the form a pull answers it.
nlohmann::json pulled_form(const Event& event) {
  return {{"id", event.id},
          {"taskId", event.task_id},
          {"seq", event.seq},
          {"hlcWall", event.hlc.wall},
          {"hlcCounter", event.hlc.counter},
          {"replicaId", event.replica_id},
          {"actorKind", "user"},
          {"actorId", nullptr},
          {"eventType", std::string(event_type_name(event.payload))},
          {"payload", event_payload_to_json(event.payload)},
          {"timestamp", event.timestamp}};
}

// A registered project whose store holds `events` as its own (stamped by its replica),
// written straight into the store with the projection folded after; its id.
Result<std::string> project_holding(Registry& registry, const std::string& key, std::vector<Event> events) {
  const Project project = CORVANITE_TRY(registry.insert_project("Sync " + key, key, {}, 1));
  if (events.empty()) return project.id;
  ProjectStore store = CORVANITE_TRY(open_project_store(project.id));
  {
    Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
    EventRowWriter rows = CORVANITE_TRY(EventRowWriter::prepare(store, DuplicateEventId::Fail));
    for (Event& event : events) {
      event.replica_id = store.replica_id();
      CORVANITE_TRY(rows.store(event, event_payload_to_json(event.payload)));
    }
    CORVANITE_TRY(transaction.commit());
  }
  CORVANITE_TRY(rebuild_task_state(store));
  return project.id;
}

// The bodies of the push requests a project holding `events` sends, in order.
std::vector<std::string> push_bodies_of(std::vector<Event> events) { return write_push_requests(std::move(events)); }

// Raw transfers to and from the fake server on one kept-alive connection, as fast as
// the loopback and the server allow: nothing is parsed or stored on this side.
class RawCloudClient {
 public:
  explicit RawCloudClient(const std::string& url) : client_(url) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
  }

  // Every page of the cloud project's events after the zero cursor; false on failure.
  bool fetch_pages(const std::string& cloud_project, std::size_t& bytes) {
    std::string query = "?limit=" + std::to_string(kPullPageSize);
    while (true) {
      auto reply = client_.Get("/projects/" + cloud_project + "/events/pull" + query, headers_);
      if (!reply || reply->status != 200) return false;
      bytes += reply->body.size();
      // The cursor of the next page is the page's last event; the page is not parsed.
      const auto last = reply->body.rfind(R"({"actorId")");
      if (reply->body.ends_with(R"("hasMore":false})") || last == std::string::npos) return true;
      const auto page_end = nlohmann::json::parse(reply->body.substr(last, reply->body.rfind(']') - last));
      query = "?afterHlcWall=" + std::to_string(page_end["hlcWall"].get<std::int64_t>()) +
              "&afterHlcCounter=" + std::to_string(page_end["hlcCounter"].get<std::int64_t>()) +
              "&afterReplicaId=" + page_end["replicaId"].get<std::string>() +
              "&afterId=" + page_end["id"].get<std::string>() + "&limit=" + std::to_string(kPullPageSize);
    }
  }

  // The time of one such fetch, into `into`, its bytes into `bytes`; false on failure.
  bool time_fetch_pages(const std::string& cloud_project, std::vector<double>& into, std::size_t& bytes) {
    bool fetched = true;
    into.push_back(bench::time_ms([&] { fetched = fetch_pages(cloud_project, bytes); }));
    return fetched;
  }

  bool post_bodies(const std::string& cloud_project, const std::vector<std::string>& bodies, std::size_t& bytes) {
    for (const std::string& body : bodies) {
      auto reply = client_.Post("/projects/" + cloud_project + "/events/push", headers_, body, "application/json");
      if (!reply || reply->status != 200) return false;
      bytes += body.size();
    }
    return true;
  }

 private:
  httplib::Client client_;
  const httplib::Headers headers_ = {
      {"Authorization", std::string("Bearer ") + testing::FakeCloudServer::kToken}};
};

// The host's side: commands through /api/invoke on one kept-alive connection.
class HostCommands {
 public:
  explicit HostCommands(int port) : client_(port) {}

  std::optional<std::string> invoke(const nlohmann::json& command) { return client_.invoke(command); }

  // enable_cloud_sync of the project to the cloud project, then get_sync_status until
  // it says synced: the milliseconds in between, or none (see failure()).
  std::optional<double> time_first_sync(const std::string& project_id, const std::string& server_url,
                                        const std::string& cloud_project) {
    const nlohmann::json status = {{"cmd", "get_sync_status"}, {"args", {{"projectId", project_id}}}};
    bool synced = false;
    const double ms = bench::time_ms([&] {
      if (!invoke({{"cmd", "enable_cloud_sync"},
                   {"args",
                    {{"projectId", project_id},
                     {"serverUrl", server_url},
                     {"token", testing::FakeCloudServer::kToken},
                     {"cloudProjectId", cloud_project}}}})) {
        return;
      }
      const auto until = std::chrono::steady_clock::now() + kSyncTimeLimit;
      while (std::chrono::steady_clock::now() < until) {
        const std::optional<std::string> reply = invoke(status);
        if (!reply) return;
        if (reply->find(R"("status":"synced")") != std::string::npos) {
          synced = true;
          return;
        }
        if (reply->find(R"("status":"syncing")") == std::string::npos) {
          client_.fail("the sync ended with " + *reply);
          return;
        }
        std::this_thread::sleep_for(kStatusPoll);
      }
      client_.fail("not synced within the time limit");
    });
    // The engine stops, so that its later cycles do not run beside the next figure.
    if (synced && !invoke({{"cmd", "disable_cloud_sync"}, {"args", {{"projectId", project_id}}}})) return std::nullopt;
    return synced ? std::optional<double>(ms) : std::nullopt;
  }

  const std::string& failure() const { return client_.failure(); }

 private:
  bench::HostCommandClient client_;
};

constexpr long kTmpfsMagic = 0x01021994;

bool on_tmpfs(const std::filesystem::path& folder) {
  struct statfs info {};
  return ::statfs(folder.c_str(), &info) == 0 && static_cast<long>(info.f_type) == kTmpfsMagic;
}

// What the first pull's figure leaves out, printed beside it.
constexpr const char* kFirstPullLeavesOut =
    "leaves out: a page drawing the pulled tasks (none is connected), the engine's later cycles, "
    "the copy of the log into the store file once the pull is over (the copies beside it and the commits' "
    "flushes are in), the network (the server is on the loopback); fake_server_ms is the fake server's "
    "handlers' share of the pull (run on its threads beside the client's)";

// The figure, its peer's, the ratio and the target, as events per second.
void report(benchmark::State& state, const std::vector<double>& sync_ms, const std::vector<double>& peer_ms) {
  bench::report_beside_peer(state, "sync", sync_ms, "raw_transfer", peer_ms);
  const double median_ms = bench::median(sync_ms);
  if (median_ms > 0.0) state.counters["events_per_s"] = kEvents / (median_ms / 1e3);
  if (bench::median(peer_ms) > 0.0) state.counters["raw_events_per_s"] = kEvents / (bench::median(peer_ms) / 1e3);
  state.counters["target_events_per_s"] = kTargetEventsPerSecond;
}

// kRuns registered projects whose stores hold nothing, keyed `prefix` and a letter.
Result<std::vector<std::string>> empty_projects(const std::filesystem::path& data, const std::string& prefix) {
  testing::ScopedEnv env;
  env.set("CORVANITE_DATA_DIR", data.string());
  Registry registry = CORVANITE_TRY(open_registry());
  std::vector<std::string> projects;
  for (int run = 0; run < kRuns; ++run) {
    projects.push_back(CORVANITE_TRY(project_holding(registry, prefix + static_cast<char>('A' + run), {})));
  }
  return projects;
}

void BM_SyncFirstPullThroughHost(benchmark::State& state) {
  testing::TempFolder root;
  if (on_tmpfs(root.path())) return state.SkipWithError("the temporary folder is on tmpfs, where a flush costs nothing");
  testing::FakeCloudServer cloud;
  const std::string cloud_project = "pull-cloud";
  cloud.add_project(cloud_project, "Sync", "SYN");
  for (const Event& event : cloud_events(new_uuid())) cloud.add_event(cloud_project, pulled_form(event));
  auto registered = empty_projects(root.path() / "data", "PL");
  if (!registered) return state.SkipWithError(registered.error().message().c_str());
  const std::vector<std::string> projects = std::move(*registered);
  bench::StartedHost host(root.path());
  if (host.port() == 0) return state.SkipWithError(("the host did not start: " + host.error_output()).c_str());
  HostCommands commands(host.port());
  RawCloudClient raw(cloud.url());
  std::vector<double> sync_ms, peer_ms, server_ms;
  std::size_t bytes = 0;
  const std::string pull_route = "GET /projects/" + cloud_project + "/events/pull";
  for (auto _ : state) {
    for (const std::string& project : projects) {
      const auto served_before = cloud.handling_time(pull_route);
      const std::optional<double> ms = commands.time_first_sync(project, cloud.url(), cloud_project);
      if (!ms) return state.SkipWithError(commands.failure().c_str());
      sync_ms.push_back(*ms);
      server_ms.push_back(std::chrono::duration<double, std::milli>(cloud.handling_time(pull_route) - served_before).count());
      bytes = 0;
      if (!raw.time_fetch_pages(cloud_project, peer_ms, bytes)) return state.SkipWithError("the raw transfer failed");
    }
    state.SetIterationTime(bench::median(sync_ms) / 1e3);
  }
  report(state, sync_ms, peer_ms);
  state.counters["pulled_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["fake_server_ms"] = bench::median(server_ms);
  state.SetLabel(kFirstPullLeavesOut);
}
BENCHMARK(BM_SyncFirstPullThroughHost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

constexpr int kRealisticTasks = 20'000;
constexpr auto kIndexPoll = std::chrono::milliseconds(20);

// Whether the project's search index holds every text of its log, read from a
// connection of the benchmark's own; none when the store does not read.
std::optional<bool> index_is_whole(const std::filesystem::path& data, const std::string& project_id) {
  auto db = Database::open(data / "projects" / project_id / "corvanite.db", OpenMode::ReadOnly);
  if (!db) return std::nullopt;
  auto whole = task_text_index_is_whole(*db);
  return whole ? std::optional<bool>(*whole) : std::nullopt;
}

// The first pull of realistic tasks (bench/realistic_tasks.h, 180,000 events) through
// the host, as BM_SyncFirstPullThroughHost times it, beside the raw transfer of its
// pages; and after it, how long until the search index holds every pulled text (its
// catch-up runs off the pull, on a thread of its own). Run with CORVANITE_BIN naming
// an earlier build to time that one's pull in the same way.
void BM_RealisticFirstPullThroughHost(benchmark::State& state) {
  testing::TempFolder root;
  if (on_tmpfs(root.path())) return state.SkipWithError("the temporary folder is on tmpfs, where a flush costs nothing");
  testing::FakeCloudServer cloud;
  const std::string cloud_project = "realistic-cloud";
  cloud.add_project(cloud_project, "Sync", "SYN");
  for (const Event& event : bench::realistic_task_events(kRealisticTasks, new_uuid())) {
    cloud.add_event(cloud_project, pulled_form(event));
  }
  const std::filesystem::path data = root.path() / "data";
  auto registered = empty_projects(data, "PR");
  if (!registered) return state.SkipWithError(registered.error().message().c_str());
  const std::vector<std::string> projects = std::move(*registered);
  bench::StartedHost host(root.path());
  if (host.port() == 0) return state.SkipWithError(("the host did not start: " + host.error_output()).c_str());
  HostCommands commands(host.port());
  RawCloudClient raw(cloud.url());
  std::vector<double> sync_ms, peer_ms, index_ms;
  for (auto _ : state) {
    for (const std::string& project : projects) {
      const auto started = std::chrono::steady_clock::now();
      const std::optional<double> ms = commands.time_first_sync(project, cloud.url(), cloud_project);
      if (!ms) return state.SkipWithError(commands.failure().c_str());
      sync_ms.push_back(*ms);
      const auto until = std::chrono::steady_clock::now() + kSyncTimeLimit;
      while (index_is_whole(data, project) != true && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kIndexPoll);
      }
      if (index_is_whole(data, project) != true) return state.SkipWithError("the index was not whole in time");
      index_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() -
                         *ms);
      std::size_t bytes = 0;
      if (!raw.time_fetch_pages(cloud_project, peer_ms, bytes)) return state.SkipWithError("the raw transfer failed");
    }
    state.SetIterationTime(bench::median(sync_ms) / 1e3);
  }
  bench::report_beside_peer(state, "sync", sync_ms, "raw_transfer", peer_ms);
  state.counters["index_whole_after_sync_median_ms"] = bench::median(index_ms);
  state.counters["events"] = kRealisticTasks * bench::kRealisticEventsPerTask;
  bench::report_load(state);
  state.SetLabel(kFirstPullLeavesOut);
}
BENCHMARK(BM_RealisticFirstPullThroughHost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

constexpr int kQuietEdits = 40;
constexpr double kEditTargetMs = 100.0;

// The cloud project's events, and the id of the task its last event belongs to:
// once that task is in the store, the first pull has imported everything.
struct CloudProject {
  std::vector<Event> events;
  std::string last_task_id;
};

CloudProject cloud_project_of_events() {
  CloudProject cloud{cloud_events(new_uuid()), {}};
  cloud.last_task_id = cloud.events.back().task_id;
  return cloud;
}

// The user's edit of a task while its project's first pull imports (the same cloud
// project of 100,000 events), beside the same edit of the same project with no pull:
// set_title through the host, one every `gap` ms (the argument: 0, one after another,
// as a script of the user's would; 200, about as often as a user saves a field while
// typing, seldom enough that the import's transaction between them grows), each timed from its call to its
// answer, until the pull's last task has arrived (looked for every kStatusPoll). The
// edit's wait is the slowest edit during the pull less the median edit with none; the
// target is 100 ms, and edits_past_target counts the edits whose wait is past it.
// Beside it, the pull's own figure with the edits going on (from enable_cloud_sync to
// the last task there), against the pull's target.
void BM_SyncEditDuringFirstPull(benchmark::State& state) {
  const auto gap = std::chrono::milliseconds(state.range(0));
  testing::TempFolder root;
  if (on_tmpfs(root.path())) return state.SkipWithError("the temporary folder is on tmpfs, where a flush costs nothing");
  testing::FakeCloudServer cloud;
  const std::string cloud_project = "edit-cloud";
  cloud.add_project(cloud_project, "Sync", "SYN");
  const CloudProject pulled = cloud_project_of_events();
  for (const Event& event : pulled.events) cloud.add_event(cloud_project, pulled_form(event));
  std::vector<std::pair<std::string, std::string>> projects;  // project id, its task's id
  {
    testing::ScopedEnv env;
    env.set("CORVANITE_DATA_DIR", (root.path() / "data").string());
    auto registry = open_registry();
    if (!registry) return state.SkipWithError(registry.error().message().c_str());
    for (int run = 0; run < kRuns; ++run) {
      const std::string task_id = new_uuid();
      const Event created{new_uuid(), task_id, 1, Hlc{1'600'000'000'000, 0}, "", Actor::user(), 1'600'000'000'000,
                          TaskCreated{1, "Edited during the pull", std::nullopt}};
      auto project = project_holding(*registry, "PE" + std::string(1, static_cast<char>('A' + run)), {created});
      if (!project) return state.SkipWithError(project.error().message().c_str());
      projects.emplace_back(std::move(*project), task_id);
    }
  }
  bench::StartedHost host(root.path());
  if (host.port() == 0) return state.SkipWithError(("the host did not start: " + host.error_output()).c_str());
  HostCommands commands(host.port());
  std::vector<double> quiet_ms, during_ms, pull_ms;
  int edit = 0;
  const auto timed_edit = [&](const std::string& project, const std::string& task, std::vector<double>& into) {
    const nlohmann::json call = {
        {"cmd", "set_title"},
        {"args", {{"projectId", project}, {"taskId", task}, {"title", "Edited, take " + std::to_string(++edit)}}}};
    bool done = false;
    into.push_back(bench::time_ms([&] { done = commands.invoke(call).has_value(); }));
    return done;
  };
  for (auto _ : state) {
    for (const auto& [project, task] : projects) {
      for (int quiet = 0; quiet < kQuietEdits; ++quiet) {
        if (!timed_edit(project, task, quiet_ms)) return state.SkipWithError(commands.failure().c_str());
      }
      const nlohmann::json last_task = {{"cmd", "get_task"},
                                        {"args", {{"projectId", project}, {"taskId", pulled.last_task_id}}}};
      bool arrived = false;
      const auto started = std::chrono::steady_clock::now();
      pull_ms.push_back(bench::time_ms([&] {
        if (!commands.invoke({{"cmd", "enable_cloud_sync"},
                              {"args",
                               {{"projectId", project},
                                {"serverUrl", cloud.url()},
                                {"token", testing::FakeCloudServer::kToken},
                                {"cloudProjectId", cloud_project}}}})) {
          return;
        }
        auto next_edit = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - started < kSyncTimeLimit) {
          if (std::chrono::steady_clock::now() >= next_edit) {
            if (!timed_edit(project, task, during_ms)) return;
            next_edit = std::chrono::steady_clock::now() + gap;
          }
          // A task that has not arrived is an error answer, which is what is waited on.
          if ((arrived = commands.invoke(last_task).has_value())) return;
          std::this_thread::sleep_for(kStatusPoll);
        }
      }));
      if (!arrived) return state.SkipWithError(("the pull did not end: " + commands.failure()).c_str());
      // The engine's later cycles (the edits woke it) end before the next figure.
      if (!commands.invoke({{"cmd", "disable_cloud_sync"}, {"args", {{"projectId", project}}}})) {
        return state.SkipWithError(commands.failure().c_str());
      }
    }
    state.SetIterationTime(bench::median(during_ms) / 1e3);
  }
  bench::report_edit_waits(state, "pull", quiet_ms, during_ms, kEditTargetMs);
  if (bench::median(pull_ms) > 0.0) state.counters["pull_events_per_s"] = kEvents / (bench::median(pull_ms) / 1e3);
  state.counters["target_events_per_s"] = kTargetEventsPerSecond;
}
BENCHMARK(BM_SyncEditDuringFirstPull)
    ->ArgName("gap_ms")
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_SyncFirstPushThroughHost(benchmark::State& state) {
  testing::TempFolder root;
  if (on_tmpfs(root.path())) return state.SkipWithError("the temporary folder is on tmpfs, where a flush costs nothing");
  testing::FakeCloudServer cloud;
  const std::vector<Event> events = cloud_events("");
  std::vector<std::string> projects;
  std::vector<std::string> bodies;
  {
    testing::ScopedEnv env;
    env.set("CORVANITE_DATA_DIR", (root.path() / "data").string());
    auto registry = open_registry();
    if (!registry) return state.SkipWithError(registry.error().message().c_str());
    for (int run = 0; run < kRuns; ++run) {
      auto project = project_holding(*registry, "PS" + std::string(1, static_cast<char>('A' + run)), events);
      if (!project) return state.SkipWithError(project.error().message().c_str());
      projects.push_back(std::move(*project));
    }
    auto store = open_project_store(projects.front());
    if (!store) return state.SkipWithError(store.error().message().c_str());
    auto stored = events_after_cursor(*store, SyncCursor{}, kEvents);
    if (!stored) return state.SkipWithError(stored.error().message().c_str());
    bodies = push_bodies_of(std::move(*stored));
  }
  bench::StartedHost host(root.path());
  if (host.port() == 0) return state.SkipWithError(("the host did not start: " + host.error_output()).c_str());
  HostCommands commands(host.port());
  RawCloudClient raw(cloud.url());
  std::vector<double> sync_ms, peer_ms;
  int targets = 0;
  const auto empty_cloud_project = [&] {
    const std::string id = "push-cloud-" + std::to_string(++targets);
    cloud.add_project(id, "Sync", "SYN");
    return id;
  };
  for (auto _ : state) {
    for (const std::string& project : projects) {
      const std::optional<double> ms = commands.time_first_sync(project, cloud.url(), empty_cloud_project());
      if (!ms) return state.SkipWithError(commands.failure().c_str());
      sync_ms.push_back(*ms);
      const std::string peer_target = empty_cloud_project();
      std::size_t bytes = 0;
      bool sent = true;
      peer_ms.push_back(bench::time_ms(
          [&] { sent = raw.post_bodies(peer_target, bodies, bytes) && raw.fetch_pages(peer_target, bytes); }));
      if (!sent) return state.SkipWithError("the raw transfer failed");
    }
    state.SetIterationTime(bench::median(sync_ms) / 1e3);
  }
  report(state, sync_ms, peer_ms);
}
BENCHMARK(BM_SyncFirstPushThroughHost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

constexpr int kLargeTasks = 100'000;  // as many as a project holds (kMaxProjectTasks)
constexpr int kLargeEventsPerTask = 10;

// The size of the regular files under `folder`, in MB.
double folder_mb(const std::filesystem::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return static_cast<double>(bytes) / 1e6;
}

// What a large first pull leaves in the data folder: 1,000,000 events of 100,000
// tasks (each created and renamed nine times) pulled through the host into a project
// that holds none, the data folder's growth once the sync is over (the store file and
// its write-ahead log apart) beside its peer in the same run, the bytes the pull
// brought over the loopback.
void BM_DataFolderAfterLargePull(benchmark::State& state) {
  testing::TempFolder root;
  if (on_tmpfs(root.path())) return state.SkipWithError("the temporary folder is on tmpfs, where a flush costs nothing");
  testing::FakeCloudServer cloud;
  const std::string cloud_project = "large-cloud";
  cloud.add_project(cloud_project, "Sync", "SYN");
  {
    std::int64_t wall = 1'700'000'000'000;
    const std::string replica_id = new_uuid();
    for (int task = 0; task < kLargeTasks; ++task) {
      const std::string task_id = new_uuid();
      for (int step = 0; step < kLargeEventsPerTask; ++step, ++wall) {
        const std::string title = "Show the sync status in the header, take " + std::to_string(task) + "." +
                                  std::to_string(step);
        EventPayload payload = step == 0 ? EventPayload(TaskCreated{task + 1, title, std::nullopt})
                                         : EventPayload(TitleChanged{title});
        cloud.add_event(cloud_project, pulled_form(Event{new_uuid(), task_id, step + 1, Hlc{wall, 0}, replica_id,
                                                         Actor::user(), wall, std::move(payload)}));
      }
    }
  }
  std::string project;
  {
    testing::ScopedEnv env;
    env.set("CORVANITE_DATA_DIR", (root.path() / "data").string());
    auto registry = open_registry();
    if (!registry) return state.SkipWithError(registry.error().message().c_str());
    auto made = project_holding(*registry, "LRG", {});
    if (!made) return state.SkipWithError(made.error().message().c_str());
    project = std::move(*made);
  }
  bench::StartedHost host(root.path());
  if (host.port() == 0) return state.SkipWithError(("the host did not start: " + host.error_output()).c_str());
  HostCommands commands(host.port());
  RawCloudClient raw(cloud.url());
  const std::filesystem::path data = root.path() / "data";
  const std::filesystem::path store = data / "projects" / project / "corvanite.db";
  const double before_mb = folder_mb(data);
  std::vector<double> sync_ms;
  for (auto _ : state) {
    const std::optional<double> ms = commands.time_first_sync(project, cloud.url(), cloud_project);
    if (!ms) return state.SkipWithError(commands.failure().c_str());
    sync_ms.push_back(*ms);
    state.SetIterationTime(*ms / 1e3);
  }
  std::size_t pulled_bytes = 0;
  if (!raw.fetch_pages(cloud_project, pulled_bytes)) return state.SkipWithError("the raw transfer failed");
  const auto file_mb = [](const std::filesystem::path& file) {
    return std::filesystem::exists(file) ? static_cast<double>(std::filesystem::file_size(file)) / 1e6 : 0.0;
  };
  const double grown_mb = folder_mb(data) - before_mb;
  const double pulled_mb = static_cast<double>(pulled_bytes) / 1e6;
  state.counters["data_folder_grown_mb"] = grown_mb;
  state.counters["store_file_mb"] = file_mb(store);
  state.counters["write_ahead_log_mb"] = file_mb(store.string() + "-wal");
  state.counters["pulled_mb"] = pulled_mb;
  state.counters["grown_over_pulled"] = pulled_mb > 0.0 ? grown_mb / pulled_mb : 0.0;
  state.counters["pull_ms"] = bench::median(sync_ms);
  state.SetLabel("peer: pulled_mb, the bytes of the same pages fetched raw over the loopback");
}
BENCHMARK(BM_DataFolderAfterLargePull)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace corvanite
