// PLACEHOLDER until the model's value readers are merged. Each call answers an error
// that names the missing reader; none pretends to have read a value. With the model in
// place each body becomes, for example:
//   return task_state_from_value(value).transform_error(
//       [](const JsonError& error) { return error.display(); });
#include "app/model_argument_readers.h"

namespace corvanite {

namespace {

std::string missing_reader(const char* reader) {
  return std::string(reader) + " is not available in this build";
}

}  // namespace

std::expected<TaskState, std::string> read_task_state_argument(const nlohmann::json& /*value*/) {
  return std::unexpected(missing_reader("task_state_from_value"));
}

std::expected<Priority, std::string> read_priority_argument(const nlohmann::json& /*value*/) {
  return std::unexpected(missing_reader("priority_from_value"));
}

std::expected<CodeRef, std::string> read_code_ref_argument(const nlohmann::json& /*value*/) {
  return std::unexpected(missing_reader("code_ref_from_value"));
}

}  // namespace corvanite
