// The GitHub issue records as the `gh` tool prints them in JSON, and the form in which
// they go to the front end (every key present, in declared order). Absent optional
// keys read as empty; keys not declared are skipped; a repeated key fails. Plain
// values; the functions are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_error.h"

namespace corvanite {

struct GithubLabel {
  std::string name;
  std::string color;  // hex digits without "#", as gh prints them; may be empty
  bool operator==(const GithubLabel&) const = default;
};

struct GithubAuthor {
  std::string login;
  bool operator==(const GithubAuthor&) const = default;
};

struct GithubComment {
  std::string body;
  std::optional<GithubAuthor> author;  // none when absent or null
  bool operator==(const GithubComment&) const = default;
};

struct GithubIssue {
  std::int64_t number = 0;
  std::string title;
  std::string body;
  std::string url;
  std::string state;  // as gh prints it ("OPEN", "CLOSED", ...)
  std::vector<GithubLabel> labels;
  std::vector<GithubComment> comments;  // only the single-issue view asks for them
  // Why the issue is refused, when a field of it is past its bound; an import names
  // it and leaves it out. The other fields are as the answer gave them.
  std::optional<std::string> refusal;
  bool operator==(const GithubIssue&) const = default;
};

// Every field is held to its bound (github_shapes.h): an issue past one reads with
// its `refusal`; a listing of more issues than its bound fails.
std::expected<GithubIssue, JsonError> read_github_issue(std::string_view text);
std::expected<std::vector<GithubIssue>, JsonError> read_github_issues(std::string_view text);

std::string github_issues_to_json(std::span<const GithubIssue> issues);

}  // namespace corvanite
