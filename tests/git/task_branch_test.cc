#include "git/task_branch.h"

#include <gtest/gtest.h>

#include "support/test_environment.h"

namespace corvanite {
namespace {

TEST(BranchSlug, KeepsLowerCaseAsciiWordsJoinedByOneDash) {
  struct Case {
    std::string title;
    std::string slug;
  };
  const Case cases[] = {
      {"Fix login page!", "fix-login-page"},
      {"Fix: login \xE2\x86\x92 \xCE\xA3 page (#42)", "fix-login-page-42"},
      {"  --Already--dashed--  ", "already-dashed"},
      {"caf\xC3\xA9 au lait", "caf-au-lait"},
      {std::string(50, 'a'), std::string(40, 'a')},
      // The 40th character of the collapsed slug is a "-": cut after 39.
      {std::string(39, 'b') + " tail", std::string(39, 'b')},
      {std::string(38, 'c') + " de", std::string(38, 'c') + "-d"},
      {"!!! \xE2\x80\x94 ???", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(branch_slug(c.title), c.slug) << c.title;
}

TEST(TaskBranchName, UsesTheNumberLocallyAndTheIdPrefixInACloudProject) {
  Project project;
  project.key = "ABC";
  Task task;
  task.id = "3f2a9c1e-0000-4000-8000-000000000001";
  task.number = 12;
  task.title = "Fix login page!";
  EXPECT_EQ(task_branch_name(project, task), "corvanite/abc-12-fix-login-page");

  project.is_cloud = true;
  EXPECT_EQ(task_branch_name(project, task), "corvanite/abc-3f2a9c1e-fix-login-page");

  project.is_cloud = false;
  task.number = 7;
  task.title = "???";
  EXPECT_EQ(task_branch_name(project, task), "corvanite/abc-7-");
}

TEST(RepoFolderName, IsTheLastComponentOfThePath) {
  EXPECT_EQ(repo_folder_name("/home/sam/app"), "app");
  EXPECT_EQ(repo_folder_name("/home/sam/app/"), "app");
  EXPECT_EQ(repo_folder_name("/home/sam/app/."), "app");
  EXPECT_EQ(repo_folder_name("/"), "repo");
  EXPECT_EQ(repo_folder_name("/home/sam/.."), "repo");
}

TEST(TaskWorktreePath, IsTheRepositoryFolderInsideTheTasksWorkspace) {
  testing::TestEnvironment env;
  EXPECT_EQ(task_worktree_path("task-1", "/src/api/"),
            env.data_dir() / "workspaces" / "task-1" / "api");
  // A task id that is not one plain path component never becomes a path.
  EXPECT_FALSE(task_worktree_path("../escape", "/src/api"));
}

}  // namespace
}  // namespace corvanite
