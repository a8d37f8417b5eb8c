// The one way to the Linear GraphQL API: a client made per command call from the
// project's API key, and the three operations the Linear commands use (list every
// issue page by page, fetch one issue, search). Each posts one fixed document and
// decodes the answer into the records of linear_types.h. Every failure is one line of
// text; the key never appears in it, and an error answer is told by its status and
// the service's own message, never by its raw body. A client is a plain value, used
// by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "integrations/linear_types.h"

namespace corvanite {

// The address of the GraphQL endpoint; CORVANITE_LINEAR_API_URL, when set and not
// empty, points the client elsewhere (a local test server).
inline constexpr std::string_view kLinearEndpoint = "https://api.linear.app/graphql";
inline constexpr std::string_view kLinearEndpointVariable = "CORVANITE_LINEAR_API_URL";
std::string linear_endpoint();

// What one answer of the service may hold: a page of 250 issues with their comments,
// 128 KiB each on average, is far above what a workspace's issues hold.
inline constexpr std::size_t kMaxLinearReplyBytes = std::size_t{32} << 20;
// What a listing of every issue may reach before it stops with an error (and so
// imports or syncs nothing): ten thousand issues, twice what the board is built to
// show at speed; the pages that takes at 250 a page, with room for shorter ones;
// and the bytes of all its answers, which are held until the listing ends.
inline constexpr std::size_t kMaxLinearListingIssues = 10'000;
inline constexpr std::size_t kMaxLinearListingPages = 100;
inline constexpr std::size_t kMaxLinearListingBytes = std::size_t{256} << 20;
// The most issues a search asks for, and takes.
inline constexpr std::size_t kLinearSearchLimit = 50;

struct LinearClient {
  std::string endpoint;
  std::string authorization;  // the API key exactly as given: the raw header value
};

template <typename T>
using LinearResult = std::expected<T, std::string>;

// Refuses a key that is blank ("Linear API key cannot be empty") or holds a control
// byte, which cannot be sent as a header value ("Invalid API key format: ...").
LinearResult<LinearClient> new_linear_client(std::string_view api_key, std::string endpoint = linear_endpoint());

// Every issue of the workspace, all pages joined in the order received; fails past
// the listing's bounds, or at a page cursor it was given before (a listing that
// would go round for ever).
LinearResult<std::vector<LinearIssue>> list_all_linear_issues(const LinearClient& client);
LinearResult<LinearIssue> get_linear_issue(const LinearClient& client, std::string_view issue_id);
// At most 50 issues: by team key and number when the text reads as an issue key
// (see parse_issue_key), else those whose content contains the text as given.
LinearResult<std::vector<LinearIssue>> find_linear_issues(const LinearClient& client, std::string_view search_text);

// "ENG-12" (blanks around it allowed) as (team key, number); the key is ASCII letters
// and digits, the number a non-negative 64-bit decimal with an optional sign.
std::optional<std::pair<std::string, std::int64_t>> parse_issue_key(std::string_view text);

}  // namespace corvanite
