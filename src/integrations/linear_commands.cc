/*
 * Carries out the Linear commands: each builds a client from the project's key, fetches from
 * Linear, and only then turns to the project store, so a slow or failed request leaves the tasks
 * as they were. Issue texts are checked before an issue is written. The single commands report a
 * refused issue as their error, while the command that syncs all passes it to a LeftOutIssues
 * record and goes on with the next task. Turning an issue into task events is left to
 * linear_import.h.
 */
#include "integrations/linear_commands.h"

#include <map>
#include <string>
#include <utility>

#include "integrations/import_phases.h"
#include "integrations/linear_client.h"
#include "integrations/linear_import.h"
#include "store/store_phases.h"
#include "store/task_reads.h"
#include "util/clock.h"

namespace corvanite {
namespace {

// A client from the project's stored key, read in one registry phase.
Result<LinearClient> client_for_project(Guarded<StoreCache>& db, const std::string& project_id) {
  const auto key =
      CORVANITE_TRY(with_registry(db, [&](Registry& registry) { return registry.read_linear_api_key(project_id); }));
  if (!key) return std::unexpected(Error::other("Linear API key not set for this project"));
  return to_result(new_linear_client(*key));
}

// What a re-sync brings of the issue, checked before it brings anything: its texts
// but the comments, which are not imported again.
IssueTexts resync_texts(const LinearIssue& issue) {
  IssueTexts texts = linear_issue_texts(issue);
  // With the comments gone they count neither against their own bound nor towards the size of the
  // task, so a long comment on the issue cannot stop a sync that would not write it.
  texts.comments.clear();
  return texts;
}

// A Linear request's outcome, its failure as the commands show it.
template <typename T>
Result<T> from_linear(LinearResult<T> result) {
  // The prefix goes before the client's own text, so a failed connection reads "Linear API error:
  // Network error: ..." to the user.
  if (!result) return std::unexpected(to_error("Linear API error: " + result.error()));
  return std::move(result).value();
}

}  // namespace

Result<JsonText> search_linear_issues(Guarded<StoreCache>& db, const std::string& project_id,
                                           const std::string& query) {
  const LinearClient client = CORVANITE_TRY(client_for_project(db, project_id));
  const auto issues = CORVANITE_TRY(from_linear(find_linear_issues(client, query)));
  return JsonText{linear_issues_to_json(issues)};
}

Result<Task> import_linear_issue(Guarded<StoreCache>& db, const std::string& project_id,
                                      const std::string& issue_id) {
  const LinearClient client = CORVANITE_TRY(client_for_project(db, project_id));
  const LinearIssue issue = CORVANITE_TRY(from_linear(get_linear_issue(client, issue_id)));
  const IssueTexts texts = linear_issue_texts(issue);
  // Checked before import_issue is called, so an issue that is refused never reaches the store.
  CORVANITE_TRY(check_issue(issue.identifier, kNotImported, issue.refusal, texts));
  return import_issue(db, project_id,
                      [&](ProjectStore& store, const Transaction& transaction, std::int64_t t, bool linked) {
                        return create_task_from_linear_issue(store, transaction, issue, texts, t, linked);
                      });
}

Result<std::uint64_t> import_all_linear_issues(Guarded<StoreCache>& db, const std::string& project_id) {
  const LinearClient client = CORVANITE_TRY(client_for_project(db, project_id));
  const auto issues = CORVANITE_TRY(from_linear(list_all_linear_issues(client)));
  // The collector reads the identifiers that tasks already carry in their titles, and the lambda
  // gives the issue's own to compare with them. Both must yield the same spelling, or an imported
  // issue would count as new.
  return import_new_issues(
      db, project_id, issues, collect_linear_identifiers, [](const LinearIssue& issue) { return issue.identifier; },
      linear_issue_texts, create_task_from_linear_issue);
}

Result<Task> sync_linear_issue(Guarded<StoreCache>& db, const std::string& project_id,
                                    const std::string& issue_id) {
  const LinearClient client = CORVANITE_TRY(client_for_project(db, project_id));
  const LinearIssue issue = CORVANITE_TRY(from_linear(get_linear_issue(client, issue_id)));
  CORVANITE_TRY(check_issue(issue.identifier, kNotSynced, issue.refusal, resync_texts(issue)));
  const std::int64_t t = now_millis();
  return with_project_store(db, project_id, [&](ProjectStore& store) -> Result<Task> {
    const auto tasks = CORVANITE_TRY(list_root_tasks(store));
    // The pointer leads into `tasks`, which must stay alive and unchanged until the last use of
    // `task` below. When several tasks carry the identifier, the first in the list is the one
    // synced.
    const Task* task = find_task_by_linear_identifier(tasks, issue.identifier);
    if (task == nullptr) {
      return std::unexpected(Error::other(issue.identifier + " hasn't been imported yet — import it first"));
    }
    CORVANITE_TRY(write_issue(store, [&](const Transaction& transaction) {
      return update_task_from_linear_issue(store, transaction, *task, issue, t);
    }));
    // Read again from the store, since `task` still shows the values from before the update.
    return load_task(store, task->id);
  });
}

Result<std::uint64_t> sync_all_linear_issues(Guarded<StoreCache>& db, const std::string& project_id) {
  const LinearClient client = CORVANITE_TRY(client_for_project(db, project_id));
  auto issues = CORVANITE_TRY(from_linear(list_all_linear_issues(client)));
  std::map<std::string, LinearIssue> by_identifier;  // a later issue replaces an earlier one
  for (LinearIssue& issue : issues) {
    // Copied out first, so that the map's key does not depend on an issue that is being moved from
    // in the same call.
    std::string identifier = issue.identifier;
    by_identifier.insert_or_assign(std::move(identifier), std::move(issue));
  }
  const std::int64_t t = now_millis();
  // Each task in a transaction of its own, on a connection of its own, as an import
  // of all issues writes them (import_phases.h).
  Lease<ProjectStore> store = CORVANITE_TRY(lease_project_store(project_id));
  const LogCopiesHeld copies(store->database());
  std::uint64_t changed = 0;
  LeftOutIssues left_out;
  for (const Task& task : CORVANITE_TRY(list_root_tasks(*store))) {
    const auto identifier = linear_identifier_from_title(task.title);
    // Any bracketed prefix counts as an identifier here: "[draft] Notes" gives "draft", finds no
    // issue of that name and is passed over. Tasks that share an identifier are each synced, since
    // the issue stays in the map.
    if (!identifier) continue;
    const auto issue = by_identifier.find(*identifier);
    if (issue == by_identifier.end()) continue;
    if (!left_out.admit(*identifier, kNotSynced, issue->second.refusal, resync_texts(issue->second))) continue;
    auto synced = write_issue(*store, [&](const Transaction& transaction) {
      return update_task_from_linear_issue(*store, transaction, task, issue->second, t);
    });
    if (!synced) {
      // A failure that left_out does not take on ends the whole command. Tasks synced before it
      // keep their changes, each having had its own transaction.
      if (!left_out.refused(*identifier, kNotSynced, synced.error())) return std::unexpected(std::move(synced.error()));
      continue;
    }
    // False means that the task already matched its issue, so a second run over unchanged issues
    // counts nothing.
    if (*synced) ++changed;
  }
  return left_out.answer(changed, "task", "synced");
}

}  // namespace corvanite
