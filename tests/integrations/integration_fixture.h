// The fixture of the issue-tracker command tests: an isolated user with the back end
// behind its dispatcher, one project, and reads of what the commands stored.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/discovery.h"
#include "model/event.h"
#include "model/event_payload.h"
#include "store/store_phases.h"
#include "store/task_reads.h"
#include "support/command_driver.h"
#include "support/test_environment.h"

namespace corvanite::testing {

class IntegrationCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gh and the login-shell environment are found once per process: look again in
    // this test's environment.
    reset_discovery_caches();
    project_id_ = driver_.ok("create_project", {{"name", "Web"}, {"key", "WEB"}, {"repoPaths", json::array()}})
                      .at("id")
                      .get<std::string>();
  }
  void TearDown() override { reset_discovery_caches(); }

  using json = nlohmann::json;

  AppState& state() { return *driver_.app().state(); }
  json project() const { return {{"projectId", project_id_}}; }
  json project_with(json more) const {
    more["projectId"] = project_id_;
    return more;
  }

  std::vector<Event> events(const std::string& task_id) {
    auto loaded = with_project_store(state().db, project_id_,
                                     [&](ProjectStore& store) { return load_task_events(store, task_id); });
    EXPECT_TRUE(loaded) << loaded.error().message();
    return loaded.value_or(std::vector<Event>{});
  }
  // Each event after the first `skip` as "actor payload-json".
  std::vector<std::string> event_lines(const std::string& task_id, std::size_t skip = 1) {
    std::vector<std::string> lines;
    const auto all = events(task_id);
    for (std::size_t i = skip; i < all.size(); ++i) {
      lines.push_back(std::string(all[i].actor.kind == ActorKind::System ? "system " : "user ") +
                      event_payload_to_json(all[i].payload));
    }
    return lines;
  }
  json tasks() { return driver_.ok("list_tasks", project()); }
  json labels() { return driver_.ok("list_labels", project()); }

  // Links the project to a cloud project straight in the registry, as enabling sync does.
  void link_to_cloud() {
    auto saved = with_registry(state().db, [&](Registry& registry) {
      return registry.save_cloud_link(project_id_, "cloud-1", "http://127.0.0.1:1", "token");
    });
    ASSERT_TRUE(saved) << saved.error().message();
  }

  TestEnvironment env_;
  CommandDriver driver_;
  std::string project_id_;
};

}  // namespace corvanite::testing
