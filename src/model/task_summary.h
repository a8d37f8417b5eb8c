// TaskSummary: what the page's task list, board and sidebar draw, filter, sort and
// count of one task, read out of the stored task without the rest: its description,
// comments, commits, merges, pull requests, planning session, model and tool-call
// counters stay behind, and the page reads them with the whole task when it opens
// one. A summary's keys are the task's own, in the task's order. Plain value; the
// reader and writers are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/code_ref.h"
#include "model/enums.h"
#include "model/json_error.h"
#include "model/task.h"
#include "model/task_records.h"

namespace corvanite {

struct TaskSummary {
  std::string id;
  std::int64_t number = 0;
  std::string title;
  TaskState state = TaskState::Backlog;
  Priority priority = Priority::None;
  std::optional<std::string> assignee;
  std::optional<std::string> initiative;
  std::optional<std::string> parent_id;
  std::vector<std::string> labels;
  std::vector<CodeRef> code_refs;  // the code-area filter
  std::optional<SessionInfo> session;
  std::optional<std::string> attention_reason;
  std::int64_t child_count = 0;
  bool number_pending = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const TaskSummary&) const = default;
};

TaskSummary summary_of(Task task);

// Reads the summary out of one stored task's JSON text, passing over what it leaves
// out without keeping it; a text the summary cannot be read from directly (the
// task's array form) is read whole. Fails as read_task fails on the same text.
std::expected<TaskSummary, JsonError> read_task_summary(std::string_view stored_task);

std::string task_summaries_to_json(std::span<const TaskSummary> summaries);

}  // namespace corvanite
