#include "mcp/tool_events.h"

#include <utility>

#include "git/repo_queries.h"
#include "git/task_worktree.h"
#include "git/worktree_steps.h"
#include "mcp/task_worktrees.h"
#include "store/connection_pool.h"
#include "store/event_append.h"
#include "store/registry.h"
#include "store/task_numbers.h"
#include "store/task_reads.h"
#include "store/task_room.h"
#include "util/clock.h"

namespace corvanite {

Actor agent_actor(const McpSession& session) { return Actor::agent(session.task_id); }

Result<void> append_for_agent(ProjectStore& store, std::string_view task_id, const Actor& actor,
                              const EventPayload& payload, std::int64_t timestamp) {
  const TaskLogSize adding{1, event_payload_to_json(payload).size()};
  CORVANITE_TRY(check_log_room(store, task_id, adding));
  CORVANITE_TRY(append_event(store, task_id, actor, payload, timestamp));
  // Counted after the append's own commit: a stop between the two leaves one event
  // uncounted, and the bound that much more room.
  return count_in_log(store.database(), task_id, adding);
}

Result<void> append_now(ProjectStore& store, std::string_view task_id, const Actor& actor,
                        const EventPayload& payload) {
  return append_for_agent(store, task_id, actor, payload, now_millis());
}

Result<void> append_tool_event(McpServerState& state, const McpSession& session, const EventPayload& payload) {
  auto store = CORVANITE_TRY(lease_project_store(session.project_id));
  CORVANITE_TRY(append_now(*store, session.task_id, agent_actor(session), payload));
  emit_task_updated(state, session);
  return {};
}

Result<std::string> create_tool_task(ProjectStore& store, std::string_view project_id, const Actor& actor,
                                     std::string_view title, const std::optional<std::string>& parent_id,
                                     std::int64_t timestamp) {
  bool linked = false;
  if (auto registry = lease_registry()) {
    if (auto link = (*registry)->read_cloud_link(project_id)) linked = link->has_value();
  }
  return insert_task(store, actor, title, parent_id, timestamp, linked);
}

bool worktree_has_changes(const McpSession& session) {
  auto store = lease_project_store(session.project_id);
  if (!store || !load_task(**store, session.task_id)) return false;
  for (const ResolvedWorktree& worktree : session_worktrees(session)) {
    // A worktree git refuses counts as changed: the review then shows the refusal.
    const WorktreeStep step(worktree.folder);
    const auto record = open_task_worktree(worktree.repo_path, worktree.folder);
    if (!record || has_commits_beyond_base(*record, base_branch(worktree.repo_path)) ||
        has_uncommitted_changes(*record)) {
      return true;
    }
  }
  return false;
}

void record_ai_rebase(McpServerState& state, const McpSession& session, ProjectStore& store, std::int64_t now) {
  auto base = take_pending_ai_rebase(state, session.task_id);
  if (!base) return;
  Rebased rebased;
  rebased.base = std::move(*base);
  rebased.ai = true;
  // Only the record of the rebase is lost; the caller's move to review goes on.
  (void)append_for_agent(store, session.task_id, Actor::system(), rebased, now);
}

void record_tool_call_decision(McpServerState& state, const McpSession& session, std::string_view tool_name,
                               ToolCallDecision decision) {
  // Only the record of the decision is lost; the decision itself stands.
  (void)append_tool_event(state, session, ToolCallResolved{.tool_name = std::string(tool_name), .decision = decision});
}

}  // namespace corvanite
