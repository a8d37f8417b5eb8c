// The manager and its engines with real threads against the fake server: status as
// the page reads it, one engine per project, wakes that cut the rest short, stops
// that end a thread after its cycle, and the start-up scan of the registry.
#include "sync/sync_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "sync/sync_fixture.h"
#include "util/clock.h"

namespace corvanite {
namespace {

using testing::eventually;
using testing::FakeCloudServer;

// These tests run engine threads of a SyncManager against the fake server and watch them from
// outside, through the status, the requests the server recorded and the rows in the project store.
// Each test arranges server replies first, then starts or wakes an engine, then polls with
// eventually until the effect shows, because nothing here runs a cycle on the test's own thread.
// The ten-minute interval leaves explicit wakes as the only cause of further cycles, so request
// counts can be compared exactly. Handles go into kept_ as engines start, since the manager
// forgets an engine once it is replaced or stopped.
class SyncManagerTest : public testing::SyncTest {
 protected:
  void SetUp() override {
    cloud_.add_project("c1", "Board", "BRD");
    project_ = add_project("Board", "BRD");
    // Long enough that only wakes start further cycles within a test.
    manager_.timing.interval = std::chrono::minutes(10);
  }
  // The manager's map holds just the current engines, so kept_ is passed along to have replaced
  // and stopped ones awaited too. A handle found in both is waited for twice, which does no harm.
  // This runs before the fixture's members are destroyed, so no thread outlives the data directory
  // or the server.
  void TearDown() override { testing::stop_engines_and_wait(manager_, kept_); }

  // Every project started here uses cloud project "c1", even a second local one. The handle is
  // fetched right after the start, and at() throws if the manager did not register an engine under
  // this id.
  void start(const std::string& project_id, const std::string& token = FakeCloudServer::kToken) {
    start_project_sync(manager_, project_id, "c1", cloud_.url(), token);
    kept_.push_back(manager_.engines->lock()->at(project_id));
  }
  nlohmann::json status(const std::string& project_id) { return get_sync_status(manager_, project_id); }
  std::size_t pulls() { return cloud_.requests("GET /projects/c1/events/pull").size(); }

  SyncManager manager_;
  std::vector<SyncEngineHandle> kept_;  // every engine started, to be awaited at the end
  std::string project_;
};

TEST_F(SyncManagerTest, StatusFollowsTheCyclesOfTheEngine) {
  EXPECT_EQ(status(project_).dump(), R"({"status":"disabled"})");
  EXPECT_EQ(status("no-such-project").dump(), R"({"status":"disabled"})");

  // Syncing until the first cycle ends: the pull is held back meanwhile.
  cloud_.slow("GET /projects/c1/events/pull", std::chrono::milliseconds(300));
  // The delay and the failure apply to the same pull: it is held for 300 ms, leaving time to
  // observe "syncing", and then answers 503, which counts as transient and shows as "offline".
  cloud_.fail("GET /projects/c1/events/pull", 503);
  // Taken before the engine starts, so it is a lower bound for the sync time checked at the end.
  const std::int64_t before = now_millis();
  start(project_);
  EXPECT_EQ(status(project_).dump(), R"({"status":"syncing"})");
  ASSERT_TRUE(eventually([&] { return status(project_) == R"({"status":"offline"})"_json; }));

  // A 403 is permanent, so the status becomes "error" and carries the server's text. The engine is
  // resting by now and would not notice the new reply for ten minutes without the wake that
  // follows.
  cloud_.fail("GET /projects/c1/events/pull", 403, "forbidden");
  force_sync(manager_, project_);
  ASSERT_TRUE(eventually([&] { return status(project_)["status"] == "error"; }));
  EXPECT_EQ(to_json_text(get_sync_status(manager_, project_)),
            R"({"status":"error","message":"pull failed: server returned 403: forbidden"})");

  cloud_.heal("GET /projects/c1/events/pull");
  // Wakes the engine just as force_sync does, and the successful cycle clears the earlier error.
  notify_local_change(manager_, project_);
  ASSERT_TRUE(eventually([&] { return status(project_)["status"] == "synced"; }));
  const SyncStatus synced = get_sync_status(manager_, project_);
  EXPECT_GE(synced.last_synced_at, before);
  EXPECT_EQ(to_json_text(synced), R"({"status":"synced","lastSyncedAt":)" + std::to_string(synced.last_synced_at) + "}");
}

TEST_F(SyncManagerTest, WakesDuringACycleCauseExactlyOneMoreCycle) {
  start(project_);
  ASSERT_TRUE(eventually([&] { return status(project_)["status"] == "synced"; }));
  ASSERT_EQ(pulls(), 1u);

  // Hold the next cycle in its pull, wake three times meanwhile.
  cloud_.slow("GET /projects/c1/events/pull", std::chrono::milliseconds(300));
  force_sync(manager_, project_);
  // Waiting for the second pull to reach the server makes sure the wakes below fall inside a
  // running cycle. Sent earlier, they could merge with the wake that started it.
  ASSERT_TRUE(eventually([&] { return pulls() == 2; }));
  for (int i = 0; i < 3; ++i) force_sync(manager_, project_);
  ASSERT_TRUE(eventually([&] { return pulls() == 3; }));
  // Outlasts the 300 ms the third pull may be held, so a surplus fourth cycle would have time to
  // show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(pulls(), 3u);
}

TEST_F(SyncManagerTest, StartingAgainReplacesTheEngineAndStoppingEndsItAfterItsCycle) {
  start(project_);
  // Copied now because the next start appends another handle and back() would then name the new
  // engine.
  const SyncEngineHandle first = kept_.back();
  start(project_);
  EXPECT_EQ(manager_.engines->lock()->size(), 1u);
  EXPECT_TRUE(first.signals->stop_requested());
  EXPECT_TRUE(first.signals->wait_finished(std::chrono::seconds(5)));

  stop_project_sync(manager_, project_);
  // The status turns to "disabled" as soon as the engine leaves the map, while its thread may
  // still be finishing a cycle. The thread's end is therefore awaited separately.
  EXPECT_EQ(status(project_).dump(), R"({"status":"disabled"})");
  EXPECT_TRUE(kept_.back().signals->wait_finished(std::chrono::seconds(5)));

  // Neither call needs an engine.
  stop_project_sync(manager_, project_);
  force_sync(manager_, project_);
}

TEST_F(SyncManagerTest, StartUpStartsLinkedProjectsWithATokenOnly) {
  const std::string archived = add_project("Old", "OLD");
  const std::string without_token = add_project("No token", "NOTK");
  const std::string empty_url = add_project("No url", "NOURL");
  const std::string unlinked = add_project("Local", "LOCAL");
  link(project_, "c1");
  link(archived, "c1");
  // Archiving does not exclude a project from the scan: this one is expected among the started.
  ASSERT_TRUE(registry().mark_project_archived(archived));
  {
    Registry reg = registry();
    // Written with plain SQL because the link helper always stores a token along with the link,
    // and this project must have a link and no token.
    ASSERT_TRUE(reg.database().execute("UPDATE projects SET cloud_project_id = 'c1', cloud_server_url = ?2 WHERE id = ?1",
                                       without_token, cloud_.url()));
    ASSERT_TRUE(reg.save_cloud_link(empty_url, "c1", "", FakeCloudServer::kToken));
  }
  link(unlinked, "c1", "");  // an empty token counts as none

  start_all_engines(manager_);
  // These engines did not go through start(), so their handles must be saved before
  // stop_all_engines empties the map, or the teardown would not wait for them.
  for (const auto& [id, handle] : *manager_.engines->lock()) kept_.push_back(handle);
  std::vector<std::string> started;
  for (const auto& [id, handle] : *manager_.engines->lock()) started.push_back(id);
  std::sort(started.begin(), started.end());
  std::vector<std::string> expected = {project_, archived};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(started, expected);

  stop_all_engines(manager_);
  EXPECT_TRUE(manager_.engines->lock()->empty());
  EXPECT_EQ(status(project_).dump(), R"({"status":"disabled"})");
}

TEST_F(SyncManagerTest, EnginesStartedBeforeTheHandleSendNothingAndLaterOnesDo) {
  const auto remote = [](const std::string& id, std::int64_t seq, const std::string& payload) {
    return nlohmann::json{{"id", id},          {"taskId", testing::task_uuid("rt")},{"seq", seq},
                          {"hlcWall", seq},    {"hlcCounter", 0},       {"replicaId", "r"},
                          {"actorKind", "user"}, {"actorId", nullptr},  {"eventType", "x"},
                          {"payload", payload}, {"timestamp", seq}};
  };
  cloud_.add_event("c1", remote("e1", 1, R"({"type":"task_created","number":1,"title":"r1","parentId":null})"));
  start(project_);
  ASSERT_TRUE(eventually([&] { return status(project_)["status"] == "synced"; }));

  struct Counting final : EventEmitter {
    // Atomic because emit runs on an engine's thread while the test reads the count from its own.
    std::atomic<int> sent{0};
    void emit(std::string_view, nlohmann::json) override { ++sent; }
  };
  auto emitter = std::make_shared<Counting>();
  set_app_handle(manager_, AppHandle(emitter));
  cloud_.add_event("c1", remote("e2", 2, R"({"type":"title_changed","title":"r2"})"));
  force_sync(manager_, project_);  // the running engine keeps the empty handle it got
  // Polls the stored title rather than the status, which may still say "synced" from the first
  // cycle.
  ASSERT_TRUE(eventually([&] { return load(project_, testing::task_uuid("rt")).title == "r2"; }));
  EXPECT_EQ(emitter->sent.load(), 0);

  const std::string other = add_project("Second", "SEC");
  start(other);
  ASSERT_TRUE(eventually([&] { return status(other)["status"] == "synced"; }));
  EXPECT_EQ(emitter->sent.load(), 1);  // "rt", once, for the import of both events
}

TEST_F(SyncManagerTest, EngineStartSeedsTheServerAndAFailedSeedOnlyWarns) {
  link(project_, "c1");
  create_task(project_, "one");
  create_task(project_, "two");
  start(project_);
  ASSERT_TRUE(eventually([&] { return status(project_)["status"] == "synced"; }));
  ASSERT_EQ(cloud_.requests("POST /projects/c1/seed-number").size(), 1u);
  // Unlinked tasks take their numbers locally, 1 and 2 here, so the highest one is what the server
  // is seeded with.
  EXPECT_EQ(cloud_.requests("POST /projects/c1/seed-number")[0].body, R"({"seedMaxNumber":2})");

  cloud_.fail("POST /projects/c1/seed-number", 500, "nope");
  ::testing::internal::CaptureStderr();
  start(project_);
  ASSERT_TRUE(eventually([&] { return status(project_)["status"] == "synced"; }));
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(warnings.find("seed_project_number on engine start failed (best-effort): server returned 500: nope\n"),
            std::string::npos)
      << warnings;
  EXPECT_EQ(warnings.find(FakeCloudServer::kToken), std::string::npos);
}

TEST_F(SyncManagerTest, AnEngineWalksTheWholeListAtStartAndAgainAfterTheWalkInterval) {
  // Tells the two kinds of pull apart: a walk starts from the zero cursor, which is left out of
  // the query, while an ordinary cycle sends afterHlcWall.
  const auto pulls_after_cursor = [&] {
    std::size_t count = 0;
    for (const auto& request : cloud_.requests("GET /projects/c1/events/pull")) {
      count += request.query.contains("afterHlcWall") ? 1 : 0;
    }
    return count;
  };
  const auto has_task = [&](const std::string& task_id) {
    ProjectStore store = project_store(project_);
    return load_task(store, testing::task_uuid(task_id)).has_value();
  };
  // Another installation pushes, late, an edit stamped before what was pulled.
  const auto pushed_late = [&](const std::string& task_id, std::int64_t wall) {
    cloud_.add_event("c1", testing::pulled("e-" + task_id, testing::task_uuid(task_id), 1, wall,
                                           testing::created(task_id)));
  };
  manager_.timing.full_walk_interval = std::chrono::seconds(1);
  // Wall time 5000 moves the cursor past the later events at 1000 and 2000, so an ordinary pull
  // cannot return them.
  cloud_.add_event("c1", testing::pulled("e-new", testing::task_uuid("new"), 1, 5000, testing::created("newest")));
  start(project_);
  ASSERT_TRUE(eventually([&] { return has_task("new"); }));

  // Between walks a cycle asks only for what follows the cursor.
  pushed_late("late1", 1000);
  force_sync(manager_, project_);
  ASSERT_TRUE(eventually([&] { return pulls_after_cursor() == 1; }));
  EXPECT_FALSE(has_task("late1"));
  // A new engine walks at once.
  start(project_);
  ASSERT_TRUE(eventually([&] { return has_task("late1"); }));

  pushed_late("late2", 2000);
  force_sync(manager_, project_);
  ASSERT_TRUE(eventually([&] { return pulls_after_cursor() == 2; }));
  EXPECT_FALSE(has_task("late2"));
  // Once the interval has passed, the next cycle walks again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  force_sync(manager_, project_);
  ASSERT_TRUE(eventually([&] { return has_task("late2"); }));
  // Still 2, which shows that "late2" came through a pull without a cursor and not through a third
  // ordinary one.
  EXPECT_EQ(pulls_after_cursor(), 2u);
}

}  // namespace
}  // namespace corvanite
