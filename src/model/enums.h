// The model's enumerations and their wire names (the JSON strings that stand for
// them in every form, in the stores and towards the front end and the sync
// server). Constant tables and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "model/json_error.h"

namespace corvanite {

// The state of a task on the board, in board order.
enum class TaskState : std::uint8_t {
  Backlog,
  Todo,
  Planning,
  InProgress,
  InReview,
  ChangesRequested,
  NeedsAttention,
  Done,
  Canceled,
};

enum class Priority : std::uint8_t { None, Low, Medium, High, Urgent };

// What a comment is when it is not an ordinary one.
enum class CommentKind : std::uint8_t { Question, Answer };

// How an agent's tool call was settled.
enum class ToolCallDecision : std::uint8_t { AutoAccepted, UserAccepted, Denied };

// Who caused an event (see Actor).
enum class ActorKind : std::uint8_t { User, Agent, System };

// The wire names of each enumeration, indexed by the value, and the page's name of
// the enumeration's type.
template <class E>
struct EnumNames;

template <>
struct EnumNames<TaskState> {
  static constexpr std::string_view type_name = "TaskState";
  static constexpr std::array<std::string_view, 9> names = {
      "backlog", "todo", "planning", "in_progress", "in_review",
      "changes_requested", "needs_attention", "done", "canceled"};
};
template <>
struct EnumNames<Priority> {
  static constexpr std::string_view type_name = "Priority";
  static constexpr std::array<std::string_view, 5> names = {"none", "low", "medium", "high", "urgent"};
};
template <>
struct EnumNames<CommentKind> {
  static constexpr std::string_view type_name = "CommentKind";
  static constexpr std::array<std::string_view, 2> names = {"question", "answer"};
};
template <>
struct EnumNames<ToolCallDecision> {
  static constexpr std::string_view type_name = "ToolCallDecision";
  static constexpr std::array<std::string_view, 3> names = {"auto_accepted", "user_accepted", "denied"};
};
template <>
struct EnumNames<ActorKind> {
  static constexpr std::string_view type_name = "ActorKind";
  static constexpr std::array<std::string_view, 3> names = {"user", "agent", "system"};
};

template <class E>
concept WireEnum = requires { EnumNames<E>::names; };

template <WireEnum E>
constexpr std::string_view wire_name(E value) {
  return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The value whose wire name is exactly `name` (case-sensitive), if any.
template <WireEnum E>
constexpr std::optional<E> enum_from_wire_name(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

constexpr std::string_view task_state_name(TaskState state) { return wire_name(state); }
constexpr std::string_view priority_name(Priority priority) { return wire_name(priority); }
constexpr std::string_view comment_kind_name(CommentKind kind) { return wire_name(kind); }
constexpr std::string_view tool_call_decision_name(ToolCallDecision decision) { return wire_name(decision); }
constexpr std::string_view actor_kind_name(ActorKind kind) { return wire_name(kind); }

constexpr std::optional<TaskState> task_state_from_name(std::string_view name) {
  return enum_from_wire_name<TaskState>(name);
}
constexpr std::optional<Priority> priority_from_name(std::string_view name) {
  return enum_from_wire_name<Priority>(name);
}
constexpr std::optional<CommentKind> comment_kind_from_name(std::string_view name) {
  return enum_from_wire_name<CommentKind>(name);
}
constexpr std::optional<ToolCallDecision> tool_call_decision_from_name(std::string_view name) {
  return enum_from_wire_name<ToolCallDecision>(name);
}
constexpr std::optional<ActorKind> actor_kind_from_name(std::string_view name) {
  return enum_from_wire_name<ActorKind>(name);
}

// Value reading of command arguments: the wire name as a string, or the key form
// {"name": null}; errors carry no position.
std::expected<TaskState, JsonError> task_state_from_value(const nlohmann::json& value);
std::expected<Priority, JsonError> priority_from_value(const nlohmann::json& value);

// The JSON value form: a string holding the wire name.
nlohmann::json task_state_to_value(TaskState state);
nlohmann::json priority_to_value(Priority priority);
nlohmann::json tool_call_decision_to_value(ToolCallDecision decision);

}  // namespace corvanite
