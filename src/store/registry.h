// The project registry, registry.db in the data directory: projects and their
// repositories, per-project and application settings (API keys and tokens sealed at
// rest), each project's cloud link and its two sync cursors.
// A Registry is one connection, used by one thread at a time; open as many as
// needed (SQLite's file locks and the busy time-out order them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/sqlite.h"
#include "store/sync_cursor.h"
#include "util/error.h"

namespace corvanite {

// A registered project as the rest of the system sees it.
struct Project {
  std::string id;
  std::string name;
  std::string key;                      // 2 to 10 upper-case ASCII letters
  std::vector<std::string> repo_paths;  // in position order
  bool archived = false;
  bool is_cloud = false;  // the cloud project id is set and not empty

  bool operator==(const Project&) const = default;
};

// The cloud link of a project: both parts set and not empty.
struct CloudLink {
  std::string cloud_project_id;
  std::string server_url;

  bool operator==(const CloudLink&) const = default;
};

enum class SyncDirection { Push, Pull };

class Registry {
 public:
  explicit Registry(Database database) : db_(std::move(database)) {}

  // ---- projects and repositories; ids and paths compare byte for byte ----

  // ProjectNotFound when there is no such project.
  Result<Project> load_project(std::string_view project_id);
  // Every project, archived ones included, by name without regard to ASCII case.
  Result<std::vector<Project>> list_all_projects();
  // Registers a project with its repositories (positions 0, 1, ...) in one
  // transaction. The key is trimmed and upper-cased; InvalidProjectKey (with the
  // key as given) unless it is 2 to 10 ASCII letters. A repeated key or path fails
  // with the database's uniqueness error and writes nothing.
  Result<Project> insert_project(std::string_view name, std::string_view key,
                                 const std::vector<std::string>& repo_paths, std::int64_t created_at);
  Result<bool> project_exists(std::string_view project_id);
  // The project's repository paths in position order (empty for an unknown project).
  Result<std::vector<std::string>> load_repo_paths(std::string_view project_id);
  Result<void> mark_project_archived(std::string_view project_id);
  Result<void> mark_project_unarchived(std::string_view project_id);
  // Appends the paths the project does not have yet, in one transaction; a path
  // repeated within the call fails the whole call.
  Result<Project> insert_project_repos(std::string_view project_id, const std::vector<std::string>& repo_paths);
  // Removes one path (a path the project does not have is no error).
  Result<Project> delete_project_repo(std::string_view project_id, std::string_view path);

  // ---- settings; an unknown project reads as one without settings ----

  Result<std::optional<std::string>> read_agent_model(std::string_view project_id);
  // 0 to 10 (stored values outside are clamped); none when off.
  Result<std::optional<std::uint8_t>> read_auto_accept_threshold(std::string_view project_id);
  Result<std::optional<std::string>> read_agent_image(std::string_view project_id);
  Result<std::optional<std::string>> read_github_repo(std::string_view project_id);
  Result<std::optional<std::string>> read_terminal_app(std::string_view project_id);
  // An empty stored key reads as the empty text, not none.
  Result<std::optional<std::string>> read_linear_api_key(std::string_view project_id);
  Result<bool> read_sandbox_enabled(std::string_view project_id);
  Result<std::optional<std::string>> read_cloud_auth_token(std::string_view project_id);
  Result<std::optional<std::string>> read_anthropic_api_key();

  // One-column upserts: a new row gets NULL (0 for the sandbox flag) elsewhere, an
  // existing row keeps its other columns. Values are stored as given (the commands
  // clean them first); none stores NULL. The foreign key refuses an unknown project.
  Result<void> set_agent_model(std::string_view project_id, std::optional<std::string_view> model);
  Result<void> set_auto_accept_threshold(std::string_view project_id, std::optional<std::uint8_t> threshold);
  Result<void> set_agent_image(std::string_view project_id, std::optional<std::string_view> image);
  Result<void> set_github_repo(std::string_view project_id, std::optional<std::string_view> repo);
  Result<void> set_terminal_app(std::string_view project_id, std::optional<std::string_view> app);
  Result<void> set_linear_api_key(std::string_view project_id, std::string_view api_key);  // sealed
  Result<void> set_sandbox_enabled(std::string_view project_id, bool enabled);
  Result<void> set_anthropic_api_key(std::string_view api_key);  // sealed

  // ---- cloud link ----

  // None unless both the cloud project id and the server URL are set and not
  // empty; ProjectNotFound for an unknown project.
  Result<std::optional<CloudLink>> read_cloud_link(std::string_view project_id);
  // Stores the link and the sealed token, in one transaction.
  Result<void> save_cloud_link(std::string_view project_id, std::string_view cloud_project_id,
                               std::string_view server_url, std::string_view token);
  // Clears the link and deletes the project's sync cursors, in one transaction; the
  // token stays. An unknown project is no error.
  Result<void> clear_cloud_link(std::string_view project_id);

  // ---- sync cursors ----

  // The zero cursor when the project has no row.
  Result<SyncCursor> read_push_cursor(std::string_view project_id);
  Result<SyncCursor> read_pull_cursor(std::string_view project_id);
  // Replaces one direction's cursor; the other and last_synced_at are kept.
  Result<void> write_sync_cursor(SyncDirection direction, std::string_view project_id, const SyncCursor& cursor);
  // The end time of the project's last successful sync cycle.
  Result<void> record_last_synced_at(std::string_view project_id, std::int64_t at);

  Database& database() { return db_; }

 // Where one setting is stored (defined beside the operations).
  struct TextSetting;

 private:
  Result<std::optional<std::string>> read_text_setting(const TextSetting& setting, std::string_view key);
  template <typename Value>
  Result<void> upsert_setting(const TextSetting& setting, std::string_view key, const Value& value);
  Result<SyncCursor> read_sync_cursor(SyncDirection direction, std::string_view project_id);
  Result<Project> read_project_row(const Statement& row);
  Result<void> set_archived(std::string_view project_id, bool archived);

  Database db_;
};

// The registry's file: data_dir / "registry.db".
Result<std::filesystem::path> registry_file();

// Opens registry.db in the data directory, creating the folder and the file when
// missing, and brings its schema up to date (on the first open of the file in this
// process; later opens only set the connection's options).
Result<Registry> open_registry();

// Save one direction's cursor through a kept registry connection (connection_pool.h).
Result<void> save_push_cursor(std::string_view project_id, const SyncCursor& cursor);
Result<void> save_pull_cursor(std::string_view project_id, const SyncCursor& cursor);
// The cursors given, in one transaction.
Result<void> save_sync_cursors(std::string_view project_id, const std::optional<SyncCursor>& pull,
                               const std::optional<SyncCursor>& push);

}  // namespace corvanite
