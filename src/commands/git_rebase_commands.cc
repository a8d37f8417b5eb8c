#include "commands/git_rebase_commands.h"

#include <algorithm>
#include <filesystem>
#include <variant>

#include "agent/git_operation_run.h"
#include "commands/interrupted_operations.h"
#include "git/git_progress.h"
#include "git/git_runner.h"
#include "store/data_dir.h"
#include "store/operation_notes.h"
#include "store/task_reads.h"
#include "store/store_phases.h"
#include "store/system_events.h"
#include "util/clock.h"

namespace corvanite {

namespace fs = std::filesystem;

Result<RebaseResult> rebase_task(RunningGitOperations& running, const AppHandle& app,
                                 AppState& state, const std::string& project_id,
                                 const std::string& task_id) {
  return run_git_operation(
      running, state.sessions, app, task_id, "stop the agent session before rebasing",
      [&](GitProgressReporter& reporter) -> Result<RebaseResult> {
        CORVANITE_TRY(recover_task_operations(state, project_id, task_id));
        // The task itself is not read: the worktrees are found from its id.
        const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
        const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));

        // Noted with each worktree's head before its rebase, so that rebases whose
        // record fails (a full disk) are recorded at the next start or before the next
        // step on the task (recover_interrupted_rebase); an error below leaves it.
        NotedOperation noted(project_id, task_id, kRebaseOperation);
        nlohmann::json note = {{"repos", nlohmann::json::array()}};
        CORVANITE_TRY(noted.write(note));
        const TaskRebaseRun run = rebase_task_repositories(
            project.repo_paths, workspace, reporter.callback(), [&](const RebaseStart& start) {
              note["repos"].push_back({{"name", start.repo},
                                       {"path", start.repo_path},
                                       {"base", start.base},
                                       {"branch", start.branch},
                                       {"oldHead", start.old_head.value_or("")}});
              (void)noted.write(note);  // unwritten, this rebase is not recorded should its record fail
            });
        if (!run.blocked() && !run.rebased.empty()) {
          CORVANITE_TRY(record_rebases(state, project_id, task_id, run.rebased, now_millis()));
        }
        noted.settled();
        reporter.finish();  // after the recording
        return run.result();
      });
}

namespace {

std::string text_of(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Result<void> recover_interrupted_rebase(AppState& state, const std::string& project_id, const std::string& task_id) {
  const auto found = read_operation_note(project_id, task_id, kRebaseOperation);
  if (!found) return {};
  const auto settled = [&] { clear_operation_note(project_id, task_id, kRebaseOperation); };
  auto events = with_project_store(state.db, project_id, [&](ProjectStore& store) { return load_task_events(store, task_id); });
  if (!events) {
    if (!leaves_nothing_to_finish(events.error())) return std::unexpected(events.error());
    settled();
    return {};
  }
  // What git's rebases came to: a branch moved from its noted head onto its base.
  // As the rebase itself records nothing while any repository is not on its base,
  // neither does its finishing; nor what is recorded already.
  std::vector<Rebased> rebased;
  for (const nlohmann::json& repo : found->content.value("repos", nlohmann::json::array())) {
    const std::string path = text_of(repo, "path");
    const std::string base = text_of(repo, "base");
    const std::string branch_ref = "refs/heads/" + text_of(repo, "branch");
    const std::string old_head = text_of(repo, "oldHead");
    const auto head = run_git(path, {"rev-parse", "--verify", "--quiet", "--end-of-options", branch_ref});
    if (!head || !run_git(path, {"merge-base", "--is-ancestor", "--end-of-options", "refs/heads/" + base, branch_ref})) {
      settled();
      return {};
    }
    const Rebased event{base, false, text_of(repo, "name"), old_head, *head};
    const bool recorded = std::ranges::any_of(*events, [&](const Event& recorded_event) {
      const auto* earlier = std::get_if<Rebased>(&recorded_event.payload);
      return earlier && earlier->repo == event.repo && earlier->new_head == event.new_head;
    });
    if (!old_head.empty() && *head != old_head && !recorded) rebased.push_back(event);
  }
  if (!rebased.empty()) CORVANITE_TRY(record_rebases(state, project_id, task_id, rebased, now_millis()));
  settled();
  return {};
}

Result<void> record_rebases(AppState& state, std::string_view project_id,
                            std::string_view task_id, const std::vector<Rebased>& rebased,
                            std::int64_t now) {
  const std::vector<EventPayload> events(rebased.begin(), rebased.end());
  return record_system_events(state.db, project_id, task_id, events, now);
}

}  // namespace corvanite
