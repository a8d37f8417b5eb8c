/*
 * Translates a Linear issue into the events of a task, and finds the task again by the identifier
 * in its title. Creation inserts the task and then gathers description, state, initiative, labels
 * and comments into one run; an update compares the issue with the stored task and gathers only
 * the differences. Both append their run once, at the end, inside the caller's transaction. They
 * share the helpers for title, initiative, labels and state, so a task just imported and its issue
 * are read by the same rules.
 */
#include "integrations/linear_import.h"

#include <algorithm>

#include "model/actor.h"
#include "model/event_payload.h"
#include "store/event_runs.h"
#include "store/task_numbers.h"
#include "util/text.h"

namespace corvanite {
namespace {

constexpr std::string_view kSource = "Linear";

// The search minds case, so state names must be lower-cased before they come here.
bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The order of the tests decides names that hold several words: "review done" gives InReview,
// because "review" is looked for first. A name with none of the words falls to Backlog.
TaskState state_by_name(std::string_view name) {
  if (contains(name, "review")) return TaskState::InReview;
  if (contains(name, "progress")) return TaskState::InProgress;
  if (contains(name, "done") || contains(name, "complete")) return TaskState::Done;
  if (contains(name, "cancel")) return TaskState::Canceled;
  if (contains(name, "todo") || contains(name, "to do")) return TaskState::Todo;
  return TaskState::Backlog;
}

// This form is the link itself: "[ENG-7] Fix login" gives "ENG-7" back through
// linear_identifier_from_title. A change here must keep that round trip, or later syncs would not
// find their tasks.
std::string issue_task_title(const LinearIssue& issue) { return "[" + issue.identifier + "] " + issue.title; }

std::optional<std::string> issue_initiative(const LinearIssue& issue) {
  if (!issue.project) return std::nullopt;
  return issue.project->name;
}

Result<void> add_label(ProjectStore& store, std::vector<RunEvent>& run, const Actor& actor, const LinearLabel& label,
                       std::int64_t t) {
  // A label without a colour passes an empty text, which is no hex colour, so a project label made
  // from it gets the default.
  return add_issue_label(store, run, actor, label.name, label.color.value_or(""), t);
}

}  // namespace

std::optional<TaskState> map_issue_state(const std::optional<LinearState>& state) {
  // No state means no opinion: an import then adds no state event, and a sync leaves the task's
  // state alone.
  if (!state) return std::nullopt;
  // Lower-casing ASCII letters is enough: no other upper-case letter lower-cases into
  // the ASCII words that state names are searched for.
  const std::string name = to_ascii_lower(state->name);
  const std::string_view type = state->type;
  if (type == "triage" || type == "backlog") return TaskState::Backlog;
  if (type == "unstarted") return TaskState::Todo;
  // The type alone cannot tell work from review, so the name decides: a started state called "In
  // Review" gives InReview, and any other started state gives InProgress.
  if (type == "started") return contains(name, "review") ? TaskState::InReview : TaskState::InProgress;
  if (type == "completed") return TaskState::Done;
  if (type == "canceled" || type == "cancelled") return TaskState::Canceled;
  return state_by_name(name);
}

std::optional<std::string> linear_identifier_from_title(std::string_view title) {
  const auto prefix = bracketed_title_prefix(title);
  if (!prefix) return std::nullopt;
  return std::string(*prefix);
}

std::set<std::string> collect_linear_identifiers(const std::vector<Task>& tasks) {
  return collect_title_keys(tasks, linear_identifier_from_title);
}

// The comparison is exact, case included, and a title without a prefix matches no identifier, not
// even an empty one. The pointer leads into the caller's vector and is good only while that vector
// stays unchanged.
const Task* find_task_by_linear_identifier(const std::vector<Task>& tasks, std::string_view identifier) {
  const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const Task& task) {
    return linear_identifier_from_title(task.title) == identifier;
  });
  return found == tasks.end() ? nullptr : &*found;
}

std::vector<std::string> collect_label_names(const std::vector<LinearLabel>& labels) {
  std::vector<std::string> names;
  names.reserve(labels.size());
  for (const LinearLabel& label : labels) names.push_back(label.name);
  return names;
}

IssueTexts linear_issue_texts(const LinearIssue& issue) {
  IssueTexts texts{.title = issue_task_title(issue),
                   .description = issue.description.value_or(""),
                   .initiative = issue_initiative(issue),
                   .labels = collect_label_names(issue.labels.nodes)};
  for (const LinearComment& comment : issue.comments.nodes) {
    texts.comments.push_back(issue_comment_text(kSource, comment.user ? comment.user->name : "Unknown", comment.body));
  }
  return texts;
}

Result<std::string> create_task_from_linear_issue(ProjectStore& store, const Transaction& transaction,
                                                  const LinearIssue& issue, const IssueTexts& texts, std::int64_t t,
                                                  bool linked) {
  const Actor user = Actor::user();
  // The task comes first because the run below is appended under its id.
  const std::string task_id =
      CORVANITE_TRY(insert_task_in_transaction(store, transaction, user, texts.title, std::nullopt, t, linked));
  std::vector<RunEvent> run{{user, DescriptionChanged{texts.description}, t}};
  if (const auto state = map_issue_state(issue.state); state && *state != TaskState::Backlog) {
    // Work in progress is recorded as the system's doing, other states as the user's.
    const Actor actor = *state == TaskState::InProgress ? Actor::system() : user;
    run.push_back({actor, StateChanged{*state, std::nullopt}, t});
  }
  if (issue.project) run.push_back({user, InitiativeChanged{issue.project->name}, t});
  for (const LinearLabel& label : issue.labels.nodes) CORVANITE_TRY(add_label(store, run, user, label, t));
  std::int64_t at = t;
  // Each comment gets a time one later than the last, so three comments stand at t, t+1 and t+2
  // and their times keep the issue's order.
  for (const std::string& comment : texts.comments) add_issue_comment(run, comment, at++);
  CORVANITE_TRY(append_run_in_transaction(store, transaction, task_id, run));
  return task_id;
}

// Brings title, description, state, initiative and labels in line with the issue, all as the
// system and at one time. Comments are left as they are.
Result<bool> update_task_from_linear_issue(ProjectStore& store, const Transaction& transaction, const Task& task,
                                           const LinearIssue& issue, std::int64_t t) {
  const Actor system = Actor::system();
  std::vector<RunEvent> run;
  const auto append = [&](EventPayload payload) { run.push_back({system, std::move(payload), t}); };

  if (std::string title = issue_task_title(issue); task.title != title) append(TitleChanged{std::move(title)});
  if (std::string description = issue.description.value_or(""); task.description != description) {
    append(DescriptionChanged{std::move(description)});
  }
  if (const auto state = map_issue_state(issue.state); state && *state != task.state) {
    append(StateChanged{*state, std::nullopt});
  }
  // An issue that has left its project yields none here, and the event then clears the task's
  // initiative.
  if (auto initiative = issue_initiative(issue); initiative != task.initiative) {
    append(InitiativeChanged{std::move(initiative)});
  }
  const auto has_label = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const LinearLabel& label : issue.labels.nodes) {
    if (!has_label(task.labels, label.name)) CORVANITE_TRY(add_label(store, run, system, label, t));
  }
  const std::vector<std::string> issue_labels = collect_label_names(issue.labels.nodes);
  // The other half of the comparison: a task with "bug" and "ui" whose issue has "bug" and "api"
  // gains "api" above and loses "ui" here. Labels added to the task by hand are therefore removed
  // when the issue lacks them.
  for (const std::string& label : task.labels) {
    if (!has_label(issue_labels, label)) append(LabelRemoved{label});
  }
  CORVANITE_TRY(append_run_in_transaction(store, transaction, task.id, run));
  return !run.empty();
}

}  // namespace corvanite
