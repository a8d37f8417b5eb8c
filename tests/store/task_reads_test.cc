/*
 * Checks the reads that bring tasks and events back from the store: one task, the lists of root
 * and child tasks, and the events of a task in merge order. Tasks come from the JSON in the data
 * column of task_state, with the number of sub-tasks worked out on reading. Damage is written
 * straight into rows with SQL, to show that one bad row fails a read that includes it while reads
 * of other tasks still succeed.
 */
#include "store/task_reads.h"

#include <gtest/gtest.h>

#include <set>

#include "store/task_projection.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

class TaskReadsTest : public testing::ProjectStoreTest {
 protected:
  // Returns titles, not ids, in the order of the list. A failed read is reported as a test failure
  // and then treated as an empty list.
  std::vector<std::string> ids(const Result<std::vector<Task>>& tasks) {
    std::vector<std::string> found;
    EXPECT_TRUE(tasks) << tasks.error().message();
    for (const Task& task : tasks.value_or(std::vector<Task>{})) found.push_back(task.title);
    return found;
  }
};

TEST_F(TaskReadsTest, AnUnknownTaskIsNotFound) {
  auto missing = load_task(store(), "no-such-task");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "task not found: no-such-task");
}

TEST_F(TaskReadsTest, ChildCountsDirectSubTasksOfEveryState) {
  const std::string parent = create_task("parent");
  const std::string first = create_task("first", 1000, false, parent);
  create_task("second", 1000, false, parent);
  const std::string third = create_task("third", 1000, false, parent);
  // A canceled sub-task still counts towards its parent.
  append(third, StateChanged{TaskState::Canceled, std::nullopt});
  create_task("grandchild", 1000, false, first);
  // The three are first, second and third. The grandchild counts for first alone, as only direct
  // sub-tasks are taken.
  EXPECT_EQ(load_task(store(), parent)->child_count, 3);
  EXPECT_EQ(load_task(store(), first)->child_count, 1);
  // hydrate_task fills the same two fields from a stored `data` text.
  auto data = db().prepare("SELECT data FROM task_state WHERE id = ?1");
  ASSERT_TRUE(data && data->bind_all(parent) && *data->step());
  EXPECT_EQ(*hydrate_task(store(), *data->column_text(0)), *load_task(store(), parent));
}

TEST_F(TaskReadsTest, ListOrders) {
  const std::string old_task = create_task("old", 1000);
  create_task("new", 2000);
  const std::string parent = create_task("parent", 3000);
  // Sub-tasks are listed by number, whatever their times.
  const std::string late = create_task("sub 4", 1000, false, parent);
  create_task("sub 5", 500, false, parent);
  // This makes sub 4 the most recently updated of the sub-tasks, while sub 5 has the earlier
  // creation. Sub 4 still comes first, by its number.
  append(late, TitleChanged{"sub 4 edited"}, 9000);
  create_task("orphan 6", 100, false, std::string("no such parent"));
  // Roots are ordered by update time, latest first: 3000, 2000, 1000. The orphan is left out
  // because it names a parent, even though no such task exists.
  EXPECT_EQ(ids(list_root_tasks(store())), (std::vector<std::string>{"parent", "new", "old"}));
  append(old_task, TitleChanged{"old edited"}, 4000);
  EXPECT_EQ(ids(list_root_tasks(store())), (std::vector<std::string>{"old edited", "parent", "new"}));
  EXPECT_EQ(ids(list_child_tasks(store(), parent)), (std::vector<std::string>{"sub 4 edited", "sub 5"}));
  EXPECT_EQ(ids(list_child_tasks(store(), "nothing")), (std::vector<std::string>{}));
  // The list of all sub-tasks does include the orphan; its parent is not looked up.
  EXPECT_EQ(ids(list_all_child_tasks(store())), (std::vector<std::string>{"sub 4 edited", "sub 5", "orphan 6"}));
}

// Rows stored in one order and listed in another: the list is put in order in place,
// each task once, whatever cycles the reordering makes.
TEST_F(TaskReadsTest, ListsOfManyTasksComeWholeAndInOrder) {
  std::vector<std::string> titles;
  // Despite its name, this vector holds the ids that create_task returns.
  for (int i = 0; i < 40; ++i) titles.push_back(create_task("task " + std::to_string(i), 1000 + i));
  // Neither 17 nor 7 shares a factor with 40, so each task is edited exactly once and the update
  // times 5000 to 5039 are each used once. For example, i = 6 edits task 22 at 5002.
  for (int i = 0; i < 40; ++i) append(titles[(i * 17) % 40], TitleChanged{"t" + std::to_string(i)}, 5000 + (i * 7) % 40);
  auto listed = list_root_tasks(store());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 40u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < listed->size(); ++i) {
    seen.insert((*listed)[i].id);
    if (i > 0) {
      EXPECT_GE((*listed)[i - 1].updated_at, (*listed)[i].updated_at) << i;
    }
  }
  // Forty distinct ids in a list of forty mean that no task was lost or repeated while sorting.
  EXPECT_EQ(seen.size(), 40u);
}

TEST_F(TaskReadsTest, StoredDataWithoutTheDefaultedFieldsReads) {
  const std::string id = create_task("T");
  // The JSON leaves out commits and the tool call counts, among others, and has a key named
  // "unknown". Absent fields must read as their defaults and the extra key must not fail the read.
  ASSERT_TRUE(db().execute(
      "UPDATE task_state SET data = ?1",
      R"({"id":")" + id + R"(","number":1,"title":"T","description":"","state":"todo","priority":"low",)"
      R"("assignee":null,"initiative":null,"model":null,"parentId":null,"labels":[],"codeRefs":[],"comments":[],)"
      R"("session":{"sessionId":"s","workspace":"w","running":true},"planning":null,"attentionReason":null,)"
      R"("createdAt":1,"updatedAt":2,"unknown":true})"));
  const Task task = *load_task(store(), id);
  EXPECT_EQ(task.state, TaskState::Todo);
  EXPECT_TRUE(task.commits.empty());
  EXPECT_EQ(task.tool_call_stats, (ToolCallStats{}));
  EXPECT_FALSE(task.session->waiting_for_permission);
}

TEST_F(TaskReadsTest, ADamagedRowFailsTheWholeRead) {
  const std::string good = create_task("good");
  const std::string bad = create_task("bad");
  // The text is valid JSON but lacks required fields, so the failure comes from reading the task
  // and not from parsing.
  ASSERT_TRUE(db().exec("UPDATE task_state SET data = '{\"id\":\"x\"}' WHERE id = '" + bad + "'"));
  auto list = list_root_tasks(store());
  ASSERT_FALSE(list);
  // rfind with position 0 tests for a prefix, which leaves open which missing field is named
  // first.
  EXPECT_EQ(list.error().message().rfind("serialization error: missing field `", 0), 0u) << list.error().message();
  EXPECT_TRUE(load_task(store(), good));
}

TEST_F(TaskReadsTest, DamagedEventRows) {
  struct Case {
    const char* damage;
    Error::Kind kind;
  };
  // Text that comes out of its column but does not decode is a Serialization error. A value of the
  // wrong SQLite type, such as text in seq, a blob in replica_id or a fraction in hlc_wall, is a
  // Database error.
  const Case cases[] = {
      {"payload = '{\"type\":\"no_such_kind\"}'", Error::Kind::Serialization},
      {"payload = 'not json'", Error::Kind::Serialization},
      {"actor = '{\"kind\":\"robot\"}'", Error::Kind::Serialization},
      {"seq = 'one'", Error::Kind::Database},
      {"replica_id = X'41'", Error::Kind::Database},
      {"hlc_wall = 1.5", Error::Kind::Database},
  };
  for (const Case& c : cases) {
    const std::string id = create_task("T");
    const std::string other = create_task("other");
    ASSERT_TRUE(db().exec(std::string("UPDATE events SET ") + c.damage + " WHERE task_id = '" + id + "'"));
    auto events = load_task_events(store(), id);
    ASSERT_FALSE(events) << c.damage;
    EXPECT_EQ(events.error().kind(), c.kind) << c.damage << ": " << events.error().message();
    // The damage is limited to one task's events, so the log of the other task must still load.
    EXPECT_TRUE(load_task_events(store(), other)) << c.damage;
  }
}

TEST_F(TaskReadsTest, ANullColumnIsADatabaseError) {
  create_task("T");
  // The log's columns are NOT NULL; a NULL can still come from a file made elsewhere.
  auto row = db().prepare("SELECT id, task_id, seq, actor, timestamp, payload, hlc_wall, NULL, replica_id FROM events");
  ASSERT_TRUE(row && *row->step());
  auto event = read_event_row(*row);
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().kind(), Error::Kind::Database);
}

TEST_F(TaskReadsTest, ImportedEarlierStampsComeFirstWhateverTheirSequence) {
  const std::string id = create_task("T", 5000);
  import({testing::remote_event("r", id, 9, {10, 0}, "peer", TitleChanged{"remote"}, 10)});
  auto events = load_task_events(store(), id);
  ASSERT_TRUE(events);
  // The import has sequence 9 but stamp 10, and the local creation has sequence 1 at 5000. The
  // stamp decides, so the import comes first.
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].id, "r");
  // A task without events gives an empty list, where load_task reports an unknown task as an
  // error.
  EXPECT_TRUE(load_task_events(store(), "none")->empty());
}

}  // namespace
}  // namespace corvanite
