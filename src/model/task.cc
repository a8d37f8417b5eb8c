#include "model/task.h"

#include "model/record_shapes.h"

namespace corvanite {

std::expected<Task, JsonError> read_task(std::string_view text) { return json_detail::read_document<Task>(text); }

void write_task(JsonWriter& writer, const Task& task) { json_detail::JsonCodec<Task>::write(writer, task); }

std::string task_to_json(const Task& task) { return json_detail::write_document(task); }

std::string task_to_pretty_json(const Task& task) {
  return json_detail::write_document(task, JsonWriter::Layout::Pretty);
}

std::string tasks_to_json(std::span<const Task> tasks) { return json_detail::write_list(tasks); }

std::string tasks_to_pretty_json(std::span<const Task> tasks) {
  return json_detail::write_list(tasks, JsonWriter::Layout::Pretty);
}

}  // namespace corvanite
