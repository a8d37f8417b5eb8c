// What the Linear and GitHub imports write alike: the link of a task to its issue,
// which is only the bracketed prefix of its title, the texts an issue gives its task
// and their bounds, its labels (made project labels when missing) and the issue's
// comments quoted with their author. Runs on the caller's open project store, inside
// the transaction that writes the issue's task (an issue is written whole or not at
// all); the events are gathered into one run (store/event_runs.h).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/actor.h"
#include "model/task.h"
#include "store/event_runs.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// The colour of a label made from an issue label that has none, or one that is not a
// hex colour.
inline constexpr std::string_view kDefaultLabelColor = "#6b7280";

// The text between a leading "[" and the first "]" after it (it may be empty);
// none when the title does not begin with "[" or has no "]".
std::optional<std::string_view> bracketed_title_prefix(std::string_view title);

// The keys that key_of_title (title -> optional key) finds in the tasks' titles.
template <typename KeyOfTitle>
std::set<std::string> collect_title_keys(const std::vector<Task>& tasks, KeyOfTitle key_of_title) {
  std::set<std::string> keys;
  for (const Task& task : tasks) {
    if (auto key = key_of_title(task.title)) keys.insert(std::move(*key));
  }
  return keys;
}

// The texts an issue gives its task, as they are recorded: the title after the
// issue's key in brackets, the description, the initiative, the label names, and the
// comments after their author lines. An import checks them all before it records
// anything of the issue, so that it names the text that is past its bound.
struct IssueTexts {
  std::string title;
  std::string description;
  std::optional<std::string> initiative;
  std::vector<std::string> labels;
  std::vector<std::string> comments;
};

// The first of the texts the import makes over its bound, as "{field} is longer than
// {n} characters" ("title", "description", "comment"), or "its task would hold more
// than {kMaxTaskBytes} bytes" when the task they make would be past what a task may
// hold. The initiative and the labels are the issue's own, which its reading bounds.
Result<void> check_issue_texts(const IssueTexts& texts);

// The project label of that name (compared ignoring ASCII case) is created with
// `color` when there is none (kDefaultLabelColor unless `color` is "#rgb" or
// "#rrggbb": the page paints it as a style), an existing one keeps its own spelling
// and colour; then label_added with the name as the issue gives it joins the run.
Result<void> add_issue_label(ProjectStore& store, std::vector<RunEvent>& run, const Actor& actor,
                             std::string_view name, std::string_view color, std::int64_t at);

// The comment "**{author}** (from {source}):\n{body}". The author's name is written
// as plain text on its one line (every ASCII punctuation character escaped with a
// backslash, control characters as blanks), so that no name can end the bold or
// draw lines of its own.
std::string issue_comment_text(std::string_view source, std::string_view author, std::string_view body);

// A comment of issue_comment_text's with a fresh id, as the user, joins the run.
void add_issue_comment(std::vector<RunEvent>& run, std::string text, std::int64_t at);

}  // namespace corvanite
