// The twelve commands that change one field of one task from the front end. Each turns
// its arguments into one event and hands it to the task-edit step (apply_task_event):
// appended as the user, the task read back, the sync engine woken. Only
// set_task_model cleans its input; every successful call appends one event, also
// when the value does not change. Safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "commands/app_state.h"
#include "model/code_ref.h"
#include "model/enums.h"
#include "model/task.h"
#include "util/error.h"

namespace corvanite {

Result<Task> set_title(AppState& state, const std::string& project_id, const std::string& task_id,
                       const std::string& title);
Result<Task> set_description(AppState& state, const std::string& project_id, const std::string& task_id,
                             const std::string& description);
Result<Task> change_state(AppState& state, const std::string& project_id, const std::string& task_id,
                          TaskState new_state);
Result<Task> set_priority(AppState& state, const std::string& project_id, const std::string& task_id,
                          Priority priority);
// None clears; an empty text is kept as an empty text.
Result<Task> set_assignee(AppState& state, const std::string& project_id, const std::string& task_id,
                          const std::optional<std::string>& assignee);
Result<Task> set_initiative(AppState& state, const std::string& project_id, const std::string& task_id,
                            const std::optional<std::string>& initiative);
// Trimmed of Unicode white space; nothing left (or none) is the project's default.
Result<Task> set_task_model(AppState& state, const std::string& project_id, const std::string& task_id,
                            const std::optional<std::string>& model);
// A label is its name, exactly as sent (not looked up in the project's labels).
Result<Task> add_label(AppState& state, const std::string& project_id, const std::string& task_id,
                       const std::string& label);
Result<Task> remove_label(AppState& state, const std::string& project_id, const std::string& task_id,
                          const std::string& label);
// A plain comment with a fresh id.
Result<Task> add_comment(AppState& state, const std::string& project_id, const std::string& task_id,
                         const std::string& body);
Result<Task> add_code_ref(AppState& state, const std::string& project_id, const std::string& task_id,
                          const CodeRef& code_ref);
Result<Task> remove_code_ref(AppState& state, const std::string& project_id, const std::string& task_id,
                             const std::string& repo, const std::string& path,
                             const std::optional<std::string>& symbol);

}  // namespace corvanite
