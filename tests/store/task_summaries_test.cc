// The summaries the database keeps beside the projection: each write of a task's row
// leaves its summary (the stored task without its description, comments and the rest
// the lists do not show) in task_summaries, whoever writes it; the summary reads
// read that table and answer what the whole reads cut to a summary answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/task_summary.h"
#include "store/data_dir.h"
#include "store/event_append.h"
#include "store/project_store.h"
#include "store/task_numbers.h"
#include "store/task_projection.h"
#include "store/task_reads.h"
#include "support/previous_release_store.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::kTestProject;

fs::path store_file() { return *project_dir(kTestProject) / "corvanite.db"; }

// The stored summary of a task; empty when it has none.
std::string stored_summary(Database& db, const std::string& task_id) {
  auto statement = db.prepare("SELECT data FROM task_summaries WHERE id = ?1");
  EXPECT_TRUE(statement && statement->bind_all(task_id));
  if (!statement || !statement->step().value_or(false)) return "";
  return statement->column_text(0).value_or("");
}

std::int64_t summary_rows(Database& db) {
  auto statement = db.prepare("SELECT COUNT(*) FROM task_summaries");
  EXPECT_TRUE(statement && statement->step().value_or(false));
  return statement->column_int64(0).value_or(-1);
}

// The summary reads answer what the whole reads cut to summaries answer.
void expect_summaries_match(ProjectStore& store) {
  const std::vector<Task> roots = list_root_tasks(store).value();
  const std::vector<TaskSummary> summaries = list_root_task_summaries(store).value();
  ASSERT_EQ(summaries.size(), roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) EXPECT_EQ(summaries[i], summary_of(roots[i])) << roots[i].id;
  const std::vector<Task> children = list_all_child_tasks(store).value();
  const std::vector<TaskSummary> child_summaries = list_all_child_task_summaries(store).value();
  ASSERT_EQ(child_summaries.size(), children.size());
  for (std::size_t i = 0; i < children.size(); ++i) EXPECT_EQ(child_summaries[i], summary_of(children[i]));
}

class TaskSummaries : public ::testing::Test {
 protected:
  std::string add_task(ProjectStore& store, const std::string& title, std::optional<std::string> parent = {}) {
    const std::string id = insert_task(store, Actor::user(), title, parent, next_time_++, false).value();
    EXPECT_TRUE(append_event(store, id, Actor::user(), DescriptionChanged{"A long description of " + title}, next_time_++));
    EXPECT_TRUE(append_event(store, id, Actor::user(), CommentAdded{"c-" + id, "A comment on " + title, {}}, next_time_++));
    EXPECT_TRUE(append_event(store, id, Actor::user(), LabelAdded{"bug"}, next_time_++));
    return id;
  }

  testing::TestEnvironment env_;
  std::int64_t next_time_ = 1000;
};

TEST_F(TaskSummaries, EachWriteLeavesTheTaskWithoutWhatTheListsDoNotShow) {
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store) << store.error().message();
  const std::string parent = add_task(*store, "Parent");
  const std::string child = add_task(*store, "Child", parent);
  ASSERT_TRUE(append_event(*store, parent, Actor::user(), TitleChanged{"Renamed"}, next_time_++));

  const std::string stored = stored_summary(store->database(), parent);
  EXPECT_NE(stored.find("\"title\":\"Renamed\""), std::string::npos) << stored;
  EXPECT_EQ(stored.find("description"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("comments"), std::string::npos) << stored;
  // The counts are the reads' own, not the stored task's.
  TaskSummary expected = summary_of(load_task(*store, parent).value());
  expected.child_count = 0;
  EXPECT_EQ(read_task_summary(stored).value(), expected);
  expect_summaries_match(*store);
  EXPECT_EQ(list_root_task_summaries(*store).value().at(0).child_count, 1);

  // A rebuild writes every row again and drops those of tasks that fold to none.
  ASSERT_TRUE(store->database().exec("DELETE FROM events WHERE task_id = '" + child + "'"));
  ASSERT_TRUE(rebuild_task_state(*store));
  EXPECT_EQ(summary_rows(store->database()), 1);
  EXPECT_EQ(stored_summary(store->database(), child), "");
  expect_summaries_match(*store);
}

TEST_F(TaskSummaries, TheNamedReadReadsTheSummariesOfTheTasksAndTheirParents) {
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store);
  const std::string parent = add_task(*store, "Parent");
  const std::string child = add_task(*store, "Child", parent);
  add_task(*store, "Other");
  const std::vector<std::string> named = {child};
  const std::vector<TaskSummary> read = load_task_summaries(*store, named).value();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0], summary_of(load_task(*store, child).value()));
  EXPECT_EQ(read[1], summary_of(load_task(*store, parent).value()));
}

// A file of the previous version: its rows gain their summaries when it is opened,
// and what a program that knows nothing of them writes to the projection afterwards
// still reaches them.
TEST_F(TaskSummaries, AnOlderFileIsFilledAndAWriterThatKnowsNothingOfThemKeepsThem) {
  std::string task;
  {
    auto store = open_project_store(kTestProject);
    ASSERT_TRUE(store);
    task = add_task(*store, "Before");
    ASSERT_TRUE(store->database().exec(R"sql(
      DROP TRIGGER task_summary_on_insert;
      DROP TRIGGER task_summary_on_update;
      DROP TRIGGER task_summary_on_delete;
      DELETE FROM task_summaries;
      UPDATE meta SET value = '3' WHERE key = 'schema_version';
    )sql"));
  }
  {
    auto store = open_project_store(kTestProject);
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(get_meta(store->database(), "schema_version").value(), "4");
    EXPECT_EQ(summary_rows(store->database()), 1);
    expect_summaries_match(*store);
  }
  // The previous release writes the projection by itself, as it always has.
  testing::open_as_previous_release(store_file(), R"sql(
    UPDATE task_state SET title = 'Elsewhere', data = json_set(data, '$.title', 'Elsewhere') WHERE id = ')sql" + task +
                                                     R"sql(';
    INSERT INTO task_state (id, number, title, description, state, priority, parent_id, created_at, updated_at, data)
      SELECT 'copy', 9, title, description, state, priority, NULL, created_at, updated_at + 1,
             json_set(data, '$.id', 'copy', '$.number', 9) FROM task_state WHERE id = ')sql" + task + R"sql(';
  )sql");
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store);
  const std::vector<TaskSummary> summaries = list_root_task_summaries(*store).value();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].id, "copy");
  EXPECT_EQ(summaries[1].title, "Elsewhere");
  expect_summaries_match(*store);
  ASSERT_TRUE(store->database().exec("DELETE FROM task_state WHERE id = 'copy'"));
  EXPECT_EQ(summary_rows(store->database()), 1);
}

// A stored task that does not read is kept as it is, so that its summary read fails
// as the whole read does rather than the file failing to open.
TEST_F(TaskSummaries, AStoredTaskThatDoesNotReadIsCopiedAsItIs) {
  {
    auto store = open_project_store(kTestProject);
    ASSERT_TRUE(store);
    add_task(*store, "Fine");
    ASSERT_TRUE(store->database().exec(R"sql(
      DROP TRIGGER task_summary_on_update;
      INSERT INTO task_state (id, number, title, description, state, priority, created_at, updated_at, data)
        VALUES ('broken', 2, 'Broken', '', 'todo', 'none', 1, 1, '{"id": "broken", ');
    )sql"));
  }
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_EQ(stored_summary(store->database(), "broken"), R"({"id": "broken", )");
  EXPECT_FALSE(list_root_task_summaries(*store));
  EXPECT_FALSE(list_root_tasks(*store));
}

}  // namespace
}  // namespace corvanite
