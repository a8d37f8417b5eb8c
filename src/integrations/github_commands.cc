#include "integrations/github_commands.h"

#include <set>
#include <string>
#include <vector>

#include "integrations/github_client.h"
#include "integrations/github_import.h"
#include "integrations/import_phases.h"
#include "util/text.h"

namespace corvanite {
namespace {

// What the views of one import of all may hold together: they are all held until
// the tasks are made. A thousand issues of 256 KiB each, with their comments.
constexpr std::size_t kMaxImportedGithubBytes = std::size_t{256} << 20;

Result<GithubClient> client_for_repository(const std::string& repository) {
  return to_result(new_github_client(repository));
}

// The bytes of an issue's texts, which its task takes in.
std::size_t issue_text_bytes(const GithubIssue& issue) {
  std::size_t bytes = issue.title.size() + issue.body.size() + issue.url.size();
  for (const GithubComment& comment : issue.comments) bytes += comment.body.size();
  for (const GithubLabel& label : issue.labels) bytes += label.name.size() + label.color.size();
  return bytes;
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
  CORVANITE_TRY(check_issue(github_issue_key(repository, number), kNotImported, issue.refusal, texts));
  return import_issue(db, project_id,
                      [&](ProjectStore& store, const Transaction& transaction, std::int64_t t, bool linked) {
                        return create_task_from_github_issue(store, transaction, issue, texts, t, linked);
                      });
}

Result<std::uint64_t> import_all_github_issues(Guarded<StoreCache>& db, const std::string& project_id) {
  const std::string repository = CORVANITE_TRY(require_github_repo(db, project_id));
  const GithubClient client = CORVANITE_TRY(client_for_repository(repository));
  const auto listed = CORVANITE_TRY(to_result(gh_issue_list_all(client)));
  const std::set<std::string> present = CORVANITE_TRY(
      with_project_store(db, project_id, [](ProjectStore& store) -> Result<std::set<std::string>> {
        return collect_github_keys(CORVANITE_TRY(list_root_tasks(store)));
      }));
  // The listing carries no comments: the full issues come from their views, fetched
  // outside the store lock, which other commands must not wait on while gh runs. The
  // tasks are made once every view has come, so that a failure imports nothing.
  std::vector<GithubIssue> viewed;
  std::size_t viewed_bytes = 0;
  for (const GithubIssue& summary : listed) {
    if (present.contains(github_issue_key(repository, summary.number))) continue;
    GithubIssue issue = CORVANITE_TRY(to_result(gh_issue_view(client, summary.number)));
    viewed_bytes += issue_text_bytes(issue);
    if (viewed_bytes > kMaxImportedGithubBytes) {
      return std::unexpected(Error::other("the issues to import hold more than " +
                                          byte_size_text(kMaxImportedGithubBytes) + "; nothing was imported"));
    }
    viewed.push_back(std::move(issue));
  }
  return import_new_issues(
      db, project_id, viewed, collect_github_keys,
      [&](const GithubIssue& issue) { return github_issue_key(repository, issue.number); },
      [&](const GithubIssue& issue) { return github_issue_texts(issue, repository); }, create_task_from_github_issue);
}

}  // namespace corvanite
