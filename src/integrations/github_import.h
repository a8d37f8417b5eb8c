// Turning GitHub issues into tasks. A task is linked to its issue only by
// "[owner/name#12] " at the start of its title; the import of all issues recognises
// earlier imports by that prefix among the top-level tasks. Runs on the caller's open
// project store, in the caller's transaction; the key helpers are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/github_types.h"
#include "integrations/imported_task_parts.h"
#include "model/task.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// "{repository}#{number}", the repository text as the project stores it.
std::string github_issue_key(std::string_view repository, std::int64_t number);
// The key in "[owner/name#12] ...": a non-empty bracketed prefix holding "/" and "#".
std::optional<std::string> github_issue_key_from_title(std::string_view title);
std::set<std::string> collect_github_keys(const std::vector<Task>& tasks);

// What the issue gives its task: "[{key}] {title}", a link to it and its body as the
// description, its label names, and its comments after their author lines.
IssueTexts github_issue_texts(const GithubIssue& issue, std::string_view repository);

// A new task with the issue's texts (github_issue_texts of the issue), done when it is
// closed, its labels with their colours and its comments (the i-th at t + i); every
// event as the user, all inside `transaction`. Returns the task id.
Result<std::string> create_task_from_github_issue(ProjectStore& store, const Transaction& transaction,
                                                  const GithubIssue& issue, const IssueTexts& texts, std::int64_t t,
                                                  bool linked);

}  // namespace corvanite
