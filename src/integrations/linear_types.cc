/*
 * Binds the declared readers and writer to the generic JSON code, which takes each record's keys
 * and bounds from linear_shapes.h; a new field needs its descriptor there.
 */
#include "integrations/linear_types.h"

#include "integrations/linear_shapes.h"
#include "model/outside_reading.h"

namespace corvanite {

std::expected<SearchIssuesResponse, JsonError> read_search_issues_response(std::string_view body) {
  return json_detail::read_outside_document<SearchIssuesResponse>(body);
}

std::expected<IssueDetailResponse, JsonError> read_issue_detail_response(std::string_view body) {
  return json_detail::read_outside_document<IssueDetailResponse>(body);
}

std::string linear_issues_to_json(std::span<const LinearIssue> issues) {
  return json_detail::write_list(issues);
}

}  // namespace corvanite
