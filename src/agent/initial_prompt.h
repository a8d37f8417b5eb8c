// The first prompt of an interactive coding session, and the note that tells a
// continued session its MCP tools work again. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/task.h"

namespace corvanite {

inline constexpr std::string_view kMcpReconnectNote =
    "The Corvanite MCP server is connected and its tools are available again \u2014 earlier in this transcript it "
    "may have disconnected (the app was stopped), but it has reconnected. Use the `mcp__corvanite__*` tools "
    "normally (e.g. `update_status`, `add_comment`).";

// The task line, the parent's line and description, the task's description and the
// plan- or work-mode instructions, separated by blank lines; no final line feed.
std::string initial_task_prompt(std::string_view project_key, const Task& task, const std::optional<Task>& parent,
                                bool plan);

}  // namespace corvanite
