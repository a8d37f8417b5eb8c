// The Linear client against a fake GraphQL endpoint on loopback: the request it sends
// (headers, documents, variables), the key checks, paging, the search filter, and the
// error texts for every way a request can fail.
#include "integrations/linear_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "support/fake_linear_server.h"
#include "support/peak_memory.h"
#include "util/error_text.h"

namespace corvanite {
namespace {

using nlohmann::json;
using testing::FakeLinearServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Just five fields: description, state, labels and comments are left out, so the tests that decode
// this also show that the client accepts an issue without them.
json issue(const std::string& identifier) {
  return {{"id", "id-" + identifier}, {"identifier", identifier}, {"title", "T " + identifier},
          {"createdAt", "a"},         {"updatedAt", "b"}};
}

// Without page_info the reply has no pageInfo member at all, which is how the search tests use it;
// the paging tests pass one to say whether more follows.
json page(const std::vector<std::string>& identifiers, std::optional<json> page_info = std::nullopt) {
  json nodes = json::array();
  for (const auto& identifier : identifiers) nodes.push_back(issue(identifier));
  json issues = {{"nodes", nodes}};
  if (page_info) issues["pageInfo"] = *page_info;
  return {{"data", {{"issues", issues}}}};
}

class LinearClientTest : public ::testing::Test {
 protected:
  // A helper that returns a value cannot use ASSERT, so a refused key is recorded as a failure and
  // a default client is handed back to let the test finish.
  LinearClient client(const std::string& key = "lin_api_key") {
    auto made = new_linear_client(key, server_.url());
    EXPECT_TRUE(made) << made.error();
    return made.value_or(LinearClient{});
  }

  // received() keeps adding up for the whole test, so a test that sends several rounds takes a
  // difference or looks at back().
  FakeLinearServer server_;
};

// The key holds a space, a tab and two bytes beyond ASCII. All of them must arrive unchanged, with
// no scheme word such as Bearer put before them.
TEST_F(LinearClientTest, SendsTheKeyAsTheRawAuthorizationHeaderWithAJsonBody) {
  server_.respond([](const json&) { return FakeLinearServer::Answer{200, json{{"data", {{"issue", issue("ENG-1")}}}}.dump()}; });
  const auto found = get_linear_issue(client("lin key\twith tab \xC3\xA9"), "abc");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->identifier, "ENG-1");

  const auto got = server_.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].authorization, "lin key\twith tab \xC3\xA9");
  EXPECT_EQ(got[0].content_type, "application/json");
  // Compared on the raw body, not the parsed one, so the text of the document and its place at the
  // front of the body are both pinned.
  EXPECT_THAT(got[0].body, StartsWith(R"({"query":"query GetIssue($id: String!) { issue(id: $id) {)"));
  // The extra parentheses keep the commas inside the braces from being read as further arguments
  // of the macro.
  EXPECT_EQ(got[0].json.at("variables"), (json{{"id", "abc"}}));
}

TEST_F(LinearClientTest, KeepsTheKeyUntrimmedAndRefusesKeysThatAreBlankOrCannotBeAHeader) {
  // Whitespace counts only for the blank check: a key with something in it keeps its outer spaces,
  // as the stored header value shows.
  EXPECT_EQ(client("  lin key  ").authorization, "  lin key  ");
  EXPECT_EQ(new_linear_client(" \t\n", server_.url()).error(), "Linear API key cannot be empty");
  EXPECT_EQ(new_linear_client("", server_.url()).error(), "Linear API key cannot be empty");
  // The key with a NUL is built with its length, 3 + 1 + 3 = 7, because the literal alone would
  // end at "lin". The last key ends in DEL, a control character that is refused like the line
  // breaks.
  for (const std::string& key : std::vector<std::string>{"lin\nkey", "lin\rkey", std::string("lin\0key", 7), "lin\x7f"}) {
    EXPECT_EQ(new_linear_client(key, server_.url()).error(), "Invalid API key format: failed to parse header value");
  }
}

TEST_F(LinearClientTest, ListsEveryPageInOrderFollowingTheCursor) {
  server_.respond([](const json& request) {
    // at() throws when the variable is missing, so the first request has to send "after" as an
    // explicit null.
    const json after = request.at("variables").at("after");
    if (after.is_null()) return FakeLinearServer::Answer{200, page({"A-1", "A-2"}, json{{"hasNextPage", true}, {"endCursor", "c1"}}).dump()};
    if (after == "c1") return FakeLinearServer::Answer{200, page({"A-3"}, json{{"hasNextPage", true}, {"endCursor", "c2"}}).dump()};
    // The last page says there is more but gives no cursor: the listing ends.
    return FakeLinearServer::Answer{200, page({"A-4"}, json{{"hasNextPage", true}, {"endCursor", nullptr}}).dump()};
  });
  // Four issues come from three requests: after null gives A-1 and A-2, c1 gives A-3, and c2 gives
  // A-4 with a null cursor. The null ends the loop although hasNextPage is still true.
  const auto all = list_all_linear_issues(client());
  ASSERT_TRUE(all) << all.error();
  std::vector<std::string> identifiers;
  for (const auto& found : *all) identifiers.push_back(found.identifier);
  EXPECT_EQ(identifiers, (std::vector<std::string>{"A-1", "A-2", "A-3", "A-4"}));

  const auto got = server_.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_THAT(got[0].body, HasSubstr(R"("variables":{"after":null})"));
  EXPECT_THAT(got[0].json.at("query").get<std::string>(),
              HasSubstr("issues(first: 250, after: $after, orderBy: createdAt)"));
  EXPECT_EQ(got[2].json.at("variables"), (json{{"after", "c2"}}));
}

// Two pages succeed before the third answers 503. The caller gets the error in place of a list, so
// it can't take A-1 and A-2 for the whole listing.
TEST_F(LinearClientTest, AFailingPageDropsThePagesBeforeIt) {
  server_.respond([](const json& request) {
    const json after = request.at("variables").at("after");
    if (after.is_null()) return FakeLinearServer::Answer{200, page({"A-1"}, json{{"hasNextPage", true}, {"endCursor", "c1"}}).dump()};
    if (after == "c1") return FakeLinearServer::Answer{200, page({"A-2"}, json{{"hasNextPage", true}, {"endCursor", "c2"}}).dump()};
    return FakeLinearServer::Answer{503, "down for maintenance"};
  });
  EXPECT_EQ(list_all_linear_issues(client()).error(), "API error 503 Service Unavailable: down for maintenance");
}

// A server that answers every page with more: the listing stops at its bounds (or at
// a cursor it was given before) with the error that names the bound, having held at
// most that much.
TEST_F(LinearClientTest, AListingThatPagesForeverStopsAtItsBounds) {
  // new_cursor chooses between a fresh cursor on each page and the same one repeated; requests is
  // how many the client may send before it gives up.
  struct Case {
    std::size_t per_page;
    bool new_cursor;
    std::size_t page_bytes;  // padding in each page
    std::string error;
    std::size_t requests;
  };
  // Each row trips one bound while staying within the others. 100 pages of 100 make exactly 10000
  // issues, which is allowed, so the page count stops it. With 250 a page, 40 pages reach 10000
  // and the 41st goes past. A repeated cursor is noticed on the second reply. Pages of 30 MiB
  // reach 240 MiB after eight and 270 MiB after nine, and each one still fits the 32 MiB limit of
  // a single reply.
  const Case cases[] = {
      {100, true, 0, "the listing has more than 100 pages", kMaxLinearListingPages},
      {250, true, 0, "the listing has more than 10000 issues", kMaxLinearListingIssues / 250 + 1},
      {100, false, 0, "the listing came back to a page it had listed before", 2},
      {1, true, std::size_t{30} << 20, "the listing's pages hold more than 256 MiB", 9},
  };
  for (const Case& c : cases) {
    std::vector<std::string> identifiers;
    for (std::size_t i = 0; i < c.per_page; ++i) identifiers.push_back("E-" + std::to_string(i));
    std::atomic<int> served = 0;
    server_.respond([&](const json&) {
      const std::string cursor = c.new_cursor ? "c" + std::to_string(++served) : "same";
      json answer = page(identifiers, json{{"hasNextPage", true}, {"endCursor", cursor}});
      // The padding sits beside "data", so the bytes of a page grow while it still lists one
      // issue.
      if (c.page_bytes > 0) answer["padding"] = std::string(c.page_bytes, 'p');
      return FakeLinearServer::Answer{200, answer.dump()};
    });
    // The server outlives the loop's cases, so the requests of this case are those added after
    // this count.
    const std::size_t before = server_.received().size();
    const auto all = list_all_linear_issues(client());
    ASSERT_FALSE(all) << c.error;
    EXPECT_EQ(all.error(), c.error);
    EXPECT_EQ(server_.received().size() - before, c.requests) << c.error;
  }
}

TEST_F(LinearClientTest, SearchesByIssueKeyOrByText) {
  server_.respond([](const json&) { return FakeLinearServer::Answer{200, page({"ENG-123"}).dump()}; });
  struct Case {
    std::string typed;
    json filter;
  };
  // The team is matched by eqIgnoreCase, so the key can be sent as it was typed: "eng-123" asks
  // for team "eng".
  const auto by_key = [](const std::string& team, std::int64_t number) {
    return json{{"team", {{"key", {{"eqIgnoreCase", team}}}}}, {"number", {{"eq", number}}}};
  };
  const auto by_text = [](const std::string& text) { return json{{"searchableContent", {{"contains", text}}}}; };
  // A key is a team of letters and digits, one hyphen and a whole number, with outer spaces
  // ignored; zero and a leading plus are accepted, so "ENG-+5" asks for 5. Anything else becomes a
  // text search, and there the typed text goes out untrimmed, as " 123 " shows. Empty text is
  // still sent as a filter.
  const Case cases[] = {
      {"ENG-123", by_key("ENG", 123)}, {"  eng-123 ", by_key("eng", 123)}, {"ENG-0", by_key("ENG", 0)},
      {"ENG-+5", by_key("ENG", 5)},    {"ENG-", by_text("ENG-")},          {"-12", by_text("-12")},
      {"ENG-12a", by_text("ENG-12a")}, {"ENG-12-3", by_text("ENG-12-3")},  {"EN G-1", by_text("EN G-1")},
      {"ENG--1", by_text("ENG--1")},   {" 123 ", by_text(" 123 ")},        {"", by_text("")},
  };
  for (const Case& c : cases) {
    const auto found = find_linear_issues(client(), c.typed);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(server_.received().back().json.at("variables"), (json{{"filter", c.filter}})) << c.typed;
  }
  // The document is the same for both kinds of filter, so looking at the last request is enough. A
  // search asks for no comments, unlike an import, which needs them.
  const std::string query = server_.received().back().json.at("query");
  EXPECT_THAT(query, HasSubstr("issues(first: 50, filter: $filter, orderBy: updatedAt)"));
  EXPECT_THAT(query, ::testing::Not(HasSubstr("comments")));
}

TEST_F(LinearClientTest, ReportsEachKindOfFailure) {
  struct Case {
    FakeLinearServer::Answer answer;
    std::string error;
  };
  // Status 200 is no success by itself: null data beside errors, a body that is not JSON, a reply
  // one byte over the limit and a page one issue over the search limit all fail. For other
  // statuses plain text is quoted, an HTML page is dropped, and an errors entry without a message
  // leaves just the status line.
  const Case cases[] = {
      {{401, "bad key"}, "API error 401 Unauthorized: bad key"},
      // An error answer is told by the service's own messages, never its raw body.
      {{401, R"({"errors":[{"message":"Authentication required","extensions":{"code":"AUTH"}},{"message":"try again"}]})"},
       "API error 401 Unauthorized: Authentication required; try again"},
      {{400, R"({"errors":[{"extensions":{}}]})"}, "API error 400 Bad Request"},
      {{502, "<html><body>Bad gateway</body></html>"}, "API error 502 Bad Gateway"},
      {{599, ""}, "API error 599 <unknown status code>"},
      {{200, R"({"data":null,"errors":[{"message":"x"}]})"}, "Failed to parse response: error decoding response body"},
      {{200, "<html>"}, "Failed to parse response: error decoding response body"},
      {{200, std::string(kMaxLinearReplyBytes + 1, ' ')}, "Failed to parse response: the reply is larger than 32 MiB"},
      {{200, page(std::vector<std::string>(kLinearSearchLimit + 1, "E-1")).dump()},
       "the search answered more than 50 issues"},
  };
  for (const Case& c : cases) {
    server_.respond([&](const json&) { return c.answer; });
    EXPECT_EQ(find_linear_issues(client(), "x").error(), c.error);
  }
  // Nothing is expected to listen on port 1, so the connection itself fails. What follows the
  // prefix comes from the network layer and can differ by platform, so it is not compared.
  const auto unreachable = get_linear_issue(*new_linear_client("k", "http://127.0.0.1:1/graphql"), "x");
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(unreachable.error(), StartsWith("Network error: "));
}

TEST_F(LinearClientTest, AFailingAnswerIsReadOnlyToItsStartAndWhatItSaysIsCutWithHowMuchWasLeft) {
  constexpr std::size_t k30MB = std::size_t{30} << 20;
  const std::string message_start = R"({"errors":[{"message":")";
  // The cut is counted from the start of the body, so the 23 bytes of JSON before the message use
  // up part of the allowance and 4096 - 23 = 4073 of the x's remain.
  const std::string xs(kErrorTextBytes - message_start.size(), 'x');
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  // The bytes left out are the body's length less the 4096 that were read. 30 MiB is 31,457,280,
  // which gives 31,453,184 for the plain line. The GraphQL body adds 23 bytes before the text and
  // 4 after it, hence 31,453,211. In the third case 43 bytes stand before the long message, hence
  // 31,453,231, and the whole message ahead of it is kept.
  const Case cases[] = {
      {"a line of 30 MB", std::string(k30MB, 'x'),
       "API error 500 Internal Server Error: " + std::string(kErrorTextBytes, 'x') + "\u2026 (31,453,184 bytes left out)"},
      {"a GraphQL message of 30 MB", message_start + std::string(k30MB, 'x') + R"("}]})",
       "API error 500 Internal Server Error: " + xs + "\u2026 (31,453,211 bytes left out)"},
      {"a message after a whole one", R"({"errors":[{"message":"first"},{"message":")" + std::string(k30MB, 'y') + R"("}]})",
       "API error 500 Internal Server Error: first; " + std::string(kErrorTextBytes - 43, 'y') +
           "\u2026 (31,453,231 bytes left out)"},
      // It reads as JSON up to its cut, and names no message.
      {"a nest of arrays of 32 MB", std::string(std::size_t{32} << 20, '['), "API error 500 Internal Server Error"},
  };
  for (const Case& c : cases) {
    server_.respond([&](const json&) { return FakeLinearServer::Answer{500, c.body}; });
    // Marked just before the call and read just after it, so the growth covers this one request.
    testing::PeakMemory memory;
    ASSERT_TRUE(memory.mark());
    const auto found = find_linear_issues(client(), "x");
    // The server's own copies of the answer are in it; the answer read whole is not.
    EXPECT_LT(memory.growth(), std::size_t{100} << 20) << c.name;
    ASSERT_FALSE(found) << c.name;
    EXPECT_EQ(found.error(), c.error) << c.name;
  }
}

// The number must fit a signed 64-bit integer: 9223372036854775807 is read and one more is no key.
// A sign with no digits, a second hyphen, an underscore, a decimal point and a missing hyphen are
// refused as well.
TEST(LinearIssueKey, ReadsTeamKeyAndNumber) {
  EXPECT_EQ(parse_issue_key(" ENG-12 "), (std::pair<std::string, std::int64_t>{"ENG", 12}));
  EXPECT_EQ(parse_issue_key("a1-9223372036854775807"), (std::pair<std::string, std::int64_t>{"a1", INT64_MAX}));
  for (const char* text : {"ENG-9223372036854775808", "ENG--1", "ENG-+", "E_G-1", "ENG-1.0", "ENG12"}) {
    EXPECT_EQ(parse_issue_key(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace corvanite
