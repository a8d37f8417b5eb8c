/*
 * Reads gh's issue JSON and writes the front end's, both through the field descriptors of
 * github_shapes.h, so that a change to a descriptor can affect parsing and output alike.
 */
#include "integrations/github_types.h"

#include "integrations/github_shapes.h"
#include "model/outside_reading.h"

namespace corvanite {

std::expected<GithubIssue, JsonError> read_github_issue(std::string_view text) {
  return json_detail::read_outside_document<GithubIssue>(text);
}

std::expected<std::vector<GithubIssue>, JsonError> read_github_issues(std::string_view text) {
  return json_detail::read_outside_document<std::vector<GithubIssue>, json_detail::kGithubIssueListBound>(text);
}

std::string github_issues_to_json(std::span<const GithubIssue> issues) {
  return json_detail::write_list(issues);
}

}  // namespace corvanite
