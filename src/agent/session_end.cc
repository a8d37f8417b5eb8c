/*
 * Ends a task's session by pause, reported exit or cancel, and appends the event that tells of it.
 * Each way starts by taking the session out of the map; the id goes to one caller only, which
 * archives the transcript and records the ending, while a later call gets no id and records none.
 * Store work is split into short phases, with process, transcript and git work between them. A
 * failed store step returns at once and leaves the earlier steps done.
 */
#include "agent/session_end.h"

#include <filesystem>

#include "agent/agent_runtime.h"
#include "agent/git_leftovers.h"
#include "agent/session_archive.h"
#include "agent/task_cleanup.h"
#include "git/task_branch_owner.h"
#include "git/task_review.h"
#include "mcp/mcp_server_interface.h"
#include "model/actor.h"
#include "model/reason_texts.h"
#include "store/data_dir.h"
#include "store/event_append.h"
#include "store/store_phases.h"
#include "store/task_reads.h"
#include "store/transcripts.h"
#include "util/clock.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// What every ending session leaves with the MCP server and the sandbox goes.
void drop_session_registrations(SessionContext context, const std::string& task_id) {
  // Both calls go by the task id alone, so they run even when the map held no session.
  forget_mcp_task(context.mcp, task_id);
  remove_sandbox_settings(task_id);
}

Result<void> append_one(SessionContext context, const std::string& project_id, const std::string& task_id,
                        const Actor& actor, const EventPayload& payload, std::int64_t now) {
  return with_project_store(context.db, project_id, [&](ProjectStore& store) -> Result<void> {
    CORVANITE_TRY(append_event(store, task_id, actor, payload, now));
    return {};
  });
}

}  // namespace

Result<void> pause_session(SessionContext context, const std::string& project_id, const std::string& task_id,
                           const Actor& actor) {
  // The process is killed and reaped before the transcript is archived, so the agent adds nothing
  // to it meanwhile.
  const auto session_id = kill_session(context.sessions, task_id);
  drop_session_registrations(context, task_id);
  std::optional<std::string> cursor;
  if (session_id) cursor = archive_session_transcript(context.db, project_id, task_id, *session_id);
  const std::int64_t now = now_millis();
  // Entered without a session too, but then nothing is appended: pausing an idle task leaves no
  // event.
  CORVANITE_TRY(with_project_store(context.db, project_id, [&](ProjectStore& store) -> Result<void> {
    if (session_id) CORVANITE_TRY(append_event(store, task_id, actor, SessionPaused{*session_id, cursor}, now));
    return {};
  }));
  announce_put_aside(context.db, project_id, task_id);
  return {};
}

Result<Task> stop_session(SessionContext context, const std::string& project_id, const std::string& task_id) {
  // Asked before the pause, because pause_session has the MCP server forget the task.
  const Actor actor = take_stop_request(context.mcp, task_id) ? Actor::system() : Actor::user();
  CORVANITE_TRY(pause_session(context, project_id, task_id, actor));
  return load_task_locked(context.db, project_id, task_id);
}

Result<void> session_exited(SessionContext context, const std::string& project_id, const std::string& task_id,
                            const std::string& reason) {
  const auto session_id = forget_session(context.sessions, task_id);
  drop_session_registrations(context, task_id);
  if (!session_id) return {};  // already ended by a stop, the pop-out or a cancel

  auto cursor = archive_session_transcript(context.db, project_id, task_id, *session_id);
  // Recorded before the state is looked at, so a task already moved out of in_progress still gets
  // its stop event.
  CORVANITE_TRY(append_one(context, project_id, task_id, Actor::system(),
                           SessionStopped{*session_id, reason, std::move(cursor)}, now_millis()));
  announce_put_aside(context.db, project_id, task_id);
  const Task task = CORVANITE_TRY(load_task_locked(context.db, project_id, task_id));
  if (task.state != TaskState::InProgress) return {};  // already reviewed or moved by hand

  const Project project = CORVANITE_TRY(load_project_locked(context.db, project_id));
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  // When task_has_work fails, this returns with the stop recorded and the task still in progress.
  const StateChanged settled = CORVANITE_TRY(task_has_work(project.repo_paths, workspace))
                                   ? StateChanged{TaskState::InReview, std::nullopt}
                                   : StateChanged{TaskState::NeedsAttention, std::string(kNoChangesAttentionReason)};
  return append_one(context, project_id, task_id, Actor::system(), settled, now_millis());
}

Result<void> end_session_for_cancel(SessionContext context, const std::string& project_id,
                                    const std::string& task_id) {
  // A cancel repeated after a later step failed finds no session, skips this block and goes on to
  // the cleanup.
  if (const auto session_id = kill_session(context.sessions, task_id)) {
    forget_mcp_task(context.mcp, task_id);
    archive_transcript_reporting(project_id, *session_id, "cancel " + task_id);
    // The cursor is read on its own here, since nothing is taken from the archiving call above.
    const SessionStopped stopped{*session_id, std::string(kTaskCanceledStopReason), last_transcript_uuid(*session_id)};
    CORVANITE_TRY(append_one(context, project_id, task_id, Actor::user(), stopped, now_millis()));
  }
  remove_sandbox_settings(task_id);
  announce_put_aside(context.db, project_id, task_id);
  const Project project = CORVANITE_TRY(load_project_locked(context.db, project_id));
  const Task task = CORVANITE_TRY(load_task_locked(context.db, project_id, task_id));
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  // Comes after the kill, so the session's agent no longer works in the worktrees being removed.
  CORVANITE_TRY(clean_up_task_worktrees(context.db, project, task_id, workspace,
                                        task_branch(project, task, workspace).name,
                                        /*delete_branch=*/false, "cancel " + task_id));
  return {};
}

}  // namespace corvanite
