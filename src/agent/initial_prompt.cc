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

}  // namespace

std::string initial_task_prompt(std::string_view project_key, const Task& task, const std::optional<Task>& parent,
                                bool plan) {
  std::string prompt = "You are working on task " + task_reference(project_key, task);
  if (parent) {
    prompt += "\n\nThis is a sub-task of " + task_reference(project_key, *parent);
    if (!parent->description.empty()) prompt += "\n\nParent task description:\n" + parent->description;
  }
  if (!task.description.empty()) prompt += "\n\nDescription:\n" + task.description;
  prompt += plan ? kPlanModeText : kWorkModeText;
  return prompt;
}

}  // namespace corvanite
