// The GitHub issue commands: search the project's repository, import one issue by
// number, import every issue not imported before. They run synchronously on the main
// thread and block it while gh runs; they send no front-end event and do not wake the
// sync engine (the front end reloads after an import). Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "model/json_text.h"
#include "model/task.h"
#include "store/store_cache.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

// The project's github_repo setting as stored, or "no GitHub repository configured
// for this project — set one in Settings".
Result<std::string> require_github_repo(Guarded<StoreCache>& db, const std::string& project_id);

// At most 50 issues, without comments, in the front end's form.
Result<JsonText> search_github_issues(Guarded<StoreCache>& db, const std::string& project_id,
                                      const std::string& query);
// A new task for the issue, even when it was imported before; nothing when one of its
// texts is over its bound ("acme/web#12 not imported: title is longer than 1000 characters").
Result<Task> import_github_issue(Guarded<StoreCache>& db, const std::string& project_id, std::int64_t number);
// Imports every listed issue whose key begins no top-level task's title; the number
// created, or the error that counts them and names the issues left out for their
// texts. Each task is made in a store phase of its own, after gh answered its view.
Result<std::uint64_t> import_all_github_issues(Guarded<StoreCache>& db, const std::string& project_id);

}  // namespace corvanite
