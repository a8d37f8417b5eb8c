#include "agent/initial_prompt.h"

namespace corvanite {
namespace {

constexpr std::string_view kPlanModeText =
    "\n\nThis worktree is an isolated branch for this task. You are in plan mode: investigate the codebase and "
    "produce a clear implementation plan for this task \u2014 do not edit files yet. Present the plan for review."
    "\n\nYou have Corvanite MCP tools to manage this task: use `add_comment` to record findings and the proposed "
    "plan, `add_code_reference` to note relevant code, and `report_needs_attention` if you get stuck.";

constexpr std::string_view kWorkModeText =
    "\n\nThis worktree is an isolated branch for this task. Make the changes needed to complete it, and commit "
    "your work."
    "\n\nYou have Corvanite MCP tools to manage this task: use `add_comment` to record progress, `update_status` "
    "to set 'in_review' when you believe the work is done (commit first), `add_code_reference` to note relevant "
    "code, and `report_needs_attention` if you get stuck. Do not try to mark the task done \u2014 that happens "
    "when a human merges your work.";

// "{key}-{number}: "{title}"."
std::string task_reference(std::string_view project_key, const Task& task) {
  return std::string(project_key) + "-" + std::to_string(task.number) + ": \"" + task.title + "\".";
}

constexpr std::string_view kPlanningGuidance =
    "\n\nUse the Corvanite MCP tools to edit the task as you and the user agree on things: `set_description` to "
    "write up the plan, `set_title` to refine the name, `create_subtask` to break the work down, "
    "`add_code_reference` to note relevant files, and `set_priority`/`set_initiative`/`add_label` for metadata. "
    "Make edits directly as the conversation progresses so the user watches the task take shape. "
    "\n\nYou can also work across the project's other tasks when the user asks: `list_tasks` to see them, "
    "`get_task` (with a `task_id`) to read one, `create_task` to capture new work as its own top-level task, and "
    "`update_task` to edit another task's title, description, or priority. "
    "\n\nYou cannot start or change any task's status \u2014 the user decides when to begin work.";

// The parent's line and, when it has one, its description; nothing for a top-level task.
std::string parent_piece(std::string_view project_key, const std::optional<Task>& parent) {
  if (!parent) return {};
  std::string piece = "\n\nThis is a sub-task of " + task_reference(project_key, *parent);
  if (!parent->description.empty()) piece += "\n\nParent task description:\n" + parent->description;
  return piece;
}

}  // namespace

std::string initial_task_prompt(std::string_view project_key, const Task& task, const std::optional<Task>& parent,
                                bool plan) {
  std::string prompt = "You are working on task " + task_reference(project_key, task);
  prompt += parent_piece(project_key, parent);
  if (!task.description.empty()) prompt += "\n\nDescription:\n" + task.description;
  prompt += plan ? kPlanModeText : kWorkModeText;
  return prompt;
}

std::string planning_prompt(std::string_view project_key, const Task& task, const std::optional<Task>& parent,
                            std::string_view message) {
  std::string prompt = "You are a planning assistant helping shape task " + task_reference(project_key, task) +
                       " Your job is to help the user author this task \u2014 its description, scope, sub-tasks, "
                       "and the code it touches \u2014 NOT to write code. You have read-only access to the "
                       "repository to ground your suggestions in the real codebase.";
  prompt += parent_piece(project_key, parent);
  if (!task.description.empty()) prompt += "\n\nCurrent description:\n" + task.description;
  prompt += kPlanningGuidance;
  prompt += "\n\nThe user says:\n";
  prompt += message;
  return prompt;
}

}  // namespace corvanite
