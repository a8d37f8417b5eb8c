// The JSON text of the model records that the task commands answer with: tasks,
// events, labels and planning messages, each in the model's own form (keys in declared
// order). Found by the command binding through argument-dependent lookup. Pure
// functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "model/event.h"
#include "model/label.h"
#include "model/planning_message.h"
#include "model/task.h"
#include "model/task_summary.h"
#include "model/task_text_search.h"

namespace corvanite {

std::string to_json_text(const Task& task);
std::string to_json_text(const std::vector<Task>& tasks);
std::string to_json_text(const std::vector<TaskSummary>& summaries);
std::string to_json_text(const std::vector<TaskTextMatch>& matches);
std::string to_json_text(const TaskTextSearch& search);
std::string to_json_text(const std::vector<Event>& events);
std::string to_json_text(const Label& label);
std::string to_json_text(const std::vector<Label>& labels);
std::string to_json_text(const std::vector<PlanningMessage>& messages);

}  // namespace corvanite
