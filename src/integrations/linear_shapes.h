// The field descriptors of Linear's records, as its GraphQL answers carry them and
// the import dialog receives them (see model/json_fields.h for the rules).
#pragma once

#include "integrations/linear_types.h"
#include "model/json_fields.h"

namespace corvanite::json_detail {

CORVANITE_JSON_SHAPE(LinearState, "struct LinearState",
    required_field<&LinearState::name>("name"),
    required_field<&LinearState::type>("type"));

CORVANITE_JSON_SHAPE(LinearUser, "struct LinearUser",
    required_field<&LinearUser::name>("name"));

CORVANITE_JSON_SHAPE(LinearComment, "struct LinearComment",
    required_field<&LinearComment::id>("id"),
    required_field<&LinearComment::body>("body"),
    required_field<&LinearComment::created_at>("createdAt"),
    nullable_field<&LinearComment::user>("user"));

CORVANITE_JSON_SHAPE(LinearComments, "struct LinearComments",
    required_field<&LinearComments::nodes>("nodes"));

CORVANITE_JSON_SHAPE(LinearLabel, "struct LinearLabel",
    required_field<&LinearLabel::id>("id"),
    required_field<&LinearLabel::name>("name"),
    nullable_field<&LinearLabel::color>("color"));

CORVANITE_JSON_SHAPE(LinearLabels, "struct LinearLabels",
    required_field<&LinearLabels::nodes>("nodes"));

CORVANITE_JSON_SHAPE(LinearProject, "struct LinearProject",
    required_field<&LinearProject::id>("id"),
    required_field<&LinearProject::name>("name"));

// SearchIssues asks for no comments: absent "comments" (and "labels") read as empty.
CORVANITE_JSON_SHAPE(LinearIssue, "struct LinearIssue",
    required_field<&LinearIssue::id>("id"),
    required_field<&LinearIssue::identifier>("identifier"),
    required_field<&LinearIssue::title>("title"),
    nullable_field<&LinearIssue::description>("description"),
    required_field<&LinearIssue::created_at>("createdAt"),
    required_field<&LinearIssue::updated_at>("updatedAt"),
    defaulted_field<&LinearIssue::comments>("comments"),
    defaulted_field<&LinearIssue::labels>("labels"),
    nullable_field<&LinearIssue::project>("project"),
    nullable_field<&LinearIssue::state>("state"));

CORVANITE_JSON_SHAPE(PageInfo, "struct PageInfo",
    required_field<&PageInfo::has_next_page>("hasNextPage"),
    nullable_field<&PageInfo::end_cursor>("endCursor"));

// SearchIssues answers carry no page information: it reads as "no next page".
CORVANITE_JSON_SHAPE(IssuesConnection, "struct IssuesConnection",
    required_field<&IssuesConnection::nodes>("nodes"),
    defaulted_field<&IssuesConnection::page_info>("pageInfo"));

CORVANITE_JSON_SHAPE(SearchIssuesData, "struct SearchIssuesData",
    required_field<&SearchIssuesData::issues>("issues"));

CORVANITE_JSON_SHAPE(SearchIssuesResponse, "struct SearchIssuesResponse",
    required_field<&SearchIssuesResponse::data>("data"));

CORVANITE_JSON_SHAPE(IssueDetailData, "struct IssueDetailData",
    required_field<&IssueDetailData::issue>("issue"));

CORVANITE_JSON_SHAPE(IssueDetailResponse, "struct IssueDetailResponse",
    required_field<&IssueDetailResponse::data>("data"));

}  // namespace corvanite::json_detail
