// Start-up and shutdown of the back end as a host drives it: the setup hook and its
// warning line, the command table of this build, the exit handler, and the fatal exit.
#include <atomic>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app_test_support.h"
#include "model/page_events.h"
#include "support/held_data_dir.h"

namespace corvanite {
namespace {

using nlohmann::json;
using testing_support::call;
using testing_support::CountingSession;
using testing_support::RecordingHost;

TEST(AppSetup, AFailingMcpServerWritesOneWarningLineAndCommandsStillWork) {
  StartupServices services;
  services.start_mcp = [](std::shared_ptr<McpServerState>, AppHandle) -> Result<void> {
    return std::unexpected(Error::io("Address already in use"));
  };
  CorvaniteApp app(testing::hold_data_dir(), make_command_table(), services);
  RecordingHost host;

  ::testing::internal::CaptureStderr();
  app.setup(host);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: MCP server failed to start: io error: Address already in use\n");
  EXPECT_EQ(call(app, "get_sync_status", {{"projectId", "p"}}).value, json({{"status", "disabled"}}));
}

TEST(AppSetup, HandsTheStateAndOneEventChannelToTheServicesAndWritesNothing) {
  std::shared_ptr<McpServerState> given_to_mcp;
  AppHandle mcp_handle;
  StartupServices services;
  services.start_mcp = [&](std::shared_ptr<McpServerState> state, AppHandle app) -> Result<void> {
    given_to_mcp = std::move(state);
    mcp_handle = std::move(app);
    return {};
  };
  CorvaniteApp app(testing::hold_data_dir(), make_command_table(), services);
  RecordingHost host;

  ::testing::internal::CaptureStderr();
  app.setup(host);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(given_to_mcp, app.state()->mcp);

  emit_task_updated(mcp_handle, "p", "t1");
  emit_task_updated(*app.state()->sync.app_handle->lock(), "p", "t2");
  const auto events = host.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, json({{"projectId", "p"}, {"taskId", "t1"}}));
  EXPECT_EQ(events[1].payload, json({{"projectId", "p"}, {"taskId", "t2"}}));
}

TEST(AppSetup, TheDefaultStartUpWritesNothingAndStartsNoEngine) {
  auto app = create_app(testing::hold_data_dir());
  RecordingHost host;
  ::testing::internal::CaptureStderr();
  app->setup(host);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(static_cast<CorvaniteApp&>(*app).state()->sync.engines->lock()->empty());
}

TEST(AppCommands, EveryCommandOfThisBuildAnswersTruthfully) {
  auto app = create_app(testing::hold_data_dir());
  EXPECT_EQ(call(*app, "get_sync_status", {{"projectId", "never-linked"}}).value, json({{"status", "disabled"}}));
  const auto forced = call(*app, "force_sync", {{"projectId", "p"}});
  EXPECT_TRUE(forced.ok);
  EXPECT_EQ(forced.value, nullptr);
  const auto unknown = call(*app, "no_such_command", json::object());
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Command no_such_command not found");

  // Argument reading comes first: an incomplete call gets the argument error; a
  // complete one reaches its handler, which answers with why it cannot run.
  const auto incomplete = call(*app, "get_task", {{"projectId", "p"}});
  EXPECT_EQ(incomplete.value,
            "invalid args `taskId` for command `get_task`: command get_task missing required key taskId");
  const auto skills = call(*app, "list_skills", {{"projectId", "p"}});
  EXPECT_FALSE(skills.ok);
  EXPECT_EQ(skills.value, "project not found: p");
  // A command on the worker pool answers too, here with why it cannot run.
  const auto import = call(*app, "import_all_linear_issues", {{"projectId", "p"}});
  EXPECT_FALSE(import.ok);
  EXPECT_EQ(import.value, "Linear API key not set for this project");

  // The environment checks are wired in and answer with an empty argument object.
  const auto environment = call(*app, "check_environment", json::object());
  EXPECT_TRUE(environment.ok);
  EXPECT_TRUE(environment.value.at("claudeFound").is_boolean());
  const auto sandbox = call(*app, "get_sandbox_availability", json::object());
  EXPECT_TRUE(sandbox.ok);
  EXPECT_TRUE(sandbox.value.contains("defaultImage"));
}

TEST(AppExit, StopsEverySessionAndEngineAndDropsLaterEvents) {
  CorvaniteApp app(testing::hold_data_dir(), make_command_table());
  RecordingHost host;
  app.setup(host);
  AppState& state = *app.state();

  auto kills = std::make_shared<std::atomic<int>>(0);
  state.sessions.lock()->emplace("task-1", std::make_unique<CountingSession>("session-1", kills));
  state.sessions.lock()->emplace("task-2", std::make_unique<CountingSession>("session-2", kills));
  SyncEngineHandle engine{std::make_shared<Guarded<SyncEngine>>(), std::make_shared<SyncEngineSignals>()};
  state.sync.engines->lock()->emplace("project-1", engine);

  app.on_exit();

  EXPECT_EQ(*kills, 2);
  EXPECT_TRUE(state.sessions.lock()->empty());
  EXPECT_TRUE(state.sync.engines->lock()->empty());
  EXPECT_TRUE(engine.signals->stop_requested());
  EXPECT_EQ(call(app, "get_sync_status", {{"projectId", "project-1"}}).value, json({{"status", "disabled"}}));

  // An engine finishing its cycle after the exit must not reach a host that is gone.
  emit_task_updated(*state.sync.app_handle->lock(), "project-1", "t");
  EXPECT_TRUE(host.events().empty());
}

TEST(AppFatal, AFatalStartUpFailureWritesOneLineAndExitsWith101) {
  EXPECT_EXIT(exit_after_fatal_startup_failure("cannot open the display; try corvanite --serve"),
              ::testing::ExitedWithCode(101), "^cannot open the display; try corvanite --serve\n$");
}

}  // namespace
}  // namespace corvanite
