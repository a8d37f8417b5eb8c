/*
 * Makes database files with the older set of tables and indexes given below, and reads back which
 * indexes a file has. open_as_previous_release runs that schema followed by the caller's SQL as
 * one script, and write_previous_release_store uses it to add a replica id and generated events.
 * Failures are reported through the test framework, not thrown or returned.
 */
#include "support/previous_release_store.h"

#include <gtest/gtest.h>

namespace corvanite::testing {
namespace {

// Every statement here leaves what exists alone, so the script can run again on the same file, and
// a schema_version already stored is kept.
constexpr const char* kPreviousReleaseOpen = R"sql(
  CREATE TABLE IF NOT EXISTS events (id TEXT PRIMARY KEY, task_id TEXT NOT NULL, seq INTEGER NOT NULL,
                                     type TEXT NOT NULL, actor TEXT NOT NULL, timestamp INTEGER NOT NULL,
                                     payload TEXT NOT NULL, hlc_wall INTEGER NOT NULL DEFAULT 0,
                                     hlc_counter INTEGER NOT NULL DEFAULT 0, replica_id TEXT NOT NULL DEFAULT '');
  CREATE INDEX IF NOT EXISTS idx_events_task ON events (task_id, seq);
  CREATE INDEX IF NOT EXISTS idx_events_type ON events (type);
  CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
  CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  CREATE TABLE IF NOT EXISTS pending_numbers (task_id TEXT PRIMARY KEY, provisional INTEGER NOT NULL);
  CREATE TABLE IF NOT EXISTS task_state (id TEXT PRIMARY KEY, number INTEGER NOT NULL, title TEXT NOT NULL,
                                         description TEXT NOT NULL, state TEXT NOT NULL, priority TEXT NOT NULL,
                                         assignee TEXT, initiative TEXT, parent_id TEXT,
                                         created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
                                         data TEXT NOT NULL);
  CREATE INDEX IF NOT EXISTS idx_task_state_state ON task_state (state);
  CREATE INDEX IF NOT EXISTS idx_task_state_parent ON task_state (parent_id);
  CREATE TABLE IF NOT EXISTS labels (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, color TEXT NOT NULL,
                                     created_at INTEGER NOT NULL);
  CREATE INDEX IF NOT EXISTS idx_events_fold ON events (task_id, hlc_wall, hlc_counter, replica_id, id);
  CREATE INDEX IF NOT EXISTS idx_events_hlc ON events (hlc_wall, hlc_counter, replica_id, id);
  INSERT INTO meta VALUES ('schema_version', '2') ON CONFLICT DO NOTHING;
)sql";

}  // namespace

// Must match the CREATE INDEX statements above, name for name.
const std::set<std::string> kPreviousReleaseIndexes = {"idx_events_task", "idx_events_type", "idx_events_fold",
                                                       "idx_events_hlc",  "idx_task_state_state",
                                                       "idx_task_state_parent"};
// Shares only idx_task_state_parent with the older set.
const std::set<std::string> kCurrentIndexes = {"idx_events_task_stamp", "idx_events_stamp",
                                               "idx_task_state_parent"};

// A failed ASSERT_TRUE leaves only this function: the caller runs on and must check for the
// failure itself if it depends on the file.
void open_as_previous_release(const std::filesystem::path& file, const std::string& then_sql) {
  std::filesystem::create_directories(file.parent_path());
  auto db = Database::open(file);
  ASSERT_TRUE(db) << db.error().message();
  // WAL mode is stored in the file, so later connections find it as well.
  ASSERT_TRUE(db->exec("PRAGMA journal_mode = WAL"));
  auto ran = db->exec(kPreviousReleaseOpen + then_sql);
  ASSERT_TRUE(ran) << ran.error().message();
}

// Spreads the events over 100 tasks with sequence numbers that rise from 1 in each: event 250 is
// e250 of task t50, with seq 3 and timestamp 1250. For a new file only, as the replica id and the
// events are plain inserts that fail on a duplicate key.
void write_previous_release_store(const std::filesystem::path& file, int events) {
  // The recursion always yields row 0, even for a count of 0; the last WHERE drops it then, so
  // that no event is written.
  open_as_previous_release(file, R"sql(
    INSERT INTO meta VALUES ('replica_id', 'mine');
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < )sql" +
                                     std::to_string(events) + R"sql()
    INSERT INTO events
      SELECT 'e' || i, 't' || (i % 100), i / 100 + 1, 'title_changed', '{"kind":"user"}', 1000 + i,
             '{"type":"title_changed","title":"T' || i || '"}', 1000 + i, 0, 'mine' FROM n WHERE i < )sql" +
                                     std::to_string(events) + R"sql(;
  )sql");
}

std::set<std::string> index_names(Database& db) {
  std::set<std::string> names;
  // SQLite's automatic indexes for PRIMARY KEY and UNIQUE have no SQL text; the last condition
  // leaves them out, so the result compares directly with the sets above.
  auto statement = db.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
  EXPECT_TRUE(statement) << statement.error().message();
  // EXPECT_TRUE does not leave the function, so a failed prepare has to return here, with an empty
  // set, before the statement is used.
  if (!statement) return names;
  EXPECT_TRUE(statement->for_each_row([&](const Statement& row) -> Result<void> {
    names.insert(*row.column_text(0));
    return {};
  }));
  return names;
}

}  // namespace corvanite::testing
