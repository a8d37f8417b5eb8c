// The store phases that the issue-tracker commands share, on the command path's
// cached connections: reading the cloud link, and the two shapes of an import (one
// issue, or every issue not imported before); and how an issue whose texts are over
// their bounds is refused, alone or in a batch. Safe from any thread (the phases
// serialise the store work).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "integrations/imported_task_parts.h"
#include "model/task.h"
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

// The issues of a batch (an import or re-sync of all) left out for their texts; the
// others of the batch go on.
class LeftOutIssues {
 public:
  // Whether check_issue passes; otherwise the issue is noted as left out.
  bool admit(std::string_view issue, std::string_view outcome, const std::optional<std::string>& refusal,
             const IssueTexts& texts);

  // The batch's answer: the number `done`, or when some issues were left out, the
  // error that says how many were done and names each left out, as
  // "2 issues imported; ENG-7 not imported: title is longer than 1000 characters".
  // The issues done stay; the error is how the page hears of them.
  Result<std::uint64_t> answer(std::uint64_t done, std::string_view noun, std::string_view verb) const;

 private:
  std::vector<std::string> refusals_;
};

// Whether the project is linked to a cloud project (its new tasks then get
// provisional numbers); "project not found: {}" for an unregistered project.
Result<bool> is_cloud_linked(Guarded<StoreCache>& db, const std::string& project_id);

// Call after the issue has been fetched: takes the time and the cloud link, then in one
// project-store phase create(store, t, linked) -> Result<task id>, and reads the
// new task back.
template <typename Create>
Result<Task> import_issue(Guarded<StoreCache>& db, const std::string& project_id, Create create) {
  const std::int64_t t = now_millis();
  const bool linked = CORVANITE_TRY(is_cloud_linked(db, project_id));
  return with_project_store(db, project_id, [&](ProjectStore& store) -> Result<Task> {
    const std::string task_id = CORVANITE_TRY(create(store, t, linked));
    return load_task(store, task_id);
  });
}

// Call after the issues have been listed: one time for all, the cloud link, then in one
// project-store phase (held to the end) the keys that collect_keys finds in the
// top-level tasks, and for each issue whose key_of_issue is not among them, in order,
// its texts_of_issue, and create(store, issue, texts, t, linked) when they are within
// their bounds. The keys are read once, so an issue listed twice is made twice.
// Answers as LeftOutIssues::answer.
template <typename Issue, typename CollectKeys, typename KeyOfIssue, typename TextsOfIssue, typename Create>
Result<std::uint64_t> import_new_issues(Guarded<StoreCache>& db, const std::string& project_id,
                                        const std::vector<Issue>& issues, CollectKeys collect_keys,
                                        KeyOfIssue key_of_issue, TextsOfIssue texts_of_issue, Create create) {
  const std::int64_t t = now_millis();
  const bool linked = CORVANITE_TRY(is_cloud_linked(db, project_id));
  return with_project_store(db, project_id, [&](ProjectStore& store) -> Result<std::uint64_t> {
    const std::set<std::string> present = collect_keys(CORVANITE_TRY(list_root_tasks(store)));
    std::uint64_t created = 0;
    LeftOutIssues left_out;
    for (const Issue& issue : issues) {
      const std::string key = key_of_issue(issue);
      if (present.contains(key)) continue;
      const IssueTexts texts = texts_of_issue(issue);
      if (!left_out.admit(key, kNotImported, issue.refusal, texts)) continue;
      CORVANITE_TRY(create(store, issue, texts, t, linked));
      ++created;
    }
    return left_out.answer(created, "issue", "imported");
  });
}

}  // namespace corvanite
