// The fixture of the task command tests: a registered project, tasks created through
// the dispatcher, and a look behind the commands where a test needs one (a session
// recorded as the agent code would, a stand-in sync engine whose wake-ups can be
// seen, the store's own connection).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "model/actor.h"
#include "store/event_append.h"
#include "store/store_phases.h"
#include "sync/sync_manager.h"

namespace corvanite::testing {

// The text at `pointer` (for example "/title" or "/payload/type") in each record.
inline std::vector<std::string> texts_at(const nlohmann::json& records, const std::string& pointer) {
  std::vector<std::string> texts;
  for (const nlohmann::json& record : records) texts.push_back(record.at(nlohmann::json::json_pointer(pointer)));
  return texts;
}

class TaskCommandsTest : public CommandsTest {
 protected:
  void SetUp() override { project_ = create_project("board", "BD").at("id"); }

  AppState& state() { return *driver_.app().state(); }

  nlohmann::json args(nlohmann::json more = nlohmann::json::object()) {
    more["projectId"] = project_;
    return more;
  }
  nlohmann::json task_args(const std::string& task_id, nlohmann::json more = nlohmann::json::object()) {
    more["taskId"] = task_id;
    return args(std::move(more));
  }

  // A task created through create_task; returns its JSON.
  nlohmann::json create_task(const std::string& title, const std::optional<std::string>& parent_id = std::nullopt) {
    nlohmann::json call = args({{"title", title}});
    if (parent_id) call["parentId"] = *parent_id;
    return driver_.ok("create_task", call);
  }
  std::string create_task_id(const std::string& title, const std::optional<std::string>& parent_id = std::nullopt) {
    return create_task(title, parent_id).at("id");
  }

  // Records a running agent session on the task, as the session code does.
  void start_session(const std::string& task_id, const std::string& session_id = "session-1") {
    auto appended = with_project_store(state().db, project_, [&](ProjectStore& store) {
      return append_event(store, task_id, Actor::system(), SessionStarted{session_id, "/work/tree", std::nullopt}, 5);
    });
    ASSERT_TRUE(appended.has_value()) << appended.error().message();
  }

  void set_waiting_for_permission(const std::string& task_id, bool waiting) {
    (*state().mcp->permission_waiting.lock())[task_id] = waiting;
  }

  // A stand-in engine for the project, so that the commands' wake-ups can be seen.
  std::shared_ptr<SyncEngineSignals> add_sync_engine() {
    SyncEngineHandle handle{std::make_shared<Guarded<SyncEngine>>(), std::make_shared<SyncEngineSignals>()};
    state().sync.engines->lock()->emplace(project_, handle);
    return handle.signals;
  }

  // Whether a wake-up is pending (and consumes it): a pending one ends the wait at
  // once, otherwise the wait runs its full time.
  static bool consume_wake(SyncEngineSignals& signals) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    signals.wait_for(300ms);
    return std::chrono::steady_clock::now() - start < 200ms;
  }

  // Links the project to a cloud project in the registry.
  void link_to_cloud(const std::string& cloud_project_id, const std::string& server_url) {
    auto saved = with_registry(state().db, [&](Registry& registry) {
      return registry.save_cloud_link(project_, cloud_project_id, server_url, "token");
    });
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
  }

  std::string project_;
};

}  // namespace corvanite::testing
