// How one command is called: its name, the values injected into its handler, where it
// runs, and its named arguments with their keys and kinds in the handler's order.
// Plain constant data; the table of all commands is command_table.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace corvanite {

// The kinds an argument can have. The order matches the alternatives of ArgValue
// (command_args.h), so a kind is also the index of the value it reads into.
enum class ArgKind : std::uint8_t {
  Text,         // a JSON string; required
  OptionalText, // a string; absent or null reads as none
  Flag,         // true or false; required
  OptionalFlag, // true or false; absent or null reads as none
  U16,          // an integer 0..65535; required
  OptionalU8,   // an integer 0..255; absent or null reads as none
  OptionalU32,  // an integer 0..4294967295; absent or null reads as none
  I64,          // a signed 64-bit integer; required
  TextList,     // an array of strings; required
  CodeRef,      // a code reference in its JSON form; required
  Priority,     // a priority name; required
  TaskState,    // a task state name; required
  JsonValue,    // any JSON value, null included; the key itself is required
};

struct ArgSignature {
  std::string_view key;
  ArgKind kind;
};

// The values a handler receives ahead of its named arguments, in this order.
enum class Injected : std::uint8_t {
  None,         // only the named arguments
  State,        // the shared AppState
  AppAndState,  // the application handle, then the shared AppState
};

enum class RunsOn : std::uint8_t {
  MainThread,  // synchronous: runs before the dispatch returns, one at a time
  Workers,     // asynchronous: runs on the worker pool, answers when done
  // Asynchronous, in order: on the worker pool after every earlier call of this kind for
  // the same task (the same project, for a command of no task), answering when done. For
  // the commands that run child programs (git, gh, the agent's version check, the login
  // shell), so that the main thread never waits on one while a task's calls keep their order.
  TaskQueue,
};

inline constexpr std::size_t kMaxCommandArgs = 5;

struct CommandSignature {
  std::string_view name;
  Injected injected = Injected::None;
  RunsOn runs_on = RunsOn::MainThread;
  std::array<ArgSignature, kMaxCommandArgs> arg_storage{};
  std::size_t arg_count = 0;

  constexpr CommandSignature(std::string_view name, Injected injected, RunsOn runs_on,
                        std::initializer_list<ArgSignature> args)
      : name(name), injected(injected), runs_on(runs_on), arg_count(args.size()) {
    std::size_t i = 0;
    for (const ArgSignature& arg : args) arg_storage[i++] = arg;
  }

  constexpr std::span<const ArgSignature> args() const { return {arg_storage.data(), arg_count}; }
};

// Short spellings for the rows of the command table.
namespace arg {
constexpr ArgSignature text(std::string_view key) { return {key, ArgKind::Text}; }
constexpr ArgSignature optional_text(std::string_view key) { return {key, ArgKind::OptionalText}; }
constexpr ArgSignature flag(std::string_view key) { return {key, ArgKind::Flag}; }
constexpr ArgSignature optional_flag(std::string_view key) { return {key, ArgKind::OptionalFlag}; }
constexpr ArgSignature u16(std::string_view key) { return {key, ArgKind::U16}; }
constexpr ArgSignature optional_u8(std::string_view key) { return {key, ArgKind::OptionalU8}; }
constexpr ArgSignature optional_u32(std::string_view key) { return {key, ArgKind::OptionalU32}; }
constexpr ArgSignature i64(std::string_view key) { return {key, ArgKind::I64}; }
constexpr ArgSignature text_list(std::string_view key) { return {key, ArgKind::TextList}; }
constexpr ArgSignature code_ref(std::string_view key) { return {key, ArgKind::CodeRef}; }
constexpr ArgSignature priority(std::string_view key) { return {key, ArgKind::Priority}; }
constexpr ArgSignature task_state(std::string_view key) { return {key, ArgKind::TaskState}; }
constexpr ArgSignature json_value(std::string_view key) { return {key, ArgKind::JsonValue}; }
}  // namespace arg

}  // namespace corvanite
