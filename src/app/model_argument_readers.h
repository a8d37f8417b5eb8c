// The three argument kinds whose values are model types (TaskState, Priority, CodeRef),
// read from the parsed arguments by the model's value readers. This pair is the only
// place the command surface touches those readers; the error text is the reader's
// display text. Safe from any thread.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace corvanite {

// PLACEHOLDER until the model's types are merged: stand-ins so that argument values
// can hold them. Replace these three with the model's headers.
enum class TaskState {};
enum class Priority {};
struct CodeRef {};

std::expected<TaskState, std::string> read_task_state_argument(const nlohmann::json& value);
std::expected<Priority, std::string> read_priority_argument(const nlohmann::json& value);
std::expected<CodeRef, std::string> read_code_ref_argument(const nlohmann::json& value);

}  // namespace corvanite
