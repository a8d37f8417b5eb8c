/*
 * Gathers the commands' signatures once and builds tables that find an entry by name through an
 * index. A new table answers every command with the not-available message, and make_command_table
 * then puts the rows' handlers in place of those answers. It gathers the rows again for this, so a
 * name that was not among the signatures stops the program in set_handler.
 */
#include "commands/command_table.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "commands/all_command_rows.h"

namespace corvanite {

namespace {

[[noreturn]] void wiring_defect(std::string_view what, std::string_view name) {
  std::fprintf(stderr, "command table: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace

std::span<const CommandSignature> command_signatures() {
  // Initialised once, even when first calls coincide, and not changed afterwards, so the spec
  // pointers held by every table's entries stay valid.
  static const std::vector<CommandSignature> specs = [] {
    std::vector<CommandSignature> gathered;
    for (const CommandRow& row : all_command_rows()) gathered.push_back(row.spec);
    return gathered;
  }();
  return specs;
}

std::string command_not_available_message(std::string_view name) {
  return "command " + std::string(name) + " is not available in this build";
}

std::string command_not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

CommandTable::CommandTable() {
  const std::span<const CommandSignature> specs = command_signatures();
  entries_.reserve(specs.size());
  by_name_.reserve(specs.size());
  for (const CommandSignature& spec : specs) {
    const std::string_view name = spec.name;
    entries_.push_back({&spec, [name](CommandCall&) -> CommandOutcome {
                          return std::unexpected(command_not_available_message(name));
                        }});
    // The index is that of the entry just added, 0 for the first command. emplace refuses a name
    // already present, whose second entry no lookup would reach.
    if (!by_name_.emplace(name, entries_.size() - 1).second) wiring_defect("command listed twice", name);
  }
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &entries_[found->second];
}

CommandEntry& CommandTable::entry(std::string_view name) {
  const auto found = by_name_.find(name);
  if (found == by_name_.end()) wiring_defect("no such command", name);
  return entries_[found->second];
}

void CommandTable::set_handler(std::string_view name, CommandHandler handler) {
  CommandEntry& command = entry(name);
  command.handler = std::move(handler);
  command.built = true;
}

CommandTable make_command_table() {
  CommandTable table;
  for (CommandRow& row : all_command_rows()) table.set_handler(row.spec.name, std::move(row.handler));
  return table;
}

}  // namespace corvanite
