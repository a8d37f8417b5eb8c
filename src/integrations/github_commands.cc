#include "integrations/github_commands.h"

#include "integrations/github_client.h"
#include "integrations/github_import.h"
#include "integrations/import_phases.h"

namespace corvanite {
namespace {

Result<GithubClient> client_for_repository(const std::string& repository) {
  return to_result(new_github_client(repository));
}

}  // namespace

Result<std::string> require_github_repo(Guarded<StoreCache>& db, const std::string& project_id) {
  auto repository =
      CORVANITE_TRY(with_registry(db, [&](Registry& registry) { return registry.read_github_repo(project_id); }));
  if (!repository) {
    return std::unexpected(
        Error::other("no GitHub repository configured for this project — set one in Settings"));
  }
  return std::move(*repository);
}

Result<JsonText> search_github_issues(Guarded<StoreCache>& db, const std::string& project_id,
                                      const std::string& query) {
  const std::string repository = CORVANITE_TRY(require_github_repo(db, project_id));
  const GithubClient client = CORVANITE_TRY(client_for_repository(repository));
  const auto issues = CORVANITE_TRY(to_result(gh_issue_search(client, query)));
  return JsonText{github_issues_to_json(issues)};
}

Result<Task> import_github_issue(Guarded<StoreCache>& db, const std::string& project_id, std::int64_t number) {
  const std::string repository = CORVANITE_TRY(require_github_repo(db, project_id));
  const GithubClient client = CORVANITE_TRY(client_for_repository(repository));
  const GithubIssue issue = CORVANITE_TRY(to_result(gh_issue_view(client, number)));
  return import_issue(db, project_id, [&](ProjectStore& store, std::int64_t t, bool linked) {
    return create_task_from_github_issue(store, issue, repository, t, linked);
  });
}

Result<std::uint64_t> import_all_github_issues(Guarded<StoreCache>& db, const std::string& project_id) {
  const std::string repository = CORVANITE_TRY(require_github_repo(db, project_id));
  const GithubClient client = CORVANITE_TRY(client_for_repository(repository));
  const auto listed = CORVANITE_TRY(to_result(gh_issue_list_all(client)));
  return import_new_issues(
      db, project_id, listed, collect_github_keys,
      [&](const GithubIssue& summary) { return github_issue_key(repository, summary.number); },
      [&](ProjectStore& store, const GithubIssue& summary, std::int64_t t, bool linked) -> Result<std::string> {
        // The listing carries no comments: the full issue comes from its view.
        const GithubIssue issue = CORVANITE_TRY(to_result(gh_issue_view(client, summary.number)));
        return create_task_from_github_issue(store, issue, repository, t, linked);
      });
}

}  // namespace corvanite
