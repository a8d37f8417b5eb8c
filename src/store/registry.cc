/*
 * Keeps projects, their repository paths, settings, cloud links and sync cursors in SQL tables
 * reached through one connection, db_. A small constant describes each text setting, and one
 * shared reader and one shared upsert build their SQL from it; secrets pass through seal_secret
 * before they are written and unseal_secret after they are read. Changes that touch several rows
 * run in one transaction, while single statements stand alone. The free functions at the end lease
 * a Registry for one call and save cursors through it.
 */
#include "store/registry.h"

#include <algorithm>

#include "store/connection_pool.h"
#include "store/secret_protection.h"
#include "util/text.h"
#include "util/uuid.h"

namespace corvanite {

// Where one setting lives: a column of a row found by its key column.
struct Registry::TextSetting {
  // These three names are joined into the SQL text, where parameters cannot stand, so they have to
  // be constants and never input.
  std::string_view table;
  std::string_view column;
  // The upsert names this column in ON CONFLICT, which SQLite accepts only for a column with a
  // primary key or UNIQUE constraint.
  std::string_view key_column;
  // Only read_text_setting looks at this flag. upsert_setting stores what it is given, so the
  // setter of a sealed setting has to call seal_secret first.
  bool sealed = false;          // stored sealed, read back unsealed
  // Tested after unsealing, so for a sealed setting it is the plain text that counts.
  bool empty_is_unset = true;   // the empty text reads as none
};

namespace {

using TextSetting = Registry::TextSetting;

constexpr TextSetting kAgentModel{"project_settings", "agent_model", "project_id"};
// Used for writing only: the threshold is a number, so read_auto_accept_threshold has its own
// query. The same holds for kSandboxEnabled.
constexpr TextSetting kAutoAcceptThreshold{"project_settings", "auto_accept_threshold", "project_id"};
constexpr TextSetting kAgentImage{"local_project_settings", "agent_image", "project_id"};
constexpr TextSetting kGithubRepo{"local_project_settings", "github_repo", "project_id"};
constexpr TextSetting kTerminalApp{"local_project_settings", "terminal_app", "project_id"};
// The final false lets a stored empty key read back as an empty text; only a missing row or a NULL
// reads as none.
constexpr TextSetting kLinearApiKey{"local_project_settings", "linear_api_key", "project_id", true, false};
constexpr TextSetting kSandboxEnabled{"local_project_settings", "sandbox_enabled", "project_id"};
constexpr TextSetting kCloudAuthToken{"local_project_settings", "cloud_auth_token", "project_id", true};
// One row for the whole application, found by a setting name instead of a project id.
constexpr TextSetting kAnthropicApiKey{"app_settings", "value", "key", true};
constexpr std::string_view kAnthropicApiKeyName = "anthropic_api_key";

// read_project_row takes these columns by number, so a change of their order has to be made in
// both places. The last one is computed: 1 when a cloud project id is stored and not empty, else
// 0. Callers append their own WHERE or ORDER BY.
constexpr std::string_view kSelectProject =
    "SELECT id, name, key, archived, (cloud_project_id IS NOT NULL AND cloud_project_id != '') FROM projects";
constexpr std::string_view kInsertRepo = "INSERT INTO project_repos (project_id, path, position) VALUES (?1, ?2, ?3)";

// Joins constant SQL pieces with table and column names; values do not belong here, they are bound
// as parameters.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// Compares ranges instead of calling std::isalpha, whose answer depends on the locale and which is
// undefined for a negative char, such as a byte of UTF-8 text may be.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The stored form of a project key: trimmed, 2 to 10 ASCII letters, upper-cased.
Result<std::string> normalise_project_key(std::string_view key) {
  // The length is tested after trimming: " abc " has three letters and becomes "ABC", while " a "
  // is too short and "A1" fails on its digit. The error carries the key as the caller gave it.
  const std::string_view trimmed = trim_white_space(key);
  if (trimmed.size() < 2 || trimmed.size() > 10 || !std::all_of(trimmed.begin(), trimmed.end(), is_ascii_letter)) {
    return std::unexpected(Error::invalid_project_key(std::string(key)));
  }
  std::string upper(trimmed);
  for (char& c : upper) {
    // The sum is done in int, hence the cast: 'c' gives 99 - 97 + 65 = 67, which is 'C'.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The start of a direction's column names in sync_cursors: Push with "hlc_wall" gives
// push_hlc_wall.
std::string_view cursor_prefix(SyncDirection direction) { return direction == SyncDirection::Push ? "push_" : "pull_"; }

}  // namespace

// ---- projects and repositories ----

Result<Project> Registry::read_project_row(const Statement& row) {
  // Expects a row of kSelectProject. The repository paths come from a second query on the same
  // connection, run while the caller's statement still stands on this row.
  Project project;
  project.id = CORVANITE_TRY(row.column_text(0));
  project.name = CORVANITE_TRY(row.column_text(1));
  project.key = CORVANITE_TRY(row.column_text(2));
  project.archived = CORVANITE_TRY(row.column_int64(3)) != 0;
  project.is_cloud = CORVANITE_TRY(row.column_int64(4)) != 0;
  project.repo_paths = CORVANITE_TRY(load_repo_paths(project.id));
  return project;
}

Result<Project> Registry::load_project(std::string_view project_id) {
  Statement statement = CORVANITE_TRY(db_.prepare(concat({kSelectProject, " WHERE id = ?1"})));
  CORVANITE_TRY(statement.bind_all(project_id));
  if (!CORVANITE_TRY(statement.step())) {
    return std::unexpected(Error::project_not_found(std::string(project_id)));
  }
  return read_project_row(statement);
}

// Archived projects are listed too. The cost is one query for the list and one more per project
// for its paths.
Result<std::vector<Project>> Registry::list_all_projects() {
  // Names equal without regard to case keep their creation order.
  Statement statement =
      CORVANITE_TRY(db_.prepare(concat({kSelectProject, " ORDER BY name COLLATE NOCASE, created_at, id"})));
  std::vector<Project> projects;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    projects.push_back(CORVANITE_TRY(read_project_row(row)));
    return {};
  }));
  return projects;
}

Result<bool> Registry::project_exists(std::string_view project_id) {
  Statement statement = CORVANITE_TRY(db_.prepare("SELECT 1 FROM projects WHERE id = ?1"));
  CORVANITE_TRY(statement.bind_all(project_id));
  // A row means that the project exists; the selected value itself is never read.
  return statement.step();
}

// An unknown project gives an empty list, not an error, so callers that need to tell the two apart
// ask project_exists as well.
Result<std::vector<std::string>> Registry::load_repo_paths(std::string_view project_id) {
  // Equal positions (left by a removal) keep the order in which the paths were added.
  Statement statement =
      CORVANITE_TRY(db_.prepare("SELECT path FROM project_repos WHERE project_id = ?1 ORDER BY position, rowid"));
  CORVANITE_TRY(statement.bind_all(project_id));
  std::vector<std::string> paths;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    paths.push_back(CORVANITE_TRY(row.column_text(0)));
    return {};
  }));
  return paths;
}

Result<Project> Registry::insert_project(std::string_view name, std::string_view key,
                                         const std::vector<std::string>& repo_paths, std::int64_t created_at) {
  Project project;
  // An invalid key returns here, before an id is made or a transaction begun.
  project.key = CORVANITE_TRY(normalise_project_key(key));
  project.id = new_uuid();
  project.name = std::string(name);
  project.repo_paths = repo_paths;

  // The project and its paths are stored together: a path that fails, such as one given twice,
  // returns before the commit, so no project is left with part of its paths.
  Transaction transaction = CORVANITE_TRY(Transaction::begin(db_));
  CORVANITE_TRY(db_.execute("INSERT INTO projects (id, name, key, created_at, archived) VALUES (?1, ?2, ?3, ?4, ?5)",
                            project.id, project.name, project.key, created_at, 0));
  // The index is the position, so load_repo_paths gives the paths back in the caller's order.
  for (std::size_t position = 0; position < repo_paths.size(); ++position) {
    CORVANITE_TRY(db_.execute(kInsertRepo, project.id, repo_paths[position], position));
  }
  CORVANITE_TRY(transaction.commit());
  return project;
}

Result<Project> Registry::insert_project_repos(std::string_view project_id,
                                               const std::vector<std::string>& repo_paths) {
  {
    // The paths are read inside the transaction that adds to them, so no other connection can
    // change them between the comparison and the inserts. The block ends it before the project is
    // read again.
    Transaction transaction = CORVANITE_TRY(Transaction::begin(db_));
    const std::vector<std::string> current = CORVANITE_TRY(load_repo_paths(project_id));
    if (!CORVANITE_TRY(project_exists(project_id))) {
      return std::unexpected(Error::project_not_found(std::string(project_id)));
    }
    // With paths at 0 and 1, two new ones get 2 and 3; a known path is skipped and uses up no
    // position. After the first of three is removed, 1 and 2 remain and the count is 2, so the
    // next path shares position 2 and sorts behind by rowid.
    std::size_t next_position = current.size();
    for (const std::string& path : repo_paths) {
      // Compared with the paths the project had before this call only, so that a
      // path given twice fails on the table's key instead of passing unnoticed.
      if (std::find(current.begin(), current.end(), path) != current.end()) continue;
      CORVANITE_TRY(db_.execute(kInsertRepo, project_id, path, next_position++));
    }
    CORVANITE_TRY(transaction.commit());
  }
  return load_project(project_id);
}

Result<Project> Registry::delete_project_repo(std::string_view project_id, std::string_view path) {
  if (!CORVANITE_TRY(project_exists(project_id))) {
    return std::unexpected(Error::project_not_found(std::string(project_id)));
  }
  // A path the project does not have deletes nothing and is no error. The positions of the
  // remaining paths are not renumbered.
  CORVANITE_TRY(db_.execute("DELETE FROM project_repos WHERE project_id = ?1 AND path = ?2", project_id, path));
  return load_project(project_id);
}

Result<void> Registry::set_archived(std::string_view project_id, bool archived) {
  // SQLite counts the rows matched, even when the value stays the same, so archiving an archived
  // project succeeds and 0 can only mean an unknown id.
  const std::int64_t changed =
      CORVANITE_TRY(db_.execute(archived ? "UPDATE projects SET archived = 1 WHERE id = ?1"
                                         : "UPDATE projects SET archived = 0 WHERE id = ?1",
                                project_id));
  if (changed == 0) return std::unexpected(Error::project_not_found(std::string(project_id)));
  return {};
}

Result<void> Registry::mark_project_archived(std::string_view project_id) { return set_archived(project_id, true); }

Result<void> Registry::mark_project_unarchived(std::string_view project_id) {
  return set_archived(project_id, false);
}

// ---- settings ----

Result<std::optional<std::string>> Registry::read_text_setting(const TextSetting& setting, std::string_view key) {
  // Only the key is bound. For the application's own key the text becomes SELECT value FROM
  // app_settings WHERE key = ?1.
  Statement statement = CORVANITE_TRY(db_.prepare(
      concat({"SELECT ", setting.column, " FROM ", setting.table, " WHERE ", setting.key_column, " = ?1"})));
  CORVANITE_TRY(statement.bind_all(key));
  if (!CORVANITE_TRY(statement.step())) return std::optional<std::string>();
  std::optional<std::string> value = CORVANITE_TRY(statement.column_optional_text(0));
  // A value that cannot be unsealed is returned as an error, not as an unset setting. This has to
  // come before the test for empty text, which is meant for the plain value.
  if (value && setting.sealed) value = CORVANITE_TRY(unseal_secret(*value));
  if (value && value->empty() && setting.empty_is_unset) value.reset();
  return value;
}

template <typename Value>
Result<void> Registry::upsert_setting(const TextSetting& setting, std::string_view key, const Value& value) {
  // On conflict only the named column is written, so the other settings in the same row keep their
  // values. It begins no transaction, which lets save_cloud_link call it inside its own.
  const std::string sql =
      concat({"INSERT INTO ", setting.table, " (", setting.key_column, ", ", setting.column, ") VALUES (?1, ?2) ",
              "ON CONFLICT(", setting.key_column, ") DO UPDATE SET ", setting.column, " = ?2"});
  CORVANITE_TRY(db_.execute(sql, key, value));
  return {};
}

Result<std::optional<std::string>> Registry::read_agent_model(std::string_view project_id) {
  return read_text_setting(kAgentModel, project_id);
}
Result<std::optional<std::string>> Registry::read_agent_image(std::string_view project_id) {
  return read_text_setting(kAgentImage, project_id);
}
Result<std::optional<std::string>> Registry::read_github_repo(std::string_view project_id) {
  return read_text_setting(kGithubRepo, project_id);
}
Result<std::optional<std::string>> Registry::read_terminal_app(std::string_view project_id) {
  return read_text_setting(kTerminalApp, project_id);
}
Result<std::optional<std::string>> Registry::read_linear_api_key(std::string_view project_id) {
  return read_text_setting(kLinearApiKey, project_id);
}
Result<std::optional<std::string>> Registry::read_cloud_auth_token(std::string_view project_id) {
  return read_text_setting(kCloudAuthToken, project_id);
}
Result<std::optional<std::string>> Registry::read_anthropic_api_key() {
  return read_text_setting(kAnthropicApiKey, kAnthropicApiKeyName);
}

Result<std::optional<std::uint8_t>> Registry::read_auto_accept_threshold(std::string_view project_id) {
  Statement statement =
      CORVANITE_TRY(db_.prepare("SELECT auto_accept_threshold FROM project_settings WHERE project_id = ?1"));
  CORVANITE_TRY(statement.bind_all(project_id));
  if (!CORVANITE_TRY(statement.step())) return std::optional<std::uint8_t>();
  const std::optional<std::int64_t> value = CORVANITE_TRY(statement.column_optional_int64(0));
  if (!value) return std::optional<std::uint8_t>();
  // Clamped before it is narrowed: a stored 300 reads as 10, where the cast alone would give 44,
  // and -3 reads as 0. The setter stores its number without this bound.
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(std::clamp<std::int64_t>(*value, 0, 10)));
}

Result<bool> Registry::read_sandbox_enabled(std::string_view project_id) {
  Statement statement =
      CORVANITE_TRY(db_.prepare("SELECT sandbox_enabled FROM local_project_settings WHERE project_id = ?1"));
  CORVANITE_TRY(statement.bind_all(project_id));
  // A project with no row of local settings counts as not sandboxed.
  if (!CORVANITE_TRY(statement.step())) return false;
  return CORVANITE_TRY(statement.column_int64(0)) != 0;
}

Result<void> Registry::set_agent_model(std::string_view project_id, std::optional<std::string_view> model) {
  // An empty text is stored as given, and read_agent_model then reports it as none; the image,
  // repository and terminal settings work alike.
  return upsert_setting(kAgentModel, project_id, model);
}
Result<void> Registry::set_auto_accept_threshold(std::string_view project_id,
                                                 std::optional<std::uint8_t> threshold) {
  return upsert_setting(kAutoAcceptThreshold, project_id, threshold);
}
Result<void> Registry::set_agent_image(std::string_view project_id, std::optional<std::string_view> image) {
  return upsert_setting(kAgentImage, project_id, image);
}
Result<void> Registry::set_github_repo(std::string_view project_id, std::optional<std::string_view> repo) {
  return upsert_setting(kGithubRepo, project_id, repo);
}
Result<void> Registry::set_terminal_app(std::string_view project_id, std::optional<std::string_view> app) {
  return upsert_setting(kTerminalApp, project_id, app);
}
Result<void> Registry::set_sandbox_enabled(std::string_view project_id, bool enabled) {
  return upsert_setting(kSandboxEnabled, project_id, enabled ? 1 : 0);
}
Result<void> Registry::set_linear_api_key(std::string_view project_id, std::string_view api_key) {
  // If sealing fails, this returns before the table is touched and the stored key stays.
  const std::string sealed = CORVANITE_TRY(seal_secret(api_key));
  return upsert_setting(kLinearApiKey, project_id, sealed);
}
Result<void> Registry::set_anthropic_api_key(std::string_view api_key) {
  const std::string sealed = CORVANITE_TRY(seal_secret(api_key));
  return upsert_setting(kAnthropicApiKey, kAnthropicApiKeyName, sealed);
}

// ---- cloud link ----

Result<std::optional<CloudLink>> Registry::read_cloud_link(std::string_view project_id) {
  Statement statement =
      CORVANITE_TRY(db_.prepare("SELECT cloud_project_id, cloud_server_url FROM projects WHERE id = ?1"));
  CORVANITE_TRY(statement.bind_all(project_id));
  if (!CORVANITE_TRY(statement.step())) {
    return std::unexpected(Error::project_not_found(std::string(project_id)));
  }
  std::optional<std::string> cloud_id = CORVANITE_TRY(statement.column_optional_text(0));
  std::optional<std::string> url = CORVANITE_TRY(statement.column_optional_text(1));
  // A link needs both its id and its server URL; with either one missing or empty the project
  // reads as not linked. An unknown project is an error instead, returned above.
  if (!cloud_id || cloud_id->empty() || !url || url->empty()) return std::optional<CloudLink>();
  return std::optional<CloudLink>(CloudLink{std::move(*cloud_id), std::move(*url)});
}

Result<void> Registry::save_cloud_link(std::string_view project_id, std::string_view cloud_project_id,
                                       std::string_view server_url, std::string_view token) {
  // Sealed before the transaction begins, so that the write lock is not held meanwhile and a
  // failure changes nothing.
  const std::string sealed_token = CORVANITE_TRY(seal_secret(token));
  Transaction transaction = CORVANITE_TRY(Transaction::begin(db_));
  CORVANITE_TRY(db_.execute("UPDATE projects SET cloud_project_id = ?2, cloud_server_url = ?3 WHERE id = ?1",
                            project_id, cloud_project_id, server_url));
  CORVANITE_TRY(upsert_setting(kCloudAuthToken, project_id, sealed_token));
  return transaction.commit();
}

Result<void> Registry::clear_cloud_link(std::string_view project_id) {
  // One transaction: cursors left behind by a half-done unlink would make a later
  // link skip every event before them.
  Transaction transaction = CORVANITE_TRY(Transaction::begin(db_));
  CORVANITE_TRY(db_.execute("UPDATE projects SET cloud_project_id = NULL, cloud_server_url = NULL WHERE id = ?1",
                            project_id));
  // The project's single row holds both cursors and last_synced_at, so all three go. Later reads
  // then find no row and return a default cursor.
  CORVANITE_TRY(db_.execute("DELETE FROM sync_cursors WHERE project_id = ?1", project_id));
  return transaction.commit();
}

// ---- sync cursors ----

Result<SyncCursor> Registry::read_sync_cursor(SyncDirection direction, std::string_view project_id) {
  // Only the column prefix differs between the directions; it comes from cursor_prefix, so no
  // input reaches the SQL text.
  const std::string_view p = cursor_prefix(direction);
  Statement statement = CORVANITE_TRY(db_.prepare(concat({"SELECT ", p, "hlc_wall, ", p, "hlc_counter, ", p,
                                                          "replica_id, ", p,
                                                          "event_id FROM sync_cursors WHERE project_id = ?1"})));
  CORVANITE_TRY(statement.bind_all(project_id));
  SyncCursor cursor;
  // Before the first write there is no row, and the caller gets a default-constructed SyncCursor,
  // not an error.
  if (!CORVANITE_TRY(statement.step())) return cursor;
  cursor.hlc_wall = CORVANITE_TRY(statement.column_int64(0));
  cursor.hlc_counter = CORVANITE_TRY(statement.column_int64(1));
  cursor.replica_id = CORVANITE_TRY(statement.column_text(2));
  cursor.event_id = CORVANITE_TRY(statement.column_text(3));
  return cursor;
}

Result<SyncCursor> Registry::read_push_cursor(std::string_view project_id) {
  return read_sync_cursor(SyncDirection::Push, project_id);
}

Result<SyncCursor> Registry::read_pull_cursor(std::string_view project_id) {
  return read_sync_cursor(SyncDirection::Pull, project_id);
}

Result<void> Registry::write_sync_cursor(SyncDirection direction, std::string_view project_id,
                                         const SyncCursor& cursor) {
  const std::string_view p = cursor_prefix(direction);
  // Both directions share one row per project. The update names only this direction's four
  // columns, so saving the push cursor leaves the pull cursor alone. The new cursor is not
  // compared with the stored one, so an earlier one moves it back.
  const std::string sql = concat({"INSERT INTO sync_cursors (project_id, ", p, "hlc_wall, ", p, "hlc_counter, ", p,
                                  "replica_id, ", p, "event_id) VALUES (?1, ?2, ?3, ?4, ?5) ",
                                  "ON CONFLICT(project_id) DO UPDATE SET ", p, "hlc_wall = ?2, ", p,
                                  "hlc_counter = ?3, ", p, "replica_id = ?4, ", p, "event_id = ?5"});
  CORVANITE_TRY(db_.execute(sql, project_id, cursor.hlc_wall, cursor.hlc_counter, cursor.replica_id, cursor.event_id));
  return {};
}

Result<void> Registry::record_last_synced_at(std::string_view project_id, std::int64_t at) {
  // Works on the same row as the cursors and leaves them as they are. If it makes the row, the
  // cursor columns take the table's defaults.
  CORVANITE_TRY(db_.execute(
      "INSERT INTO sync_cursors (project_id, last_synced_at) VALUES (?1, ?2) "
      "ON CONFLICT(project_id) DO UPDATE SET last_synced_at = ?2",
      project_id, at));
  return {};
}

namespace {

Result<void> save_cursor(SyncDirection direction, std::string_view project_id, const SyncCursor& cursor) {
  // The lease lives until the write has returned.
  Lease<Registry> registry = CORVANITE_TRY(lease_registry());
  return registry->write_sync_cursor(direction, project_id, cursor);
}

}  // namespace

Result<void> save_push_cursor(std::string_view project_id, const SyncCursor& cursor) {
  return save_cursor(SyncDirection::Push, project_id, cursor);
}

Result<void> save_pull_cursor(std::string_view project_id, const SyncCursor& cursor) {
  return save_cursor(SyncDirection::Pull, project_id, cursor);
}

Result<void> save_sync_cursors(std::string_view project_id, const std::optional<SyncCursor>& pull,
                               const std::optional<SyncCursor>& push) {
  Lease<Registry> registry = CORVANITE_TRY(lease_registry());
  // Declared after the lease, so it is destroyed first: the transaction has ended before the
  // connection is given back.
  Transaction transaction = CORVANITE_TRY(Transaction::begin(registry->database()));
  // A cursor that is none keeps its stored value. When both are given they are committed together,
  // so a failure on the second does not leave the first one saved alone.
  if (pull) CORVANITE_TRY(registry->write_sync_cursor(SyncDirection::Pull, project_id, *pull));
  if (push) CORVANITE_TRY(registry->write_sync_cursor(SyncDirection::Push, project_id, *push));
  return transaction.commit();
}

}  // namespace corvanite
