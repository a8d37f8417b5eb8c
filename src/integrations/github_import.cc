/*
 * Turns a fetched issue into bounded texts, then into a task insert followed by one run of events
 * on that task. The key put at the front of the title is the one later parsed back out to
 * recognise earlier imports, so the writing and the parsing must change together. Title,
 * description and comments are written from the prepared texts, but state and labels from the
 * issue itself, so both arguments must come from the same issue.
 */
#include "integrations/github_import.h"

#include "model/actor.h"
#include "model/event_payload.h"
#include "store/event_runs.h"
#include "store/task_numbers.h"
#include "util/text.h"

namespace corvanite {
namespace {

constexpr std::string_view kSource = "GitHub";

std::string issue_description(const GithubIssue& issue) {
  std::string description = "[View on GitHub](" + issue.url + ")";
  // A body of nothing but white space leaves the link alone as the description; any other body is
  // appended untrimmed.
  if (!trim_white_space(issue.body).empty()) description.append("\n\n").append(issue.body);
  return description;
}

}  // namespace

std::string github_issue_key(std::string_view repository, std::int64_t number) {
  return std::string(repository) + "#" + std::to_string(number);
}

std::optional<std::string> github_issue_key_from_title(std::string_view title) {
  const auto prefix = bracketed_title_prefix(title);
  if (!prefix || prefix->empty()) return std::nullopt;
  // Both characters are required, so "[bug] Crash" and "[ENG-7] Crash" yield no key. Their order
  // and the text around them are not checked.
  if (prefix->find('/') == std::string_view::npos || prefix->find('#') == std::string_view::npos) return std::nullopt;
  return std::string(*prefix);
}

std::set<std::string> collect_github_keys(const std::vector<Task>& tasks) {
  return collect_title_keys(tasks, github_issue_key_from_title);
}

IssueTexts github_issue_texts(const GithubIssue& issue, std::string_view repository) {
  IssueTexts texts{.title = "[" + github_issue_key(repository, issue.number) + "] " + issue.title,
                   .description = issue_description(issue),
                   .initiative = std::nullopt};
  // Names only: the task's labels are written from issue.labels, which also holds the colours.
  for (const GithubLabel& label : issue.labels) texts.labels.push_back(label.name);
  for (const GithubComment& comment : issue.comments) {
    const bool has_login = comment.author && !comment.author->login.empty();
    texts.comments.push_back(issue_comment_text(kSource, has_login ? comment.author->login : "Unknown", comment.body));
  }
  return texts;
}

Result<std::string> create_task_from_github_issue(ProjectStore& store, const Transaction& transaction,
                                                  const GithubIssue& issue, const IssueTexts& texts, std::int64_t t,
                                                  bool linked) {
  const Actor user = Actor::user();
  const std::string task_id =
      CORVANITE_TRY(insert_task_in_transaction(store, transaction, user, texts.title, std::nullopt, t, linked));
  std::vector<RunEvent> run{{user, DescriptionChanged{texts.description}, t}};
  // Lower-casing ASCII letters is enough: no other letter lower-cases into "closed".
  if (to_ascii_lower(issue.state) == "closed") run.push_back({user, StateChanged{TaskState::Done, std::nullopt}, t});
  for (const GithubLabel& label : issue.labels) {
    CORVANITE_TRY(add_issue_label(store, run, user, label.name, "#" + label.color, t));
  }
  std::int64_t at = t;
  for (const std::string& comment : texts.comments) add_issue_comment(run, comment, at++);
  // A failure here comes after the task was inserted, so the caller must roll the transaction
  // back, as write_issue does, or a bare task would remain.
  CORVANITE_TRY(append_run_in_transaction(store, transaction, task_id, run));
  return task_id;
}

}  // namespace corvanite
