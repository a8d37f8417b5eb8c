#include "agent/agent_registration.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "model/json_parse.h"
#include "util/home_dir.h"
#include "util/untrusted_file.h"
#include "util/utf8.h"
#include "util/warning_line.h"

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

// Settings files hold a few lists of rules (a long list runs to some tens of KiB); one
// larger than this is none the user or the agent wrote by hand. A launch reads a few
// of them, some on the main thread, so what one launch reads in all is bounded too:
// parsing that much takes a few milliseconds.
constexpr std::size_t kSettingsFileBytes = 256 * 1024;
constexpr std::size_t kSettingsLaunchBytes = 512 * 1024;

void add_rules_of(const std::optional<std::string>& text, SettingsOwner owner, PermissionLists& rules) {
  if (!text) return;
  const nlohmann::json document = parse_json_value(*text).value_or(nullptr);
  if (!document.is_object()) return;
  const auto permissions = document.find("permissions");
  if (permissions == document.end() || !permissions->is_object()) return;
  if (owner == SettingsOwner::User) add_string_list(*permissions, "allow", rules.allow);
  add_string_list(*permissions, "deny", rules.deny);
}

// The settings files of one launch, read as data within the launch's bound; what is
// passed over is said in `left_out`. The repository's and the home folder's files
// are read as the worktree's are, no link followed beneath the folder that holds
// them: an agent commits what the repository holds (and planning runs work in it),
// so a link there may lead to a file of its own whose allow rules would count as the
// user's.
class SettingsReader {
 public:
  explicit SettingsReader(std::vector<std::string>* left_out) : left_out_(left_out) {}

  // The text of the file at the place; none when it is missing or passed over.
  std::optional<std::string> text(const UntrustedPath& place) {
    if (read_ >= kSettingsLaunchBytes) {
      if (untrusted_entry_exists(place)) {
        note(sanitize_utf8(place.full().string()) + " was not read: the launch had read " + std::to_string(read_) +
             " bytes of settings");
      }
      return std::nullopt;
    }
    auto text = read_untrusted_file(place, std::min(kSettingsFileBytes, kSettingsLaunchBytes - read_));
    if (!text) {
      if (text.error().reason != FileRefusal::Reason::Missing) note(text.error().message + ": its rules were left out");
      return std::nullopt;
    }
    read_ += text->size();
    return std::move(*text);
  }

 private:
  void note(std::string line) {
    if (left_out_ != nullptr) left_out_->push_back(std::move(line));
  }

  std::vector<std::string>* left_out_;
  std::size_t read_ = 0;
};

void add_rules_of_folder(const std::string& folder, SettingsOwner owner, PermissionLists& rules,
                         SettingsReader& settings) {
  const fs::path path(folder);
  for (const char* name : {"settings.json", "settings.local.json"}) {
    // A folder the agent works in is reached from the folder that holds it (its
    // task's workspace, the program's).
    const UntrustedPath place = owner == SettingsOwner::User
                                    ? UntrustedPath{path, fs::path(".claude") / name}
                                    : UntrustedPath{path.parent_path(), path.filename() / ".claude" / name};
    add_rules_of(settings.text(place), owner, rules);
  }
}

void sort_unique(std::vector<std::string>& rules) {
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
}

}  // namespace

PermissionLists collect_permission_lists(const std::vector<std::string>& user_folders,
                                         const std::vector<std::string>& agent_folders,
                                         std::vector<std::string>* left_out) {
  PermissionLists rules;
  SettingsReader settings(left_out);
  if (const auto home = home_dir()) {
    add_rules_of(settings.text({*home / ".claude", "settings.json"}), SettingsOwner::User, rules);
  }
  for (const std::string& folder : user_folders) add_rules_of_folder(folder, SettingsOwner::User, rules, settings);
  for (const std::string& folder : agent_folders) {
    // A folder the user keeps that the agent works in too (a planning run's) counted in full already.
    if (std::ranges::find(user_folders, folder) != user_folders.end()) continue;
    add_rules_of_folder(folder, SettingsOwner::Agent, rules, settings);
  }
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
  std::vector<std::string> left_out;
  register_permission_lists(mcp, task_id, collect_permission_lists(repo_folders, launch_folders, &left_out));
  for (const std::string& line : left_out) write_warning_line("agent settings warning (task " + task_id + "): " + line);
}

}  // namespace corvanite
