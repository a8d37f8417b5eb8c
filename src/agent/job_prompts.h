// The prompts of the agent jobs on a task: answering a question, breaking a comment
// into sub-tasks, reviewing the task's changes, and the orders that the review screen
// gives the task's own coding agent (address the review, rebase). Pure; safe from
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/task.h"

namespace corvanite {

// `key` is the project's key as stored; the texts are used as given (already trimmed).
std::string ask_question_prompt(std::string_view key, const Task& task, std::string_view question);
std::string generate_tasks_prompt(std::string_view key, const Task& task, std::string_view comment);
std::string ai_review_prompt(std::string_view key, const Task& task);

// The fixed header, then the review items joined with line feeds.
std::string ai_fix_prompt(const std::vector<std::string>& review_items);
// The order to rebase onto `base` (a branch name, or "the base branch").
std::string ai_rebase_prompt(std::string_view base);

}  // namespace corvanite
