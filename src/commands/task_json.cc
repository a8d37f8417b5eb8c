#include "commands/task_json.h"

#include "model/json_writer.h"
#include "platform/memory_advice.h"

namespace corvanite {

std::string to_json_text(const Task& task) { return task_to_json(task); }
std::string to_json_text(const std::vector<Task>& tasks) {
  // Room for an entry of ordinary size per task, so that a long list is written into
  // one buffer rather than copied into ever larger ones as it grows, each of them new
  // memory to fault in (which huge pages make cheaper still); what stays unused of it
  // is never touched.
  constexpr std::size_t kUsualTaskBytes = 768;
  JsonWriter writer;
  writer.reserve(tasks.size() * kUsualTaskBytes + 64);
  prefer_huge_pages(writer.text().data(), writer.text().capacity());
  writer.begin_array();
  for (const Task& task : tasks) write_task(writer, task);
  writer.end_array();
  return writer.take();
}
std::string to_json_text(const std::vector<TaskSummary>& summaries) { return task_summaries_to_json(summaries); }
std::string to_json_text(const std::vector<TaskTextMatch>& matches) { return task_text_matches_to_json(matches); }
std::string to_json_text(const TaskTextSearch& search) { return task_text_search_to_json(search); }
std::string to_json_text(const std::vector<Event>& events) { return events_to_json(events); }
std::string to_json_text(const Label& label) { return label_to_json(label); }
std::string to_json_text(const std::vector<Label>& labels) { return labels_to_json(labels); }
std::string to_json_text(const std::vector<PlanningMessage>& messages) { return planning_messages_to_json(messages); }

}  // namespace corvanite
