// Task: the projected view of one task, as the task projection stores it, the
// commands return it (compact text) and the MCP tools show it (pretty text).
// Plain value; the reader and writers are pure and safe from any thread.
#pragma once

#include <cstddef>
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
#include "model/task_records.h"

namespace corvanite {

class JsonWriter;

struct Task {
  std::string id;
  std::int64_t number = 0;
  std::string title;
  std::string description;
  TaskState state = TaskState::Backlog;
  Priority priority = Priority::None;
  std::optional<std::string> assignee;
  std::optional<std::string> initiative;
  std::optional<std::string> model;  // absent: the project's default model
  std::optional<std::string> parent_id;
  std::vector<std::string> labels;
  std::vector<CodeRef> code_refs;
  std::vector<Comment> comments;
  std::optional<SessionInfo> session;
  std::optional<PlanningInfo> planning;
  std::optional<std::string> attention_reason;
  std::vector<MergeRecord> merge_commits;
  std::vector<PullRequest> pull_requests;
  std::vector<CommitRecord> commits;
  ToolCallStats tool_call_stats;
  std::int64_t child_count = 0;   // filled in by the store on every read
  bool number_pending = false;    // filled in by the store on every read
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const Task&) const = default;
};

// Reads one complete JSON text: the object form or the 24-element array form.
std::expected<Task, JsonError> read_task(std::string_view text);

// All 24 keys in declared order, absent values as null.
std::string task_to_json(const Task& task);
std::string task_to_pretty_json(const Task& task);
// A list of tasks as one array (the pretty form puts each task at level 1).
std::string tasks_to_json(std::span<const Task> tasks);
std::string tasks_to_pretty_json(std::span<const Task> tasks);
// Writes the task as a value of an enclosing document (either layout).
void write_task(JsonWriter& writer, const Task& task);
// About the size of the task's compact text (its texts, and the keys and numbers
// around them): what a writer reserves so that a large task is written into one
// buffer rather than one grown and copied as it fills.
std::size_t task_json_bytes_estimate(const Task& task);

}  // namespace corvanite
