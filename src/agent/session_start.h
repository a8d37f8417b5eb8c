// Starting and resuming a task's interactive agent session: start_task makes the
// task's worktrees, composes the first prompt, registers a fresh bearer token with
// the MCP server and launches the agent in the first worktree; the resume path
// starts the agent again in the task's folder where its session was recorded
// (resumed_session_folder), continuing its own session when the agent's transcript of
// it is still there. Both record the start with the
// actor `system` only after the launch succeeded. Synchronous commands: the store
// lock is taken per read and once for the record, never across git or the launch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/session_context.h"
#include "model/task.h"
#include "store/registry.h"
#include "util/error.h"
#include "util/event_emitter.h"

namespace corvanite {

inline constexpr std::string_view kClaudeNotFoundForStart =
    "the `claude` CLI was not found. Install Claude Code and make sure it's on your PATH (or in ~/.local/bin), "
    "then try again.";

Result<Task> start_task(const AppHandle& app, SessionContext context, const std::string& project_id,
                        const std::string& task_id, bool plan);

// `session_started` {sessionId, workspace} and `state_changed` to planning (plan) or
// in_progress, one timestamp, then the task as stored.
Result<Task> record_session_started(SessionContext context, const std::string& project_id, const std::string& task_id,
                                    const std::string& session_id, const std::string& workspace,
                                    std::int64_t now, bool plan);

// Where a resumed session of the task works: the folder its session was recorded in
// (`recorded`) when that is one of the task's worktrees, else where a start would
// work (its first worktree, or its workspace folder when it has none). A recorded
// folder may come from another installation through sync, so it chooses nothing
// outside the task.
std::string resumed_session_folder(const Project& project, const std::filesystem::path& workspace,
                                   const std::string& recorded);

// Resumes with the prompt "continue".
Result<Task> resume_task(const AppHandle& app, SessionContext context, const std::string& project_id,
                         const std::string& task_id);

// Records the trimmed prompt as the user's comment, then resumes with it. Fails with
// "prompt is empty" when nothing is left after trimming.
Result<Task> continue_with_prompt(const AppHandle& app, SessionContext context, const std::string& project_id,
                                  const std::string& task_id, const std::string& prompt);

// The shared resume: a running session returns the task unchanged; a task without a
// session fails with "task has no session to resume". `model` overrides every model
// setting.
Result<Task> resume_session_with_prompt(const AppHandle& app, SessionContext context, const std::string& project_id,
                                        const std::string& task_id, const std::optional<std::string>& prompt,
                                        const std::optional<std::string>& model);

}  // namespace corvanite
