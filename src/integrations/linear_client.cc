/*
 * Asks the Linear GraphQL API for issues and turns each outcome into records or one line of error
 * text. The listing, the single fetch and the search each pick a fixed document and its variables
 * and hand them with a reader to post_graphql, which sends the request, tells transport, status
 * and decoding failures apart, and returns what the reader decoded. The listing calls it in a
 * loop, feeding each page's end cursor into the next request until the pages end or a bound is
 * passed. No state outlives a call.
 */
#include "integrations/linear_client.h"

#include <chrono>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "model/reply_messages.h"
#include "platform/http_status.h"
#include "util/decimal.h"
#include "util/error_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

using ordered_json = nlohmann::ordered_json;

// The same issue fields for the listing and the single issue, comments included.
constexpr std::string_view kListAllIssues =
    "query ListAllIssues($after: String) { issues(first: 250, after: $after, orderBy: createdAt) { nodes { "
    "id identifier title description createdAt updatedAt state { name type } "
    "comments { nodes { id body createdAt user { name } } } labels { nodes { id name color } } "
    "project { id name } } pageInfo { hasNextPage endCursor } } }";
constexpr std::string_view kGetIssue =
    "query GetIssue($id: String!) { issue(id: $id) { "
    "id identifier title description createdAt updatedAt state { name type } "
    "comments { nodes { id body createdAt user { name } } } labels { nodes { id name color } } "
    "project { id name } } }";
// A search asks for neither comments nor page information.
constexpr std::string_view kSearchIssues =
    "query SearchIssues($filter: IssueFilter) { issues(first: 50, filter: $filter, orderBy: updatedAt) { nodes { "
    "id identifier title description createdAt updatedAt state { name type } "
    "labels { nodes { id name color } } project { id name } } } }";

// The service sets no time limit of its own; these keep a silent endpoint from
// holding a command forever.
constexpr std::chrono::seconds kConnectTimeout{15};
constexpr std::chrono::seconds kTotalTimeout{120};

// The byte is taken unsigned because the bytes of non-ASCII UTF-8 text lie above 127; in a signed
// char they would be negative and fail the test against 32.
bool is_header_byte(unsigned char byte) { return byte == '\t' || (byte >= 32 && byte != 127); }

// What an error answer tells the user: the messages of its GraphQL errors, or the
// first line of a plain-text body; a body of markup, or JSON without messages, says
// nothing readable, and the raw body never reaches the user. Only the answer's start
// was read (platform/http_client.h): where what is shown runs to its cut, the cut is
// said.
std::string error_answer_reason(const HttpResponse& response) {
  const ReplyMessages said = reply_messages(response.body, response.body_cut, {"errors", "*", "message"});
  if (said.json) return said.text(response.body_bytes_unread);
  const std::string_view body = response.body;
  // Without a newline this is npos, and the substr below then takes the whole body as its first
  // line.
  const std::size_t line_end = body.find('\n');
  const std::string first_line = sanitize_utf8(body.substr(0, line_end));
  if (trim_white_space(first_line).starts_with('<')) return {};
  ErrorTextIntake text;
  text.add(first_line);
  // Only a line that met no newline can run into the cut; once a newline was found the line is
  // complete, however much of the body went unread.
  if (line_end == std::string_view::npos && response.body_cut) text.add_unread(response.body_bytes_unread);
  return text.text();
}

// Posts the document with its variables and reads the answer with `read`; adds the
// answer's size to `received` when given.
template <typename Read>
auto post_graphql(const LinearClient& client, std::string_view document, ordered_json variables, Read read,
                  std::size_t* received = nullptr)
    -> LinearResult<typename std::invoke_result_t<Read, std::string_view>::value_type> {
  ordered_json body = ordered_json::object();
  body["query"] = document;
  body["variables"] = std::move(variables);

  HttpRequest request;
  request.method = "POST";
  request.url = client.endpoint;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", client.authorization}};
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8. With the library's
  // default handler, dump would throw on a search text or an id that holds such bytes.
  request.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = kTotalTimeout;
  request.max_reply_bytes = kMaxLinearReplyBytes;

  auto response = http_request(request);
  if (!response) {
    // An answer that came but cannot be taken is not a network failure.
    const HttpError::Kind kind = response.error().kind;
    const bool unreadable = kind == HttpError::Kind::ReplyTooLarge || kind == HttpError::Kind::Unreadable;
    return std::unexpected((unreadable ? "Failed to parse response: " : "Network error: ") + response.error().message);
  }
  // Counted before the status and the decoding are judged, so a refused answer adds its size too;
  // the listing ends on such an answer anyway.
  if (received != nullptr) *received += response->body.size();
  if (response->status < 200 || response->status > 299) {
    const std::string reason = error_answer_reason(*response);
    return std::unexpected("API error " + describe_http_status(response->status) + (reason.empty() ? "" : ": " + reason));
  }
  auto decoded = read(std::string_view(response->body));
  // The reader's own message stays inside: what the user learns is that the answer
  // was not the expected one.
  if (!decoded) return std::unexpected(std::string("Failed to parse response: error decoding response body"));
  return std::move(decoded).value();
}

}  // namespace

std::string linear_endpoint() {
  // getenv needs a null-terminated name, which a string_view does not promise; the temporary
  // string lives until the call has returned.
  const char* configured = std::getenv(std::string(kLinearEndpointVariable).c_str());
  return configured != nullptr && *configured != '\0' ? std::string(configured) : std::string(kLinearEndpoint);
}

LinearResult<LinearClient> new_linear_client(std::string_view api_key, std::string endpoint) {
  // The trimming serves this test alone: blanks around a key that is not blank stay in the header
  // value.
  if (trim_white_space(api_key).empty()) return std::unexpected(std::string("Linear API key cannot be empty"));
  for (const char c : api_key) {
    if (!is_header_byte(static_cast<unsigned char>(c))) {
      return std::unexpected(std::string("Invalid API key format: failed to parse header value"));
    }
  }
  return LinearClient{std::move(endpoint), std::string(api_key)};
}

LinearResult<std::vector<LinearIssue>> list_all_linear_issues(const LinearClient& client) {
  std::vector<LinearIssue> issues;
  std::optional<std::string> cursor;
  std::set<std::string> cursors_seen;
  std::size_t pages = 0;
  std::size_t received = 0;
  while (true) {
    // The count rises before the request goes out, so with a bound of 100 the hundredth page is
    // still fetched and the next is refused unsent.
    if (++pages > kMaxLinearListingPages) {
      return std::unexpected("the listing has more than " + std::to_string(kMaxLinearListingPages) + " pages");
    }
    ordered_json variables = {{"after", cursor ? ordered_json(*cursor) : ordered_json(nullptr)}};
    auto page = post_graphql(client, kListAllIssues, std::move(variables), read_search_issues_response, &received);
    if (!page) return std::unexpected(std::move(page).error());
    // Tested once the page has arrived, so the sum can pass the bound by no more than that one
    // answer, and the issues of that page are not kept.
    if (received > kMaxLinearListingBytes) {
      return std::unexpected("the listing's pages hold more than " + byte_size_text(kMaxLinearListingBytes));
    }
    IssuesConnection& connection = page->data.issues;
    // Tested before the page is joined: 9,900 issues and a page of 100 still pass, while a page of
    // 101 ends the listing with an error and returns none of them.
    if (issues.size() + connection.nodes.size() > kMaxLinearListingIssues) {
      return std::unexpected("the listing has more than " + std::to_string(kMaxLinearListingIssues) + " issues");
    }
    for (LinearIssue& issue : connection.nodes) issues.push_back(std::move(issue));
    // A next page can be asked for only with a cursor; without one the request would send null
    // again, which asks for the first page.
    if (!connection.page_info.has_next_page || !connection.page_info.end_cursor) return issues;
    cursor = std::move(connection.page_info.end_cursor);
    // insert reports false for a cursor already in the set. If the pages end with the cursors A,
    // B, A, the third page stops the listing before a fourth request, instead of fetching the same
    // pages until a bound is reached.
    if (!cursors_seen.insert(*cursor).second) {
      return std::unexpected(std::string("the listing came back to a page it had listed before"));
    }
  }
}

LinearResult<LinearIssue> get_linear_issue(const LinearClient& client, std::string_view issue_id) {
  auto answer = post_graphql(client, kGetIssue, {{"id", issue_id}}, read_issue_detail_response);
  if (!answer) return std::unexpected(std::move(answer).error());
  return std::move(answer->data.issue);
}

LinearResult<std::vector<LinearIssue>> find_linear_issues(const LinearClient& client, std::string_view search_text) {
  ordered_json filter;
  // "eng-12" becomes a filter on team key "eng", ignoring case, and number 12. "sign-in" has no
  // number after its dash, so it is searched for as content.
  if (const auto key = parse_issue_key(search_text)) {
    filter = {{"team", {{"key", {{"eqIgnoreCase", key->first}}}}}, {"number", {{"eq", key->second}}}};
  } else {
    filter = {{"searchableContent", {{"contains", search_text}}}};
  }
  auto answer = post_graphql(client, kSearchIssues, {{"filter", std::move(filter)}}, read_search_issues_response);
  if (!answer) return std::unexpected(std::move(answer).error());
  // An answer past the limit is refused rather than cut short; exactly 50 issues pass.
  if (answer->data.issues.nodes.size() > kLinearSearchLimit) {
    return std::unexpected("the search answered more than " + std::to_string(kLinearSearchLimit) + " issues");
  }
  return std::move(answer->data.issues.nodes);
}

std::optional<std::pair<std::string, std::int64_t>> parse_issue_key(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // The first dash splits the text, and since the team may hold only letters and digits, a key has
  // no other dash except as the sign of its number.
  const std::size_t dash = trimmed.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  const std::string_view team = trimmed.substr(0, dash);
  for (const char c : team) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return std::nullopt;
  }
  const auto number = parse_signed_decimal(trimmed.substr(dash + 1));
  // "ENG--3" gets this far, because the rest after the first dash reads as -3; it is turned down
  // here.
  if (!number || *number < 0) return std::nullopt;
  return std::pair{std::string(team), *number};
}

}  // namespace corvanite
