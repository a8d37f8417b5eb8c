/*
 * Creates tasks and reads them back for the front end. Creation goes through the registry first,
 * then the project store, and then wakes the sync engine. The list reads that need live permission
 * flags share list_with_flags, which runs the given read in one store phase and asks the MCP state
 * about each task afterwards. The direct sub-task list and the text search return what the store
 * answers, without that second step.
 */
#include "commands/task_commands.h"

#include <cstdint>
#include <utility>

#include "model/actor.h"
#include "store/store_phases.h"
#include "store/task_numbers.h"
#include "store/task_reads.h"
#include "store/task_search.h"
#include "sync/sync_manager.h"
#include "util/clock.h"

namespace corvanite {
namespace {

// A template because Task and TaskSummary both carry an id and an optional session. Without a
// session there is no flag to fill, and the record stays as it was read.
template <class TaskRecord>
void fill_permission_flag(McpServerState& mcp, TaskRecord& task) {
  if (task.session) task.session->waiting_for_permission = is_waiting_for_permission(mcp, task.id);
}

// One list read in one project-store phase, then the flags with the lock released.
template <typename Read>
auto list_with_flags(AppState& state, const std::string& project_id, Read read) -> decltype(read(
    std::declval<ProjectStore&>())) {
  // A failed read returns here, before any flag is looked up.
  auto tasks = CORVANITE_TRY(with_project_store(state.db, project_id, read));
  for (auto& task : tasks) fill_permission_flag(*state.mcp, task);
  return tasks;
}

}  // namespace

Result<Task> create_task(AppState& state, const std::string& project_id, const std::string& title,
                         const std::optional<std::string>& parent_id) {
  const std::int64_t now = now_millis();
  // An unknown project fails in this phase, so no project store is opened for it.
  const auto link = CORVANITE_TRY(
      with_registry(state.db, [&](Registry& registry) { return registry.read_cloud_link(project_id); }));
  // Only the presence of a link matters: it decides between a provisional and a local number.
  const bool linked = link.has_value();
  // Insert and reload share one phase, so the returned task shows the number and fields as stored.
  auto task = CORVANITE_TRY(with_project_store(state.db, project_id, [&](ProjectStore& store) -> Result<Task> {
    const std::string task_id = CORVANITE_TRY(insert_task(store, Actor::user(), title, parent_id, now, linked));
    return load_task(store, task_id);
  }));
  // Reached only after the phase succeeded; a failed insert or reload has already returned and
  // wakes nothing.
  notify_local_change(state.sync, project_id);
  return task;
}

Result<std::vector<Task>> list_tasks(AppState& state, const std::string& project_id) {
  return list_with_flags(state, project_id, [](ProjectStore& store) { return list_root_tasks(store); });
}

Result<std::vector<Task>> list_all_subtasks(AppState& state, const std::string& project_id) {
  return list_with_flags(state, project_id, [](ProjectStore& store) { return list_all_child_tasks(store); });
}

Result<std::vector<TaskSummary>> list_task_summaries(AppState& state, const std::string& project_id) {
  return list_with_flags(state, project_id, [](ProjectStore& store) { return list_root_task_summaries(store); });
}

Result<std::vector<TaskSummary>> list_all_subtask_summaries(AppState& state, const std::string& project_id) {
  return list_with_flags(state, project_id, [](ProjectStore& store) { return list_all_child_task_summaries(store); });
}

Result<std::vector<TaskSummary>> get_task_summaries(AppState& state, const std::string& project_id,
                                                    const std::vector<std::string>& task_ids) {
  return list_with_flags(state, project_id,
                         [&](ProjectStore& store) { return load_task_summaries(store, task_ids); });
}

Result<TaskTextSearch> search_task_texts(AppState& state, const std::string& project_id, const std::string& query,
                                         const std::vector<std::string>& task_ids, std::optional<std::uint32_t> limit) {
  // Without a limit, every task asked about is looked at.
  const std::size_t most = limit ? *limit : task_ids.size();
  // The limit is tested for presence, not value: with 40 ids, a limit of 5 passes 5, a limit of 0
  // passes 0, and no limit passes 40.
  return with_project_store(state.db, project_id,
                            [&](ProjectStore& store) { return search_task_texts(store, query, task_ids, most); });
}

Result<Task> get_task(AppState& state, const std::string& project_id, const std::string& task_id) {
  Task task = CORVANITE_TRY(load_task_locked(state.db, project_id, task_id));
  fill_permission_flag(*state.mcp, task);
  return task;
}

Result<std::vector<Task>> list_subtasks(AppState& state, const std::string& project_id,
                                        const std::string& parent_id) {
  // Bypasses list_with_flags; callers that need the live flag use get_task or list_all_subtasks.
  return with_project_store(state.db, project_id,
                            [&](ProjectStore& store) { return list_child_tasks(store, parent_id); });
}

}  // namespace corvanite
