// The dispatcher's own cost for a synchronous command with three text arguments: name
// lookup, argument extraction from an already parsed object, handler call and reply.
// The handler does nothing, so what is measured is the dispatch overhead alone.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.h"
#include "support/held_data_dir.h"
#include "support/test_environment.h"

namespace {

void BM_DispatchSynchronousCommandWithThreeArguments(benchmark::State& state) {
  corvanite::CommandTable table;
  table.bind("set_title", [](corvanite::AppState&, std::string, std::string, std::string) {});
  corvanite::testing::TestEnvironment env;  // the data folder the app holds
  corvanite::CorvaniteApp app(corvanite::testing::hold_data_dir(), std::move(table));
  const nlohmann::json args = {{"projectId", "3f0c6a1e-8d2b-4c57-9a41-6b0e5d7c2f18"},
                               {"taskId", "9b7e2d4a-1c3f-4e85-b0a6-2d8f7c1e5a93"},
                               {"title", "Rename the settings dialog"}};
  std::size_t answered = 0;
  const corvanite::CommandReply reply = [&answered](bool ok, std::string) { answered += ok ? 1 : 0; };
  for (auto _ : state) {
    app.dispatch("set_title", args, reply);
  }
  if (answered != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call was not answered");
}
BENCHMARK(BM_DispatchSynchronousCommandWithThreeArguments)
    ->Repetitions(9)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace
