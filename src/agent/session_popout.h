// Taking work out of the application's terminal view into the user's terminal:
// popout_session pauses a task's agent session and resumes the same conversation in
// a new terminal window, still connected to the MCP server under a fresh Coding
// token; open_in_terminal opens a terminal window in the task's worktree.
// Synchronous commands: each store read takes the store lock on its own, never while
// a program is started, and not across pause_session, which takes it itself.
#pragma once

#include <string>

#include "agent/session_context.h"
#include "util/error.h"

namespace corvanite {

inline constexpr std::string_view kPopoutNeedsNoSandbox =
    "Pop-out is only available without sandboxing \u2014 disable the sandbox for this project to use it.";
inline constexpr std::string_view kNoSessionToPopOut = "this task has no session to pop out";
inline constexpr std::string_view kSessionNotResumable = "this session can no longer be resumed in an external terminal";
inline constexpr std::string_view kMcpServerNotRunning = "the MCP server is not running";
inline constexpr std::string_view kNoWorkspaceYet = "this task has no workspace yet \u2014 Start it first to create its worktree";

Result<void> popout_session(SessionContext context, const std::string& project_id, const std::string& task_id);

Result<void> open_in_terminal(SessionContext context, const std::string& project_id, const std::string& task_id);

}  // namespace corvanite
