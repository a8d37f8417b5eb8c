// A test with its own data directory and one open project store, with short helpers
// that create tasks and append or import events and stop the test on a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/event.h"
#include "store/project_store.h"
#include "support/test_environment.h"

namespace corvanite::testing {

inline constexpr const char* kTestProject = "project-under-test";

class ProjectStoreTest : public ::testing::Test {
 protected:
  void SetUp() override;

  ProjectStore& store() { return *store_; }
  Database& db() { return store_->database(); }
  // A second connection to the same file.
  ProjectStore open_again();

  // insert_task as the user; the new task's id.
  std::string create_task(const std::string& title, std::int64_t timestamp = 1000, bool linked = false,
                          const std::optional<std::string>& parent_id = std::nullopt);
  Event append(const std::string& task_id, const EventPayload& payload, std::int64_t timestamp = 2000);
  // The ids import_remote_events returned.
  std::vector<std::string> import(const std::vector<Event>& events);
  // The first column of the first row of `sql`, as an integer.
  std::int64_t query_int(const std::string& sql);

  TestEnvironment env_;
  std::optional<ProjectStore> store_;
};

// An event as another replica stamped it, with the user as its actor.
Event remote_event(std::string id, std::string task_id, std::int64_t seq, Hlc hlc, std::string replica_id,
                   EventPayload payload, std::int64_t timestamp = 0);

}  // namespace corvanite::testing
