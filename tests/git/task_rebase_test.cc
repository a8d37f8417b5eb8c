#include "git/task_rebase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "task_git_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::fetching;
using testing::git;
using testing::kDoneEvent;
using testing::ProgressEvent;
using testing::rebasing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class TaskRebaseTest : public testing::TaskGitTest {
 protected:
  // A whole rebase as the command runs it: the repository loop, then "done".
  TaskRebaseRun rebase() {
    GitProgressReporter reporter(app_, "task-1");
    TaskRebaseRun run = rebase_task_repositories(repos_, workspace_, reporter.callback());
    reporter.finish();
    return run;
  }
  std::vector<ProgressEvent> progress() const { return emitter_->progress(); }
};


TEST_F(TaskRebaseTest, UpToDateWorktreesAreLeftAlone) {
  const fs::path app = add_repository("app");
  commit_file(worktree(app), "app.txt", "a", "app work");
  const TaskRebaseRun run = rebase();
  EXPECT_FALSE(run.blocked());
  EXPECT_THAT(run.rebased, IsEmpty());
  EXPECT_EQ(run.result(),
            (RebaseResult{true, {{"app", RebaseStatus::UpToDate, "Already up to date with main."}},
                          "Branch is up to date with main."}));
  EXPECT_THAT(progress(), ElementsAre(fetching("app"), kDoneEvent));
}

TEST_F(TaskRebaseTest, ABranchBehindItsBaseIsRebasedWithBothHeadsKept) {
  const fs::path app = add_repository("app");
  const std::string old_head = commit_file(worktree(app), "app.txt", "a", "app work");
  const std::string base_head = commit_file(app, "main.txt", "m", "main moved on");

  const TaskRebaseRun run = rebase();
  EXPECT_FALSE(run.blocked());
  const std::string new_head = git(worktree(app), {"rev-parse", "HEAD"});
  EXPECT_EQ(git(worktree(app), {"rev-parse", "HEAD^"}), base_head);
  EXPECT_THAT(run.rebased, ElementsAre(Rebased{"main", false, "app", old_head, new_head}));
  EXPECT_EQ(run.result(), (RebaseResult{true, {{"app", RebaseStatus::Rebased, "Rebased onto main."}},
                                        "Branch rebased onto main."}));
  EXPECT_THAT(progress(), ElementsAre(fetching("app"), rebasing("app"), kDoneEvent));
}

TEST_F(TaskRebaseTest, AConflictIsAbortedAndBlocksTheWholeRebaseButEveryRepositoryIsTried) {
  const fs::path app = add_repository("app");
  const fs::path api = add_repository("api");
  const fs::path web = add_local_repository("web");
  commit_file(worktree(app), "app.txt", "a", "app work");
  commit_file(app, "main.txt", "m", "main moved on");
  const std::string api_head = commit_file(worktree(api), "shared.txt", "task\n", "api work");
  commit_file(api, "shared.txt", "main\n", "conflicting change");
  git(web, {"switch", "--quiet", "-c", "trunk"});  // the base of web is now "trunk"
  testing::write_file(worktree(web) / "draft.txt", "uncommitted");

  const TaskRebaseRun run = rebase();
  EXPECT_TRUE(run.blocked());
  const RebaseResult result = run.result();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Rebase blocked — resolve the conflicts and try again.");
  ASSERT_EQ(result.repos.size(), 3u);
  EXPECT_EQ(result.repos[0], (RepoRebaseOutcome{"app", RebaseStatus::Rebased, "Rebased onto main."}));
  EXPECT_EQ(result.repos[1].status, RebaseStatus::Conflict);
  EXPECT_THAT(result.repos[1].detail,
              StartsWith("rebase onto main failed (likely a conflict): git rebase --end-of-options main failed: "));
  EXPECT_EQ(result.repos[2], (RepoRebaseOutcome{"web", RebaseStatus::Blocked,
                                                "the worktree has uncommitted changes — commit or "
                                                "discard them first"}));
  EXPECT_EQ(run.shown_base, "trunk");
  // The conflicting worktree is as it was; the blocked one was not even fetched.
  EXPECT_EQ(git(worktree(api), {"rev-parse", "HEAD"}), api_head);
  EXPECT_EQ(git(worktree(api), {"status", "--porcelain"}), "");
  EXPECT_THAT(progress(), ElementsAre(fetching("app"), rebasing("app"), fetching("api"),
                                      rebasing("api"), kDoneEvent));
}

// A rebase that git cannot even begin (the worktree's index is locked by another git)
// is told as what it is, not as a conflict, and leaves the branch where it was.
TEST_F(TaskRebaseTest, AFailureThatIsNotAConflictIsToldAsWhatItIs) {
  const fs::path app = add_repository("app");
  const std::string task_head = commit_file(worktree(app), "app.txt", "a", "app work");
  commit_file(app, "main.txt", "m", "main moved on");
  const fs::path git_dir = git(worktree(app), {"rev-parse", "--absolute-git-dir"});
  testing::write_file(git_dir / "index.lock", "");

  const TaskRebaseRun run = rebase();
  EXPECT_TRUE(run.blocked());
  ASSERT_EQ(run.outcomes.size(), 1u);
  EXPECT_EQ(run.outcomes[0].status, RebaseStatus::Blocked);
  EXPECT_THAT(run.outcomes[0].detail, StartsWith("rebase onto main failed: git rebase"));
  EXPECT_THAT(run.outcomes[0].detail, ::testing::Not(::testing::HasSubstr("conflict")));
  fs::remove(git_dir / "index.lock");
  EXPECT_EQ(git(worktree(app), {"rev-parse", "HEAD"}), task_head);
}

TEST_F(TaskRebaseTest, NoWorktreesAreUpToDateWithTheWordBase) {
  testing::make_repository(env_.root() / "app");
  repos_.push_back((env_.root() / "app").string());
  const TaskRebaseRun run = rebase();
  EXPECT_EQ(run.result(), (RebaseResult{true, {}, "Branch is up to date with base."}));
  EXPECT_THAT(progress(), ElementsAre(kDoneEvent));
}

TEST(RebaseResultJson, KeepsTheDeclaredKeyOrder) {
  const RebaseResult result{false,
                            {{"app", RebaseStatus::UpToDate, "Already up to date with main."},
                             {"api", RebaseStatus::Conflict, "rebase onto main failed"}},
                            "Rebase blocked — resolve the conflicts and try again."};
  EXPECT_EQ(to_json_text(result),
            R"({"ok":false,"repos":[{"repo":"app","status":"up_to_date","detail":"Already up to date with main."},)"
            R"({"repo":"api","status":"conflict","detail":"rebase onto main failed"}],)"
            R"("message":"Rebase blocked — resolve the conflicts and try again."})");
}

}  // namespace
}  // namespace corvanite
