// The small interfaces start-up and the commands use: the sync manager (status, wake,
// stop), the session map's stop at exit, the MCP permission flag and clock, and the
// event channels with their payloads.
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "agent/session_map.h"
#include "app_test_support.h"
#include "mcp/mcp_server_interface.h"
#include "model/page_events.h"
#include "sync/sync_manager.h"
#include "util/event_emitter.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(SyncStatusJson, EachVariantHasItsForm) {
  EXPECT_EQ(json(SyncStatus::synced(1700000000123)), json({{"status", "synced"}, {"lastSyncedAt", 1700000000123}}));
  EXPECT_EQ(json(SyncStatus::syncing()), json({{"status", "syncing"}}));
  EXPECT_EQ(json(SyncStatus::offline()), json({{"status", "offline"}}));
  EXPECT_EQ(json(SyncStatus::error("cloud project gone")), json({{"status", "error"}, {"message", "cloud project gone"}}));
  EXPECT_EQ(json(SyncStatus::disabled()), json({{"status", "disabled"}}));
}

class SyncManagerTest : public ::testing::Test {
 protected:
  SyncEngineHandle add_engine(const std::string& project_id) {
    SyncEngineHandle handle{std::make_shared<Guarded<SyncEngine>>(), std::make_shared<SyncEngineSignals>()};
    manager_.engines->lock()->emplace(project_id, handle);
    return handle;
  }
  SyncManager manager_;
};

TEST_F(SyncManagerTest, StatusIsTheEnginesOwnOrDisabled) {
  const auto engine = add_engine("linked");
  EXPECT_EQ(get_sync_status(manager_, "linked"), SyncStatus::syncing());
  engine.engine->lock()->status = SyncStatus::synced(42);
  EXPECT_EQ(get_sync_status(manager_, "linked"), SyncStatus::synced(42));
  EXPECT_EQ(get_sync_status(manager_, "Linked"), SyncStatus::disabled());
  EXPECT_EQ(get_sync_status(manager_, "not-a-project"), SyncStatus::disabled());
}

TEST_F(SyncManagerTest, AWakeIsKeptOnceAndEndsTheNextWaitAtOnce) {
  const auto engine = add_engine("linked");
  notify_local_change(manager_, "linked");
  force_sync(manager_, "linked");
  force_sync(manager_, "other");  // no engine: nothing happens

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine.signals->wait_for(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(engine.signals->wait_for(20ms)) << "two wakes while busy are kept as one";
}

TEST_F(SyncManagerTest, StoppingEmptiesTheMapAndEndsAWaitInProgress) {
  const auto engine = add_engine("linked");
  std::thread waiter([&] { EXPECT_TRUE(engine.signals->wait_for(10s)); });
  std::this_thread::sleep_for(20ms);
  stop_all_engines(manager_);
  waiter.join();
  EXPECT_TRUE(manager_.engines->lock()->empty());
  EXPECT_EQ(get_sync_status(manager_, "linked"), SyncStatus::disabled());
}

TEST(SessionMap, StopAllKillsEverySessionAndReportsWhatItStopped) {
  SessionMap sessions;
  auto kills = std::make_shared<std::atomic<int>>(0);
  sessions.lock()->emplace("task-1", std::make_unique<testing_support::CountingSession>("s1", kills));
  sessions.lock()->emplace("task-2", std::make_unique<testing_support::CountingSession>("s2", kills));
  auto stopped = stop_all_sessions(sessions);
  std::sort(stopped.begin(), stopped.end(), [](auto& a, auto& b) { return a.task_id < b.task_id; });
  EXPECT_EQ(stopped, (std::vector<StoppedSession>{{"task-1", "s1"}, {"task-2", "s2"}}));
  EXPECT_EQ(*kills, 2);
  EXPECT_TRUE(sessions.lock()->empty());
  EXPECT_TRUE(stop_all_sessions(sessions).empty());
}

TEST(McpServerInterface, PermissionFlagIsFalseUnlessTheServerHoldsTrue) {
  auto state = new_mcp_server_state();
  EXPECT_FALSE(is_waiting_for_permission(*state, "t"));
  state->permission_waiting.lock()->emplace("t", true);
  state->permission_waiting.lock()->emplace("u", false);
  EXPECT_TRUE(is_waiting_for_permission(*state, "t"));
  EXPECT_FALSE(is_waiting_for_permission(*state, "u"));
  EXPECT_FALSE(state->port.with([](auto& port) { return port.has_value(); }));
}

TEST(McpServerInterface, NowMillisIsTheWallClockInMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const auto now = now_millis();
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 5000);
}

class RecordingEmitter : public EventEmitter {
 public:
  void emit(std::string_view event, json payload) override { events.push_back({std::string(event), payload}); }
  std::vector<std::pair<std::string, json>> events;
};

TEST(EventChannels, EachHelperSendsItsChannelWithItsPayload) {
  auto emitter = std::make_shared<RecordingEmitter>();
  const AppHandle app(emitter);
  emit_task_updated(app, "p", "t");
  emit_session_output(app, "t", "out");
  emit_session_exit(app, "t", "process exited");
  emit_session_headless_done(app, "t", "ai_review", {});
  emit_session_headless_done(app, "t", "ask_question", {.success = false, .error = "API Error: 400", .exit_code = 1});
  emit_session_permission_state(app, "p", "t", true);
  emit_session_should_stop(app, "p", "t");
  emit_tool_approval_request(app, "p", "t", "t:1", "Bash", {{"command", "ls"}}, "/w", "Bash(ls:*)");
  emit_tool_approval_request(app, "p", "t", "t:2", "Bash", {{"command", " "}}, "/w", std::nullopt);
  emit_tool_approval_resolved(app, "p", "t", "t:1");
  emit_planning_output(app, "t", "plan");
  emit_planning_done(app, "t", {.success = true, .error = {}, .exit_code = 0});
  emit_planning_done(app, "t", {.success = false, .error = "could not run the agent: gone", .exit_code = std::nullopt});
  emit_git_progress(app, "t", "fetching", "api", "Fetching latest changes for api…");

  const std::vector<std::pair<std::string, json>> expected = {
      {"task://updated", {{"projectId", "p"}, {"taskId", "t"}}},
      {"session://output", {{"taskId", "t"}, {"data", "out"}}},
      {"session://exit", {{"taskId", "t"}, {"reason", "process exited"}}},
      {"session://headless-done",
       {{"taskId", "t"}, {"kind", "ai_review"}, {"success", true}, {"error", nullptr}, {"exitCode", nullptr}}},
      {"session://headless-done",
       {{"taskId", "t"}, {"kind", "ask_question"}, {"success", false}, {"error", "API Error: 400"}, {"exitCode", 1}}},
      {"session://permission-state", {{"projectId", "p"}, {"taskId", "t"}, {"waiting", true}}},
      {"session://should-stop", {{"projectId", "p"}, {"taskId", "t"}}},
      {"tool://approval-request",
       {{"projectId", "p"}, {"taskId", "t"}, {"requestId", "t:1"}, {"toolName", "Bash"},
        {"toolInput", {{"command", "ls"}}}, {"cwd", "/w"}, {"alwaysAllowRule", "Bash(ls:*)"},
        {"wholeInputBytes", nullptr}}},
      {"tool://approval-request",
       {{"projectId", "p"}, {"taskId", "t"}, {"requestId", "t:2"}, {"toolName", "Bash"},
        {"toolInput", {{"command", " "}}}, {"cwd", "/w"}, {"alwaysAllowRule", nullptr}, {"wholeInputBytes", nullptr}}},
      {"tool://approval-resolved", {{"projectId", "p"}, {"taskId", "t"}, {"requestId", "t:1"}}},
      {"planning://output", {{"taskId", "t"}, {"data", "plan"}}},
      {"planning://done", {{"taskId", "t"}, {"success", true}, {"error", nullptr}, {"exitCode", 0}}},
      {"planning://done",
       {{"taskId", "t"}, {"success", false}, {"error", "could not run the agent: gone"}, {"exitCode", nullptr}}},
      {"git://progress",
       {{"taskId", "t"}, {"phase", "fetching"}, {"repo", "api"}, {"message", "Fetching latest changes for api…"}}},
  };
  EXPECT_EQ(emitter->events, expected);

  const AppHandle nobody;  // a handle without an emitter sends nothing and does not fail
  emit_planning_done(nobody, "t", {});
}

}  // namespace
}  // namespace corvanite
