// What other installations' events bring, pulled from the fake server as they arrive
// and then read through the page's commands: fields over their bounds refused while
// the events around them come in, and reported in the status; code references too
// long or too deep for the code tree; a server whose pages do not move on; an engine
// unlinked in the middle of a cycle; tasks whose parents name each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "model/content_bounds.h"
#include "support/command_driver.h"
#include "sync/sync_cycle.h"
#include "sync/sync_fixture.h"

namespace corvanite {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::FakeCloudServer;
using testing::pulled;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string task_created(const std::string& title, json parent_id = nullptr, int number = 1) {
  return json{{"type", "task_created"}, {"number", number}, {"title", title}, {"parentId", parent_id}}.dump();
}

std::string title_changed(const std::string& title) { return json{{"type", "title_changed"}, {"title", title}}.dump(); }

std::string code_ref_added(const std::string& path) {
  const json code_ref = {
      {"repo", "app"}, {"path", path}, {"symbol", nullptr}, {"authoredSha", nullptr}, {"lineHint", nullptr}};
  return json{{"type", "code_ref_added"}, {"codeRef", code_ref}}.dump();
}

class PulledContentTest : public testing::SyncTest {
 protected:
  void SetUp() override {
    cloud_.add_project("c1", "Board", "BRD");
    project_ = add_project("Board", "BRD");
    sync().timing.interval = std::chrono::minutes(10);  // only wakes start further cycles
  }
  void TearDown() override { testing::stop_engines_and_wait(sync()); }

  SyncManager& sync() { return driver_.app().state()->sync; }
  // One cycle of this test's own, without an engine.
  SyncCycleResult cycle(std::vector<RefusedEvent>* refused = nullptr) {
    return sync_once(new_sync_transport(cloud_.url(), FakeCloudServer::kToken), project_, "c1", {},
                     PullStart::AfterCursor, refused);
  }
  void start_engine() {
    ASSERT_TRUE(driver_
                    .ok("enable_cloud_sync", {{"projectId", project_},
                                              {"serverUrl", cloud_.url()},
                                              {"token", FakeCloudServer::kToken},
                                              {"cloudProjectId", "c1"}})
                    .is_null());
  }
  json status() { return driver_.ok("get_sync_status", {{"projectId", project_}}); }
  std::size_t pulls() { return cloud_.requests("GET /projects/c1/events/pull").size(); }
  // A cycle of the engine, woken now, that has run to its end.
  void next_engine_cycle() {
    const std::size_t before = pulls();
    driver_.ok("force_sync", {{"projectId", project_}});
    ASSERT_TRUE(eventually([&] { return pulls() > before && status()["status"] != "syncing"; }));
  }
  json command(const std::string& name, json args = json::object()) {
    args["projectId"] = project_;
    return driver_.ok(name, args);
  }

  testing::CommandDriver driver_;
  std::string project_;
};

TEST_F(PulledContentTest, ACodeReferenceTooLongForTheTreeStaysOnItsTaskAndADeepOneEndsAtTheDeepestLevel) {
  const std::string long_path = repeated("a/", 20'000) + "x.cc";  // about 40 KB
  const std::string deep_path = repeated("d/", 99) + "deep.cc";   // within the bound, 100 segments
  cloud_.add_event("c1", pulled("e1", "rt", 1, 100, task_created("remote")));
  cloud_.add_event("c1", pulled("e2", "rt", 2, 200, code_ref_added(long_path)));
  cloud_.add_event("c1", pulled("e3", "rt", 3, 300, code_ref_added(deep_path)));
  cloud_.add_event("c1", pulled("e4", "rt", 4, 400, code_ref_added("src/main.cc")));
  ASSERT_TRUE(cycle());

  const json refs = command("get_task", {{"taskId", "rt"}}).at("codeRefs");
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].at("path"), long_path);

  const json tree = command("code_tree");
  ASSERT_EQ(tree.size(), 1u);
  const json& app = tree[0];
  EXPECT_EQ(app.at("name"), "app");
  EXPECT_EQ(app.at("taskCount"), 1);
  std::vector<std::string> names;
  for (const json& child : app.at("children")) names.push_back(child.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"d", "src"}));  // no "a"

  // app/d/d/...: 64 levels, the deepest a folder that holds the reference below it.
  const json* node = &app;
  std::string path = "app";
  std::size_t levels = 1;
  while (!node->at("children").empty()) {
    node = &node->at("children")[0];
    path += "/d";
    ++levels;
  }
  EXPECT_EQ(levels, kMaxCodeTreeDepth);
  EXPECT_EQ(node->at("path"), path);
  EXPECT_TRUE(node->at("isDir").get<bool>());
  EXPECT_EQ(node->at("taskCount"), 1);
}

TEST_F(PulledContentTest, AnEventOverItsBoundIsRefusedAndTheEventsAroundItAreImported) {
  const std::string long_title(kMaxTitleChars + 1, 't');
  const std::string widest_title = repeated("\xC3\xA9", kMaxTitleChars);  // 1000 characters in 2000 bytes
  const std::string long_text(kMaxCommentChars + 1, 'x');
  const std::string long_label(kMaxLabelNameChars + 1, 'l');
  struct Case {
    std::string id;
    std::string task_id;
    std::string payload;
    std::string refused_for;  // empty: imported
  };
  const std::vector<Case> cases = {
      {"e01", "rt", task_created("remote"), ""},
      {"e02", "rt2", task_created(long_title), "title is longer than 1000 characters"},
      {"e03", "rt", title_changed(long_title), "title is longer than 1000 characters"},
      {"e04", "rt", json{{"type", "description_changed"}, {"description", long_text}}.dump(),
       "description is longer than 100000 characters"},
      {"e05", "rt", json{{"type", "comment_added"}, {"commentId", "c1"}, {"body", long_text}}.dump(),
       "comment is longer than 100000 characters"},
      {"e06", "rt", json{{"type", "review_comment_added"}, {"commentId", "c2"}, {"body", long_text}, {"file", nullptr},
                         {"line", nullptr}}.dump(),
       "review comment is longer than 100000 characters"},
      {"e07", "rt", json{{"type", "label_added"}, {"label", long_label}}.dump(),
       "label is longer than 100 characters"},
      {"e08", "rt", json{{"type", "label_removed"}, {"label", long_label}}.dump(),
       "label is longer than 100 characters"},
      {"e09", "rt", title_changed(widest_title), ""},
      {"e10", "rt",
       json{{"type", "description_changed"}, {"description", std::string(kMaxDescriptionChars, 'd')}}.dump(), ""},
      {"e11", "rt", json{{"type", "label_added"}, {"label", std::string(kMaxLabelNameChars, 'l')}}.dump(), ""},
  };
  std::vector<RefusedEvent> expected_refused;
  std::vector<std::string> expected_imported;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto place = static_cast<std::int64_t>(i + 1);
    cloud_.add_event("c1", pulled(c.id, c.task_id, place, 100 * place, c.payload));
    if (c.refused_for.empty()) expected_imported.push_back(c.id);
    else expected_refused.push_back({c.id, c.refused_for});
  }

  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  EXPECT_EQ(refused, expected_refused);
  ProjectStore store = project_store(project_);
  const auto events = load_task_events(store, "rt");
  ASSERT_TRUE(events) << events.error().message();
  std::vector<std::string> imported;
  for (const Event& event : *events) imported.push_back(event.id);
  EXPECT_EQ(imported, expected_imported);
  const auto not_created = load_task_events(store, "rt2");
  ASSERT_TRUE(not_created) << not_created.error().message();
  EXPECT_TRUE(not_created->empty());
  EXPECT_EQ(load(project_, "rt").title, widest_title);
  EXPECT_EQ(registry().read_pull_cursor(project_), (SyncCursor{1100, 0, "elsewhere", "e11"}));
}

TEST_F(PulledContentTest, RefusedEventsStayInTheStatusOfTheEngine) {
  cloud_.add_event("c1", pulled("big", "rt", 1, 100, task_created(std::string(kMaxTitleChars + 1, 't'))));
  cloud_.add_event("c1", pulled("fine", "ok", 1, 200, task_created("fits")));
  start_engine();
  const json refused_one = {{"status", "error"},
                            {"message", "pulled event big refused: title is longer than 1000 characters"}};
  ASSERT_TRUE(eventually([&] { return status() == refused_one; }));
  EXPECT_EQ(load(project_, "ok").title, "fits");

  // A cycle that finds nothing new still reports it.
  next_engine_cycle();
  EXPECT_EQ(status(), refused_one);

  const std::string long_label = json{{"type", "label_added"}, {"label", std::string(101, 'l')}}.dump();
  cloud_.add_event("c1", pulled("big2", "ok", 2, 300, long_label));
  next_engine_cycle();
  EXPECT_EQ(status()["message"], "2 pulled events refused, the latest big2: label is longer than 100 characters");
}

TEST_F(PulledContentTest, APullPageThatDoesNotMoveTheCursorEndsTheCycleWithAnError) {
  // The same page whatever cursor it is asked after, and always more to come.
  const json page = {{"events", {pulled("e1", "rt", 1, 100, task_created("remote")),
                                 pulled("e2", "rt", 2, 200, title_changed("again"))}},
                     {"hasMore", true}};
  cloud_.fail("GET /projects/c1/events/pull", 200, page.dump());
  start_engine();
  ASSERT_TRUE(eventually([&] { return status()["status"] == "error"; }));
  EXPECT_EQ(status(), (json{{"status", "error"}, {"message", std::string(kPullPageDoesNotMove)}}));
  EXPECT_EQ(pulls(), 2u);  // the page, and the same page once more
  EXPECT_EQ(load(project_, "rt").title, "again");
  EXPECT_EQ(registry().read_pull_cursor(project_), (SyncCursor{200, 0, "elsewhere", "e2"}));
}

TEST_F(PulledContentTest, UnlinkingStopsTheEngineBeforeItsNextRequest) {
  // Ten pages, each held back by the server, would keep the first cycle busy for seconds.
  cloud_.add_event("c1", pulled("e00000", "rt", 1, 1, task_created("remote")));
  for (int i = 1; i < 10 * static_cast<int>(kPullPageSize); ++i) {
    const std::string id = "e" + std::to_string(100000 + i);
    cloud_.add_event("c1", pulled(id, "rt", i + 1, i + 1, title_changed(std::to_string(i))));
  }
  cloud_.slow("GET /projects/c1/events/pull", std::chrono::milliseconds(300));
  start_engine();
  ASSERT_TRUE(eventually([&] { return pulls() >= 2; }));
  const SyncEngineHandle engine = sync().engines->lock()->at(project_);

  ASSERT_TRUE(driver_.ok("disable_cloud_sync", {{"projectId", project_}}).is_null());
  const std::size_t at_stop = pulls();
  EXPECT_TRUE(engine.signals->wait_finished(std::chrono::seconds(2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_LE(pulls(), at_stop + 1);  // at most one that was already on its way
  EXPECT_LT(pulls(), 10u);
}

TEST_F(PulledContentTest, PulledTasksWhoseParentsNameEachOtherShowAsTopLevelTasks) {
  cloud_.add_event("c1", pulled("e1", "ta", 1, 100, task_created("A", "tb", 1)));
  cloud_.add_event("c1", pulled("e2", "tb", 1, 200, task_created("B", "ta", 2)));
  cloud_.add_event("c1", pulled("e3", "tc", 1, 300, task_created("C under A", "ta", 3)));
  cloud_.add_event("c1", pulled("e4", "ts", 1, 400, task_created("S under itself", "ts", 4)));
  // X under Z under Y under X, with W under X and V under W.
  cloud_.add_event("c1", pulled("e5", "tx", 1, 500, task_created("X", "tz", 5)));
  cloud_.add_event("c1", pulled("e6", "ty", 1, 600, task_created("Y", "tx", 6)));
  cloud_.add_event("c1", pulled("e7", "tz", 1, 700, task_created("Z", "ty", 7)));
  cloud_.add_event("c1", pulled("e8", "tw", 1, 800, task_created("W under X", "tx", 8)));
  cloud_.add_event("c1", pulled("e9", "tv", 1, 900, task_created("V under W", "tw", 9)));
  ASSERT_TRUE(cycle());

  std::map<std::string, json> roots;
  for (const json& task : command("list_tasks")) roots[task.at("id")] = task;
  std::map<std::string, std::int64_t> child_counts;
  for (const auto& [id, task] : roots) {
    EXPECT_TRUE(task.at("parentId").is_null()) << id;
    child_counts[id] = task.at("childCount");
  }
  EXPECT_EQ(child_counts, (std::map<std::string, std::int64_t>{
                              {"ta", 1}, {"tb", 0}, {"ts", 0}, {"tx", 1}, {"ty", 0}, {"tz", 0}}));

  std::vector<std::string> subtasks;
  for (const json& task : command("list_all_subtasks")) subtasks.push_back(task.at("id"));
  std::sort(subtasks.begin(), subtasks.end());
  EXPECT_EQ(subtasks, (std::vector<std::string>{"tc", "tv", "tw"}));
  EXPECT_EQ(command("list_subtasks", {{"parentId", "ta"}}).size(), 1u);
  EXPECT_EQ(command("list_subtasks", {{"parentId", "tx"}})[0].at("id"), "tw");
  EXPECT_TRUE(command("list_subtasks", {{"parentId", "tb"}}).empty());
  EXPECT_TRUE(command("list_subtasks", {{"parentId", "ts"}}).empty());
  EXPECT_TRUE(command("get_task", {{"taskId", "ta"}}).at("parentId").is_null());
  EXPECT_EQ(command("get_task", {{"taskId", "tc"}}).at("parentId"), "ta");
  // The page's own reads cut the loops the same way.
  for (const json& task : command("list_task_summaries")) {
    EXPECT_EQ(task.at("childCount"), child_counts.at(task.at("id"))) << task.at("id");
  }
  EXPECT_EQ(command("list_all_subtask_summaries").size(), 3u);
  for (const json& task : command("get_task_summaries", {{"taskIds", {"tb", "tc"}}})) {
    EXPECT_EQ(task.at("parentId"), task.at("id") == "tc" ? json("ta") : json()) << task.at("id");
  }

  // Nothing stored changed: the projection keeps the parents as they came.
  ProjectStore store = project_store(project_);
  auto rows = store.database().prepare("SELECT id, parent_id FROM task_state ORDER BY id");
  ASSERT_TRUE(rows);
  std::vector<std::pair<std::string, std::string>> parents;
  ASSERT_TRUE(rows->for_each_row([&](const Statement& row) -> Result<void> {
    parents.emplace_back(*row.column_text(0), *row.column_text(1));
    return {};
  }));
  EXPECT_EQ(parents, (std::vector<std::pair<std::string, std::string>>{{"ta", "tb"},
                                                                       {"tb", "ta"},
                                                                       {"tc", "ta"},
                                                                       {"ts", "ts"},
                                                                       {"tv", "tw"},
                                                                       {"tw", "tx"},
                                                                       {"tx", "tz"},
                                                                       {"ty", "tx"},
                                                                       {"tz", "ty"}}));
}

}  // namespace
}  // namespace corvanite
