// An agent's hook post while another local user holds 1,100 connections to the MCP
// server, half idle and half trickling a request header: the time from the post to
// its answer, median and p95 of twenty posts, beside the one-second target. A
// connection that has not sent its request yields its slot, so the post is answered
// while the flood goes on.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "mcp/mcp_http_server.h"
#include "mcp/mcp_server_interface.h"
#include "support/connection_flood.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

void BM_HookPostDuringConnectionFlood(benchmark::State& state) {
  constexpr std::size_t kFlood = 1100;
  constexpr int kPosts = 20;
  const std::string token = "5a4b3c2d-aaaa-4bbb-8ccc-123456789abc";
  testing::TestEnvironment env;
  if (!testing::raise_descriptor_limit(4 * kFlood)) {
    state.SkipWithError("too few descriptors for the flood");
    return;
  }
  auto mcp = new_mcp_server_state();
  register_session_token(*mcp, token, McpSession{"project", "task", SessionKind::Coding});
  McpHttpServer server(mcp);
  const auto port = server.start();
  if (!port) {
    state.SkipWithError(port.error().message().c_str());
    return;
  }
  const std::string header = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) + "\r\nX-Padding: ";
  std::vector<double> millis;
  for (auto _ : state) {
    const testing::ConnectionFlood flood(*port, kFlood, header, 300ms);
    for (int post = 0; post < kPosts; ++post) {
      httplib::Client client("127.0.0.1", *port);
      client.set_read_timeout(30, 0);
      const auto start = std::chrono::steady_clock::now();
      const auto reply = client.Post("/hook", {{"Authorization", "Bearer " + token}},
                                     R"({"hook_event_name":"Notification"})", "application/json");
      if (!reply || reply->body != "ok") {
        state.SkipWithError("a hook post during the flood was not answered");
        return;
      }
      millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(millis.begin(), millis.end());
  state.counters["post_median_ms"] = millis[millis.size() / 2];
  state.counters["post_p95_ms"] = millis[millis.size() * 95 / 100];
  state.counters["target_ms"] = 1000;
}

BENCHMARK(BM_HookPostDuringConnectionFlood)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace corvanite
