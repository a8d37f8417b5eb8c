// Reading and writing a typical stored task of about 5 KB: a description under
// 1 KB, a dozen comments, code references, five commits with files, labels.
#include <benchmark/benchmark.h>

#include <string>

#include "model/task.h"
#include "model_bench_loops.h"

namespace corvanite {
namespace {

// Both benchmarks share this task; its fixed ids and times give each run the same text to measure.
Task typical_task() {
  Task task;
  task.id = "3f2a9c1e-5b7d-4c1a-9e2f-0a1b2c3d4e5f";
  task.number = 1234;
  task.title = "Make the sync status visible in the board header";
  // Nine lines of 75 characters make 675, and the quotes and newline in each give the JSON code
  // escapes to handle.
  for (int i = 0; i < 9; ++i) {
    task.description += "The header shows whether the last push and pull worked; \"stale\" after 30s.\n";
  }
  task.state = TaskState::InReview;
  task.priority = Priority::Medium;
  task.assignee = "sam";
  task.initiative = "Cloud sync";
  task.labels = {"sync", "ui", "feature"};
  for (int i = 0; i < 4; ++i) {
    task.code_refs.push_back({"app", "src/sync/status_" + std::to_string(i) + ".ts", "renderStatus", "9f8e7d6c5b4a3f2e1d0c",
                              static_cast<std::uint32_t>(40 + i)});
  }
  for (int i = 0; i < 12; ++i) {
    // The single digit from i % 10 keeps the id at 36 characters, so comments 10 and 11 repeat the
    // ids of 0 and 1. Odd comments come from the agent and every third is a question: 3 is an
    // agent's question, 6 a user's.
    task.comments.push_back({"c0a1b2c3-d4e5-4f60-8000-00000000000" + std::to_string(i % 10),
                             "Checked the status line after reconnecting; it shows the right time now.",
                             i % 2 ? Actor::agent(task.id) : Actor::user(), 1700000000000 + i,
                             i % 3 == 0 ? std::optional(CommentKind::Question) : std::nullopt});
  }
  task.session = SessionInfo{"6b1f0e2d-0000-4000-8000-000000000001", "/home/sam/.corvanite/workspaces/3f2a9c1e", false, false};
  for (int i = 0; i < 5; ++i) {
    // The appended digit completes a 40-character hash, different for each of the five commits.
    task.commits.push_back({"app", "1234567890abcdef1234567890abcdef1234567" + std::to_string(i), "1234567",
                            "Show sync status in the header", "Sam Doe",
                            {"src/sync/status.ts", "src/board/header.tsx", "src/board/header.css"},
                            1700000003000 + i});
  }
  task.tool_call_stats = {12, 5, 1};
  task.created_at = 1699999999000;
  task.updated_at = 1700000004000;
  return task;
}

void BM_ReadTask(benchmark::State& state) {
  // The JSON is made once, as an argument, before the timed loop starts, so only read_task is
  // measured.
  bench::measure_reading(state, task_to_json(typical_task()), [](const std::string& text) { return read_task(text); });
}
BENCHMARK(BM_ReadTask);

void BM_TaskToJson(benchmark::State& state) {
  // Built outside the loop to time serialising alone; the lambda's reference to it stays valid
  // because measure_writing returns before task goes away.
  const Task task = typical_task();
  bench::measure_writing(state, [&] { return task_to_json(task); });
}
BENCHMARK(BM_TaskToJson);

}  // namespace
}  // namespace corvanite
