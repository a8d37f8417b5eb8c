// Token usage over live transcripts: every line is still checked to be one JSON
// value. Target: 200 MB/s or more over 50 MB.
#include <benchmark/benchmark.h>

#include <set>

#include "store/usage.h"
#include "support/test_environment.h"
#include "support/transcript_fixture.h"

namespace corvanite {
namespace {

void BM_Usage(benchmark::State& state) {
  testing::TestEnvironment env;
  constexpr int kSessions = 10;
  constexpr std::size_t kBytesPerSession = 5 * 1024 * 1024;
  std::set<std::string> sessions;
  std::size_t total = 0;
  for (int i = 0; i < kSessions; ++i) {
    const std::string id = "session-" + std::to_string(i);
    const std::string text = testing::make_transcript_text(kBytesPerSession, static_cast<unsigned>(i));
    testing::write_live_transcript(env.home(), id, text);
    total += text.size();
    sessions.insert(id);
  }
  for (auto _ : state) {
    TaskUsage usage = task_usage_of_sessions("bench-project", sessions);
    benchmark::DoNotOptimize(usage);
    if (usage.by_model.size() != 3) state.SkipWithError("unexpected usage");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_Usage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvanite
