/*
 * Picks a terminal program and starts it detached, either on a script or in a folder. Both entry
 * points get a TerminalProgram from terminal_program, which prefers the project's setting and
 * searches for a desktop terminal only without one. They differ in what they pass to start: the
 * execute words with the script, or no arguments and a working folder.
 */
#include "agent/external_terminal.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "agent/discovery.h"
#include "platform/process.h"

namespace corvanite {
namespace {

struct TerminalProgram {
  std::string program;
  std::vector<std::string> execute_words;  // what comes before a script it should run
};

// The desktop's own terminal, in order of preference, with how each runs a program.
Result<TerminalProgram> desktop_terminal() {
  const struct {
    std::string_view name;
    std::string_view execute_word;
  } known[] = {{"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"}, {"xterm", "-e"}};
  for (const auto& terminal : known) {
    if (const auto path = resolve_cli_path(terminal.name)) {
      // The first name that resolves ends the search, and its execute word travels with it because
      // the terminals differ: gnome-terminal takes "--", the others "-e".
      return TerminalProgram{path->string(), {std::string(terminal.execute_word)}};
    }
  }
  return std::unexpected(Error::io(
      "no terminal program found (x-terminal-emulator, gnome-terminal, konsole or xterm); set the project's "
      "terminal application"));
}

Result<TerminalProgram> terminal_program(const std::optional<std::string>& terminal_app) {
  if (terminal_app) return TerminalProgram{*terminal_app, {}};
  return desktop_terminal();
}

Result<void> start(const std::string& program, const std::vector<std::string>& arguments,
                   const std::optional<std::filesystem::path>& folder) {
  const auto started = start_detached(program, arguments, folder);
  if (!started) return std::unexpected(Error::io(started.error().message));
  return {};
}

}  // namespace

Result<void> launch_terminal(const std::string& script, const std::optional<std::string>& terminal_app) {
  TerminalProgram terminal = CORVANITE_TRY(terminal_program(terminal_app));
  // The script comes after the execute words, so xterm receives "-e" and then the script.
  terminal.execute_words.push_back(script);
  return start(terminal.program, terminal.execute_words, std::nullopt);
}

Result<void> open_terminal_in(const std::string& folder, const std::optional<std::string>& terminal_app) {
  const TerminalProgram terminal = CORVANITE_TRY(terminal_program(terminal_app));
  // The execute words are left out on purpose: they announce a program to run, and none follows
  // here.
  return start(terminal.program, {}, std::filesystem::path(folder));
}

}  // namespace corvanite
