// task_logs, the count and bytes of each task's log, which the bounds on what a log
// takes in read: the database keeps it for every writer (appends, imports, runs, a
// program that knows nothing of it), and a file without it is filled when it opens.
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
    EXPECT_TRUE(statement) << statement.error().message();
    EXPECT_TRUE(statement->for_each_row([&](const Statement& row) -> Result<void> {
      result[*row.column_text(0)] = {*row.column_int64(1), *row.column_int64(2)};
      return {};
    }));
    return result;
  }
};

TEST_F(TaskLogsTest, EveryWriterKeepsTheCountsAndAFileWithoutThemIsFilledWhenItOpens) {
  const std::string task = create_task("Counted");
  append(task, TitleChanged{"\xE2\x82\xAC wide"});
  import({remote_event("r1", task, 3, {9'000, 0}, "elsewhere", CommentAdded{"c1", "from elsewhere", {}}),
          remote_event("r2", "orphan", 1, {9'001, 0}, "elsewhere", TitleChanged{"before its creation"})});
  {
    Transaction transaction = *Transaction::begin(db());
    const RunEvent run[] = {{Actor::user(), LabelAdded{"a"}, 9'500}, {Actor::user(), LabelAdded{"b"}, 9'500}};
    ASSERT_TRUE(append_run_in_transaction(store(), transaction, task, run));
    ASSERT_TRUE(transaction.commit());
  }
  EXPECT_EQ(kept(), counted());
  EXPECT_EQ(kept().at(task).first, 5);
  EXPECT_EQ(*project_task_count(db()), 2u);

  // A program that knows nothing of the table writes and deletes events by itself.
  ASSERT_TRUE(db().exec("INSERT INTO events (id, task_id, seq, type, actor, timestamp, payload) "
                        "SELECT 'copy', task_id, 99, type, actor, timestamp, payload FROM events WHERE id = 'r1';"
                        "DELETE FROM events WHERE task_id = 'orphan';"));
  EXPECT_EQ(kept(), counted());
  EXPECT_EQ(*project_task_count(db()), 1u);

  // A file of a release before it: the table is made and filled on the next open.
  store_.reset();
  testing::open_as_previous_release(std::filesystem::path(env_.data_dir()) / "projects" / testing::kTestProject /
                                        "corvanite.db",
                                    "DROP TRIGGER task_log_on_insert; DROP TRIGGER task_log_on_delete; "
                                    "DROP TABLE task_logs;");
  store_.emplace(open_again());
  EXPECT_EQ(kept(), counted());
  append(task, TitleChanged{"after"});
  EXPECT_EQ(kept(), counted());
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
