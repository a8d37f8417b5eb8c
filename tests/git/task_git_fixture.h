// A task's repositories for the git tests: each repository has a local bare
// origin and the task's worktree on the task branch inside one workspace folder,
// and a recorder collects the progress events that the page would receive.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "git/task_branch.h"
#include "git/task_worktree.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"
#include "util/event_emitter.h"

namespace corvanite::testing {

// One "git://progress" event as {phase, repo, message}.
struct ProgressEvent {
  std::string phase;
  std::string repo;
  std::string message;
  bool operator==(const ProgressEvent&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ProgressEvent& e) {
    return out << "{" << e.phase << ", " << e.repo << ", " << e.message << "}";
  }
};

// The events of each step, as the page receives them.
inline const ProgressEvent kDoneEvent{"done", "", ""};
inline ProgressEvent fetching(const std::string& repo) {
  return {"fetching", repo, "Fetching latest changes for " + repo + "…"};
}
inline ProgressEvent rebasing(const std::string& repo) {
  return {"rebasing", repo, "Rebasing " + repo + " onto the base branch…"};
}
inline ProgressEvent merging(const std::string& repo) {
  return {"merging", repo, "Merging " + repo + "…"};
}

class RecordingEmitter : public EventEmitter {
 public:
  void emit(std::string_view event, nlohmann::json payload) override {
    names.emplace_back(event);
    payloads.push_back(std::move(payload));
  }
  std::vector<ProgressEvent> progress() const {
    std::vector<ProgressEvent> events;
    for (const auto& p : payloads) events.push_back({p["phase"], p["repo"], p["message"]});
    return events;
  }
  std::vector<std::string> names;
  std::vector<nlohmann::json> payloads;
};

class TaskGitTest : public ::testing::Test {
 protected:
  // A repository parent/<name> with origin parent/<name>.git, and the task's
  // worktree of it on `branch_`.
  std::filesystem::path add_repository(const std::string& name) {
    const auto made = make_repository_with_origin(env_.root(), name);
    add_worktree(made.repository.string());
    return made.repository;
  }
  // A repository without any remote, with the task's worktree.
  std::filesystem::path add_local_repository(const std::string& name) {
    const auto repository = make_repository(env_.root() / name);
    add_worktree(repository.string());
    return repository;
  }
  std::filesystem::path worktree(const std::filesystem::path& repository) const {
    return task_worktree_folder(workspace_, repository.string());
  }
  // The task's worktree of the repository as the program works in it: through the
  // repository's record of it.
  WorktreeRecord opened(const std::filesystem::path& repository) const {
    auto record = open_task_worktree(repository.string(), worktree(repository));
    EXPECT_TRUE(record) << record.error().message();
    return record.value_or(WorktreeRecord{});
  }

  TestEnvironment env_;
  std::filesystem::path workspace_ = env_.data_dir() / "workspaces" / "task-1";
  std::string branch_ = "corvanite/app-1-task";
  std::vector<std::string> repos_;
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
  AppHandle app_{emitter_};

 private:
  void add_worktree(const std::string& repository) {
    const auto made = create_task_worktree(repository, workspace_, branch_, "main");
    ASSERT_TRUE(made) << made.error().message();
    repos_.push_back(repository);
  }
};

}  // namespace corvanite::testing
