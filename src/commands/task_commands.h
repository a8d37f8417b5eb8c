// The task commands that create a task and give the front end its view of a
// project's tasks: the board's top-level list, one task, the sub-tasks of one task
// and every sub-task of the project. Store work runs in the phases of the command
// path's StoreCache; the reads then fill in, with the lock released, whether each
// task's agent waits for a permission right now (only the MCP server knows).
// Safe from any thread (the phases serialise the store work).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "model/task.h"
#include "model/task_summary.h"
#include "model/task_text_search.h"
#include "util/error.h"

namespace corvanite {

// Creates a task with the title and parent exactly as given (neither is checked): a
// provisional number when the registry holds a cloud link for the project, else the
// next local one. "project not found: {}" before any store work for an unknown
// project. Wakes the project's sync engine after a successful write.
Result<Task> create_task(AppState& state, const std::string& project_id, const std::string& title,
                         const std::optional<std::string>& parent_id);

// The top-level tasks, most recently updated first; permission flags filled.
Result<std::vector<Task>> list_tasks(AppState& state, const std::string& project_id);
// One task ("task not found: {}" for an unknown id); permission flag filled.
Result<Task> get_task(AppState& state, const std::string& project_id, const std::string& task_id);
// The direct sub-tasks of one task, by number; the flags read as stored (false).
Result<std::vector<Task>> list_subtasks(AppState& state, const std::string& project_id,
                                        const std::string& parent_id);
// Every task that has a parent, of any depth, by number; permission flags filled.
Result<std::vector<Task>> list_all_subtasks(AppState& state, const std::string& project_id);

// The page's own reads of its lists: summaries (model/task_summary.h) of the same
// tasks, in the same order and with the same permission flags, as list_tasks and
// list_all_subtasks answer.
Result<std::vector<TaskSummary>> list_task_summaries(AppState& state, const std::string& project_id);
Result<std::vector<TaskSummary>> list_all_subtask_summaries(AppState& state, const std::string& project_id);
// The summaries of the named tasks and of their parents, permission flags filled:
// what the page reads again when a change made elsewhere names tasks. Ids without a
// task are passed over.
Result<std::vector<TaskSummary>> get_task_summaries(AppState& state, const std::string& project_id,
                                                    const std::vector<std::string>& task_ids);
// The page's search through the descriptions and comments (store/task_search.h).
Result<TaskTextSearch> search_task_texts(AppState& state, const std::string& project_id, const std::string& query,
                                         const std::vector<std::string>& task_ids, std::optional<std::uint32_t> limit);

}  // namespace corvanite
