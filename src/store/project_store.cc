// Opening corvanite.db: the schema batch, the stamp columns that earlier files lack,
// the replica id, and the migration to the current version with its indexes. The
// schema steps run on the first open of the file in this process (file_setup.h);
// every open reads the replica id and checks the version and the indexes.
#include "store/project_store.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "store/busy_wait.h"
#include "store/data_dir.h"
#include "store/file_setup.h"
#include "store/task_text_index.h"
#include "store/task_text_index_catch_up.h"
#include "util/file_io.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

// The log's columns exactly as declared; the migration's rebuild makes the same table.
constexpr std::string_view kEventsTable = R"sql((
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  type TEXT NOT NULL,
  actor TEXT NOT NULL,
  timestamp INTEGER NOT NULL,
  payload TEXT NOT NULL,
  hlc_wall INTEGER NOT NULL DEFAULT 0,
  hlc_counter INTEGER NOT NULL DEFAULT 0,
  replica_id TEXT NOT NULL DEFAULT ''
))sql";

constexpr std::string_view kOtherTables = R"sql(
CREATE TABLE IF NOT EXISTS counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pending_numbers (
  task_id TEXT PRIMARY KEY,
  provisional INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS task_state (
  id TEXT PRIMARY KEY,
  number INTEGER NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  state TEXT NOT NULL,
  priority TEXT NOT NULL,
  assignee TEXT,
  initiative TEXT,
  parent_id TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  data TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS labels (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  color TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS task_summaries (
  id TEXT PRIMARY KEY,
  number INTEGER NOT NULL,
  parent_id TEXT,
  updated_at INTEGER NOT NULL,
  data TEXT NOT NULL
);
)sql";

constexpr std::string_view kTaskLogsTable = R"sql(
CREATE TABLE IF NOT EXISTS task_logs (
  task_id TEXT PRIMARY KEY,
  events INTEGER NOT NULL,
  bytes INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// task_summaries holds each row of task_state with its stored task cut to what the
// page's lists show (model/task_summary.h): the lists then read a table of a few
// hundred bytes a task rather than the whole projection, whose descriptions and
// comments may be many KB a task. The database keeps it, with a trigger on each
// write of task_state: every writer of the file keeps it whole, whichever version
// (a previous release, which knows nothing of it, among them). A stored task that is
// not valid JSON, or not an object, is copied as it is, so that its read fails or
// falls back as that of the whole task does.
constexpr std::string_view kSummaryTriggers[] = {"task_summary_on_insert", "task_summary_on_update",
                                                 "task_summary_on_delete"};

// The summary of the stored task of `row` ("NEW." in a trigger, "" in a select).
std::string summary_of_row(std::string_view row) {
  const std::string data = std::string(row) + "data";
  return "CASE WHEN json_valid(" + data + ") THEN json_remove(" + data +
         ", '$.description', '$.comments', '$.model', '$.planning', '$.mergeCommits', '$.pullRequests', "
         "'$.commits', '$.toolCallStats', '$.childCount', '$.numberPending') ELSE " + data + " END";
}

constexpr std::string_view kSummaryUpsert =
    " ON CONFLICT(id) DO UPDATE SET number = excluded.number, parent_id = excluded.parent_id, "
    "updated_at = excluded.updated_at, data = excluded.data";

// The three triggers, then the table filled from task_state as it is.
const std::string& keep_summaries() {
  static const std::string batch = [] {
    const std::string upsert_new =
        "INSERT INTO task_summaries (id, number, parent_id, updated_at, data) "
        "VALUES (NEW.id, NEW.number, NEW.parent_id, NEW.updated_at, " + summary_of_row("NEW.") + ")" +
        std::string(kSummaryUpsert) + ";";
    return "CREATE TRIGGER IF NOT EXISTS task_summary_on_insert AFTER INSERT ON task_state BEGIN " + upsert_new +
           " END;"
           "CREATE TRIGGER IF NOT EXISTS task_summary_on_update AFTER UPDATE ON task_state BEGIN "
           "DELETE FROM task_summaries WHERE id = OLD.id AND OLD.id IS NOT NEW.id; " + upsert_new + " END;"
           "CREATE TRIGGER IF NOT EXISTS task_summary_on_delete AFTER DELETE ON task_state BEGIN "
           "DELETE FROM task_summaries WHERE id = OLD.id; END;"
           "INSERT INTO task_summaries (id, number, parent_id, updated_at, data) "
           "SELECT id, number, parent_id, updated_at, " + summary_of_row("") + " FROM task_state WHERE true" +
           std::string(kSummaryUpsert) + ";"
           "DELETE FROM task_summaries WHERE id NOT IN (SELECT id FROM task_state);";
  }();
  return batch;
}

// task_logs holds, for each task, how many events its log took from outside (a pull,
// a tracker's import, an agent's tools) and the bytes of their payloads, which are
// bounded (store/task_room.h): counting a long log at each check would read all of
// it. The writers of such events add to it as they store them, once per task of a
// pull's page; a trigger for each event would cost a pull a quarter of its speed.
// Each task made here has its row too, so that its rows are the project's tasks. A
// file is filled once, from its whole log, and marked so in meta; what a release that
// knows nothing of it writes afterwards is left uncounted, which only leaves the
// bounds more room.
constexpr std::string_view kTaskLogsFilled = "task_logs_filled";

constexpr std::string_view kFillTaskLogs = R"sql(
DELETE FROM task_logs;
INSERT INTO task_logs (task_id, events, bytes)
  SELECT task_id, COUNT(*), SUM(length(CAST(payload AS BLOB))) FROM events GROUP BY task_id;
)sql";

constexpr std::string_view kCountSummaryTriggers =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'task_state' AND name IN (?1, ?2, ?3)";

// Files made before the stamps existed lack these columns; on every other file the
// statements fail, which is expected.
constexpr std::string_view kStampColumns[] = {
    "ALTER TABLE events ADD COLUMN hlc_wall INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE events ADD COLUMN hlc_counter INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE events ADD COLUMN replica_id TEXT NOT NULL DEFAULT ''",
};

struct SchemaIndex {
  std::string_view name;
  std::string_view on;  // "table (column, ...)"
};

// The indexes of the current version, and the only ones a file keeps: any other
// costs a page write per event or edit and serves no query here. The previous
// release reads a file of this version as its own and puts its indexes back
// whenever it opens it, so the list is checked on every open whatever the version.
// None leads with (task_id, seq): a task's next sequence number is one past its
// highest, which the appending connection remembers (task_memo.h) and otherwise
// reads from the task's events through idx_events_task_stamp.
// - idx_events_task_stamp, idx_events_stamp: the merge order within a task (folds, a
//   task's history), and over the whole log (the newest stamp of every append, the
//   sync pages). Keyed by the stamp's two numbers only: events that share both are
//   rare, and the queries order them by replica and id themselves; the two text
//   columns would double the size of every entry.
// - idx_task_state_parent: the sub-tasks of a task.
constexpr SchemaIndex kIndexes[] = {
    {"idx_events_task_stamp", "events (task_id, hlc_wall, hlc_counter)"},
    {"idx_events_stamp", "events (hlc_wall, hlc_counter)"},
    {"idx_task_state_parent", "task_state (parent_id)"},
};

// The indexes made by a statement; those SQLite makes for a key or a UNIQUE
// constraint (sqlite_autoindex_*) have no SQL and are the tables' own.
constexpr std::string_view kListIndexes = "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL";

// Every task list reads the whole projection, which in a large project (thousands of
// tasks of a few KB) is many times SQLite's default cache of 2 MiB; a cache that holds
// it keeps each list from reading every page from the file system again. Memory is
// taken only as pages are read.
constexpr std::string_view kPageCache = "PRAGMA cache_size = -16384";

constexpr std::string_view kUpsertMeta =
    "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

constexpr std::string_view kBackfillStamps =
    "UPDATE events SET hlc_wall = timestamp, hlc_counter = seq, replica_id = ?1 "
    "WHERE hlc_wall = 0 AND hlc_counter = 0 AND replica_id = ''";

constexpr std::string_view kCountAutomaticIndexes =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'events' AND sql IS NULL";

// Copies the log into events_new and puts the copy in its place.
constexpr std::string_view kCopyEventsToNewTable = R"sql(
INSERT INTO events_new (id, task_id, seq, type, actor, timestamp, payload, hlc_wall, hlc_counter, replica_id)
  SELECT id, task_id, seq, type, actor, timestamp, payload, hlc_wall, hlc_counter, replica_id FROM events;
DROP TABLE events;
ALTER TABLE events_new RENAME TO events;
)sql";

// The tables: every statement leaves an existing table as it is.
const std::string& schema_batch() {
  static const std::string batch = "CREATE TABLE IF NOT EXISTS events " + std::string(kEventsTable) + ";" +
                                   std::string(kOtherTables) + std::string(kTaskLogsTable);
  return batch;
}

const std::string& rebuild_events() {
  static const std::string batch =
      "CREATE TABLE events_new " + std::string(kEventsTable) + ";" + std::string(kCopyEventsToNewTable);
  return batch;
}

Result<bool> table_exists(Database& db, std::string_view name) {
  Statement statement =
      CORVANITE_TRY(db.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)"));
  CORVANITE_TRY(statement.bind_all(name));
  CORVANITE_TRY(statement.step());
  return CORVANITE_TRY(statement.column_int64(0)) != 0;
}

// Earlier versions rebuilt the log one committed statement at a time; a stop part-way
// left `events_new` behind. While `events` still exists it holds every row (the copy
// is dropped); without it, the copy is complete (it was about to be renamed).
Result<void> recover_interrupted_rebuild(Database& db) {
  if (!CORVANITE_TRY(table_exists(db, "events_new"))) return {};
  Transaction transaction = CORVANITE_TRY(Transaction::begin(db));
  if (CORVANITE_TRY(table_exists(db, "events_new"))) {
    if (CORVANITE_TRY(table_exists(db, "events"))) {
      CORVANITE_TRY(db.exec("DROP TABLE events_new"));
    } else {
      CORVANITE_TRY(db.exec("ALTER TABLE events_new RENAME TO events"));
    }
  }
  return transaction.commit();
}

// The indexes SQLite made for the table's own key: every table of this schema has
// one; only a log table without a key (made by hand) has none and is left alone.
Result<std::int64_t> count_automatic_indexes(Database& db) {
  Statement count = CORVANITE_TRY(db.prepare(kCountAutomaticIndexes));
  CORVANITE_TRY(count.step());
  return CORVANITE_TRY(count.column_int64(0));
}

// The stored schema version; 0 when none is stored or it does not read as one.
Result<std::int64_t> stored_version(Database& db) {
  const std::optional<std::string> version = CORVANITE_TRY(get_meta(db, "schema_version"));
  return version ? schema_version_number(*version).value_or(0) : 0;
}

// Version 2: back-fills the stamps of events that have none and rebuilds the log table.
Result<void> migrate_to_version_2(Database& db, const std::string& replica_id) {
  CORVANITE_TRY(db.execute(kBackfillStamps, replica_id));
  if (CORVANITE_TRY(count_automatic_indexes(db)) > 0) CORVANITE_TRY(db.exec(rebuild_events()));
  return {};
}

Result<std::vector<std::string>> index_names(Database& db) {
  std::vector<std::string> names;
  Statement statement = CORVANITE_TRY(db.prepare(kListIndexes));
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    names.push_back(CORVANITE_TRY(row.column_text(0)));
    return {};
  }));
  return names;
}

bool is_current_index(std::string_view name) {
  return std::ranges::any_of(kIndexes, [&](const SchemaIndex& index) { return index.name == name; });
}

// The triggers that keep task_summaries are there (the table is then whole).
Result<bool> summaries_kept(Database& db) {
  Statement count = CORVANITE_TRY(db.prepare(kCountSummaryTriggers));
  CORVANITE_TRY(count.bind_all(kSummaryTriggers[0], kSummaryTriggers[1], kSummaryTriggers[2]));
  CORVANITE_TRY(count.step());
  return CORVANITE_TRY(count.column_int64(0)) == static_cast<std::int64_t>(std::size(kSummaryTriggers));
}

// task_logs has been filled from the log.
Result<bool> task_logs_kept(Database& db) { return CORVANITE_TRY(get_meta(db, kTaskLogsFilled)).has_value(); }

// The version is the current one (or a later one), the indexes are exactly kIndexes,
// and task_summaries and task_logs are kept.
Result<bool> schema_is_current(Database& db) {
  if (CORVANITE_TRY(stored_version(db)) < kProjectSchemaVersion) return false;
  const std::vector<std::string> names = CORVANITE_TRY(index_names(db));
  if (names.size() != std::size(kIndexes) || !std::ranges::all_of(names, is_current_index)) return false;
  return CORVANITE_TRY(summaries_kept(db)) && CORVANITE_TRY(task_logs_kept(db));
}

// Drops every index that kIndexes does not name and makes those it names.
Result<void> keep_current_indexes(Database& db) {
  for (const std::string& name : CORVANITE_TRY(index_names(db))) {
    if (is_current_index(name)) continue;
    std::string quoted;  // a name read from the file, so quoted as an identifier
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    CORVANITE_TRY(db.exec("DROP INDEX IF EXISTS \"" + quoted + "\""));
  }
  for (const SchemaIndex& index : kIndexes) {
    CORVANITE_TRY(db.exec("CREATE INDEX IF NOT EXISTS " + std::string(index.name) + " ON " + std::string(index.on)));
  }
  return {};
}

// Brings the file to the current version: the log of a file older than version 2 is
// back-filled and rebuilt, the indexes become kIndexes, and the version is recorded
// (a later one is kept). All of it is one immediate transaction that looks at the
// file again first: a stop part-way leaves the file as it was, and a second
// connection migrating at the same moment finds the work done. Version 3 changes
// only indexes, so a file of either version reads the same; version 4 adds
// task_summaries, filled from task_state here and kept by the database from then on
// (a file whose triggers have gone has them made again, and the table filled again);
// task_logs is filled once so too, in a file of any version, which reads the same
// without it.
Result<void> migrate(Database& db, const std::string& replica_id) {
  if (CORVANITE_TRY(schema_is_current(db))) return {};
  Transaction transaction = CORVANITE_TRY(Transaction::begin(db));
  if (CORVANITE_TRY(schema_is_current(db))) return transaction.commit();
  const std::int64_t version = CORVANITE_TRY(stored_version(db));
  if (version < 2) CORVANITE_TRY(migrate_to_version_2(db, replica_id));
  CORVANITE_TRY(keep_current_indexes(db));
  if (!CORVANITE_TRY(summaries_kept(db))) CORVANITE_TRY(db.exec(keep_summaries()));
  if (!CORVANITE_TRY(task_logs_kept(db))) {
    CORVANITE_TRY(db.exec(std::string(kTaskLogsTable) + std::string(kFillTaskLogs)));
    CORVANITE_TRY(db.execute(kUpsertMeta, kTaskLogsFilled, "1"));
  }
  if (version < kProjectSchemaVersion) {
    CORVANITE_TRY(db.execute(kUpsertMeta, "schema_version", std::to_string(kProjectSchemaVersion)));
  }
  return transaction.commit();
}

// The tables and columns; false when a column step failed for a reason other than
// its column being there, so that the next open tries again. The indexes are the
// migration's, in its transaction.
Result<bool> set_up_schema(Database& db) {
  CORVANITE_TRY(recover_interrupted_rebuild(db));
  CORVANITE_TRY(db.exec(schema_batch()));
  return add_missing_columns(db, kStampColumns);
}

}  // namespace

std::optional<std::int64_t> schema_version_number(std::string_view stored) {
  std::string_view digits = stored;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // The sign is put back so that the range is that of a signed 64-bit number.
  const std::string text = (negative ? "-" : "") + std::string(digits);
  std::int64_t version = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return version;
}

Result<std::optional<std::string>> get_meta(Database& db, std::string_view key) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT value FROM meta WHERE key = ?1"));
  CORVANITE_TRY(statement.bind_all(key));
  if (!CORVANITE_TRY(statement.step())) return std::optional<std::string>();
  return CORVANITE_TRY(statement.column_text(0));
}

Result<std::string> ensure_replica_id(Database& db) {
  if (auto stored = CORVANITE_TRY(get_meta(db, "replica_id"))) return std::move(*stored);
  Transaction transaction = CORVANITE_TRY(Transaction::begin(db));
  if (auto stored = CORVANITE_TRY(get_meta(db, "replica_id"))) {
    CORVANITE_TRY(transaction.commit());
    return std::move(*stored);
  }
  std::string replica_id = new_uuid();
  CORVANITE_TRY(db.execute(kUpsertMeta, "replica_id", replica_id));
  CORVANITE_TRY(transaction.commit());
  return replica_id;
}

Result<std::filesystem::path> project_store_file(std::string_view project_id) {
  return CORVANITE_TRY(project_dir(project_id)) / "corvanite.db";
}

bool project_store_needs_migration(std::string_view project_id) {
  const auto file = project_store_file(project_id);
  std::error_code error;
  if (!file || !std::filesystem::is_regular_file(*file, error)) return false;
  auto db = Database::open(*file, OpenMode::ReadOnly);
  if (!db) return false;
  const auto current = schema_is_current(*db);
  return current && !*current;
}

Result<ProjectStore> open_project_store(std::string_view project_id) {
  const std::filesystem::path file = CORVANITE_TRY(project_store_file(project_id));
  CORVANITE_TRY(create_folders(file.parent_path()));
  Database db = CORVANITE_TRY(Database::open(file));
  CORVANITE_TRY(wait_briefly_when_busy(db));
  FileSetup setup = CORVANITE_TRY(FileSetup::begin(db, file));
  CORVANITE_TRY(db.exec("PRAGMA journal_mode = WAL"));
  CORVANITE_TRY(db.exec("PRAGMA foreign_keys = ON"));
  CORVANITE_TRY(db.exec(kPageCache));
  const bool columns_there = !setup.needed() || CORVANITE_TRY(set_up_schema(db));
  std::string replica_id = CORVANITE_TRY(ensure_replica_id(db));
  CORVANITE_TRY(migrate(db, replica_id));
  CORVANITE_TRY(ensure_task_text_index(db));
  // What the search index was left behind on (a pull or a catch-up cut short by the
  // program's end, a file made before it) is caught up on in the background.
  if (!CORVANITE_TRY(task_text_index_is_whole(db))) catch_up_task_text_index_later(db);
  if (columns_there) setup.finish(db);
  return ProjectStore(std::move(db), std::move(replica_id));
}

}  // namespace corvanite
