// The one-shot agent jobs on a task: answering a question, breaking a comment into
// sub-tasks, and an AI review of the task's worktrees. Each checks its input, reads
// the project, its model setting and the task one store phase at a time, picks the
// folders, registers a fresh bearer token of the job's session kind and hands the
// agent to a headless run; the command returns as soon as the run has started.
// Synchronous commands on the main thread; the store lock is never held across the
// registration or the launch.
#pragma once

#include <string>
#include <string_view>

#include "agent/session_map.h"
#include "mcp/mcp_server_interface.h"
#include "store/store_cache.h"
#include "util/error.h"
#include "util/event_emitter.h"
#include "util/guarded.h"

namespace corvanite {

inline constexpr std::string_view kClaudeNotFoundForJob = "the `claude` CLI was not found.";

// Records the trimmed question as the user's question comment, then has a Full
// session answer it in the task's worktrees (the repositories when it has none). A
// job's agent runs unconfined: the task's own repositories of a sandboxed session are
// put away first (task_repository.h), and while that session runs the job is refused.
Result<void> ask_question(const AppHandle& app, Guarded<StoreCache>& db, McpServerState& mcp, SessionMap& sessions,
                          const std::string& project_id, const std::string& task_id, const std::string& question);

// Has a Planning session turn the trimmed comment into sub-tasks, working in the
// project's repositories with the project's model.
Result<void> generate_tasks_from_comment(const AppHandle& app, Guarded<StoreCache>& db, McpServerState& mcp,
                                         const std::string& project_id, const std::string& task_id,
                                         const std::string& comment);

// Has a Coding session review the task's existing worktrees and post one comment,
// the task's own repositories handled as for ask_question.
Result<void> run_ai_review(const AppHandle& app, Guarded<StoreCache>& db, McpServerState& mcp, SessionMap& sessions,
                           const std::string& project_id, const std::string& task_id);

// Why a job is refused while the task's sandboxed session works in its worktrees.
inline constexpr std::string_view kSandboxedSessionWorks =
    "stop the agent session first: its sandboxed work is in the task's worktrees";

}  // namespace corvanite
