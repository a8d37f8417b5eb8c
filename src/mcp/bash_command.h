// What the permission checks read of an agent's Bash tool call: its command line,
// and whether that line chains, pipes, redirects or substitutes (so that a rule for
// one harmless command cannot pass a second one riding along).
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanite {

// The "command" member of the tool input when it is a string, else the empty text.
std::string bash_command_of(const nlohmann::json& tool_input);

// Whether the command holds any of < > ; & | $ ` or a line feed.
bool has_shell_operators(std::string_view command);

}  // namespace corvanite
