// Reading (buffering included) and writing typical stored payloads: a comment of
// about 1 KB and a commit with 20 changed files; and reading them as pulled
// payloads, with their fields' bounds enforced.
#include <benchmark/benchmark.h>

#include <string>

#include "model/event_payload.h"
#include "model_bench_loops.h"

namespace corvanite {
namespace {

EventPayload comment_payload() {
  std::string body;
  while (body.size() < 1000) body += "The review found two places where the status line is not refreshed. ";
  return CommentAdded{"c0a1b2c3-d4e5-4f60-8000-000000000001", body, CommentKind::Answer};
}

EventPayload commit_payload() {
  CommitRecorded commit{"app", "1234567890abcdef1234567890abcdef12345678", "1234567",
                        "Show the sync status in the board header", "Sam Doe", {}, 1700000003000};
  for (int i = 0; i < 20; ++i) commit.files.push_back("src/board/header/part_" + std::to_string(i) + ".tsx");
  return commit;
}

void read_payload(benchmark::State& state, const EventPayload& payload) {
  bench::measure_reading(state, event_payload_to_json(payload),
                         [](const std::string& text) { return read_event_payload(text); });
}

// The same text as another installation's event: every field held to its bound.
void read_pulled_payload(benchmark::State& state, const EventPayload& payload) {
  bench::measure_reading(state, event_payload_to_json(payload),
                         [](const std::string& text) { return read_outside_event_payload(text); });
}

void write_payload(benchmark::State& state, const EventPayload& payload) {
  bench::measure_writing(state, [&] { return event_payload_to_json(payload); });
}

void BM_ReadCommentPayload(benchmark::State& state) { read_payload(state, comment_payload()); }
void BM_WriteCommentPayload(benchmark::State& state) { write_payload(state, comment_payload()); }
void BM_ReadCommitPayload(benchmark::State& state) { read_payload(state, commit_payload()); }
void BM_WriteCommitPayload(benchmark::State& state) { write_payload(state, commit_payload()); }
void BM_ReadPulledCommentPayload(benchmark::State& state) { read_pulled_payload(state, comment_payload()); }
void BM_ReadPulledCommitPayload(benchmark::State& state) { read_pulled_payload(state, commit_payload()); }
BENCHMARK(BM_ReadCommentPayload);
BENCHMARK(BM_ReadPulledCommentPayload);
BENCHMARK(BM_ReadPulledCommitPayload);
BENCHMARK(BM_WriteCommentPayload);
BENCHMARK(BM_ReadCommitPayload);
BENCHMARK(BM_WriteCommitPayload);

}  // namespace
}  // namespace corvanite
