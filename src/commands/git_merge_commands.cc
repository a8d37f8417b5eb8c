#include "commands/git_merge_commands.h"

#include <algorithm>
#include <filesystem>
#include <variant>
#include <vector>

#include "agent/git_operation_run.h"
#include "agent/task_cleanup.h"
#include "commands/interrupted_operations.h"
#include "git/git_progress.h"
#include "git/task_branch_owner.h"
#include "git/repository_turns.h"
#include "git/step_notes.h"
#include "git/task_branch.h"
#include "git/task_merge.h"
#include "git/task_worktree.h"
#include "store/data_dir.h"
#include "store/operation_notes.h"
#include "store/store_phases.h"
#include "store/system_events.h"
#include "store/task_reads.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

// Whether a merge of the task has been recorded (also one that merged nothing).
Result<bool> was_merged(AppState& state, const std::string& project_id, const Task& task) {
  if (!task.merge_commits.empty()) return true;
  const std::vector<Event> events = CORVANITE_TRY(with_project_store(
      state.db, project_id, [&](ProjectStore& store) { return load_task_events(store, task.id); }));
  return std::ranges::any_of(events, [](const Event& event) { return std::holds_alternative<Merged>(event.payload); });
}

// The note of a merge (store/operation_notes.h): the branch, the repositories with
// work in order, each merge that went through, and whether the outcome is recorded.
nlohmann::json merge_note(const std::string& branch, std::span<const WorktreeToMerge> worktrees) {
  nlohmann::json repos = nlohmann::json::array();
  for (const WorktreeToMerge& worktree : worktrees) {
    repos.push_back({{"path", worktree.worktree.repo_path}, {"name", worktree.worktree.name}, {"base", worktree.base}});
  }
  return {{"branch", branch}, {"repos", repos}, {"merged", nlohmann::json::array()}, {"recorded", false}};
}

nlohmann::json merged_json(const std::vector<MergeRecord>& records) {
  nlohmann::json merged = nlohmann::json::array();
  for (const MergeRecord& record : records) {
    merged.push_back({{"repo", record.repo}, {"sha", record.sha}, {"shortSha", record.short_sha},
                      {"fastForward", record.fast_forward}});
  }
  return merged;
}

std::string text_member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The merges a note tells of, by repository name.
std::vector<MergeRecord> noted_merges(const nlohmann::json& note) {
  std::vector<MergeRecord> records;
  const auto merged = note.find("merged");
  if (merged == note.end() || !merged->is_array()) return records;
  for (const nlohmann::json& record : *merged) {
    if (!record.is_object()) continue;
    records.push_back({text_member(record, "repo"), text_member(record, "sha"), text_member(record, "shortSha"),
                       record.value("fastForward", false)});
  }
  return records;
}

// What the merge recorded ends with: the worktrees and the branch removed, and the
// task read back when the clean-up added its comment.
Result<Task> clean_up_after_merge(AppState& state, const Project& project, const std::string& task_id,
                                  const std::string& branch, std::span<const fs::path> known_clean, Task merged) {
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  if (CORVANITE_TRY(clean_up_task_worktrees(state.db, project, task_id, workspace, branch, /*delete_branch=*/true,
                                            "task " + task_id, known_clean))) {
    return load_task_locked(state.db, project.id, task_id);
  }
  return merged;
}

}  // namespace

Result<Task> merge_task(RunningGitOperations& running, const AppHandle& app,
                        AppState& state, const std::string& project_id,
                        const std::string& task_id) {
  return run_git_operation(
      running, state.sessions, app, task_id, "stop the agent session before merging",
      [&](GitProgressReporter& reporter) -> Result<Task> {
        CORVANITE_TRY(recover_task_operations(state, project_id, task_id));
        const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
        const Task task = CORVANITE_TRY(load_task_locked(state.db, project_id, task_id));
        const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
        const std::string branch = task_branch(project, task, workspace).name;

        const TaskWorktreeScan scan = CORVANITE_TRY(scan_task_worktrees(project.repo_paths, workspace, branch));
        if (!scan.unsettled.empty()) {
          // Nothing is merged while one worktree is in a state the merge cannot go on from.
          reporter.finish();
          const UnsettledWorktree& first = scan.unsettled.front();
          return record_merge_blocked(state, project_id, task_id, "Merge blocked — " + first.name + ": " + first.state,
                                      now_millis());
        }
        if (scan.with_work.empty() && CORVANITE_TRY(was_merged(state, project_id, task))) {
          return std::unexpected(Error::other(std::string(kAlreadyMerged)));
        }
        // Noted before the first step, so that a merge cut short, or one whose outcome
        // could not be recorded, is finished or undone at the next start or before the
        // next step on the task (recover_interrupted_merge); an error below leaves it.
        NotedOperation noted(project_id, task_id, kMergeOperation);
        nlohmann::json note = merge_note(branch, scan.with_work);
        CORVANITE_TRY(noted.write(note));
        const TaskMergeRun run = CORVANITE_TRY(
            merge_worktrees(scan.with_work, branch, reporter.callback(), [&](const TaskMergeRun& so_far) {
              note["merged"] = merged_json(so_far.merge_records);
              // Unwritten, the finishing finds the merge commit in git instead.
              (void)noted.write(note);
            }));
        reporter.finish();  // before the outcome is recorded
        const std::int64_t now = now_millis();

        if (const auto blocked = run.blocked_text()) {
          Task task = CORVANITE_TRY(record_merge_blocked(state, project_id, task_id, *blocked, now));
          noted.settled();
          return task;
        }
        Task merged = CORVANITE_TRY(record_merge_success(state, project_id, task_id, run.merged_payload(), now));
        note["recorded"] = true;
        (void)noted.write(note);  // unwritten, the finishing sees the merge recorded on the task
        // Each was found clean during this merge: the clean-up need not ask git again.
        std::vector<fs::path> clean = scan.without_work;
        clean.insert(clean.end(), run.merged_worktrees.begin(), run.merged_worktrees.end());
        Task cleaned = CORVANITE_TRY(clean_up_after_merge(state, project, task_id, branch, clean, std::move(merged)));
        noted.settled();
        return cleaned;
      });
}


Result<void> recover_interrupted_merge(AppState& state, const std::string& project_id, const std::string& task_id) {
  const auto found = read_operation_note(project_id, task_id, kMergeOperation);
  if (!found) return {};
  const nlohmann::json& note = found->content;
  // The note goes once the merge's outcome is recorded or nothing was merged; a
  // failure leaves it for the next try.
  const auto settled = [&] { clear_operation_note(project_id, task_id, kMergeOperation); };
  auto project = load_project_locked(state.db, project_id);
  auto task = project ? load_task_locked(state.db, project_id, task_id) : Result<Task>(std::unexpected(project.error()));
  if (!task) {
    if (!leaves_nothing_to_finish(task.error())) return std::unexpected(task.error());  // its store cannot be read now
    settled();  // the project or task went: nothing to finish
    return {};
  }
  const std::string branch = text_member(note, "branch");
  const fs::path workspace = CORVANITE_TRY(workspace_dir(task_id));
  const nlohmann::json repos = note.value("repos", nlohmann::json::array());

  // Each repository's checkout put back where git's merge there was cut short; then
  // what each repository's merge came to.
  std::vector<MergeRecord> merged = noted_merges(note);
  std::vector<MergeRecord> in_order;
  std::optional<std::string> unmerged;
  for (const nlohmann::json& repo : repos) {
    const std::string path = text_member(repo, "path");
    const std::string name = text_member(repo, "name");
    {
      const RepositoryTurn turn(path);
      CORVANITE_TRY(settle_checkout(path));
    }
    const auto noted_merge = std::ranges::find(merged, name, &MergeRecord::repo);
    if (noted_merge != merged.end()) {
      in_order.push_back(*noted_merge);
    } else if (const auto finished = find_finished_merge(path, branch, text_member(repo, "base"))) {
      in_order.push_back({name, finished->sha, finished->short_sha, finished->fast_forward});
    } else if (!unmerged) {
      unmerged = name;
    }
  }
  // A merge recorded before the note could say so is on the task already (its
  // commit, that is: the short form git gives may have grown since).
  const auto on_task = [&](const MergeRecord& record) {
    return std::ranges::any_of(task->merge_commits, [&](const MergeRecord& recorded) {
      return recorded.repo == record.repo && recorded.sha == record.sha;
    });
  };
  const bool recorded = note.value("recorded", false) || (!in_order.empty() && on_task(in_order.front()));
  if (!recorded) {
    // The rebase of a worktree cut short is undone before anything is recorded of it.
    for (const nlohmann::json& repo : repos) {
      const std::string path = text_member(repo, "path");
      std::error_code missing;
      if (const fs::path folder = task_worktree_folder(workspace, path); fs::exists(fs::symlink_status(folder, missing))) {
        CORVANITE_TRY(open_task_worktree(path, folder));
      }
    }
  }
  if (!recorded && unmerged) {
    // With nothing merged, the task is as it was before.
    if (!in_order.empty()) {
      CORVANITE_TRY(record_merge_blocked(state, project_id, task_id,
                                         "Merge blocked — " + *unmerged + ": " + std::string(kMergeCutShort),
                                         now_millis()));
    }
    settled();
    return {};
  }
  if (!recorded) {
    std::vector<std::string> lines;
    for (const MergeRecord& record : in_order) lines.push_back(record.repo + ": " + record.short_sha);
    TaskMergeRun run{.merged_lines = std::move(lines), .merge_records = in_order};
    *task = CORVANITE_TRY(record_merge_success(state, project_id, task_id, run.merged_payload(), now_millis()));
  }
  // The worktrees go (one whose removal was cut short, its ".git" gone, among them).
  CORVANITE_TRY(clean_up_after_merge(state, *project, task_id, branch, {}, std::move(*task)));
  settled();
  return {};
}

Result<Task> record_merge_success(AppState& state, std::string_view project_id,
                                  std::string_view task_id, Merged merged, std::int64_t now) {
  const std::vector<EventPayload> events = {std::move(merged),
                                            StateChanged{TaskState::Done, std::nullopt}};
  return record_system_events_and_load(state.db, project_id, task_id, events, now);
}

Result<Task> record_merge_blocked(AppState& state, std::string_view project_id,
                                  std::string_view task_id, const std::string& blocked_text,
                                  std::int64_t now) {
  const std::vector<EventPayload> events = {
      CommentAdded{new_uuid(), blocked_text, std::nullopt},
      StateChanged{TaskState::NeedsAttention, blocked_text}};
  return record_system_events_and_load(state.db, project_id, task_id, events, now);
}

}  // namespace corvanite
