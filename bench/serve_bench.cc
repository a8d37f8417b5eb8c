// The browser host: one POST /api/invoke round trip of a trivial command over
// loopback, through the Host, Origin and token checks and the hop to the main thread
// and back, on a kept-alive connection (the median and 95th percentile); list_tasks
// of 50,000 tasks beside 5,000 through a started `corvanite --serve` (target: at most
// 11 times as long); an edit (set_title) through a started host, less the round trip
// of a command that does no store work, beside a bare SQLite insert and commit at
// the same durability in a file beside the host's data (target: at most 1.25 times
// as long); set_title and add_comment on tasks that hold what a task may beside the
// same on small tasks (target: at most twice as long); and the resident memory of a
// started host two seconds after its start (target: at most 25 MB).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_store_log.h"
#include "model/content_bounds.h"
#include "peer_timing.h"
#include "platform/serve/serve_host.h"
#include "started_host.h"
#include "store/registry.h"
#include "store/task_projection.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

class TrivialApp final : public HostedApp {
 public:
  void setup(Host&) override {}
  void dispatch(std::string, nlohmann::json, CommandReply reply) override { reply(true, "[]"); }
  void on_exit() override {}
};

void BM_ServeInvokeRoundTrip(benchmark::State& state) {
  TrivialApp app;
  ServeHost host(app, ServeOptions{.port = 0, .token = "bench-token"});
  if (!host.listen()) {
    state.SkipWithError("cannot listen on loopback");
    return;
  }
  std::thread main_thread([&] { host.run(); });

  httplib::Client client("127.0.0.1", host.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers do
  const httplib::Headers headers = {{"Authorization", "Bearer bench-token"},
                                    {"Origin", "http://127.0.0.1:" + std::to_string(host.port())}};
  const std::string body = R"({"cmd":"list_projects","args":{}})";
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto reply = client.Post("/api/invoke", headers, body, "application/json");
    const auto end = std::chrono::steady_clock::now();
    if (!reply || reply->status != 200) {
      state.SkipWithError("invoke failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  host.request_exit();
  client.stop();
  main_thread.join();

  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[micros.size() * 95 / 100];
  }
}
BENCHMARK(BM_ServeInvokeRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

using bench::kServeToken;
using bench::StartedHost;

// What the client of the benchmark keeps of a reply: its first bytes and its size.
struct ReplySummary {
  std::string head;  // the status line, the headers and the start of the body
  std::size_t bytes = 0;
};

// One POST /api/invoke on a connection of its own, read the way a browser reads a
// large reply, in big reads. The HTTP client libraries at hand read large bodies far
// slower than the host sends them, and keeping the body would add the client's own
// fresh memory to the figure, so only its start and size are kept. None on failure.
std::optional<ReplySummary> post_invoke(int port, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "POST /api/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + kServeToken +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body;
  ReplySummary reply;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    static std::vector<char> buffer(1 << 20);
    for (ssize_t got; (got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
      if (reply.head.size() < 4096) reply.head.append(buffer.data(), std::min<std::size_t>(4096, static_cast<std::size_t>(got)));
      reply.bytes += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  const auto body_start = reply.head.find("\r\n\r\n");
  if (!reply.head.starts_with("HTTP/1.1 200") || body_start == std::string::npos) return std::nullopt;
  reply.head.erase(0, body_start + 4);
  return reply;
}

constexpr int kFewTasks = 5'000;
constexpr int kManyTasks = 50'000;

std::string list_project_id(int tasks) { return "list-" + std::to_string(tasks); }

// A project of `count` top-level tasks spread over the states, with some priorities and
// labels (about 520 bytes of JSON each), written straight into its store.
Result<void> seed_list_project(int count) {
  ProjectStore store = CORVANITE_TRY(open_project_store(list_project_id(count)));
  {
    Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
    static const TaskState kStates[] = {TaskState::Backlog, TaskState::Todo, TaskState::InProgress,
                                        TaskState::InReview, TaskState::Done};
    static const char* const kLabels[] = {"frontend", "backend", "bug", "performance"};
    std::int64_t wall = 1'600'000'000'000;
    for (int task = 0; task < count; ++task) {
      std::vector<EventPayload> payloads = {
          TaskCreated{task + 1, "Make the " + std::string(kLabels[task % 4]) + " part of feature " +
                                    std::to_string(task % 97) + " handle case " + std::to_string(task),
                      std::nullopt},
          StateChanged{kStates[task % 5], std::nullopt}};
      if (task % 3 == 0) payloads.push_back(PriorityChanged{Priority::High});
      if (task % 4 == 0) payloads.push_back(LabelAdded{kLabels[task % 4]});
      CORVANITE_TRY(bench::store_task_log(store, "task-" + std::to_string(task), std::move(payloads), wall));
    }
    CORVANITE_TRY(transaction.commit());
  }
  return rebuild_task_state(store);
}

// Each iteration: list_tasks of the project of 50,000 tasks, then of the one of 5,000,
// both through one started host, from the request to the last byte of the reply.
void BM_ServeListTasks(benchmark::State& state) {
  testing::TempFolder root;
  {
    testing::ScopedEnv env;
    env.set("CORVANITE_DATA_DIR", (root.path() / "data").string());
    for (int count : {kFewTasks, kManyTasks}) {
      if (auto seeded = seed_list_project(count); !seeded) return state.SkipWithError(seeded.error().message().c_str());
    }
  }
  StartedHost host(root.path());
  if (host.port() == 0) return state.SkipWithError(("the host did not start: " + host.error_output()).c_str());
  std::size_t many_bytes = 0;
  const auto list = [&](int count) {
    const std::string body = R"({"cmd":"list_tasks","args":{"projectId":")" + list_project_id(count) + R"("}})";
    std::size_t bytes = 0;
    const double ms = bench::time_ms([&] {
      auto reply = post_invoke(host.port(), body);
      if (reply && reply->head.starts_with(R"({"ok":true)")) bytes = reply->bytes;
    });
    if (bytes == 0) state.SkipWithError("list_tasks failed");
    if (count == kManyTasks) many_bytes = bytes;
    return ms;
  };
  list(kManyTasks);  // the first reads of both files, not timed
  list(kFewTasks);
  std::vector<double> many_ms, few_ms;
  for (auto _ : state) {
    many_ms.push_back(list(kManyTasks));
    few_ms.push_back(list(kFewTasks));
    state.SetIterationTime(many_ms.back() / 1e3);
  }
  bench::report_beside_peer(state, "tasks_50000", many_ms, "tasks_5000", few_ms);
  state.counters["reply_mb_50000"] = static_cast<double>(many_bytes) / 1e6;
}
BENCHMARK(BM_ServeListTasks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

constexpr int kEditTasks = 2'000;
constexpr int kWarmUpEdits = 20;
constexpr int kTimedEdits = 300;
constexpr double kEditTargetRatio = 1.25;
constexpr long kTmpfsMagic = 0x01021994;

// A registered project named `name` whose tasks `fill` writes straight into its store
// in one transaction, its task rows then folded; its id.
Result<std::string> seed_project(std::string_view name, std::string_view key,
                                 const std::function<Result<void>(ProjectStore&)>& fill) {
  Registry registry = CORVANITE_TRY(open_registry());
  const Project project = CORVANITE_TRY(registry.insert_project(std::string(name), std::string(key), {}, 1));
  ProjectStore store = CORVANITE_TRY(open_project_store(project.id));
  {
    Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
    CORVANITE_TRY(fill(store));
    CORVANITE_TRY(transaction.commit());
  }
  CORVANITE_TRY(rebuild_task_state(store));
  return project.id;
}

// The project `seed` makes in a data folder under `root`, which must not be on tmpfs
// (where a flush costs nothing); else why the benchmark cannot run.
std::expected<std::string, std::string> seed_on_disk(const testing::TempFolder& root,
                                                     const std::function<Result<std::string>()>& seed) {
  struct statfs info {};
  if (::statfs(root.path().c_str(), &info) == 0 && static_cast<long>(info.f_type) == kTmpfsMagic) {
    return std::unexpected("the temporary folder is on tmpfs, where a flush costs nothing");
  }
  testing::ScopedEnv env;
  env.set("CORVANITE_DATA_DIR", (root.path() / "data").string());
  auto seeded = seed();
  if (!seeded) return std::unexpected(seeded.error().message());
  return std::move(*seeded);
}

// What an edit benchmark runs on: the project `seed` made (on disk), the peer file of
// the bare inserts, and a host started on the project's data.
struct EditSetup {
  std::string project_id;
  Database peer;
  std::unique_ptr<StartedHost> host;
};

std::expected<EditSetup, std::string> start_edits(const testing::TempFolder& root,
                                                  const std::function<Result<std::string>()>& seed) {
  auto seeded = seed_on_disk(root, seed);
  if (!seeded) return std::unexpected(seeded.error());
  auto peer = bench::open_bare_peer(root.path() / "bare-peer.db");
  if (!peer) return std::unexpected(peer.error().message());
  auto host = std::make_unique<StartedHost>(root.path());
  if (host->port() == 0) return std::unexpected("the host did not start: " + host->error_output());
  return EditSetup{std::move(*seeded), std::move(*peer), std::move(host)};
}

// The bare insert and commit, into the peer file, of the row of a set_title on
// `task_id` (take n); `failure` learns of one that fails.
void bare_insert(Database& peer, const std::string& task_id, const std::string& title, int n, std::string& failure) {
  const std::int64_t now = now_millis();
  const TitleChanged changed{title + std::to_string(n)};
  const Event row{new_uuid(), task_id, n, Hlc{now, 0}, "bench-replica", Actor::user(), now, changed};
  if (!bench::insert_into_bare_peer(peer, row, event_payload_to_json(changed)) && failure.empty()) {
    failure = "the bare insert failed";
  }
}

// A registered project of kEditTasks worked-on tasks of `events` events each (at 2,
// about 1 KB of task JSON, a summary row that fits in a page; at 100, about 4 KB,
// which does not), written straight into its store; its id.
Result<std::string> seed_edit_project(std::size_t events) {
  return seed_project("Edits", "EDT", [&](ProjectStore& store) -> Result<void> {
    std::int64_t wall = 1'600'000'000'000;
    for (int task = 0; task < kEditTasks; ++task) {
      CORVANITE_TRY(bench::store_task_log(store, "edit-task-" + std::to_string(task),
                                          bench::worked_task_payloads(task, events), wall));
    }
    return {};
  });
}

// On the project of tasks of range(0) events. Each iteration, on one kept-alive
// connection with TCP_NODELAY (as a browser's), 300 times: a
// round trip of session_output (answered on the main thread from memory), set_title
// of the next of the tasks in turn, and the bare insert and commit of the row such
// an edit stores, in the peer file. The edit's figure is set_title's median less the
// round trip's.
void BM_ServeEdit(benchmark::State& state) {
  testing::TempFolder root;
  auto setup = start_edits(root, [&] { return seed_edit_project(static_cast<std::size_t>(state.range(0))); });
  if (!setup) return state.SkipWithError(setup.error().c_str());
  const std::string& project_id = setup->project_id;
  Database* const peer = &setup->peer;
  const StartedHost& host = *setup->host;

  httplib::Client client("127.0.0.1", host.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + kServeToken}};
  std::string failure;
  const auto invoke = [&](const std::string& body) {
    auto reply = client.Post("/api/invoke", headers, body, "application/json");
    if (reply && reply->status == 200 && reply->body.starts_with(R"({"ok":true)")) return;
    if (failure.empty()) failure = body.substr(0, 120) + " -> " + (reply ? reply->body.substr(0, 200) : "no reply");
  };
  const auto task_of = [](int n) { return "edit-task-" + std::to_string((n * 7919) % kEditTasks); };
  const auto set_title = [&](int n) {
    invoke(R"({"cmd":"set_title","args":{"projectId":")" + project_id + R"(","taskId":")" + task_of(n) +
           R"(","title":"Show the sync status, take )" + std::to_string(n) + R"("}})");
  };
  const std::string round_trip = R"({"cmd":"session_output","args":{"taskId":")" + task_of(0) + R"("}})";
  const auto insert = [&](int n) { bare_insert(*peer, task_of(n), "Show the sync status, take ", n, failure); };

  for (int n = 0; n < kWarmUpEdits; ++n) {
    invoke(round_trip);
    set_title(n);
    insert(n);
  }
  std::vector<double> round_trip_ms, set_title_ms, bare_ms;
  int n = kWarmUpEdits;
  for (auto _ : state) {
    for (int edit = 0; edit < kTimedEdits; ++edit, ++n) {
      round_trip_ms.push_back(bench::time_ms([&] { invoke(round_trip); }));
      set_title_ms.push_back(bench::time_ms([&] { set_title(n); }));
      bare_ms.push_back(bench::time_ms([&] { insert(n); }));
    }
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
    state.SetIterationTime(bench::median(set_title_ms) / 1e3);
  }
  const double edit_ms = bench::median(set_title_ms) - bench::median(round_trip_ms);
  state.counters["set_title_median_ms"] = bench::median(set_title_ms);
  state.counters["round_trip_median_ms"] = bench::median(round_trip_ms);
  state.counters["edit_median_ms"] = edit_ms;
  state.counters["bare_insert_median_ms"] = bench::median(bare_ms);
  state.counters["ratio"] = edit_ms / bench::median(bare_ms);
  state.counters["target_ratio"] = kEditTargetRatio;
}
BENCHMARK(BM_ServeEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Arg(2)->Arg(100);

constexpr int kFullTasks = 8;
constexpr int kFullTaskEdits = 100;
// Left free on each full task: the short comments the benchmark adds (each about
// 230 bytes stored), and more.
constexpr std::size_t kFullTaskRoom = 32'000;

std::string full_task_id(int n) { return "full-task-" + std::to_string(n % kFullTasks); }
std::string small_task_id(int n) { return "small-task-" + std::to_string(n % kFullTasks); }

// A registered project of kFullTasks tasks that hold about `bytes` less kFullTaskRoom
// each (in comments of at most 10,000 characters) and as many worked-on tasks of
// about 4 KB; its id.
Result<std::string> seed_full_tasks(std::size_t bytes) {
  return seed_project("Full", "FUL", [&](ProjectStore& store) -> Result<void> {
    std::int64_t wall = 1'600'000'000'000;
    constexpr std::size_t kCommentChars = 10'000;
    // A comment's stored form is its text and about 120 bytes of keys, id, author and time.
    constexpr std::size_t kCommentFields = 120;
    const std::size_t filled = bytes - kFullTaskRoom;
    for (int task = 0; task < kFullTasks; ++task) {
      std::vector<EventPayload> payloads = {TaskCreated{task + 1, "A task that is full", std::nullopt}};
      std::size_t held = 600;
      while (held + kCommentFields < filled) {
        const std::size_t chars = std::min(kCommentChars, filled - held - kCommentFields);
        payloads.push_back(CommentAdded{new_uuid(), bench::text_of(chars, task), std::nullopt});
        held += chars + kCommentFields;
      }
      CORVANITE_TRY(bench::store_task_log(store, full_task_id(task), std::move(payloads), wall));
      CORVANITE_TRY(bench::store_task_log(store, small_task_id(task), bench::worked_task_payloads(task), wall));
    }
    return {};
  });
}

// On tasks that hold nearly what a task may (range(0) KB, with the room of a few
// comments left; kMaxTaskBytes is the bound) beside tasks of 4 KB, through one
// started host on one kept-alive connection: each of kFullTaskEdits rounds a
// set_title and an add_comment of 100 characters on the next full task in turn (more
// tasks than a connection keeps folded, so that each append reads and parses the
// task's stored row, writes it, and replies with it), the same on the next small task,
// a round trip of a command that does no store work, and the bare insert and commit
// of BM_ServeEdit. The figures are the medians, less the round trip's; `ratio` is an
// append on a full task over the same on a small one (target: at most 2, as an append
// on a task of a long history), `bare_ratio` over the bare insert (BM_ServeEdit's
// target: at most 1.25).
void BM_ServeEditFullTask(benchmark::State& state) {
  testing::TempFolder root;
  auto setup = start_edits(root, [&] { return seed_full_tasks(static_cast<std::size_t>(state.range(0)) * 1'000); });
  if (!setup) return state.SkipWithError(setup.error().c_str());
  const std::string& project_id = setup->project_id;
  Database* const peer = &setup->peer;
  const StartedHost& host = *setup->host;

  std::string failure;
  const auto invoke = [&](const std::string& body) {
    auto reply = post_invoke(host.port(), body);
    if (reply && reply->head.starts_with(R"({"ok":true)")) return;
    if (failure.empty()) failure = body.substr(0, 120) + " -> " + (reply ? reply->head.substr(0, 200) : "no reply");
  };
  const auto on_task = [&](const std::string& command, const std::string& task_id, const std::string& args) {
    return R"({"cmd":")" + command + R"(","args":{"projectId":")" + project_id + R"(","taskId":")" + task_id +
           R"(",)" + args + "}}";
  };
  const auto set_title = [&](const std::string& task_id, int n) {
    invoke(on_task("set_title", task_id, R"("title":"A task that is full, take )" + std::to_string(n) + R"(")"));
  };
  const auto add_comment = [&](const std::string& task_id, int n) {
    invoke(on_task("add_comment", task_id, R"("body":")" + bench::text_of(100, n) + R"(")"));
  };
  const auto insert = [&](int n) { bare_insert(*peer, full_task_id(n), "A task that is full, take ", n, failure); };
  const std::string round_trip = R"({"cmd":"session_output","args":{"taskId":"full-task-0"}})";

  std::vector<double> trip_ms, full_title_ms, small_title_ms, full_comment_ms, small_comment_ms, bare_ms;
  for (int n = 0; n < kFullTasks; ++n) {  // each task's first append, not timed
    set_title(full_task_id(n), n);
    set_title(small_task_id(n), n);
    insert(n);
  }
  for (auto _ : state) {
    for (int n = 0; n < kFullTaskEdits; ++n) {
      trip_ms.push_back(bench::time_ms([&] { invoke(round_trip); }));
      full_title_ms.push_back(bench::time_ms([&] { set_title(full_task_id(n), n); }));
      small_title_ms.push_back(bench::time_ms([&] { set_title(small_task_id(n), n); }));
      full_comment_ms.push_back(bench::time_ms([&] { add_comment(full_task_id(n), n); }));
      small_comment_ms.push_back(bench::time_ms([&] { add_comment(small_task_id(n), n); }));
      bare_ms.push_back(bench::time_ms([&] { insert(n); }));
    }
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
    state.SetIterationTime(bench::median(full_comment_ms) / 1e3);
  }
  const double trip = bench::median(trip_ms);
  const auto edit = [&](const std::vector<double>& ms) { return bench::median(ms) - trip; };
  state.counters["round_trip_median_ms"] = trip;
  state.counters["full_set_title_ms"] = edit(full_title_ms);
  state.counters["small_set_title_ms"] = edit(small_title_ms);
  state.counters["full_add_comment_ms"] = edit(full_comment_ms);
  state.counters["small_add_comment_ms"] = edit(small_comment_ms);
  state.counters["bare_insert_median_ms"] = bench::median(bare_ms);
  state.counters["ratio"] = edit(full_comment_ms) / edit(small_comment_ms);
  state.counters["title_ratio"] = edit(full_title_ms) / edit(small_title_ms);
  state.counters["bare_ratio"] = edit(full_comment_ms) / bench::median(bare_ms);
}
BENCHMARK(BM_ServeEditFullTask)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Arg(kMaxTaskBytes / 1'000);

// The resident set (VmRSS) of a process in MB; 0 when it cannot be read.
double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

// The resident set (VmRSS) of a started host with an empty data directory, two
// seconds after its address was printed.
void BM_ServeIdleResidentMemory(benchmark::State& state) {
  std::vector<double> megabytes;
  for (auto _ : state) {
    testing::TempFolder root;
    StartedHost host(root.path());
    if (host.port() == 0) return state.SkipWithError(("the host did not start: " + host.error_output()).c_str());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    megabytes.push_back(resident_mb(host.pid()));
  }
  state.counters["vm_rss_mb"] = bench::median(megabytes);
}
BENCHMARK(BM_ServeIdleResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kListedProjects = 50;
constexpr int kBusyProjects = 3;
constexpr int kBusyClients = 16;
constexpr int kCallsPerConnection = 20;
constexpr auto kBusyTime = std::chrono::minutes(5);
constexpr double kMemoryTargetMb = 100.0;

// kListedProjects projects of 5,000 tasks each, registered (the edits read the
// registry) with stores that are copies of one seeded file (each copy is a file of
// its own to the host). Returns their ids.
Result<std::vector<std::string>> seed_used_projects(const std::filesystem::path& data) {
  CORVANITE_TRY(seed_list_project(kFewTasks));
  const std::filesystem::path seeded = data / "projects" / list_project_id(kFewTasks);
  Registry registry = CORVANITE_TRY(open_registry());
  std::vector<std::string> ids;
  for (int index = 0; index < kListedProjects; ++index) {
    const std::string key = {'U', static_cast<char>('A' + index / 26), static_cast<char>('A' + index % 26)};
    const Project project = CORVANITE_TRY(registry.insert_project("Used " + key, key, {}, 1));
    const std::filesystem::path copy = data / "projects" / project.id;
    std::filesystem::create_directories(copy);
    for (const auto& file : std::filesystem::directory_iterator(seeded)) {
      std::filesystem::copy_file(file.path(), copy / file.path().filename());
    }
    ids.push_back(project.id);
  }
  return ids;
}

// One command sent by a busy client: its body, from a running count `n`, for one of
// the kBusyProjects projects. Reads and edits of single tasks, with a list of all
// 5,000 every eighth call, as a page that is worked in sends them.
std::string busy_command(const std::vector<std::string>& projects, int n) {
  const std::string& project = projects[n % kBusyProjects];
  const std::string task = "task-" + std::to_string((n * 7919) % kFewTasks);
  const std::string ids = R"("projectId":")" + project + R"(","taskId":")" + task + R"(")";
  switch (n % 8) {
    case 0: return R"({"cmd":"list_tasks","args":{"projectId":")" + project + R"("}})";
    case 1: return R"({"cmd":"set_title","args":{)" + ids + R"(,"title":"Renamed )" + std::to_string(n) + R"("}})";
    case 2: return R"({"cmd":"list_events","args":{)" + ids + "}}";
    case 3: return R"({"cmd":"create_task","args":{"projectId":")" + project + R"(","title":"New )" + std::to_string(n) + R"("}})";
    case 4: return R"({"cmd":"add_comment","args":{)" + ids + R"(,"body":"A comment of some length, as people write them."}})";
    case 5: return R"({"cmd":"change_state","args":{)" + ids + R"(,"newState":"in_review"}})";
    default: return R"({"cmd":"get_task","args":{)" + ids + "}}";
  }
}

// The resident memory of a started host as projects are used: at its start; after
// listing each of kListedProjects projects of 5,000 tasks once (the time of the 50
// lists beside the same 50 lists of one project over its kept connection); and after
// kBusyClients clients have worked in kBusyProjects of them for kBusyTime. Each
// figure is read after two idle seconds. Target: both at most kMemoryTargetMb.
void BM_ServeMemoryAsProjectsAreUsed(benchmark::State& state) {
  testing::TempFolder root;
  std::vector<std::string> projects;
  {
    testing::ScopedEnv env;
    env.set("CORVANITE_DATA_DIR", (root.path() / "data").string());
    auto seeded = seed_used_projects(root.path() / "data");
    if (!seeded) return state.SkipWithError(seeded.error().message().c_str());
    projects = std::move(*seeded);
  }
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::seconds(2)); };
  for (auto _ : state) {
    StartedHost host(root.path());
    if (host.port() == 0) return state.SkipWithError(("the host did not start: " + host.error_output()).c_str());
    std::mutex first_failure_mutex;
    std::string first_failure;
    const auto invoke = [&](const std::string& body) {
      auto reply = post_invoke(host.port(), body);
      if (reply && reply->head.starts_with(R"({"ok":true)")) return true;
      const std::lock_guard hold(first_failure_mutex);
      if (first_failure.empty()) first_failure = body + " -> " + (reply ? reply->head.substr(0, 200) : "no reply");
      return false;
    };
    const auto list = [&](const std::string& project) {
      return invoke(R"({"cmd":"list_tasks","args":{"projectId":")" + project + R"("}})");
    };
    settle();
    state.counters["start_mb"] = resident_mb(host.pid());

    bool listed = true;
    state.counters["lists_50_projects_ms"] = bench::time_ms([&] {
      for (int index = 0; index < kListedProjects; ++index) listed = list(projects[index]) && listed;
    });
    state.counters["lists_1_project_50_times_ms"] = bench::time_ms([&] {
      for (int index = 0; index < kListedProjects; ++index) listed = list(projects[0]) && listed;
    });
    if (!listed) return state.SkipWithError(("list_tasks failed: " + first_failure).c_str());
    settle();
    state.counters["after_lists_mb"] = resident_mb(host.pid());

    std::atomic<int> next{0}, failed{0};
    const auto until = std::chrono::steady_clock::now() + kBusyTime;
    std::vector<std::thread> clients;
    for (int client = 0; client < kBusyClients; ++client) {
      // Each client keeps its connection for a while, as a browser does, then opens
      // another (the host serves each on a thread of its own); a connection per call
      // would run out of local ports at this rate.
      clients.emplace_back([&] {
        const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + kServeToken}};
        while (std::chrono::steady_clock::now() < until) {
          httplib::Client client("127.0.0.1", host.port());
          client.set_keep_alive(true);
          for (int call = 0; call < kCallsPerConnection && std::chrono::steady_clock::now() < until; ++call) {
            const std::string body = busy_command(projects, next++);
            auto reply = client.Post("/api/invoke", headers, body, "application/json");
            if (reply && reply->status == 200 && reply->body.starts_with(R"({"ok":true)")) continue;
            const std::lock_guard hold(first_failure_mutex);
            if (failed++ == 0) first_failure = body + " -> " + (reply ? reply->body.substr(0, 200) : "no reply");
          }
        }
      });
    }
    for (std::thread& client : clients) client.join();
    if (failed > 0) return state.SkipWithError(("a busy client's command failed: " + first_failure).c_str());
    settle();
    state.counters["after_busy_mb"] = resident_mb(host.pid());
    state.counters["busy_commands"] = next.load();
  }
  state.counters["target_mb"] = kMemoryTargetMb;
}
BENCHMARK(BM_ServeMemoryAsProjectsAreUsed)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace corvanite
