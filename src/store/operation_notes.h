// What the program notes in the data folder before a task's operation that changes
// both its repositories and its store in several steps (a merge, the clean-up of its
// worktrees), so that an operation cut short when the program is killed is finished
// or undone at the next start, or before the next operation on that task. A note is
// written before the operation's first step, rewritten as steps end, and removed when
// the operation has ended whichever way; one that is found means it was cut short.
// One note of a kind per task: <data>/projects/<project>/operations/<task>.<kind>.json,
// written whole by renaming. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace corvanite {

// The kinds of operation noted.
inline constexpr std::string_view kMergeOperation = "merge";
inline constexpr std::string_view kCancelOperation = "cancel";

struct OperationNote {
  std::string project_id;
  std::string task_id;
  std::string kind;
  nlohmann::json content;  // what the operation needs to finish or undo it
};

Result<void> write_operation_note(const OperationNote& note);
void clear_operation_note(std::string_view project_id, std::string_view task_id, std::string_view kind);

// The task's note of that kind; none when there is none or it cannot be read.
std::optional<OperationNote> read_operation_note(std::string_view project_id, std::string_view task_id,
                                                 std::string_view kind);

// Every note of every project, in no particular order; unreadable ones are removed.
std::vector<OperationNote> all_operation_notes();

// The note of an operation while it runs in this process: written anew by each
// write(), removed when the scope ends, whichever way it ends. Only a kill, which
// ends no scope, leaves it behind.
class NotedOperation {
 public:
  NotedOperation(std::string project_id, std::string task_id, std::string_view kind)
      : note_{std::move(project_id), std::move(task_id), std::string(kind), nlohmann::json::object()} {}
  ~NotedOperation() { clear_operation_note(note_.project_id, note_.task_id, note_.kind); }
  NotedOperation(const NotedOperation&) = delete;
  NotedOperation& operator=(const NotedOperation&) = delete;

  Result<void> write(nlohmann::json content) {
    note_.content = std::move(content);
    return write_operation_note(note_);
  }

 private:
  OperationNote note_;
};

}  // namespace corvanite
