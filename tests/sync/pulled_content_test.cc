// What other installations' events bring, pulled from the fake server as they arrive
// and then read through the page's commands: fields over their bounds refused while
// the events around them come in, and reported in the status; code references too
// long or too deep for the code tree; a server whose pages do not move on; an engine
// unlinked in the middle of a cycle; tasks whose parents name each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include "model/content_bounds.h"
#include "store/log_copies.h"
#include "store/task_room.h"
#include "support/command_driver.h"
#include "sync/sync_cycle.h"
#include "sync/sync_fixture.h"

namespace corvanite {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::FakeCloudServer;
using testing::pulled;

// The id of a pulled task, which other installations make UUIDs.
std::string id(std::string_view name) { return testing::task_uuid(name); }

// Pieces may be several bytes long, so the result has times × piece.size() bytes: "\xC3\xA9" a
// thousand times is 1000 characters in 2000 bytes. Bounds that count characters and bounds that
// count bytes can be told apart that way.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Written as plain JSON, so a title or parent past its bound can be sent as another installation
// might send it. Without a parent the field is still there, as null. A test that makes several
// tasks and looks for their numbers in a message passes a different number for each.
std::string task_created(const std::string& title, json parent_id = nullptr, int number = 1) {
  return json{{"type", "task_created"}, {"number", number}, {"title", title}, {"parentId", parent_id}}.dump();
}

std::string title_changed(const std::string& title) { return json{{"type", "title_changed"}, {"title", title}}.dump(); }

// Every reference made here is in the repository "app", so the code tree of a test has that one
// root, and the path is what tells the references apart.
std::string code_ref_added(const std::string& path) {
  const json code_ref = {
      {"repo", "app"}, {"path", path}, {"symbol", nullptr}, {"authoredSha", nullptr}, {"lineHint", nullptr}};
  return json{{"type", "code_ref_added"}, {"codeRef", code_ref}}.dump();
}

// A fake server's project "c1" linked to one local project, with the page's commands at hand to
// read back what came in. A test pulls in one of two ways: cycle() runs a single cycle in the
// test's own thread and hands over the refusals, while start_engine() links the project through
// the command and leaves the pulling to the engine, whose outcome is then read from status().
// Events are queued on the server first, by add() or by hand with stamps of the test's choosing.
class PulledContentTest : public testing::SyncTest {
 protected:
  // The server has to know "c1" before anything pulls from it, and the long interval has to be set
  // before start_engine() makes an engine. With a short one, cycles nobody asked for would upset
  // the tests that count pulls.
  void SetUp() override {
    cloud_.add_project("c1", "Board", "BRD");
    project_ = add_project("Board", "BRD");
    sync().timing.interval = std::chrono::minutes(10);  // only wakes start further cycles
  }
  // The engines work on the state of driver_'s app, so they have to end here, before the fixture's
  // members are destroyed.
  void TearDown() override { testing::stop_engines_and_wait(sync()); }

  SyncManager& sync() { return driver_.app().state()->sync; }
  // One cycle of this test's own, without an engine.
  SyncCycleResult cycle(std::vector<RefusedEvent>* refused = nullptr) {
    // The pull goes on from the stored cursor, so a second call in the same test meets just the
    // events added since the first. Tests that reuse their vector of refusals clear it before that
    // second call.
    return sync_once(new_sync_transport(cloud_.url(), FakeCloudServer::kToken), project_, "c1", {},
                     PullStart::AfterCursor, refused);
  }
  void start_engine() {
    // A failed ASSERT in a helper such as this one leaves the helper, not the test that called it;
    // the test goes on and its own waits then fail as well.
    ASSERT_TRUE(driver_
                    .ok("enable_cloud_sync", {{"projectId", project_},
                                              {"serverUrl", cloud_.url()},
                                              {"token", FakeCloudServer::kToken},
                                              {"cloudProjectId", "c1"}})
                    .is_null());
  }
  json status() { return driver_.ok("get_sync_status", {{"projectId", project_}}); }
  // The server keeps the requests it got, one for each page asked for, so this counts pages and
  // not cycles.
  std::size_t pulls() { return cloud_.requests("GET /projects/c1/events/pull").size(); }
  // A cycle of the engine, woken now, that has run to its end.
  void next_engine_cycle() {
    // The count is taken before the wake: taken after it, a quick cycle might already have pulled,
    // and the wait for a higher count would run out. The count alone is not enough either, as it
    // rises while the cycle is still at work, so the status must have left "syncing" too.
    const std::size_t before = pulls();
    driver_.ok("force_sync", {{"projectId", project_}});
    ASSERT_TRUE(eventually([&] { return pulls() > before && status()["status"] != "syncing"; }));
  }
  json command(const std::string& name, json args = json::object()) {
    // The arguments are taken by value, so the project's id goes into this call's own copy and
    // callers name just what is particular to the command.
    args["projectId"] = project_;
    return driver_.ok(name, args);
  }
  // The server's next event, after every one added before it.
  void add(const std::string& event_id, const std::string& task_id, const std::string& payload) {
    // One counter serves all tasks: the place is the event's sequence number and, times 100, its
    // stamp. The first event gets 1 and 100, the third 3 and 300, so the order of merging is the
    // order of the calls. It is raised before use because a sequence number of 0 would be refused
    // as out of range.
    ++place_;
    cloud_.add_event("c1", pulled(event_id, task_id, place_, 100 * place_, payload));
  }
  // The ids of the task's stored events, in merge order.
  std::vector<std::string> imported(const std::string& task_id) {
    // Read from the store itself, not through a command, so it shows what was written and in which
    // order. A failed load is reported by EXPECT, since ASSERT cannot be used in a function that
    // returns a value, and then gives an empty list.
    ProjectStore store = project_store(project_);
    const auto events = load_task_events(store, task_id);
    EXPECT_TRUE(events) << events.error().message();
    std::vector<std::string> ids;
    for (const Event& event : events.value_or(std::vector<Event>{})) ids.push_back(event.id);
    return ids;
  }

  testing::CommandDriver driver_;
  // The local project's id, which the commands and the registry take; the server knows the same
  // project as "c1".
  std::string project_;
  // The last place given out. A test that builds an event by hand but goes on to use add() raises
  // it first, so that no two events share a stamp and the later ones still sort later.
  std::int64_t place_ = 0;
};

// Three references end up on the task: two short enough to be pulled, and the long one put
// straight into the store. The code tree then has to cope with both extremes, leaving out the path
// that is too long and cutting off the one that is too deep, while the task itself still lists all
// three.
TEST_F(PulledContentTest, ACodeReferenceTooLongForTheTreeStaysOnItsTaskAndADeepOneEndsAtTheDeepestLevel) {
  const std::string long_path = repeated("a/", 20'000) + "x.cc";  // about 40 KB
  const std::string deep_path = repeated("d/", 99) + "deep.cc";   // within the bound, 100 segments
  cloud_.add_event("c1", pulled("e1", id("rt"), 1, 100, task_created("remote")));
  cloud_.add_event("c1", pulled("e2", id("rt"), 2, 200, code_ref_added(long_path)));
  cloud_.add_event("c1", pulled("e3", id("rt"), 3, 300, code_ref_added(deep_path)));
  cloud_.add_event("c1", pulled("e4", id("rt"), 4, 400, code_ref_added("src/main.cc")));
  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  EXPECT_EQ(refused, (std::vector<RefusedEvent>{{"e2", "code reference path is longer than 4096 bytes"}}));
  // One that a store holds from before paths were bounded stays on its task.
  {
    ProjectStore store = project_store(project_);
    // import_remote_events is called directly, past the page's intake where e2 was refused for the
    // very same path, so the store really holds a path of 40,004 bytes. Its stamp of 500 sorts it
    // after the pulled events.
    const Event legacy{"e5", id("rt"), 5, Hlc{500, 0}, "elsewhere", Actor::user(), 500,
                       CodeRefAdded{CodeRef{"app", long_path, std::nullopt, std::nullopt, std::nullopt}}};
    const auto imported = import_remote_events(store, std::span(&legacy, 1));
    ASSERT_TRUE(imported) << imported.error().message();
  }

  const json refs = command("get_task", {{"taskId", id("rt")}}).at("codeRefs");
  // The references are e3, e4 and e5 in merge order, e2 having been refused, so the last of them
  // is the long one.
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[2].at("path"), long_path);

  const json tree = command("code_tree");
  ASSERT_EQ(tree.size(), 1u);
  const json& app = tree[0];
  EXPECT_EQ(app.at("name"), "app");
  // Tasks are counted, not references: the one task has three references in this repository and
  // still counts once.
  EXPECT_EQ(app.at("taskCount"), 1);
  std::vector<std::string> names;
  for (const json& child : app.at("children")) names.push_back(child.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"d", "src"}));  // no "a"

  // app/d/d/...: 64 levels, the deepest a folder that holds the reference below it.
  const json* node = &app;
  std::string path = "app";
  // The root "app" is the first level, so 64 levels leave room for 63 of the path's 99 folders
  // named "d". The walk takes the first child each time, which the names checked above show to be
  // "d" and not "src", and it ends at the first node without children.
  std::size_t levels = 1;
  while (!node->at("children").empty()) {
    node = &node->at("children")[0];
    path += "/d";
    ++levels;
  }
  EXPECT_EQ(levels, kMaxCodeTreeDepth);
  EXPECT_EQ(node->at("path"), path);
  // The last node has no children and is a folder all the same, because it stands for the part of
  // the path that was cut off. The task is counted there, so a reference that is too deep can
  // still be found in the tree.
  EXPECT_TRUE(node->at("isDir").get<bool>());
  EXPECT_EQ(node->at("taskCount"), 1);
}

TEST_F(PulledContentTest, AnEventOverItsBoundIsRefusedAndTheEventsAroundItAreImported) {
  const std::string long_title(kTitleBound.max + 1, 't');
  const std::string widest_title = repeated("\xC3\xA9", kTitleBound.max);  // 1000 characters in 2000 bytes
  // Serves for the description and the review comment too: their messages name the same 100000
  // characters, so this text is one past the bound of each.
  const std::string long_text(kCommentBound.max + 1, 'x');
  const std::string long_label(kLabelBound.max + 1, 'l');
  struct Case {
    std::string id;
    std::string task_id;
    std::string payload;
    std::string refused_for;  // empty: imported
  };
  // The refused events, e02 to e08, lie between imported ones, and e09 to e11 are exactly at their
  // bounds. A bound is thus shown to be the largest size still taken, and a refusal to leave the
  // events after it alone. The title of e09 also shows that characters are counted: by bytes its
  // 2000 would be too many.
  const std::vector<Case> cases = {
      {"e01", id("rt"), task_created("remote"), ""},
      {"e02", id("rt2"), task_created(long_title), "title is longer than 1000 characters"},
      {"e03", id("rt"), title_changed(long_title), "title is longer than 1000 characters"},
      {"e04", id("rt"), json{{"type", "description_changed"}, {"description", long_text}}.dump(),
       "description is longer than 100000 characters"},
      {"e05", id("rt"), json{{"type", "comment_added"}, {"commentId", "c1"}, {"body", long_text}}.dump(),
       "comment is longer than 100000 characters"},
      {"e06", id("rt"), json{{"type", "review_comment_added"}, {"commentId", "c2"}, {"body", long_text}, {"file", nullptr},
                         {"line", nullptr}}.dump(),
       "review comment is longer than 100000 characters"},
      {"e07", id("rt"), json{{"type", "label_added"}, {"label", long_label}}.dump(),
       "label is longer than 100 characters"},
      {"e08", id("rt"), json{{"type", "label_removed"}, {"label", long_label}}.dump(),
       "label is longer than 100 characters"},
      {"e09", id("rt"), title_changed(widest_title), ""},
      {"e10", id("rt"),
       json{{"type", "description_changed"}, {"description", std::string(kDescriptionBound.max, 'd')}}.dump(), ""},
      {"e11", id("rt"), json{{"type", "label_added"}, {"label", std::string(kLabelBound.max, 'l')}}.dump(), ""},
  };
  std::vector<RefusedEvent> expected_refused;
  std::vector<std::string> expected_imported;
  // Both lists are filled in the order the events are sent, so comparing them checks the order of
  // the refusals and of the imports as well as their content.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    add(c.id, c.task_id, c.payload);
    if (c.refused_for.empty()) expected_imported.push_back(c.id);
    else expected_refused.push_back({c.id, c.refused_for});
  }

  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  EXPECT_EQ(refused, expected_refused);
  EXPECT_EQ(imported(id("rt")), expected_imported);
  // The creation was the one event of this task, so with it refused nothing of the task is stored.
  EXPECT_TRUE(imported(id("rt2")).empty());
  EXPECT_EQ(load(project_, id("rt")).title, widest_title);
  // Eleven events at 100 apart put the last at 1100. The cursor has gone past the seven refused
  // ones, so the next pull does not bring them again.
  EXPECT_EQ(registry().read_pull_cursor(project_), (SyncCursor{1100, 0, "elsewhere", "e11"}));
}

// Every text field of every kind of event, and every list, at its bound and one past
// it: the first imported, the second refused, naming the field and the bound.
TEST_F(PulledContentTest, EveryFieldOfEveryKindIsHeldToItsBound) {
  using Make = std::function<EventPayload(std::string)>;
  // A bound, and a way to make an event whose one field under test is filled from the given text.
  // Where the bound is on a list, the length of the text is the number of entries, so the same
  // loop serves fields and lists.
  struct Field {
    ContentBound bound;
    Make make;
  };
  // Makes a maker out of a setter that changes a single field of a commit. The other fields are
  // filled with values within their bounds, so a refusal can be due to the changed field alone.
  // The setter is copied into the maker, which outlives this call.
  const auto commit = [](auto set) {
    return Make([set](std::string text) {
      CommitRecorded commit;
      commit.repo = "app";
      commit.sha = std::string(40, 'a');
      commit.short_sha = "aaaaaaa";
      commit.message = "m";
      commit.author = "a";
      set(commit, std::move(text));
      return EventPayload(commit);
    });
  };
  // The summary comes with one record already in the list, because the setters for a record's
  // repository and hashes write to the first entry.
  const auto merged = [](auto set) {
    return Make([set](std::string text) {
      Merged merge{"summary", {MergeRecord{"app", "", "", false}}};
      set(merge, std::move(text));
      return EventPayload(merge);
    });
  };
  // The path ends in the length of the text, as in "src/128" for a text of 128, so the event at
  // the bound and the one past it are references to different places even where the path is not
  // the field under test.
  const auto code_ref = [](auto set) {
    return Make([set](std::string text) {
      CodeRef ref{"app", "src/" + std::to_string(text.size()), std::nullopt, std::nullopt, std::nullopt};
      set(ref, std::move(text));
      return EventPayload(CodeRefAdded{ref});
    });
  };
  // A bound is listed once for each place it holds, not once in all: the session id's, for one, is
  // tried on a session's start, stop, pause and resume and on a planning session's start. A new
  // kind of event, or a new text field in one, needs its own line here, as nothing in the loop
  // below would notice that it is missing.
  const std::vector<Field> fields = {
      {kStateReasonBound, [](std::string t) { return EventPayload(StateChanged{TaskState::NeedsAttention, t}); }},
      {kAssigneeBound, [](std::string t) { return EventPayload(AssigneeChanged{t}); }},
      {kInitiativeBound, [](std::string t) { return EventPayload(InitiativeChanged{t}); }},
      {kModelBound, [](std::string t) { return EventPayload(ModelChanged{t}); }},
      {kCommentIdBound, [](std::string t) { return EventPayload(CommentAdded{t, "body", std::nullopt}); }},
      {kCodeRefRepoBound, code_ref([](CodeRef& ref, std::string t) { ref.repo = t; })},
      {kCodeRefPathBound, code_ref([](CodeRef& ref, std::string t) { ref.path = t; })},
      {kCodeRefSymbolBound, code_ref([](CodeRef& ref, std::string t) { ref.symbol = t; })},
      {kAuthoredShaBound, code_ref([](CodeRef& ref, std::string t) { ref.authored_sha = t; })},
      {kCodeRefRepoBound, [](std::string t) { return EventPayload(CodeRefRemoved{t, "p", std::nullopt}); }},
      {kCodeRefPathBound, [](std::string t) { return EventPayload(CodeRefRemoved{"app", t, std::nullopt}); }},
      {kCodeRefSymbolBound, [](std::string t) { return EventPayload(CodeRefRemoved{"app", "p", t}); }},
      {kSessionIdBound, [](std::string t) { return EventPayload(SessionStarted{t, "ws", std::nullopt}); }},
      {kWorkspaceBound, [](std::string t) { return EventPayload(SessionStarted{"s", t, std::nullopt}); }},
      {kTranscriptCursorBound, [](std::string t) { return EventPayload(SessionStarted{"s", "ws", t}); }},
      {kSessionIdBound, [](std::string t) { return EventPayload(SessionStopped{t, "done", std::nullopt}); }},
      {kStopReasonBound, [](std::string t) { return EventPayload(SessionStopped{"s", t, std::nullopt}); }},
      {kTranscriptCursorBound, [](std::string t) { return EventPayload(SessionStopped{"s", "done", t}); }},
      {kSessionIdBound, [](std::string t) { return EventPayload(SessionPaused{t, std::nullopt}); }},
      {kTranscriptCursorBound, [](std::string t) { return EventPayload(SessionPaused{"s", t}); }},
      {kSessionIdBound, [](std::string t) { return EventPayload(SessionResumed{t, std::nullopt}); }},
      {kTranscriptCursorBound, [](std::string t) { return EventPayload(SessionResumed{"s", t}); }},
      {kCommitRepoBound, commit([](CommitRecord& c, std::string t) { c.repo = t; })},
      {kCommitShaBound, commit([](CommitRecord& c, std::string t) { c.sha = t; })},
      {kShortShaBound, commit([](CommitRecord& c, std::string t) { c.short_sha = t; })},
      {kCommitMessageBound, commit([](CommitRecord& c, std::string t) { c.message = t; })},
      {kCommitAuthorBound, commit([](CommitRecord& c, std::string t) { c.author = t; })},
      {kCommitFileBound, commit([](CommitRecord& c, std::string t) { c.files = {"a.cc", t}; })},
      {kCommitFilesBound, commit([](CommitRecord& c, std::string t) { c.files.assign(t.size(), "f"); })},
      {kSessionIdBound, [](std::string t) { return EventPayload(PlanningSessionStarted{t}); }},
      {kCommentIdBound, [](std::string t) { return EventPayload(ReviewCommentAdded{t, "b", std::nullopt, 1}); }},
      {kReviewFileBound, [](std::string t) { return EventPayload(ReviewCommentAdded{"c", "b", t, 1}); }},
      {kPullRequestRepoBound, [](std::string t) { return EventPayload(PrCreated{{t, "https://x/1", 1}}); }},
      {kPullRequestUrlBound, [](std::string t) { return EventPayload(PrCreated{{"app", t, 2}}); }},
      {kMergeSummaryBound, merged([](Merged& m, std::string t) { m.summary = t; })},
      {kMergedReposBound, merged([](Merged& m, std::string t) { m.commits.assign(t.size(), m.commits[0]); })},
      {kMergeRepoBound, merged([](Merged& m, std::string t) { m.commits[0].repo = t; })},
      {kMergeShaBound, merged([](Merged& m, std::string t) { m.commits[0].sha = t; })},
      {kMergeShortShaBound, merged([](Merged& m, std::string t) { m.commits[0].short_sha = t; })},
      {kRebaseBaseBound, [](std::string t) { return EventPayload(Rebased{t, false, "app", "a", "b"}); }},
      {kRebaseRepoBound, [](std::string t) { return EventPayload(Rebased{"main", false, t, "a", "b"}); }},
      {kRebaseHeadBound, [](std::string t) { return EventPayload(Rebased{"main", false, "app", t, "b"}); }},
      {kRebaseHeadBound, [](std::string t) { return EventPayload(Rebased{"main", false, "app", "a", t}); }},
      {kToolNameBound, [](std::string t) { return EventPayload(ToolCallResolved{t, ToolCallDecision::Denied}); }},
  };
  // The task has to exist before the changes to it, and its creation has the lowest stamp.
  add("created", id("rt"), task_created("remote"));
  std::vector<std::string> expected_imported = {"created"};
  std::vector<RefusedEvent> expected_refused;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    const std::string at = "at-" + std::to_string(i);
    const std::string past = "past-" + std::to_string(i);
    // The letter x is one byte and one character, so a text of max letters is exactly at the bound
    // whichever unit the bound counts in. The two events differ by one letter or one entry, which
    // pins the bound from both sides.
    add(at, id("rt"), event_payload_to_json(field.make(std::string(field.bound.max, 'x'))));
    add(past, id("rt"), event_payload_to_json(field.make(std::string(field.bound.max + 1, 'x'))));
    expected_imported.push_back(at);
    // The unit is part of the refusal's text, so a bound that is held in the right number but the
    // wrong unit fails here too.
    const std::string unit = field.bound.unit == BoundUnit::Characters ? "characters"
                             : field.bound.unit == BoundUnit::Bytes    ? "bytes"
                                                                       : "entries";
    expected_refused.push_back(
        {past, std::string(field.bound.field) + " is longer than " + std::to_string(field.bound.max) + " " + unit});
  }
  // A task's parent, and the ids every event carries.
  add("parent-at", id("pa"), task_created("child", std::string(kParentIdBound.max, 'p')));
  // Neither parent is a UUID or the id of a task in this test, yet the one of 128 bytes comes in
  // with its task, checked below by its title. For these two the length alone decides.
  add("parent-past", id("pb"), task_created("child", std::string(kParentIdBound.max + 1, 'p')));
  expected_refused.push_back({"parent-past", "parent task id is longer than 128 bytes"});
  const std::string widest_id(kEventIdBound.max, 'e');
  add(widest_id, id("rt"), title_changed("id at its bound"));
  expected_imported.push_back(widest_id);
  // This id is 129 bytes, the same 128 as the imported event's and one more. The refusal names it
  // by its first 128 bytes and an ellipsis, which is why the expected id is built from the shorter
  // one.
  add(widest_id + "e", id("rt"), title_changed("id past its bound"));
  expected_refused.push_back({widest_id + "…", "event id is longer than 128 bytes"});
  // This event and the next are built by hand, because add() has no way to set the replica or the
  // actor. Raising the place first, as add() does, keeps them in order between their neighbours.
  ++place_;
  json replica = pulled("replica-past", id("rt"), place_, 100 * place_, title_changed("replica"));
  replica["replicaId"] = std::string(kReplicaIdBound.max + 1, 'r');
  cloud_.add_event("c1", replica);
  expected_refused.push_back({"replica-past", "replica id is longer than 128 bytes"});
  ++place_;
  cloud_.add_event("c1", pulled("actor-past", id("rt"), place_, 100 * place_, title_changed("actor"), "agent",
                                std::string(kActorIdBound.max + 1, 'a')));
  expected_refused.push_back({"actor-past", "actor id is longer than 128 bytes"});
  // An event that is fine, after the refusals for parent, id, replica and actor, to show that none
  // of them ended the pull.
  add("last", id("rt"), title_changed("last"));
  expected_imported.push_back("last");

  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  EXPECT_EQ(refused, expected_refused);
  EXPECT_EQ(imported(id("rt")), expected_imported);
  EXPECT_EQ(load(project_, id("pa")).title, "child");
  EXPECT_TRUE(imported(id("pb")).empty());
  EXPECT_EQ(load(project_, id("rt")).title, "last");
}

// Numbers from another installation are taken within their ranges: the event
// numbers (a sequence number the next local one would overflow from, a counter past
// the stamp's 32 bits, a time the page cannot draw) and the payloads' (a task
// number, a pull request number, a line). Each event past a range is refused alone,
// naming the field and the range, and the events around it come in.
TEST_F(PulledContentTest, ANumberOutsideItsRangeIsRefusedAloneAndTheEventsAroundItAreImported) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const std::string exact = std::to_string(kMaxExactInteger);
  // The field is the key of the event to overwrite with the value. Where it is empty the event's
  // own numbers stay as they are and the number out of range is inside the payload.
  struct Case {
    std::string id;
    std::string field;
    json value;
    std::string payload;
    std::string refused_for;
  };
  // Most of the values are the nearest one outside the range: 0 for a sequence number that starts
  // at 1, 2^32 = 4294967296 for a counter that ends at 4294967295, 2^31 = 2147483648 for a line
  // that ends at 2147483647. The top of 64 bits stands for numbers far outside.
  const std::vector<Case> cases = {
      {"seq-top", "seq", kMost, title_changed("a"), "seq is outside its range of 1 to " + exact},
      {"seq-zero", "seq", 0, title_changed("b"), "seq is outside its range of 1 to " + exact},
      {"counter", "hlcCounter", std::int64_t{1} << 32, title_changed("c"),
       "hlc counter is outside its range of 0 to 4294967295"},
      {"stamp", "timestamp", kMost, title_changed("d"),
       "timestamp is outside its range of -62135596800000 to 253402300799999"},
      {"pr", "", nullptr, json{{"type", "pr_created"}, {"repo", "app"}, {"url", "https://x/1"}, {"number", 0}}.dump(),
       "pull request number is outside its range of 1 to " + exact},
      {"line", "", nullptr,
       json{{"type", "review_comment_added"}, {"commentId", "c"}, {"body", "b"}, {"file", "f"}, {"line", 1u << 31}}
           .dump(),
       "review comment line is outside its range of 0 to 2147483647"},
      {"task-number", "", nullptr, json{{"type", "number_assigned"}, {"number", kMaxExactInteger + 1}}.dump(),
       "task number is outside its range of -" + exact + " to " + exact},
      {"last", "", nullptr, title_changed("last"), ""},
  };
  add("created", id("rt"), task_created("remote"));
  std::vector<std::string> expected_imported = {"created"};
  std::vector<RefusedEvent> expected_refused;
  for (const Case& c : cases) {
    ++place_;
    json event = pulled(c.id, id("rt"), place_, 100 * place_, c.payload);
    // Overwritten after the event is built, so all else in it is valid, the wall of its stamp
    // included; the event can then be placed, and the cursor can pass it. An empty key must be
    // skipped, or the event would gain a field with no name.
    if (!c.field.empty()) event[c.field] = c.value;
    cloud_.add_event("c1", event);
    if (c.refused_for.empty()) expected_imported.push_back(c.id);
    else expected_refused.push_back({c.id, c.refused_for});
  }

  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  EXPECT_EQ(refused, expected_refused);
  EXPECT_EQ(imported(id("rt")), expected_imported);
  // The titles "a" to "d" belong to refused events, so none of them may show; the last change
  // does.
  EXPECT_EQ(load(project_, id("rt")).title, "last");
}

// A task id that is not of the form other installations give them (a UUID) names no
// task here: not its folder, nor its branch.
TEST_F(PulledContentTest, AnEventOfATaskIdThatIsNotAUuidIsRefused) {
  // A UUID in upper case is taken as well as one in lower case: the form decides, not the case.
  const std::string upper = "0B6F0C2E-9D4A-4C1B-8E2F-3A5B6C7D8E9F";
  // Among the ids refused are one that begins with dashes as an option does, one that climbs out
  // of its folder, and a UUID with one digit too many. Each event is the first of its own task, so
  // all have the sequence number 1 and the stamps alone order them.
  cloud_.add_event("c1", pulled("e1", "--peer-escape-2", 1, 100, task_created("escape")));
  cloud_.add_event("c1", pulled("e2", "../../outside", 1, 200, task_created("outside")));
  cloud_.add_event("c1", pulled("e3", id("rt") + "0", 1, 300, task_created("long")));
  cloud_.add_event("c1", pulled("e4", upper, 1, 400, task_created("upper case")));
  cloud_.add_event("c1", pulled("e5", id("rt"), 1, 500, task_created("fine")));
  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  EXPECT_EQ(refused, (std::vector<RefusedEvent>{{"e1", "task id is not a UUID"},
                                                {"e2", "task id is not a UUID"},
                                                {"e3", "task id is not a UUID"}}));
  std::vector<std::string> titles;
  for (const json& task : command("list_tasks")) titles.push_back(task.at("title"));
  // The order of the list is not what this test is about, so the titles are sorted before they are
  // compared.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"fine", "upper case"}));
  EXPECT_EQ(registry().read_pull_cursor(project_), (SyncCursor{500, 0, "elsewhere", "e5"}));
}

// What would take a task past what a task may hold is refused, the events around it
// imported; a full task still changes state (with a reason of a sentence) and priority.
TEST_F(PulledContentTest, AnAdditionPastWhatATaskHoldsIsRefusedAndChangesOfNoSizeComeIn) {
  const auto comment = [](const std::string& comment_id, std::size_t chars) {
    return event_payload_to_json(CommentAdded{comment_id, std::string(chars, 'c'), std::nullopt});
  };
  add("created", id("rt"), task_created("remote"));
  std::vector<std::string> expected_imported = {"created"};
  // Comments at the bound of a comment, as many as fit, each about 100 KB stored.
  const std::size_t fitting = kMaxTaskBytes / (kCommentBound.max + 1'000);
  for (std::size_t n = 0; n < fitting; ++n) {
    add("fits-" + std::to_string(n), id("rt"), comment("c" + std::to_string(n), kCommentBound.max));
    expected_imported.push_back("fits-" + std::to_string(n));
  }
  // After the refusal come events that must not suffer from it: one for another task, whose size
  // is counted apart, and a small comment on the same task, which still fits because a refused
  // event adds nothing to what the task holds.
  add("past", id("rt"), comment("over", kCommentBound.max));
  add("other", id("ok"), task_created("another"));
  add("small", id("rt"), comment("small", 10));
  add("state", id("rt"), event_payload_to_json(StateChanged{TaskState::NeedsAttention, std::string(500, 'r')}));
  add("priority", id("rt"), event_payload_to_json(PriorityChanged{Priority::Urgent}));
  add("label", id("rt"), event_payload_to_json(LabelAdded{"fits"}));
  // "other" is not in this list, since it belongs to another task; that it came in is checked by
  // its title further down.
  expected_imported.insert(expected_imported.end(), {"small", "state", "priority", "label"});

  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  EXPECT_EQ(refused, (std::vector<RefusedEvent>{
                         {"past", "task 1 is full: a task holds at most " + std::to_string(kMaxTaskBytes) +
                                      " bytes, and this comment would take it past that"}}));
  EXPECT_EQ(imported(id("rt")), expected_imported);
  const Task task = load(project_, id("rt"));
  EXPECT_LE(task_to_json(task).size(), kMaxTaskBytes + 5'100);
  EXPECT_EQ(task.state, TaskState::NeedsAttention);
  EXPECT_EQ(task.priority, Priority::Urgent);
  EXPECT_EQ(load(project_, id("ok")).title, "another");

  // In a later cycle, a task that holds all it may refuses more, as a local append does.
  add("later", id("rt"), comment("later", kCommentBound.max));
  // Cleared so that the one refusal counted next can only be the later cycle's.
  refused.clear();
  ASSERT_TRUE(cycle(&refused));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].event_id, "later");
  const std::string added = driver_.error("add_comment", {{"projectId", project_}, {"taskId", id("rt")},
                                                   {"body", std::string(kCommentBound.max, 'c')}});
  // The same comment made here, through the command, is refused in the same words, so the pull and
  // the local append are held to one bound and report it alike.
  EXPECT_EQ(added, refused[0].reason);
}

// A refusal is not an error of the cycle, yet the status shows it as one and keeps showing it:
// first for a single event, then after a cycle with nothing new, then as a count with the latest
// event once there are two.
TEST_F(PulledContentTest, RefusedEventsStayInTheStatusOfTheEngine) {
  cloud_.add_event("c1", pulled("big", id("rt"), 1, 100, task_created(std::string(kTitleBound.max + 1, 't'))));
  cloud_.add_event("c1", pulled("fine", id("ok"), 1, 200, task_created("fits")));
  start_engine();
  const json refused_one = {{"status", "error"},
                            {"message", "pulled event big refused: title is longer than 1000 characters"}};
  // The whole status is awaited, not just "error", as the engine passes through other states
  // before the first cycle has ended.
  ASSERT_TRUE(eventually([&] { return status() == refused_one; }));
  EXPECT_EQ(load(project_, id("ok")).title, "fits");

  // A cycle that finds nothing new still reports it.
  next_engine_cycle();
  EXPECT_EQ(status(), refused_one);

  const std::string long_label = json{{"type", "label_added"}, {"label", std::string(101, 'l')}}.dump();
  cloud_.add_event("c1", pulled("big2", id("ok"), 2, 300, long_label));
  next_engine_cycle();
  // The count runs across cycles: "big" was refused in the first and "big2" in the last, and the
  // cursor had long passed "big" by then.
  EXPECT_EQ(status()["message"], "2 pulled events refused, the latest big2: label is longer than 100 characters");
}

TEST_F(PulledContentTest, APullPageThatDoesNotMoveTheCursorEndsTheCycleWithAnError) {
  // The same page whatever cursor it is asked after, and always more to come.
  const json page = {{"events", {pulled("e1", id("rt"), 1, 100, task_created("remote")),
                                 pulled("e2", id("rt"), 2, 200, title_changed("again"))}},
                     {"hasMore", true}};
  // With a status of 200, fail() is a way to serve a fixed body: the server hands out this page
  // whatever cursor is in the request.
  cloud_.fail("GET /projects/c1/events/pull", 200, page.dump());
  start_engine();
  ASSERT_TRUE(eventually([&] { return status()["status"] == "error"; }));
  EXPECT_EQ(status(), (json{{"status", "error"}, {"message", std::string(kPullPageDoesNotMove)}}));
  // The first page takes the cursor from nothing to e2 at 200 and its events are kept. The second
  // is the same page, leaves the cursor where it was although it promises more, and ends the
  // cycle; without that check the engine would ask for it for ever.
  EXPECT_EQ(pulls(), 2u);  // the page, and the same page once more
  EXPECT_EQ(load(project_, id("rt")).title, "again");
  EXPECT_EQ(registry().read_pull_cursor(project_), (SyncCursor{200, 0, "elsewhere", "e2"}));
}

TEST_F(PulledContentTest, UnlinkingStopsTheEngineBeforeItsNextRequest) {
  // Ten pages, each held back by the server, would keep the first cycle busy for seconds.
  cloud_.add_event("c1", pulled("e00000", id("rt"), 1, 1, task_created("remote")));
  // With the creation this makes exactly ten pages: it is the first event and the loop adds 10 ×
  // kPullPageSize - 1 more, stamped a millisecond apart.
  for (int i = 1; i < 10 * static_cast<int>(kPullPageSize); ++i) {
    const std::string event_id = "e" + std::to_string(100000 + i);
    cloud_.add_event("c1", pulled(event_id, id("rt"), i + 1, i + 1, title_changed(std::to_string(i))));
  }
  cloud_.slow("GET /projects/c1/events/pull", std::chrono::milliseconds(300));
  start_engine();
  // Two requests show that the engine is in the middle of its first cycle, with most of the pages
  // still to come.
  ASSERT_TRUE(eventually([&] { return pulls() >= 2; }));
  // The handle is copied out before the project is unlinked, so that its signals can still be
  // waited on afterwards, whatever becomes of the entry in the map. The lock is held for this one
  // statement.
  const SyncEngineHandle engine = sync().engines->lock()->at(project_);

  ASSERT_TRUE(driver_.ok("disable_cloud_sync", {{"projectId", project_}}).is_null());
  const std::size_t at_stop = pulls();
  // From the second page on, the eight that remain would take at least 8 × 300 ms = 2.4 s, so an
  // engine that finishes within two seconds has not simply run through them all.
  EXPECT_TRUE(engine.signals->wait_finished(std::chrono::seconds(2)));
  // Longer than the 300 ms the server holds a page back, so an engine that was still going would
  // have sent another request by the end of the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_LE(pulls(), at_stop + 1);  // at most one that was already on its way
  EXPECT_LT(pulls(), 10u);
}

// Tasks in a loop have no top, and a list that starts from tasks without a parent would never
// reach them. Each task in a loop is therefore shown as having no parent, while tasks that merely
// hang below a loop keep theirs. The loops tried are of one task (S), two (A and B) and three (X,
// Y and Z).
TEST_F(PulledContentTest, PulledTasksWhoseParentsNameEachOtherShowAsTopLevelTasks) {
  cloud_.add_event("c1", pulled("e1", id("ta"), 1, 100, task_created("A", id("tb"), 1)));
  cloud_.add_event("c1", pulled("e2", id("tb"), 1, 200, task_created("B", id("ta"), 2)));
  cloud_.add_event("c1", pulled("e3", id("tc"), 1, 300, task_created("C under A", id("ta"), 3)));
  cloud_.add_event("c1", pulled("e4", id("ts"), 1, 400, task_created("S under itself", id("ts"), 4)));
  // X under Z under Y under X, with W under X and V under W.
  cloud_.add_event("c1", pulled("e5", id("tx"), 1, 500, task_created("X", id("tz"), 5)));
  cloud_.add_event("c1", pulled("e6", id("ty"), 1, 600, task_created("Y", id("tx"), 6)));
  cloud_.add_event("c1", pulled("e7", id("tz"), 1, 700, task_created("Z", id("ty"), 7)));
  cloud_.add_event("c1", pulled("e8", id("tw"), 1, 800, task_created("W under X", id("tx"), 8)));
  cloud_.add_event("c1", pulled("e9", id("tv"), 1, 900, task_created("V under W", id("tw"), 9)));
  ASSERT_TRUE(cycle());

  std::map<std::string, json> roots;
  for (const json& task : command("list_tasks")) roots[task.at("id")] = task;
  std::map<std::string, std::int64_t> child_counts;
  // The name id is the task's own here and hides the helper function of that name inside the loop.
  for (const auto& [id, task] : roots) {
    EXPECT_TRUE(task.at("parentId").is_null()) << id;
    child_counts[id] = task.at("childCount");
  }
  // A child is counted where its parent is still shown: A has C but not B, and X has W but not Y.
  // V is under W, which is not a top-level task, so neither appears here.
  EXPECT_EQ(child_counts, (std::map<std::string, std::int64_t>{
                              {id("ta"), 1}, {id("tb"), 0}, {id("ts"), 0}, {id("tx"), 1}, {id("ty"), 0}, {id("tz"), 0}}));

  std::vector<std::string> subtasks;
  for (const json& task : command("list_all_subtasks")) subtasks.push_back(task.at("id"));
  std::sort(subtasks.begin(), subtasks.end());
  EXPECT_EQ(subtasks, (std::vector<std::string>{id("tc"), id("tv"), id("tw")}));
  EXPECT_EQ(command("list_subtasks", {{"parentId", id("ta")}}).size(), 1u);
  EXPECT_EQ(command("list_subtasks", {{"parentId", id("tx")}})[0].at("id"), id("tw"));
  EXPECT_TRUE(command("list_subtasks", {{"parentId", id("tb")}}).empty());
  EXPECT_TRUE(command("list_subtasks", {{"parentId", id("ts")}}).empty());
  EXPECT_TRUE(command("get_task", {{"taskId", id("ta")}}).at("parentId").is_null());
  EXPECT_EQ(command("get_task", {{"taskId", id("tc")}}).at("parentId"), id("ta"));
  // The page's own reads cut the loops the same way.
  for (const json& task : command("list_task_summaries")) {
    // at() throws for an id that is not among the top-level tasks found before, so the summaries
    // may not list any other task as top-level, besides having to agree on the counts.
    EXPECT_EQ(task.at("childCount"), child_counts.at(task.at("id"))) << task.at("id");
  }
  EXPECT_EQ(command("list_all_subtask_summaries").size(), 3u);
  for (const json& task : command("get_task_summaries", {{"taskIds", {id("tb"), id("tc")}}})) {
    // B, in a loop, has no parent in its summary and C, below the loop, has A. The expected value
    // of an empty json is null.
    EXPECT_EQ(task.at("parentId"), task.at("id") == id("tc") ? json(id("ta")) : json()) << task.at("id");
  }

  // Nothing stored changed: the projection keeps the parents as they came.
  ProjectStore store = project_store(project_);
  // The table is read directly, since every command would show the parents with the loops already
  // cut. This keeps the cut a matter of reading: if a later event gives one of the tasks another
  // parent, the others' parents are still there.
  auto rows = store.database().prepare("SELECT id, parent_id FROM task_state ORDER BY id");
  ASSERT_TRUE(rows);
  std::vector<std::pair<std::string, std::string>> parents;
  ASSERT_TRUE(rows->for_each_row([&](const Statement& row) -> Result<void> {
    // Each of the nine tasks was created with a parent, so neither column is null in any row and
    // both can be dereferenced.
    parents.emplace_back(*row.column_text(0), *row.column_text(1));
    return {};
  }));
  EXPECT_EQ(parents, (std::vector<std::pair<std::string, std::string>>{{id("ta"), id("tb")},
                                                                       {id("tb"), id("ta")},
                                                                       {id("tc"), id("ta")},
                                                                       {id("ts"), id("ts")},
                                                                       {id("tv"), id("tw")},
                                                                       {id("tw"), id("tx")},
                                                                       {id("tx"), id("tz")},
                                                                       {id("ty"), id("tx")},
                                                                       {id("tz"), id("ty")}}));
}

// Refused events as "{id}: {reason}", which a failure prints.
std::vector<std::string> refusal_lines(const std::vector<RefusedEvent>& refused) {
  std::vector<std::string> lines;
  for (const RefusedEvent& event : refused) lines.push_back(event.event_id + ": " + event.reason);
  return lines;
}

// Every kind of event that makes a task hold more counts against its bound, whoever
// sends it: what people, trackers and agents write (a state's long reason, an
// assignee, an initiative) up to kMaxTaskBytes, what the program records (a merge of
// its repositories) up to kMaxStoredTaskBytes. A task filled with comments refuses
// them all, and no pulled task passes kMaxStoredTaskBytes.
TEST_F(PulledContentTest, EveryKindThatMakesATaskHoldMoreCountsAgainstItsBound) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes, one character
  const auto merge_of = [](std::size_t repositories) {
    Merged merged{"merged", {}};
    // Each name is filled up to the bound of a repository's name and ends in four digits, 1000 for
    // the first and 1001 for the next, so the records are as wide as they may be and no two name
    // the same repository.
    for (std::size_t n = 0; n < repositories; ++n) {
      merged.commits.push_back(MergeRecord{std::string(kMergeRepoBound.max - 4, 'r') + std::to_string(1'000 + n),
                                           std::string(40, 'a'), std::string(7, 'a'), false});
    }
    return event_payload_to_json(merged);
  };
  const std::string long_reason =
      event_payload_to_json(StateChanged{TaskState::NeedsAttention, repeated(euro, kStateReasonBound.max)});
  // 255 characters are 765 bytes. The bounds of the fields count characters but the bound of a
  // task counts bytes, so a text that its own bound allows can still be too much for a task with a
  // few hundred bytes left.
  const std::string assignee = json{{"type", "assignee_changed"}, {"assignee", repeated(euro, 255)}}.dump();
  const std::string initiative = json{{"type", "initiative_changed"}, {"initiative", repeated(euro, 255)}}.dump();

  // A task that holds nothing else takes a merge of a few repositories, but not one of
  // a thousand, nor a reason of 300 KB.
  add("empty", id("et"), task_created("empty"));
  add("small merge", id("et"), merge_of(3));
  add("huge merge", id("et"), merge_of(1'000));
  add("long reason", id("et"), long_reason);
  // A task filled with comments to a few hundred bytes short of its bound.
  add("full", id("ft"), task_created("full", nullptr, 2));
  // Five comments of 49,700 letters come to 248,500 bytes of text. The size is chosen against
  // kMaxTaskBytes, so a change of that bound means a new size here; the check for the last 500
  // bytes further down fails if the task is not nearly full.
  for (int n = 0; n < 5; ++n) {
    add("fill-" + std::to_string(n), id("ft"),
        event_payload_to_json(CommentAdded{"c" + std::to_string(n), std::string(49'700, 'c'), std::nullopt}));
  }
  for (const auto& [event_id, payload] : std::vector<std::pair<std::string, std::string>>{
           {"full assignee", assignee}, {"full initiative", initiative}, {"full reason", long_reason},
           {"full merge", merge_of(1'000)}, {"full small merge", merge_of(3)}}) {
    // The small merge comes last and is the one of the five that is taken: it is the program's own
    // record, counted against the larger bound, and its three repositories fit between the two
    // bounds.
    add(event_id, id("ft"), payload);
  }

  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  // The text of a refusal for a full task. A record of the program's is told with the larger bound
  // and a few words more, anything else with kMaxTaskBytes, so the expected lines also show which
  // of the two bounds each kind was held to.
  const auto full = [](std::string_view task, std::string_view what, bool record) {
    return "task " + std::string(task) + " is full: a task holds at most " +
           std::to_string(record ? kMaxStoredTaskBytes : kMaxTaskBytes) + " bytes" +
           (record ? " with the program's own records" : "") + ", and this " + std::string(what) +
           " would take it past that";
  };
  EXPECT_EQ(refusal_lines(refused), (std::vector<std::string>{"huge merge: " + full("1", "merge", true),
                                                              "long reason: " + full("1", "state reason", false),
                                                              "full assignee: " + full("2", "assignee", false),
                                                              "full initiative: " + full("2", "initiative", false),
                                                              "full reason: " + full("2", "state reason", false),
                                                              "full merge: " + full("2", "merge", true)}));
  EXPECT_GT(task_to_json(load(project_, id("ft"))).size(), kMaxTaskBytes - 500);
  // Three records on each task: the small merges were kept whole, and nothing of the huge ones was
  // taken in part.
  EXPECT_EQ(load(project_, id("et")).merge_commits.size(), 3u);
  EXPECT_EQ(load(project_, id("ft")).merge_commits.size(), 3u);
  for (const std::string& task_id : {id("et"), id("ft")}) {
    // Measured on what the command gives the page, which is the size that matters to a reader, and
    // not on the stored form alone.
    EXPECT_LE(command("get_task", {{"taskId", task_id}}).dump().size(), kMaxStoredTaskBytes);
  }
}

// The size of everything under `folder`.
std::uintmax_t folder_bytes(const std::filesystem::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders themselves add nothing; what counts is the length of the files in them, the
    // database's write-ahead log among them.
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// What one task's log takes from a pull is bounded: tens of thousands of title
// changes at the widest a title may be come in up to kMaxTaskLogBytes, the rest are
// refused, and the data folder grows by about that much, not by all that was sent.
// The count of events is held the same way.
TEST_F(PulledContentTest, ATasksLogTakesInNoMoreThanItsBoundFromAPull) {
  // A title of 1000 characters in 3000 bytes, the widest its bound allows for characters of three
  // bytes.
  const std::string widest = repeated("\xE2\x82\xAC", kTitleBound.max);
  const std::size_t sent = 30'000;
  // The size of the payload's JSON: 3000 bytes of title and 35 of keys and punctuation, 3035 in
  // all. Sent 30,000 times that is about 91 MB.
  const std::size_t event_bytes = title_changed(widest).size();
  add("created", id("lt"), task_created("long history"));
  for (std::size_t n = 0; n < sent; ++n) add("t" + std::to_string(100'000 + n), id("lt"), title_changed(widest));
  const std::uintmax_t before = folder_bytes(env_.data_dir());

  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  // The creation is counted in the log first, and what is left is divided by the size of one
  // change, rounded down, as an event comes in whole or not at all. The exact count of refusals
  // below holds because the log is measured by the payloads' bytes.
  const std::size_t taken = (kMaxTaskLogBytes - task_created("long history").size()) / event_bytes;
  ASSERT_EQ(refused.size(), sent - taken);
  EXPECT_EQ(refused.front().reason,
            "the history of task 1 is full: a task's log takes in at most " + std::to_string(kMaxTaskLogBytes) +
                " bytes of events from other installations, trackers and agents");
  // The one more is the creation.
  EXPECT_EQ(imported(id("lt")).size(), taken + 1);
  // The events themselves, their rows and indexes, and a write-ahead log cut back.
  EXPECT_LT(folder_bytes(env_.data_dir()) - before, 2 * kMaxTaskLogBytes + 2 * kLogSizeLimitBytes);

  // A log at its count refuses the next event however small.
  {
    ProjectStore store = project_store(project_);
    // The log's own tally is set rather than filled with real events: one short of the bound on
    // the count, and no bytes, so that nothing but the count can refuse what follows. The next
    // event, "last", then takes the final place, and "past" is refused though it is tiny.
    ASSERT_TRUE(store.database().execute("UPDATE task_logs SET events = ?1, bytes = 0 WHERE task_id = ?2",
                                         static_cast<std::int64_t>(kMaxTaskLogEvents - 1), id("lt")));
  }
  add("last", id("lt"), title_changed("last"));
  add("past", id("lt"), title_changed("past"));
  refused.clear();
  ASSERT_TRUE(cycle(&refused));
  EXPECT_EQ(refused, (std::vector<RefusedEvent>{
                         {"past", "the history of task 1 is full: a task's log takes in at most " +
                                      std::to_string(kMaxTaskLogEvents) +
                                      " events from other installations, trackers and agents"}}));
  EXPECT_EQ(load(project_, id("lt")).title, "last");
}

// A task's sub-tasks and a project's tasks are bounded for what a pull brings as for
// what is made here: past them each creation is refused alone.
TEST_F(PulledContentTest, APullAddsNoSubTasksPastTheirBoundAndNoTasksPastTheProjects) {
  add("parent", id("pt"), task_created("parent"));
  // Three more than may come in, so that each of the three is seen to be refused on its own. The
  // numbers in the ids start at 1000 to have the same width throughout, and the tasks' own numbers
  // start at 2, after the parent's 1.
  for (std::size_t n = 0; n < kMaxSubtasks + 3; ++n) {
    add("child-" + std::to_string(1'000 + n), testing::task_uuid("c" + std::to_string(1'000 + n)),
        task_created("child", id("pt"), static_cast<int>(n + 2)));
  }
  std::vector<RefusedEvent> refused;
  ASSERT_TRUE(cycle(&refused));
  const std::string too_many =
      "task 1 has " + std::to_string(kMaxSubtasks) + " sub-tasks, the most a task may have";
  // The first 200 children, child-1000 to child-1199, fill the parent; the refusals start with the
  // next.
  EXPECT_EQ(refusal_lines(refused), (std::vector<std::string>{"child-1200: " + too_many, "child-1201: " + too_many,
                                                              "child-1202: " + too_many}));
  EXPECT_EQ(command("list_subtasks", {{"parentId", id("pt")}}).size(), kMaxSubtasks);
  // Made here instead of pulled, a further sub-task is refused in the same words.
  EXPECT_EQ(driver_.error("create_task", {{"projectId", project_}, {"title", "one more"}, {"parentId", id("pt")}}),
            too_many);

  // A project one task short of its bound takes one more task, from a pull or here.
  {
    ProjectStore store = project_store(project_);
    const std::size_t held = *project_task_count(store.database());
    // Tasks are counted by their logs, so rows in task_logs are enough to fill the project,
    // without events or tasks behind them. The 201 tasks already held, the parent and its
    // children, are taken off, and one more, which leaves room for exactly one task.
    ASSERT_TRUE(store.database().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kMaxProjectTasks - 1 - held) +
        ") INSERT INTO task_logs (task_id, events, bytes) SELECT 'elsewhere-' || i, 1, 10 FROM n"));
  }
  add("fits", id("fits"), task_created("fits"));
  add("no room", id("noroom"), task_created("no room"));
  // A change that arrives before its task's creation would start a log of its own, so it counts as
  // a new task and is refused like one when the project is full.
  add("orphan", id("orphan"), title_changed("before its creation"));
  refused.clear();
  ASSERT_TRUE(cycle(&refused));
  const std::string project_full =
      "the project is full: a project holds at most " + std::to_string(kMaxProjectTasks) + " tasks";
  EXPECT_EQ(refusal_lines(refused), (std::vector<std::string>{"no room: " + project_full, "orphan: " + project_full}));
  EXPECT_EQ(load(project_, id("fits")).title, "fits");
  EXPECT_EQ(driver_.error("create_task", {{"projectId", project_}, {"title", "here"}}), project_full);
}

}  // namespace
}  // namespace corvanite
