#include "agent/reconcile.h"

#include <vector>

#include "agent/agent_runtime.h"
#include "agent/git_leftovers.h"
#include "agent/session_archive.h"
#include "agent/session_lookup.h"
#include "model/reason_texts.h"
#include "store/store_phases.h"
#include "store/system_events.h"
#include "store/task_reads.h"
#include "store/transcripts.h"
#include "util/clock.h"

namespace corvanite {

Result<std::size_t> reconcile_project(Guarded<StoreCache>& db, SessionMap& sessions,
                                      const std::string& project_id) {
  // Only each task's session is needed: the summaries leave out the descriptions and
  // comments, which in a project in use are most of what the tasks hold.
  const std::vector<TaskSummary> tasks = CORVANITE_TRY(
      with_project_store(db, project_id, [](ProjectStore& store) { return list_root_task_summaries(store); }));
  const std::int64_t now = now_millis();

  for (const TaskSummary& task : tasks) {
    if (task.session) refresh_transcript_archive(project_id, task.session->session_id);
  }

  std::size_t settled = 0;
  for (const TaskSummary& task : tasks) {
    if (!task.session || !task.session->running) continue;
    if (is_session_running(sessions, task.id)) continue;  // its agent runs here
    const std::string& session_id = task.session->session_id;
    std::optional<std::string> cursor = archive_session_transcript(db, project_id, task.id, session_id);
    const std::vector<EventPayload> events = {
        SessionStopped{session_id, std::string(kExitedOnAppCloseStopReason), std::move(cursor)},
        StateChanged{TaskState::NeedsAttention, std::string(kAppClosedAttentionReason)}};
    CORVANITE_TRY(record_system_events(db, project_id, task.id, events, now));
    // The exit that lost the session left its sandbox settings and the runtime's
    // folder in /tmp behind; the task may never be started again to remove them.
    remove_sandbox_settings(task.id);
    ++settled;
  }
  // What the start's sweep put aside of the lost sessions (or an end could not yet
  // tell of) is told of in each task's history.
  for (const TaskSummary& task : tasks) {
    if (task.session) announce_put_aside(db, project_id, task.id);
  }
  return settled;
}

}  // namespace corvanite
