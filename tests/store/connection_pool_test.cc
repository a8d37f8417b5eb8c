/*
 * Leases project stores and the registry from the pool and checks what a later lease gets back. A
 * lease returns its connection when it goes out of scope, so the inner blocks decide when a
 * connection becomes idle and can be lent again. Each test first sets up a TestEnvironment, which
 * gives it a data directory of its own. The cases then change something around an idle connection,
 * such as its files, its open transaction or the current data directory, and lease again.
 */
#include "store/connection_pool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>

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
  // Either handle will do: the test does not fix which idle connection is lent first.
  EXPECT_TRUE(handle_of(*again) == first || handle_of(*again) == second) << "a kept connection is lent again";
}

TEST(ConnectionPool, AStoreDeletedSinceIsOpenedAnew) {
  testing::TestEnvironment env;
  {
    auto store = lease_project_store(kTestProject);
    ASSERT_TRUE(store);
    ASSERT_TRUE(insert_task(**store, Actor::user(), "Gone with the folder", std::nullopt, 1000, false));
  }
  // The folder goes while the connection is idle. On POSIX systems an open file outlives its name,
  // so a connection lent again unchecked could still show the old task.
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
    // The block ends with neither commit nor rollback, so the lease is given back holding SQLite's
    // write lock.
    ASSERT_TRUE(store && (*store)->database().exec("BEGIN IMMEDIATE"));
  }
  auto store = lease_project_store(kTestProject);
  ASSERT_TRUE(store);
  EXPECT_FALSE((*store)->database().in_transaction());
  EXPECT_TRUE((*store)->database().exec("BEGIN IMMEDIATE")) << "the write lock was released";
}

std::int64_t page_cache_bytes(Lease<ProjectStore>& lease) {
  int used = 0;
  int highest = 0;
  sqlite3_db_status(handle_of(lease), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
  return used;
}

TEST(ConnectionPool, AnIdleConnectionHoldsNoPageCache) {
  testing::TestEnvironment env;
  std::int64_t while_lent = 0;
  {
    auto store = lease_project_store(kTestProject);
    ASSERT_TRUE(store);
    // The rows have to fill more than 200 * 1024 = 204800 bytes of cache, or the comparison with a
    // tenth of it below would prove little.
    for (int task = 0; task < 300; ++task) {
      ASSERT_TRUE(insert_task(**store, Actor::user(), "A task with a title of some length " + std::to_string(task),
                              std::nullopt, 1000 + task, false));
    }
    ASSERT_TRUE(list_root_tasks(**store));
    while_lent = page_cache_bytes(*store);
  }
  auto again = lease_project_store(kTestProject);
  ASSERT_TRUE(again);
  EXPECT_GT(while_lent, 200 * 1024);
  // Measured before the list is read again, since that read fills the cache anew.
  EXPECT_LT(page_cache_bytes(*again), while_lent / 10) << "the kept connection gave its cache back";
  auto tasks = list_root_tasks(**again);
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->size(), 300u);
}

TEST(ConnectionPool, EachDataDirectoryHasItsOwnRegistry) {
  testing::TestEnvironment first;
  {
    auto registry = lease_registry();
    ASSERT_TRUE(registry);
    ASSERT_TRUE((*registry)->insert_project("alpha", "AL", {}, 1));
  }
  // The second environment starts while the first still exists, so the registry kept for the first
  // directory must not be lent for this one.
  testing::TestEnvironment second;
  auto registry = lease_registry();
  ASSERT_TRUE(registry);
  EXPECT_TRUE((*registry)->list_all_projects()->empty());
}

TEST(ConnectionPool, AnIdThatIsNotOnePathComponentIsRefusedAsByTheOpen) {
  testing::TestEnvironment env;
  // As paths these would name the parent folder itself, the folder above it, and a folder nested
  // one level deeper.
  for (const char* id : {"", "..", "a/b"}) {
    auto leased = lease_project_store(id);
    auto opened = open_project_store(id);
    ASSERT_FALSE(leased) << id;
    EXPECT_EQ(leased.error(), opened.error()) << id;
  }
}

}  // namespace
}  // namespace corvanite
