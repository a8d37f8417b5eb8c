// Archiving a 50 MB live transcript: the first archive of a session, and a
// re-archive that merges the live file into an archive already holding it. And the
// memory that archiving a 1 GiB sparse live transcript takes at its most beyond what
// the process held before (peak_growth_MiB): the transcript is read and archived in
// pieces within its bounds (store/transcripts.h), so the figure stays near twice
// the bound of one line (a line is held until it is known to be too long) whatever
// the file's size, where reading it whole took three times its size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

// A figure of /proc/self/status ("VmHWM", "VmRSS"), in bytes.
std::size_t memory_status(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with(name + ":")) continue;
    std::istringstream figure(line.substr(name.size() + 1));
    std::size_t kilobytes = 0;
    figure >> kilobytes;
    return kilobytes * 1024;
  }
  return 0;
}

void BM_ArchiveSparseTranscript(benchmark::State& state) {
  testing::TestEnvironment env;
  constexpr std::uintmax_t kSparseBytes = std::uintmax_t{1} << 30;
  const auto live = testing::write_live_transcript(env.home(), "sparse", "");
  std::filesystem::resize_file(live, kSparseBytes);
  const auto archive = *transcript_path("bench-project", "sparse");
  std::size_t growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(archive);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is held now
    const std::size_t before = memory_status("VmRSS");
    state.ResumeTiming();
    if (!archive_transcript("bench-project", "sparse")) state.SkipWithError("archive failed");
    state.PauseTiming();
    growth = std::max(growth, memory_status("VmHWM") - std::min(before, memory_status("VmHWM")));
    state.ResumeTiming();
  }
  state.counters["peak_growth_MiB"] = static_cast<double>(growth) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ArchiveSparseTranscript)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace corvanite
