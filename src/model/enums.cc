/*
 * Converts the model's enums to and from JSON values, using the shared value-tree reader one way
 * and the wire-name tables the other.
 */
#include "model/enums.h"

#include "model/json_fields.h"

namespace corvanite {

std::expected<TaskState, JsonError> task_state_from_value(const nlohmann::json& value) {
  return json_detail::read_value_tree<TaskState>(value);
}

std::expected<Priority, JsonError> priority_from_value(const nlohmann::json& value) {
  return json_detail::read_value_tree<Priority>(value);
}

// InProgress has the value 3, so it becomes "in_progress".
nlohmann::json task_state_to_value(TaskState state) { return std::string(wire_name(state)); }
nlohmann::json priority_to_value(Priority priority) { return std::string(wire_name(priority)); }
nlohmann::json tool_call_decision_to_value(ToolCallDecision decision) { return std::string(wire_name(decision)); }

}  // namespace corvanite
