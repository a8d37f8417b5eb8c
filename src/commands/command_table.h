// The commands the page can call: the signatures of the topics' rows (see
// all_command_rows.h), and a CommandTable that pairs each with its handler. A command
// whose handler is not in a table answers "command {name} is not available in this
// build". A table is filled once at start-up and only read afterwards, from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command_handler.h"
#include "commands/command_signature.h"

namespace corvanite {

// Every command, in the order of the gathered rows. Made on first use; the
// signatures stay in place for the life of the program.
std::span<const CommandSignature> command_signatures();

struct CommandEntry {
  const CommandSignature* spec;
  CommandHandler handler;
  bool built = false;  // false while the handler only answers that it is not available
};

class CommandTable {
 public:
  // Every command of command_signatures(), each answering that it is not available.
  CommandTable();

  // The command of exactly this name (case-sensitive), or null. Allocates nothing.
  const CommandEntry* find(std::string_view name) const;

  // Replaces a command's handler. Naming a command that does not exist is a wiring
  // defect: reported on standard error, and the program stops. (A name listed twice
  // stops the program when the table is made.)
  void set_handler(std::string_view name, CommandHandler handler);

  // Binds a typed handler, checked when it is bound (see bind_handler), to the command
  // of that name: how tests put handlers of their own in place.
  template <typename Fn>
  void bind(std::string_view name, Fn fn) {
    set_handler(name, bind_handler(*entry(name).spec, std::move(fn)));
  }

  std::span<const CommandEntry> entries() const { return entries_; }

 private:
  CommandEntry& entry(std::string_view name);

  std::vector<CommandEntry> entries_;
  std::unordered_map<std::string_view, std::size_t> by_name_;  // views into the specs
};

// The answer of a command whose handler is not part of this build.
std::string command_not_available_message(std::string_view name);

// The answer to a name that is no command.
std::string command_not_found_message(std::string_view name);

// The table with every handler of this build, from the rows (see all_command_rows.h).
CommandTable make_command_table();

}  // namespace corvanite
