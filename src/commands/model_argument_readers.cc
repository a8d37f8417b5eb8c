/*
 * Wraps the model's value readers so that a failure comes back as plain text instead of a
 * JsonError.
 */
#include "commands/model_argument_readers.h"

namespace corvanite {

namespace {

// Shared by the three readers, which differ only in T; a good value is moved out, not copied.
template <typename T>
std::expected<T, std::string> with_display_text(std::expected<T, JsonError> read) {
  if (!read) return std::unexpected(read.error().display());
  return std::move(read).value();
}

}  // namespace

std::expected<TaskState, std::string> read_task_state_argument(const nlohmann::json& value) {
  return with_display_text(task_state_from_value(value));
}

std::expected<Priority, std::string> read_priority_argument(const nlohmann::json& value) {
  return with_display_text(priority_from_value(value));
}

std::expected<CodeRef, std::string> read_code_ref_argument(const nlohmann::json& value) {
  return with_display_text(code_ref_from_value(value));
}

}  // namespace corvanite
