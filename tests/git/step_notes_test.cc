#include "git/step_notes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/task_worktree.h"
#include "git/worktree_record.h"
#include "support/git_fixture.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::git;
using testing::write_file;

// Dates a file `hours` back, before this process: as an earlier run of the program
// left it.
void age(const fs::path& file, int hours) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

class StepNotesTest : public ::testing::Test {
 protected:
  StepNotesTest() {
    const auto made = create_task_worktree(repo_.string(), workspace_, branch_, "main");
    EXPECT_TRUE(made) << made.error().message();
    record_ = *find_worktree_record(repo_, tree_);
  }

  std::string status(const fs::path& folder) { return git(folder, {"status", "--porcelain", "--untracked-files=all"}); }

  testing::TestEnvironment env_;
  fs::path workspace_ = env_.data_dir() / "workspaces" / "task-1";
  std::string branch_ = "corvanite/app-1-task";
  fs::path repo_ = fs::canonical(testing::make_repository(env_.root() / "app"));
  std::vector<std::string> repos_ = {repo_.string()};
  fs::path tree_ = workspace_ / "app";
  WorktreeRecord record_;
};

TEST_F(StepNotesTest, ARebaseGitCannotAbortIsPutBackToItsTipAndNothingElseIsTouched) {
  commit_file(tree_, "same.txt", "task\n", "Task side");
  const std::string tip = commit_file(tree_, "two.txt", "two\n", "Task again");
  const std::string onto = commit_file(repo_, "same.txt", "main\n", "Main side");
  ASSERT_TRUE(note_worktree_rebase(record_, branch_, tip, onto));
  const std::vector<std::string> through_record = {"--git-dir=" + record_.git_dir.string(),
                                                   "--work-tree=" + tree_.string()};
  std::vector<std::string> rebase = through_record;
  rebase.insert(rebase.end(), {"rebase", "main"});
  EXPECT_ANY_THROW(git(tree_, rebase));  // stops at the conflict, as a kill would find it
  // What a killed abort leaves: a file of the tip written but not yet in the index,
  // which git's next abort refuses to overwrite, and a stale lock. Beside it a file
  // of the user's own that no step of git's wrote.
  write_file(tree_ / "two.txt", "half\n");
  age(record_.git_dir / "corvanite-rebase", 2);
  write_file(record_.git_dir / "index.lock", "");
  age(record_.git_dir / "index.lock", 1);
  write_file(tree_ / "notes.txt", "mine\n");

  ASSERT_TRUE(settle_worktree(record_));
  EXPECT_FALSE(fs::exists(record_.git_dir / "rebase-merge"));
  EXPECT_FALSE(fs::exists(record_.git_dir / "index.lock"));
  EXPECT_EQ(record_branch(record_), branch_);
  EXPECT_EQ(git(repo_, {"rev-parse", "refs/heads/" + branch_}), tip);
  EXPECT_EQ(status(tree_), "?? notes.txt");
  EXPECT_EQ(testing::read_file(tree_ / "two.txt"), "two\n");
  // Settled: the note is gone, and a second settling finds nothing to do.
  EXPECT_FALSE(fs::exists(record_.git_dir / "corvanite-rebase"));
  ASSERT_TRUE(settle_worktree(record_));
  EXPECT_EQ(status(tree_), "?? notes.txt");
}

TEST_F(StepNotesTest, ALockOfTheUsersFromBeforeTheStepIsLeftAlone) {
  // The user's own git holds the index (a commit waiting for its message) since before
  // the program noted its step: the step's undo waits for it rather than take it away.
  commit_file(tree_, "work.txt", "work\n", "Work");
  write_file(repo_ / ".git" / "index.lock", "");
  age(repo_ / ".git" / "index.lock", 2);
  ASSERT_TRUE(note_checkout_merge(repo_, {.checkout = repo_,
                                          .branch = branch_,
                                          .tip = git(tree_, {"rev-parse", "HEAD"}),
                                          .base = "main",
                                          .base_head = git(repo_, {"rev-parse", "main"}),
                                          .head = git(repo_, {"rev-parse", "main"})}));
  age(repo_ / ".git" / "corvanite-merge", 1);
  EXPECT_FALSE(settle_checkout(repo_));
  EXPECT_TRUE(fs::exists(repo_ / ".git" / "index.lock"));
  EXPECT_TRUE(fs::exists(repo_ / ".git" / "corvanite-merge"));
}

TEST_F(StepNotesTest, AHalfDoneSwitchBackIsFinishedByForceAndTheUsersOwnFilesStay) {
  // The user's checkout on `elsewhere`, switched by the program to main, where the
  // task's branch was merged; then the switch back cut short half way.
  const std::string elsewhere = commit_file(repo_, "theirs.txt", "theirs\n", "Elsewhere");
  git(repo_, {"branch", "elsewhere"});
  git(repo_, {"reset", "-q", "--hard", "HEAD~1"});
  const std::string base_head = git(repo_, {"rev-parse", "main"});
  commit_file(tree_, "work.txt", "work\n", "Work");
  commit_file(tree_, "more/work.txt", "more\n", "More work");
  const std::string task_tip = git(tree_, {"rev-parse", "HEAD"});
  git(repo_, {"merge", "-q", "--no-ff", "-m", "Merge", branch_});
  ASSERT_TRUE(note_checkout_merge(repo_, {.checkout = repo_,
                                          .branch = branch_,
                                          .tip = task_tip,
                                          .base = "main",
                                          .base_head = base_head,
                                          .head = elsewhere,
                                          .switched = true,
                                          .previous_branch = "elsewhere",
                                          .previous_head = elsewhere}));
  fs::remove(repo_ / "work.txt");  // the switch back had removed one file of the merge
  age(repo_ / ".git" / "corvanite-merge", 2);
  write_file(repo_ / ".git" / "index.lock", "");
  age(repo_ / ".git" / "index.lock", 1);
  write_file(repo_ / "mine.txt", "mine\n");

  ASSERT_TRUE(settle_checkout(repo_));
  EXPECT_EQ(git(repo_, {"symbolic-ref", "--short", "HEAD"}), "elsewhere");
  EXPECT_EQ(git(repo_, {"rev-parse", "HEAD"}), elsewhere);
  EXPECT_EQ(status(repo_), "?? mine.txt");
  EXPECT_EQ(testing::read_file(repo_ / "theirs.txt"), "theirs\n");
  EXPECT_FALSE(fs::exists(repo_ / "more" / "work.txt"));
  EXPECT_FALSE(fs::exists(repo_ / ".git" / "corvanite-merge"));
}

TEST_F(StepNotesTest, ARemovalCutShortIsFinishedWhetherOrNotItsDotGitIsLeft) {
  commit_file(tree_, "work.txt", "work\n", "Work");
  git(repo_, {"merge", "-q", "--no-ff", "-m", "Merge", branch_});
  for (const bool dot_git_left : {true, false}) {
    SCOPED_TRACE(dot_git_left ? ".git left" : ".git gone");
    if (!dot_git_left) {
      ASSERT_TRUE(create_task_worktree(repo_.string(), workspace_, branch_, "main"));
      record_ = *find_worktree_record(repo_, tree_);
    }
    ASSERT_TRUE(note_worktree_removal(record_));
    // git's deletion of the worktree, cut short: a file gone, and perhaps the ".git".
    fs::remove(tree_ / "work.txt");
    if (!dot_git_left) fs::remove(tree_ / ".git");

    if (dot_git_left) {
      // The clean-up that comes next takes the deletion for git's, not for changes.
      const WorktreeCleanup cleanup = remove_task_worktree(repos_, workspace_, branch_, true);
      EXPECT_TRUE(cleanup.kept.empty());
      EXPECT_TRUE(cleanup.warnings.empty()) << ::testing::PrintToString(cleanup.warnings);
    } else {
      // The start finds the record's note and finishes.
      EXPECT_TRUE(settle_repository(repo_).empty());
    }
    EXPECT_FALSE(fs::exists(tree_));
    EXPECT_FALSE(fs::exists(record_.git_dir));
    EXPECT_EQ(git(repo_, {"worktree", "list", "--porcelain"}).find(tree_.string()), std::string::npos);
  }
}

}  // namespace
}  // namespace corvanite
