/*
 * Prepares one planning turn on the caller's thread, then hands it to a detached run. The agent's
 * path, the project, its model, the task and a first repo are looked up before anything is
 * written. Then the user's message is stored, a token is registered and the run is spawned; the
 * session id of a new conversation is recorded last. A failing step ends the call with its error,
 * and a message already stored stays in the transcript.
 */
#include "agent/planning_conversation.h"

#include <optional>
#include <vector>

#include "agent/agent_registration.h"
#include "agent/agent_settings.h"
#include "agent/discovery.h"
#include "agent/initial_prompt.h"
#include "agent/planning_run.h"
#include "agent/session_start.h"
#include "store/planning_file.h"
#include "store/store_phases.h"
#include "store/system_events.h"
#include "store/transcript_locator.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace corvanite {

Result<void> planning_message(const AppHandle& app, SessionContext context, const std::string& project_id,
                              const std::string& task_id, const std::string& message) {
  if (!claude_path()) return std::unexpected(Error::other(std::string(kClaudeNotFoundForStart)));
  const Project project = CORVANITE_TRY(load_project_locked(context.db, project_id));
  const std::optional<std::string> model = CORVANITE_TRY(project_agent_model(context.db, project_id));
  const Task task = CORVANITE_TRY(load_task_locked(context.db, project_id, task_id));
  if (project.repo_paths.empty()) return std::unexpected(Error::other(std::string(kNoReposForPlanning)));

  // The project's folders: the agent works in the first and may read the others.
  PlanningRun run{.project_id = project_id, .task_id = task_id, .working_dir = project.repo_paths.front(),
                  .model = model};
  // The empty check above keeps begin() + 1 in range: repos a, b, c give working folder a and
  // extra folders b, c; a single repo gives none.
  run.add_dirs.assign(project.repo_paths.begin() + 1, project.repo_paths.end());
  run.resume = task.planning && agent_transcript_exists(task.planning->session_id);
  // Resuming implies that task.planning is set, so the dereference holds.
  run.session_id = run.resume ? task.planning->session_id : new_uuid();

  // Stored before the run exists, so the answer its thread appends comes after the question.
  CORVANITE_TRY(append_planning_message(project_id, task_id, {"user", message, now_millis()}));
  if (run.resume) {
    run.prompt = message;  // the agent already holds the task and the guidance
  } else {
    const std::optional<Task> parent = CORVANITE_TRY(load_parent_locked(context.db, project_id, task));
    run.prompt = planning_prompt(project.key, task, parent, message);
  }

  // Each message gets its own token, resumed or not, registered before the agent starts and can
  // present it.
  const std::string token = new_uuid();
  register_agent_session(context.mcp, token, {project_id, task_id, SessionKind::Planning}, project.repo_paths,
                         run.working_dir, run.add_dirs);
  run.token = token;
  run.mcp_url = mcp_endpoint_url(context.mcp);

  // Both values are taken now because the run is moved away by the spawn.
  const bool new_conversation = !run.resume;
  const std::string session_id = run.session_id;
  CORVANITE_TRY(spawn_planning_run(app, std::move(run)));
  if (new_conversation) {
    CORVANITE_TRY(record_planning_session_started(context, project_id, task_id, session_id, now_millis()));
  }
  return {};
}

Result<void> record_planning_session_started(SessionContext context, const std::string& project_id,
                                             const std::string& task_id, const std::string& session_id,
                                             std::int64_t now) {
  return record_system_events(context.db, project_id, task_id, {PlanningSessionStarted{session_id}}, now);
}

}  // namespace corvanite
