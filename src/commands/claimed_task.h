// Command handlers for the session services that prepare or remove a task's
// worktrees: each runs while the task is claimed. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/interrupted_operations.h"

namespace corvanite {

// What the refusal of a merge or rebase says while a launch or cancel holds the task.
inline constexpr std::string_view kTaskLaunchOrCleanUp = "a start or clean-up of its agent's worktrees";

// A session service that prepares or removes a task's worktrees (a launch, a resume,
// a pop-out, a cancel) as a command handler: it runs while the task is claimed
// (git_operation_guard.h), and a merge or rebase of the task that runs refuses it;
// an operation of the task that a kill cut short is finished or undone first.
template <typename R, typename... Args>
auto on_claimed_task(R (*service)(const AppHandle&, SessionContext, const std::string&, const std::string&, Args...)) {
  return [service](const AppHandle& app, AppState& state, const std::string& project_id, const std::string& task_id,
                   Args... args) -> R {
    const auto claim = CORVANITE_TRY(state.git_operations.claim(task_id, kTaskLaunchOrCleanUp));
    CORVANITE_TRY(recover_task_operations(state, project_id, task_id));
    return service(app, session_context(state), project_id, task_id, args...);
  };
}
template <typename R, typename... Args>
auto on_claimed_task(R (*service)(SessionContext, const std::string&, const std::string&, Args...)) {
  return [service](AppState& state, const std::string& project_id, const std::string& task_id, Args... args) -> R {
    const auto claim = CORVANITE_TRY(state.git_operations.claim(task_id, kTaskLaunchOrCleanUp));
    CORVANITE_TRY(recover_task_operations(state, project_id, task_id));
    return service(session_context(state), project_id, task_id, args...);
  };
}

}  // namespace corvanite
