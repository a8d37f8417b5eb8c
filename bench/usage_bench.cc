// Token usage over live transcripts: every line is still checked to be one JSON
// value. Targets: 200 MB/s or more over 50 MB in ten sessions; over one transcript
// of 52 MB, at least 3 times the speed of jq summing the same file in the same run.
#include <benchmark/benchmark.h>

#include <set>

#include "peer_timing.h"
#include "platform/process.h"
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

// Each iteration: the usage of a task with one session whose transcript is 52 MB, then
// jq adding up the output tokens of the same file (the peer; skipped without jq).
void BM_UsageOneLargeTranscript(benchmark::State& state) {
  testing::TestEnvironment env;
  const std::string text = testing::make_transcript_text(52 * 1000 * 1000, 11);
  const std::string path = testing::write_live_transcript(env.home(), "large-session", text).string();
  const std::set<std::string> sessions = {"large-session"};
  const ProcessSpec jq{.program = "jq",
                       .arguments = {"-n", "reduce (inputs | .message.usage.output_tokens? // 0) as $n (0; . + $n)",
                                     path}};
  const bool have_jq = run_process({.program = "jq", .arguments = {"--version"}}).has_value();
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    const double ms = bench::time_ms([&] {
      TaskUsage usage = task_usage_of_sessions("bench-project", sessions);
      benchmark::DoNotOptimize(usage);
      if (usage.by_model.size() != 3) state.SkipWithError("unexpected usage");
    });
    ours.push_back(ms);
    state.SetIterationTime(ms / 1e3);
    if (have_jq) {
      theirs.push_back(bench::time_ms([&] {
        auto summed = run_process(jq);
        if (!summed || !summed->succeeded()) state.SkipWithError("jq failed");
      }));
    }
  }
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  state.counters["usage_mb_per_s"] = megabytes / (bench::median(ours) / 1e3);
  if (have_jq) {
    state.counters["jq_mb_per_s"] = megabytes / (bench::median(theirs) / 1e3);
    state.counters["times_jq"] = bench::median(theirs) / bench::median(ours);
  }
}
BENCHMARK(BM_UsageOneLargeTranscript)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
}  // namespace corvanite
