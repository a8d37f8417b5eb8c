// Archiving a 50 MB live transcript: the first archive of a session, and a
// re-archive that merges the live file into an archive already holding it.
#include <benchmark/benchmark.h>

#include "store/data_dir.h"
#include "store/transcripts.h"
#include "support/test_environment.h"
#include "support/transcript_fixture.h"

namespace corvanite {
namespace {

constexpr std::size_t kLiveBytes = 50 * 1024 * 1024;

void BM_Archive(benchmark::State& state, bool existing_archive) {
  testing::TestEnvironment env;
  const std::string text = testing::make_transcript_text(kLiveBytes, 7);
  testing::write_live_transcript(env.home(), "session", text);
  const auto archive = *transcript_path("bench-project", "session");
  if (existing_archive && !archive_transcript("bench-project", "session")) state.SkipWithError("archive failed");
  for (auto _ : state) {
    if (!existing_archive) {
      state.PauseTiming();
      std::filesystem::remove(archive);
      state.ResumeTiming();
    }
    if (!archive_transcript("bench-project", "session")) state.SkipWithError("archive failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_Archive, first, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Archive, merge, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvanite
