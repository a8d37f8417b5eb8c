// One sync cycle against the fake server with real stores: pushes in batches behind a
// saved cursor, pulls pages into the store with their authors' stamps and actors,
// permanent numbers, failures that stop the cycle where they happen, and two
// installations that converge through the server.
#include "sync/sync_cycle.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "model/event_payload.h"
#include "store/event_append.h"
#include "store/sync_exchange.h"
#include "store/task_search.h"
#include "store/task_text_index.h"
#include "store/task_text_index_catch_up.h"
#include "sync/sync_fixture.h"
#include "util/clock.h"

namespace corvanite {
namespace {

using testing::created;
using testing::FakeCloudServer;
using testing::pulled;
using testing::task_uuid;

// Keeps the events an engine sends to the page.
class RecordingEmitter final : public EventEmitter {
 public:
  void emit(std::string_view event, nlohmann::json payload) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sent_.push_back({std::string(event), std::move(payload)});
  }
  std::vector<std::pair<std::string, nlohmann::json>> sent() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> sent_;  // guarded by mutex_
};

class SyncCycleTest : public testing::SyncTest {
 protected:
  void SetUp() override {
    cloud_.add_project("c1", "Board", "BRD", 40);
    project_ = add_project("Board", "BRD");
    link(project_, "c1");
  }

  SyncCycleResult cycle(const std::string& project_id, const AppHandle& app = {},
                        PullStart pull_start = PullStart::AfterCursor) {
    return sync_once(new_sync_transport(cloud_.url(), FakeCloudServer::kToken), project_id, "c1", app, pull_start);
  }
  SyncCycleResult full_walk(const std::string& project_id, const AppHandle& app = {}) {
    return cycle(project_id, app, PullStart::FullWalk);
  }
  std::size_t pushed_in(const FakeCloudServer::Request& request) {
    return nlohmann::json::parse(request.body)["events"].size();
  }

  std::string project_;
};

TEST_F(SyncCycleTest, PushesEveryNewEventInBatchesOfAHundredBehindASavedCursor) {
  create_tasks(project_, 250);
  ASSERT_TRUE(cycle(project_));
  const auto pushes = cloud_.requests("POST /projects/c1/events/push");
  ASSERT_EQ(pushes.size(), 3u);
  EXPECT_EQ(pushed_in(pushes[0]), 100u);
  EXPECT_EQ(pushed_in(pushes[1]), 100u);
  EXPECT_EQ(pushed_in(pushes[2]), 50u);
  EXPECT_EQ(cloud_.events("c1").size(), 250u);

  ProjectStore store = project_store(project_);
  const auto all = events_after_cursor(store, {}, 1000);
  ASSERT_TRUE(all);
  const Event& last = all->back();
  EXPECT_EQ(registry().read_push_cursor(project_),
            (SyncCursor{last.hlc.wall, last.hlc.counter, last.replica_id, last.id}));

  // Nothing new: no push at all (the pulled copies sort before the cursor).
  cloud_.clear_requests();
  ASSERT_TRUE(cycle(project_));
  EXPECT_TRUE(cloud_.requests("POST /projects/c1/events/push").empty());
}

TEST_F(SyncCycleTest, APushThatFailsOnALaterPageResumesAfterTheLastPageThatGotThrough) {
  // 2,500 events: two whole pages of 1,000 and a part, 25 requests in all.
  std::vector<Event> events;
  for (int task = 0; task < 25; ++task) {
    const std::string task_id = task_uuid("t" + std::to_string(task));
    for (int seq = 1; seq <= 100; ++seq) {
      const std::int64_t wall = 1000 + task * 100 + seq;
      EventPayload payload = TitleChanged{"v" + std::to_string(seq)};
      if (seq == 1) payload = *read_event_payload(created("t", task + 1));
      events.push_back(Event{task_id + "-" + std::to_string(seq), task_id, seq, Hlc{wall, 0}, "elsewhere",
                             Actor::user(), wall, std::move(payload)});
    }
  }
  {
    ProjectStore store = project_store(project_);
    ASSERT_TRUE(import_remote_events(store, events));
  }
  const auto cursor_after = [&](std::size_t count) {
    const Event& last = events[count - 1];
    return SyncCursor{last.hlc.wall, last.hlc.counter, last.replica_id, last.id};
  };

  // The 16th request, half-way through the second page, fails.
  cloud_.fail("POST /projects/c1/events/push", 503, "busy", 15);
  EXPECT_EQ(cycle(project_), std::unexpected(SyncCycleError::transient()));
  EXPECT_EQ(registry().read_push_cursor(project_), cursor_after(1000));
  EXPECT_EQ(cloud_.events("c1").size(), 1500u);

  // The next cycle sends the second page again and the third; the server keeps one of each.
  cloud_.heal("POST /projects/c1/events/push");
  cloud_.clear_requests();
  ASSERT_TRUE(cycle(project_));
  EXPECT_EQ(cloud_.requests("POST /projects/c1/events/push").size(), 15u);
  EXPECT_EQ(registry().read_push_cursor(project_), cursor_after(2500));
  const auto stored = cloud_.events("c1");
  ASSERT_EQ(stored.size(), 2500u);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    ASSERT_EQ(stored[i]["id"], events[i].id) << "in merge order, each once";
  }
}

TEST_F(SyncCycleTest, ExactlyAHundredEventsMakeOnePush) {
  create_tasks(project_, 100);
  ASSERT_TRUE(cycle(project_));
  EXPECT_EQ(cloud_.requests("POST /projects/c1/events/push").size(), 1u);
}

TEST_F(SyncCycleTest, PushedEventsCarryTheirActorAndTheirPayloadAsAnObject) {
  const std::string task = create_task(project_, "first");
  ProjectStore store = project_store(project_);
  ASSERT_TRUE(append_event(store, task, Actor::agent(task), TitleChanged{"by agent"}, 5000));
  ASSERT_TRUE(append_event(store, task, Actor::system(), StateChanged{TaskState::Done, std::nullopt}, 6000));
  ASSERT_TRUE(cycle(project_));
  const auto body = nlohmann::json::parse(cloud_.requests("POST /projects/c1/events/push").at(0).body);
  ASSERT_EQ(body["events"].size(), 3u);
  EXPECT_EQ(body["events"][0]["actorKind"], "user");
  EXPECT_TRUE(body["events"][0]["actorId"].is_null());
  EXPECT_EQ(body["events"][0]["eventType"], "task_created");
  EXPECT_EQ(body["events"][0]["payload"], nlohmann::json::parse(created("first")));
  EXPECT_EQ(body["events"][1]["actorKind"], "agent");
  EXPECT_EQ(body["events"][1]["actorId"], task);
  EXPECT_EQ(body["events"][2]["actorKind"], "system");
  EXPECT_TRUE(body["events"][2]["actorId"].is_null());
  EXPECT_EQ(body["events"][2]["payload"], nlohmann::json::parse(R"({"type":"state_changed","state":"done"})"));
}

TEST_F(SyncCycleTest, PullsRemoteEventsWithTheirStampsActorsAndTellsThePage) {
  cloud_.add_event("c1", pulled("e1", task_uuid("rt"), 1, 100, created("remote")));
  cloud_.add_event("c1", pulled("e2", task_uuid("rt"), 2, 200, R"({"type":"title_changed","title":"by agent"})", "agent"));
  cloud_.add_event("c1", pulled("e3", task_uuid("rt"), 3, 300, R"({"type":"title_changed","title":"robot"} )", "robot"));
  cloud_.add_event("c1", pulled("e4", task_uuid("rt"), 4, 400, R"({"type":"no_such_kind"})"));
  cloud_.add_event("c1", pulled("e5", task_uuid("rt"), 5, 500, R"({"type":"title_changed","title":"x"} trailing)"));
  auto emitter = std::make_shared<RecordingEmitter>();
  ASSERT_TRUE(cycle(project_, AppHandle(emitter)));

  EXPECT_EQ(cloud_.requests("GET /projects/c1/events/pull").at(0).raw_query, "limit=1000");
  ProjectStore store = project_store(project_);
  const auto events = load_task_events(store, task_uuid("rt"));
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 3u);  // the unreadable two are dropped
  EXPECT_EQ((*events)[0].replica_id, "elsewhere");
  EXPECT_EQ((*events)[0].hlc, (Hlc{100, 0}));
  EXPECT_EQ((*events)[1].actor, Actor::agent(""));
  EXPECT_EQ((*events)[2].actor, Actor::user());
  EXPECT_EQ(load(project_, task_uuid("rt")).title, "robot");
  // The cursor passes the unreadable events, so they are not asked for again.
  EXPECT_EQ(registry().read_pull_cursor(project_), (SyncCursor{500, 0, "elsewhere", "e5"}));
  const auto sent = emitter->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "tasks://updated");
  EXPECT_EQ(sent[0].second, (nlohmann::json{{"projectId", project_}, {"taskIds", {task_uuid("rt")}}}));

  // The next pull starts after the cursor and finds nothing new.
  cloud_.clear_requests();
  ASSERT_TRUE(cycle(project_, AppHandle(emitter)));
  EXPECT_EQ(cloud_.requests("GET /projects/c1/events/pull").at(0).raw_query,
            "afterHlcWall=500&afterHlcCounter=0&afterReplicaId=elsewhere&afterId=e5&limit=1000");
  EXPECT_EQ(emitter->sent().size(), 1u);
}

// The pull leaves the pulled texts to the search index's catch-up, which runs once the
// pull is over and makes the search whole again.
TEST_F(SyncCycleTest, PulledTextsAreIndexedAfterThePull) {
  cloud_.add_event("c1", pulled("e1", task_uuid("rt"), 1, 100, created("remote")));
  cloud_.add_event("c1", pulled("e2", task_uuid("rt"), 2, 200,
                                R"({"type":"comment_added","commentId":"c","body":"a pulled plum remark"})"));
  ASSERT_TRUE(cycle(project_));
  ASSERT_TRUE(wait_for_task_text_index_catch_ups(std::chrono::seconds(30)));
  ProjectStore store = project_store(project_);
  EXPECT_EQ(task_text_index_is_whole(store.database()), true);
  auto found = search_task_texts(store, "plum", {}, 10);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, (TaskTextSearch{{{task_uuid("rt"), "comment", "a pulled plum remark", false, false}}, 0, true}));
}

// The server has what it sent: the push cursor passes the pulled events, up to the
// first event of this installation's that it has not been sent.
TEST_F(SyncCycleTest, PulledEventsAreNotPushedBack) {
  cloud_.add_event("c1", pulled("e1", task_uuid("rt"), 1, 100, created("remote")));
  cloud_.add_event("c1", pulled("e2", task_uuid("rt"), 2, 200, R"({"type":"title_changed","title":"two"})"));
  ASSERT_TRUE(cycle(project_));
  EXPECT_EQ(registry().read_push_cursor(project_), (SyncCursor{200, 0, "elsewhere", "e2"}));
  cloud_.clear_requests();
  ASSERT_TRUE(cycle(project_));
  EXPECT_TRUE(cloud_.requests("POST /projects/c1/events/push").empty());

  create_task(project_, "local");
  ASSERT_TRUE(cycle(project_));
  const auto pushes = cloud_.requests("POST /projects/c1/events/push");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushed_in(pushes[0]), 1u);
}

TEST_F(SyncCycleTest, APageOfUnreadableEventsImportsNothingButMovesTheCursor) {
  cloud_.add_event("c1", pulled("bad1", task_uuid("rt"), 1, 100, "{}"));
  cloud_.add_event("c1", pulled("bad2", task_uuid("rt"), 2, 200, "not json"));
  auto emitter = std::make_shared<RecordingEmitter>();
  ASSERT_TRUE(cycle(project_, AppHandle(emitter)));
  EXPECT_TRUE(emitter->sent().empty());
  EXPECT_EQ(registry().read_pull_cursor(project_), (SyncCursor{200, 0, "elsewhere", "bad2"}));
}

TEST_F(SyncCycleTest, PullsPageAfterPageWhileMoreFollowAndStopsAtAnEmptyPage) {
  cloud_.add_event("c1", pulled("e0000", task_uuid("rt"), 1, 1, created("remote")));
  for (int i = 1; i <= 1000; ++i) {
    cloud_.add_event("c1", pulled("e" + std::to_string(10000 + i), task_uuid("rt"), i + 1, i + 1,
                                  R"({"type":"title_changed","title":"v)" + std::to_string(i) + R"("})"));
  }
  ASSERT_TRUE(cycle(project_));
  EXPECT_EQ(cloud_.requests("GET /projects/c1/events/pull").size(), 2u);
  EXPECT_EQ(load(project_, task_uuid("rt")).title, "v1000");

  cloud_.clear_requests();
  cloud_.fail("GET /projects/c1/events/pull", 200, R"({"events":[],"hasMore":true})");
  ASSERT_TRUE(cycle(project_));
  EXPECT_EQ(cloud_.requests("GET /projects/c1/events/pull").size(), 1u);
}

// What is stored is what the payload's fields read, written as this program writes
// them: a member that no field reads, and the text's own spacing and order, are not.
TEST_F(SyncCycleTest, APulledPayloadIsStoredAsItsFieldsReadWrittenAnew) {
  const std::string text =
      R"({"title":"remote", "number":1,"padding":")" + std::string(1'000, 'p') + R"(","parentId":null,"type":"task_created"})";
  cloud_.add_event("c1", pulled("e1", task_uuid("rt"), 1, 100, text));
  ASSERT_TRUE(cycle(project_));
  ProjectStore store = project_store(project_);
  auto stored = store.database().prepare("SELECT payload, type FROM events WHERE id = 'e1'");
  ASSERT_TRUE(stored && *stored->step());
  EXPECT_EQ(*stored->column_text(0), created("remote"));
  EXPECT_EQ(*stored->column_text(1), "task_created");
  EXPECT_EQ(load(project_, task_uuid("rt")).title, "remote");
}

// The second page holds an event of a task whose stored log no longer reads: its
// import fails whole, while the first page stays imported behind the saved cursor.
TEST_F(SyncCycleTest, APageThatFailsToImportLeavesTheCursorAtThePageBefore) {
  const std::string local = create_task(project_, "local");
  ASSERT_TRUE(cycle(project_));  // pushed, so that the damage below is behind the push cursor
  ASSERT_TRUE(project_store(project_).database().exec("UPDATE events SET payload = 'damaged' WHERE task_id = '" +
                                                      local + "'"));
  const std::int64_t base = now_millis() + 60'000;
  cloud_.add_event("c1", pulled("p1-0000", task_uuid("rt"), 1, base, created("remote")));
  for (int i = 1; i < 1000; ++i) {
    cloud_.add_event("c1", pulled("p1-" + std::to_string(1000 + i), task_uuid("rt"), i + 1, base + i,
                                  R"({"type":"title_changed","title":"v)" + std::to_string(i) + R"("})"));
  }
  cloud_.add_event("c1", pulled("p2-a", local, 2, base + 1000, R"({"type":"title_changed","title":"late"})"));
  cloud_.add_event("c1", pulled("p2-b", task_uuid("rt2"), 1, base + 1001, created("second page")));

  const SyncCycleResult failed = cycle(project_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SyncCycleError::Kind::Permanent);
  EXPECT_EQ(registry().read_pull_cursor(project_), (SyncCursor{base + 999, 0, "elsewhere", "p1-1999"}));
  EXPECT_EQ(load(project_, task_uuid("rt")).title, "v999");
  ProjectStore store = project_store(project_);
  EXPECT_TRUE(load_task_events(store, task_uuid("rt2"))->empty());
  auto local_events = store.database().prepare("SELECT COUNT(*) FROM events WHERE task_id = ?1");
  ASSERT_TRUE(local_events && local_events->bind_all(local) && *local_events->step());
  EXPECT_EQ(*local_events->column_int64(0), 1);
  EXPECT_FALSE(store.database().in_transaction());
}

TEST_F(SyncCycleTest, ProvisionalNumbersBecomeTheServersPermanentOnes) {
  const std::string task = create_task(project_, "linked", true);
  ASSERT_TRUE(load(project_, task).number_pending);
  auto emitter = std::make_shared<RecordingEmitter>();
  ASSERT_TRUE(cycle(project_, AppHandle(emitter)));

  const Task numbered = load(project_, task);
  EXPECT_EQ(numbered.number, 40);
  EXPECT_FALSE(numbered.number_pending);
  ProjectStore store = project_store(project_);
  const auto events = load_task_events(store, task);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->back().actor, Actor::system());
  EXPECT_EQ(events->back().payload, EventPayload(NumberAssigned{40}));
  EXPECT_EQ(emitter->sent().back().second["taskId"], task);
  EXPECT_EQ(nlohmann::json::parse(cloud_.requests("POST /projects/c1/numbers/allocate").at(0).body),
            (nlohmann::json{{"taskId", task}, {"pendingNumber", 1}}));

  // Nothing pending any more; the number_assigned event goes out with the next push.
  cloud_.clear_requests();
  ASSERT_TRUE(cycle(project_));
  EXPECT_TRUE(cloud_.requests("POST /projects/c1/numbers/allocate").empty());
  EXPECT_EQ(pushed_in(cloud_.requests("POST /projects/c1/events/push").at(0)), 1u);
}

TEST_F(SyncCycleTest, AnAllocationNamingAnotherTaskStillNumbersThePendingTask) {
  const std::string task = create_task(project_, "linked", true);
  cloud_.fail("POST /projects/c1/numbers/allocate", 200, R"({"taskId":"someone-else","permanentNumber":77})");
  ASSERT_TRUE(cycle(project_));
  EXPECT_EQ(load(project_, task).number, 77);
}

// A number the task could not carry (past what the page holds exactly, or none at
// all) is refused for that task, which keeps waiting for its number.
TEST_F(SyncCycleTest, AnAllocatedNumberOutOfRangeIsRefusedAndTheTaskWaits) {
  const std::string task = create_task(project_, "linked", true);
  for (const std::string number : {"9223372036854775807", "0", "-4"}) {
    cloud_.fail("POST /projects/c1/numbers/allocate", 200, R"({"taskId":"x","permanentNumber":)" + number + "}");
    const SyncCycleResult refused = cycle(project_);
    ASSERT_FALSE(refused) << number;
    EXPECT_EQ(refused.error(), SyncCycleError::permanent("allocate_number failed: the number for task " + task +
                                                         " is refused: unreadable reply: error decoding response body: "
                                                         "permanent number is outside its range of 1 to "
                                                         "9007199254740991"))
        << number;
    EXPECT_TRUE(load(project_, task).number_pending) << number;
  }
  cloud_.heal("POST /projects/c1/numbers/allocate");
  ASSERT_TRUE(cycle(project_));
  EXPECT_FALSE(load(project_, task).number_pending);
}

TEST_F(SyncCycleTest, AFailedRequestEndsTheCycleWhereItHappens) {
  create_task(project_, "one", true);
  cloud_.fail("POST /projects/c1/events/push", 503, "busy");
  EXPECT_EQ(cycle(project_), std::unexpected(SyncCycleError::transient()));
  EXPECT_TRUE(registry().read_push_cursor(project_)->is_zero());
  EXPECT_TRUE(cloud_.requests("GET /projects/c1/events/pull").empty());
  EXPECT_TRUE(cloud_.requests("POST /projects/c1/numbers/allocate").empty());

  cloud_.heal("POST /projects/c1/events/push");
  cloud_.fail("GET /projects/c1/events/pull", 401, "expired");
  EXPECT_EQ(cycle(project_),
            std::unexpected(SyncCycleError::permanent("pull failed: server returned 401: expired")));
  EXPECT_FALSE(registry().read_push_cursor(project_)->is_zero());  // the push got through
  EXPECT_TRUE(cloud_.requests("POST /projects/c1/numbers/allocate").empty());

  cloud_.heal("GET /projects/c1/events/pull");
  cloud_.fail("POST /projects/c1/numbers/allocate", 500, "oops");
  EXPECT_EQ(cycle(project_),
            std::unexpected(SyncCycleError::permanent("allocate_number failed: server returned 500: oops")));
}

TEST_F(SyncCycleTest, ASuccessfulCycleRecordsItsTime) {
  const auto at = cycle(project_);
  ASSERT_TRUE(at);
  Registry reg = registry();
  auto statement = reg.database().prepare("SELECT last_synced_at FROM sync_cursors WHERE project_id = ?1");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(statement->bind_all(project_));
  ASSERT_TRUE(statement->step().value_or(false));
  EXPECT_EQ(statement->column_int64(0).value_or(-1), *at);
}

TEST_F(SyncCycleTest, TwoInstallationsConvergeThroughTheServer) {
  // A second local project linked to the same cloud project is a second installation:
  // its store has a replica id of its own.
  const std::string other = add_project("Board copy", "BRDB");
  link(other, "c1");
  const std::string from_a = create_task(project_, "made here", true, 1000);
  ASSERT_TRUE(cycle(project_));
  const std::string from_b = create_task(other, "made there", true, 2000);
  ASSERT_TRUE(cycle(other));
  // Each number_assigned leaves with its installation's next cycle.
  ASSERT_TRUE(cycle(project_));
  ASSERT_TRUE(cycle(other));
  {
    ProjectStore a = project_store(project_);
    ASSERT_TRUE(append_event(a, from_b, Actor::user(), TitleChanged{"renamed here"}, now_millis()));
  }
  ASSERT_TRUE(cycle(project_));
  ASSERT_TRUE(cycle(other));

  for (const std::string& task : {from_a, from_b}) {
    const Task a = load(project_, task);
    const Task b = load(other, task);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.number, b.number);
    EXPECT_FALSE(a.number_pending);
    EXPECT_FALSE(b.number_pending);
  }
  EXPECT_EQ(load(other, from_b).title, "renamed here");
  EXPECT_NE(load(project_, from_a).number, load(project_, from_b).number);
  ProjectStore a = project_store(project_);
  ProjectStore b = project_store(other);
  EXPECT_EQ(events_after_cursor(a, {}, 1000), events_after_cursor(b, {}, 1000));
  EXPECT_EQ(cloud_.events("c1").size(), 5u);  // two creations, two numbers, one rename, no copies
}

TEST_F(SyncCycleTest, AnEditPushedLateWithAnOlderStampArrivesAtTheNextFullWalk) {
  // This installation edits while offline; the other one edits later and syncs, so
  // its pull cursor passes the time of the offline edit.
  const std::string other = add_project("Board copy", "BRDB");
  link(other, "c1");
  const std::string offline_task = create_task(project_, "made offline", false, 1000);
  create_task(other, "made online", false, 2000);
  ASSERT_TRUE(cycle(other));
  const SyncCursor before = *registry().read_pull_cursor(other);
  ASSERT_TRUE(cycle(project_));  // back online: the offline edit is pushed

  auto emitter = std::make_shared<RecordingEmitter>();
  ASSERT_TRUE(cycle(other, AppHandle(emitter)));
  ProjectStore store = project_store(other);
  EXPECT_FALSE(load_task(store, offline_task)) << "behind the cursor";
  EXPECT_TRUE(emitter->sent().empty());

  cloud_.clear_requests();
  ASSERT_TRUE(full_walk(other, AppHandle(emitter)));
  EXPECT_EQ(cloud_.requests("GET /projects/c1/events/pull").at(0).raw_query, "limit=1000");
  EXPECT_EQ(load(other, offline_task).title, "made offline");
  const auto sent = emitter->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, (nlohmann::json{{"projectId", other}, {"taskIds", {offline_task}}}));
  // The walk ended where the cursor already stood: it never moves back.
  EXPECT_EQ(registry().read_pull_cursor(other), before);
}

TEST_F(SyncCycleTest, AFullWalkOverTenThousandKnownEventsImportsAndAnnouncesNothing) {
  for (int task = 0; task < 1000; ++task) {
    const std::string task_id = task_uuid("t" + std::to_string(task));
    for (int seq = 1; seq <= 10; ++seq) {
      const std::int64_t wall = 1000 + task * 10 + seq;
      cloud_.add_event("c1", pulled(task_id + "-" + std::to_string(seq), task_id, seq, wall,
                                    seq == 1 ? created("t", task + 1)
                                             : R"({"type":"title_changed","title":"v)" + std::to_string(seq) + R"("})"));
    }
  }
  ASSERT_TRUE(cycle(project_));
  ASSERT_TRUE(cycle(project_));  // sends the imported events back, as every cycle does
  const SyncCursor cursor = *registry().read_pull_cursor(project_);

  cloud_.clear_requests();
  auto emitter = std::make_shared<RecordingEmitter>();
  ASSERT_TRUE(full_walk(project_, AppHandle(emitter)));
  EXPECT_EQ(cloud_.requests("GET /projects/c1/events/pull").size(), 10u);
  EXPECT_TRUE(cloud_.requests("POST /projects/c1/events/push").empty());
  EXPECT_TRUE(emitter->sent().empty());
  EXPECT_EQ(registry().read_pull_cursor(project_), cursor);
  ProjectStore store = project_store(project_);
  EXPECT_EQ(events_after_cursor(store, {}, 20'000)->size(), 10'000u);
}

// Writes of the user's that come while the pull imports go in after one step of it:
// the first lets the import roll back or commit its transaction, and those after it
// find transactions of kImportBusyTransactionEvents at most. Everything arrives all
// the same.
TEST_F(SyncCycleTest, WritesWhileThePullImportsWaitForOneStepOfIt) {
  constexpr int kPages = 20;
  for (int i = 0; i < kPages * static_cast<int>(kPullPageSize); ++i) {
    const std::string task_id = task_uuid("task-" + std::to_string(i / 4));
    cloud_.add_event("c1", pulled("e" + std::to_string(100000 + i), task_id, i % 4 + 1, 1000 + i,
                                  i % 4 == 0 ? created("t", i / 4 + 1)
                                             : R"({"type":"title_changed","title":"v)" + std::to_string(i % 4) + R"("})"));
  }
  std::atomic<bool> pulling{true};
  std::vector<std::int64_t> pulled_seen;  // the pulled events each write saw stored
  std::string failure;
  std::thread writes([&] {
    // From the second run of pages on, while the first is imported: mostly once its
    // transaction is past kImportBusyTransactionEvents, which is then rolled back.
    while (pulling && cloud_.requests("GET /projects/c1/events/pull").size() <= kPullPagesPerRun) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ProjectStore store = project_store(project_);
    while (pulling) {
      auto transaction = Transaction::begin(store.database());
      if (!transaction) return void(failure = transaction.error().message());
      {
        Statement count = *store.database().prepare("SELECT COUNT(*) FROM events WHERE replica_id = 'elsewhere'");
        if (!*count.step()) return void(failure = "no count");
        pulled_seen.push_back(*count.column_int64(0));
      }
      if (auto committed = transaction->commit(); !committed) return void(failure = committed.error().message());
    }
  });
  const SyncCycleResult pulled_all = cycle(project_);
  pulling = false;
  writes.join();
  ASSERT_TRUE(pulled_all);
  ASSERT_EQ(failure, "");
  std::int64_t most_between = 0;
  int during = 0;
  for (std::size_t i = 1; i < pulled_seen.size(); ++i) {
    most_between = std::max(most_between, pulled_seen[i] - pulled_seen[i - 1]);
    if (pulled_seen[i] > 0 && pulled_seen[i] < kPages * kPullPageSize) ++during;
  }
  EXPECT_GE(during, kPages / 2) << "the writes went in while the pull imported";
  EXPECT_LE(most_between, static_cast<std::int64_t>(kImportBusyTransactionEvents));
  ProjectStore store = project_store(project_);
  EXPECT_EQ(events_after_cursor(store, {}, 30'000)->size(), static_cast<std::size_t>(kPages * kPullPageSize));
  EXPECT_EQ(load(project_, task_uuid("task-0")).title, "v3");
  EXPECT_EQ(load(project_, task_uuid("task-" + std::to_string(kPages * kPullPageSize / 4 - 1))).title, "v3");
  EXPECT_EQ(registry().read_pull_cursor(project_)->event_id, "e" + std::to_string(100000 + kPages * kPullPageSize - 1));
}

}  // namespace
}  // namespace corvanite
