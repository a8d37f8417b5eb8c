#include <benchmark/benchmark.h>

#include <string>

#include "git/git_runner.h"
#include "git/repo_queries.h"
#include "platform/process.h"
#include "util/text.h"
#include "util/utf8.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

// The fixed cost of one child program: spawn, wait, reap.
void BM_RunProcessTrue(benchmark::State& state) {
  const ProcessSpec spec{.program = "/bin/true"};
  for (auto _ : state) benchmark::DoNotOptimize(run_process(spec));
}
BENCHMARK(BM_RunProcessTrue)->Unit(benchmark::kMicrosecond);

// Capturing a large output: bytes per second through the pipes.
void BM_RunProcessCaptureOutput(benchmark::State& state) {
  const auto bytes = std::to_string(state.range(0));
  const ProcessSpec spec{.program = "/usr/bin/head", .arguments = {"-c", bytes, "/dev/zero"}};
  for (auto _ : state) benchmark::DoNotOptimize(run_process(spec));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunProcessCaptureOutput)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// One repository query as the review commands make them.
void BM_HeadSha(benchmark::State& state) {
  testing::TestEnvironment env;
  const auto repo = testing::make_repository(env.root() / "repo");
  for (auto _ : state) benchmark::DoNotOptimize(head_sha(repo));
}
BENCHMARK(BM_HeadSha)->Unit(benchmark::kMicrosecond);

void BM_ToValidUtf8(benchmark::State& state) {
  std::string text;
  while (text.size() < (1 << 20)) text += "caf\xC3\xA9 plain ascii \xF0\x9F\x98\x80 ";
  for (auto _ : state) benchmark::DoNotOptimize(sanitize_utf8(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ToValidUtf8);

}  // namespace
}  // namespace corvanite
