#include "agent/popout.h"

#include <algorithm>

#include "agent/agent_tool_access.h"
#include "agent/discovery.h"
#include "store/data_dir.h"
#include "util/file_io.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// Read, write and run for the user alone: the script carries the user's environment.
constexpr unsigned kScriptMode = 0700;

// A name the shell can export. Others (such as exported bash functions, "BASH_FUNC_f%%")
// would stop the script at its export line, before the agent starts; they are left out.
bool is_shell_variable_name(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

std::vector<std::string> popout_command_line(const fs::path& claude, std::string_view session_id,
                                             const std::vector<std::string>& add_dirs,
                                             const std::optional<std::string>& model, const fs::path& mcp_config,
                                             const std::optional<std::string>& prompt) {
  std::vector<std::string> words{sanitize_utf8(claude.string())};
  if (model) words.insert(words.end(), {"--model", *model});
  for (const std::string& folder : add_dirs) words.insert(words.end(), {"--add-dir", folder});
  words.insert(words.end(), {"--mcp-config", sanitize_utf8(mcp_config.string()), "--allowedTools"});
  for (std::string& word : allowed_tool_words()) words.push_back(std::move(word));
  words.insert(words.end(), {"--resume", std::string(session_id)});
  if (prompt && !prompt->empty()) words.insert(words.end(), {"--", *prompt});
  return words;
}

std::string popout_script_text(const EnvironmentPairs& environment, std::string_view working_dir,
                               const std::vector<std::string>& words, const std::optional<fs::path>& launch_files) {
  std::string text = "#!/bin/sh\nrm -f -- \"$0\"\n";
  for (const auto& [name, value] : environment) {
    if (is_shell_variable_name(name)) text += "export " + name + "=" + shell_single_quote(value) + "\n";
  }
  std::string command;
  for (const std::string& word : shell_single_quote(words)) command += " " + word;
  if (!launch_files) return text + "cd " + shell_single_quote(working_dir) + " || exit 1\nexec" + command + "\n";
  // The files hold the session's token: they go as soon as the agent has ended, and
  // also when it cannot start because its folder is gone.
  const std::string remove_files = "rm -rf -- " + shell_single_quote(sanitize_utf8(launch_files->string()));
  text += "cd " + shell_single_quote(working_dir) + " || { " + remove_files + "; exit 1; }\n";
  text += command.substr(1) + "\nstatus=$?\n" + remove_files + "\n";
  return text + "exit \"$status\"\n";
}

Result<fs::path> write_popout_script(std::string_view task_id, const fs::path& launch_files,
                                     std::string_view working_dir, const std::vector<std::string>& words) {
  // The task id becomes one file name: nothing that could climb out of the folder.
  if (!is_plain_path_component(task_id)) return std::unexpected(invalid_path_component(task_id));
  const fs::path path = launch_files / ("corvanite-popout-" + std::string(task_id) + ".command");
  const auto written =
      write_file_atomically(path, popout_script_text(login_env(), working_dir, words, launch_files), kScriptMode);
  if (!written) {
    return std::unexpected(Error::io("cannot write the pop-out script " + sanitize_utf8(path.string()) + ": " +
                                     written.error().detail()));
  }
  return path;
}

}  // namespace corvanite
