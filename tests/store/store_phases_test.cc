#include "store/store_phases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "store/file_setup.h"
#include "store/task_numbers.h"
#include "store/task_reads.h"
#include "support/previous_release_store.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

std::string project(std::size_t index) { return "project-" + std::to_string(index); }

TEST(StorePhases, TheStoresUsedLastStayOpenAndTheLeastRecentIsClosedWithoutLoss) {
  testing::TestEnvironment env;
  Guarded<StoreCache> db;
  for (std::size_t index = 0; index < kKeptProjectStores; ++index) {
    auto created = with_project_store(db, project(index), [&](ProjectStore& store) {
      return insert_task(store, Actor::user(), "Task of " + project(index), std::nullopt, 1000, false);
    });
    ASSERT_TRUE(created) << created.error().message();
  }
  // The first is used again, so the second is now the one used least recently.
  ASSERT_TRUE(with_project_store(db, project(0), [](ProjectStore& store) { return list_root_tasks(store); }));
  ASSERT_TRUE(with_project_store(db, project(kKeptProjectStores), [](ProjectStore& store) { return list_root_tasks(store); }));
  db.with([&](StoreCache& cache) {
    EXPECT_EQ(cache.stores.size(), kKeptProjectStores);
    EXPECT_FALSE(cache.stores.contains(project(1)));
    EXPECT_TRUE(cache.stores.contains(project(0)));
    EXPECT_TRUE(cache.stores.contains(project(kKeptProjectStores)));
  });
  auto reopened = with_project_store(db, project(1), [](ProjectStore& store) { return list_root_tasks(store); });
  ASSERT_TRUE(reopened) << reopened.error().message();
  ASSERT_EQ(reopened->size(), 1u);
  EXPECT_EQ((*reopened)[0].title, "Task of project-1");
}

TEST(StorePhases, AFailedOpenClosesNoKeptStore) {
  testing::TestEnvironment env;
  Guarded<StoreCache> db;
  for (std::size_t index = 0; index < kKeptProjectStores; ++index) {
    ASSERT_TRUE(with_project_store(db, project(index), [](ProjectStore& store) { return list_root_tasks(store); }));
  }
  EXPECT_FALSE(with_project_store(db, "not/one/component", [](ProjectStore& store) { return list_root_tasks(store); }));
  db.with([&](StoreCache& cache) { EXPECT_EQ(cache.stores.size(), kKeptProjectStores); });
}

// A project's first open upgrades its file, which for a large one takes seconds; the
// upgrade here waits for a write lock the test holds, and another project's phase
// goes on meanwhile.
TEST(StorePhases, AnotherProjectsPhaseDoesNotWaitForAnUpgradingOpen) {
  testing::TestEnvironment env;
  const std::string upgrading = project(1);
  testing::write_previous_release_store(*project_store_file(upgrading), 100);
  auto holder = Database::open(*project_store_file(upgrading));
  ASSERT_TRUE(holder && holder->exec("BEGIN IMMEDIATE"));

  Guarded<StoreCache> db;
  const std::int64_t setups_before = file_setups_begun();
  std::atomic<bool> upgraded = false;
  Result<std::vector<Task>> upgraded_tasks = std::vector<Task>{};
  std::thread opening([&] {
    upgraded_tasks = with_project_store(db, upgrading, [](ProjectStore& store) { return list_root_tasks(store); });
    upgraded = true;
  });
  // Inside the upgrading open, which now waits for the lock.
  while (file_setups_begun() == setups_before) std::this_thread::yield();

  auto other = with_project_store(db, project(2), [](ProjectStore& store) { return list_root_tasks(store); });
  EXPECT_TRUE(other) << other.error().message();
  EXPECT_FALSE(upgraded) << "the other project's phase waited for the upgrade";

  ASSERT_TRUE(holder->exec("ROLLBACK"));
  opening.join();
  EXPECT_TRUE(upgraded_tasks) << upgraded_tasks.error().message();
  db.with([&](StoreCache& cache) { EXPECT_TRUE(cache.stores.contains(upgrading)); });
}

// Two phases of a project that is not kept open it side by side; the second to come
// back uses the store the first kept and lets its own close.
TEST(StorePhases, AStoreOpenedWhileAnotherWasKeptIsNotKept) {
  testing::TestEnvironment env;
  StoreCache cache;
  std::optional<ProjectStore> first = open_project_store(project(1)).value();
  std::optional<ProjectStore> second = open_project_store(project(1)).value();
  ProjectStore* kept = kept_project_store(cache, project(1), first);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(first);
  EXPECT_EQ(kept_project_store(cache, project(1), second), kept);
  EXPECT_TRUE(second) << "left to the caller to close";
  EXPECT_EQ(cache.stores.size(), 1u);
  std::optional<ProjectStore> none;
  EXPECT_EQ(kept_project_store(cache, project(2), none), nullptr);
}

}  // namespace
}  // namespace corvanite
