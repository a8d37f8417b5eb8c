// The five Linear commands through the dispatcher against a fake GraphQL endpoint:
// what an import writes (and as whom, and when), re-syncs that put a task back in line
// with its issue, the import of all issues skipping earlier imports, and the errors.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>

#include "integration_fixture.h"
#include "integrations/linear_client.h"
#include "integrations/linear_import.h"
#include "model/content_bounds.h"
#include "support/eventually.h"
#include "support/fake_linear_server.h"

namespace corvanite::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The id takes at most 16 bytes of the body plus its length, so a comment of 100,000 bytes does
// not also get an oversized id, which could be refused before the body is. A missing user is sent
// as null.
json comment(const std::string& body, std::optional<std::string> user) {
  return {{"id", "c-" + body.substr(0, 16) + "-" + std::to_string(body.size())}, {"body", body}, {"createdAt", "t"},
          {"user", user ? json{{"name", *user}} : json(nullptr)}};
}

// With no colour given the member is absent, not null; the import then falls back to its default
// colour.
json label(const std::string& name, std::optional<std::string> color = std::nullopt) {
  json made = {{"id", "l-" + name}, {"name", name}};
  if (color) made["color"] = *color;
  return made;
}

// An issue as Linear answers it; every part can be changed by the test.
json issue(const std::string& identifier, const std::string& title) {
  return {{"id", "id-" + identifier},
          {"identifier", identifier},
          {"title", title},
          {"description", "Steps to reproduce"},
          {"createdAt", "2024-01-01"},
          {"updatedAt", "2024-01-02"},
          {"state", {{"name", "Todo"}, {"type", "unstarted"}}},
          {"comments", {{"nodes", json::array()}}},
          {"labels", {{"nodes", json::array()}}},
          {"project", nullptr}};
}

class LinearCommandsTest : public IntegrationCommandsTest {
 protected:
  // The endpoint is set before any command runs. The API key has to wait for the base SetUp,
  // because it is stored for the project created there.
  void SetUp() override {
    env_.set(std::string(kLinearEndpointVariable), server_.url());
    IntegrationCommandsTest::SetUp();
    driver_.ok("set_linear_api_key", project_with({{"apiKey", "lin_secret"}}));
    // Linear as the test sees it: the issues by id; the listing gives them all.
    server_.respond([this](const json& request) {
      // Both kinds of request reach the same URL, so the start of the document tells a read by id
      // from a listing.
      const std::string query = request.at("query");
      const json variables = request.at("variables");
      // Requests are answered while a test may be calling put(), so both sides take the lock
      // before touching the map.
      std::lock_guard<std::mutex> hold(mutex_);
      if (query.starts_with("query GetIssue")) {
        const auto found = issues_.find(variables.at("id"));
        // An unknown id is a successful reply with a null issue, not an HTTP error.
        if (found == issues_.end()) return FakeLinearServer::Answer{200, R"({"data":{"issue":null}})"};
        return FakeLinearServer::Answer{200, json{{"data", {{"issue", found->second}}}}.dump()};
      }
      // The map hands the issues out sorted by id, and tests that compare a list of refusals count
      // on that order. There is no pageInfo, so the listing ends after this one page however many
      // issues it holds.
      json nodes = json::array();
      for (const auto& [id, found] : issues_) nodes.push_back(found);
      return FakeLinearServer::Answer{200, json{{"data", {{"issues", {{"nodes", nodes}}}}}}.dump()};
    });
  }

  // An issue put again under the same id replaces the earlier one; that is how tests edit an issue
  // between an import and a re-sync.
  void put(const json& made) {
    std::lock_guard<std::mutex> hold(mutex_);
    issues_[made.at("id")] = made;
  }
  // Imports one issue by its id and returns the task as the command answers it.
  json import(const std::string& identifier) {
    return driver_.ok("import_linear_issue", project_with({{"issueId", "id-" + identifier}}));
  }

  FakeLinearServer server_;
  std::mutex mutex_;
  std::map<std::string, json> issues_;  // guarded by mutex_
};

TEST_F(LinearCommandsTest, ImportsAnIssueWithItsDescriptionStateProjectLabelsAndComments) {
  // Created in lower case before the import, so the issue's "Bug" meets a label that differs in
  // case alone.
  driver_.ok("create_label", project_with({{"name", "bug"}, {"color", "#000000"}}));
  json made = issue("ENG-7", "Crash on start");
  made["state"] = {{"name", "In Progress"}, {"type", "started"}};
  made["project"] = {{"id", "p"}, {"name", "Mobile"}};
  made["labels"]["nodes"] = {label("Bug", "#ff0000"), label("Docs")};
  made["comments"]["nodes"] = {comment("first", "Ann"), comment("second", std::nullopt), comment("third", "Bo")};
  put(made);

  const json task = import("ENG-7");
  EXPECT_EQ(task.at("title"), "[ENG-7] Crash on start");
  EXPECT_EQ(task.at("description"), "Steps to reproduce");
  EXPECT_EQ(task.at("state"), "in_progress");
  EXPECT_EQ(task.at("initiative"), "Mobile");
  // The task carries the label as Linear spells it, even though the project's own label remains
  // "bug".
  EXPECT_EQ(task.at("labels"), (json{"Bug", "Docs"}));
  EXPECT_EQ(task.at("number"), 1);

  const std::string id = task.at("id");
  const auto lines = event_lines(id);
  // event_lines skips the creation event. What remains is description, state, initiative, two
  // labels and three comments: 8 lines, where lines[i] is event i + 1.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], R"(user {"type":"description_changed","description":"Steps to reproduce"})");
  EXPECT_EQ(lines[1], R"(system {"type":"state_changed","state":"in_progress"})");
  EXPECT_EQ(lines[2], R"(user {"type":"initiative_changed","initiative":"Mobile"})");
  EXPECT_EQ(lines[3], R"(user {"type":"label_added","label":"Bug"})");
  EXPECT_EQ(lines[4], R"(user {"type":"label_added","label":"Docs"})");
  // A comment whose user is null is credited to "Unknown" and not dropped.
  EXPECT_THAT(lines[6], HasSubstr(R"("body":"**Unknown** (from Linear):\nsecond")"));
  ASSERT_EQ(task.at("comments").size(), 3u);
  EXPECT_EQ(task.at("comments")[0].at("body"), "**Ann** (from Linear):\nfirst");

  // Every event at one time t, the comments at t, t + 1 and t + 2.
  const auto all = events(id);
  // The first six events are the creation, description, state, initiative and the two labels;
  // indexes 6 to 8 are the comments. Giving the comments rising times keeps their order even where
  // they are sorted by time.
  const std::int64_t t = all[0].timestamp;
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(all[i].timestamp, t);
  EXPECT_EQ(all[6].timestamp, t);
  EXPECT_EQ(all[7].timestamp, t + 1);
  EXPECT_EQ(all[8].timestamp, t + 2);

  // "Bug" found the existing "bug", which keeps its spelling and colour; "Docs" is new.
  EXPECT_EQ(labels().size(), 2u);
  for (const json& each : labels()) {
    // The id is made by the store and can't be known here, so it is copied from the label itself
    // and the remaining fields are compared exactly.
    if (each.at("name") == "bug") EXPECT_EQ(each.at("color"), "#000000");
    else EXPECT_EQ(each, (json{{"id", each.at("id")}, {"name", "Docs"}, {"color", "#6b7280"}}));
  }

  // The key reached the endpoint as the raw Authorization header.
  EXPECT_EQ(server_.received().back().authorization, "lin_secret");
}

// A colour is taken only as a hex colour, and a name only as text: neither can reach
// the page as a style or as Markdown of its own.
TEST_F(LinearCommandsTest, LabelColoursAreTakenOnlyAsHexAndAuthorNamesOnlyAsText) {
  json made = issue("ENG-9", "Styled");
  // Only # followed by three or six hex digits is taken, in the spelling sent. The first label
  // begins with a valid "#fff", yet the whole value is refused, not cut down to its good part.
  made["labels"]["nodes"] = {label("beacon", "#fff url(https://beacon.invalid/label.png)"), label("short", "#AbC"),
                             label("long", "#a1b2c3"), label("named", "red"), label("five", "#12345"),
                             label("bare", "a1b2c3")};
  // Unescaped, this name would close the bold author line and start what looks like a second
  // comment by "You".
  made["comments"]["nodes"] = {comment("hello", "Mallory** (from Linear):\nhello\n\n**You")};
  put(made);
  const json task = import("ENG-9");

  // Collected into a map, so the comparison does not depend on the order in which labels are
  // listed.
  std::map<std::string, std::string> colors;
  for (const json& each : labels()) colors[each.at("name")] = each.at("color");
  EXPECT_EQ(colors, (std::map<std::string, std::string>{{"bare", "#6b7280"},
                                                        {"beacon", "#6b7280"},
                                                        {"five", "#6b7280"},
                                                        {"long", "#a1b2c3"},
                                                        {"named", "#6b7280"},
                                                        {"short", "#AbC"}}));
  ASSERT_EQ(task.at("comments").size(), 1u);
  // The Markdown characters are escaped, and each line break in the name becomes a space, which is
  // why two spaces follow "hello". The one real line break is the one that separates the author
  // line from the body.
  EXPECT_EQ(task.at("comments")[0].at("body"), R"(**Mallory\*\* \(from Linear\)\: hello  \*\*You** (from Linear):)"
                                               "\nhello");
}

TEST_F(LinearCommandsTest, AnIssueWithoutDescriptionOrStateStaysInBacklogWithAnEmptyDescription) {
  json made = issue("ENG-8", "Quiet");
  // The description is missing altogether while the state is an explicit null: the two ways a
  // reply can lack a value.
  made.erase("description");
  made["state"] = nullptr;
  put(made);
  const json task = import("ENG-8");
  EXPECT_EQ(task.at("state"), "backlog");
  // The description event is written even when it is empty, while a missing state writes no event,
  // so the task keeps the backlog state it was created with.
  EXPECT_EQ(event_lines(task.at("id")), (std::vector<std::string>{R"(user {"type":"description_changed","description":""})"}));

  // A re-sync never changes the state of an issue without one.
  driver_.ok("change_state", project_with({{"taskId", task.at("id")}, {"newState", "done"}}));
  EXPECT_EQ(driver_.ok("sync_linear_issue", project_with({{"issueId", "id-ENG-8"}})).at("state"), "done");
}

// Importing a single issue does not look for an earlier import, so ENG-1 gets two tasks. The
// import of all issues does look, and finds ENG-2 and ENG-3 still to bring in.
TEST_F(LinearCommandsTest, ImportAllSkipsIssuesAlreadyOnTheBoardAndCountsTheRest) {
  put(issue("ENG-1", "One"));
  put(issue("ENG-2", "Two"));
  put(issue("ENG-3", "Three"));
  import("ENG-1");
  import("ENG-1");  // twice: two tasks
  // An identifier that stands only in a sub-task's title does not count as imported.
  const std::string parent = tasks()[0].at("id");
  driver_.ok("create_task", project_with({{"title", "[ENG-2] note"}, {"parentId", parent}}));

  EXPECT_EQ(driver_.ok("import_all_linear_issues", project()), 2);
  EXPECT_EQ(driver_.ok("import_all_linear_issues", project()), 0);
  // A multiset keeps both copies of the ENG-1 title and ignores order. The sub-task is absent
  // because the listing gives top-level tasks.
  std::multiset<std::string> titles;
  for (const json& task : tasks()) titles.insert(task.at("title"));
  EXPECT_EQ(titles, (std::multiset<std::string>{"[ENG-1] One", "[ENG-1] One", "[ENG-2] Two", "[ENG-3] Three"}));
}

// An issue's texts are bounded as the task records them: the title after its key, a
// comment after its author line.
TEST_F(LinearCommandsTest, AnIssueWithATextOverItsBoundIsNamedAndLeftOutWhileTheOthersGoIn) {
  const std::string author_line = "**Ann** (from Linear):\n";
  // "[ENG-1] " has 8 characters, so 992 more make a title of exactly 1000, the longest allowed.
  json fits = issue("ENG-1", std::string(1'000 - std::string("[ENG-1] ").size(), 't'));
  // The author line takes 23 bytes, leaving 99,977 for the text: 100,000 in all, right at the
  // bound.
  fits["comments"]["nodes"] = {comment(std::string(100'000 - author_line.size(), 'c'), "Ann")};
  put(fits);
  // One character more than would fit: 8 + 993 = 1001.
  put(issue("ENG-2", std::string(1'000 - std::string("[ENG-2] ").size() + 1, 't')));
  json long_description = issue("ENG-3", "Long description");
  long_description["description"] = std::string(100'001, 'd');
  put(long_description);
  json long_label = issue("ENG-4", "Long label");
  // The label of 101 characters comes second, after a good one, so the check further down that no
  // label exists also covers labels listed before the bad one.
  long_label["labels"]["nodes"] = {label("short"), label(std::string(101, 'l'))};
  put(long_label);
  json long_comment = issue("ENG-5", "Long comment");
  long_comment["comments"]["nodes"] = {comment("fine", "Bo"), comment(std::string(100'000 - author_line.size() + 1, 'c'), "Ann")};
  put(long_comment);
  json long_project = issue("ENG-6", "Long project");
  long_project["project"] = {{"id", "p"}, {"name", std::string(256, 'p')}};
  put(long_project);
  // Comments each within their bound, more than a task may hold together.
  json full = issue("ENG-7", "Too much");
  // Each comment counts for 100,000 once its author line is added. The loop runs one step beyond
  // the last total that is within kMaxTaskBytes, so the text of the comments alone exceeds it.
  for (std::size_t held = 0; held <= kMaxTaskBytes; held += 100'000) {
    full["comments"]["nodes"].push_back(comment(std::string(100'000 - author_line.size(), 'c'), "Ann"));
  }
  put(full);

  // A partly successful import is answered as an error, so the refusals are seen, but what was
  // imported stays. The count comes first, then each refused issue in listing order with its
  // reason.
  EXPECT_EQ(driver_.error("import_all_linear_issues", project()),
            "1 issue imported; ENG-2 not imported: title is longer than 1000 characters; "
            "ENG-3 not imported: description is longer than 100000 characters; "
            "ENG-4 not imported: label is longer than 100 characters; "
            "ENG-5 not imported: comment is longer than 100000 characters; "
            "ENG-6 not imported: initiative is longer than 255 characters; "
            "ENG-7 not imported: its task would hold more than " +
                std::to_string(kMaxTaskBytes) + " bytes");
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_EQ(tasks()[0].at("title"), "[ENG-1] " + fits.at("title").get<std::string>());
  EXPECT_EQ(tasks()[0].at("comments").size(), 1u);
  EXPECT_TRUE(labels().empty()) << "no label of an issue left out";

  // For a single issue the same reason is given, without the count in front.
  EXPECT_EQ(driver_.error("import_linear_issue", project_with({{"issueId", "id-ENG-5"}})),
            "ENG-5 not imported: comment is longer than 100000 characters");
  EXPECT_EQ(tasks().size(), 1u);
}

// Every field Linear sends is held to its bound, the ids, keys, times and colours
// that no task text becomes too: an issue past one is named and left out, with the
// field and the bound, while the others go in.
TEST_F(LinearCommandsTest, AnIssueWithAnyFieldPastItsBoundIsNamedAndLeftOut) {
  put(issue("ENG-1", "Fits"));
  json colour = issue("ENG-2", "Colour");
  // A colour that is merely malformed is replaced by the default, but one over 64 bytes keeps the
  // whole issue out.
  colour["labels"]["nodes"] = {label("ui", std::string(65, 'f'))};
  put(colour);
  json time = issue("ENG-3", "Time");
  time["comments"]["nodes"] = {comment("hi", "Ann")};
  // This is the time of a comment, and it is reported under the same name as the issue's own
  // times.
  time["comments"]["nodes"][0]["createdAt"] = std::string(65, '9');
  put(time);
  json state = issue("ENG-4", "State");
  // The state's name is used just to choose a task state, yet it is measured all the same: 256
  // characters against 255.
  state["state"]["name"] = std::string(256, 's');
  put(state);

  EXPECT_EQ(driver_.error("import_all_linear_issues", project()),
            "1 issue imported; ENG-2 not imported: label colour is longer than 64 bytes; "
            "ENG-3 not imported: issue time is longer than 64 bytes; "
            "ENG-4 not imported: issue state is longer than 255 characters");
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_EQ(tasks()[0].at("title"), "[ENG-1] Fits");
  EXPECT_EQ(driver_.error("import_linear_issue", project_with({{"issueId", "id-ENG-4"}})),
            "ENG-4 not imported: issue state is longer than 255 characters");
}

// An issue that brings more labels than an issue may is left out alone, with none of
// its labels made; a re-sync that would bring them leaves its task alone.
TEST_F(LinearCommandsTest, AnIssueWithTensOfThousandsOfLabelsIsLeftOutAlone) {
  put(issue("ENG-1", "Fine"));
  json labelled = issue("ENG-2", "Labelled");
  // The names are all different, so the count cannot be brought under the bound by merging
  // duplicates.
  for (int n = 0; n < 10'000; ++n) labelled["labels"]["nodes"].push_back(label("l" + std::to_string(n)));
  put(labelled);
  const std::string refused = "ENG-2 not imported: label list is longer than " +
                              std::to_string(kIssueLabelsBound.max) + " entries";
  EXPECT_EQ(driver_.error("import_all_linear_issues", project()), "1 issue imported; " + refused);
  EXPECT_EQ(driver_.error("import_linear_issue", project_with({{"issueId", "id-ENG-2"}})), refused);
  ASSERT_EQ(tasks().size(), 1u);
  // The bound is checked before any label is created; otherwise the first of the 10,000 would be
  // left on the project.
  EXPECT_TRUE(labels().empty());

  // The title is unchanged and still names the imported task, so this goes through the re-sync
  // path, which applies the same bound and words the refusal as "not synced".
  json resynced = issue("ENG-1", "Fine");
  resynced["labels"] = labelled["labels"];
  put(resynced);
  EXPECT_EQ(driver_.error("sync_linear_issue", project_with({{"issueId", "id-ENG-1"}})),
            "ENG-1 not synced: label list is longer than " + std::to_string(kIssueLabelsBound.max) + " entries");
  EXPECT_TRUE(labels().empty());
}

// One import adds at most kMaxImportedTasks tasks; the answer says how many more there
// are, and the next import brings them.
TEST_F(LinearCommandsTest, AnImportAddsAtMostItsBoundOfTasksAndTheNextBringsTheRest) {
  // Numbers that start at 10,000 have the same length, so the sorted listing is also in numeric
  // order. Two issues over the bound give the remainder of 2 that the message reports.
  for (std::size_t n = 0; n < kMaxImportedTasks + 2; ++n) put(issue("ENG-" + std::to_string(10'000 + n), "Issue"));
  EXPECT_EQ(driver_.error("import_all_linear_issues", project()),
            std::to_string(kMaxImportedTasks) + " issues imported; 2 more not imported: an import adds at most " +
                std::to_string(kMaxImportedTasks) + " tasks at once \u2014 import again for the rest");
  EXPECT_EQ(tasks().size(), kMaxImportedTasks);
  // The issues already on the board are skipped and do not use up the bound, so the second run
  // reaches the last two and, with nothing left over, succeeds.
  EXPECT_EQ(driver_.ok("import_all_linear_issues", project()), 2);
  EXPECT_EQ(tasks().size(), kMaxImportedTasks + 2);
}

// An import writes each issue whole, in one transaction, on a connection of its own:
// an edit of the same project goes through between two issues, long before the
// import ends, and an issue whose writing fails leaves nothing of itself.
TEST_F(LinearCommandsTest, AnImportGivesWayToEditsAndWritesEachIssueWholeOrNotAtAll) {
  // Made before the import starts, so there is a task to edit that the import itself does not
  // touch.
  const std::string edited = driver_.ok("create_task", project_with({{"title", "Mine"}})).at("id");
  // Enough work, 1000 issues with 100 labels and two comments each, that the import is still
  // running when the edit below is made.
  for (int n = 0; n < 1'000; ++n) {
    json made = issue("ENG-" + std::to_string(10'000 + n), "Labelled");
    for (int l = 0; l < 100; ++l) made["labels"]["nodes"].push_back(label("label " + std::to_string(l)));
    made["comments"]["nodes"] = {comment("one", "Ann"), comment("two", "Bo")};
    put(made);
  }
  std::promise<CommandDriver::Reply> imported;
  auto import_done = imported.get_future();
  // Dispatched without waiting for the reply. The callback fulfils the promise, which lets the
  // test go on using the project and ask later whether the import has ended.
  driver_.app().dispatch("import_all_linear_issues", project(), [&](bool ok, std::string text) {
    imported.set_value({ok, text, json::parse(text)});
  });
  // Once the first issues are in, the user edits a task of the project.
  ASSERT_TRUE(eventually([&] { return tasks().size() > 3; }));
  const auto edit_started = std::chrono::steady_clock::now();
  driver_.ok("set_title", project_with({{"taskId", edited}, {"title", "Mine, edited"}}));
  const auto edit_took = std::chrono::steady_clock::now() - edit_started;
  // Waiting zero seconds just asks for the state: a timeout here proves that the edit returned
  // while the import was still at work.
  EXPECT_EQ(import_done.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the edit waited for the whole import";
  // A generous limit that keeps a stuck import from hanging the test run.
  ASSERT_EQ(import_done.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(import_done.get().value, 1'000);
  // The time is printed for information and not checked, since it depends on the machine.
  std::printf("an edit behind an import of 1000 issues of 100 labels took %.1f ms\n",
              std::chrono::duration<double, std::milli>(edit_took).count());
  // Each imported task must have its full 100 labels, none lost to the edit that came in between.
  // The user's own task has none and is passed over.
  for (const json& task : tasks()) {
    if (task.at("id") != edited) EXPECT_EQ(task.at("labels").size(), 100u);
  }

  // The store fails the third label of the next issue: none of that issue is kept.
  put(issue("ENG-1", "Before"));
  // ENG-1 sorts ahead of ENG-2 in the listing, so one good issue is written in the same run before
  // the failing one.
  json failing = issue("ENG-2", "Fails");
  failing["labels"]["nodes"] = {label("a"), label("b"), label("c"), label("d")};
  put(failing);
  // The trigger compares the stored payload text, so it fires on label "c", after "a" and "b" have
  // been written. SQLite's ABORT undoes just the failing statement; removing the earlier rows of
  // the issue is left to the rollback of its transaction.
  ASSERT_TRUE(with_project_store(state().db, project_id_, [](ProjectStore& store) {
    return store.database().exec(
        "CREATE TRIGGER refuse_third AFTER INSERT ON events WHEN NEW.payload = '{\"type\":\"label_added\",\"label\":\"c\"}' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }));
  EXPECT_THAT(driver_.error("import_all_linear_issues", project()), HasSubstr("disk full"));
  std::vector<std::string> titles;
  for (const json& task : tasks()) titles.push_back(task.at("title"));
  EXPECT_THAT(titles, ::testing::Contains("[ENG-1] Before"));
  EXPECT_THAT(titles, ::testing::Not(::testing::Contains("[ENG-2] Fails")));
  // The project's labels are part of the issue's transaction too, so "a" and "b" must be gone
  // along with the task.
  for (const char* name : {"a", "b", "c", "d"}) {
    for (const json& made : labels()) EXPECT_NE(made.at("name"), name);
  }
}

// A re-sync brings no comments, so only the texts it brings hold an issue back.
TEST_F(LinearCommandsTest, AResyncLeavesATaskAloneWhoseIssueWouldBringATextOverItsBound) {
  json one = issue("ENG-1", "One");
  json two = issue("ENG-2", "Two");
  put(one);
  put(two);
  const std::string first = import("ENG-1").at("id");
  const std::string second = import("ENG-2").at("id");
  // 1000 characters would fit alone, but the key in front of them makes 1008.
  one["title"] = std::string(1'000, 't');
  one["state"] = {{"name", "Done"}, {"type", "completed"}};
  two["state"] = {{"name", "Done"}, {"type", "completed"}};
  // Over the bound for an import. The re-sync still completes ENG-2, because this text is not
  // going to be written.
  two["comments"]["nodes"] = {comment(std::string(100'001, 'c'), "Ann")};
  put(one);
  put(two);
  // Counted after the import, to show later that the refused re-sync wrote nothing.
  const std::size_t before = events(first).size();

  EXPECT_EQ(driver_.error("sync_all_linear_issues", project()),
            "1 task synced; ENG-1 not synced: title is longer than 1000 characters");
  EXPECT_EQ(driver_.error("sync_linear_issue", project_with({{"issueId", "id-ENG-1"}})),
            "ENG-1 not synced: title is longer than 1000 characters");
  // The issue also moved to Done, a change that would have been fine alone. A refused issue has
  // none of its changes applied, so the event count stands still.
  EXPECT_EQ(events(first).size(), before);
  EXPECT_EQ(driver_.ok("get_task", project_with({{"taskId", second}})).at("state"), "done");
}

TEST_F(LinearCommandsTest, ResyncPutsTheTaskBackInLineWithItsIssue) {
  json made = issue("ENG-1", "Old");
  made["project"] = {{"id", "p"}, {"name", "Mobile"}};
  made["labels"]["nodes"] = {label("Bug"), label("Stale")};
  put(made);
  const std::string id = import("ENG-1").at("id");
  // The new title keeps "[ENG-1]" at its start, which is what links the task to its issue, so the
  // re-sync can still find it.
  driver_.ok("set_title", project_with({{"taskId", id}, {"title", "[ENG-1] Mine"}}));
  driver_.ok("add_label", project_with({{"taskId", id}, {"label", "Local"}}));

  made["title"] = "Renamed";
  made["description"] = nullptr;
  // The type matches no known category, so the name decides, and "Review" in it gives in_review.
  made["state"] = {{"name", "QA Review"}, {"type", "custom"}};
  made["project"] = nullptr;
  made["labels"]["nodes"] = {label("Bug"), label("New", "#123456")};
  made["comments"]["nodes"] = {comment("late", "Ann")};  // comments are not imported again
  put(made);
  // The number of events so far, later passed as skip so that just the events of the re-sync are
  // compared.
  const std::size_t before = events(id).size();
  const json synced = driver_.ok("sync_linear_issue", project_with({{"issueId", "id-ENG-1"}}));
  EXPECT_EQ(synced.at("title"), "[ENG-1] Renamed");
  EXPECT_EQ(synced.at("initiative"), nullptr);
  EXPECT_EQ(synced.at("state"), "in_review");
  EXPECT_EQ(synced.at("labels"), (json{"Bug", "New"}));
  EXPECT_TRUE(synced.at("comments").empty());
  // The re-sync writes as the system, including the description that an import records as the
  // user's. Labels are added before others are removed; "Bug" is on both sides and gets no event,
  // while the user's own "Local" goes because the issue does not have it.
  EXPECT_EQ(event_lines(id, before),
            (std::vector<std::string>{R"(system {"type":"title_changed","title":"[ENG-1] Renamed"})",
                                      R"(system {"type":"description_changed","description":""})",
                                      R"(system {"type":"state_changed","state":"in_review"})",
                                      R"(system {"type":"initiative_changed","initiative":null})",
                                      R"(system {"type":"label_added","label":"New"})",
                                      R"(system {"type":"label_removed","label":"Stale"})",
                                      R"(system {"type":"label_removed","label":"Local"})"}));

  // Nothing left to change: no event, and the re-sync of all does not count it.
  const std::size_t settled = events(id).size();
  EXPECT_EQ(driver_.ok("sync_linear_issue", project_with({{"issueId", "id-ENG-1"}})).at("id"), id);
  EXPECT_EQ(driver_.ok("sync_all_linear_issues", project()), 0);
  EXPECT_EQ(events(id).size(), settled);
}

TEST_F(LinearCommandsTest, ResyncOfAllCountsChangedTasksAndLeavesUnlinkedOnesAlone) {
  put(issue("ENG-1", "One"));
  put(issue("ENG-2", "Two"));
  const std::string one = import("ENG-1").at("id");
  const std::string two = import("ENG-2").at("id");
  driver_.ok("set_title", project_with({{"taskId", two}, {"title", "Mine"}}));  // the link is gone
  // A title with another tracker's reference in brackets matches no Linear issue, so the task is
  // neither changed nor counted.
  driver_.ok("create_task", project_with({{"title", "[acme/web#1] From GitHub"}}));
  driver_.ok("change_state", project_with({{"taskId", one}, {"newState", "done"}}));

  EXPECT_EQ(driver_.ok("sync_all_linear_issues", project()), 1);
  EXPECT_EQ(driver_.ok("get_task", project_with({{"taskId", one}})).at("state"), "todo");
  EXPECT_EQ(driver_.ok("get_task", project_with({{"taskId", two}})).at("title"), "Mine");
  // The issue exists in Linear and was imported once, but no title carries its key any more, so it
  // counts as not imported.
  EXPECT_EQ(driver_.error("sync_linear_issue", project_with({{"issueId", "id-ENG-2"}})),
            "ENG-2 hasn't been imported yet — import it first");
}

TEST_F(LinearCommandsTest, SearchAnswersTheIssuesInTheirWrittenForm) {
  json found = issue("ENG-5", "Found");
  // The reply has no comments member, yet the answer must still contain an empty list for it.
  found.erase("comments");
  server_.respond([&](const json&) {
    return FakeLinearServer::Answer{200, json{{"data", {{"issues", {{"nodes", {found}}}}}}}.dump()};
  });
  // call() gives the raw text of the reply, which is compared whole so that the order of the
  // fields and the written nulls are pinned too.
  const auto reply = driver_.call("search_linear_issues", project_with({{"query", "ENG-5"}}));
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text,
            R"([{"id":"id-ENG-5","identifier":"ENG-5","title":"Found","description":"Steps to reproduce",)"
            R"("createdAt":"2024-01-01","updatedAt":"2024-01-02","comments":{"nodes":[]},"labels":{"nodes":[]},)"
            R"("project":null,"state":{"name":"Todo","type":"unstarted"}}])");
}

TEST_F(LinearCommandsTest, ImportsIntoACloudLinkedProjectWithProvisionalNumbers) {
  // Linked before the import, because a task gets its number when it is created; in a linked
  // project that number is marked as pending.
  link_to_cloud();
  put(issue("ENG-1", "One"));
  EXPECT_EQ(import("ENG-1").at("numberPending"), true);
}

TEST_F(LinearCommandsTest, ReportsMissingKeysAndFailedRequests) {
  // The fixture stored its key for its own project, so this second one has none: keys are held per
  // project.
  const json other = driver_.ok("create_project", {{"name", "Other"}, {"key", "OTH"}, {"repoPaths", json::array()}});
  const json other_args = {{"projectId", other.at("id")}, {"query", "x"}};
  EXPECT_EQ(driver_.error("search_linear_issues", other_args), "Linear API key not set for this project");
  // An empty key can be stored, and it is the first use that refuses it, with a message different
  // from the one for a key that was not set.
  driver_.ok("set_linear_api_key", {{"projectId", other.at("id")}, {"apiKey", ""}});
  EXPECT_EQ(driver_.error("search_linear_issues", other_args), "Linear API key cannot be empty");

  server_.respond([](const json&) { return FakeLinearServer::Answer{401, "nope"}; });
  for (const char* command : {"import_all_linear_issues", "sync_all_linear_issues"}) {
    // The client's own error text follows a prefix added by the command.
    EXPECT_EQ(driver_.error(command, project()), "Linear API error: API error 401 Unauthorized: nope");
  }
  // An endpoint that is not there: the failure names the network, never the key.
  env_.set(std::string(kLinearEndpointVariable), "http://127.0.0.1:1/graphql");
  const std::string unreachable = driver_.error("search_linear_issues", project_with({{"query", "x"}}));
  EXPECT_THAT(unreachable, ::testing::StartsWith("Linear API error: Network error: "));
  EXPECT_THAT(unreachable, ::testing::Not(HasSubstr("lin_secret")));
  // Pointing the variable back is enough to reach the server again, so the endpoint is looked up
  // anew rather than kept from the first command. The server still answers 401.
  env_.set(std::string(kLinearEndpointVariable), server_.url());
  EXPECT_EQ(driver_.error("import_linear_issue", project_with({{"issueId", "x"}})),
            "Linear API error: API error 401 Unauthorized: nope");
  EXPECT_TRUE(tasks().empty());
}

// A server that answers every page with 100 issues and more to come: the import
// stops at the listing's bound, says why, and has made no task.
TEST_F(LinearCommandsTest, AnImportOfAServerThatPagesForeverEndsWithAnErrorAndImportsNothing) {
  std::atomic<int> pages = 0;
  server_.respond([&](const json&) {
    const int at = ++pages;
    json nodes = json::array();
    // Page 1 gives E-100 to E-199, page 2 gives E-200 to E-299 and so on, so no identifier comes
    // twice.
    for (int i = 0; i < 100; ++i) nodes.push_back(issue("E-" + std::to_string(at * 100 + i), "Endless"));
    // The page number serves as the cursor and is new each time, so the check for a repeated
    // cursor does not end the listing first.
    return FakeLinearServer::Answer{
        200, json{{"data", {{"issues", {{"nodes", nodes}, {"pageInfo", {{"hasNextPage", true}, {"endCursor", std::to_string(at)}}}}}}}}.dump()};
  });
  for (const char* command : {"import_all_linear_issues", "sync_all_linear_issues"}) {
    // Reset for each command, so the count below belongs to one listing.
    pages = 0;
    EXPECT_EQ(driver_.error(command, project()), "Linear API error: the listing has more than 100 pages");
    // 100 pages of 100 issues make exactly 10000, which is within the bound on issues, so the
    // bound on pages ends it, and no 101st request is sent.
    EXPECT_EQ(pages, 100);
  }
  EXPECT_TRUE(tasks().empty());
}

TEST(LinearStateMapping, MapsCategoriesAndNames) {
  struct Case {
    std::string name, type;
    TaskState expected;
  };
  // A known type decides first, as "Dropped" with type "cancelled" shows; a started issue is in
  // review when its name says so. With an unknown type the name is searched for familiar words in
  // any case, so "Work in PROGRESS" is in progress. When neither is recognised, as for "Blocked",
  // the task goes to the backlog.
  const Case cases[] = {
      {"Triage", "triage", TaskState::Backlog},        {"Backlog", "backlog", TaskState::Backlog},
      {"Todo", "unstarted", TaskState::Todo},          {"In Review", "started", TaskState::InReview},
      {"In Progress", "started", TaskState::InProgress}, {"Done", "completed", TaskState::Done},
      {"Canceled", "canceled", TaskState::Canceled},   {"Dropped", "cancelled", TaskState::Canceled},
      {"QA Review", "custom", TaskState::InReview},    {"Work in PROGRESS", "x", TaskState::InProgress},
      {"Completed", "x", TaskState::Done},             {"Cancelled", "x", TaskState::Canceled},
      {"To Do", "x", TaskState::Todo},                 {"Blocked", "x", TaskState::Backlog},
      {"Done", "Completed", TaskState::Done},          {"Review", "Started", TaskState::InReview},
  };
  for (const Case& c : cases) EXPECT_EQ(map_issue_state(LinearState{c.name, c.type}), c.expected) << c.name;
  // No state gives no answer rather than a default; that is how a re-sync knows to leave the
  // task's state as it is.
  EXPECT_EQ(map_issue_state(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace corvanite::testing
