// One command as its topic's rows list it: the signature (name, injected values,
// where it runs, named arguments) and the typed handler, written once, side by side.
// `command` checks the two against each other while the row is compiled, so a handler
// that does not take the declared arguments fails the build at its row. Rows are plain
// values, made at start-up on one thread and then only read.
#pragma once

#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/command_handler.h"
#include "commands/command_signature.h"
#include "commands/reply_type.h"

namespace corvanite {

struct CommandRow {
  CommandSignature spec;
  CommandHandler handler;
  std::string_view reply_type;  // the page's name for the reply's type (see reply_type.h)
};

using CommandRows = std::vector<CommandRow>;

namespace command_binding {

// Never defined: a row whose handler does not fit calls it while being compiled, and
// the compiler reports this name with the row's command.
void the_handler_does_not_take_the_declared_arguments_of(std::string_view command);

// A signature checked, as a constant, against the handler type it is written with.
template <typename Fn>
struct CheckedSignature {
  CommandSignature spec;

  consteval CheckedSignature(std::string_view name, Injected injected, RunsOn runs_on,
                             std::initializer_list<ArgSignature> args)
      : spec(name, injected, runs_on, args) {
    if (!handler_fits<Fn>(spec)) the_handler_does_not_take_the_declared_arguments_of(name);
  }
};

}  // namespace command_binding

// The row of one command: command({name, injected, runs on, {arguments}}, handler).
template <typename Fn>
CommandRow command(std::type_identity_t<command_binding::CheckedSignature<Fn>> checked, Fn fn) {
  return {checked.spec, command_binding::adapt_handler(checked.spec, std::move(fn)),
          reply_type::of<typename command_binding::callable_traits<Fn>::result>};
}

// Short spellings for the rows.
namespace command_spelling {
using namespace arg;
inline constexpr Injected kNone = Injected::None;
inline constexpr Injected kState = Injected::State;
inline constexpr Injected kAppState = Injected::AppAndState;
inline constexpr RunsOn kMain = RunsOn::MainThread;
inline constexpr RunsOn kWorkers = RunsOn::Workers;
inline constexpr RunsOn kTaskQueue = RunsOn::TaskQueue;
}  // namespace command_spelling

}  // namespace corvanite
