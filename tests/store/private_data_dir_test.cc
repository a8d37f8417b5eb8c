// The data folder is for the user alone: what the stores make in it is private from
// the start, and a folder left open earlier is tightened. Modes are checked, not
// access (the tests may run as root).
#include "store/private_data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "store/data_dir.h"
#include "store/planning_file.h"
#include "store/project_store.h"
#include "store/registry.h"
#include "support/file_mode.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;

class PrivateDataDirTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_umask_ = ::umask(022); }  // the usual one, which leaves files readable
  void TearDown() override { ::umask(previous_umask_); }

  TestEnvironment env_;
  mode_t previous_umask_ = 0;
};

TEST_F(PrivateDataDirTest, WhatTheStoresMakeIsPrivate) {
  auto registry = open_registry();
  ASSERT_TRUE(registry) << registry.error().message();
  auto project = registry->insert_project("board", "BD", {}, 1);
  ASSERT_TRUE(project) << project.error().message();
  auto store = open_project_store(project->id);
  ASSERT_TRUE(store) << store.error().message();
  ASSERT_TRUE(append_planning_message(project->id, "task-1", {"user", "Plan it", 1}));

  const fs::path data = env_.data_dir();
  const fs::path project_folder = data / "projects" / project->id;
  for (const fs::path& folder : {data, data / "projects", project_folder, project_folder / "planning"}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  for (const fs::path& file : {data / "registry.db", project_folder / "corvanite.db", project_folder / "corvanite.db-wal",
                               project_folder / "corvanite.db-shm", project_folder / "planning" / "task-1.json"}) {
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }
  // Made by the program, still with the process's own umask for its children.
  EXPECT_EQ(::umask(022), 022u);
}

TEST_F(PrivateDataDirTest, AnOpenDataFolderIsTightenedAndCheckoutsAreLeftAlone) {
  const fs::path data = env_.data_dir();
  const fs::path checkout = data / "workspaces" / "task-1" / "app";
  fs::create_directories(checkout / "src");
  fs::create_directories(data / "projects" / "p1" / "transcripts");
  fs::create_directories(data / "sandbox" / "task-1");
  fs::create_directories(data / "webview");
  const std::vector<fs::path> files = {data / "registry.db", data / "registry.db-wal",
                                       data / "projects" / "p1" / "corvanite.db-wal",
                                       data / "projects" / "p1" / "transcripts" / "s.jsonl.gz",
                                       data / "sandbox" / "task-1" / "srt-settings.json"};
  for (const fs::path& file : files) write_file(file, "x");
  write_file(checkout / "src" / "main.c", "int main;");
  for (const fs::path& open : {data, data / "projects", data / "projects" / "p1", data / "workspaces",
                               data / "workspaces" / "task-1", data / "webview"}) {
    fs::permissions(open, fs::perms(0755));
  }
  fs::create_symlink(checkout / "src" / "main.c", data / "projects" / "p1" / "link");

  ASSERT_TRUE(make_data_dir_private());

  for (const fs::path& folder : {data, data / "projects", data / "projects" / "p1", data / "projects" / "p1" / "transcripts",
                                 data / "sandbox", data / "sandbox" / "task-1", data / "workspaces",
                                 data / "workspaces" / "task-1", data / "webview"}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  for (const fs::path& file : files) EXPECT_EQ(mode_of(file), 0600u) << file;
  EXPECT_EQ(mode_of(checkout), 0755u);
  EXPECT_EQ(mode_of(checkout / "src" / "main.c"), 0644u);  // not through the link either
}

TEST_F(PrivateDataDirTest, AMissingDataFolderIsMadePrivate) {
  fs::remove_all(env_.data_dir());
  ASSERT_TRUE(make_data_dir_private());
  EXPECT_EQ(mode_of(env_.data_dir()), 0700u);
}

// CORVANITE_DATA_DIR may name a link (to a folder on another disk, say): the folder
// it leads to is the data folder, and is tightened with what it holds.
TEST_F(PrivateDataDirTest, ADataFolderReachedThroughALinkIsTightened) {
  const fs::path real = env_.root() / "elsewhere" / "data";
  fs::create_directories(real / "projects" / "p1");
  write_file(real / "registry.db", "x");
  for (const fs::path& open : {real, real / "projects", real / "projects" / "p1"}) fs::permissions(open, fs::perms(0755));
  const fs::path link = env_.root() / "data-link";
  fs::create_symlink(real, link);
  env_.set("CORVANITE_DATA_DIR", link.string());

  ASSERT_TRUE(make_data_dir_private());
  for (const fs::path& folder : {real, real / "projects", real / "projects" / "p1"}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  EXPECT_EQ(mode_of(real / "registry.db"), 0600u);
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
}  // namespace corvanite::testing
