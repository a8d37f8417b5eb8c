// One POST /api/invoke round trip of a trivial command over loopback, through the
// Host, Origin and token checks and the hop to the main thread and back, on a
// kept-alive connection. Reports the median and 95th percentile of the round trips.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/serve/serve_host.h"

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

}  // namespace
}  // namespace corvanite
