// Reading one page of the pull as the server answers it: 1,000 events, each with a
// comment payload of about 300 bytes (the page's text as received, read whole into
// its records, every field within its bound).
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "model_bench_loops.h"
#include "sync/wire_records.h"

namespace corvanite {
namespace {

std::string pull_page_text() {
  nlohmann::json events = nlohmann::json::array();
  std::string body;
  while (body.size() < 250) body += "The status line is refreshed after every pull. ";
  for (int i = 0; i < 1000; ++i) {
    const nlohmann::json payload = {{"type", "comment_added"},
                                    {"commentId", "c0a1b2c3-d4e5-4f60-8000-" + std::to_string(100000000000 + i)},
                                    {"body", body}};
    events.push_back({{"id", "e0a1b2c3-d4e5-4f60-8000-" + std::to_string(100000000000 + i)},
                      {"taskId", "00000000-0000-4000-8000-00000000" + std::to_string(1000 + i % 100)},
                      {"seq", i + 1},
                      {"hlcWall", 1'700'000'000'000 + i},
                      {"hlcCounter", 0},
                      {"replicaId", "r0a1b2c3-d4e5-4f60-8000-000000000001"},
                      {"actorKind", "user"},
                      {"actorId", nullptr},
                      {"eventType", "comment_added"},
                      {"payload", payload.dump()},
                      {"timestamp", 1'700'000'000'000 + i}});
  }
  return nlohmann::json{{"events", events}, {"hasMore", true}}.dump();
}

void BM_ReadPullPage(benchmark::State& state) {
  bench::measure_reading(state, pull_page_text(),
                         [](const std::string& text) { return read_reply<PullResponse>(text); });
}
BENCHMARK(BM_ReadPullPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvanite
