// The fixture of the git-side command tests: an isolated user with the back end
// behind its dispatcher and a host that keeps every event, repositories with a
// local bare origin, one project over them, and tasks made straight in the store
// with their worktrees made as a started session makes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/session_map.h"
#include "git/repo_queries.h"
#include "git/task_branch.h"
#include "git/task_branch_owner.h"
#include "git/task_worktree.h"
#include "store/data_dir.h"
#include "store/store_phases.h"
// The progress events as the page receives them, shared with the git layer's tests.
#include "git/task_git_fixture.h"
#include "model/actor.h"
#include "model/event_payload.h"
#include "store/event_append.h"
#include "store/task_numbers.h"
#include "store/task_reads.h"
#include "support/command_driver.h"
#include "support/git_fixture.h"
#include "support/recording_host.h"
#include "support/test_environment.h"

namespace corvanite::testing {

// A session entry for a task whose agent runs in this process; it has no process.
class IdleSession : public AgentSession {
 public:
  explicit IdleSession(std::string id) : id_(std::move(id)) {}
  const std::string& session_id() const override { return id_; }
  void kill_and_reap() override {}

 private:
  std::string id_;
};

class GitCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { driver_.app().setup(host_); }

  // One store phase on the command path's own cached connection.
  template <typename Work>
  auto in_store(Work&& work) {
    auto result = with_project_store(state().db, project_id_, std::forward<Work>(work));
    if (!result) ADD_FAILURE() << result.error().message();
    return std::move(result).value();
  }

  AppState& state() { return *driver_.app().state(); }

  // parent/<name> with its bare origin parent/<name>.git; the repository's path.
  std::filesystem::path add_repository(const std::string& name) {
    const auto made = make_repository_with_origin(repos_, name);
    const auto path = std::filesystem::canonical(made.repository);
    repo_paths_.push_back(path.string());
    return path;
  }
  // A repository without any remote.
  std::filesystem::path add_local_repository(const std::string& name) {
    const auto path = std::filesystem::canonical(make_repository(repos_ / name));
    repo_paths_.push_back(path.string());
    return path;
  }

  // The project over every repository added so far, made through its command.
  void create_project() {
    project_id_ = driver_.ok("create_project", {{"name", "App"}, {"key", "APP"}, {"repoPaths", repo_paths_}})
                      .at("id")
                      .get<std::string>();
  }

  std::string create_task(const std::string& title = "Do the work",
                          const std::optional<std::string>& parent_id = std::nullopt) {
    return in_store([&](ProjectStore& store) {
      return insert_task(store, Actor::user(), title, parent_id, 1000, false);
    });
  }
  void append(const std::string& task_id, const EventPayload& payload, const Actor& actor = Actor::user()) {
    in_store([&](ProjectStore& store) { return append_event(store, task_id, actor, payload, 2000); });
  }
  Task task(const std::string& task_id) {
    auto loaded = load_task_locked(state().db, project_id_, task_id);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded.value_or(Task{});
  }
  std::vector<Event> events(const std::string& task_id) {
    return in_store([&](ProjectStore& store) { return load_task_events(store, task_id); });
  }
  // The events after the first `skip` (the task's own set-up), as their JSON.
  std::vector<std::string> payloads_after(const std::string& task_id, std::size_t skip) {
    std::vector<std::string> texts;
    const auto all = events(task_id);
    for (std::size_t i = skip; i < all.size(); ++i) texts.push_back(event_payload_to_json(all[i].payload));
    return texts;
  }

  // The task's session as one that runs in this process.
  void mark_session_live(const std::string& task_id, const std::string& session_id = "live-session") {
    state().sessions.with([&](auto& map) { map[task_id] = std::make_unique<IdleSession>(session_id); });
  }

  std::filesystem::path workspace(const std::string& task_id) { return *workspace_dir(task_id); }
  std::filesystem::path worktree(const std::string& task_id, const std::filesystem::path& repository) {
    return task_worktree_folder(workspace(task_id), repository.string());
  }
  std::string branch(const std::string& task_id) {
    return task_branch_name(*load_project_locked(state().db, project_id_), task(task_id));
  }
  // The task's worktree in every repository of the project, on its branch, which is
  // marked as the task's.
  void start_worktrees(const std::string& task_id) {
    for (const std::string& repository : repo_paths_) {
      const auto made = create_task_worktree(repository, workspace(task_id), branch(task_id),
                                             base_branch(repository));
      ASSERT_TRUE(made) << made.error().message();
      ASSERT_TRUE(mark_task_branch(repository, branch(task_id), task_id));
    }
  }

  std::vector<ProgressEvent> progress(const std::string& task_id) const {
    std::vector<ProgressEvent> found;
    for (const auto& p : host_.payloads("git://progress")) {
      if (p.at("taskId") == task_id) found.push_back({p.at("phase"), p.at("repo"), p.at("message")});
    }
    return found;
  }

  nlohmann::json ids(const std::string& task_id) { return {{"projectId", project_id_}, {"taskId", task_id}}; }

  TestEnvironment env_;
  RecordingHost host_;
  CommandDriver driver_;
  const std::filesystem::path repos_ = env_.root() / "repos";
  std::vector<std::string> repo_paths_;
  std::string project_id_;
};

}  // namespace corvanite::testing
