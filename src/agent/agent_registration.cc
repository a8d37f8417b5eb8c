#include "agent/agent_registration.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "model/json_parse.h"
#include "util/file_io.h"
#include "util/untrusted_file.h"
#include "util/home_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

void add_string_list(const nlohmann::json& permissions, const char* key, std::vector<std::string>& into) {
  const auto list = permissions.find(key);
  if (list == permissions.end() || !list->is_array()) return;
  for (const auto& rule : *list) {
    if (rule.is_string()) into.push_back(rule.get<std::string>());
  }
}

// Which lists of a settings file count: all of a file the user keeps, only the deny
// list of one the agent could have written.
enum class SettingsOwner { User, Agent };

// Settings files hold a few lists of rules; one larger than this is none the user or
// the agent wrote by hand.
constexpr std::size_t kSettingsFileBytes = 1024 * 1024;

void add_rules_of(const std::optional<std::string>& text, SettingsOwner owner, PermissionLists& rules) {
  if (!text) return;
  const nlohmann::json document = parse_json_value(*text).value_or(nullptr);
  if (!document.is_object()) return;
  const auto permissions = document.find("permissions");
  if (permissions == document.end() || !permissions->is_object()) return;
  if (owner == SettingsOwner::User) add_string_list(*permissions, "allow", rules.allow);
  add_string_list(*permissions, "deny", rules.deny);
}

// A file the user keeps, which may be a link into their own dotfiles.
std::optional<std::string> user_settings_text(const fs::path& settings_file) {
  // A pipe or a device put there in place of the file would hold the launch forever.
  std::error_code error;
  if (!fs::is_regular_file(settings_file, error)) return std::nullopt;
  auto text = read_whole_file(settings_file);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// A file in a folder the agent works in, read as data from the folder that holds
// that folder (its task's workspace, the program's): no link followed on the way,
// no pipe waited on.
std::optional<std::string> agent_settings_text(const fs::path& folder, std::string_view name) {
  auto text = read_untrusted_file({folder.parent_path(), folder.filename() / ".claude" / name}, kSettingsFileBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

void add_rules_of_folder(const std::string& folder, SettingsOwner owner, PermissionLists& rules) {
  for (const char* name : {"settings.json", "settings.local.json"}) {
    add_rules_of(owner == SettingsOwner::User ? user_settings_text(fs::path(folder) / ".claude" / name)
                                              : agent_settings_text(folder, name),
                 owner, rules);
  }
}

void sort_unique(std::vector<std::string>& rules) {
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
}

}  // namespace

PermissionLists collect_permission_lists(const std::vector<std::string>& user_folders,
                                         const std::vector<std::string>& agent_folders) {
  PermissionLists rules;
  if (const auto home = home_dir()) {
    add_rules_of(user_settings_text(*home / ".claude" / "settings.json"), SettingsOwner::User, rules);
  }
  for (const std::string& folder : user_folders) add_rules_of_folder(folder, SettingsOwner::User, rules);
  for (const std::string& folder : agent_folders) add_rules_of_folder(folder, SettingsOwner::Agent, rules);
  sort_unique(rules.allow);
  sort_unique(rules.deny);
  return rules;
}

void register_agent_session(McpServerState& mcp, const std::string& token, McpSession session,
                            const std::vector<std::string>& repo_folders, const std::string& working_dir,
                            const std::vector<std::string>& add_dirs) {
  const std::string task_id = session.task_id;
  register_session_token(mcp, token, std::move(session));
  std::vector<std::string> launch_folders{working_dir};
  launch_folders.insert(launch_folders.end(), add_dirs.begin(), add_dirs.end());
  register_permission_lists(mcp, task_id, collect_permission_lists(repo_folders, launch_folders));
}

}  // namespace corvanite
