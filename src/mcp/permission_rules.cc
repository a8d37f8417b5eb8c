#include "mcp/permission_rules.h"

#include <algorithm>
#include <cctype>

#include "mcp/bash_command.h"
#include "util/text.h"

namespace corvanite {

namespace {

// The words of a rule's command pattern; a pattern the shell could not read is
// taken literally, word by word.
std::vector<std::string> pattern_words(std::string_view pattern) {
  if (auto words = shell_word_texts(pattern)) return std::move(*words);
  std::vector<std::string> words;
  for (std::string_view word : split_white_space(pattern)) words.emplace_back(word);
  return words;
}

// "NAME=value" before the command: the shell sets a variable and runs the next word.
bool is_assignment(const ShellWord& word) {
  const std::size_t equals = word.text.find('=');
  if (equals == 0 || equals == std::string::npos) return false;
  const std::string_view name = std::string_view(word.text).substr(0, equals);
  return !std::isdigit(static_cast<unsigned char>(name.front())) &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
}

// The words of a command against the words of a pattern. Where the outcome is
// unsure (a line that is not one plain command, a word the shell rewrites, leading
// variable assignments) a deny rule matches and an allow rule does not.
bool bash_pattern_matches(std::string_view pattern, const nlohmann::json& tool_input, RuleKind kind) {
  const bool unsure_matches = kind == RuleKind::Deny;
  auto words = split_shell_words(bash_command_of(tool_input));
  if (!words) return unsure_matches;
  auto command = words->begin();
  if (kind == RuleKind::Deny) {
    while (command != words->end() && is_assignment(*command)) ++command;
  }
  const bool is_prefix = pattern.size() >= 2 && pattern.ends_with(":*");
  const std::vector<std::string> wanted = pattern_words(is_prefix ? pattern.substr(0, pattern.size() - 2) : pattern);
  const auto available = static_cast<std::size_t>(words->end() - command);
  if (wanted.empty() ? available != 0 : (is_prefix ? available < wanted.size() : available != wanted.size())) {
    return false;
  }
  for (const std::string& wanted_word : wanted) {
    if (command->expands ? !unsure_matches : command->text != wanted_word) return false;
    ++command;
  }
  return true;
}

bool rule_matches(std::string_view rule, std::string_view tool_name, const nlohmann::json& tool_input,
                  RuleKind kind) {
  if (rule.size() > 5 && rule.starts_with("Bash(") && rule.ends_with(")")) {
    return tool_name == "Bash" && bash_pattern_matches(rule.substr(5, rule.size() - 6), tool_input, kind);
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
                       const nlohmann::json& tool_input, RuleKind kind) {
  for (const std::string& rule : rules) {
    if (rule_matches(rule, tool_name, tool_input, kind)) return true;
  }
  return false;
}

bool is_denied_by_settings(const PermissionLists& lists, std::string_view tool_name,
                           const nlohmann::json& tool_input) {
  return rule_list_matches(lists.deny, tool_name, tool_input, RuleKind::Deny);
}

bool is_allowed_by_settings(const PermissionLists& lists, std::string_view tool_name,
                            const nlohmann::json& tool_input) {
  if (is_denied_by_settings(lists, tool_name, tool_input)) return false;
  return rule_list_matches(lists.allow, tool_name, tool_input, RuleKind::Allow);
}

}  // namespace corvanite
