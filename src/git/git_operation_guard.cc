#include "git/git_operation_guard.h"

namespace corvanite {

Result<RunningGitOperations::Claim> RunningGitOperations::claim(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  if (!running_.insert(task_id).second) {
    return std::unexpected(Error::git("a merge or rebase is already running for this task"));
  }
  return Claim(this, task_id);
}

void RunningGitOperations::release(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  running_.erase(task_id);
}

}  // namespace corvanite
