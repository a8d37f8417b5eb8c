/*
 * Converts tasks to and from JSON by handing them to templates driven by the Task shape in
 * record_shapes.h. task_to_json first reserves a buffer from task_json_bytes_estimate and then
 * fills it through write_task. The pretty and list writers go through the shared helpers and do
 * not call the estimate.
 */
#include "model/task.h"

#include "model/record_shapes.h"

namespace corvanite {

std::expected<Task, JsonError> read_task(std::string_view text) { return json_detail::read_document<Task>(text); }

void write_task(JsonWriter& writer, const Task& task) { json_detail::JsonCodec<Task>::write(writer, task); }

std::size_t task_json_bytes_estimate(const Task& task) {
  // The keys and numbers of the task itself, and of each record in its lists.
  constexpr std::size_t kTaskFields = 640;
  constexpr std::size_t kRecordFields = 128;
  const auto text = [](const std::optional<std::string>& value) { return value ? value->size() : 0; };
  // Raw sizes leave out the bytes that JSON escapes add, such as the backslash before a quotation
  // mark, so the sum is an estimate and no upper bound.
  std::size_t bytes = kTaskFields + task.id.size() + task.title.size() + task.description.size() +
                      text(task.assignee) + text(task.initiative) + text(task.model) + text(task.parent_id) +
                      text(task.attention_reason);
  if (task.session) bytes += task.session->session_id.size() + task.session->workspace.size();
  if (task.planning) bytes += task.planning->session_id.size();
  // The 3 is for two quotation marks and a comma: the label bug counts 3 + 3 = 6 bytes.
  for (const std::string& label : task.labels) bytes += label.size() + 3;
  for (const CodeRef& ref : task.code_refs) {
    bytes += kRecordFields + ref.repo.size() + ref.path.size() + text(ref.symbol) + text(ref.authored_sha);
  }
  for (const Comment& comment : task.comments) {
    bytes += kRecordFields + comment.id.size() + comment.body.size() + comment.author.id.size();
  }
  for (const MergeRecord& merge : task.merge_commits) {
    bytes += kRecordFields + merge.repo.size() + merge.sha.size() + merge.short_sha.size();
  }
  for (const PullRequest& pr : task.pull_requests) bytes += kRecordFields + pr.repo.size() + pr.url.size();
  // Commits nest a second list, so each changed path is counted besides the fixed share of its
  // commit.
  for (const CommitRecord& commit : task.commits) {
    bytes += kRecordFields + commit.repo.size() + commit.sha.size() + commit.short_sha.size() +
             commit.message.size() + commit.author.size();
    for (const std::string& file : commit.files) bytes += file.size() + 3;
  }
  return bytes;
}

std::string task_to_json(const Task& task) {
  JsonWriter writer;
  writer.reserve(task_json_bytes_estimate(task));
  write_task(writer, task);
  return writer.take();
}

std::string task_to_pretty_json(const Task& task) {
  return json_detail::write_document(task, JsonWriter::Layout::Pretty);
}

std::string tasks_to_json(std::span<const Task> tasks) { return json_detail::write_list(tasks); }

std::string tasks_to_pretty_json(std::span<const Task> tasks) {
  return json_detail::write_list(tasks, JsonWriter::Layout::Pretty);
}

}  // namespace corvanite
