/*
 * Keeps one static table of tool definitions and answers two questions from it: which tools a
 * session is shown, as JSON, and whether a given name may be called. Each row carries a bit mask
 * of session kinds, and tool_allowed tests that mask against the bit for the caller's kind. The
 * listing applies the same test to each row before turning it into JSON, so for the table's tools
 * what is offered and what call_tool lets through agree. The table is built on first use and only
 * read afterwards.
 */
#include "mcp/tool_catalogue.h"

#include <array>
#include <initializer_list>
#include <vector>

namespace corvanite {

namespace {

// Who may call a tool.
enum KindMask : unsigned { kCoding = 1, kPlanning = 2, kFull = 4, kAll = 7, kPlanningFull = 6, kCodingFull = 5 };

// One argument of a tool. Rows fill it by position, so the field order matters: {"repo", {}, {}}
// has neither list nor description and comes out as just {"type": "string"}.
struct Property {
  std::string_view name;
  std::vector<std::string_view> allowed_values;  // the "enum" list; empty: none
  std::string_view description;                  // empty: none
};

// One row of the table, also filled by position. The views don't own their text; they point at
// string literals, which live as long as the program.
struct ToolDefinition {
  std::string_view name;
  // KindMask bits combined: 6 admits Planning and Full, 5 admits Coding and Full.
  unsigned kinds;
  std::string_view description;
  std::vector<Property> properties;
  // Must repeat names from `properties`; nothing here checks that they match.
  std::vector<std::string_view> required;
  bool has_required_key;  // the three tools without required arguments leave the key out
};

// Shared by update_task and set_priority, so a change here alters the values both of them offer.
const std::vector<std::string_view> kPriorities = {"none", "low", "medium", "high", "urgent"};

const std::vector<ToolDefinition>& definitions() {
  // A function-local static is initialised once even when several threads arrive together, and the
  // returned reference stays valid for later calls. Row order is the order in which tools are
  // listed.
  static const std::vector<ToolDefinition> tools = {
      {"get_task", kAll,
       "Get the current state of a task (title, description, status, comments, code references). Defaults to the "
       "task you are working on; pass `task_id` (from list_tasks) to read another task in the project.",
       {{"task_id", {}, "Optional id of another task to read. Omit to read the task you are working on."}},
       {},
       false},
      {"list_subtasks", kAll,
       "List the direct sub-tasks of the task you are working on (id, number, title, status). Use this to see the "
       "sub-tasks you have created. Sub-tasks are independent tasks: each is worked by its own session and is "
       "Started by the human \u2014 you cannot start them. To propose work, create sub-tasks and recommend in a "
       "comment which the user should Start.",
       {},
       {},
       false},
      {"list_tasks", kPlanningFull,
       "List all top-level tasks in this project (id, number, title, status, priority). Use this to find a task to "
       "edit, or to check what already exists before creating a new one. Sub-tasks are not included \u2014 read a "
       "task with get_task and use list_subtasks for its children.",
       {},
       {},
       false},
      {"create_task", kPlanningFull,
       "Create a new top-level task in this project (created in Backlog state). Use this when the user asks you to "
       "capture a new piece of work that is not a sub-task of the task you are attached to. You cannot start it "
       "\u2014 Start is a human action.",
       {{"title", {}, "The task title."},
        {"description", {}, "Optional description (Markdown) of what the task should accomplish."}},
       {"title"},
       true},
      {"update_task", kPlanningFull,
       "Edit the authoring fields of any task in this project, identified by its id (from list_tasks). Only the "
       "fields you pass are changed; omit the rest. Cannot change a task's status \u2014 the human owns the "
       "lifecycle.",
       {{"task_id", {}, "The id of the task to edit (from list_tasks/get_task)."},
        {"title", {}, "New title."},
        {"description", {}, "New description (Markdown)."},
        {"priority", kPriorities, "New priority."}},
       {"task_id"},
       true},
      {"add_comment", kAll,
       "Post a progress note or question to your task's activity thread. Use this to record what you're doing or "
       "to flag a question. When answering a question the user asked the task, pass kind=\"answer\" so it threads "
       "to the question.",
       {{"body", {}, "The comment text."},
        {"kind", {"answer"},
         "Set to \"answer\" when this comment answers a question the user asked the task; omit for an ordinary "
         "comment."}},
       {"body"},
       true},
      {"update_status", kCodingFull,
       "Signal a status change for your task. Allowed: 'in_progress' (you've started) or 'in_review' (you believe "
       "the work is done). Corvanite verifies real changes exist before honoring 'in_review'. You cannot mark a "
       "task done \u2014 that happens on merge.",
       {{"status", {"in_progress", "in_review"}, {}}},
       {"status"},
       true},
      {"add_code_reference", kAll,
       "Record that this task relates to a location in the code, so it can be found by code area later.",
       {{"repo", {}, {}},
        {"path", {}, "Repo-relative file path."},
        {"symbol", {}, "Optional symbol (function/class) within the file."}},
       {"repo", "path"},
       true},
      {"report_needs_attention", kCodingFull,
       "Flag that you are blocked or hit an ambiguity you cannot resolve. Moves the task to Needs Attention and "
       "records your reason for the human.",
       {{"reason", {}, {}}},
       {"reason"},
       true},
      {"create_subtask", kAll,
       "Create a sub-task of your current task. Use this to break down complex work into smaller, trackable "
       "pieces. The sub-task will be created in Backlog state.",
       {{"title", {}, "The sub-task title."},
        {"description", {}, "Optional description of what the sub-task should accomplish."}},
       {"title"},
       true},
      {"set_title", kPlanningFull,
       "Set the task's title. Use this while shaping the task to give it a clear, concise name.",
       {{"title", {}, {}}},
       {"title"},
       true},
      {"set_description", kPlanningFull,
       "Set the task's full description (Markdown). Use this to write up the plan, scope, and acceptance criteria "
       "you and the user agree on.",
       {{"description", {}, {}}},
       {"description"},
       true},
      {"set_priority", kPlanningFull, "Set the task's priority.", {{"priority", kPriorities, {}}}, {"priority"}, true},
      {"set_initiative", kPlanningFull,
       "Set (or clear) the task's initiative \u2014 a milestone-like bucket within the project. Pass an empty "
       "string to clear it.",
       {{"initiative", {}, {}}},
       {"initiative"},
       true},
      {"add_label", kPlanningFull, "Add a label to the task.", {{"label", {}, {}}}, {"label"}, true},
      {"remove_label", kPlanningFull, "Remove a label from the task.", {{"label", {}, {}}}, {"label"}, true},
      {"remove_code_reference", kPlanningFull,
       "Remove a code reference from the task (identified by repo + path, and optional symbol).",
       {{"repo", {}, {}},
        {"path", {}, "Repo-relative file path."},
        {"symbol", {}, "Optional symbol; omit to match a file-level reference."}},
       {"repo", "path"},
       true},
  };
  return tools;
}

// Maps the session kind to its mask bit; a new kind needs a case here and a bit in KindMask.
unsigned kind_bit(SessionKind kind) {
  switch (kind) {
    case SessionKind::Coding: return kCoding;
    case SessionKind::Planning: return kPlanning;
    case SessionKind::Full: return kFull;
  }
  // A value outside the enumerators gets no bit, so the mask test in tool_allowed refuses it.
  return 0;
}

nlohmann::json strings(const std::vector<std::string_view>& texts) {
  // Starts as an explicit array because a default json value is null; an empty list thus gives [].
  nlohmann::json array = nlohmann::json::array();
  for (std::string_view text : texts) array.push_back(std::string(text));
  return array;
}

nlohmann::json definition_json(const ToolDefinition& tool) {
  // An explicit object, so a tool without arguments, such as list_subtasks, shows "properties": {}
  // rather than null.
  nlohmann::json properties = nlohmann::json::object();
  for (const Property& property : tool.properties) {
    // Every argument is declared as a string; the other two keys are added only when the row has
    // something for them.
    nlohmann::json shape = {{"type", "string"}};
    if (!property.allowed_values.empty()) shape["enum"] = strings(property.allowed_values);
    if (!property.description.empty()) shape["description"] = std::string(property.description);
    // nlohmann::json keeps object keys sorted, so arguments come out by name, not in row order:
    // update_task gives description, priority, task_id, title. The "enum" and "required" arrays
    // keep the row's order.
    properties[std::string(property.name)] = std::move(shape);
  }
  nlohmann::json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (tool.has_required_key) schema["required"] = strings(tool.required);
  // The braces become a JSON object only because each inner list is a pair that starts with a
  // string; an entry of another form would turn the whole into an array.
  return {{"name", std::string(tool.name)},
          {"description", std::string(tool.description)},
          {"inputSchema", std::move(schema)}};
}

}  // namespace

nlohmann::json tool_catalogue(SessionKind kind) {
  nlohmann::json tools = nlohmann::json::array();
  for (const ToolDefinition& tool : definitions()) {
    // Asks by name although the row is at hand, so listing and calling share one rule. Names must
    // be unique, since the lookup stops at the first match.
    if (tool_allowed(kind, tool.name)) tools.push_back(definition_json(tool));
  }
  return tools;
}

bool tool_allowed(SessionKind kind, std::string_view name) {
  // Returns before the table is searched, so a Full session gets true even for an unknown name;
  // call_tool then fails with "unknown tool".
  if (kind == SessionKind::Full) return true;
  for (const ToolDefinition& tool : definitions()) {
    // For set_title the mask is 6: Coding gives 6 & 1 = 0 and is refused, Planning gives 6 & 2 = 2
    // and passes.
    if (tool.name == name) return (tool.kinds & kind_bit(kind)) != 0;
  }
  // An unknown name gets the same answer as a forbidden one, so call_tool's error doesn't tell a
  // Coding or Planning session which it was.
  return false;
}

}  // namespace corvanite
