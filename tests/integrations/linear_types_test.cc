// Reading Linear answers into their records and writing search results back: the
// defaults of absent keys, what null and mistyped values do, repeated and unknown
// keys, and the written form with every key present.
#include "integrations/linear_types.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanite {
namespace {

// A complete issue object; `extra` is spliced in before the closing brace.
std::string issue(const std::string& identifier = "ENG-1", const std::string& extra = "") {
  // The identifier is used twice, so ENG-1 also gets the id i-ENG-1. Text in `extra` must start
  // with its own comma, because it lands right after the project object.
  return R"({"id":"i-)" + identifier + R"(","identifier":")" + identifier +
         R"(","title":"Crash","description":"Boom","createdAt":"2024-01-01T00:00:00Z",)"
         R"("updatedAt":"2024-01-02T00:00:00Z","state":{"name":"Todo","type":"unstarted"},)"
         R"("comments":{"nodes":[{"id":"c1","body":"Seen it","createdAt":"2024-01-03","user":{"name":"Ann"}}]},)"
         R"("labels":{"nodes":[{"id":"l1","name":"Bug","color":"#ff0000"}]},"project":{"id":"p1","name":"Web"})" +
         extra + "}";
}

// The required keys only; `extra` is spliced in before the closing brace.
std::string bare_issue(const std::string& extra = "") {
  // These five keys alone are enough for an issue to be read. Description, state, comments, labels
  // and project may be absent.
  return R"({"id":"x","identifier":"ENG-2","title":"T","createdAt":"a","updatedAt":"b")" + extra + "}";
}

// Wraps comma-separated issue objects in the listing envelope. `page_info` goes after the closing
// bracket of the array and so brings its own leading comma; an empty `nodes` gives an empty array.
std::string page(const std::string& nodes, const std::string& page_info = "") {
  return R"({"data":{"issues":{"nodes":[)" + nodes + "]" + page_info + "}}}";
}

TEST(LinearTypes, ReadsACompleteListingPage) {
  const auto read = read_search_issues_response(
      page(issue(), R"(,"pageInfo":{"hasNextPage":true,"endCursor":"abc"})"));
  // The read gives either a value or an error, so the test must stop here on failure: the lines
  // below dereference the value.
  ASSERT_TRUE(read) << read.error().display();
  const IssuesConnection& issues = read->data.issues;
  ASSERT_EQ(issues.nodes.size(), 1u);
  const LinearIssue& first = issues.nodes[0];
  EXPECT_EQ(first.identifier, "ENG-1");
  EXPECT_EQ(first.description, "Boom");
  // The parentheses keep the comma inside the braces from splitting the macro's arguments. The
  // user check below has one initializer and needs none.
  EXPECT_EQ(first.state, (LinearState{"Todo", "unstarted"}));
  ASSERT_EQ(first.comments.nodes.size(), 1u);
  EXPECT_EQ(first.comments.nodes[0].user, LinearUser{"Ann"});
  EXPECT_EQ(first.labels.nodes[0].color, "#ff0000");
  EXPECT_EQ(first.project, (LinearProject{"p1", "Web"}));
  EXPECT_EQ(issues.page_info, (PageInfo{true, "abc"}));
}

TEST(LinearTypes, AbsentKeysTakeTheirDefaults) {
  // A search answer: no comments, no page information, a bare issue.
  const auto read = read_search_issues_response(page(bare_issue(
      R"(,"labels":{"nodes":[{"id":"l","name":"Docs"}]},"comments":{"nodes":[{"id":"c","body":"b","createdAt":"t","user":null}]})")));
  // In this answer the user is null while the label colour, project, state and description are
  // absent. Both forms end up as an empty optional.
  ASSERT_TRUE(read) << read.error().display();
  const LinearIssue& only = read->data.issues.nodes.at(0);
  EXPECT_EQ(only.description, std::nullopt);
  EXPECT_EQ(only.project, std::nullopt);
  EXPECT_EQ(only.state, std::nullopt);
  EXPECT_EQ(only.labels.nodes.at(0).color, std::nullopt);
  EXPECT_EQ(only.comments.nodes.at(0).user, std::nullopt);
  EXPECT_EQ(read->data.issues.page_info, PageInfo{});

  // A next page announced without a cursor is read as it stands: the two values are not checked
  // against each other.
  const auto no_cursor = read_search_issues_response(page("", R"(,"pageInfo":{"hasNextPage":true,"endCursor":null})"));
  ASSERT_TRUE(no_cursor) << no_cursor.error().display();
  EXPECT_TRUE(no_cursor->data.issues.nodes.empty());
  EXPECT_EQ(no_cursor->data.issues.page_info, (PageInfo{true, std::nullopt}));

  // The detail answer holds a single issue object under `data.issue` instead of a list of nodes.
  // Absent comments become an empty connection here, not an error.
  const auto no_comments = read_issue_detail_response(
      R"({"data":{"issue":)" + bare_issue(R"(,"description":null)") + "}}");
  ASSERT_TRUE(no_comments) << no_comments.error().display();
  EXPECT_TRUE(no_comments->data.issue.comments.nodes.empty());
  EXPECT_EQ(no_comments->data.issue.description, std::nullopt);
}

// The second body puts `errors` ahead of `data` and adds unknown keys at two depths, one of them
// holding nested arrays and objects that must be skipped whole. Comparing entire connections shows
// that none of it leaks into the result.
TEST(LinearTypes, OrderAndUnknownKeysDoNotMatterAndErrorsBesideDataAreIgnored) {
  const auto ordered = read_search_issues_response(page(issue()));
  const auto shuffled = read_search_issues_response(
      R"({"errors":[{"message":"partial"}],"data":{"extra":{"deep":[1,{"x":null}]},"issues":{"nodes":[)" +
      issue("ENG-1", R"(,"priority":{"value":3})") + R"(]}}})");
  ASSERT_TRUE(ordered && shuffled);
  EXPECT_EQ(ordered->data.issues, shuffled->data.issues);
}

TEST(LinearTypes, MalformedAnswersFailWhole) {
  // A valid issue that stands next to the faulty parts, so a failure shows that the good node does
  // not rescue the page.
  const std::string good = issue("ENG-9");
  // A key that may be absent is not thereby allowed to be null: comments, labels and pageInfo fail
  // on null, though a null description is accepted elsewhere. A repeated title fails even though
  // both values are strings.
  const std::string cases[] = {
      page(good + R"(,{"id":"x","title":"T","createdAt":"a","updatedAt":"b"})"),  // one issue lacks identifier
      page(bare_issue(R"(,"title":"again")")),
      page(bare_issue(R"(,"comments":null)")),
      page(bare_issue(R"(,"labels":null)")),
      page(bare_issue(R"(,"description":5)")),
      page(good, R"(,"pageInfo":null)"),
      page(good, R"(,"pageInfo":{"hasNextPage":"yes"})"),
      R"({"data":{"issues":{"nodes":{}}}})",
      R"({"data":null,"errors":[{"message":"bad key"}]})",
      R"({"errors":[]})",
      page(good) + " x",
      "not json",
  };
  for (const std::string& body : cases) EXPECT_FALSE(read_search_issues_response(body)) << body;
  EXPECT_FALSE(read_issue_detail_response(R"({"data":{"issue":null}})"));
  // Whitespace around the document is accepted, so the case with a trailing x above fails because
  // of the extra text, not because something follows the closing brace.
  EXPECT_TRUE(read_search_issues_response(" \r\n\t" + page(good) + "\n "));
}

TEST(LinearTypes, WritesEveryKeyInDeclaredOrderWithNoneAsNull) {
  // The initializers are positional, so they follow the declared order that the written keys must
  // also follow. The nested braces around the label stand for the connection, its list and the
  // label itself.
  LinearIssue bare{"x", "ENG-2", "T", std::nullopt, "a", "b", {}, {{{"l", "Docs", std::nullopt}}},
                   std::nullopt, std::nullopt};
  // Starting from a copy leaves just the optional fields and comments to differ between the two
  // expected objects.
  LinearIssue full = bare;
  full.description = "D \"quoted\"";
  full.comments.nodes.push_back({"c", "hi", "t", std::nullopt});
  full.project = LinearProject{"p", "Web"};
  full.state = LinearState{"Done", "completed"};
  const LinearIssue issues[] = {bare, full};
  // The comparison is of exact text, so key order, explicit nulls and the absence of whitespace
  // all count. Inside the raw strings a backslash is literal, which makes the escaped quotes in
  // the description part of the expected output.
  EXPECT_EQ(linear_issues_to_json(issues),
            R"([{"id":"x","identifier":"ENG-2","title":"T","description":null,"createdAt":"a","updatedAt":"b",)"
            R"("comments":{"nodes":[]},"labels":{"nodes":[{"id":"l","name":"Docs","color":null}]},)"
            R"("project":null,"state":null},)"
            R"({"id":"x","identifier":"ENG-2","title":"T","description":"D \"quoted\"","createdAt":"a",)"
            R"("updatedAt":"b","comments":{"nodes":[{"id":"c","body":"hi","createdAt":"t","user":null}]},)"
            R"("labels":{"nodes":[{"id":"l","name":"Docs","color":null}]},"project":{"id":"p","name":"Web"},)"
            R"("state":{"name":"Done","type":"completed"}}])");
  // An empty input still gives a JSON array, not null or empty text.
  EXPECT_EQ(linear_issues_to_json({}), "[]");
}

}  // namespace
}  // namespace corvanite
