// The GitHub issue commands through the dispatcher with a fake `gh`: the task an
// issue becomes, the import of all issues skipping earlier imports by title prefix,
// and the refusals when no repository is configured or gh is missing or fails.
#include <gmock/gmock.h>

#include <chrono>
#include <future>

#include "integration_fixture.h"
#include "integrations/github_client.h"
#include "integrations/github_import.h"
#include "model/content_bounds.h"
#include "support/fake_gh.h"

namespace corvanite::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

json gh_issue(std::int64_t number, const std::string& title, const std::string& state = "OPEN") {
  return {{"number", number},
          {"title", title},
          {"body", ""},
          {"url", "https://github.com/acme/web/issues/" + std::to_string(number)},
          {"state", state},
          {"labels", json::array()}};
}

// Commands go in through driver_: ok() for those that must succeed, error() for the text of a
// refusal. Results are read back from the project's tasks, labels and events. Importing views each
// issue it takes on, so a test calls viewable() beforehand for the numbers it expects to become
// tasks.
class GithubCommandsTest : public IntegrationCommandsTest {
 protected:
  void SetUp() override {
    IntegrationCommandsTest::SetUp();
    driver_.ok("set_github_repo", project_with({{"repo", "acme/web"}}));
  }
  // The issue as the view answers it, with its comments.
  void viewable(const json& issue) { gh_.answer("issue-view-" + issue.at("number").dump(), issue.dump()); }
  json import(std::int64_t number) { return driver_.ok("import_github_issue", project_with({{"number", number}})); }

  FakeGh gh_{env_.bin_dir()};
};

// Follows one issue into its task. The title gets the key in brackets, by which a later import of
// all recognises it, the description opens with the link, and the state closed, here in lower
// case, gives done.
TEST_F(GithubCommandsTest, ImportsAnIssueWithItsLinkBodyLabelsAndComments) {
  // Made beforehand, in capitals and with its own colour, for the issue's bug label to meet. The
  // match ignores case and leaves the existing label's name and colour alone, while the task keeps
  // the issue's spelling.
  driver_.ok("create_label", project_with({{"name", "BUG"}, {"color", "#000000"}}));
  json issue = gh_issue(12, "Crash on start", "closed");
  issue["body"] = "  Indented body";
  issue["labels"] = {{{"name", "bug"}, {"color", "d73a4a"}}, {{"name", "help wanted"}, {"color", ""}}};
  issue["comments"] = {{{"body", "one"}, {"author", {{"login", "ann"}}}},
                       {{"body", "two"}, {"author", {{"login", ""}}}},
                       {{"body", "three"}, {"author", nullptr}}};
  viewable(issue);

  const json task = import(12);
  EXPECT_EQ(task.at("title"), "[acme/web#12] Crash on start");
  EXPECT_EQ(task.at("description"), "[View on GitHub](https://github.com/acme/web/issues/12)\n\n  Indented body");
  EXPECT_EQ(task.at("state"), "done");
  EXPECT_EQ(task.at("labels"), (json{"bug", "help wanted"}));
  ASSERT_EQ(task.at("comments").size(), 3u);
  EXPECT_EQ(task.at("comments")[0].at("body"), "**ann** (from GitHub):\none");
  EXPECT_EQ(task.at("comments")[1].at("body"), "**Unknown** (from GitHub):\ntwo");
  EXPECT_EQ(task.at("comments")[2].at("body"), "**Unknown** (from GitHub):\nthree");

  const auto all = events(task.at("id"));
  ASSERT_EQ(all.size(), 8u);
  // The last three events are stamped t, t + 1 and t + 2, so what a single import writes at once
  // still has an order by time.
  const std::int64_t t = all[0].timestamp;
  EXPECT_EQ(all[5].timestamp, t);
  EXPECT_EQ(all[6].timestamp, t + 1);
  EXPECT_EQ(all[7].timestamp, t + 2);
  for (const Event& event : all) EXPECT_EQ(event.actor, Actor::user());

  // "bug" reused the existing "BUG"; the colourless label got the default colour.
  std::map<std::string, std::string> colors;
  for (const json& each : labels()) colors[each.at("name")] = each.at("color");
  EXPECT_EQ(colors, (std::map<std::string, std::string>{{"BUG", "#000000"}, {"help wanted", "#6b7280"}}));

  // Importing the same number again makes a second task.
  EXPECT_EQ(import(12).at("title"), "[acme/web#12] Crash on start");
  EXPECT_EQ(tasks().size(), 2u);
}

// A colour is taken only as hex digits, and a login only as text.
TEST_F(GithubCommandsTest, LabelColoursAreTakenOnlyAsHexAndLoginsOnlyAsText) {
  json issue = gh_issue(13, "Styled");
  // The first colour fails as a whole although it starts with hex digits, and zzzzzz has the right
  // length but no hex digit. The hashed one falls back to #6b7280 too, because the import puts the
  // # in front itself: ABC becomes #ABC, letter case kept.
  issue["labels"] = {{{"name", "beacon"}, {"color", "fff url(https://beacon.invalid/label.png)"}},
                     {{"name", "short"}, {"color", "ABC"}},
                     {{"name", "hashed"}, {"color", "#d73a4a"}},
                     {{"name", "letters"}, {"color", "zzzzzz"}}};
  issue["comments"] = {{{"body", "hi"}, {"author", {{"login", "m**x_[y](z)\n\n**You"}}}}};
  viewable(issue);
  const json task = import(13);

  std::map<std::string, std::string> colors;
  for (const json& each : labels()) colors[each.at("name")] = each.at("color");
  EXPECT_EQ(colors, (std::map<std::string, std::string>{
                        {"beacon", "#6b7280"}, {"hashed", "#6b7280"}, {"letters", "#6b7280"}, {"short", "#ABC"}}));
  // Markdown characters in the login are escaped and each of its two line breaks becomes a blank,
  // so the name stays inside its bold author line and the comment's own text starts on the next.
  EXPECT_EQ(task.at("comments")[0].at("body"), R"(**m\*\*x\_\[y\]\(z\)  \*\*You** (from GitHub):)"
                                               "\nhi");
}

// An empty state gives backlog, like an open one. A body of nothing but blanks counts as none, and
// the link then stands without the two line breaks after it; the other bodies are kept as they
// are, a final line break included.
TEST_F(GithubCommandsTest, StatesAndBodiesMapAsGivenCaseAside) {
  struct Case {
    std::string state, body, expected_state, expected_description;
  };
  const std::string link = "[View on GitHub](https://github.com/acme/web/issues/1)";
  const Case cases[] = {
      {"CLOSED", " \n\t", "done", link},
      {"Closed", "", "done", link},
      {"OPEN", "Body", "backlog", link + "\n\nBody"},
      {"", "Body\n", "backlog", link + "\n\nBody\n"},
  };
  for (const Case& c : cases) {
    json issue = gh_issue(1, "T", c.state);
    issue["body"] = c.body;
    viewable(issue);
    const json task = import(1);
    EXPECT_EQ(task.at("state"), c.expected_state) << c.state;
    EXPECT_EQ(task.at("description"), c.expected_description) << c.state;
  }
}

// Four issues, two new tasks. Issue 1 was imported before and issue 2's key heads a title typed by
// hand, so both are skipped whatever follows the key. Issue 3's key stands only on a sub-task,
// which does not count, and issue 4 is new.
TEST_F(GithubCommandsTest, ImportAllSkipsIssuesWhoseKeyBeginsATopLevelTitle) {
  gh_.answer("issue-list",
             json{gh_issue(1, "Imported"), gh_issue(2, "Made by hand"), gh_issue(3, "Only in a sub-task"),
                  gh_issue(4, "Fresh")}
                 .dump());
  // The listing has no comments, so the one found on the task for issue 4 shows that the import
  // views an issue before making its task.
  json with_comment = gh_issue(4, "Fresh");
  with_comment["comments"] = {{{"body", "from the view"}, {"author", {{"login", "bo"}}}}};
  viewable(with_comment);
  viewable(gh_issue(1, "Imported"));
  viewable(gh_issue(3, "Only in a sub-task"));
  import(1);
  driver_.ok("create_task", project_with({{"title", "[acme/web#2] by hand"}}));
  const std::string parent = driver_.ok("create_task", project_with({{"title", "[acme/web] no number"}})).at("id");
  driver_.ok("create_task", project_with({{"title", "[acme/web#3] note"}, {"parentId", parent}}));

  EXPECT_EQ(driver_.ok("import_all_github_issues", project()), 2);
  // As a multiset this would show an issue imported twice as an extra entry. The sub-task
  // [acme/web#3] note is not in it, because tasks() leaves sub-tasks out.
  std::multiset<std::string> titles;
  for (const json& task : tasks()) {
    titles.insert(task.at("title"));
    if (task.at("title") == "[acme/web#4] Fresh") {
      EXPECT_EQ(task.at("comments").size(), 1u);
    }
  }
  EXPECT_EQ(titles, (std::multiset<std::string>{"[acme/web#1] Imported", "[acme/web#2] by hand",
                                                "[acme/web] no number", "[acme/web#3] Only in a sub-task",
                                                "[acme/web#4] Fresh"}));
  EXPECT_EQ(driver_.ok("import_all_github_issues", project()), 0);
}

// An issue's texts are bounded as the task records them: the title after its key, the
// body after the link, a comment after its author line.
TEST_F(GithubCommandsTest, AnIssueWithATextOverItsBoundIsNamedAndLeftOutWhileTheOthersGoIn) {
  const std::string author_line = "**ann** (from GitHub):\n";
  const auto link = [](int number) {
    return "[View on GitHub](https://github.com/acme/web/issues/" + std::to_string(number) + ")\n\n";
  };
  // Each text fills its bound exactly, prefix included. The title's key takes 13 characters,
  // leaving 987; the link takes 56, leaving 99,944 for the body; the author line takes 23, leaving
  // 99,977 for the comment.
  json fits = gh_issue(1, std::string(1'000 - std::string("[acme/web#1] ").size(), 't'));
  fits["body"] = std::string(100'000 - link(1).size(), 'b');
  fits["comments"] = {{{"body", std::string(100'000 - author_line.size(), 'c')}, {"author", {{"login", "ann"}}}}};
  // From here on each issue breaks one bound by a single character: 988 characters after the 13 of
  // the key make a title of 1,001.
  json long_title = gh_issue(2, std::string(1'000 - std::string("[acme/web#2] ").size() + 1, 't'));
  json long_body = gh_issue(3, "Long body");
  long_body["body"] = std::string(100'000 - link(3).size() + 1, 'b');
  json long_label = gh_issue(4, "Long label");
  long_label["labels"] = {{{"name", std::string(101, 'l')}, {"color", "d73a4a"}}};
  json long_comment = gh_issue(5, "Long comment");
  long_comment["comments"] = {
      {{"body", std::string(100'000 - author_line.size() + 1, 'c')}, {"author", {{"login", "ann"}}}}};
  // The listing holds short titles and empty bodies, so the refusals can only come from what the
  // views return.
  gh_.answer("issue-list", json{gh_issue(1, "1"), gh_issue(2, "2"), gh_issue(3, "3"), gh_issue(4, "4"), gh_issue(5, "5")}.dump());
  for (const json& issue : {fits, long_title, long_body, long_label, long_comment}) viewable(issue);

  // Leaving issues out makes the reply an error even though issue 1 went in. The text counts the
  // imports first, then names the others in listing order.
  EXPECT_EQ(driver_.error("import_all_github_issues", project()),
            "1 issue imported; acme/web#2 not imported: title is longer than 1000 characters; "
            "acme/web#3 not imported: description is longer than 100000 characters; "
            "acme/web#4 not imported: label is longer than 100 characters; "
            "acme/web#5 not imported: comment is longer than 100000 characters");
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_EQ(tasks()[0].at("title"), "[acme/web#1] " + fits.at("title").get<std::string>());
  EXPECT_EQ(tasks()[0].at("comments").size(), 1u);
  EXPECT_TRUE(labels().empty()) << "no label of an issue left out";

  EXPECT_EQ(driver_.error("import_github_issue", project_with({{"number", 2}})),
            "acme/web#2 not imported: title is longer than 1000 characters");
  EXPECT_EQ(tasks().size(), 1u);
}

// An issue that brings more labels than an issue may is left out alone, with none of
// its labels made, from an import of all as from an import of one.
TEST_F(GithubCommandsTest, AnIssueWithTensOfThousandsOfLabelsIsLeftOutAlone) {
  json labelled = gh_issue(2, "Labelled");
  for (int n = 0; n < 10'000; ++n) labelled["labels"].push_back({{"name", "l" + std::to_string(n)}, {"color", "ffffff"}});
  gh_.answer("issue-list", json{gh_issue(1, "Fine"), labelled}.dump());
  viewable(gh_issue(1, "Fine"));
  viewable(labelled);
  const std::string refused = "acme/web#2 not imported: label list is longer than " +
                              std::to_string(kIssueLabelsBound.max) + " entries";
  EXPECT_EQ(driver_.error("import_all_github_issues", project()), "1 issue imported; " + refused);
  EXPECT_EQ(driver_.error("import_github_issue", project_with({{"number", 2}})), refused);
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_TRUE(labels().empty());
}

TEST_F(GithubCommandsTest, WhileImportAllWaitsOnGhOtherCommandsGoOn) {
  gh_.answer("issue-list", json{gh_issue(1, "Slow to view")}.dump());
  viewable(gh_issue(1, "Slow to view"));
  // Held before the dispatch, or the view could finish before the test looks. dispatch() returns
  // while the import still waits, and the callback hands the reply over through the promise.
  gh_.hold("issue-view-1");
  std::promise<CommandDriver::Reply> imported;
  driver_.app().dispatch("import_all_github_issues", project(), [&](bool ok, std::string text) {
    imported.set_value({ok, text, json::parse(text)});
  });
  ASSERT_TRUE(gh_.wait_until_waiting("issue-view-1"));

  // The store is not held while gh runs: the main thread's commands answer meanwhile.
  EXPECT_EQ(driver_.ok("list_projects").size(), 1u);
  EXPECT_EQ(tasks(), json::array());
  EXPECT_FALSE(gh_.went_on("issue-view-1")) << "answered while the view still waited";

  gh_.let_go("issue-view-1");
  auto reply = imported.get_future();
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(reply.get().value, 1);
  ASSERT_EQ(tasks().size(), 1u);
}

TEST_F(GithubCommandsTest, ImportsIntoACloudLinkedProjectWithProvisionalNumbers) {
  link_to_cloud();
  viewable(gh_issue(5, "T"));
  EXPECT_EQ(import(5).at("numberPending"), true);
}

TEST_F(GithubCommandsTest, SearchAnswersTheIssuesAsGhListsThem) {
  gh_.answer("issue-list", json{gh_issue(3, "Found")}.dump());
  const auto reply = driver_.call("search_github_issues", project_with({{"query", "crash label:bug"}}));
  ASSERT_TRUE(reply.ok) << reply.text;
  // Compared as raw text, which fixes the key order as well. The comments key is there and empty,
  // though gh's listing had none.
  EXPECT_EQ(reply.text, R"([{"number":3,"title":"Found","body":"","url":"https://github.com/acme/web/issues/3",)"
                        R"("state":"OPEN","labels":[],"comments":[]}])");
  EXPECT_THAT(gh_.runs().back(), ::testing::Contains("crash label:bug"));
}

TEST_F(GithubCommandsTest, FailuresCreateNothing) {
  gh_.answer("issue-view-9", "", "could not resolve to an issue\n", 1);
  EXPECT_EQ(driver_.error("import_github_issue", project_with({{"number", 9}})),
            "gh issue view failed: could not resolve to an issue");
  EXPECT_TRUE(tasks().empty());

  // The second view fails: the tasks are made only once every view has come.
  gh_.answer("issue-list", json{gh_issue(1, "A"), gh_issue(9, "B")}.dump());
  // Issue 9 still has its failing answer from above. Issue 1 can be viewed and yet gets no task: a
  // failed view ends the whole import, unlike a text over its bound, which leaves out just its own
  // issue.
  viewable(gh_issue(1, "A"));
  EXPECT_THAT(driver_.error("import_all_github_issues", project()), HasSubstr("could not resolve to an issue"));
  EXPECT_TRUE(tasks().empty());

  driver_.ok("set_github_repo", project_with({{"repo", "  "}}));
  for (const char* command : {"search_github_issues", "import_all_github_issues"}) {
    EXPECT_EQ(driver_.error(command, project_with({{"query", "x"}})),
              "no GitHub repository configured for this project — set one in Settings");
  }
}

// gh pages through GitHub itself, up to the limit it is given: a listing past it, or
// output past its bound, ends the import with an error before any issue is viewed.
TEST_F(GithubCommandsTest, AListingPastItsLimitOrItsBoundImportsNothing) {
  json listed = json::array();
  // Runs to 1,001, one past the limit handed to gh. The fake prints its answer whatever the limit,
  // so the import itself must notice the surplus, and it refuses the listing instead of taking the
  // first 1,000.
  for (int number = 1; number <= static_cast<int>(kGhListLimit) + 1; ++number) listed.push_back(gh_issue(number, "N"));
  gh_.answer("issue-list", listed.dump());
  EXPECT_EQ(driver_.error("import_all_github_issues", project()), "gh listed more than the 1000 issues asked for");

  // Blanks between brackets are a valid empty list, so only the size is at fault: the two brackets
  // put the output 2 bytes over the bound.
  gh_.answer("issue-list", "[" + std::string(kMaxGhOutputBytes, ' ') + "]");
  EXPECT_EQ(driver_.error("import_all_github_issues", project()), "gh issue list failed: gh printed more than 64 MiB");
  for (const auto& run : gh_.runs()) EXPECT_NE(run.at(1), "view");
  EXPECT_TRUE(tasks().empty());
}

TEST(GithubIssueKey, ReadsTheBracketedKeyOnlyWhenItNamesRepositoryAndNumber) {
  EXPECT_EQ(github_issue_key_from_title("[acme/web#12] Crash"), "acme/web#12");
  // A slash and a # inside the brackets are enough here, in either order.
  EXPECT_EQ(github_issue_key_from_title("[#1/x]"), "#1/x");
  // In turn: no brackets, no number, no owner, nothing inside, no closing bracket, and a blank
  // before the opening one, since the key must begin the title.
  for (const char* title : {"acme/web#12", "[acme/web] x", "[web#1] x", "[] x", "[acme/web#1 x", " [a/b#1] x"}) {
    EXPECT_EQ(github_issue_key_from_title(title), std::nullopt) << title;
  }
}

}  // namespace
}  // namespace corvanite::testing
