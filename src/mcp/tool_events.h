// The store work shared by the MCP tools and hooks: recording an event on a task as
// the calling agent (or the system), creating a task with its number, asking whether
// the task's worktrees hold work, and turning a pending AI rebase into its event.
// Each call opens the connections it needs for itself (never the command path's),
// so it is safe from any request thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/mcp_server_interface.h"
#include "model/actor.h"
#include "model/enums.h"
#include "model/event_payload.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// The actor of a tool call: the agent, with the id of the session's task.
Actor agent_actor(const McpSession& session);

// Appends one event that an agent's session brings about (its tools, its hooks, the
// records of its tool calls), as `actor`: every such append is held to what a task's
// log may take from outside (check_log_room, store/task_room.h), past it fails with
// that error and writes nothing, and is counted in it (count_in_log).
Result<void> append_for_agent(ProjectStore& store, std::string_view task_id, const Actor& actor,
                              const EventPayload& payload, std::int64_t timestamp);
// The same at the current time.
Result<void> append_now(ProjectStore& store, std::string_view task_id, const Actor& actor,
                        const EventPayload& payload);

// Records the payload on the session's task as its agent, in a store connection of
// its own, and on success announces the change with "task://updated".
Result<void> append_tool_event(McpServerState& state, const McpSession& session, const EventPayload& payload);

// Creates a task (a provisional number when the project is linked to the cloud; a
// failed look-up of the link counts as unlinked) and returns its id.
Result<std::string> create_tool_task(ProjectStore& store, std::string_view project_id, const Actor& actor,
                                     std::string_view title, const std::optional<std::string>& parent_id,
                                     std::int64_t timestamp);

// Whether one of the task's worktrees has commits beyond its repository's base
// branch or uncommitted changes; false when anything needed cannot be read.
bool worktree_has_changes(const McpSession& session);

// When an AI rebase is pending for the session's task, takes it and records
// `rebased` {base, ai: true} as the system at `now`; a failed append is ignored.
void record_ai_rebase(McpServerState& state, const McpSession& session, ProjectStore& store, std::int64_t now);

// Records how a tool call was resolved (tool_call_resolved, as the agent) and
// announces it; every failure is ignored.
void record_tool_call_decision(McpServerState& state, const McpSession& session, std::string_view tool_name,
                               ToolCallDecision decision);

}  // namespace corvanite
