// The records a task holds besides its code references: commits and merges made
// for it, its comments, pull requests, tool-call counters, and its agent and
// planning sessions. Plain values; they are read and written with the Task
// (task.h) and, for merges, inside payloads. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/actor.h"
#include "model/enums.h"

namespace corvanite {

// One commit made on the task's branch; a task holds one per (repo, sha).
struct CommitRecord {
  std::string repo;
  std::string sha;
  std::string short_sha;
  std::string message;  // the subject line
  std::string author;
  std::vector<std::string> files;  // changed paths, in git's order
  std::int64_t committed_at = 0;   // milliseconds since the epoch

  bool operator==(const CommitRecord&) const = default;
};

// The merge of the task's branch into one repository's base branch.
struct MergeRecord {
  std::string repo;
  std::string sha;        // the base branch's head after the merge, or empty
  std::string short_sha;  // likewise abbreviated
  bool fast_forward = false;

  bool operator==(const MergeRecord&) const = default;
};

struct Comment {
  std::string id;
  std::string body;
  Actor author;
  std::int64_t created_at = 0;
  std::optional<CommentKind> kind;  // absent for an ordinary comment

  bool operator==(const Comment&) const = default;
};

struct PullRequest {
  std::string repo;
  std::string url;
  std::int64_t number = 0;

  bool operator==(const PullRequest&) const = default;
};

// The task's resolved tool calls, counted by decision.
struct ToolCallStats {
  std::uint32_t auto_accepted = 0;
  std::uint32_t user_accepted = 0;
  std::uint32_t denied = 0;

  bool operator==(const ToolCallStats&) const = default;
};

struct SessionInfo {
  std::string session_id;
  std::string workspace;
  bool running = false;
  bool waiting_for_permission = false;  // always false in the stored projection

  bool operator==(const SessionInfo&) const = default;
};

struct PlanningInfo {
  std::string session_id;

  bool operator==(const PlanningInfo&) const = default;
};

// The value form of a merge record (keys sorted: fastForward, repo, sha, shortSha).
nlohmann::json merge_record_to_value(const MergeRecord& merge);

}  // namespace corvanite
