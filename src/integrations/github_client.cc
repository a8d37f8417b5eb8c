/*
 * Runs the gh command-line tool to search, list and view a repository's issues and to open pull
 * requests. new_github_client pairs the repository name with the path of gh, and the issue
 * functions pass that client's values to run_gh, then turn the JSON it returns into issues.
 * gh_pr_create needs no client: it looks up gh itself and picks the new pull request's URL out of
 * plain text. Both routes start the process through start_gh, and failures travel up as texts in
 * GithubResult.
 */
#include "integrations/github_client.h"

#include <optional>
#include <utility>

#include "agent/discovery.h"
#include "platform/process.h"
#include "util/error.h"
#include "util/error_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// gh prints only the JSON fields it is asked for, so a field the issue readers are to see must be
// named here. Comments are requested only when a single issue is viewed.
constexpr std::string_view kIssueFields = "number,title,body,url,state,labels";
constexpr std::string_view kIssueFieldsWithComments = "number,title,body,url,state,labels,comments";

// How one gh run ended, or the failure text of a gh that could not start.
GithubResult<ProcessOutcome> start_gh(const std::filesystem::path& gh, const std::vector<std::string>& arguments) {
  // A value from here means that gh was started, not that it did its work: a failed, timed-out or
  // cut-off run also comes back as an outcome, so callers must check succeeded() before using the
  // output.
  ProcessSpec spec;
  spec.program = gh.string();
  spec.arguments = arguments;
  for (auto& [name, value] : login_env()) spec.environment_changes.push_back({name, value});
  spec.time_limit = kGhTimeLimit;
  spec.output_limit = kMaxGhOutputBytes;
  auto outcome = run_process(spec);
  if (!outcome) return std::unexpected("failed to run gh: " + outcome.error().message);
  return std::move(outcome).value();
}

// What a failed run said: its standard error, or that it ran out of time.
std::string failure_text(const ProcessOutcome& outcome) {
  // The two limits are tested before the error output, because a gh stopped midway may have
  // printed nothing that explains the stop.
  if (outcome.timed_out) {
    return "gh did not finish within " + std::to_string(kGhTimeLimit.count()) + " seconds";
  }
  if (outcome.over_limit) return "gh printed more than " + byte_size_text(kMaxGhOutputBytes);
  return outcome.error_output;  // an error text already: cut to a few KB, the cut said
}

// The gh command a run was ("issue list", "issue view"): the user learns which step
// failed and gh's own message, not the whole command line.
std::string command_of(const std::vector<std::string>& arguments) {
  std::string text;
  // The command words must come first in the argument list: {"issue", "list", "--repo", ...} gives
  // "issue list". Search texts and other later arguments thus stay out of the message.
  for (std::size_t i = 0; i < arguments.size() && i < 2; ++i) {
    if (!text.empty()) text.push_back(' ');
    text.append(arguments[i]);
  }
  return text;
}

}  // namespace

GithubResult<GithubClient> new_github_client(std::string_view repository) {
  const std::string_view trimmed = trim_white_space(repository);
  // The setting is checked before gh is looked for, so a project without a repository gets this
  // message even where gh is not installed. A name of only white space counts as unset.
  if (trimmed.empty()) return std::unexpected(std::string("GitHub repository is not set for this project"));
  auto gh = gh_path();
  if (!gh) return std::unexpected(std::string(kGhNotFound));
  return GithubClient{std::move(*gh), std::string(trimmed)};
}

GithubResult<std::string> run_gh(const std::filesystem::path& gh, const std::vector<std::string>& arguments) {
  const ProcessOutcome outcome = CORVANITE_TRY(start_gh(gh, arguments));
  if (!outcome.succeeded()) return std::unexpected("gh " + command_of(arguments) + " failed: " + failure_text(outcome));
  // Sanitized before parsing, so the issue readers get valid UTF-8 whatever bytes gh printed.
  return sanitize_utf8(outcome.output);
}

GithubResult<std::vector<GithubIssue>> parse_gh_issue_list(std::string_view text) {
  auto issues = read_github_issues(text);
  // The reader's message may quote gh's output (a text it did not expect): it is cut too.
  if (!issues) return std::unexpected("failed to parse gh issues: " + error_text(issues.error().display()));
  return std::move(issues).value();
}

namespace {

// The issues of a listing that asked for at most `limit`.
GithubResult<std::vector<GithubIssue>> parse_gh_issue_list_of(std::string_view output, std::size_t limit) {
  std::vector<GithubIssue> issues = CORVANITE_TRY(parse_gh_issue_list(output));
  // The same number went to gh as --limit, so a longer list is not an answer to what was asked and
  // is refused whole, not cut. With a limit of 50, 50 issues pass and 51 fail; a list of exactly
  // 50 does not tell whether more exist.
  if (issues.size() > limit) {
    return std::unexpected("gh listed more than the " + std::to_string(limit) + " issues asked for");
  }
  return issues;
}

}  // namespace

GithubResult<std::vector<GithubIssue>> gh_issue_search(const GithubClient& client, std::string_view query) {
  // The query is one element of the argument list, spaces and quotes included. "--state all" is
  // needed because gh lists only open issues by default.
  const std::string output = CORVANITE_TRY(run_gh(
      client.gh, {"issue", "list", "--repo", client.repository, "--search", std::string(query), "--state", "all",
                  "--limit", std::to_string(kGhSearchLimit), "--json", std::string(kIssueFields)}));
  return parse_gh_issue_list_of(output, kGhSearchLimit);
}

GithubResult<std::vector<GithubIssue>> gh_issue_list_all(const GithubClient& client) {
  // No search text here, so kGhListLimit alone bounds the answer.
  const std::string output = CORVANITE_TRY(run_gh(client.gh, {"issue", "list", "--repo", client.repository, "--state",
                                                              "all", "--limit", std::to_string(kGhListLimit), "--json",
                                                              std::string(kIssueFields)}));
  return parse_gh_issue_list_of(output, kGhListLimit);
}

GithubResult<GithubIssue> gh_issue_view(const GithubClient& client, std::int64_t number) {
  const std::string output =
      CORVANITE_TRY(run_gh(client.gh, {"issue", "view", std::to_string(number), "--repo", client.repository,
                                       "--json", std::string(kIssueFieldsWithComments)}));
  // One issue is a single JSON object, not an array, hence the separate reader and no limit check.
  auto issue = read_github_issue(output);
  if (!issue) return std::unexpected("failed to parse gh issue: " + error_text(issue.error().display()));
  return std::move(issue).value();
}

GithubResult<std::string> gh_pr_create(std::string_view repository, std::string_view base, std::string_view head,
                                       std::string_view title, std::string_view body) {
  const auto gh = gh_path();
  if (!gh) return std::unexpected(std::string(kGhNotFound));
  // Title and body are passed as arguments, each as one element, so line breaks in the body need
  // no quoting.
  const ProcessOutcome outcome = CORVANITE_TRY(start_gh(
      *gh, {"pr", "create", "--repo", std::string(repository), "--base", std::string(base), "--head",
            std::string(head), "--title", std::string(title), "--body", std::string(body)}));
  if (!outcome.succeeded()) return std::unexpected("gh pr create failed: " + failure_text(outcome));

  const std::string output = sanitize_utf8(outcome.output);
  std::optional<std::string> url;
  for_each_trimmed_line(output, [&](std::string_view line) {
    if (!line.starts_with("https://")) return true;
    url = std::string(line);
    return false;
  });
  // gh has already reported success at this point, so this error does not mean that no pull
  // request was made. The output is quoted so that the user can look for it.
  if (!url) return std::unexpected("could not find PR URL in gh output: " + error_text(output));
  return *url;
}

}  // namespace corvanite
