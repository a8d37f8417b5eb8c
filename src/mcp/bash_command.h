// What the permission checks read of an agent's Bash tool call: its command line,
// whether that line chains, pipes, redirects or substitutes (so that a rule for one
// harmless command cannot pass a second one riding along), and the words the shell
// will hand the program once it has removed quotes and backslashes, so that every
// check sees what runs rather than how it was spelled.
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvanite {

// The "command" member of the tool input when it is a string, else the empty text.
std::string bash_command_of(const nlohmann::json& tool_input);

// Whether the command holds any of < > ; & | $ ` or a line feed.
bool has_shell_operators(std::string_view command);

// One word of a command line after the shell's quote removal.
struct ShellWord {
  std::string text;
  // The shell would rewrite it before the program sees it: an unquoted glob
  // character (* ? [), a leading "~" (also after an unquoted "=" or ":"), or an
  // unquoted brace pair, so `text` is not what runs.
  bool expands = false;
  bool operator==(const ShellWord&) const = default;
};

// The words of a command line as the shell splits them: runs separated by unquoted
// spaces and tabs, with single quotes, double quotes and backslashes removed as the
// shell removes them, and an unquoted "#" at the start of a word ending the line.
// None when the line cannot be read as one plain command: it has shell operators
// (has_shell_operators), an unquoted parenthesis, an unterminated quote or a
// trailing backslash. The line is trimmed of white space at both ends first.
std::optional<std::vector<ShellWord>> split_shell_words(std::string_view command);

// The words of the line as plain texts, the same as above without the marks.
std::optional<std::vector<std::string>> shell_word_texts(std::string_view command);

}  // namespace corvanite
