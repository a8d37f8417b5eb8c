// Offering a reviewed task as a GitHub pull request: the task branch of the project's
// first repository is pushed to origin, gh opens the pull request against the
// project's GitHub repository, and the task records it (pr_created, by the system).
// Runs synchronously on the main thread; the store lock is taken for single steps and
// never held while git or gh runs. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/session_map.h"
#include "model/task.h"
#include "store/store_cache.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

// Checks that the task is in review, has no running session and has committed work
// beyond the base and nothing uncommitted, then pushes and opens the pull request.
// Every refusal before the push changes nothing. Returns the task with the new entry.
Result<Task> create_github_pr(Guarded<StoreCache>& db, SessionMap& sessions, const std::string& project_id,
                              const std::string& task_id);

// The number at the end of a pull request's web address ("…/pull/57" gives 57).
std::optional<std::int64_t> pr_number_from_url(std::string_view url);

// Appends pr_created {repo, url, number} as the system at `at` and reads the task back.
Result<Task> record_pull_request(Guarded<StoreCache>& db, const std::string& project_id,
                                 const std::string& task_id, const std::string& repository, const std::string& url,
                                 std::int64_t number, std::int64_t at);

}  // namespace corvanite
