// One project's event store, projects/<project id>/corvanite.db: the event log, the
// task projection folded from it (and beside it its tasks cut to what the lists
// show), the number counters, the tasks that wait for a permanent number, the labels,
// what each task's log took from outside (task_logs) and a little metadata (schema
// version, replica id).
// A ProjectStore is one connection, used by one thread at a time; any number of them
// may be open on one file (SQLite's file locks and the busy time-out order them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/task_memo.h"
#include "store/sqlite.h"
#include "util/error.h"

namespace corvanite {

// The schema version that open_project_store brings every file to.
inline constexpr int kProjectSchemaVersion = 4;

class ProjectStore {
 public:
  ProjectStore(Database database, std::string replica_id)
      : db_(std::move(database)), replica_id_(std::move(replica_id)) {}

  Database& database() { return db_; }
  // This installation's replica id in this project; written once per file, it never
  // changes, so the connection keeps it.
  const std::string& replica_id() const { return replica_id_; }
  // What this connection's appends remember of the tasks they appended to.
  TaskMemo& memo() { return memo_; }

 private:
  Database db_;
  std::string replica_id_;
  TaskMemo memo_;
};

// The project's store file: project_dir / "corvanite.db".
Result<std::filesystem::path> project_store_file(std::string_view project_id);

// Opens the project's store, creating its folder and file when missing: write-ahead
// log, schema, column upgrades, replica id, and the migration to the current version
// with its indexes (in one immediate transaction that looks at the file again first).
// Indexes the current version does not have are dropped whatever version the file
// names. A log table left half rebuilt by an interrupted migration of an earlier
// version is recovered. The schema and column steps run on the first open of the
// file in this process; later opens set the connection's options, read the replica
// id and check the version and the indexes.
Result<ProjectStore> open_project_store(std::string_view project_id);

// The stored replica id; when there is none, a new one is stored and returned. The
// read and the write share one immediate transaction, so that two connections
// opening a new file at once agree on one id.
Result<std::string> ensure_replica_id(Database& db);

// Whether the next open of the project's store in this process would first migrate it
// (a file of an earlier version, or whose indexes an earlier release put back), read
// without changing the file. False for a file that is not there yet, and when the file
// cannot be read: the open itself then reports why.
bool project_store_needs_migration(std::string_view project_id);

// The value stored under `key` in meta, or none.
Result<std::optional<std::string>> get_meta(Database& db, std::string_view key);

// The version a stored schema_version names: an optional sign and decimal digits
// that fit in 64 bits; any other text names none (and counts as no version).
std::optional<std::int64_t> schema_version_number(std::string_view stored);

}  // namespace corvanite
