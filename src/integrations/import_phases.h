// The store phases that the issue-tracker commands share, on the command path's
// cached connections: reading the cloud link, and the two shapes of an import (one
// issue, or every issue not imported before). Safe from any thread (the phases
// serialise the store work).
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/task.h"
#include "store/store_cache.h"
#include "store/store_phases.h"
#include "store/task_reads.h"
#include "util/clock.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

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
// top-level tasks, and create(store, issue, t, linked) for each issue whose
// key_of_issue is not among them, in order. The keys are read once, so an issue
// listed twice is made twice. Returns the number created.
template <typename Issue, typename CollectKeys, typename KeyOfIssue, typename Create>
Result<std::uint64_t> import_new_issues(Guarded<StoreCache>& db, const std::string& project_id,
                                             const std::vector<Issue>& issues, CollectKeys collect_keys,
                                             KeyOfIssue key_of_issue, Create create) {
  const std::int64_t t = now_millis();
  const bool linked = CORVANITE_TRY(is_cloud_linked(db, project_id));
  return with_project_store(db, project_id, [&](ProjectStore& store) -> Result<std::uint64_t> {
    const std::set<std::string> present = collect_keys(CORVANITE_TRY(list_root_tasks(store)));
    std::uint64_t created = 0;
    for (const Issue& issue : issues) {
      if (present.contains(key_of_issue(issue))) continue;
      CORVANITE_TRY(create(store, issue, t, linked));
      ++created;
    }
    return created;
  });
}

}  // namespace corvanite
