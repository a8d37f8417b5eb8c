// task_logs, what each task's log took from outside and the tasks of the project,
// which the bounds on what a log and a project take in read: every writer of such
// events counts them, each task made here has its row, and a file without it is
// filled from its whole log once, when it opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "model/content_bounds.h"
#include "store/event_append.h"
#include "store/event_runs.h"
#include "store/sync_exchange.h"
#include "store/task_numbers.h"
#include "store/task_room.h"
#include "support/previous_release_store.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

using testing::remote_event;

class TaskLogsTest : public testing::ProjectStoreTest {
 protected:
  using Sizes = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;

  // Each task's count and bytes, as task_logs keeps them and as the log has them.
  Sizes kept() { return sizes("SELECT task_id, events, bytes FROM task_logs"); }
  Sizes counted() {
    return sizes("SELECT task_id, COUNT(*), SUM(length(CAST(payload AS BLOB))) FROM events GROUP BY task_id");
  }

 private:
  Sizes sizes(const std::string& sql) {
    Sizes result;
    auto statement = db().prepare(sql);
    if (!statement) {
      ADD_FAILURE() << statement.error().message();
      return result;
    }
    EXPECT_TRUE(statement->for_each_row([&](const Statement& row) -> Result<void> {
      result[*row.column_text(0)] = {*row.column_int64(1), *row.column_int64(2)};
      return {};
    }));
    return result;
  }
};

TEST_F(TaskLogsTest, WhatComesFromOutsideIsCountedAndAFileWithoutThemIsFilledWhenItOpens) {
  const std::string task = create_task("Counted");
  const std::string edited = create_task("Edited here");
  append(edited, TitleChanged{"the user's own"});
  import({remote_event("r1", task, 3, {9'000, 0}, "elsewhere", CommentAdded{"c1", "from elsewhere", {}}),
          remote_event("r2", "orphan", 1, {9'001, 0}, "elsewhere", TitleChanged{"\xE2\x82\xAC before its creation"})});
  {
    Transaction transaction = *Transaction::begin(db());
    const RunEvent run[] = {{Actor::user(), LabelAdded{"a"}, 9'500}, {Actor::user(), LabelAdded{"b"}, 9'500}};
    ASSERT_TRUE(append_run_in_transaction(store(), transaction, task, run));
    ASSERT_TRUE(transaction.commit());
  }
  const auto bytes_of = [&](const std::string& sql) { return query_int(sql); };
  const std::int64_t from_outside =
      bytes_of("SELECT SUM(length(CAST(payload AS BLOB))) FROM events WHERE id = 'r1' OR type = 'label_added'");
  EXPECT_EQ(kept(), (Sizes{{task, {3, from_outside}},
                           {edited, {0, 0}},
                           {"orphan", {1, bytes_of("SELECT length(CAST(payload AS BLOB)) FROM events WHERE id = 'r2'")}}}));
  EXPECT_EQ(*project_task_count(db()), 3u);

  // A file of a release before it: the table is made and filled from the whole log.
  store_.reset();
  testing::open_as_previous_release(std::filesystem::path(env_.data_dir()) / "projects" / testing::kTestProject /
                                        "corvanite.db",
                                    "DROP TABLE task_logs; DELETE FROM meta WHERE key = 'task_logs_filled';");
  store_.emplace(open_again());
  EXPECT_EQ(kept(), counted());
  // Once: what this release counts from then on is added to it.
  import({remote_event("r3", task, 9, {9'900, 0}, "elsewhere", TitleChanged{"later"})});
  store_.reset();
  store_.emplace(open_again());
  EXPECT_EQ(kept().at(task).first, counted().at(task).first);
}

// What a log may take from outside is checked as a whole for a run of events: one run
// that would pass the bound writes nothing of itself.
TEST_F(TaskLogsTest, ARunPastWhatTheLogMayTakeIsRefusedWhole) {
  const std::string task = create_task("Nearly full");
  ASSERT_TRUE(db().execute("UPDATE task_logs SET events = ?1 WHERE task_id = ?2",
                           static_cast<std::int64_t>(kMaxTaskLogEvents - 2), task));
  const RunEvent run[] = {{Actor::user(), LabelAdded{"a"}, 5'000},
                          {Actor::user(), LabelAdded{"b"}, 5'000},
                          {Actor::user(), LabelAdded{"c"}, 5'000}};
  {
    Transaction transaction = *Transaction::begin(db());
    const auto appended = append_run_in_transaction(store(), transaction, task, run);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().message(), "the history of task 1 is full: a task's log takes in at most " +
                                              std::to_string(kMaxTaskLogEvents) +
                                              " events from other installations, trackers and agents");
  }
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), 1);
  Transaction transaction = *Transaction::begin(db());
  ASSERT_TRUE(append_run_in_transaction(store(), transaction, task, std::span(run).first(2)));
  ASSERT_TRUE(transaction.commit());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), 3);
}

}  // namespace
}  // namespace corvanite
