// The field descriptors of GitHub's issue records, as gh prints them and the import
// dialog receives them, each field with its bound (see model/json_fields.h for the
// rules, model/content_bounds.h for the bounds). An issue past a bound is refused
// alone: the listing reads on, and the import names it.
#pragma once

#include "integrations/github_types.h"
#include "model/json_fields.h"

namespace corvanite::json_detail {

CORVANITE_JSON_SHAPE(GithubLabel, "struct GithubLabel",
    required_field<&GithubLabel::name>("name", kLabelBound),
    defaulted_field<&GithubLabel::color>("color", kIssueLabelColourBound));

CORVANITE_JSON_SHAPE(GithubAuthor, "struct GithubAuthor",
    defaulted_field<&GithubAuthor::login>("login", kIssueAuthorBound));

CORVANITE_JSON_SHAPE(GithubComment, "struct GithubComment",
    defaulted_field<&GithubComment::body>("body", kIssueCommentBound),
    nullable_field<&GithubComment::author>("author"));

CORVANITE_JSON_SHAPE(GithubIssue, "struct GithubIssue",
    required_field<&GithubIssue::number>("number", kIssueNumberBound),
    required_field<&GithubIssue::title>("title", kTitleBound),
    defaulted_field<&GithubIssue::body>("body", kDescriptionBound),
    required_field<&GithubIssue::url>("url", kIssueUrlBound),
    defaulted_field<&GithubIssue::state>("state", kIssueStateBound),
    defaulted_field<&GithubIssue::labels>("labels", kIssueLabelsBound),
    defaulted_field<&GithubIssue::comments>("comments", kIssueCommentsBound));
CORVANITE_REFUSED_ALONE(GithubIssue);

// A listing is a document of its own, a JSON array.
inline constexpr ListBound<NoBound> kGithubIssueListBound{kIssuePageBound};

}  // namespace corvanite::json_detail
