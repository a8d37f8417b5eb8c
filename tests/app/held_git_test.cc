// Commands that run git answer from the workers. On real repositories whose
// post-checkout hook (installed through core.hooksPath) waits, start_task holds
// neither the main thread nor another task's git commands, and the task's own next
// command waits its turn. The agent is the fake one.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/discovery.h"
#include "support/app_project.h"
#include "support/command_driver.h"
#include "support/eventually.h"
#include "support/git_fixture.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A post-checkout hook for every repository of the user that, while the file `hold`
// exists, marks that it started and waits (at most a minute) until the file goes.
class HeldCheckout {
 public:
  explicit HeldCheckout(const fs::path& folder) : hold_(folder / "hold"), started_(folder / "started") {
    const fs::path hooks = folder / "hooks";
    fs::create_directories(hooks);
    write_file(hooks / "post-checkout", "#!/bin/sh\n[ -e '" + hold_.string() + "' ] || exit 0\ntouch '" +
                                            started_.string() + "'\ni=0\nwhile [ -e '" + hold_.string() +
                                            "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\nexit 0\n");
    fs::permissions(hooks / "post-checkout", fs::perms::owner_all);
    git(folder, {"config", "--global", "core.hooksPath", hooks.string()});
  }
  void hold() const { write_file(hold_, ""); }
  bool wait_until_started() const {
    return eventually([&] { return fs::exists(started_); }, std::chrono::seconds(20));
  }
  void let_go() const { fs::remove(hold_); }

 private:
  fs::path hold_;
  fs::path started_;
};

// The answers of calls made without waiting, in the order they came.
class Answers {
 public:
  CommandReply reply_for(std::string command) {
    return [this, command](bool ok, std::string text) {
      std::lock_guard<std::mutex> hold(mutex_);
      answers_.push_back({command, ok, json::parse(text)});
      arrived_.notify_all();
    };
  }
  struct Answer {
    std::string command;
    bool ok = false;
    json value;
  };
  // Waits (at most twenty seconds) until `count` answers have come.
  std::vector<Answer> wait_for(std::size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    arrived_.wait_for(hold, std::chrono::seconds(20), [&] { return answers_.size() >= count; });
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Answer> answers_;  // guarded by mutex_
};

class HeldGitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_fake_program(env_.bin_dir(), "claude");
    fs::create_directories(env_.root() / "claude-record");
    env_.set("FAKE_CLAUDE_RECORD", (env_.root() / "claude-record").string());
    reset_discovery_caches();
    driver_.app().setup(host_);  // the MCP server the agent is pointed at
  }
  void TearDown() override { reset_discovery_caches(); }

  json ids(const std::string& task_id) const { return {{"projectId", project_.id()}, {"taskId", task_id}}; }
  json start_args(const std::string& task_id) const {
    json args = ids(task_id);
    args["plan"] = false;
    return args;
  }

  TestEnvironment env_;
  RecordingHost host_;
  CommandDriver driver_;
  AppProject project_{driver_};
};

TEST_F(HeldGitTest, AHookThatWaitsHoldsOnlyItsOwnTask) {
  const fs::path repo = fs::canonical(make_repository_with_origin(env_.root() / "repos", "app").repository);
  project_.add_repository(repo);
  const std::string held_task = project_.create_task("Held");
  const std::string other_task = project_.create_task("Other");
  const HeldCheckout checkout(env_.root());
  driver_.ok("start_task", start_args(other_task));  // its worktree is made before the hook holds
  checkout.hold();

  Answers answers;
  driver_.app().dispatch("start_task", start_args(held_task), answers.reply_for("start_task"));
  ASSERT_TRUE(checkout.wait_until_started()) << "the worktree's checkout runs the hook";
  driver_.app().dispatch("stop_session", ids(held_task), answers.reply_for("stop_session"));

  // Meanwhile the main thread answers at once, and other tasks' git commands run.
  bool listed = false;
  driver_.app().dispatch("list_projects", json::object(), [&](bool ok, std::string text) {
    listed = ok && json::parse(text).size() == 1;
  });
  EXPECT_TRUE(listed) << "answered before the dispatch returned";
  EXPECT_EQ(driver_.ok("get_task", ids(held_task)).at("session"), nullptr) << "the start has not ended";
  const json other_commits = driver_.ok("list_commits", ids(other_task));
  ASSERT_EQ(other_commits.size(), 1u) << other_commits;
  EXPECT_EQ(other_commits[0].at("repo"), "app");
  EXPECT_TRUE(answers.wait_for(0).empty()) << "the held task's calls wait for the hook";

  checkout.let_go();
  const auto done = answers.wait_for(2);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].command, "start_task");
  ASSERT_TRUE(done[0].ok) << done[0].value;
  EXPECT_EQ(done[0].value.at("state"), "in_progress");
  // The stop waited its turn: it found the session the start made and paused it.
  EXPECT_EQ(done[1].command, "stop_session");
  ASSERT_TRUE(done[1].ok) << done[1].value;
  EXPECT_EQ(done[1].value.at("session").at("running"), false);
  const json events = driver_.ok("list_events", ids(held_task));
  ASSERT_EQ(events.size(), 4u) << events;
  EXPECT_EQ(events[1].at("payload").at("type"), "session_started");
  EXPECT_EQ(events[3].at("payload").at("type"), "session_paused");
}

}  // namespace
}  // namespace corvanite::testing
