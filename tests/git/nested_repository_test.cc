// A task worktree that holds a repository of the agent's, added as a gitlink, whose
// own configuration names programs that leave a mark outside the worktree: an
// fsmonitor, an external diff, a textconv driver, clean and smudge filters and
// hooks. With the user's settings that make git look into nested repositories, plain
// git in the worktree starts git inside the nested one, which runs those programs;
// none of the program's own git calls there does, and the gitlink still counts as a
// change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "git/commit_log.h"
#include "git/git_runner.h"
#include "git/nested_git.h"
#include "git/put_aside.h"
#include "git/repo_queries.h"
#include "git/task_merge.h"
#include "git/task_rebase.h"
#include "git/task_repository.h"
#include "git/task_review.h"
#include "platform/process.h"
#include "task_git_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::git;
using testing::write_file;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class NestedRepositoryTest : public testing::TaskGitTest {
 protected:
  void SetUp() override {
    fs::create_directories(marks_);
    fs::create_directories(nested_);
    // The agent's repository: a first commit on a remote of its own, a second one
    // under the task branch's name (what a push on demand would push), recorded as
    // the gitlink, then a third and an edit nobody committed.
    git(nested_, {"init", "--quiet", "--initial-branch=main"});
    commit_file(nested_, "lib.txt", "one\n", "first");
    const fs::path nested_origin = env_.root() / "lib-origin.git";
    git(env_.root(), {"init", "--quiet", "--bare", nested_origin.string()});
    git(nested_, {"remote", "add", "origin", nested_origin.string()});
    git(nested_, {"push", "--quiet", "-u", "origin", "main"});
    commit_file(nested_, "lib.txt", "two\n", "second");
    git(nested_, {"branch", branch_});
    write_file(tree_ / ".gitmodules", "[submodule \"vendor/lib\"]\n\tpath = vendor/lib\n\turl = ./vendor/lib\n"
                                      "\tignore = none\n");
    git(tree_, {"add", ".gitmodules", "vendor/lib"});
    git(tree_, {"commit", "--quiet", "-m", "Add the library"});
    commit_file(nested_, "lib.txt", "three\n", "third");
    write_file(nested_ / "lib.txt", "four\n");

    // Then its programs, each leaving a mark of its own.
    const auto marking = [&](const std::string& mark) { return "touch '" + (marks_ / mark).string() + "'; "; };
    git(nested_, {"config", "core.fsmonitor", marking("fsmonitor") + "false"});
    git(nested_, {"config", "diff.external", marking("external-diff") + "true"});
    git(nested_, {"config", "diff.marked.textconv", marking("textconv") + "cat"});
    git(nested_, {"config", "filter.marked.clean", marking("clean") + "cat"});
    git(nested_, {"config", "filter.marked.smudge", marking("smudge") + "cat"});
    write_file(nested_ / ".git" / "info" / "attributes", "* diff=marked filter=marked\n");
    const fs::path hooks = nested_ / ".git" / "marking-hooks";
    for (const char* hook : {"pre-push", "post-checkout", "pre-commit", "post-commit", "reference-transaction"}) {
      write_file(hooks / hook, "#!/bin/sh\n" + marking(std::string("hook-") + hook) + "\n");
      fs::permissions(hooks / hook, fs::perms::owner_all);
    }
    git(nested_, {"config", "core.hooksPath", hooks.string()});

    // The user's settings under which git looks into nested repositories, and an
    // fsmonitor of the user's own.
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"diff.submodule", "diff"}, {"status.submoduleSummary", "true"},
          {"submodule.recurse", "true"}, {"push.recurseSubmodules", "on-demand"}, {"diff.ignoreSubmodules", "none"},
          {"core.fsmonitor", marking("user-fsmonitor") + "false"}}) {
      git(env_.root(), {"config", "--global", name, value});
    }
    ASSERT_THAT(marks(), IsEmpty());
  }

  // The marks left since the last call, which clears them.
  std::vector<std::string> marks() const {
    std::vector<std::string> found;
    for (const fs::directory_entry& mark : fs::directory_iterator(marks_)) {
      found.push_back(mark.path().filename().string());
      fs::remove(mark.path());
    }
    return found;
  }

  // The git commands that `run` made git start inside the nested repository, from
  // git's trace.
  std::vector<std::string> started_in_nested(const std::function<void()>& run) {
    const fs::path trace = env_.root() / "git.trace";
    env_.set("GIT_TRACE", trace.string());
    run();
    env_.set("GIT_TRACE", std::nullopt);
    std::vector<std::string> started;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("run_command:") != std::string::npos && line.find("vendor/lib") != std::string::npos) {
        started.push_back(line);
      }
    }
    fs::remove(trace);
    return started;
  }

  // Runs each call and expects that git started nothing inside the nested repository
  // and that none of its programs ran.
  void expect_nothing_started(const std::vector<std::pair<std::string, std::function<void()>>>& calls) {
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(name);
      EXPECT_THAT(started_in_nested(call), IsEmpty());
      EXPECT_THAT(marks(), IsEmpty());
    }
  }

  fs::path marks_ = env_.root() / "marks";
  fs::path repo_ = add_repository("app");
  fs::path tree_ = worktree(repo_);
  WorktreeRecord at_ = opened(repo_);
  fs::path nested_ = tree_ / "vendor" / "lib";
};

TEST_F(NestedRepositoryTest, PlainGitStartsGitInTheNestedRepositoryWhichRunsItsPrograms) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> marks;  // besides the user's own fsmonitor
  };
  const std::vector<Case> cases = {
      // status looks at a gitlink's files with `git status` inside
      {{"status", "--porcelain"}, {"fsmonitor"}},
      // diff.submodule=diff: `git diff` inside, for diff, show and log -p
      {{"diff", "--ignore-submodules=dirty", "HEAD"}, {"external-diff", "smudge"}},
      {{"show", "HEAD"}, {"external-diff", "smudge"}},
      // status.submoduleSummary: `git submodule summary`, which runs git inside
      {{"status", "--ignore-submodules=dirty"}, {}},
      // push.recurseSubmodules=on-demand: `git push` inside
      {{"push", "--quiet", "origin", branch_}, {"hook-pre-push", "hook-reference-transaction"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[1]);
    ProcessSpec plain{.program = "git", .arguments = {"-C", tree_.string()}};
    plain.arguments.insert(plain.arguments.end(), c.command.begin(), c.command.end());
    EXPECT_THAT(started_in_nested([&] { ASSERT_TRUE(run_process(plain)); }), Not(IsEmpty()));
    std::vector<std::string> left = marks();
    std::erase(left, "user-fsmonitor");
    std::ranges::sort(left);
    EXPECT_EQ(left, c.marks);
  }
}

TEST_F(NestedRepositoryTest, TheProgramsReadsAndPushStartNothingThereAndSeeTheGitlink) {
  bool uncommitted = false;
  bool beyond_base = false;
  bool has_work = false;
  Result<std::vector<RepoReview>> review;
  std::vector<RepoCommits> commits;
  std::vector<CommitRecord> records;
  Result<std::vector<FileChange>> commit_diff;
  Result<std::vector<std::string>> nested;
  Result<void> pushed;
  TaskRebaseRun rebase;
  Result<TaskMergeRun> merge;
  const std::string head = git(tree_, {"rev-parse", "HEAD"});
  expect_nothing_started({
      {"the uncommitted test", [&] { uncommitted = has_uncommitted_changes(at_); }},
      {"the commit test", [&] { beyond_base = has_commits_beyond_base(at_, "main"); }},
      {"the work test of session end", [&] { has_work = task_has_work(repos_, workspace_).value_or(false); }},
      {"the review", [&] { review = review_task_worktrees(repos_, workspace_, branch_); }},
      {"the commit list", [&] { commits = list_task_commits(repos_, workspace_, branch_).value_or(std::vector<RepoCommits>{}); }},
      {"the commit records of session end", [&] { records = task_commit_records(repos_, workspace_); }},
      {"one commit's diff", [&] { commit_diff = task_commit_diff(repos_, workspace_, "app", head); }},
      {"the look for nested repositories", [&] { nested = nested_repositories(at_); }},
      {"any status, also in the long form", [&] { (void)run_git(at_, {"status"}); }},  // only what it starts counts
      {"the push of a pull request", [&] { pushed = push_branch(repo_, branch_); }},
      {"a rebase", [&] { rebase = rebase_task_repositories(repos_, workspace_, {}); }},
      {"a merge", [&] { merge = merge_task_repositories(repos_, workspace_, branch_, {}); }},
  });

  // The gitlink moved since it was recorded: that is uncommitted work, and rebase and
  // merge are blocked by it.
  EXPECT_TRUE(uncommitted);
  EXPECT_EQ(git(tree_, {"status", "--porcelain"}), "M vendor/lib");
  EXPECT_TRUE(beyond_base);
  EXPECT_TRUE(has_work);
  ASSERT_EQ(rebase.outcomes.size(), 1u);
  EXPECT_EQ(rebase.outcomes[0].status, RebaseStatus::Blocked);
  ASSERT_TRUE(merge) << merge.error().message();
  EXPECT_THAT(merge->blocked_text().value_or(""), HasSubstr("uncommitted changes"));
  // Its change is under review with the two commit ids.
  ASSERT_TRUE(review) << review.error().message();
  ASSERT_EQ(review->size(), 1u);
  const auto reviewed = std::ranges::find((*review)[0].files, std::string("vendor/lib"), &FileChange::path);
  ASSERT_NE(reviewed, (*review)[0].files.end());
  EXPECT_THAT(reviewed->diff, HasSubstr("+Subproject commit "));
  ASSERT_EQ(commits.size(), 1u);
  ASSERT_EQ(commits[0].commits.size(), 1u);
  EXPECT_EQ(commits[0].commits[0].subject, "Add the library");
  EXPECT_TRUE(commits[0].has_uncommitted);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0].files, Contains("vendor/lib"));
  ASSERT_TRUE(commit_diff) << commit_diff.error().message();
  EXPECT_THAT(*commit_diff, Contains(::testing::Field(&FileChange::path, "vendor/lib")));
  ASSERT_TRUE(nested) << nested.error().message();
  EXPECT_EQ(*nested, std::vector<std::string>{"vendor/lib"});
  EXPECT_TRUE(pushed) << pushed.error().message();
}

TEST_F(NestedRepositoryTest, RebaseMergeAndCleanUpStartNothingThereAndKeepTheNestedRepository) {
  git(tree_, {"add", "vendor/lib"});
  git(tree_, {"commit", "--quiet", "-m", "Move the library"});
  commit_file(repo_, "main.txt", "m\n", "main moved on");
  TaskRebaseRun rebase;
  Result<TaskMergeRun> merge;
  WorktreeCleanup cleanup;
  expect_nothing_started({
      {"the rebase", [&] { rebase = rebase_task_repositories(repos_, workspace_, {}); }},
      {"the merge", [&] { merge = merge_task_repositories(repos_, workspace_, branch_, {}); }},
      {"the clean-up after the merge",
       [&] {
         const std::vector<fs::path> merged = merge ? merge->merged_worktrees : std::vector<fs::path>{};
         cleanup = remove_task_worktree(repos_, workspace_, branch_, true, merged);
       }},
  });

  ASSERT_EQ(rebase.outcomes.size(), 1u);
  EXPECT_EQ(rebase.outcomes[0].status, RebaseStatus::Rebased) << rebase.outcomes[0].detail;
  ASSERT_TRUE(merge) << merge.error().message();
  EXPECT_FALSE(merge->failure_line) << *merge->failure_line;
  EXPECT_EQ(git(repo_, {"log", "-1", "--format=%s", "main^2"}), "Move the library");
  // The nested repository's own changes were never looked at: its worktree stays.
  ASSERT_EQ(cleanup.kept.size(), 1u);
  EXPECT_EQ(cleanup.kept[0].reason, "it holds the repository vendor/lib, whose own changes are not looked at");
  EXPECT_EQ(testing::read_file(nested_ / "lib.txt"), "four\n");
}

// The same plain git, and the shell prompt of git's completion, at the top of the
// worktree as a sandboxed session leaves it (its .git naming the task's own
// repository, whose settings the program writes): nothing starts inside the nested
// repository, whatever the user's settings say, and the gitlink's move still shows.
TEST_F(NestedRepositoryTest, TheUsersGitAtTheTopOfASandboxedWorktreeStartsNothingInTheNestedRepository) {
  ASSERT_TRUE(prepare_task_repository(at_));
  const std::vector<std::vector<std::string>> commands = {
      {"status"}, {"status", "--porcelain"}, {"diff"}, {"diff", "HEAD"}, {"show", "HEAD"}, {"log", "-1", "-p"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + (command.size() > 1 ? command[1] : ""));
    ProcessSpec plain{.program = "git", .arguments = {"-C", tree_.string()}};
    plain.arguments.insert(plain.arguments.end(), command.begin(), command.end());
    EXPECT_THAT(started_in_nested([&] { ASSERT_TRUE(run_process(plain)); }), IsEmpty());
    std::vector<std::string> left = marks();
    std::erase(left, "user-fsmonitor");  // the user's own, at the top
    EXPECT_THAT(left, IsEmpty());
  }
  const std::string prompt =
      testing::shell(tree_, "GIT_PS1_SHOWDIRTYSTATE=1 GIT_PS1_SHOWUNTRACKEDFILES=1 bash -c "
                            "'. /usr/lib/git-core/git-sh-prompt; __git_ps1 %s'");
  EXPECT_THAT(prompt, HasSubstr("*")) << "the gitlink moved";
  std::vector<std::string> left = marks();
  std::erase(left, "user-fsmonitor");
  EXPECT_THAT(left, IsEmpty());
  EXPECT_EQ(testing::shell(tree_, "git status --porcelain"), " M vendor/lib\n");
}

// Once the nested repository is put aside, its gitlink's folder still holds files
// git looks at nowhere: the clean-up keeps the worktree, saying why.
TEST_F(NestedRepositoryTest, ACleanUpKeepsTheFilesOfAGitlinkWhoseRepositoryWasPutAside) {
  git(tree_, {"add", "vendor/lib"});
  git(tree_, {"commit", "--quiet", "-m", "Move the library"});
  auto store = PutAsideStore::open("task-1");
  ASSERT_TRUE(store);
  EXPECT_THAT(put_aside_nested_git(*store, workspace_, repos_).moved, ::testing::SizeIs(1));
  const WorktreeCleanup cleanup = remove_task_worktree(repos_, workspace_, branch_, false, {});
  ASSERT_EQ(cleanup.kept.size(), 1u);
  EXPECT_EQ(cleanup.kept[0].reason,
            "it holds files at vendor/lib, a gitlink without its repository, which git does not look at");
  EXPECT_EQ(testing::read_file(nested_ / "lib.txt"), "four\n");
}

}  // namespace
}  // namespace corvanite
