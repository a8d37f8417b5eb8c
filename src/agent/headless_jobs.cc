/*
 * Starts headless agent runs about one task: answering a question, making tasks from a comment,
 * and reviewing the task's worktrees. Each entry point checks that the agent program exists, reads
 * the project, model setting and task, then chooses folders, prompt and session kind and hands
 * them to launch_job as a JobLaunch. launch_job registers a fresh token with the MCP server and
 * starts the run. A step that fails returns its error at once, and what earlier steps stored stays
 * stored.
 */
#include "agent/headless_jobs.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "agent/agent_registration.h"
#include "agent/agent_settings.h"
#include "agent/discovery.h"
#include "agent/headless_run.h"
#include "agent/job_prompts.h"
#include "agent/session_lookup.h"
#include "git/task_repository.h"
#include "git/task_worktree.h"
#include "model/actor.h"
#include "store/data_dir.h"
#include "store/event_append.h"
#include "store/store_phases.h"
#include "util/clock.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

std::unexpected<Error> job_refused(std::string_view message) {
  return std::unexpected(Error::other(std::string(message)));
}

// What every job reads before it starts, each in a store phase of its own.
struct JobSubject {
  Project project;
  std::optional<std::string> agent_model;  // the project's setting
  Task task;
};

// The three reads don't form one snapshot: a change made between two phases can show in the later
// value and not in the earlier one. The first failure ends the reading, so callers never get a
// half-filled subject.
Result<JobSubject> read_job_subject(Guarded<StoreCache>& db, const std::string& project_id,
                                    const std::string& task_id) {
  JobSubject subject;
  subject.project = CORVANITE_TRY(load_project_locked(db, project_id));
  subject.agent_model = CORVANITE_TRY(project_agent_model(db, project_id));
  subject.task = CORVANITE_TRY(load_task_locked(db, project_id, task_id));
  return subject;
}

// The text argument with Unicode white space trimmed; `empty_error` when nothing is left.
Result<std::string> trimmed_text(const std::string& text, std::string_view empty_error) {
  // Invalid UTF-8 is replaced before trimming, so the trimming works on valid text. The result is
  // copied into a string within the same statement, because the sanitized text is a temporary.
  std::string trimmed(trim_white_space(sanitize_utf8(text)));
  if (trimmed.empty()) return job_refused(empty_error);
  return trimmed;
}

// The task's worktree folders that exist, in the project's order, ready for an
// unconfined agent: without the task's own repositories of a sandboxed session, which
// hold what its agent wrote (config git would obey).
Result<std::vector<std::string>> existing_worktree_folders(SessionMap& sessions, const Project& project,
                                                           const std::string& task_id) {
  const std::filesystem::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  // While a session runs, its worktrees are used as they stand and not prepared again under it,
  // and the job is refused if the workspace holds the task's own repositories. Without a running
  // session the worktrees are first prepared for an unsandboxed agent, and a failure there ends
  // the job.
  if (is_session_running(sessions, task_id)) {
    if (holds_task_repositories(workspace)) return job_refused(kSandboxedSessionWorks);
  } else {
    CORVANITE_TRY(prepare_worktrees_for_agent(project.repo_paths, workspace, /*sandboxed=*/false));
  }
  std::vector<std::string> folders;
  // The list may come back empty, which isn't an error here: ask_question falls back to the
  // project's repositories, while run_ai_review lets launch_job refuse.
  for (const ExistingWorktree& worktree : existing_task_worktrees(project.repo_paths, workspace)) {
    folders.push_back(sanitize_utf8(worktree.folder.string()));
  }
  return folders;
}

// One job as it is handed to the agent.
struct JobLaunch {
  SessionKind session_kind;
  std::string_view job_kind;
  std::vector<std::string> folders;  // the first is the working folder
  std::string_view no_folder_error;
  std::string prompt;
  std::optional<std::string> model;
};

// Registers the job's token for its folders and starts the headless run.
Result<void> launch_job(const AppHandle& app, McpServerState& mcp, const Project& project,
                        const std::string& task_id, JobLaunch job) {
  // This has to come first, as front() and begin() + 1 below need at least one folder. The text
  // comes from the job because an empty list means different things: a project without
  // repositories or a task without worktrees.
  if (job.folders.empty()) return job_refused(job.no_folder_error);
  std::string working_dir = job.folders.front();
  // With the folders a, b and c the agent starts in a and gets b and c as additional folders; a
  // single folder leaves this list empty.
  std::vector<std::string> add_dirs(job.folders.begin() + 1, job.folders.end());
  const std::string token = new_uuid();
  // The token is registered before the agent starts, so that the server already knows it at the
  // agent's first call. It also has to happen before the call below, which moves working_dir and
  // add_dirs away.
  register_agent_session(mcp, token, {project.id, task_id, job.session_kind}, project.repo_paths, working_dir,
                         add_dirs);
  return run_headless_agent(app, {.task_id = task_id,
                                  .launch_dir = std::move(working_dir),
                                  .add_dirs = std::move(add_dirs),
                                  .prompt = std::move(job.prompt),
                                  .mcp_url = mcp_endpoint_url(mcp),
                                  .token = token,
                                  .kind = std::string(job.job_kind),
                                  .model = std::move(job.model)});
}

constexpr std::string_view kNoRepos = "project has no repos";

}  // namespace

Result<void> ask_question(const AppHandle& app, Guarded<StoreCache>& db, McpServerState& mcp, SessionMap& sessions,
                          const std::string& project_id, const std::string& task_id, const std::string& question) {
  // Tested before anything is stored, so that a missing program doesn't leave a question in the
  // task's history that no run was started for.
  if (!claude_path()) return job_refused(kClaudeNotFoundForJob);
  const std::string asked = CORVANITE_TRY(trimmed_text(question, "question is empty"));
  const JobSubject subject = CORVANITE_TRY(read_job_subject(db, project_id, task_id));

  const std::int64_t now = now_millis();
  // The question is recorded before the folders are worked out and the run starts, so it stays in
  // the history even if one of those steps fails. The task in subject was loaded earlier and lacks
  // this comment, which is why the prompt gets the question as an argument of its own.
  CORVANITE_TRY(with_project_store(db, project_id, [&](ProjectStore& store) -> Result<void> {
    CORVANITE_TRY(
        append_event(store, task_id, Actor::user(), CommentAdded{new_uuid(), asked, CommentKind::Question}, now));
    return {};
  }));

  std::vector<std::string> folders = CORVANITE_TRY(existing_worktree_folders(sessions, subject.project, task_id));
  // A task without worktrees can still be asked about: the agent then works in the project's own
  // repository folders.
  if (folders.empty()) folders = subject.project.repo_paths;
  // The task's own model wins over the project's setting; with neither, the run gets no model.
  return launch_job(app, mcp, subject.project, task_id,
                    {.session_kind = SessionKind::Full,
                     .job_kind = "ask_question",
                     .folders = std::move(folders),
                     .no_folder_error = kNoRepos,
                     .prompt = ask_question_prompt(subject.project.key, subject.task, asked),
                     .model = subject.task.model ? subject.task.model : subject.agent_model});
}

// This job works from the project's repositories and never looks at the task's worktrees, so it
// needs no session map and runs the same whether or not a session is active. It takes the
// project's model even if the task names one, and unlike ask_question it stores no comment itself.
Result<void> generate_tasks_from_comment(const AppHandle& app, Guarded<StoreCache>& db, McpServerState& mcp,
                                         const std::string& project_id, const std::string& task_id,
                                         const std::string& comment) {
  if (!claude_path()) return job_refused(kClaudeNotFoundForJob);
  const std::string text = CORVANITE_TRY(trimmed_text(comment, "comment is empty"));
  const JobSubject subject = CORVANITE_TRY(read_job_subject(db, project_id, task_id));
  return launch_job(app, mcp, subject.project, task_id,
                    {.session_kind = SessionKind::Planning,
                     .job_kind = "generate_tasks",
                     .folders = subject.project.repo_paths,
                     .no_folder_error = kNoRepos,
                     .prompt = generate_tasks_prompt(subject.project.key, subject.task, text),
                     .model = subject.agent_model});
}

Result<void> run_ai_review(const AppHandle& app, Guarded<StoreCache>& db, McpServerState& mcp, SessionMap& sessions,
                           const std::string& project_id, const std::string& task_id) {
  if (!claude_path()) return job_refused(kClaudeNotFoundForJob);
  const JobSubject subject = CORVANITE_TRY(read_job_subject(db, project_id, task_id));
  // There is no fallback to the repositories as in ask_question: the review is about the task's
  // worktrees, so an empty list ends in launch_job with "no worktree to review", before a token is
  // registered.
  std::vector<std::string> folders = CORVANITE_TRY(existing_worktree_folders(sessions, subject.project, task_id));
  return launch_job(app, mcp, subject.project, task_id,
                    {.session_kind = SessionKind::Coding,
                     .job_kind = "ai_review",
                     .folders = std::move(folders),
                     .no_folder_error = "no worktree to review",
                     .prompt = ai_review_prompt(subject.project.key, subject.task),
                     .model = subject.task.model ? subject.task.model : subject.agent_model});
}

}  // namespace corvanite
