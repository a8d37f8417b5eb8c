/*
 * Builds the table that ties each task command's name to the function that carries it out, along
 * with the thread it runs on and the arguments it reads. The functions live in the command headers
 * included above; a few rows go through a small lambda instead of a function pointer. task_json.h
 * and transcript_json.h are named by no row, yet they must stay included: the binding finds the
 * to_json_text of the replies through them. The rows run on the main thread except
 * search_task_texts, task_usage and resolve_code_refs.
 */
#include "commands/task_rows.h"

#include <optional>
#include <string>

#include "commands/command_row.h"
#include "commands/task_code_ref_commands.h"
#include "commands/task_commands.h"
#include "commands/task_demo_commands.h"
#include "commands/task_edit_commands.h"
#include "commands/task_history_commands.h"
#include "commands/task_json.h"
#include "commands/task_label_commands.h"
#include "commands/transcript_json.h"
#include "store/planning_file.h"
#include "store/transcripts.h"

namespace corvanite {

// Builds a new table on each call and keeps nothing between calls. The using directive stays
// inside the function, so that short names such as text and priority do not spread over the
// namespace.
CommandRows task_rows() {
  using namespace command_spelling;
  // A row's argument list must follow the function's parameters after the state, in order and in
  // type: text for a string, optional_text for an optional one, text_list for a vector of strings.
  // remove_code_ref shows it: projectId, taskId, repo, path and an optional symbol stand for its
  // five parameters after the state. The quoted names are what the front end sends, so renaming
  // one here breaks its callers even though the C++ still compiles. A kMain row keeps the main
  // thread busy while its command runs, which is why the rows with long reads name another place.
  return {
    // tasks
    command({"create_task", kState, kMain, {text("projectId"), text("title"), optional_text("parentId")}},
            &create_task),
    command({"list_tasks", kState, kMain, {text("projectId")}}, &list_tasks),
    command({"get_task", kState, kMain, {text("projectId"), text("taskId")}}, &get_task),
    command({"list_subtasks", kState, kMain, {text("projectId"), text("parentId")}}, &list_subtasks),
    command({"list_all_subtasks", kState, kMain, {text("projectId")}}, &list_all_subtasks),
    // the page's own reads: its lists as summaries, the tasks a change elsewhere
    // named, and its search through what the summaries leave out
    command({"list_task_summaries", kState, kMain, {text("projectId")}}, &list_task_summaries),
    command({"list_all_subtask_summaries", kState, kMain, {text("projectId")}}, &list_all_subtask_summaries),
    command({"get_task_summaries", kState, kMain, {text("projectId"), text_list("taskIds")}}, &get_task_summaries),
    // Reads stored tasks and may catch the search index up: off the main thread.
    command({"search_task_texts", kState, kWorkers,
             {text("projectId"), text("query"), text_list("taskIds"), optional_u32("limit")}},
            [](AppState& state, const std::string& project_id, const std::string& query,
               const std::vector<std::string>& task_ids, std::optional<std::uint32_t> limit) {
              // The lambda's own parameter list fixes the types that the four argument entries are
              // matched with, whatever other forms search_task_texts may have.
              return search_task_texts(state, project_id, query, task_ids, limit);
            }),

    // edits
    command({"set_title", kState, kMain, {text("projectId"), text("taskId"), text("title")}}, &set_title),
    command({"set_description", kState, kMain, {text("projectId"), text("taskId"), text("description")}},
            &set_description),
    command({"change_state", kState, kMain, {text("projectId"), text("taskId"), task_state("newState")}},
            &change_state),
    command({"set_priority", kState, kMain, {text("projectId"), text("taskId"), priority("priority")}}, &set_priority),
    command({"set_assignee", kState, kMain, {text("projectId"), text("taskId"), optional_text("assignee")}},
            &set_assignee),
    command({"set_initiative", kState, kMain, {text("projectId"), text("taskId"), optional_text("initiative")}},
            &set_initiative),
    command({"set_task_model", kState, kMain, {text("projectId"), text("taskId"), optional_text("model")}},
            &set_task_model),
    command({"add_label", kState, kMain, {text("projectId"), text("taskId"), text("label")}}, &add_label),
    command({"remove_label", kState, kMain, {text("projectId"), text("taskId"), text("label")}}, &remove_label),
    command({"add_comment", kState, kMain, {text("projectId"), text("taskId"), text("body")}}, &add_comment),
    command({"add_code_ref", kState, kMain, {text("projectId"), text("taskId"), code_ref("codeRef")}}, &add_code_ref),
    command({"remove_code_ref", kState, kMain,
             {text("projectId"), text("taskId"), text("repo"), text("path"), optional_text("symbol")}},
            &remove_code_ref),

    // labels, history, usage, projection, demo tasks
    command({"list_labels", kState, kMain, {text("projectId")}}, &list_labels),
    command({"create_label", kState, kMain, {text("projectId"), text("name"), text("color")}}, &create_label),
    // The store has a delete_label of its own; the lambda names the command's.
    command({"delete_label", kState, kMain, {text("projectId"), text("labelId")}},
            [](AppState& state, const std::string& project_id, const std::string& label_id) {
              // The AppState as first argument and the two ids after it select the command. A bare
              // &delete_label would name both functions and leave the compiler to choose between
              // them.
              return delete_label(state, project_id, label_id);
            }),
    command({"list_events", kState, kMain,
             {text("projectId"), text("taskId"), optional_text("after"), optional_text("before"),
              optional_u32("limit")}},
            &list_events),
    // Reads the whole history and the sessions' transcripts: off the main thread.
    command({"task_usage", kState, kTaskQueue, {text("projectId"), text("taskId")}}, &task_usage),
    command({"rebuild_projections", kState, kMain, {text("projectId")}}, &rebuild_projections),
    command({"seed_demo_tasks", kState, kMain, {text("projectId")}}, &seed_demo_tasks),

    // code references
    command({"resolve_code_refs", kState, kTaskQueue, {text("projectId"), text("taskId")}}, &resolve_code_refs),
    command({"code_tree", kState, kMain, {text("projectId")}}, &code_tree),

    // transcripts: plain file reads, no database
    command({"planning_transcript", kState, kMain, {text("projectId"), text("taskId")}},
            [](AppState&, const std::string& project_id, const std::string& task_id) {
              // The lambda takes the state because the row is a kState one, and drops it, since
              // the read needs only the two ids.
              return planning_transcript(project_id, task_id);
            }),
    command({"transcript_slice", kState, kMain,
             {text("projectId"), text("sessionId"), optional_text("from"), optional_text("to")}},
            [](AppState&, const std::string& project_id, const std::string& session_id,
               const std::optional<std::string>& from, const std::optional<std::string>& to) {
              // Either bound may be absent without the other, and both are handed on as they came.
              // The state is dropped here as well.
              return slice_transcript(project_id, session_id, from, to);
            }),
  };
}

}  // namespace corvanite
