#include "agent/session_popout.h"

#include <filesystem>

#include "agent/agent_launch.h"
#include "agent/agent_registration.h"
#include "agent/agent_settings.h"
#include "agent/discovery.h"
#include "agent/external_terminal.h"
#include "agent/git_leftovers.h"
#include "agent/initial_prompt.h"
#include "agent/popout.h"
#include "agent/session_end.h"
#include "agent/session_lookup.h"
#include "agent/session_start.h"
#include "git/task_branch.h"
#include "git/task_repository.h"
#include "store/data_dir.h"
#include "store/store_phases.h"
#include "store/transcript_locator.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

std::unexpected<Error> refusal(std::string_view message) {
  return std::unexpected(Error::other(std::string(message)));
}

// Something at the path of the task's workspace, which its agent writes: a link
// there counts without being followed.
bool something_at(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Before the user's terminal opens on the task: every repository a sandboxed agent
// made in its worktrees, and every git operation it left under way in its task's own
// repositories, is put aside, so that neither the user's git, a shell prompt nor a
// `--continue` there runs what it names. Refused, naming what stayed, when any of it
// could not be.
Result<void> put_aside_before_terminal(SessionContext context, const std::string& project_id,
                                       const std::string& task_id, const Project& project, const fs::path& workspace) {
  const bool sandboxed = CORVANITE_TRY(project_sandbox_enabled(context.db, project_id));
  if (!sandboxed && !holds_task_repositories(workspace)) return {};
  const PutAsidePass pass = put_aside_git_leftovers(task_id, workspace, project.repo_paths);
  announce_put_aside(context.db, project_id, task_id);
  if (pass.failures.empty()) return {};
  return refusal("the terminal was not opened: what the agent left in the task's worktrees for git to find could "
                 "not all be put aside: " + pass.failures.front());
}

}  // namespace

Result<void> popout_session(SessionContext context, const std::string& project_id, const std::string& task_id) {
  const bool sandboxed = CORVANITE_TRY(project_sandbox_enabled(context.db, project_id));
  if (sandboxed) return refusal(kPopoutNeedsNoSandbox);
  const Project project = CORVANITE_TRY(load_project_locked(context.db, project_id));
  const Task task = CORVANITE_TRY(load_task_locked(context.db, project_id, task_id));
  if (!task.session) return refusal(kNoSessionToPopOut);
  const SessionInfo session = *task.session;
  if (!agent_transcript_exists(session.session_id)) return refusal(kSessionNotResumable);
  const auto claude = claude_path();
  if (!claude) return refusal(kClaudeNotFoundForLaunch);
  const std::optional<std::string> terminal_app = CORVANITE_TRY(project_terminal_app(context.db, project_id));
  const auto mcp_url = mcp_endpoint_url(context.mcp);
  if (!mcp_url) return refusal(kMcpServerNotRunning);
  const std::optional<std::string> project_model = CORVANITE_TRY(project_agent_model(context.db, project_id));
  const std::optional<std::string> model = task.model ? task.model : project_model;

  // All that the terminal is given is made before the session stops here, so that
  // a folder or script that cannot be written leaves the session as it was. The
  // token reaches the agent in files that the script removes once the agent ends.
  const std::string token = new_uuid();
  const std::shared_ptr<LaunchFiles> launch_files = CORVANITE_TRY(LaunchFiles::create());
  const ToolAccessFiles access = CORVANITE_TRY(write_tool_access_files(launch_files, *mcp_url, token, std::nullopt));
  const auto words =
      popout_command_line(*claude, session.session_id, {}, model, access.mcp_config, std::string(kMcpReconnectNote));
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  const std::string folder = resumed_session_folder(project, workspace, session.workspace);
  const fs::path script = CORVANITE_TRY(write_popout_script(task_id, launch_files->folder(), folder, words));

  // From here on the session belongs to the external terminal: it stays paused here
  // even when a later step fails. The token is registered only now, since the pause
  // drops every token of the task.
  CORVANITE_TRY(pause_session(context, project_id, task_id));
  CORVANITE_TRY(put_aside_before_terminal(context, project_id, task_id, project, workspace));
  // The terminal's agent runs unconfined: what an earlier sandboxed session left in
  // the task's own repositories is taken and they are put away.
  CORVANITE_TRY(prepare_worktrees_for_agent(project.repo_paths, workspace, /*sandboxed=*/false));
  register_agent_session(context.mcp, token, {project_id, task_id, SessionKind::Coding}, project.repo_paths,
                         folder, {});
  CORVANITE_TRY(launch_terminal(script.string(), terminal_app));
  launch_files->keep_on_disk();
  return {};
}

Result<void> open_in_terminal(SessionContext context, const std::string& project_id, const std::string& task_id) {
  const Project project = CORVANITE_TRY(load_project_locked(context.db, project_id));
  const std::optional<std::string> terminal_app = CORVANITE_TRY(project_terminal_app(context.db, project_id));
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  if (!something_at(workspace)) return refusal(kNoWorkspaceYet);
  CORVANITE_TRY(put_aside_before_terminal(context, project_id, task_id, project, workspace));
  // The user's own git there obeys the config of the repository a worktree's .git
  // names: with no session running, the task's own repositories are put away.
  if (!is_session_running(context.sessions, task_id)) {
    CORVANITE_TRY(prepare_worktrees_for_agent(project.repo_paths, workspace, /*sandboxed=*/false));
  }
  fs::path folder = workspace;
  if (!project.repo_paths.empty()) {
    const fs::path worktree = workspace / repo_folder_name(project.repo_paths.front());
    if (something_at(worktree)) folder = worktree;
  }
  return open_terminal_in(folder.string(), terminal_app);
}

}  // namespace corvanite
