// The user's edit of a task while an import of all Linear issues writes into its
// project, as the page meets it: through a started browser host's /api/invoke, the
// stand-in Linear on loopback answering 1,000 issues of 100 labels and two comments
// each (about 104,000 events). set_title of a task of the same project, one every
// `gap` ms (the argument: 0, one after another; 200, about as often as a user saves a
// field while typing), from the import's call to its answer, each timed from its call
// to its answer, beside its peer in the same run, the same edit with nothing else
// going on. The edit's wait is the slowest edit during the import less the median
// edit with none; the target is 100 ms, as behind a pull (BM_SyncEditDuringFirstPull,
// the same figure of a pull, in the same run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/linear_client.h"
#include "peer_timing.h"
#include "started_host.h"
#include "support/fake_linear_server.h"
#include "support/temp_folder.h"

namespace corvanite {
namespace {

constexpr int kIssues = 1'000;
constexpr int kLabelsPerIssue = 100;
constexpr int kRuns = 2;
constexpr int kQuietEdits = 40;
constexpr double kEditTargetMs = 100.0;
constexpr auto kImportTimeLimit = std::chrono::minutes(10);

// The listing the stand-in answers: every issue on one page.
std::string linear_listing() {
  nlohmann::json nodes = nlohmann::json::array();
  for (int issue = 0; issue < kIssues; ++issue) {
    nlohmann::json labels = nlohmann::json::array();
    for (int label = 0; label < kLabelsPerIssue; ++label) {
      labels.push_back({{"id", "l" + std::to_string(label)}, {"name", "label " + std::to_string(label)}, {"color", "#ffffff"}});
    }
    nlohmann::json comments = nlohmann::json::array();
    for (const char* body : {"Seen on the staging host too.", "A fix is under review."}) {
      comments.push_back({{"id", "c" + std::to_string(comments.size())}, {"body", body}, {"createdAt", "2024-01-01"},
                          {"user", {{"name", "Ann"}}}});
    }
    const std::string identifier = "ENG-" + std::to_string(10'000 + issue);
    nodes.push_back({{"id", "id-" + identifier},
                     {"identifier", identifier},
                     {"title", "Show the sync status in the header"},
                     {"description", "Steps to reproduce, and what was expected."},
                     {"createdAt", "2024-01-01"},
                     {"updatedAt", "2024-01-02"},
                     {"state", {{"name", "Todo"}, {"type", "unstarted"}}},
                     {"comments", {{"nodes", comments}}},
                     {"labels", {{"nodes", labels}}},
                     {"project", nullptr}});
  }
  return nlohmann::json{{"data", {{"issues", {{"nodes", nodes}}}}}}.dump();
}

// The value of a command's reply.
nlohmann::json value_of(const std::string& reply) { return nlohmann::json::parse(reply).at("value"); }

void BM_EditDuringLinearImport(benchmark::State& state) {
  const auto gap = std::chrono::milliseconds(state.range(0));
  testing::TempFolder root;
  testing::FakeLinearServer linear;
  const std::string listing = linear_listing();
  linear.respond([&](const nlohmann::json&) { return testing::FakeLinearServer::Answer{200, listing}; });
  bench::StartedHost host(root.path(), {{std::string(kLinearEndpointVariable), linear.url()}});
  if (host.port() == 0) return state.SkipWithError(("the host did not start: " + host.error_output()).c_str());
  bench::HostCommandClient commands(host.port());
  bench::HostCommandClient importer(host.port());  // a connection of its own, as the page's calls are
  std::vector<double> quiet_ms, during_ms, import_ms;
  int edit = 0;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      const std::string key = std::string("IM") + static_cast<char>('A' + run) + (state.range(0) == 0 ? "Q" : "S");
      const auto project = commands.invoke(
          {{"cmd", "create_project"}, {"args", {{"name", "Import " + key}, {"key", key}, {"repoPaths", nlohmann::json::array()}}}});
      if (!project) return state.SkipWithError(commands.failure().c_str());
      const std::string project_id = value_of(*project).at("id");
      if (!commands.invoke({{"cmd", "set_linear_api_key"}, {"args", {{"projectId", project_id}, {"apiKey", "lin_bench"}}}})) {
        return state.SkipWithError(commands.failure().c_str());
      }
      const auto task = commands.invoke({{"cmd", "create_task"}, {"args", {{"projectId", project_id}, {"title", "Edited"}}}});
      if (!task) return state.SkipWithError(commands.failure().c_str());
      const std::string task_id = value_of(*task).at("id");
      const auto timed_edit = [&](std::vector<double>& into) {
        const nlohmann::json call = {
            {"cmd", "set_title"},
            {"args", {{"projectId", project_id}, {"taskId", task_id}, {"title", "Edited, take " + std::to_string(++edit)}}}};
        bool done = false;
        into.push_back(bench::time_ms([&] { done = commands.invoke(call).has_value(); }));
        return done;
      };
      for (int quiet = 0; quiet < kQuietEdits; ++quiet) {
        if (!timed_edit(quiet_ms)) return state.SkipWithError(commands.failure().c_str());
      }
      const auto started = std::chrono::steady_clock::now();
      std::future<bool> imported = std::async(std::launch::async, [&] {
        return importer.invoke({{"cmd", "import_all_linear_issues"}, {"args", {{"projectId", project_id}}}}).has_value();
      });
      while (imported.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
             std::chrono::steady_clock::now() - started < kImportTimeLimit) {
        if (!timed_edit(during_ms)) return state.SkipWithError(commands.failure().c_str());
        std::this_thread::sleep_for(gap);
      }
      if (!imported.get()) return state.SkipWithError(importer.failure().c_str());
      import_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    state.SetIterationTime(bench::median(import_ms) / 1e3);
  }
  bench::report_edit_waits(state, "import", quiet_ms, during_ms, kEditTargetMs);
  state.counters["import_ms"] = bench::median(import_ms);
}
BENCHMARK(BM_EditDuringLinearImport)
    ->ArgName("gap_ms")
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
}  // namespace corvanite
