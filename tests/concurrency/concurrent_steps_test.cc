// Sandboxed tasks, each worked by a shell standing in for its agent inside the real
// sandbox runtime, are taken, rebased, relaunched and merged through the browser
// host while the page's reads of every task (each of which takes what its agent
// committed) run without pause beside them and new tasks' worktrees are added: each
// rebase that says so leaves its branch on the base however the reads fall, no read
// fails or breaks a step, and every commit the agents made ends on main.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/git_fixture.h"
#include "support/served_host.h"
#include "support/test_environment.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::IsEmpty;

class ConcurrentStepsTest : public ::testing::Test {
 protected:
  ConcurrentStepsTest() {
    place_shell_agents_in_sandbox(env_);
    host_ = std::make_unique<ServedHost>(env_.root() / "host", std::map<std::string, std::optional<std::string>>{});
    project_id_ = create_sandboxed_project(*host_, repo_);
  }
  ~ConcurrentStepsTest() override { host_->stop(); }

  std::string new_task(const std::string& title) {
    const std::string id = host_->ok("create_task", {{"projectId", project_id_}, {"title", title}})["id"];
    const std::lock_guard lock(mutex_);
    tasks_.push_back(id);
    return id;
  }
  json ids(const std::string& task_id) const { return {{"projectId", project_id_}, {"taskId", task_id}}; }
  std::vector<std::string> tasks() {
    const std::lock_guard lock(mutex_);
    return tasks_;
  }
  void note_failure(const std::string& what) {
    const std::lock_guard lock(mutex_);
    failures_.push_back(what);
  }
  // The reply of a call that must succeed whatever runs beside it; noted otherwise.
  void expect_answered(const std::string& command, const json& args) {
    const auto reply = host_->call(command, args);
    if (!reply || (*reply)["ok"] != true) note_failure(command + ": " + (reply ? reply->dump() : "no answer"));
  }

  // The task's agent commits `name` in its sandbox.
  void agent_commits(const std::string& task_id, const std::string& name) {
    host_->shell_agent_runs(task_id, "printf '" + name + "\\n' > " + name + ".txt && git add " + name +
                                         ".txt && git commit -q -m " + name);
    committed_.push_back(name);
  }
  // Whether the task's branch holds main.
  bool branch_holds_main(const std::string& branch) {
    try {
      git(repo_, {"merge-base", "--is-ancestor", "main", branch});
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  TestEnvironment env_;
  fs::path repo_ = fs::canonical(make_repository_with_origin(env_.root() / "repos", "app").repository);
  std::unique_ptr<ServedHost> host_;
  std::string project_id_;
  std::mutex mutex_;
  std::vector<std::string> tasks_;
  std::vector<std::string> failures_;
  std::vector<std::string> committed_;
};

TEST_F(ConcurrentStepsTest, ReadsAndLaunchesBesideTakesRebasesAndMergesLoseAndBreakNothing) {
  constexpr int kTasks = 3;
  constexpr int kRebasesEach = 2;
  std::vector<std::string> worked;
  for (int i = 0; i < kTasks; ++i) worked.push_back(new_task("Work " + std::to_string(i)));

  std::atomic<bool> finished{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> beside;
  for (int reader = 0; reader < 2; ++reader) {
    beside.emplace_back([&] {
      while (!finished) {
        for (const std::string& task_id : tasks()) {
          for (const char* read : {"get_review", "list_commits", "branch_has_commits"}) {
            expect_answered(read, ids(task_id));
            ++reads;
          }
        }
      }
    });
  }
  // Tasks launched and stopped meanwhile: their worktrees are added as the reads take.
  beside.emplace_back([&] {
    for (int i = 0; i < 3 && !finished; ++i) {
      const std::string task_id = new_task("Beside " + std::to_string(i));
      expect_answered("start_task", {{"projectId", project_id_}, {"taskId", task_id}, {"plan", false}});
      expect_answered("stop_session", ids(task_id));
    }
  });

  // The steps, in a function of their own so that a failed assertion still lets
  // the threads beside them end.
  int moves = 0;
  const auto work = [&](const std::string& task_id) {
    host_->start_shell_agent(ids(task_id));
    agent_commits(task_id, "first-" + task_id.substr(0, 8));
    for (int round = 0; round < kRebasesEach; ++round) {
      agent_commits(task_id, "round" + std::to_string(round) + "-" + task_id.substr(0, 8));
      host_->ok("stop_session", ids(task_id));
      commit_file(repo_, "main-" + std::to_string(++moves) + ".txt", "main\n", "Main moves on");
      const json rebased = host_->ok("rebase_task", ids(task_id));
      ASSERT_EQ(rebased["repos"][0]["status"], "rebased") << rebased.dump();
      const std::string branch = host_->ok("list_commits", ids(task_id))[0]["branch"];
      // The agent goes on from the rebased branch, and what it adds lands on top.
      host_->start_shell_agent(ids(task_id));
      EXPECT_TRUE(branch_holds_main(branch)) << "a read undid the rebase of " << branch;
    }
    agent_commits(task_id, "last-" + task_id.substr(0, 8));
    host_->ok("stop_session", ids(task_id));
    const json merged = host_->ok("merge_task", ids(task_id));
    EXPECT_EQ(merged["state"], "done") << merged.dump();
  };
  for (const std::string& task_id : worked) {
    work(task_id);
    if (HasFatalFailure()) break;
  }
  finished = true;
  for (std::thread& thread : beside) thread.join();

  EXPECT_THAT(failures_, IsEmpty());
  EXPECT_GT(reads.load(), 0);
  for (const std::string& name : committed_) EXPECT_EQ(git(repo_, {"show", "main:" + name + ".txt"}), name) << name;
  EXPECT_EQ(git(repo_, {"fsck", "--full", "--no-progress", "--no-dangling"}), "");
  EXPECT_EQ(git(repo_, {"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace corvanite::testing
