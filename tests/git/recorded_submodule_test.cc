// A merged task of a repository with an initialised submodule, with Debian's git: the
// submodule the repository records is looked at through its own git folder, and the
// worktree goes with its branch when the submodule holds nothing that would be lost;
// a change inside it, a commit on none of its remote branches, or config of its that
// runs a program keeps the worktree, saying why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/repo_queries.h"
#include "git/task_merge.h"
#include "git/task_worktree.h"
#include "task_git_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::git;
using testing::write_file;
using ::testing::IsEmpty;

class RecordedSubmoduleTest : public testing::TaskGitTest {
 protected:
  void SetUp() override {
    // The library, its origin, and the repository that records it as a submodule.
    const auto library = testing::make_repository_with_origin(env_.root() / "libs", "lib");
    library_origin_ = library.origin;
    git(repo_, {"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", library_origin_.string(), "lib"});
    git(repo_, {"commit", "--quiet", "-m", "Add the library"});
    git(repo_, {"push", "--quiet", "origin", "main"});
    add_worktree_of(repo_);
    git(tree(), {"-c", "protocol.file.allow=always", "submodule", "--quiet", "update", "--init"});
    ASSERT_TRUE(fs::is_regular_file(tree() / "lib" / ".git"));
    commit_file(tree(), "work.txt", "work\n", "Task work");
  }
  fs::path tree() const { return worktree(repo_); }
  fs::path submodule() const { return tree() / "lib"; }

  // Merges the task as the merge command does, then cleans up after it.
  WorktreeCleanup merge_and_clean_up() {
    auto run = merge_task_repositories(repos_, workspace_, branch_, {});
    EXPECT_TRUE(run && !run->blocked_text()) << (run ? run->blocked_text().value_or("") : run.error().message());
    return remove_task_worktree(repos_, workspace_, branch_, /*delete_branch=*/true,
                                run ? std::span<const fs::path>(run->merged_worktrees) : std::span<const fs::path>());
  }

  fs::path repo_ = testing::make_repository_with_origin(env_.root(), "app").repository;
  fs::path library_origin_;

 private:
  void add_worktree_of(const fs::path& repository) {
    ASSERT_TRUE(create_task_worktree(repository.string(), workspace_, branch_, "main"));
    repos_.push_back(repository.string());
  }
};

TEST_F(RecordedSubmoduleTest, AMergedTaskWhoseSubmoduleHoldsNothingNewGoesWithItsBranch) {
  const WorktreeCleanup cleanup = merge_and_clean_up();
  EXPECT_THAT(cleanup.kept, IsEmpty()) << cleanup.kept.front().reason;
  EXPECT_THAT(cleanup.warnings, IsEmpty()) << cleanup.warnings.front();
  EXPECT_FALSE(fs::exists(workspace_));
  EXPECT_EQ(git(repo_, {"branch", "--list", branch_}), "");
  EXPECT_THAT(git(repo_, {"worktree", "list", "--porcelain"}), ::testing::Not(::testing::HasSubstr("task-1")));
  EXPECT_EQ(git(repo_, {"log", "-1", "--format=%s", "main^2"}), "Task work");
}

TEST_F(RecordedSubmoduleTest, WhatWouldBeLostWithTheSubmoduleKeepsTheWorktreeSayingWhy) {
  const struct {
    const char* name;
    std::function<void()> change;
    std::string reason;
  } cases[] = {
      {"a change inside it", [&] { write_file(submodule() / "README.md", "edited\n"); },
       "its submodule lib has uncommitted changes"},
      {"a file nobody added", [&] { write_file(submodule() / "new.txt", "new\n"); },
       "its submodule lib has uncommitted changes"},
      {"a commit on no remote branch",
       [&] {
         git(submodule(), {"switch", "--quiet", "-c", "local"});
         commit_file(submodule(), "local.txt", "local\n", "Only here");
         git(submodule(), {"switch", "--quiet", "--detach", "HEAD~1"});
       },
       "its submodule lib has commits that are on none of its remote branches"},
      {"config that runs a program",
       [&] { git(submodule(), {"config", "core.fsmonitor", "touch /nonexistent/ran; false"}); },
       "it holds the repository lib, whose own changes are not looked at"},
      {"a .git that names another git folder",
       [&] { write_file(submodule() / ".git", "gitdir: " + (env_.root() / "elsewhere").string() + "\n"); },
       "it holds the repository lib, whose own changes are not looked at"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const WorktreeCleanup cleanup = merge_and_clean_up();
    ASSERT_EQ(cleanup.kept.size(), 1u);
    EXPECT_EQ(cleanup.kept.front().reason, c.reason);
    EXPECT_TRUE(fs::exists(submodule()));
    EXPECT_NO_THROW(git(repo_, {"rev-parse", "--verify", "refs/heads/" + branch_})) << "the branch stays";
    EXPECT_THAT(kept_worktrees_note(cleanup.kept), ::testing::HasSubstr(c.reason));
    // The next case starts from a worktree as the merge left it.
    git(repo_, {"worktree", "remove", "--force", "--force", tree().string()});
    git(repo_, {"branch", "-D", "--quiet", branch_});
    git(repo_, {"reset", "--quiet", "--hard", "origin/main"});
    ASSERT_TRUE(create_task_worktree(repo_.string(), workspace_, branch_, "main"));
    git(tree(), {"-c", "protocol.file.allow=always", "submodule", "--quiet", "update", "--init"});
    commit_file(tree(), "work.txt", std::string("work with ") + c.name + "\n", "Task work");
  }
}

}  // namespace
}  // namespace corvanite
