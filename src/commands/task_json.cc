#include "commands/task_json.h"

namespace corvanite {

std::string to_json_text(const Task& task) { return task_to_json(task); }
std::string to_json_text(const std::vector<Task>& tasks) { return tasks_to_json(tasks); }
std::string to_json_text(const std::vector<Event>& events) { return events_to_json(events); }
std::string to_json_text(const Label& label) { return label_to_json(label); }
std::string to_json_text(const std::vector<Label>& labels) { return labels_to_json(labels); }
std::string to_json_text(const std::vector<PlanningMessage>& messages) { return planning_messages_to_json(messages); }

}  // namespace corvanite
