/*
 * Answers the tools that only look tasks up: each leases the store of the session's project, loads
 * from it and returns the result as JSON text. The first step that fails ends the tool with its
 * error. find_read_tool picks the function from a table by exact name.
 */
#include <array>
#include <utility>

#include "mcp/mcp_shapes.h"
#include "mcp/task_tools.h"
#include "model/task.h"
#include "store/connection_pool.h"
#include "store/task_reads.h"

namespace corvanite {

namespace {

// A Coding session always reads its own task; the others may name another one.
Result<std::string> get_task(McpServerState&, const McpSession& session, const nlohmann::json& arguments) {
  std::string task_id = session.task_id;
  // A Coding session's arguments are not even read, so a bad task_id there is no error. For the
  // others a missing task_id leaves the session's own task in place.
  if (session.kind != SessionKind::Coding) {
    if (auto named = CORVANITE_TRY(read_arguments<TaskIdArgument>(arguments)).task_id) task_id = std::move(*named);
  }
  auto store = CORVANITE_TRY(lease_project_store(session.project_id));
  const Task task = CORVANITE_TRY(load_task(*store, task_id));
  return task_to_pretty_json(task);
}

Result<std::string> list_subtasks(McpServerState&, const McpSession& session, const nlohmann::json&) {
  auto store = CORVANITE_TRY(lease_project_store(session.project_id));
  const auto tasks = CORVANITE_TRY(list_child_tasks(*store, session.task_id));
  return tasks_to_pretty_json(tasks);
}

Result<std::string> list_tasks(McpServerState&, const McpSession& session, const nlohmann::json&) {
  auto store = CORVANITE_TRY(lease_project_store(session.project_id));
  const auto tasks = CORVANITE_TRY(list_root_tasks(*store));
  return tasks_to_pretty_json(tasks);
}

// The size must equal the number of entries: a larger one would leave an empty name paired with a
// null tool.
constexpr std::array<std::pair<std::string_view, TaskTool>, 3> kReadTools = {{
    {"get_task", &get_task},
    {"list_subtasks", &list_subtasks},
    {"list_tasks", &list_tasks},
}};

}  // namespace

TaskTool find_read_tool(std::string_view name) { return find_tool_in(kReadTools, name); }

}  // namespace corvanite
