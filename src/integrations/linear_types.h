// The records that the Linear GraphQL answers are read into, nested as the queries'
// selection sets, and the JSON form in which a list of issues goes to the front end.
// A missing optional value is none; "comments", "labels" and "pageInfo" read as empty
// when absent. Plain values; the functions are pure and safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_error.h"

namespace corvanite {

struct LinearState {
  std::string name;
  std::string type;  // the state's category: triage, backlog, unstarted, started, ...
  bool operator==(const LinearState&) const = default;
};

struct LinearUser {
  std::string name;
  bool operator==(const LinearUser&) const = default;
};

struct LinearComment {
  std::string id;
  std::string body;
  std::string created_at;
  std::optional<LinearUser> user;  // none for a comment without a user
  bool operator==(const LinearComment&) const = default;
};

struct LinearComments {
  std::vector<LinearComment> nodes;
  bool operator==(const LinearComments&) const = default;
};

struct LinearLabel {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  bool operator==(const LinearLabel&) const = default;
};

struct LinearLabels {
  std::vector<LinearLabel> nodes;
  bool operator==(const LinearLabels&) const = default;
};

struct LinearProject {
  std::string id;
  std::string name;
  bool operator==(const LinearProject&) const = default;
};

struct LinearIssue {
  std::string id;          // Linear's own id, which GetIssue takes
  std::string identifier;  // the human-readable key, such as ENG-12
  std::string title;
  std::optional<std::string> description;
  std::string created_at;  // timestamps stay as Linear writes them
  std::string updated_at;
  LinearComments comments;
  LinearLabels labels;
  std::optional<LinearProject> project;
  std::optional<LinearState> state;
  // Why the issue is refused, when a field of it is past its bound; an import names
  // it and leaves it out. The other fields are as the answer gave them.
  std::optional<std::string> refusal;
  bool operator==(const LinearIssue&) const = default;
};

struct PageInfo {
  bool has_next_page = false;
  std::optional<std::string> end_cursor;
  bool operator==(const PageInfo&) const = default;
};

struct IssuesConnection {
  std::vector<LinearIssue> nodes;
  PageInfo page_info;
  bool operator==(const IssuesConnection&) const = default;
};

struct SearchIssuesData {
  IssuesConnection issues;
};
// The answer of ListAllIssues and SearchIssues.
struct SearchIssuesResponse {
  SearchIssuesData data;
};

struct IssueDetailData {
  LinearIssue issue;
};
// The answer of GetIssue.
struct IssueDetailResponse {
  IssueDetailData data;
};

// Reads one answer body: exactly one JSON value with only whitespace around it. Keys
// are matched byte for byte, unknown keys (a GraphQL "errors" list among them) are
// skipped, a repeated key fails, and a "data" or "issue" that is null fails. Every
// field is held to its bound (linear_shapes.h): an issue past one reads with its
// `refusal`; past any other the answer fails naming the field.
std::expected<SearchIssuesResponse, JsonError> read_search_issues_response(std::string_view body);
std::expected<IssueDetailResponse, JsonError> read_issue_detail_response(std::string_view body);

// The issues as one compact array, every key present in declared order, none as null.
std::string linear_issues_to_json(std::span<const LinearIssue> issues);

}  // namespace corvanite
