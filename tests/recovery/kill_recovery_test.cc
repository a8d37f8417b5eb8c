// The program cut short at each step of a multi-step operation on a sandboxed task
// (the take of the agent's commits, the rebase and its hand-back, the merge with its
// clean-up, the cancel, the launch), and started again on the same data: killed with
// SIGKILL, alone or together with the git it runs, half way through that git's work
// on files; killed again during the next start's recovery of it; or left with its
// data folder's or repository's filesystem full at that step. Afterwards every
// commit the agent made is on its branch or merged, the repository passes
// `git fsck --full`, no quarantine folder, note or half-done git state is left, the
// user's checkout is on its branch and clean, the task's record names the real merge
// commits, and the next merge goes through without a hand. The agent is a shell
// standing in for it inside the real sandbox runtime; the cut comes from a git
// standing in front of the real one (git_killing_host). The data folder and the
// repositories lie on small filesystems of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "support/eventually.h"
#include "support/git_fixture.h"
#include "support/sandbox_runtime.h"
#include "support/served_host.h"
#include "support/small_filesystem.h"
#include "support/test_environment.h"
#include "util/text.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::chrono::seconds kWait = kServedWait;

enum class Operation { Take, Rebase, Merge, Cancel, Launch };
enum class Fill { None, Data, Repository };

// Where the program is cut short: at the git command whose words match `pattern`,
// `when` it runs (git_killing_host): before or after it, during it at its `count`-th
// ref move, or midway at its `count`-th change of a file (of `file` only, when set),
// just before that change when `before_change`. It is killed there, or with `fill`
// that filesystem is filled up there and the program runs on.
struct Cut {
  const char* pattern;
  const char* when = "after";
  int count = 1;
  const char* file = "";
  bool before_change = false;
  Fill fill = Fill::None;
};

struct CutPoint {
  const char* name;
  Operation operation;
  Cut cut;
  // The next start's recovery of the first cut, cut short in its turn.
  std::optional<Cut> recovery_cut{};
  // The main checkout is on another branch, so that the merge switches it to the base.
  bool checkout_elsewhere = false;
  // What is cut short is the task's first launch, before its agent ever worked.
  bool first_launch = false;
};

// The same place, with that filesystem filled up there instead of a kill.
constexpr Cut filling(Fill fill, Cut cut) {
  cut.fill = fill;
  return cut;
}

std::ostream& operator<<(std::ostream& out, const CutPoint& point) { return out << point.name; }

constexpr const char* kRebase = "* rebase --end-of-options main";
constexpr const char* kMerge = "* merge --no-ff -m Merge *";
constexpr const char* kRemove = "* worktree remove --force *";
constexpr const char* kSwitchToBase = "* switch --end-of-options main";
constexpr const char* kSwitchBack = "* switch --end-of-options elsewhere";

const CutPoint kCutPoints[] = {
    // The program killed alone, or with git at a ref move.
    {"TakeBeforeItsObjectsAreChecked", Operation::Take, {"* unpack-objects --strict*", "before"}},
    {"TakeBeforeItsCommitIsWalked", Operation::Take, {"* rev-list --objects --quiet *", "before"}},
    {"TakeAfterTheBranchMoved", Operation::Take, {"* update-ref -m corvanite: commits of the sandboxed agent *"}},
    {"TakeAfterTheIndexFollowed", Operation::Take, {"* read-tree --reset HEAD"}},
    {"RebaseMidway", Operation::Rebase, {kRebase, "during", 2}},
    {"RebaseBeforeItsHandBack", Operation::Rebase, {kRebase}},
    {"HandBackMidway", Operation::Rebase, {"*core.splitIndex=false read-tree HEAD", "before"}},
    {"MergeWhileItsRebaseRuns", Operation::Merge, {kRebase, "during", 2}},
    {"MergeBeforeGitMerges", Operation::Merge, {kMerge, "before"}},
    {"MergeAsGitMovesTheBase", Operation::Merge, {kMerge, "during"}},
    {"MergeBeforeItIsRecorded", Operation::Merge, {kMerge}},
    {"MergeAfterTheSwitchToTheBase", Operation::Merge, {kSwitchToBase}, {}, true},
    {"MergeBeforeTheSwitchBack", Operation::Merge, {kMerge}, {}, true},
    {"CleanUpAfterTheWorktreeWent", Operation::Merge, {kRemove}},
    {"CleanUpBeforeTheBranchGoes", Operation::Merge, {"* branch -D *", "before"}},
    {"CancelMidway", Operation::Cancel, {kRemove}},
    {"LaunchAfterTheWorktreeIsAdded", Operation::Launch, {"* worktree add *"}, {}, false, true},
    {"LaunchWhileTheTaskRepositoryIsMade", Operation::Launch, {"*core.splitIndex=false read-tree HEAD", "before"}, {},
     false, true},
    {"RelaunchAsTheTaskRepositoryIsRenewed", Operation::Launch, {"* for-each-ref --format=%(objectname) %(refname)*"}},
    // The program and its git killed together half way through git's work on files.
    {"RebaseAsItWritesTheFiles", Operation::Rebase, {kRebase, "midway", 2}},
    {"MergeAsGitWritesTheFiles", Operation::Merge, {kMerge, "midway"}},
    {"SwitchToTheBaseAsItWritesTheFiles", Operation::Merge, {kSwitchToBase, "midway"}, {}, true},
    {"SwitchBackAsItWritesTheFiles", Operation::Merge, {kSwitchBack, "midway"}, {}, true},
    {"RemovalBeforeItsDotGitGoes", Operation::Merge, {kRemove, "midway", 1, ".git", true}},
    {"RemovalAfterItsDotGitWent", Operation::Merge, {kRemove, "midway", 1, ".git"}},
    {"CancelsRemovalAfterItsDotGitWent", Operation::Cancel, {kRemove, "midway", 1, ".git"}},
    // The next start's recovery killed with its git, half way.
    {"RecoveryOfARebaseAsItsAbortWritesTheFiles", Operation::Rebase, {kRebase, "during", 2},
     Cut{"* rebase --abort", "midway", 1, "two.txt"}},
    {"RecoveryOfAMergesRebaseAsItsAbortWritesTheFiles", Operation::Merge, {kRebase, "during", 2},
     Cut{"* rebase --abort", "midway", 1, "two.txt"}},
    {"RecoveryOfTheSwitchBackAsItWritesTheFiles", Operation::Merge, {kMerge}, Cut{kSwitchBack, "midway"}, true},
    {"RecoveryOfAHalfSwitchBackAsItPutsTheFilesBack", Operation::Merge, {kSwitchBack, "midway"},
     Cut{"* clean -f -q -- *", "midway"}, true},
    {"RecoveryOfAHalfMergeAsItPutsTheFilesBack", Operation::Merge, {kMerge, "midway", 2},
     Cut{"* clean -f -q -- *", "midway"}},
    {"RecoveryOfARemovalAsItPrunes", Operation::Merge, {kRemove, "midway", 1, ".git"}, Cut{"* worktree prune", "before"}},
    {"RecoveryOfARemovalAsItDeletesTheBranch", Operation::Merge, {kRemove, "midway", 1, ".git", true},
     Cut{"* branch -D *", "before"}},
    // A filesystem full at one step; the program runs on, the space is freed, and it
    // is started again.
    {"DataFullAfterGitsMergeCommit", Operation::Merge, filling(Fill::Data, {kMerge})},
    {"DataFullAsTheRebaseWritesTheFiles", Operation::Rebase, filling(Fill::Data, {kRebase, "midway", 2})},
    {"DataFullAsTheMergesRebaseWritesTheFiles", Operation::Merge, filling(Fill::Data, {kRebase, "midway", 2})},
    {"DataFullAfterGitsRebase", Operation::Rebase, filling(Fill::Data, {kRebase})},
    {"RepositoryFullBeforeGitMerges", Operation::Merge, filling(Fill::Repository, {kMerge, "before"})},
    {"RepositoryFullAsGitMerges", Operation::Merge, filling(Fill::Repository, {kMerge, "midway"})},
    {"RepositoryFullAsTheSwitchToTheBaseWritesTheFiles", Operation::Merge,
     filling(Fill::Repository, {kSwitchToBase, "midway"}), {}, true},
    {"RepositoryFullAfterTheSwitchToTheBase", Operation::Merge, filling(Fill::Repository, {kSwitchToBase}), {}, true},
    {"RepositoryFullAsTheSwitchBackWritesTheFiles", Operation::Merge,
     filling(Fill::Repository, {kSwitchBack, "midway"}), {}, true},
    {"RepositoryFullBeforeTheWorktreeIsRemoved", Operation::Merge, filling(Fill::Repository, {kRemove, "before"})},
    {"DataFullBeforeTheCancelIsRecorded", Operation::Cancel, filling(Fill::Data, {kRemove})},
    {"RepositoryFullBeforeTheTakeChecksItsObjects", Operation::Take,
     filling(Fill::Repository, {"* unpack-objects --strict*", "before"})},
    {"RepositoryFullBeforeTheTakeWalksItsCommit", Operation::Take,
     filling(Fill::Repository, {"* rev-list --objects --quiet *", "before"})},
    {"RepositoryFullBeforeTheTakeMovesTheBranch", Operation::Take,
     filling(Fill::Repository, {"* update-ref -m corvanite: commits of the sandboxed agent *", "before"})},
    {"RepositoryFullBeforeTheTakesIndexFollows", Operation::Take,
     filling(Fill::Repository, {"* read-tree --reset HEAD", "before"})},
    {"RepositoryFullAfterTheTakesIndexFollowed", Operation::Take, filling(Fill::Repository, {"* read-tree --reset HEAD"})},
    {"DataFullBeforeTheTakeChecksItsObjects", Operation::Take, filling(Fill::Data, {"* unpack-objects --strict*", "before"})},
    // The recovery itself meets a full filesystem.
    {"RecoveryOfAMergeWithTheDataFull", Operation::Merge, {kMerge}, filling(Fill::Data, {"* rev-parse --short *"})},
    {"RecoveryOfARebaseWithTheDataFull", Operation::Rebase, {kRebase, "midway", 2},
     filling(Fill::Data, {"* rebase --abort", "before"})},
    {"RecoveryOfAHalfMergeWithTheRepositoryFull", Operation::Merge, {kMerge, "midway", 2},
     filling(Fill::Repository, {"* reset -q --pathspec-from-file=- *", "before"})},
    {"RecoveryOfTheSwitchBackWithTheRepositoryFull", Operation::Merge, {kMerge},
     filling(Fill::Repository, {kSwitchBack, "before"}), true},
    {"RecoveryOfARemovalWithTheRepositoryFull", Operation::Merge, {kRemove, "midway", 1, ".git"},
     filling(Fill::Repository, {"* worktree prune", "before"})},
};

class KillRecoveryTest : public ::testing::TestWithParam<CutPoint> {
 protected:
  KillRecoveryTest() {
    install_fake_program(env_.bin_dir(), "claude");
    env_.set("FAKE_CLAUDE_SHELL", "1");
    place_sandbox_runtime(env_, env_.home() / ".npm");
    install_fake_program(killing_bin_, "git_killing_host", "git");
    // A take is cut short in the host the agent works in: its session's end takes.
    if (GetParam().operation == Operation::Take) host_ = start_host(&GetParam().cut);
    else host_ = start_host();
  }

  // A host as the user starts it, or one whose git cuts it short at `cut`.
  std::unique_ptr<ServedHost> start_host(const Cut* cut = nullptr) {
    ++hosts_;
    std::map<std::string, std::optional<std::string>> env;
    if (cut) {
      env["PATH"] = killing_bin_.string() + ":" + std::getenv("PATH");
      env["KILL_AT_GIT"] = cut->pattern;
      env["KILL_WHEN"] = cut->when;
      env["KILL_MOVES"] = std::to_string(cut->count);
      env["KILL_CHANGES"] = std::to_string(cut->count);
      env["KILL_CHANGE_NAME"] = cut->file;
      env["KILL_CHANGE_WHEN"] = cut->before_change ? "before" : "after";
      env["GIT_CUT_SHORT_LIBRARY"] = CORVANITE_GIT_CUT_SHORT_LIBRARY;
      env["KILL_DONE"] = cut_done().string();
      if (cut->fill != Fill::None) {
        env["KILL_ACTION"] = "fill";
        env["FILL_FOLDERS"] = (cut->fill == Fill::Data ? data_fs_ : repos_fs_).folder().string();
      }
    }
    return std::make_unique<ServedHost>(env_.root() / ("host-" + std::to_string(hosts_)), env);
  }
  // Where the git of the newest host says that it cut the host short.
  fs::path cut_done() const { return env_.root() / ("cut-" + std::to_string(hosts_)); }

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
  // The task's agent commits twice in its sandbox, a handful of files each, so that
  // git's steps on them take several changes of files; main moves on meanwhile. The
  // session ends, and its end takes the commits, except where that take is cut short.
  void make_sandboxed_work() {
    start_agent();
    agent_runs("mkdir -p one-more && for i in 1 2 3 4; do echo $i > one-more/$i.txt; done && git add one-more");
    agent_commits("one");
    agent_commits("two");
    commit_file(repo_, "main.txt", "main\n", "Main moves on");
    commit_file(repo_, "more/main.txt", "more\n", "Main moves on again");
    if (GetParam().operation != Operation::Take) host_->ok("stop_session", ids());
  }

  // Runs the operation of the test's point on a host that its git cuts short there.
  void run_cut_operation() {
    const CutPoint& point = GetParam();
    if (point.operation != Operation::Take) {
      // Behind main, so that the switches to and from the base write files.
      if (point.checkout_elsewhere) git(repo_, {"switch", "-q", "-c", "elsewhere", "main~2"});
      host_->stop();
      host_ = start_host(&point.cut);
    }
    switch (point.operation) {
      case Operation::Take: (void)host_->call("stop_session", ids()); break;
      case Operation::Rebase: rebase_reply_ = host_->call("rebase_task", ids()); break;
      case Operation::Merge: (void)host_->call("merge_task", ids()); break;
      case Operation::Cancel: (void)host_->call("cancel_task", ids()); break;
      case Operation::Launch: {
        json args = ids();
        args["plan"] = false;
        (void)host_->call("start_task", args);
        break;
      }
    }
    ASSERT_TRUE(fs::exists(cut_done())) << "the cut point was never reached\n" << host_->err();
    end_cut_host(point.cut);
    if (point.recovery_cut) {
      // The next start's recovery runs on its own: the cut comes as it does.
      host_ = start_host(&*point.recovery_cut);
      ASSERT_TRUE(eventually([&] { return fs::exists(cut_done()); }, kWait))
          << "the recovery's cut point was never reached\n" << host_->err();
      if (point.recovery_cut->fill != Fill::None) {
        // The recovery tells what the full filesystem kept it from finishing, or
        // finishes all the same where it had nothing to write.
        ASSERT_TRUE(eventually(
            [&] { return host_->err().find("recovery warning") != std::string::npos || leftovers().empty(); }, kWait))
            << host_->err();
      }
      end_cut_host(*point.recovery_cut);
    }
    host_ = start_host();
  }

  // A killed host is waited for; one that ran on with a full filesystem, its step
  // over, is given the space back and killed as the next power cut would.
  void end_cut_host(const Cut& cut) {
    if (cut.fill == Fill::None) {
      ASSERT_TRUE(host_->ends_within(kWait)) << host_->err();
      return;
    }
    EXPECT_TRUE((cut.fill == Fill::Data ? data_fs_ : repos_fs_).free_filler());
    host_->kill();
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
      if (name.starts_with("incoming-corvanite") || name.starts_with("corvanite-rebase") ||
          name.starts_with("corvanite-removal") || name == "rebase-merge" || name == "index.lock") {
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

  // A rebase that went through in git is on the task's record: its event names the
  // branch's head it made. (One the program answered as blocked, or that the
  // recovery undid, is not, as the rebase of a repository that is blocked is not.)
  void expect_rebase_recorded() {
    if (rebase_reply_ && !(*rebase_reply_)["value"].value("ok", false)) return;
    const std::string tip = git(repo_, {"for-each-ref", "--format=%(objectname)", "refs/heads/corvanite"});
    if (tip.empty() || git(repo_, {"merge-base", "main", tip}) != git(repo_, {"rev-parse", "main"})) return;
    bool recorded = false;
    for (const json& event : host_->ok("list_events", ids())) {
      recorded = recorded || (event["payload"]["type"] == "rebased" && event["payload"].value("newHead", "") == tip);
    }
    EXPECT_TRUE(recorded) << "the rebase onto main, to " << tip << ", is not recorded";
  }

  // The next merge goes through and brings all the agent's work onto main, and the
  // task's record names the merge commits that brought it.
  void expect_next_merge_goes_through() {
    json task = host_->ok("get_task", ids());
    if (task["state"] != "done") task = host_->ok("merge_task", ids());
    EXPECT_EQ(task["state"], "done") << task.dump();
    for (const std::string& name : committed_) EXPECT_EQ(git(repo_, {"show", "main:" + name + ".txt"}), name);
    EXPECT_FALSE(fs::exists(worktree()));
    EXPECT_EQ(git(repo_, {"for-each-ref", "refs/heads/corvanite"}), "");
    std::set<std::string> merges;
    const std::string log = git(repo_, {"log", "--first-parent", "--merges", "--format=%H %s", "main"});
    for (const std::string_view line : split_non_empty(log, '\n')) {
      if (line.substr(41).starts_with("Merge corvanite/")) merges.emplace(line.substr(0, 40));
    }
    std::set<std::string> recorded;
    for (const json& record : task["mergeCommits"]) recorded.insert(record["sha"].get<std::string>());
    EXPECT_FALSE(merges.empty());
    EXPECT_EQ(recorded, merges) << task["mergeCommits"].dump();
  }

  TestEnvironment env_;
  // The data folder and the repositories, each on a filesystem the test can fill.
  SmallFilesystem data_fs_{env_.data_dir(), 64 << 20};
  SmallFilesystem repos_fs_{env_.root() / "repos", 32 << 20};
  fs::path repo_ = fs::canonical(make_repository_with_origin(env_.root() / "repos", "app").repository);
  fs::path killing_bin_ = env_.root() / "killing-bin";
  int hosts_ = 0;
  std::unique_ptr<ServedHost> host_;
  std::string project_id_;
  std::string task_id_;
  std::vector<std::string> committed_;
  // What the cut host answered to the rebase, when it lived to answer.
  std::optional<json> rebase_reply_;
};

TEST_P(KillRecoveryTest, NothingIsLostOrLeftHalfAndTheNextMergeNeedsNoHand) {
  const CutPoint& point = GetParam();
  const bool fills = point.cut.fill != Fill::None || (point.recovery_cut && point.recovery_cut->fill != Fill::None);
  if (fills && !(data_fs_.mounted() && repos_fs_.mounted())) {
    GTEST_SKIP() << "filling a filesystem needs small ones of the test's own, and mounting them needs root";
  }
  make_task();
  // Unless the task's first launch is what is cut short, its agent has worked before.
  if (!point.first_launch) make_sandboxed_work();
  const std::string checkout_branch = point.checkout_elsewhere ? "elsewhere" : "main";
  run_cut_operation();
  if (HasFatalFailure()) return;

  // Once the new host has put right what the cut left.
  ASSERT_TRUE(eventually([&] { return leftovers().empty(); }, kWait)) << ::testing::PrintToString(leftovers())
                                                                      << host_->err();
  EXPECT_EQ(git(repo_, {"fsck", "--full", "--no-progress", "--no-dangling"}), "");
  EXPECT_EQ(git(repo_, {"symbolic-ref", "--short", "HEAD"}), checkout_branch);
  EXPECT_EQ(git(repo_, {"status", "--porcelain"}), "");
  expect_agent_work_kept();
  if (point.operation == Operation::Rebase) expect_rebase_recorded();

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

INSTANTIATE_TEST_SUITE_P(EachStep, KillRecoveryTest, ::testing::ValuesIn(kCutPoints),
                         [](const ::testing::TestParamInfo<CutPoint>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanite::testing
