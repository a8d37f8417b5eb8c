/*
 * Builds each agent prompt by joining strings: an opening sentence, the caller's text if the job
 * has any, and a fixed block of orders. The question and comment prompts fence the user's text
 * between BEGIN and END marker lines, the first written by the function and the second by the
 * constant it appends, so each pair has to be edited together. The fix and rebase orders name no
 * task.
 */
#include "agent/job_prompts.h"

namespace corvanite {
namespace {

// "{key}-{number}", the way a task is named to the agent.
std::string task_reference(std::string_view key, const Task& task) {
  // Key "CV" and number 12 give `CV-12`.
  return std::string(key) + "-" + std::to_string(task.number);
}

// The task named with its title in parentheses: `{key}-{number} ("{title}")`.
std::string task_with_title(std::string_view key, const Task& task) {
  // The title goes in as it stands, so quotes inside it are not escaped: `CV-12 ("Fix login")`.
  return task_reference(key, task) + " (\"" + task.title + "\")";
}

// Starts with a line feed because the question ends without one, which keeps the END marker on a
// line of its own. The tool names and the `kind` value are plain text to the compiler, so renaming
// one on the server breaks this prompt without a build error.
constexpr std::string_view kQuestionInstructions =
    "\n----- END QUESTION -----\n\n"
    "First call the `get_task` MCP tool to read the task's description and its prior comments \u2014 these hold "
    "the research, plan, or review output the question is about. Then read the surrounding source code to ground "
    "your answer in specifics.\n\n"
    "You have full access to the MCP server. In addition to answering, you may:\n"
    "- Update this task or other tasks (title, description, priority, labels)\n"
    "- Create new tasks or sub-tasks if the question implies new work\n"
    "- Add code references\n\n"
    "When you have the answer, post it with an `add_comment` MCP call, passing `kind: \"answer\"` so it threads "
    "to the question. Be concise and specific, use markdown, and cite the relevant files and lines. Do NOT modify "
    "any code and do NOT commit anything.";

// Here `add_comment` is only the way out when nothing is actionable; otherwise the job's result is
// the `create_subtask` calls.
constexpr std::string_view kCommentInstructions =
    "\n----- END COMMENT -----\n\n"
    "Read the comment carefully and identify the distinct, actionable pieces of work it implies. You may read the "
    "surrounding source code (read-only) to make each sub-task specific and well-grounded. For EACH distinct "
    "actionable item, call the `create_subtask` MCP tool with a short, imperative `title` and a `description` that "
    "captures the relevant detail from the comment (and any code context). Create one sub-task per item \u2014 do "
    "not bundle unrelated work into one, and do not create a sub-task for vague remarks that imply no concrete "
    "work. If the comment contains nothing actionable, add a single `add_comment` saying so and stop. Do NOT "
    "modify any code, do NOT change the task status, and do NOT commit anything \u2014 your only effect is "
    "creating sub-tasks via the MCP tool.";

// Opens with the full stop that ends the sentence begun in ai_review_prompt, so it cannot stand
// alone or follow text that is already punctuated.
constexpr std::string_view kReviewInstructions =
    ". Run the /review skill on the changes in this worktree (the diff against the base branch). Collect ALL of "
    "your findings into a SINGLE review comment and post it with exactly one `add_comment` MCP call at the end "
    "\u2014 do NOT call `add_comment` once per issue, or the review will be split into multiple ledger items. "
    "Format the comment as a short markdown list, one bullet per issue, each a concise, actionable note that "
    "references the file and line. If the changes look good, post one comment saying so. Do NOT change the task "
    "status and do NOT modify any code \u2014 you are only reviewing.";

}  // namespace

// An empty question is not refused here; it would leave an empty line between the two markers.
std::string ask_question_prompt(std::string_view key, const Task& task, std::string_view question) {
  return "You are answering a question a user asked about task " + task_with_title(key, task) +
         ". Here is the question:\n\n----- BEGIN QUESTION -----\n" + std::string(question) +
         std::string(kQuestionInstructions);
}

std::string generate_tasks_prompt(std::string_view key, const Task& task, std::string_view comment) {
  return "You are helping break a comment on task " + task_with_title(key, task) +
         " into concrete, actionable sub-tasks. Here is the comment:\n\n----- BEGIN COMMENT -----\n" +
         std::string(comment) + std::string(kCommentInstructions);
}

// Uses the bare reference, since the title follows a colon here instead of standing in
// parentheses: `CV-12: "Fix login". Run the /review skill`.
std::string ai_review_prompt(std::string_view key, const Task& task) {
  return "You are an independent code reviewer for task " + task_reference(key, task) + ": \"" + task.title + "\"" +
         std::string(kReviewInstructions);
}

std::string ai_fix_prompt(const std::vector<std::string>& review_items) {
  std::string prompt =
      "The reviewer requested changes on this task. Address the following review comments, then commit your work "
      "and use `update_status` to set 'in_review' when done:\n\n";
  // The line feed goes before every item but the first, so "a" and "b" become "a\nb" with nothing
  // after the last. An empty list leaves the header alone, ending in its blank line.
  for (std::size_t i = 0; i < review_items.size(); ++i) {
    if (i > 0) prompt += '\n';
    prompt += review_items[i];
  }
  return prompt;
}

// `base` lands in the middle of a sentence, which is why a phrase works as well as a branch name.
std::string ai_rebase_prompt(std::string_view base) {
  return "rebase onto " + std::string(base) +
         " and resolve conflicts as you go. When the rebase is complete and the worktree is clean, commit your work "
         "and use `update_status` to set 'in_review'.";
}

}  // namespace corvanite
