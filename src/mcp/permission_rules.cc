#include "mcp/permission_rules.h"

#include "mcp/bash_command.h"
#include "util/text.h"

namespace corvanite {

namespace {

bool bash_pattern_matches(std::string_view pattern, const nlohmann::json& tool_input) {
  const std::string full_command = bash_command_of(tool_input);
  const std::string_view command = trim_white_space(full_command);
  if (has_shell_operators(command)) return false;
  if (pattern.size() >= 2 && pattern.ends_with(":*")) {
    const std::string_view prefix = pattern.substr(0, pattern.size() - 2);
    return command == prefix || (command.starts_with(prefix) && command.substr(prefix.size()).starts_with(' '));
  }
  return command == pattern;
}

bool rule_matches(std::string_view rule, std::string_view tool_name, const nlohmann::json& tool_input) {
  if (rule.size() > 5 && rule.starts_with("Bash(") && rule.ends_with(")")) {
    return tool_name == "Bash" && bash_pattern_matches(rule.substr(5, rule.size() - 6), tool_input);
  }
  // Argument patterns of other tools (paths, globs) are not understood: never a pass.
  if (rule.find('(') != std::string_view::npos) return false;
  if (rule.starts_with("mcp__")) {
    return tool_name == rule || (tool_name.starts_with(rule) && tool_name.substr(rule.size()).starts_with("__"));
  }
  return tool_name == rule;
}

}  // namespace

bool rule_list_matches(std::span<const std::string> rules, std::string_view tool_name,
                       const nlohmann::json& tool_input) {
  for (const std::string& rule : rules) {
    if (rule_matches(rule, tool_name, tool_input)) return true;
  }
  return false;
}

bool is_denied_by_settings(const PermissionLists& lists, std::string_view tool_name,
                           const nlohmann::json& tool_input) {
  return rule_list_matches(lists.deny, tool_name, tool_input);
}

bool is_allowed_by_settings(const PermissionLists& lists, std::string_view tool_name,
                            const nlohmann::json& tool_input) {
  if (is_denied_by_settings(lists, tool_name, tool_input)) return false;
  return rule_list_matches(lists.allow, tool_name, tool_input);
}

}  // namespace corvanite
