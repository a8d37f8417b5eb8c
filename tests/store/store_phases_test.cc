#include "store/store_phases.h"

#include <gtest/gtest.h>

#include <string>

#include "store/task_numbers.h"
#include "store/task_reads.h"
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

}  // namespace
}  // namespace corvanite
