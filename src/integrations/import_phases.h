// The store work that the issue-tracker commands share: reading the cloud link, the
// two shapes of an import (one issue, or every issue not imported before), each issue
// written in one transaction of its own, and how an issue that cannot be taken (its
// texts over their bounds, its task or the project full) is refused, alone or in a
// batch. An import of many issues runs on a connection of its own, off the command
// path's lock, so that an edit of the same project waits for one issue at most (the
// write transactions of a file take turns, store/write_turns.h), and holds the copies
// of the store's log meanwhile, so that no edit pays for copying what the import
// wrote (store/log_copies.h). Safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "integrations/imported_task_parts.h"
#include "model/task.h"
#include "store/connection_pool.h"
#include "store/log_copies.h"
#include "store/store_cache.h"
#include "store/store_phases.h"
#include "store/task_reads.h"
#include "util/clock.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

// What is said of an issue left out for its texts.
inline constexpr std::string_view kNotImported = "not imported";
inline constexpr std::string_view kNotSynced = "not synced";

// Fails with "{issue} {outcome}: {field} is longer than {n} characters" (the issue by
// its key, as "ENG-7" or "acme/web#12") when the issue was refused as it was read (a
// field of it past its bound: `refusal`), or one of the texts is over its bound.
Result<void> check_issue(std::string_view issue, std::string_view outcome, const std::optional<std::string>& refusal,
                         const IssueTexts& texts);

// The issues of a batch (an import or re-sync of all) left out; the others of the
// batch go on.
class LeftOutIssues {
 public:
  // Whether check_issue passes; otherwise the issue is noted as left out.
  bool admit(std::string_view issue, std::string_view outcome, const std::optional<std::string>& refusal,
             const IssueTexts& texts);
  // Whether the failure to write the issue is a refusal of that issue alone (a bound
  // it meets, Error::Kind::Other), which is noted as left out; any other failure (the
  // store's) ends the batch.
  bool refused(std::string_view issue, std::string_view outcome, const Error& error);
  // `count` issues more not taken, for `reason`.
  void held_back(std::size_t count, std::string_view outcome, std::string_view reason);

  // The batch's answer: the number `done`, or when some issues were left out, the
  // error that says how many were done and names each left out, as
  // "2 issues imported; ENG-7 not imported: title is longer than 1000 characters".
  // The issues done stay; the error is how the page hears of them.
  Result<std::uint64_t> answer(std::uint64_t done, std::string_view noun, std::string_view verb) const;

 private:
  std::vector<std::string> refusals_;
};

// Runs write(transaction) -> Result<T> in a transaction of its own on `store`:
// committed when it succeeds, rolled back (nothing of the issue kept) when it fails.
template <typename Write>
auto write_issue(ProjectStore& store, Write write) -> std::invoke_result_t<Write, const Transaction&> {
  Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
  auto written = CORVANITE_TRY(write(std::as_const(transaction)));
  CORVANITE_TRY(transaction.commit());
  return written;
}

// How many tasks an import may still add: kMaxImportedTasks, or what the project
// has room for when that is less; and what is said of the issues past it.
struct ImportRoomLeft {
  std::size_t tasks = 0;
  std::string reason;
};
Result<ImportRoomLeft> imported_task_room(ProjectStore& store);

// Whether the project is linked to a cloud project (its new tasks then get
// provisional numbers); "project not found: {}" for an unregistered project.
Result<bool> is_cloud_linked(Guarded<StoreCache>& db, const std::string& project_id);

// Call after the issue has been fetched: takes the time and the cloud link, then in one
// project-store phase create(store, transaction, t, linked) -> Result<task id> in a
// transaction of its own, and reads the new task back.
template <typename Create>
Result<Task> import_issue(Guarded<StoreCache>& db, const std::string& project_id, Create create) {
  const std::int64_t t = now_millis();
  const bool linked = CORVANITE_TRY(is_cloud_linked(db, project_id));
  return with_project_store(db, project_id, [&](ProjectStore& store) -> Result<Task> {
    const std::string task_id =
        CORVANITE_TRY(write_issue(store, [&](const Transaction& transaction) { return create(store, transaction, t, linked); }));
    return load_task(store, task_id);
  });
}

// Call after the issues have been listed: one time for all, the cloud link, then on a
// connection of the import's own the keys that collect_keys finds in the top-level
// tasks, and for each issue whose key_of_issue is not among them, in order, its
// texts_of_issue, and when they are within their bounds create(store, transaction,
// issue, texts, t, linked) in a transaction of its own. The keys are read once, so an
// issue listed twice is made twice. At most imported_task_room's tasks are made; the
// issues past it are counted as held back. Answers as LeftOutIssues::answer.
template <typename Issue, typename CollectKeys, typename KeyOfIssue, typename TextsOfIssue, typename Create>
Result<std::uint64_t> import_new_issues(Guarded<StoreCache>& db, const std::string& project_id,
                                        const std::vector<Issue>& issues, CollectKeys collect_keys,
                                        KeyOfIssue key_of_issue, TextsOfIssue texts_of_issue, Create create) {
  const std::int64_t t = now_millis();
  const bool linked = CORVANITE_TRY(is_cloud_linked(db, project_id));
  Lease<ProjectStore> store = CORVANITE_TRY(lease_project_store(project_id));
  const LogCopiesHeld copies(store->database());
  const std::set<std::string> present = collect_keys(CORVANITE_TRY(list_root_tasks(*store)));
  const ImportRoomLeft room = CORVANITE_TRY(imported_task_room(*store));
  std::uint64_t created = 0;
  std::size_t held_back = 0;
  LeftOutIssues left_out;
  for (const Issue& issue : issues) {
    const std::string key = key_of_issue(issue);
    if (present.contains(key)) continue;
    if (created == room.tasks) {
      ++held_back;
      continue;
    }
    const IssueTexts texts = texts_of_issue(issue);
    if (!left_out.admit(key, kNotImported, issue.refusal, texts)) continue;
    auto written = write_issue(*store, [&](const Transaction& transaction) {
      return create(*store, transaction, issue, texts, t, linked);
    });
    if (!written) {
      if (!left_out.refused(key, kNotImported, written.error())) return std::unexpected(std::move(written.error()));
      continue;
    }
    ++created;
  }
  left_out.held_back(held_back, kNotImported, room.reason);
  return left_out.answer(created, "issue", "imported");
}

}  // namespace corvanite
