// Taking an agent session out into the user's own terminal: the words of the agent
// command that resumes the session there, still reaching the application's MCP
// server with a fresh token, and the small launcher script that the terminal runs.
// The script removes itself, restores the user's login-shell environment, changes
// into the session's folder and runs the command. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "util/error.h"
#include "util/shell_quote.h"

namespace corvanite {

// The agent path, then "--model", each "--add-dir", the MCP configuration file, the
// six allowed-tools words, "--resume" and the session id, and "--" with a non-empty
// prompt.
std::vector<std::string> popout_command_line(const std::filesystem::path& claude, std::string_view session_id,
                                             const std::vector<std::string>& add_dirs,
                                             const std::optional<std::string>& model,
                                             const std::filesystem::path& mcp_config,
                                             const std::optional<std::string>& prompt);

// The launcher script's text: "#!/bin/sh", the self-removal, one export per pair
// whose name the shell accepts, the cd (ending the script when the folder is gone)
// and the exec line; with `launch_files`, the command runs instead of replacing the
// shell, and the folder is removed when it has ended, with its exit status kept.
std::string popout_script_text(const EnvironmentPairs& environment, std::string_view working_dir,
                               const std::vector<std::string>& words,
                               const std::optional<std::filesystem::path>& launch_files = std::nullopt);

// Writes the script as corvanite-popout-<task id>.command in the launch's private
// folder `launch_files` (of a random name, for the user alone), which the script
// removes once its agent has ended: nobody else can have taken or swapped that
// name. Readable and runnable by the user alone (it holds the login-shell
// environment); "io error: {}" naming the script's path on failure.
Result<std::filesystem::path> write_popout_script(std::string_view task_id,
                                                  const std::filesystem::path& launch_files,
                                                  std::string_view working_dir,
                                                  const std::vector<std::string>& words);

}  // namespace corvanite
