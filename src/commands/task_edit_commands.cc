/*
 * Each function here wraps its arguments in one event payload and passes it to apply_task_event,
 * whose task or error it returns unchanged. None reads the task first, so the old value is neither
 * compared nor needed, and sending the same value twice appends two events. The functions share no
 * state with each other; the time, the store lock and the waking of the sync engine are all left
 * to apply_task_event, so a new edit command needs only its payload.
 */
#include "commands/task_edit_commands.h"

#include "commands/task_edit.h"
#include "util/text.h"
#include "util/uuid.h"

namespace corvanite {

Result<Task> set_title(AppState& state, const std::string& project_id, const std::string& task_id,
                       const std::string& title) {
  return apply_task_event(state, project_id, task_id, TitleChanged{title});
}

Result<Task> set_description(AppState& state, const std::string& project_id, const std::string& task_id,
                             const std::string& description) {
  return apply_task_event(state, project_id, task_id, DescriptionChanged{description});
}

Result<Task> change_state(AppState& state, const std::string& project_id, const std::string& task_id,
                          TaskState new_state) {
  // The event's second field stays empty, since a caller of this command has nothing but the new
  // state to give.
  return apply_task_event(state, project_id, task_id, StateChanged{new_state, std::nullopt});
}

Result<Task> set_priority(AppState& state, const std::string& project_id, const std::string& task_id,
                          Priority priority) {
  return apply_task_event(state, project_id, task_id, PriorityChanged{priority});
}

Result<Task> set_assignee(AppState& state, const std::string& project_id, const std::string& task_id,
                          const std::optional<std::string>& assignee) {
  return apply_task_event(state, project_id, task_id, AssigneeChanged{assignee});
}

Result<Task> set_initiative(AppState& state, const std::string& project_id, const std::string& task_id,
                            const std::optional<std::string>& initiative) {
  return apply_task_event(state, project_id, task_id, InitiativeChanged{initiative});
}

Result<Task> set_task_model(AppState& state, const std::string& project_id, const std::string& task_id,
                            const std::optional<std::string>& model) {
  // Stays empty both for an absent model and for one of white space alone, so the two append the
  // same event: "  abc " is stored as "abc", while "   " clears the choice just as none does.
  std::optional<std::string> cleaned;
  if (model) {
    const std::string_view trimmed = trim_white_space(*model);
    // Copied into a string of its own, because the payload must own its text and not refer to the
    // argument.
    if (!trimmed.empty()) cleaned = std::string(trimmed);
  }
  return apply_task_event(state, project_id, task_id, ModelChanged{std::move(cleaned)});
}

Result<Task> add_label(AppState& state, const std::string& project_id, const std::string& task_id,
                       const std::string& label) {
  return apply_task_event(state, project_id, task_id, LabelAdded{label});
}

Result<Task> remove_label(AppState& state, const std::string& project_id, const std::string& task_id,
                          const std::string& label) {
  return apply_task_event(state, project_id, task_id, LabelRemoved{label});
}

Result<Task> add_comment(AppState& state, const std::string& project_id, const std::string& task_id,
                         const std::string& body) {
  // The id is made anew on each call, so the same body sent twice gives two comments and not one
  // repeated.
  return apply_task_event(state, project_id, task_id, CommentAdded{new_uuid(), body, std::nullopt});
}

Result<Task> add_code_ref(AppState& state, const std::string& project_id, const std::string& task_id,
                          const CodeRef& code_ref) {
  return apply_task_event(state, project_id, task_id, CodeRefAdded{code_ref});
}

Result<Task> remove_code_ref(AppState& state, const std::string& project_id, const std::string& task_id,
                             const std::string& repo, const std::string& path,
                             const std::optional<std::string>& symbol) {
  // The reference is named by its three parts together. An absent symbol is passed on as absent,
  // not turned into an empty text.
  return apply_task_event(state, project_id, task_id, CodeRefRemoved{repo, path, symbol});
}

}  // namespace corvanite
