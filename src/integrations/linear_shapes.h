// The field descriptors of Linear's records, as its GraphQL answers carry them and
// the import dialog receives them, each field with its bound (see model/json_fields.h
// for the rules, model/content_bounds.h for the bounds). An issue past a bound is
// refused alone: the answer reads on, and the import names it.
#pragma once

#include "integrations/linear_types.h"
#include "model/json_fields.h"

namespace corvanite::json_detail {

CORVANITE_JSON_SHAPE(LinearState, "struct LinearState",
    required_field<&LinearState::name>("name", kIssueStateBound),
    required_field<&LinearState::type>("type", kIssueStateTypeBound));

CORVANITE_JSON_SHAPE(LinearUser, "struct LinearUser",
    required_field<&LinearUser::name>("name", kIssueAuthorBound));

CORVANITE_JSON_SHAPE(LinearComment, "struct LinearComment",
    required_field<&LinearComment::id>("id", kIssueCommentIdBound),
    required_field<&LinearComment::body>("body", kIssueCommentBound),
    required_field<&LinearComment::created_at>("createdAt", kIssueTimeBound),
    nullable_field<&LinearComment::user>("user"));

CORVANITE_JSON_SHAPE(LinearComments, "struct LinearComments",
    required_field<&LinearComments::nodes>("nodes", kIssueCommentsBound));

CORVANITE_JSON_SHAPE(LinearLabel, "struct LinearLabel",
    required_field<&LinearLabel::id>("id", kIssueLabelIdBound),
    required_field<&LinearLabel::name>("name", kLabelBound),
    nullable_field<&LinearLabel::color>("color", kIssueLabelColourBound));

CORVANITE_JSON_SHAPE(LinearLabels, "struct LinearLabels",
    required_field<&LinearLabels::nodes>("nodes", kIssueLabelsBound));

CORVANITE_JSON_SHAPE(LinearProject, "struct LinearProject",
    required_field<&LinearProject::id>("id", kIssueProjectIdBound),
    required_field<&LinearProject::name>("name", kInitiativeBound));

// SearchIssues asks for no comments: absent "comments" (and "labels") read as empty.
CORVANITE_JSON_SHAPE(LinearIssue, "struct LinearIssue",
    required_field<&LinearIssue::id>("id", kIssueIdBound),
    required_field<&LinearIssue::identifier>("identifier", kIssueKeyBound),
    required_field<&LinearIssue::title>("title", kTitleBound),
    nullable_field<&LinearIssue::description>("description", kDescriptionBound),
    required_field<&LinearIssue::created_at>("createdAt", kIssueTimeBound),
    required_field<&LinearIssue::updated_at>("updatedAt", kIssueTimeBound),
    defaulted_field<&LinearIssue::comments>("comments"),
    defaulted_field<&LinearIssue::labels>("labels"),
    nullable_field<&LinearIssue::project>("project"),
    nullable_field<&LinearIssue::state>("state"));
CORVANITE_REFUSED_ALONE(LinearIssue);

CORVANITE_JSON_SHAPE(PageInfo, "struct PageInfo",
    required_field<&PageInfo::has_next_page>("hasNextPage"),
    nullable_field<&PageInfo::end_cursor>("endCursor", kPageCursorBound));

// SearchIssues answers carry no page information: it reads as "no next page".
CORVANITE_JSON_SHAPE(IssuesConnection, "struct IssuesConnection",
    required_field<&IssuesConnection::nodes>("nodes", kIssuePageBound),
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
