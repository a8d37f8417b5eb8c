#include "model/enums.h"

#include <nlohmann/json.hpp>

namespace corvanite {

nlohmann::json task_state_to_value(TaskState state) { return std::string(wire_name(state)); }
nlohmann::json priority_to_value(Priority priority) { return std::string(wire_name(priority)); }
nlohmann::json tool_call_decision_to_value(ToolCallDecision decision) { return std::string(wire_name(decision)); }

}  // namespace corvanite
