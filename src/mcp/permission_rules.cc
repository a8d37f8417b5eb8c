#include "mcp/permission_rules.h"

#include <algorithm>
#include <cctype>
#include <set>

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

// An allow pattern against the command's words, word by word: a word the shell
// rewrites never matches.
bool allow_words_match(std::span<const ShellWord> words, std::span<const std::string> wanted, bool is_prefix) {
  if (wanted.empty() ? !words.empty() : (is_prefix ? words.size() < wanted.size() : words.size() != wanted.size())) {
    return false;
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (words[i].expands || words[i].text != wanted[i]) return false;
  }
  return true;
}

// A command as a deny rule reads it: the program and its other words that are not
// options, in order, and the options as a set, short ones letter by letter (so "-rf",
// "-fr" and "-r -f" are one and the same) and long ones whole, wherever they stand.
struct DenyReading {
  std::vector<std::string> words;
  std::set<std::string> options;
  // From a word the shell rewrites on, the words are unknown: a glob or a brace may
  // become any number of words, options among them.
  bool rest_unknown = false;
};

void add_word(DenyReading& reading, const std::string& word) {
  const bool option = !reading.words.empty() && word.size() > 1 && word.front() == '-';
  if (!option) {
    reading.words.push_back(word);
  } else if (word[1] == '-') {
    reading.options.insert(word);
  } else {
    for (char letter : std::string_view(word).substr(1)) reading.options.insert(std::string{'-', letter});
  }
}

DenyReading read_for_deny(std::span<const ShellWord> words) {
  DenyReading reading;
  for (const ShellWord& word : words) {
    if (word.expands) {
      reading.rest_unknown = true;
      break;
    }
    add_word(reading, word.text);
  }
  return reading;
}

// A deny pattern against the command: the pattern's words that are not options
// begin (or, without ":*", are) the command's, and the command has every option of
// the pattern. What the command leaves unknown may hold whatever is still missing.
bool deny_words_match(std::span<const ShellWord> words, std::span<const std::string> wanted, bool is_prefix) {
  if (wanted.empty()) return words.empty();
  DenyReading pattern;
  for (const std::string& word : wanted) add_word(pattern, word);
  const DenyReading command = read_for_deny(words);
  const std::size_t common = std::min(command.words.size(), pattern.words.size());
  if (!std::equal(pattern.words.begin(), pattern.words.begin() + static_cast<std::ptrdiff_t>(common),
                  command.words.begin())) {
    return false;
  }
  if (!is_prefix && command.words.size() > pattern.words.size()) return false;
  if (command.rest_unknown) return true;
  if (command.words.size() < pattern.words.size()) return false;
  return std::includes(command.options.begin(), command.options.end(), pattern.options.begin(),
                       pattern.options.end());
}

// The words of a command against the words of a pattern. Where the outcome is
// unsure (a line that is not one plain command, a word the shell rewrites, leading
// variable assignments) a deny rule matches and an allow rule does not.
bool bash_pattern_matches(std::string_view pattern, const nlohmann::json& tool_input, RuleKind kind) {
  const auto words = split_shell_words(bash_command_of(tool_input));
  if (!words) return kind == RuleKind::Deny;
  const bool is_prefix = pattern.size() >= 2 && pattern.ends_with(":*");
  const std::vector<std::string> wanted = pattern_words(is_prefix ? pattern.substr(0, pattern.size() - 2) : pattern);
  std::span<const ShellWord> command(*words);
  if (kind == RuleKind::Allow) return allow_words_match(command, wanted, is_prefix);
  while (!command.empty() && is_assignment(command.front())) command = command.subspan(1);
  return deny_words_match(command, wanted, is_prefix);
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
