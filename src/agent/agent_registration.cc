#include "agent/agent_registration.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "model/json_parse.h"
#include "util/file_io.h"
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

void add_rules_of(const fs::path& settings_file, PermissionLists& rules) {
  const auto text = read_whole_file(settings_file);
  if (!text) return;
  const nlohmann::json document = parse_json_value(*text).value_or(nullptr);
  if (!document.is_object()) return;
  const auto permissions = document.find("permissions");
  if (permissions == document.end() || !permissions->is_object()) return;
  add_string_list(*permissions, "allow", rules.allow);
  add_string_list(*permissions, "deny", rules.deny);
}

}  // namespace

PermissionLists collect_permission_lists(const std::vector<std::string>& folders) {
  PermissionLists rules;
  if (const auto home = home_dir()) add_rules_of(*home / ".claude" / "settings.json", rules);
  for (const std::string& folder : folders) {
    add_rules_of(fs::path(folder) / ".claude" / "settings.json", rules);
    add_rules_of(fs::path(folder) / ".claude" / "settings.local.json", rules);
  }
  return rules;
}

void register_agent_session(McpServerState& mcp, const std::string& token, McpSession session,
                            const std::string& working_dir, const std::vector<std::string>& add_dirs) {
  const std::string task_id = session.task_id;
  register_session_token(mcp, token, std::move(session));
  std::vector<std::string> folders{working_dir};
  folders.insert(folders.end(), add_dirs.begin(), add_dirs.end());
  register_permission_lists(mcp, task_id, collect_permission_lists(folders));
}

}  // namespace corvanite
