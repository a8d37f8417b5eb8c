// The program killed with SIGKILL at each step of a multi-step operation on a
// sandboxed task (the take of the agent's commits, the rebase and its hand-back, the
// merge with its clean-up, the cancel, the launch), and started again on the same
// data: every commit the agent made is afterwards on its branch or merged, the
// repository passes `git fsck --full`, no quarantine folder or half-done git state is
// left, the user's checkout is as it was, and the next merge goes through without a
// hand. The agent is a shell standing in for it inside the real sandbox runtime; the
// kill comes from a git standing in front of the real one (git_killing_host).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/eventually.h"
#include "support/git_fixture.h"
#include "support/sandbox_runtime.h"
#include "support/served_host.h"
#include "support/test_environment.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;

constexpr std::chrono::seconds kWait = kServedWait;

// Where the kill comes: the git command whose words match `pattern` kills the host
// `when` it runs, in `operation`.
enum class Operation { Take, Rebase, Merge, Cancel, Launch };
struct KillPoint {
  const char* name;
  Operation operation;
  const char* pattern;
  const char* when;
  int moves = 1;
  // The main checkout is on another branch, so that the merge switches it to the base.
  bool checkout_elsewhere = false;
  // What is killed is the task's first launch, before its agent ever worked.
  bool first_launch = false;
};

std::ostream& operator<<(std::ostream& out, const KillPoint& point) { return out << point.name; }

const KillPoint kKillPoints[] = {
    {"TakeBeforeItsObjectsAreChecked", Operation::Take, "* unpack-objects --strict*", "before"},
    {"TakeBeforeItsCommitIsWalked", Operation::Take, "* rev-list --objects --quiet *", "before"},
    {"TakeAfterTheBranchMoved", Operation::Take, "* update-ref -m corvanite: commits of the sandboxed agent *", "after"},
    {"TakeAfterTheIndexFollowed", Operation::Take, "* read-tree --reset HEAD", "after"},
    {"RebaseMidway", Operation::Rebase, "* rebase --end-of-options main", "during", 2},
    {"RebaseBeforeItsHandBack", Operation::Rebase, "* rebase --end-of-options main", "after"},
    {"HandBackMidway", Operation::Rebase, "*core.splitIndex=false read-tree HEAD", "before"},
    {"MergeWhileItsRebaseRuns", Operation::Merge, "* rebase --end-of-options main", "during", 2},
    {"MergeBeforeGitMerges", Operation::Merge, "* merge --no-ff -m Merge *", "before"},
    {"MergeAsGitMovesTheBase", Operation::Merge, "* merge --no-ff -m Merge *", "during"},
    {"MergeBeforeItIsRecorded", Operation::Merge, "* merge --no-ff -m Merge *", "after"},
    {"MergeAfterTheSwitchToTheBase", Operation::Merge, "* switch --end-of-options main", "after", 1, true},
    {"MergeBeforeTheSwitchBack", Operation::Merge, "* merge --no-ff -m Merge *", "after", 1, true},
    {"CleanUpAfterTheWorktreeWent", Operation::Merge, "* worktree remove --force *", "after"},
    {"CleanUpBeforeTheBranchGoes", Operation::Merge, "* branch -D *", "before"},
    {"CancelMidway", Operation::Cancel, "* worktree remove --force *", "after"},
    {"LaunchAfterTheWorktreeIsAdded", Operation::Launch, "* worktree add *", "after", 1, false, true},
    {"LaunchWhileTheTaskRepositoryIsMade", Operation::Launch, "*core.splitIndex=false read-tree HEAD", "before", 1, false,
     true},
    {"RelaunchAsTheTaskRepositoryIsRenewed", Operation::Launch, "* for-each-ref --format=%(objectname) %(refname)*",
     "after"},
};

class KillRecoveryTest : public ::testing::TestWithParam<KillPoint> {
 protected:
  KillRecoveryTest() {
    install_fake_program(env_.bin_dir(), "claude");
    env_.set("FAKE_CLAUDE_SHELL", "1");
    place_sandbox_runtime(env_, env_.home() / ".npm");
    install_fake_program(killing_bin_, "git_killing_host", "git");
    // A take is killed in the host the agent works in: its session's end takes.
    host_ = start_host(/*killing=*/GetParam().operation == Operation::Take);
  }

  // A host as the user starts it, or one whose git kills it at the test's point.
  std::unique_ptr<ServedHost> start_host(bool killing = false) {
    std::map<std::string, std::optional<std::string>> env;
    if (killing) {
      const KillPoint& point = GetParam();
      env["PATH"] = killing_bin_.string() + ":" + std::getenv("PATH");
      env["KILL_AT_GIT"] = point.pattern;
      env["KILL_WHEN"] = point.when;
      env["KILL_MOVES"] = std::to_string(point.moves);
      env["KILL_DONE"] = kill_done_.string();
    }
    return std::make_unique<ServedHost>(env_.root() / ("host-" + std::to_string(++hosts_)), env);
  }

  json ids() const { return {{"projectId", project_id_}, {"taskId", task_id_}}; }
  fs::path worktree() const { return env_.data_dir() / "workspaces" / task_id_ / "app"; }

  // Starts the task's sandboxed agent: the shell in its place, ready for what is typed.
  void start_agent() { host_->start_shell_agent(ids()); }
  // What the agent does: the command typed into its shell, run inside the sandbox.
  void agent_runs(const std::string& command) { host_->shell_agent_runs(task_id_, command); }
  void agent_commits(const std::string& name) {
    agent_runs("printf '" + name + "\\n' > " + name + ".txt && git add " + name + ".txt && git commit -q -m " + name);
    committed_.push_back(name);
  }

  // A project on the repository with the sandbox on, and a task.
  void make_task() {
    project_id_ = host_->ok("create_project", {{"name", "App"}, {"key", "APP"}, {"repoPaths", {repo_.string()}}})["id"];
    host_->ok("set_sandbox_enabled", {{"projectId", project_id_}, {"enabled", true}});
    task_id_ = host_->ok("create_task", {{"projectId", project_id_}, {"title", "Work"}})["id"];
  }
  // The task's agent commits twice in its sandbox; main moves on meanwhile. The
  // session ends, and its end takes the commits, except where that take is killed.
  void make_sandboxed_work() {
    start_agent();
    agent_commits("one");
    agent_commits("two");
    commit_file(repo_, "main.txt", "main\n", "Main moves on");
    if (GetParam().operation != Operation::Take) host_->ok("stop_session", ids());
  }

  // Runs the operation of the test's point on a host that its git kills there.
  void run_killed_operation() {
    const Operation operation = GetParam().operation;
    if (operation != Operation::Take) {
      if (GetParam().checkout_elsewhere) git(repo_, {"switch", "-q", "-c", "elsewhere"});
      host_->stop();
      host_ = start_host(/*killing=*/true);
    }
    switch (operation) {
      case Operation::Take: (void)host_->call("stop_session", ids()); break;
      case Operation::Rebase: (void)host_->call("rebase_task", ids()); break;
      case Operation::Merge: (void)host_->call("merge_task", ids()); break;
      case Operation::Cancel: (void)host_->call("cancel_task", ids()); break;
      case Operation::Launch: {
        json args = ids();
        args["plan"] = false;
        (void)host_->call("start_task", args);
        break;
      }
    }
    ASSERT_TRUE(fs::exists(kill_done_)) << "the kill point was never reached\n" << host_->err();
    ASSERT_TRUE(host_->ends_within(kWait));
    host_ = start_host();
  }

  // The files of the project that a note or a git step cut short leaves.
  std::vector<std::string> leftovers() {
    std::vector<std::string> left;
    const fs::path common = repo_ / ".git";
    for (const char* file : {"MERGE_HEAD", "corvanite-merge", "rebase-merge", "index.lock"}) {
      if (fs::exists(common / file)) left.push_back(file);
    }
    // The new host's git may be writing and removing files under .git as this looks: a
    // walk cut short by that counts as something left, so that the caller looks again.
    std::error_code error;
    for (fs::recursive_directory_iterator entry(common, error), end; entry != end; entry.increment(error)) {
      if (error) break;
      const std::string name = entry->path().filename().string();
      if (name.starts_with("incoming-corvanite") || name == "corvanite-rebase" || name == "rebase-merge") {
        left.push_back(entry->path().string());
      }
    }
    if (error) left.push_back("(the walk of .git was cut short: " + error.message() + ")");
    // What a take held of the agent's objects (the folders stay for the next take);
    // a take of the new host may be linking and unlinking there as this looks.
    error.clear();
    for (fs::recursive_directory_iterator entry(env_.data_dir() / "workspaces" / ".corvanite-held-objects", error), end;
         !error && entry != end; entry.increment(error)) {
      if (entry->is_regular_file(error)) left.push_back(entry->path().string());
    }
    if (fs::exists(env_.data_dir() / "projects" / project_id_ / "operations")) {
      for (const auto& entry : fs::directory_iterator(env_.data_dir() / "projects" / project_id_ / "operations")) {
        left.push_back(entry.path().string());
      }
    }
    return left;
  }

  // Every commit the agent made, on the branch (once a read has taken it) or merged
  // into main.
  void expect_agent_work_kept() {
    host_->ok("list_commits", ids());
    for (const std::string& name : committed_) {
      const std::string on_main = git(repo_, {"log", "--format=%s", "main"});
      const bool on_branch =
          git(repo_, {"for-each-ref", "--format=%(refname)", "refs/heads/corvanite"}).empty()
              ? false
              : git(repo_, {"log", "--format=%s", "--branches=corvanite/*"}).find(name) != std::string::npos;
      EXPECT_TRUE(on_branch || on_main.find(name) != std::string::npos) << name << " is lost";
    }
  }

  // The next merge goes through and brings all the agent's work onto main.
  void expect_next_merge_goes_through() {
    json task = host_->ok("get_task", ids());
    if (task["state"] != "done") task = host_->ok("merge_task", ids());
    EXPECT_EQ(task["state"], "done") << task.dump();
    for (const std::string& name : committed_) EXPECT_EQ(git(repo_, {"show", "main:" + name + ".txt"}), name);
    EXPECT_FALSE(fs::exists(worktree()));
    EXPECT_EQ(git(repo_, {"for-each-ref", "refs/heads/corvanite"}), "");
  }

  TestEnvironment env_;
  fs::path repo_ = fs::canonical(make_repository_with_origin(env_.root() / "repos", "app").repository);
  fs::path killing_bin_ = env_.root() / "killing-bin";
  fs::path kill_done_ = env_.root() / "killed";
  int hosts_ = 0;
  std::unique_ptr<ServedHost> host_;
  std::string project_id_;
  std::string task_id_;
  std::vector<std::string> committed_;
};

TEST_P(KillRecoveryTest, NothingIsLostOrLeftHalfAndTheNextMergeNeedsNoHand) {
  const KillPoint& point = GetParam();
  make_task();
  // Unless the task's first launch is what is killed, its agent has worked before.
  if (!point.first_launch) make_sandboxed_work();
  const std::string checkout_branch = point.checkout_elsewhere ? "elsewhere" : "main";
  run_killed_operation();
  if (HasFatalFailure()) return;

  // Once the new host has put right what the kill cut short.
  ASSERT_TRUE(eventually([&] { return leftovers().empty(); }, kWait)) << ::testing::PrintToString(leftovers());
  EXPECT_EQ(git(repo_, {"fsck", "--full", "--no-progress", "--no-dangling"}), "");
  EXPECT_EQ(git(repo_, {"symbolic-ref", "--short", "HEAD"}), checkout_branch);
  EXPECT_EQ(git(repo_, {"status", "--porcelain"}), "");
  expect_agent_work_kept();

  // A task whose agent was launched again works on as before.
  const json task = host_->ok("get_task", ids());
  if (point.operation == Operation::Launch) {
    start_agent();
    agent_commits("three");
    host_->ok("stop_session", ids());
  }
  if (task["state"] == "canceled") return;  // what a cancel leaves: the branch, with the work
  expect_next_merge_goes_through();
}

INSTANTIATE_TEST_SUITE_P(EachStep, KillRecoveryTest, ::testing::ValuesIn(kKillPoints),
                         [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanite::testing
