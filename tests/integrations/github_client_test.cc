// The GitHub client over a fake `gh` on PATH: the exact argument vectors, the
// reading of gh's JSON, and the failure texts (gh missing, failing, unreadable).
#include "integrations/github_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/discovery.h"
#include "support/fake_gh.h"
#include "support/peak_memory.h"
#include "support/test_environment.h"
#include "util/error_text.h"

namespace corvanite {
namespace {

using testing::FakeGh;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Args = std::vector<std::string>;

// The lookup of gh is remembered, and each test has its own environment with its own fake gh, so
// the caches are emptied on both sides of a test. Otherwise a path found by one test could be used
// by the next. env_ must stay above gh_, whose constructor needs its bin directory.
class GithubClientTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_discovery_caches(); }
  void TearDown() override { reset_discovery_caches(); }

  // The blanks around the name are deliberate: the argument lists below expect a plain acme/web,
  // so new_github_client must trim it. On failure an empty client goes back and the test runs on.
  GithubClient client() {
    auto made = new_github_client("  acme/web \n");
    EXPECT_TRUE(made) << made.error();
    return made.value_or(GithubClient{});
  }

  testing::TestEnvironment env_;
  FakeGh gh_{env_.bin_dir()};
};

// Answers are filed by subcommand, with the number added for a view, so -3 is answered from
// issue-view--3. Search and full listing both run `gh issue list` and share one answer; only their
// arguments differ.
TEST_F(GithubClientTest, RunsTheFourArgumentListsWithoutAShell) {
  gh_.answer("issue-list", "[]");
  gh_.answer("issue-view-42", R"({"number":42,"title":"T","url":"u"})");
  gh_.answer("issue-view--3", R"({"number":-3,"title":"T","url":"u"})");
  gh_.answer("pr-create", "https://github.com/acme/web/pull/1\n");
  // A shell would split this at the blanks, drop the quotes and run the $(...) part; it has to
  // reach gh as one unchanged argument.
  const std::string query = "is:open \"two words\" $(touch /tmp/x) 'q'";
  ASSERT_TRUE(gh_issue_search(client(), query));
  ASSERT_TRUE(gh_issue_list_all(client()));
  ASSERT_TRUE(gh_issue_view(client(), 42));
  ASSERT_TRUE(gh_issue_view(client(), -3));
  ASSERT_TRUE(gh_pr_create(" acme/web", "main", "corvanite/web-1-x", "WEB-1 x", "Line 1\nLine 2"));
  EXPECT_THAT(gh_.runs(),
              ElementsAre(Args{"issue", "list", "--repo", "acme/web", "--search", query, "--state", "all", "--limit",
                               "50", "--json", "number,title,body,url,state,labels"},
                          Args{"issue", "list", "--repo", "acme/web", "--state", "all", "--limit", "1000", "--json",
                               "number,title,body,url,state,labels"},
                          Args{"issue", "view", "42", "--repo", "acme/web", "--json",
                               "number,title,body,url,state,labels,comments"},
                          Args{"issue", "view", "-3", "--repo", "acme/web", "--json",
                               "number,title,body,url,state,labels,comments"},
                          // The pull request takes the repository as given.
                          Args{"pr", "create", "--repo", " acme/web", "--base", "main", "--head", "corvanite/web-1-x",
                               "--title", "WEB-1 x", "--body", "Line 1\nLine 2"}));
}

// An absent body and label colour read as empty text, and a null author gives the same empty
// author as an absent one. The unknown key extra is passed over. Written out again, these defaults
// become explicit keys.
TEST_F(GithubClientTest, ReadsIssuesWithDefaultsForAbsentKeys) {
  gh_.answer("issue-view-7",
             R"({"number":7,"title":"T","url":"https://x/7","state":"OPEN","extra":{"a":[1]},)"
             R"("labels":[{"name":"bug","color":"d73a4a"},{"name":"plain"}],)"
             R"("comments":[{"body":"hi","author":{"login":"ann"}},{"body":"anon","author":null},{"body":"none"}]})");
  const auto issue = gh_issue_view(client(), 7);
  ASSERT_TRUE(issue) << issue.error();
  EXPECT_EQ(issue->body, "");
  EXPECT_EQ(issue->labels, (std::vector<GithubLabel>{{"bug", "d73a4a"}, {"plain", ""}}));
  EXPECT_EQ(issue->comments, (std::vector<GithubComment>{{"hi", GithubAuthor{"ann"}}, {"anon", {}}, {"none", {}}}));
  const GithubIssue issues[] = {*issue};
  EXPECT_EQ(github_issues_to_json(issues),
            R"([{"number":7,"title":"T","body":"","url":"https://x/7","state":"OPEN",)"
            R"("labels":[{"name":"bug","color":"d73a4a"},{"name":"plain","color":""}],)"
            R"("comments":[{"body":"hi","author":{"login":"ann"}},{"body":"anon","author":null},)"
            R"({"body":"none","author":null}]}])");

  // The byte FF occurs in no valid UTF-8 text. It becomes U+FFFD, the bytes EF BF BD, so one bad
  // title does not cost the whole listing.
  gh_.answer("issue-list", "[{\"number\":1,\"title\":\"bad \xff byte\",\"url\":\"u\"}]");
  const auto listed = gh_issue_list_all(client());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->at(0).title, "bad \xEF\xBF\xBD byte");
  EXPECT_TRUE(listed->at(0).comments.empty());
}

// A missing url, a key given twice, an object in place of the list and a number written as text
// each fail the whole answer. The message says issue for a view and issues for a listing.
TEST_F(GithubClientTest, ReportsUnreadableOutput) {
  gh_.answer("issue-view-1", R"({"number":1,"title":"T"})");
  EXPECT_THAT(gh_issue_view(client(), 1).error(), StartsWith("failed to parse gh issue: missing field `url`"));
  gh_.answer("issue-view-2", R"({"number":2,"title":"T","title":"U","url":"u"})");
  EXPECT_THAT(gh_issue_view(client(), 2).error(), StartsWith("failed to parse gh issue: duplicate field `title`"));
  gh_.answer("issue-list", R"({"number":1})");
  EXPECT_THAT(gh_issue_list_all(client()).error(), StartsWith("failed to parse gh issues: "));
  gh_.answer("issue-list", R"([{"number":"1","title":"T","url":"u"}])");
  EXPECT_THAT(gh_issue_list_all(client()).error(), StartsWith("failed to parse gh issues: invalid type"));
}

TEST_F(GithubClientTest, ReportsAFailingRunWithItsCommandAndTrimmedErrorOutput) {
  gh_.answer("issue-list", "", "  HTTP 401: Bad credentials\n", 1);
  EXPECT_EQ(gh_issue_list_all(client()).error(), "gh issue list failed: HTTP 401: Bad credentials");
  gh_.answer("pr-create", "", "a pull request already exists\n", 1);
  EXPECT_EQ(gh_pr_create("acme/web", "main", "b", "t", "x").error(), "gh pr create failed: a pull request already exists");
}

TEST_F(GithubClientTest, AFailingRunsGreatOutputIsCutToItsStartAndEndWithHowMuchLayBetween) {
  constexpr std::size_t k48MB = std::size_t{48} << 20;
  const std::size_t half = kErrorTextBytes / 2;
  // Builds the expected text: the first half of the kept bytes, the count left out, then the last
  // half, closing with the given end. For standard error, 50,331,648 + 22 bytes less the 4,096
  // kept leaves 50,327,574.
  const auto cut = [&](char filler, std::string_view end, std::string_view left_out) {
    return std::string(half, filler) + "\u2026 (" + std::string(left_out) + " bytes left out) \u2026" +
           std::string(half - end.size(), filler) + std::string(end);
  };
  {
    const std::string end = "\nHTTP 502: Bad Gateway";
    gh_.answer("issue-list", "", std::string(k48MB, 'e') + end, 1);
  }
  // Marked once the test's own 48 MiB string is freed, so that growth reflects the client's
  // reading. A client holding the whole output would pass the 16 MiB limit.
  testing::PeakMemory memory;
  ASSERT_TRUE(memory.mark());
  EXPECT_EQ(gh_issue_list_all(client()).error(), "gh issue list failed: " + cut('e', "\nHTTP 502: Bad Gateway", "50,327,574"));
  EXPECT_LT(memory.growth(), std::size_t{16} << 20) << "standard error was kept whole";

  // Output that names no pull request is said the same way.
  gh_.answer("pr-create", std::string(k48MB, 'o') + "\ndone");
  // This run succeeds, and the text comes from standard output: 50,331,653 bytes less 4,096 is
  // 50,327,557.
  EXPECT_EQ(gh_pr_create("acme/web", "main", "b", "t", "x").error(),
            "could not find PR URL in gh output: " + cut('o', "\ndone", "50,327,557"));
}

TEST_F(GithubClientTest, FindsTheWebAddressAmongTheOutputLines) {
  gh_.answer("pr-create", "Creating pull request for b into main\r\n   https://github.com/acme/web/pull/57  \r\nmore");
  EXPECT_EQ(gh_pr_create("acme/web", "main", "b", "t", "x"), "https://github.com/acme/web/pull/57");
  gh_.answer("pr-create", "  Warning: no remote\n http://not-secure\n");
  EXPECT_EQ(gh_pr_create("acme/web", "main", "b", "t", "x").error(),
            "could not find PR URL in gh output: Warning: no remote\n http://not-secure");
}

// The fixture would put a fake gh in place first, so this test stands without it and resets the
// caches itself. With gh missing as well, the blank name is still what gets reported.
TEST(GithubClientWithoutGh, RefusesABlankRepositoryFirstThenAMissingGh) {
  testing::TestEnvironment env;
  env.hide_machine_program("gh");
  reset_discovery_caches();
  EXPECT_EQ(new_github_client(" \t ").error(), "GitHub repository is not set for this project");
  EXPECT_EQ(new_github_client("acme/web").error(), kGhNotFound);
  EXPECT_EQ(gh_pr_create("acme/web", "main", "b", "t", "x").error(), kGhNotFound);
  // Installing gh later changes nothing until the lookup is made again (a restart).
  FakeGh installed(env.bin_dir());
  EXPECT_EQ(new_github_client("acme/web").error(), kGhNotFound);
  reset_discovery_caches();
  EXPECT_TRUE(new_github_client("acme/web"));
  // The path just found lies in env, which ends with this test, so it must not stay cached.
  reset_discovery_caches();
}

}  // namespace
}  // namespace corvanite
