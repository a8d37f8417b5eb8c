// Turning Linear issues into tasks and bringing imported tasks back in line with
// their issues. A task is linked to its issue only by "[identifier] " at the start of
// its title; only top-level tasks are ever matched. Runs on the caller's open project
// store, in the caller's transaction; the helpers are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/imported_task_parts.h"
#include "integrations/linear_types.h"
#include "model/enums.h"
#include "model/task.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// The board state of a Linear workflow state: by its category, and for a category
// this system does not know, by words in its name; none when the issue has no state.
std::optional<TaskState> map_issue_state(const std::optional<LinearState>& state);

// The identifier in "[ENG-12] ..."; it may be empty; none without the brackets.
std::optional<std::string> linear_identifier_from_title(std::string_view title);
std::set<std::string> collect_linear_identifiers(const std::vector<Task>& tasks);
// The first task in list order whose title carries exactly that identifier.
const Task* find_task_by_linear_identifier(const std::vector<Task>& tasks, std::string_view identifier);
std::vector<std::string> collect_label_names(const std::vector<LinearLabel>& labels);

// What the issue gives its task: "[{identifier}] {title}", its description (empty
// when it has none), its label names, and its comments after their author lines.
IssueTexts linear_issue_texts(const LinearIssue& issue);

// A new task with the issue's texts (linear_issue_texts of the issue), state, project
// as initiative, labels with their colours and comments; every event at t (the i-th
// comment at t + i) as the user, except a move to in_progress, which is the system's;
// all inside `transaction`. Returns the task id.
Result<std::string> create_task_from_linear_issue(ProjectStore& store, const Transaction& transaction,
                                                  const LinearIssue& issue, const IssueTexts& texts, std::int64_t t,
                                                  bool linked);

// Appends, as the system at t inside `transaction`, whatever brings the task's title,
// description, state, initiative and labels in line with the issue; comments are not
// imported again. Returns whether anything was appended.
Result<bool> update_task_from_linear_issue(ProjectStore& store, const Transaction& transaction, const Task& task,
                                           const LinearIssue& issue, std::int64_t t);

}  // namespace corvanite
