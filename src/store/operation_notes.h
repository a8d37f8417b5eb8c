// What the program notes in the data folder before a task's operation that changes
// both its repositories and its store in several steps (a merge, a rebase, a cancel
// with the clean-up of its worktrees), so that an operation cut short (the program killed, or a step that
// could not record what it did, its disk full) is finished or undone at the next
// start, or before the next operation on that task. A note is written before the
// operation's first step, rewritten as steps end, and removed once the operation's
// outcome is recorded; one that is found means it was cut short, and the finishing
// reads what happened from the note and from git.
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
inline constexpr std::string_view kRebaseOperation = "rebase";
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

// Whether a noted operation's project or task is no more (the error of reading it
// says so), so that nothing is left to finish; any other error leaves the note for
// the next try.
inline bool leaves_nothing_to_finish(const Error& error) {
  return error.kind() == Error::Kind::ProjectNotFound || error.kind() == Error::Kind::TaskNotFound;
}

// Every note of every project, in no particular order; unreadable ones are removed.
std::vector<OperationNote> all_operation_notes();

// The note of an operation while it runs in this process: written anew by each
// write(), and removed when the scope ends once settled() was called, that is once
// the operation's outcome is recorded. An operation that ends with an error before
// then (its record refused, a disk full) leaves its note for the finishing, as a
// kill does; where nothing had happened yet, the finishing finds nothing to do.
class NotedOperation {
 public:
  NotedOperation(std::string project_id, std::string task_id, std::string_view kind)
      : note_{std::move(project_id), std::move(task_id), std::string(kind), nlohmann::json::object()} {}
  ~NotedOperation() {
    if (settled_) clear_operation_note(note_.project_id, note_.task_id, note_.kind);
  }
  NotedOperation(const NotedOperation&) = delete;
  NotedOperation& operator=(const NotedOperation&) = delete;

  Result<void> write(nlohmann::json content) {
    note_.content = std::move(content);
    return write_operation_note(note_);
  }
  // The outcome is recorded: the note goes with the scope.
  void settled() { settled_ = true; }

 private:
  OperationNote note_;
  bool settled_ = false;
};

}  // namespace corvanite
