// The fixture of the session command tests: a real data directory and real git
// repositories, the fake agent on PATH, the MCP server started on a loopback port,
// and the back end driven through the dispatcher as the front end drives it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/session_map.h"
#include "agent_test_support.h"
#include "mcp/mcp_server_interface.h"
#include "store/data_dir.h"
#include "support/app_project.h"
#include "support/command_driver.h"
#include "support/eventually.h"
#include "support/git_fixture.h"
#include "support/recording_host.h"

namespace corvanite::testing {

class SessionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.app().setup(host_);  // starts the MCP server on a loopback port
    ASSERT_TRUE(mcp_endpoint_url(mcp()));
  }
  McpServerState& mcp() { return *driver_.app().state()->mcp; }
  void TearDown() override { stop_all_sessions(driver_.app().state()->sessions); }

  std::filesystem::path add_repository(const std::string& name) {
    const auto path = std::filesystem::canonical(make_repository_with_origin(agent_.env().root() / "repos", name).repository);
    project_.add_repository(path);
    return path;
  }
  nlohmann::json ids(const std::string& task_id) const { return {{"projectId", project_.id()}, {"taskId", task_id}}; }
  nlohmann::json start(const std::string& task_id, bool plan = false) {
    nlohmann::json args = ids(task_id);
    args["plan"] = plan;
    return driver_.ok("start_task", args);
  }
  // The task's events after its creation.
  nlohmann::json events_after_creation(const std::string& task_id) {
    nlohmann::json all = driver_.ok("list_events", ids(task_id));
    all.erase(all.begin());
    return all;
  }
  nlohmann::json event_types(const std::string& task_id) {
    nlohmann::json types = nlohmann::json::array();
    for (const auto& event : events_after_creation(task_id)) types.push_back(event["payload"]["type"]);
    return types;
  }
  std::filesystem::path worktree(const std::string& task_id, const std::string& repo) { return *workspace_dir(task_id) / repo; }
  // The payloads of the task's events of that name.
  std::vector<nlohmann::json> sent(const std::string& name, const std::string& task_id) const {
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& payload : host_.payloads(name)) {
      if (payload["taskId"] == task_id) found.push_back(payload);
    }
    return found;
  }
  bool agent_ready(const std::string& task_id) const {
    std::string output;
    for (const nlohmann::json& payload : sent("session://output", task_id)) output += payload["data"].get<std::string>();
    return output.find("fake claude ready") != std::string::npos;
  }
  // Lets the agent end by itself and reports it as the front end does.
  void agent_exits(const std::string& task_id) {
    ASSERT_TRUE(eventually([&] { return agent_ready(task_id); }));
    driver_.ok("session_input", {{"taskId", task_id}, {"data", "exit\n"}});
    ASSERT_TRUE(eventually([&] { return !sent("session://exit", task_id).empty(); }));
    nlohmann::json args = ids(task_id);
    args["reason"] = sent("session://exit", task_id).back()["reason"];
    driver_.ok("session_exited", args);
  }

  FakeAgentEnvironment agent_;
  RecordingHost host_;
  CommandDriver driver_;
  AppProject project_{driver_};
};

}  // namespace corvanite::testing
