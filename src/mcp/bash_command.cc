#include "mcp/bash_command.h"

namespace corvanite {

std::string bash_command_of(const nlohmann::json& tool_input) {
  if (!tool_input.is_object()) return {};
  const auto command = tool_input.find("command");
  if (command == tool_input.end() || !command->is_string()) return {};
  return command->get<std::string>();
}

bool has_shell_operators(std::string_view command) {
  return command.find_first_of("<>;&|$`\n") != std::string_view::npos;
}

}  // namespace corvanite
