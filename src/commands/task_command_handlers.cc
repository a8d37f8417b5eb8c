/*
 * Binds command names to the functions that answer them. Functions whose name and parameters
 * already fit are bound by address; lambdas stand in where a name is overloaded or where the
 * function takes no AppState. Binding runs no command and touches no store.
 */
#include "commands/task_command_handlers.h"

#include <optional>
#include <string>

#include "commands/code_refs.h"
#include "commands/command_table.h"
#include "commands/demo_tasks.h"
#include "commands/label_commands.h"
#include "commands/task_commands.h"
#include "commands/task_edit_commands.h"
#include "commands/task_history_commands.h"
#include "commands/task_json.h"
#include "commands/transcript_json.h"
#include "store/planning_file.h"
#include "store/transcripts.h"

namespace corvanite {

void install_task_command_handlers(CommandTable& table) {
  // tasks
  table.bind("create_task", &create_task);
  // Binds the read of full Task records; list_task_summaries reads the same tasks in the shorter
  // form.
  table.bind("list_tasks", &list_tasks);
  table.bind("get_task", &get_task);
  // Unlike list_all_subtasks, this one leaves the permission flags as the store gave them.
  table.bind("list_subtasks", &list_subtasks);
  table.bind("list_all_subtasks", &list_all_subtasks);

  // edits
  table.bind("set_title", &set_title);
  table.bind("set_description", &set_description);
  table.bind("change_state", &change_state);
  table.bind("set_priority", &set_priority);
  table.bind("set_assignee", &set_assignee);
  table.bind("set_initiative", &set_initiative);
  table.bind("set_task_model", &set_task_model);
  table.bind("add_label", &add_label);
  table.bind("remove_label", &remove_label);
  table.bind("add_comment", &add_comment);
  table.bind("add_code_ref", &add_code_ref);
  table.bind("remove_code_ref", &remove_code_ref);

  // labels, history, usage, projection, demo tasks
  table.bind("list_labels", &list_labels);
  table.bind("create_label", &create_label);
  // The store has a delete_label of its own; the lambda names the command's.
  table.bind("delete_label", [](AppState& state, const std::string& project_id, const std::string& label_id) {
    // The AppState argument selects the command's overload.
    return delete_label(state, project_id, label_id);
  });
  table.bind("list_events", &list_events);
  table.bind("task_usage", &task_usage);
  table.bind("rebuild_projections", &rebuild_projections);
  table.bind("seed_demo_tasks", &seed_demo_tasks);

  // code references
  table.bind("resolve_code_refs", &resolve_code_refs);
  // Works from stored summaries alone, whereas resolve_code_refs may run git once per reference.
  table.bind("code_tree", &code_tree);

  // transcripts: plain file reads, no database
  table.bind("planning_transcript", [](AppState&, const std::string& project_id, const std::string& task_id) {
    // The state parameter is unnamed because the ids are all that planning_transcript takes.
    return planning_transcript(project_id, task_id);
  });
  table.bind("transcript_slice",
             [](AppState&, const std::string& project_id, const std::string& session_id,
                const std::optional<std::string>& from, const std::optional<std::string>& to) {
               // Both bounds are optional and are handed on as they came, so an absent one reaches
               // slice_transcript still absent.
               return slice_transcript(project_id, session_id, from, to);
             });
}

}  // namespace corvanite
