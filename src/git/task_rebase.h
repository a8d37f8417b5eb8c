// The git work of rebasing a task: every task worktree's branch is rebased onto
// its repository's base branch unless it already contains it. Unlike a merge it
// goes through every repository even after a failure, and it changes nothing of
// the task; recording the `rebased` events is the caller's. A repository's fetch
// runs in its turn (repository_turns.h). Keeps no state; safe from any thread, one
// run per task at a time (see git_operation_guard.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_progress.h"
#include "git/git_runner.h"
#include "model/event_payload.h"

namespace corvanite {

enum class RebaseStatus { Rebased, UpToDate, Conflict, Blocked };

// "rebased", "up_to_date", "conflict", "blocked".
std::string_view rebase_status_name(RebaseStatus status);

struct RepoRebaseStatus {
  RebaseStatus status = RebaseStatus::UpToDate;
  std::string message;  // why, for Conflict and Blocked

  bool operator==(const RepoRebaseStatus&) const = default;
};

// Rebases one worktree onto `base` after fetching the repository's remotes. A
// worktree with uncommitted changes is Blocked (and nothing is fetched); a
// failing rebase is aborted and reported as a Conflict.
RepoRebaseStatus rebase_repo(const std::filesystem::path& repo_path, const WorktreeRecord& worktree,
                             const std::string& base, const RepoProgress& progress);

// One entry of the answer: {repo, status, detail}.
struct RepoRebaseOutcome {
  std::string repo;
  RebaseStatus status = RebaseStatus::UpToDate;
  std::string detail;

  bool operator==(const RepoRebaseOutcome&) const = default;
};

// The answer of a rebase: {ok, repos, message}.
struct RebaseResult {
  bool ok = true;
  std::vector<RepoRebaseOutcome> repos;
  std::string message;

  bool operator==(const RebaseResult&) const = default;
};

std::string to_json_text(const RebaseResult& result);

// What one rebase of a task gathered, in repository order.
struct TaskRebaseRun {
  std::vector<RepoRebaseOutcome> outcomes;
  // The `rebased` events to record (base, repo and both heads) when nothing
  // was blocked; empty when nothing was rebased.
  std::vector<Rebased> rebased;
  // The base branch of the last repository with a worktree folder.
  std::string shown_base = "base";

  // Whether any repository was in conflict or blocked: then nothing is recorded.
  bool blocked() const;
  RebaseResult result() const;
};

// A worktree about to be rebased: its repository, base, branch and head before.
struct RebaseStart {
  std::string repo;  // the repository's folder name
  std::string repo_path;
  std::string base;
  std::string branch;
  std::optional<std::string> old_head;
};

// Rebases every repository whose task worktree folder exists, in order;
// `before_each` (when set) is told of each worktree just before its rebase.
TaskRebaseRun rebase_task_repositories(std::span<const std::string> repositories,
                                       const std::filesystem::path& workspace,
                                       const GitProgress& progress,
                                       const std::function<void(const RebaseStart&)>& before_each = {});

}  // namespace corvanite
