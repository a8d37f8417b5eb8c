#include "store/connection_pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "store/data_dir.h"
#include "store/task_numbers.h"
#include "store/task_reads.h"
#include "support/project_store_fixture.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

using testing::kTestProject;

sqlite3* handle_of(Lease<ProjectStore>& lease) { return lease->database().handle(); }

TEST(ConnectionPool, ALeaseHasItsConnectionAloneAndGivesItBackForTheNext) {
  testing::TestEnvironment env;
  sqlite3* first = nullptr;
  sqlite3* second = nullptr;
  {
    auto a = lease_project_store(kTestProject);
    auto b = lease_project_store(kTestProject);
    ASSERT_TRUE(a && b);
    first = handle_of(*a);
    second = handle_of(*b);
    EXPECT_NE(first, second);
  }
  auto again = lease_project_store(kTestProject);
  ASSERT_TRUE(again);
  EXPECT_TRUE(handle_of(*again) == first || handle_of(*again) == second) << "a kept connection is lent again";
}

TEST(ConnectionPool, AStoreDeletedSinceIsOpenedAnew) {
  testing::TestEnvironment env;
  {
    auto store = lease_project_store(kTestProject);
    ASSERT_TRUE(store);
    ASSERT_TRUE(insert_task(**store, Actor::user(), "Gone with the folder", std::nullopt, 1000, false));
  }
  std::filesystem::remove_all(*project_dir(kTestProject));
  auto store = lease_project_store(kTestProject);
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_TRUE(std::filesystem::exists(*project_store_file(kTestProject)));
  auto tasks = list_root_tasks(**store);
  ASSERT_TRUE(tasks) << tasks.error().message();
  EXPECT_TRUE(tasks->empty());
}

TEST(ConnectionPool, AConnectionLeftInATransactionIsNotLentAgain) {
  testing::TestEnvironment env;
  {
    auto store = lease_project_store(kTestProject);
    ASSERT_TRUE(store && (*store)->database().exec("BEGIN IMMEDIATE"));
  }
  auto store = lease_project_store(kTestProject);
  ASSERT_TRUE(store);
  EXPECT_FALSE((*store)->database().in_transaction());
  EXPECT_TRUE((*store)->database().exec("BEGIN IMMEDIATE")) << "the write lock was released";
}

TEST(ConnectionPool, EachDataDirectoryHasItsOwnRegistry) {
  testing::TestEnvironment first;
  {
    auto registry = lease_registry();
    ASSERT_TRUE(registry);
    ASSERT_TRUE((*registry)->insert_project("alpha", "AL", {}, 1));
  }
  testing::TestEnvironment second;
  auto registry = lease_registry();
  ASSERT_TRUE(registry);
  EXPECT_TRUE((*registry)->list_all_projects()->empty());
}

TEST(ConnectionPool, AnIdThatIsNotOnePathComponentIsRefusedAsByTheOpen) {
  testing::TestEnvironment env;
  for (const char* id : {"", "..", "a/b"}) {
    auto leased = lease_project_store(id);
    auto opened = open_project_store(id);
    ASSERT_FALSE(leased) << id;
    EXPECT_EQ(leased.error(), opened.error()) << id;
  }
}

}  // namespace
}  // namespace corvanite
