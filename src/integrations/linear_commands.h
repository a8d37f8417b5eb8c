// The five Linear commands of the import dialog: search issues, import one or all,
// re-sync one imported task or all of them. Each reads the project's API key, asks
// Linear through a fresh client with no store lock held, then writes in store phases
// of the command path. They send no front-end event and do not wake the sync engine:
// the front end reloads after them, and new events leave with the next sync cycle.
// Run on the worker pool; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "model/json_text.h"
#include "model/task.h"
#include "store/store_cache.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

// At most 50 issues in the written form of linear_issues_to_json.
Result<JsonText> search_linear_issues(Guarded<StoreCache>& db, const std::string& project_id,
                                      const std::string& query);
// A new task for the issue, even when it was imported before; nothing when one of its
// texts is over its bound ("ENG-7 not imported: title is longer than 1000 characters").
Result<Task> import_linear_issue(Guarded<StoreCache>& db, const std::string& project_id,
                                 const std::string& issue_id);
// Imports every issue whose identifier no top-level task carries; the number created,
// or the error that counts them and names the issues left out for their texts.
Result<std::uint64_t> import_all_linear_issues(Guarded<StoreCache>& db, const std::string& project_id);
// The linked task after bringing it in line with its issue, changed or not; unchanged
// when a text it would bring is over its bound ("ENG-7 not synced: ...").
Result<Task> sync_linear_issue(Guarded<StoreCache>& db, const std::string& project_id,
                               const std::string& issue_id);
// Re-syncs every linked top-level task; the number of tasks that changed, or the error
// that counts them and names the issues left out for their texts.
Result<std::uint64_t> sync_all_linear_issues(Guarded<StoreCache>& db, const std::string& project_id);

}  // namespace corvanite
