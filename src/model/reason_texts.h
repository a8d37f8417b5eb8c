// Reason texts that several subsystems write into events (state changes and
// session stops) and show to the user; kept here so that every writer and every
// check uses the same words. Constants, safe from any thread.
#pragma once

#include <string_view>

namespace corvanite {

// The needs_attention reason when an agent session ends with a clean worktree.
inline constexpr std::string_view kNoChangesAttentionReason =
    "The agent session ended without producing any changes in the worktree.";

// The needs_attention reason, and the note shown, for a session that was lost
// when the application last closed (found when the project is reconciled).
inline constexpr std::string_view kAppClosedAttentionReason =
    "The agent session ended when the app closed. Resume it or review what it did.";

// Reasons of session_stopped events.
inline constexpr std::string_view kTaskCanceledStopReason = "task canceled";
inline constexpr std::string_view kProcessExitedStopReason = "process exited";
inline constexpr std::string_view kExitedOnAppCloseStopReason = "exited on app close";

}  // namespace corvanite
