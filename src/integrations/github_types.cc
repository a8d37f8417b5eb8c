#include "integrations/github_types.h"

#include "model/json_fields.h"

namespace corvanite {
namespace json_detail {

CORVANITE_JSON_SHAPE(GithubLabel, "struct GithubLabel",
    required_field<&GithubLabel::name>("name"),
    defaulted_field<&GithubLabel::color>("color"));

CORVANITE_JSON_SHAPE(GithubAuthor, "struct GithubAuthor",
    defaulted_field<&GithubAuthor::login>("login"));

CORVANITE_JSON_SHAPE(GithubComment, "struct GithubComment",
    defaulted_field<&GithubComment::body>("body"),
    nullable_field<&GithubComment::author>("author"));

CORVANITE_JSON_SHAPE(GithubIssue, "struct GithubIssue",
    required_field<&GithubIssue::number>("number"),
    required_field<&GithubIssue::title>("title"),
    defaulted_field<&GithubIssue::body>("body"),
    required_field<&GithubIssue::url>("url"),
    defaulted_field<&GithubIssue::state>("state"),
    defaulted_field<&GithubIssue::labels>("labels"),
    defaulted_field<&GithubIssue::comments>("comments"));

}  // namespace json_detail

std::expected<GithubIssue, JsonError> read_github_issue(std::string_view text) {
  return json_detail::read_document<GithubIssue>(text);
}

std::expected<std::vector<GithubIssue>, JsonError> read_github_issues(std::string_view text) {
  return json_detail::read_document<std::vector<GithubIssue>>(text);
}

std::string github_issues_to_json(std::span<const GithubIssue> issues) {
  return json_detail::write_list(issues);
}

}  // namespace corvanite
