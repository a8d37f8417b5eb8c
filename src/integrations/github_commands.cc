#include "integrations/github_commands.h"

#include <set>
#include <string>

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
  const IssueTexts texts = github_issue_texts(issue, repository);
  CORVANITE_TRY(check_issue(github_issue_key(repository, number), kNotImported, texts));
  return import_issue(db, project_id, [&](ProjectStore& store, std::int64_t t, bool linked) {
    return create_task_from_github_issue(store, issue, texts, t, linked);
  });
}

Result<std::uint64_t> import_all_github_issues(Guarded<StoreCache>& db, const std::string& project_id) {
  const std::string repository = CORVANITE_TRY(require_github_repo(db, project_id));
  const GithubClient client = CORVANITE_TRY(client_for_repository(repository));
  const auto listed = CORVANITE_TRY(to_result(gh_issue_list_all(client)));
  const std::int64_t t = now_millis();
  const bool linked = CORVANITE_TRY(is_cloud_linked(db, project_id));
  // The keys are read once, so an issue listed twice is made twice.
  const std::set<std::string> present = CORVANITE_TRY(
      with_project_store(db, project_id, [](ProjectStore& store) -> Result<std::set<std::string>> {
        return collect_github_keys(CORVANITE_TRY(list_root_tasks(store)));
      }));
  std::uint64_t created = 0;
  LeftOutIssues left_out;
  for (const GithubIssue& summary : listed) {
    const std::string key = github_issue_key(repository, summary.number);
    if (present.contains(key)) continue;
    // The listing carries no comments: the full issue comes from its view, fetched
    // outside the store lock, which other commands must not wait on while gh runs.
    // Each task is made in a phase of its own; those made before a failure stay.
    const GithubIssue issue = CORVANITE_TRY(to_result(gh_issue_view(client, summary.number)));
    const IssueTexts texts = github_issue_texts(issue, repository);
    if (!left_out.admit(key, kNotImported, texts)) continue;
    CORVANITE_TRY(with_project_store(db, project_id, [&](ProjectStore& store) {
      return create_task_from_github_issue(store, issue, texts, t, linked);
    }));
    ++created;
  }
  return left_out.answer(created, "issue", "imported");
}

}  // namespace corvanite
