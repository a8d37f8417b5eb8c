/*
 * Checks how task numbers are handed out. A new number goes above both the stored counter and the
 * highest number in the projection, and a task created as linked keeps a provisional number and a
 * pending row until a NumberAssigned event brings the permanent one. The tests raise the
 * projection by importing creation events and read the counters table directly, where -1 stands
 * for a missing row. The last one makes the projection insert fail, to show that event, pending
 * row and counter are undone together.
 */
#include "store/task_numbers.h"

#include <gtest/gtest.h>

#include "store/sync_exchange.h"
#include "store/task_reads.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

// A projection row with the given number, created elsewhere (the counters seed from it).
void add_projected_number(ProjectStore& store, std::int64_t number) {
  // Event id and task id both carry the number, so calls with different numbers on one store add
  // separate tasks.
  const std::vector<Event> created = {testing::remote_event("created-" + std::to_string(number),
                                                            "remote-" + std::to_string(number), 1, {1, 0}, "peer",
                                                            TaskCreated{number, "from elsewhere", {}}, 1)};
  ASSERT_TRUE(import_remote_events(store, created));
}


class TaskNumbersTest : public testing::ProjectStoreTest {
 protected:
  void project_number(std::int64_t number) { add_projected_number(store(), number); }
  std::int64_t counter(const std::string& name) {
    return query_int("SELECT COALESCE((SELECT value FROM counters WHERE name = '" + name + "'), -1)");
  }
};

TEST_F(TaskNumbersTest, TheFirstTaskOfAnEmptyStoreIsOne) {
  const std::string id = create_task("   ");
  const Task task = *load_task(store(), id);
  EXPECT_EQ(task.number, 1);
  EXPECT_EQ(task.title, "   ") << "stored unchanged";
  EXPECT_FALSE(task.number_pending);
  EXPECT_EQ(counter("task_number"), 1);
  EXPECT_EQ(counter("pending_number"), -1);
  EXPECT_TRUE(list_pending_numbers(store())->empty());
}

TEST_F(TaskNumbersTest, NumbersContinueAboveTheCounterAndTheProjection) {
  struct Case {
    std::optional<std::int64_t> counter;
    std::int64_t highest_projected;
    std::int64_t expected;
  };
  // The result is one above the larger of the two sources: 7 projected with no counter row gives
  // 8, counter 10 over 7 gives 11, and 12 projected over counter 9 gives 13.
  const Case cases[] = {{std::nullopt, 7, 8}, {10, 7, 11}, {9, 12, 13}};
  int project = 0;
  for (const Case& c : cases) {
    auto store = open_project_store("numbers-" + std::to_string(++project));  // a store of its own per case
    ASSERT_TRUE(store);
    add_projected_number(*store, c.highest_projected);
    if (c.counter) {
      ASSERT_TRUE(store->database().execute("INSERT INTO counters (name, value) VALUES ('task_number', ?1)", *c.counter));
    }
    EXPECT_EQ(*next_task_number(*store), c.expected);
    // The projection is the same at both calls, so the step up has to come from what the first
    // call stored.
    EXPECT_EQ(*next_task_number(*store), c.expected + 1) << "never handed out twice";
  }
}

TEST_F(TaskNumbersTest, ALinkedTaskWaitsForItsPermanentNumber) {
  project_number(41);
  const std::string id = create_task("Linked", 1000, /*linked=*/true);
  Task task = *load_task(store(), id);
  EXPECT_EQ(task.number, 42);
  EXPECT_TRUE(task.number_pending);
  EXPECT_EQ(*list_pending_numbers(store()), (std::vector<PendingNumber>{{id, 42}}));
  // A provisional number leaves the task_number counter without a row, although 42 was derived
  // from the projected 41.
  EXPECT_EQ(counter("task_number"), -1);

  append(id, NumberAssigned{57});
  task = *load_task(store(), id);
  EXPECT_EQ(task.number, 57);
  EXPECT_FALSE(task.number_pending);
  EXPECT_TRUE(list_pending_numbers(store())->empty());
  // The assigned 57 is now the highest number in the projection, so the next provisional one is 58
  // and not 43.
  EXPECT_EQ(load_task(store(), create_task("Next", 3000, true))->number, 58);
}

TEST_F(TaskNumbersTest, MaxTaskNumber) {
  // An empty store gives no value, not zero.
  EXPECT_EQ(*max_task_number(store()), std::nullopt);
  create_task("a");
  project_number(5);
  EXPECT_EQ(*max_task_number(store()), 5);
}

TEST_F(TaskNumbersTest, ACreationThatFailsLeavesNoTaskAndNoPendingRow) {
  // The trigger aborts the write to task_state, so the creation fails inside its own sequence of
  // writes.
  ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE INSERT ON task_state BEGIN SELECT RAISE(ABORT, 'no'); END"));
  EXPECT_FALSE(insert_task(store(), Actor::user(), "x", std::nullopt, 1000, true));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM pending_numbers"), 0);
  EXPECT_EQ(counter("pending_number"), -1) << "the counting up is rolled back too";
}

}  // namespace
}  // namespace corvanite
