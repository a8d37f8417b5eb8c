// The field descriptors of GitHub's issue records, as gh prints them and the import
// dialog receives them (see model/json_fields.h for the rules).
#pragma once

#include "integrations/github_types.h"
#include "model/json_fields.h"

namespace corvanite::json_detail {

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

}  // namespace corvanite::json_detail
