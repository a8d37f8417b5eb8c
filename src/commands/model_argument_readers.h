// The three argument kinds whose values are model types (TaskState, Priority, CodeRef),
// read from the parsed arguments by the model's value readers. This pair is the only
// place the command surface touches those readers; the error text is the reader's
// display text. Safe from any thread.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "model/code_ref.h"
#include "model/enums.h"

namespace corvanite {

std::expected<TaskState, std::string> read_task_state_argument(const nlohmann::json& value);
std::expected<Priority, std::string> read_priority_argument(const nlohmann::json& value);
std::expected<CodeRef, std::string> read_code_ref_argument(const nlohmann::json& value);

}  // namespace corvanite
