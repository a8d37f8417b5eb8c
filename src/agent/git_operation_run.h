// How merge_task and rebase_task start: the task is claimed (one merge or rebase
// of a task at a time), a running agent session refuses the operation, and only
// then is the progress reporter made, whose closing "done" goes out on every way
// out of the operation. In that order, a refused call sends nothing that would end
// the page's progress display of the operation that holds the claim. Safe from any
// thread; the operation runs on the caller's.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "agent/session_lookup.h"
#include "agent/session_map.h"
#include "git/git_operation_guard.h"
#include "git/git_progress.h"
#include "util/event_emitter.h"
#include "util/error.h"

namespace corvanite {

// Runs operation(GitProgressReporter&) -> Result<T> while the task's claim is
// held. Fails without running it with the claim's refusal, or with
// `session_refusal` while the task's agent session runs.
template <typename Operation>
auto run_git_operation(RunningGitOperations& running, SessionMap& sessions, const AppHandle& app,
                       const std::string& task_id, std::string_view session_refusal,
                       Operation&& operation)
    -> decltype(std::forward<Operation>(operation)(std::declval<GitProgressReporter&>())) {
  const auto claim = CORVANITE_TRY(running.claim(task_id));
  if (is_session_running(sessions, task_id)) {
    return std::unexpected(Error::other(std::string(session_refusal)));
  }
  GitProgressReporter reporter(app, task_id);
  return std::forward<Operation>(operation)(reporter);
}

}  // namespace corvanite
