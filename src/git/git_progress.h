// The "git://progress" events of a merge or rebase: one per step of a
// repository, then one closing "done" with an empty repository name and an
// empty message, which tells the page that the task's operation is over.
// GitProgressReporter sends that closing event on every way out of the
// operation. A reporter belongs to the one thread that runs the operation.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "util/event_emitter.h"

namespace corvanite {

enum class GitPhase { Fetching, Rebasing, Merging, Done };

// "fetching", "rebasing", "merging", "done".
std::string_view git_phase_name(GitPhase phase);

// The text the page shows for a step of `repo`; empty for Done.
std::string git_progress_message(GitPhase phase, std::string_view repo);

// Sends one progress event {taskId, phase, repo, message}.
void emit_git_progress(const AppHandle& app, std::string_view task_id, std::string_view repo,
                       GitPhase phase);

// Told of each step of one repository.
using RepoProgress = std::function<void(GitPhase phase)>;
// Told of each step of a run over several repositories, with the repository's name.
using GitProgress = std::function<void(std::string_view repo, GitPhase phase)>;

// Tells `progress` of a step; an empty callback hears nothing.
inline void report_phase(const RepoProgress& progress, GitPhase phase) {
  if (progress) progress(phase);
}

// The steps of repository `repo` told to the run's callback (which may be empty);
// valid while `progress` lives.
inline RepoProgress progress_of_repo(const GitProgress& progress, std::string repo) {
  return [&progress, repo = std::move(repo)](GitPhase phase) {
    if (progress) progress(repo, phase);
  };
}

class GitProgressReporter {
 public:
  GitProgressReporter(AppHandle app, std::string task_id)
      : app_(std::move(app)), task_id_(std::move(task_id)) {}
  // Sends the closing event if finish() has not.
  ~GitProgressReporter() { finish(); }
  GitProgressReporter(const GitProgressReporter&) = delete;
  GitProgressReporter& operator=(const GitProgressReporter&) = delete;

  void report(std::string_view repo, GitPhase phase) const {
    emit_git_progress(app_, task_id_, repo, phase);
  }
  // A callback for the repository loops; valid while the reporter lives.
  GitProgress callback() const {
    return [this](std::string_view repo, GitPhase phase) { report(repo, phase); };
  }
  // Sends the closing "done" event, once.
  void finish();

 private:
  AppHandle app_;
  std::string task_id_;
  bool finished_ = false;
};

}  // namespace corvanite
