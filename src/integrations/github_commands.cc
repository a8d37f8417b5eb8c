#include "integrations/github_commands.h"

#include "commands/store_phases.h"
#include "integrations/github_client.h"
#include "integrations/github_import.h"
#include "integrations/import_phases.h"
#include "store/task_reads.h"
#include "util/clock.h"

namespace corvanite {
namespace {

StoreResult<GithubClient> client_for_repository(const std::string& repository) {
  return as_store_result(new_github_client(repository));
}

}  // namespace

StoreResult<std::string> require_github_repo(AppState& state, const std::string& project_id) {
  auto repository = CORVANITE_TRY(
      with_registry(state.db, [&](Registry& registry) { return registry.read_github_repo(project_id); }));
  if (!repository) {
    return std::unexpected(
        StoreError::other("no GitHub repository configured for this project — set one in Settings"));
  }
  return std::move(*repository);
}

StoreResult<JsonText> search_github_issues(AppState& state, const std::string& project_id,
                                           const std::string& query) {
  const std::string repository = CORVANITE_TRY(require_github_repo(state, project_id));
  const GithubClient client = CORVANITE_TRY(client_for_repository(repository));
  const auto issues = CORVANITE_TRY(as_store_result(gh_issue_search(client, query)));
  return JsonText{github_issues_to_json(issues)};
}

StoreResult<Task> import_github_issue(AppState& state, const std::string& project_id, std::int64_t number) {
  const std::string repository = CORVANITE_TRY(require_github_repo(state, project_id));
  const GithubClient client = CORVANITE_TRY(client_for_repository(repository));
  const GithubIssue issue = CORVANITE_TRY(as_store_result(gh_issue_view(client, number)));
  const std::int64_t t = now_millis();
  const bool linked = CORVANITE_TRY(is_cloud_linked(state, project_id));
  return with_project_store(state.db, project_id, [&](ProjectStore& store) -> StoreResult<Task> {
    const std::string task_id = CORVANITE_TRY(create_task_from_github_issue(store, issue, repository, t, linked));
    return load_task(store, task_id);
  });
}

StoreResult<std::uint64_t> import_all_github_issues(AppState& state, const std::string& project_id) {
  const std::string repository = CORVANITE_TRY(require_github_repo(state, project_id));
  const GithubClient client = CORVANITE_TRY(client_for_repository(repository));
  const auto listed = CORVANITE_TRY(as_store_result(gh_issue_list_all(client)));
  const std::int64_t t = now_millis();
  const bool linked = CORVANITE_TRY(is_cloud_linked(state, project_id));
  return with_project_store(state.db, project_id, [&](ProjectStore& store) -> StoreResult<std::uint64_t> {
    // Built once: the run does not extend it.
    const auto present = collect_github_keys(CORVANITE_TRY(list_root_tasks(store)));
    std::uint64_t created = 0;
    for (const GithubIssue& summary : listed) {
      if (present.contains(github_issue_key(repository, summary.number))) continue;
      // The listing carries no comments: the full issue comes from its view.
      const GithubIssue issue = CORVANITE_TRY(as_store_result(gh_issue_view(client, summary.number)));
      CORVANITE_TRY(create_task_from_github_issue(store, issue, repository, t, linked));
      ++created;
    }
    return created;
  });
}

}  // namespace corvanite
