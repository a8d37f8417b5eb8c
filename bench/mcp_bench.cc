// An agent's MCP tool call against its peer on the same machine: get_task over one
// kept-alive connection to the MCP server, and in the same run the browser host's
// list_projects round trip (POST /api/invoke to the main thread and back), both on
// the real application with a real data directory. Reports each median and p95 and
// the ratio of the medians; the MCP call should take at most 1 ms and at most three
// times the browser host's round trip.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <functional>
#include <optional>
#include <vector>

#include "app/app.h"
#include "commands/command_table.h"
#include "mcp/mcp_server_interface.h"
#include "platform/serve/serve_host.h"
#include "support/held_data_dir.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

struct Percentiles {
  double median_us = 0;
  double p95_us = 0;
};

// Times `calls` round trips of `one`; none when a call failed.
std::optional<Percentiles> time_round_trips(int calls, const std::function<bool()>& one) {
  std::vector<double> micros;
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!one()) return std::nullopt;
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  return Percentiles{micros[micros.size() / 2], micros[micros.size() * 95 / 100]};
}

void BM_McpGetTaskBesideBrowserHostRoundTrip(benchmark::State& state) {
  testing::TestEnvironment env;
  CorvaniteApp app(testing::hold_data_dir(), make_command_table());
  ServeHost host(app, ServeOptions{.port = 0, .token = "bench-token"});
  if (!host.listen()) {
    state.SkipWithError("cannot listen on loopback");
    return;
  }
  std::thread main_thread([&] { host.run(); });  // runs setup, which starts the MCP server

  httplib::Client browser("127.0.0.1", host.port());
  browser.set_keep_alive(true);
  browser.set_tcp_nodelay(true);  // as browsers do
  const httplib::Headers browser_headers = {{"Authorization", "Bearer bench-token"},
                                            {"Origin", "http://127.0.0.1:" + std::to_string(host.port())}};
  const auto invoke = [&](const nlohmann::json& call) -> std::optional<nlohmann::json> {
    auto reply = browser.Post("/api/invoke", browser_headers, call.dump(), "application/json");
    if (!reply || reply->status != 200) return std::nullopt;
    auto parsed = nlohmann::json::parse(reply->body, nullptr, false);
    if (parsed.is_discarded() || !parsed.value("ok", false)) return std::nullopt;
    return parsed["value"];
  };
  const auto project = invoke({{"cmd", "create_project"}, {"args", {{"name", "Bench"}, {"key", "BN"}, {"repoPaths", nlohmann::json::array()}}}});
  const auto task = project ? invoke({{"cmd", "create_task"}, {"args", {{"projectId", (*project)["id"]}, {"title", "Measured"}}}})
                            : std::nullopt;
  const auto port = mcp_port(*app.state()->mcp);
  if (!task || !port) {
    state.SkipWithError("no project, task or MCP server");
    host.request_exit();
    main_thread.join();
    return;
  }
  register_session_token(*app.state()->mcp, "bench-token-mcp",
                         {(*project)["id"].get<std::string>(), (*task)["id"].get<std::string>(), SessionKind::Coding});

  // As the agent calls it: its own kept-alive connection with TCP_NODELAY (the agent
  // sets it on its sockets), no Origin.
  httplib::Client agent("127.0.0.1", *port);
  agent.set_keep_alive(true);
  agent.set_tcp_nodelay(true);
  const httplib::Headers agent_headers = {{"Authorization", "Bearer bench-token-mcp"}};
  const std::string get_task =
      nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "get_task"}, {"arguments", nlohmann::json::object()}}}}
          .dump();
  const std::string list_projects = R"({"cmd":"list_projects","args":{}})";

  std::optional<Percentiles> mcp, browser_host;
  for (auto _ : state) {
    mcp = time_round_trips(200, [&] {
      auto reply = agent.Post("/mcp", agent_headers, get_task, "application/json");
      return reply && reply->status == 200 && reply->body.find("\"result\"") != std::string::npos;
    });
    browser_host = time_round_trips(200, [&] {
      auto reply = browser.Post("/api/invoke", browser_headers, list_projects, "application/json");
      return reply && reply->status == 200;
    });
    if (!mcp || !browser_host) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  host.request_exit();
  browser.stop();
  agent.stop();
  main_thread.join();

  if (mcp && browser_host) {
    state.counters["mcp_get_task_median_us"] = mcp->median_us;
    state.counters["mcp_get_task_p95_us"] = mcp->p95_us;
    state.counters["serve_list_projects_median_us"] = browser_host->median_us;
    state.counters["serve_list_projects_p95_us"] = browser_host->p95_us;
    state.counters["mcp_to_serve_ratio"] = mcp->median_us / browser_host->median_us;
  }
}
BENCHMARK(BM_McpGetTaskBesideBrowserHostRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvanite
