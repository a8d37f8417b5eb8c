#include "git/task_worktree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "git/task_branch.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::git;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class TaskWorktreeTest : public ::testing::Test {
 protected:
  testing::TestEnvironment env_;
  fs::path workspace_ = env_.data_dir() / "workspaces" / "task-1";
  std::string branch_ = "corvanite/app-1-task";
  fs::path repo_ = testing::make_repository(env_.root() / "app");
  std::vector<std::string> repos_ = {repo_.string()};
};

TEST_F(TaskWorktreeTest, CreatesTheBranchAtTheBaseAndReusesTheFolderLater) {
  const auto made = create_task_worktree(repo_.string(), workspace_, branch_, "main");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->path, workspace_ / "app");
  EXPECT_EQ(made->branch, branch_);
  EXPECT_EQ(made->repo, repo_.string());
  EXPECT_EQ(git(made->path, {"rev-parse", "--abbrev-ref", "HEAD"}), branch_);
  EXPECT_EQ(git(made->path, {"rev-parse", "HEAD"}), git(repo_, {"rev-parse", "main"}));

  // Work in progress survives a second start, even one asking for another branch.
  testing::write_file(made->path / "wip.txt", "unsaved");
  const auto again = create_task_worktree(repo_.string(), workspace_, "corvanite/other", "main");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, made->path);
  EXPECT_EQ(git(made->path, {"rev-parse", "--abbrev-ref", "HEAD"}), branch_);
  EXPECT_TRUE(fs::exists(made->path / "wip.txt"));
}

TEST_F(TaskWorktreeTest, AnExistingTaskBranchIsCheckedOutWithItsCommits) {
  ASSERT_TRUE(create_task_worktree(repo_.string(), workspace_, branch_, "main"));
  const std::string work = commit_file(workspace_ / "app", "work.txt", "w", "work");
  // A cancel removes the worktree and keeps the branch.
  EXPECT_TRUE(remove_task_worktree(repos_, workspace_, branch_, false).warnings.empty());
  commit_file(repo_, "later.txt", "l", "main moved on");

  const auto made = create_task_worktree(repo_.string(), workspace_, branch_, "main");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(git(made->path, {"rev-parse", "HEAD"}), work);
}

TEST_F(TaskWorktreeTest, RefusesARepositoryWithoutCommitsAndAFolderInTheWay) {
  const fs::path empty = env_.root() / "empty";
  fs::create_directories(empty);
  git(empty, {"init", "--quiet"});
  const auto no_commits = create_task_worktree(empty.string(), workspace_, branch_, "main");
  ASSERT_FALSE(no_commits);
  EXPECT_EQ(no_commits.error().message(),
            "repository " + empty.string() +
                " has no commits yet — make an initial commit before starting a task");

  testing::write_file(workspace_ / "app" / "stray.txt", "x");
  const auto in_the_way = create_task_worktree(repo_.string(), workspace_, branch_, "main");
  ASSERT_FALSE(in_the_way);
  EXPECT_THAT(in_the_way.error().message(), StartsWith("git worktree add -b " + branch_));
  EXPECT_THAT(in_the_way.error().message(), HasSubstr("already exists"));
}

TEST_F(TaskWorktreeTest, RemovalUnregistersTheWorktreeDeletesTheBranchAndTheWorkspace) {
  const fs::path second = testing::make_repository(env_.root() / "api");
  repos_.push_back(second.string());
  for (const auto& repository : repos_) {
    ASSERT_TRUE(create_task_worktree(repository, workspace_, branch_, "main"));
  }
  EXPECT_THAT(existing_task_worktrees(repos_, workspace_),
              ::testing::SizeIs(2));

  const WorktreeCleanup cleanup = remove_task_worktree(repos_, workspace_, branch_, true);
  EXPECT_TRUE(cleanup.warnings.empty());
  EXPECT_TRUE(cleanup.kept.empty());
  EXPECT_FALSE(fs::exists(workspace_));
  for (const auto& repository : repos_) {
    EXPECT_THAT(git(repository, {"worktree", "list"}), ::testing::Not(HasSubstr("workspaces")));
    EXPECT_FALSE(run_git(repository, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch_}));
  }
  EXPECT_TRUE(existing_task_worktrees(repos_, workspace_).empty());

  // Nothing left to remove: only the branch deletions complain, one per repository.
  EXPECT_THAT(remove_task_worktree(repos_, workspace_, branch_, true).warnings,
              ElementsAre(StartsWith("app: branch delete failed: git branch -D"),
                          StartsWith("api: branch delete failed: git branch -D")));
  EXPECT_TRUE(remove_task_worktree(repos_, workspace_, branch_, false).warnings.empty());
}

// Uncommitted work is never deleted: a dirty worktree stays registered with its
// branch (also when the user hides untracked files from status), the clean one goes
// through its own repository even when that repository is no longer in the list.
TEST_F(TaskWorktreeTest, RemovalKeepsWorktreesWithUncommittedWork) {
  const fs::path api = testing::make_repository(env_.root() / "api");
  const fs::path web = testing::make_repository(env_.root() / "web");
  for (const fs::path& repository : {api, web}) {
    ASSERT_TRUE(create_task_worktree(repository.string(), workspace_, branch_, "main"));
  }
  ASSERT_TRUE(create_task_worktree(repo_.string(), workspace_, branch_, "main"));
  git(env_.root(), {"config", "--global", "status.showUntrackedFiles", "no"});
  testing::write_file(workspace_ / "app" / "new.txt", "not added yet");
  testing::write_file(workspace_ / "web" / "README.md", "edited");
  // api was removed from the project before the clean-up.
  const std::vector<std::string> project = {repo_.string(), web.string()};

  const WorktreeCleanup cleanup = remove_task_worktree(project, workspace_, branch_, true);
  EXPECT_TRUE(cleanup.warnings.empty()) << ::testing::PrintToString(cleanup.warnings);
  ASSERT_EQ(cleanup.kept.size(), 2u);
  EXPECT_EQ(cleanup.kept[0].folder, workspace_ / "app");
  EXPECT_EQ(cleanup.kept[1].folder, workspace_ / "web");
  EXPECT_EQ(cleanup.kept[0].reason, "it has uncommitted changes");
  EXPECT_EQ(testing::read_file(workspace_ / "app" / "new.txt"), "not added yet");
  EXPECT_EQ(testing::read_file(workspace_ / "web" / "README.md"), "edited");
  for (const fs::path& repository : {repo_, web}) {
    EXPECT_THAT(git(repository, {"worktree", "list"}), HasSubstr(branch_));
    EXPECT_TRUE(run_git(repository, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch_}));
  }
  EXPECT_FALSE(fs::exists(workspace_ / "api"));
  EXPECT_THAT(git(api, {"worktree", "list"}), ::testing::Not(HasSubstr("workspaces")));
  EXPECT_TRUE(git(api, {"branch", "-D", branch_}).starts_with("Deleted branch"));

  const std::string note = kept_worktrees_note(cleanup.kept);
  EXPECT_THAT(note, HasSubstr("The worktree " + (workspace_ / "app").string() + " was kept because it has uncommitted changes"));
  EXPECT_THAT(note, HasSubstr((workspace_ / "web").string()));
}

// git is never asked about the work inside a nested repository, so a worktree that
// holds one stays; a gitlink with no repository in its folder (a submodule nobody
// checked out) holds nothing to lose.
TEST_F(TaskWorktreeTest, RemovalKeepsWorktreesThatHoldAnotherRepository) {
  const fs::path api = testing::make_repository(env_.root() / "api");
  repos_.push_back(api.string());
  for (const std::string& repository : repos_) {
    ASSERT_TRUE(create_task_worktree(repository, workspace_, branch_, "main"));
  }
  const fs::path nested = testing::make_repository(workspace_ / "app" / "lib");
  git(workspace_ / "app", {"add", "lib"});
  git(workspace_ / "app", {"commit", "--quiet", "-m", "Add the library"});
  const std::string gitlink = "160000," + git(nested, {"rev-parse", "HEAD"}) + ",lib";
  git(workspace_ / "api", {"update-index", "--add", "--cacheinfo", gitlink});
  git(workspace_ / "api", {"commit", "--quiet", "-m", "Add the library"});
  fs::create_directories(workspace_ / "api" / "lib");  // as a checkout leaves it
  // Both merged, as a merge's clean-up finds them.
  for (const std::string& repository : repos_) git(repository, {"merge", "--quiet", "--no-ff", "-m", "Merge", branch_});

  const WorktreeCleanup cleanup = remove_task_worktree(repos_, workspace_, branch_, true);
  EXPECT_TRUE(cleanup.warnings.empty()) << ::testing::PrintToString(cleanup.warnings);
  ASSERT_EQ(cleanup.kept.size(), 1u) << cleanup.kept[0].reason << " " << cleanup.kept[1].reason;
  EXPECT_EQ(cleanup.kept[0].folder, workspace_ / "app");
  EXPECT_EQ(cleanup.kept[0].reason, "it holds the repository lib, whose own changes are not looked at");
  EXPECT_TRUE(fs::exists(nested / "README.md"));
  EXPECT_FALSE(fs::exists(workspace_ / "api"));
}

// Nothing a clean-up removes takes commits with it: a worktree whose HEAD is on no
// branch that stays, and a branch whose commits are not on the base, both stay.
TEST_F(TaskWorktreeTest, RemovalKeepsCommitsThatNoBranchLeftHolds) {
  ASSERT_TRUE(create_task_worktree(repo_.string(), workspace_, branch_, "main"));
  const fs::path tree = workspace_ / "app";
  const std::string work = commit_file(tree, "work.txt", "work\n", "Work");

  // After a merge that did not happen, the branch and its worktree both stay.
  const WorktreeCleanup unmerged = remove_task_worktree(repos_, workspace_, branch_, /*delete_branch=*/true);
  ASSERT_EQ(unmerged.kept.size(), 1u);
  EXPECT_EQ(unmerged.kept[0].reason, "its commits are not on main");
  EXPECT_EQ(git(repo_, {"rev-parse", branch_}), work);

  // A detached HEAD with commits of its own stays even when the branch does.
  git(tree, {"checkout", "--quiet", "--detach"});
  commit_file(tree, "more.txt", "more\n", "More");
  const WorktreeCleanup detached = remove_task_worktree(repos_, workspace_, branch_, /*delete_branch=*/false);
  ASSERT_EQ(detached.kept.size(), 1u);
  EXPECT_EQ(detached.kept[0].reason, "it has a detached HEAD");

  // Merged, both go.
  git(tree, {"checkout", "--quiet", branch_});
  git(repo_, {"merge", "--quiet", "--no-ff", "-m", "Merge", branch_});
  const WorktreeCleanup merged = remove_task_worktree(repos_, workspace_, branch_, /*delete_branch=*/true);
  EXPECT_TRUE(merged.kept.empty()) << merged.kept[0].reason;
  EXPECT_TRUE(merged.warnings.empty()) << ::testing::PrintToString(merged.warnings);
  EXPECT_ANY_THROW(git(repo_, {"rev-parse", "--verify", "refs/heads/" + branch_}));
}

TEST_F(TaskWorktreeTest, ExistingWorktreesKeepTheProjectsOrderAndSkipMissingFolders) {
  const fs::path api = testing::make_repository(env_.root() / "api");
  const fs::path web = testing::make_repository(env_.root() / "web");
  ASSERT_TRUE(create_task_worktree(web.string(), workspace_, branch_, "main"));
  ASSERT_TRUE(create_task_worktree(repo_.string(), workspace_, branch_, "main"));
  const std::vector<std::string> project = {repo_.string(), api.string(), web.string() + "/"};
  const auto found = existing_task_worktrees(project, workspace_);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "app");
  EXPECT_EQ(found[0].folder, workspace_ / "app");
  EXPECT_EQ(found[1].name, "web");
  EXPECT_EQ(found[1].repo_path, web.string() + "/");
}

}  // namespace
}  // namespace corvanite
