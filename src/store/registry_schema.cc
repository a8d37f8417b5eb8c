// Opening registry.db: the schema, the additive column steps for files of earlier
// layouts, the move of machine-local settings and the sealing of plain secrets.
// There is no schema version: every step is safe to run again. The steps run on the
// first open of the file in this process (file_setup.h), and again on a later open
// while one of them is left to try again.
#include <span>
#include <string>
#include <vector>

#include "store/busy_wait.h"
#include "store/data_dir.h"
#include "store/file_setup.h"
#include "store/registry.h"
#include "store/secret_protection.h"
#include "util/file_io.h"

namespace corvanite {
namespace {

constexpr std::string_view kFirstSchemaBatch = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  key TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS project_repos (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY (project_id, path)
);
CREATE TABLE IF NOT EXISTS project_settings (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  linear_api_key TEXT,
  agent_model TEXT,
  terminal_app TEXT,
  github_repo TEXT
);
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

constexpr std::string_view kProjectSettingsColumns[] = {
    "ALTER TABLE projects ADD COLUMN archived INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE project_settings ADD COLUMN agent_model TEXT",
    "ALTER TABLE project_settings ADD COLUMN terminal_app TEXT",
    "ALTER TABLE project_settings ADD COLUMN github_repo TEXT",
    "ALTER TABLE project_settings ADD COLUMN sandbox_enabled INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE project_settings ADD COLUMN agent_image TEXT",
    "ALTER TABLE project_settings ADD COLUMN auto_accept_threshold INTEGER",
};

constexpr std::string_view kSecondSchemaBatch = R"sql(
CREATE TABLE IF NOT EXISTS local_project_settings (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  linear_api_key TEXT,
  terminal_app TEXT,
  agent_image TEXT,
  sandbox_enabled INTEGER NOT NULL DEFAULT 0,
  github_repo TEXT
);
)sql";

constexpr std::string_view kLocalSettingsColumns[] = {
    "ALTER TABLE local_project_settings ADD COLUMN sandbox_enabled INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE local_project_settings ADD COLUMN github_repo TEXT",
};

constexpr std::string_view kCloudLinkColumns[] = {
    "ALTER TABLE projects ADD COLUMN cloud_project_id TEXT",
    "ALTER TABLE projects ADD COLUMN cloud_server_url TEXT",
};

constexpr std::string_view kThirdSchemaBatch = R"sql(
CREATE TABLE IF NOT EXISTS sync_cursors (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  push_hlc_wall INTEGER NOT NULL DEFAULT 0,
  push_hlc_counter INTEGER NOT NULL DEFAULT 0,
  push_replica_id TEXT NOT NULL DEFAULT '',
  push_event_id TEXT NOT NULL DEFAULT '',
  pull_hlc_wall INTEGER NOT NULL DEFAULT 0,
  pull_hlc_counter INTEGER NOT NULL DEFAULT 0,
  pull_replica_id TEXT NOT NULL DEFAULT '',
  pull_event_id TEXT NOT NULL DEFAULT '',
  last_synced_at INTEGER NOT NULL DEFAULT 0
);
)sql";

constexpr std::string_view kCloudTokenColumn = "ALTER TABLE local_project_settings ADD COLUMN cloud_auth_token TEXT";

// The legacy rows of project_settings that hold machine-local values.
constexpr std::string_view kLegacyLocalValues =
    "(linear_api_key IS NOT NULL OR terminal_app IS NOT NULL OR agent_image IS NOT NULL "
    "OR sandbox_enabled != 0 OR github_repo IS NOT NULL)";

constexpr std::string_view kCopyLegacyLocalSettings =
    "INSERT OR IGNORE INTO local_project_settings "
    "(project_id, linear_api_key, terminal_app, agent_image, sandbox_enabled, github_repo) "
    "SELECT project_id, linear_api_key, terminal_app, agent_image, sandbox_enabled, github_repo "
    "FROM project_settings WHERE ";

// The legacy Linear keys that nothing reads any more: their project has a local row.
constexpr std::string_view kClearLegacyLinearKeys =
    "UPDATE project_settings SET linear_api_key = NULL WHERE linear_api_key IS NOT NULL "
    "AND project_id IN (SELECT project_id FROM local_project_settings)";

// One stored secret: where it is and its stored text.
struct StoredSecret {
  std::string sql_update;  // binds ?1 = the new value, ?2 = the row's key
  std::string row_key;
  std::string value;
};

// The secrets stored in the clear (by an earlier layout or by the legacy copy).
Result<std::vector<StoredSecret>> plain_secrets(Database& db) {
  std::vector<StoredSecret> found;
  const auto collect = [&](std::string_view table, std::string_view column, std::string_view key_column,
                           std::string_view where) -> Result<void> {
    std::string select = std::string("SELECT ") + std::string(key_column) + ", " + std::string(column) + " FROM " +
                         std::string(table) + " WHERE " + std::string(column) + " IS NOT NULL";
    if (!where.empty()) select += " AND " + std::string(where);
    Statement statement = CORVANITE_TRY(db.prepare(select));
    return statement.for_each_row([&](const Statement& row) -> Result<void> {
      std::string value = CORVANITE_TRY(row.column_text(1));
      if (value.empty() || is_sealed_secret(value)) return {};
      found.push_back({"UPDATE " + std::string(table) + " SET " + std::string(column) + " = ?1 WHERE " +
                           std::string(key_column) + " = ?2",
                       CORVANITE_TRY(row.column_text(0)), std::move(value)});
      return {};
    });
  };
  CORVANITE_TRY(collect("local_project_settings", "linear_api_key", "project_id", ""));
  CORVANITE_TRY(collect("local_project_settings", "cloud_auth_token", "project_id", ""));
  CORVANITE_TRY(collect("app_settings", "value", "key", "key = 'anthropic_api_key'"));
  return found;
}

Result<bool> legacy_work_left(Database& db) {
  Statement statement = CORVANITE_TRY(db.prepare(
      std::string("SELECT EXISTS(SELECT 1 FROM project_settings p WHERE ") + std::string(kLegacyLocalValues) +
      " AND NOT EXISTS(SELECT 1 FROM local_project_settings l WHERE l.project_id = p.project_id)) "
      "OR EXISTS(SELECT 1 FROM project_settings WHERE linear_api_key IS NOT NULL "
      "AND project_id IN (SELECT project_id FROM local_project_settings))"));
  CORVANITE_TRY(statement.step());
  return CORVANITE_TRY(statement.column_int64(0)) != 0;
}

// Moves machine-local settings of earlier layouts into local_project_settings (an
// existing local row wins), seals every secret still stored in the clear, and
// clears the legacy Linear keys, all in one transaction. Runs only when there is
// something to do, so that an up-to-date file takes no write lock here. False when
// the copy or a sealing could not be done now and is left to a later open.
Result<bool> move_legacy_settings_and_seal_secrets(Database& db) {
  const bool legacy = CORVANITE_TRY(legacy_work_left(db));
  if (!legacy && CORVANITE_TRY(plain_secrets(db)).empty()) return true;

  Transaction transaction = CORVANITE_TRY(Transaction::begin(db));
  // As before this move existed: errors do not stop the open.
  bool done = db.exec(std::string(kCopyLegacyLocalSettings) + std::string(kLegacyLocalValues)).has_value();
  const std::vector<StoredSecret> secrets = CORVANITE_TRY(plain_secrets(db));
  for (const StoredSecret& secret : secrets) {
    auto sealed = seal_secret(secret.value);
    if (!sealed) {  // no key file can be made now: the values stay readable as they are
      done = false;
      break;
    }
    CORVANITE_TRY(db.execute(secret.sql_update, *sealed, secret.row_key));
  }
  CORVANITE_TRY(db.execute(kClearLegacyLinearKeys));
  CORVANITE_TRY(transaction.commit());
  return done;
}

// The schema and its steps; false when a step is left to a later open. Errors of
// the column steps and of the move are ignored: a file where a step could not run
// still opens, and a later open tries again.
Result<bool> set_up_registry(Database& db) {
  CORVANITE_TRY(db.exec(kFirstSchemaBatch));
  bool done = add_missing_columns(db, kProjectSettingsColumns);
  CORVANITE_TRY(db.exec(kSecondSchemaBatch));
  done = add_missing_columns(db, kLocalSettingsColumns) && done;
  done = add_missing_columns(db, kCloudLinkColumns) && done;
  CORVANITE_TRY(db.exec(kThirdSchemaBatch));
  done = add_missing_columns(db, std::span(&kCloudTokenColumn, 1)) && done;
  return move_legacy_settings_and_seal_secrets(db).value_or(false) && done;
}

}  // namespace

Result<std::filesystem::path> registry_file() { return CORVANITE_TRY(data_dir()) / "registry.db"; }

Result<Registry> open_registry() {
  const std::filesystem::path file = CORVANITE_TRY(registry_file());
  CORVANITE_TRY(create_folders(file.parent_path()));
  Database db = CORVANITE_TRY(Database::open(file));
  CORVANITE_TRY(wait_briefly_when_busy(db));
  FileSetup setup = CORVANITE_TRY(FileSetup::begin(db, file));
  CORVANITE_TRY(db.exec("PRAGMA foreign_keys = ON"));
  // Overwrite deleted content, so that replaced secrets leave no text in free pages.
  CORVANITE_TRY(db.exec("PRAGMA secure_delete = ON"));
  if (setup.needed() && CORVANITE_TRY(set_up_registry(db))) setup.finish(db);
  return Registry(std::move(db));
}

}  // namespace corvanite
