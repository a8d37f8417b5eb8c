// A task works on a branch of its own: a branch of the same name that belongs to
// another task (marked with that task's id, or made before marks existed and not
// the task's) is left alone, and the task gets the name with a numeric suffix. Once
// started, a task keeps its branch whatever its title becomes.
#include "git/task_branch_owner.h"

#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "git/task_branch.h"
#include "git/task_worktree.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::git;

class TaskBranchOwnerTest : public ::testing::Test {
 protected:
  // A task of project APP numbered 1 and titled alike, as in a second data folder.
  static Task task_numbered_one(const std::string& id) {
    Task task;
    task.id = id;
    task.number = 1;
    task.title = "Fix login";
    return task;
  }
  fs::path workspace(const Task& task) const { return env_.data_dir() / "workspaces" / task.id; }
  // Starts the task's work as a session start does, commits on it, and cancels it.
  std::string work_then_cancel(const Task& task) {
    const TaskBranch branch = task_branch(project_, task, workspace(task));
    const auto made = create_task_worktree(repo_.string(), workspace(task), branch.name, "main");
    EXPECT_TRUE(made) << made.error().message();
    EXPECT_TRUE(mark_task_branch(repo_.string(), branch.name, task.id));
    commit_file(made->path, task.id + ".txt", "work", "work of " + task.id);
    remove_task_worktree(project_.repo_paths, workspace(task), branch.name, false);
    return branch.name;
  }

  testing::TestEnvironment env_;
  fs::path repo_ = testing::make_repository(env_.root() / "app");
  Project project_{.id = "p", .name = "App", .key = "APP", .repo_paths = {repo_.string()}};
  Task first_ = task_numbered_one("aaaaaaaa-0000-4000-8000-000000000001");
  Task second_ = task_numbered_one("bbbbbbbb-0000-4000-8000-000000000002");
};

TEST_F(TaskBranchOwnerTest, ACanceledTasksBranchIsNotTakenOver) {
  EXPECT_EQ(work_then_cancel(first_), "corvanite/app-1-fix-login");

  const TaskBranch second = task_branch(project_, second_, workspace(second_));
  EXPECT_EQ(second.name, "corvanite/app-1-fix-login-2");
  EXPECT_TRUE(second.newly_renamed);
  // The first task finds its own branch again.
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, "corvanite/app-1-fix-login");
  EXPECT_FALSE(task_branch(project_, first_, workspace(first_)).newly_renamed);

  // Once the second task has started on its branch, the name is its own.
  EXPECT_EQ(work_then_cancel(second_), "corvanite/app-1-fix-login-2");
  const TaskBranch again = task_branch(project_, second_, workspace(second_));
  EXPECT_EQ(again.name, "corvanite/app-1-fix-login-2");
  EXPECT_FALSE(again.newly_renamed);
}

TEST_F(TaskBranchOwnerTest, AnUnmarkedBranchIsOnlyTheTasksWhenItsWorkIsOnIt) {
  const std::string name = "corvanite/app-1-fix-login";
  git(repo_, {"branch", name});
  commit_file(repo_, "other.txt", "x", "unrelated");
  // Checked out in the task's own worktree folder.
  ASSERT_TRUE(create_task_worktree(repo_.string(), workspace(first_), name, "main"));
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, name);
  EXPECT_EQ(task_branch(project_, second_, workspace(second_)).name, name + "-2");

  // Without the worktree: the branch holds the task's latest recorded commit.
  const std::string sha = commit_file(workspace(first_) / "app", "a.txt", "a", "recorded");
  remove_task_worktree(project_.repo_paths, workspace(first_), name, false);
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, name + "-2");
  first_.commits.push_back({"app", sha, sha.substr(0, 7), "recorded", "T", {"a.txt"}, 0});
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, name);
  second_.commits.push_back({"app", git(repo_, {"rev-parse", "HEAD"}), "", "", "", {}, 0});
  EXPECT_EQ(task_branch(project_, second_, workspace(second_)).name, name + "-2");
}

TEST_F(TaskBranchOwnerTest, AStartedTaskKeepsItsBranchWhateverItsTitle) {
  const std::string started = "corvanite/app-1-fix-login";
  ASSERT_TRUE(create_task_worktree(repo_.string(), workspace(first_), started, "main"));
  ASSERT_TRUE(mark_task_branch(repo_.string(), started, first_.id));
  first_.title = "Something else entirely";
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, started);
  EXPECT_FALSE(task_branch(project_, first_, workspace(first_)).newly_renamed);

  // A second mark of the task (left by an earlier release that named a later start
  // after the new title): the worktree's branch wins, and without a worktree the
  // latest mark.
  const std::string later = "corvanite/app-1-something-else-entirely";
  git(repo_, {"branch", later});
  ASSERT_TRUE(mark_task_branch(repo_.string(), later, first_.id));
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, started);
  remove_task_worktree(project_.repo_paths, workspace(first_), started, false);
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, later);

  // Deleting a branch takes its mark with it.
  git(repo_, {"branch", "-D", later});
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, started);
  git(repo_, {"branch", "-D", started});
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, later) << "named after the title again";
}

TEST_F(TaskBranchOwnerTest, AnUnmarkedStartedBranchIsTheWorktreesWhenItIsNamedAsTheTasks) {
  const std::string started = "corvanite/app-1-fix-login";
  ASSERT_TRUE(create_task_worktree(repo_.string(), workspace(first_), started, "main"));
  first_.title = "Renamed";
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, started);

  // A branch of another name checked out in the worktree (as its agent could) is not
  // taken for the task's.
  git(workspace(first_) / "app", {"switch", "--quiet", "-c", "feature-x"});
  EXPECT_EQ(task_branch(project_, first_, workspace(first_)).name, "corvanite/app-1-renamed");
}

}  // namespace
}  // namespace corvanite
