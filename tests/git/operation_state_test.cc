// Every operation git can leave waiting in a task's own repository, each made by git
// itself and stopped where a user would go on: whatever git left in the git folder
// is known for an operation under way (so an entry git adds that the list misses
// fails here), and once it is put aside no --continue, commit or prompt there acts
// on it, while it is kept whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "git/operation_state.h"
#include "git/put_aside.h"
#include "git/step_notes.h"
#include "git/task_repository.h"
#include "git/worktree_record.h"
#include "task_git_fixture.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"
#include "store/data_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::run_shell;
using testing::shell;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// What a git folder holds besides operations: its settings, objects, refs, index and
// logs, and the files of what has ended (ORIG_HEAD, FETCH_HEAD, the last commit's
// message, recorded resolutions).
const std::set<std::string> kSettled = {"HEAD",     "config", "description", "hooks",       "info",    "objects",
                                        "refs",     "index",  "logs",        "packed-refs", "rr-cache", "ORIG_HEAD",
                                        "FETCH_HEAD", "COMMIT_EDITMSG", "gc.log", "modules", "worktrees"};

std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// What the shell prompt of git's own completion shows there.
std::string prompt_in(const fs::path& folder) {
  return shell(folder, "bash -c '. /usr/lib/git-core/git-sh-prompt; __git_ps1 \"%s\"'");
}

TEST(OperationStateTest, EveryOperationGitLeavesUnderWayIsPutAsideWholeAndNothingGoesOnWithIt) {
  testing::TestEnvironment env;
  // main: f changed since the fork; other: f changed otherwise, then g added; side: h added.
  const std::string base =
      "git init -q -b main . && echo 1 > f && git add f && git commit -qm one && "
      "git checkout -qb other && echo other > f && git commit -qam other && echo g > g && git add g && "
      "git commit -qm g && git checkout -q main && echo main > f && git commit -qam main && "
      "git checkout -qb side && echo h > h && git add h && git commit -qm h && git checkout -q main";
  const struct {
    const char* operation;
    const char* script;  // stops with the operation under way
    const char* prompt;  // what the prompt shows of it
  } operations[] = {
      {"an interactive rebase whose next step runs a command",
       "GIT_SEQUENCE_EDITOR=\"printf 'break\\nexec touch ../ran\\n' >\" git rebase -q -i HEAD", "REBASE"},
      {"a rebase stopped at a conflict", "git checkout -q other && git rebase -q main", "REBASE"},
      {"an apply rebase stopped at a conflict", "git checkout -q other && git rebase -q --apply main", "REBASE"},
      {"an am stopped at a conflict", "git format-patch -1 other~1 --stdout > ../p && git am -q ../p", "AM"},
      {"a cherry-pick stopped at a conflict", "git cherry-pick other~1", "CHERRY-PICKING"},
      {"a cherry-pick sequence stopped at a conflict", "git cherry-pick main~1..other", "CHERRY-PICKING"},
      {"a revert stopped at a conflict", "git revert --no-edit main~1", "REVERTING"},
      {"a revert sequence stopped at a conflict", "git revert --no-edit main~1 main", "REVERTING"},
      {"a merge stopped at a conflict", "git merge -q other", "MERGING"},
      {"a merge with its changes stashed", "echo local >> f && git merge -q --autostash other", "MERGING"},
      {"a squash merge waiting for its commit", "git merge -q --squash side", ""},
      {"a bisect", "git bisect start main main~1", "BISECTING"},
      {"a notes merge stopped at a conflict",
       "git notes add -m a main && git notes --ref=theirs add -m b main && git notes merge theirs", ""},
  };
  int task = 0;
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.operation);
    const std::string task_id = "task-" + std::to_string(++task);
    const fs::path workspace = *workspace_dir(task_id);
    const fs::path tree = workspace / "app";
    const fs::path own = task_repository_folder(tree);
    fs::create_directories(tree);
    fs::create_directories(own.parent_path());
    shell(tree, base + " && git init -q --separate-git-dir=" + own.string() + " .");
    const std::set<std::string> before = entries_of(own);
    (void)run_shell(tree, operation.script);  // stops, which git reports as a failure
    if (*operation.prompt) {
      EXPECT_THAT(prompt_in(tree), HasSubstr(operation.prompt)) << "it is under way";
    }

    std::set<std::string> left;
    for (const std::string& name : entries_of(own)) {
      if (before.contains(name) || kSettled.contains(name)) continue;
      left.insert(name);
      EXPECT_TRUE(operation_under_way(name)) << name << " is not known for an operation under way";
    }
    EXPECT_THAT(left, Not(IsEmpty()));

    auto store = PutAsideStore::open(task_id);
    ASSERT_TRUE(store);
    const PutAsidePass pass = put_aside_operation_state(*store, workspace);
    EXPECT_THAT(pass.failures, IsEmpty());
    ASSERT_EQ(pass.moved.size(), left.size());
    for (const PutAsideEntry& entry : pass.moved) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(entry.stored))) << entry.path;
      EXPECT_EQ(entry.worktree, "app");
      EXPECT_THAT(entry.what, HasSubstr("in the task's own repository of app"));
    }

    // Nothing goes on with it, nor does the prompt show it.
    for (const char* going_on : {"git rebase --continue", "git am --continue", "git cherry-pick --continue",
                                 "git revert --continue", "git merge --continue", "git notes merge --commit"}) {
      EXPECT_NE(run_shell(tree, going_on + std::string(" </dev/null")).status, 0) << going_on;
    }
    EXPECT_FALSE(fs::exists(workspace / "ran"));
    const std::string prompt = prompt_in(tree);
    for (const char* state : {"REBASE", "AM", "CHERRY-PICKING", "REVERTING", "MERGING", "BISECTING"}) {
      EXPECT_THAT(prompt, Not(HasSubstr(state)));
    }
    const std::string status = shell(tree, "git status");
    for (const char* state : {"You are currently", "You are in the middle", "still merging", "You have unmerged paths"}) {
      EXPECT_THAT(status, Not(HasSubstr(state)));
    }
  }
  // The rebase's todo is kept whole, its command unrun.
  const auto kept = put_aside_entries("task-1");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].path, ".corvanite-task-git/app/rebase-merge");
  EXPECT_THAT(shell(kept[0].stored, "cat git-rebase-todo"), HasSubstr("exec touch ../ran"));
}

// The program's own rebase, which runs through the repository's record of the
// worktree (never in the task's own repository) and is noted there, is no operation
// of the agent's: the put-aside leaves it, and the recovery still undoes it.
class ProgramsOwnOperationTest : public testing::TaskGitTest {};

TEST_F(ProgramsOwnOperationTest, IsLeftWhereItIsAndItsRecoveryStillUndoesIt) {
  const fs::path repo = add_repository("app");
  const fs::path tree = worktree(repo);
  const WorktreeRecord record = opened(repo);
  ASSERT_TRUE(prepare_task_repository(record));
  testing::commit_file(tree, "same.txt", "task\n", "Task side");
  ASSERT_TRUE(take_sandboxed_commits(record));
  testing::commit_file(repo, "same.txt", "main\n", "Main side");
  const std::string before = testing::git(repo, {"rev-parse", branch_});
  ASSERT_TRUE(note_worktree_rebase(record, branch_, before, testing::git(repo, {"rev-parse", "main"})));
  EXPECT_FALSE(run_git(record, {"rebase", "main"})) << "stopped at the conflict, as a kill leaves it";
  ASSERT_TRUE(fs::exists(record.git_dir / "rebase-merge"));
  // And one of the agent's in its own repository.
  testing::write_file(task_repository_folder(tree) / "MERGE_HEAD", before + "\n");

  auto store = PutAsideStore::open("task-1");
  ASSERT_TRUE(store);
  const PutAsidePass pass = put_aside_operation_state(*store, workspace_);
  ASSERT_EQ(pass.moved.size(), 1u);
  EXPECT_EQ(pass.moved[0].path, ".corvanite-task-git/app/MERGE_HEAD");
  EXPECT_TRUE(fs::exists(record.git_dir / "rebase-merge"));
  ASSERT_TRUE(settle_worktree(record));
  EXPECT_FALSE(fs::exists(record.git_dir / "rebase-merge"));
  EXPECT_EQ(record_branch(record), branch_);
  EXPECT_EQ(testing::git(repo, {"rev-parse", branch_}), before);
}

}  // namespace
}  // namespace corvanite
