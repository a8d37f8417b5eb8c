/*
 * Obtains summaries either straight from stored JSON or by moving the shared fields out of a whole
 * Task, and writes lists of them. Since read_task_summary may take either route, a field added to
 * the summary belongs both in its shape and in summary_of.
 */
#include "model/task_summary.h"

#include <utility>

#include "model/record_shapes.h"

namespace corvanite {

TaskSummary summary_of(Task task) {
  return TaskSummary{
      .id = std::move(task.id),
      .number = task.number,
      .title = std::move(task.title),
      .state = task.state,
      .priority = task.priority,
      .assignee = std::move(task.assignee),
      .initiative = std::move(task.initiative),
      .parent_id = std::move(task.parent_id),
      .labels = std::move(task.labels),
      .code_refs = std::move(task.code_refs),
      .session = std::move(task.session),
      .attention_reason = std::move(task.attention_reason),
      .child_count = task.child_count,
      .number_pending = task.number_pending,
      .created_at = task.created_at,
      .updated_at = task.updated_at,
  };
}

std::expected<TaskSummary, JsonError> read_task_summary(std::string_view stored_task) {
  // The stored form is the object, whose keys the summary does not declare are
  // skipped unread.
  if (auto summary = json_detail::read_document<TaskSummary>(stored_task)) return summary;
  // The first read's error is dropped: when this read fails too, the caller gets the error that
  // read_task gives.
  auto task = read_task(stored_task);
  if (!task) return std::unexpected(std::move(task.error()));
  return summary_of(std::move(*task));
}

std::string task_summaries_to_json(std::span<const TaskSummary> summaries) {
  return json_detail::write_list(summaries);
}

}  // namespace corvanite
