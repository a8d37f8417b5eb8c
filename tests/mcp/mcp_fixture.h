// The fixture of the MCP tests: a test user with a registered project (one real git
// repository), its event store with one task, and an MCP server state whose events
// are recorded. Helpers call tools and read tasks and events back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcp/mcp_server_interface.h"
#include "mcp/tool_dispatch.h"
#include "model/event.h"
#include "model/task.h"
#include "store/project_store.h"
#include "store/registry.h"
#include "store/task_numbers.h"
#include "store/task_reads.h"
#include "support/git_fixture.h"
#include "support/recording_host.h"
#include "support/test_environment.h"

namespace corvanite::testing {

// Hands the state's events to a RecordingHost, which keeps them for the test.
class RecordingEmitter final : public EventEmitter {
 public:
  explicit RecordingEmitter(RecordingHost& host) : host_(host) {}
  void emit(std::string_view event, nlohmann::json payload) override { host_.emit(event, std::move(payload)); }

 private:
  RecordingHost& host_;
};

class McpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repository_ = make_repository(env_.root() / "repos" / "alpha");
    auto registry = open_registry();
    ASSERT_TRUE(registry) << registry.error().message();
    auto project = registry->insert_project("board", "BD", {repository_.string()}, 1);
    ASSERT_TRUE(project) << project.error().message();
    project_ = project->id;
    task_ = create_task("The task");
    state_ = new_mcp_server_state();
    *state_->app.lock() = AppHandle(std::make_shared<RecordingEmitter>(host_));
  }

  ProjectStore store() {
    auto store = open_project_store(project_);
    EXPECT_TRUE(store) << store.error().message();
    return std::move(*store);
  }

  std::string create_task(const std::string& title, const std::optional<std::string>& parent = std::nullopt) {
    auto opened = store();
    auto id = insert_task(opened, Actor::user(), title, parent, 1000, false);
    EXPECT_TRUE(id) << id.error().message();
    return id.value_or("");
  }

  McpSession session(SessionKind kind = SessionKind::Coding) const { return {project_, task_, kind}; }

  Result<nlohmann::json> call(SessionKind kind, const std::string& tool,
                              nlohmann::json arguments = nlohmann::json::object()) {
    return call_tool(*state_, session(kind), {{"name", tool}, {"arguments", std::move(arguments)}});
  }

  // The tool's text of a call that must succeed.
  std::string call_ok(SessionKind kind, const std::string& tool, nlohmann::json arguments = nlohmann::json::object()) {
    auto result = call(kind, tool, std::move(arguments));
    EXPECT_TRUE(result) << tool << ": " << result.error().message();
    if (!result) return {};
    return (*result)["content"][0]["text"].get<std::string>();
  }

  std::string call_error(SessionKind kind, const std::string& tool,
                         nlohmann::json arguments = nlohmann::json::object()) {
    auto result = call(kind, tool, std::move(arguments));
    EXPECT_FALSE(result) << tool << " succeeded";
    return result ? std::string() : result.error().message();
  }

  Task load(const std::string& task_id) {
    auto opened = store();
    auto task = load_task(opened, task_id);
    EXPECT_TRUE(task) << task.error().message();
    return task.value_or(Task{});
  }

  std::vector<Event> events_of(const std::string& task_id) {
    auto opened = store();
    auto events = load_task_events(opened, task_id);
    EXPECT_TRUE(events) << events.error().message();
    return events.value_or(std::vector<Event>{});
  }

  // The "type" tags of the task's events after its task_created.
  std::vector<std::string> event_types_after_creation(const std::string& task_id) {
    std::vector<std::string> types;
    for (const Event& event : events_of(task_id)) {
      const std::string_view type = event_type_name(event.payload);
      if (type != "task_created") types.emplace_back(type);
    }
    return types;
  }

  std::size_t count(std::string_view event) const { return host_.payloads(event).size(); }

  // The task's worktree folder, as the session start makes it (a checkout of the
  // repository on its own branch).
  std::filesystem::path make_worktree() {
    const auto folder = env_.data_dir() / "workspaces" / task_ / "alpha";
    git(repository_, {"worktree", "add", "-b", "task-branch", folder.string()});
    return folder;
  }

  TestEnvironment env_;
  std::filesystem::path repository_;
  std::string project_;
  std::string task_;
  RecordingHost host_;
  std::shared_ptr<McpServerState> state_;
};

}  // namespace corvanite::testing
