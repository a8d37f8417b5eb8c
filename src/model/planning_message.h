// PlanningMessage: one message of a task's planning conversation. A conversation
// is kept as a pretty JSON array in the task's planning file and returned to the
// front end compact. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_error.h"

namespace corvanite {

struct PlanningMessage {
  std::string role;  // "user" or "assistant"; any other text is kept as it is
  std::string text;
  std::int64_t at = 0;  // milliseconds since the epoch

  bool operator==(const PlanningMessage&) const = default;
};

// Reads one complete JSON text holding an array of messages.
std::expected<std::vector<PlanningMessage>, JsonError> read_planning_messages(std::string_view text);

std::string planning_messages_to_json(std::span<const PlanningMessage> messages);
// The planning file's layout: two-space indentation, no final line break.
std::string planning_messages_to_pretty_json(std::span<const PlanningMessage> messages);

}  // namespace corvanite
