// The sync cycle against the fake cloud server on loopback, over a cloud project of
// 100,000 events (1,000 tasks of 100 events, about 39 MB as pulled):
//   BM_SyncFullWalkOfKnownEvents    the full walk a cycle makes at engine start and
//                                   every 30 minutes: 100 pages, nothing imported
//   BM_SyncFirstPullOfNewEvents     the first cycle of a project that holds none of them
//   BM_SyncFirstPush                the push of a project holding all of them to an empty
//                                   cloud project: 1,000 requests of 100
// beside their peers in the same run:
//   BM_SyncRawPagesPeer             the same 100 pages' bytes served raw from memory by a
//                                   loopback server, fetched on one kept connection
//   BM_SyncPullPagesOnly            the walk's 100 page requests, read but not imported
//   BM_SyncCycleAfterCursor         the 10-second cycle when nothing is new
//   BM_SyncRawPushPeer              the first push's 1,000 request bodies posted raw on
//                                   one kept connection to a loopback server that
//                                   reads and discards them
//   BM_SyncPushSteps                the first push's steps one after another, each
//                                   timed alone: store reads, encoding, requests,
//                                   cursor saves
// Targets: the first pull and the first push at 50% of the raw peer's rate, or 50,000
// events per second where the database is the limit. The server's side (building and
// sending the pages, storing what is pushed) is inside every figure but the peers';
// `server_ms` shows the fake server's time on the pushes apart (from each request's
// headers read to its reply written).
// What these leave out: they call the cycle in the benchmark's process, not through
// the browser host's commands, so the engine's start, its status and the host's
// threads are not in them; their tasks hold 100 events each, so a first pull folds
// 1,000 tasks where a project of small tasks folds many more. The figures the user
// meets are sync_host_bench.cc's.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "peer_timing.h"
#include "platform/http_client.h"

#include "store/project_store.h"
#include "store/registry.h"
#include "store/sync_exchange.h"
#include "support/loopback_serving.h"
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
  testing::FakeCloudServer& cloud() { return cloud_; }

  // A new project linked to `cloud_project` (the bench's by default), holding nothing yet.
  std::string new_linked_project(const std::string& cloud_project = kCloudProject) {
    auto registry = open_registry();
    if (!registry) return {};
    const std::string key = "BEN" + std::string(1, static_cast<char>('A' + projects_ / 26)) +
                            std::string(1, static_cast<char>('A' + projects_ % 26));
    ++projects_;
    auto project = registry->insert_project("Bench", key, {}, 1);
    if (!project || !registry->save_cloud_link(project->id, cloud_project, cloud_.url(), kToken)) return {};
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
      const PulledEvent& last = std::get<PulledEvent>(page->events.back());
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
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(kEvents) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncFirstPullOfNewEvents)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The pages of the walk as the fake server sends them, fetched once.
std::vector<std::string> page_bodies(const std::string& server_url) {
  httplib::Client client(server_url);
  client.set_keep_alive(true);
  const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + testing::FakeCloudServer::kToken}};
  std::vector<std::string> bodies;
  std::string query = "?limit=" + std::to_string(kPullPageSize);
  while (true) {
    auto reply = client.Get("/projects/" + std::string(kCloudProject) + "/events/pull" + query, headers);
    if (!reply || reply->status != 200) return {};
    const auto page = nlohmann::json::parse(reply->body);
    bodies.push_back(std::move(reply->body));
    if (!page["hasMore"].get<bool>()) return bodies;
    const auto& last = page["events"].back();
    query = "?afterHlcWall=" + std::to_string(last["hlcWall"].get<std::int64_t>()) +
            "&afterHlcCounter=" + std::to_string(last["hlcCounter"].get<std::int64_t>()) +
            "&afterReplicaId=" + last["replicaId"].get<std::string>() + "&afterId=" + last["id"].get<std::string>() +
            "&limit=" + std::to_string(kPullPageSize);
  }
}

void BM_SyncRawPagesPeer(benchmark::State& state) {
  BenchSync* bench = bench_sync(state);
  if (bench == nullptr) return;
  const std::vector<std::string> bodies = page_bodies(bench->cloud().url());
  if (bodies.empty()) return state.SkipWithError("cannot read the pages");
  httplib::Server raw;
  raw.set_tcp_nodelay(true);  // as the fake server and a real one reply
  raw.Get(R"(/page/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    response.set_content(bodies.at(std::stoul(request.matches[1])), "application/json; charset=utf-8");
  });
  testing::LoopbackServing serving(raw);
  httplib::Client client(serving.origin());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t page = 0; page < bodies.size(); ++page) {
      auto reply = client.Get("/page/" + std::to_string(page));
      if (!reply || reply->status != 200) return state.SkipWithError("the raw page failed");
      bytes += reply->body.size();
    }
  }
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(kEvents) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncRawPagesPeer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The bench's events as another installation's, stored in a project of their own.
Result<void> store_all_events(const std::string& project) {
  ProjectStore store = CORVANITE_TRY(open_project_store(project));
  for (int first = 0; first < kTasks; first += 10) {
    std::vector<Event> events;
    for (int task = first; task < first + 10; ++task) {
      for (int seq = 1; seq <= kEventsPerTask; ++seq) {
        const nlohmann::json pulled = pulled_event(task, seq);
        const auto payload = read_event_payload(pulled["payload"].get<std::string>());
        if (!payload) return std::unexpected(Error::other("unreadable bench payload"));
        events.push_back(Event{pulled["id"].get<std::string>(), pulled["taskId"].get<std::string>(), seq, Hlc{pulled["hlcWall"].get<std::int64_t>(), 0},
                               "elsewhere", Actor::user(), pulled["timestamp"].get<std::int64_t>(), *payload});
      }
    }
    CORVANITE_TRY(import_remote_events(store, events));
  }
  return {};
}

std::string push_route(const std::string& cloud_project) {
  return "POST /projects/" + cloud_project + "/events/push";
}

// A new empty cloud project to push to.
std::string new_push_target(BenchSync& bench) {
  static int pushes = 0;
  const std::string cloud_project = "bench-push-" + std::to_string(++pushes);
  bench.cloud().add_project(cloud_project, "Bench push", "BPU");
  return cloud_project;
}

double milliseconds(std::chrono::nanoseconds time) { return std::chrono::duration<double, std::milli>(time).count(); }

void BM_SyncFirstPush(benchmark::State& state) {
  BenchSync* bench = bench_sync(state);
  if (bench == nullptr) return;
  double server_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string cloud_project = new_push_target(*bench);
    const std::string project = bench->new_linked_project(cloud_project);
    if (project.empty() || !store_all_events(project)) return state.SkipWithError("cannot fill the project");
    state.ResumeTiming();
    if (!push_new_events(bench->transport(), project, cloud_project)) return state.SkipWithError("the push failed");
    server_ms += milliseconds(bench->cloud().handling_time(push_route(cloud_project)));
  }
  state.counters["server_ms"] = benchmark::Counter(server_ms, benchmark::Counter::kAvgIterations);
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(kEvents) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncFirstPush)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A project holding the bench's events, filled on first use.
const std::string& filled_project(BenchSync& bench) {
  static const std::string project = [&] {
    const std::string made = bench.new_linked_project(new_push_target(bench));
    return !made.empty() && store_all_events(made) ? made : std::string();
  }();
  return project;
}

// The first push's pages as the store reads them.
std::vector<std::vector<Event>> read_push_pages(const std::string& project) {
  std::vector<std::vector<Event>> pages;
  auto store = open_project_store(project);
  if (!store) return pages;
  SyncCursor cursor;
  while (true) {
    auto page = events_after_cursor(*store, cursor, kPushPageSize);
    if (!page || page->empty()) return pages;
    const Event& last = page->back();
    cursor = {last.hlc.wall, last.hlc.counter, last.replica_id, last.id};
    pages.push_back(std::move(*page));
  }
}

// The request bodies of the pages, as the push writes them.
std::vector<std::string> push_bodies(std::vector<std::vector<Event>> pages) {
  std::vector<std::string> bodies;
  for (std::vector<Event>& page : pages) {
    for (std::string& body : write_push_requests(std::move(page))) bodies.push_back(std::move(body));
  }
  return bodies;
}

void BM_SyncRawPushPeer(benchmark::State& state) {
  BenchSync* bench = bench_sync(state);
  if (bench == nullptr) return;
  const std::string& project = filled_project(*bench);
  if (project.empty()) return state.SkipWithError("cannot fill the project");
  const std::vector<std::string> bodies = push_bodies(read_push_pages(project));
  httplib::Server raw;
  raw.set_tcp_nodelay(true);
  raw.set_keep_alive_max_count(100'000);
  raw.Post("/push", [](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& read) {
    read([](const char*, std::size_t) { return true; });
    response.set_content(R"({"inserted":0})", "application/json; charset=utf-8");
  });
  testing::LoopbackServing serving(raw);
  httplib::Client client(serving.origin());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& body : bodies) {
      auto reply = client.Post("/push", body, "application/json");
      if (!reply || reply->status != 200) return state.SkipWithError("the raw push failed");
      bytes += body.size();
    }
  }
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(kEvents) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncRawPushPeer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Where the first push's time goes: each step over all 100,000 events, timed alone
// (the push itself may overlap them). Requests are the prepared bodies sent on the
// push's own kind of kept session, to a new empty cloud project each time.
void BM_SyncPushSteps(benchmark::State& state) {
  BenchSync* bench = bench_sync(state);
  if (bench == nullptr) return;
  const std::string& project = filled_project(*bench);
  if (project.empty()) return state.SkipWithError("cannot fill the project");
  HttpSession session;
  std::vector<double> reads, encoding, requests, server, saves;
  for (auto _ : state) {
    std::vector<std::vector<Event>> pages;
    reads.push_back(bench::time_ms([&] { pages = read_push_pages(project); }));
    std::vector<SyncCursor> cursors;
    for (const std::vector<Event>& page : pages) {
      const Event& last = page.back();
      cursors.push_back({last.hlc.wall, last.hlc.counter, last.replica_id, last.id});
    }
    std::vector<std::string> bodies;
    encoding.push_back(bench::time_ms([&] { bodies = push_bodies(std::move(pages)); }));
    const std::string cloud_project = new_push_target(*bench);
    bool sent = true;
    requests.push_back(bench::time_ms([&] {
      for (std::string& body : bodies) {
        HttpRequest request{"POST", bench->cloud().url() + "/projects/" + cloud_project + "/events/push",
                            {{"Authorization", std::string("Bearer ") + testing::FakeCloudServer::kToken},
                             {"Content-Type", "application/json"}},
                            std::move(body)};
        auto reply = session.send(request);
        sent = sent && reply && reply->status == 200;
      }
    }));
    if (!sent) return state.SkipWithError("a push request failed");
    server.push_back(milliseconds(bench->cloud().handling_time(push_route(cloud_project))));
    saves.push_back(bench::time_ms([&] {
      for (const SyncCursor& cursor : cursors) sent = sent && save_push_cursor(project, cursor);
    }));
    if (!sent) return state.SkipWithError("a cursor save failed");
  }
  state.counters["store_reads_ms"] = bench::median(reads);
  state.counters["encoding_ms"] = bench::median(encoding);
  state.counters["requests_ms"] = bench::median(requests);
  state.counters["server_ms"] = bench::median(server);
  state.counters["cursor_saves_ms"] = bench::median(saves);
}
BENCHMARK(BM_SyncPushSteps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace corvanite
