/*
 * Launches a task's agent session, new or continued, and records the launch in the task's history.
 * Both ways in gather the project's settings and the task from the store, fill a LaunchPlan and
 * hand it to register_and_launch, which ties a token to the task, resolves the runtime and spawns
 * the agent. A start first makes a worktree per repository; a resume works in what exists and
 * falls back to a new session when the old transcript is gone. The plan is moved into the launch,
 * so what the record needs is copied out beforehand. A failing step returns its error at once,
 * before any later step runs.
 */
#include "agent/session_start.h"

#include <filesystem>
#include <vector>

#include "agent/agent_launch.h"
#include "agent/agent_registration.h"
#include "agent/agent_settings.h"
#include "agent/discovery.h"
#include "agent/initial_prompt.h"
#include "agent/session_lookup.h"
#include "git/repo_queries.h"
#include "git/repository_turns.h"
#include "git/task_branch.h"
#include "git/task_branch_owner.h"
#include "git/task_worktree.h"
#include "model/actor.h"
#include "store/data_dir.h"
#include "store/event_append.h"
#include "store/store_phases.h"
#include "store/system_events.h"
#include "store/transcript_locator.h"
#include "store/transcripts.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// What a launch reads of its project from the registry, each in its own phase.
struct ProjectLaunchSettings {
  Project project;
  std::optional<std::string> agent_model;
  bool sandbox_enabled = false;
  std::optional<std::string> agent_image;
};

// The first read that fails ends the whole read, so a launch never goes on with defaults in place
// of settings that could not be read.
Result<ProjectLaunchSettings> read_launch_settings(SessionContext context, const std::string& project_id) {
  ProjectLaunchSettings settings;
  settings.project = CORVANITE_TRY(load_project_locked(context.db, project_id));
  settings.agent_model = CORVANITE_TRY(project_agent_model(context.db, project_id));
  settings.sandbox_enabled = CORVANITE_TRY(project_sandbox_enabled(context.db, project_id));
  settings.agent_image = CORVANITE_TRY(project_agent_image(context.db, project_id));
  return settings;
}

// Where and how one launch runs; the launching command decides these.
struct LaunchPlan {
  // A new uuid for a session that begins now, the stored id for one that is continued; it has to
  // agree with `resume`.
  std::string session_id;
  std::string working_dir;
  std::vector<std::string> add_dirs;
  std::string prompt;
  // Already resolved by the caller from the task's and the project's settings; none when neither
  // names a model.
  std::optional<std::string> model;
  // Set only when the agent's transcript of `session_id` was found.
  bool resume = false;
  bool plan = false;
};

// Registers a fresh token for the launch, picks the runtime and starts the agent.
Result<void> register_and_launch(const AppHandle& app, SessionContext context, const std::string& project_id,
                                 const Task& task, const ProjectLaunchSettings& settings, LaunchPlan plan) {
  const std::string& task_id = task.id;
  // The same token goes into the registration and into the access files below; with two different
  // ones the agent's calls would not match its registration.
  const std::string token = new_uuid();
  // Comes before the spawn so that the token is already known when the agent first calls, and
  // before the plan's folders are moved away.
  register_agent_session(context.mcp, token, {project_id, task_id, SessionKind::Coding},
                         settings.project.repo_paths, plan.working_dir, plan.add_dirs);
  const auto port = mcp_port(context.mcp);
  const auto url = mcp_endpoint_url(context.mcp);
  const std::string api_key = CORVANITE_TRY(anthropic_api_key(context.db));
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  // The token reaches the agent in files that the session keeps until it ends.
  const std::shared_ptr<const LaunchFiles> launch_files = CORVANITE_TRY(LaunchFiles::create());
  // Resolved before the access files are written, since their hook variant depends on the runtime.
  // An empty API key is passed on as none.
  const AgentRuntime runtime = CORVANITE_TRY(resolve_agent_runtime(
      {.sandbox_enabled = settings.sandbox_enabled,
       .image = settings.agent_image,
       .task_id = task_id,
       .task_folder = sanitize_utf8(workspace.string()),
       .launch_dir = plan.working_dir,
       .launch_files_folder = launch_files->folder(),
       .mcp_port = port,
       .mcp_url = url,
       .api_key = api_key.empty() ? std::nullopt : std::optional<std::string>(api_key),
       .repositories = settings.project.repo_paths}));
  // Stays empty when the MCP server has no endpoint URL; the agent is then launched without access
  // files.
  std::optional<ToolAccessFiles> tool_access;
  if (url) tool_access = CORVANITE_TRY(write_tool_access_files(launch_files, *url, token, hook_variant_for(runtime)));
  // A start-up question in the terminal comes before any hook: the task waits for
  // the user as it does for a tool approval.
  auto on_startup_question = [mcp = context.mcp.shared_from_this(),
                              session = McpSession{project_id, task_id, SessionKind::Coding}](bool waiting) {
    // The callback holds shared ownership of the server and its own copy of the ids, as it can be
    // called after this function has returned and its references are gone.
    mark_waiting_for_user(*mcp, session, waiting);
  };
  // The plan's strings are moved out here, so nothing may read them afterwards; `plan` is taken by
  // value for this.
  return spawn_agent_session(context.sessions, app,
                             {.tool_access = std::move(tool_access),
                              .model = std::move(plan.model),
                              .runtime = runtime,
                              .task_id = task_id,
                              .session_id = std::move(plan.session_id),
                              .working_dir = std::move(plan.working_dir),
                              .add_dirs = std::move(plan.add_dirs),
                              .prompt = std::move(plan.prompt),
                              .resume = plan.resume,
                              .plan = plan.plan,
                              .on_startup_question = std::move(on_startup_question)});
}

// The task's worktree in every repository, in the project's order, on a branch that
// is the task's own (`branch`); a branch name left to another task is noted in the
// task's history.
Result<std::vector<TaskWorktree>> make_worktrees(SessionContext context, const std::string& project_id,
                                                 const Project& project, const Task& task, const fs::path& workspace,
                                                 const TaskBranch& branch) {
  // The order matters to start_task, which works in the first worktree and adds the others as
  // further folders.
  std::vector<TaskWorktree> worktrees;
  for (const std::string& repository : project.repo_paths) {
    // A new worktree and the branch's mark change the repository's worktree list and
    // its config, which a merge's clean-up of another task changes too.
    const RepositoryTurn turn(repository);
    const std::string base = base_branch(repository);
    worktrees.push_back(CORVANITE_TRY(create_task_worktree(repository, workspace, branch.name, base)));
    CORVANITE_TRY(mark_task_branch(repository, branch.name, task.id));
  }
  // Noted only once every repository has its worktree and mark, so a failure above leaves no note
  // about a branch that was not set up.
  if (branch.newly_renamed) {
    const std::string note = "The branch " + task_branch_name(project, task) +
                             " belongs to another task, so this task works on the branch " + branch.name + ".";
    CORVANITE_TRY(record_system_events(context.db, project_id, task.id, {CommentAdded{new_uuid(), note, std::nullopt}},
                                       now_millis()));
  }
  return worktrees;
}

// Paths travel as text in the launch plan and in the recorded events, so they are made valid UTF-8
// in this one place.
std::string path_text(const fs::path& path) { return sanitize_utf8(path.string()); }


}  // namespace

Result<Task> start_task(const AppHandle& app, SessionContext context, const std::string& project_id,
                        const std::string& task_id, bool plan) {
  // This check and the next come before anything is created, so a refused start leaves no folder,
  // worktree or branch behind.
  if (is_session_running(context.sessions, task_id)) return std::unexpected(Error::other("session already running"));
  if (!claude_path()) return std::unexpected(Error::other(std::string(kClaudeNotFoundForStart)));
  const ProjectLaunchSettings settings = CORVANITE_TRY(read_launch_settings(context, project_id));
  const Task task = CORVANITE_TRY(load_task_locked(context.db, project_id, task_id));

  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  CORVANITE_TRY(create_folders(workspace));
  // Decided once for the task, so its worktrees in all repositories are on a branch of the same
  // name.
  const TaskBranch branch = task_branch(settings.project, task, workspace);
  const std::vector<TaskWorktree> worktrees =
      CORVANITE_TRY(make_worktrees(context, project_id, settings.project, task, workspace, branch));

  // The task's own model goes before the project's: with "a" on the task and "b" on the project
  // the launch gets "a", and without the task's it gets "b".
  LaunchPlan launch{.session_id = new_uuid(),
                    .model = task.model ? task.model : settings.agent_model,
                    .plan = plan};
  // With repositories A, B and C the agent works in A's worktree and gets B's and C's as added
  // folders; a project without repositories works in the workspace folder itself.
  launch.working_dir = worktrees.empty() ? path_text(workspace) : path_text(worktrees.front().path);
  // Starts at 1 because the first is the working folder; with no worktrees the loop does not run.
  for (std::size_t i = 1; i < worktrees.size(); ++i) launch.add_dirs.push_back(path_text(worktrees[i].path));
  const std::optional<Task> parent = CORVANITE_TRY(load_parent_locked(context.db, project_id, task));
  launch.prompt = initial_task_prompt(settings.project.key, task, parent, plan);

  // Copied because `launch` is moved into the call below, while the record after it still needs
  // both values.
  const std::string session_id = launch.session_id;
  const std::string working_dir = launch.working_dir;
  CORVANITE_TRY(register_and_launch(app, context, project_id, task, settings, std::move(launch)));
  // The time is taken after the launch, so the events carry the moment the agent was up, not when
  // the worktrees were begun.
  return record_session_started(context, project_id, task_id, session_id, working_dir, now_millis(), plan);
}

// Returns the path of the worktree found on this machine, never the recorded text. With worktrees
// A and B, a record that resolves to B gives B, and one that matches neither gives A.
std::string resumed_session_folder(const Project& project, const fs::path& workspace, const std::string& recorded) {
  const std::vector<ExistingWorktree> worktrees = existing_task_worktrees(project.repo_paths, workspace);
  std::error_code unresolved;
  // Compares the folders themselves, not their spelling, so a path through a link still matches.
  // With the error code a recorded folder that does not exist counts as no match instead of
  // throwing.
  const auto is_recorded = [&](const fs::path& folder) { return fs::equivalent(folder, recorded, unresolved); };
  for (const ExistingWorktree& worktree : worktrees) {
    if (is_recorded(worktree.folder)) return path_text(worktree.folder);
  }
  return path_text(worktrees.empty() ? workspace : worktrees.front().folder);
}

Result<Task> record_session_started(SessionContext context, const std::string& project_id, const std::string& task_id,
                                    const std::string& session_id, const std::string& workspace,
                                    std::int64_t now, bool plan) {
  // Handed over as one list, so the session and the state change are recorded by the same call.
  const std::vector<EventPayload> events = {
      SessionStarted{session_id, workspace, std::nullopt},
      StateChanged{plan ? TaskState::Planning : TaskState::InProgress, std::nullopt}};
  return record_system_events_and_load(context.db, project_id, task_id, events, now);
}

Result<Task> resume_session_with_prompt(const AppHandle& app, SessionContext context, const std::string& project_id,
                                        const std::string& task_id, const std::optional<std::string>& prompt,
                                        const std::optional<std::string>& model) {
  // Returns before anything is launched, so neither `prompt` nor `model` has an effect here.
  if (is_session_running(context.sessions, task_id)) return load_task_locked(context.db, project_id, task_id);
  const ProjectLaunchSettings settings = CORVANITE_TRY(read_launch_settings(context, project_id));
  const Task task = CORVANITE_TRY(load_task_locked(context.db, project_id, task_id));
  if (!task.session) return std::unexpected(Error::other("task has no session to resume"));
  // A reference into `task`, which must stay alive and unchanged while this is used.
  const SessionInfo& stored = *task.session;

  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  // The model is the argument's, else the task's, else the project's: none, "b" and "c" give "b".
  LaunchPlan launch{.working_dir = resumed_session_folder(settings.project, workspace, stored.workspace),
                    .model = model ? model : task.model ? task.model : settings.agent_model};
  // The agent can continue only a conversation it still has a transcript of; this decides the
  // prompt, the session id and the event recorded below.
  launch.resume = agent_transcript_exists(stored.session_id);
  if (launch.resume) {
    launch.session_id = stored.session_id;
    // A continued agent already knows the task, so it gets just the note and, after a blank line,
    // the new prompt.
    launch.prompt = std::string(kMcpReconnectNote);
    if (prompt && !prompt->empty()) launch.prompt += "\n\n" + *prompt;
  } else {
    const std::optional<Task> parent = CORVANITE_TRY(load_parent_locked(context.db, project_id, task));
    // The old id has no transcript to go with it, so the session begins under a new one and needs
    // the full first prompt.
    launch.session_id = new_uuid();
    launch.prompt = initial_task_prompt(settings.project.key, task, parent, /*plan=*/false);
    if (prompt) launch.prompt += "\n\n" + *prompt;
  }

  // Read before the move, like the two copies below, since the choice of event depends on it.
  const bool continued = launch.resume;
  const std::string session_id = launch.session_id;
  const std::string working_dir = launch.working_dir;
  CORVANITE_TRY(register_and_launch(app, context, project_id, task, settings, std::move(launch)));
  const auto cursor = continued ? last_transcript_uuid(session_id) : std::nullopt;
  // Both arms are wrapped in EventPayload because the two event types differ and the conditional
  // needs one common type.
  const EventPayload opened = continued ? EventPayload(SessionResumed{session_id, cursor})
                                        : EventPayload(SessionStarted{session_id, working_dir, std::nullopt});
  // The task goes to InProgress even if it was planning before; a resume never launches in plan
  // mode.
  return record_system_events_and_load(context.db, project_id, task_id,
                                       {opened, StateChanged{TaskState::InProgress, std::nullopt}}, now_millis());
}

Result<Task> resume_task(const AppHandle& app, SessionContext context, const std::string& project_id,
                         const std::string& task_id) {
  // No model is passed, so the task's or the project's setting decides.
  return resume_session_with_prompt(app, context, project_id, task_id, "continue", std::nullopt);
}

Result<Task> continue_with_prompt(const AppHandle& app, SessionContext context, const std::string& project_id,
                                  const std::string& task_id, const std::string& prompt) {
  // The trimmed text is a view into the sanitized temporary, so it is copied into a string within
  // the same expression; a kept view would dangle.
  const std::string trimmed(trim_white_space(sanitize_utf8(prompt)));
  if (trimmed.empty()) return std::unexpected(Error::other("prompt is empty"));
  const std::int64_t now = now_millis();
  // Recorded before the resume, so the user's words stay in the history even if the launch fails.
  // The store is released again when the lambda ends, as the resume takes it for its own reads.
  CORVANITE_TRY(with_project_store(context.db, project_id, [&](ProjectStore& store) -> Result<void> {
    CORVANITE_TRY(append_event(store, task_id, Actor::user(), CommentAdded{new_uuid(), trimmed, std::nullopt}, now));
    return {};
  }));
  return resume_session_with_prompt(app, context, project_id, task_id, trimmed, std::nullopt);
}

}  // namespace corvanite
