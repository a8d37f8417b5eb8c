// The fixture of the sync tests: an isolated data directory, a fake cloud server on
// loopback, and short helpers that register and link projects, create tasks and wait
// for background engines. Engines a test starts must be stopped and awaited before
// the data directory goes (see wait_for_engines).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "model/actor.h"
#include "store/project_store.h"
#include "store/registry.h"
#include "store/task_numbers.h"
#include "store/task_reads.h"
#include "support/eventually.h"
#include "support/fake_cloud_server.h"
#include "support/test_environment.h"
#include "sync/sync_manager.h"

namespace corvanite::testing {

// An event in the form a pull answers it, as another installation ("elsewhere")
// pushed it; `payload` is the payload's JSON text.
inline nlohmann::json pulled(const std::string& id, const std::string& task_id, std::int64_t seq, std::int64_t wall,
                             const std::string& payload, const std::string& actor_kind = "user",
                             nlohmann::json actor_id = nullptr) {
  return {{"id", id},         {"taskId", task_id},        {"seq", seq},       {"hlcWall", wall},
          {"hlcCounter", 0},  {"replicaId", "elsewhere"}, {"actorKind", actor_kind},
          {"actorId", actor_id}, {"eventType", "x"},      {"payload", payload}, {"timestamp", wall}};
}

// A task id of the form other installations give them (a UUID) that stands for
// `name` (at most 6 bytes): names sort as their ids do.
inline std::string task_uuid(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tail;
  for (const char c : name.substr(0, 6)) {
    tail += kHex[static_cast<unsigned char>(c) >> 4];
    tail += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  tail.resize(12, '0');
  return "00000000-0000-4000-8000-" + tail;
}

// The payload text of a task_created event.
inline std::string created(const std::string& title, std::int64_t number = 1) {
  return R"({"type":"task_created","number":)" + std::to_string(number) + R"(,"title":")" + title +
         R"(","parentId":null})";
}

// Stops every engine of the manager and waits until their threads have ended.
inline void stop_engines_and_wait(SyncManager& manager, std::vector<SyncEngineHandle> also = {}) {
  for (const auto& [id, handle] : *manager.engines->lock()) also.push_back(handle);
  stop_all_engines(manager);
  for (const SyncEngineHandle& handle : also) {
    handle.signals->stop();
    EXPECT_TRUE(handle.signals->wait_finished(std::chrono::seconds(10)));
  }
}

class SyncTest : public ::testing::Test {
 protected:
  Registry registry() {
    auto opened = open_registry();
    EXPECT_TRUE(opened) << opened.error().message();
    return std::move(*opened);
  }
  ProjectStore project_store(const std::string& project_id) {
    auto opened = open_project_store(project_id);
    EXPECT_TRUE(opened) << opened.error().message();
    return std::move(*opened);
  }

  // A registered project; returns its id.
  std::string add_project(const std::string& name, const std::string& key) {
    auto project = registry().insert_project(name, key, {}, 1);
    EXPECT_TRUE(project) << project.error().message();
    return project ? project->id : "";
  }
  // Stores the link to the fake server and its token.
  void link(const std::string& project_id, const std::string& cloud_project_id,
            const std::string& token = FakeCloudServer::kToken) {
    auto saved = registry().save_cloud_link(project_id, cloud_project_id, cloud_.url(), token);
    EXPECT_TRUE(saved) << saved.error().message();
  }
  std::optional<CloudLink> cloud_link(const std::string& project_id) {
    auto link = registry().read_cloud_link(project_id);
    EXPECT_TRUE(link) << link.error().message();
    return link ? *link : std::nullopt;
  }
  std::optional<std::string> stored_token(const std::string& project_id) {
    auto token = registry().read_cloud_auth_token(project_id);
    EXPECT_TRUE(token) << token.error().message();
    return token ? *token : std::nullopt;
  }
  // A task created as the user; provisional number when `linked`.
  std::string create_task(const std::string& project_id, const std::string& title, bool linked = false,
                          std::int64_t timestamp = 1000) {
    ProjectStore store = project_store(project_id);
    auto id = insert_task(store, Actor::user(), title, std::nullopt, timestamp, linked);
    EXPECT_TRUE(id) << id.error().message();
    return id ? *id : "";
  }
  // `count` unlinked tasks on one connection (opening a store per task is slow).
  void create_tasks(const std::string& project_id, int count) {
    ProjectStore store = project_store(project_id);
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(insert_task(store, Actor::user(), "task " + std::to_string(i), std::nullopt, 1000, false));
    }
  }
  Task load(const std::string& project_id, const std::string& task_id) {
    ProjectStore store = project_store(project_id);
    auto task = load_task(store, task_id);
    EXPECT_TRUE(task) << task.error().message();
    return task ? *task : Task{};
  }

  TestEnvironment env_;
  FakeCloudServer cloud_;
};

}  // namespace corvanite::testing
