/*
 * Keeps one map entry per claimed task: claim adds it, and the Claim's destructor has release
 * erase it.
 */
#include "git/git_operation_guard.h"

namespace corvanite {

Result<RunningGitOperations::Claim> RunningGitOperations::claim(const std::string& task_id, std::string_view what) {
  std::lock_guard lock(mutex_);
  // An existing entry stays untouched, so the error names the holder's work, not the caller's.
  const auto [held, added] = running_.try_emplace(task_id, what);
  if (!added) return std::unexpected(Error::git(held->second + " is already running for this task"));
  return Claim(this, task_id);
}

void RunningGitOperations::release(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  running_.erase(task_id);
}

}  // namespace corvanite
