// Two connections appending to one store at the same moment, from two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/event_append.h"
#include "store/task_numbers.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

class StoreConcurrencyTest : public testing::ProjectStoreTest {};

TEST_F(StoreConcurrencyTest, TwoConnectionsAppendWithoutFailureOrRepeats) {
  constexpr int kEventsEach = 2000;
  constexpr int kCreateEvery = 10;  // every tenth event creates a task (and takes a number)
  const std::vector<std::string> shared = {create_task("shared one"), create_task("shared two")};

  std::atomic<int> failures{0};
  std::string first_failure;  // written once, by whichever thread fails first
  std::atomic<bool> failure_recorded{false};
  std::atomic<int> ready{0};
  auto writer = [&](int thread) {
    auto opened = open_project_store(testing::kTestProject);
    if (!opened) {
      ++failures;
      return;
    }
    ProjectStore& store = *opened;
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int i = 0; i < kEventsEach; ++i) {
      Result<void> done;
      if (i % kCreateEvery == 0) {
        auto created = insert_task(store, Actor::user(), "t" + std::to_string(thread), std::nullopt, 1000 + i, i % 20 == 0);
        if (!created) done = std::unexpected(created.error());
      } else {
        auto appended = append_event(store, shared[i % 2], Actor::agent(std::to_string(thread)),
                                     TitleChanged{std::to_string(i)}, 1000 + i);
        if (!appended) done = std::unexpected(appended.error());
      }
      if (!done) {
        if (!failure_recorded.exchange(true)) first_failure = done.error().message();
        ++failures;
      }
    }
  };
  std::thread one(writer, 1);
  std::thread two(writer, 2);
  one.join();
  two.join();

  EXPECT_EQ(failures.load(), 0) << first_failure;
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), 2 + 2 * kEventsEach);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM (SELECT 1 FROM events GROUP BY task_id, seq HAVING COUNT(*) > 1)"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM (SELECT 1 FROM task_state GROUP BY number HAVING COUNT(*) > 1)"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM task_state"), 2 + 2 * kEventsEach / kCreateEvery);
  // Sequence numbers of each shared task run 1..n without gaps.
  for (const std::string& task : shared) {
    EXPECT_EQ(query_int("SELECT MAX(seq) - COUNT(*) FROM events WHERE task_id = '" + task + "'"), 0);
  }
}

}  // namespace
}  // namespace corvanite
