#include "git/task_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "git/git_operation_guard.h"
#include "git/git_runner.h"
#include "task_git_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::fetching;
using testing::git;
using testing::kDoneEvent;
using testing::merging;
using testing::ProgressEvent;
using testing::rebasing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class TaskMergeTest : public testing::TaskGitTest {
 protected:
  // A whole merge as the command runs it: the repository loop, then "done".
  Result<TaskMergeRun> merge() {
    GitProgressReporter reporter(app_, "task-1");
    auto run = merge_task_repositories(repos_, workspace_, branch_, reporter.callback());
    reporter.finish();
    return run;
  }
  std::vector<ProgressEvent> progress() const { return emitter_->progress(); }
  static std::string subject(const fs::path& repo, const std::string& rev) {
    return git(repo, {"log", "-1", "--format=%s", rev});
  }
  static std::string current_branch(const fs::path& repo) {
    return git(repo, {"rev-parse", "--abbrev-ref", "HEAD"});
  }
};

TEST_F(TaskMergeTest, MergesEachRepositoryWithWorkIntoItsBase) {
  const fs::path app = add_repository("app");
  const fs::path idle = add_repository("idle");  // no work: skipped without a trace
  const fs::path api = add_repository("api");
  commit_file(worktree(app), "app.txt", "a", "app work");
  commit_file(worktree(api), "api.txt", "b", "api work");
  commit_file(app, "main.txt", "m", "main moved on");  // the branch is rebased first

  const auto run = merge();
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_FALSE(run->failure_line);
  ASSERT_EQ(run->merge_records.size(), 2u);
  const MergeRecord& record = run->merge_records[0];
  EXPECT_EQ(record.repo, "app");
  EXPECT_EQ(record.sha, git(app, {"rev-parse", "main"}));
  EXPECT_EQ(record.short_sha, git(app, {"rev-parse", "--short", "main"}));
  EXPECT_FALSE(record.fast_forward);
  EXPECT_EQ(subject(app, "main"), "Merge " + branch_ + " into main");
  EXPECT_EQ(git(app, {"rev-list", "--count", "main^2..main^1"}), "0");  // rebased onto main
  EXPECT_EQ(run->merge_records[1].repo, "api");

  const Merged payload = run->merged_payload();
  EXPECT_EQ(payload.summary, "app: " + record.short_sha + ", api: " + run->merge_records[1].short_sha);
  EXPECT_EQ(payload.commits, run->merge_records);
  EXPECT_EQ(run->blocked_text(), std::nullopt);
  EXPECT_THAT(progress(), ElementsAre(fetching("app"), rebasing("app"), merging("app"),
                                      fetching("api"), rebasing("api"), merging("api"), kDoneEvent));
  EXPECT_EQ(git(idle, {"rev-list", "--count", "main"}), "1");
}

TEST_F(TaskMergeTest, TheSecondRepositoryBlockedLeavesTheFirstMerged) {
  const fs::path app = add_repository("app");
  const fs::path api = add_repository("api");
  const fs::path web = add_repository("web");
  commit_file(worktree(app), "app.txt", "a", "app work");
  const std::string task_head = commit_file(worktree(api), "shared.txt", "task\n", "api work");
  commit_file(api, "shared.txt", "main\n", "conflicting change on main");
  commit_file(worktree(web), "web.txt", "w", "web work");

  const auto run = merge();
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_THAT(run->merged_lines, ElementsAre(::testing::StartsWith("app: ")));
  ASSERT_TRUE(run->failure_line);
  EXPECT_THAT(*run->failure_line,
              ::testing::StartsWith("api: rebase onto main failed (likely a conflict): git rebase"));
  EXPECT_EQ(*run->blocked_text(), "Merge blocked — " + *run->failure_line);
  // The rebase was aborted; later repositories were not touched.
  EXPECT_EQ(git(worktree(api), {"rev-parse", "HEAD"}), task_head);
  EXPECT_EQ(git(worktree(api), {"status", "--porcelain"}), "");
  EXPECT_EQ(subject(app, "main"), "Merge " + branch_ + " into main");
  EXPECT_EQ(subject(web, "main"), "initial commit");
  EXPECT_THAT(progress(), ElementsAre(fetching("app"), rebasing("app"), merging("app"),
                                      fetching("api"), rebasing("api"), kDoneEvent));
}

TEST_F(TaskMergeTest, NoWorktreesMergeNothing) {
  testing::make_repository(env_.root() / "app");
  repos_.push_back((env_.root() / "app").string());
  const auto run = merge();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->merged_payload(), (Merged{"", {}}));
  EXPECT_EQ(run->blocked_text(), std::nullopt);
  EXPECT_THAT(progress(), ElementsAre(kDoneEvent));
}

TEST_F(TaskMergeTest, OnlyUncommittedChangesBlockBeforeAnyStep) {
  const fs::path app = add_repository("app");
  testing::write_file(worktree(app) / "draft.txt", "not committed");
  const auto run = merge();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->failure_line,
            "app: the worktree has uncommitted changes — commit or discard them first");
  EXPECT_THAT(progress(), ElementsAre(kDoneEvent));
}

TEST_F(TaskMergeTest, MergesWhereTheBaseIsCheckedOutElsewhere) {
  const fs::path app = add_repository("app");
  git(app, {"switch", "--quiet", "-c", "dev"});
  const fs::path checkout = env_.root() / "main-checkout";
  git(app, {"worktree", "add", "--quiet", checkout.string(), "main"});
  const std::string work = commit_file(worktree(app), "app.txt", "a", "app work");

  // Paths come back as git lists them (resolved).
  const auto found = find_base_checkout(app, "main");
  ASSERT_TRUE(found);
  EXPECT_TRUE(fs::equivalent(*found, checkout));
  EXPECT_TRUE(fs::equivalent(find_base_checkout(app, "dev").value(), app));
  EXPECT_EQ(find_base_checkout(app, "nosuch"), std::nullopt);

  // Uncommitted work in that checkout is left alone.
  testing::write_file(checkout / "README.md", "edited there\n");
  auto blocked = merge();
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->failure_line,
            "app: base branch 'main' is checked out with uncommitted changes at " +
                found->string() + " — commit or stash them, then merge");

  git(checkout, {"checkout", "--quiet", "--", "README.md"});
  const auto run = merge();
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_FALSE(run->failure_line) << *run->failure_line;
  EXPECT_EQ(git(checkout, {"rev-parse", "HEAD"}), run->merge_records[0].sha);
  EXPECT_EQ(git(checkout, {"rev-parse", "HEAD^2"}), work);
  EXPECT_EQ(current_branch(app), "dev");
}

TEST_F(TaskMergeTest, ABranchEndingInTheBaseNameIsNotTheBase) {
  const fs::path app = add_repository("app");
  git(app, {"switch", "--quiet", "-c", "dev"});
  const fs::path feature = env_.root() / "feature-checkout";
  git(app, {"worktree", "add", "--quiet", "-b", "feature/main", feature.string(), "main"});
  commit_file(worktree(app), "app.txt", "a", "app work");
  EXPECT_EQ(find_base_checkout(app, "main"), std::nullopt);

  const auto run = merge();
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_FALSE(run->failure_line) << *run->failure_line;
  EXPECT_EQ(subject(app, "main"), "Merge " + branch_ + " into main");
  EXPECT_EQ(subject(app, "feature/main"), "initial commit");
  // The main repository was moved to main for the merge and put back on dev.
  EXPECT_EQ(current_branch(app), "dev");
}

TEST_F(TaskMergeTest, ADetachedMainRepositoryIsPutBackOnItsCommit) {
  const fs::path app = add_repository("app");
  const std::string detached_at = commit_file(app, "extra.txt", "e", "second on main");
  git(app, {"switch", "--quiet", "--detach", "HEAD~1"});
  const std::string before = git(app, {"rev-parse", "HEAD"});
  commit_file(worktree(app), "app.txt", "a", "app work");

  const auto run = merge();
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_FALSE(run->failure_line) << *run->failure_line;
  EXPECT_EQ(git(app, {"rev-parse", "main^1"}), detached_at);
  EXPECT_EQ(current_branch(app), "HEAD");
  EXPECT_EQ(git(app, {"rev-parse", "HEAD"}), before);
}

TEST_F(TaskMergeTest, UncommittedChangesInTheMainRepositoryBlockTheMergeThere) {
  const fs::path app = add_repository("app");
  git(app, {"switch", "--quiet", "-c", "dev"});
  testing::write_file(app / "scratch.txt", "x");
  commit_file(worktree(app), "app.txt", "a", "app work");
  const auto run = merge();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->failure_line,
            "app: the main repository has uncommitted changes — commit or stash them, then merge");
  EXPECT_EQ(current_branch(app), "dev");
}

TEST_F(TaskMergeTest, AFailedCheckoutOfTheBaseEndsTheRunAndStillClosesTheProgress) {
  const fs::path app = add_repository("app");
  const fs::path api = add_repository("api");
  git(app, {"switch", "--quiet", "-c", "dev"});
  commit_file(worktree(app), "app.txt", "a", "app work");
  commit_file(worktree(api), "api.txt", "b", "api work");
  // A failing post-checkout hook makes git report the switch to the base as failed.
  testing::write_file(app / ".git" / "hooks" / "post-checkout", "#!/bin/sh\nexit 1\n");
  fs::permissions(app / ".git" / "hooks" / "post-checkout", fs::perms::owner_all);

  const auto run = merge();
  ASSERT_FALSE(run);
  EXPECT_THAT(run.error().message(), ::testing::StartsWith("git switch --end-of-options main failed"));
  EXPECT_EQ(subject(api, "main"), "initial commit");
  EXPECT_THAT(progress(), ElementsAre(fetching("app"), rebasing("app"), merging("app"), kDoneEvent));
}

TEST_F(TaskMergeTest, ARepositoryWithoutRemoteIsMergedWithoutFetching) {
  const fs::path app = add_local_repository("app");
  commit_file(worktree(app), "app.txt", "a", "app work");
  const auto run = merge();
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_FALSE(run->failure_line) << *run->failure_line;
  EXPECT_THAT(progress(), ElementsAre(rebasing("app"), merging("app"), kDoneEvent));
}

TEST_F(TaskMergeTest, NothingToMergeCompletesAsFastForward) {
  const fs::path app = add_repository("app");
  const std::string head = git(app, {"rev-parse", "HEAD"});
  const RepoMergeOutcome outcome = merge_branch(app, branch_, "main");
  const auto* completed = std::get_if<MergeCompleted>(&outcome);
  ASSERT_TRUE(completed);
  EXPECT_TRUE(completed->fast_forward);
  EXPECT_EQ(completed->sha, head);
  EXPECT_EQ(git(app, {"rev-parse", "HEAD"}), head);
}

TEST_F(TaskMergeTest, AFailingMergeIsAbortedAndBlocked) {
  const fs::path app = add_repository("app");
  commit_file(worktree(app), "shared.txt", "task\n", "task side");
  commit_file(app, "shared.txt", "main\n", "main side");
  const RepoMergeOutcome outcome = merge_branch(app, branch_, "main");
  const auto* blocked = std::get_if<MergeBlocked>(&outcome);
  ASSERT_TRUE(blocked);
  EXPECT_THAT(blocked->message, ::testing::StartsWith("merge conflict: git merge --no-ff -m"));
  EXPECT_EQ(git(app, {"status", "--porcelain"}), "");
}

TEST_F(TaskMergeTest, CredentialsInGitsMessagesNeverReachTheBlockedText) {
  testing::install_fake_program(env_.bin_dir(), "git-remote-echo");
  const fs::path app = add_repository("app");
  git(app, {"remote", "set-url", "origin", "echo://merge-user:s3cr3t@example.invalid/app.git"});
  // A hook that reports the remote it could not reach, as a failing check might.
  testing::write_file(app / ".git" / "hooks" / "pre-rebase",
                      "#!/bin/sh\necho \"fatal: could not reach $(git remote get-url origin)\" >&2\nexit 1\n");
  fs::permissions(app / ".git" / "hooks" / "pre-rebase", fs::perms::owner_all);
  commit_file(worktree(app), "app.txt", "a", "app work");
  commit_file(app, "main.txt", "m", "main moved on");

  const auto run = merge();
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->failure_line);
  const std::string text = *run->blocked_text();
  EXPECT_THAT(text, HasSubstr("echo://example.invalid/app.git"));
  EXPECT_THAT(text, Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(text, Not(HasSubstr("merge-user")));
  // The fetch failed too (the helper refuses), which the merge ignores.
  EXPECT_THAT(progress(), ElementsAre(fetching("app"), rebasing("app"), kDoneEvent));
}

TEST(RunningGitOperations, RefusesASecondOperationOfATaskUntilTheFirstEnds) {
  RunningGitOperations running;
  {
    auto first = running.claim("task-1");
    ASSERT_TRUE(first);
    const auto second = running.claim("task-1");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "a merge or rebase is already running for this task");
    EXPECT_TRUE(running.claim("task-2"));  // another task is not held up (and released at once)
    // Moving the claim keeps it held.
    auto moved = std::move(*first);
    EXPECT_FALSE(running.claim("task-1"));
  }
  EXPECT_TRUE(running.claim("task-1"));

  // Many threads racing for one task: exactly one wins while the winner holds on.
  std::atomic<int> winners = 0;
  std::vector<std::thread> threads;
  std::vector<std::optional<RunningGitOperations::Claim>> held(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (auto claim = running.claim("task-3")) {
        ++winners;
        held[i].emplace(std::move(*claim));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(winners, 1);
}

}  // namespace
}  // namespace corvanite
