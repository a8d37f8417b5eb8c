#include "git/git_progress.h"

#include "model/page_events.h"

namespace corvanite {

std::string_view git_phase_name(GitPhase phase) {
  switch (phase) {
    case GitPhase::Fetching: return "fetching";
    case GitPhase::Rebasing: return "rebasing";
    case GitPhase::Merging: return "merging";
    case GitPhase::Done: return "done";
  }
  return "done";
}

std::string git_progress_message(GitPhase phase, std::string_view repo) {
  const std::string name(repo);
  switch (phase) {
    case GitPhase::Fetching: return "Fetching latest changes for " + name + "…";
    case GitPhase::Rebasing: return "Rebasing " + name + " onto the base branch…";
    case GitPhase::Merging: return "Merging " + name + "…";
    case GitPhase::Done: return {};
  }
  return {};
}

void emit_git_progress(const AppHandle& app, std::string_view task_id, std::string_view repo,
                       GitPhase phase) {
  emit_git_progress(app, task_id, git_phase_name(phase), repo, git_progress_message(phase, repo));
}

void GitProgressReporter::finish() {
  if (finished_) return;
  finished_ = true;
  report("", GitPhase::Done);
}

}  // namespace corvanite
