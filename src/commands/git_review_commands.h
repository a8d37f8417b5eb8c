// The review commands: what a task's worktrees hold before it is merged (the
// changed files with their diffs, the commits of the task branch, one commit's
// changes, whether there is anything to review at all), and the two review
// edits of the task (a review comment, the request for changes). The reads hold
// the store lock only while the project and the task are read, never while git
// runs. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "git/review_records.h"
#include "model/task.h"
#include "util/error.h"

namespace corvanite {

// One entry per repository whose task worktree folder exists, in the project's
// order; the first failing name-status listing fails the whole.
Result<std::vector<RepoReview>> get_review(AppState& state, const std::string& project_id,
                                           const std::string& task_id);

Result<std::vector<RepoCommits>> list_commits(AppState& state, const std::string& project_id,
                                              const std::string& task_id);

// The changes of commit `sha` in the task worktree of the repository whose
// folder name is exactly `repo`. The task itself is not read.
Result<std::vector<FileChange>> commit_diff(AppState& state, const std::string& project_id,
                                            const std::string& task_id, const std::string& repo,
                                            const std::string& sha);

// Whether any task worktree has commits beyond its base or uncommitted changes.
Result<bool> branch_has_commits(AppState& state, const std::string& project_id,
                                const std::string& task_id);

// Appends review_comment_added as the user; file and line stay absent when not sent.
Result<Task> add_review_comment(AppState& state, const std::string& project_id,
                                         const std::string& task_id, std::string body,
                                         std::optional<std::string> file,
                                         std::optional<std::uint32_t> line);

// Moves the task to changes_requested, whatever its state, with no reason.
Result<Task> request_changes(AppState& state, const std::string& project_id,
                                      const std::string& task_id);

}  // namespace corvanite
